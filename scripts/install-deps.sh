#!/usr/bin/env bash
# Installs the Debian 12 packages Zelp needs to build, run and test. Safe to run again: with every
# package present it changes nothing and needs neither root nor the network. Otherwise it installs
# only the missing ones, through sudo when it is not run as root.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite qt6-svg-dev
  qcoro-qt6-dev libarchive-dev libarchive13
  libbenchmark-dev
  dbus dbus-bin dbus-daemon
  yt-dlp ffmpeg python3 xz-utils
  adwaita-icon-theme fonts-inter
  xvfb xauth xdotool desktop-file-utils at-spi2-core python3-pyatspi
  clang-format git
)

installed() {
  dpkg-query -W -f='${db:Status-Abbrev}\n' "$1" 2>/dev/null | grep -q '^ii'
}

missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing missing Debian packages: ${missing[*]}" >&2
as_root=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "sudo is not available. As root, run:" >&2
    echo "  apt-get update && apt-get install --no-install-recommends ${missing[*]}" >&2
    exit 1
  fi
  as_root=(sudo)
fi
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
  apt-get install -y -qq --no-install-recommends "${missing[@]}"

# A package that apt could not provide under that name would otherwise be "missing" on every run.
still=()
for p in "${missing[@]}"; do
  installed "$p" || still+=("$p")
done
if [ ${#still[@]} -gt 0 ]; then
  echo "These packages are still not installed: ${still[*]}" >&2
  exit 1
fi
