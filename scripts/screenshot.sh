#!/usr/bin/env bash
# Takes the screenshot for the README and the software-centre metadata:
# Quillon on a private virtual display, a failing command in the terminal and
# the AI panel explaining it. The "AI provider" is a small fake OpenAI-style
# server on 127.0.0.1 with canned answers, so no real service, key or
# network is needed.
#
# Usage: scripts/screenshot.sh [BUILD_DIR [OUTPUT]]
#   BUILD_DIR  folder with the built program (default: build)
#   OUTPUT     where to save the PNG (default: docs/screenshot.png)
# Needs Xvfb, xdotool, x11-utils, ImageMagick and python3 (scripts/install-deps.sh).
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$repo/build}" && pwd)
output=${2:-$repo/docs/screenshot.png}
program=$build/quillon
# shellcheck source=scripts/lib/x11-session.bash
. "$repo/scripts/lib/x11-session.bash"

title="Quillon - Intelligent Command Line"
width=1400
height=800

for tool in Xvfb xdotool xwininfo xprop import python3; do
    command -v "$tool" >/dev/null || {
        echo "screenshot: $tool is missing; run scripts/install-deps.sh" >&2
        exit 1
    }
done
[ -x "$program" ] || {
    echo "screenshot: no program at $program; build first (make build)" >&2
    exit 1
}

work=$(mktemp -d "${TMPDIR:-/tmp}/quillon-shot.XXXXXX")
server_pid=""
program_pid=""

cleanup() {
    local pid
    for pid in "$program_pid" "$server_pid"; do
        if [ -n "$pid" ]; then
            kill "$pid" 2>/dev/null || true
            wait "$pid" 2>/dev/null || true
        fi
    done
    x11_stop_display
    rm -rf "$work"
}
trap cleanup EXIT

say() {
    echo "screenshot: $*"
}

# --- the fake provider ------------------------------------------------------

cat >"$work/fake_provider.py" <<'EOF'
"""Answers POST /v1/chat/completions like an OpenAI-compatible server, with a
canned analysis chosen by the error in the prompt."""
import json
import sys
from http.server import BaseHTTPRequestHandler, HTTPServer

ANSWERS = [
    ("Cannot find module",
     "Node.js cannot find the package `express`. The file server.js loads it with require(), "
     "but it is not installed in this project: there is no node_modules folder yet.\n\n"
     "Install it and record it in package.json:\n\n"
     "`npm install express`\n\n"
     "Then start the server again:\n\n"
     "`node server.js`\n\n"
     "If package.json already lists all the dependencies of the project, "
     "`npm install` installs every one of them at once."),
    ("No such file or directory",
     "The file config/settings.json does not exist, so cat has nothing to show. "
     "The folder config is missing too.\n\n"
     "Create the folder and the file:\n\n"
     "`mkdir -p config`\n"
     "`touch config/settings.json`\n\n"
     "Or start from the example that comes with the project:\n\n"
     "`cp settings.example.json config/settings.json`"),
]
FALLBACK = "The command failed. Check its spelling and arguments, then run it again."


class Handler(BaseHTTPRequestHandler):
    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length).decode("utf-8", "replace")
        if not self.path.endswith("/chat/completions"):
            self.send_error(404)
            return
        answer = next((text for key, text in ANSWERS if key in body), FALLBACK)
        reply = json.dumps({
            "id": "chatcmpl-screenshot",
            "object": "chat.completion",
            "model": "quillon-demo",
            "choices": [{"index": 0, "finish_reason": "stop",
                         "message": {"role": "assistant", "content": answer}}],
        }).encode("utf-8")
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)
        with open(sys.argv[2], "a") as log:
            log.write("answered POST %s\n" % self.path)

    def log_message(self, *args):
        pass


server = HTTPServer(("127.0.0.1", 0), Handler)
with open(sys.argv[1] + ".tmp", "w") as f:
    f.write(str(server.server_port))
import os
os.rename(sys.argv[1] + ".tmp", sys.argv[1])
server.serve_forever()
EOF

: >"$work/requests.log"
python3 "$work/fake_provider.py" "$work/port" "$work/requests.log" &
server_pid=$!
for ((i = 0; i < 100; i++)); do
    [ -s "$work/port" ] && break
    sleep 0.1
done
[ -s "$work/port" ] || {
    echo "screenshot: the fake provider did not start" >&2
    exit 1
}
port=$(cat "$work/port")
say "fake provider on 127.0.0.1:$port"

# --- settings, a small project, the program ---------------------------------

x11_start_display "$work" "${width}x${height}"
mapfile -t environment < <(quillon_env "$work")

mkdir -p "$work/config/Vellicor"
chmod 700 "$work/config/Vellicor"
cat >"$work/config/Vellicor/Vellicor.conf" <<EOF
[ai]
provider=lmstudio
lmStudioUrl=http://127.0.0.1:$port/v1
lmStudioModel=quillon-demo

[app]
firstLaunch=false

[ui]
theme=dark
EOF
chmod 600 "$work/config/Vellicor/Vellicor.conf"

project=$work/home/my-app
mkdir -p "$project"
if command -v node >/dev/null; then
    cat >"$project/server.js" <<'EOF'
const express = require('express');
const app = express();
app.get('/', (req, res) => res.send('Hello'));
app.listen(3000);
EOF
    printf '{\n  "name": "my-app",\n  "version": "1.0.0",\n  "main": "server.js"\n}\n' >"$project/package.json"
    commands=("ls" "node server.js")
else
    printf '{ "port": 3000 }\n' >"$project/settings.example.json"
    commands=("ls" "cat config/settings.json")
fi

# A tidy prompt for the picture; the temporary HOME's .bashrc runs after the
# system-wide one.
shell=/bin/sh
if [ -x /bin/bash ]; then
    shell=/bin/bash
    cat >"$work/home/.bashrc" <<'EOF'
PS1='\[\e[1;32m\]dev@workstation\[\e[0m\]:\[\e[1;34m\]\w\[\e[0m\]$ '
alias ls='ls --color=auto'
EOF
fi
# A short stack trace keeps the error readable in the picture.
environment+=("SHELL=$shell" "TERM=xterm-256color" "NODE_OPTIONS=--stack-trace-limit=3")

(cd "$project" && exec env -i "${environment[@]}" "$program") >"$work/program.log" 2>&1 &
program_pid=$!

window=$(x11_find_window "$title" 30) || {
    echo "screenshot: the window did not appear" >&2
    cat "$work/program.log" >&2
    exit 1
}
say "window $window is up"
sleep 1.5

xdotool mousemove --window "$window" 300 300 windowfocus "$window"
sleep 0.3
for command in "${commands[@]}"; do
    xdotool type --delay 40 "$command"
    xdotool key Return
    sleep 1.2
done

# The error goes detector -> provider -> panel; wait for the answer, then
# give the panel a moment to draw it.
for ((i = 0; i < 300; i++)); do
    grep -q answered "$work/requests.log" && break
    sleep 0.1
done
if ! grep -q answered "$work/requests.log"; then
    incomplete=${TMPDIR:-/tmp}/quillon-screenshot-incomplete.png
    import -window root -strip "png:$incomplete"
    echo "screenshot: no request reached the fake provider within 30 s; this build does" >&2
    echo "screenshot: not analyse errors yet. What the window showed: $incomplete" >&2
    exit 1
fi
say "analysis delivered"
sleep 2

mkdir -p "$(dirname "$output")"
import -window root -strip "png:$output.tmp"
mv "$output.tmp" "$output"
say "saved $output"

python3 "$repo/tests/scripts/wm_delete_window.py" "$window" || true
wait_for_exit "$program_pid" 10 || true
program_pid=""
