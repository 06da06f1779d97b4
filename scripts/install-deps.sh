#!/usr/bin/env bash
# Installs what building, running and testing Corvexa needs on Debian 12.
# Skips apt entirely when every package is already present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build clang-format clang libclang-rt-14-dev
  qt6-base-dev qt6-base-dev-tools qt6-tools-dev-tools
  qt6-qpa-plugins libqt6network6 libqt6test6
  libgl-dev libxkbcommon-dev libx11-dev
  fonts-liberation2
  socat netcat-openbsd xvfb xauth x11-utils iproute2 nftables
  xdotool xclip dbus-x11 at-spi2-core python3 python3-pyatspi
  desktop-file-utils lintian dpkg-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi
