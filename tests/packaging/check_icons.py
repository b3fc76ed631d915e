#!/usr/bin/env python3
"""Checks the committed raster icons: every hicolor PNG is an N x N 8-bit RGBA image, and the
window icon bytes app/icon/icon_32.rgba are exactly the pixels of the 32 px PNG (rows top to
bottom, R G B A, not premultiplied) with a transparent margin around an opaque tile.

The PNG pixels are decoded by ImageMagick's `stream`, not by the generator's own decoder, so a
fault in that decoder (row order, channel order, filters) shows here.

usage: check_icons.py SOURCE_DIR
"""

import pathlib
import struct
import subprocess
import sys

APP_ID = "io.quorvane.terminal"
SIZES = (16, 24, 32, 48, 64, 128, 256)
RGBA_BYTES = 32 * 32 * 4


def png_header(path):
    """(width, height, bit depth, colour type) from the IHDR chunk, which PNG puts first."""
    data = path.read_bytes()[:33]
    if len(data) < 33 or data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        return None
    return struct.unpack(">IIBB", data[16:26])


def stream_rgba(path):
    out = subprocess.run(["stream", "-map", "rgba", "-storage-type", "char", str(path), "-"],
                         check=True, capture_output=True)
    return out.stdout


def pixel(rgba, x, y):
    i = (y * 32 + x) * 4
    return tuple(rgba[i:i + 4])


def main(argv):
    root = pathlib.Path(argv[1])
    failures = []

    for n in SIZES:
        path = root / "packaging/linux/icons/hicolor" / f"{n}x{n}" / "apps" / f"{APP_ID}.png"
        if not path.is_file():
            failures.append(f"{path}: missing")
            continue
        header = png_header(path)
        if header != (n, n, 8, 6):
            failures.append(f"{path}: want ({n}, {n}, depth 8, colour type 6 RGBA), got {header}")

    rgba_path = root / "app/icon/icon_32.rgba"
    rgba = rgba_path.read_bytes() if rgba_path.is_file() else b""
    if len(rgba) != RGBA_BYTES:
        failures.append(f"{rgba_path}: {len(rgba)} bytes, want {RGBA_BYTES}")
    else:
        png32 = root / "packaging/linux/icons/hicolor/32x32/apps" / f"{APP_ID}.png"
        decoded = stream_rgba(png32)
        if decoded != rgba:
            first = next(i for i in range(min(len(decoded), len(rgba))) if decoded[i] != rgba[i]) \
                if len(decoded) == len(rgba) else 0
            failures.append(f"{rgba_path}: differs from the pixels of {png32} "
                            f"(decoded {len(decoded)} bytes, first difference at byte {first})")
        # A tile with rounded corners on a transparent ground: flattening onto a background or
        # losing the alpha channel makes the corners opaque.
        for x, y in ((0, 0), (31, 0), (0, 31), (31, 31)):
            if pixel(rgba, x, y)[3] != 0:
                failures.append(f"{rgba_path}: corner pixel ({x}, {y}) is {pixel(rgba, x, y)}, "
                                "want alpha 0")
        for x, y in ((16, 4), (4, 16), (16, 27)):
            if pixel(rgba, x, y)[3] != 255:
                failures.append(f"{rgba_path}: tile pixel ({x}, {y}) is {pixel(rgba, x, y)}, "
                                "want alpha 255")

    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
