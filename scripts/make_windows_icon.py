#!/usr/bin/env python3
"""Builds the Windows program icon from the checked-in PNG pictures.

Each picture smaller than 256 pixels becomes a 32-bit image with its AND mask,
and also an 8-bit and a 4-bit one for displays of few colours; the 256-pixel
one stays a PNG inside the icon file, as the system reads them. Only the
standard library is used, so the build needs nothing else.

Usage: make_windows_icon.py OUTPUT.ico INPUT.png...
"""
import struct
import sys
import zlib


def read_png(path):
    """Returns (width, height, rows of RGBA bytes) of an 8-bit RGB or RGBA PNG."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit(f"{path}: not a PNG file")
    pos = 8
    idat = b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
    if depth != 8 or colour not in (2, 6) or interlace != 0:
        sys.exit(f"{path}: only 8-bit RGB or RGBA pictures without interlace are read")
    channels = 4 if colour == 6 else 3
    raw = zlib.decompress(idat)
    stride = width * channels
    rows = []
    previous = bytearray(stride)
    offset = 0
    for _ in range(height):
        kind = raw[offset]
        line = bytearray(raw[offset + 1:offset + 1 + stride])
        offset += 1 + stride
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                guess = left if pa <= pb and pa <= pc else (up if pb <= pc else corner)
                line[i] = (line[i] + guess) & 0xFF
        previous = line
        if channels == 3:
            line = bytearray(b"".join(bytes(line[i:i + 3]) + b"\xff" for i in range(0, stride, 3)))
        rows.append(bytes(line))
    return width, height, rows


def dib_image(width, height, rows):
    """A 32-bit DIB, bottom row first, with its AND mask (set where transparent)."""
    header = struct.pack("<IiiHHIIiiII", 40, width, height * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytearray()
    for row in reversed(rows):
        for i in range(0, len(row), 4):
            r, g, b, a = row[i:i + 4]
            pixels += bytes((b, g, r, a))
    return header + bytes(pixels) + mask_bits(width, rows)


# The 16 colours every display has, and for 8 bits a 6x6x6 colour cube with a
# grey ramp.
VGA_COLOURS = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128),
    (0, 128, 128), (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0),
    (255, 255, 0), (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
CUBE_COLOURS = [(r * 51, g * 51, b * 51) for r in range(6) for g in range(6) for b in range(6)]
CUBE_COLOURS += [(v, v, v) for v in range(8, 248, 6)][:256 - len(CUBE_COLOURS)]


def mask_bits(width, rows):
    """The AND mask, bottom row first: set where a pixel is mostly transparent."""
    stride = ((width + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        line = bytearray(stride)
        for x in range(width):
            if row[4 * x + 3] < 128:
                line[x // 8] |= 0x80 >> (x % 8)
        mask += line
    return bytes(mask)


def paletted_image(width, height, rows, palette, bits):
    """A DIB of 4 or 8 bits a pixel with the nearest palette colour of each pixel;
    transparent pixels take colour 0 and are masked."""
    cache = {}

    def nearest(colour):
        if colour not in cache:
            cache[colour] = min(range(len(palette)), key=lambda i: sum(
                (a - b) ** 2 for a, b in zip(colour, palette[i])))
        return cache[colour]

    count = 1 << bits
    header = struct.pack("<IiiHHIIiiII", 40, width, height * 2, 1, bits, 0, 0, 0, 0, 0, 0)
    table = b"".join(bytes((b, g, r, 0)) for r, g, b in palette)
    table += bytes(4 * (count - len(palette)))
    stride = ((width * bits + 31) // 32) * 4
    pixels = bytearray()
    for row in reversed(rows):
        line = bytearray(stride)
        for x in range(width):
            r, g, b, a = row[4 * x:4 * x + 4]
            index = nearest((r, g, b)) if a >= 128 else 0
            if bits == 8:
                line[x] = index
            else:
                line[x // 2] |= index << (4 if x % 2 == 0 else 0)
        pixels += line
    return header + table + bytes(pixels) + mask_bits(width, rows)


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    output, inputs = sys.argv[1], sys.argv[2:]
    images = []
    for path in inputs:
        width, height, rows = read_png(path)
        if width >= 256:
            with open(path, "rb") as f:
                images.append((width, height, 32, f.read()))
        else:
            images.append((width, height, 32, dib_image(width, height, rows)))
            images.append((width, height, 8, paletted_image(width, height, rows, CUBE_COLOURS, 8)))
            images.append((width, height, 4, paletted_image(width, height, rows, VGA_COLOURS, 4)))
    images.sort(key=lambda image: (image[0], -image[2]))
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    bodies = b""
    for width, height, bits, body in images:
        colours = 16 if bits == 4 else 0
        directory += struct.pack("<BBBBHHII", width % 256, height % 256, colours, 0, 1, bits,
                                 len(body), offset)
        offset += len(body)
        bodies += body
    with open(output, "wb") as f:
        f.write(directory + bodies)


if __name__ == "__main__":
    main()
