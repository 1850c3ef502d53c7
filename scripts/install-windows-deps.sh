#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs what the Windows build and its tests under Wine need: Debian's mingw-w64 cross compiler
# (posix threads), Wine, a virtual X server for the window tests, msitools for the installer, and
# the source of Debian's pugixml package (the Linux build links Debian's compiled library; the
# Windows build compiles the same source). Idempotent.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  wine wine64 xvfb xauth xdotool msitools wixl
  libgtest-dev libgmock-dev libcpp-httplib-dev dpkg-dev openssl python3
)

sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
updated=0
if [ ${#missing[@]} -gt 0 ]; then
  echo "install-windows-deps: installing ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  updated=1
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Sources of Debian's packages whose Linux builds come compiled: pugixml, and cpp-httplib (whose
# Debian header only declares what its shared library defines; the upstream header holds it all).
deps=build-win-deps
need_sources=()
[ -f "$deps/pugixml/src/pugixml.cpp" ] || need_sources+=(pugixml)
[ -f "$deps/cpp-httplib/httplib.h" ] || need_sources+=(cpp-httplib)
if [ ${#need_sources[@]} -gt 0 ]; then
  src_list=/etc/apt/sources.list.d/travix-deb-src.sources
  if ! grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ && ! grep -qs '^deb-src' /etc/apt/sources.list; then
    echo "install-windows-deps: enabling Debian source packages ($src_list)"
    codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
    "${sudo_cmd[@]}" tee "$src_list" >/dev/null <<SRC
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: $codename
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
    updated=0
  fi
  [ $updated -eq 1 ] || "${sudo_cmd[@]}" apt-get update -qq
  for pkg in "${need_sources[@]}"; do
    rm -rf "$deps/$pkg" "$deps/$pkg-fetch"
    mkdir -p "$deps/$pkg-fetch" "$deps/$pkg"
    (cd "$deps/$pkg-fetch" && apt-get source --download-only -qq "$pkg" >/dev/null 2>&1)
    tarball=$(ls "$deps/$pkg-fetch/${pkg}_"*.orig.tar.* | head -n1)
    tar -xf "$tarball" -C "$deps/$pkg" --strip-components=1
    rm -rf "$deps/$pkg-fetch"
  done
  [ -f "$deps/pugixml/src/pugixml.cpp" ] || { echo "install-windows-deps: no pugixml.cpp" >&2; exit 1; }
  [ -f "$deps/cpp-httplib/httplib.h" ] || { echo "install-windows-deps: no httplib.h" >&2; exit 1; }
fi
