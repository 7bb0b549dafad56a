"""A small BMP decoder for checking outputs: 1/4/8/24/32 bits, BI_RGB and BI_BITFIELDS."""
import struct

from pnm import Image


def _mask_value(pixel, mask):
    if mask == 0:
        return 0
    shift = (mask & -mask).bit_length() - 1
    top = mask >> shift
    return ((pixel & mask) >> shift) * 255 // top


def parse_bmp(data):
    if data[:2] != b"BM":
        raise ValueError("not a BMP file")
    offset = struct.unpack("<I", data[10:14])[0]
    hsize = struct.unpack("<I", data[14:18])[0]
    if hsize < 40:
        raise ValueError("BMP core headers not handled")
    w, h, _planes, bpp, comp, _size, _xr, _yr, used = struct.unpack("<iiHHIIiiI", data[18:50])
    top_down = h < 0
    h = abs(h)
    masks = None
    if comp == 3:
        masks = struct.unpack("<III", data[54:66])  # after a 40-byte header, or inside a longer one
    elif comp != 0:
        raise ValueError("BMP compression %d not handled" % comp)
    palette = []
    if bpp <= 8:
        count = used or (1 << bpp)
        base = 14 + hsize
        for i in range(count):
            b, g, r, _ = data[base + 4 * i:base + 4 * i + 4]
            palette.append(bytes((r, g, b)))
    stride = ((w * bpp + 31) // 32) * 4
    rows = [None] * h
    for r in range(h):
        line = data[offset + r * stride:offset + (r + 1) * stride]
        if len(line) != stride:
            raise ValueError("BMP pixel data cut short")
        out = bytearray()
        for x in range(w):
            if bpp <= 8:
                bit = x * bpp
                v = (line[bit >> 3] >> (8 - bpp - (bit & 7))) & ((1 << bpp) - 1)
                out += palette[v]
            elif bpp == 24:
                b, g, rr = line[3 * x:3 * x + 3]
                out += bytes((rr, g, b))
            elif bpp in (16, 32):
                n = bpp // 8
                p = int.from_bytes(line[n * x:n * x + n], "little")
                if masks is None:
                    if bpp == 32:
                        masks = (0xFF0000, 0xFF00, 0xFF)
                    else:
                        masks = (0x7C00, 0x3E0, 0x1F)
                out += bytes(_mask_value(p, m) for m in masks)
            else:
                raise ValueError("BMP of %d bits not handled" % bpp)
        rows[r if top_down else h - 1 - r] = bytes(out)
    return Image(w, h, b"".join(rows))


def read_bmp(path):
    with open(path, "rb") as f:
        return parse_bmp(f.read())
