#!/usr/bin/env python3
"""`vurn logs search` paging 20,000 hits, 200 a page, against the standalone fake at 5 ms a
request. The command looks the target up once, then reads 100 pages one after another, so the
ideal is (100 + 1) x 5 ms. Wall time is hyperfine's mean, peak resident memory GNU time's %M.

Usage: bench/logs.py [build directory]
"""
import os
import subprocess
import sys
import time

from fakebench import ACCOUNT, ROOT, logged_in, report

HITS = 20000
PAGE = 200
LATENCY_MS = 5
BOUND = 1.2


def state(now_nano):
    step = 50 * 1000 * 1000  # 50 ms between hits, all within the last twenty minutes
    return dict(ACCOUNT,
                stacks=[{"name": "default",
                         "services": [{"name": "web", "containerIps": ["10.0.0.2"]}]}],
                logs={"pageLimit": PAGE,
                      "generate": [{"repo": "pod", "count": HITS,
                                    "firstNano": now_nano - (HITS + 100) * step, "step": step}]})


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build")
    now = time.time()
    with logged_in(build, state(int(now * 1e9)), LATENCY_MS) as (vurn, env):
        since = time.strftime("%Y-%m-%dT%H:%M", time.gmtime(now - 3600))
        args = [vurn, "logs", "search", "web", "-f", since, "-n", str(HITS)]
        r = subprocess.run(args, env=env, check=True, capture_output=True)
        assert r.stdout.count(b"\n") >= HITS, r.stdout[-200:]
        ideal = (HITS // PAGE + 1) * LATENCY_MS / 1000
        report("logs search of %d hits, %d a page" % (HITS, PAGE), args, env, ideal, BOUND)


if __name__ == "__main__":
    main()
