#!/usr/bin/env bash
# Sets up, builds and runs travix in the foreground. The machine root is
# $TRAVIX_ROOT (default ~/.travix); Ctrl+C ends the program between cycles.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh >/dev/null
exec ./build/travix "$@"
