#!/usr/bin/env bash
# Makes the packages (scripts/package.sh) and tests them: the Debian package in
# a minimal Debian 12 chroot (scripts/test_deb_chroot.sh, as root), the Windows
# installer and zip under Wine (scripts/test_windows_packages.sh).
# Usage: bash scripts/test_packages.sh
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/package.sh
source scripts/ensure_packages.sh
ensure_packages wine64 wine unzip

bash scripts/test_deb_chroot.sh build/packages/devicesieve_*_amd64.deb
bash scripts/test_windows_packages.sh build/packages/deviceSieve-*-setup.exe \
  build/packages/deviceSieve-*-win64.zip
