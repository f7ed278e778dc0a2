#!/usr/bin/env bash
# Tests the Windows installer and the portable zip under Wine, in a fresh Wine
# prefix under build/: checks the installer's licence page (its text is the
# project's LICENSE, and the page asks for no acceptance), installs silently
# (which skips every page), checks the files and the licence texts beside the
# programs, the Start-menu shortcut and the entry under installed programs, runs
# the installed dsv.exe, uninstalls silently and checks that all of it is gone;
# then unpacks the zip into a fresh folder, checks its files and licence texts
# and runs its dsv.exe. Wine writes nothing into the host's menus
# (winemenubuilder is disabled).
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

# The licence texts beside the programs in FOLDER, with Windows line ends:
# LICENSE.txt is the project's LICENSE; LICENSE-usb.ids.txt ends in the usb.ids
# package's copyright file and LICENSE-winpthreads.txt holds the paragraphs on
# winpthreads of MinGW-w64's, as the build machine (this one) has them.
usb_ids_copyright=/usr/share/doc/usb.ids/copyright
expect_licences() {
  local folder=$1 where=$2 name
  for name in LICENSE.txt LICENSE-usb.ids.txt LICENSE-winpthreads.txt; do
    if [[ ! -f $folder/$name ]]; then
      fail "$where holds no $name"
    elif grep -qv $'\r$' "$folder/$name"; then
      fail "$where: $name has a line without a Windows line end"
    fi
  done
  [[ -f $folder/LICENSE.txt ]] && ! sed 's/$/\r/' LICENSE | cmp -s - "$folder/LICENSE.txt" &&
    fail "$where: LICENSE.txt is not LICENSE with Windows line ends"
  [[ -f $folder/LICENSE-usb.ids.txt ]] &&
    ! tail -n "$(wc -l <"$usb_ids_copyright")" "$folder/LICENSE-usb.ids.txt" | tr -d '\r' |
    cmp -s - "$usb_ids_copyright" &&
    fail "$where: LICENSE-usb.ids.txt does not end in $usb_ids_copyright"
  local notice=$folder/LICENSE-winpthreads.txt
  if [[ -f $notice ]]; then
    grep -qx $'Files: mingw-w64-libraries/winpthreads/\\*\r' "$notice" ||
      fail "$where: LICENSE-winpthreads.txt has no paragraph on winpthreads"
    grep -qx $'License: expat\r' "$notice" && grep -qF 'Permission is hereby granted' "$notice" ||
      fail "$where: LICENSE-winpthreads.txt lacks the terms of the expat licence"
    grep -qF 'tests_pthread' "$notice" && fail "$where: LICENSE-winpthreads.txt covers the library's tests"
  fi
  return 0
}

# The licence page: its text, in the installer's compressed header, is LICENSE
# with Windows line ends; the text above it says that nothing needs accepting,
# in place of the default that asks to click "I Agree".
installer_texts=()
while IFS= read -r -d '' text; do installer_texts+=("$text"); done \
  < <(python3 scripts/installer_strings.py "$installer")
licence_text=$(sed 's/$/\r/' LICENSE)
licence_text=${licence_text%$'\r'}
installer_holds() {
  local text
  for text in "${installer_texts[@]}"; do [[ $text == *"$1"* ]] && return 0; done
  return 1
}
((${#installer_texts[@]})) || fail "no texts read from the installer's header"
installer_holds "$licence_text" || fail "the installer's licence page does not show LICENSE"
installer_holds "under the MIT licence below. Nothing needs to be accepted: click Next" ||
  fail "the installer's licence page does not say that nothing needs accepting"
installer_holds "click I Agree" && fail "the installer's licence page asks to click I Agree"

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
expect_licences "$folder" "the installed folder"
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
expect_licences "$(dirname "${programs[0]}")" "the zip"
expect_version "${programs[0]}"

((failures == 0)) && echo "Windows installer and zip: all checks passed"
exit $((failures > 0))
