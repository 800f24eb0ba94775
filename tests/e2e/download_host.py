"""An https download host on 127.0.0.1 for the release tests.

Its certificate comes from a test CA that openssl makes at test time; a
client trusts it through SSL_CERT_FILE. Each path answers as its route says:
a file, or one of the misbehaviours a download host may show.
"""
import http.server
import os
import ssl
import subprocess
import threading


def make_ca(directory, name):
    """A CA and a host certificate for 127.0.0.1 and localhost; returns
    (ca.pem, host.pem, host.key)."""
    p = lambda f: os.path.join(directory, name + "-" + f)

    def run(*args):
        subprocess.run(["openssl", *args], check=True, capture_output=True)

    run("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", p("ca.key"), "-out", p("ca.pem"),
        "-days", "2", "-subj", "/CN=vurn test CA " + name,
        "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign")
    run("req", "-newkey", "rsa:2048", "-nodes", "-keyout", p("host.key"), "-out", p("host.csr"),
        "-subj", "/CN=localhost")
    with open(p("ext"), "w") as f:
        f.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n")
    run("x509", "-req", "-in", p("host.csr"), "-CA", p("ca.pem"), "-CAkey", p("ca.key"),
        "-CAcreateserial", "-out", p("host.pem"), "-days", "2", "-extfile", p("ext"))
    return p("ca.pem"), p("host.pem"), p("host.key")


class Host:
    """Serves `routes` (path -> (kind, bytes)); `requests` lists the paths
    asked for. Kinds: file, hang (never answers), redirect (bytes: the
    Location), nolength, short and long (a body shorter or longer than the
    declared length). A path without a route answers 404."""

    def __init__(self, cert=None, key=None):
        self.routes = {}
        self.requests = []
        self._release = threading.Event()
        host = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                host.requests.append(self.path)
                kind, data = host.routes.get(self.path, ("404", b""))
                if kind == "hang":
                    host._release.wait(60)
                    return
                if kind == "redirect":
                    self.send_response(302)
                    self.send_header("Location", data.decode())
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return
                if kind == "404":
                    self.send_response(404)
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return
                declared = {"file": len(data), "short": len(data) + 100,
                            "long": len(data) // 2, "nolength": None,
                            "stall": len(data)}[kind]
                self.send_response(200)
                if declared is not None:
                    self.send_header("Content-Length", str(declared))
                self.end_headers()
                try:
                    if kind == "stall":  # half the body, then nothing until closed
                        self.wfile.write(data[:len(data) // 2])
                        self.wfile.flush()
                        host._release.wait(60)
                        return
                    self.wfile.write(data)
                except OSError:
                    pass
                self.close_connection = True

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        self.scheme = "http"
        if cert:
            ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            ctx.load_cert_chain(cert, key)
            self.server.socket = ctx.wrap_socket(self.server.socket, server_side=True)
            self.scheme = "https"
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def url(self, path):
        return "%s://127.0.0.1:%d%s" % (self.scheme, self.port, path)

    def close(self):
        self._release.set()
        self.server.shutdown()
        self.server.server_close()
