"""The update hint and `upgrade` against a download host on 127.0.0.1.

They run the test tree's copy of vurn, the one build that takes its release
index address from VURN_TEST_REPO_CONFIG_URL; the program users get reads no
such variable (see test_main_program_ignores_the_override).
"""
import json
import os
import re
import select
import shutil
import signal
import stat
import subprocess
import tempfile
import time
import unittest

from download_host import Host, make_ca
from e2e import LAZY_TLS, NOT_LAZY, VURN, Case, need, refused

SEAM = os.environ.get("VURN_SEAM", "")
STAND_IN = os.environ.get("VURN_STAND_IN", "")
INDEX = "/vurn/versions.json"
HINT = ("vurn 0.7.1 is now available (current: 0.5.6). "
        "Use '%s upgrade' to upgrade to latest version.\n")
NOBODY = 65534
# The update hint's wait where the lookup must end first: a fresh process's
# TLS load and two requests, which sanitizers and a parallel run stretch
# past the program's 500 ms. Only the host that never answers keeps those.
HINT_WAIT_MS = "60000"


def setUpModule():
    global CERTS, CA, OTHER, SEAM, RELEASE, STAND_IN_BYTES
    CERTS = tempfile.TemporaryDirectory()
    CA = make_ca(CERTS.name, "trusted")
    OTHER = make_ca(CERTS.name, "other")
    # Every case copies the program several times: without its debug
    # sections it is a tenth of the size and runs the same.
    if SEAM and shutil.which("objcopy"):
        small = os.path.join(CERTS.name, "vurn-seam")
        if subprocess.run(["objcopy", "--strip-debug", SEAM, small]).returncode == 0:
            SEAM = small
    # The newer release: a small program that answers "version" as vurn does.
    RELEASE = STAND_IN_BYTES = b""
    if STAND_IN:
        with open(STAND_IN, "rb") as f:
            STAND_IN_BYTES = f.read()
        RELEASE = STAND_IN_BYTES + b"\0new release"


def tearDownModule():
    CERTS.cleanup()


def patched(data, offset, value):
    b = bytearray(data)
    b[offset] = value
    return bytes(b)


class ReleaseCase(Case):
    def setUp(self):
        super().setUp()
        need(SEAM, "VURN_SEAM is not set")
        need(RELEASE, "VURN_STAND_IN is not set")
        self.root = tempfile.mkdtemp()
        os.chmod(self.root, 0o755)
        self.bin = os.path.join(self.root, "bin")
        self.tmp = os.path.join(self.root, "tmp")
        os.mkdir(self.bin)
        os.mkdir(self.tmp)
        self.exe = os.path.join(self.bin, "vurn")
        shutil.copyfile(SEAM, self.exe)
        os.chmod(self.exe, 0o755)
        with open(SEAM, "rb") as f:
            self.old = f.read()
        self.release = RELEASE
        self.host = Host(CA[1], CA[2])
        self.addCleanup(self.host.close)
        self.index()
        self.version("0.7.1\n")
        self.serve_exe("file", self.release)

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)
        super().tearDown()

    def index(self, template=None, tracks=("beta", "nightly"), host=None):
        host = host or self.host
        template = template or host.url("/r/{{.track}}/{{ .version }}/{{.os}}-{{.arch}}")
        body = json.dumps({"url-template": template,
                           "release-tracks": {t: {} for t in tracks}}).encode()
        self.host.routes[INDEX] = ("file", body)

    def version(self, text, track="beta", ver="latest", kind="file"):
        self.host.routes["/r/%s/%s/linux-amd64.version" % (track, ver)] = (kind, text.encode())

    def serve_exe(self, kind, data, track="beta", ver="latest"):
        self.host.routes["/r/%s/%s/linux-amd64" % (track, ver)] = (kind, data)

    def run_seam(self, *args, exe=None, env=None, preexec=None):
        full = {"HOME": self.home, "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
                "VURN_TEST_REPO_CONFIG_URL": self.host.url(INDEX),
                "VURN_TEST_HINT_LIMIT_MS": HINT_WAIT_MS,
                # A first TLS use on a loaded machine outlasts the program's 10 s.
                "VURN_TEST_TLS_LIMIT_MS": "60000",
                "SSL_CERT_FILE": CA[0], "TMPDIR": self.tmp}
        full.update(env or {})
        proc = subprocess.run([exe or self.exe, *args], capture_output=True, env=full,
                              timeout=60, preexec_fn=preexec)
        return type("Run", (), {"status": proc.returncode,
                                "out": proc.stdout.decode("utf-8", "replace"),
                                "err": proc.stderr.decode("utf-8", "replace")})

    def exe_requests(self):
        return [p for p in self.host.requests if not p.endswith((".version", ".json"))]

    def listing(self):
        return sorted(os.listdir(self.bin)), sorted(os.listdir(self.tmp))

    def exe_bytes(self):
        with open(self.exe, "rb") as f:
            return f.read()


class HintTest(ReleaseCase):
    def test_newer_release_is_hinted_after_any_command(self):
        r = self.run_seam("version")
        self.assertEqual(r.status, 0)
        self.assertTrue(r.out.startswith("vurn version BETA 0.5.6 "), r.out)
        self.assertEqual(r.err, HINT % "vurn")

        link = os.path.join(self.bin, "vk")
        os.symlink(self.exe, link)
        self.assertEqual(self.run_seam("version", exe=link).err, HINT % "vk")

        r = self.run_seam("info")
        self.assertEqual(r.status, 255)
        self.assertRegex(r.err, r"\AERROR [^\n]+\n" + re.escape(HINT % "vurn") + r"\Z")

    def test_no_hint(self):
        cases = [
            ("same version", lambda: self.version("0.5.6\n"), ["version"], True),
            ("track not in index", lambda: self.index(tracks=("nightly",)), ["version"], False),
            ("after upgrade", lambda: self.version("0.5.6"), ["upgrade"], True),
            ("completion", lambda: None, ["--generate-bash-completion"], False),
        ]
        for name, arrange, args, asks_version in cases:
            with self.subTest(name):
                self.setUp_routes()
                arrange()
                self.host.requests.clear()
                r = self.run_seam(*args)
                self.assertEqual(r.err, "", name)
                asked = any(p.endswith(".version") for p in self.host.requests)
                self.assertEqual(asked, asks_version, (name, self.host.requests))

    def setUp_routes(self):
        self.index()
        self.version("0.7.1\n")

    def test_a_host_that_never_answers_costs_half_a_second(self):
        self.version("", kind="hang")
        own = {"VURN_TEST_HINT_LIMIT_MS": ""}  # the program's own 500 ms
        start = time.monotonic()
        r = self.run_seam("version", env=own)
        self.assertGreaterEqual(time.monotonic() - start, 0.5)
        self.assertLess(time.monotonic() - start, 10)
        self.assertEqual(r.err, "")
        r = self.run_seam("version", env=dict(own, VELKDEBUG="1"))
        self.assertRegex(r.err, r'msg="fetch version error" error="timeout for 500ms"')

    def test_refused_lookups_stay_silent(self):
        plain = Host()
        self.addCleanup(plain.close)
        untrusted = Host(OTHER[1], OTHER[2])
        self.addCleanup(untrusted.close)
        untrusted.routes[INDEX] = self.host.routes[INDEX]
        cases = [
            ("untrusted certificate", lambda: None, {"VURN_TEST_REPO_CONFIG_URL": untrusted.url(INDEX)}),
            ("http template", lambda: self.index(template=plain.url("/r/{{.track}}")), {}),
            ("redirect to http",
             lambda: self.version(plain.url("/r/beta/latest/linux-amd64.version"), kind="redirect"), {}),
            ("index over 64 KiB",
             lambda: self.host.routes.__setitem__(INDEX, ("file", b" " * 65537 + b"{}")), {}),
        ]
        for name, arrange, env in cases:
            with self.subTest(name):
                self.setUp_routes()
                arrange()
                plain.requests.clear()
                self.assertEqual(self.run_seam("version", env=env).err, "", name)
                r = self.run_seam("version", env=dict(env, VELKDEBUG="1"))
                self.assertIn('msg="fetch version error"', r.err, name)
                self.assertNotIn("is now available", r.err, name)
                self.assertEqual(plain.requests, [], name)

    def test_main_program_ignores_the_override(self):
        r = self.run_seam("version", exe=VURN, env={"VELKDEBUG": "1"})
        self.assertEqual(r.status, 0)
        self.assertEqual(self.host.requests, [])
        self.assertIn("no release index is configured in this build", r.err)


class UpgradeTest(ReleaseCase):
    def assert_installed(self, r, text):
        self.assertEqual(r.status, 0, r.err)
        self.assertIn("Downloading: ", r.out)
        self.assertTrue(r.out.endswith("program vurn updated to '%s'\n" % text), repr(r.out))
        self.assertEqual(self.exe_bytes(), self.release)
        self.assertEqual(stat.S_IMODE(os.stat(self.exe).st_mode), 0o755)

    def test_installs_a_newer_release(self):
        self.version("0.6.2\n")
        r = self.run_seam("upgrade")
        self.assert_installed(r, "0.6.2\n")
        self.assertEqual(self.listing(), (["vurn"], []))
        self.assertTrue(self.run_seam("version").out.startswith("vurn version "))

    def test_temporary_directory_on_another_file_system(self):
        need(os.geteuid() == 0 and shutil.which("unshare"), "mounting a tmpfs needs root and unshare")
        self.version("0.6.2\n")
        script = 'mount -t tmpfs none "$TMPDIR" || exit 99; exec "$@"'
        r = self.run_seam("--mount", "sh", "-c", script, "sh", self.exe, "upgrade", exe="unshare")
        if r.status == 99 or "unshare failed" in r.err:
            refused(r.err, "a private mount")
        self.assert_installed(r, "0.6.2\n")
        self.assertEqual(self.listing(), (["vurn"], []))

    def test_keep_leaves_the_old_program_beside_it(self):
        self.version("0.6.2\n")
        self.assert_installed(self.run_seam("upgrade", "--keep"), "0.6.2\n")
        backups = [n for n in os.listdir(self.bin) if n != "vurn"]
        self.assertEqual(len(backups), 1)
        self.assertRegex(backups[0], r"\Avurn\.\d{4}-\d\d-\d\d-\d{6}\Z")
        backup = os.path.join(self.bin, backups[0])
        with open(backup, "rb") as f:
            self.assertEqual(f.read(), self.old)
        self.assertEqual(stat.S_IMODE(os.stat(backup).st_mode), 0o755)

    def test_up_to_date_changes_nothing(self):
        cases = [
            ("same version", "0.5.6\n", []),
            ("build track in capitals", "0.5.6\n", ["--release-track", "BETA"]),
            ("track not in index", "0.7.1\n", ["--release-track", "stable"]),
            ("track not in index, forced", "0.7.1\n", ["--release-track", "stable", "--force"]),
        ]
        for name, text, args in cases:
            with self.subTest(name):
                self.version(text)
                self.host.requests.clear()
                before = os.stat(self.exe), self.listing()
                r = self.run_seam("upgrade", *args)
                self.assertEqual((r.status, r.out, r.err), (0, "vurn is up to date.\n", ""), name)
                after = os.stat(self.exe), self.listing()
                self.assertEqual((before[0].st_ino, before[0].st_mtime_ns, before[1]),
                                 (after[0].st_ino, after[0].st_mtime_ns, after[1]), name)
                self.assertEqual(self.exe_requests(), [], name)

    def test_other_track_installs_even_an_older_release(self):
        self.version("0.4.0\n", track="nightly")
        self.serve_exe("file", self.release, track="nightly")
        self.assert_installed(self.run_seam("upgrade", "--release-track", "nightly"), "0.4.0\n")

    def test_target_version(self):
        self.version("1.2\n", ver="1.2")
        self.serve_exe("file", self.release, ver="1.2")
        r = self.run_seam("upgrade", "--target-version", "1.2")
        self.assertIn("/r/beta/1.2/linux-amd64.version", self.host.requests)
        self.assert_installed(r, "1.2\n")
        shutil.copyfile(SEAM, self.exe)  # the stand-in answers anything with 0
        for bad in ("x", "1.2 ", "1.2\n"):
            with self.subTest(bad):
                r = self.run_seam("upgrade", "--target-version", bad)
                self.assertEqual((r.status, r.err), (255, "ERROR fail to upgrade: bad version format\n"))

    def test_template_with_other_actions(self):
        for action in ("{{.nope}}", "{{if .os}}x{{end}}"):
            with self.subTest(action):
                self.index(template=self.host.url("/r/" + action))
                r = self.run_seam("upgrade")
                self.assertEqual(r.status, 255)
                self.assertTrue(r.err.startswith("ERROR fail to parse url template"), r.err)

    def test_refused_downloads_leave_the_program_alone(self):
        elf32 = patched(self.release, 4, 1)
        aarch64 = patched(self.release, 18, 183)
        with open(shutil.which("true"), "rb") as f:
            true = f.read()
        cases = [
            ("404", "404", b"", "ERROR fail to upgrade vurn: 404 Not Found\n"),
            ("shorter than declared", "short", self.release, None),
            ("longer than declared", "long", self.release, None),
            ("empty file", "file", b"", None),
            ("shell script", "file", b"#!/bin/sh\necho owned\n", None),
            ("32-bit ELF", "file", elf32, None),
            ("ELF for another machine", "file", aarch64, None),
            ("ELF header and zeros", "file", self.release[:64] + bytes(len(self.release) - 64),
             None),
            ("another program", "file", true, None),
        ]
        for data, want in ((elf32, "ELF32"), (aarch64, "AArch64")):
            self.assertIn(want, self.readelf(data))
        self.version("0.6.2\n")
        for name, kind, data, want in cases:
            with self.subTest(name):
                self.serve_exe(kind, data)
                r = self.run_seam("upgrade")
                self.assertEqual(r.status, 255, name)
                if want:
                    self.assertEqual(r.err, want, name)
                else:
                    self.assertTrue(r.err.startswith("ERROR fail to upgrade vurn: "), (name, r.err))
                self.assertEqual(self.exe_bytes(), self.old, name)
                self.assertEqual(self.listing(), (["vurn"], []), name)

    def leftovers(self):
        """Kills and names the processes still running as the program, which, once the
        upgrade has ended, can only be what a download's check started."""
        found = []
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open("/proc/%s/cmdline" % pid, "rb") as f:
                    args = f.read().split(b"\0")
            except OSError:
                continue
            if args[0] == self.exe.encode():
                found.append(int(pid))
                try:
                    os.kill(int(pid), signal.SIGKILL)
                except OSError:
                    pass
        return found

    def test_a_check_that_leaves_processes_is_refused_and_they_are_ended(self):
        cases = [
            ("a forked child that closes its output and sleeps", "fork-close"),
            ("a setsid child with its output on /dev/null", "setsid-null"),
            ("a forked child that keeps the pipe open", "fork-pipe"),
        ]
        self.version("0.6.2\n")
        for name, mode in cases:
            with self.subTest(name):
                self.serve_exe("file", STAND_IN_BYTES + b"\0mode:" + mode.encode())
                # What is left after the program ended gets a second, so the
                # limit is only the allowance for the program's answer.
                r = self.run_seam("upgrade", env={"VURN_TEST_CHECK_LIMIT_MS": "60000"})
                self.assertEqual(self.leftovers(), [], name)
                self.assertEqual((r.status, r.err), (255, "ERROR fail to upgrade vurn: the download "
                                                          "left processes running after \"version\"\n"),
                                 name)
                self.assertEqual(self.exe_bytes(), self.old, name)
                self.assertEqual(self.listing(), (["vurn"], []), name)

    def test_a_missing_temporary_directory_does_not_matter(self):
        self.version("0.6.2\n")
        r = self.run_seam("upgrade", env={"TMPDIR": os.path.join(self.root, "missing")})
        self.assert_installed(r, "0.6.2\n")
        self.assertEqual(self.listing(), (["vurn"], []))

    def test_download_without_a_declared_length_installs(self):
        self.version("0.6.2\n")
        self.serve_exe("nolength", self.release)
        r = self.run_seam("upgrade")
        self.assertEqual((r.status, r.out), (0, "program vurn updated to '0.6.2\n'\n"), r.err)
        self.assertEqual(self.exe_bytes(), self.release)
        self.assertEqual(stat.S_IMODE(os.stat(self.exe).st_mode), 0o755)
        self.assertEqual(self.listing(), (["vurn"], []))

    def test_a_download_that_stops_short_ends_at_the_idle_limit(self):
        # The limit is every request's, and the first waits for its answer
        # through a connect, a TLS handshake and the TLS library's load, which
        # sanitizers and a parallel run stretch past a second: ten of them
        # leave the stall alone to reach it.
        self.version("0.6.2\n")
        self.serve_exe("stall", self.release)
        r = self.run_seam("upgrade", env={"VURN_TEST_IDLE_LIMIT_MS": "10000"})
        self.assertEqual(r.status, 255, r.err)
        self.assertRegex(r.err, r"\AERROR fail to upgrade vurn: [^\n]*nothing sent or received "
                                r"for 10 s\n\Z")
        self.assertEqual(self.exe_bytes(), self.old)
        self.assertEqual(self.listing(), (["vurn"], []))

    def test_signals_during_the_download_leave_nothing(self):
        self.version("0.6.2\n")
        self.serve_exe("stall", self.release)
        full = {"HOME": self.home, "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
                "VURN_TEST_REPO_CONFIG_URL": self.host.url(INDEX),
                "SSL_CERT_FILE": CA[0], "TMPDIR": self.tmp}
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            with self.subTest(sig.name):
                proc = subprocess.Popen([self.exe, "upgrade"], env=full, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
                try:
                    self.wait_for_download()
                finally:
                    proc.send_signal(sig)
                    proc.wait(timeout=60)
                self.assertEqual(proc.returncode, -sig)
                self.assertEqual(self.listing(), (["vurn"], []))
                self.assertEqual(self.exe_bytes(), self.old)

    def marked(self, marker):
        """The live processes whose name begins with `marker`, which only a download's
        check gives them."""
        found = []
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open("/proc/%s/stat" % pid) as f:
                    stat = f.read()
            except OSError:
                continue
            name, state = stat[stat.find("(") + 1:stat.rfind(")")], stat[stat.rfind(")") + 2:][:1]
            if name.startswith(marker) and state != "Z":
                found.append((int(pid), name))
        return found

    def test_signals_during_the_check_leave_nothing_running(self):
        full = {"HOME": self.home, "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
                "VURN_TEST_REPO_CONFIG_URL": self.host.url(INDEX),
                "SSL_CERT_FILE": CA[0], "TMPDIR": self.tmp}
        self.version("0.6.2\n")
        # The detached one is a grandchild in a session of its own, the
        # regrouped one a child in a group of its own; both sleep for ever
        # while the check's program waits 4 s before it answers.
        for mode in ("detach", "regroup"):
            for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGUSR1,
                        signal.SIGALRM):
                with self.subTest(mode=mode, sig=sig.name):
                    marker = "vk%d%s%d" % (os.getpid() % 100000, mode[0], sig)
                    self.serve_exe("file", STAND_IN_BYTES + b"\0mode:%s:%s" % (mode.encode(),
                                                                              marker.encode()))
                    ready = self.ready_fifo(marker)
                    proc = subprocess.Popen([self.exe, "upgrade"], env=full, cwd=self.root,
                                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                    try:
                        self.wait_ready(ready, "the check never started")
                    finally:
                        proc.send_signal(sig)
                        proc.wait(timeout=60)
                    left = self.marked(marker)
                    for pid, _ in left:
                        os.kill(pid, signal.SIGKILL)
                    self.assertEqual(proc.returncode, -sig)
                    self.assertEqual(left, [], "processes of the check outlived the upgrade")
                    self.assertEqual(self.exe_bytes(), self.old)
                    self.assertEqual(self.listing(), (["vurn"], []))

    def ready_fifo(self, marker):
        """The read end of the FIFO the check's sleeper named `marker` writes once it
        runs (the program is started in self.root); closed with the case."""
        path = os.path.join(self.root, marker + ".ready")
        os.mkfifo(path, 0o600)
        fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
        self.addCleanup(os.close, fd)
        return fd

    def wait_ready(self, fd, what):
        """Waits up to 60 s for the sleeper's line on `fd`. No writer has opened the
        FIFO yet, so it shows no hang-up: the wait is for the line itself."""
        ready, _, _ = select.select([fd], [], [], 60)
        self.assertTrue(ready, what)
        self.assertEqual(os.read(fd, 16), b"z\n", what)

    def wait_gone(self, pids, what):
        """Waits up to 60 s in all, each on its pidfd, for the processes `pids` to end."""
        end = time.monotonic() + 60
        for pid in pids:
            try:
                fd = os.pidfd_open(pid)
            except ProcessLookupError:
                continue
            try:
                ready, _, _ = select.select([fd], [], [], max(0, end - time.monotonic()))
                self.assertTrue(ready, "%s: %d" % (what, pid))
            finally:
                os.close(fd)

    def wait_for_download(self):
        half = len(self.release) // 2
        end = time.time() + 60
        while time.time() < end:
            for name in os.listdir(self.bin):
                if ".download-" in name and os.stat(os.path.join(self.bin, name)).st_size >= half:
                    return
            time.sleep(0.05)
        self.fail("the download never reached half its length: %s" % os.listdir(self.bin))

    def test_an_upgrade_killed_outright_leaves_nothing_after_the_next(self):
        full = {"HOME": self.home, "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
                "VURN_TEST_REPO_CONFIG_URL": self.host.url(INDEX),
                "SSL_CERT_FILE": CA[0], "TMPDIR": self.tmp}
        self.version("0.6.2\n")
        # During the download: its file and the backup stay behind.
        self.serve_exe("stall", self.release)
        proc = subprocess.Popen([self.exe, "upgrade"], env=full, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        try:
            self.wait_for_download()
        finally:
            proc.kill()
            proc.wait(timeout=60)
        self.assertEqual(len(self.listing()[0]), 3, "the backup and the download are left")
        # During a check whose leader never answers and whose detached
        # grandchild sleeps: the leader ends with the upgrade, the grandchild
        # and the check's home are the next upgrade's to sweep.
        marker = "vk%dh" % (os.getpid() % 100000)
        self.serve_exe("file", STAND_IN_BYTES + b"\0mode:hang:" + marker.encode())
        ready = self.ready_fifo(marker)
        proc = subprocess.Popen([self.exe, "upgrade"], env=full, cwd=self.root,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            self.wait_ready(ready, "the check never started")
        finally:
            proc.kill()
            proc.wait(timeout=60)
        try:
            self.wait_gone([pid for pid, n in self.marked(marker) if n == marker],
                           "the check's leader outlived the upgrade")
            # Nothing holds them now; the sweep takes them once an hour old.
            self.age_leftovers()
            self.serve_exe("file", self.release)
            self.assert_installed(self.run_seam("upgrade"), "0.6.2\n")
            self.assertEqual(self.marked(marker), [], "the grandchild outlived the next upgrade")
        finally:
            for pid, _ in self.marked(marker):
                os.kill(pid, signal.SIGKILL)
        self.assertEqual(self.listing(), (["vurn"], []))

    def test_a_file_size_limit_is_an_error_that_leaves_the_program_alone(self):
        self.version("0.6.2\n")
        import resource

        def one_mib():
            resource.setrlimit(resource.RLIMIT_FSIZE, (1 << 20, 1 << 20))
        r = self.run_seam("upgrade", preexec=one_mib)
        self.assertEqual(r.status, 255, r.err)
        self.assertTrue(r.err.startswith("ERROR ") and "File too large" in r.err, r.err)
        self.assertEqual(self.exe_bytes(), self.old)
        self.assertEqual(self.listing(), (["vurn"], []))

    def age_leftovers(self, names=None):
        """Sets the last write of what is beside the program two hours back."""
        then = time.time() - 7200
        for name in names or os.listdir(self.bin):
            if name != "vurn":
                os.utime(os.path.join(self.bin, name), (then, then), follow_symlinks=False)

    def test_a_killed_upgrades_download_is_removed_by_the_next(self):
        self.version("0.6.2\n")
        stale = os.path.join(self.bin, ".vurn.download-0000abcd0000abcd")
        young = os.path.join(self.bin, ".vurn.download-0000beef0000beef")
        for path in (stale, young):
            with open(path, "wb") as f:
                f.write(self.release[:4096])
        self.age_leftovers([os.path.basename(stale)])
        self.assert_installed(self.run_seam("upgrade"), "0.6.2\n")
        # A young one may be another host's upgrade on a shared folder.
        self.assertEqual(self.listing(), (sorted(["vurn", os.path.basename(young)]), []))

    def stamp_env(self):
        """The backup's clock fixed, and the stamp name it gives."""
        env = {"VURN_TEST_BACKUP_CLOCK": "1488723930", "TZ": "UTC"}
        return env, "vurn.2017-03-05-142530"

    def test_a_stamp_name_that_cannot_be_taken_ends_the_upgrade_before_any_fetch(self):
        env, stamp = self.stamp_env()
        self.version("0.6.2\n")
        for keep in ([], ["--keep"]):
            for name, make in (("a folder", lambda p: os.mkdir(p)),
                               ("a link", lambda p: os.symlink("/etc/hostname", p))):
                with self.subTest(name=name, keep=keep):
                    path = os.path.join(self.bin, stamp)
                    make(path)
                    self.host.requests.clear()
                    r = self.run_seam("upgrade", *keep, env=env)
                    self.assertEqual((r.status, r.err), (
                        255, "ERROR fail to create backup for upgrade: rename %s: File exists\n"
                        % path))
                    self.assertEqual(self.exe_requests(), [], "nothing fetched")
                    self.assertEqual(self.exe_bytes(), self.old)
                    self.assertEqual(self.listing(), (["vurn", stamp], []))
                    if os.path.islink(path):
                        os.remove(path)
                    else:
                        os.rmdir(path)

    def traced(self, tracing, env):
        """An upgrade under strace with `tracing` (its options before the program)."""
        strace = shutil.which("strace")
        need(strace, "no strace to stop the upgrade at one of its calls")
        r = self.run_seam("-f", "-qq", *tracing, self.exe, "upgrade", exe=strace, env=env)
        if "PTRACE" in r.err or "ptrace" in r.err:
            need(False, "tracing is refused: " + r.err.strip()[-300:])
        return r

    def nth_call(self, log, names, holds, last=False):
        """(name, n): the first (or last) call of `names` whose line `holds`, as the n-th call
        of that name by the process that made it, counted from 1, in a log of `strace -f`."""
        with open(log) as f:
            lines = [(p, call.split("(", 1)[0], call)
                     for p, call in (line.split(None, 1) for line in f if " " in line)]
        hits = [(p, name, call) for p, name, call in lines if name in names and holds(call)]
        self.assertTrue(hits, "no such call in the log")
        pid, name, call = hits[-1 if last else 0]
        same = [c for p, n, c in lines if (p, n) == (pid, name)]
        return name, same.index(call) + 1

    def test_the_stamp_copy_stays_only_while_a_restore_may_need_it(self):
        # The calls the upgrade makes, once, so that the runs below stop it at one of them.
        env, stamp = self.stamp_env()
        self.version("0.6.2\n")
        log = os.path.join(self.root, "calls")
        renames, unlinks = ("rename", "renameat", "renameat2"), ("unlink", "unlinkat")
        r = self.traced(["-o", log, "-e", "trace=" + ",".join(renames + unlinks)], env)
        self.assert_installed(r, "0.6.2\n")
        self.assertEqual(self.listing(), (["vurn"], []))
        # The install's rename over the program, which comes after the stamp rename; the
        # removal of the stamp copy, back under a name of the scheme by then.
        install = self.nth_call(log, renames, lambda c: re.search(r'"(%s)?vurn"' % re.escape(
            self.bin + "/"), c.split(",", 2)[-1]))
        with open(log) as f:
            back = re.search(r'rename\w*\(\d+, "%s", \d+, "([^"]+)"' % re.escape(stamp), f.read())
        self.assertTrue(back, "the stamp copy was removed under its stamp name")
        back = back.group(1)
        removal = self.nth_call(log, unlinks, lambda c: '"%s"' % back in c)
        cases = (
            # Killed at the install's first call after it: the stamp copy is the program a
            # restore needs, and no later upgrade removes it.
            ("killed after the stamp rename",
             "inject=%s:signal=SIGKILL:when=%d" % install,
             (-signal.SIGKILL, 128 + signal.SIGKILL), ".vurn.download-", [stamp]),
            # Its removal failing, and every one after it: the copy is under a name of the
            # scheme by then, which the next upgrade sweeps.
            ("the final unlink fails", "inject=%s:error=EIO:when=%d+" % removal, (0,),
             back.rsplit("-", 1)[0] + "-", []),
        )
        for name, inject, statuses, scheme, kept in cases:
            with self.subTest(name):
                shutil.copyfile(SEAM, self.exe)
                r = self.traced(["-o", "/dev/null", "-e", inject], env)
                self.assertIn(r.status, statuses, r.err)
                self.assertEqual(self.exe_bytes(), self.old if kept else self.release)
                left = [n for n in self.listing()[0] if n != "vurn"]
                self.assertEqual([n for n in left if n.startswith("vurn.")], kept, left)
                self.assertTrue([n for n in left if n.startswith(scheme)], left)
                for n in kept:
                    with open(os.path.join(self.bin, n), "rb") as f:
                        self.assertEqual(f.read(), self.old, n)
                # The next upgrade, an hour later and under its own stamp.
                self.age_leftovers()
                shutil.copyfile(SEAM, self.exe)
                self.assert_installed(self.run_seam("upgrade"), "0.6.2\n")
                self.assertEqual(self.listing(), (sorted(["vurn", *kept]), []))
                for n in kept:
                    os.remove(os.path.join(self.bin, n))

    def readelf(self, data):
        path = os.path.join(self.root, "probe")
        with open(path, "wb") as f:
            f.write(data)
        try:
            return subprocess.run(["readelf", "-h", path], capture_output=True).stdout.decode()
        finally:
            os.remove(path)

    def test_version_file_over_1_kib_is_refused_first(self):
        self.version("0.6.2" + " " * 1100)
        r = self.run_seam("upgrade")
        self.assertEqual(r.status, 255)
        self.assertTrue(r.err.startswith("ERROR fail to upgrade vurn: "), r.err)
        self.assertEqual(self.exe_requests(), [])

    def as_nobody(self):
        need(os.geteuid() == 0, "running as another user needs root")
        for p in (self.home, CERTS.name) + CA:
            os.chmod(p, os.stat(p).st_mode | 0o755 if os.path.isdir(p) else 0o644)
        return lambda: (os.setgid(NOBODY), os.setuid(NOBODY))

    def test_unwritable_directory_fails_before_the_download(self):
        drop = self.as_nobody()
        self.version("0.6.2\n")
        r = self.run_seam("upgrade", preexec=drop)
        self.assertEqual(r.status, 255)
        self.assertTrue(r.err.startswith("ERROR fail to create backup for upgrade: "), r.err)
        self.assertEqual(self.exe_requests(), [])
        self.assertEqual(self.exe_bytes(), self.old)

    def test_another_users_program_keeps_its_owner(self):
        need(os.geteuid() == 0, "changing a file's owner needs root")
        os.chown(self.exe, NOBODY, NOBODY)
        self.version("0.6.2\n")
        self.assert_installed(self.run_seam("upgrade"), "0.6.2\n")
        st = os.stat(self.exe)
        self.assertEqual((st.st_uid, st.st_gid), (NOBODY, NOBODY))


# Only the build whose OpenSSL loads at its first call gets that far: one
# that links it refuses to start in the loader.
@unittest.skipUnless(LAZY_TLS, NOT_LAZY)
class UnloadableLibraryTest(ReleaseCase):
    def setUp(self):
        super().setUp()
        # A libssl.so.3 found first, and one the loader cannot use.
        self.libs = os.path.join(self.root, "libs")
        os.mkdir(self.libs)
        open(os.path.join(self.libs, "libssl.so.3"), "wb").close()
        self.env = {"LD_LIBRARY_PATH": self.libs}

    def assert_one_error_line(self, r):
        self.assertEqual((r.status, r.out, r.err),
                         (255, "", "ERROR cannot load libssl.so.3: file too short\n"))

    def test_an_https_command_ends_with_one_error_line(self):
        url = self.host.url("")
        r = self.vurn("login", "--ak", "AK", "--sk", "SK",
                      env=dict(self.env, VELKACCOUNTHOST=url, VELKAPPHOST=url,
                               HTTPS_PROXY="", SSL_CERT_FILE=CA[0]))
        self.assert_one_error_line(r)

    def test_upgrade_leaves_the_program_alone_and_no_download(self):
        self.version("0.6.2\n")
        r = self.run_seam("upgrade", env=self.env)
        self.assert_one_error_line(r)
        self.assertEqual(self.listing(), (["vurn"], []))
        self.assertEqual(self.exe_bytes(), self.old)


if __name__ == "__main__":
    unittest.main()
