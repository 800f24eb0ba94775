"""The container listing and file copies through the real program against the fake."""
import fcntl
import filecmp
import json
import os
import pty
import select
import signal
import stat
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time
import unittest

from login_test import header
from platform_case import ACCOUNT, PlatformCase

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "rpc"))
import verifier  # noqa: E402

STACKS = [{"name": "orchard", "services": [
    {"name": "press", "image": "press:1", "containerIps": ["10.1.0.12", "10.1.0.3"],
     "spec": {"workDir": "/app"}},
    {"name": "cellar", "image": "cellar:1", "containerIps": ["10.1.0.40"], "state": "STOPPED",
     "status": "NOT-RUNNING"}]}]
# Inspection members beyond the ones the fake makes up from the service.
CONTAINERS = [{"ip": "10.1.0.12", "startedAgoSec": 7500, "gpuUUIDs": ["gpu-a", "gpu-b"]},
              {"ip": "10.1.0.3", "startedAgoSec": 7500},
              {"ip": "10.1.0.40", "status": "EXITED", "exitMsg": "exit status 137"}]
# Services in the platform's order, each pod's addresses as given.
V2_SERVICES = [
    {"name": "zeta", "spec": {"pods": {"web": {"items": [{"ips": ["10.3.0.10", "10.3.0.9"]},
                                                         {"ips": ["10.3.0.2"]}]}}}},
    {"name": "alpha", "spec": {"pods": {"db": {"items": [{"ips": ["10.3.0.1"]}]}}}}]
ROUTES = ("GET /v3/containers/{ip}/inspect",
          "POST /v3/containers/{ip}/start",
          "POST /v3/containers/{ip}/stop",
          "POST /v3/containers/{ip}/restart",
          "POST /v3/containers/{ip}/commit",
          "POST /v3/containers/{ip}/exec",
          "POST /v3/containers/{ip}/exec/{exec}/resize",
          "POST /v3/containers/{ip}/exec/{exec}/start",
          "GET /v3/apps/{app}",
          "GET /v3/stacks/{stack}/services/{service}/export",
          "GET /v2/services",
          "GET /v2/services/{name}",
          "PROPFIND /v3/containers/{ip}/webdav/files/{path...}",
          "GET /v3/containers/{ip}/webdav/files/{path...}",
          "PUT /v3/containers/{ip}/webdav/files/{path...}",
          "MKCOL /v3/containers/{ip}/webdav/files/{path...}")
# `sh` prints its prompt and keeps what it is sent until Ctrl-D.
SHELL = [{"command": ["sh"], "output": [[1, "sh$ "]], "waitForInput": True, "endByte": "\u0004"}]
RAW_OFF = termios.ICANON | termios.ECHO | termios.ISIG


def set_size(fd, rows, cols):
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))


def read(path):
    with open(path) as f:
        return f.read()


class ContainersTest(PlatformCase):
    def requests(self, prefix):
        """The fake's requests whose target starts with `prefix`; the fake is stopped."""
        return [q for q in self.fake.stop() if q["target"].startswith(prefix)]

    def test_ps_lists_running_services_in_address_order(self):
        self.serve(stacks=STACKS, containers=CONTAINERS)
        r = self.vurn("ps", env=self.env)
        self.assertEqual(r.status, 0, r.err)
        rows = [line.split() for line in r.out.splitlines()]
        self.assertEqual(rows, [["CONTAINER", "SERVICE", "REV", "STATUS", "ERROR"],
                                ["10.1.0.3", "orchard/press", "1", "Up", "2", "hours"],
                                ["10.1.0.12", "orchard/press", "1", "Up", "2", "hours"]])
        r = self.vurn("ps", "-a", "--no-header", env=self.env)
        self.assertEqual(r.status, 0, r.err)
        self.assertEqual([line.split()[0] for line in r.out.splitlines()],
                         ["10.1.0.40", "10.1.0.3", "10.1.0.12"])
        self.assertEqual(r.out.splitlines()[0].split()[1:],
                         ["orchard/cellar", "1", "EXITED", "exit", "status", "137"])

    def test_listing_filters_and_the_gpu_column(self):
        self.serve(stacks=STACKS, containers=CONTAINERS)
        r = self.vurn("containers", "-s", "orchard/", "--no-header", env=self.env)
        self.assertEqual((r.status, [line.split()[0] for line in r.out.splitlines()]),
                         (0, ["10.1.0.3", "10.1.0.12"]))
        r = self.vurn("containers", "-s", "orchard/press/x", "-a", "--no-header", env=self.env)
        self.assertEqual((r.status, len(r.out.splitlines())), (0, 3), r.err)
        r = self.vurn("containers", "--with-gpu-uuid", "--no-truncate", env=self.env)
        self.assertEqual(r.status, 0, r.err)
        self.assertTrue(r.out.splitlines()[0].rstrip().endswith("GPU"), r.out)
        self.assertTrue(r.out.splitlines()[2].rstrip().endswith("gpu-a gpu-b"), r.out)
        r = self.vurn("ps", "--with-gpu-uuid", env=self.env)
        self.assertEqual(r.status, 255)
        self.assertIn("with-gpu-uuid", r.err)
        self.assertNotIn("GPU", r.out)
        stacks = [q for q in self.fake.stop() if q["target"] == "/v3/stacks"]
        self.assertEqual(len(stacks), 2)  # -s orchard/press/x and --with-gpu-uuid alone

    def test_one_failing_inspection_among_fifty_prints_nothing(self):
        ips = ["10.5.0.%d" % i for i in range(50)]
        self.serve(stacks=[{"name": "big", "services": [{"name": "svc", "containerIps": ips}]}],
                   faults=[{"method": "GET", "path": "/v3/containers/10.5.0.31/inspect",
                            "status": 500, "error": "inspect broke"}])
        r = self.vurn("ps", env=self.env)
        self.assertEqual((r.status, r.out), (255, ""))
        self.assertEqual(r.err, "ERROR fail to list containers: inspect broke\n")

    def test_inspect_commit_and_state_changes(self):
        self.serve(stacks=STACKS, containers=CONTAINERS,
                   faults=[{"method": "POST", "path": "/v3/containers/10.1.0.3/restart",
                            "status": 500, "error": "frozen"}])
        r = self.vurn("containers", "inspect", "10.1.0.12", env=self.env)
        self.assertEqual(r.status, 0, r.err)
        one = json.loads(r.out)
        self.assertEqual(list(one)[-4:], ["gpuUUIDs", "createdAt", "startedAt", "finishedAt"])
        self.assertIn('\n    "cpu": {', r.out)
        r = self.vurn("containers", "inspect", "10.1.0.12", "10.1.0.12", env=self.env)
        self.assertEqual((r.status, json.loads(r.out)), (0, [one, one]))
        for image in ("img", "team/img", "host:5000/img"):
            r = self.vurn("containers", "commit", "10.1.0.12", image, env=self.env)
            self.assertEqual((r.status, r.err), (0, ""))
        r = self.vurn("containers", "restart", "10.1.0.12", "10.1.0.3", env=self.env)
        self.assertEqual(r.status, 255)
        self.assertEqual(r.out, "Restarting 10.1.0.12... ok.\nRestarting 10.1.0.3... failed.\n")
        self.assertEqual(r.err, "ERROR fail to restart container: frozen\n")
        for verb, text in (("start", "Starting"), ("stop", "Stopping")):
            r = self.vurn("containers", verb, "10.1.0.3", env=self.env)
            self.assertEqual((r.status, r.out), (0, text + " 10.1.0.3... ok.\n"), r.err)
        reqs = self.fake.stop()
        commits = [(q["target"], json.loads(q["body"])["image"]) for q in reqs
                   if q["target"].endswith("/commit")]
        self.assertEqual(commits, [("/v3/containers/10.1.0.12/commit", "kit.main/img:latest"),
                                   ("/v3/containers/10.1.0.12/commit", "team/img:latest"),
                                   ("/v3/containers/10.1.0.12/commit", "host:5000/img")])
        apps = [i for i, q in enumerate(reqs) if q["target"] == "/v3/apps/kit.main"]
        at = [i for i, q in enumerate(reqs) if q["target"].endswith("/commit")]
        self.assertEqual(len([i for i in apps if i > at[0]]), 0)  # one app call, before the first
        self.assertTrue(any(i < at[0] for i in apps))

    def test_v2_listing_keeps_the_header_and_the_service_order_signed(self):
        self.serve(stacks=STACKS, v2Services=V2_SERVICES)
        r = self.vurn("containers", "--v2", "--no-header", env=self.env)
        self.assertEqual((r.status, r.err), (0, ""))
        self.assertEqual([line.split() for line in r.out.splitlines()],
                         [["CONTAINER", "SERVICE"], ["10.3.0.10", "zeta"], ["10.3.0.9", "zeta"],
                          ["10.3.0.2", "zeta"], ["10.3.0.1", "alpha"]])
        v2 = [q for q in self.fake.stop() if q["target"].startswith("/v2/")]
        self.assertEqual([q["target"] for q in v2],
                         ["/v2/services", "/v2/services/zeta", "/v2/services/alpha"])
        for q in v2:
            self.assertEqual(header(q, "User-Agent"), "C++ zarvo/rpc package")
            self.assertEqual(header(q, "Content-Type"), "")
            data = verifier.string_to_sign(q["method"], q["target"], dict(q["headers"]),
                                           q["body"].encode())
            self.assertEqual(header(q, "Authorization"),
                             verifier.expected_authorization("AAK", "ASK", data))

    def test_scp_a_tree_up_and_back(self):
        self.serve(stacks=STACKS)
        with tempfile.TemporaryDirectory() as d:
            tree = os.path.join(d, "tree")
            os.makedirs(os.path.join(tree, "sub"))
            for name, text in (("a b.txt", "blank"), ("h#x", "hash"),
                               (os.path.join("sub", "caf\u00e9"), "accent")):
                with open(os.path.join(tree, name), "w") as f:
                    f.write(text)
            r = self.vurn("containers", "scp", "-r", tree, "10.1.0.12:/drop", env=self.env)
            self.assertEqual((r.status, r.err), (0, ""))
            back = os.path.join(d, "back")
            r = self.vurn("containers", "scp", "-r", "10.1.0.12:/drop", back, env=self.env)
            self.assertEqual((r.status, r.err), (0, ""))
            cmp = filecmp.dircmp(tree, back)
            self.assertEqual((cmp.left_only, cmp.right_only, cmp.diff_files), ([], [], []))
            self.assertEqual(filecmp.dircmp(os.path.join(tree, "sub"),
                                            os.path.join(back, "sub")).same_files, ["caf\u00e9"])
            r = self.vurn("containers", "scp", os.path.join(tree, "h#x"),
                          os.path.join(tree, "h#x"), env=self.env)
            self.assertEqual(r.status, 255)
            self.assertIn("are the same file", r.err)

    def test_scp_downloads_into_nodes_in_place_and_to_long_names(self):
        self.serve(stacks=STACKS)
        with tempfile.TemporaryDirectory() as d:
            self.upload_f(d)
            # A valid name of 245 bytes: the new file beside it must fit too.
            long_name = os.path.join(d, "l" * 245)
            r = self.vurn("containers", "scp", "10.1.0.12:/f", long_name, env=self.env)
            self.assertEqual((r.status, r.err), (0, ""))
            self.assertEqual(read(long_name), "downloaded")
            self.assertEqual(sorted(os.listdir(d)), sorted(["f", "l" * 245]))
            fifo = os.path.join(d, "fifo")
            os.mkfifo(fifo)
            got = []
            reader = threading.Thread(target=lambda: got.append(read(fifo)), daemon=True)
            reader.start()
            r = self.vurn("containers", "scp", "10.1.0.12:/f", fifo, env=self.env)
            reader.join(60)
            self.assertEqual((r.status, r.err), (0, ""), "a FIFO with a reader")
            self.assertEqual(got, ["downloaded"])
            self.assertTrue(stat.S_ISFIFO(os.lstat(fifo).st_mode), "the FIFO stays")
            if os.geteuid() == 0:
                null = os.path.join(d, "null")
                os.mknod(null, 0o666 | stat.S_IFCHR, os.makedev(1, 3))
                r = self.vurn("containers", "scp", "10.1.0.12:/f", null, env=self.env)
                self.assertEqual((r.status, r.err), (0, ""), "a character device")
                self.assertTrue(stat.S_ISCHR(os.lstat(null).st_mode), "the device stays")
            self.assertEqual(sorted(n for n in os.listdir(d) if n.startswith(".")), [])

    def upload_f(self, d):
        """A local file "f" in `d`, uploaded to the container's /f."""
        src = os.path.join(d, "f")
        with open(src, "w") as f:
            f.write("downloaded")
        r = self.vurn("containers", "scp", src, "10.1.0.12:/f", env=self.env)
        self.assertEqual((r.status, r.err), (0, ""))
        return src

    def test_scp_to_a_descriptor_of_its_own_writes_where_it_stands(self):
        # /dev/stdout redirected by the shell: the copy goes where cat's would,
        # and what the line wrote before and after stays.
        self.serve(stacks=STACKS)
        with tempfile.TemporaryDirectory() as d:
            src = self.upload_f(d)
            self.assert_writes_as_cat('"$VURN" containers scp 10.1.0.12:/f /dev/stdout', src, d)
            self.assertEqual(sorted(n for n in os.listdir(d) if n.startswith(".")), [])

    def test_scp_past_the_file_size_limit_is_an_error(self):
        self.serve(stacks=STACKS)
        import resource

        def one_mib():
            resource.setrlimit(resource.RLIMIT_FSIZE, (1 << 20, 1 << 20))
        with tempfile.TemporaryDirectory() as d:
            src = os.path.join(d, "big")
            with open(src, "wb") as f:
                f.write(b"x" * (3 << 20))
            r = self.vurn("containers", "scp", src, "10.1.0.12:/big", env=self.env)
            self.assertEqual((r.status, r.err), (0, ""))
            out = os.path.join(d, "out")
            os.mkdir(out)
            r = self.vurn("containers", "scp", "10.1.0.12:/big", os.path.join(out, "big"),
                          env=self.env, preexec=one_mib)
            self.assertEqual(r.status, 255, r.err)
            self.assertEqual(r.err.count("\n"), 1, r.err)
            self.assertTrue(r.err.startswith("ERROR ") and "File too large" in r.err, r.err)
            self.assertEqual(os.listdir(out), [], "a new file left")

    def test_scp_relative_paths_start_at_the_work_dir(self):
        self.serve(stacks=STACKS)
        with tempfile.TemporaryDirectory() as d:
            os.makedirs(os.path.join(d, "app", "logs"))
            with open(os.path.join(d, "app", "logs", "a.txt"), "w") as f:
                f.write("logged")
            r = self.vurn("containers", "scp", "-r", os.path.join(d, "app"), "10.1.0.12:/app",
                          env=self.env)
            self.assertEqual((r.status, r.err), (0, ""))
            os.mkdir(os.path.join(d, "here"))
            r = self.vurn("containers", "scp", "10.1.0.12:logs/a.txt", os.path.join(d, "here"),
                          env=self.env)
            self.assertEqual((r.status, r.err), (0, ""))
            self.assertEqual(read(os.path.join(d, "here", "a.txt")), "logged")

    def test_scp_refuses_before_copying(self):
        self.serve(stacks=STACKS)
        with tempfile.TemporaryDirectory() as d:
            os.makedirs(os.path.join(d, "dir"))
            a = os.path.join(d, "a.txt")
            with open(a, "w") as f:
                f.write("keep")
            missing = os.path.join(d, "missing")
            dirpath = os.path.join(d, "dir")
            cases = [
                ((a,), "ERROR fail to copy files: too few arguments"),
                ((dirpath, "10.1.0.12:/drop"),
                 "ERROR '%s' is a directory. Please use -r to copy recursively." % dirpath),
                ((missing, "10.1.0.12:/drop"), "ERROR '%s' is not found" % missing),
                ((a, a, "10.1.0.12:/drop/new.txt"),
                 "ERROR copy mutiple target to file '/drop/new.txt'"),
                (("-r", dirpath, a), "ERROR cannot copy directory '%s' to file '%s'" % (dirpath, a)),
                ((a, a), "ERROR '%s' and '%s' are the same file" % (a, a)),
            ]
            for args, err in cases:
                r = self.vurn("containers", "scp", *args, env=self.env)
                self.assertEqual((r.status, r.err.splitlines()[-1]), (255, err), args)
            self.assertEqual(read(a), "keep")
            self.assertEqual(sorted(os.listdir(d)), ["a.txt", "dir"])
        self.assertEqual([q["method"] for q in self.requests("/v3/containers/10.1.0.12/webdav")
                          if q["method"] in ("PUT", "MKCOL")], [])

    def test_scp_names_targets_and_statuses(self):
        listing = ('<?xml version="1.0"?><D:multistatus xmlns:D="DAV:">'
                   '<D:response><D:href>/%s/</D:href><D:propstat><D:prop><D:resourcetype>'
                   '<D:collection/></D:resourcetype></D:prop></D:propstat></D:response>'
                   '<D:response><D:href>%s</D:href><D:propstat><D:prop><D:resourcetype/>'
                   '</D:prop></D:propstat></D:response></D:multistatus>')
        files = "/v3/containers/10.1.0.12/webdav/files"
        evil = {"e1": "/drop/../outside.txt", "e2": "http://127.0.0.1:1/opt/x.txt",
                "e3": "/e3/%2e%2e/x.txt"}
        scripts = [{"method": "PROPFIND", "path": files + "/" + name, "status": 207,
                    "headers": [["Content-Type", "application/xml"]],
                    "body": listing % (name, href)} for name, href in evil.items()]
        scripts += [{"method": "GET", "path": files + "/drop/cut.txt", "status": 200,
                     "body": "0123456789", "cutShort": True},
                    {"method": "PUT", "path": files + "/drop/two-hundred.txt", "status": 200}]
        self.serve(stacks=STACKS, scripts=scripts)
        with tempfile.TemporaryDirectory() as d:
            os.mkdir(os.path.join(d, "drop"))
            r = self.vurn("containers", "scp", "-r", os.path.join(d, "drop"), "10.1.0.12:/drop",
                          env=self.env)
            self.assertEqual((r.status, r.err), (0, ""))
            os.rmdir(os.path.join(d, "drop"))
            src = os.path.join(d, "h#x")
            with open(src, "w") as f:
                f.write("new bytes")
            for target in ("10.1.0.12:/drop/h#x", "10.1.0.12:/drop/h#x",  # 201, then 204
                           "10.1.0.12:/drop/cut.txt"):
                r = self.vurn("containers", "scp", src, target, env=self.env)
                self.assertEqual((r.status, r.err), (0, ""), target)
            r = self.vurn("containers", "scp", src, "10.1.0.12:/drop/two-hundred.txt",
                          env=self.env)
            self.assertEqual((r.status, r.err), (255, "ERROR fail to copy file: result error\n"))
            r = self.vurn("containers", "scp", "10.1.0.12:/drop/h#x", "10.1.0.12:/drop/h#x",
                          env=self.env)
            self.assertEqual(r.status, 255)
            self.assertIn("are the same file", r.err)

            old = os.path.join(d, "old.txt")
            with open(old, "w") as f:
                f.write("old content")
            os.chmod(old, 0o640)
            r = self.vurn("containers", "scp", "10.1.0.12:/drop/cut.txt", old, env=self.env)
            self.assertEqual(r.status, 255)
            self.assertIn("ERROR fail to copy file: ", r.err)
            self.assertEqual(read(old), "old content")
            self.assertEqual(sorted(os.listdir(d)), ["h#x", "old.txt"])
            r = self.vurn("containers", "scp", "10.1.0.12:/drop/h#x", old, env=self.env)
            self.assertEqual((r.status, r.err), (0, ""))
            self.assertEqual(read(old), "new bytes")
            self.assertEqual(os.stat(old).st_mode & 0o777, 0o640)

            target = os.path.join(d, "target")
            os.mkdir(target)
            for name in evil:
                r = self.vurn("containers", "scp", "-r", "10.1.0.12:/" + name, target,
                              env=self.env)
                self.assertEqual(r.status, 255, name)
                self.assertIn("ERROR", r.err)
            outside = [os.path.join(root, f) for root, _, fs in os.walk(d) for f in fs
                       if not root.startswith(target)]
            self.assertEqual(sorted(outside), [os.path.join(d, "h#x"), old])
            self.assertEqual([f for _, _, fs in os.walk(target) for f in fs], [])
        puts = [q["target"] for q in self.requests(files) if q["method"] == "PUT"]
        self.assertEqual(puts, [files + "/drop/h%23x", files + "/drop/h%23x",
                                files + "/drop/cut.txt", files + "/drop/two-hundred.txt"])

    def test_scp_links_in_a_local_tree(self):
        self.serve(stacks=STACKS)
        with tempfile.TemporaryDirectory() as d:
            tree = os.path.join(d, "tree")
            os.makedirs(os.path.join(tree, "real"))
            with open(os.path.join(tree, "real", "f.txt"), "w") as f:
                f.write("linked bytes")
            os.symlink("real", os.path.join(tree, "to-dir"))
            os.symlink("nowhere", os.path.join(tree, "dangling"))
            os.symlink("real/f.txt", os.path.join(tree, "to-file"))
            r = self.vurn("containers", "scp", "-r", tree, "10.1.0.12:/links", env=self.env)
            self.assertEqual(r.status, 255, r.err)
            self.assertEqual(r.err, "skipping symbolic link %s/dangling\n"
                             "skipping symbolic link %s/to-dir\n"
                             "ERROR skipped 2 symbolic links\n" % (tree, tree))
            back = os.path.join(d, "back")
            r = self.vurn("containers", "scp", "-r", "10.1.0.12:/links", back, env=self.env)
            self.assertEqual((r.status, r.err), (0, ""))
            self.assertEqual(sorted(os.listdir(back)), ["real", "to-file"])
            self.assertEqual(read(os.path.join(back, "to-file")), "linked bytes")

    def ssh_in_pty(self, *args):
        """vurn ssh in a 40x120 pty of its own; returns the process id and the master."""
        env = dict(os.environ, HOME=self.home, HTTPS_PROXY="http://127.0.0.1:9", **self.env)
        pid, master = pty.fork()
        if pid == 0:
            set_size(1, 40, 120)
            os.execve(os.environ["VURN"], ["vurn", "ssh", *args], env)
        return pid, master

    def wait_output(self, master, text, seconds=20):
        got, end = b"", time.time() + seconds
        while text not in got and time.time() < end:
            if select.select([master], [], [], 0.1)[0]:
                try:
                    got += os.read(master, 4096)
                except OSError:
                    break
        self.assertIn(text, got)

    def wait_raw(self, master, raw=True, seconds=20):
        end = time.time() + seconds
        while time.time() < end:
            lflag = termios.tcgetattr(master)[3]
            if bool(lflag & RAW_OFF == 0) == raw:
                return
            time.sleep(0.02)
        self.fail("terminal never became %s" % ("raw" if raw else "cooked"))

    def finish(self, pid, master):
        _, status = os.waitpid(pid, 0)
        lflag = termios.tcgetattr(master)[3]
        os.close(master)
        self.assertEqual(lflag & RAW_OFF, RAW_OFF, "terminal left raw")
        return status

    def wait_resizes(self, resized, count, seconds=60):
        end = time.time() + seconds
        while len(resized()) < count and time.time() < end:
            time.sleep(0.05)

    def test_ssh_in_a_pty_raw_resized_and_restored(self):
        for tls in (False, True):
            with self.subTest(tls=tls):
                self.ssh_session(tls)

    def ssh_session(self, tls):
        self.serve(stacks=STACKS, execScripts=SHELL, tls=tls)
        pid, master = self.ssh_in_pty("10.1.0.12", "--", "sh")
        self.wait_output(master, b"sh$ ")
        self.wait_raw(master)
        os.write(master, b"\x03")  # reaches the fake as a byte; the client lives on
        time.sleep(0.3)
        self.assertEqual(os.waitpid(pid, os.WNOHANG), (0, 0))
        resized = lambda: [q for q in self.fake.requests_so_far() if q["target"].endswith("/resize")]
        # The first report reads the size of its own moment: the window changes
        # once the fake has it, and the change is reported after it.
        self.wait_resizes(resized, 1)
        set_size(master, 30, 100)
        self.wait_resizes(resized, 2)
        os.write(master, b"\x04")
        status = self.finish(pid, master)
        self.assertTrue(os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0, status)
        reqs = self.requests("/v3/containers/10.1.0.12/exec")
        self.assertEqual(json.loads(reqs[0]["body"]), {"command": ["sh"]})
        sizes = [json.loads(q["body"]) for q in reqs if q["target"].endswith("/resize")]
        self.assertEqual(sizes, [{"height": 40, "width": 120}, {"height": 30, "width": 100}])

    def test_ssh_signals_restore_the_terminal(self):
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT):
            self.serve(stacks=STACKS, execScripts=SHELL)
            pid, master = self.ssh_in_pty("10.1.0.12", "--", "sh")
            self.wait_output(master, b"sh$ ")
            self.wait_raw(master)
            os.kill(pid, sig)
            status = self.finish(pid, master)
            if sig == signal.SIGINT:
                self.assertTrue(os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0, status)
            else:
                self.assertEqual((os.WIFSIGNALED(status), os.WTERMSIG(status)), (True, sig))

    def test_ssh_with_a_terminal_input_and_output_to_a_file(self):
        self.serve(stacks=STACKS, execScripts=SHELL)
        master, slave = os.openpty()
        env = dict(os.environ, HOME=self.home, HTTPS_PROXY="http://127.0.0.1:9", **self.env)
        with tempfile.TemporaryFile() as out:
            proc = subprocess.Popen([os.environ["VURN"], "ssh", "10.1.0.12", "--", "sh"],
                                    stdin=slave, stdout=out, stderr=subprocess.PIPE, env=env)
            os.close(slave)
            self.wait_raw(master)
            os.write(master, b"\x04")
            self.assertEqual(proc.wait(timeout=30), 0, proc.stderr.read())
            proc.stderr.close()
            out.seek(0)
            self.assertEqual(out.read(), b"sh$ ")
        self.assertEqual(termios.tcgetattr(master)[3] & RAW_OFF, RAW_OFF)
        os.close(master)
        self.assertEqual([q for q in self.requests("/v3/containers/")
                          if q["target"].endswith("/resize")], [])

    def test_ssh_without_a_terminal(self):
        lookup = [{"command": ["/bin/sh", "-c", "whoami && cat /etc/passwd"],
                   "output": [[1, "app\napp:x:1000:1000::/home/app:/bin/bash\n"]]}]
        self.serve(stacks=STACKS, execScripts=lookup)
        r = self.vurn("ssh", "10.1.0.12", env=self.env, stdin=b"never sent")
        self.assertEqual((r.status, r.err), (0, ""))
        r = self.vurn("ssh", "::1", env=self.env)
        self.assertEqual((r.status, r.err),
                         (255, "ERROR ::1 is not container ipv4 ip: bad arguments\n"))
        r = self.vurn("ssh", "10.1.0.12", "--", env=self.env)
        self.assertEqual((r.status, r.err), (0, ""))
        reqs = self.fake.stop()
        execs = [json.loads(q["body"]) for q in reqs if q["target"].endswith("/exec")]
        self.assertEqual(execs, [{"command": lookup[0]["command"]}, {"command": ["/bin/bash"]},
                                 {"command": []}])
        self.assertNotIn("never sent", "".join(q["body"] for q in reqs))
        self.assertEqual([q for q in reqs if q["target"].endswith("/resize")], [])

        lookup[0]["output"] = [[1, "app\napp:x:1:1::/:/bin/bash\n" + "x" * (1 << 20)]]
        self.serve(stacks=STACKS, execScripts=lookup)
        r = self.vurn("ssh", "10.1.0.12", env=self.env)
        self.assertEqual((r.status, r.err), (0, ""))
        execs = [json.loads(q["body"]) for q in self.fake.stop() if q["target"].endswith("/exec")]
        self.assertEqual(execs[-1], {"command": ["/bin/sh"]})

    def test_ssh_a_remote_line_longer_than_64_kib_shows_no_key(self):
        # The remote standard error reaches the scrubbing stream as one line
        # longer than its buffer, the app's key across the buffer's end.
        key = "Zq9Vx2Lm7Tr4Kp"
        apps = [dict(ACCOUNT["apps"][0], keys=[{"ak": "AAK", "sk": key, "state": "enabled"}])]
        line = "m" * (64 * 1024 - 7) + " " + key + " " + "y" * 70000 + "\n"
        cut = 64 * 1024 + 1  # the first frame ends inside the key
        scripts = [{"command": ["/bin/sh", "-c", "whoami && cat /etc/passwd"],
                    "output": [[1, "app\napp:x:1000:1000::/home/app:/bin/bash\n"]]},
                   {"command": ["/bin/bash"], "output": [[2, line[:cut]], [2, line[cut:]]]}]
        self.serve(stacks=STACKS, apps=apps, execScripts=scripts)
        r = self.vurn("ssh", "10.1.0.12", env=self.env)
        self.assertEqual(r.status, 0, r.err[-300:])
        self.assertNotIn(key[:4], r.err)
        self.assertEqual(r.err, line.replace(key, "xxxxx"))

    def test_zz_every_route_of_the_commands_was_hit(self):
        self.assert_routes_hit(ROUTES)


if __name__ == "__main__":
    unittest.main()
