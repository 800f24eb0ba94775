#!/usr/bin/env python3
"""`vurn images` against the standalone fake at 20 ms a request, with 200 repositories (100 in
"library", 100 in the account), three tags each. The listing asks for a token, lists both
namespaces' repositories, then lists tags 32 repositories at a time in each namespace, so the
ideal is L x (1 + 2 + 2 x ceil(100 / 32)) = 220 ms. Wall time is hyperfine's mean, peak
resident memory GNU time's %M; both beside the ideal.

Usage: bench/images.py [build directory]
"""
import math
import os
import subprocess
import sys

from fakebench import ACCOUNT, ROOT, logged_in, report

LATENCY_MS = 20
PER_NAMESPACE = 100
TAGS = ("1.0", "1.1", "latest")
BOUND = 1.3


def state():
    registry = []
    for ns in ("library", "kit"):
        for i in range(PER_NAMESPACE):
            registry.append({"name": "%s/repo%03d" % (ns, i), "tags": [
                {"name": t, "created": "2026-01-02T03:04:05Z", "digest": "sha256:%064x" % i,
                 "size": 1048576 * (i + 1)} for t in TAGS]})
    return dict(ACCOUNT, registry=registry)


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build")
    with logged_in(build, state(), LATENCY_MS) as (vurn, env):
        env = dict(env, VELKINDEXHOST=env["VELKAPPHOST"])
        r = subprocess.run([vurn, "images", "--no-header"], env=env, check=True,
                           capture_output=True)
        rows = 2 * PER_NAMESPACE * len(TAGS)
        assert r.stdout.count(b"\n") == rows, r.stdout[:200]
        ideal = LATENCY_MS / 1000 * (1 + 2 + 2 * math.ceil(PER_NAMESPACE / 32))
        report("images, %d repositories, %d rows" % (2 * PER_NAMESPACE, rows), [vurn, "images"],
               env, ideal, BOUND)


if __name__ == "__main__":
    main()
