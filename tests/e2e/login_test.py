"""login, logout, info and env through the real program against the fake platform."""
import base64
import binascii
import concurrent.futures
import glob
import hashlib
import json
import os
import stat
import shutil
import subprocess
import tempfile
import unittest
import urllib.parse

from e2e import (FAKE, SANITIZED, SEAM, Case, Fake, Hostile, VURN, endless_json, memory_limit,
                 need)
INDEX = "http://127.0.0.1:9/index"
NOBODY = 65534
SECRETS = ("KSK", "SB1", "SA1", "p w&=7", "tok-")

KITE = {
    "accounts": [
        {"id": 41, "name": "kite", "password": "p w&=7",
         "keys": [{"ak": "KAK", "sk": "KSK", "state": "enabled"}]},
        {"id": 42, "name": "moss", "keys": [{"ak": "MAK", "sk": "MSK", "state": "enabled"}]},
        {"id": 43, "name": "fern", "keys": [{"ak": "FAK", "sk": "FSK", "state": "enabled"}]},
        {"id": 44, "name": "kite.sub", "keys": [{"ak": "SAK", "sk": "SSK", "state": "enabled"}]},
    ],
    "apps": [
        {"uri": "kite.blue", "id": 1, "region": "r1", "runMode": "Private",
         "keys": [{"ak": "KB0", "sk": "SB0", "state": "disabled"},
                  {"ak": "KB1", "sk": "SB1", "state": "enabled"}]},
        {"uri": "kite.amber", "id": 2, "region": "r2", "runMode": "Private",
         "keys": [{"ak": "KA1", "sk": "SA1", "state": "enabled"}]},
        {"uri": "kite.grey", "id": 3, "region": "r1", "runMode": "Private",
         "keys": [{"ak": "KG1", "sk": "SG1", "state": "disabled"}]},
        {"uri": "kite.shop", "id": 4, "region": "r1", "runMode": "Vendor",
         "keys": [{"ak": "KS1", "sk": "SS1", "state": "enabled"}]},
        {"uri": "kite.low", "id": 5, "region": "r1", "runMode": "private",
         "keys": [{"ak": "KL1", "sk": "SL1", "state": "enabled"}]},
        {"uri": "moss.web", "id": 6, "region": "r1", "runMode": "Private",
         "keys": [{"ak": "MW1", "sk": "MWS", "state": "enabled"}]},
    ],
    "regions": [
        {"name": "r0", "desc": "zero", "products": {"api": "{self}/r0"}},
        {"name": "r1", "desc": "first %d region", "products": {"api": "{self}/r1", "hub": "H1"}},
        {"name": "r2", "desc": "second", "products": {"api": "{self}/r2", "hub": "H2"}},
    ],
}


def machine_key():
    """The store's sealing key, worked out as the program does."""
    ident = ""
    try:
        with open("/sys/class/dmi/id/product_uuid") as f:
            ident = f.readline().strip()
    except OSError:
        pass
    if not ident:
        out = subprocess.run(["/sbin/sysctl", "-n", "kernel.random.boot_id"],
                             capture_output=True, text=True)
        words = out.stdout.split()
        ident = words[0] if out.returncode == 0 and len(words) == 1 else ""
    key, block = b"", b""
    while len(key) < 32:
        block = hashlib.md5(block + ident.encode()).digest()
        key += block
    return key[:32]


def unseal(sealed):
    """A sealed secret opened with the openssl tool."""
    with tempfile.NamedTemporaryFile() as ct:
        ct.write(binascii.unhexlify(sealed[32:]))
        ct.flush()
        out = subprocess.run(["openssl", "enc", "-d", "-aes-256-cfb", "-K",
                              machine_key().hex(), "-iv", sealed[:32], "-in", ct.name],
                             capture_output=True, check=True)
    return out.stdout.decode()


def header(req, name):
    for k, v in req["headers"]:
        if k.lower() == name.lower():
            return v
    return ""


def echo_refusal(conn, head):
    """A proxy that refuses every request, its JSON message the request head it got."""
    body = json.dumps({"code": 400, "message": head.decode("latin-1")}).encode()
    conn.sendall(b"HTTP/1.1 400 Bad Request\r\nContent-Type: application/json\r\n"
                 b"Content-Length: %d\r\n\r\n%s" % (len(body), body))


echo_refusal.with_head = True


class LoginTest(Case):
    def setUp(self):
        super().setUp()
        need(os.path.exists(FAKE), "no fake-platform in VURN_BUILD")
        self.fake = None

    def tearDown(self):
        if self.fake:
            self.fake.cleanup()
        super().tearDown()

    def serve(self, state=None, **kw):
        self.fake = Fake(state or KITE, **kw)
        return self.fake

    def restart(self, state=None):
        """A fresh fake (and recorder) on the same port, so the store stays the same file."""
        port = self.fake.port
        self.fake.cleanup()
        self.fake = Fake(state or KITE, port=port)

    def env(self, extra=None):
        e = {"VELKAPPHOST": self.fake.url, "VELKACCOUNTHOST": self.fake.url,
             "VELKINDEXHOST": INDEX}
        e.update(extra or {})
        return e

    def login(self, *args, stdin=b"", env=None):
        return self.vurn(*args, stdin=stdin, env=self.env(env))

    def store_path(self):
        paths = [p for p in glob.glob(os.path.join(self.home, ".zarvo", "*.json"))]
        self.assertEqual(len(paths), 1, paths)
        return paths[0]

    def store(self):
        with open(self.store_path()) as f:
            return json.load(f)

    def test_key_pair_with_the_chooser(self):
        self.serve()
        r = self.login("login", "--ak", "KAK", "--sk", "KSK", stdin=b"1\n")
        self.assertEqual((r.status, r.err), (0, ""))
        self.assertEqual(r.out, "     APP       \n0    kite.amber\n1    kite.blue \n[0-1]: "
                                "login as `kite.blue` in region `r1`\n")
        path = self.store_path()
        self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o600)
        self.assertEqual(stat.S_IMODE(os.stat(os.path.dirname(path)).st_mode), 0o700)
        with open(path) as f:
            text = f.read()
        for secret in ("KSK", "SB1", "SA1"):
            self.assertNotIn(secret, text)
        s = json.loads(text)
        self.assertEqual(s["CurrentRoot"], "kite")
        kite = s["RootApps"]["kite"]
        self.assertEqual(unseal(kite["Sk"]), "KSK")
        self.assertEqual(sorted(kite["Apps"]), ["kite.amber", "kite.blue"])
        blue = kite["Apps"]["kite.blue"]
        self.assertEqual((blue["Ak"], unseal(blue["Sk"]), blue["Region"]), ("KB1", "SB1", "r1"))
        self.assertEqual(blue["Hosts"], {"api": self.fake.url + "/r1", "hub": "H1",
                                         "app": self.fake.url})
        self.assertEqual(kite["Hosts"], {"hub": "H1", "app": self.fake.url})
        targets = [q["target"] for q in self.fake.stop()]
        self.assertNotIn("/v3/apps/kite.shop/keys", targets)
        self.assertNotIn("/v3/apps/kite.low/keys", targets)


    def test_failures_leave_the_store_byte_identical(self):
        self.serve()
        first = self.login("login", "--ak", "MAK", "--sk", "MSK")
        self.assertEqual(first.status, 0, first.err)
        with open(self.store_path(), "rb") as f:
            before = f.read()
        grey = self.login("login", "--ak", "KAK", "--sk", "KSK", "--apps-switch-to", "grey")
        self.assertEqual((grey.status, grey.err),
                         (255, "ERROR fail to switch to app kite.grey: not found\n"))
        self.restart(dict(KITE, scripts=[{"method": "GET", "path": "/v3/apps/kite.amber/keys",
                                          "status": 500, "body": '{"error":"keys broke"}',
                                          "headers": [["Content-Type", "application/json"]]}]))
        broke = self.login("login", "--ak", "KAK", "--sk", "KSK")
        self.assertEqual((broke.status, broke.err), (255, "ERROR fail to login: keys broke\n"))
        with open(self.store_path(), "rb") as f:
            self.assertEqual(f.read(), before)

    def test_refusals_before_anything_is_stored(self):
        self.serve()
        cases = [
            (("--ak", "KAK", "--sk", "KSK", "--apps-switch-to", "grey"), b"",
             "", "ERROR fail to switch to app kite.grey: not found\n"),
            (("--ak", "KAK", "--sk", "KSK"), None,
             "     APP       \n0    kite.amber\n1    kite.blue \n[0-1]: ",
             "ERROR no answer: input ended\n"),
            (("--ak", "SAK", "--sk", "SSK"), b"", "",
             "ERROR login as subapp not supported, please use root ak/sk\n"),
            ((), b"\n\n", "Login with ZARVO access key & secret key\naccess key: secret key: ",
             "ERROR fail to login: bad token\n"),
        ]
        for args, stdin, out, err in cases:
            if stdin is None:
                with open(os.devnull, "rb") as null:
                    full = {"HOME": self.home, "PATH": os.environ.get("PATH", "")}
                    full.update(self.env())
                    proc = subprocess.run([VURN, "login", *args], stdin=null,
                                          capture_output=True, env=full, timeout=60)
                r_out, r_err, r_status = proc.stdout.decode(), proc.stderr.decode(), proc.returncode
            else:
                r = self.login("login", *args, stdin=stdin)
                r_out, r_err, r_status = r.out, r.err, r.status
            self.assertEqual((r_status, r_out, r_err), (255, out, err), args)
            self.assertEqual(self.store()["RootApps"], {}, args)
        reqs = self.fake.stop()
        sub = [q for q in reqs if header(q, "Authorization").startswith("Zarvo SAK:")]
        self.assertEqual([q["target"] for q in sub], ["/v3/info"])
        self.assertEqual(header(reqs[-1], "Authorization"), "")
        self.assertEqual(reqs[-1]["target"], "/v3/info")

    def test_tls_verifies_the_peer_under_the_systems_openssl_configuration(self):
        # OpenSSL sets up only when the first TLS connection needs it: the
        # configuration must apply to that connection all the same.
        self.serve(tls=True)
        conf = os.path.join(self.fake.dir, "openssl.cnf")
        with open(conf, "w") as f:
            # The one suite of TLS 1.3 that OpenSSL leaves off by default: no
            # server of it offers it, so the handshake fails.
            f.write("openssl_conf = init\n[init]\nssl_conf = ssl\n[ssl]\n"
                    "system_default = tls\n[tls]\nMinProtocol = TLSv1.3\n"
                    "Ciphersuites = TLS_AES_128_CCM_8_SHA256\n")
        cases = [
            ("trusted", {"SSL_CERT_FILE": self.fake.ca}, 0),
            ("configured", {"SSL_CERT_FILE": self.fake.ca, "OPENSSL_CONF": conf}, 1),
            ("untrusted", {}, 1),
        ]
        for name, extra, status in cases:
            r = self.login("login", "--ak", "KAK", "--sk", "KSK", stdin=b"0\n", env=extra)
            self.assertEqual(r.status != 0, status != 0, (name, r.out, r.err))
            if status != 0:
                self.assertIn("SSL", r.err, name)

    def test_first_app(self):
        self.serve()
        # A fresh home: the answer goes out whole, as the name "fern.web".
        fresh = self.login("login", "--ak", "FAK", "--sk", "FSK", stdin=b"fern.web\n1\n")
        self.assertEqual(fresh.status, 0, fresh.err)
        self.assertTrue(fresh.out.startswith("create your first app with name: "), fresh.out)
        self.assertIn("first %d region", fresh.out)
        self.assertIn("[0-2]: ", fresh.out)
        self.assertTrue(fresh.out.endswith("login as `fern.fern.web` in region `r1`\n"), fresh.out)
        fern = self.store()["RootApps"]["fern"]
        self.assertEqual(fern["Apps"]["fern.fern.web"]["Hosts"]["hub"], INDEX)
        bodies = [q["body"] for q in self.fake.stop() if q["method"] == "POST"]
        self.assertEqual(bodies, [
            '{"name":"fern.web","title":"fern.web","region":"r1","specUri":"","specVer":0,'
            '"privileges":null}'])
        # fern current before, no app of its own: "fern." is cut from the answer.
        state = json.loads(json.dumps(KITE))
        self.restart(state)
        again = self.login("login", "--ak", "FAK", "--sk", "FSK", stdin=b"fern.web\n1\n")
        self.assertEqual(again.status, 0, again.err)
        bodies = [q["body"] for q in self.fake.stop() if q["method"] == "POST"]
        self.assertEqual(bodies, [
            '{"name":"web","title":"web","region":"r1","specUri":"","specVer":0,'
            '"privileges":null}'])

    def test_account_and_password(self):
        self.serve()
        r = self.login("login", "--account", "x", "--password", "p w&=7",
                       "--apps-switch-to", "blue", stdin=b"kite\n",
                       env={"VELKDEBUG": "verbose"})
        self.assertEqual(r.status, 0, r.err)
        self.assertTrue(r.out.startswith(
            "Login with ZARVO account & password (type Enter, change to ak/sk)\n"
            "ZARVO account: "), r.out)
        for secret in SECRETS:
            self.assertNotIn(secret, r.out + r.err, secret)
        reqs = self.fake.stop()
        self.assertEqual(reqs[0]["target"], "/oauth2/token")
        self.assertEqual(reqs[0]["body"], "client_id=&client_secret=&grant_type=password&"
                                          "password=p+w%26%3D7&scope=Scope&username=kite")
        self.assertEqual(reqs[1]["target"], "/v1/keys")
        self.assertTrue(header(reqs[1], "Authorization").startswith("Bearer tok-"))

    def endless_token(self, limit, debug=""):
        host = Hostile(endless_json)
        self.addCleanup(host.close)
        return self.vurn("login", "--account", "kite", "--password", "pw", stdin=b"kite\n",
                         env={"VELKACCOUNTHOST": host.url, "VELKAPPHOST": host.url,
                              "VELKINDEXHOST": INDEX, "VELKDEBUG": debug},
                         preexec=memory_limit(limit))

    # Both run under an address-space limit, so that a program which reads the
    # answer without a bound stops at the limit instead of filling the machine.
    @unittest.skipIf(SANITIZED, "no address-space limit fits a sanitized program")
    def test_an_endless_token_answer_ends_at_the_answer_cap(self):
        for debug in ("", "verbose"):  # the dump copies the answer: within the cap too
            with self.subTest(debug=debug):
                r = self.endless_token(1 << 30, debug)
                self.assertEqual(r.status, 255, r.err[-300:])
                self.assertIn("\nERROR fail to login: the answer is larger than 64 MiB\n",
                              "\n" + r.err[-2000:], r.err[-300:])
                if not debug:
                    self.assertEqual(r.err.count("\n"), 1, r.err[-300:])

    @unittest.skipIf(SANITIZED, "no address-space limit fits a sanitized program")
    def test_running_out_of_memory_ends_in_one_error_line(self):
        # 96 MiB holds the program and its threads but not an answer up to the cap.
        r = self.endless_token(96 << 20)
        self.assertEqual(r.status, 255, r.err[-300:])
        self.assertEqual(r.err, "ERROR out of memory\n")

    def test_key_pair_verbose_shows_no_secret(self):
        self.serve()
        r = self.login("login", "--ak", "KAK", "--sk", "KSK", "--apps-switch-to", "amber",
                       env={"VELKDEBUG": "verbose"})
        self.assertEqual(r.status, 0, r.err)
        self.assertIn("[REQ]", r.err)
        for secret in SECRETS:
            self.assertNotIn(secret, r.out + r.err, secret)

    def test_password_from_a_pipe_is_not_read(self):
        self.serve()
        r = self.login("login", "--account", "x", stdin=b"kite\np w&=7\n")
        self.assertEqual(r.err, "ERROR fail to login: invalid username or password\n")
        self.assertIn("&password=&", self.fake.stop()[0]["body"])

    def test_switch_info_and_logout(self):
        self.serve()
        for ak, sk, extra in (("KAK", "KSK", "blue"), ("MAK", "MSK", "")):
            args = ["login", "--ak", ak, "--sk", sk] + (["--apps-switch-to", extra] if extra else [])
            self.assertEqual(self.login(*args).status, 0)
        self.restart()  # a fresh recorder: the switch sends nothing
        table = "     APPURI\n0    kite  \n1    * moss\n[0-1]: "
        r = self.login("login", "--switch", stdin=b"9\n0\n")
        self.assertEqual((r.status, r.out), (0, table + table + "switched to `kite`\n"))
        self.assertEqual(self.fake.stop(), [])
        self.restart()
        info = self.login("info")
        self.assertEqual(info.out, "ID    ACCOUNT    APP          REGION\n"
                                   "41    kite       kite.blue    r1    \n")
        out = self.login("logout")
        self.assertEqual((out.status, out.out, out.err), (0, "", ""))
        s = self.store()
        self.assertEqual((s["CurrentRoot"], sorted(s["RootApps"])), ("kite", ["moss"]))
        gone = self.login("info")
        self.assertEqual((gone.status, gone.err), (255, "ERROR ak/sk not exists\n"))
        self.assertEqual(self.login("logout", "--all").status, 0)
        s = self.store()
        self.assertEqual((s["RootApps"], s["ConfigVersion"]), ({}, 4))

    def test_a_store_that_cannot_be_read_is_never_replaced(self):
        # chmod 000 as a plain user: a second login or a logout must fail
        # with the read's reason and leave the store byte for byte.
        need(os.geteuid() == 0, "becoming the user 65534 needs root")
        self.serve()

        def as_nobody():
            os.setgroups([])
            os.setgid(NOBODY)
            os.setuid(NOBODY)

        os.chown(self.home, NOBODY, NOBODY)
        r = self.vurn("login", "--ak", "MAK", "--sk", "MSK", env=self.env(), preexec=as_nobody)
        self.assertEqual(r.status, 0, r.err)
        path = self.store_path()
        with open(path, "rb") as f:
            before = f.read()
        os.chmod(path, 0)
        denied = "open %s: Permission denied\n" % path
        for args, want in ((["login", "--ak", "KAK", "--sk", "KSK", "--apps-switch-to", "blue"],
                            "ERROR fail to login: " + denied),
                           (["logout"], "ERROR " + denied)):
            with self.subTest(args=args):
                r = self.vurn(*args, env=self.env(), preexec=as_nobody)
                self.assertEqual((r.status, r.err), (255, want))
                with open(path, "rb") as f:
                    self.assertEqual(f.read(), before)
                self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0)
        r = self.vurn("info", env=self.env(), preexec=as_nobody)
        self.assertEqual((r.status, r.err), (255, "ERROR user not login\n"))

    def test_a_save_in_place_killed_at_any_call_keeps_the_logins(self):
        # A folder the user may not write takes no new file: the store is
        # rewritten in place, and a kill before any of its calls must leave
        # it valid, with the old logins or the new ones.
        need(os.geteuid() == 0, "becoming the user 65534 needs root")
        need(shutil.which("strace"), "strace is not installed")
        self.serve()

        def as_nobody():
            os.setgroups([])
            os.setgid(NOBODY)
            os.setuid(NOBODY)

        # The logout's store is shorter: no growth, one write. The unit's own
        # test stops a longer save before each of its calls too.
        for call in ("pwrite64", "fsync", "ftruncate"):
            case = "logout killed before " + call
            zarvo = os.path.join(self.home, ".zarvo")
            shutil.rmtree(zarvo, ignore_errors=True)
            os.chown(self.home, NOBODY, NOBODY)
            for ak, sk, app in (("KAK", "KSK", "blue"), ("MAK", "MSK", "")):
                login = ["login", "--ak", ak, "--sk", sk] + (["--apps-switch-to", app] if app else [])
                r = self.vurn(*login, env=self.env(), preexec=as_nobody)
                self.assertEqual(r.status, 0, case + ": " + r.err)
            before = sorted(self.store()["RootApps"])
            os.chmod(zarvo, 0o500)
            full = {"HOME": self.home, "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
                    "HTTPS_PROXY": "http://127.0.0.1:9", **self.env()}
            proc = subprocess.run(["strace", "-f", "-o", "/dev/null", "-e",
                                   "inject=%s:signal=KILL" % call, VURN, "logout"],
                                  env=full, capture_output=True, timeout=60, preexec_fn=as_nobody)
            self.assertNotEqual(proc.returncode, 0, case + ": the command was not killed")
            after = sorted(self.store()["RootApps"])  # parses, or the test fails here
            self.assertIn(after, (before, ["kite"]), case)
            os.chmod(zarvo, 0o700)

    def test_a_file_size_limit_is_an_error(self):
        # Past the limit a write fails (the program ignores SIGXFSZ), and the
        # command ends through its error, removing the store's new file.
        self.serve()
        import resource

        def no_file_size():
            resource.setrlimit(resource.RLIMIT_FSIZE, (0, 0))
        r = self.vurn("login", "--ak", "KAK", "--sk", "KSK", stdin=b"1\n", env=self.env(),
                      preexec=no_file_size)
        self.assertEqual(r.status, 255, r.err)
        self.assertEqual(r.err.count("\n"), 1, r.err)
        self.assertTrue(r.err.startswith("ERROR ") and "File too large" in r.err, r.err)
        zarvo = os.path.join(self.home, ".zarvo")
        self.assertEqual([n for n in os.listdir(zarvo) if n.startswith(".")], [], "a new file left")

    def test_a_proxy_out_of_reach_is_named(self):
        # Hosts that are not loopback go through the proxy, which is closed.
        for var in ("HTTPS_PROXY", "https_proxy"):
            with self.subTest(var):
                env = {"VELKACCOUNTHOST": "https://acct.test", "VELKAPPHOST": "https://app.test",
                       "HTTPS_PROXY": "", var: "http://pu:pw@127.0.0.1:9"}
                r = self.vurn("login", "--ak", "KAK", "--sk", "KSK", env=env)
                self.assertEqual(r.status, 255, r.err)
                self.assertTrue(r.err.startswith('ERROR fail to login: Get "https://'), r.err)
                self.assertTrue(r.err.endswith(
                    "(the proxy http://pu:xxxxx@127.0.0.1:9 from %s)\n" % var), r.err)
                self.assertNotIn("pw", r.err)

    def test_a_refusing_proxy_shows_no_proxy_credential(self):
        # The proxy echoes the request head, Proxy-Authorization included: the
        # Basic value libcurl builds from HTTP_PROXY's user is a secret as well.
        proxy = Hostile(echo_refusal)
        self.addCleanup(proxy.close)
        where = proxy.url[len("http://"):]
        password, lone = "PrxPw-7d41c9", "lonelyproxyuser-5e2a"
        pair = "proxyuser:" + password
        rows = (  # (HTTP_PROXY's user part, the forms never shown)
            (pair, (password, pair, base64.b64encode(pair.encode()).decode())),
            (lone, (base64.b64encode((lone + ":").encode()).decode(),)),
        )
        for userinfo, forms in rows:
            for debug in ("", "1", "verbose"):
                with self.subTest(userinfo=userinfo, debug=debug):
                    env = {"VELKACCOUNTHOST": "http://acct.test", "VELKAPPHOST": "http://app.test",
                           "VELKINDEXHOST": INDEX, "VELKDEBUG": debug,
                           "HTTP_PROXY": "http://%s@%s" % (userinfo, where)}
                    r = self.vurn("login", "--ak", "KAK", "--sk", "KSK", env=env)
                    self.assertEqual(r.status, 255, r.err)
                    errors = [l for l in r.err.splitlines() if l.startswith("ERROR ")]
                    self.assertEqual(len(errors), 1, r.err)
                    self.assertTrue(errors[0].startswith("ERROR fail to login: "), r.err)
                    for form in forms:
                        self.assertNotIn(form, r.err)
                    # The refusal is shown whole, the header it echoes blanked.
                    self.assertIn("Proxy-Authorization: Basic xxxxx\\r\\n", errors[0], r.err)

    def test_info_on_an_empty_home(self):
        self.serve()
        r = self.login("info")
        self.assertEqual((r.status, r.out, r.err), (255, "", "ERROR user not login\n"))


# Every kind of secret the program holds, each as the fake or the user gives it.
SWEEP_SECRETS = {
    "secret key": "ROOTSK-7f3a9c21",
    "password": "acct PW&=9/x",
    "app secret key": "APPSK-44d1e0b7",
    "hub password": "HUBPW-0c55e1",
    "vpn proxy password": "VPNPW-b81f2",
    "product token": "GATETOK-5e0d",
    "option file signature": "SIGV-4f7a2",
    "stack file password": "STACKPW-31c9",
    "password in a value": "DSNPW-8e1d",
    "request form password": "VPNREQPW-2b7",
    "index password": "IDX/PW-93ab",
}
SWEEP = {
    "accounts": [{"id": 41, "name": "kite", "password": SWEEP_SECRETS["password"],
                  "keys": [{"ak": "ROOTAK", "sk": SWEEP_SECRETS["secret key"],
                            "state": "enabled"}]}],
    "apps": [{"uri": "kite.blue", "id": 1, "region": "r1", "runMode": "Private",
              "status": "RUNNING",
              "keys": [{"ak": "APPAK", "sk": SWEEP_SECRETS["app secret key"], "state": "enabled"}]}],
    "regions": [{"name": "r1", "desc": "first", "products": {
        "api": "{self}", "app": "{self}",
        "hub": "hubuser:%s@127.0.0.1:9" % SWEEP_SECRETS["hub password"],
        "vpnproxy": "http://vpnuser:%s@127.0.0.1:9" % SWEEP_SECRETS["vpn proxy password"],
        "gates": "https://gates.example/g?token=%s" % SWEEP_SECRETS["product token"]}}],
    # A platform error text that echoes the secret key.
    "faults": [{"method": "GET", "path": "/v3/granted", "status": 500,
                "error": "E9: bad key " + SWEEP_SECRETS["secret key"]}],
}
# The invocations after a login, one a row: every noun, failures and successes;
# a row may be (arguments, environment), None unsetting a variable.
# "{index}" is a release index whose address holds a password (the test copy
# of the program reads it).
SWEEP_ROWS = (
    ("info",),
    ("version",),
    ("env",),
    ("apps",),
    ("apps", "switch", "kite.blue"),
    ("apps", "create", "newapp"),
    ("apps", "rm", "kite.nope"),
    ("stacks",),
    ("stacks", "run", "-f", "http://u:%s@127.0.0.1:9/s.yml" % SWEEP_SECRETS["stack file password"],
     "st"),
    ("services",),
    ("services", "run", "--from-file",
     "http://h:99999/?x:y@z&sig=%s/x.yml" % SWEEP_SECRETS["option file signature"], "sv"),
    ("services", "update", "--envs",
     "DSN=postgres://app:%s@db.example/x" % SWEEP_SECRETS["password in a value"], "web"),
    ("ssh", "10.0.0.1", "--", "true"),
    ("maps",),
    ("vpn", "req", "-v", "-d", "password=" + SWEEP_SECRETS["request form password"],
     "http://127.0.0.1:9/x"),
    ("logs", "search", "-s", "web", "-q", "x"),
    ("images",),
    # Without an index host the registry is the hub, whose address holds a password.
    (("images", "pull", "team/web:2"), {"VELKINDEXHOST": None}),
    (("images", "push", "web"), {"VELKINDEXHOST": None}),
    ("images", "login-docker-registry"),
    ("containers",),
    ("ps",),
    ("alert",),
    ("upgrade",),
    ("logout",),
)


class SecretSweepTest(Case):
    """Every secret the program holds, in every form it may write it, looked for on standard
    error and in every file under HOME and TMPDIR after each row of SWEEP_ROWS, after either
    login and under each debug mode."""

    def forms(self):
        for name, s in SWEEP_SECRETS.items():
            shown = json.dumps(s)[1:-1]
            for form in (s, shown, shown.replace("&", "\\u0026"), urllib.parse.quote(s, safe=""),
                         urllib.parse.quote_plus(s, safe="")):
                yield name, form
        pair = "ROOTAK:" + SWEEP_SECRETS["secret key"]
        yield "docker login", base64.b64encode(pair.encode()).decode()
        yield "token", "tok-"

    def setUp(self):
        super().setUp()
        need(os.path.exists(FAKE), "no fake-platform in VURN_BUILD")
        need(SEAM, "no test copy of the program in VURN_SEAM")
        self.dir = tempfile.mkdtemp(prefix="vurn-sweep-", dir="/tmp")
        self.addCleanup(shutil.rmtree, self.dir, True)
        sock = os.path.join(self.dir, "engine.sock")
        self.fake = Fake(SWEEP, args=["--engine-socket", sock])
        self.addCleanup(self.fake.cleanup)
        # A credential helper that says what it was given, and fails.
        bin_dir = os.path.join(self.dir, "bin")
        os.makedirs(bin_dir)
        helper = os.path.join(bin_dir, "docker-credential-echo")
        with open(helper, "w") as f:
            f.write("#!/bin/sh\ncat\necho\nexit 1\n")
        os.chmod(helper, 0o755)
        self.env = {"VELKACCOUNTHOST": self.fake.url, "VELKAPPHOST": self.fake.url,
                    "VELKINDEXHOST": self.fake.url, "DOCKER_HOST": "unix://" + sock,
                    "PATH": bin_dir + ":" + os.environ.get("PATH", "/usr/bin:/bin"),
                    "VURN_TEST_REPO_CONFIG_URL":
                        "https://idx:%s@127.0.0.1:9/index.json" % SWEEP_SECRETS["index password"]}

    def home_after(self, login, debug):
        """A home logged in by `login` ("keys" or "account"), its login's run."""
        home = tempfile.mkdtemp(dir=self.dir)
        os.makedirs(os.path.join(home, ".docker"))
        with open(os.path.join(home, ".docker", "config.json"), "w") as f:
            json.dump({"credsStore": "echo"}, f)
        if login == "keys":
            args, stdin = ("--ak", "ROOTAK", "--sk", SWEEP_SECRETS["secret key"]), b""
        else:
            args, stdin = ("--account", "x", "--password", SWEEP_SECRETS["password"]), b"kite\n"
        return home, self.run_in(home, ("login",) + args, debug, stdin)

    def run_in(self, home, args, debug, stdin=b"", extra=None):
        tmp = tempfile.mkdtemp(dir=self.dir)
        env = dict(self.env, HOME=home, TMPDIR=tmp, VELKDEBUG=debug, **(extra or {}))
        env = {k: v for k, v in env.items() if v is not None}
        r = self.vurn(*args, exe=SEAM, env=env, stdin=stdin)
        return r, [home, tmp]

    def look(self, what, run, trees):
        r, _ = run
        for name, form in self.forms():
            self.assertNotIn(form, r.err, "%s: %s on standard error" % (what, name))
            self.looks += 1
        for tree in trees:
            for d, _, files in os.walk(tree):
                for f in files:
                    path = os.path.join(d, f)
                    # The store keeps the hosts, the hub's included; the Docker
                    # client's file keeps its login: both as their Parts ask.
                    if path.endswith(os.path.join(".docker", "config.json")):
                        continue
                    with open(path, "rb") as fh:
                        text = fh.read().decode("utf-8", "replace")
                    for name, form in self.forms():
                        if name == "hub password" and os.sep + ".zarvo" + os.sep in path:
                            continue
                        self.assertNotIn(form, text, "%s: %s in %s" % (what, name, path))
                        self.looks += 1

    def test_no_secret_on_standard_error_or_in_a_file(self):
        self.looks = 0
        runs = []
        for login in ("keys", "account"):
            for debug in ("", "1", "verbose"):
                home, run = self.home_after(login, debug)
                self.assertEqual(run[0].status, 0, run[0].err)
                runs.append(("%s login, VELKDEBUG=%s" % (login, debug), run, [home, run[1][1]]))

                def row(r, home=home, debug=debug, login=login):
                    args, extra = (r, {}) if isinstance(r[0], str) else r
                    copy = tempfile.mkdtemp(dir=self.dir)
                    shutil.copytree(home, copy, dirs_exist_ok=True)
                    return ("%s after the %s login, VELKDEBUG=%s" % (" ".join(args), login, debug),
                            self.run_in(copy, args, debug, extra=extra))
                with concurrent.futures.ThreadPoolExecutor(8) as pool:
                    for what, run in pool.map(row, SWEEP_ROWS):
                        runs.append((what, run, run[1]))
        for what, run, trees in runs:
            self.look(what, run, trees)
        self.assertEqual(len(runs), 2 * 3 * (1 + len(SWEEP_ROWS)))
