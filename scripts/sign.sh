#!/usr/bin/env bash
# Signs one Windows file (a program or an .msi) in place: Authenticode with SHA-256 digests, by
# osslsigncode, with the certificate and key of PELLARUNE_SIGN_PKCS12 and the password held in
# the file PELLARUNE_SIGN_PASSWORD_FILE (read by osslsigncode itself: it never appears on a command
# line or in a log), timestamped when PELLARUNE_SIGN_TIMESTAMP_URL names a server.
# Called by scripts/release.sh for the saver and the MSI, and by makensis for the installer and
# its uninstaller. Usage: sign.sh FILE
set -euo pipefail
file=$1
: "${PELLARUNE_SIGN_PKCS12:?sign.sh needs PELLARUNE_SIGN_PKCS12}"
: "${PELLARUNE_SIGN_PASSWORD_FILE:?sign.sh needs PELLARUNE_SIGN_PASSWORD_FILE}"
options=(-pkcs12 "$PELLARUNE_SIGN_PKCS12" -readpass "$PELLARUNE_SIGN_PASSWORD_FILE" -h sha256 -n Pellarune)
if [ -n "${PELLARUNE_SIGN_TIMESTAMP_URL:-}" ]; then
  options+=(-ts "$PELLARUNE_SIGN_TIMESTAMP_URL")
fi
rm -f "$file.signed"
if ! osslsigncode sign "${options[@]}" -in "$file" -out "$file.signed" > "$file.sign-log" 2>&1; then
  echo "signing $(basename "$file") failed:" >&2
  cat "$file.sign-log" >&2
  rm -f "$file.signed" "$file.sign-log"
  exit 1
fi
rm -f "$file.sign-log"
mv "$file.signed" "$file"
