#!/usr/bin/env bash
# Installs the Debian 12 packages Zelp needs to build, run and test. Safe to run again.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libqt6svg6-dev qt6-svg-dev
  qcoro-qt6-dev libarchive-dev
  libbenchmark-dev
  dbus dbus-bin dbus-daemon
  yt-dlp ffmpeg python3 xz-utils
  adwaita-icon-theme fonts-inter
  xvfb xauth xdotool desktop-file-utils
  clang-format git
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
