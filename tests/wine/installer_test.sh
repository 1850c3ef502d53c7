#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The MSI under Wine, as a chain's IT rolls it out:
#  - installs TRAVIX.exe, the Start-menu entry and the start at logon; keeps an existing settings
#    file through install, repair and removal, its content and its access list untouched;
#  - a silent install with settings creates TRAVIX.ini: the program's own first-start [Geral], the
#    network values given, modify rights for the Users group only, and no password in its log;
#  - settings values that could forge a field, a key or a section, or that the settings file
#    cannot hold, and a GRUPO that names no account or every account, fail the installation with
#    a message in its log, leaving nothing behind;
#  - a removal, a repair and an upgrade while TRAVIX.exe runs end it between two requests, by the
#    package's own code, and leave no file; after a repair or an upgrade it runs again;
#  - an upgrade from a release that ignores arguments (a stand-in) ends it the same way and never
#    runs it;
#  - two builds of one version are one product (one entry); a newer version replaces it.
# Usage: installer_test.sh <package.msi> <travix_wine_tool.exe> <old-release stand-in.exe>; needs
# WINEPREFIX set up (and a virtual desktop: scripts/test-windows.sh). Processes are found and
# ended in this Wine prefix only, by the tool.
set -uo pipefail
msi=$(realpath "$1")
probe=$(realpath "$2")
old_exe=$(realpath "$3")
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
program='C:\Program Files\travix\TRAVIX.exe'
# The running copies of the installed program in this prefix (their Windows process ids).
pids() { wine "$probe" running "$program" </dev/null 2>/dev/null | tr -d '\r'; }
running() { [ -n "$(pids)" ]; }
# Starts the installed program as the user does and waits until it serves (its first activation
# writes "Data" into [Geral]).
start_program() {
  (cd "$work" && WINEDEBUG=-all setsid wine 'C:\Program Files\travix\TRAVIX.exe' </dev/null >/dev/null 2>&1 &)
  for _ in $(seq 1 300); do
    grep -q '^Data=' "$ini" 2>/dev/null && running && return 0
    sleep 0.2
  done
  return 1
}
stop_leftovers() { wine "$probe" end "$program" </dev/null >/dev/null 2>&1 || true; }
# The installer's log as text: Windows writes it in UTF-16 (with a byte-order mark), Wine in the
# ANSI code page.
log_as_text() {
  case "$(head -c 2 "$1" | od -An -tx1 | tr -d ' ')" in
    fffe) iconv -f UTF-16LE -t UTF-8 "$1" ;;
    feff) iconv -f UTF-16BE -t UTF-8 "$1" ;;
    *) iconv -c -f WINDOWS-1252 -t UTF-8 "$1" ;;
  esac
}
monitoring_installed() {
  local f
  for f in travix-rules.yml travix-rules.test.yml alertmanager.example.yml travix.json runbooks.md fleet-view.md; do
    [ -f "$(dirname "$exe")/monitoring/$f" ] || return 1
  done
}
no_files_left() { [ ! -e "$install_dir" ] || [ -z "$(ls -A "$install_dir")" ]; }
win_msi() { winepath -w "$1"; }

# ---- The program's own first start: the [Geral] a new file gets (the reference) ---------------
rm -f "$ini"
msiexec /i "$(win_msi "$msi")" /qn
check "TRAVIX.exe installed in Program Files" test -f "$exe"
check "travix-log.exe installed beside it" test -f "$(dirname "$exe")/travix-log.exe"
check "travix-lint.exe installed beside it" test -f "$(dirname "$exe")/travix-lint.exe"
check "the licences installed beside it" eval 'test -f "$(dirname "$exe")/LICENSE.txt" && test -f "$(dirname "$exe")/COPYRIGHT.txt"'
check "the fleet view's rules, dashboard and runbooks in its monitoring folder" monitoring_installed
check "Start-menu entry" menu_entry
check "started at every logon" grep -q 'C:\\Program Files\\travix\\TRAVIX.exe' <<<"$(run_key)"
check "a settings file created by the package" test -f "$ini"
# Wine keeps no access list of a file or folder (only a Unix mode derived from it), and runs one
# account: the lists the package gives and the accounts GRUPO resolves to are read from the same
# code, by the tool.
users_file='D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;0x1301bf;;;S-1-5-32-545)'
users_folder='D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1301bf;;;S-1-5-32-545)'
sharedacl() { wine "$probe" sharedacl "$1" </dev/null 2>/dev/null | tr -d '\r'; }
account() { wine "$probe" account "$1" </dev/null 2>/dev/null | tr -d '\r'; }
by_sid=$(sharedacl S-1-5-32-545)
check "access of a new settings file, then of LOGPBM, Req and Resp: the Users group by default, no one else" \
  test "$by_sid" = "$(printf '%s\n%s' "$users_file" "$users_folder")"
printf '   access lists for the Users group:\n%s\n' "$by_sid" | sed 's/^/   /'
check "the Users group by name is the same account" test "$(sharedacl 'BUILTIN\Users')" = "$by_sid"
me=$(account "$(id -un)")
me_sid=${me%%$'\t'*}
check "the installing account by name resolves to its SID" grep -qE '^S-1-5-21-[0-9-]+	.+	narrow$' <<<"$me"
check "the installing account by SID resolves to the same account" test "$(account "$me_sid")" = "$me"
echo "   this prefix's account: $me"
# GRUPO as IT may type it: (name, what the package does with it).
while IFS='|' read -r grantee expected; do
  got=$(account "$grantee"); status=$?
  case $expected in
    refused) check "GRUPO=$grantee is refused (names no user or group)" test "$status" -ne 0 ;;
    broad) check "GRUPO=$grantee is a group of every account" grep -qE '	broad$' <<<"$got" ;;
    narrow) check "GRUPO=$grantee is an account of its own" grep -qE '	narrow$' <<<"$got" ;;
  esac
done <<'CASES'
LOJA\NaoExiste|refused
S-1-99-1|refused
S-1-5-32|refused
S-1-5-21-1-2-3-1105|refused
S-1-5-32-544|narrow
S-1-1-0|broad
S-1-5-7|broad
S-1-5-11|broad
CASES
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
removal_log="$work/removal.log"
msiexec /x "$(win_msi "$msi")" /qn /l*v "$(winepath -w "$removal_log")"
status=$?
check "removal while TRAVIX.exe runs: succeeds" test "$status" -eq 0
check "removal while TRAVIX.exe runs: the running copy ended, and is not started again" eval '! running'
removal_text=$(log_as_text "$removal_log")
check "removal: the log says it ended, and no start again" \
  eval 'grep -qE "travix: .*TRAVIX.exe ended between two requests\s*$" <<<"$removal_text" &&
        ! grep -qF "started again" <<<"$removal_text"'
check "removal while TRAVIX.exe runs: TRAVIX.exe and travix-log.exe removed, no file left" no_files_left
check "Start-menu entry removed" eval '! menu_entry'
check "no start at logon" test -z "$(run_key | grep travix || true)"
check "the settings file is the administrator's: kept on removal" test -f "$ini"
stop_leftovers

# ---- Values that cannot be installed: the installation fails, says why, leaves nothing ------
# (property=value, the text the installer's log must give). A tab would forge another field, a
# line break INI keys and sections; the settings file cannot read back more than 2047 characters,
# blanks around a value or enclosing quotes, nor hold a character outside Windows-1252. One case
# of each kind through the package; every case of a kind is in install_fields_test.cpp and in the
# account table above. (Quotes around a whole value are msiexec's own quoting: they never reach
# the package.)
refused_log="$work/refused.log"
long=$(printf '%2048s' '' | tr ' ' 'x')
while IFS='|' read -r property value reason; do
  value=$(printf '%b' "$value")
  rm -f "$ini" "$refused_log"
  LC_ALL=C.UTF-8 msiexec /i "$(win_msi "$msi")" /qn /l*v "$(winepath -w "$refused_log")" "$property=$value"
  status=$?
  what="install with $property=$(printf '%q' "${value:0:40}")"
  check "$what: fails, with nothing left (no settings file, no program, no entry)" \
    eval '[ "$status" -ne 0 ] && [ ! -e "$ini" ] && no_files_left && [ -z "$(entries)" ]'
  check "$what: the log says why ($reason)" grep -qF "$reason" <<<"$(log_as_text "$refused_log" 2>/dev/null | grep -F 'travix: ')"
  # Each case on a clean machine, whatever the last one left.
  [ -z "$(entries)" ] || msiexec /x "$(win_msi "$msi")" /qn
done <<CASES
FP_USUARIO|loja1\tGRUPO=S-1-1-0|FP_USUARIO holds a control character
PL_URL|http://pl/\r\n[PharmaLink]\r\nURL=http://evil/|PL_URL holds a control character
PROXY_ACESSO|$long|PROXY_ACESSO is longer than the settings file can read back
FP_USUARIO| loja1|FP_USUARIO begins or ends with a blank
FP_USUARIO|loja\xce\xa9|FP_USUARIO holds a character outside Windows-1252
GRUPO|LOJA\\\\NaoExiste|GRUPO: no account or group
GRUPO|S-1-5-32|GRUPO: "S-1-5-32" is no user or group
GRUPO|S-1-1-0|(S-1-1-0) holds every account of the machine; give GRUPO_AMPLO=1
CASES
# The same checks in TRAVIX.exe itself, run by hand with fields that are forged or given twice
# (the package never hands it such a line): refused, no settings file.
standalone_exe="$work/TRAVIX.exe"
cp "$repo/build-win/TRAVIX.exe" "$standalone_exe"
encoded=$(wine "$probe" encode "" "" "" "" loja1 segredo </dev/null 2>/dev/null | tr -d '\r')
while IFS='|' read -r line what; do
  rm -f "$ini"
  # One argument per field (Wine joins them with blanks, as the package writes them).
  # shellcheck disable=SC2086
  (cd "$work" && wine "$(winepath -w "$standalone_exe")" /instalar-ini $line </dev/null >/dev/null 2>&1)
  status=$?
  check "TRAVIX.exe /instalar-ini with $what: refused (exit code 2), no settings file" eval '[ "$status" -eq 2 ] && [ ! -e "$ini" ]'
done <<CASES
$encoded GRUPO=532D312D312D30|GRUPO given twice (a forged Everyone)
$encoded FP_USUARIO=6576696C|FP_USUARIO given twice
GRUPO=S-1-5-32-545	FP_USUARIO=loja1	GRUPO=S-1-1-0|the earlier tab-separated fields
CASES
rm -f "$ini"

# ---- An existing settings file: never changed, never loosened -------------------------------
printf '[Geral]\r\nCaption=Loja 1\r\n' > "$ini"
before_acl=$(acl)
before_sum=$(sha256sum < "$ini")
msiexec /i "$(win_msi "$msi")" /qn FP_URL=https://other.invalid/ FP_ACESSO=Outra GRUPO=S-1-1-0 GRUPO_AMPLO=1
status=$?
check "install over an existing settings file, GRUPO Everyone allowed explicitly (GRUPO_AMPLO=1): succeeds" \
  test "$status" -eq 0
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
log_text=$(log_as_text "$log")
check "the installer's log was read (it holds the installation's own lines)" \
  grep -qF 'travix: GRUPO S-1-5-32-545 is ' <<<"$log_text"
check "the installer's log says what is granted to whom" \
  grep -qE 'travix: GRUPO S-1-5-32-545 is .*Users \(S-1-5-32-545\): it is granted modify on the trace log folder' <<<"$log_text"
# Wine's msi ignores MsiHiddenProperties and lists every property at the end of its log; Windows
# lists hidden ones as "**********". Anywhere else (the settings action's command line above all)
# a password is a fault under Wine too.
check "the package hides both passwords (MsiHiddenProperties)" \
  grep -qxE 'MsiHiddenProperties.(.*;)?FP_ACESSO;(.*;)?PROXY_ACESSO;(.*;)?TRAVIX_CONFIG(;.*)?' <<<"$(msiinfo export "$msi" Property | tr -d '\r')"
settings_type=$(msiinfo export "$msi" CustomAction | tr -d '\r' | awk -F'\t' '$1 == "InstallSettings" {print $2}')
check "the settings action's command line is kept out of the log (HideTarget)" \
  test $(( ${settings_type:-0} & 0x2000 )) -ne 0
# Only a log that was read counts: an empty or unreadable one fails here.
secret_hex=$(printf '%s' "$secret" | od -An -tx1 | tr -d ' \n' | tr a-f A-F)
check "the installer's log holds neither password but in Wine's list of properties" \
  eval '[ -n "$log_text" ] && grep -qF "loja77" <<<"$log_text" &&
        ! grep -F -e "$secret" -e "$proxy_secret" -e "$secret_hex" <<<"$log_text" |
          grep -qvE "^Property\((S|C)\): ((FP|PROXY)_ACESSO|TRAVIX_CONFIG) = "'
check "the installer's log shows the other settings (it is the log that would show them)" \
  grep -qF 'loja77' <<<"$log_text"
msiexec /x "$(win_msi "$msi")" /qn
rm -f "$ini"

# ---- One product code per version; a newer version replaces the older while it runs ---------
version=$(msiinfo export "$msi" Property | tr -d '\r' | awk -F'\t' '$1 == "ProductVersion" {print $2}')
newer="${version%.*}.$(( ${version##*.} + 1 ))"
bash "$repo/scripts/build-installer.sh" --test "$version" "$work/rebuilt.msi" >/dev/null
bash "$repo/scripts/build-installer.sh" --test "$newer" "$work/newer.msi" >/dev/null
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
start_program
before=$(pids)
msiexec /i "$(win_msi "$work/rebuilt.msi")" /qn REINSTALL=ALL REINSTALLMODE=vomus
status=$?
check "the same version repaired from a rebuilt package while it runs: succeeds, still one entry" \
  test "$status-$(entries | wc -l)" = "0-1"
# The repair ends the running copy and starts it again: another process.
wait_running() { for _ in $(seq 1 100); do running && return 0; sleep 0.2; done; return 1; }
check "repair: TRAVIX.exe ended and runs again" eval 'wait_running && [ -n "$before" ] && [ "$(pids)" != "$before" ]'
before=$(pids)
msiexec /i "$(win_msi "$work/newer.msi")" /qn
status=$?
check "upgrade while TRAVIX.exe runs: succeeds" test "$status" -eq 0
check "upgrade while TRAVIX.exe runs: the running copy ended and the new one runs" \
  eval 'wait_running && [ -n "$before" ] && [ "$(pids)" != "$before" ]'
check "upgrade: one entry, the newer version" test "$(entries | wc -l)-$(display_version)" = "1-$newer"
check "upgrade: the newer version's files in place, and nothing else" \
  test "$(LC_ALL=C ls -A "$install_dir" | tr '\n' ' ')" = "COPYRIGHT.txt LICENSE.txt TRAVIX.exe monitoring travix-lint.exe travix-log.exe "
msiexec /x "$(win_msi "$work/newer.msi")" /qn
check "removal of the newer version while it runs: no file left, not running, no entry" \
  eval 'no_files_left && ! running && [ -z "$(entries)" ]'
stop_leftovers
rm -f "$ini"

# ---- An upgrade from a release that ignores its arguments --------------------------------------
# The stand-in is the tray program that notes every start of it; were it run with an argument, it
# would start a second tray program and never end. Packaged as the previous release.
old_version=0.1.0
starts="$drive_c/travix-old-starts.txt"
rm -f "$starts"
TRAVIX_EXE="$old_exe" bash "$repo/scripts/build-installer.sh" --test "$old_version" "$work/old.msi" >/dev/null
# That release's package ran no installer mode of it.
msibuild "$work/old.msi" -q "DELETE FROM InstallExecuteSequence WHERE Action = 'InstallSettings'"
msiexec /i "$(win_msi "$work/old.msi")" /qn
check "the stand-in of the previous release installed" test "$(display_version)" = "$old_version"
start_program
before=$(pids)
check "the stand-in runs, started once" test "$(wc -l < "$starts" 2>/dev/null)-${before:+yes}" = "1-yes"
upgrade_log="$work/upgrade.log"
started_at=$(date +%s)
msiexec /i "$(win_msi "$msi")" /qn /l*v "$(winepath -w "$upgrade_log")"
status=$?
echo "   upgrade from the stand-in: exit code $status after $(( $(date +%s) - started_at )) s (the closer waits 90 s at most)"
check "upgrade from the stand-in: succeeds" test "$status" -eq 0
check "upgrade from the stand-in: it was never run by the installer (one start, the user's)" \
  test "$(wc -l < "$starts")" -eq 1
check "upgrade from the stand-in: it ended, and the new TRAVIX.exe runs" \
  eval 'wait_running && [ "$(pids)" != "$before" ] && [ "$(wc -l < "$starts")" -eq 1 ]'
check "upgrade from the stand-in: the log says it ended and is started again" \
  grep -qF 'ended between two requests; it is started again in this session' <<<"$(log_as_text "$upgrade_log")"
check "upgrade from the stand-in: one entry, this version" test "$(entries | wc -l)-$(display_version)" = "1-$version"
msiexec /x "$(win_msi "$msi")" /qn
check "removal after the upgrade: no file left, not running, no entry" \
  eval 'no_files_left && ! running && [ -z "$(entries)" ]'
stop_leftovers
rm -f "$ini" "$starts"

# ---- A release package is above every version shipped ----------------------------------------
for shipped in "$version" "${version%%.*}.$(( $(cut -d. -f2 <<<"$version") + 1 )).0" "$version
0.0.1"; do
  printf '# shipped\n%s\n' "$shipped" > "$work/shipped.txt"
  before_sum=$(sha256sum < "$msi")
  said=$(SHIPPED_VERSIONS="$work/shipped.txt" bash "$repo/scripts/build-installer.sh" 2>&1 >/dev/null)
  status=$?
  check "no release package of $version when $(tr '\n' ' ' <<<"$shipped")was shipped" \
    eval '[ "$status-$(sha256sum < "$msi")" = "1-$before_sum" ] && grep -qF "is not above the last shipped version" <<<"$said"'
done

echo "$passed passed, $failures failed"
[ "$failures" -eq 0 ]
