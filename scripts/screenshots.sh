#!/usr/bin/env bash
# Takes the pictures in docs/screenshots: the real main window with a few lines,
# the device editor adding and editing, a message box, the help box, the context
# menu and the About box, drawn offscreen. Run it after any change that alters
# how a window looks, look at the pictures, and check them in. Installs what the
# build needs (Debian 12, as root) if missing.
# Usage: bash scripts/screenshots.sh [OUTDIR]   (default: docs/screenshots)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$root/docs/screenshots}"

source "$root/scripts/ensure_packages.sh"
ensure_packages cmake make g++ pkg-config libgtest-dev libgmock-dev libcli11-dev qt6-base-dev \
  qt6-translations-l10n fonts-wqy-microhei usb.ids
# nlohmann-json: the JSON reader of dsv import (header-only, for every build).
ensure_packages nlohmann-json3-dev

build="$root/build/screenshots"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target take_screenshots >/dev/null
"$build/tests/ui_qt/take_screenshots" "$out"
