"""What the command benchmarks share: the standalone fake with a state and a latency, a home
logged in at it with a key pair, the wall time (hyperfine's mean) and peak resident memory
(GNU time's %M) of one command line there, and the report of three rounds: each round's figure,
its ideal, their ratio beside the bound, and the 1-minute load. With VURN_BASELINE set to
another build's vurn, each round measures that one too, in the same round, and prints both; it
logs in from a home of its own, as the stores of two builds need not read alike."""
import contextlib
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
from e2e import Fake  # noqa: E402
from platform_case import ACCOUNT  # noqa: E402,F401


@contextlib.contextmanager
def logged_in(build, state, latency_ms, fake_args=()):
    """Yields (vurn, env) for a home logged in at a fake holding `state`, started with
    `fake_args` besides."""
    vurn = os.path.join(build, "src/cli/vurn/vurn/vurn")
    with tempfile.TemporaryDirectory() as d:
        # Nothing reads the requests of a benchmark's thousands of runs.
        fake = Fake(state, latency_ms=latency_ms, build=build, args=fake_args, record=False)
        url = fake.url
        try:
            env = {"HOME": d, "PATH": "/usr/bin:/bin", "VELKACCOUNTHOST": url, "TZ": "UTC",
                   "VELKAPPHOST": url, "HTTPS_PROXY": "http://127.0.0.1:9"}
            subprocess.run([vurn, "login", "--ak", "KAK", "--sk", "KSK"], env=env, check=True,
                           capture_output=True)
            baseline = os.environ.get("VURN_BASELINE")
            if baseline:
                env["VURN_BASELINE_HOME"] = os.path.join(d, "baseline")
                os.mkdir(env["VURN_BASELINE_HOME"])
                subprocess.run([baseline, "login", "--ak", "KAK", "--sk", "KSK"],
                               env=dict(env, HOME=env["VURN_BASELINE_HOME"]), check=True,
                               capture_output=True)
            yield vurn, env
        finally:
            fake.cleanup()


def cpu_seconds(args, env, runs=5):
    """The mean user + system seconds of `runs` runs of `args`, which must succeed."""
    total = 0.0
    for _ in range(runs):
        t = subprocess.run(["/usr/bin/time", "-f", "%U %S", *args], env=env, check=True,
                           capture_output=True, text=True)
        user, system = map(float, t.stderr.strip().splitlines()[-1].split())
        total += user + system
    return total / runs


def measure(args, env, runs=5):
    """(mean wall seconds, peak resident KiB) of `args`, which must succeed. Without hyperfine
    the wall time is the mean of `runs` runs after one to warm up, timed here."""
    if shutil.which("hyperfine") is None:
        subprocess.run(args, env=env, check=True, capture_output=True)
        start = time.monotonic()
        for _ in range(runs):
            subprocess.run(args, env=env, check=True, capture_output=True)
        wall = (time.monotonic() - start) / runs
        t = subprocess.run(["/usr/bin/time", "-f", "%M", *args], env=env, check=True,
                           capture_output=True, text=True)
        return wall, int(t.stderr.strip().splitlines()[-1])
    with tempfile.TemporaryDirectory() as d:
        out = os.path.join(d, "hyperfine.json")
        subprocess.run(["hyperfine", "--runs", str(runs), "--warmup", "1", "--export-json", out,
                        "-N", " ".join(args)], env=env, check=True, capture_output=True)
        with open(out) as f:
            wall = json.load(f)["results"][0]["mean"]
    t = subprocess.run(["/usr/bin/time", "-f", "%M", *args], env=env, check=True,
                       capture_output=True, text=True)
    return wall, int(t.stderr.strip().splitlines()[-1])


ROUNDS = 3


def report(what, args, env, ideal, bound, runs=5, items=None, cpu_bound=None):
    """Measures `args` (its first word the vurn executable) for ROUNDS rounds and prints, per
    round, the figure against `ideal` and `bound` (a ratio); VURN_BASELINE's vurn is measured
    right after it in each round. With `items`, also the CPU time (user + system, start-up
    included) per item, beside `cpu_bound` in ms."""
    baseline = os.environ.get("VURN_BASELINE")
    for r in range(1, ROUNDS + 1):
        cpus = []
        for name, exe in (("", args[0]), (" (baseline)", baseline)):
            if not exe:
                continue
            home = env.get("VURN_BASELINE_HOME", env["HOME"]) if name else env["HOME"]
            wall, peak_kib = measure([exe, *args[1:]], dict(env, HOME=home), runs)
            print("round %d, %s%s: %.3f s, ideal %.3f s, %.2fx the ideal (bound %.2fx), "
                  "peak %.1f MiB, load %.1f"
                  % (r, what, name, wall, ideal, wall / ideal, bound, peak_kib / 1024,
                     os.getloadavg()[0]), flush=True)
            if items:
                cpu = cpu_seconds([exe, *args[1:]], dict(env, HOME=home), runs)
                print("round %d, %s%s: CPU %.3f ms an item (bound %.2f ms), load %.1f"
                      % (r, what, name, cpu * 1000 / items, cpu_bound, os.getloadavg()[0]),
                      flush=True)
                cpus.append(cpu)
        if len(cpus) == 2:
            print("round %d, %s: CPU %.3fx the baseline's" % (r, what, cpus[0] / cpus[1]),
                  flush=True)
