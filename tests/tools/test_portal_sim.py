"""Self-test of the portal simulator: one instance on a free port in a temp dir.

Run: python3 -m unittest discover -s tests/tools
"""

import base64
import hashlib
import http.client
import json
import os
import shutil
import signal
import ssl
import subprocess
import sys
import tempfile
import time
import unittest
from urllib.parse import urlsplit

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SIM = os.path.join(ROOT, "tools", "portal_sim", "portal_sim.py")
AUTH = {"Authorization": "Bearer good"}


class PortalSimTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="portal-sim-test-")
        cls.proc = subprocess.Popen(
            [sys.executable, SIM, "--dir", cls.dir, "--quiet", "--http-port", "auto"],
            stdout=subprocess.PIPE, text=True)
        line = cls.proc.stdout.readline().strip()
        with open(os.path.join(cls.dir, "port")) as f:
            cls.port = int(f.read())
        assert line == "portal-sim ready https://localhost:%d" % cls.port, line
        cls.ctx = ssl.create_default_context(cafile=os.path.join(cls.dir, "ca.crt"))

    @classmethod
    def tearDownClass(cls):
        cls.proc.send_signal(signal.SIGTERM)
        cls.proc.wait(timeout=10)
        cls.proc.stdout.close()
        shutil.rmtree(cls.dir)

    def conn(self, port=None):
        c = http.client.HTTPSConnection("localhost", port or self.port, context=self.ctx,
                                        timeout=10)
        self.addCleanup(c.close)
        return c

    def get(self, path, headers=None, method="GET", body=None, conn=None):
        c = conn or self.conn()
        c.request(method, path, body=body, headers=headers or {})
        r = c.getresponse()
        return r.status, dict(r.getheaders()), r.read()

    def script(self, ns, routes):
        d = os.path.join(self.dir, "ns", ns)
        os.makedirs(d, exist_ok=True)
        tmp = os.path.join(d, "script.json.tmp")
        with open(tmp, "w") as f:
            json.dump({"routes": routes}, f)
        os.replace(tmp, os.path.join(d, "script.json"))

    def records(self, ns):
        with open(os.path.join(self.dir, "ns", ns, "requests.jsonl"), encoding="utf-8") as f:
            return [json.loads(line) for line in f]

    def test_records_request_in_its_namespace_before_reply(self):
        status, _, body = self.get("/t-rec/portal/api/app/notices/read?x=1", method="POST",
                                   body=b'{"ids":[101]}',
                                   headers={**AUTH, "Content-Type": "application/json"})
        self.assertEqual(status, 200)
        [rec] = self.records("t-rec")
        self.assertEqual(rec["method"], "POST")
        self.assertEqual(rec["path"], "/portal/api/app/notices/read?x=1")
        self.assertEqual(rec["headers"]["Authorization"], "Bearer good")
        self.assertEqual(rec["body"], '{"ids":[101]}')
        self.assertEqual(rec["body_b64"], "eyJpZHMiOlsxMDFdfQ==")

    def test_script_sequence_repeats_last_and_keeps_alive(self):
        self.script("t-seq", {"GET /portal/api/app/pending_all": [
            {"status": 500, "body": "{broken"},
            {"json": {"ok": True, "items": []}, "headers": {"X-Seq": "2"}}]})
        c = self.conn()
        got = [self.get("/t-seq/portal/api/app/pending_all", conn=c) for _ in range(3)]
        self.assertEqual([g[0] for g in got], [500, 200, 200])
        self.assertEqual(got[0][2], b"{broken")
        self.assertEqual(got[2][2], b'{"ok":true,"items":[]}')
        self.assertEqual(got[2][1]["X-Seq"], "2")
        # Unscripted routes and other namespaces keep the sample portal.
        self.assertEqual(self.get("/t-seq/portal/api/app/ping", AUTH)[0], 200)
        _, _, body = self.get("/t-other/portal/api/app/pending_all", AUTH)
        self.assertEqual(len(json.loads(body)["items"]), 12)

    def test_trickle_sends_whole_body_slowly(self):
        self.script("t-slow", {"GET /slow": [{"body": "abcdefghij", "trickle":
                                             {"chunk": 2, "every_ms": 60}}]})
        start = time.monotonic()
        status, headers, body = self.get("/t-slow/slow")
        self.assertEqual((status, body, headers["Content-Length"]), (200, b"abcdefghij", "10"))
        self.assertGreaterEqual(time.monotonic() - start, 0.24)

    def test_redirect_keeps_namespace_and_close_drops_connection(self):
        self.script("t-redir", {"GET /a": [{"redirect": "/b"}],
                                "GET /c": [{"redirect": "http://localhost:1/x",
                                            "redirect_status": 301}],
                                "GET /gone": [{"close": True}]})
        status, headers, _ = self.get("/t-redir/a")
        self.assertEqual((status, headers["Location"]), (302, "/t-redir/b"))
        status, headers, _ = self.get("/t-redir/c")
        self.assertEqual((status, headers["Location"]), (301, "http://localhost:1/x"))
        with self.assertRaises((http.client.RemoteDisconnected, ConnectionError, ssl.SSLError)):
            self.get("/t-redir/gone")
        self.assertEqual([r["path"] for r in self.records("t-redir")], ["/a", "/c", "/gone"])

    def test_manifests_are_signed_with_the_keys_of_its_folder(self):
        sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
        from test_make_manifest import verifies
        with open(os.path.join(self.dir, "update.pub")) as f:
            pub = f.read().strip()
        with open(os.path.join(self.dir, "forger.pub")) as f:
            forger = f.read().strip()
        self.assertNotEqual(pub, forger)

        def served(ns):
            _, _, body = self.get("/%s/portal/api/app/version?platform=tray" % ns)
            m = json.loads(body)
            return m, base64.b64decode(m["signed"]), base64.b64decode(m["signature"])

        # The sample: signed with the update key, the plain fields beside it.
        m, data, sig = served("t-sig")
        self.assertTrue(verifies(pub, data, sig))
        inner = json.loads(data)
        self.assertEqual((inner["latest"], inner["url"]), (m["latest"], m["url"]))
        self.assertGreater(inner["expires"], time.time())
        self.assertNotIn("ok", inner)
        manifest = {"latest": "2.0.20", "url": "https://localhost/x.exe", "expires": 1234}
        cases = [
            ({}, True, False),
            ({"sign_key": "forger"}, False, True),
            ({"tamper": True}, False, False),
        ]
        for extra, good, forged in cases:
            self.script("t-sig2", {"GET /portal/api/app/version": [
                dict(extra, signed_json=manifest, plain={"latest": "9.9.9"})]})
            m, data, sig = served("t-sig2")
            self.assertEqual(verifies(pub, data, sig), good, extra)
            self.assertEqual(verifies(forger, data, sig), forged, extra)
            self.assertEqual((m["ok"], m["latest"]), (True, "9.9.9"))
            if not extra.get("tamper"):
                self.assertEqual(json.loads(data), {"latest": "2.0.20",
                                                    "url": "https://localhost/x.exe",
                                                    "expires": 1234})

    def test_sample_update_and_notices(self):
        _, _, body = self.get("/t-upd/portal/api/app/version?platform=tray&current=2.0.16")
        m = json.loads(body)
        self.assertTrue(m["ok"])
        self.assertEqual(m["latest"], "2.0.17")
        prefix = "https://localhost:%d/t-upd/" % self.port
        self.assertTrue(m["url"].startswith(prefix), m["url"])
        status, _, data = self.get(urlsplit(m["url"]).path)
        self.assertEqual((status, len(data), hashlib.sha256(data).hexdigest()),
                         (200, m["size"], m["sha256"]))
        self.get("/t-upd/portal/api/app/notices/read", method="POST", body=b'{"ids":[102]}',
                 headers=AUTH)
        _, _, body = self.get("/t-upd/portal/api/app/notices/unread", AUTH)
        self.assertEqual([n["id"] for n in json.loads(body)["items"]], [101, 103])
        self.assertEqual(self.get("/t-upd/portal/api/app/ping",
                                  {"Authorization": "Bearer bad-token"})[0], 401)

    def test_untrusted_port_is_refused_and_plain_http_answers(self):
        with open(os.path.join(self.dir, "untrusted_port")) as f:
            untrusted = int(f.read())
        with self.assertRaises(ssl.SSLCertVerificationError):
            self.get("/portal/api/app/ping", AUTH, conn=self.conn(untrusted))
        with open(os.path.join(self.dir, "http_port")) as f:
            plain = http.client.HTTPConnection("localhost", int(f.read()), timeout=10)
        self.addCleanup(plain.close)
        self.assertEqual(self.get("/t-plain/portal/mine.html", conn=plain)[0], 200)
        with open(os.path.join(self.dir, "second_port")) as f:
            second = int(f.read())
        self.assertNotEqual(second, self.port)
        self.assertEqual(self.get("/t-plain/portal/mine.html", conn=self.conn(second))[0], 200)
        with open(os.path.join(self.dir, "ns", "t-plain", "requests.jsonl")) as f:
            schemes = [json.loads(line)["scheme"] for line in f]
        self.assertEqual(schemes, ["http", "https"])

    def test_ca_cannot_vouch_for_other_hosts(self):
        work = tempfile.mkdtemp(dir=self.dir)
        key, csr, crt = (os.path.join(work, n) for n in ("k.pem", "r.csr", "c.pem"))
        ext = os.path.join(work, "ext.cnf")
        with open(ext, "w") as f:
            f.write("subjectAltName = DNS:example.com\n")
        run = lambda *a: subprocess.run(["openssl", *a], capture_output=True, check=True)
        run("genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", key)
        run("req", "-new", "-key", key, "-subj", "/CN=example.com", "-out", csr)
        run("x509", "-req", "-in", csr, "-CA", os.path.join(self.dir, "ca.crt"),
            "-CAkey", os.path.join(self.dir, "ca.key"), "-set_serial", "7", "-days", "1",
            "-extfile", ext, "-out", crt)
        res = subprocess.run(["openssl", "verify", "-CAfile", os.path.join(self.dir, "ca.crt"),
                              crt], capture_output=True, text=True)
        self.assertNotEqual(res.returncode, 0)
        self.assertIn("permitted subtree violation", res.stdout + res.stderr)

    def test_a_revoked_token_is_refused_wherever_it_is_checked_until_restored(self):
        def status(path, token="good", method="GET", body=None):
            return self.get("/t-rev" + path, headers={"Authorization": "Bearer " + token},
                            method=method, body=body)[0]

        token_paths = ["/portal/api/app/ping", "/portal/api/app/pending_all",
                       "/portal/api/app/notices/unread", "/portal/api/app/news"]
        self.assertEqual([status(p) for p in token_paths], [200] * 4)
        c_status, _, c_body = self.get("/t-rev/__sim/revoke", method="POST", body=b"good")
        self.assertEqual((c_status, json.loads(c_body)["revoked"]), (200, ["good"]))
        # A script does not bring it back; the version check needs no token.
        self.script("t-rev", {"GET /portal/api/app/pending_all": {"json": {"ok": True}}})
        self.assertEqual([status(p) for p in token_paths], [401] * 4)
        self.assertEqual(status("/portal/api/app/notices/read", method="POST",
                                body=b'{"ids":[101]}'), 401)
        self.assertEqual(status("/portal/api/app/version?platform=tray"), 200)
        self.assertEqual(status("/portal/api/app/ping", token="other"), 200)
        self.assertEqual(self.get("/portal/api/app/ping", headers=AUTH)[0], 200)  # other namespace
        # Without a token named, every token; restore without one undoes all.
        self.get("/t-rev/__sim/revoke", method="POST", body=b"")
        self.assertEqual(status("/portal/api/app/ping", token="other"), 401)
        _, _, listed = self.get("/t-rev/__sim/revoked")
        self.assertEqual(json.loads(listed)["revoked"], ["*", "good"])
        self.get("/t-rev/__sim/restore", method="POST", body=b"")
        self.assertEqual([status(p) for p in token_paths], [200, 200, 200, 200])
        self.assertEqual(self.get("/t-rev/__sim/nonsense", method="POST")[0], 404)
        self.assertFalse(any(r["path"].startswith("/__sim/") for r in self.records("t-rev")))

    def test_scripted_429_and_503_carry_retry_after(self):
        self.script("t-slow", {
            "GET /portal/api/app/pending_all": [
                {"status": 429, "headers": {"Retry-After": "120"}, "json": {"ok": False}},
                {"status": 503, "headers": {"Retry-After": "Sat, 28 Nov 2026 01:05:00 GMT"}},
                {"json": {"ok": True, "items": []}}]})
        c = self.conn()
        replies = [self.get("/t-slow/portal/api/app/pending_all", headers=AUTH, conn=c)
                   for _ in range(3)]
        self.assertEqual([r[0] for r in replies], [429, 503, 200])
        self.assertEqual(replies[0][1]["Retry-After"], "120")
        self.assertEqual(replies[1][1]["Retry-After"], "Sat, 28 Nov 2026 01:05:00 GMT")
        self.assertNotIn("Retry-After", replies[2][1])


if __name__ == "__main__":
    unittest.main()
