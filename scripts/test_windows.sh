#!/usr/bin/env bash
# Cross-builds the Windows programs and their tests with MinGW-w64 (the windows
# preset) and runs the tests under Wine, in a Wine prefix of their own under the
# build directory, with the ANSI code page 936 and no display (Wine's null
# graphics driver), which also runs the program's dialogs and message boxes for
# the tests that drive them. Installs what it needs on Debian 12, as root.
# Usage: bash scripts/test_windows.sh
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/ensure_packages.sh
# python3 makes the program icon from the PNG pictures.
ensure_packages cmake make googletest g++-mingw-w64-x86-64 wine64 wine python3 usb.ids
# The header-only libraries that the cross build takes from the host: CLI11 for
# dsv's command line, nlohmann-json for the JSON reader of dsv import.
ensure_packages libcli11-dev nlohmann-json3-dev
# chattr makes a folder that takes no new files for the save tests.
ensure_packages e2fsprogs

cmake --preset windows
cmake --build --preset windows

# The installed USB ID database is the file's content, not a link to it.
cmake --install build/windows --prefix build/windows/install-check >/dev/null
test -f build/windows/install-check/bin/usb.ids
test ! -L build/windows/install-check/bin/usb.ids

source scripts/wine_prefix.sh
prepare_wine_prefix

# A persistent server started before CTest keeps Wine's background processes out
# of the tests' output pipes, which CTest would otherwise wait on.
stop_wine() { wineserver -k || true; }
trap stop_wine EXIT
wineserver -p
wineboot
# Each test is a program started through Wine. Under load, Wine's server now and
# then fails to start one: a test of the main window once failed in 0.02 s,
# before its program could have run (the test takes 0.15 s), and passed on every
# run alone. A failing test is therefore run once more; one that fails twice
# still fails the run.
env LC_ALL=zh_CN.UTF-8 ctest --preset windows --repeat until-pass:2
