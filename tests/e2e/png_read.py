"""A small PNG decoder (zlib from the standard library) for checking outputs."""
import struct
import zlib

from pnm import Image

_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def _paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def _unfilter(raw, height, stride, bpp):
    rows = []
    prev = bytearray(stride)
    pos = 0
    for _ in range(height):
        ftype = raw[pos]
        line = bytearray(raw[pos + 1:pos + 1 + stride])
        pos += 1 + stride
        if len(line) != stride:
            raise ValueError("PNG image data cut short")
        if ftype == 1:
            for i in range(bpp, stride):
                line[i] = (line[i] + line[i - bpp]) & 255
        elif ftype == 2:
            for i in range(stride):
                line[i] = (line[i] + prev[i]) & 255
        elif ftype == 3:
            for i in range(stride):
                left = line[i - bpp] if i >= bpp else 0
                line[i] = (line[i] + ((left + prev[i]) >> 1)) & 255
        elif ftype == 4:
            for i in range(stride):
                left = line[i - bpp] if i >= bpp else 0
                upleft = prev[i - bpp] if i >= bpp else 0
                line[i] = (line[i] + _paeth(left, prev[i], upleft)) & 255
        elif ftype != 0:
            raise ValueError("PNG filter type %d" % ftype)
        rows.append(line)
        prev = line
    return rows


def parse_png(data):
    """Decodes a non-interlaced PNG of any colour type into an Image (alpha dropped)."""
    if data[:8] != _SIGNATURE:
        raise ValueError("not a PNG file")
    pos = 8
    idat = bytearray()
    palette = None
    header = None
    while pos < len(data):
        length, ctype = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        crc = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])[0]
        if zlib.crc32(ctype + body) & 0xFFFFFFFF != crc:
            raise ValueError("PNG chunk %r has a bad CRC" % ctype)
        pos += 12 + length
        if ctype == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif ctype == b"PLTE":
            palette = body
        elif ctype == b"IDAT":
            idat += body
        elif ctype == b"IEND":
            break
    if header is None:
        raise ValueError("PNG without IHDR")
    w, h, depth, colour, _comp, _filt, interlace = header
    if interlace:
        raise ValueError("interlaced PNG not handled")
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[colour]
    bits = depth * channels
    stride = (w * bits + 7) // 8
    rows = _unfilter(zlib.decompress(bytes(idat)), h, stride, max(1, bits // 8))
    out = bytearray()
    for line in rows:
        for x in range(w):
            if depth < 8:
                bit = x * depth
                v = (line[bit >> 3] >> (8 - depth - (bit & 7))) & ((1 << depth) - 1)
                samples = [v]
            elif depth == 8:
                samples = line[x * channels:(x + 1) * channels]
            else:
                samples = [line[2 * (x * channels + c)] for c in range(channels)]
            if colour == 3:
                out += palette[3 * samples[0]:3 * samples[0] + 3]
            elif colour in (0, 4):
                v = samples[0]
                if depth < 8:
                    v = v * 255 // ((1 << depth) - 1)
                out += bytes((v, v, v))
            else:
                out += bytes(samples[:3])
    return Image(w, h, out)


def read_png(path):
    with open(path, "rb") as f:
        return parse_png(f.read())
