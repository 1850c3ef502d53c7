#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# What a chain's fleet costs its Prometheus, measured: one real travix serves a few requests of
# both networks (through travix-sim, over https) and writes its metrics file; that file is then
# copied once per simulated shop, each copy's series carrying the shop's own label (as a target
# label would), into one node_exporter text-file folder. A Prometheus scrapes it every 15 s with
# the shipped rules (real windows) for about a minute, and the script prints the series per shop,
# the head series, the samples scraped and recorded per second, the resident memory and the
# rules' evaluation time (the machine's load counts in it), for each fleet size given.
#
# Usage: scripts/fleet-scale.sh [SHOPS...]     (default: 100 1000 5000)
# Approximations: 250 shops share one exporter, one target, here (a real fleet has one per shop,
# so one more `up` series each and one scrape each), and a minute is far from a Prometheus's
# steady state (head chunks grow for two hours): the memory is a floor, not a sizing. The rules'
# time depends on the machine and its load.
set -euo pipefail
cd "$(dirname "$0")/.."
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(100 1000 5000)

bash scripts/build.sh travix travix-sim travix-pos >/dev/null
node_exporter=$(command -v prometheus-node-exporter || command -v node_exporter)
bin=$PWD/build
work=$(mktemp -d /tmp/travix-scale.XXXXXX)
pids=()
stop() {
  trap - INT TERM EXIT
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap stop INT TERM EXIT
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
wait_for() { for _ in $(seq 200); do eval "$1" && return 0; sleep 0.1; done; echo "fleet-scale: timed out: $1" >&2; return 1; }

# One real shop's file, after a few requests of each network.
bash scripts/throwaway-ca.sh "$work/tls" 'travix scale CA' 40
"$bin/travix-sim" --port 0 --https-port 0 --cert "$work/tls/server.crt" --key "$work/tls/server.key" \
  --ready-file "$work/sim.ports" --log "$work/sim.log" &
pids+=($!)
wait_for 'grep -q "^https=" "$work/sim.ports" 2>/dev/null'
sim_port=$(sed -n 's/^https=//p' "$work/sim.ports")
pl_ns=$(sed -n 's/.*targetNamespace="\([^"]*\)".*/\1/p' soap/wsdl/Concentrador.wsdl | head -1)
shop=$work/shop
mkdir -p "$shop/c/windows" "$shop/textfile"
printf '%s\r\n' '[Geral]' "Metricas=$shop/textfile" \
  '[Farmacia Popular]' "URL=https://localhost:$sim_port/" 'Usuario=farmacia-demo' 'Acesso=demo-password' \
  '[PharmaLink]' "URL=https://localhost:$sim_port/" "Namespace=$pl_ns" > "$shop/c/windows/travix.ini"
SSL_CERT_FILE=$work/tls/ca.crt TRAVIX_ROOT=$shop "$bin/travix" > "$shop/travix.out" 2>&1 &
travix_pid=$!
pids+=($travix_pid)
wait_for '[ -d "$shop/c/plandor/travix/Resp" ] && [ -s "$shop/textfile/travix.prom" ]'
for f in 00-AUT 05-ELE 00-AUT 05-ELE; do TRAVIX_ROOT=$shop "$bin/travix-pos" --timeout 20 -f "examples/$f.txt" >/dev/null; done
kill -TERM "$travix_pid"; wait "$travix_pid" 2>/dev/null || true
one=$shop/textfile/travix.prom
per_shop=$(grep -vc '^#' "$one")
echo "== one shop's travix.prom after 4 requests: $per_shop series, $(wc -c < "$one") bytes"
grep -v '^#' "$one" | sed 's/[{ ].*//' | sort | uniq -c | sed 's/^/   /'

ask() { curl -sf "$api/query" --data-urlencode "query=$1" | python3 -c '
import json, sys
r = json.load(sys.stdin)["data"]["result"]
print(r[0]["value"][1] if r else "nan")'; }

printf '\n%8s %12s %12s %14s %14s %10s %10s\n' shops "travix/shop" head_series "scraped/s" "recorded/s" "RSS MiB" "rules ms"
per_exporter=250  # shops per simulated exporter: each exporter is one target
for n in "${sizes[@]}"; do
  targets="" exporter_pids=()
  for first in $(seq 0 "$per_exporter" $((n - 1))); do
    count=$(( n - first < per_exporter ? n - first : per_exporter ))
    folder=$work/textfile-$n-$first
    mkdir -p "$folder"
    # Every sample line gets the shop's label, as the target label a real fleet's scrape adds.
    python3 - "$one" "$folder/travix.prom" "$first" "$count" <<'PY'
import re, sys
lines = open(sys.argv[1]).read().splitlines()
first, count = int(sys.argv[3]), int(sys.argv[4])
families = {}
for l in lines:
    if l and not l.startswith("#"):
        families.setdefault(re.sub(r"(_bucket|_sum|_count)?[{ ].*", "", l), []).append(l)
with open(sys.argv[2], "w") as out:
    for h in lines:
        if not h.startswith("#"):
            continue
        out.write(h + "\n")
        if h.startswith("# TYPE"):
            for shop in range(first, first + count):
                label = f'shop="loja-{shop:05}"'
                for l in families.get(h.split()[2], []):
                    name = l.split(" ")[0]
                    out.write((re.sub(r"^(\w+)\{", r"\1{" + label + ",", l) if "{" in name
                               else re.sub(r"^(\w+) ", r"\1{" + label + "} ", l)) + "\n")
PY
    exporter_port=$(free_port)
    "$node_exporter" --web.listen-address="127.0.0.1:$exporter_port" --collector.disable-defaults \
      --collector.textfile --collector.textfile.directory="$folder" > "$folder.log" 2>&1 &
    exporter_pids+=($!)
    pids+=($!)
    targets+="'127.0.0.1:$exporter_port',"
  done
  prom_port=$(free_port)
  cat > "$work/prometheus-$n.yml" <<YAML
global: {scrape_interval: 15s, evaluation_interval: 15s}
rule_files: ['$PWD/packaging/prometheus/travix-rules.yml']
scrape_configs:
  - job_name: travix-shops
    static_configs: [{targets: [${targets%,}]}]
  - job_name: prometheus
    static_configs: [{targets: ['127.0.0.1:$prom_port']}]
YAML
  prometheus --config.file="$work/prometheus-$n.yml" --storage.tsdb.path="$work/data-$n" \
    --web.listen-address="127.0.0.1:$prom_port" > "$work/prometheus-$n.log" 2>&1 &
  prom_pid=$!
  pids+=($!)
  api=http://127.0.0.1:$prom_port/api/v1
  wait_for 'curl -sf "$api/status/buildinfo" >/dev/null'
  sleep 75
  # Prometheus's own series (it scrapes itself for these figures) are left out of the head.
  series=$(ask 'prometheus_tsdb_head_series - scalar(count({job="prometheus"}))')
  scraped=$(ask 'sum(scrape_samples_scraped{job="travix-shops"})')
  recorded=$(ask 'count({__name__=~"[a-z_]+:[a-z0-9_]+:[a-z0-9_]+"})')
  rss=$(ask 'process_resident_memory_bytes{job="prometheus"}')
  rules=$(ask 'max(prometheus_rule_group_last_duration_seconds)')
  travix=$(ask 'count({__name__=~"travix_.+"})')
  python3 -c "
n, travix, series, scraped, recorded, rss, rules = $n, float('$travix'), float('$series'), float('$scraped'), float('$recorded'), float('$rss'), float('$rules')
print(f'{n:8} {travix / n:12.1f} {series:12.0f} {scraped / 15:14.0f} {recorded / 15:14.0f} {rss / 2**20:10.0f} {rules * 1000:10.0f}')"
  # The rules that took longest at the last evaluation.
  curl -sf "$api/rules" | python3 -c '
import json, sys
rules = [r for g in json.load(sys.stdin)["data"]["groups"] for r in g["rules"]]
for r in sorted(rules, key=lambda r: -r["evaluationTime"])[:3]:
    ms, name = r["evaluationTime"] * 1000, r["name"]
    print(f"          {ms:8.0f} ms  {name}")'
  kill -TERM "$prom_pid" "${exporter_pids[@]}"; wait "$prom_pid" "${exporter_pids[@]}" 2>/dev/null || true
  rm -rf "$work/data-$n" "$work"/textfile-$n-*
done
