"""The manifest tool: what it writes is what the program will verify, and it
refuses what the program would refuse.

Run: python3 -m unittest discover -s tests/tools
"""

import base64
import hashlib
import json
import os
import subprocess
import sys
import tempfile
import time
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TOOL = os.path.join(ROOT, "tools", "make_manifest.py")


def run(*args):
    return subprocess.run([sys.executable, TOOL, *args], capture_output=True, text=True)


class MakeManifestTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory(prefix="make-manifest-")
        self.setup = os.path.join(self.dir.name, "ravo-approval-tray-setup-2.0.17.exe")
        self.data = b"MZ" + bytes(range(256)) * 300
        with open(self.setup, "wb") as f:
            f.write(self.data)

    def tearDown(self):
        self.dir.cleanup()

    def test_digest_size_and_version_come_from_the_file(self):
        out = os.path.join(self.dir.name, "version.json")
        r = run(self.setup, "--url", "https://portal.example.edu/d/setup.exe", "--notes", "修复",
                "--published-at", "2026-12-01", "-o", out)
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(out, encoding="utf-8") as f:
            m = json.load(f)
        self.assertEqual(m, {
            "platform": "tray", "latest": "2.0.17", "url": "https://portal.example.edu/d/setup.exe",
            "sha256": hashlib.sha256(self.data).hexdigest(), "size": len(self.data),
            "notes": "修复", "force": False, "publishedAt": "2026-12-01"})

    def test_refuses_what_the_program_would_refuse(self):
        other = os.path.join(self.dir.name, "setup.exe")
        empty = os.path.join(self.dir.name, "ravo-approval-tray-setup-2.0.18.exe")
        os.link(self.setup, other)
        open(empty, "wb").close()
        cases = [
            ([self.setup, "--url", "http://portal.example.edu/d/setup.exe"], "https"),
            ([self.setup, "--url", "ftp://portal.example.edu/d/setup.exe"], "https"),
            ([self.setup, "--url", "https:///setup.exe"], "https"),
            ([other, "--url", "https://p/s.exe"], "--version"),
            ([other, "--url", "https://p/s.exe", "--version", "2.0.17/x"], "version"),
            ([other, "--url", "https://p/s.exe", "--version", "v2.0.17"], "version"),
            ([empty, "--url", "https://p/s.exe"], "empty"),
            ([os.path.join(self.dir.name, "missing.exe"), "--url", "https://p/s.exe",
              "--version", "2.0.17"], "missing.exe"),
        ]
        for args, hint in cases:
            with self.subTest(args=args):
                r = run(*args)
                self.assertEqual(r.returncode, 1)
                self.assertIn(hint, r.stderr)
                self.assertEqual(r.stdout, "")


if __name__ == "__main__":
    unittest.main()


def verifies(pub_b64, data, sig):
    """True when openssl finds sig to be the key's signature over data."""
    with tempfile.TemporaryDirectory(prefix="verify-") as d:
        pub, body, signature = (os.path.join(d, n) for n in ("pub.der", "body", "sig"))
        with open(pub, "wb") as f:
            f.write(base64.b64decode(pub_b64))
        with open(body, "wb") as f:
            f.write(data)
        with open(signature, "wb") as f:
            f.write(sig)
        r = subprocess.run(["openssl", "dgst", "-sha256", "-verify", pub, "-keyform", "DER",
                            "-signature", signature, body], capture_output=True)
        return r.returncode == 0


class SignedManifestTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory(prefix="make-manifest-signed-")
        self.setup = os.path.join(self.dir.name, "ravo-approval-tray-setup-2.0.17.exe")
        with open(self.setup, "wb") as f:
            f.write(b"MZ" + bytes(range(256)) * 40)
        self.key = os.path.join(self.dir.name, "release")

    def tearDown(self):
        self.dir.cleanup()

    def test_make_key_then_sign_the_exact_bytes_with_an_expiry(self):
        r = run("--make-key", self.key)
        self.assertEqual(r.returncode, 0, r.stderr)
        pub = r.stdout.strip()
        with open(self.key + ".pub") as f:
            self.assertEqual(f.read().strip(), pub)
        self.assertEqual(os.stat(self.key + ".pem").st_mode & 0o077, 0)
        # What the program parses: a P-256 SubjectPublicKeyInfo of 91 bytes.
        self.assertEqual(len(base64.b64decode(pub)), 91)
        # A second key under the same name would orphan every copy built with the first.
        again = run("--make-key", self.key)
        self.assertNotEqual(again.returncode, 0)
        self.assertIn("exists", again.stderr)

        before = time.time()
        r = run(self.setup, "--url", "https://p.example.edu/s.exe", "--notes", "说明",
                "--sign", self.key + ".pem", "--expires-days", "7")
        self.assertEqual(r.returncode, 0, r.stderr)
        m = json.loads(r.stdout)
        signed = base64.b64decode(m["signed"])
        inner = json.loads(signed)
        # The plain fields stay for copies built without a key, and say the same.
        for k in ("platform", "latest", "url", "sha256", "size", "notes", "force", "publishedAt"):
            self.assertEqual(m[k], inner[k], k)
        self.assertAlmostEqual(inner["expires"], before + 7 * 86400, delta=60)
        sig = base64.b64decode(m["signature"])
        self.assertTrue(verifies(pub, signed, sig))
        self.assertFalse(verifies(pub, signed.replace(b"2.0.17", b"2.0.18"), sig))

    def test_refuses_a_missing_key_and_a_past_expiry(self):
        for args, why in [
                (["--sign", os.path.join(self.dir.name, "none.pem")], "openssl"),
                (["--sign", self.setup, "--expires-days", "1"], "openssl"),
                (["--sign", self.key + ".pem", "--expires-days", "0"], "expires-days"),
        ]:
            if "--expires-days" in args and args[-1] == "0":
                run("--make-key", self.key)
            r = run(self.setup, "--url", "https://p.example.edu/s.exe", *args)
            self.assertNotEqual(r.returncode, 0, args)
            self.assertIn(why, r.stderr)
            self.assertEqual(r.stdout, "")
