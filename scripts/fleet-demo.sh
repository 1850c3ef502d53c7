#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The fleet view end to end on one machine: a few simulated shops, each a travix with its own
# node_exporter (text-file collector only) on a loopback port, one Prometheus scraping them with
# the shipped alert rules, and travix-sim answering both networks. Point-of-sale traffic runs in
# every shop; then shop 2's network 00 is "cut" (its URL pointed at a closed port), and the script
# waits until Prometheus fires TravixNetworkUnreachable for shop 2 alone, prints what Prometheus
# reports and stops everything it started.
#
# The rules are the shipped packaging/prometheus/travix-rules.yml with shorter windows and "for"
# durations, so the demo takes a minute or two instead of ten: a copy made in the work folder,
# windows of FLEET_DEMO_WINDOW (default 30s) and pending times of FLEET_DEMO_FOR (default 10s).
#
# Usage: scripts/fleet-demo.sh            (builds travix, travix-sim and travix-pos first)
# Settings: FLEET_DEMO_SHOPS (default 3), FLEET_DEMO_TIMEOUT seconds to wait for the alert
# (default 180), FLEET_DEMO_KEEP=1 keeps the work folder. Exit status 0 when the alert fired for
# shop 2 and no other shop alerted, 1 otherwise. Needs prometheus and prometheus-node-exporter (Debian).
set -euo pipefail
cd "$(dirname "$0")/.."

shops=${FLEET_DEMO_SHOPS:-3}
window=${FLEET_DEMO_WINDOW:-30s}
pending=${FLEET_DEMO_FOR:-10s}
limit=${FLEET_DEMO_TIMEOUT:-180}
node_exporter=$(command -v prometheus-node-exporter || command -v node_exporter || true)
for tool in prometheus promtool curl python3; do
  command -v "$tool" >/dev/null || { echo "fleet-demo: $tool is needed (apt-get install prometheus curl python3)" >&2; exit 1; }
done
[ -n "$node_exporter" ] || { echo "fleet-demo: prometheus-node-exporter is needed" >&2; exit 1; }
[ "$shops" -ge 2 ] || { echo "fleet-demo: FLEET_DEMO_SHOPS must be 2 or more" >&2; exit 1; }

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target travix travix-sim travix-pos >/dev/null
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

"$bin/travix-sim" --port 0 --ready-file "$work/sim.ports" --log "$work/sim.log" &
pids+=($!)
wait_for '[ -s "$work/sim.ports" ]'
sim_port=$(sed -n 's/^http=//p' "$work/sim.ports")
pl_ns=$(sed -n 's/.*targetNamespace="\([^"]*\)".*/\1/p' soap/wsdl/Concentrador.wsdl | head -1)
closed_port=$(free_port)  # nothing listens there

targets=""
for n in $(seq "$shops"); do
  shop=$work/shop$n
  mkdir -p "$shop/c/windows" "$shop/textfile"
  printf '%s\r\n' '[Geral]' "Metricas=$shop/textfile" \
    '[Farmacia Popular]' "URL=http://127.0.0.1:$sim_port/" 'Usuario=farmacia-demo' 'Acesso=demo-password' \
    '[PharmaLink]' "URL=http://127.0.0.1:$sim_port/" "Namespace=$pl_ns" > "$shop/c/windows/travix.ini"
  TRAVIX_ROOT=$shop "$bin/travix" > "$shop/travix.out" 2>&1 &
  pids+=($!)
  port=$(free_port)
  "$node_exporter" --web.listen-address="127.0.0.1:$port" --collector.disable-defaults \
    --collector.textfile --collector.textfile.directory="$shop/textfile" > "$shop/node_exporter.log" 2>&1 &
  pids+=($!)
  targets+="      - targets: ['127.0.0.1:$port']
        labels: {instance: shop$n}
"
  echo "== shop$n: travix in $shop, node_exporter on 127.0.0.1:$port"
done

# The shipped rules with the demo's short windows and pending times, checked like the originals.
sed -E -e "s/\[(5|15)m\]/[$window]/g" -e "s/for: [0-9]+m/for: $pending/" \
  packaging/prometheus/travix-rules.yml > "$work/travix-rules.demo.yml"
promtool check rules "$work/travix-rules.demo.yml" >/dev/null
prom_port=$(free_port)
cat > "$work/prometheus.yml" <<YAML
global:
  scrape_interval: 5s
  evaluation_interval: 5s
rule_files: ['$work/travix-rules.demo.yml']
scrape_configs:
  - job_name: travix-shops
    relabel_configs: []
    static_configs:
$targets
YAML
# The instance label set in the targets replaces the address.
prometheus --config.file="$work/prometheus.yml" --storage.tsdb.path="$work/prometheus-data" \
  --web.listen-address="127.0.0.1:$prom_port" > "$work/prometheus.log" 2>&1 &
pids+=($!)
api=http://127.0.0.1:$prom_port/api/v1
wait_for 'curl -sf "$api/status/buildinfo" >/dev/null'
echo "== prometheus on http://127.0.0.1:$prom_port (rules: $work/travix-rules.demo.yml)"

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
    labels = ",".join(f"{k}={v}" for k, v in sorted(r["metric"].items()) if k not in ("job", "__name__"))
    value = r["value"][1]
    print(f"   {labels}: {value}")' || true; }
firing() { curl -sf "$api/alerts" | python3 -c '
import json, sys
for a in json.load(sys.stdin)["data"]["alerts"]:
    if a["state"] == "firing":
        print(a["labels"]["alertname"], a["labels"].get("instance", ""), a["labels"].get("network", ""))' || true; }

sleep 15
echo "== requests per shop and outcome after 15 s, every network served"
query 'sum by (instance, network, outcome) (travix_requests_total)'

sed -i "/^\[Farmacia Popular\]/,/^\[/ s|^URL=.*|URL=http://127.0.0.1:$closed_port/\r|" "$work/shop2/c/windows/travix.ini"
echo "== shop2's network 00 cut at $(date +%T): its URL now points at the closed port $closed_port"

start=$(date +%s)
fired=
while [ $(( $(date +%s) - start )) -lt "$limit" ]; do
  if firing | grep -q '^TravixNetworkUnreachable shop2 00$'; then fired=1; break; fi
  sleep 5
done
echo "== after $(( $(date +%s) - start )) s, alerts firing (alert, shop, network):"
alerts=$(firing)
echo "${alerts:-   none}" | sed 's/^/   /'
echo "== requests per shop and outcome"
query 'sum by (instance, network, outcome) (travix_requests_total)'
echo "== metrics file age per shop (seconds)"
query 'time() - node_textfile_mtime_seconds'

# shop2 may also show its error ratio (half its requests now fail); no other shop may alert.
others=$(echo "$alerts" | awk 'NF && $2 != "shop2"' | wc -l)
if [ -n "$fired" ] && [ "$others" = 0 ]; then
  echo "== as expected: shop2's network 00 alert fired, the other shops stayed quiet"
  exit 0
fi
echo "== NOT as expected (fired for shop2: ${fired:-no}; alerts of other shops: $others)"
exit 1
