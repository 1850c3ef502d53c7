#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the Windows installer build-win/travix-<version>.msi from build-win/TRAVIX.exe with wixl
# (Debian's msitools). Run after scripts/build-windows.sh.
#   build-installer.sh [VERSION [OUTPUT.msi]]   (the tests build other versions this way)
# A version has one product code, derived from the upgrade code and the version, so that a
# rebuilt package of the same version is the same product (a repair, never a second entry) and a
# newer version replaces the older one through the upgrade code.
set -euo pipefail
cd "$(dirname "$0")/.."
version=${1:-$(sed -n 's/^project(travix VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)}
out=${2:-build-win/travix-$version.msi}
for exe in TRAVIX.exe travix-log.exe; do
  [ -f "build-win/$exe" ] || { echo "build-installer: build-win/$exe missing" >&2; exit 1; }
done
upgrade_code=$(sed -n 's/.*UpgradeCode="\([0-9a-f-]*\)".*/\1/p' installer/travix.wxs)
[ -n "$upgrade_code" ] || { echo "build-installer: no UpgradeCode in installer/travix.wxs" >&2; exit 1; }
# A name-based (version 5) UUID: the upgrade code as the namespace, "travix <version>" as the name.
product_code=$(python3 -c 'import sys, uuid; print(str(uuid.uuid5(uuid.UUID(sys.argv[1]), "travix " + sys.argv[2])).upper())' \
  "$upgrade_code" "$version")
# The installed program carries no debug information.
stripped=$(mktemp build-win/TRAVIX-stripped-XXXXXX.exe)
log_stripped=$(mktemp build-win/travix-log-stripped-XXXXXX.exe)
trap 'rm -f "$stripped" "$log_stripped"' EXIT
x86_64-w64-mingw32-strip -o "$stripped" build-win/TRAVIX.exe
x86_64-w64-mingw32-strip -o "$log_stripped" build-win/travix-log.exe
wixl -a x64 -D Version="$version" -D ProductCode="$product_code" -D ExeFile="$stripped" \
  -D LogExeFile="$log_stripped" -D IconFile=app/win/travix.ico -o "$out" installer/travix.wxs
# What wixl does not write itself:
# - the settings action's command line (it holds the passwords) kept out of the installer's log
#   (msidbCustomActionTypeHideTarget, 0x2000);
# - the settings properties passed from the installing user's session to the elevated part of the
#   installation (SecureCustomProperties; wixl lists only its upgrade properties there).
secure="GRUPO;FP_URL;FP_USUARIO;FP_ACESSO;FP_VERSAO;PL_URL;PL_PORTA;PL_SERVICO;PROXY;PROXY_PORTA;PROXY_USUARIO;PROXY_ACESSO"
existing=$(msiinfo export "$out" Property | tr -d '\r' | awk -F'\t' '$1 == "SecureCustomProperties" {print $2}')
type=$(msiinfo export "$out" CustomAction | tr -d '\r' | awk -F'\t' '$1 == "InstallSettings" {print $2}')
[ -n "$type" ] || { echo "build-installer: no InstallSettings action in $out" >&2; exit 1; }
msibuild "$out" -q "UPDATE CustomAction SET Type = $((type | 0x2000)) WHERE Action = 'InstallSettings'"
if [ -n "$existing" ]; then
  msibuild "$out" -q "UPDATE Property SET Value = '$existing;$secure' WHERE Property = 'SecureCustomProperties'"
else
  msibuild "$out" -q "INSERT INTO Property (Property, Value) VALUES ('SecureCustomProperties', '$secure')"
fi
echo "build-installer: $out (version $version, product code {$product_code})"
