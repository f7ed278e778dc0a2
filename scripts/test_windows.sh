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
ensure_packages cmake make googletest g++-mingw-w64-x86-64 wine64 wine python3

cmake --preset windows
cmake --build --preset windows

# The prefix and quiet Wine, as the windows test preset gives the tests. The
# preset also sets LC_ALL=zh_CN.UTF-8: Wine takes the ANSI code page 936 from the
# locale's name, and the encoding of Unix file names from the locale's data,
# which C.UTF-8 provides under that name here (LOCPATH), so that file names
# outside code page 936 work without the Chinese locale being installed.
export WINEPREFIX="$PWD/build/windows/wine-prefix"
export WINEDEBUG=-all
export LOCPATH="$PWD/build/windows/locale"
mkdir -p "$LOCPATH"
ln -sfn /usr/lib/locale/C.utf8 "$LOCPATH/zh_CN.UTF-8"
# No prompts to install Wine's .NET and HTML engines into the new prefix.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
  wineboot --init
  wineserver --wait
  wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f
  wineserver --wait
fi

# A persistent server started before CTest keeps Wine's background processes out
# of the tests' output pipes, which CTest would otherwise wait on.
stop_wine() { wineserver -k || true; }
trap stop_wine EXIT
wineserver -p
wineboot
env LC_ALL=zh_CN.UTF-8 ctest --preset windows
