#!/usr/bin/env bash
# Measures the real window on this machine and prints one table: floods into
# the window on xcb (Xvfb with openbox) against nc -l > /dev/null in turn,
# round by round, with a screen reader listening, a 10 ms timer's lateness,
# peak memory, idle wake-ups, a trickle's CPU, start-up of app/corvexa seen on
# the X server against a plain Qt label program, and the transcript write
# cost. Writes bench/out/flood.png and bench/out/results.json. See
# bench/bench.py for what each figure means. About 12 minutes; QUICK=1 about 4.
#
#   bench/run.sh
#   QUICK=1 bench/run.sh                    # fewer rounds, smaller floods
#   ROUNDS=5 LINES_BYTES=$((8<<30)) LONG_BYTES=$((8<<30)) RANDOM_BYTES=$((4<<30)) \
#   OFFSCREEN_RUNS=1 A11Y_SECONDS=60 IDLE_SECONDS=60 TRICKLE_SECONDS=20 XTERM_SECONDS=8 \
#   STARTS=20 ROLE=server KINDS="lines long random" JOBS=$(nproc) bench/run.sh   # the defaults
set -euo pipefail
cd "$(dirname "$0")/.."

# What the suite needs, and the window manager and the terminal to compare with.
scripts/install-deps.sh test
needed=(openbox xterm x11-utils xdotool libxdamage-dev)
missing=()
for p in "${needed[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi

# A build of its own, optimised as the package is (the default preset), without the tests.
build=build/bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j "${JOBS:-$(nproc)}" --target corvexa bench_window label_window \
  paint_probe flood_peer flood_check flood_plot transcript_bench >/dev/null

exec /usr/bin/python3 bench/bench.py --bins "$build/bench" --corvexa "$build/app/corvexa" \
  --out bench/out
