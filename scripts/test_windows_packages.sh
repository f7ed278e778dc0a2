#!/usr/bin/env bash
# Tests the Windows installer and the portable zip under Wine, in a fresh Wine
# prefix under build/: installs silently, checks the files, the Start-menu
# shortcut and the entry under installed programs, runs the installed dsv.exe,
# uninstalls silently and checks that all of it is gone; then unpacks the zip
# into a fresh folder and runs its dsv.exe. Wine writes nothing into the host's
# menus (winemenubuilder is disabled).
# Usage: bash scripts/test_windows_packages.sh INSTALLER ZIP
set -euo pipefail
installer=$(realpath "$1")
zip=$(realpath "$2")
cd "$(dirname "$0")/.."

work="$PWD/build/windows-packages-test"
[[ -d $work/wine-prefix ]] && WINEPREFIX="$work/wine-prefix" wineserver -k 2>/dev/null || true
rm -rf "$work"
mkdir -p "$work"
source scripts/wine_prefix.sh
prepare_wine_prefix "$work/wine-prefix"
stop_wine() { wineserver -k 2>/dev/null || true; }
trap stop_wine EXIT
# The prefix's first start finishes before the installer runs.
wineboot
wineserver --wait

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
expect_version() {
  local output
  output=$(wine "$1" --version | tr -d '\r') || true
  [[ $output == "dsv 1.0.0.1" ]] || fail "$1 --version printed '$output'"
}

drive="$WINEPREFIX/drive_c"
folder="$drive/Program Files/deviceSieve"
shortcut="$drive/ProgramData/Microsoft/Windows/Start Menu/Programs/deviceSieve.lnk"
# The entry in the 64-bit registry view, as Wine stores it.
entry='[Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\deviceSieve]'
# The values of the entry, one a line, once the server has written the registry.
entry_values() {
  wineserver --wait
  key=$entry awk 'index($0, ENVIRON["key"]) == 1 { inside = 1; next } /^\[/ { inside = 0 } inside' \
    "$WINEPREFIX/system.reg"
}

wine "$installer" /S
wineserver --wait
for file in deviceSieve.exe dsv.exe tv.dll usb.ids uninstall.exe; do
  [[ -f "$folder/$file" ]] || fail "the installer did not install $file"
done
[[ -f "$shortcut" ]] || fail "the installer made no Start-menu shortcut"
values=$(entry_values)
for value in '"DisplayName"="deviceSieve"' '"DisplayVersion"="1.0.0.1"' \
  '"Publisher"="deviceSieve developers"' '"EstimatedSize"=dword:' '"UninstallString"='; do
  grep -qF -- "$value" <<<"$values" || fail "the uninstall entry lacks $value"
done
expect_version "C:\\Program Files\\deviceSieve\\dsv.exe"
# The version resource's strings, UTF-16 in the file.
for program in "$installer" "$folder/uninstall.exe"; do
  strings -el "$program" | grep -qx "1.0.0.1" || fail "$(basename "$program") carries no version"
done

wine "C:\\Program Files\\deviceSieve\\uninstall.exe" /S
# The uninstaller copies itself away and returns before it is done.
wineserver --wait
[[ ! -e "$folder" ]] || fail "the uninstaller left $folder: $(ls "$folder")"
[[ ! -e "$shortcut" ]] || fail "the uninstaller left the shortcut"
[[ -z $(entry_values) ]] || fail "the uninstaller left the uninstall entry"
grep -qF "$entry" "$WINEPREFIX/system.reg" && fail "the uninstaller left the uninstall key"

mkdir "$work/unpacked"
(cd "$work/unpacked" && unzip -q "$zip")
programs=("$work"/unpacked/deviceSieve-*/dsv.exe)
[[ -f ${programs[0]} ]] || fail "the zip holds no deviceSieve-VERSION/dsv.exe"
for file in deviceSieve.exe tv.dll usb.ids; do
  [[ -f "$(dirname "${programs[0]}")/$file" ]] || fail "the zip holds no $file"
done
expect_version "${programs[0]}"

((failures == 0)) && echo "Windows installer and zip: all checks passed"
exit $((failures > 0))
