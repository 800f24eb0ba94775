"""The service and stack listings through the real program: standard output that fails or
closes, the bounded fan-out seen from the fake, and the routes the commands hit."""
import json
import os
import subprocess
import unittest

from e2e import VURN
from platform_case import PlatformCase


def stacks(*layout):
    """("orchard", ["pear", "apple"]), ... as the fake's state holds them."""
    ip = iter(range(2, 10000))
    return [{"name": name, "services": [
        {"name": s, "image": s + ":1", "containerIps": ["10.9.%d.%d" % divmod(next(ip), 250)]}
        for s in services]} for name, services in layout]


BASE = stacks(("default", ["kiln"]), ("orchard", ["pear", "apple"]), ("Quarry", ["slate"]))
ROUTES = ("GET /v3/stacks", "GET /v3/stacks/{stack}",
          "GET /v3/stacks/{stack}/services/{service}/inspect",
          "GET /v3/stacks/{stack}/services/{service}/export")


class ServicesTest(PlatformCase):
    def serve(self, layout=BASE, faults=(), latency_ms=0):
        super().serve(latency_ms=latency_ms, stacks=layout, faults=list(faults))

    def full_env(self):
        return {"HOME": self.home, "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
                "HTTPS_PROXY": "http://127.0.0.1:9", **self.env}

    def run_into(self, stdout, *args):
        proc = subprocess.run([VURN, *args], stdin=subprocess.DEVNULL, stdout=stdout,
                              stderr=subprocess.PIPE, env=self.full_env(), timeout=60)
        return proc.returncode, proc.stderr.decode()

    def test_a_full_disk_is_an_error(self):
        self.serve()
        cases = [
            (("services",), "fail to list services"),
            (("stacks",), "fail to list stacks"),
            (("services", "inspect", "kiln"), "fail to inspect service"),
            (("stacks", "inspect", "orchard"), "fail to inspect stack"),
            (("services", "rm", "orchard/apple"), "fail to delete service"),
        ]
        for args, context in cases:
            with open("/dev/full", "w") as full:
                status, err = self.run_into(full, *args)
            self.assertEqual((status, err), (255, "ERROR %s: write standard output: "
                                                  "No space left on device\n" % context), args)
        # The prompt that could not be written asked nothing, so nothing was deleted.
        deletes = [q for q in self.fake.stop() if q["method"] == "DELETE"]
        self.assertEqual(deletes, [])

    def test_a_closed_pipe_ends_quietly(self):
        self.serve()
        shell = subprocess.run(["bash", "-c", 'set -o pipefail; "$VURN" services | head -1'],
                               capture_output=True, text=True, timeout=60,
                               env=dict(self.full_env(), VURN=VURN))
        self.assertEqual((shell.returncode, shell.stderr), (0, ""))
        self.assertEqual(shell.stdout.split(), ["SERVICE", "IMAGE", "REV", "UNIT_TYPE", "N",
                                                "STATEFUL", "STATE", "STATUS", "MODIFIED"])
        # A reader gone before the first write: the write fails with EPIPE.
        for args in (("services",), ("stacks",), ("services", "inspect", "kiln")):
            r, w = os.pipe()
            os.close(r)
            status, err = self.run_into(w, *args)
            os.close(w)
            self.assertEqual((status, err), (0, ""), args)

    def test_at_most_32_lookups_wait_at_once(self):
        self.serve(stacks(("a", ["s%02d" % i for i in range(40)]),
                          ("b", ["t%02d" % i for i in range(40)])), latency_ms=50)
        r = self.vurn("services", "--no-header", env=self.env)
        self.assertEqual(r.status, 0, r.err)
        self.assertEqual(len(r.out.splitlines()), 80)
        inspections = [q for q in self.fake.stop() if q["target"].endswith("/inspect")]
        self.assertEqual(len(inspections), 80)
        with open(os.path.join(self.fake.dir, "stats")) as f:
            peak = json.load(f)["peakWaiting"]
        self.assertLessEqual(peak, 32)
        self.assertGreater(peak, 1, "the lookups ran in parallel")

    def test_one_failure_among_hanging_lookups_ends_the_listing(self):
        names = ["h%02d" % i for i in range(50)]
        hangs = [{"method": "GET", "path": "/v3/stacks/slow/services/%s/inspect" % n, "hang": True}
                 for n in names]
        bad = {"method": "GET", "path": "/v3/stacks/slow/services/bad/inspect", "status": 502,
               "error": "bad gateway"}
        for layout in (["bad"] + names, names[:20] + ["bad"] + names[20:]):
            self.serve(stacks(("slow", layout)), faults=hangs + [bad])
            r = self.vurn("services", env=self.env)
            self.assertEqual((r.status, r.out, r.err),
                             (255, "", "ERROR fail to list services: bad gateway\n"))

    def test_zz_every_route_of_the_commands_was_hit(self):
        # Named to run last: the fakes of the other tests have written their hits.
        self.assert_routes_hit(ROUTES)


if __name__ == "__main__":
    unittest.main()
