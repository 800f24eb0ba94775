#!/usr/bin/env bash
# Times `vurn version` and `vurn --help` as whole processes and prints the
# medians. Usage: bench/startup.sh [path to vurn]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
vurn=${1:-$root/build/src/cli/vurn/vurn/vurn}
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home
if command -v hyperfine >/dev/null; then
  hyperfine -N --warmup 20 --runs 300 --export-json "$home/r.json" \
    "$vurn version" "$vurn --help" >/dev/null
  python3 - "$home/r.json" <<'PY'
import json, sys
for r in json.load(open(sys.argv[1]))["results"]:
    print(f"{r['command']}: median {r['median'] * 1000:.2f} ms")
PY
else
  for args in version --help; do
    python3 - "$vurn" "$args" <<'PY'
import statistics, subprocess, sys, time
times = []
for _ in range(300):
    t = time.perf_counter()
    subprocess.run([sys.argv[1], sys.argv[2]], stdout=subprocess.DEVNULL)
    times.append(time.perf_counter() - t)
print(f"{sys.argv[1]} {sys.argv[2]}: median {statistics.median(times) * 1000:.2f} ms")
PY
  done
fi
