#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the Windows installer build-win/travix-<version>.msi from build-win/TRAVIX.exe,
# travix-log.exe, travix-lint.exe, travix-setup.dll (the package's own custom actions) with wixl (Debian's
# msitools). Run after scripts/build-windows.sh.
#   build-installer.sh                        the release package of the project's version, which
#                                             must be above every version in
#                                             installer/shipped-versions.txt
#   build-installer.sh --test VERSION OUTPUT  a package of any version, for the tests
# SHIPPED_VERSIONS=<file> reads the shipped versions from another list (the tests).
# TRAVIX_EXE=<file> packages another executable as TRAVIX.exe (the tests' stand-in of an old
# release).
# A version has one product code, derived from the upgrade code and the version, so that a
# rebuilt package of the same version is the same product (a repair, never a second entry) and a
# newer version replaces the older one through the upgrade code.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" = --test ]; then
  [ $# -eq 3 ] || { echo "usage: build-installer.sh [--test VERSION OUTPUT.msi]" >&2; exit 2; }
  version=$2
  out=$3
else
  [ $# -eq 0 ] || { echo "usage: build-installer.sh [--test VERSION OUTPUT.msi]" >&2; exit 2; }
  version=$(sed -n 's/^project(travix VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
  out=build-win/travix-$version.msi
  # A release must replace every version shops may have: one that is not above the last shipped
  # would be a second entry of the same version, or refused as older.
  list=${SHIPPED_VERSIONS:-installer/shipped-versions.txt}
  shipped=$(grep -vE '^\s*(#|$)' "$list" | tr -d ' \r')
  last=$(printf '%s\n' $shipped | sort -V | tail -n1)
  if [ -z "$version" ] || [ -z "$last" ] || [ "$version" = "$last" ] ||
     [ "$(printf '%s\n%s\n' "$version" "$last" | sort -V | tail -n1)" != "$version" ]; then
    echo "build-installer: version ${version:-?} is not above the last shipped version ${last:-?}" \
         "($list): raise the version in CMakeLists.txt" >&2
    exit 1
  fi
fi
[[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || { echo "build-installer: version \"$version\" is not N.N.N" >&2; exit 1; }
exe_file=${TRAVIX_EXE:-build-win/TRAVIX.exe}
for f in "$exe_file" build-win/travix-log.exe build-win/travix-lint.exe build-win/travix-setup.dll; do
  [ -f "$f" ] || { echo "build-installer: $f missing" >&2; exit 1; }
done
upgrade_code=$(sed -n 's/.*UpgradeCode="\([0-9a-f-]*\)".*/\1/p' installer/travix.wxs)
[ -n "$upgrade_code" ] || { echo "build-installer: no UpgradeCode in installer/travix.wxs" >&2; exit 1; }
# A name-based (version 5) UUID: the upgrade code as the namespace, "travix <version>" as the name.
product_code=$(python3 -c 'import sys, uuid; print(str(uuid.uuid5(uuid.UUID(sys.argv[1]), "travix " + sys.argv[2])).upper())' \
  "$upgrade_code" "$version")
# The installed program carries no debug information.
stripped=$(mktemp build-win/TRAVIX-stripped-XXXXXX.exe)
log_stripped=$(mktemp build-win/travix-log-stripped-XXXXXX.exe)
lint_stripped=$(mktemp build-win/travix-lint-stripped-XXXXXX.exe)
dll_stripped=$(mktemp build-win/travix-setup-stripped-XXXXXX.dll)
trap 'rm -f "$stripped" "$log_stripped" "$lint_stripped" "$dll_stripped"' EXIT
x86_64-w64-mingw32-strip -o "$stripped" "$exe_file"
x86_64-w64-mingw32-strip -o "$log_stripped" build-win/travix-log.exe
x86_64-w64-mingw32-strip -o "$lint_stripped" build-win/travix-lint.exe
x86_64-w64-mingw32-strip -o "$dll_stripped" build-win/travix-setup.dll
wixl -a x64 -D Version="$version" -D ProductCode="$product_code" -D ExeFile="$stripped" \
  -D LogExeFile="$log_stripped" -D LintExeFile="$lint_stripped" -D SetupDll="$dll_stripped" -D IconFile=app/win/travix.ico -o "$out" installer/travix.wxs
# What wixl does not write itself:
# - the older version removed right after InstallValidate, before anything else is changed (wixl
#   puts RemoveExistingProducts after its last action, which would be after StartAgain: the older
#   package's removal would then end the program just started again);
# - the settings action's command line (it holds the passwords) kept out of the installer's log
#   (msidbCustomActionTypeHideTarget, 0x2000);
# - the settings properties passed from the installing user's session to the elevated part of the
#   installation (SecureCustomProperties; wixl lists only its upgrade properties there).
secure="GRUPO;GRUPO_AMPLO;FP_URL;FP_USUARIO;FP_ACESSO;FP_VERSAO;PL_URL;PL_PORTA;PL_SERVICO;PROXY;PROXY_PORTA;PROXY_USUARIO;PROXY_ACESSO"
existing=$(msiinfo export "$out" Property | tr -d '\r' | awk -F'\t' '$1 == "SecureCustomProperties" {print $2}')
type=$(msiinfo export "$out" CustomAction | tr -d '\r' | awk -F'\t' '$1 == "InstallSettings" {print $2}')
[ -n "$type" ] || { echo "build-installer: no InstallSettings action in $out" >&2; exit 1; }
msibuild "$out" -q "UPDATE CustomAction SET Type = $((type | 0x2000)) WHERE Action = 'InstallSettings'"
msibuild "$out" -q "UPDATE InstallExecuteSequence SET Sequence = 1401 WHERE Action = 'RemoveExistingProducts'"
if [ -n "$existing" ]; then
  msibuild "$out" -q "UPDATE Property SET Value = '$existing;$secure' WHERE Property = 'SecureCustomProperties'"
else
  msibuild "$out" -q "INSERT INTO Property (Property, Value) VALUES ('SecureCustomProperties', '$secure')"
fi
echo "build-installer: $out (version $version, product code {$product_code})"
