#!/usr/bin/env python3
"""`vurn stacks run` of a 50-service stack file with two access points of
four ports each, against the standalone fake with a 20 ms latency per
request. The command makes 1 + 2 + 8 calls one after another, so the ideal
is 11 x 20 ms; the figure is the median of RUNS runs and the ratio
ideal / measured.

Usage: bench/stacks_run.py [build directory]
"""
import os
import statistics
import subprocess
import sys
import time

from fakebench import ROOT, logged_in
from deploy_test import state  # noqa: E402

RUNS = 5
SERVICES = 50
LATENCY_MS = 20


def stack_file():
    lines = ["services:"]
    for i in range(SERVICES):
        lines += ["  svc%d:" % i, "    image: app:%d" % i, "    instance-num: 2",
                  "    cmd: serve --port 80", "    envs: [\"SELF={{service}}\", \"REGION={{stack}}\"]",
                  "    volumes: [\"name=d,unitType=SSD1_10G,fsType=ext4,mountPath=/d\"]",
                  "    unit-type: 1U1G"]
    lines.append("aps:")
    for kind in ("PUBLIC_IP", "INTERNAL_IP"):
        lines += ["  - type: %s" % kind, "    provider: bgp", "    unit-type: BW_20M",
                  "    ports:"]
        for p in range(4):
            lines += ["      \"%d\":" % (8000 + p), "        backend-port: %d" % (80 + p),
                      "        proto: TCP", "        backends:",
                      "          - service: svc%d" % p, "            weight: 5"]
    return "\n".join(lines) + "\n"


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build")
    with logged_in(build, state(), LATENCY_MS) as (vurn, env):
        spec = os.path.join(env["HOME"], "s.yml")
        with open(spec, "w") as f:
            f.write(stack_file())
        times = []
        for run in range(RUNS):
            start = time.monotonic()
            subprocess.run([vurn, "stacks", "run", "grove%d" % run, "-f", spec], env=env,
                           capture_output=True, check=True)
            times.append(time.monotonic() - start)
    ideal = (1 + 2 + 8) * LATENCY_MS / 1000
    measured = statistics.median(times)
    print("stacks run of %d services, 2 access points of 4 ports: %.3f s (ideal %.3f s, "
          "ideal/measured %.3f)" % (SERVICES, measured, ideal, ideal / measured))


if __name__ == "__main__":
    main()
