#!/usr/bin/env bash
# scripts/release.sh with a throwaway certificate authority and code-signing certificate: the
# saver, the setup program and the MSI in the zip verify against that authority with SHA-256
# digests, a file changed after signing does not, and the password never reaches the log. Leaves
# the zip's files in WORK_DIR/release and the authority in WORK_DIR/cert/ca.pem for the installer
# case that checks the uninstaller the setup program writes. Usage: signed.sh SOURCE_DIR WORK_DIR
set -euo pipefail
root=$1
work=$2
rm -rf "$work"
mkdir -p "$work"
bash "$root/tests/release/make_certificate.sh" "$work/cert"
ca=$work/cert/ca.pem

if ! PELLARUNE_SIGN_PKCS12="$work/cert/signer.p12" PELLARUNE_SIGN_PASSWORD_FILE="$work/cert/password" \
     RELEASE_BUILD_DIR="$work/build" RELEASE_DIST_DIR="$work/dist" \
     bash "$root/scripts/release.sh" > "$work/release.log" 2>&1; then
  echo "the signed release failed:"; tail -20 "$work/release.log"; exit 1
fi
if ! grep -q '^Signing with signer.p12' "$work/release.log"; then
  echo "the release did not say that it signs:"; head -5 "$work/release.log"; exit 1
fi
if grep -qF "$(cat "$work/cert/password")" "$work/release.log"; then
  echo "the release log shows the certificate's password"; exit 1
fi

mkdir -p "$work/release"
(cd "$work/release" && python3 -m zipfile -e "$(ls "$work"/dist/*.zip)" .)
status=0
for file in pellarune.scr pellarune-*-setup.exe pellarune-*-x64.msi; do
  path=$(ls "$work"/release/$file)
  if ! osslsigncode verify -CAfile "$ca" -in "$path" > "$work/verify.log" 2>&1; then
    echo "$(basename "$path") does not verify:"; tail -5 "$work/verify.log"; status=1
  elif ! grep -q 'Message digest algorithm *: SHA256' "$work/verify.log"; then
    echo "$(basename "$path") is not signed with SHA-256 digests:"; grep -i digest "$work/verify.log"; status=1
  else
    echo "$(basename "$path") verifies"
  fi
done

# One byte of the saver's code changed after signing.
cp "$work/release/pellarune.scr" "$work/changed.scr"
python3 - "$work/changed.scr" <<'PY'
import sys
data = bytearray(open(sys.argv[1], "rb").read())
data[len(data) // 3] ^= 0x01
open(sys.argv[1], "wb").write(data)
PY
if osslsigncode verify -CAfile "$ca" -in "$work/changed.scr" > "$work/verify.log" 2>&1; then
  echo "pellarune.scr changed after signing still verifies"; status=1
else
  echo "pellarune.scr changed after signing does not verify"
fi
exit $status
