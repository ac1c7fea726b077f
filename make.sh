#!/bin/sh
# make, also where make is not installed yet: ./make.sh run, ./make.sh test.
# On a fresh Debian 12 it first installs what the build needs (make among
# them, through sudo when you are not root), then runs make with the same
# arguments; the Makefile's targets install whatever else is missing.
set -e
cd "$(dirname "$0")"
command -v make >/dev/null 2>&1 || bash scripts/install-deps.sh
exec make "$@"
