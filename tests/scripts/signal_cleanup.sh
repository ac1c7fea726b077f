#!/usr/bin/env bash
# SIGTERM, SIGINT and SIGHUP end the program as quitting does: it exits
# with 0, its settings are written and the shell integration's private
# folder is gone.
#
# Usage: signal_cleanup.sh BUILD_DIR SOURCE_DIR
set -euo pipefail

build=$(cd "${1:?usage: signal_cleanup.sh BUILD_DIR SOURCE_DIR}" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/quillon-signals.XXXXXX")
pid=""
cleanup() {
    if [ -n "$pid" ]; then
        kill -KILL "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# Waits up to 20 s for a condition, looking every tenth of a second.
await() {
    local i
    for ((i = 0; i < 200; i++)); do
        if "$@"; then
            return 0
        fi
        sleep 0.1
    done
    return 1
}
folder_made() { compgen -G "$work/run/quillon-shell-*/bashrc" >/dev/null; }
program_gone() { ! kill -0 "$pid" 2>/dev/null; }

# A background job of a script starts with SIGINT ignored, and a signal
# ignored from the start stays ignored; with job control it does not.
set -m
for signal in TERM INT HUP; do
    rm -rf "$work/run" "$work/config" "$work/home"
    mkdir -p "$work/run" "$work/config" "$work/home"
    chmod 700 "$work/run"
    # No network: the start-up update check goes to a closed loopback port.
    env -i PATH="$PATH" HOME="$work/home" SHELL="$(command -v bash)" \
        XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run" \
        QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES='qt.qpa.*=false' \
        http_proxy=http://127.0.0.1:9 https_proxy=http://127.0.0.1:9 no_proxy=127.0.0.1,localhost \
        ${ASAN_OPTIONS:+ASAN_OPTIONS="$ASAN_OPTIONS"} ${LSAN_OPTIONS:+LSAN_OPTIONS="$LSAN_OPTIONS"} \
        ${UBSAN_OPTIONS:+UBSAN_OPTIONS="$UBSAN_OPTIONS"} \
        "$build/quillon" >"$work/log" 2>&1 &
    pid=$!
    if ! await folder_made; then
        echo "FAIL: no shell integration folder after 20 s" >&2
        cat "$work/log" >&2
        exit 1
    fi
    kill "-$signal" "$pid"
    if ! await program_gone; then
        echo "FAIL: still running 20 s after SIG$signal" >&2
        exit 1
    fi
    status=0
    wait "$pid" || status=$?
    pid=""
    if [ "$status" -ne 0 ]; then
        echo "FAIL: exit status $status after SIG$signal" >&2
        cat "$work/log" >&2
        exit 1
    fi
    if compgen -G "$work/run/quillon-shell-*" >/dev/null; then
        echo "FAIL: the shell integration folder is still there after SIG$signal" >&2
        exit 1
    fi
    if ! compgen -G "$work/config/*/*.conf" >/dev/null; then
        echo "FAIL: no settings file after SIG$signal" >&2
        exit 1
    fi
    echo "PASS: SIG$signal: exit status 0, folder removed, settings kept"
done
