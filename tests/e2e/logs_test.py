"""logs, logs search and logs tail through the real program against the fake platform."""
import os
import subprocess
import time
import unittest
import urllib.parse

from e2e import VURN
from platform_case import PlatformCase

STACKS = [{"name": "default", "services": [{"name": "web", "containerIps": ["10.0.0.2"]}]}]
ROUTES = ("GET /v3/logs/search/{repoType}", "GET /v3/logs/containers/{ip}/realtime",
          "GET /v3/stacks/{stack}/services/{service}/export")


class LogsTest(PlatformCase):
    def serve(self, **logs):
        super().serve(stacks=STACKS, logs=logs)
        self.env["TZ"] = "UTC"

    def run_vurn(self, *args):
        return self.vurn(*args, env=self.env)

    def searches(self):
        """The decoded query of each search the fake received, in order."""
        out = []
        for q in self.fake.stop():
            if q["target"].startswith("/v3/logs/search/"):
                query = urllib.parse.parse_qs(urllib.parse.urlsplit(q["target"]).query)
                out.append(query)
        return out

    def test_logs_needs_a_login(self):
        r = self.vurn("logs")
        self.assertEqual((r.status, r.err), (255, "ERROR user not login\n"))
        self.serve()
        r = self.run_vurn("logs")
        self.assertEqual(r.status, 0, r.err)
        self.assertIn("search", r.out)
        self.assertIn("tail", r.out)

    def test_search_pages_from_the_last_hit_on(self):
        first = int((time.time() - 600) * 1e9)
        self.serve(pageLimit=200, generate=[{"repo": "pod", "count": 450, "firstNano": first,
                                             "step": 1000}])
        since = time.strftime("%Y-%m-%dT%H:%M", time.gmtime(time.time() - 3600))
        r = self.run_vurn("logs", "search", "web", "-f", since, "-n", "450", "-q", "log:100%")
        self.assertEqual(r.status, 0, r.err)
        lines = r.out.splitlines()
        self.assertEqual(lines[:450], ["line %d" % i for i in range(450)])
        self.assertIn("450/450", r.out)
        searches = self.searches()
        self.assertEqual(len(searches), 3)
        # The user's "%" goes out as it is; each page starts after the last hit.
        self.assertIn("(log:100%)", searches[0]["q"][0])
        for page, low in ((1, first + 199 * 1000 + 1), (2, first + 399 * 1000 + 1)):
            self.assertIn("collectedAtNano:[%d TO " % low, searches[page]["q"][0])

    def test_search_ends_before_printing_once_its_lines_take_64_mib(self):
        # Every line is held until the last page; past 64 MiB the search fails, nothing printed.
        first = int((time.time() - 600) * 1e9)
        since = time.strftime("%Y-%m-%dT%H:%M", time.gmtime(time.time() - 3600))
        for count, status in ((15000, 0), (17000, 255)):
            with self.subTest(count=count):
                self.serve(pageLimit=1000, generate=[{
                    "repo": "pod", "count": count, "firstNano": first, "step": 1000,
                    "fields": {"log": "x" * 4095}}])
                r = self.run_vurn("logs", "search", "web", "-f", since, "-a")
                self.assertEqual(r.status, status, r.err[:200])
                if status:
                    self.assertEqual((r.out, r.err), (
                        "", "ERROR fail to search log: the lines found take more than 64 MiB\n"))
                else:
                    self.assertEqual(r.out.count("x" * 4095 + "\n"), count)

    def test_search_texts_are_never_formats(self):
        self.serve()
        r = self.run_vurn("logs", "search", "web", "-q", "%n%s%d")
        self.assertEqual(r.status, 0, r.err)
        self.assertIn("(log:%n%s%d)", self.searches()[0]["q"][0])

    def test_search_refusals(self):
        self.serve()
        r = self.run_vurn("logs", "search", "ghost")
        self.assertEqual((r.status, r.out, r.err), (255, "", "ERROR ghost not recognized: not found\n"))
        r = self.run_vurn("logs", "search", "web", "-q", "(a")
        self.assertEqual((r.status, r.err),
                         (255, "ERROR fail to parse query: (a: invalid query format\n"))
        # A long query is echoed up to its 200th character.
        r = self.run_vurn("logs", "search", "web", "-q", "(" + "a" * 300)
        self.assertEqual((r.status, r.err), (255, "ERROR fail to parse query: (" + "a" * 199 +
                                             "\u2026: invalid query format\n"))

    def test_tail_into_a_reader_that_stops(self):
        self.serve(realtime={"first": "hello ", "chunks": ["x" * 1024] * 200, "holdOpen": True})
        shell = subprocess.run(["bash", "-c", 'set -o pipefail; "$VURN" logs tail web | head -c 5'],
                               capture_output=True, timeout=60,
                               env={"HOME": self.home, "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
                                    "HTTPS_PROXY": "http://127.0.0.1:9", "VURN": VURN, **self.env})
        self.assertEqual((shell.returncode, shell.stdout, shell.stderr), (0, b"hello", b""))

    def test_tail_copies_the_stream_and_reports_a_refusal(self):
        self.serve(realtime={"first": "a\x00", "chunks": ["b\n", "last"]})
        r = self.run_vurn("logs", "tail", "web")
        self.assertEqual((r.status, r.out, r.err), (0, "a\x00b\nlast", ""))
        self.serve(realtime={"status": 404, "body": "x"})
        r = self.run_vurn("logs", "tail", "web")
        self.assertEqual((r.status, r.err),
                         (255, "ERROR fail to get ReadCloser from GetContainerLogsRealtime: "
                               "get container logs realtime failed: 404 x\n"))

    def test_zz_every_route_of_the_commands_was_hit(self):
        # Named to run last: the fakes of the other tests have written their hits.
        self.assert_routes_hit(ROUTES)


if __name__ == "__main__":
    unittest.main()
