#!/usr/bin/env python3
"""`vurn maps` against the standalone fake with a 20 ms latency per request
and 500 access points of mixed types, two ports each. The list makes its
500 + 3 calls one after another, so the ideal is (500 + 3) x 20 ms; the
figure is the median of RUNS runs and the ratio ideal / measured.

Usage: bench/maps.py [build directory]
"""
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
from aps_test import STATE  # noqa: E402

RUNS = 3
COUNT = 500
LATENCY_MS = 20
TYPES = ["INTERNAL_IP", "PUBLIC_IP", "OUTWARD_IP", "DOMAIN"]


def state():
    s = dict(STATE)
    aps = []
    for i in range(COUNT):
        t = TYPES[i % len(TYPES)]
        ap = {"apid": 41 + i, "type": t, "title": "ap %d" % i}
        if t == "DOMAIN":
            ap["domain"] = "d%d" % (41 + i)
        else:
            ap["ip"] = "10.77.%d.%d" % ((41 + i) // 256, (41 + i) % 256)
        ap["ports"] = [{"frontendPort": str(p), "backendPort": "80", "proto": "TCP",
                        "backends": [{"stack": "shop", "service": "cart", "weight": 5}]}
                       for p in (80, 8080)]
        aps.append(ap)
    s["aps"] = aps
    return s


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build")
    vurn = os.path.join(build, "src/cli/vurn/vurn/vurn")
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "state.json")
        with open(path, "w") as f:
            json.dump(state(), f)
        port_file = os.path.join(d, "port")
        fake = subprocess.Popen([os.path.join(build, "tests/fake/fake-platform"), "--state", path,
                                 "--port-file", port_file, "--latency-ms", str(LATENCY_MS)],
                                stdout=subprocess.DEVNULL)
        try:
            while not os.path.exists(port_file):
                time.sleep(0.05)
            with open(port_file) as f:
                url = "http://127.0.0.1:" + f.read().strip()
            env = {"HOME": d, "PATH": "/usr/bin:/bin", "VELKACCOUNTHOST": url,
                   "VELKAPPHOST": url, "HTTPS_PROXY": "http://127.0.0.1:9"}
            subprocess.run([vurn, "login", "--ak", "KAK", "--sk", "KSK"], env=env, check=True,
                           capture_output=True)
            times = []
            for _ in range(RUNS):
                start = time.monotonic()
                r = subprocess.run([vurn, "maps"], env=env, capture_output=True, check=True)
                times.append(time.monotonic() - start)
                assert r.stdout.count(b"\n") == COUNT + 1, r.stdout[:200]
        finally:
            fake.terminate()
            fake.wait()
    ideal = (COUNT + 3) * LATENCY_MS / 1000
    measured = statistics.median(times)
    print("maps of %d access points: %.2f s (ideal %.2f s, ideal/measured %.3f)"
          % (COUNT, measured, ideal, ideal / measured))


if __name__ == "__main__":
    main()
