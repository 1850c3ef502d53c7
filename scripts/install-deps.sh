#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs the Debian packages that building and testing travix needs; with the argument `package`
# also what building and checking the Debian package needs.
# Idempotent: prints nothing and changes nothing when everything is present.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libpugixml-dev libcurl4-openssl-dev libssl-dev libcpp-httplib-dev
  libxml2-utils openssl ca-certificates locales python3 nlohmann-json3-dev
  gcc  # the C point-of-sale snippet (scripts/test-integration-examples.sh)
  clang libclang-rt-14-dev
  prometheus  # promtool: checks the metrics file and unit-tests the alert rules
  # The fleet view's dashboard test runs the fleet demo (an exporter per shop, one Prometheus);
  # amtool checks the Alertmanager example.
  prometheus-node-exporter prometheus-alertmanager curl
)
if [ "${1:-}" = package ]; then
  packages+=(dpkg-dev lintian)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "install-deps: installing ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
