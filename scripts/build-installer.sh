#!/usr/bin/env bash
# Builds the Windows installer build-win/travix-<version>.msi from build-win/TRAVIX.exe with wixl
# (Debian's msitools). Run after scripts/build-windows.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
version=$(sed -n 's/^project(travix VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -f build-win/TRAVIX.exe ] || { echo "build-installer: build-win/TRAVIX.exe missing" >&2; exit 1; }
# The installed program carries no debug information.
x86_64-w64-mingw32-strip -o build-win/TRAVIX-stripped.exe build-win/TRAVIX.exe
x86_64-w64-mingw32-strip -o build-win/travix-log-stripped.exe build-win/travix-log.exe
wixl -a x64 -D Version="$version" -D ExeFile=build-win/TRAVIX-stripped.exe -D IconFile=app/win/travix.ico \
  -D LogExeFile=build-win/travix-log-stripped.exe \
  -o "build-win/travix-$version.msi" installer/travix.wxs
echo "build-installer: build-win/travix-$version.msi"
