"""The container listing and file copies through the real program against the fake."""
import filecmp
import json
import os
import sys
import tempfile
import unittest

from login_test import header
from platform_case import PlatformCase

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "rpc"))
import verifier  # noqa: E402

STACKS = [{"name": "orchard", "services": [
    {"name": "press", "image": "press:1", "containerIps": ["10.1.0.12", "10.1.0.3"]},
    {"name": "cellar", "image": "cellar:1", "containerIps": ["10.1.0.40"], "state": "STOPPED",
     "status": "NOT-RUNNING"}]}]
# Inspection members beyond the ones the fake makes up from the service.
CONTAINERS = [{"ip": "10.1.0.12", "startedAgoSec": 7500, "gpuUUIDs": ["gpu-a", "gpu-b"]},
              {"ip": "10.1.0.3", "startedAgoSec": 7500},
              {"ip": "10.1.0.40", "status": "EXITED", "exitMsg": "exit status 137"}]
# Services in the platform's order, each pod's addresses as given.
V2_SERVICES = [
    {"name": "zeta", "spec": {"pods": {"web": {"items": [{"ips": ["10.3.0.10", "10.3.0.9"]},
                                                         {"ips": ["10.3.0.2"]}]}}}},
    {"name": "alpha", "spec": {"pods": {"db": {"items": [{"ips": ["10.3.0.1"]}]}}}}]
ROUTES = ("GET /v3/containers/{ip}/inspect",
          "POST /v3/containers/{ip}/start",
          "POST /v3/containers/{ip}/stop",
          "POST /v3/containers/{ip}/restart",
          "POST /v3/containers/{ip}/commit",
          "GET /v3/apps/{app}",
          "GET /v2/services",
          "GET /v2/services/{name}",
          "PROPFIND /v3/containers/{ip}/webdav/files/{path...}",
          "GET /v3/containers/{ip}/webdav/files/{path...}",
          "PUT /v3/containers/{ip}/webdav/files/{path...}",
          "MKCOL /v3/containers/{ip}/webdav/files/{path...}")


class ContainersTest(PlatformCase):
    def requests(self, prefix):
        """The fake's requests whose target starts with `prefix`; the fake is stopped."""
        return [q for q in self.fake.stop() if q["target"].startswith(prefix)]

    def test_ps_lists_running_services_in_address_order(self):
        self.serve(stacks=STACKS, containers=CONTAINERS)
        r = self.vurn("ps", env=self.env)
        self.assertEqual(r.status, 0, r.err)
        rows = [line.split() for line in r.out.splitlines()]
        self.assertEqual(rows, [["CONTAINER", "SERVICE", "REV", "STATUS", "ERROR"],
                                ["10.1.0.3", "orchard/press", "1", "Up", "2", "hours"],
                                ["10.1.0.12", "orchard/press", "1", "Up", "2", "hours"]])
        r = self.vurn("ps", "-a", "--no-header", env=self.env)
        self.assertEqual(r.status, 0, r.err)
        self.assertEqual([line.split()[0] for line in r.out.splitlines()],
                         ["10.1.0.40", "10.1.0.3", "10.1.0.12"])
        self.assertEqual(r.out.splitlines()[0].split()[1:],
                         ["orchard/cellar", "1", "EXITED", "exit", "status", "137"])

    def test_listing_filters_and_the_gpu_column(self):
        self.serve(stacks=STACKS, containers=CONTAINERS)
        r = self.vurn("containers", "-s", "orchard/", "--no-header", env=self.env)
        self.assertEqual((r.status, [line.split()[0] for line in r.out.splitlines()]),
                         (0, ["10.1.0.3", "10.1.0.12"]))
        r = self.vurn("containers", "-s", "orchard/press/x", "-a", "--no-header", env=self.env)
        self.assertEqual((r.status, len(r.out.splitlines())), (0, 3), r.err)
        r = self.vurn("containers", "--with-gpu-uuid", "--no-truncate", env=self.env)
        self.assertEqual(r.status, 0, r.err)
        self.assertTrue(r.out.splitlines()[0].rstrip().endswith("GPU"), r.out)
        self.assertTrue(r.out.splitlines()[2].rstrip().endswith("gpu-a gpu-b"), r.out)
        r = self.vurn("ps", "--with-gpu-uuid", env=self.env)
        self.assertEqual(r.status, 255)
        self.assertIn("with-gpu-uuid", r.err)
        self.assertNotIn("GPU", r.out)
        stacks = [q for q in self.fake.stop() if q["target"] == "/v3/stacks"]
        self.assertEqual(len(stacks), 2)  # -s orchard/press/x and --with-gpu-uuid alone

    def test_one_failing_inspection_among_fifty_prints_nothing(self):
        ips = ["10.5.0.%d" % i for i in range(50)]
        self.serve(stacks=[{"name": "big", "services": [{"name": "svc", "containerIps": ips}]}],
                   faults=[{"method": "GET", "path": "/v3/containers/10.5.0.31/inspect",
                            "status": 500, "error": "inspect broke"}])
        r = self.vurn("ps", env=self.env)
        self.assertEqual((r.status, r.out), (255, ""))
        self.assertEqual(r.err, "ERROR fail to list containers: inspect broke\n")

    def test_inspect_commit_and_state_changes(self):
        self.serve(stacks=STACKS, containers=CONTAINERS,
                   faults=[{"method": "POST", "path": "/v3/containers/10.1.0.3/restart",
                            "status": 500, "error": "frozen"}])
        r = self.vurn("containers", "inspect", "10.1.0.12", env=self.env)
        self.assertEqual(r.status, 0, r.err)
        one = json.loads(r.out)
        self.assertEqual(list(one)[-4:], ["gpuUUIDs", "createdAt", "startedAt", "finishedAt"])
        self.assertIn('\n    "cpu": {', r.out)
        r = self.vurn("containers", "inspect", "10.1.0.12", "10.1.0.12", env=self.env)
        self.assertEqual((r.status, json.loads(r.out)), (0, [one, one]))
        for image in ("img", "team/img", "host:5000/img"):
            r = self.vurn("containers", "commit", "10.1.0.12", image, env=self.env)
            self.assertEqual((r.status, r.err), (0, ""))
        r = self.vurn("containers", "restart", "10.1.0.12", "10.1.0.3", env=self.env)
        self.assertEqual(r.status, 255)
        self.assertEqual(r.out, "Restarting 10.1.0.12... ok.\nRestarting 10.1.0.3... failed.\n")
        self.assertEqual(r.err, "ERROR fail to restart container: frozen\n")
        for verb, text in (("start", "Starting"), ("stop", "Stopping")):
            r = self.vurn("containers", verb, "10.1.0.3", env=self.env)
            self.assertEqual((r.status, r.out), (0, text + " 10.1.0.3... ok.\n"), r.err)
        reqs = self.fake.stop()
        commits = [(q["target"], json.loads(q["body"])["image"]) for q in reqs
                   if q["target"].endswith("/commit")]
        self.assertEqual(commits, [("/v3/containers/10.1.0.12/commit", "kit.main/img:latest"),
                                   ("/v3/containers/10.1.0.12/commit", "team/img:latest"),
                                   ("/v3/containers/10.1.0.12/commit", "host:5000/img")])
        apps = [i for i, q in enumerate(reqs) if q["target"] == "/v3/apps/kit.main"]
        at = [i for i, q in enumerate(reqs) if q["target"].endswith("/commit")]
        self.assertEqual(len([i for i in apps if i > at[0]]), 0)  # one app call, before the first
        self.assertTrue(any(i < at[0] for i in apps))

    def test_v2_listing_keeps_the_header_and_the_service_order_signed(self):
        self.serve(stacks=STACKS, v2Services=V2_SERVICES)
        r = self.vurn("containers", "--v2", "--no-header", env=self.env)
        self.assertEqual((r.status, r.err), (0, ""))
        self.assertEqual([line.split() for line in r.out.splitlines()],
                         [["CONTAINER", "SERVICE"], ["10.3.0.10", "zeta"], ["10.3.0.9", "zeta"],
                          ["10.3.0.2", "zeta"], ["10.3.0.1", "alpha"]])
        v2 = [q for q in self.fake.stop() if q["target"].startswith("/v2/")]
        self.assertEqual([q["target"] for q in v2],
                         ["/v2/services", "/v2/services/zeta", "/v2/services/alpha"])
        for q in v2:
            self.assertEqual(header(q, "User-Agent"), "C++ zarvo/rpc package")
            self.assertEqual(header(q, "Content-Type"), "")
            data = verifier.string_to_sign(q["method"], q["target"], dict(q["headers"]),
                                           q["body"].encode())
            self.assertEqual(header(q, "Authorization"),
                             verifier.expected_authorization("AAK", "ASK", data))

    def test_scp_a_tree_up_and_back(self):
        self.serve(stacks=STACKS)
        with tempfile.TemporaryDirectory() as d:
            tree = os.path.join(d, "tree")
            os.makedirs(os.path.join(tree, "sub"))
            for name, text in (("a b.txt", "blank"), ("h#x", "hash"),
                               (os.path.join("sub", "caf\u00e9"), "accent")):
                with open(os.path.join(tree, name), "w") as f:
                    f.write(text)
            r = self.vurn("containers", "scp", "-r", tree, "10.1.0.12:/drop", env=self.env)
            self.assertEqual((r.status, r.err), (0, ""))
            back = os.path.join(d, "back")
            r = self.vurn("containers", "scp", "-r", "10.1.0.12:/drop", back, env=self.env)
            self.assertEqual((r.status, r.err), (0, ""))
            cmp = filecmp.dircmp(tree, back)
            self.assertEqual((cmp.left_only, cmp.right_only, cmp.diff_files), ([], [], []))
            self.assertEqual(filecmp.dircmp(os.path.join(tree, "sub"),
                                            os.path.join(back, "sub")).same_files, ["caf\u00e9"])
            r = self.vurn("containers", "scp", os.path.join(tree, "h#x"),
                          os.path.join(tree, "h#x"), env=self.env)
            self.assertEqual(r.status, 255)
            self.assertIn("are the same file", r.err)

    def test_zz_every_route_of_the_commands_was_hit(self):
        self.assert_routes_hit(ROUTES)


if __name__ == "__main__":
    unittest.main()
