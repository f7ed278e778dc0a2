#!/usr/bin/env bash
# Makes the packages into build/packages/: the Debian package of the optimised
# Linux build (release preset, cpack -G DEB), checked with lintian, and the
# Windows installer and portable zip of the optimised Windows build
# (windows-release preset). Installs what it needs on Debian 12, as root.
# Usage: bash scripts/package.sh
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/ensure_packages.sh
# dpkg-dev and file: CPack's dependency computation (dpkg-shlibdeps); python3
# makes the Windows program icon.
ensure_packages cmake make g++ pkg-config libbenchmark-dev libcli11-dev qt6-base-dev dpkg-dev \
  file lintian g++-mingw-w64-x86-64 nsis python3
# nlohmann-json: the JSON reader of dsv import (header-only, for every build).
ensure_packages nlohmann-json3-dev

packages="$PWD/build/packages"
rm -rf "$packages"
mkdir -p "$packages"

cmake --preset release
cmake --build --preset release
(cd build/release && cpack -G DEB)
deb=devicesieve_$(sed -n 's/^project(deviceSieve VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)_amd64.deb
cp "build/release/$deb" "$packages/"
# Warnings kept on purpose are overridden in the package, each with its reason.
lintian --fail-on error,warning "$packages/$deb"

cmake --preset windows-release
cmake --build --preset windows-release --target windows_packages
cp build/windows-release/packages/deviceSieve-*-setup.exe \
  build/windows-release/packages/deviceSieve-*-win64.zip "$packages/"

echo "Packages in $packages:"
ls -l "$packages"
