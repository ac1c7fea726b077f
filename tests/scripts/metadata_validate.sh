#!/usr/bin/env bash
# Validates the desktop integration files in data/: the desktop entry, the
# AppStream metainfo (offline: screenshot and home-page addresses are not
# fetched), the icon and the manual page, and that they name each other
# consistently.
#
# Usage: metadata_validate.sh BUILD_DIR SOURCE_DIR
set -euo pipefail

source_dir=$(cd "${2:?usage: metadata_validate.sh BUILD_DIR SOURCE_DIR}" && pwd)
data=$source_dir/data
app_id=com.vellicor.Quillon
desktop=$data/$app_id.desktop
metainfo=$data/$app_id.metainfo.xml
icon=$data/icons/$app_id.svg

for tool in desktop-file-validate appstreamcli python3 groff; do
    command -v "$tool" >/dev/null || {
        echo "FAIL: $tool is missing; run scripts/install-deps.sh" >&2
        exit 1
    }
done

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

desktop-file-validate "$desktop" || fail "desktop entry"
echo "ok: desktop entry valid"

# Errors and warnings fail; pedantic hints (such as the capitals that the
# reverse-DNS id carries) do not.
appstreamcli validate --no-net --strict "$metainfo" || fail "metainfo"
echo "ok: metainfo valid"

desktop_key() {
    sed -n "s/^$1=//p" "$desktop" | head -n 1
}
[ "$(desktop_key Icon)" = "$app_id" ] || fail "the desktop entry's Icon is not $app_id"
[ "$(desktop_key Exec)" = quillon ] || fail "the desktop entry's Exec is not quillon"
grep -q '^Categories=.*\bSystem;.*\bTerminalEmulator;' "$desktop" ||
    fail "the desktop entry is not in System and TerminalEmulator"

# The metainfo must describe this desktop entry and this program.
python3 - "$metainfo" "$app_id" <<'EOF' || fail "metainfo contents"
import sys
import xml.etree.ElementTree as ET

path, app_id = sys.argv[1], sys.argv[2]
root = ET.parse(path).getroot()

def text(tag):
    node = root.find(tag)
    return node.text.strip() if node is not None and node.text else ""

problems = []
if text("id") != app_id:
    problems.append("id is not " + app_id)
if text("launchable") != app_id + ".desktop":
    problems.append("launchable is not " + app_id + ".desktop")
if "quillon" not in [b.text for b in root.findall("provides/binary")]:
    problems.append("does not provide the binary quillon")
if not [r for r in root.findall("releases/release") if r.get("version") == "1.0.0"]:
    problems.append("no release 1.0.0")
if root.find("content_rating") is None:
    problems.append("no content rating")
for image in root.findall("screenshots/screenshot/image"):
    if not (image.text or "").strip().startswith("https://"):
        problems.append("screenshot address is not https")
for problem in problems:
    print("metainfo: " + problem, file=sys.stderr)
sys.exit(1 if problems else 0)
EOF
echo "ok: metainfo names the desktop entry and the program"

python3 - "$icon" <<'EOF' || fail "icon"
import sys
import xml.etree.ElementTree as ET

root = ET.parse(sys.argv[1]).getroot()
if root.tag != "{http://www.w3.org/2000/svg}svg" or not root.get("viewBox"):
    sys.exit("icon: not an SVG document with a viewBox")
EOF
echo "ok: icon is a well-formed SVG"

warnings=$(groff -man -ww -z "$data/quillon.1" 2>&1)
[ -z "$warnings" ] || fail "manual page: $warnings"
for section in NAME SYNOPSIS DESCRIPTION FILES; do
    grep -q "^\.SH $section\$" "$data/quillon.1" || fail "manual page without a $section section"
done
echo "ok: manual page formats cleanly"

echo "metadata_validate: all checks passed"
