#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The fleet view end to end on one machine: a few simulated shops, each a travix with its own
# node_exporter (text-file collector only) on a loopback port, one Prometheus scraping them with
# the shipped rules and sending to an Alertmanager with the shipped example configuration, and
# travix-sim answering both networks over https. Point-of-sale traffic runs in every shop; then
# network 05 is "cut" (its URL pointed at a closed port) in every shop but the last, and network
# 00 in the last shop alone. The script waits until Prometheus fires the fleet alert for network
# 05 and the last shop's own page for network 00, shows that Alertmanager holds back the shops'
# own pages for network 05 while the fleet alert fires, prints what Prometheus reports and stops
# everything it started.
#
# The rules are the shipped packaging/prometheus/travix-rules.yml with shorter windows and "for"
# durations, so the demo takes a minute or two instead of ten: a copy made in the work folder,
# windows of FLEET_DEMO_WINDOW (default 30s) and pending times of FLEET_DEMO_FOR (default 10s).
#
# Usage: scripts/fleet-demo.sh            (builds travix, travix-sim and travix-pos first)
# Settings: FLEET_DEMO_SHOPS (default 3, at least 3), FLEET_DEMO_TIMEOUT seconds to wait for the
# alerts (default 180), FLEET_DEMO_KEEP=1 keeps the work folder, FLEET_DEMO_DASHBOARD=FILE also
# asks Prometheus every query of that Grafana dashboard and requires data for each
# (scripts/dashboard-test.sh). Exit status 0 when everything went as described, 1 otherwise.
# Needs prometheus, prometheus-node-exporter and prometheus-alertmanager (Debian; installed by
# scripts/install-deps.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

shops=${FLEET_DEMO_SHOPS:-3}
window=${FLEET_DEMO_WINDOW:-30s}
pending=${FLEET_DEMO_FOR:-10s}
limit=${FLEET_DEMO_TIMEOUT:-180}
dashboard=${FLEET_DEMO_DASHBOARD:-}
[ "$shops" -ge 3 ] || { echo "fleet-demo: FLEET_DEMO_SHOPS must be 3 or more" >&2; exit 1; }

bash scripts/build.sh travix travix-sim travix-pos >/dev/null
node_exporter=$(command -v prometheus-node-exporter || command -v node_exporter || true)
alertmanager=$(command -v prometheus-alertmanager || command -v alertmanager || true)
for tool in prometheus promtool curl python3 openssl; do
  command -v "$tool" >/dev/null || { echo "fleet-demo: $tool is needed (scripts/install-deps.sh)" >&2; exit 1; }
done
[ -n "$node_exporter" ] || { echo "fleet-demo: prometheus-node-exporter is needed" >&2; exit 1; }
[ -n "$alertmanager" ] || { echo "fleet-demo: prometheus-alertmanager is needed" >&2; exit 1; }

bin=$PWD/build
work=$(mktemp -d /tmp/travix-fleet.XXXXXX)
pids=()

stop() {
  trap - INT TERM EXIT
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  if [ "${FLEET_DEMO_KEEP:-}" = 1 ]; then echo "== everything stopped; files kept in $work"
  else rm -rf "$work"; echo "== everything stopped"; fi
}
trap stop INT TERM EXIT

# Free loopback ports, chosen by the system.
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
wait_for() { for _ in $(seq 100); do eval "$1" && return 0; sleep 0.1; done; echo "fleet-demo: timed out: $1" >&2; return 1; }

# travix-sim over https, with a throw-away CA that the shops' travix trust (SSL_CERT_FILE): the
# certificate's end shows in the metrics.
bash scripts/throwaway-ca.sh "$work/tls" 'travix fleet demo CA' 40
"$bin/travix-sim" --port 0 --https-port 0 --cert "$work/tls/server.crt" --key "$work/tls/server.key" \
  --ready-file "$work/sim.ports" --log "$work/sim.log" &
pids+=($!)
wait_for 'grep -q "^https=" "$work/sim.ports" 2>/dev/null'
sim_port=$(sed -n 's/^https=//p' "$work/sim.ports")
pl_ns=$(sed -n 's/.*targetNamespace="\([^"]*\)".*/\1/p' soap/wsdl/Concentrador.wsdl | head -1)
closed_port=$(free_port)  # nothing listens there

targets=""
for n in $(seq "$shops"); do
  shop=$work/shop$n
  mkdir -p "$shop/c/windows" "$shop/textfile"
  printf '%s\r\n' '[Geral]' "Metricas=$shop/textfile" \
    '[Farmacia Popular]' "URL=https://localhost:$sim_port/" 'Usuario=farmacia-demo' 'Acesso=demo-password' \
    '[PharmaLink]' "URL=https://localhost:$sim_port/" "Namespace=$pl_ns" > "$shop/c/windows/travix.ini"
  SSL_CERT_FILE=$work/tls/ca.crt TRAVIX_ROOT=$shop "$bin/travix" > "$shop/travix.out" 2>&1 &
  pids+=($!)
  port=$(free_port)
  "$node_exporter" --web.listen-address="127.0.0.1:$port" --collector.disable-defaults \
    --collector.textfile --collector.textfile.directory="$shop/textfile" > "$shop/node_exporter.log" 2>&1 &
  pids+=($!)
  # The chain's own target label names the shop; instance stays the exporter's address.
  targets+="      - targets: ['127.0.0.1:$port']
        labels: {shop: loja-000$n}
"
  echo "== loja-000$n: travix in $shop, node_exporter on 127.0.0.1:$port"
done

# The shipped rules with the demo's short windows and pending times, checked like the originals.
sed -E -e "s/\[[0-9]+m\]/[$window]/g" -e "s/for: [0-9]+[mh]/for: $pending/" \
  packaging/prometheus/travix-rules.yml > "$work/travix-rules.demo.yml"
promtool check rules "$work/travix-rules.demo.yml" >/dev/null

# Alertmanager with the shipped example (its receivers are placeholders nobody listens at).
am_port=$(free_port)
"$alertmanager" --config.file=packaging/prometheus/alertmanager.example.yml --storage.path="$work/alertmanager" \
  --web.listen-address="127.0.0.1:$am_port" --cluster.listen-address= > "$work/alertmanager.log" 2>&1 &
pids+=($!)
am=http://127.0.0.1:$am_port/api/v2
wait_for 'curl -sf "$am/status" >/dev/null'

prom_port=$(free_port)
cat > "$work/prometheus.yml" <<YAML
global:
  scrape_interval: 5s
  evaluation_interval: 5s
rule_files: ['$work/travix-rules.demo.yml']
alerting:
  alertmanagers:
    - static_configs:
        - targets: ['127.0.0.1:$am_port']
scrape_configs:
  - job_name: travix-shops
    static_configs:
$targets
YAML
prometheus --config.file="$work/prometheus.yml" --storage.tsdb.path="$work/prometheus-data" \
  --web.listen-address="127.0.0.1:$prom_port" > "$work/prometheus.log" 2>&1 &
pids+=($!)
prom=http://127.0.0.1:$prom_port
api=$prom/api/v1
wait_for 'curl -sf "$api/status/buildinfo" >/dev/null'
echo "== prometheus on $prom (rules: $work/travix-rules.demo.yml), alertmanager on http://127.0.0.1:$am_port"

# Point-of-sale traffic: every shop sends an authorisation on network 00 and an eligibility
# check on network 05 about every two seconds.
for n in $(seq "$shops"); do
  ( while :; do
      TRAVIX_ROOT=$work/shop$n "$bin/travix-pos" --timeout 20 -f examples/00-AUT.txt >/dev/null 2>&1 || true
      TRAVIX_ROOT=$work/shop$n "$bin/travix-pos" --timeout 20 -f examples/05-ELE.txt >/dev/null 2>&1 || true
      sleep 1
    done ) &
  pids+=($!)
done

query() { curl -sf "$api/query" --data-urlencode "query=$1" | python3 -c '
import json, sys
for r in json.load(sys.stdin)["data"]["result"]:
    labels = ",".join(f"{k}={v}" for k, v in sorted(r["metric"].items()) if k not in ("job", "__name__", "instance"))
    value = float(r["value"][1])
    print(f"   {labels}: {value:g}")' || true; }
# Firing alerts, one a line: alert, shop (or -), network (or -).
firing() { curl -sf "$api/alerts" | python3 -c '
import json, sys
for a in json.load(sys.stdin)["data"]["alerts"]:
    if a["state"] == "firing":
        l = a["labels"]
        print(l["alertname"], l.get("shop", "-"), l.get("network", "-"))' | sort || true; }
# Alertmanager's alerts, one a line: alert, shop, network, state (active or suppressed), and
# what inhibits it.
held() { curl -sf "$am/alerts" | python3 -c '
import json, sys
for a in json.load(sys.stdin):
    l, s = a["labels"], a["status"]
    print(l["alertname"], l.get("shop", "-"), l.get("network", "-"), s["state"], "inhibited" if s["inhibitedBy"] else "")' | sort || true; }

sleep 15
echo "== requests per shop, network and outcome after 15 s, every network served"
query 'sum by (shop, network, outcome) (travix_requests_total)'

last=loja-000$shops
for n in $(seq "$shops"); do
  ini=$work/shop$n/c/windows/travix.ini
  if [ "$n" -lt "$shops" ]; then
    sed -i "/^\[PharmaLink\]/,/^\[/ s|^URL=.*|URL=https://localhost:$closed_port/\r|" "$ini"
  else
    sed -i "/^\[Farmacia Popular\]/,/^\[/ s|^URL=.*|URL=https://localhost:$closed_port/\r|" "$ini"
  fi
done
echo "== $(date +%T): network 05 cut in every shop but $last, network 00 cut in $last alone (URLs at the closed port $closed_port)"

# Expected: the fleet page for 05 and $last's own page for 00 in Prometheus, and in Alertmanager
# the shops' own pages for 05 held back by the fleet page.
start=$(date +%s)
fired= inhibited=
while [ $(( $(date +%s) - start )) -lt "$limit" ]; do
  alerts=$(firing)
  if grep -qx "TravixFleetNetworkUnreachable - 05" <<<"$alerts" && grep -qx "TravixNetworkUnreachable $last 00" <<<"$alerts"; then
    fired=1
    am_alerts=$(held)
    if [ "$(grep -c '^TravixNetworkUnreachable .* 05 suppressed inhibited$' <<<"$am_alerts")" = $((shops - 1)) ] &&
       grep -q "^TravixNetworkUnreachable $last 00 active" <<<"$am_alerts"; then inhibited=1; break; fi
  fi
  sleep 5
done
echo "== after $(( $(date +%s) - start )) s, alerts firing in Prometheus (alert, shop, network):"
alerts=$(firing)
echo "${alerts:-none}" | sed 's/^/   /'
echo "== in Alertmanager (alert, shop, network, state):"
am_alerts=$(held)
echo "${am_alerts:-none}" | sed 's/^/   /'
echo "== requests per shop, network and outcome"
query 'sum by (shop, network, outcome) (travix_requests_total)'
echo "== calls that found no service, by shop, network and reason"
query 'sum by (shop, network, reason) (travix_requests_total{outcome="service_unreachable"}) > 0'
echo "== days until the service certificate ends, per network"
query '(min by (network) (travix_service_certificate_expiry_timestamp_seconds) - time()) / 86400'
echo "== metrics file age per shop (seconds), travix series per shop"
query 'shop:travix_metrics_file_age:seconds'
query 'count by (shop) ({__name__=~"travix_.+"})'

status=0
# Pages: the fleet for 05, and every per-shop page is a cut shop's (shops may also show their
# error ratio: half their requests fail). No fleet page for 00, nothing else.
unexpected=$(awk -v last="$last" '
  $1 == "TravixFleetNetworkUnreachable" && $3 == "05" { next }
  $1 == "TravixNetworkUnreachable" && (($2 == last && $3 == "00") || ($2 != last && $3 == "05")) { next }
  $1 == "TravixErrorRatioHigh" { next }
  { print }' <<<"$alerts")
if [ -n "$fired" ] && [ -n "$inhibited" ] && [ -z "$unexpected" ] &&
   [ "$(grep -c '^TravixNetworkUnreachable .* 05$' <<<"$alerts")" = $((shops - 1)) ]; then
  echo "== as expected: one fleet page for network 05 (the shops' own 05 pages held back by Alertmanager), $last's own page for network 00, nothing else"
else
  echo "== NOT as expected (fleet and $last's pages: ${fired:-no}; 05 pages held back: ${inhibited:-no}; unexpected: ${unexpected:-none})"
  status=1
fi

if [ -n "$dashboard" ]; then
  echo "== every query of $dashboard, asked of this Prometheus:"
  python3 tests/metrics/dashboard_check.py live "$dashboard" "$prom" "$window" || status=1
fi
exit $status
