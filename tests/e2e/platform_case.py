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

    def assert_writes_as_cat(self, command, src, d):
        """`command` (a shell word list naming "$VURN", writing to /dev/stdout) run in the
        shell's three redirections leaves in a file of `d` what `cat src` leaves in the same line:
        what the line wrote before and after stays, and a reader that leaves is a quiet end."""
        full = {"HOME": self.home, "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
                "HTTPS_PROXY": "http://127.0.0.1:9", "VURN": os.environ["VURN"], "SRC": src,
                **self.env}
        for name, line in (("> out.txt", "(echo header; {cmd}; echo trailer) > {out}"),
                           (">> log.txt", "echo old log > {out}; "
                                          "(echo header; {cmd}; echo trailer) >> {out}"),
                           ("| head -c1", "{cmd} | head -c1 > {out}; exit ${{PIPESTATUS[0]}}")):
            with self.subTest(name):
                got, want = os.path.join(d, "got"), os.path.join(d, "want")
                for cmd, out in ((command, got), ('cat "$SRC"', want)):
                    p = subprocess.run(["bash", "-c", line.format(cmd=cmd, out=out)],
                                       env=full, capture_output=True, timeout=60)
                    self.assertEqual((p.returncode, p.stderr), (0, b""), (name, cmd))
                with open(got, "rb") as g, open(want, "rb") as w:
                    self.assertEqual(g.read(), w.read(), name)

    def assert_routes_hit(self, routes):
        """For a test that runs last: none of `routes` unhit by this module's fakes."""
        need(os.path.getsize(self.coverage), "run alone: no other test of the module hit a route")
        out = subprocess.run([FAKE, "--unhit", self.coverage], capture_output=True, text=True,
                             check=True).stdout.splitlines()
        for route in routes:
            self.assertNotIn(route, out)
