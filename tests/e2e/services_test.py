"""The service and stack listings through the real program: standard output that fails or
closes, the bounded fan-out seen from the fake, and the routes the commands hit."""
import gzip
import json
import os
import re
import shutil
import subprocess
import tempfile
import threading
import time
import unittest

from e2e import (LAZY_TLS, NOT_LAZY, SANITIZED, VURN, Hostile, measured, memory_limit, need,
                 seam_as_vurn)
from platform_case import ACCOUNT, PlatformCase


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


def head_then_nothing(conn):
    conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                 b"Content-Length: 2\r\n\r\n")
    conn.recv(1)  # until the client hangs up


def drip(conn):
    """An empty listing, one byte each 200 ms: 3 s in all."""
    body = b"[" + b" " * 13 + b"]"
    conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                 b"Content-Length: %d\r\n\r\n" % len(body))
    for k in range(len(body)):
        time.sleep(0.2)
        conn.sendall(body[k:k + 1])


def head_drip(then_stop):
    """A head whose last field arrives one byte each 200 ms, 4.8 s in all (past
    the 2 s idle limit it runs under); then the rest of an empty listing, or
    nothing at all."""
    def behave(conn):
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                     b"Content-Length: 2\r\n")
        for b in b"X-Slow: abcdefghijklmnop":
            time.sleep(0.2)
            conn.sendall(bytes([b]))
        if then_stop:
            conn.recv(1)  # until the client hangs up
            return
        conn.sendall(b"\r\n\r\n[]")
    return behave


def endless(first, repeat):
    """A behaviour: a 200 whose chunked JSON body is `first`, then `repeat` for ever."""
    def behave(conn):
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                     b"Transfer-Encoding: chunked\r\n\r\n%x\r\n%s\r\n" % (len(first), first))
        chunk = repeat * (65536 // len(repeat) + 1)
        chunk = b"%x\r\n%s\r\n" % (len(chunk), chunk)
        while True:
            conn.sendall(chunk)
    return behave


def many_members(conn):
    """An object of ever more short members, each key new."""
    conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                 b"Transfer-Encoding: chunked\r\n\r\n1\r\n{\r\n")
    k = 0
    while True:
        chunk = b"".join(b'"%x":1,' % (k + i) for i in range(8192))
        k += 8192
        conn.sendall(b"%x\r\n%s\r\n" % (len(chunk), chunk))


def whole(body):
    """A behaviour: a 200 whose JSON body is `body`, whole."""
    def behave(conn):
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                     b"Content-Length: %d\r\n\r\n" % len(body))
        conn.sendall(body)
    return behave


def zipped(body):
    """A behaviour: a 200 whose JSON body `body` is sent as it is, gzip-encoded."""
    def behave(conn):
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                     b"Content-Encoding: gzip\r\nContent-Length: %d\r\n\r\n" % len(body))
        conn.sendall(body)
    return behave


def propfind(elements):
    """A behaviour by the request: a container's inspect answer, a multistatus of `elements`
    for a PROPFIND."""
    body = b"<multistatus>" + elements + b"</multistatus>"

    def behave(conn, head):
        if not head.startswith(b"PROPFIND "):
            whole(b'{"ip":"10.0.0.2","stack":"s","service":"x"}')(conn)
            return
        conn.sendall(b"HTTP/1.1 207 Multi-Status\r\nContent-Type: application/xml\r\n"
                     b"Content-Length: %d\r\n\r\n" % len(body))
        conn.sendall(body)
    behave.with_head = True
    return behave


def listing(n, inspect):
    """A behaviour by the request: one stack of n services, each inspect answer `inspect`."""
    stacks = json.dumps([{"name": "s", "services": ["s%d" % i for i in range(n)]}]).encode()

    def behave(conn, head):
        if b"/inspect" in head.split(b"\r\n")[0]:
            (inspect if callable(inspect) else whole(inspect))(conn)
        else:
            whole(stacks)(conn)
    behave.with_head = True
    return behave


def job(n, inspect):
    """A behaviour by the request: a job of n instances, each instance's answer `inspect`."""
    record = json.dumps({"name": "j", "jobInstances": ["i%d" % i for i in range(n)]}).encode()

    def behave(conn, head):
        if b"/instances/" in head.split(b"\r\n")[0]:
            (inspect if callable(inspect) else whole(inspect))(conn)
        else:
            whole(record)(conn)
    behave.with_head = True
    return behave


def containers(n, inspect):
    """A behaviour by the request: one stack of a service of n containers, each inspect answer
    `inspect`, one at a time: no two readings of them meet, only what each leaves behind."""
    ips = ["10.0.0.%d" % (i + 2) for i in range(n)]
    services = json.dumps([{"name": "x", "containerIps": ips}]).encode()
    one = threading.Lock()

    def behave(conn, head):
        line = head.split(b"\r\n")[0]
        if b"/inspect" not in line:
            whole(services if b"/services" in line else b'[{"name":"s"}]')(conn)
            return
        with one:
            (inspect if callable(inspect) else whole(inspect))(conn)
    behave.with_head = True
    return behave


class MemoryTest(PlatformCase):
    """Answers whose values cost many times their bytes end at the readers' bound, within an
    address space of 512 MiB, in one error line."""

    @unittest.skipIf(SANITIZED, "no address-space limit fits a sanitized program")
    def test_small_values_end_at_the_bound_of_what_is_built(self):
        big = "ERROR fail to list stacks: the answer takes more than 96 MiB of memory\n"
        deep = 998  # within the nesting bound, so that only the memory ends it
        cases = (
            ("an array of small numbers", endless(b"[1", b",1"), big),
            ("an array of empty records", endless(b"[{}", b",{}"), big),
            ("an object of many short members", many_members, big),
            ("deep nesting, over and over",
             endless(b"[" + b"[" * deep + b"]" * deep, b"," + b"[" * deep + b"]" * deep), big),
            ("nesting without end", endless(b"[", b"["),
             "ERROR fail to list stacks: json: syntax error: nesting deeper than 1000 levels\n"),
        )
        for name, behave, err in cases:
            with self.subTest(name):
                host = Hostile(behave)
                self.addCleanup(host.close)
                self.serve(regions=[dict(ACCOUNT["regions"][0],
                                         products={"api": host.url, "app": "{self}"})])
                r = self.vurn("stacks", env=self.env, preexec=memory_limit(512 << 20))
                self.assertEqual((r.status, r.err), (255, err), name)


    @unittest.skipIf(SANITIZED, "no address-space limit fits a sanitized program")
    def test_every_shape_ends_at_its_bound_below_256_mib(self):
        mib = 1 << 20
        big = "the answer takes more than 96 MiB of memory"
        ones = b'"a",' * (16 * mib // 4)
        inspect = b'{"name":"x","spec":{"envs":[' + ones + b'"a"]}}'
        cases = (
            ("a list of one-character strings", ("stacks",),
             whole(b'[{"name":"s","services":[' + b'"a",' * (63 * mib // 4) + b'"a"]}]'), big),
            ("a string member of 63 MiB", ("stacks",),
             whole(b'[{"name":"' + b"x" * (63 * mib) + b'"}]'), big),
            ("an integer member of 63 MiB", ("stacks",),
             whole(b'[{"name":"s","n":' + b"7" * (63 * mib) + b'}]'),
             "unexpected response from server"),
            ("an inspect answer of 63 MiB of envs", ("services", "inspect", "s0"),
             whole(b'{"name":"x","spec":{"envs":[' + b'"K=V",' * (63 * mib // 6) + b'"K=V"]}}'),
             big),
            ("8 inspect answers of 16 MiB at once", ("services",), listing(8, inspect), big),
            ("32 inspect answers of 16 MiB at once", ("services",), listing(32, inspect), big),
        )
        for name, args, behave, err in cases:
            with self.subTest(name):
                host = Hostile(behave)
                self.addCleanup(host.close)
                self.serve(regions=[dict(ACCOUNT["regions"][0],
                                         products={"api": host.url, "app": "{self}"})])
                env = {"HOME": self.home, "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
                       "HTTPS_PROXY": "http://127.0.0.1:9", **self.env}
                status, out, peak, _ = measured([VURN, *args], env, 512 << 20)
                self.assertEqual(status, 255, (name, out))
                self.assertRegex(out, r"^ERROR [^\n]*%s\n$" % err, name)
                self.assertLess(peak, 256 << 20, name)

    @unittest.skipIf(SANITIZED, "no address-space limit fits a sanitized program")
    def test_hostile_shapes_end_first_with_their_own_text(self):
        # Each took hundreds of MiB or more before its own bound met it; now each ends at its
        # own bound, far below the process's.
        mib = 1 << 20
        bom = b"\xef\xbb\xbf"
        tagged = "%TAG !e! " + "p" * (64 << 10) + "\n---\nservices:\n" + "".join(
            "  s%d: {image: !e!x x}\n" % i for i in range(20000))
        verbatim = "services:\n  s: {image: !<" + "t" * mib + "> x}\n"
        comments = "# c\n" * (65 * mib // 4)
        long_tag = "a tag longer than 256 bytes"
        big = "the answer takes more than 96 MiB of memory"
        blanks = b'{"name":"x"' + b" " * (8 * mib) + b'}'
        skipped = b'{"name":"x","junk":"' + b"j" * (8 * mib) + b'"}'
        exit_msg = b'{"ip":"x","exitMsg":"' + b"m" * (16 * mib) + b'"}'
        # Small enough that no two readings meet the budget, many enough that the records
        # kept for the collector pass it.
        kept = b'{"ip":"x","exitMsg":"' + b"m" * (6 * mib) + b'"}'
        long_name = json.dumps([{"name": "n" * mib,
                                 "services": ["s%d" % i for i in range(2000)]}]).encode()
        cases = (
            # One copy of the name a stack now, and the transport refuses each request before
            # curl copies it, but each of the 32 in flight still holds its address a few times
            # over (some 200 MiB): below the process's bound, not far enough below 256 MiB.
            ("a stack of 2,000 services whose name is 1 MiB", ("services",), long_name,
             "the request's line and headers are longer than 1 MiB", 384 * mib),
            ("32 inspect answers of 8 MiB of blanks", ("services",), listing(32, blanks), big),
            ("12 inspect answers of a 16 MiB string each", ("services",),
             listing(12, b'{"name":"x","spec":{"image":"' + b"i" * (16 * mib) + b'"}}'), big),
            ("32 inspect answers with a skipped member of 8 MiB", ("services",),
             listing(32, skipped), big),
            ("12 container inspect answers of a 16 MiB string each, one at a time",
             ("containers", "-a"), containers(12, exit_msg), big),
            ("the same through ps", ("ps", "-a"), containers(12, exit_msg), big),
            ("12 inspect answers of a 16 MiB string each, for their alerts",
             ("alert", "services"),
             listing(12, b'{"name":"x","spec":{"image":"' + b"i" * (16 * mib) + b'"}}'), big),
            ("24 container inspect answers of a 6 MiB string each, one at a time",
             ("containers", "-a"), containers(24, kept), big),
            ("the same for their alerts", ("alert", "containers"), containers(24, kept), big),
            ("12 job instance answers of a 16 MiB string each",
             ("jobs", "instances", "list", "j", "-n", "12"),
             job(12, b'{"instanceId":"x","status":"' + b"s" * (16 * mib) + b'"}'), big),
            ("a number after a byte-order mark", ("stacks",),
             bom + b'[{"name":"s","n":' + b"7" * (60 * mib) + b'}]', "unexpected response from server"),
            ("a fraction after a byte-order mark", ("stacks",),
             bom + b'[{"name":"s","n":0.' + b"7" * (60 * mib) + b'}]', "unexpected response from server"),
            ("a stack file whose tag prefix every item copies", ("stacks", "run", "grove", "-f"),
             tagged, long_tag),
            ("a stack file with a verbatim tag of 1 MiB", ("stacks", "run", "grove", "-f"),
             verbatim, long_tag),
            ("a stack file of 65 MiB of comments", ("stacks", "run", "grove", "-f"), comments,
             "larger than %d bytes" % (64 * mib)),
        )
        for name, args, body, err, *bound in cases:
            with self.subTest(name):
                if not isinstance(body, str):
                    host = Hostile(body if callable(body) else whole(body))
                    self.addCleanup(host.close)
                    self.serve(regions=[dict(ACCOUNT["regions"][0],
                                             products={"api": host.url, "app": "{self}"})])
                else:
                    self.serve()
                    path = os.path.join(self.home, "big.yml")
                    with open(path, "w") as f:
                        f.write(body)
                    args = (*args, path)
                env = {"HOME": self.home, "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
                       "HTTPS_PROXY": "http://127.0.0.1:9", **self.env}
                status, out, peak, _ = measured([VURN, *args], env, 512 << 20)
                self.assertEqual(status, 255, (name, out[:300]))
                self.assertRegex(out, r"^ERROR [^\n]*%s\n$" % re.escape(err), name)
                self.assertLess(peak, bound[0] if bound else 256 * mib, name)

    @unittest.skipIf(SANITIZED, "the ceiling is off in a sanitized program")
    def test_every_reader_charges_what_it_keeps(self):
        # Each shape ran into the ceiling (or past 256 MiB resident) through a reader that no
        # budget saw: libcurl's pause buffer of decoded gzip, yaml-cpp's scanner and nodes, the
        # JSON reader's kept text, the fan-out's records, pugixml's tree, the verbose dump.
        # A well-formed answer within the cap (err None) still lists, dumped or not.
        mib = 1 << 20
        big = "the (answer|value) takes more than 96 MiB of memory"
        image = gzip.compress(b'{"name":"x","spec":{"image":"' + b"i" * (44 * mib) + b'"}}', 6)
        exit_msg = gzip.compress(b'{"ip":"x","exitMsg":"' + b"m" * (44 * mib) + b'"}', 6)
        status = gzip.compress(b'{"instanceId":"x","status":"' + b"s" * (44 * mib) + b'"}', 6)
        padded = b"[" + b" " * (52 * mib) + b'{"name":"s"}]'
        rows_of_s = ("STACK    METADATA    DEPLOYED    STATUS\n"
                     "s        []          N                 \n")
        many = json.dumps([{"name": "s", "services": ["s%d" % i for i in range(700000)]}])
        scalars = "services:\n" + "".join(
            "  s%d: {image: %s}\n" % (i, "i" * (5 * mib)) for i in range(9))
        cases = (
            ("28 gzip inspect answers at once", ("services",), listing(28, zipped(image)), big),
            ("the same for their alerts", ("alert", "services"), listing(28, zipped(image)), big),
            ("gzip container answers one at a time", ("ps", "-a"),
             containers(20, zipped(exit_msg)), big),
            ("gzip job instance answers", ("jobs", "instances", "list", "j", "-n", "20"),
             job(20, zipped(status)), big),
            ("a stack naming 700,000 services, for their alerts", ("alert", "services"),
             whole(many.encode()), big),
            ("a listing padded with 52 MiB of blanks, dumped", ("stacks",), whole(padded), None,
             {"VELKDEBUG": "verbose"}),
            ("the same without the dump", ("stacks",), whole(padded), None),
            ("a stack file of one scalar of 35 MiB", ("stacks", "run", "grove", "-f"),
             "services:\n  s: {image: %s}\n" % ("i" * (35 * mib)),
             "document's scalars expand to more than 16777216 bytes"),
            ("a stack file of nine scalars of 5 MiB", ("stacks", "run", "grove", "-f"), scalars,
             "document's scalars expand to more than 16777216 bytes"),
            ("a PROPFIND answer of 12 M empty elements", ("containers", "scp", "10.0.0.2:/d",
                                                          "{home}/out"),
             propfind(b"<a/>" * (12 * mib)), "the listing has more than 2097152 tags and attributes"),
        )
        for name, args, body, err, *extra in cases:
            with self.subTest(name):
                if not isinstance(body, str):
                    host = Hostile(body)
                    self.addCleanup(host.close)
                    self.serve(regions=[dict(ACCOUNT["regions"][0],
                                             products={"api": host.url, "app": "{self}"})])
                else:
                    self.serve()
                    path = os.path.join(self.home, "big.yml")
                    with open(path, "w") as f:
                        f.write(body)
                    args = (*args, path)
                env = {"HOME": self.home, "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
                       "HTTPS_PROXY": "http://127.0.0.1:9", **self.env, **(extra[0] if extra else {})}
                args = [a.replace("{home}", self.home) for a in args]
                with tempfile.TemporaryFile("w+") as rows:
                    status, out, peak, _ = measured([VURN, *args], env, stdout=rows)
                    rows.seek(0)
                    listed = rows.read()
                if err is None:
                    self.assertEqual((status, listed), (0, rows_of_s), (name, out[-300:]))
                    if not extra:
                        self.assertEqual(out, "", name)
                    self.assertNotIn("ERROR", out, name)
                    self.assertLess(peak, 256 * mib, name)
                    continue
                self.assertEqual(status, 255, (name, out[-300:]))
                # The dump's lines come beside the one ERROR line.
                errors = [line for line in out.splitlines() if line.startswith("ERROR")]
                self.assertEqual(len(errors), 1, (name, out[-300:]))
                self.assertRegex(errors[0], r"^ERROR .*%s$" % err, name)
                if not extra:
                    self.assertEqual(out, errors[0] + "\n", name)
                self.assertLess(peak, 256 * mib, name)

    @unittest.skipIf(SANITIZED, "no address-space limit fits a sanitized program")
    def test_a_listing_in_a_small_address_space_never_ends_by_a_signal(self):
        # 40 lookups want 32 workers, whose stacks and heaps fill 512 MiB: those that cannot
        # start leave their lookups to those that did.
        # A run may still fail with its one error line, but a limit that let none list its
        # rows would test nothing.
        self.serve(stacks=stacks(("default", ["s%02d" % i for i in range(40)])))
        for command in ("services", "containers"):
            listed = 0
            for run in range(10):
                r = self.vurn(command, env=self.env, preexec=memory_limit(512 << 20))
                self.assertIn(r.status, (0, 255), (command, run, r.err))
                if r.status:
                    self.assertRegex(r.err, r"^ERROR [^\n]*\n$", (command, run))
                else:
                    self.assertEqual(r.out.count("\n"), 41, (command, run, r.out[:300]))
                    listed += 1
            self.assertGreater(listed, 0, command)


class StallTest(PlatformCase):
    """The test tree's program with an idle limit of seconds, its platform API a hostile
    server. The drip's limit is ten of its steps, and shorter than the whole of it."""

    def test_a_stall_ends_the_call_and_a_slow_answer_does_not(self):
        exe = seam_as_vurn(self.home)
        # The stalled handshake has an idle limit ten times its handshake limit:
        # a program that kept its own 10 s would end by the idle limit.
        for name, behave, limit_ms, tls_ms, status, err in (
                ("headers then nothing", head_then_nothing, "1000", "", 255,
                 "nothing sent or received for 1 s\n"),
                ("one byte each 200 ms", drip, "2000", "", 0, ""),
                ("a head line one byte each 200 ms", head_drip(False), "2000", "", 0, ""),
                ("a head line that trickles, then stops", head_drip(True), "2000", "", 255,
                 "nothing sent or received for 2 s\n"),
                ("a TLS handshake that stalls", head_then_nothing, "5000", "500", 255,
                 "tls handshake timeout\n")):
            with self.subTest(name):
                host = Hostile(behave)
                self.addCleanup(host.close)
                url = host.url.replace("http:", "https:") if tls_ms else host.url
                self.serve(regions=[dict(ACCOUNT["regions"][0],
                                         products={"api": url, "app": "{self}"})])
                r = self.vurn("stacks", exe=exe,
                              env=dict(self.env, VURN_TEST_IDLE_LIMIT_MS=limit_ms,
                                       VURN_TEST_TLS_LIMIT_MS=tls_ms))
                self.assertEqual(r.status, status, (name, r.err))
                self.assertTrue(r.err.endswith(err), (name, r.err))
                self.assertEqual(r.err.count("\n"), 1 if err else 0, (name, r.err))


class ServicesTest(PlatformCase):
    def serve(self, layout=BASE, faults=(), latency_ms=0, tls=False):
        super().serve(latency_ms=latency_ms, tls=tls, stacks=layout, faults=list(faults))

    def full_env(self):
        return {"HOME": self.home, "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
                "HTTPS_PROXY": "http://127.0.0.1:9", **self.env}

    def run_into(self, stdout, *args):
        proc = subprocess.run([VURN, *args], stdin=subprocess.DEVNULL, stdout=stdout,
                              stderr=subprocess.PIPE, env=self.full_env(), timeout=60)
        return proc.returncode, proc.stderr.decode()

    def test_a_listing_over_plain_http_and_over_tls(self):
        # scripts/test runs this one with the program on the system's libcurl too.
        for tls in (False, True):
            with self.subTest(tls=tls):
                self.serve(tls=tls)
                r = self.vurn("services", env=self.env)
                self.assertEqual((r.status, r.err), (0, ""))
                self.assertEqual(sorted(line.split()[0] for line in r.out.splitlines()[1:]),
                                 ["Quarry/slate", "default/kiln", "orchard/apple", "orchard/pear"])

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

    @unittest.skipIf(SANITIZED, "the sanitizers' own locks make futex calls")
    def test_an_answer_wakes_its_lookup_once(self):
        # A lookup sleeps once for its answer and is woken once: about two futex calls a
        # request (640 to 690 for 320). A condition variable's third call (and a once flag's)
        # made it four, a second wake for each answer three. With no latency the answers race
        # the waits, and the bound still holds. A lock that two threads want at once makes
        # calls too, as many as the machine's load makes them meet: the calls on the words
        # of locks (a lock's waiter always passes 2) do not count.
        need(shutil.which("strace"), "strace is not installed")
        n = 320
        trace = os.path.join(self.home, "futex.trace")
        call = re.compile(r"\A\d+ +futex\((0x[0-9a-f]+), ([A-Z_|]+), (\d+)")
        for latency_ms in (0, 20):
            self.serve(stacks(("a", ["s%03d" % i for i in range(n)])), latency_ms=latency_ms)
            proc = subprocess.run(["strace", "-f", "-o", trace, "-e", "trace=futex", VURN,
                                   "services", "--no-header"], stdin=subprocess.DEVNULL,
                                  capture_output=True, env=self.full_env(), timeout=60)
            self.assertEqual(proc.returncode, 0, proc.stderr[-500:])
            self.assertEqual(proc.stdout.count(b"\n"), n)
            with open(trace) as f:
                calls = [m.groups() for m in map(call.match, f) if m]
            self.assertTrue(calls, "no futex call traced")
            locks = {word for word, op, value in calls
                     if op == "FUTEX_WAIT_PRIVATE" and value == "2"}
            counted = [word for word, _, _ in calls if word not in locks]
            self.assertLess(len(counted), 2.5 * n,
                            (latency_ms, len(calls), len(locks), proc.stderr[-500:]))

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

    @unittest.skipUnless(LAZY_TLS, NOT_LAZY)
    def test_a_plain_http_listing_sets_up_no_tls(self):
        # Unsealing the store and signing take libcrypto's digest and cipher functions only;
        # libssl, OpenSSL's configuration and its providers wait for a TLS connection. Their
        # set-up was most of a networked command's start-up.
        need(shutil.which("strace"), "strace is not installed")
        self.serve()
        proc = subprocess.run(["strace", "-f", "-e", "trace=openat", VURN, "stacks"],
                              stdin=subprocess.DEVNULL, capture_output=True,
                              env=self.full_env(), timeout=60)
        self.assertEqual(proc.returncode, 0, proc.stderr[-500:])
        self.assertIn(b"orchard", proc.stdout)
        opened = [line for line in proc.stderr.decode().splitlines()
                  if "libssl" in line or "openssl.cnf" in line]
        self.assertEqual(opened, [])

    def test_zz_every_route_of_the_commands_was_hit(self):
        # Named to run last: the fakes of the other tests have written their hits.
        self.assert_routes_hit(ROUTES)


if __name__ == "__main__":
    unittest.main()
