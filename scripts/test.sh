#!/usr/bin/env bash
# Installs what the build needs (Debian 12, as root), then runs every test:
# the ci build (warnings are errors) with its unit and program tests (the Qt
# windows on Qt's offscreen platform), the same suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, the Windows build's tests under Wine, and each
# fuzz target over its seed corpus and for a bounded time; then it makes the
# Debian package and the Windows installer and zip and tests each installed.
# Usage: bash scripts/test.sh
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/ensure_packages.sh
ensure_packages cmake make g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev \
  clang-14 libclang-rt-14-dev llvm-14 qt6-base-dev qt6-translations-l10n fonts-wqy-microhei \
  desktop-file-utils usb.ids groff-base appstream bash-completion python3
# nlohmann-json: the JSON reader of dsv import (header-only, for every build).
ensure_packages nlohmann-json3-dev
# OpenSSL's ChaCha20 is the yardstick that the cipher benchmark runs beside the cipher.
ensure_packages libssl-dev
# setfacl and getfacl for the save tests that check a file's ACLs.
ensure_packages acl
# /usr/bin/time gives the peak memory of the programs that the dsv benchmark runs.
ensure_packages time
# git for the test of dsv as git's merge driver and diff text converter.
ensure_packages git
# libudev to build the camera finder, umockdev to test it on made-up devices.
ensure_packages libudev-dev umockdev

cmake --preset ci
cmake --build --preset ci
ctest --preset ci

cmake --preset asan
cmake --build --preset asan
ctest --preset asan

bash scripts/test_windows.sh

bash scripts/fuzz.sh

bash scripts/test_packages.sh
