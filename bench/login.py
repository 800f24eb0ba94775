#!/usr/bin/env python3
"""Wall time of `vurn login --ak KAK --sk KSK --apps-switch-to a1` against the
fake platform with 20 ms of latency per request and five Private apps: eight
sequential round trips (info, apps, regions, five key lists), so the ideal
is 8 x 20 ms; `version` alone gives the process's own floor. The update hint is kept off the network (its index address is
a refused loopback port). Prints the median of RUNS runs, the ideal and the
ratio.

Usage: bench/login.py [path to the test tree's vurn_seam] [build directory]
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

RUNS = 15
LATENCY_MS = 20
ROUND_TRIPS = 8


def main():
    exe = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build/tests/e2e/vurn_seam")
    build = sys.argv[2] if len(sys.argv) > 2 else os.path.join(ROOT, "build")
    os.environ["VURN_BUILD"] = build
    import login_test  # noqa: E402  (reads VURN_BUILD)

    apps = [{"uri": "kite.a%d" % i, "id": i, "region": "r1", "runMode": "Private",
             "keys": [{"ak": "K%d" % i, "sk": "S%d" % i, "state": "enabled"}]}
            for i in range(1, 6)]
    state = dict(login_test.KITE, apps=apps)
    fake = login_test.Fake(state, latency_ms=LATENCY_MS)
    try:
        with tempfile.TemporaryDirectory() as home:
            env = {"HOME": home, "PATH": "/usr/bin:/bin", "VELKAPPHOST": fake.url,
                   "VELKACCOUNTHOST": fake.url, "VELKINDEXHOST": "http://127.0.0.1:9/index",
                   "VURN_TEST_REPO_CONFIG_URL": "https://127.0.0.1:1/vurn/versions.json"}
            floor = []  # a run that makes no request: the process's own cost
            for _ in range(RUNS):
                start = time.monotonic()
                subprocess.run([exe, "version"], env=env, capture_output=True, check=True)
                floor.append((time.monotonic() - start) * 1000)
            times = []
            for _ in range(RUNS):
                start = time.monotonic()
                subprocess.run([exe, "login", "--ak", "KAK", "--sk", "KSK",
                                "--apps-switch-to", "a1"], env=env, capture_output=True,
                               check=True)
                times.append((time.monotonic() - start) * 1000)
    finally:
        fake.cleanup()
    wall = statistics.median(times)
    ideal = ROUND_TRIPS * LATENCY_MS
    print("login wall %.1f ms, ideal %d ms (%d round trips x %d ms), ratio %.2f; "
          "`version` alone %.1f ms" % (wall, ideal, ROUND_TRIPS, LATENCY_MS, wall / ideal,
                                       statistics.median(floor)))


if __name__ == "__main__":
    main()
