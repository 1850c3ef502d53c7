#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# travix-log.exe under Wine: the console program lists a trace log and shows one request, its
# Windows-1252 text as UTF-8, and leaves the log as it was. The reader itself is tested under Wine
# through the real cycle (tests/logview, tests/farmaciapopular, tests/pharmalink); this checks the
# program around it. Usage: log_reader_test.sh <travix-log.exe>; needs WINEPREFIX set up.
set -euo pipefail
exe=$1
work=$(mktemp -d /tmp/travix-log-test-XXXXXX)
trap 'rm -rf "$work"' EXIT
log=$work/20261214-TRAVIX.LOG
# Two entries of a network-05 request as travix writes them (CR LF, Windows-1252: "Transa\xE7\xE3o").
printf '[14/12/2026 10:15:02] SOLICITA-AP: (10:15:02) c:\\plandor\\travix\\Req\\intpos.001\r\n   000-000=05&000-001=AUT&090-003=********&\r\n' > "$log"
printf '[14/12/2026 10:15:03] RESPOSTA-AP: (10:15:03) c:\\plandor\\travix\\Resp\\intpos.001\r\n   000-000=05&000-001=AUT&009-000=00&012-000=4711&030-000=Transa\xe7\xe3o aprovada&\r\n' >> "$log"
before=$(md5sum < "$log")
failures=0
check() {  # check <description> <command...>
  local what=$1; shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}
win_log=$(winepath -w "$log")
timeout 120 wine "$exe" --file "$win_log" </dev/null > "$work/table" 2>"$work/err" || true
timeout 120 wine "$exe" --file "$win_log" --json </dev/null > "$work/json" 2>>"$work/err" || true
timeout 120 wine "$exe" show 20261214-1 --file "$win_log" </dev/null > "$work/show" 2>>"$work/err" || true
timeout 120 wine "$exe" --bogus </dev/null > /dev/null 2>"$work/usage" && status=0 || status=$?
check "the table lists the request" grep -qE '^20261214-1 +10:15:02 +05 +AUT +00 +published +Transação aprovada' "$work/table"
check "one JSON object, UTF-8" grep -q '"id":"20261214-1".*"message":"Transação aprovada".*"nsu":"4711"' "$work/json"
check "show prints the response lines" grep -q '    030-000=Transação aprovada' "$work/show"
check "the password only as the log holds it" grep -q '    090-003=\*\*\*\*\*\*\*\*' "$work/show"
check "a wrong argument exits 64 with the usage" test "$status" -eq 64
check "the log is unchanged" test "$(md5sum < "$log")" = "$before"
[ "$failures" -eq 0 ] || { cat "$work/table" "$work/json" "$work/show" "$work/err"; }
echo "$((6 - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
