#!/usr/bin/env bash
# Installs the Debian packages Quillon needs to build, run and test.
# Packages already present are left alone; nothing is reinstalled.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  qtbase5-dev qttools5-dev-tools
  libqtermwidget5-1-dev qtermwidget5-data
  # qtermwidget's CMake config links utf8proc but its package does not pull it in.
  libutf8proc-dev
  # headless display for the smoke test and screenshots: the server, window
  # lookup (xwininfo, xprop), typing into the window, and the grab
  xvfb xauth x11-apps x11-utils xdotool imagemagick python3
  # emoji in the interface render as pictures
  fonts-noto-color-emoji fonts-dejavu-core
  # metadata checks of the install, the manual page, the Debian package
  desktop-file-utils appstream groff-base dpkg-dev
  # benchmarks (make bench)
  libbenchmark-dev
  # the shell integration's tests run zsh beside bash
  zsh
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
