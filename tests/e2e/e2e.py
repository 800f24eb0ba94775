"""Runs the real vurn in a temporary HOME and reports what it did."""
import functools
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

VURN = os.environ.get("VURN", "")
SEAM = os.environ.get("VURN_SEAM", "")
FAKE = os.environ.get("VURN_FAKE") or os.path.join(os.environ.get("VURN_BUILD", ""), "tests", "fake",
                                                    "fake-platform")
# CI installs every peer and builds every target, so there a missing one is a
# failure: a skipped module exits 0 and would count as passed.
IN_CI = os.environ.get("CI", "").lower() not in ("", "0", "false")


def need(condition, reason):
    """Goes on when `condition` holds; else fails in a CI run and skips elsewhere."""
    if condition:
        return
    if IN_CI:
        raise AssertionError("needed in a CI run: " + reason)
    raise unittest.SkipTest(reason)


def seam_as_vurn(directory):
    """The test tree's copy of the program as `vurn` in `directory`, where the
    program's own name (and so its store) is kept; copied once."""
    need(SEAM, "VURN_SEAM is not set")
    exe = os.path.join(directory, "vurn")
    if not os.path.exists(exe):
        shutil.copyfile(SEAM, exe)
        os.chmod(exe, 0o755)
    return exe


# The kernel's refusals these tests meet, as the tools they run report them
# on a line of their own: the system call, and its errno.
KERNEL_REFUSALS = (
    (re.compile(r"unshare: unshare failed: Operation not permitted"), "unshare(2)", "EPERM"),
    (re.compile(r"unshare: unshare failed: Function not implemented"), "unshare(2)", "ENOSYS"),
    (re.compile(r"mount: .+: permission denied\."), "mount(2)", "EPERM"),
    (re.compile(r"cannot clone: Operation not permitted"), "clone(2)", "EPERM"),
)
# Where a skip names one, it counts in CI too: no CI machine can change that.
REFUSAL_SKIP = "the kernel refuses "


def refused(err, what):
    """For `what` that could not start with `err`: a skip naming the kernel's
    refusal when a line of `err` is one, else need's failure."""
    for line in err.splitlines():
        for pattern, call, errno in KERNEL_REFUSALS:
            if pattern.fullmatch(line.strip()):
                raise unittest.SkipTest("%s%s: %s fails with %s" % (REFUSAL_SKIP, what, call, errno))
    need(False, "%s did not start: %s" % (what, err.strip()[-300:]))


@functools.cache
def allowed_skips():
    """The names tests/skips.txt allows to skip in a CI run."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "skips.txt")
    with open(path) as f:
        return {line.split()[0] for line in f if line.strip() and not line.startswith("#")}


class SkipsFailInCi:
    """Stands for a test result in a CI run: a skip of a test that
    tests/skips.txt does not name, nor the kernel refused, is a failure."""

    def __init__(self, result, allowed):
        self._result = result
        self._allowed = allowed

    def __getattr__(self, name):
        return getattr(self._result, name)

    def addSkip(self, test, reason):
        whole = getattr(test, "test_case", test)  # a subtest's test
        if whole.id() in self._allowed or reason.startswith(REFUSAL_SKIP):
            self._result.addSkip(test, reason)
            return
        try:
            raise AssertionError("a skip in a CI run, and tests/skips.txt does not name "
                                 "this test: " + reason)
        except AssertionError:
            self._result.addFailure(test, sys.exc_info())


# Query names whose values the program never shows, beyond the token, secret
# and password ones: signed links, credentials and API keys.
SECRET_QUERY_NAMES = ("signature", "sig", "X-Amz-Signature", "X-Amz-Credential", "api_key",
                      "apikey", "key", "access_key", "auth", "passwd", "pwd", "credential",
                      "token")


class Run:
    def __init__(self, proc):
        self.status = proc.returncode
        self.out = proc.stdout.decode("utf-8", "replace")
        self.err = proc.stderr.decode("utf-8", "replace")


class Case(unittest.TestCase):
    def run(self, result=None):
        if IN_CI and result is not None:
            result = SkipsFailInCi(result, allowed_skips())
        return super().run(result)

    def setUp(self):
        need(VURN, "VURN is not set")
        self._home = tempfile.TemporaryDirectory()
        self.home = self._home.name

    def tearDown(self):
        self._home.cleanup()

    def vurn(self, *args, exe=None, env=None, stdin=b"", preexec=None):
        # A closed loopback proxy port: a build with a release index fails its
        # update hint at once, without a name lookup.
        full = {"HOME": self.home, "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
                "HTTPS_PROXY": "http://127.0.0.1:9"}
        full.update(env or {})
        proc = subprocess.run([exe or VURN, *args], input=stdin, capture_output=True,
                              env=full, timeout=60, preexec_fn=preexec)
        return Run(proc)


class Fake:
    """One fake-platform program (of VURN_BUILD, or of `build`) with a state file and its
    recorder: the one way the tests and benchmarks start it. Without `record` it keeps no
    requests (stop returns none): a benchmark's hundreds of thousands took the fake some 60
    microseconds each to write out at its stop, past the 20 s it is given."""

    def __init__(self, state, latency_ms=0, port=0, tls=False, args=(), build=None, record=True):
        self.dir = tempfile.mkdtemp(prefix="vurn-fake-e2e-")
        # With tls, clients trust the fake through SSL_CERT_FILE naming self.ca.
        self.ca = os.path.join(self.dir, "tls", "ca.pem") if tls else ""
        tls_args = ["--tls-dir", os.path.dirname(self.ca)] if tls else []
        with open(os.path.join(self.dir, "state.json"), "w") as f:
            json.dump(state, f)
        port_file = os.path.join(self.dir, "port")
        self.requests_file = os.path.join(self.dir, "requests")
        exe = os.path.join(build, "tests", "fake", "fake-platform") if build else FAKE
        self.proc = subprocess.Popen(
            [exe, "--port", str(port), "--port-file", port_file, "--latency-ms", str(latency_ms),
             "--state", os.path.join(self.dir, "state.json"),
             *(["--requests-file", self.requests_file] if record else []),
             "--stats-file", os.path.join(self.dir, "stats"), *tls_args, *args],
            stdout=subprocess.DEVNULL)
        # The fake writes the port file (by a rename) once it listens. Waiting ends
        # with the file or with the fake: a large state under the sanitizers on a
        # loaded machine takes well over any few seconds, and the bound only keeps
        # a hung fake from hanging the run (and holding the runner's output open).
        deadline = time.monotonic() + 600
        while not os.path.exists(port_file):
            if self.proc.poll() is not None or time.monotonic() > deadline:
                self.proc.kill()
                self.proc.wait()
                shutil.rmtree(self.dir, ignore_errors=True)
                raise RuntimeError("fake-platform did not listen (status %s)" % self.proc.returncode)
            time.sleep(0.02)
        with open(port_file) as f:
            self.port = int(f.read().strip())
        self.url = "%s://127.0.0.1:%d" % ("https" if tls else "http", self.port)

    def stop(self):
        """Stops the fake once and returns its requests."""
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            self.proc.wait(timeout=20)
        reqs = []
        if os.path.exists(self.requests_file):
            with open(self.requests_file) as f:
                reqs = [json.loads(line) for line in f if line.strip()]
        return reqs

    def requests_so_far(self):
        """The requests until now, the fake still serving."""
        if os.path.exists(self.requests_file):
            os.unlink(self.requests_file)
        self.proc.send_signal(signal.SIGUSR1)
        # The fake replaces the file whole; a loaded sanitizer run may take long.
        deadline = time.monotonic() + 60
        while not os.path.exists(self.requests_file) and time.monotonic() < deadline:
            time.sleep(0.01)
        with open(self.requests_file) as f:
            return [json.loads(line) for line in f if line.strip()]

    def cleanup(self):
        self.stop()
        shutil.rmtree(self.dir, ignore_errors=True)


class Hostile:
    """A server on 127.0.0.1 the fakes cannot play: each connection's request
    head is read, then `behave(sock)` writes what it likes; the connection
    closes when it returns, or when the server closes. Each connection has a
    thread of its own."""

    def __init__(self, behave):
        self._srv = socket.create_server(("127.0.0.1", 0))
        self.url = "http://127.0.0.1:%d" % self._srv.getsockname()[1]
        self.closed = threading.Event()
        self._behave = behave
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while not self.closed.is_set():
            try:
                conn, _ = self._srv.accept()
            except OSError:
                return
            threading.Thread(target=self._serve, args=(conn,), daemon=True).start()

    def _serve(self, conn):
        try:
            head = b""
            while b"\r\n\r\n" not in head:
                got = conn.recv(65536)
                if not got:
                    return
                head += got
            # A behaviour that answers by the request says so with `with_head`.
            if getattr(self._behave, "with_head", False):
                self._behave(conn, head)
            else:
                self._behave(conn)
        except OSError:
            pass
        finally:
            conn.close()

    def close(self):
        self.closed.set()
        self._srv.close()


def endless_json(conn):
    """A 200 whose chunked JSON string never ends."""
    conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                 b"Transfer-Encoding: chunked\r\n\r\n9\r\n{\"name\":\"\r\n")
    chunk = b"10000\r\n" + b"x" * 65536 + b"\r\n"
    while True:
        conn.sendall(chunk)


# Only a program on the project's own libcurl loads OpenSSL at its first call;
# one on the system's libcurl links it at start, and names these tests skipped.
LAZY_TLS = os.environ.get("VURN_LAZY_TLS") == "1"
NOT_LAZY = "OpenSSL is linked at start here (a build on the system's libcurl)"

# The sanitizers reserve terabytes of address space at start, so a program
# built with them cannot run under any address-space limit a test sets.
SANITIZED = os.environ.get("VURN_SANITIZED") == "1"


def memory_limit(size):
    """A preexec_fn that caps the child's address space at `size` bytes."""
    import resource

    def limit():
        resource.setrlimit(resource.RLIMIT_AS, (size, size))
    return limit



def measured(args, env, limit=None, stdout=subprocess.DEVNULL):
    """Runs `args`, within an address space of `limit` bytes if given: its status, standard
    error, and peak resident size (bytes) and CPU time (seconds) as the kernel counted them for
    it. GNU time starts it: a child of this process would count the pages it was forked with
    (the answers a test holds) in its peak. Its standard output goes to `stdout`."""
    with tempfile.NamedTemporaryFile("r") as usage:
        proc = subprocess.run(["/usr/bin/time", "-f", "%M %U %S", "-o", usage.name, *args],
                              env=env, stdin=subprocess.DEVNULL, stdout=stdout,
                              stderr=subprocess.PIPE, timeout=120,
                              preexec_fn=memory_limit(limit) if limit else None)
        fields = usage.read().split()
    # A command ended by a signal has the signal's line first.
    peak, user, system = fields[-3:]
    status = proc.returncode
    if any(f == "signal" for f in fields):
        status = -int(fields[fields.index("signal") + 1])
    return (status, proc.stderr.decode("utf-8", "replace"), int(peak) * 1024,
            float(user) + float(system))
