#!/usr/bin/env bash
# Installs what Corvexa needs on Debian 12, for one of two uses:
#   scripts/install-deps.sh run    building and running the program
#   scripts/install-deps.sh test   that, and everything the whole test suite
#                                  uses (the default)
# Skips apt entirely when every package of the set is already present;
# otherwise runs apt-get update first, as root or through sudo.
set -euo pipefail

run_packages=(
  build-essential cmake ninja-build
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libqt6network6 libqt6test6
  libgl-dev libxkbcommon-dev libx11-dev libfontconfig-dev
  fonts-liberation2 ca-certificates
)
test_packages=(
  "${run_packages[@]}"
  clang-format clang libclang-rt-14-dev qt6-tools-dev-tools
  socat netcat-openbsd xxd xvfb xauth x11-utils iproute2 nftables
  xdotool xclip dbus-x11 at-spi2-core python3 python3-pyatspi
  orca speech-dispatcher
  desktop-file-utils lintian dpkg-dev man-db openssl
)

case "${1:-test}" in
  run) packages=("${run_packages[@]}") ;;
  test) packages=("${test_packages[@]}") ;;
  *)
    echo "usage: $0 [run|test]" >&2
    exit 2
    ;;
esac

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
