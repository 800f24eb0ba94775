"""The container listing and file copies through the real program against the fake."""
import filecmp
import os
import tempfile
import unittest

from platform_case import PlatformCase

STACKS = [{"name": "orchard", "services": [
    {"name": "press", "image": "press:1", "containerIps": ["10.1.0.12", "10.1.0.3"]},
    {"name": "cellar", "image": "cellar:1", "containerIps": ["10.1.0.40"], "state": "STOPPED",
     "status": "NOT-RUNNING"}]}]
ROUTES = ("GET /v3/containers/{ip}/inspect",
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
