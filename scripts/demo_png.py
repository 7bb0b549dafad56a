"""Reads a PNG file into 8-bit RGB pixels (standard library only: zlib).

Handles every non-interlaced PNG the gallery meets: grey, RGB, palette,
grey+alpha and RGBA, at bit depths 1, 2, 4, 8 and 16. Alpha is dropped;
samples of other depths are scaled to 0..255.
"""
import struct
import zlib

_SIGNATURE = b"\x89PNG\r\n\x1a\n"
_CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}


class Picture:
    """width x height pixels as bytes r, g, b, r, g, b, ... row by row."""

    def __init__(self, width, height, rgb):
        self.width = width
        self.height = height
        self.rgb = rgb


def _paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def _unfilter(raw, height, stride, step):
    """The filtered scan lines of `raw` as a list of plain byte rows."""
    rows = []
    prev = bytearray(stride)
    pos = 0
    for _ in range(height):
        if pos + 1 + stride > len(raw):
            raise ValueError("PNG image data cut short")
        kind = raw[pos]
        line = bytearray(raw[pos + 1:pos + 1 + stride])
        pos += 1 + stride
        if kind == 1:
            for i in range(step, stride):
                line[i] = (line[i] + line[i - step]) & 255
        elif kind == 2:
            for i in range(stride):
                line[i] = (line[i] + prev[i]) & 255
        elif kind == 3:
            for i in range(stride):
                left = line[i - step] if i >= step else 0
                line[i] = (line[i] + ((left + prev[i]) >> 1)) & 255
        elif kind == 4:
            for i in range(stride):
                left = line[i - step] if i >= step else 0
                upleft = prev[i - step] if i >= step else 0
                line[i] = (line[i] + _paeth(left, prev[i], upleft)) & 255
        elif kind != 0:
            raise ValueError("unknown PNG filter type %d" % kind)
        rows.append(line)
        prev = line
    return rows


def _samples(line, count, depth):
    """`count` samples of `depth` bits from one unfiltered row."""
    if depth == 8:
        return list(line[:count])
    if depth == 16:
        return [(line[2 * i] << 8) | line[2 * i + 1] for i in range(count)]
    per_byte = 8 // depth
    mask = (1 << depth) - 1
    out = []
    for i in range(count):
        byte = line[i // per_byte]
        shift = 8 - depth * (i % per_byte + 1)
        out.append((byte >> shift) & mask)
    return out


def decode_png(data):
    """A Picture of the PNG file contents `data`; ValueError when it is not one."""
    if data[:8] != _SIGNATURE:
        raise ValueError("not a PNG file")
    pos = 8
    header = None
    palette = b""
    idat = bytearray()
    while pos + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if len(body) != length or pos + 12 + length > len(data):
            raise ValueError("PNG chunk %r cut short" % kind)
        crc = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])[0]
        if zlib.crc32(kind + body) & 0xFFFFFFFF != crc:
            raise ValueError("PNG chunk %r has a bad CRC" % kind)
        pos += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"PLTE":
            palette = body
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
    if header is None:
        raise ValueError("PNG without IHDR")
    width, height, depth, colour, _method, _filter, interlace = header
    if interlace:
        raise ValueError("interlaced PNG")
    if colour not in _CHANNELS:
        raise ValueError("unknown PNG colour type %d" % colour)
    channels = _CHANNELS[colour]
    stride = (width * depth * channels + 7) // 8
    step = max(1, depth * channels // 8)
    rows = _unfilter(zlib.decompress(bytes(idat)), height, stride, step)
    top = (1 << depth) - 1
    rgb = bytearray()
    for line in rows:
        values = _samples(line, width * channels, depth)
        if colour == 3:
            for index in values:
                entry = palette[3 * index:3 * index + 3]
                if len(entry) != 3:
                    raise ValueError("PNG palette index %d out of range" % index)
                rgb += entry
            continue
        scaled = [(v * 255 + top // 2) // top for v in values]
        for i in range(width):
            px = scaled[i * channels:(i + 1) * channels]
            rgb += bytes(px[0:3]) if colour in (2, 6) else bytes((px[0],) * 3)
    return Picture(width, height, bytes(rgb))


def read_png(path):
    with open(path, "rb") as f:
        return decode_png(f.read())
