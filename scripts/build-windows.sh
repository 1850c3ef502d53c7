#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Cross-builds the Windows program (build-win/TRAVIX.exe) and its test executables from the same
# sources with Debian's mingw-w64, after installing what that needs.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-windows-deps.sh
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S . -B build-win -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DTRAVIX_BUILD_BENCH=OFF \
  -DTRAVIX_WIN_DEPS="$PWD/build-win-deps" "${launcher[@]}" "$@" >/dev/null
cmake --build build-win -j "$(nproc)"
bash scripts/build-installer.sh
