#!/usr/bin/env bash
# The program starts with its defaults and keeps running when its settings
# folder cannot be created or written (here: the config home is a file).
#
# Usage: unwritable_settings.sh BUILD_DIR SOURCE_DIR
set -euo pipefail

build=$(cd "${1:?usage: unwritable_settings.sh BUILD_DIR SOURCE_DIR}" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/quillon-unwritable.XXXXXX")
pid=""
cleanup() {
    if [ -n "$pid" ]; then
        kill -KILL "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/home"
touch "$work/not-a-folder"

# No network: the start-up update check goes to a closed loopback port.
env -i PATH="$PATH" HOME="$work/home" SHELL=/bin/sh \
    XDG_CONFIG_HOME="$work/not-a-folder/config" XDG_RUNTIME_DIR="$work" \
    DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-session-bus" \
    QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES='qt.qpa.*=false' \
    http_proxy=http://127.0.0.1:9 https_proxy=http://127.0.0.1:9 no_proxy=127.0.0.1,localhost \
    "$build/quillon" >"$work/log" 2>&1 &
pid=$!

# Past the welcome timer, the first settings writes and the update check.
sleep 4
if ! kill -0 "$pid" 2>/dev/null; then
    wait "$pid" || true
    echo "FAIL: the program ended with an unwritable settings folder" >&2
    cat "$work/log" >&2
    exit 1
fi
if [ -e "$work/not-a-folder/config" ]; then
    echo "FAIL: something was written below a file" >&2
    exit 1
fi
echo "PASS: still running with defaults after 4 s"
