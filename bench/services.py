#!/usr/bin/env python3
"""`vurn services` against the standalone fake at 20 ms a request, with N = 100, 1000 and 5000
services over five stacks. The listing reads the stacks, then inspects the services 32 at a
time, so the ideal is L x (2 + ceil(N / 32)). Wall time is hyperfine's mean, peak resident
memory GNU time's %M; both beside the ideal. CPU time per listed item is GNU time's user +
system, start-up included, beside its bound.

With gzip answers (the fake's --gzip 6) at N = 1000 and 5000 as well, or alone with "gzip": the
decoding is the transport's own reader's, paired against a build whose libcurl decoded.

Usage: bench/services.py [build directory] [gzip]
"""
import math
import os
import subprocess
import sys

from fakebench import ACCOUNT, ROOT, logged_in, report

LATENCY_MS = 20
SIZES = (100, 1000, 5000)
GZIP_SIZES = (1000, 5000)
STACKS = 5
BOUND = 1.1
CPU_BOUND_MS = 0.25


def state(n):
    stacks = []
    for s in range(STACKS):
        services = [{"name": "svc%05d" % i, "image": "reg.local/svc@sha256:ab",
                     "containerIps": ["10.%d.%d.%d" % (s, i // 250, i % 250 + 2)],
                     "updatedAgoSec": 3600}
                    for i in range(s, n, STACKS)]
        stacks.append({"name": "stack%d" % s, "services": services})
    return dict(ACCOUNT, stacks=stacks)


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build")
    runs = [] if sys.argv[2:] == ["gzip"] else [(n, "", ()) for n in SIZES]
    runs += [(n, ", gzip", ("--gzip", "6")) for n in GZIP_SIZES]
    for n, what, fake_args in runs:
        with logged_in(build, state(n), LATENCY_MS, fake_args) as (vurn, env):
            r = subprocess.run([vurn, "services", "--no-header"], env=env, check=True,
                               capture_output=True)
            assert r.stdout.count(b"\n") == n, r.stdout[:200]
            ideal = LATENCY_MS / 1000 * (2 + math.ceil(n / 32))
            report("services%s, N=%d" % (what, n), [vurn, "services"], env, ideal, BOUND,
                   items=n, cpu_bound=CPU_BOUND_MS)


if __name__ == "__main__":
    main()
