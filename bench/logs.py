#!/usr/bin/env python3
"""`vurn logs search` paging 20,000 hits, 200 a page, against the standalone fake at 5 ms a
request. The command looks the target up once, then reads 100 pages one after another, so the
ideal is (100 + 1) x 5 ms. Wall time is hyperfine's mean, peak resident memory GNU time's %M.
Last, curl asks for the same pages one after another: the floor the fake and the machine set.

Usage: bench/logs.py [build directory]
"""
import base64
import hashlib
import hmac
import os
import subprocess
import sys
import tempfile
import time
import urllib.parse

from fakebench import ACCOUNT, ROOT, ROUNDS, logged_in, measure, report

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
        floor(env["VELKAPPHOST"], int(now * 1e9), ideal)


def signed(url, path):
    """A curl config entry for GET `path`, signed with the app key of the fake's account."""
    host = url.split("://", 1)[1]
    mac = hmac.new(b"ASK", ("GET %s\nHost: %s\n\n" % (path, host)).encode(), hashlib.sha1)
    sig = base64.urlsafe_b64encode(mac.digest()).decode()
    return ('url = "%s%s"\noutput = "/dev/null"\nheader = "Authorization: Zarvo AAK:%s"\n'
            % (url, path, sig))


def floor(url, now_nano, ideal):
    """curl asking the same fake for the same pages, one after another on one connection: what
    the fake and the machine cost without any of vurn's own work."""
    step = 50 * 1000 * 1000
    first = now_nano - (HITS + 100) * step
    paths = ["/v3/stacks/default/services/web/export"]
    for k in range(HITS // PAGE):
        q = "collectedAtNano:[%d TO %d]" % (first + k * PAGE * step, now_nano)
        paths.append("/v3/logs/search/container?q=%s&size=%d&sort=collectedAtNano:asc"
                     % (urllib.parse.quote(q), PAGE))
    with tempfile.TemporaryDirectory() as d:
        config = os.path.join(d, "curl.conf")
        with open(config, "w") as f:
            f.write("next\n".join(signed(url, p) for p in paths))
        args = ["curl", "-sf", "--noproxy", "*", "-K", config]
        subprocess.run(args, check=True)  # every answer a success
        for r in range(1, ROUNDS + 1):
            wall, _ = measure(args, {"PATH": "/usr/bin:/bin"})
            print("round %d, floor: curl fetching the same %d requests one after another: %.3f s, "
                  "%.2fx the ideal, load %.1f" % (r, len(paths), wall, wall / ideal,
                                                  os.getloadavg()[0]), flush=True)


if __name__ == "__main__":
    main()
