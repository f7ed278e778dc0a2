#!/usr/bin/env bash
# Installs what the build needs (Debian 12, as root), builds the optimised
# programs and runs dsv, the command-line companion, with the given arguments, e.g.
#   bash scripts/dsv.sh list devices.dsv
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

source "$root/scripts/ensure_packages.sh"
ensure_packages cmake make g++ pkg-config libbenchmark-dev libcli11-dev qt6-base-dev libudev-dev
# nlohmann-json: the JSON reader of dsv import (header-only, for every build).
ensure_packages nlohmann-json3-dev

(cd "$root" && cmake --preset release >/dev/null && cmake --build --preset release --target dsv >/dev/null)
exec "$root/build/release/cli/dsv" "$@"
