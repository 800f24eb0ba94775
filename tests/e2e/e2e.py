"""Runs the real vurn in a temporary HOME and reports what it did."""
import os
import subprocess
import tempfile
import time
import unittest

VURN = os.environ.get("VURN", "")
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


# What the kernel says when it refuses a namespace, a mount or a system call.
KERNEL_REFUSALS = ("Operation not permitted", "Permission denied", "permission denied",
                   "Function not implemented")


def refused(err, what):
    """For `what` that could not start with `err`: a skip naming the kernel's
    refusal when `err` shows one (no CI machine can change that), else need's
    failure."""
    for line in err.splitlines():
        if any(cause in line for cause in KERNEL_REFUSALS):
            raise unittest.SkipTest("the kernel refuses %s: %s" % (what, line.strip()[-300:]))
    need(False, "%s did not start: %s" % (what, err.strip()[-300:]))


class Run:
    def __init__(self, proc):
        self.status = proc.returncode
        self.out = proc.stdout.decode("utf-8", "replace")
        self.err = proc.stderr.decode("utf-8", "replace")


class Case(unittest.TestCase):
    def setUp(self):
        need(VURN, "VURN is not set")
        self._home = tempfile.TemporaryDirectory()
        self.home = self._home.name

    def tearDown(self):
        self._home.cleanup()

    def vurn(self, *args, exe=None, env=None, stdin=b""):
        # A closed loopback proxy port: a build with a release index fails its
        # update hint at once, without a name lookup.
        full = {"HOME": self.home, "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
                "HTTPS_PROXY": "http://127.0.0.1:9"}
        full.update(env or {})
        proc = subprocess.run([exe or VURN, *args], input=stdin, capture_output=True,
                              env=full, timeout=60)
        return Run(proc)


def start_fake(build, state_path, port_file, *args, env=None):
    """Starts fake-platform with its state file; returns the process and its base URL."""
    proc = subprocess.Popen(
        [os.path.join(build, "tests/fake/fake-platform"), "--state", state_path,
         "--port-file", port_file, *args],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    for _ in range(200):
        if os.path.exists(port_file):
            break
        time.sleep(0.05)
    with open(port_file) as f:
        return proc, "http://127.0.0.1:" + f.read().strip()
