#!/usr/bin/env python3
"""Writes the version manifest for a built installer, for a portal
administrator to publish a release:

    tools/make_manifest.py SETUP.exe --url https://.../SETUP.exe --notes "..." [-o FILE]
        [--sign KEY.pem [--expires-days N]]
    tools/make_manifest.py --make-key PREFIX

The version comes from the installer's name (ravo-approval-tray-setup-<version>.exe)
unless --version gives it. The digest and size are computed from the file, so
what the program verifies after its download is exactly the file given here.

With --sign the manifest keeps every plain field (for copies built without a
key) and adds "signed", the Base64 of the exact bytes that were signed (the
same manifest with an "expires" time, Unix seconds), and "signature", the
Base64 of the DER ECDSA P-256 / SHA-256 signature over those bytes. A copy
built with PEMRA_UPDATE_PUBLIC_KEY reads only the signed bytes. --make-key
writes a new private key to PREFIX.pem (keep it off the web server) and the
public key, the value of PEMRA_UPDATE_PUBLIC_KEY, to PREFIX.pub and stdout.
"""
import argparse
import base64
import datetime
import hashlib
import json
import os
import re
import subprocess
import sys
import time
import urllib.parse

NAME = re.compile(r"^ravo-approval-tray-setup-(.+)\.exe$")


def valid_version(text):
    """The same rule the program applies before it uses a version in a file name."""
    if not 1 <= len(text.encode()) <= 32:
        return False
    return all(re.fullmatch(r"[0-9]{1,6}", part) for part in text.split("."))


def digest(path):
    h = hashlib.sha256()
    size = 0
    with open(path, "rb") as f:
        for piece in iter(lambda: f.read(1 << 16), b""):
            h.update(piece)
            size += len(piece)
    return h.hexdigest(), size


def manifest(path, url, notes, version=None, published_at=None, force=False):
    if version is None:
        m = NAME.match(os.path.basename(path))
        if not m:
            raise ValueError("cannot read the version from the file name; give --version")
        version = m.group(1)
    if not valid_version(version):
        raise ValueError(f"not a usable version: {version!r}")
    parsed = urllib.parse.urlsplit(url)
    if parsed.scheme.lower() != "https" or not parsed.netloc:
        raise ValueError("the download address must be an https URL")
    sha, size = digest(path)
    if size == 0:
        raise ValueError("the installer is empty")
    return {
        "platform": "tray",
        "latest": version,
        "url": url,
        "sha256": sha,
        "size": size,
        "notes": notes,
        "force": force,
        "publishedAt": published_at or datetime.date.today().isoformat(),
    }


def _openssl(args, data=None):
    """Runs the openssl command; its standard output, or ValueError with its message."""
    try:
        done = subprocess.run(["openssl"] + args, input=data, capture_output=True, check=False)
    except OSError as e:
        raise ValueError("cannot run openssl: %s" % e) from e
    if done.returncode != 0:
        raise ValueError("openssl %s: %s" % (args[0], done.stderr.decode(errors="replace").strip()))
    return done.stdout


def public_key(key_path):
    """PEMRA_UPDATE_PUBLIC_KEY for a private key file: Base64 of the public key's DER."""
    der = _openssl(["pkey", "-in", key_path, "-pubout", "-outform", "DER"])
    return base64.b64encode(der).decode("ascii")


def make_key(prefix):
    """A new P-256 key pair: PREFIX.pem (private, owner only) and PREFIX.pub; returns the public key."""
    pem = _openssl(["genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256",
                    "-pkeyopt", "ec_param_enc:named_curve"])
    tmp = prefix + ".pem.tmp"
    fd = os.open(tmp, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    with os.fdopen(fd, "wb") as f:
        f.write(pem)
    os.replace(tmp, prefix + ".pem")
    pub = public_key(prefix + ".pem")
    with open(prefix + ".pub.tmp", "w") as f:
        f.write(pub + "\n")
    os.replace(prefix + ".pub.tmp", prefix + ".pub")
    return pub


def sign_bytes(key_path, data):
    """The DER ECDSA signature over SHA-256 of data with the key in key_path."""
    return _openssl(["dgst", "-sha256", "-sign", key_path], data)


def signed_manifest(m, key_path, expires):
    """m with "signed" (the exact bytes of m plus "expires") and "signature" over them."""
    inner = dict(m)
    inner["expires"] = int(expires)
    data = json.dumps(inner, ensure_ascii=False, separators=(",", ":")).encode("utf-8")
    out = dict(m)
    out["signed"] = base64.b64encode(data).decode("ascii")
    out["signature"] = base64.b64encode(sign_bytes(key_path, data)).decode("ascii")
    return out


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("installer", nargs="?")
    ap.add_argument("--url", help="the https address the installer is served from")
    ap.add_argument("--notes", default="", help="release notes shown to the user")
    ap.add_argument("--version", help="the version, when the file name does not carry it")
    ap.add_argument("--published-at", help="publication date (default: today)")
    ap.add_argument("--force", action="store_true", help="mark the release as forced")
    ap.add_argument("-o", "--output", help="write here instead of standard output")
    ap.add_argument("--sign", metavar="KEY.pem", help="sign with this private key file")
    ap.add_argument("--expires-days", type=float, default=30,
                    help="a signed manifest is refused this many days from now (default 30)")
    ap.add_argument("--make-key", metavar="PREFIX", help="make a key pair PREFIX.pem and PREFIX.pub")
    args = ap.parse_args(argv)
    try:
        if args.make_key:
            if os.path.exists(args.make_key + ".pem"):
                raise ValueError("%s.pem exists; a new key would orphan every copy built with the old one"
                                 % args.make_key)
            print(make_key(args.make_key))
            return 0
        if not args.installer or not args.url:
            raise ValueError("give the installer and --url (or --make-key)")
        m = manifest(args.installer, args.url, args.notes, args.version, args.published_at,
                     args.force)
        if args.sign:
            if not args.expires_days > 0:
                raise ValueError("--expires-days must be more than 0")
            m = signed_manifest(m, args.sign, time.time() + args.expires_days * 86400)
    except (OSError, ValueError) as e:
        print(f"make_manifest: {e}", file=sys.stderr)
        return 1
    text = json.dumps(m, ensure_ascii=False, indent=2) + "\n"
    if args.output:
        tmp = args.output + ".tmp"
        with open(tmp, "w", encoding="utf-8") as f:
            f.write(text)
        os.replace(tmp, args.output)
    else:
        sys.stdout.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
