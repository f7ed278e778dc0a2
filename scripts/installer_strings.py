#!/usr/bin/env python3
"""Prints the texts of the Windows installer's pages, as the installer holds them.

The installer (a Unicode NSIS installer, compressed as one solid LZMA stream)
keeps its script, the texts of its pages and the licence page's text in a
header at the start of that stream, which no strings(1) of the file can see.
This decompresses the header and writes each of its UTF-16 texts as UTF-8,
each ended by a NUL byte (texts may hold line ends), for the package tests.
Only the standard library is used.

Usage: installer_strings.py INSTALLER
"""
import lzma
import struct
import sys


def header(path):
    with open(path, "rb") as f:
        data = f.read()
    # The first header: flags, a signature, the header's length, the data's length.
    start = data.find(b"\xef\xbe\xad\xdeNullsoftInst") - 4
    if start < 0:
        sys.exit(f"{path}: not an NSIS installer")
    _, _, _, header_length, _ = struct.unpack("<II12sII", data[start:start + 28])
    stream = data[start + 28:]
    # A solid LZMA stream: the properties byte and the dictionary size, then the
    # raw stream, which begins with the header's length and the header.
    properties, dictionary = stream[0], struct.unpack("<I", stream[1:5])[0]
    if properties >= 9 * 5 * 5:
        sys.exit(f"{path}: not a solid LZMA installer")
    lzma1 = {
        "id": lzma.FILTER_LZMA1,
        "dict_size": dictionary,
        "lc": properties % 9,
        "lp": properties // 9 % 5,
        "pb": properties // 45,
    }
    decompressor = lzma.LZMADecompressor(format=lzma.FORMAT_RAW, filters=[lzma1])
    try:
        data = decompressor.decompress(stream[5:], max_length=4 + header_length)
    except lzma.LZMAError as error:
        sys.exit(f"{path}: not a solid LZMA installer ({error})")
    if len(data) < 4 + header_length or struct.unpack("<I", data[:4])[0] != header_length:
        sys.exit(f"{path}: the installer's header is cut short")
    return data[4:]


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__.strip().splitlines()[-1])
    texts = header(sys.argv[1]).decode("utf-16-le", errors="replace").split("\0")
    out = sys.stdout.buffer
    for text in texts:
        if text:
            out.write(text.encode("utf-8", errors="replace") + b"\0")


if __name__ == "__main__":
    main()
