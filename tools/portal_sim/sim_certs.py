"""Test certificates of the portal simulator, made with the openssl command.

The trusted test CA is name-constrained (critical) to localhost, *.localhost and
127.0.0.0/8, so installing it in the system store, which the native client and
WinHTTP under Wine need, can never vouch for a real host. It is made once per
directory and then kept, so it has to be trusted only once. A second CA, never
meant to be trusted, lives under untrusted/ to show that a foreign certificate
is refused.
"""

import fcntl
import os
import secrets
import shutil
import subprocess
import tempfile
import time

# A name of the simulator that a client does not take for the local machine
# (so its system proxy settings apply to it), reached through the test proxy
# (tools/connect_proxy.py), which takes every name under .localhost to loopback.
PROXIED_NAME = "portal.localhost"

OPENSSL_CONF = """\
[req]
distinguished_name = dn
prompt = no
[dn]
CN = localhost
[ca_ext]
basicConstraints = critical, CA:TRUE, pathlen:0
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
nameConstraints = critical, permitted;DNS:localhost, permitted;DNS:.localhost, permitted;IP:127.0.0.0/255.0.0.0
[server_ext]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
subjectAltName = DNS:localhost, DNS:%s, IP:127.0.0.1
""" % PROXIED_NAME

CA_DAYS = 3650
# Short enough for strict clients; renewed on start when it nears its end.
SERVER_DAYS = 397
RENEW_MARGIN_SECONDS = 7 * 24 * 3600


def _openssl(*args):
    res = subprocess.run(["openssl", *args], capture_output=True, text=True)
    if res.returncode != 0:
        raise RuntimeError("openssl %s failed: %s" % (args[0], res.stderr.strip()))


def _serial():
    return "0x" + secrets.token_hex(16)


def _new_key(path):
    _openssl("genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", path)
    os.chmod(path, 0o600)


def _der_items(data):
    """The (tag, content) pairs of a DER sequence's content."""
    items, i = [], 0
    while i < len(data):
        tag, length = data[i], data[i + 1]
        i += 2
        if length & 0x80:
            count = length & 0x7F
            length = int.from_bytes(data[i:i + count], "big")
            i += count
        items.append((tag, data[i:i + length]))
        i += length
    return items


def _full_length_signature(crt_path):
    """True when both integers of the certificate's ECDSA signature are 32
    bytes or more. About one signature in a hundred has an r or s of fewer
    bytes (its leading byte zero), which Wine's certificate check rejects, and
    then every Windows test of a run would fail on the simulator's certificate."""
    der = subprocess.run(["openssl", "x509", "-in", crt_path, "-outform", "DER"],
                         capture_output=True, check=True).stdout
    (_, cert), = _der_items(der)
    _, _, (_, bits) = _der_items(cert)
    (_, signature), = _der_items(bits[1:])  # past the bit string's unused-bits byte
    return all(len(value.lstrip(b"\0")) == 32 for _, value in _der_items(signature))


def _signed(make, crt_path):
    """Runs make until the certificate it writes has a full-length signature."""
    for _ in range(20):
        make()
        if _full_length_signature(crt_path):
            return
    raise RuntimeError("no full-length signature in 20 tries: " + crt_path)


def _server_ok(folder):
    """True when server.crt chains to ca.crt, stays valid for a while and
    carries every name (an older one may lack PROXIED_NAME)."""
    crt = os.path.join(folder, "server.crt")
    if not all(os.path.exists(os.path.join(folder, f)) for f in ("server.crt", "server.key")):
        return False
    later = str(int(time.time()) + RENEW_MARGIN_SECONDS)
    res = subprocess.run(
        ["openssl", "verify", "-CAfile", os.path.join(folder, "ca.crt"), "-attime", later,
         "-purpose", "sslserver", "-verify_hostname", PROXIED_NAME, crt],
        capture_output=True)
    return res.returncode == 0


def _make(folder, ca_name):
    ca_crt = os.path.join(folder, "ca.crt")
    ca_key = os.path.join(folder, "ca.key")
    have_ca = os.path.exists(ca_crt) and os.path.exists(ca_key)
    if have_ca and _server_ok(folder):
        return
    # Build in a scratch folder beside the final files, then rename into place.
    work = tempfile.mkdtemp(prefix=".certs-", dir=folder)
    try:
        conf = os.path.join(work, "openssl.cnf")
        with open(conf, "w") as f:
            f.write(OPENSSL_CONF)
        if not have_ca:
            _new_key(os.path.join(work, "ca.key"))
            _signed(lambda: _openssl(
                "req", "-x509", "-new", "-config", conf, "-key", os.path.join(work, "ca.key"),
                "-subj", "/CN=" + ca_name, "-extensions", "ca_ext", "-days", str(CA_DAYS),
                "-sha256", "-set_serial", _serial(), "-out", os.path.join(work, "ca.crt")),
                os.path.join(work, "ca.crt"))
            os.replace(os.path.join(work, "ca.key"), ca_key)
            os.replace(os.path.join(work, "ca.crt"), ca_crt)
        _new_key(os.path.join(work, "server.key"))
        csr = os.path.join(work, "server.csr")
        _openssl("req", "-new", "-config", conf, "-key", os.path.join(work, "server.key"),
                 "-subj", "/CN=localhost", "-out", csr)
        _signed(lambda: _openssl(
            "x509", "-req", "-in", csr, "-CA", ca_crt, "-CAkey", ca_key,
            "-set_serial", _serial(), "-days", str(SERVER_DAYS), "-sha256",
            "-extfile", conf, "-extensions", "server_ext",
            "-out", os.path.join(work, "server.crt")), os.path.join(work, "server.crt"))
        os.replace(os.path.join(work, "server.key"), os.path.join(folder, "server.key"))
        os.replace(os.path.join(work, "server.crt"), os.path.join(folder, "server.crt"))
    finally:
        shutil.rmtree(work, ignore_errors=True)


def ensure_certs(base_dir):
    """Creates or renews both certificate sets under base_dir; safe to race."""
    untrusted = os.path.join(base_dir, "untrusted")
    os.makedirs(untrusted, exist_ok=True)
    with open(os.path.join(base_dir, ".certs.lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        _make(base_dir, "Pemra Portal Simulator Test CA")
        _make(untrusted, "Pemra Portal Simulator Untrusted CA")


def ensure_update_keys(base_dir):
    """The update signing keys of this folder, made once and then kept like the CA:
    "update" signs the manifests (its public key in update.pub is what a test
    build trusts) and "forger" is a second key that nothing trusts."""
    import make_manifest  # beside this folder's parent, on the simulator's path
    keys = {}
    with open(os.path.join(base_dir, ".keys.lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        for name in ("update", "forger"):
            prefix = os.path.join(base_dir, name)
            if not (os.path.exists(prefix + ".pem") and os.path.exists(prefix + ".pub")):
                make_manifest.make_key(prefix)
            keys[name] = prefix + ".pem"
    return keys
