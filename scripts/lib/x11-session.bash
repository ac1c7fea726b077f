# Helpers for running Quillon on a private virtual X display. Sourced by the
# smoke test and the screenshot script; needs Xvfb and x11-utils.
#
# x11_start_display WORKDIR [WIDTHxHEIGHT]  starts Xvfb on a free display, sets DISPLAY
# x11_stop_display                          stops it (safe to call twice)
# x11_find_window TITLE SECONDS             prints the id of the mapped window with that title
# x11_window_class WINDOW                   prints the class half of the window's WM_CLASS
# quillon_env WORKDIR                       prints NAME=VALUE lines of an isolated environment
# wait_for_exit PID SECONDS                 waits for a child process; its exit code, or 124

x11_display_pid=""

x11_start_display() {
    local workdir=$1 geometry=${2:-1600x1000}
    local number_file="$workdir/display-number"
    : >"$number_file"
    # -displayfd lets the server pick a free display and report it once it accepts clients.
    Xvfb -displayfd 3 -screen 0 "${geometry}x24" -nolisten tcp -noreset \
        3>"$number_file" >"$workdir/xvfb.log" 2>&1 &
    x11_display_pid=$!
    local i
    for ((i = 0; i < 100; i++)); do
        if [ -s "$number_file" ]; then
            DISPLAY=":$(tr -d '[:space:]' <"$number_file")"
            export DISPLAY
            return 0
        fi
        if ! kill -0 "$x11_display_pid" 2>/dev/null; then
            break
        fi
        sleep 0.1
    done
    echo "Xvfb did not start:" >&2
    cat "$workdir/xvfb.log" >&2
    return 1
}

x11_stop_display() {
    if [ -n "$x11_display_pid" ]; then
        kill "$x11_display_pid" 2>/dev/null || true
        wait "$x11_display_pid" 2>/dev/null || true
        x11_display_pid=""
    fi
}

x11_find_window() {
    local title=$1 seconds=$2
    local i id
    for ((i = 0; i < seconds * 10; i++)); do
        # Lines look like:  0x200006 "Title": ("instance" "Class")  1400x800+0+0  +0+0
        for id in $(xwininfo -root -tree 2>/dev/null | awk -v t="\"$title\":" 'index($0, t) { print $1 }'); do
            if xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable'; then
                echo "$id"
                return 0
            fi
        done
        sleep 0.1
    done
    return 1
}

x11_window_class() {
    # WM_CLASS(STRING) = "instance", "Class"
    xprop -id "$1" WM_CLASS | sed -n 's/^WM_CLASS([^)]*) = "[^"]*", "\([^"]*\)"$/\1/p'
}

quillon_env() {
    local workdir=$1
    mkdir -p "$workdir/home" "$workdir/config" "$workdir/cache" "$workdir/data"
    mkdir -p "$workdir/runtime"
    chmod 700 "$workdir/runtime"
    # Settings, caches and the shell's home stay inside WORKDIR; the session
    # bus is none, so no keyring is reached (keys stay in WORKDIR). Every outside
    # host goes to a closed loopback port through the proxy variables, which
    # Qt honours, so no request and no name lookup leaves the machine;
    # loopback servers are reached directly.
    cat <<EOF
PATH=/usr/local/bin:/usr/bin:/bin
HOME=$workdir/home
XDG_CONFIG_HOME=$workdir/config
XDG_CACHE_HOME=$workdir/cache
XDG_DATA_HOME=$workdir/data
XDG_RUNTIME_DIR=$workdir/runtime
DBUS_SESSION_BUS_ADDRESS=unix:path=$workdir/runtime/no-session-bus
DISPLAY=$DISPLAY
QT_QPA_PLATFORM=xcb
LANG=C.UTF-8
SHELL=/bin/sh
http_proxy=http://127.0.0.1:9
https_proxy=http://127.0.0.1:9
HTTP_PROXY=http://127.0.0.1:9
HTTPS_PROXY=http://127.0.0.1:9
all_proxy=http://127.0.0.1:9
no_proxy=127.0.0.1,localhost
NO_PROXY=127.0.0.1,localhost
EOF
    # A sanitizer build reads its options (suppressions among them) from these.
    local name
    for name in ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS; do
        if [ -n "${!name:-}" ]; then
            printf '%s=%s\n' "$name" "${!name}"
        fi
    done
}

wait_for_exit() {
    local pid=$1 seconds=$2
    local i
    for ((i = 0; i < seconds * 10; i++)); do
        # A child that has exited stays a zombie until waited for.
        if [ ! -e "/proc/$pid" ] || [ "$(awk '{ print $3 }' "/proc/$pid/stat" 2>/dev/null)" = Z ]; then
            local rc=0
            wait "$pid" || rc=$?
            return "$rc"
        fi
        sleep 0.1
    done
    return 124
}
