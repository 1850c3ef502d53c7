#!/usr/bin/env bash
# The MSI under Wine: installs TRAVIX.exe, the Start-menu entry and the start at logon; keeps the
# settings file through an upgrade (a reinstall of the package); removes everything of its own on
# uninstall, and only that. Usage: installer_test.sh <package.msi>; needs WINEPREFIX set up.
set -euo pipefail
msi=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
drive_c="$WINEPREFIX/drive_c"
exe="$drive_c/Program Files/travix/TRAVIX.exe"
# The machine's Start menu; Wine's installer puts a per-machine package's shortcuts in the
# installing user's menu instead, so both are looked at.
menus=("$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/travix"
       "$drive_c/users/$(id -un)/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/travix")
menu_entry() { for m in "${menus[@]}"; do [ -f "$m/Comunicador PBM.lnk" ] && return 0; done; return 1; }
ini="$drive_c/windows/TRAVIX.ini"
failures=0
check() {  # check <description> <command...>
  local what=$1; shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}
run_key() { wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Run' /v travix </dev/null 2>/dev/null | tr -d '\r'; }

printf '[Geral]\r\nCaption=Loja 1\r\n' > "$ini"
timeout 120 wine msiexec /i "$(winepath -w "$msi")" /qn </dev/null >/dev/null 2>&1
check "TRAVIX.exe installed in Program Files" test -f "$exe"
check "travix-log.exe installed beside it" test -f "$(dirname "$exe")/travix-log.exe"
check "Start-menu entry" menu_entry
check "started at every logon" grep -q 'C:\\Program Files\\travix\\TRAVIX.exe' <<<"$(run_key)"
timeout 120 wine msiexec /i "$(winepath -w "$msi")" /qn REINSTALL=ALL REINSTALLMODE=vomus </dev/null >/dev/null 2>&1
check "the settings file survives a reinstall" grep -q 'Caption=Loja 1' "$ini"
timeout 120 wine msiexec /x "$(winepath -w "$msi")" /qn </dev/null >/dev/null 2>&1
check "TRAVIX.exe removed" test ! -e "$exe"
check "travix-log.exe removed" test ! -e "$(dirname "$exe")/travix-log.exe"
check "Start-menu entry removed" eval '! menu_entry'
check "no start at logon" test -z "$(run_key | grep travix || true)"
check "the settings file is the administrator's: kept" grep -q 'Caption=Loja 1' "$ini"
rm -f "$ini"
echo "$((10 - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
