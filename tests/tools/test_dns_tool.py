"""Self-test of the test network's DNS responder (tools/test_dns.py) on a free
port: listed names get their address, others "no such name", and the list is
read anew on every query.

Run: python3 -m unittest discover -s tests/tools
"""

import os
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DNS = os.path.join(ROOT, "tools", "test_dns.py")


def query(port, name, qtype=1):
    packet = struct.pack(">HHHHHH", 0x1234, 0x0100, 1, 0, 0, 0)
    for label in name.split("."):
        packet += bytes([len(label)]) + label.encode()
    packet += b"\0" + struct.pack(">HH", qtype, 1)
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.settimeout(5)
        s.sendto(packet, ("127.0.0.1", port))
        reply = s.recv(4096)
    tid, flags, _, ancount = struct.unpack(">HHHH", reply[:8])
    addresses = []
    if ancount:
        addresses.append(socket.inet_ntoa(reply[-4:]))
    return tid, flags & 0x000F, addresses


class TestDnsTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="test-dns-")
        self.proc = subprocess.Popen([sys.executable, DNS, "--dir", self.dir, "--port", "0"],
                                     stdout=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline().strip()
        with open(os.path.join(self.dir, "port")) as f:
            self.port = int(f.read())
        self.assertEqual(line, "test-dns ready %d" % self.port)

    def tearDown(self):
        self.proc.send_signal(signal.SIGTERM)
        self.proc.wait(timeout=10)
        self.proc.stdout.close()
        shutil.rmtree(self.dir)

    def names(self, text):
        with open(os.path.join(self.dir, "names"), "w") as f:
            f.write(text)

    def test_listed_names_answer_and_others_do_not_exist(self):
        self.assertEqual(query(self.port, "wpad.campus.localhost"), (0x1234, 3, []))
        self.names("WPAD.campus.localhost 127.0.0.1\n")
        self.assertEqual(query(self.port, "wpad.Campus.localhost"), (0x1234, 0, ["127.0.0.1"]))
        self.assertEqual(query(self.port, "wpad.localhost"), (0x1234, 3, []))
        # The name exists, but has no address of another type.
        self.assertEqual(query(self.port, "wpad.campus.localhost", qtype=28), (0x1234, 0, []))
        with open(os.path.join(self.dir, "queries.log")) as f:
            self.assertEqual(f.read().split("\n")[:2],
                             ["wpad.campus.localhost 1", "wpad.campus.localhost 1"])


if __name__ == "__main__":
    unittest.main()
