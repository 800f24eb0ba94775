#!/usr/bin/env python3
"""What the secrets registry costs as it grows: `vurn login --ak KAK --sk KSK
--apps-switch-to a1` against the fake platform where the app's key list holds
100,000 pairs (each secret key registered, in each of its forms), against the
same with 1,000 pairs; then `VELKDEBUG=1 vurn apps`, every debug line scrubbed,
after each login. The two run in turn by `farm-bench --vs`, paired, and the
ratio 100,000 / 1,000 is printed: registering n values costs O(n log n) and a
line's scrub about its length, so the ideal is about the ratio of the key
lists' reading alone (at 100 times the bytes, well under 100), and never the
square (the registry was quadratic: 30,000 pairs took 56 s).

Usage: bench/secrets.py [build directory] [runs]
"""
import hashlib
import os
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

SIZES = (100_000, 1_000)


def state(pairs):
    keys = [{"ak": "K%06d" % i, "sk": hashlib.sha1(b"sk%d" % i).hexdigest(), "state": "enabled"}
            for i in range(pairs)]
    return {
        "accounts": [{"id": 41, "name": "kite", "password": "p w&=7",
                      "keys": [{"ak": "KAK", "sk": "KSK", "state": "enabled"}]}],
        "apps": [{"uri": "kite.a1", "id": 1, "region": "r1", "runMode": "Private",
                  "keys": keys}],
    }


def command(vurn, home, url, *args, debug=""):
    env = ["env", "-i", "HOME=" + home, "PATH=/usr/bin:/bin", "VELKAPPHOST=" + url,
           "VELKACCOUNTHOST=" + url, "VELKINDEXHOST=http://127.0.0.1:9/index",
           "VURN_TEST_REPO_CONFIG_URL=https://127.0.0.1:1/vurn/versions.json"]
    if debug:
        env.append("VELKDEBUG=" + debug)
    return env + [vurn, *args]


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build")
    runs = sys.argv[2] if len(sys.argv) > 2 else "5"
    os.environ["VURN_BUILD"] = build
    import e2e  # noqa: E402  (reads VURN_BUILD)

    vurn = os.path.join(build, "src", "cli", "vurn", "vurn", "vurn")
    fakes, homes = [], []
    try:
        for n in SIZES:
            fakes.append(e2e.Fake(state(n), build=build))
            homes.append(tempfile.mkdtemp(prefix="vurn-bench-secrets-"))
        login = [command(vurn, h, f.url, "login", "--ak", "KAK", "--sk", "KSK",
                         "--apps-switch-to", "a1") for h, f in zip(homes, fakes)]
        for c in login:  # each home logged in before `apps`
            subprocess.run(c, capture_output=True, check=True, timeout=600)
        apps = [command(vurn, h, f.url, "apps", debug="1") for h, f in zip(homes, fakes)]
        for name, (a, b) in (("login", login), ("VELKDEBUG=1 apps", apps)):
            print("== %s, %d pairs against %d pairs" % (name, SIZES[0], SIZES[1]), flush=True)
            subprocess.run(["farm-bench", "-n", runs, "--timeout", "1200",
                            "--vs", " ".join("'%s'" % w for w in b), "--", *a], check=False)
    finally:
        for f in fakes:
            f.cleanup()
        for h in homes:
            subprocess.run(["rm", "-rf", h])


if __name__ == "__main__":
    main()
