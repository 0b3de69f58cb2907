#!/usr/bin/env bash
# Makes a throwaway certificate authority and a code-signing certificate it issued, for signing
# tests only: DIR/ca.pem (the authority to verify against), DIR/signer.p12 (certificate and key,
# under the password held in DIR/password). Usage: make_certificate.sh DIR
set -euo pipefail
dir=$1
mkdir -p "$dir"
cd "$dir"
openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj "/CN=Pellarune test CA" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -keyout signer.key -out signer.csr -subj "/CN=Pellarune test signer" 2>/dev/null
printf '%s\n' "basicConstraints=CA:FALSE" "keyUsage=critical,digitalSignature" "extendedKeyUsage=codeSigning" > signer.ext
openssl x509 -req -in signer.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile signer.ext \
  -out signer.pem 2>/dev/null
# A password with a space and a shell character, so that one passed through a shell would break.
printf '%s' 'test pass$word' > password
openssl pkcs12 -export -inkey signer.key -in signer.pem -certfile ca.pem -out signer.p12 -passout file:password
rm -f ca.key signer.key signer.csr signer.ext ca.srl
