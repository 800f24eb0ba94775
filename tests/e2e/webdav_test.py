"""containers scp against Apache's WebDAV through a front that sends other calls to the fake."""
import filecmp
import os
import subprocess
import tempfile
import unittest

import apache
from e2e import need
from login_test import Fake
from platform_case import ACCOUNT, PlatformCase

IP = "10.1.0.12"
STACKS = [{"name": "orchard", "services": [{"name": "press", "containerIps": [IP]}]}]


def state_behind(front_port):
    """The fixture's account whose region sends the platform API to the front."""
    regions = [dict(r, products=dict(r["products"], api="http://127.0.0.1:%d" % front_port))
               for r in ACCOUNT["regions"]]
    return dict(ACCOUNT, regions=regions, stacks=STACKS)


class WebdavTest(PlatformCase):
    @classmethod
    def setUpClass(cls):
        need(apache.available(), "no apache2 with mod_dav_fs")
        super().setUpClass()
        front = apache.free_port()
        cls.platform = Fake(state_behind(front))
        try:
            cls.apache = apache.Apache(IP, front, cls.platform.port)
        except Exception:
            cls.platform.cleanup()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.apache.stop()
        cls.platform.cleanup()
        super().tearDownClass()

    def setUp(self):
        super().setUp()
        self.env = {"VELKACCOUNTHOST": self.platform.url, "VELKAPPHOST": self.platform.url}
        r = self.vurn("login", "--ak", "KAK", "--sk", "KSK", env=self.env)
        self.assertEqual(r.status, 0, r.err)

    def scp(self, *args):
        r = self.vurn("containers", "scp", *args, env=self.env)
        self.assertEqual((r.status, r.err), (0, ""), (args, self.apache.log()))

    def curl(self, path):
        return subprocess.run(["curl", "-sf", "--noproxy", "*",
                               self.apache.front + "/v3/containers/%s/webdav/files%s" % (IP, path)],
                              capture_output=True, check=True).stdout

    def test_a_tree_goes_up_and_comes_back_equal(self):
        with tempfile.TemporaryDirectory() as d:
            tree = os.path.join(d, "tree")
            os.makedirs(os.path.join(tree, "sub", "deeper"))
            for name, text in (("a b.txt", "blank"), ("h#x", "hash"),
                               (os.path.join("sub", "caf\u00e9 \u00fc.txt"), "accent"),
                               (os.path.join("sub", "deeper", "100%.txt"), "percent")):
                with open(os.path.join(tree, name), "w") as f:
                    f.write(text)
            self.scp("-r", tree, IP + ":/drop")
            self.assertEqual(self.curl("/drop/a%20b.txt"), b"blank")
            with open(os.path.join(tree, "h#x"), "w") as f:
                f.write("hash, again")
            self.scp(os.path.join(tree, "h#x"), IP + ":/drop/h#x")  # an overwrite: 204
            self.assertEqual(self.curl("/drop/h%23x"), b"hash, again")
            back = os.path.join(d, "back")
            self.scp("-r", IP + ":/drop", back)
            r = subprocess.run(["diff", "-r", tree, back], capture_output=True, text=True)
            self.assertEqual((r.returncode, r.stdout), (0, ""))

    def test_a_few_mebibytes_stream_both_ways(self):
        with tempfile.TemporaryDirectory() as d:
            big = os.path.join(d, "big.bin")
            with open(big, "wb") as f:
                f.write(os.urandom(4 << 20))
            self.scp(big, IP + ":/big.bin")
            self.assertEqual(os.path.getsize(os.path.join(self.apache.tree, "big.bin")), 4 << 20)
            self.scp(IP + ":/big.bin", os.path.join(d, "again.bin"))
            self.assertTrue(filecmp.cmp(big, os.path.join(d, "again.bin"), shallow=False))


if __name__ == "__main__":
    unittest.main()
