#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The Grafana dashboard tested against real data (CI runs it): its JSON and queries checked
# (tests/metrics/dashboard_check.py static), then the fleet demo run with it, so that every query
# of every panel is asked of the demo's Prometheus (promtool query instant) and must return data;
# the demo's own expectations (the fleet page, a shop's own page, Alertmanager's inhibition) hold
# too. About two minutes. Installs what it needs through scripts/install-deps.sh (via build.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
python3 tests/metrics/dashboard_check.py static packaging/grafana/travix.json packaging/prometheus/travix-rules.yml
FLEET_DEMO_DASHBOARD=packaging/grafana/travix.json bash scripts/fleet-demo.sh
