#!/usr/bin/env python3
"""Checks tools/icon/png_to_rgba.py, which makes the window icon bytes: on every committed icon
PNG (between them they use all five scanline filters) its output equals ImageMagick's decoding,
and PNGs it does not handle are refused with a message and no output, not half decoded.

usage: check_png_to_rgba.py SOURCE_DIR SCRATCH_DIR
"""

import pathlib
import shutil
import struct
import subprocess
import sys
import zlib

APP_ID = "io.quorvane.terminal"
SIZES = (16, 24, 32, 48, 64, 128, 256)


def run_tool(root, png, out):
    return subprocess.run([sys.executable, str(root / "tools/icon/png_to_rgba.py"), str(png), str(out)],
                          capture_output=True, text=True)


def stream_rgba(path):
    return subprocess.run(["stream", "-map", "rgba", "-storage-type", "char", str(path), "-"],
                          check=True, capture_output=True).stdout


def make_png(width, height, depth, colour, interlace, channels):
    """A PNG of one flat colour with the given header fields; every scanline uses filter 0."""
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    row = b"\x00" + b"\x80" * (width * channels * depth // 8)
    header = struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, interlace)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(row * height)) + chunk(b"IEND", b""))


def main(argv):
    root = pathlib.Path(argv[1])
    scratch = pathlib.Path(argv[2])
    shutil.rmtree(scratch, ignore_errors=True)
    scratch.mkdir(parents=True)
    failures = []

    for n in SIZES:
        png = root / "packaging/linux/icons/hicolor" / f"{n}x{n}" / "apps" / f"{APP_ID}.png"
        out = scratch / f"{n}.rgba"
        result = run_tool(root, png, out)
        if result.returncode != 0:
            failures.append(f"{n} px: exit {result.returncode}: {result.stderr.strip()}")
        elif out.read_bytes() != stream_rgba(png):
            failures.append(f"{n} px: pixels differ from ImageMagick's decoding")

    source = root / "packaging/linux/icons/hicolor/16x16/apps" / f"{APP_ID}.png"
    refused = [
        # (case, file bytes, words the refusal must contain)
        ("rgb without alpha", make_png(4, 4, 8, 2, 0, 3), "colour type 2"),
        ("16-bit rgba", make_png(4, 4, 16, 6, 0, 4), "depth 16"),
        ("interlaced", make_png(4, 4, 8, 6, 1, 4), "interlace 1"),
        ("not a png", b"GIF89a not a png", "not a PNG"),
        ("truncated", source.read_bytes()[:60], "truncated"),
        ("rows short", make_png(4, 4, 8, 6, 0, 3), "expected"),
    ]
    for case, data, words in refused:
        png = scratch / (case.replace(" ", "_") + ".png")
        png.write_bytes(data)
        out = scratch / (case.replace(" ", "_") + ".rgba")
        result = run_tool(root, png, out)
        if result.returncode != 1 or words not in result.stderr or out.exists():
            failures.append(f"{case}: want exit 1, no output and a message with {words!r}; got exit "
                            f"{result.returncode}, output {'written' if out.exists() else 'none'}, "
                            f"message {result.stderr.strip()!r}")

    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
