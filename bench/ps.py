#!/usr/bin/env python3
"""`vurn ps` against the standalone fake at 20 ms a request, with 3 stacks x 10 services x 10
containers. The listing reads the stacks, then per stack lists its services and launches their
inspections 32 at a time, the next stack's listing once the last of a stack are launched: 14
round trips, an ideal of 14 x 20 ms = 280 ms. Wall time is hyperfine's mean, peak resident
memory GNU time's %M; both beside the ideal.

Usage: bench/ps.py [build directory]
"""
import os
import subprocess
import sys

from fakebench import ACCOUNT, ROOT, logged_in, report

LATENCY_MS = 20
STACKS, SERVICES, CONTAINERS = 3, 10, 10
IDEAL_TRIPS = 14
BOUND = 1.3


def state():
    stacks, containers = [], []
    for s in range(STACKS):
        services = []
        for v in range(SERVICES):
            ips = ["10.%d.%d.%d" % (s, v, c + 2) for c in range(CONTAINERS)]
            services.append({"name": "svc%02d" % v, "image": "reg.local/svc:1",
                             "containerIps": ips})
            containers += [{"ip": ip, "startedAgoSec": 7200} for ip in ips]
        stacks.append({"name": "stack%d" % s, "services": services})
    return dict(ACCOUNT, stacks=stacks, containers=containers)


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build")
    n = STACKS * SERVICES * CONTAINERS
    with logged_in(build, state(), LATENCY_MS) as (vurn, env):
        r = subprocess.run([vurn, "ps", "--no-header"], env=env, check=True, capture_output=True)
        assert r.stdout.count(b"\n") == n, r.stdout[:200]
        report("ps, %d containers" % n, [vurn, "ps"], env, LATENCY_MS / 1000 * IDEAL_TRIPS, BOUND)


if __name__ == "__main__":
    main()
