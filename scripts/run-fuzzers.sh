#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and UBSan on) in
# a build folder of their own and runs each for a bounded time, starting from
# the committed seed corpus.
#
# Usage: scripts/run-fuzzers.sh [TARGET...]
#   TARGET                 errordetector aipanel aiclients updatechecker settings
#                          commandrisk secretredactor
#                          (default: all)
# Environment:
#   FUZZ_SECONDS=60        time per target
#   FUZZ_JOBS=1            parallel fuzzing processes per target
#   FUZZ_BUILD_DIR=build-fuzz
#   FUZZ_CC=clang-14 FUZZ_CXX=clang++-14
#
# Inputs that crash or break a check are written to fuzz/artifacts/<target>/
# (git-ignored); the script exits non-zero if any target found one. New
# interesting inputs go to fuzz/artifacts/<target>/corpus/, so the committed
# corpus only changes when someone copies a file over. Replay one input with
#   build-fuzz/fuzz/fuzz_<target> fuzz/artifacts/<target>/crash-...
set -euo pipefail

source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${FUZZ_BUILD_DIR:-$source_dir/build-fuzz}
seconds=${FUZZ_SECONDS:-60}
jobs=${FUZZ_JOBS:-1}
cc=${FUZZ_CC:-clang-14}
cxx=${FUZZ_CXX:-clang++-14}

all_targets=(errordetector aipanel aiclients updatechecker settings commandrisk secretredactor)
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${all_targets[@]}")

# The largest input per target: the detector reads batches of several
# thousand characters, in chunks of 1024 code units; the redactor reads an
# error and its context of a few thousand.
max_len() {
    case $1 in
    errordetector) echo 8192 ;;
    aipanel | secretredactor) echo 4096 ;;
    *) echo 2048 ;;
    esac
}

for target in "${targets[@]}"; do
    case " ${all_targets[*]} " in
    *" $target "*) ;;
    *)
        echo "unknown target: $target (known: ${all_targets[*]})" >&2
        exit 2
        ;;
    esac
done

for tool in "$cc" "$cxx" cmake; do
    command -v "$tool" >/dev/null || {
        echo "$tool is missing (Debian: apt-get install clang-14 libclang-rt-14-dev cmake)" >&2
        exit 1
    }
done

configure_log=$(mktemp)
CC=$cc CXX=$cxx cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUILLON_BUILD_FUZZERS=ON -DQUILLON_SANITIZE=ON >"$configure_log" 2>&1 || {
    cat "$configure_log" >&2
    rm -f "$configure_log"
    exit 1
}
rm -f "$configure_log"
cmake --build "$build_dir" --target "${targets[@]/#/fuzz_}" -j"$(nproc)"

# An allocation beyond 4 GiB fails as malloc fails, with null, which Qt turns
# into std::bad_alloc; the program must cope with that. Leak suppressions
# match function names, which needs complete allocation stacks; those cost
# several times the speed, so only targets that meet a suppressed leak (Qt's
# JSON parser, fontconfig under the panel's fonts) take them.
asan_options() {
    local options=detect_leaks=1:detect_stack_use_after_return=1
    options=$options:allocator_may_return_null=1:max_allocation_size_mb=4096
    case $1 in
    aiclients | updatechecker | aipanel) options=$options:fast_unwind_on_malloc=0 ;;
    esac
    echo "${ASAN_OPTIONS:-$options}"
}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$source_dir/tests/sanitizer/lsan.supp:print_suppressions=0}

failed=()
for target in "${targets[@]}"; do
    artifacts=$source_dir/fuzz/artifacts/$target
    mkdir -p "$artifacts/corpus"
    args=(
        -max_total_time="$seconds"
        -max_len="$(max_len "$target")"
        -timeout=10
        -rss_limit_mb=6144
        -malloc_limit_mb=8192
        -print_final_stats=1
        -artifact_prefix="$artifacts/"
    )
    # QSettings keeps a cache that grows and shrinks with each file, which
    # would set off a full leak search after nearly every input; leaks are
    # still looked for when the run ends.
    [ "$target" = settings ] && args+=(-detect_leaks=0)
    dictionary=$source_dir/fuzz/dictionaries/$target.dict
    [ -f "$dictionary" ] && args+=(-dict="$dictionary")
    if [ "$jobs" -gt 1 ]; then
        args+=(-fork="$jobs" -ignore_crashes=1)
    fi
    echo "=== fuzz_$target for ${seconds}s"
    log=$artifacts/fuzz.log
    # The settings target rewrites its file every round: a folder in memory
    # keeps it from waiting on the disk.
    tmp=${TMPDIR:-/tmp}
    if [ "$target" = settings ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
        tmp=/dev/shm
    fi
    stamp=$artifacts/.started
    touch "$stamp"
    rc=0
    ASAN_OPTIONS=$(asan_options "$target") TMPDIR=$tmp "$build_dir/fuzz/fuzz_$target" "${args[@]}" \
        "$artifacts/corpus" "$source_dir/fuzz/corpus/$target" >"$log" 2>&1 || rc=$?
    grep -E '^(stat::|Done |#[0-9]+ +DONE)' "$log" || true
    found=$(find "$artifacts" -maxdepth 1 -newer "$stamp" \
        \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | head -n 1)
    if [ "$rc" -ne 0 ] || [ -n "$found" ]; then
        echo "fuzz_$target: FOUND A PROBLEM (exit $rc); see $log and $artifacts/" >&2
        failed+=("$target")
    else
        echo "fuzz_$target: nothing found"
    fi
done

if [ ${#failed[@]} -gt 0 ]; then
    echo "problems found by: ${failed[*]}" >&2
    exit 1
fi
echo "all fuzzers ran without finding anything"
