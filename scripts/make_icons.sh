#!/usr/bin/env bash
# Renders ui/resources/devicesieve.svg into the PNG icons that are checked in,
# ui/resources/icons/devicesieve-{16,24,32,48,256}.png, so that building the
# program never needs an SVG renderer. Run it after every change to the SVG and
# commit the PNGs with it. Installs librsvg2-bin (Debian 12, as root) if missing.
# Usage: bash scripts/make_icons.sh
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/ensure_packages.sh
ensure_packages librsvg2-bin

svg=ui/resources/devicesieve.svg
out=ui/resources/icons
mkdir -p "$out"
for size in 16 24 32 48 256; do
  rsvg-convert --width "$size" --height "$size" --format png \
    --output "$out/devicesieve-$size.png" "$svg"
done
