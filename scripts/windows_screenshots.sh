#!/usr/bin/env bash
# Draws the windows of the Windows build (main window, device editor, About
# box, camera picker) under Wine and stores them as docs/screenshots/windows-*.png. The
# windows print themselves, so Wine's null graphics driver is enough; the Wine
# prefix is the one scripts/test_windows.sh makes. Installs what it needs on
# Debian 12, as root.
# Usage: bash scripts/windows_screenshots.sh
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/ensure_packages.sh
ensure_packages cmake make googletest g++-mingw-w64-x86-64 wine64 wine python3 fonts-wqy-microhei
# The header-only libraries that the cross build takes from the host: CLI11 for
# dsv's command line, nlohmann-json for the JSON reader of dsv import.
ensure_packages libcli11-dev nlohmann-json3-dev

cmake --preset windows
cmake --build --preset windows --target take_win32_screenshots

source scripts/wine_prefix.sh
prepare_wine_prefix

pictures="$(mktemp -d)"
trap 'rm -rf "$pictures"' EXIT
env LC_ALL=zh_CN.UTF-8 wine build/windows/bin/take_win32_screenshots.exe "$(winepath -w "$pictures")"
mkdir -p docs/screenshots
# The 32-bit top-down BMP files become PNG files, with the standard library only.
python3 - "$pictures" docs/screenshots <<'PYTHON'
import pathlib, struct, sys, zlib

source, target = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
for bmp in sorted(source.glob("windows-*.bmp")):
    data = bmp.read_bytes()
    offset = struct.unpack_from("<I", data, 10)[0]
    width, height = struct.unpack_from("<ii", data, 18)
    rows = abs(height)
    raw = bytearray()
    for y in range(rows):
        row = y if height < 0 else rows - 1 - y
        start = offset + row * width * 4
        raw.append(0)
        for x in range(width):
            b, g, r = data[start + 4 * x:start + 4 * x + 3]
            raw += bytes((r, g, b))

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

    png = (b"\x89PNG\r\n\x1a\n" +
           chunk(b"IHDR", struct.pack(">IIBBBBB", width, rows, 8, 2, 0, 0, 0)) +
           chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))
    (target / (bmp.stem + ".png")).write_bytes(png)
    print(target / (bmp.stem + ".png"))
PYTHON
