#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Sets up (installs what is missing, builds), then runs travix against travix-sim on a fresh
# machine root: network 00 over HTTPS with a throw-away CA, network 05 over HTTP. Serves a sample
# authorisation of each network through travix-pos, then leaves both running until Ctrl+C.
#
# Environment: TRAVIX_DEMO_ROOT picks the machine root (default: a fresh folder under /tmp);
# TRAVIX_DEMO_ONCE=1 stops both programs after the samples instead of waiting for Ctrl+C.
set -euo pipefail
cd "$(dirname "$0")/.."
# Only the three programs it runs, with the build's progress on the terminal
# (scripts/test.sh builds everything).
echo "== building travix, travix-sim and travix-pos in ./build"
bash scripts/build.sh travix travix-sim travix-pos
echo

root=${TRAVIX_DEMO_ROOT:-$(mktemp -d /tmp/travix-demo.XXXXXX)}
mkdir -p "$root/tls" "$root/c/windows"
export TRAVIX_ROOT=$root
bin=$PWD/build
sim_pid= travix_pid= tail_pid=

stop() {
  trap - INT TERM EXIT
  [ -n "$tail_pid" ] && kill "$tail_pid" 2>/dev/null
  echo
  for pid in $travix_pid $sim_pid; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in $travix_pid $sim_pid; do wait "$pid" 2>/dev/null || true; done
  echo "travix and travix-sim stopped; files kept in $root"
}
trap stop INT TERM EXIT

# A throw-away certificate authority and a server certificate for localhost.
tls=$root/tls
bash scripts/throwaway-ca.sh "$tls" 'travix demo CA'

"$bin/travix-sim" --port 0 --https-port 0 --cert "$tls/server.crt" --key "$tls/server.key" \
  --state "$root/sim-state.json" --ready-file "$root/sim.ports" --log "$root/sim.log" &
sim_pid=$!
for _ in $(seq 100); do [ -s "$root/sim.ports" ] && break; sleep 0.1; done
http_port=$(sed -n 's/^http=//p' "$root/sim.ports")
https_port=$(sed -n 's/^https=//p' "$root/sim.ports")
pl_ns=$(sed -n 's/.*targetNamespace="\([^"]*\)".*/\1/p' soap/wsdl/Concentrador.wsdl | head -1)

# travix writes every other setting with its default at its first start.
printf '%s\r\n' \
  '[Farmacia Popular]' "URL=https://localhost:$https_port/" 'Usuario=farmacia-demo' 'Acesso=demo-password' \
  '[PharmaLink]' "URL=http://127.0.0.1:$http_port/" "Namespace=$pl_ns" > "$root/c/windows/travix.ini"

# travix trusts the demo CA the way an installation adds its own: SSL_CERT_FILE.
SSL_CERT_FILE=$tls/ca.crt "$bin/travix" > "$root/travix.out" 2>&1 &
travix_pid=$!
for _ in $(seq 100); do grep -q 'Verificando Arquivo' "$root/travix.out" 2>/dev/null && break; sleep 0.1; done

echo "== travix-sim: network 00 https://localhost:$https_port, network 05 http://127.0.0.1:$http_port"
echo "== travix: machine root $root"
echo
echo "== travix doctor"
SSL_CERT_FILE=$tls/ca.crt "$bin/travix" doctor || true
echo
echo "== network 00: a sample authorisation (examples/00-AUT.txt)"
"$bin/travix-pos" --keep -f examples/00-AUT.txt || true
echo
echo "== network 05: a sample authorisation (examples/05-AUT.txt)"
"$bin/travix-pos" --keep -f examples/05-AUT.txt || true
echo
# The day's trace log is named after travix's start day: its requests' IDs begin with that date.
log_file=''
for f in "$root"/c/windows/system32/LOGPBM/*.LOG; do [ -f "$f" ] && log_file=$f && break; done
log_day=$(basename "${log_file:-$(date +%Y%m%d)}" | cut -c1-8)
echo "== what happened to each sale, read back from the trace log: travix log"
"$bin/travix" log --date "$log_day" || true
echo
echo "== where things are"
echo "   settings:     $root/c/windows/travix.ini"
echo "   requests:     $root/c/plandor/travix/Req   responses: $root/c/plandor/travix/Resp"
echo "   trace log:    $log_file"
echo "   travix-sim:   log $root/sim.log, state $root/sim-state.json"
echo "   more samples: TRAVIX_ROOT=$root build/travix-pos -f examples/00-CNF.txt"
echo "   what happened to a sale (the trace log read back; add --card 0001, --code refused, ...):"
echo "                 TRAVIX_ROOT=$root build/travix log"
echo "                 TRAVIX_ROOT=$root build/travix log show $log_day-1"

if [ "${TRAVIX_DEMO_ONCE:-}" = 1 ]; then exit 0; fi
echo
echo "travix and travix-sim keep running; Ctrl+C stops both. Their logs follow:"
tail -n 0 -f "$root/travix.out" "$root/sim.log" &
tail_pid=$!
wait "$travix_pid" "$sim_pid" || true
