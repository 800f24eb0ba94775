"""The container listing and file copies through the real program against the fake."""
import filecmp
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
# Services in the platform's order, each pod's addresses as given.
V2_SERVICES = [
    {"name": "zeta", "spec": {"pods": {"web": {"items": [{"ips": ["10.3.0.10", "10.3.0.9"]},
                                                         {"ips": ["10.3.0.2"]}]}}}},
    {"name": "alpha", "spec": {"pods": {"db": {"items": [{"ips": ["10.3.0.1"]}]}}}}]
ROUTES = ("GET /v3/containers/{ip}/inspect",
          "GET /v2/services",
          "GET /v2/services/{name}",
          "PROPFIND /v3/containers/{ip}/webdav/files/{path...}",
          "GET /v3/containers/{ip}/webdav/files/{path...}",
          "PUT /v3/containers/{ip}/webdav/files/{path...}",
          "MKCOL /v3/containers/{ip}/webdav/files/{path...}")


class ContainersTest(PlatformCase):
    def test_ps_lists_running_services_in_address_order(self):
        self.serve(stacks=STACKS)
        r = self.vurn("ps", env=self.env)
        self.assertEqual(r.status, 0, r.err)
        rows = [line.split()[:2] for line in r.out.splitlines()]
        self.assertEqual(rows, [["CONTAINER", "SERVICE"], ["10.1.0.3", "orchard/press"],
                                ["10.1.0.12", "orchard/press"]])
        r = self.vurn("ps", "-a", "--no-header", env=self.env)
        self.assertEqual(r.status, 0, r.err)
        self.assertEqual([line.split()[0] for line in r.out.splitlines()],
                         ["10.1.0.40", "10.1.0.3", "10.1.0.12"])
        self.assertIn("EXITED", r.out.splitlines()[0])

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
