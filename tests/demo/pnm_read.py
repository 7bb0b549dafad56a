"""Reads binary netpbm pictures (P4, P5, P6) into 8-bit RGB, for comparisons."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
from demo_png import Picture  # noqa: E402


def _header(data, count):
    """`count` numbers after the magic, skipping comments; and the offset of the raster."""
    values, pos = [], 2
    while len(values) < count:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            while data[pos:pos + 1] not in (b"\n", b""):
                pos += 1
            continue
        start = pos
        while data[pos:pos + 1].isdigit():
            pos += 1
        if start == pos:
            raise ValueError("bad netpbm header at byte %d" % start)
        values.append(int(data[start:pos]))
    return values, pos + 1


def decode_pnm(data):
    magic = data[:2]
    if magic == b"P4":
        (width, height), pos = _header(data, 2)
        stride = (width + 7) // 8
        rgb = bytearray()
        for y in range(height):
            line = data[pos + y * stride:pos + (y + 1) * stride]
            for x in range(width):
                rgb += b"\0\0\0" if (line[x // 8] >> (7 - x % 8)) & 1 else b"\xff\xff\xff"
        return Picture(width, height, bytes(rgb))
    if magic not in (b"P5", b"P6"):
        raise ValueError("not a binary netpbm file (magic %r)" % magic)
    (width, height, maxval), pos = _header(data, 3)
    channels = 3 if magic == b"P6" else 1
    size = 2 if maxval > 255 else 1
    count = width * height * channels
    raw = data[pos:pos + count * size]
    if len(raw) != count * size:
        raise ValueError("netpbm raster cut short")
    if size == 2:
        values = [(raw[2 * i] << 8) | raw[2 * i + 1] for i in range(count)]
    else:
        values = raw
    scaled = bytes((v * 255 + maxval // 2) // maxval for v in values)
    if channels == 1:
        scaled = bytes(b for v in scaled for b in (v, v, v))
    return Picture(width, height, scaled)


def read_pnm(path):
    with open(path, "rb") as f:
        return decode_pnm(f.read())
