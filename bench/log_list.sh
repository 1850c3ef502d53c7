#!/bin/bash
# SPDX-License-Identifier: Apache-2.0
# How long `travix log` takes to list a day's trace log, and how much memory it needs, for logs of
# 1,000 and 10,000 requests written by the real cycle (bench/log_generate; a 10,000-request log is
# about 30 MB and takes a few minutes to write the first time, then it is reused). Each listing
# runs RUNS times (default 5); the figures are wall-clock seconds and peak resident size in KB,
# as min / median / max.
#   bash bench/log_list.sh [BUILD_DIR] [RUNS]
set -euo pipefail
build=$(realpath "${1:-build}")
runs=${2:-5}
cache=${TRAVIX_LOG_BENCH_DIR:-/tmp/travix-log-bench}
mkdir -p "$cache/empty-root"
export TRAVIX_ROOT=$cache/empty-root  # no settings needed: --file names the log

stats() {  # "min / median / max" of the numbers on stdin
  sort -g | awk '{ v[NR] = $1 } END { printf "%s / %s / %s", v[1], v[int((NR + 1) / 2)], v[NR] }'
}

for n in 1000 10000; do
  root=$cache/root-$n
  if [ ! -f "$cache/log-$n" ]; then
    rm -rf "$root" && mkdir -p "$root"
    "$build/bench/log_generate" "$root" "$n" > "$cache/log-$n"
  fi
  log=$(cat "$cache/log-$n")
  size=$(stat -c %s "$log")
  for mode in table json show; do
    case $mode in
      table) args=(log --file "$log") ;;
      json) args=(log --file "$log" --json) ;;
      show) args=(log --file "$log" show "$(basename "$log" | cut -c1-8)-$n") ;;
    esac
    : > "$cache/times"
    for _ in $(seq "$runs"); do
      /usr/bin/time -f "%e %M" -a -o "$cache/times" "$build/travix" "${args[@]}" > /dev/null
    done
    printf '%6d requests  %5.1f MB  %-5s  %s s  %s KB\n' "$n" "$(echo "$size / 1048576" | bc -l)" "$mode" \
      "$(cut -d' ' -f1 "$cache/times" | stats)" "$(cut -d' ' -f2 "$cache/times" | stats)"
  done
done
