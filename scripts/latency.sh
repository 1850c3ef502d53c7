#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The end-to-end latency measure: builds travix and its measuring driver, then writes 200
# requests at random moments into a fresh machine root's request folder and prints the median and
# p99 time until each response is published. Arguments go to the driver:
#   [requests (200)] [longest pause between requests in ms (1000)] [rename (default) or inplace]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh >/dev/null
cmake --build build --target travix_latency >/dev/null
exec ./build/bench/travix_latency "$@"
