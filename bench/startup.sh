#!/usr/bin/env bash
# Start-up time: times, as whole processes in one hyperfine run, `vurn
# version`, `vurn --help` and a local completion beside `/bin/true` (the cost
# of starting any process) and `docker --version` (a Go CLI, the yardstick),
# then prints each median and its ratios to true and to docker's, three rounds, with the
# 1-minute load. The bound is 0.2x docker.
# Usage: bench/startup.sh [path to vurn]
#
# Nearly all of vurn's start-up is the dynamic loader's work, so the figures
# follow the number of shared libraries mapped at start (`ldd`, or
# `strace -f -e trace=%file,%network vurn version`): OpenSSL and zlib are
# loaded at the first request only (src/dynload), libcurl, the C++ runtime,
# fmt, yaml-cpp and RE2 are linked in. The machine's load moves all the figures;
# compare ratios taken in one run, not medians from different runs. Peak
# memory: `/usr/bin/time -v vurn version` (maximum resident set size).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
vurn=${1:-$root/build/src/cli/vurn/vurn/vurn}
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home
# A build with a release index: its update hint fails at once, off the network.
export HTTPS_PROXY=http://127.0.0.1:9

commands=(/bin/true "$vurn version" "$vurn --help" "$vurn --generate-bash-completion")
if command -v docker >/dev/null; then
  commands+=("docker --version")
fi
for round in 1 2 3; do
echo "round $round"
if command -v hyperfine >/dev/null; then
  hyperfine -N --warmup 20 --runs 100 --export-json "$home/r.json" "${commands[@]}" >/dev/null
else
  # Without hyperfine: the same commands, interleaved, from Python.
  python3 - "$home/r.json" "${commands[@]}" <<'PY'
import json, statistics, subprocess, sys, time
times = {c: [] for c in sys.argv[2:]}
for _ in range(300):
    for c in times:
        t = time.perf_counter()
        subprocess.run(c.split(), stdout=subprocess.DEVNULL)
        times[c].append(time.perf_counter() - t)
results = [{"command": c, "median": statistics.median(t)} for c, t in times.items()]
json.dump({"results": results}, open(sys.argv[1], "w"))
PY
fi
python3 - "$home/r.json" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
import os
docker = next((r["median"] for r in results if r["command"] == "docker --version"), None)
true = next(r["median"] for r in results if r["command"] == "/bin/true")
for r in results:
    line = f"{r['command']}: median {r['median'] * 1000:.2f} ms, {r['median'] / true:.2f}x /bin/true"
    if docker:
        line += f", {r['median'] / docker:.3f}x docker --version (bound 0.2x)"
    print(line + f", load {os.getloadavg()[0]:.1f}")
PY
done
