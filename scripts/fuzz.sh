#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Runs the differential test against the literal models on a random seed (MODEL_ROUNDS generated
# inputs per test, default 10000), then every libFuzzer target for a short fixed time (FUZZ_SECONDS
# each, default 20) from its committed seeds, in the sanitizer build that scripts/sanitize.sh
# makes. A crash leaves its input as build-sanitize/fuzz/crash-<target>-*; add it to
# fuzz/corpus/<target>/ as a regression case.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${FUZZ_SECONDS:-20}"
[ -f build-sanitize/CMakeCache.txt ] || bash scripts/sanitize.sh
cmake -S . -B build-sanitize -DTRAVIX_FUZZ_SECONDS="$seconds" >/dev/null
cmake --build build-sanitize -j "$(nproc)"
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
cd build-sanitize
# First travix against the literal models on a random seed, printed so that a failure can be run
# again: TRAVIX_MODEL_SEED=<seed> build/tests/models/model_tests.
seed="${TRAVIX_MODEL_SEED:-$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')}"
echo "model tests: seed $seed"
TRAVIX_MODEL_SEED="$seed" TRAVIX_MODEL_ROUNDS="${MODEL_ROUNDS:-10000}" tests/models/model_tests
# One target at a time: each fuzzer uses a core, and the timed runs must not starve each other.
ctest --output-on-failure -j 1 -L fuzz
