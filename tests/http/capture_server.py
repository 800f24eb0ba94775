#!/usr/bin/env python3
"""A loopback HTTP/1.1 server that answers with what it received.

Prints its port on the first line of standard output. Every answer carries
X-Conn (the connection's number, counted from 1) and, by default, a JSON body
{"raw": <the request's head and body bytes as received>, "body": <the decoded
body>}. Paths:
  /gzip       "hello gzip" compressed, Content-Encoding gzip
  /slowhead   prints "slowhead" on standard output once it has the request,
              then waits 5 s before answering
  /slowbody   sends the head at once, then one byte every 100 ms for 5 s
  /headonly   sends a head declaring 10 bytes, then nothing for 5 s
  /dripline   sends a head whose last line comes one byte every 100 ms, 2 s in
              all, and an empty body
  /big        1 MiB of "x"
  /upgrade    101 Switching Protocols with "early" in the same packet, then echoes
With --tls CERT KEY the server speaks TLS.
"""
import gzip
import json
import socket
import ssl
import sys
import threading
import time

conn_count = 0
lock = threading.Lock()


def read_request(f):
    raw = b""
    line = f.readline()
    if not line:
        return None
    raw += line
    headers = {}
    while True:
        h = f.readline()
        if not h:
            return None
        raw += h
        if h in (b"\r\n", b"\n"):
            break
        k, _, v = h.decode("latin-1").partition(":")
        headers[k.strip().lower()] = v.strip()
    body = b""
    if "content-length" in headers:
        body = f.read(int(headers["content-length"]))
        raw += body
    elif headers.get("transfer-encoding", "").lower() == "chunked":
        while True:
            size_line = f.readline()
            raw += size_line
            size = int(size_line.split(b";")[0].strip(), 16)
            if size > 0:
                chunk = f.read(size + 2)
                raw += chunk
                body += chunk[:size]
            if size == 0:
                while True:
                    t = f.readline()
                    raw += t
                    if t in (b"\r\n", b"\n", b""):
                        break
                break
    path = line.split(b" ")[1].decode("latin-1") if len(line.split(b" ")) > 1 else "/"
    return path, headers, raw, body


def answer(sock, status, headers, body):
    head = "HTTP/1.1 %s\r\n" % status
    for k, v in headers:
        head += "%s: %s\r\n" % (k, v)
    head += "\r\n"
    sock.sendall(head.encode("latin-1") + body)


def handle(sock):
    global conn_count
    with lock:
        conn_count += 1
        me = conn_count
    f = sock.makefile("rb")
    try:
        while True:
            got = read_request(f)
            if got is None:
                return
            path, headers, raw, body = got
            common = [("X-Conn", str(me))]
            if path.startswith("/gzip"):
                data = gzip.compress(b"hello gzip")
                answer(sock, "200 OK", common + [("Content-Encoding", "gzip"),
                                                 ("Content-Length", str(len(data)))], data)
            elif path.startswith("/slowhead"):
                with lock:
                    print("slowhead", flush=True)
                time.sleep(5)
                answer(sock, "200 OK", common + [("Content-Length", "0")], b"")
            elif path.startswith("/slowbody"):
                answer(sock, "200 OK", common + [("Content-Length", "50")], b"")
                for _ in range(50):
                    time.sleep(0.1)
                    sock.sendall(b"y")
            elif path.startswith("/dripline"):
                sock.sendall(b"HTTP/1.1 200 OK\r\nX-Conn: %d\r\nContent-Length: 0\r\n" % me)
                for b in b"X-Slow: abcdefghijklm\r\n":
                    time.sleep(0.1)
                    sock.sendall(bytes([b]))
                sock.sendall(b"\r\n")
            elif path.startswith("/headonly"):
                answer(sock, "200 OK", common + [("Content-Length", "10")], b"")
                time.sleep(5)
                return
            elif path.startswith("/big"):
                data = b"x" * (1 << 20)
                answer(sock, "200 OK", common + [("Content-Length", str(len(data)))], data)
            elif path.startswith("/upgrade"):
                sock.sendall(b"HTTP/1.1 101 Switching Protocols\r\nConnection: Upgrade\r\n"
                             b"Upgrade: tcp\r\n\r\nearly")
                while True:
                    data = sock.recv(4096)
                    if not data:
                        return
                    sock.sendall(data)
            else:
                data = json.dumps({"raw": raw.decode("latin-1"),
                                   "body": body.decode("latin-1")}).encode()
                answer(sock, "200 OK", common + [("Content-Type", "application/json"),
                                                 ("Content-Length", str(len(data)))], data)
    except (OSError, ValueError):
        return
    finally:
        try:
            sock.close()
        except OSError:
            pass


def main():
    ctx = None
    if len(sys.argv) == 4 and sys.argv[1] == "--tls":
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(sys.argv[2], sys.argv[3])
    srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind(("127.0.0.1", 0))
    srv.listen(128)
    print(srv.getsockname()[1], flush=True)
    while True:
        c, _ = srv.accept()
        if ctx is not None:
            try:
                c = ctx.wrap_socket(c, server_side=True)
            except (OSError, ssl.SSLError):
                c.close()
                continue
        threading.Thread(target=handle, args=(c,), daemon=True).start()


if __name__ == "__main__":
    main()
