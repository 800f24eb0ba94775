#!/usr/bin/env python3
"""`containers scp` of one file to and from Apache's WebDAV through its front (the fake behind
it for every other call), beside curl making the same transfer through the front: wall time
and peak resident memory (GNU time's %e and %M) of each, for a 16 MiB and a 256 MiB file. Both
directions stream, so vurn's peak stays flat from one size to the other.

Usage: bench/scp.py [build directory]
"""
import os
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
os.environ["VURN_BUILD"] = BUILD  # read by the fake's helpers when they are imported
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import apache  # noqa: E402
from login_test import Fake  # noqa: E402
from webdav_test import IP, state_behind  # noqa: E402

SIZES_MIB = (16, 256)
ROUNDS = 3
TIME_BOUND, PEAK_BOUND = 1.1, 1.5


def timed(args, env):
    """(wall seconds, peak KiB) of one run of `args`, which must succeed."""
    t = subprocess.run(["/usr/bin/time", "-f", "%e %M", *args], env=env, check=True,
                       capture_output=True, text=True)
    wall, peak = t.stderr.strip().splitlines()[-1].split()
    return float(wall), int(peak)


def main():
    vurn = os.path.join(BUILD, "src/cli/vurn/vurn/vurn")
    front_port = apache.free_port()
    fake = Fake(state_behind(front_port))
    web = apache.Apache(IP, front_port, fake.port)
    try:
        with tempfile.TemporaryDirectory() as d:
            env = {"HOME": d, "PATH": "/usr/bin:/bin", "VELKACCOUNTHOST": fake.url,
                   "VELKAPPHOST": fake.url, "HTTPS_PROXY": "http://127.0.0.1:9"}
            subprocess.run([vurn, "login", "--ak", "KAK", "--sk", "KSK"], env=env, check=True,
                           capture_output=True)
            url = web.front + "/v3/containers/%s/webdav/files" % IP
            for mib in SIZES_MIB:
                src = os.path.join(d, "src.bin")
                with open(src, "wb") as f:
                    for _ in range(mib):
                        f.write(os.urandom(1 << 20))
                back = os.path.join(d, "back.bin")
                rows = [
                    ("vurn up", [vurn, "containers", "scp", src, IP + ":/big.bin"]),
                    ("vurn down", [vurn, "containers", "scp", IP + ":/big.bin", back]),
                    ("curl up", ["curl", "-sf", "--noproxy", "*", "-T", src, url + "/big.bin"]),
                    ("curl down", ["curl", "-sf", "--noproxy", "*", "-o", back,
                                   url + "/big.bin"]),
                ]
                for rnd in range(1, ROUNDS + 1):
                    got = {}
                    for name, args in rows:
                        wall, peak = timed(args, env)
                        assert os.path.getsize(back if "down" in name else src) == mib << 20
                        got[name] = (wall, peak)
                        print("round %d, scp %3d MiB, %-9s: %6.2f s, %6.1f MiB/s, peak %6.1f MiB"
                              % (rnd, mib, name, wall, mib / max(wall, 0.01), peak / 1024))
                    for way in ("up", "down"):
                        (vw, vp), (cw, cp) = got["vurn " + way], got["curl " + way]
                        print("round %d, scp %3d MiB %s: %.2fx curl's time (bound %.2fx), "
                              "%.2fx its peak (bound %.2fx), load %.1f"
                              % (rnd, mib, way, vw / max(cw, 0.01), TIME_BOUND, vp / cp,
                                 PEAK_BOUND, os.getloadavg()[0]), flush=True)
                os.unlink(src)
                os.unlink(back)
    finally:
        web.stop()
        fake.cleanup()


if __name__ == "__main__":
    main()
