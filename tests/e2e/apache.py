"""Apache 2.4 as a real WebDAV peer behind a front that passes everything else to the fake.

The front's container file path of one IP goes to the DAV host; every other request to the
fake, with its Host kept so that signatures still verify. Started in the foreground and
stopped by its pid."""
import os
import pwd
import shutil
import signal
import socket
import subprocess
import tempfile
import time

APACHE = shutil.which("apache2") or "/usr/sbin/apache2"
MODULES = "/usr/lib/apache2/modules"

CONF = """\
LoadModule mpm_event_module {mods}/mod_mpm_event.so
LoadModule authz_core_module {mods}/mod_authz_core.so
LoadModule dav_module {mods}/mod_dav.so
LoadModule dav_fs_module {mods}/mod_dav_fs.so
LoadModule proxy_module {mods}/mod_proxy.so
LoadModule proxy_http_module {mods}/mod_proxy_http.so
ServerName 127.0.0.1
ServerRoot "{dir}"
DefaultRuntimeDir "{dir}"
PidFile "{dir}/httpd.pid"
ErrorLog "{dir}/error.log"
LogLevel warn
{user}
Listen 127.0.0.1:{front}
Listen 127.0.0.1:{dav}
DavLockDB "{dir}/locks/DavLock"
LimitRequestBody 0
<VirtualHost 127.0.0.1:{front}>
    ProxyPreserveHost On
    ProxyPass "/v3/containers/{ip}/webdav/files" "http://127.0.0.1:{dav}"
    ProxyPass "/" "http://127.0.0.1:{fake}/"
</VirtualHost>
<VirtualHost 127.0.0.1:{dav}>
    DocumentRoot "{dir}/tree"
    <Directory "{dir}/tree">
        Dav On
        DavDepthInfinity On
        Require all granted
    </Directory>
</VirtualHost>
"""


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def available():
    return os.path.exists(APACHE) and os.path.exists(os.path.join(MODULES, "mod_dav_fs.so"))


class Apache:
    """One apache2 in a temporary directory; `front` is the front's URL, `tree` the DAV root."""

    def __init__(self, ip, front_port, fake_port):
        self.dir = tempfile.mkdtemp(prefix="vurn-apache-")
        os.chmod(self.dir, 0o755)
        self.tree = os.path.join(self.dir, "tree")
        os.makedirs(self.tree)
        os.makedirs(os.path.join(self.dir, "locks"))
        user = ""
        if os.getuid() == 0:  # Apache runs no worker as root
            user = "User www-data\nGroup www-data"
            w = pwd.getpwnam("www-data")
            for d in (self.tree, os.path.join(self.dir, "locks")):
                os.chown(d, w.pw_uid, w.pw_gid)
        self.dav_port = free_port()
        self.front = "http://127.0.0.1:%d" % front_port
        conf = os.path.join(self.dir, "httpd.conf")
        with open(conf, "w") as f:
            f.write(CONF.format(mods=MODULES, dir=self.dir, user=user, front=front_port,
                                dav=self.dav_port, ip=ip, fake=fake_port))
        self.proc = subprocess.Popen([APACHE, "-f", conf, "-DFOREGROUND"],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for port in (front_port, self.dav_port):
            for _ in range(500):
                try:
                    socket.create_connection(("127.0.0.1", port), timeout=1).close()
                    break
                except OSError:
                    if self.proc.poll() is not None:
                        raise RuntimeError("apache2 ended: " + self.log())
                    time.sleep(0.02)

    def log(self):
        try:
            with open(os.path.join(self.dir, "error.log")) as f:
                return f.read()
        except OSError:
            return ""

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        shutil.rmtree(self.dir, ignore_errors=True)
