#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Kills travix with SIGKILL at random moments while it serves a stream of requests against a slow
# loopback service, restarts it each time, and checks that no response is ever published
# half-written or twice, the settings file always parses, and every request is answered or kept
# as a leftover. Not part of the unit tests: run it by hand. KILLS (default 50) and SEED vary it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh >/dev/null
args=(--kills "${KILLS:-50}")
[ -n "${SEED:-}" ] && args+=(--seed "$SEED")
exec python3 scripts/crash_consistency.py "$PWD/build/travix" "${args[@]}"
