"""Self-test of the test proxy with the portal simulator behind it: requests
reach the simulator through a tunnel (under the name portal.localhost, which
the simulator's certificate carries) or in absolute form, and the proxy
records each one; --demand-auth asks for a sign-in first.

Run: python3 -m unittest discover -s tests/tools
"""

import http.client
import json
import os
import shutil
import signal
import ssl
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SIM = os.path.join(ROOT, "tools", "portal_sim", "portal_sim.py")
PROXY = os.path.join(ROOT, "tools", "connect_proxy.py")
AUTH = {"Authorization": "Bearer good"}


def read_text(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def start(args, ready_prefix):
    proc = subprocess.Popen([sys.executable] + args, stdout=subprocess.PIPE, text=True)
    line = proc.stdout.readline().strip()
    assert line.startswith(ready_prefix), line
    return proc


def stop(proc):
    proc.send_signal(signal.SIGTERM)
    proc.wait(timeout=10)
    proc.stdout.close()


class BehindTheProxyTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="connect-proxy-test-")
        cls.sim_dir = os.path.join(cls.dir, "sim")
        cls.sim = start([SIM, "--dir", cls.sim_dir, "--quiet", "--http-port", "auto"],
                        "portal-sim ready")
        cls.sim_port = int(read_text(os.path.join(cls.sim_dir, "port")))
        cls.sim_http_port = int(read_text(os.path.join(cls.sim_dir, "http_port")))
        cls.proxies = {}
        for name, extra in (("plain", []), ("auth", ["--demand-auth"])):
            d = os.path.join(cls.dir, name)
            proc = start([PROXY, "--dir", d] + extra, "connect-proxy ready")
            cls.proxies[name] = (proc, d, int(read_text(os.path.join(d, "port"))))
        cls.ctx = ssl.create_default_context(cafile=os.path.join(cls.sim_dir, "ca.crt"))

    @classmethod
    def tearDownClass(cls):
        for proc, _, _ in cls.proxies.values():
            stop(proc)
        stop(cls.sim)
        shutil.rmtree(cls.dir)

    def proxy_log(self, name):
        path = os.path.join(self.proxies[name][1], "requests.jsonl")
        if not os.path.exists(path):
            return []
        with open(path, encoding="utf-8") as f:
            return [json.loads(line) for line in f]

    def sim_log(self, ns):
        with open(os.path.join(self.sim_dir, "ns", ns, "requests.jsonl"), encoding="utf-8") as f:
            return [json.loads(line) for line in f]

    def tunnel(self, name, headers=None):
        c = http.client.HTTPSConnection("127.0.0.1", self.proxies[name][2], context=self.ctx,
                                        timeout=10)
        c.set_tunnel("portal.localhost", self.sim_port, headers=headers)
        self.addCleanup(c.close)
        return c

    def test_a_tunnel_reaches_the_simulator_under_its_proxied_name(self):
        before = len(self.proxy_log("plain"))
        c = self.tunnel("plain")
        c.request("GET", "/t-tunnel/portal/api/app/ping", headers=AUTH)
        r = c.getresponse()
        self.assertEqual(r.status, 200)
        self.assertEqual(json.loads(r.read())["name"], "王晓明")
        log = self.proxy_log("plain")[before:]
        self.assertEqual(log, [{"method": "CONNECT", "target": "portal.localhost:%d" % self.sim_port,
                                "proxy_authorization": "", "status": 200}])
        [rec] = self.sim_log("t-tunnel")
        self.assertEqual(rec["scheme"], "https")
        self.assertEqual(rec["headers"]["Authorization"], "Bearer good")
        self.assertNotIn("Proxy-Authorization", rec["headers"])

    def test_plain_http_is_forwarded_in_absolute_form(self):
        before = len(self.proxy_log("plain"))
        c = http.client.HTTPConnection("127.0.0.1", self.proxies["plain"][2], timeout=10)
        self.addCleanup(c.close)
        target = "http://portal.localhost:%d/t-plain/portal/api/app/ping" % self.sim_http_port
        c.request("GET", target, headers=AUTH)
        r = c.getresponse()
        self.assertEqual(r.status, 200)
        r.read()
        log = self.proxy_log("plain")[before:]
        self.assertEqual([(e["method"], e["target"], e["status"]) for e in log],
                         [("GET", target, 200)])
        [rec] = self.sim_log("t-plain")
        self.assertEqual((rec["scheme"], rec["path"]), ("http", "/portal/api/app/ping"))

    def test_an_unreachable_target_is_a_bad_gateway_and_recorded(self):
        before = len(self.proxy_log("plain"))
        c = http.client.HTTPSConnection("127.0.0.1", self.proxies["plain"][2], context=self.ctx,
                                        timeout=10)
        self.addCleanup(c.close)
        c.set_tunnel("portal.localhost", 1)
        with self.assertRaises(OSError):
            c.request("GET", "/")
        self.assertEqual([e["status"] for e in self.proxy_log("plain")[before:]], [502])

    def test_demand_auth_asks_first_and_records_only_the_scheme_word(self):
        before = len(self.proxy_log("auth"))
        c = self.tunnel("auth")
        with self.assertRaises(OSError) as refused:
            c.request("GET", "/t-auth/portal/api/app/ping", headers=AUTH)
        self.assertIn("407", str(refused.exception))
        c = self.tunnel("auth", headers={"Proxy-Authorization": "Negotiate c2VjcmV0"})
        c.request("GET", "/t-auth/portal/api/app/ping", headers=AUTH)
        self.assertEqual(c.getresponse().status, 200)
        log = self.proxy_log("auth")[before:]
        self.assertEqual([(e["status"], e["proxy_authorization"]) for e in log],
                         [(407, ""), (200, "Negotiate")])
        self.assertNotIn("c2VjcmV0",
                         read_text(os.path.join(self.proxies["auth"][1], "requests.jsonl")))
        # The sign-in was the proxy's: the simulator never saw it.
        [rec] = self.sim_log("t-auth")
        self.assertEqual(rec["headers"]["Authorization"], "Bearer good")
        self.assertNotIn("Proxy-Authorization", rec["headers"])


if __name__ == "__main__":
    unittest.main()
