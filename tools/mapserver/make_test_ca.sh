#!/usr/bin/env bash
# Makes a throw-away certificate authority and a certificate for the local map-data service
# (127.0.0.1 and localhost), for tests and the demo only. Nothing here may reach git: the build
# runs this into its own tree, and the kit trusts the CA only through the KVT_EXTRA_CA_FILE
# setting.
#
#   make_test_ca.sh <output directory>
#
# Writes ca.pem (the CA certificate the kit is told to trust), server.pem (the service's
# certificate followed by the CA's) and server-key.pem; and other-host.pem with
# other-host-key.pem, a certificate the same CA signed for another name only
# (elsewhere.invalid), with which tests check that the kit compares the host name itself.
# Existing files are replaced.
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 <output directory>" >&2
  exit 2
fi
out=$1
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat >"$work/server.ext" <<'EOF'
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = IP:127.0.0.1, DNS:localhost
EOF

openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 3650 \
  -subj "/CN=KVT local map-data service test CA" \
  -addext "basicConstraints = critical, CA:TRUE" \
  -addext "keyUsage = critical, keyCertSign, cRLSign" \
  -keyout "$work/ca-key.pem" -out "$work/ca.pem" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -sha256 -subj "/CN=127.0.0.1" \
  -keyout "$work/server-key.pem" -out "$work/server.csr" 2>/dev/null
openssl x509 -req -sha256 -days 3650 -in "$work/server.csr" -CA "$work/ca.pem" \
  -CAkey "$work/ca-key.pem" -CAcreateserial -extfile "$work/server.ext" \
  -out "$work/server-cert.pem" 2>/dev/null

sed 's/^subjectAltName = .*/subjectAltName = DNS:elsewhere.invalid/' "$work/server.ext" \
  >"$work/other-host.ext"
openssl req -newkey rsa:2048 -nodes -sha256 -subj "/CN=elsewhere.invalid" \
  -keyout "$work/other-host-key.pem" -out "$work/other-host.csr" 2>/dev/null
openssl x509 -req -sha256 -days 3650 -in "$work/other-host.csr" -CA "$work/ca.pem" \
  -CAkey "$work/ca-key.pem" -CAcreateserial -extfile "$work/other-host.ext" \
  -out "$work/other-host-cert.pem" 2>/dev/null

# The CA's private key is dropped with the work folder: nothing can sign with it later.
umask 077
cat "$work/server-cert.pem" "$work/ca.pem" >"$out/server.pem"
cat "$work/other-host-cert.pem" "$work/ca.pem" >"$out/other-host.pem"
cp "$work/server-key.pem" "$out/server-key.pem"
cp "$work/other-host-key.pem" "$out/other-host-key.pem"
cp "$work/ca.pem" "$out/ca.pem"
chmod 644 "$out/ca.pem" "$out/server.pem" "$out/other-host.pem"
