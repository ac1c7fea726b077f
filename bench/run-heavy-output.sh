#!/usr/bin/env bash
# Time to `cat` a generated log with occasional error lines, and lines per
# second of `yes`, in the first pane of a whole Quillon window beside a bare
# QTermWidget set up the same way and sized like that pane. Both run on one
# private Xvfb display (or, with --offscreen, on Qt's offscreen platform);
# prints the medians, each round's Quillon/bare ratio and the median of those.
#
#   bench/run-heavy-output.sh [--offscreen] [--one-after-other] [--rounds N]
#                             [--megabytes N] [--yes-seconds N] [--yes-rounds N]
#
# Each round runs the two targets at the same time, each with its own shell
# and `cat` on separate cores: on a shared or virtual machine whose speed
# changes from minute to minute (here, consecutive runs of the same target
# took from 10 s to 60 s), both then meet the same conditions and their ratio
# stays steady. --one-after-other runs them in turn instead, alternating
# which goes first; fit for a quiet machine with a fixed clock.
#
# Settings, caches and the shells' home live in a temporary folder, and every
# host but loopback goes to a closed port: nothing of the user's is read or
# written and nothing leaves the machine.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(dirname "$here")
build_dir=${QUILLON_BENCH_BUILD_DIR:-$source_dir/build-bench}
platform=xcb
rounds=7
megabytes=200
yes_seconds=10
yes_rounds=3
together=1

while [ $# -gt 0 ]; do
    case $1 in
    --offscreen) platform=offscreen ;;
    --rounds) rounds=$2; shift ;;
    --megabytes) megabytes=$2; shift ;;
    --yes-seconds) yes_seconds=$2; shift ;;
    --yes-rounds) yes_rounds=$2; shift ;;
    --one-after-other) together=0 ;;
    --together) together=1 ;;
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

work=$(mktemp -d "${TMPDIR:-/tmp}/quillon-heavy-XXXXXX")
cleanup() {
    x11_stop_display
    rm -rf "$work"
}
trap cleanup EXIT

echo "== writing a ${megabytes} MB log"
log=$work/big.log
awk -v target=$((megabytes * 1024 * 1024)) 'BEGIN {
    split("auth,billing,cache,gateway,indexer,mailer,scheduler,search", svc, ",")
    n = 0; bytes = 0
    while (bytes < target) {
        n++
        t = sprintf("2024-03-14 09:%02d:%02d.%03d", int(n / 60000) % 60, int(n / 1000) % 60, n % 1000)
        if (n % 5000 == 0)
            line = sprintf("%s ERROR [%s] upstream connect error: Connection refused (attempt %d)", t, svc[n % 8 + 1], n % 5 + 1)
        else
            line = sprintf("%s INFO  [%s] request id=%08x served in %d ms, %d bytes", t, svc[n % 8 + 1], (n * 2654435761) % 4294967296, n % 97 + 1, (n * 37) % 65536)
        print line
        bytes += length(line) + 1
    }
}' >"$log"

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

size=$(run size)
mode="one after the other"
if [ "$together" = 1 ]; then mode="both at once"; fi
echo "== platform $platform, pane emulator ${size}, $rounds rounds of cat, $yes_rounds rounds of yes, $mode"

field() { sed -n "s/.* $1=\([^ ]*\).*/\1/p"; }

smallest() { sort -g | head -n 1; }

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.3f", a / b; else print "n/a" }'; }

median() {
    sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# One round: both targets at once, so that both meet the same moments of a
# busy machine, or (--one-after-other) in turn in the given order. Prints the
# Quillon line, then the bare one.
round_of() {
    local kind=$1 argument=$2 first=$3
    if [ "$together" = 1 ]; then
        run "$kind" quillon "$argument" "$size" >"$work/quillon.out" &
        local quillon_job=$!
        run "$kind" bare "$argument" "$size" >"$work/bare.out"
        wait "$quillon_job"
    elif [ "$first" = quillon ]; then
        run "$kind" quillon "$argument" "$size" >"$work/quillon.out"
        run "$kind" bare "$argument" "$size" >"$work/bare.out"
    else
        run "$kind" bare "$argument" "$size" >"$work/bare.out"
        run "$kind" quillon "$argument" "$size" >"$work/quillon.out"
    fi
    cat "$work/quillon.out" "$work/bare.out"
}

cat_quillon=()
cat_bare=()
cpu_quillon=()
cpu_bare=()
ins_quillon=()
ins_bare=()
pairs=()
for ((i = 1; i <= rounds; i++)); do
    # Alternate which goes first, so drift in the machine's load hits both.
    first=quillon
    if ((i % 2 == 0)); then first=bare; fi
    mapfile -t lines < <(round_of cat "$log" "$first")
    echo "   cat round $i: ${lines[0]}"
    echo "   cat round $i: ${lines[1]}"
    q=$(echo " ${lines[0]}" | field seconds)
    b=$(echo " ${lines[1]}" | field seconds)
    cat_quillon+=("$q")
    cat_bare+=("$b")
    cpu_quillon+=("$(echo " ${lines[0]}" | field cpu_seconds)")
    cpu_bare+=("$(echo " ${lines[1]}" | field cpu_seconds)")
    ins_quillon+=("$(echo " ${lines[0]}" | field gui_instructions)")
    ins_bare+=("$(echo " ${lines[1]}" | field gui_instructions)")
    pairs+=("$(awk -v a="$q" -v b="$b" 'BEGIN { print a / b }')")
done

yes_quillon=()
yes_bare=()
for ((i = 1; i <= yes_rounds; i++)); do
    first=quillon
    if ((i % 2 == 0)); then first=bare; fi
    mapfile -t lines < <(round_of yes "$yes_seconds" "$first")
    echo "   yes round $i: ${lines[0]}"
    echo "   yes round $i: ${lines[1]}"
    yes_quillon+=("$(echo " ${lines[0]}" | field lines_per_second)")
    yes_bare+=("$(echo " ${lines[1]}" | field lines_per_second)")
done

cq=$(printf '%s\n' "${cpu_quillon[@]}" | median)
cb=$(printf '%s\n' "${cpu_bare[@]}" | median)
iq=$(printf '%s\n' "${ins_quillon[@]}" | median)
ib=$(printf '%s\n' "${ins_bare[@]}" | median)
mp=$(printf '%s\n' "${pairs[@]}" | median)
mq=$(printf '%s\n' "${cat_quillon[@]}" | median)
mb=$(printf '%s\n' "${cat_bare[@]}" | median)
fq=$(printf '%s\n' "${cat_quillon[@]}" | smallest)
fb=$(printf '%s\n' "${cat_bare[@]}" | smallest)
yq=$(printf '%s\n' "${yes_quillon[@]}" | median)
yb=$(printf '%s\n' "${yes_bare[@]}" | median)
echo
if [ "$together" = 1 ]; then
    # Both targets of a round met the same machine, so each round's own ratio
    # is the measurement; the medians of the times may come from rounds of
    # different speed.
    echo "cat ${megabytes} MB: Quillon/bare, median of the rounds' own ratios $(ratio "$mp" 1) (goal <= 1.05)"
    echo "   Quillon median ${mq} s, bare QTermWidget median ${mb} s, ratio of the medians $(ratio "$mq" "$mb")"
else
    echo "cat ${megabytes} MB: Quillon median ${mq} s, bare QTermWidget median ${mb} s, ratio $(ratio "$mq" "$mb") (goal <= 1.05)"
    echo "   median of the rounds' own ratios $(ratio "$mp" 1)"
fi
echo "   fastest rounds: Quillon ${fq} s, bare ${fb} s, ratio $(ratio "$fq" "$fb")"
echo "   GUI process CPU time: Quillon median ${cq} s, bare ${cb} s, ratio $(ratio "$cq" "$cb"); GUI thread instructions ratio $(ratio "$iq" "$ib")"
echo "yes ${yes_seconds} s: Quillon median ${yq} lines/s, bare QTermWidget median ${yb} lines/s, ratio $(ratio "$yq" "$yb") (Quillon/bare)"
echo "(times vary with the machine's load: compare figures from one run; instructions hardly do)"
