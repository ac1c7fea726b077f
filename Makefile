# Two commands do everything: `make run` and `make test`. Each installs what
# is missing, configures and builds first; `make test` runs the suite in the
# normal build and then in a sanitizer build of its own.

BUILD_DIR ?= build
# The whole suite once more, built with AddressSanitizer and UBSan.
ASAN_BUILD_DIR ?= build-asan
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)
CMAKE_ARGS ?=

.PHONY: all deps configure build run test bench clean

all: build

deps:
	@bash scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_ARGS)

build: configure
	cmake --build $(BUILD_DIR) -j$(JOBS)

run: build
	./$(BUILD_DIR)/quillon

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j$(JOBS)
	cmake -S . -B $(ASAN_BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DQUILLON_SANITIZE=ON $(CMAKE_ARGS)
	cmake --build $(ASAN_BUILD_DIR) -j$(JOBS)
	cd $(ASAN_BUILD_DIR) && ctest --output-on-failure -j$(JOBS)

# Detector throughput beside the plain reference procedure, then the scans
# of output outside the detector.
bench: deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DQUILLON_BUILD_BENCH=ON $(CMAKE_ARGS)
	cmake --build $(BUILD_DIR) -j$(JOBS) --target bench_detector bench_scanners
	./$(BUILD_DIR)/bench/bench_detector
	./$(BUILD_DIR)/bench/bench_scanners

clean:
	rm -rf $(BUILD_DIR) $(ASAN_BUILD_DIR)
