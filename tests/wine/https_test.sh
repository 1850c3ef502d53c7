#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Starts two TLS peers on the Linux side (Python's; the Windows build has no TLS server of its own): one with a certificate for localhost, one for another host, both from a throw-away
# authority; then runs the Windows test executable against them under Wine.
# Usage: https_test.sh <https_test.exe>; needs WINEPREFIX set up.
set -euo pipefail
exe=$(realpath "$1")
dir=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$dir"; }
trap cleanup EXIT
cd "$dir"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj '/CN=travix wine test CA' -keyout ca.key -out ca.crt 2>/dev/null
issue() {  # issue <name> <subjectAltName>
  printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\n' "$2" > "$1.ext"
  openssl req -new -newkey rsa:2048 -nodes -subj "/CN=$1" -keyout "$1.key" -out "$1.csr" 2>/dev/null
  openssl x509 -req -in "$1.csr" -CA ca.crt -CAkey ca.key -CAcreateserial -days 2 -extfile "$1.ext" -out "$1.crt" 2>/dev/null
}
issue good DNS:localhost
issue wrong DNS:other.travix.invalid
# A small HTTPS peer: answers every GET with 200 "ok", with its length, and closes.
cat > peer.py <<'PY'
import http.server, ssl, sys
class Answer(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Length", "2")
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(b"ok")
    def log_message(self, *args):
        pass
server = http.server.HTTPServer(("127.0.0.1", 0), Answer)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(sys.argv[1], sys.argv[2])
server.socket = context.wrap_socket(server.socket, server_side=True)
with open(sys.argv[3], "w") as f:
    f.write(str(server.server_address[1]))
server.serve_forever()
PY
serve() {  # serve <name>: starts a peer, sets $port
  python3 peer.py "$1.crt" "$1.key" "$1.port" </dev/null >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 50); do [ -s "$1.port" ] && break; sleep 0.1; done
  port=$(cat "$1.port")
}
serve good
good_port=$port
serve wrong
wrong_port=$port
export TRAVIX_HTTPS_GOOD_PORT=$good_port TRAVIX_HTTPS_WRONG_PORT=$wrong_port
export TRAVIX_HTTPS_CA=$(winepath -w "$dir/ca.crt" 2>/dev/null)
export WINEDEBUG=-all
wine "$exe" </dev/null
