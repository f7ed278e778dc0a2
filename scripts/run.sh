#!/usr/bin/env bash
# Installs what the program needs (Debian 12, as root), builds it optimised and
# starts deviceSieve. It needs a display; without one it says how to use a
# virtual display. Arguments are passed on and ignored by the program.
# Usage: bash scripts/run.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

source "$root/scripts/ensure_packages.sh"
# qt6-translations-l10n gives Qt's own dialogs and buttons their Chinese texts.
ensure_packages cmake make g++ pkg-config libbenchmark-dev libcli11-dev qt6-base-dev \
  qt6-translations-l10n fonts-wqy-microhei usb.ids libudev-dev
# nlohmann-json: the JSON reader of dsv import (header-only, for every build).
ensure_packages nlohmann-json3-dev

(cd "$root" && cmake --preset release >/dev/null && cmake --build --preset release --target deviceSieve >/dev/null)

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && -z "${QT_QPA_PLATFORM:-}" ]]; then
  echo "deviceSieve needs a display and none is set; under a virtual display: apt-get install -y xvfb xauth && xvfb-run -a bash scripts/run.sh" >&2
  exit 1
fi
exec "$root/build/release/ui/qt/deviceSieve" "$@"
