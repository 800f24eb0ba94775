"""Images through real peers: podman's Docker-compatible service, a registry
with an htpasswd user, and the Docker command-line client, all on loopback."""
import base64
import json
import os
import resource
import shutil
import signal
import socket
import stat
import subprocess
import tarfile
import tempfile
import time
import unittest
import urllib.request

from e2e import SANITIZED, VURN, Case, Hostile, measured, memory_limit, need, refused
from login_test import Fake
from platform_case import ACCOUNT, PlatformCase

STATE = {
    "accounts": [{"id": 1, "name": "kit", "password": "pw",
                  "keys": [{"ak": "AK", "sk": "SK", "state": "enabled"},
                           {"ak": "BK", "sk": "BAD", "state": "enabled"}], "managed": []}],
    "apps": [{"uri": "kit.main", "id": 7, "region": "r1", "runMode": "Private",
              "status": "RUNNING", "keys": [{"ak": "AAK", "sk": "ASK", "state": "enabled"}]}],
    "regions": [{"name": "r1", "desc": "first", "products": {"api": "{self}", "app": "{self}"}}],
}


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(check, what, seconds=30):
    end = time.time() + seconds
    while time.time() < end:
        if check():
            return
        time.sleep(0.1)
    raise AssertionError("timed out waiting for " + what)


class Peers:
    """podman's service, the registry and the fake platform in one directory."""

    def __init__(self, d):
        self.d = d
        self.procs = []
        self.fake = None
        self.port = free_port()
        for sub in ("root", "run", "tmp", "reg"):
            os.makedirs(os.path.join(d, sub))
        self.registries = os.path.join(d, "registries.conf")
        with open(self.registries, "w") as f:
            f.write('unqualified-search-registries = []\n')
            for host in ("localhost", "127.0.0.1"):
                f.write('[[registry]]\nlocation = "%s:%d"\ninsecure = true\n' % (host, self.port))
        self.sock = os.path.join(d, "podman.sock")

    def podman_args(self):
        return ["podman", "--root", os.path.join(self.d, "root"), "--runroot",
                os.path.join(self.d, "run"), "--tmpdir", os.path.join(self.d, "tmp"),
                "--storage-driver", "vfs", "--events-backend", "none"]

    def env(self):
        env = dict(os.environ)
        env["CONTAINERS_REGISTRIES_CONF"] = self.registries
        return env

    def podman(self, *args):
        return subprocess.run(self.podman_args() + list(args), capture_output=True,
                              env=self.env(), timeout=120)

    def start(self, name, argv, log, env=None):
        with open(os.path.join(self.d, log), "w") as out:
            p = subprocess.Popen(argv, stdout=out, stderr=subprocess.STDOUT, env=env)
        self.procs.append(p)
        return p

    def start_podman(self):
        p = self.start("podman", self.podman_args() + [
            "system", "service", "--time=0", "unix://" + self.sock], "podman.log", self.env())

        def ready():
            if p.poll() is not None:
                return True
            r = subprocess.run(["curl", "-s", "--unix-socket", self.sock, "http://d/_ping"],
                               capture_output=True)
            return r.stdout == b"OK"
        wait_for(ready, "podman")
        if p.poll() is not None:
            with open(os.path.join(self.d, "podman.log")) as f:
                return f.read()
        return None

    def start_registry(self):
        reg = os.path.join(self.d, "reg")
        pw = subprocess.run(["htpasswd", "-Bbn", "AK", "SK"], capture_output=True, check=True)
        with open(os.path.join(reg, "htpasswd"), "wb") as f:
            f.write(pw.stdout)
        conf = os.path.join(reg, "config.yml")
        with open(conf, "w") as f:
            f.write("version: 0.1\nstorage:\n  filesystem:\n    rootdirectory: %s\n"
                    "  delete:\n    enabled: true\nhttp:\n  addr: 127.0.0.1:%d\n"
                    "auth:\n  htpasswd:\n    realm: test\n    path: %s\n"
                    % (os.path.join(reg, "data"), self.port, os.path.join(reg, "htpasswd")))
        self.start("registry", ["docker-registry", "serve", conf], "registry.log")

        def up():
            try:
                urllib.request.urlopen("http://127.0.0.1:%d/v2/" % self.port, timeout=1)
            except urllib.error.HTTPError:
                return True  # 401: serving
            except OSError:
                return False
            return True
        wait_for(up, "the registry")

    def tags(self, repo):
        req = urllib.request.Request("http://127.0.0.1:%d/v2/%s/tags/list" % (self.port, repo))
        req.add_header("Authorization", "Basic " + base64.b64encode(b"AK:SK").decode())
        with urllib.request.urlopen(req, timeout=5) as r:
            return json.load(r).get("tags") or []

    def start_fake(self):
        self.fake = Fake(STATE)
        return self.fake.url

    def stop(self):
        if self.fake:
            self.fake.cleanup()
        for p in reversed(self.procs):
            p.terminate()
            try:
                p.wait(10)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()


class ImagesPeersTest(Case):
    def setUp(self):
        super().setUp()
        # Short: the socket's path must stay under 108 bytes.
        self.dir = tempfile.mkdtemp(prefix="vi", dir="/tmp")
        self.peers = Peers(self.dir)
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.addCleanup(self.peers.stop)
        for peer in ("podman", "docker-registry", "docker", "htpasswd", "curl"):
            need(shutil.which(peer), "no " + peer + " (scripts/setup installs it)")
        log = self.peers.start_podman()
        if log is not None:
            refused(log, "podman's service")
        self.peers.start_registry()
        url = self.peers.start_fake()
        img = os.path.join(self.dir, "img")
        os.makedirs(img)
        with open(os.path.join(img, "hello"), "w") as f:
            f.write("hi\n")
        tar = os.path.join(self.dir, "tiny.tar")
        with tarfile.open(tar, "w") as t:
            t.add(os.path.join(img, "hello"), arcname="hello")
        r = self.peers.podman("import", tar, "localhost/tiny:1")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.prefix = "localhost:%d" % self.peers.port
        self.env = {"VELKACCOUNTHOST": url, "VELKAPPHOST": url,
                    "DOCKER_HOST": "unix://" + self.peers.sock,
                    "VELKINDEXHOST": "http://" + self.prefix}
        r = self.vurn("login", "--ak", "AK", "--sk", "SK", env=self.env)
        self.assertEqual(r.status, 0, r.err)

    def run_vurn(self, *args, env=None):
        full = dict(self.env)
        full.update(env or {})
        return self.vurn(*args, env=full)

    def test_push_pull_and_docker_login(self):
        r = self.run_vurn("images", "push", "localhost/tiny:1", env={"VELKDEBUG": "verbose"})
        self.assertEqual(r.status, 0, r.err)
        self.assertIn("digest: sha256:", r.out)
        self.assertEqual(self.peers.tags("localhost/tiny"), ["1"])
        self.assertIn("image=%s/localhost/tiny:1" % self.prefix, r.err)
        encoded = base64.urlsafe_b64encode(b'{"username":"AK","password":"SK"}').decode()
        for secret in ("SK", encoded):
            self.assertNotIn(secret, r.out + r.err.replace("VELKDEBUG", ""))

        for name in (self.prefix + "/localhost/tiny:1", "localhost/tiny:1"):
            self.peers.podman("rmi", name)
        r = self.run_vurn("images", "pull", "localhost/tiny:1")
        self.assertEqual(r.status, 0, r.err)
        self.assertIn("Download complete", r.out)
        listed = self.peers.podman("images", "--format", "{{.Repository}}:{{.Tag}}")
        self.assertIn(self.prefix + "/localhost/tiny:1", listed.stdout.decode())

        # The Docker client finds the login this program stored.
        cfg = os.path.join(self.dir, "dockercfg")
        r = self.run_vurn("images", "login-docker-registry",
                          env={"DOCKER_CONFIG": cfg, "VELKINDEXHOST": "https://" + self.prefix})
        self.assertEqual((r.status, r.out), (0, "Login Succeeded\n"), r.err)
        path = os.path.join(cfg, "config.json")
        self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o600)
        with open(path) as f:
            self.assertIn("https://" + self.prefix, json.load(f)["auths"])
        self.peers.podman("rmi", self.prefix + "/localhost/tiny:1")
        env = dict(os.environ, DOCKER_CONFIG=cfg, DOCKER_HOST="unix://" + self.peers.sock)
        d = subprocess.run(["docker", "pull", self.prefix + "/localhost/tiny:1"],
                           capture_output=True, env=env, timeout=120)
        self.assertEqual(d.returncode, 0, d.stderr)

        # A second run under the home's .docker.
        r = self.run_vurn("images", "login-docker-registry",
                          env={"VELKINDEXHOST": "https://" + self.prefix})
        self.assertEqual(r.status, 0, r.err)
        home_cfg = os.path.join(self.home, ".docker", "config.json")
        self.assertEqual(stat.S_IMODE(os.stat(home_cfg).st_mode), 0o600)

    def test_wrong_keys_are_refused(self):
        other = os.path.join(self.dir, "other")
        os.makedirs(other)
        r = self.vurn("login", "--ak", "BK", "--sk", "BAD", env=dict(self.env, HOME=other))
        self.assertEqual(r.status, 0, r.err)
        r = self.run_vurn("images", "push", "localhost/tiny:1", env={"HOME": other})
        self.assertEqual(r.status, 255, r.out)
        self.assertTrue(r.err.startswith("ERROR fail to push image: "), r.err)
        self.assertIn("unauthorized", r.err)

        # Without any login: empty keys, refused by the registry.
        r = self.run_vurn("images", "login-docker-registry",
                          env={"VELKINDEXHOST": "https://" + self.prefix,
                               "DOCKER_CONFIG": os.path.join(self.dir, "c2"),
                               "HOME": os.path.join(self.dir, "nohome")})
        self.assertEqual(r.status, 255, r.out)
        self.assertTrue(r.err.startswith("ERROR fail to setup docker registry: "), r.err)


class ImagesDefaultSocketTest(Case):
    def test_pull_without_an_engine_names_the_socket(self):
        need(os.geteuid() == 0 and shutil.which("unshare"), "mounting a tmpfs needs root and unshare")
        d = tempfile.mkdtemp(prefix="vi", dir="/tmp")
        self.addCleanup(shutil.rmtree, d, True)
        peers = Peers(d)
        self.addCleanup(peers.stop)
        url = peers.start_fake()
        env = {"VELKACCOUNTHOST": url, "VELKAPPHOST": url}
        self.assertEqual(self.vurn("login", "--ak", "AK", "--sk", "SK", env=env).status, 0)
        script = 'mount -t tmpfs none /var/run || exit 99; exec "$@"'
        r = self.vurn("--mount", "sh", "-c", script, "sh", os.environ["VURN"], "images", "pull",
                      "web", exe="unshare", env=env)
        if r.status == 99 or "unshare failed" in r.err:
            refused(r.err, "a private mount")
        self.assertEqual(r.status, 255)
        self.assertTrue(r.err.startswith("ERROR fail to pull image: cannot connect to the Docker "
                                         "daemon at unix:///var/run/docker.sock"), r.err)


def registry_repo(name, *tags):
    return {"name": name, "tags": [{"name": t, "created": "2026-01-02T03:04:05Z",
                                    "digest": "sha256:" + t * 12, "size": 1048576} for t in tags]}


# Every route of the fake's registry index, token service and Engine that a
# command calls. POST /api/{ns}/{repo...}/repo/{ref} is left out: no command
# copies a tag (the index client's own tests hit it).
REGISTRY_ROUTES = [
    "GET /token",
    "GET /api/{ns}/repos",
    "GET /api/{ns}/{repo...}/tags",
    "GET /api/{ns}/{repo...}/repo/{ref}",
    "DELETE /api/{ns}/{repo...}/repo/{ref}",
    "GET /{version}/images/json",
    "POST /{version}/images/{name...}/tag",
    "POST /{version}/images/create",
    "POST /{version}/images/{name...}/push",
    "POST /{version}/auth",
]


class ImagesFakeTest(PlatformCase):
    """The image commands against the fake's registry and its Engine on a unix socket."""

    def test_registry_and_engine_routes(self):
        d = tempfile.mkdtemp(prefix="vi", dir="/tmp")
        self.addCleanup(shutil.rmtree, d, True)
        sock = os.path.join(d, "engine.sock")
        state = dict(ACCOUNT, registry=[registry_repo("library/nginx", "1"),
                                        registry_repo("kit/web", "1", "2")])
        self.fake = Fake(state, args=["--engine-socket", sock])
        env = {"VELKACCOUNTHOST": self.fake.url, "VELKAPPHOST": self.fake.url,
               "VELKINDEXHOST": self.fake.url, "DOCKER_HOST": "unix://" + sock,
               "DOCKER_CONFIG": os.path.join(d, "docker")}
        wait_for(lambda: os.path.exists(sock), "the fake Engine")
        r = self.vurn("login", "--ak", "KAK", "--sk", "KSK", env=env)
        self.assertEqual(r.status, 0, r.err)

        def names():
            r = self.vurn("images", "--no-header", env=env)
            self.assertEqual(r.status, 0, r.err)
            return [line.split()[0] for line in r.out.splitlines()]
        self.assertEqual(names(), ["kit/web:1", "kit/web:2", "library/nginx:1"])
        r = self.vurn("images", "rm", "kit/web:1", env=env, stdin=b"kit/web:1\n")
        self.assertEqual(r.status, 0, r.err)
        self.assertEqual(names(), ["kit/web:2", "library/nginx:1"])

        for args, out in ((["pull", "team/web:2"], "done\n"), (["push", "web"], "done\n"),
                          (["login-docker-registry"], "Login Succeeded\n")):
            r = self.vurn("images", *args, env=env)
            self.assertEqual((r.status, r.out), (0, out), r.err)
        with open(os.path.join(d, "docker", "config.json")) as f:
            self.assertIn(self.fake.url, json.load(f)["auths"])

        self.fake.stop()
        self.assert_routes_hit(REGISTRY_ROUTES)

    def logged_in(self):
        """A folder of the case's own, the fake with its Engine, a login, and the
        environment that reaches them with the Docker configuration in <folder>/docker."""
        d = tempfile.mkdtemp(prefix="vi", dir="/tmp")
        self.addCleanup(shutil.rmtree, d, True)
        sock = os.path.join(d, "engine.sock")
        self.fake = Fake(dict(ACCOUNT), args=["--engine-socket", sock])
        self.addCleanup(self.fake.stop)
        cfg = os.path.join(d, "docker")
        os.makedirs(cfg)
        env = {"VELKACCOUNTHOST": self.fake.url, "VELKAPPHOST": self.fake.url,
               "VELKINDEXHOST": self.fake.url, "DOCKER_HOST": "unix://" + sock,
               "DOCKER_CONFIG": cfg}
        wait_for(lambda: os.path.exists(sock), "the fake Engine")
        self.assertEqual(self.vurn("login", "--ak", "KAK", "--sk", "KSK", env=env).status, 0)
        return d, cfg, env

    @unittest.skipIf(SANITIZED, "the ceiling is off in a sanitized program")
    def test_an_endless_progress_message_ends_at_an_answers_length(self):
        # The Engine's stream has no bound as a whole, a long pull being fine, but one message
        # of it is no longer than an answer may be.
        def endless(conn):
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                         b"Transfer-Encoding: chunked\r\n\r\n")
            first = b'{"status":"a"'
            blanks = b" " * 65536
            try:
                conn.sendall(b"%x\r\n%s\r\n" % (len(first), first))
                while True:
                    conn.sendall(b"%x\r\n%s\r\n" % (len(blanks), blanks))
            except OSError:
                pass
        engine = Hostile(endless)
        self.addCleanup(engine.close)
        _, _, env = self.logged_in()
        env = dict(env, HOME=self.home, PATH=os.environ.get("PATH", "/usr/bin:/bin"),
                   HTTPS_PROXY="http://127.0.0.1:9", DOCKER_HOST=engine.url.replace("http:", "tcp:"))
        status, err, peak, _ = measured([VURN, "images", "pull", "web:1"], env)
        self.assertEqual((status, err),
                         (255, "ERROR fail to pull image: json: the value is longer than 64 MiB\n"))
        self.assertLess(peak, 256 << 20)

    def test_a_credential_helper_that_never_ends_goes_with_the_command(self):
        d, cfg, env = self.logged_in()
        with open(os.path.join(cfg, "config.json"), "w") as f:
            json.dump({"credsStore": "hang"}, f)
        helper = os.path.join(d, "docker-credential-hang")
        pid_file = os.path.join(d, "helper.pid")
        with open(helper, "w") as f:
            f.write("#!/bin/sh\necho $$ >%s.new && mv %s.new %s\nexec sleep 4711\n"
                    % (pid_file, pid_file, pid_file))
        os.chmod(helper, 0o700)
        full = {"HOME": self.home, "PATH": d + ":" + os.environ.get("PATH", "/usr/bin:/bin"),
                "HTTPS_PROXY": "http://127.0.0.1:9", **env}
        def alive(pid):
            try:
                with open("/proc/%d/stat" % pid) as f:
                    return f.read().rsplit(")", 1)[1].split()[0] != "Z"
            except FileNotFoundError:
                return False
        # SIGKILL runs no undo step: the helper goes by its parent-death signal.
        for sig in (signal.SIGQUIT, signal.SIGUSR1, signal.SIGALRM, signal.SIGKILL):
            with self.subTest(sig.name):
                if os.path.exists(pid_file):
                    os.unlink(pid_file)
                # Standard error not read: a helper left running holds it.
                proc = subprocess.Popen([VURN, "images", "login-docker-registry"], env=full,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                try:
                    wait_for(lambda: os.path.exists(pid_file), "the helper", seconds=60)
                finally:
                    proc.send_signal(sig)
                    proc.wait(timeout=60)
                with open(pid_file) as f:
                    pid = int(f.read())
                if sig == signal.SIGKILL:
                    try:
                        wait_for(lambda: not alive(pid), "the helper's end", seconds=1)
                    except AssertionError:
                        pass
                left = alive(pid)
                if left:
                    os.kill(pid, signal.SIGKILL)
                self.assertEqual(proc.returncode, -sig)
                self.assertFalse(left, "the helper outlived the command")

    def test_no_core_file_limit_for_the_program_or_what_it_starts(self):
        # Read from the kernel's own account, not from a core file: where
        # core_pattern is a pipe no file would show either way.
        d, cfg, env = self.logged_in()
        with open(os.path.join(cfg, "config.json"), "w") as f:
            json.dump({"credsStore": "limits"}, f)
        helper = os.path.join(d, "docker-credential-limits")
        with open(helper, "w") as f:
            f.write("#!/bin/sh\ncat /proc/$PPID/limits >%s/parent\ncat /proc/self/limits >%s/self\n"
                    "exit 1\n" % (d, d))
        os.chmod(helper, 0o700)
        _, hard = resource.getrlimit(resource.RLIMIT_CORE)
        if hard == 0:
            self.skipTest("the hard core-file limit is 0 here: nothing to lower")
        raise_soft = lambda: resource.setrlimit(resource.RLIMIT_CORE, (hard, hard))
        full = {"HOME": self.home, "PATH": d + ":" + os.environ.get("PATH", "/usr/bin:/bin"),
                "HTTPS_PROXY": "http://127.0.0.1:9", **env}
        subprocess.run([VURN, "images", "login-docker-registry"], env=full, capture_output=True,
                       preexec_fn=raise_soft, timeout=60)
        shown = "unlimited" if hard == resource.RLIM_INFINITY else str(hard)
        for who in ("parent", "self"):
            with open(os.path.join(d, who)) as f:
                line = next(l for l in f if l.startswith("Max core file size"))
            self.assertEqual(line.split()[4:6], ["0", shown], "%s: %s" % (who, line))

    def test_a_config_json_that_is_no_file_is_refused_untouched(self):
        # A device or a FIFO at ~/.docker/config.json is neither renamed over
        # nor read until memory or patience runs out.
        d, cfg, env = self.logged_in()
        path = os.path.join(cfg, "config.json")

        def device():
            need(os.geteuid() == 0, "making a device node needs root")
            node = os.path.join(d, "null")
            os.mknod(node, 0o666 | stat.S_IFCHR, os.makedev(1, 3))
            os.symlink(node, path)
            return node
        cases = (("a link to a character device", device, stat.S_IFCHR),
                 ("a FIFO", lambda: os.mkfifo(path, 0o600) or path, stat.S_IFIFO),
                 ("a link to a zero device", lambda: os.symlink("/dev/zero", path) or "/dev/zero",
                  stat.S_IFCHR))
        for name, make, kind in cases:
            with self.subTest(name):
                if os.path.lexists(path):
                    os.unlink(path)
                try:
                    node = make()
                except unittest.SkipTest as skip:
                    print("skipped:", name, skip)
                    continue
                # The zero device read without a bound meets the limit; the
                # FIFO read without O_NONBLOCK meets the run's time-out.
                r = self.vurn("images", "login-docker-registry", env=env,
                              preexec=None if SANITIZED else memory_limit(1 << 30))
                self.assertEqual((r.status, r.out), (255, ""), name)
                self.assertEqual(r.err, "ERROR fail to load config file: open %s: "
                                 "not a regular file\n" % path, name)
                self.assertEqual(stat.S_IFMT(os.lstat(node).st_mode), kind, name)
                self.assertEqual(sorted(os.listdir(cfg)), ["config.json"], name)
