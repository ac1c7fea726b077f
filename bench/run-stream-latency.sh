#!/usr/bin/env bash
# Time from a streamed piece's arrival (a loopback LM Studio stream) to its
# text painted on the card, with the panes quiet and while another pane
# prints heavy output (`yes` unless told otherwise); goal: within 100 ms.
# Runs a whole Quillon window on a private Xvfb display (or, with
# --offscreen, on Qt's offscreen platform), with a temporary home and
# settings; every host but loopback goes to a closed port.
#
#   bench/run-stream-latency.sh [--offscreen] [--pieces N] [--interval MS] [--heavy COMMAND]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(dirname "$here")
build_dir=${QUILLON_BENCH_BUILD_DIR:-$source_dir/build-bench}
platform=xcb
pieces=40
interval=150
heavy=yes

while [ $# -gt 0 ]; do
    case $1 in
    --offscreen) platform=offscreen ;;
    --pieces) pieces=$2; shift ;;
    --interval) interval=$2; shift ;;
    --heavy) heavy=$2; shift ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
    esac
    shift
done

# shellcheck source=../scripts/lib/x11-session.bash
source "$source_dir/scripts/lib/x11-session.bash"

echo "== building bench_stream_latency in $build_dir"
cmake -S "$source_dir" -B "$build_dir" -DQUILLON_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    >"${TMPDIR:-/tmp}/quillon-bench-cmake.log"
cmake --build "$build_dir" --target bench_stream_latency -j4 >/dev/null
bench=$build_dir/bench/bench_stream_latency

work=$(mktemp -d "${TMPDIR:-/tmp}/quillon-stream-XXXXXX")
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

echo "== platform $platform"
env -i "${environment[@]}" "$bench" "$pieces" "$interval" "$heavy" 2>>"$work/bench.log" || {
    echo "the benchmark failed:" >&2
    tail -20 "$work/bench.log" >&2
    exit 1
}
