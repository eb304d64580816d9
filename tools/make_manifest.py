#!/usr/bin/env python3
"""Writes the version manifest for a built installer, for a portal
administrator to publish a release:

    tools/make_manifest.py SETUP.exe --url https://.../SETUP.exe --notes "..." [-o FILE]

The version comes from the installer's name (ravo-approval-tray-setup-<version>.exe)
unless --version gives it. The digest and size are computed from the file, so
what the program verifies after its download is exactly the file given here.
"""
import argparse
import datetime
import hashlib
import json
import os
import re
import sys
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


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("installer")
    ap.add_argument("--url", required=True, help="the https address the installer is served from")
    ap.add_argument("--notes", default="", help="release notes shown to the user")
    ap.add_argument("--version", help="the version, when the file name does not carry it")
    ap.add_argument("--published-at", help="publication date (default: today)")
    ap.add_argument("--force", action="store_true", help="mark the release as forced")
    ap.add_argument("-o", "--output", help="write here instead of standard output")
    args = ap.parse_args(argv)
    try:
        m = manifest(args.installer, args.url, args.notes, args.version, args.published_at,
                     args.force)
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
