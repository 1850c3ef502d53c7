#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The MSI under Wine, as a chain's IT rolls it out:
#  - installs TRAVIX.exe, the Start-menu entry and the start at logon; keeps an existing settings
#    file through install, repair and removal, its content and its access list untouched;
#  - a silent install with settings creates TRAVIX.ini: the program's own first-start [Geral], the
#    network values given, modify rights for the Users group only, and no password in its log;
#  - a removal and an upgrade while TRAVIX.exe runs end it between two requests and leave no file;
#  - two builds of one version are one product (one entry); a newer version replaces it.
# Usage: installer_test.sh <package.msi> <travix_wine_tool.exe>; needs WINEPREFIX set up (and a
# virtual desktop: scripts/test-windows.sh).
set -uo pipefail
msi=$(realpath "$1")
probe=$(realpath "$2")
repo=$(cd "$(dirname "$0")/../.." && pwd)
drive_c="$WINEPREFIX/drive_c"
install_dir="$drive_c/Program Files/travix"
exe="$install_dir/TRAVIX.exe"
# The machine's Start menu; Wine's installer puts a per-machine package's shortcuts in the
# installing user's menu instead, so both are looked at.
menus=("$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/travix"
       "$drive_c/users/$(id -un)/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/travix")
menu_entry() { for m in "${menus[@]}"; do [ -f "$m/Comunicador PBM.lnk" ] && return 0; done; return 1; }
ini="$drive_c/windows/TRAVIX.ini"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0
failures=0
check() {  # check <description> <command...>
  local what=$1; shift
  if "$@"; then echo "ok: $what"; passed=$((passed + 1)); else echo "FAILED: $what"; failures=$((failures + 1)); fi
}
msiexec() { timeout 300 wine msiexec "$@" </dev/null >/dev/null 2>&1; }
run_key() { wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Run' /v travix </dev/null 2>/dev/null | tr -d '\r'; }
# The entries in "Programs and Features" (the Uninstall key) named travix, one line each.
entries() {
  wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s </dev/null 2>/dev/null | tr -d '\r' |
    grep -E '^\s+DisplayName\s+REG_SZ\s+travix' || true
}
display_version() {
  wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s </dev/null 2>/dev/null | tr -d '\r' |
    awk '/DisplayName +REG_SZ +travix/ {f = 1} f && /DisplayVersion/ {print $3; exit}'
}
acl() { wine "$probe" acl 'C:\windows\TRAVIX.ini' </dev/null 2>/dev/null | tr -d '\r'; }
# The settings of one section, in file order, without its header.
section() { tr -d '\r' < "$ini" | awk -v s="[$1]" '/^\[/ {on = ($0 == s); next} on && NF'; }
running() { pgrep -f 'Program Files.travix.TRAVIX\.exe' >/dev/null; }
# Starts the installed program as the user does and waits until it serves (its first activation
# writes "Data" into [Geral]).
start_program() {
  (cd "$work" && WINEDEBUG=-all setsid wine 'C:\Program Files\travix\TRAVIX.exe' </dev/null >/dev/null 2>&1 &)
  for _ in $(seq 1 300); do
    running && grep -q '^Data=' "$ini" 2>/dev/null && return 0
    sleep 0.2
  done
  return 1
}
stop_leftovers() { pkill -f 'Program Files.travix.TRAVIX\.exe' 2>/dev/null || true; }
no_files_left() { [ ! -e "$install_dir" ] || [ -z "$(ls -A "$install_dir")" ]; }
win_msi() { winepath -w "$1"; }

# ---- The program's own first start: the [Geral] a new file gets (the reference) ---------------
rm -f "$ini"
msiexec /i "$(win_msi "$msi")" /qn
check "TRAVIX.exe installed in Program Files" test -f "$exe"
check "travix-log.exe installed beside it" test -f "$(dirname "$exe")/travix-log.exe"
check "Start-menu entry" menu_entry
check "started at every logon" grep -q 'C:\\Program Files\\travix\\TRAVIX.exe' <<<"$(run_key)"
check "a settings file created by the package" test -f "$ini"
# Wine keeps no access list of a file (only a Unix mode derived from it), so the one the package
# gives a new file is read from the same code, for each way of naming the group; a group that does
# not exist fails the installation before anything is in place.
users='D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;0x1301bf;;;S-1-5-32-545)'
sharedacl() { wine "$probe" sharedacl "$1" </dev/null 2>/dev/null | tr -d '\r'; }
by_sid=$(sharedacl S-1-5-32-545)
check "new file's access: the Users group by default (SID)" test "$by_sid" = "$users"
echo "   access list for the Users group: $by_sid"
check "new file's access: the Users group by name" test "$(sharedacl 'BUILTIN\Users')" = "$users"
check "new file's access: a domain group by SID" \
  test "$(sharedacl S-1-5-21-1-2-3-1105)" = 'D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;0x1301bf;;;S-1-5-21-1-2-3-1105)'
check "new file's access: an unknown group is refused" eval '! wine "$probe" sharedacl "LOJA\NaoExiste" </dev/null >/dev/null 2>&1'
geral_by_package=$(section Geral)
rm -f "$ini"
start_program
check "TRAVIX.exe runs (first start on no settings file)" running
# What the program writes at start-up, without what it adds later (the log cleanup's date, the
# window's position at exit).
geral_by_program=$(section Geral | grep -vE '^(Data|Window [A-Za-z]+)=')
check "[Geral] of the package's file is the program's first start: same keys, order and values" \
  test "$geral_by_package" = "$geral_by_program"
printf '   [Geral] by the program:\n%s\n' "$geral_by_program" | sed 's/^/   /'

# ---- Removal while it runs -------------------------------------------------------------------
msiexec /x "$(win_msi "$msi")" /qn
status=$?
check "removal while TRAVIX.exe runs: succeeds" test "$status" -eq 0
check "removal while TRAVIX.exe runs: the running copy ended" eval '! running'
check "removal while TRAVIX.exe runs: TRAVIX.exe and travix-log.exe removed, no file left" no_files_left
check "Start-menu entry removed" eval '! menu_entry'
check "no start at logon" test -z "$(run_key | grep travix || true)"
check "the settings file is the administrator's: kept on removal" test -f "$ini"
stop_leftovers

# ---- A group that does not exist: the installation fails and leaves nothing -----------------
rm -f "$ini"
msiexec /i "$(win_msi "$msi")" /qn GRUPO='LOJA\NaoExiste' FP_ACESSO=Segredo
status=$?
check "install with an unknown GRUPO: fails" test "$status" -ne 0
check "install with an unknown GRUPO: no settings file, no program, no entry" \
  eval '[ ! -e "$ini" ] && no_files_left && [ -z "$(entries)" ]'

# ---- An existing settings file: never changed, never loosened -------------------------------
printf '[Geral]\r\nCaption=Loja 1\r\n' > "$ini"
before_acl=$(acl)
before_sum=$(sha256sum < "$ini")
msiexec /i "$(win_msi "$msi")" /qn FP_URL=https://other.invalid/ FP_ACESSO=Outra GRUPO=S-1-1-0
check "install over an existing settings file: content unchanged" test "$(sha256sum < "$ini")" = "$before_sum"
check "install over an existing settings file: access list unchanged" test "$(acl)" = "$before_acl"
msiexec /i "$(win_msi "$msi")" /qn REINSTALL=ALL REINSTALLMODE=vomus
check "the settings file survives a repair" test "$(sha256sum < "$ini")" = "$before_sum"
msiexec /x "$(win_msi "$msi")" /qn
check "the settings file survives a removal" test "$(sha256sum < "$ini")" = "$before_sum"
rm -f "$ini"

# ---- Silent install with settings ----------------------------------------------------------
secret='Pa ss\w#rd;&1'
proxy_secret='Pr0xy Acc#2'
log="$work/install.log"
msiexec /i "$(win_msi "$msi")" /qn /l*v "$(winepath -w "$log")" \
  FP_URL=https://fp.localhost:9443/ FP_USUARIO=loja77 "FP_ACESSO=$secret" FP_VERSAO=001 \
  PL_URL=http://pl.localhost/ PL_PORTA=8080 PL_SERVICO=concentrador/teste.asmx \
  PROXY=proxy.localhost PROXY_PORTA=3128 PROXY_USUARIO=proxyuser "PROXY_ACESSO=$proxy_secret"
check "silent install with settings: settings file created" test -f "$ini"
check "network 00 settings in [Farmacia Popular], in order" test "$(section 'Farmacia Popular')" = \
  "$(printf 'Versao=001\nURL=https://fp.localhost:9443/\nUsuario=loja77\nAcesso=%s\nProxy=proxy.localhost\nProxy Porta=3128\nProxy Usuario=proxyuser\nProxy Acesso=%s' "$secret" "$proxy_secret")"
check "network 05 settings in [PharmaLink], in order" test "$(section PharmaLink)" = \
  "$(printf 'URL=http://pl.localhost/\nPorta=8080\nServico=concentrador/teste.asmx\nProxy=proxy.localhost\nProxy Porta=3128\nProxy Usuario=proxyuser\nProxy Acesso=%s' "$proxy_secret")"
check "[Geral] is still the program's first start" test "$(section Geral)" = "$geral_by_package"
check "the installer's log was written" test -s "$log"
log_text=$(iconv -f UTF-16LE -t UTF-8 "$log" 2>/dev/null || cat "$log")
# Wine's msi ignores MsiHiddenProperties and lists every property at the end of its log; Windows
# lists hidden ones as "**********". Anywhere else (the settings action's command line above all)
# a password is a fault under Wine too.
check "the package hides both passwords (MsiHiddenProperties)" \
  grep -qxE 'MsiHiddenProperties.(.*;)?FP_ACESSO;(.*;)?PROXY_ACESSO(;.*)?' <<<"$(msiinfo export "$msi" Property | tr -d '\r')"
settings_type=$(msiinfo export "$msi" CustomAction | tr -d '\r' | awk -F'\t' '$1 == "InstallSettings" {print $2}')
check "the settings action's command line is kept out of the log (HideTarget)" \
  test $(( ${settings_type:-0} & 0x2000 )) -ne 0
check "the installer's log holds neither password but in Wine's list of properties" \
  eval '! grep -F -e "$secret" -e "$proxy_secret" <<<"$log_text" | grep -qvE "^Property\((S|C)\): (FP|PROXY)_ACESSO = "'
check "the installer's log shows the other settings (it is the log that would show them)" \
  grep -qF 'loja77' <<<"$log_text"
msiexec /x "$(win_msi "$msi")" /qn
rm -f "$ini"

# ---- One product code per version; a newer version replaces the older while it runs ---------
version=$(msiinfo export "$msi" Property | tr -d '\r' | awk -F'\t' '$1 == "ProductVersion" {print $2}')
newer="${version%.*}.$(( ${version##*.} + 1 ))"
bash "$repo/scripts/build-installer.sh" "$version" "$work/rebuilt.msi" >/dev/null
bash "$repo/scripts/build-installer.sh" "$newer" "$work/newer.msi" >/dev/null
product_code() { msiinfo export "$1" Property | tr -d '\r' | awk -F'\t' '$1 == "ProductCode" {print $2}'; }
package_code() { msiinfo suminfo "$1" | sed -n 's/^Revision number (UUID): //p'; }
check "two builds of one version: one product code" test "$(product_code "$msi")" = "$(product_code "$work/rebuilt.msi")"
check "two builds of one version: two packages (package codes differ)" \
  test "$(package_code "$msi")" != "$(package_code "$work/rebuilt.msi")"
check "a newer version: another product code" test "$(product_code "$msi")" != "$(product_code "$work/newer.msi")"
msiexec /i "$(win_msi "$msi")" /qn
# A plain install of the rebuilt package (Windows refuses it with 1638), then the repair the README
# gives; neither adds an entry.
msiexec /i "$(win_msi "$work/rebuilt.msi")" /qn
echo "   plain install of a rebuilt package of the installed version: exit code $?"
check "the same version installed twice: one entry in Programs and Features" test "$(entries | wc -l)" -eq 1
msiexec /i "$(win_msi "$work/rebuilt.msi")" /qn REINSTALL=ALL REINSTALLMODE=vomus
check "the same version repaired from a rebuilt package: still one entry" test "$(entries | wc -l)" -eq 1
start_program
check "TRAVIX.exe runs before the upgrade" running
msiexec /i "$(win_msi "$work/newer.msi")" /qn
status=$?
check "upgrade while TRAVIX.exe runs: succeeds" test "$status" -eq 0
check "upgrade while TRAVIX.exe runs: the running copy ended" eval '! running'
check "upgrade: one entry, the newer version" test "$(entries | wc -l)-$(display_version)" = "1-$newer"
check "upgrade: the newer TRAVIX.exe and travix-log.exe in place, and nothing else" \
  test "$(ls -A "$install_dir" | tr '\n' ' ')" = "TRAVIX.exe travix-log.exe "
start_program
msiexec /x "$(win_msi "$work/newer.msi")" /qn
check "removal of the newer version while it runs: no file left, no entry" \
  eval 'no_files_left && ! running && [ -z "$(entries)" ]'
stop_leftovers
rm -f "$ini"

echo "$passed passed, $failures failed"
[ "$failures" -eq 0 ]
