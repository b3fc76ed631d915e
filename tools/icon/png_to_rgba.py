#!/usr/bin/env python3
"""Writes the raw pixels of an 8-bit RGBA PNG: 4 bytes a pixel, rows top to bottom, alpha not
premultiplied (PNG never premultiplies), nothing before or after.

Only what the icon renderer writes is accepted: colour type 6, bit depth 8, no interlace.
Anything else is refused rather than guessed at.

PNG format: https://www.w3.org/TR/png-3/
"""

import struct
import sys
import zlib

SIGNATURE = b"\x89PNG\r\n\x1a\n"
BYTES_PER_PIXEL = 4


def chunks(data):
    pos = len(SIGNATURE)
    while pos + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if len(body) != length:
            raise ValueError("truncated chunk " + kind.decode("latin-1"))
        yield kind, body
        pos += 12 + length
        if kind == b"IEND":
            return
    raise ValueError("no IEND chunk")


def paeth(a, b, c):
    # https://www.w3.org/TR/png-3/#9Filter-type-4-Paeth
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    if pb <= pc:
        return b
    return c


def unfilter(raw, width, height):
    # https://www.w3.org/TR/png-3/#9Filters : each scanline starts with its filter type byte.
    stride = width * BYTES_PER_PIXEL
    if len(raw) != height * (stride + 1):
        raise ValueError("image data has %d bytes, expected %d" % (len(raw), height * (stride + 1)))
    out = bytearray()
    prev = bytearray(stride)
    for y in range(height):
        base = y * (stride + 1)
        kind = raw[base]
        line = bytearray(raw[base + 1:base + 1 + stride])
        for i in range(stride):
            a = line[i - BYTES_PER_PIXEL] if i >= BYTES_PER_PIXEL else 0
            b = prev[i]
            c = prev[i - BYTES_PER_PIXEL] if i >= BYTES_PER_PIXEL else 0
            if kind == 0:
                pred = 0
            elif kind == 1:
                pred = a
            elif kind == 2:
                pred = b
            elif kind == 3:
                pred = (a + b) // 2
            elif kind == 4:
                pred = paeth(a, b, c)
            else:
                raise ValueError("unknown filter type %d on row %d" % (kind, y))
            line[i] = (line[i] + pred) & 0xFF
        out += line
        prev = line
    return bytes(out)


def decode(data):
    """Returns (width, height, rgba bytes) of an 8-bit non-interlaced RGBA PNG."""
    if not data.startswith(SIGNATURE):
        raise ValueError("not a PNG file")
    header = None
    idat = bytearray()
    for kind, body in chunks(data):
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
    if header is None:
        raise ValueError("no IHDR chunk")
    width, height, depth, colour, _compression, _filter, interlace = header
    if depth != 8 or colour != 6 or interlace != 0:
        raise ValueError("want 8-bit RGBA without interlace, got depth %d colour type %d interlace %d"
                         % (depth, colour, interlace))
    return width, height, unfilter(zlib.decompress(bytes(idat)), width, height)


def main(argv):
    if len(argv) != 3:
        sys.stderr.write("usage: png_to_rgba.py INPUT.png OUTPUT.rgba\n")
        return 2
    with open(argv[1], "rb") as f:
        data = f.read()
    try:
        _width, _height, pixels = decode(data)
    except (ValueError, zlib.error, struct.error) as e:
        sys.stderr.write("%s: %s\n" % (argv[1], e))
        return 1
    with open(argv[2], "wb") as f:
        f.write(pixels)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
