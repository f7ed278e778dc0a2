#!/usr/bin/env bash
# Draws the main window, the About box and the device editor as the Qt back end
# builds them from their templates, offscreen, into PNG files to look at after
# any change to a template, the dialog font or the back end's layout. Installs
# what the build needs (Debian 12, as root) if missing.
# Usage: bash scripts/render_dialogs.sh [OUTDIR]   (default: build/dialogs)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$root/build/dialogs}"

source "$root/scripts/ensure_packages.sh"
ensure_packages cmake make g++ pkg-config libgtest-dev libgmock-dev libcli11-dev qt6-base-dev \
  fonts-wqy-microhei
# nlohmann-json: the JSON reader of dsv import (header-only, for every build).
ensure_packages nlohmann-json3-dev

build="$root/build/render"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target render_dialogs >/dev/null
"$build/tests/ui_qt/render_dialogs" "$out"
