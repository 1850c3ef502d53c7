#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Sets up, builds and runs every test. Exits non-zero when a test fails.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
cd build
# Most tests wait (on a service, a tick, a retry) rather than compute: twice as many as the cores.
ctest --output-on-failure --timeout 300 -j "$(( $(nproc) * 2 ))"
