#!/usr/bin/env bash
# Installs the Debian packages Quillon needs to build, test and package, on a
# machine that may have nothing beyond a minimal Debian 12. Packages already
# present are left alone; nothing is reinstalled. Run as root, or as a user
# who may use sudo.
set -euo pipefail

packages=(
  # compiler, make, dpkg-shlibdeps (through dpkg-dev); the build itself
  build-essential cmake
  qtbase5-dev
  libqtermwidget5-1-dev qtermwidget5-data
  # qtermwidget's CMake config links utf8proc but its package does not pull it in.
  libutf8proc-dev
  # the assistant reads answers as CommonMark (tables, lists holding code blocks)
  libmd4c-dev
  # API keys live in the desktop keyring (the Secret Service, through qtkeychain)
  qtkeychain-qt5-dev
  # headless display for the smoke test and screenshots: the server, window
  # lookup (xwininfo, xprop), typing into the window, the grab, the shells'
  # process lookup (pgrep); python3 also gives the assistant's test a real
  # traceback
  xvfb x11-utils xdotool imagemagick python3 procps
  # emoji in the interface render as pictures
  fonts-noto-color-emoji fonts-dejavu-core
  # metadata checks of the install and the manual page
  desktop-file-utils appstream groff-base
  # the Debian package: CPack's dependency scan, Debian's package checks
  file lintian
  # benchmarks (make bench)
  libbenchmark-dev
  # the shell integration's tests run zsh and fish beside bash
  zsh fish
  # the text-safety test checks its Unicode tables against ICU's data
  libicu-dev
  # the keyring's tests run a real Secret Service on a private session bus;
  # qtkeychain reaches it through libsecret, which it loads at run time
  dbus-daemon gnome-keyring libsecret-1-0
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

needs_root() {
  echo "$1" >&2
  echo "Quillon needs these Debian packages, which are not installed:" >&2
  echo "  ${missing[*]}" >&2
  echo "Install them as root, then run this again:" >&2
  echo "  apt-get update && apt-get install --no-install-recommends ${missing[*]}" >&2
  exit 1
}

run=(env DEBIAN_FRONTEND=noninteractive)
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || needs_root "Only root can install packages, and sudo is not installed."
  # Asks for the password once, if sudo wants one; fails when this user may not use sudo.
  sudo -v || needs_root "sudo does not let $(id -un) install packages."
  run=(sudo "${run[@]}")
fi
echo "Installing: ${missing[*]}"
"${run[@]}" apt-get update -q
"${run[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
