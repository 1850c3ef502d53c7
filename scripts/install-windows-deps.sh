#!/usr/bin/env bash
# Installs what the Windows build and its tests under Wine need: Debian's mingw-w64 cross compiler
# (posix threads), Wine, a virtual X server for the window tests, msitools for the installer, and
# the source of Debian's pugixml package (the Linux build links Debian's compiled library; the
# Windows build compiles the same source). Idempotent.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  wine wine64 xvfb xauth xdotool msitools
  libgtest-dev libgmock-dev libcpp-httplib-dev dpkg-dev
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

# pugixml's source, from Debian's source package of the same version as libpugixml-dev.
deps=build-win-deps
if [ ! -f "$deps/pugixml/src/pugixml.cpp" ]; then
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
  rm -rf "$deps/pugixml" "$deps/pugixml-fetch"
  mkdir -p "$deps/pugixml-fetch"
  (cd "$deps/pugixml-fetch" && apt-get source --download-only -qq pugixml >/dev/null 2>&1)
  tarball=$(ls "$deps"/pugixml-fetch/pugixml_*.orig.tar.* | head -n1)
  mkdir -p "$deps/pugixml"
  tar -xf "$tarball" -C "$deps/pugixml" --strip-components=1
  rm -rf "$deps/pugixml-fetch"
  [ -f "$deps/pugixml/src/pugixml.cpp" ] || { echo "install-windows-deps: no pugixml.cpp in $tarball" >&2; exit 1; }
fi
