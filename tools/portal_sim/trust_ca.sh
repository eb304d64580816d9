#!/usr/bin/env bash
# Makes the system trust a portal simulator's test CA (name-constrained to
# localhost), for test and demo runs only. Each CA gets a file of its own, so
# runs of several simulator folders on one machine never replace each other's
# trust; one update at a time.
# Usage: trust_ca.sh CA_FILE NAME_PREFIX
set -euo pipefail
ca="$1"
prefix="$2"
fingerprint="$(sha256sum "$ca" | cut -c1-16)"
trusted="/usr/local/share/ca-certificates/$prefix-$fingerprint.crt"
if ! cmp -s "$ca" "$trusted" 2>/dev/null; then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo -n"
  (
    flock 9
    $sudo install -m 0644 "$ca" "$trusted"
    $sudo update-ca-certificates >/dev/null 2>&1
  ) 9>/tmp/pemra-test-ca.lock
fi
