#!/usr/bin/env bash
# Installs what the build needs (Debian 12, as root), builds the optimised
# programs and runs dsv with the given arguments, e.g.
#   bash scripts/run.sh list devices.dsv
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

packages=(cmake make g++ pkg-config libbenchmark-dev libcli11-dev)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
    missing+=("$package")
done
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi

(cd "$root" && cmake --preset release >/dev/null && cmake --build --preset release --target dsv >/dev/null)
exec "$root/build/release/cli/dsv" "$@"
