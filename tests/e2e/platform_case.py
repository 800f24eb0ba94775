"""Tests of the real program against one fake-platform at a time, logged in with a key pair,
the fakes of one test module adding their route hits to one coverage file."""
import os
import subprocess
import tempfile

from e2e import FAKE, Case, Fake, need

ACCOUNT = {
    "accounts": [{"id": 1, "name": "kit", "keys": [{"ak": "KAK", "sk": "KSK", "state": "enabled"}]}],
    "apps": [{"uri": "kit.main", "id": 7, "region": "r1", "runMode": "Private",
              "status": "RUNNING", "keys": [{"ak": "AAK", "sk": "ASK", "state": "enabled"}]}],
    "regions": [{"name": "r1", "desc": "first", "products": {"api": "{self}", "app": "{self}"}}],
}


class PlatformCase(Case):
    @classmethod
    def setUpClass(cls):
        cls.coverage = tempfile.NamedTemporaryFile(prefix="vurn-coverage-", delete=False).name
        os.environ["VURN_FAKE_COVERAGE"] = cls.coverage

    @classmethod
    def tearDownClass(cls):
        del os.environ["VURN_FAKE_COVERAGE"]
        os.unlink(cls.coverage)

    def setUp(self):
        super().setUp()
        need(os.path.exists(FAKE), "no fake-platform in VURN_BUILD")
        self.fake = None

    def tearDown(self):
        if self.fake:
            self.fake.cleanup()
        super().tearDown()

    def serve(self, latency_ms=0, tls=False, **state):
        """A fake holding ACCOUNT and `state`, and the home logged in at it."""
        if self.fake:
            self.fake.cleanup()
        self.fake = Fake(dict(ACCOUNT, **state), latency_ms=latency_ms, tls=tls)
        self.env = {"VELKACCOUNTHOST": self.fake.url, "VELKAPPHOST": self.fake.url}
        if tls:
            self.env["SSL_CERT_FILE"] = self.fake.ca
        r = self.vurn("login", "--ak", "KAK", "--sk", "KSK", env=self.env)
        self.assertEqual(r.status, 0, r.err)

    def assert_routes_hit(self, routes):
        """For a test that runs last: none of `routes` unhit by this module's fakes."""
        need(os.path.getsize(self.coverage), "run alone: no other test of the module hit a route")
        out = subprocess.run([FAKE, "--unhit", self.coverage], capture_output=True, text=True,
                             check=True).stdout.splitlines()
        for route in routes:
            self.assertNotIn(route, out)
