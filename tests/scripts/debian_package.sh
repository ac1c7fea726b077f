#!/usr/bin/env bash
# Builds the Debian package from the build folder (as `cpack -G DEB` does)
# and checks it the way Debian would: lintian reports no error and no warning;
# the changelog is /usr/share/doc/quillon/changelog.gz, compressed with
# gzip -9n, for this version; the program is stripped, without .comment, and
# hardened (PIE, relro, bind-now, stack protector); every dependency is the
# package of a library the program links, and it links none it does not use.
#
# Usage: debian_package.sh BUILD_DIR SOURCE_DIR
set -euo pipefail

build=$(cd "${1:?usage: debian_package.sh BUILD_DIR SOURCE_DIR}" && pwd)

for tool in cpack dpkg-deb lintian readelf file gzip; do
    command -v "$tool" >/dev/null || {
        echo "FAIL: $tool is missing; run scripts/install-deps.sh" >&2
        exit 1
    }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/quillon-deb.XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

pass() {
    echo "ok: $*"
}

# --- the package --------------------------------------------------------------

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 || {
    cat "$work/cpack.log" >&2
    fail "cpack -G DEB failed"
}
deb=$(find "$work/out" -maxdepth 1 -name 'quillon_*.deb' | head -n 1)
[ -n "$deb" ] || fail "cpack made no quillon_*.deb"
pass "built $(basename "$deb")"

# Tags of every severity are listed; errors and warnings fail.
lintian_rc=0
lintian --info --display-info --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 || lintian_rc=$?
grep -v '^running with root privileges' "$work/lintian.log" | grep -v '^N:' || true
if [ "$lintian_rc" -ne 0 ] || grep -q '^[EW]: ' "$work/lintian.log"; then
    fail "lintian reports errors or warnings (exit code $lintian_rc)"
fi
pass "lintian: no error, no warning"

root=$work/root
dpkg-deb -x "$deb" "$root"
version=$(dpkg-deb -f "$deb" Version)

# --- the changelog --------------------------------------------------------------

changelog=$root/usr/share/doc/quillon/changelog.gz
[ -s "$changelog" ] || fail "usr/share/doc/quillon/changelog.gz is missing"
gzip -t "$changelog" || fail "changelog.gz is not a valid gzip file"
# The gzip header: byte 3 the flags (8: a file name follows), bytes 4-7 the
# time stamp, byte 8 the compression (2: slowest, that is -9).
mapfile -t header < <(od -A n -t u1 -N 9 -v "$changelog" | tr -s ' ' '\n' | sed '/^$/d')
[ $((header[3] & 8)) -eq 0 ] || fail "changelog.gz keeps a file name (not gzip -n)"
[ "${header[4]}${header[5]}${header[6]}${header[7]}" = 0000 ] || fail "changelog.gz keeps a time stamp (not gzip -n)"
[ "${header[8]}" -eq 2 ] || fail "changelog.gz is not compressed with -9"
first=$(gzip -dc "$changelog" | sed -n 1p)
[[ $first == "quillon ($version) "* ]] || fail "the changelog's first entry is \"$first\", not version $version"
pass "changelog.gz: gzip -9n, first entry $version"

# --- the program --------------------------------------------------------------

program=$root/usr/bin/quillon
[ -x "$program" ] || fail "usr/bin/quillon is missing"
sections=$(readelf -S -W "$program")
for section in .comment .symtab .debug_info; do
    ! grep -q " \\$section " <<<"$sections" || fail "usr/bin/quillon keeps its $section section"
done
# Whole outputs first: grep -q may stop reading early, which pipefail counts.
kind=$(file -b "$program")
segments=$(readelf -l -W "$program")
dynamic=$(readelf -d -W "$program")
symbols=$(readelf --dyn-syms -W "$program")
grep -q 'pie executable' <<<"$kind" || fail "usr/bin/quillon is not a position-independent executable"
grep -q GNU_RELRO <<<"$segments" || fail "usr/bin/quillon has no read-only relocations (relro)"
grep -q BIND_NOW <<<"$dynamic" || fail "usr/bin/quillon does not bind its symbols at start (-z now)"
grep -q __stack_chk_fail <<<"$symbols" || fail "usr/bin/quillon has no stack protector"
pass "usr/bin/quillon: stripped, no .comment, PIE, relro, bind-now, stack protector"

# --- the dependencies -----------------------------------------------------------

mapfile -t needed < <(sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' <<<"$dynamic")
unused=$(ldd -u -r "$program" 2>/dev/null | sed -n 's|^[[:space:]]*/.*/||p' | tr '\n' ' ' || true)
[ -z "$unused" ] || fail "usr/bin/quillon links libraries it does not use: $unused"

# A package that only another dependency should bring would ship none of the
# libraries the program links.
depends=$(dpkg-deb -f "$deb" Depends)
IFS=',' read -r -a entries <<<"$depends"
for entry in "${entries[@]}"; do
    name=$(sed 's/^[[:space:]]*//; s/[[:space:]|(].*//' <<<"$entry")
    files=$(dpkg-query -L "$name" 2>/dev/null) || fail "dependency $name is not installed here to check"
    provides=""
    for soname in "${needed[@]}"; do
        if grep -q "/$soname\$" <<<"$files"; then
            provides=$soname
            break
        fi
    done
    [ -n "$provides" ] || fail "dependency $name holds no library the program links; another package already brings it"
done
pass "dependencies: ${#entries[@]}, each the package of a linked library; no unused library linked"

echo "debian_package: all checks passed"
