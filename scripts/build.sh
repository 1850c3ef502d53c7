#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Configures and builds travix (Release with debug info) in ./build: every target, or only those
# named (scripts/run.sh builds just the programs it runs).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
launcher=()
# A compiler cache, when the machine has one, makes rebuilds in several work trees cheap.
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" >/dev/null
targets=()
for target in "$@"; do targets+=(--target "$target"); done
cmake --build build -j "$(nproc)" "${targets[@]}"
