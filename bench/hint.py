#!/usr/bin/env python3
"""The time the update hint adds to `vurn version`, in three cases: the
lookup answered at once, the lookup failing at once, and a host that never
answers (bounded by the hint's 500 ms). Each figure is the median of RUNS
runs minus the median of a run without a release index.

Usage: bench/hint.py [path to the test tree's vurn_seam]
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
from download_host import Host, make_ca  # noqa: E402

RUNS = 15
INDEX = "/vurn/versions.json"


def median_ms(exe, env):
    times = []
    for _ in range(RUNS):
        start = time.monotonic()
        subprocess.run([exe, "version"], env=env, capture_output=True, check=True)
        times.append((time.monotonic() - start) * 1000)
    return statistics.median(times)


def main():
    exe = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build/tests/e2e/vurn_seam")
    with tempfile.TemporaryDirectory() as d:
        ca, cert, key = make_ca(d, "bench")
        host = Host(cert, key)
        host.routes[INDEX] = ("file", (
            '{"url-template": "%s", "release-tracks": {"beta": {}}}'
            % host.url("/r/{{.track}}")).encode())
        host.routes["/r/beta.version"] = ("file", b"0.7.1\n")
        hang = Host(cert, key)
        hang.routes[INDEX] = ("hang", b"")
        base = {"HOME": d, "PATH": os.environ.get("PATH", "/usr/bin:/bin"), "SSL_CERT_FILE": ca}
        baseline = median_ms(exe, base)
        cases = [
            ("answered at once", host.url(INDEX)),
            ("failing at once", "https://127.0.0.1:9" + INDEX),
            ("never answers", hang.url(INDEX)),
        ]
        print("without an index: %.1f ms (median of %d)" % (baseline, RUNS))
        for name, url in cases:
            ms = median_ms(exe, dict(base, VURN_TEST_REPO_CONFIG_URL=url))
            print("%-17s +%.1f ms" % (name + ":", ms - baseline))
        host.close()
        hang.close()


if __name__ == "__main__":
    main()
