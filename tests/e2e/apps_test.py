"""apps and vpn req through the real program against the fake platform, logged in as kite."""
import copy
import hmac
import http.client
import http.server
import json
import os
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

from e2e import SECRET_QUERY_NAMES, Case, need, seam_as_vurn
from login_test import FAKE, INDEX, KITE, Fake, header

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "rpc"))
import verifier  # noqa: E402

# The login fixture, plus reed.mx (reed's, managed by kite and granted to it
# with GK/GS) and reed.tool (granted).
STATE = copy.deepcopy(KITE)
STATE["accounts"][0]["managed"] = ["reed.mx"]
STATE["accounts"].append({"id": 45, "name": "reed",
                          "keys": [{"ak": "RAK", "sk": "RSK", "state": "enabled"}]})
STATE["apps"] += [
    {"uri": "reed.mx", "id": 7, "region": "r1", "runMode": "Managed",
     "keys": [{"ak": "RM1", "sk": "RMS", "state": "enabled"}]},
    {"uri": "reed.tool", "id": 8, "region": "r2", "runMode": "Private",
     "keys": [{"ak": "RT1", "sk": "RTS", "state": "enabled"}]},
]
STATE["grants"] = [{"account": "kite", "appUri": "reed.mx", "ak": "GK", "sk": "GS"},
                   {"account": "kite", "appUri": "reed.tool", "ak": "TK", "sk": "TS"}]


def dotted(sk):
    """A secret with a dot, which no request id (URL-safe base64) holds, so a random id in a
    debug line never contains one by chance."""
    return sk[:1] + "." + sk[1:]


for _holder in STATE["accounts"] + STATE["apps"]:
    for _key in _holder["keys"]:
        _key["sk"] = dotted(_key["sk"])
for _grant in STATE["grants"]:
    _grant["sk"] = dotted(_grant["sk"])
KSK = dotted("KSK")
SECRETS = tuple(dotted(s) for s in ("KSK", "SB1", "SA1", "RMS", "RTS", "GS", "TS"))


class AppsCase(Case):
    state = STATE

    def setUp(self):
        super().setUp()
        need(os.path.exists(FAKE), "no fake-platform in VURN_BUILD")
        self.fake = Fake(self.state)
        r = self.run_vurn("login", "--ak", "KAK", "--sk", KSK, stdin=b"1\n")
        self.assertEqual(r.status, 0, r.err)

    def tearDown(self):
        self.fake.cleanup()
        super().tearDown()

    def run_vurn(self, *args, stdin=b"", env=None, exe=None):
        e = {"VELKAPPHOST": self.fake.url, "VELKACCOUNTHOST": self.fake.url,
             "VELKINDEXHOST": INDEX}
        e.update(env or {})
        return self.vurn(*args, stdin=stdin, env=e, exe=exe)

    def store(self):
        d = os.path.join(self.home, ".zarvo")
        (name,) = os.listdir(d)
        with open(os.path.join(d, name), "rb") as f:
            return f.read()


class AppsTest(AppsCase):
    def test_listing_and_the_stored_apps(self):
        r = self.run_vurn("apps")
        self.assertEqual((r.status, r.err), (0, ""))
        self.assertEqual(r.out, "APP            ID    REGION    MODE   \n"
                                "* kite.blue    1     r1        Private\n"
                                "kite.amber     2     r2        Private\n"
                                "kite.grey      3     r1        Private\n")
        r = self.run_vurn("apps", "-a", "--no-header")
        self.assertEqual((r.status, r.err), (0, ""))
        self.assertEqual([line.split()[0] for line in r.out.splitlines()],
                         ["*", "kite.amber", "kite.grey", "kite.shop", "kite.low", "reed.mx",
                          "reed.mx", "reed.tool"])
        apps = json.loads(self.store())["RootApps"]["kite"]["Apps"]
        self.assertEqual(sorted(apps), ["kite.amber", "kite.blue", "reed.mx", "reed.tool"])
        self.assertEqual(apps["reed.mx"]["Ak"], "GK")

    def test_a_failed_reload_keeps_the_store_and_logs_no_secret(self):
        before = self.store()
        state = copy.deepcopy(STATE)
        state["faults"] = [{"method": "GET", "path": "/v3/apps/kite.amber/keys",
                            "status": 500, "error": "keys down"}]
        port = self.fake.port
        self.fake.cleanup()
        self.fake = Fake(state, port=port)
        r = self.run_vurn("apps", env={"VELKDEBUG": "1"})
        self.assertEqual(r.status, 255)
        self.assertIn("ERROR fail to list apps: fail to get auth of kite.amber: keys down\n", r.err)
        for msg in ("reload config", "fail to get auth", "managed apps"):
            self.assertIn(msg, r.err)
        for secret in SECRETS:
            self.assertNotIn(secret, r.err)
        self.assertEqual(self.store(), before)

    def test_create_remove_and_switch(self):
        r = self.run_vurn("apps", "create", "--region", "r2", "kite.lab")
        self.assertEqual((r.status, r.err, r.out), (0, "", "create and switched to app 'kite.lab'.\n"))
        r = self.run_vurn("apps", "create", stdin=b"lab2\n1\n")
        self.assertEqual((r.status, r.err), (0, ""))
        self.assertTrue(r.out.startswith("create app with name: "), r.out)
        self.assertIn("[0-2]: create and switched to app 'kite.lab2'.\n", r.out)
        r = self.run_vurn("apps", "rm", "lab", stdin=b"lab\n")
        self.assertEqual(r.out, "type your app name 'kite.lab' for confirmation: ")
        self.assertEqual(r.err, "ERROR fail to delete app: confirmation not match\n")
        r = self.run_vurn("apps", "rm", "lab", stdin=b"kite.lab\n")
        self.assertEqual((r.status, r.err), (0, ""))
        r = self.run_vurn("apps", "switch", "amber")
        self.assertEqual((r.status, r.out), (0, "switched to `kite.amber`\n"))
        r = self.run_vurn("apps", "switch", stdin=b"2\n")
        self.assertEqual((r.status, r.err), (0, ""))
        self.assertEqual(r.out.splitlines()[-1], "[0-2]: switched to 'kite.lab2'")
        r = self.run_vurn("apps", "rm", "-f", "lab2", stdin=b"0\n")
        self.assertEqual((r.status, r.err), (0, ""))
        self.assertTrue(r.out.startswith("choose your current app\n"), r.out)
        self.assertNotIn("* ", r.out)
        self.assertTrue(r.out.endswith("[0-3]: switched to app 'kite.amber'\n"), r.out)
        posts = [q for q in self.fake.stop() if q["method"] == "POST" and q["target"] == "/v3/apps"]
        self.assertEqual([json.loads(q["body"])["name"] for q in posts], ["lab", "lab2"])
        self.assertEqual(json.loads(posts[1]["body"])["region"], "r1")

    def test_grants(self):
        r = self.run_vurn("apps", "grant", "kite.amber", "moss")
        self.assertEqual((r.status, r.out), (0, "grant kite.amber ==> moss success!\n"))
        r = self.run_vurn("apps", "listgrants", "kite.amber")
        self.assertEqual(r.out, "APPURI        USER\nkite.amber    moss\n")
        r = self.run_vurn("apps", "listgrants", "nosuch")
        self.assertEqual((r.status, r.out), (0, ""))
        r = self.run_vurn("apps", "revoke", "kite.amber", "moss")
        self.assertEqual((r.status, r.out), (0, "revoke kite.amber ==> moss success!\n"))
        r = self.run_vurn("apps", "grant", "kite.amber")
        self.assertEqual(r.status, 255)
        self.assertIn("APP USERNAME", r.out)
        self.assertIn("too few arguments", r.err)
        self.run_vurn("apps", "grant", "kite.a/b", "m?s")
        targets = [q["target"] for q in self.fake.stop()]
        self.assertEqual(len([t for t in targets if "/grants/" in t]), 3)
        self.assertIn("/v3/apps/kite.a%2Fb/grants/m%3Fs", targets)

    def complete(self, *words):
        # The test copy, so that the answers may take longer than the
        # program's 5 s on a loaded machine.
        index = len(words) + 1
        return self.run_vurn(*words, "--generate-bash-completion",
                             "--generate-bash-completion-index", str(index),
                             "--generate-bash-completion-cword", "", exe=seam_as_vurn(self.home),
                             env={"VURN_TEST_SUGGESTION_LIMIT_MS": "60000"})

    def test_completion_reaches_the_account_service(self):
        own_and_managed = ["kite.blue", "kite.amber", "kite.grey", "kite.shop", "kite.low",
                           "reed.mx"]
        self.assertEqual(self.complete("apps", "rm").out.split(), own_and_managed)
        self.assertEqual(self.complete("apps", "grant").out.split(), own_and_managed)
        self.assertEqual(self.complete("apps", "create", "--region").out.split(),
                         ["r0", "r1", "r2"])


class Internal(verifier.Handler):
    """The service inside the private network: checks kite.blue's signature, then answers by path."""
    answers = {
        "/json": (200, "application/json; charset=utf-8", b'{"b":[1,2.50],"a":{}}'),
        "/text": (200, "text/plain", b"plain words"),
        "/broken": (200, "application/json", b'{"b":'),
    }

    def handle_any(self):
        body = self.read_body()
        headers = {name: self.headers.get_all(name)[0] for name in set(self.headers.keys())}
        want = verifier.expected_authorization(
            "KB1", dotted("SB1"), verifier.string_to_sign(self.command, self.path, headers, body))
        ok = hmac.compare_digest(want.encode(), self.headers.get("Authorization", "").encode())
        self.server.seen.append({"method": self.command, "path": self.path, "ok": ok,
                                 "via": self.headers.get("Via", ""), "body": body,
                                 "chunked": self.headers.get("Transfer-Encoding", ""),
                                 "length": self.headers.get("Content-Length"),
                                 "type": self.headers.get("Content-Type")})
        status, ctype, out = self.answers.get(self.path.split("?")[0],
                                              (404, "text/plain", b"no such page"))
        if not ok:
            status, ctype, out = 401, "text/plain", b"signature refused"
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(out)))
        self.end_headers()
        self.wfile.write(out)

    do_GET = do_POST = do_PUT = handle_any


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class VpnTest(AppsCase):
    def setUp(self):
        need(shutil.which("tinyproxy"), "no tinyproxy")
        self.dir = tempfile.mkdtemp(prefix="vurn-vpn-e2e-")
        self.internal = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Internal)
        self.internal.daemon_threads = True
        self.internal.seen = []
        threading.Thread(target=self.internal.serve_forever, daemon=True).start()
        proxy_port = free_port()
        self.proxy_log = os.path.join(self.dir, "tinyproxy.log")
        with open(os.path.join(self.dir, "tinyproxy.conf"), "w") as f:
            f.write('Port %d\nListen 127.0.0.1\nTimeout 30\nLogFile "%s"\nLogLevel Info\n'
                    "MaxClients 10\nAllow 127.0.0.1\n" % (proxy_port, self.proxy_log))
        self.proxy = subprocess.Popen(["tinyproxy", "-d", "-c",
                                       os.path.join(self.dir, "tinyproxy.conf")],
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(200):
            try:
                socket.create_connection(("127.0.0.1", proxy_port), timeout=1).close()
                break
            except OSError:
                time.sleep(0.05)
        self.state = copy.deepcopy(STATE)
        self.state["regions"][1]["products"]["vpnproxy"] = "http://127.0.0.1:%d" % proxy_port
        super().setUp()
        self.target = "127.0.0.1:%d" % self.internal.server_address[1]

    def tearDown(self):
        super().tearDown()
        self.internal.shutdown()
        self.internal.server_close()
        self.proxy.terminate()
        self.proxy.wait(timeout=20)
        shutil.rmtree(self.dir, ignore_errors=True)

    def test_a_signed_request_through_the_proxy(self):
        r = self.run_vurn("vpn", "req", "-v", self.target + "/json?b=1")
        self.assertEqual((r.status, r.err), (0, ""))
        self.assertTrue(r.out.startswith("> GET /json?b=1 HTTP/1.1\n"), r.out)
        self.assertNotIn("Authorization", r.out)
        self.assertIn("\n>\n< HTTP/1.1 200 OK\n", r.out)
        self.assertTrue(r.out.endswith("*\n{\n  \"b\": [\n    1,\n    2.50\n  ],\n  \"a\": {}\n}\n"),
                        r.out)
        (seen,) = self.internal.seen
        self.assertTrue(seen["ok"], seen)
        self.assertIn("tinyproxy", seen["via"])
        with open(self.proxy_log) as f:
            self.assertIn("/json?b=1", f.read())
        r = self.run_vurn("vpn", "req", "--disable-auto-format", self.target + "/json")
        self.assertEqual(r.out, '{"b":[1,2.50],"a":{}}\n')

    def test_secret_query_values_are_blanked_wherever_the_address_is_shown(self):
        names = SECRET_QUERY_NAMES
        query = "&".join("%s=Zq%02dQz" % (n, i) for i, n in enumerate(names)) + "&b=1"
        for debug in ("1", "verbose"):
            with self.subTest(VELKDEBUG=debug):
                self.internal.seen.clear()
                r = self.run_vurn("vpn", "req", "-v", "http://" + self.target + "/json?" + query,
                                  env={"VELKDEBUG": debug})
                self.assertEqual(r.status, 0, r.err)
                (seen,) = self.internal.seen
                self.assertTrue(seen["ok"], seen)
                self.assertEqual(seen["path"], "/json?" + query)  # sent as given
                masked = "&".join(n + "=" for n in names) + "&b=1"
                self.assertTrue(r.out.startswith("> GET /json?%s HTTP/1.1\n" % masked), r.out)
                self.assertIn("decode procedure", r.err)
                self.assertIn("/json?" + masked, r.err)
                self.assertNotRegex(r.out + r.err, r"Zq\d\dQz")

    def test_a_password_in_the_proxy_address_is_shown_nowhere(self):
        # "/" and "#" in a password make the address no URL: refused, masked.
        proxy = self.state["regions"][1]["products"]["vpnproxy"]
        for password, status in (("Zq9Pw", 0), ("Zq9/Pw", 255), ("Zq9#Pw", 255)):
            state = copy.deepcopy(self.state)
            state["regions"][1]["products"]["vpnproxy"] = proxy.replace(
                "//", "//vpnuser:%s@" % password)
            self.fake.cleanup()
            self.fake = Fake(state)
            r = self.run_vurn("login", "--ak", "KAK", "--sk", KSK, stdin=b"1\n")
            self.assertEqual(r.status, 0, r.err)
            for debug in ("", "1", "verbose"):
                with self.subTest(password=password, VELKDEBUG=debug):
                    r = self.run_vurn("vpn", "req", "-v", self.target + "/json",
                                      env={"VELKDEBUG": debug})
                    self.assertEqual(r.status, status, r.err)
                    self.assertNotIn("Zq9", r.out + r.err)
                    self.assertNotIn("Pw@", r.out + r.err)
                    if debug:
                        self.assertIn("msg=webvpn webvpn=http://vpnuser:xxxxx@127.0.0.1:", r.err)
                    if debug == "verbose":
                        self.assertIn('\\"vpnproxy\\":\\"http://vpnuser:xxxxx@127.0.0.1:', r.err)
                    if status:
                        self.assertIn("ERROR fail to start vpn proxy: parse "
                                      "\"http://vpnuser:xxxxx@127.0.0.1:", r.err)

    def test_bodies_methods_and_answers(self):
        cases = [
            (["--data", "a=1"], "/text", "POST", b"a=1", 0, "plain words\n"),
            (["-X", "PUT", "-d", "x"], "/text", "PUT", b"x", 0, "plain words\n"),
            (["-X", "GET", "-d", "x"], "/text", "GET", b"x", 0, "plain words\n"),
            ([], "/missing", "GET", b"", 0, "no such page\n"),
            ([], "/broken", "GET", b"", 255, ""),
        ]
        for flags, path, method, body, status, out in cases:
            with self.subTest(flags=flags, path=path):
                self.internal.seen.clear()
                r = self.run_vurn("vpn", "req", *flags, self.target + path)
                self.assertEqual((r.status, r.out), (status, out), r.err)
                (seen,) = self.internal.seen
                self.assertEqual((seen["method"], seen["body"], seen["ok"]), (method, body, True))
                self.assertIsNone(seen["type"])
                if body:
                    self.assertEqual(seen["chunked"].lower(), "chunked")
                    self.assertIsNone(seen["length"])
        self.assertIn("ERROR fail to format response in json: ", r.err)

    def test_refusals_reach_nobody(self):
        for flags in (["-X", "GE T"], ["-X", "GET\r\nX: y"]):
            r = self.run_vurn("vpn", "req", *flags, self.target + "/json")
            self.assertEqual(r.status, 255)
            self.assertTrue(r.err.startswith("ERROR fail to make request: "), r.err)
        r = self.run_vurn("vpn", "req", self.target + "/a b")
        self.assertTrue(r.err.startswith("ERROR fail to make request: "), r.err)
        r = self.run_vurn("vpn", "req")
        self.assertIn("URL", r.out)
        self.assertIn("too few arguments", r.err)
        r = self.run_vurn("vpn")
        self.assertEqual((r.status, r.out, r.err), (0, "", ""))
        self.assertEqual(self.internal.seen, [])
        r = self.run_vurn("apps", "switch", "amber")  # r2 has no vpnproxy
        r = self.run_vurn("vpn", "req", self.target + "/json")
        self.assertEqual(r.err, "ERROR fail to start vpn proxy: vpn proxy not supported\n")
        self.run_vurn("logout")
        r = self.run_vurn("vpn", "req", "x")
        self.assertEqual(r.err, "ERROR user not login\n")
        self.assertEqual(self.internal.seen, [])


class TlsProxy(http.server.BaseHTTPRequestHandler):
    """A forward proxy spoken to over TLS: relays each absolute-form GET to its target."""
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        parsed = urllib.parse.urlsplit(self.path)
        conn = http.client.HTTPConnection(parsed.hostname, parsed.port, timeout=10)
        headers = {k: v for k, v in self.headers.items() if k.lower() != "proxy-connection"}
        headers["Via"] = "1.1 tls-proxy"
        conn.request("GET", parsed.path + ("?" + parsed.query if parsed.query else ""),
                     headers=headers)
        resp = conn.getresponse()
        body = resp.read()
        self.send_response(resp.status)
        for k, v in resp.getheaders():
            if k.lower() not in ("content-length", "transfer-encoding", "connection"):
                self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
        conn.close()


def make_tls(dir):
    """A test CA and a certificate for 127.0.0.1 signed by it, made by openssl."""
    def run(*args):
        subprocess.run(["openssl", *args], check=True, capture_output=True, cwd=dir)
    run("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem",
        "-days", "2", "-subj", "/CN=vurn test ca")
    run("req", "-newkey", "rsa:2048", "-nodes", "-keyout", "proxy.key", "-out", "proxy.csr",
        "-subj", "/CN=127.0.0.1")
    with open(os.path.join(dir, "san.ext"), "w") as f:
        f.write("subjectAltName=IP:127.0.0.1\n")
    run("x509", "-req", "-in", "proxy.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
        "-CAcreateserial", "-out", "proxy.pem", "-days", "2", "-extfile", "san.ext")
    return os.path.join(dir, "ca.pem"), os.path.join(dir, "proxy.pem"), os.path.join(dir, "proxy.key")


class HttpsVpnTest(AppsCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="vurn-vpn-tls-e2e-")
        self.ca, cert, key = make_tls(self.dir)
        self.internal = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Internal)
        self.internal.daemon_threads = True
        self.internal.seen = []
        self.proxy = http.server.ThreadingHTTPServer(("127.0.0.1", 0), TlsProxy)
        self.proxy.daemon_threads = True
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(cert, key)
        self.proxy.socket = ctx.wrap_socket(self.proxy.socket, server_side=True)
        for srv in (self.internal, self.proxy):
            threading.Thread(target=srv.serve_forever, daemon=True).start()
        self.state = copy.deepcopy(STATE)
        self.state["regions"][1]["products"]["vpnproxy"] = (
            "https://127.0.0.1:%d" % self.proxy.server_address[1])
        super().setUp()
        self.target = "127.0.0.1:%d/json" % self.internal.server_address[1]

    def tearDown(self):
        super().tearDown()
        for srv in (self.internal, self.proxy):
            srv.shutdown()
            srv.server_close()
        shutil.rmtree(self.dir, ignore_errors=True)

    def test_the_proxy_is_verified_as_any_tls_peer(self):
        r = self.run_vurn("vpn", "req", self.target, env={"SSL_CERT_FILE": self.ca})
        self.assertEqual((r.status, r.err), (0, ""))
        self.assertTrue(r.out.startswith("{\n  \"b\""), r.out)
        (seen,) = self.internal.seen
        self.assertTrue(seen["ok"], seen)
        self.assertEqual(seen["via"], "1.1 tls-proxy")
        r = self.run_vurn("vpn", "req", self.target)
        self.assertEqual(r.status, 255)
        self.assertTrue(r.err.startswith("ERROR fail to make request: "), r.err)
        self.assertEqual(len(self.internal.seen), 1)


if __name__ == "__main__":
    import unittest
    unittest.main()
