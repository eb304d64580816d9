#!/usr/bin/env python3
"""Portal simulator for Pemra's tests and demo (standard library only).

Serves the portal's API over HTTPS on loopback for the host name "localhost".
Each test talks to its own namespace (a first path segment "t-<name>"), whose
replies come from DIR/ns/<namespace>/script.json or, without a route there,
from the built-in sample portal. Every request is recorded to the namespace's
requests.jsonl before its reply leaves, so a test that holds the reply can
read the record. See README.md beside this file for the full contract.
"""

import argparse
import base64
import hashlib
import json
import os
import re
import signal
import socket
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import urlsplit

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(1, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import make_manifest  # noqa: E402
import sim_certs  # noqa: E402
from sim_sample import SamplePortal  # noqa: E402
from sim_script import ScriptError, ScriptStore  # noqa: E402

NAMESPACE_RE = re.compile(r"^t-[A-Za-z0-9_-]{1,100}$")
MAX_REQUEST_BODY = 16 * 1024 * 1024
CHUNK = 64 * 1024
# The endpoints that take the Bearer token; a revoked one gets 401 from each.
TOKEN_PATHS = {"/portal/api/app/ping", "/portal/api/app/pending_all",
               "/portal/api/app/notices/unread", "/portal/api/app/notices/read",
               "/portal/api/app/news"}
ALL = object()


def _bearer(headers):
    auth = headers.get("Authorization", "")
    return auth[len("Bearer "):] if auth.startswith("Bearer ") else None


def split_namespace(target):
    """Splits a request target into (namespace, path with query)."""
    if not target.startswith("/"):
        # Absolute form, as sent through a proxy.
        parts = urlsplit(target)
        target = (parts.path or "/") + ("?" + parts.query if parts.query else "")
    path, sep, query = target.partition("?")
    segs = path.split("/", 2)
    if len(segs) > 1 and NAMESPACE_RE.match(segs[1]):
        rest = "/" + (segs[2] if len(segs) > 2 else "")
        return segs[1], rest + sep + query
    return "default", target


def generated_installer():
    """A small stand-in installer body, the same bytes on every start."""
    out, block = bytearray(b"MZ portal-sim stand-in installer\n"), b"pemra"
    while len(out) < 48 * 1024:
        block = hashlib.sha256(block).digest()
        out += block
    return bytes(out)


class Body:
    """A reply body of known length that can be sent in pieces."""

    def __init__(self, data=b"", path=None, repeat=None):
        self.data, self.path, self.repeat = data, path, repeat
        if path is not None:
            self.length = os.path.getsize(path)
        elif repeat is not None:
            self.length = repeat[1]
        else:
            self.length = len(data)

    def pieces(self, size):
        if self.path is not None:
            with open(self.path, "rb") as f:
                while True:
                    piece = f.read(size)
                    if not piece:
                        return
                    yield piece
        elif self.repeat is not None:
            unit, left = self.repeat
            block = unit * max(1, size // len(unit) + 1)
            while left > 0:
                piece = block[:min(size, left)]
                left -= len(piece)
                yield piece
        else:
            for i in range(0, len(self.data), size):
                yield self.data[i:i + size]


class Simulator:
    def __init__(self, base_dir, installer_path):
        self.base_dir = base_dir
        self.ns_root = os.path.join(base_dir, "ns")
        self.https_port = 0
        self.installer_path = installer_path
        if installer_path:
            digest = hashlib.sha256()
            with open(installer_path, "rb") as f:
                for piece in iter(lambda: f.read(CHUNK), b""):
                    digest.update(piece)
            self.installer_bytes = None
            size = os.path.getsize(installer_path)
        else:
            self.installer_bytes = generated_installer()
            digest = hashlib.sha256(self.installer_bytes)
            size = len(self.installer_bytes)
        self.keys = sim_certs.ensure_update_keys(base_dir)
        self.sample = SamplePortal(size, digest.hexdigest(), self.keys["update"])
        self.scripts = ScriptStore(self.ns_root, self.sample.reset)
        self._record_lock = threading.Lock()
        # Tokens revoked per namespace through /__sim/revoke; ALL stands for every token.
        self._revoked = {}
        self._revoked_lock = threading.Lock()

    def signed_body(self, reply):
        """The reply of a "signed_json" route: the manifest signed as make_manifest signs it."""
        m = dict(reply["signed_json"])
        inner = {k: v for k, v in m.items() if k != "ok"}
        expires = m.get("expires", int(time.time()) + 30 * 86400)
        inner.pop("expires", None)
        out = make_manifest.signed_manifest(inner, self.keys[reply.get("sign_key", "update")],
                                            expires)
        if reply.get("tamper"):
            data = bytearray(base64.b64decode(out["signed"]))
            data[len(data) // 2] ^= 0x01
            out["signed"] = base64.b64encode(bytes(data)).decode("ascii")
        out.update(reply.get("plain") or {})
        out["ok"] = m.get("ok", True)
        return json.dumps(out, ensure_ascii=False, separators=(",", ":")).encode("utf-8")

    def ns_dir(self, ns):
        d = os.path.join(self.ns_root, ns)
        os.makedirs(d, exist_ok=True)
        return d

    def record(self, ns, entry):
        line = json.dumps(entry, ensure_ascii=False, separators=(",", ":")) + "\n"
        with self._record_lock:
            with open(os.path.join(self.ns_dir(ns), "requests.jsonl"), "a", encoding="utf-8") as f:
                f.write(line)
                f.flush()

    def control(self, ns, path, body):
        """A /__sim/ control request: revoking and restoring tokens of a namespace."""
        action = path.split("?")[0][len("/__sim/"):]
        token = body.decode("utf-8", errors="replace").strip()
        with self._revoked_lock:
            revoked = self._revoked.setdefault(ns, set())
            if action == "revoke":
                revoked.add(token or ALL)
            elif action == "restore":
                if token:
                    revoked.discard(token)
                else:
                    revoked.clear()
            elif action != "revoked":
                return {"status": 404, "json": {"ok": False, "error": "unknown control " + action}}
            listed = sorted("*" if t is ALL else t for t in revoked)
        return {"status": 200, "json": {"ok": True, "revoked": listed}}

    def revoked(self, ns, headers):
        token = _bearer(headers)
        if token is None:
            return False
        with self._revoked_lock:
            revoked = self._revoked.get(ns, ())
            return ALL in revoked or token in revoked

    def choose(self, req):
        ns = req["ns"]
        # A revoked token is refused wherever the portal looks at the token,
        # whatever the script says.
        if req["route_path"] in TOKEN_PATHS and self.revoked(ns, req["headers"]):
            return {"status": 401, "json": {"ok": False, "error": "令牌无效或已撤销"}}
        try:
            reply, script = self.scripts.next_reply(ns, req["method"], req["path"],
                                                    req["route_path"])
        except ScriptError as e:
            return {"status": 500, "body": "portal-sim: %s\n" % e}
        if reply is None:
            reply = self.sample.reply(req, script)
            if reply.get("installer"):
                if self.installer_path:
                    reply = {"status": 200, "body_file": self.installer_path}
                else:
                    reply = {"status": 200, "raw": self.installer_bytes}
                reply["headers"] = {"Content-Type": "application/octet-stream"}
        return reply


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "portal-sim"
    sys_version = ""
    # Idle keep-alive connections of the client's pool end after this.
    timeout = 120

    def version_string(self):
        return self.server_version

    def log_message(self, fmt, *args):
        if not self.server.quiet:
            sys.stderr.write("portal-sim %s %s\n" % (self.address_string(), fmt % args))

    def _read_body(self):
        if "chunked" in self.headers.get("Transfer-Encoding", "").lower():
            out = bytearray()
            while True:
                size = int(self.rfile.readline().split(b";")[0].strip() or b"0", 16)
                if size == 0:
                    while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                        pass
                    return bytes(out)
                if len(out) + size > MAX_REQUEST_BODY:
                    raise ValueError("request body too large")
                out += self.rfile.read(size)
                self.rfile.readline()
        length = int(self.headers.get("Content-Length") or 0)
        if length > MAX_REQUEST_BODY:
            raise ValueError("request body too large")
        return self.rfile.read(length) if length > 0 else b""

    def _serve(self):
        sim = self.server.sim
        ns, path = split_namespace(self.path)
        try:
            body = self._read_body()
        except ValueError:
            self.send_error(400)
            return
        if path.startswith("/__sim/"):
            # Control traffic of the test, not the program's: not recorded.
            self._send(sim.control(ns, path, body), {"ns": ns, "prefix": ""})
            return
        headers = {}
        for name, value in self.headers.items():
            headers[name] = headers[name] + ", " + value if name in headers else value
        sim.record(ns, {
            "method": self.command, "path": path, "headers": headers,
            "body": body.decode("utf-8", errors="replace"),
            "body_b64": base64.b64encode(body).decode("ascii"),
            "scheme": self.server.scheme,
        })
        req = {"ns": ns, "method": self.command, "path": path, "route_path": path.split("?")[0],
               "headers": self.headers, "body": body, "port": sim.https_port,
               "prefix": "" if ns == "default" else "/" + ns}
        self._send(sim.choose(req), req)

    do_GET = do_POST = do_PUT = do_DELETE = do_PATCH = do_HEAD = do_OPTIONS = _serve

    def _drop(self):
        self.close_connection = True
        try:
            # No close_notify for TLS: the client sees the connection simply die.
            socket.socket.shutdown(self.connection, socket.SHUT_RDWR)
        except OSError:
            pass

    def _body_of(self, reply, ns_dir):
        if "signed_json" in reply:
            return Body(self.server.sim.signed_body(reply)), "application/json; charset=utf-8"
        if "json" in reply:
            text = json.dumps(reply["json"], ensure_ascii=False, separators=(",", ":"))
            return Body(text.encode("utf-8")), "application/json; charset=utf-8"
        if "body" in reply:
            return Body(str(reply["body"]).encode("utf-8")), "text/plain; charset=utf-8"
        if "body_b64" in reply:
            return Body(base64.b64decode(reply["body_b64"])), "application/octet-stream"
        if "raw" in reply:
            return Body(reply["raw"]), "application/octet-stream"
        if "body_file" in reply:
            return Body(path=os.path.join(ns_dir, reply["body_file"])), "application/octet-stream"
        if "repeat_body" in reply:
            spec = reply["repeat_body"]
            unit = str(spec.get("text") or "x").encode("utf-8")
            return Body(repeat=(unit, int(spec.get("bytes", 0)))), "text/plain; charset=utf-8"
        return Body(), None

    def _send(self, reply, req):
        if reply.get("delay_ms"):
            time.sleep(float(reply["delay_ms"]) / 1000.0)
        if reply.get("close"):
            self._drop()
            return
        status = int(reply.get("status", 200))
        extra = dict(reply.get("headers") or {})
        if "redirect" in reply:
            status = int(reply.get("redirect_status", 302))
            target = str(reply["redirect"])
            prefix = req["prefix"]
            if target.startswith("/") and not target.startswith("//") and prefix \
                    and target != prefix and not target.startswith(prefix + "/"):
                target = prefix + target
            extra.setdefault("Location", target)
        try:
            body, ctype = self._body_of(reply, self.server.sim.ns_dir(req["ns"]))
        except (OSError, ValueError) as e:
            status, extra, ctype = 500, {}, "text/plain; charset=utf-8"
            body = Body(("portal-sim: bad reply: %s\n" % e).encode("utf-8"))
        given = {k.lower(): str(v) for k, v in extra.items()}
        self.send_response(status)
        if ctype and "content-type" not in given:
            self.send_header("Content-Type", ctype)
        if "content-length" not in given:
            self.send_header("Content-Length", str(body.length))
        elif given["content-length"].strip() != str(body.length):
            # A deliberately wrong length leaves the stream unusable afterwards.
            self.close_connection = True
        for name, value in extra.items():
            self.send_header(name, str(value))
        self.end_headers()
        if self.command == "HEAD":
            return
        trickle = reply.get("trickle")
        try:
            if trickle:
                size = max(1, int(trickle.get("chunk", 1)))
                pause = float(trickle.get("every_ms", 100)) / 1000.0
                for i, piece in enumerate(body.pieces(size)):
                    if i:
                        time.sleep(pause)
                    self.wfile.write(piece)
                    self.wfile.flush()
            else:
                for piece in body.pieces(CHUNK):
                    self.wfile.write(piece)
                self.wfile.flush()
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError, TimeoutError):
            # The client stopped reading (size caps, time limits); that is its right.
            self.close_connection = True


class SimServer(ThreadingHTTPServer):
    daemon_threads = True
    request_queue_size = 64

    def __init__(self, addr, sim, ssl_ctx, quiet):
        self.sim, self.ssl_ctx, self.quiet = sim, ssl_ctx, quiet
        self.scheme = "https" if ssl_ctx else "http"
        super().__init__(addr, Handler)

    def finish_request(self, request, client_address):
        if self.ssl_ctx is None:
            return super().finish_request(request, client_address)
        # The handshake runs here, on the connection's own thread, so a slow or
        # refusing client never stalls the accept loop.
        request.settimeout(10)
        try:
            conn = self.ssl_ctx.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError):
            request.close()
            return
        try:
            self.RequestHandlerClass(conn, client_address, self)
        finally:
            conn.close()

    def handle_error(self, request, client_address):
        err = sys.exc_info()[1]
        if isinstance(err, (ConnectionError, ssl.SSLError, TimeoutError)):
            return
        super().handle_error(request, client_address)


def tls_context(folder):
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.minimum_version = ssl.TLSVersion.TLSv1_2
    ctx.load_cert_chain(os.path.join(folder, "server.crt"), os.path.join(folder, "server.key"))
    return ctx


def write_atomic(path, text):
    tmp = "%s.tmp.%d" % (path, os.getpid())
    with open(tmp, "w") as f:
        f.write(text)
    os.replace(tmp, path)


def parse_args(argv):
    p = argparse.ArgumentParser(description="Pemra portal simulator")
    p.add_argument("--dir", required=True, help="state folder (certificates, ports, namespaces)")
    p.add_argument("--port", type=int, default=0, help="HTTPS port, 0 = any free port")
    p.add_argument("--host", default="127.0.0.1")
    p.add_argument("--http-port", default="0",
                   help="plain HTTP port too: 0 = none, 'auto' = any free port")
    p.add_argument("--installer", help="file to offer as the update installer")
    p.add_argument("--make-ca-only", action="store_true", help="create the certificates and exit")
    p.add_argument("--quiet", action="store_true", help="no request log on stderr")
    return p.parse_args(argv)


def main(argv=None):
    args = parse_args(argv)
    base = os.path.abspath(args.dir)
    os.makedirs(base, exist_ok=True)
    sim_certs.ensure_certs(base)
    if args.make_ca_only:
        return 0
    http_port = 0 if args.http_port == "auto" else int(args.http_port)
    want_http = args.http_port == "auto" or http_port > 0

    sim = Simulator(base, os.path.abspath(args.installer) if args.installer else None)
    servers = [SimServer((args.host, args.port), sim, tls_context(base), args.quiet),
               SimServer((args.host, 0), sim, tls_context(os.path.join(base, "untrusted")),
                         args.quiet),
               SimServer((args.host, 0), sim, tls_context(base), args.quiet)]
    if want_http:
        servers.append(SimServer((args.host, http_port), sim, None, args.quiet))
    sim.https_port = servers[0].server_address[1]

    stop = threading.Event()
    for sig in (signal.SIGTERM, signal.SIGINT):
        signal.signal(sig, lambda *_: stop.set())
    for s in servers:
        threading.Thread(target=s.serve_forever, kwargs={"poll_interval": 0.2}, daemon=True).start()

    files = {"untrusted_port": servers[1].server_address[1],
             "second_port": servers[2].server_address[1]}
    if want_http:
        files["http_port"] = servers[3].server_address[1]
    files["port"] = sim.https_port  # last: its presence means everything is up
    for name, port in files.items():
        write_atomic(os.path.join(base, name), str(port))
    print("portal-sim ready https://localhost:%d" % sim.https_port, flush=True)

    while not stop.wait(1.0):
        pass
    for s in servers:
        s.shutdown()
        s.server_close()
    for name, port in files.items():
        # Leave no port behind that nobody listens on any more.
        path = os.path.join(base, name)
        try:
            with open(path) as f:
                if f.read().strip() == str(port):
                    os.remove(path)
        except OSError:
            pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
