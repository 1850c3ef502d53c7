#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Makes a throw-away certificate authority and a server certificate for localhost (and 127.0.0.1)
# that it signed, for travix-sim's https service:
#   throwaway-ca.sh FOLDER "CA NAME" [DAYS]
# valid for DAYS days (default a year, so that travix doctor has no expiry to warn about),
# leaves FOLDER/ca.crt (what travix is told to trust, through SSL_CERT_FILE), FOLDER/server.crt
# and FOLDER/server.key (travix-sim's --cert and --key).
set -euo pipefail
tls=$1 name=$2 days=${3:-365}
mkdir -p "$tls"
openssl req -x509 -newkey rsa:2048 -nodes -days "$days" -subj "/CN=$name" \
  -keyout "$tls/ca.key" -out "$tls/ca.crt" 2>/dev/null
printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\n' > "$tls/server.ext"
openssl req -new -newkey rsa:2048 -nodes -subj '/CN=localhost' \
  -keyout "$tls/server.key" -out "$tls/server.csr" 2>/dev/null
openssl x509 -req -in "$tls/server.csr" -CA "$tls/ca.crt" -CAkey "$tls/ca.key" -CAcreateserial \
  -days "$days" -extfile "$tls/server.ext" -out "$tls/server.crt" 2>/dev/null
