#!/usr/bin/env python3
"""A signature checker on 127.0.0.1 for the platform's "Zarvo" request signing.

It recomputes the string to sign of every request it receives, keyed with the
secret key it was given, and answers 200 with {"accepted": true, ...} when the
Authorization header matches, 401 with {"error": "signature mismatch"} when it
does not. One line per request goes to the log file:
"accepted METHOD TARGET" or "refused METHOD TARGET (reason)".

Usage:
  verifier.py --port-file FILE --access-key AK --secret-key SK [--log FILE] [--port N]

The chosen port is written to the port file once the server listens.
Only hmac, hashlib and base64 do the checking.
"""
import argparse
import base64
import hashlib
import hmac
import http.server
import json
import sys
import urllib.parse

SIGNED_PREFIX = "X-Zarvo-"


def canonical(name):
    return "-".join(p[:1].upper() + p[1:].lower() for p in name.split("-"))


def string_to_sign(method, target, headers, body):
    parsed = urllib.parse.urlsplit(target)
    s = method + " " + urllib.parse.unquote(parsed.path)
    if parsed.query:
        s += "?" + parsed.query
    s += "\nHost: " + headers.get("Host", "")
    ctype = headers.get("Content-Type", "")
    if ctype:
        s += "\nContent-Type: " + ctype
    signed = {}
    for name, value in headers.items():
        c = canonical(name)
        if len(c) > len(SIGNED_PREFIX) and c.startswith(SIGNED_PREFIX) and c not in signed:
            signed[c] = value
    for name in sorted(signed, key=lambda n: n.encode()):
        s += "\n" + name + ": " + signed[name]
    s += "\n\n"
    data = s.encode("utf-8", "surrogateescape")
    if body and ctype and ctype != "application/octet-stream":
        data += body
    return data


def expected_authorization(access_key, secret_key, data):
    digest = hmac.new(secret_key.encode(), data, hashlib.sha1).digest()
    return "Zarvo " + access_key + ":" + base64.urlsafe_b64encode(digest).decode()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def read_body(self):
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            out = b""
            while True:
                size = int(self.rfile.readline().split(b";")[0].strip() or b"0", 16)
                if size == 0:
                    while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                        pass
                    return out
                out += self.rfile.read(size)
                self.rfile.readline()
        length = int(self.headers.get("Content-Length", "0") or "0")
        return self.rfile.read(length) if length > 0 else b""

    def handle_any(self):
        body = self.read_body()
        headers = {}
        for name in self.headers.keys():
            if name not in headers:
                headers[name] = self.headers.get(name)
        # The first value of a repeated header is the signed one.
        for name in set(self.headers.keys()):
            values = self.headers.get_all(name)
            if values:
                headers[name] = values[0]
        data = string_to_sign(self.command, self.path, headers, body)
        want = expected_authorization(self.server.access_key, self.server.secret_key, data)
        got = self.headers.get("Authorization", "")
        ok = hmac.compare_digest(want.encode(), got.encode())
        line = ("accepted " if ok else "refused ") + self.command + " " + self.path
        if not ok:
            line += " (signature mismatch)" if got else " (no signature)"
        self.server.log(line)
        if ok:
            status, reply = 200, {"accepted": True, "method": self.command, "path": self.path}
        else:
            status, reply = 401, {"error": "signature mismatch"}
        out = json.dumps(reply).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(out)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(out)

    do_GET = do_POST = do_PUT = do_DELETE = do_PATCH = do_HEAD = handle_any


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def log(self, line):
        if self.log_file:
            with open(self.log_file, "a") as f:
                f.write(line + "\n")


def main():
    p = argparse.ArgumentParser(description="Checks Zarvo request signatures on 127.0.0.1.")
    p.add_argument("--port-file", required=True, help="written with the port once listening")
    p.add_argument("--access-key", required=True)
    p.add_argument("--secret-key", required=True)
    p.add_argument("--log", default="", help="one line per request: accepted/refused")
    p.add_argument("--port", type=int, default=0)
    a = p.parse_args()
    srv = Server(("127.0.0.1", a.port), Handler)
    srv.access_key, srv.secret_key, srv.log_file = a.access_key, a.secret_key, a.log
    with open(a.port_file + ".tmp", "w") as f:
        f.write(str(srv.server_address[1]))
    import os
    os.replace(a.port_file + ".tmp", a.port_file)
    try:
        srv.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
