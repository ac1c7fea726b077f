#!/usr/bin/env bash
# Installs the build into a temporary root and checks the installed files; then
# starts the installed program on a private virtual X display, checks its
# window and the shell it runs, closes it the way a window manager does and
# checks that it exits with 0 and takes its shell with it.
#
# Usage: smoke_install.sh BUILD_DIR SOURCE_DIR
set -euo pipefail

build=$(cd "${1:?usage: smoke_install.sh BUILD_DIR SOURCE_DIR}" && pwd)
source_dir=$(cd "${2:?usage: smoke_install.sh BUILD_DIR SOURCE_DIR}" && pwd)
# shellcheck source=scripts/lib/x11-session.bash
. "$source_dir/scripts/lib/x11-session.bash"

title="Quillon - Intelligent Command Line"
app_id=com.vellicor.Quillon

for tool in cmake Xvfb xwininfo xprop xdotool python3 desktop-file-validate appstreamcli; do
    command -v "$tool" >/dev/null || {
        echo "FAIL: $tool is missing; run scripts/install-deps.sh" >&2
        exit 1
    }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/quillon-smoke.XXXXXX")
program_pid=""
shell_pids=()

cleanup() {
    if [ -n "$program_pid" ]; then
        kill -KILL "$program_pid" 2>/dev/null || true
        wait "$program_pid" 2>/dev/null || true
    fi
    local pid
    for pid in "${shell_pids[@]}"; do
        kill -KILL "$pid" 2>/dev/null || true
    done
    x11_stop_display
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    if [ -s "$work/program.log" ]; then
        echo "--- program output ---" >&2
        cat "$work/program.log" >&2
    fi
    exit 1
}

pass() {
    echo "ok: $*"
}

# --- the install tree -------------------------------------------------------

root=$work/root
if ! DESTDIR=$root cmake --install "$build" --prefix /usr >"$work/install.log" 2>&1; then
    cat "$work/install.log" >&2
    fail "cmake --install failed"
fi

program=$root/usr/bin/quillon
desktop=$root/usr/share/applications/$app_id.desktop
[ -x "$program" ] || fail "usr/bin/quillon is not installed as an executable"
for file in \
    "$desktop" \
    "$root/usr/share/metainfo/$app_id.metainfo.xml" \
    "$root/usr/share/icons/hicolor/scalable/apps/$app_id.svg" \
    "$root/usr/share/doc/quillon/copyright"; do
    [ -s "$file" ] || fail "${file#"$root"/} is missing"
done
[ -s "$root/usr/share/man/man1/quillon.1.gz" ] || [ -s "$root/usr/share/man/man1/quillon.1" ] ||
    fail "usr/share/man/man1/quillon.1(.gz) is missing"
pass "install tree complete"

desktop_key() {
    sed -n "s/^$1=//p" "$desktop" | head -n 1
}
[ "$(desktop_key Exec)" = quillon ] || fail "the desktop entry does not start quillon"
[ -s "$root/usr/share/icons/hicolor/scalable/apps/$(desktop_key Icon).svg" ] ||
    fail "the desktop entry names an icon that is not installed"
desktop-file-validate "$desktop" || fail "the installed desktop entry is not valid"
appstreamcli validate-tree --no-net "$root" >"$work/validate.log" 2>&1 || {
    cat "$work/validate.log" >&2
    fail "the installed metadata does not validate"
}
pass "installed desktop entry and metadata valid"

# --- the installed program on a virtual display -----------------------------

x11_start_display "$work" 1600x1000 || fail "no virtual display"
mapfile -t environment < <(quillon_env "$work")
# Past the first launch: the welcome box is modal, and a close request that
# arrives while it is up (a slow start, a sanitizer build) is ignored.
mkdir -p "$work/config/Vellicor"
(umask 077 && printf '[app]\nfirstLaunch=false\n' >"$work/config/Vellicor/Vellicor.conf")

start_program() {
    (cd "$work/home" && exec env -i "${environment[@]}" "$program") >"$work/program.log" 2>&1 &
    program_pid=$!
}

# Finds the window and the shell of the running program; sets window.
check_running() {
    window=$(x11_find_window "$title" 30) || fail "no window titled \"$title\" within 30 s"
    local window_pid
    window_pid=$(xprop -id "$window" _NET_WM_PID | sed -n 's/.* = //p')
    [ "$window_pid" = "$program_pid" ] || fail "the window belongs to process $window_pid, not $program_pid"

    local class
    class=$(x11_window_class "$window")
    [ "$class" = "$(desktop_key StartupWMClass)" ] ||
        fail "window class \"$class\" differs from the desktop entry's StartupWMClass"

    local i shells=""
    for ((i = 0; i < 100; i++)); do
        shells=$(pgrep -P "$program_pid" -x sh || true)
        [ -n "$shells" ] && break
        sleep 0.1
    done
    [ -n "$shells" ] || fail "no shell runs as a child of the program"
    mapfile -t shell_pids <<<"$shells"
    local pid
    for pid in "${shell_pids[@]}"; do
        readlink "/proc/$pid/fd/0" | grep -q '^/dev/pts/' ||
            fail "shell $pid does not read from a pseudo-terminal"
    done
    pass "window $window up with a shell on a pseudo-terminal (pid ${shell_pids[*]})"
}

# The program must exit with 0 and no shell of it may stay alive.
check_clean_exit() {
    local how=$1 rc=0
    wait_for_exit "$program_pid" 20 || rc=$?
    [ "$rc" -ne 124 ] || fail "still running 20 s after $how"
    program_pid=""
    [ "$rc" -eq 0 ] || fail "exit code $rc after $how"

    local i pid alive
    for ((i = 0; i < 100; i++)); do
        alive=""
        for pid in "${shell_pids[@]}"; do
            if [ -e "/proc/$pid" ] && [ "$(awk '{ print $3 }' "/proc/$pid/stat" 2>/dev/null)" != Z ]; then
                alive="$alive $pid"
            fi
        done
        [ -z "$alive" ] && break
        sleep 0.1
    done
    [ -z "$alive" ] || fail "shell$alive still running after $how"
    shell_pids=()
    pass "clean exit after $how"
}

start_program
check_running
python3 "$source_dir/tests/scripts/wm_delete_window.py" "$window" || fail "could not send WM_DELETE_WINDOW"
check_clean_exit "the window manager's close request"

# Ctrl+Shift+Q is the Quit entry's shortcut (plain Ctrl+Q belongs to the
# shell); builds without that menu entry yet have nothing to test here. Menu texts are kept as UTF-8 or UTF-16 in the binary.
if LC_ALL=C grep -a -q -F '&Quit' "$program" || LC_ALL=C grep -a -q -P '&\x00Q\x00u\x00i\x00t\x00' "$program"; then
    start_program
    check_running
    xdotool mousemove --window "$window" 200 200 windowfocus "$window" || true
    sleep 0.5
    xdotool key --clearmodifiers ctrl+shift+q || fail "xdotool could not type Ctrl+Shift+Q"
    check_clean_exit "Ctrl+Shift+Q"
else
    echo "skip: this build has no Quit entry, Ctrl+Shift+Q not tested"
fi

echo "smoke_install: all checks passed"
