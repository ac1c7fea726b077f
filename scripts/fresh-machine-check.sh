#!/usr/bin/env bash
# Checks the README's set-up on a truly fresh machine: makes a minimal Debian 12
# root with debootstrap, copies this checkout in (the working tree, without
# build folders), runs the README's test command and then its run command
# there, builds the Debian package, installs it with apt into a second fresh
# root and starts it on a private Xvfb display. The roots are removed at the
# end; the logs stay. Prints each step and a one-line verdict.
#
# Usage: scripts/fresh-machine-check.sh [--sudo-user]
#   --sudo-user   run the README's commands as a user who may use sudo
#                 (sudo is then the one package installed beforehand)
# Environment:
#   FRESH_MIRROR=http://deb.debian.org/debian   the Debian mirror
#   JOBS=N                                      passed on to make
# Needs root (debootstrap, chroot, mount); installs debootstrap, Xvfb and
# x11-utils on this machine if they are missing. Takes a while: the whole
# suite runs twice, as the test command does.
set -euo pipefail

source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=scripts/lib/x11-session.bash
. "$source_dir/scripts/lib/x11-session.bash"

mirror=${FRESH_MIRROR:-http://deb.debian.org/debian}
test_command="./make.sh test"
run_command="./make.sh run"
title="Quillon - Intelligent Command Line"

as_user=false
case ${1:-} in
"") ;;
--sudo-user) as_user=true ;;
*)
    echo "usage: scripts/fresh-machine-check.sh [--sudo-user]" >&2
    exit 2
    ;;
esac

reason=""
started=$SECONDS
# The verdict goes here even when a signal stops a step whose output goes to a log.
exec 3>&1 4>&2

fail() {
    reason=$*
    exit 1
}

say() {
    printf '[%4ds] %s\n' $((SECONDS - started)) "$*"
}

if [ "$(id -u)" -ne 0 ]; then
    echo "fresh-machine-check: FAIL: needs root (debootstrap, chroot and mount)" >&2
    exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/quillon-fresh.XXXXXX")
logs=$(mktemp -d "${TMPDIR:-/tmp}/quillon-fresh-logs.XXXXXX")
root=$work/root
pkgroot=$work/pkgroot

# Every process whose root lies below the work folder was started here.
stop_processes() {
    local signal=$1 proc dir found=1
    for proc in /proc/[0-9]*; do
        dir=$(readlink "$proc/root" 2>/dev/null) || continue
        case $dir in
        "$work"/*)
            kill "-$signal" "${proc#/proc/}" 2>/dev/null || true
            found=0
            ;;
        esac
    done
    return "$found"
}

mounts_below_work() {
    awk -v w="$work" '$2 == w || index($2, w "/") == 1 { print $2 }' /proc/mounts
}

cleanup() {
    local rc=$?
    set +e
    trap - EXIT INT TERM
    exec 1>&3 2>&4
    if stop_processes TERM; then
        sleep 2
        stop_processes KILL
        sleep 1
    fi
    x11_stop_display
    # The work folder is a private mount of its own, so nothing mounted below
    # it reaches this machine's mounts; unmount it with everything beneath.
    umount -R "$work" 2>/dev/null || umount -R -l "$work" 2>/dev/null
    if [ -n "$(mounts_below_work)" ]; then
        echo "still mounted below $work, left in place:" >&2
        mounts_below_work >&2
        [ -n "$reason" ] || reason="could not unmount below $work"
        rc=1
    else
        rm -rf --one-file-system "$work"
        say "removed the roots; logs are in $logs"
    fi
    if [ "$rc" -eq 0 ] && [ -z "$reason" ]; then
        echo "fresh-machine-check: PASS: on a fresh Debian 12 ${who:-}, \`$test_command\` passed, \`$run_command\` showed the window, and the installed package started"
    else
        echo "fresh-machine-check: FAIL: ${reason:-stopped with exit code $rc}"
        [ "$rc" -ne 0 ] || rc=1
    fi
    exit "$rc"
}
trap cleanup EXIT
trap 'reason="interrupted"; exit 130' INT TERM

# Shows the end of a log and fails with a reason.
fail_with_log() {
    local log=$1
    shift
    echo "--- last lines of $log ---" >&2
    tail -n 40 "$log" >&2
    fail "$*"
}

mount --bind "$work" "$work"
mount --make-private "$work"

# --- this machine -------------------------------------------------------------

needed=()
command -v debootstrap >/dev/null || needed+=(debootstrap)
command -v Xvfb >/dev/null || needed+=(xvfb)
command -v xwininfo >/dev/null || needed+=(x11-utils)
command -v python3 >/dev/null || needed+=(python3)
if [ ${#needed[@]} -gt 0 ]; then
    say "installing on this machine: ${needed[*]}"
    { apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q \
        --no-install-recommends "${needed[@]}"; } >"$logs/host-apt.log" 2>&1 ||
        fail_with_log "$logs/host-apt.log" "could not install ${needed[*]} on this machine"
fi

# --- two fresh roots ----------------------------------------------------------

say "debootstrap --variant=minbase bookworm from $mirror"
debootstrap --variant=minbase bookworm "$root" "$mirror" >"$logs/debootstrap.log" 2>&1 ||
    fail_with_log "$logs/debootstrap.log" "debootstrap failed"
cp /etc/resolv.conf "$root/etc/resolv.conf"
# An installed system knows its own name (sudo looks it up).
printf '127.0.1.1\t%s\n' "$(hostname)" >>"$root/etc/hosts"
# The package goes into a root of its own, so that only its own dependencies
# are there to start it.
cp -a "$root" "$pkgroot"
say "fresh roots ready ($(du -sh "$root" | cut -f1) each, $(chroot "$root" dpkg-query -W | wc -l) packages)"

mount_system() {
    local dir=$1
    mount -t proc proc "$dir/proc"
    mount -t sysfs -o ro sysfs "$dir/sys"
    mount --bind /dev "$dir/dev"
    mount --bind /dev/pts "$dir/dev/pts"
    mount -t tmpfs -o mode=1777 tmpfs "$dir/dev/shm"
}
mount_system "$root"
mount_system "$pkgroot"

path=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
# Runs a command in a root as root, with the environment of a fresh login.
as_root_in() {
    local dir=$1
    shift
    chroot "$dir" /usr/bin/env -i PATH="$path" HOME=/root USER=root LOGNAME=root TERM=dumb "$@"
}

if $as_user; then
    who="as a user with sudo"
    home=/home/dev
    say "adding the user dev, who may use sudo (installs sudo)"
    {
        as_root_in "$root" apt-get update -q &&
            as_root_in "$root" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q sudo &&
            as_root_in "$root" useradd -m -u 4242 -U -s /bin/bash dev &&
            echo 'dev ALL=(ALL) NOPASSWD: ALL' >"$root/etc/sudoers.d/dev" &&
            chmod 440 "$root/etc/sudoers.d/dev"
    } >"$logs/user.log" 2>&1 || fail_with_log "$logs/user.log" "could not set up the sudo user"
    as_readme_user() {
        chroot --userspec=4242:4242 "$root" /usr/bin/env -i PATH="/usr/local/bin:/usr/bin:/bin" \
            HOME=$home USER=dev LOGNAME=dev TERM=dumb "$@"
    }
else
    who="as root"
    home=/root
    as_readme_user() {
        as_root_in "$root" "$@"
    }
fi

say "copying the checkout to $home/quillon (working tree without .git and build folders)"
mkdir -p "$root$home/quillon"
tar -C "$source_dir" --exclude=./.git --exclude='./build*' --exclude=./fuzz/artifacts -cf - . |
    tar -C "$root$home/quillon" -xf -
if $as_user; then
    chown -R 4242:4242 "$root$home/quillon"
fi
for tool in make gcc g++ cmake git; do
    if as_root_in "$root" sh -c "command -v $tool" >/dev/null; then
        fail "$tool is already installed in the fresh root"
    fi
done
say "the fresh root has no make, compiler, cmake or git"

# --- the README's test command ------------------------------------------------

jobs=()
[ -z "${JOBS:-}" ] || jobs=("JOBS=$JOBS")
say "$who: cd ~/quillon && $test_command${JOBS:+ (JOBS=$JOBS)}   log: $logs/test.log"
as_readme_user "${jobs[@]}" sh -c "cd ~/quillon && exec $test_command" </dev/null >"$logs/test.log" 2>&1 ||
    fail_with_log "$logs/test.log" "\`$test_command\` failed"
summaries=$(grep -E '^[0-9]+% tests passed' "$logs/test.log" || true)
[ "$(printf '%s\n' "$summaries" | grep -c 'tests passed, 0 tests failed')" -eq 2 ] ||
    fail_with_log "$logs/test.log" "\`$test_command\` did not run the suite twice without failures"
printf '%s\n' "$summaries" | while read -r line; do say "  ctest: $line"; done

# --- the README's run command on a private display ----------------------------

x11_start_display "$work" 1400x900 || fail "no virtual display on this machine"
say "private display $DISPLAY"

# Shells the program starts get the same closed proxy as the program: nothing
# run here reaches the maker's service.
offline=(http_proxy=http://127.0.0.1:9 https_proxy=http://127.0.0.1:9 "no_proxy=127.0.0.1,localhost")
display_env=(DISPLAY="$DISPLAY" XDG_RUNTIME_DIR=/tmp/runtime LANG=C.UTF-8 SHELL=/bin/sh)

# Waits for the main window of a process in the root DIR; sets window, window_pid.
wait_for_window() {
    local dir=$1 seconds=$2
    window=$(x11_find_window "$title" "$seconds") || return 1
    window_pid=$(xprop -id "$window" _NET_WM_PID | sed -n 's/.* = //p')
    [ "$(readlink "/proc/$window_pid/root" 2>/dev/null)" = "$dir" ] || {
        echo "window $window belongs to process $window_pid, which is not in $dir" >&2
        return 1
    }
}

# Closes the window the way a window manager does; then waits for the process.
close_window() {
    python3 "$source_dir/tests/scripts/wm_delete_window.py" "$window" || return 1
    local i
    for ((i = 0; i < 200; i++)); do
        [ -e "/proc/$window_pid" ] || return 0
        [ "$(awk '{ print $3 }' "/proc/$window_pid/stat" 2>/dev/null)" != Z ] || return 0
        sleep 0.1
    done
    return 1
}

mkdir -p "$root/tmp/runtime" && chmod 700 "$root/tmp/runtime"
if $as_user; then
    chown 4242:4242 "$root/tmp/runtime"
fi
say "$who: cd ~/quillon && $run_command   log: $logs/run.log"
as_readme_user "${jobs[@]}" "${display_env[@]}" "${offline[@]}" sh -c "cd ~/quillon && exec $run_command" \
    </dev/null >"$logs/run.log" 2>&1 &
run_pid=$!
wait_for_window "$root" 300 || fail_with_log "$logs/run.log" "\`$run_command\` showed no window \"$title\" within 300 s"
say "window $window of process $window_pid is up"
# A first start greets with a modal box, which may hold back the close request.
if close_window; then
    say "closed"
else
    say "the window stayed after a close request (the first start's greeting is up); stopping it"
    kill "$window_pid" 2>/dev/null || true
fi
wait "$run_pid" 2>/dev/null || true
stop_processes TERM || true

# --- the package --------------------------------------------------------------

say "$who: cd ~/quillon/build && cpack -G DEB   log: $logs/cpack.log"
as_readme_user sh -c 'cd ~/quillon/build && exec cpack -G DEB' >"$logs/cpack.log" 2>&1 ||
    fail_with_log "$logs/cpack.log" "cpack -G DEB failed"
deb=$(find "$root$home/quillon/build" -maxdepth 1 -name 'quillon_*.deb' | head -n 1)
[ -n "$deb" ] || fail_with_log "$logs/cpack.log" "cpack made no quillon_*.deb"
say "built $(basename "$deb") ($(du -h "$deb" | cut -f1))"
as_root_in "$root" lintian --fail-on error,warning "${deb#"$root"}" >"$logs/lintian.log" 2>&1 ||
    fail_with_log "$logs/lintian.log" "lintian reports errors or warnings on the package"
say "lintian: no error, no warning"

say "second fresh root: apt-get install ./$(basename "$deb")   log: $logs/install.log"
cp "$deb" "$pkgroot/tmp/"
as_root_in "$pkgroot" sh -c "apt-get update -q && cd /tmp && DEBIAN_FRONTEND=noninteractive apt-get install -y -q ./$(basename "$deb")" \
    >"$logs/install.log" 2>&1 || fail_with_log "$logs/install.log" "apt-get could not install the package"
as_root_in "$pkgroot" test -x /usr/bin/quillon || fail "the package installed no /usr/bin/quillon"
say "installed with $(grep -c '^Setting up' "$logs/install.log") packages set up"

# Past the first start's greeting, so that the close request must end it.
roothome="$pkgroot/root"
mkdir -p "$roothome/.config/Vellicor" "$pkgroot/tmp/runtime"
chmod 700 "$roothome/.config" "$roothome/.config/Vellicor"
printf '[app]\nfirstLaunch=false\n' >"$roothome/.config/Vellicor/Vellicor.conf"
chmod 600 "$roothome/.config/Vellicor/Vellicor.conf"
chmod 700 "$pkgroot/tmp/runtime"
say "starting the installed quillon   log: $logs/installed.log"
as_root_in "$pkgroot" "${display_env[@]}" "${offline[@]}" /usr/bin/quillon </dev/null >"$logs/installed.log" 2>&1 &
installed_pid=$!
wait_for_window "$pkgroot" 60 || fail_with_log "$logs/installed.log" "the installed quillon showed no window \"$title\" within 60 s"
say "window $window of process $window_pid is up"
pgrep -P "$window_pid" >/dev/null || fail_with_log "$logs/installed.log" "the installed quillon runs no shell"
close_window || fail_with_log "$logs/installed.log" "the installed quillon did not exit on the window's close request"
rc=0
wait "$installed_pid" || rc=$?
[ "$rc" -eq 0 ] || fail_with_log "$logs/installed.log" "the installed quillon exited with $rc"
say "closed; exit code 0"
