#!/usr/bin/env python3
"""A small HTTP proxy for tests: tunnels CONNECT requests and forwards plain
http requests in absolute form, and records each request it is sent, so that
a test can count what went through it. Python 3 standard library only; it
listens on loopback and is meant for test networks only.

  python3 tools/connect_proxy.py --dir DIR [--port N] [--host 127.0.0.1] [--demand-auth]

- Names under .localhost (and localhost itself) are taken to 127.0.0.1, as
  RFC 6761 has them, so the portal simulator's name portal.localhost works
  without a hosts entry; other names are resolved as usual.
- DIR/port: the port, digits without a line end, written (by rename) once it
  listens. DIR/requests.jsonl: one JSON line per request, written before the
  answer: {"method", "target", "proxy_authorization" (the header's scheme
  word only, never its credentials; "" when absent), "status" (what the proxy
  answered: 200 for an opened tunnel, 407, 502, or the forwarded reply's)}.
- --demand-auth: a request without Proxy-Authorization gets 407 with
  "Proxy-Authenticate: Negotiate" and "Proxy-Authenticate: NTLM" on a
  connection that stays open; any Proxy-Authorization is then taken as good
  (a stand-in: it checks no credentials).
- When ready it prints "connect-proxy ready PORT" (flushed). SIGTERM or
  SIGINT stop it; it then removes DIR/port.
"""

import argparse
import json
import os
import select
import signal
import socket
import socketserver
import sys
import threading

MAX_HEAD = 65536
RELAY_PIECE = 65536
IDLE_SECONDS = 60


def resolve(host):
    h = host.lower().rstrip(".")
    if h == "localhost" or h.endswith(".localhost"):
        return "127.0.0.1"
    return host


def split_target(target, default_port):
    """("host", port) of "host:port", "[v6]:port" or "host"."""
    if target.startswith("["):
        end = target.find("]")
        host, rest = target[1:end], target[end + 1:]
        return host, int(rest[1:]) if rest.startswith(":") else default_port
    if target.count(":") == 1:
        host, port = target.split(":")
        return host, int(port)
    return target, default_port


class Recorder:
    def __init__(self, folder):
        self.path = os.path.join(folder, "requests.jsonl")
        self.lock = threading.Lock()

    def add(self, **entry):
        with self.lock, open(self.path, "a", encoding="utf-8") as f:
            f.write(json.dumps(entry, ensure_ascii=False) + "\n")


def read_head(sock, buffered):
    """Reads up to the blank line; returns (head bytes, what followed) or (None, b"")."""
    data = buffered
    while b"\r\n\r\n" not in data:
        if len(data) > MAX_HEAD:
            return None, b""
        piece = sock.recv(RELAY_PIECE)
        if not piece:
            return None, b""
        data += piece
    head, rest = data.split(b"\r\n\r\n", 1)
    return head, rest


def parse_head(head):
    lines = head.decode("latin-1").split("\r\n")
    parts = lines[0].split(" ")
    if len(parts) != 3:
        return None
    headers = []
    for line in lines[1:]:
        if ":" in line:
            name, value = line.split(":", 1)
            headers.append((name.strip(), value.strip()))
    return parts[0], parts[1], parts[2], headers


def header(headers, name):
    for n, v in headers:
        if n.lower() == name.lower():
            return v
    return ""


def relay(a, b):
    """Copies bytes both ways until either side closes or all is idle."""
    socks = [a, b]
    while True:
        ready, _, _ = select.select(socks, [], [], IDLE_SECONDS)
        if not ready:
            return
        for s in ready:
            try:
                data = s.recv(RELAY_PIECE)
            except OSError:
                return
            if not data:
                return
            (b if s is a else a).sendall(data)


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        sock = self.request
        sock.settimeout(IDLE_SECONDS)
        buffered = b""
        try:
            while True:
                head, buffered = read_head(sock, buffered)
                if head is None:
                    return
                parsed = parse_head(head)
                if not parsed:
                    return
                if not self.serve(sock, parsed, buffered):
                    return
                buffered = b""
        except OSError:
            return

    def answer(self, sock, status, reason, extra=(), keep=False):
        lines = ["HTTP/1.1 %d %s" % (status, reason)]
        lines += ["%s: %s" % h for h in extra]
        lines += ["Content-Length: 0", "Connection: " + ("keep-alive" if keep else "close")]
        sock.sendall(("\r\n".join(lines) + "\r\n\r\n").encode("latin-1"))

    def reach(self, sock, method, target, scheme_word, address):
        """A connection to the upstream (host, port), or None once 502 is answered and logged."""
        host, port = address
        try:
            return socket.create_connection((resolve(host), port), timeout=10)
        except OSError:
            self.server.recorder.add(method=method, target=target,
                                     proxy_authorization=scheme_word, status=502)
            self.answer(sock, 502, "Bad Gateway")
            return None

    def serve(self, sock, parsed, body_start):
        """One request; True when the connection takes another."""
        method, target, _, headers = parsed
        srv = self.server
        given = header(headers, "Proxy-Authorization")
        scheme_word = given.split(" ", 1)[0] if given else ""
        if srv.demand_auth and not given:
            srv.recorder.add(method=method, target=target, proxy_authorization="", status=407)
            self.answer(sock, 407, "Proxy Authentication Required",
                        [("Proxy-Authenticate", "Negotiate"), ("Proxy-Authenticate", "NTLM")],
                        keep=True)
            return True
        if method == "CONNECT":
            upstream = self.reach(sock, method, target, scheme_word, split_target(target, 443))
            if not upstream:
                return False
            srv.recorder.add(method=method, target=target, proxy_authorization=scheme_word,
                             status=200)
            with upstream:
                sock.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
                if body_start:
                    upstream.sendall(body_start)
                relay(sock, upstream)
            return False
        return self.forward(sock, method, target, headers, body_start, scheme_word)

    def forward(self, sock, method, target, headers, body_start, scheme_word):
        srv = self.server
        if not target.startswith("http://"):
            srv.recorder.add(method=method, target=target, proxy_authorization=scheme_word,
                             status=400)
            self.answer(sock, 400, "Bad Request")
            return False
        rest = target[len("http://"):]
        authority, _, path = rest.partition("/")
        host, port = split_target(authority, 80)
        length = int(header(headers, "Content-Length") or 0)
        body = body_start
        while len(body) < length:
            piece = sock.recv(RELAY_PIECE)
            if not piece:
                break
            body += piece
        upstream = self.reach(sock, method, target, scheme_word, (host, port))
        if not upstream:
            return False
        with upstream:
            kept = [(n, v) for n, v in headers
                    if n.lower() not in ("proxy-authorization", "proxy-connection", "connection")]
            lines = ["%s /%s HTTP/1.1" % (method, path)] + ["%s: %s" % h for h in kept]
            lines.append("Connection: close")
            upstream.sendall(("\r\n".join(lines) + "\r\n\r\n").encode("latin-1") + body[:length])
            reply = b""
            while True:
                piece = upstream.recv(RELAY_PIECE)
                if not piece:
                    break
                reply += piece
        status_line = reply.split(b"\r\n", 1)[0].decode("latin-1").split(" ")
        status = int(status_line[1]) if len(status_line) > 1 and status_line[1].isdigit() else 502
        srv.recorder.add(method=method, target=target, proxy_authorization=scheme_word,
                         status=status)
        sock.sendall(reply)
        return False


class ProxyServer(socketserver.ThreadingMixIn, socketserver.TCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main(argv=None):
    p = argparse.ArgumentParser(description="A counting test proxy (CONNECT and plain http)")
    p.add_argument("--dir", required=True, help="folder for the port file and the request log")
    p.add_argument("--port", type=int, default=0, help="0 = any free port")
    p.add_argument("--host", default="127.0.0.1")
    p.add_argument("--demand-auth", action="store_true",
                   help="answer 407 (Negotiate, NTLM) until a Proxy-Authorization comes")
    args = p.parse_args(argv)
    os.makedirs(args.dir, exist_ok=True)
    server = ProxyServer((args.host, args.port), Handler)
    server.recorder = Recorder(args.dir)
    server.demand_auth = args.demand_auth
    port = server.server_address[1]
    port_file = os.path.join(args.dir, "port")

    def stop(*_):
        threading.Thread(target=server.shutdown, daemon=True).start()

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    tmp = port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(port))
    os.replace(tmp, port_file)
    print("connect-proxy ready %d" % port, flush=True)
    try:
        server.serve_forever()
    finally:
        server.server_close()
        try:
            os.remove(port_file)
        except OSError:
            pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
