"""Reads a PNG file into 8-bit RGB pixels with Pillow (Debian's python3-pil,
importable from /usr/bin/python3).

Every PNG the gallery meets: grey, RGB, palette, grey+alpha and RGBA, at bit
depths 1, 2, 4, 8 and 16. Alpha is dropped; samples of other depths are
scaled to 0..255 (16-bit ones as netpbm scales them, rounding to nearest).
"""
import io
import sys

try:
    from PIL import Image as _Pil
except ImportError:  # pragma: no cover - depends on the machine
    sys.exit("demo_png: Pillow is missing: install python3-pil (scripts/install-deps.sh demo) "
             "and run with /usr/bin/python3")

_SIGNATURE = b"\x89PNG\r\n\x1a\n"
# Pillow's modes of 16-bit grey PNG samples.
_WIDE_GREY = ("I", "I;16", "I;16B")


class Picture:
    """width x height pixels as bytes r, g, b, r, g, b, ... row by row."""

    def __init__(self, width, height, rgb):
        self.width = width
        self.height = height
        self.rgb = rgb


def decode_png(data):
    """A Picture of the PNG file contents `data`; ValueError when it is not one."""
    if data[:8] != _SIGNATURE:
        raise ValueError("not a PNG file")
    try:
        with _Pil.open(io.BytesIO(data), formats=["PNG"]) as picture:
            picture.load()
            if picture.mode in _WIDE_GREY:
                levels = bytes((v * 255 + 32767) // 65535 for v in picture.getdata())
                rgb = bytes(b for v in levels for b in (v, v, v))
                return Picture(picture.width, picture.height, rgb)
            return Picture(picture.width, picture.height, picture.convert("RGB").tobytes())
    except (OSError, SyntaxError, _Pil.DecompressionBombError) as err:
        raise ValueError("not a readable PNG file: %s" % err) from err


def read_png(path):
    with open(path, "rb") as f:
        return decode_png(f.read())
