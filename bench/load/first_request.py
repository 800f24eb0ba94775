#!/usr/bin/env python3
"""`vurn stacks`, logged in at the standalone fake answering at once: start-up plus the first
request, whose cost is mostly loading what the transport needs. One hyperfine run a round times
it beside `docker --version` (the yardstick; `true` where docker is missing) and, with
VURN_BASELINE set to another build's vurn, that one's `stacks` too (logged in from a home of its
own, as stores of different builds need not read alike; both run through env(1) to set it); three
rounds, each median, its ratio to the yardstick (bound 0.5x), peak resident memory (GNU time) and
the 1-minute load.

Usage: bench/load/first_request.py [build directory]
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from fakebench import ACCOUNT, ROOT, logged_in  # noqa: E402

BOUND = 0.5


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build")
    state = dict(ACCOUNT, stacks=[{"name": "stack%d" % i, "services": []} for i in range(3)])
    yardstick = "docker --version" if shutil.which("docker") else "true"
    with logged_in(build, state, 0) as (vurn, env), tempfile.TemporaryDirectory() as d:
        env = dict(env, PATH=os.environ["PATH"])
        names = {"env HOME=%s %s stacks" % (env["HOME"], vurn): "vurn stacks"}
        baseline = os.environ.get("VURN_BASELINE")
        if baseline:
            home = os.path.join(d, "home")
            os.mkdir(home)
            subprocess.run([baseline, "login", "--ak", "KAK", "--sk", "KSK"],
                           env=dict(env, HOME=home), check=True, capture_output=True)
            names["env HOME=%s %s stacks" % (home, baseline)] = "vurn stacks (baseline)"
        for command in names:
            subprocess.run(command.split(), env=env, check=True, capture_output=True)
        out = os.path.join(d, "r.json")
        for r in range(1, 4):
            subprocess.run(["hyperfine", "-N", "--warmup", "10", "--runs", "60",
                            "--export-json", out, *names, yardstick], env=env, check=True,
                           capture_output=True)
            with open(out) as f:
                medians = {x["command"]: x["median"] for x in json.load(f)["results"]}
            for command, name in names.items():
                t = subprocess.run(["/usr/bin/time", "-f", "%M", *command.split()], env=env,
                                   check=True, capture_output=True, text=True)
                peak = int(t.stderr.strip().splitlines()[-1]) / 1024
                print("round %d, %s: %.1f ms, %s %.1f ms, %.2fx (bound %.1fx), peak %.1f MiB, "
                      "load %.1f" % (r, name, medians[command] * 1e3, yardstick,
                                     medians[yardstick] * 1e3,
                                     medians[command] / medians[yardstick], BOUND, peak,
                                     os.getloadavg()[0]), flush=True)


if __name__ == "__main__":
    main()
