"""Layouts of a screen dump that X servers on other machines write, made
from an Xvfb dump by rewriting its bytes (the picture stays the same):

- msb_first: MSBFirst byte and bit order (a Sun or another big-endian
  server): Z pixels of 16 and 32 bits byte-reversed, XY plane bytes
  bit-reversed (32-bit units whose byte order equals their bit order keep
  their bytes in place);
- bgr_masks: red and blue exchanged in a 32-bit 8-8-8 Z dump, with its
  masks (red in the low byte, blue in the third).
"""
import array
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "tests"))
import xwd_files  # noqa: E402

BIT_REVERSE = bytes(int("{:08b}".format(b)[::-1], 2) for b in range(256))
XY_PIXMAP, Z_PIXMAP = 1, 2


def _parts(data):
    fields = list(struct.unpack(">25I", data[:100]))
    return fields, fields[0] + 12 * fields[19]


def _write(path, fields, data, offset, body):
    with open(path, "wb") as out:
        out.write(xwd_files.x11_words(fields))
        out.write(data[100:offset])
        out.write(body)


def msb_first(src, dst):
    data = open(src, "rb").read()
    fields, offset = _parts(data)
    fmt, bpp = fields[2], fields[11]
    body = data[offset:]
    if fmt == XY_PIXMAP:
        body = body.translate(BIT_REVERSE)
    elif bpp in (16, 32):
        pixels = array.array("H" if bpp == 16 else "I")
        pixels.frombytes(body)
        pixels.byteswap()
        body = pixels.tobytes()
    elif bpp not in (8,):
        raise ValueError("%s: %d-bit pixels" % (src, bpp))
    fields[7] = fields[9] = 1  # byte_order, bitmap_bit_order
    _write(dst, fields, data, offset, body)


def bgr_masks(src, dst):
    data = open(src, "rb").read()
    fields, offset = _parts(data)
    if fields[2] != Z_PIXMAP or fields[11] != 32 or fields[14:17] != [0xFF0000, 0xFF00, 0xFF]:
        raise ValueError("%s is not a 32-bit 8-8-8 Z dump" % src)
    body = bytearray(data[offset:])
    body[0::4], body[2::4] = body[2::4], body[0::4]
    fields[14], fields[16] = fields[16], fields[14]
    _write(dst, fields, data, offset, bytes(body))
