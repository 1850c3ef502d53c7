#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# travix beside the physical minimum of its job (bench/floor.c), in the same runs: requests of 1,
# 300 and 999 items of both networks renamed into place, requests back to back (processor time,
# throughput, system calls), Metricas on and off, memory after large requests and idle processor
# time. Prints every figure, its floor and the ratio per run, then each ratio's spread and goal.
#   bash bench/floor_compare.sh [runs (3)]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh travix travix-sim travix_floor travix_floor_compare >/dev/null
command -v strace >/dev/null || echo "(strace is missing: no system-call figures)"
exec ./build/bench/travix_floor_compare "$@"
