#!/usr/bin/env bash
# Runs every benchmark in one go on this machine and prints one table:
# floods into both roles of a real window (offscreen) from a real peer
# process, the same flood into `nc -l > /dev/null` as the limit, timer
# lateness, peak memory, transcript write cost and start-up time.
# Writes bench/out/flood.png (throughput and lateness over time).
#
#   bench/run.sh            # 256 MiB floods, a 1 GiB memory run
#   BYTES=67108864 MEM_BYTES=268435456 bench/run.sh   # quicker
set -euo pipefail
cd "$(dirname "$0")/.."

BYTES=${BYTES:-268435456}
MEM_BYTES=${MEM_BYTES:-1073741824}
STARTS=${STARTS:-20}

scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target flood_bench flood_peer flood_plot startup_probe \
  transcript_bench >/dev/null

bin=build/default/bench
out=bench/out
mkdir -p "$out"
export QT_QPA_PLATFORM=offscreen

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# The limit: the same flood into nc, which throws it away.
port=$(free_port)
nc -l 127.0.0.1 "$port" </dev/null >/dev/null &
nc_pid=$!
nc_line=$("$bin/flood_peer" connect "$port" lines "$BYTES" --wait-eof)
wait "$nc_pid" || true
nc_seconds=${nc_line#seconds=}; nc_seconds=${nc_seconds%% *}

results=()
plots=()
for role in server client; do
  for kind in lines long random; do
    line=$("$bin/flood_bench" "$role" "$kind" "$BYTES" "$bin/flood_peer" "$out/$role-$kind.csv" 2>/dev/null || true)
    results+=("$line")
    plots+=("$role-$kind=$out/$role-$kind.csv")
  done
done
mem_line=$("$bin/flood_bench" server lines "$MEM_BYTES" "$bin/flood_peer" 2>/dev/null || true)
"$bin/flood_plot" "$out/flood.png" "${plots[@]}"

write_cost=$("$bin/transcript_bench" 2>/dev/null || true)

startup=$(python3 - "$bin/startup_probe" "$STARTS" <<'PY'
import statistics, subprocess, sys, time
probe, runs = sys.argv[1], int(sys.argv[2])
def once(kind):
    t0 = time.perf_counter()
    p = subprocess.Popen([probe, kind], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    p.stdout.readline()
    t = time.perf_counter() - t0
    p.wait(timeout=30)
    return t
times = {"corvexa": [], "minimal": [], "text": []}
for _ in range(runs):
    for kind in times:
        times[kind].append(once(kind))
c, m, t = (statistics.median(times[k]) for k in ("corvexa", "minimal", "text"))
print(f"startup_corvexa_ms={c*1000:.1f} startup_minimal_ms={m*1000:.1f} startup_ratio={c/m:.2f} "
      f"startup_text_ms={t*1000:.1f} startup_text_ratio={c/t:.2f}")
PY
)

python3 - "$BYTES" "$nc_seconds" "$mem_line" "$startup" "${results[@]}" <<'PY'
import sys
size, nc_seconds, mem_line, startup = int(sys.argv[1]), float(sys.argv[2]), sys.argv[3], sys.argv[4]
def fields(line):
    return dict(kv.split("=", 1) for kv in line.split() if "=" in kv)
nc_mbps = size / nc_seconds / 1e6
print(f"Flood of {size/2**20:.0f} MiB per run; nc -l > /dev/null received {nc_mbps:.0f} MB/s")
print()
print("| role | data | shown MB/s | of nc | timer late p99 | late max | peak RSS | intact |")
print("|---|---|---:|---:|---:|---:|---:|---|")
for line in sys.argv[5:]:
    f = fields(line)
    if not f:
        print("| (run failed) |||||||")
        continue
    mbps = float(f["MBps"])
    print(f"| {f['role']} | {f['kind']} | {mbps:.0f} | {mbps/nc_mbps*100:.0f}% | "
          f"{f['late_p99_ms']} ms | {f['late_max_ms']} ms | {f['peak_rss_MB']} MB | {f['intact']} |")
m = fields(mem_line)
if m:
    print()
    print(f"Memory: {int(m['bytes'])/2**30:.2f} GiB flood into the server role: peak RSS "
          f"{m['peak_rss_MB']} MB, {float(m['MBps']):.0f} MB/s, intact={m['intact']}")
s = fields(startup)
print(f"Start-up to window shown: Corvexa {s.get('startup_corvexa_ms')} ms, "
      f"an empty Qt window {s.get('startup_minimal_ms')} ms (ratio {s.get('startup_ratio')}), "
      f"a window with one line of text {s.get('startup_text_ms')} ms (ratio {s.get('startup_text_ratio')})")
PY
echo
echo "$write_cost"
echo
echo "Plot: $out/flood.png"
