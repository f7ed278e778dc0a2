# Sourced by the Windows scripts, from the repository root: prepare_wine_prefix
# [PREFIX] sets the environment the windows preset's tests run in and makes the
# Wine prefix (by default build/windows/wine-prefix) when it is missing.
#
# The preset also sets LC_ALL=zh_CN.UTF-8: Wine takes the ANSI code page 936 from
# the locale's name, and the encoding of Unix file names from the locale's data,
# which C.UTF-8 provides under that name here (LOCPATH), so that file names
# outside code page 936 work without the Chinese locale being installed. Wine's
# null graphics driver runs the dialogs without any display.
prepare_wine_prefix() {
  export WINEPREFIX="${1:-$PWD/build/windows/wine-prefix}"
  export WINEDEBUG=-all
  export LOCPATH="$PWD/build/windows/locale"
  mkdir -p "$LOCPATH"
  ln -sfn /usr/lib/locale/C.utf8 "$LOCPATH/zh_CN.UTF-8"
  # No prompts to install Wine's .NET and HTML engines into the new prefix, and
  # no entries in the host's menus for what is installed into it.
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  unset DISPLAY WAYLAND_DISPLAY

  if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
    wineboot --init
    wineserver --wait
    wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f
    wineserver --wait
  fi
}
