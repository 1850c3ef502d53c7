#!/bin/bash
# SPDX-License-Identifier: Apache-2.0
# Peak memory of travix serving one network-00 authorisation of N medicines (four lines each),
# against a service address that refuses the connection at once: the request is read, the SOAP
# envelope built and traced, the call fails and the response is written. Prints N and the peak
# resident size in KB; the memory per medicine is the difference to N=0 divided by N.
#   bash bench/request_memory.sh build/travix 0 999
set -euo pipefail
bin=$(realpath "$1")
shift
for n in "$@"; do
  root=$(mktemp -d)
  export TRAVIX_ROOT=$root
  mkdir -p "$root/c/windows"
  printf '[Geral]\r\nTrace Log=S\r\n[Farmacia Popular]\r\nURL=http://127.0.0.1:9/\r\n' \
    > "$root/c/windows/$(basename "$bin").ini"
  awk -v n="$n" 'BEGIN {
    printf "000-000=00\r\n000-001=AUT\r\n090-000=12345678000199\r\n090-004=12345678901\r\n"
    for (i = 0; i < n; i++) {
      s = sprintf("%03d", i % 1000)
      printf "902-%s=7891234567890\r\n904-%s=1000\r\n905-%s=1000\r\n910-%s=12500\r\n", s, s, s, s
    }
  }' > "$root/request"
  /usr/bin/time -f "%M" -o "$root/peak" "$bin" > "$root/out" 2>&1 &
  sleep 1.5  # past start-up, which clears the exchange folders
  mv "$root/request" "$root/c/plandor/travix/Req/intpos.001"
  for _ in $(seq 1 600); do
    [ -e "$root/c/plandor/travix/Resp/intpos.001" ] && break
    sleep 0.1
  done
  timer=$!
  child=$(cat "/proc/$timer/task/$timer/children" 2>/dev/null || true)  # travix, under time
  [ -n "$child" ] && kill -TERM $child
  wait "$timer" 2>/dev/null || true
  echo "$n $(tail -1 "$root/peak")"
  rm -rf "$root"
done
