#!/usr/bin/env bash
# Soak of a whole Quillon window on a private Xvfb display (or, with
# --offscreen, on Qt's offscreen platform):
#  1. `yes` for 60 s in the first pane: growth of resident memory, and how
#     late a 100 ms repeating timer on the GUI thread comes (99th percentile);
#  2. the same with a line that the detector takes for an error, so every
#     batch holds a hit;
#  3. a pane whose shell ends at once: CPU use and how often it was started.
# Goals: growth within 50 MB, lateness p99 under 50 ms, low CPU for 3.
#
#   bench/soak.sh [--offscreen] [--seconds N] [--dying-seconds N]
#
# Settings, caches and the shells' home live in a temporary folder, and every
# host but loopback goes to a closed port.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(dirname "$here")
build_dir=${QUILLON_BENCH_BUILD_DIR:-$source_dir/build-bench}
platform=xcb
seconds=60
dying_seconds=30

while [ $# -gt 0 ]; do
    case $1 in
    --offscreen) platform=offscreen ;;
    --seconds) seconds=$2; shift ;;
    --dying-seconds) dying_seconds=$2; shift ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
    esac
    shift
done

# shellcheck source=../scripts/lib/x11-session.bash
source "$source_dir/scripts/lib/x11-session.bash"

echo "== building bench_heavy_output in $build_dir"
cmake -S "$source_dir" -B "$build_dir" -DQUILLON_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    >"${TMPDIR:-/tmp}/quillon-bench-cmake.log"
cmake --build "$build_dir" --target bench_heavy_output -j"$(nproc)" >/dev/null
bench=$build_dir/bench/bench_heavy_output

work=$(mktemp -d "${TMPDIR:-/tmp}/quillon-soak-XXXXXX")
cleanup() {
    x11_stop_display
    rm -rf "$work"
}
trap cleanup EXIT

if [ "$platform" = xcb ]; then
    x11_start_display "$work" 1600x1000
else
    DISPLAY=
fi
mapfile -t environment < <(quillon_env "$work")
environment+=("QT_QPA_PLATFORM=$platform" "SHELL=/bin/bash")

run() {
    env -i "${environment[@]}" "$bench" "$@" 2>>"$work/bench.log"
}

echo "== platform $platform"
echo "-- yes for $seconds s"
run soak "$seconds" | sed 's/^/   /'
echo "-- yes of an error line for $seconds s"
run soak "$seconds" "src/main.c:14:5: error: expected ';' before '}' token" | sed 's/^/   /'
echo "-- a shell that ends at once, for $dying_seconds s"
run dying "$dying_seconds" | sed 's/^/   /'
