"""The manifest tool: what it writes is what the program will verify, and it
refuses what the program would refuse.

Run: python3 -m unittest discover -s tests/tools
"""

import hashlib
import json
import os
import subprocess
import sys
import tempfile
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
