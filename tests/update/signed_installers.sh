#!/usr/bin/env bash
# Makes the signed programs that the publisher check is tested with under
# Wine, from test roots made here and now (their keys are deleted at the end,
# nothing is kept in the repository): the stand-in installer signed by
# "Pemra Test Publisher", by another publisher, by the same name under a
# second root or with no issuer at all, signed and then changed, and not
# signed; and the real installer, signed by scripts/build-installer.
#   signed_installers.sh OUT_DIR SOURCE_DIR BUILD_DIR STAND_IN_EXE
set -euo pipefail
out="$1" src="$2" build="$3" standin="$4"
rm -rf "$out"
mkdir -p "$out"
cd "$out"

cat >openssl.cnf <<'CNF'
[req]
distinguished_name = dn
prompt = no
[dn]
CN = placeholder
[root_ext]
basicConstraints = critical, CA:TRUE, pathlen:0
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[leaf_ext]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = codeSigning
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
CNF

root() {  # root NAME CN
  openssl req -x509 -new -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.crt" -days 30 \
    -subj "/CN=$2" -config openssl.cnf -extensions root_ext 2>/dev/null
}
leaf() {  # leaf NAME CN ROOT
  openssl req -new -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.csr" -subj "/CN=$2" \
    -config openssl.cnf 2>/dev/null
  openssl x509 -req -in "$1.csr" -CA "$3.crt" -CAkey "$3.key" -set_serial "0x$(openssl rand -hex 8)" \
    -days 30 -extfile openssl.cnf -extensions leaf_ext -out "$1.crt" 2>/dev/null
  cat "$1.crt" "$3.crt" >"$1.chain"
}
sign() {  # sign LEAF IN OUT
  osslsigncode sign -h sha256 -n Pemra -certs "$1.chain" -key "$1.key" -in "$2" -out "$3" >/dev/null
}

root root "Pemra Test Root"
root stranger "Pemra Untrusted Root"
leaf publisher "Pemra Test Publisher" root
leaf other "Someone Else" root
leaf impostor "Pemra Test Publisher" stranger

cp "$standin" unsigned.exe
sign publisher unsigned.exe signed.exe
sign other unsigned.exe other.exe
sign impostor unsigned.exe impostor.exe
# The same name with its certificate alone, no issuer to chain to.
osslsigncode sign -h sha256 -n Pemra -certs impostor.crt -key impostor.key -in unsigned.exe \
  -out lone.exe >/dev/null
cp signed.exe tampered.exe
# One byte of the program's code, which the signature covers.
printf '\x90' | dd of=tampered.exe bs=1 seek=1100 conv=notrunc status=none
cmp -s signed.exe tampered.exe && { echo "tampering changed nothing" >&2; exit 1; }

PEMRA_SIGN_CERT=publisher.chain PEMRA_SIGN_KEY=publisher.key \
  "$src/scripts/build-installer" "$build" "$out/installer" >installer.path
osslsigncode verify -CAfile root.crt -in "$(cat installer.path)" >/dev/null 2>&1 ||
  { echo "the installer's signature does not verify" >&2; exit 1; }
cp "$(cat installer.path)" installer.exe
# Nothing more is signed with these keys.
rm -f ./*.key ./*.csr
echo "signed programs in $out"
