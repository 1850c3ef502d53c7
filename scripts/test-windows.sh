#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the Windows program and its tests (scripts/build-windows.sh) and runs every test under
# Wine in a fresh prefix, on a virtual X screen, within fixed time bounds. Exits non-zero when a
# test fails. WINDOWS_TEST_TIMEOUT (seconds, default 2400) bounds the whole test run;
# WINDOWS_TESTS (a ctest -R pattern, e.g. installer) runs only the tests it matches.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build-windows.sh

prefix=$(mktemp -d /tmp/travix-wine-XXXXXX)
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
# The Linux machine root of the Linux build plays no part here.
unset TRAVIX_ROOT
xvfb_pid=""
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$prefix"
}
trap cleanup EXIT

# A virtual X screen of our own (the window tests need one), on a display number that is free.
for n in $(seq 90 120); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=":$n"; break; fi
done
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=$display

start=$(date +%s)
# A fresh prefix; the server kept alive between the test processes (each start would cost 2.5 s),
# Wine's services started with their output discarded (they would otherwise hold ctest's output
# pipe open).
mkdir -p "$prefix"
wineserver -p
timeout 120 wine wineboot </dev/null >/dev/null 2>&1 || { echo "test-windows: wineboot failed" >&2; exit 1; }
# Every program runs in one virtual desktop with its own tray, as on a Windows machine; on a bare X
# screen closing a window and removing a tray icon stall.
timeout 60 wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f </dev/null >/dev/null 2>&1
timeout 60 wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f </dev/null >/dev/null 2>&1
echo "test-windows: Wine prefix ready in $(( $(date +%s) - start )) s"

status=0
timeout "${WINDOWS_TEST_TIMEOUT:-2400}" ctest --test-dir build-win --output-on-failure --timeout 300 \
  ${WINDOWS_TESTS:+-R "$WINDOWS_TESTS"} </dev/null || status=$?
echo "test-windows: Wine tests took $(( $(date +%s) - start )) s"
exit $status
