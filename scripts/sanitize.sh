#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The second build: travix and its whole test suite under AddressSanitizer (leaks included) and
# UndefinedBehaviorSanitizer, built with clang in ./build-sanitize. The same build carries the
# libFuzzer targets that scripts/fuzz.sh runs. Exits non-zero on any test failure or sanitizer
# report.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
sanitizers="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" \
  -DCMAKE_CXX_COMPILER=clang++ -DTRAVIX_BUILD_FUZZ=ON -DTRAVIX_BUILD_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="$sanitizers" -DCMAKE_EXE_LINKER_FLAGS="$sanitizers" >/dev/null
cmake --build build-sanitize -j "$(nproc)"

# Every report is fatal; a leak is a failure like any other. The suppressions name each known
# leak of a library we do not build, with the reason.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1"
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
cd build-sanitize
ctest --output-on-failure --timeout 600 -j "$(nproc)" -LE fuzz
