"""Pictures the gallery makes itself, with the standard library only: the
reference decodes (binary PPM) read and written as PNG for the page, and a
black-and-white bitmap of a picture by error diffusion for the 1-bit round
trip. None of it goes through xwdtool, so a reference shown on the page does
not depend on the program it is compared with.
"""
import struct
import zlib

from demo_png import Picture


def _pnm_fields(data, count):
    """The first `count` header fields of a netpbm file and where its raster starts."""
    fields, pos = [], 0
    while len(fields) < count:
        while pos < len(data) and data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            while pos < len(data) and data[pos:pos + 1] not in (b"\n", b"\r"):
                pos += 1
            continue
        start = pos
        while pos < len(data) and not data[pos:pos + 1].isspace():
            pos += 1
        if start == pos:
            raise ValueError("netpbm header cut short")
        fields.append(data[start:pos])
    return fields, pos + 1


def read_ppm(path):
    """A Picture from a binary PPM (P6) or PGM (P5) file, samples scaled to 0..255."""
    with open(path, "rb") as f:
        data = f.read()
    fields, pos = _pnm_fields(data, 4)
    magic, width, height, maxval = fields[0], int(fields[1]), int(fields[2]), int(fields[3])
    if magic not in (b"P5", b"P6") or not 0 < maxval < 65536:
        raise ValueError("%s: not a binary PGM or PPM file" % path)
    channels = 3 if magic == b"P6" else 1
    size = 2 if maxval > 255 else 1
    count = width * height * channels
    raw = data[pos:pos + count * size]
    if len(raw) != count * size:
        raise ValueError("%s: %d bytes of samples, want %d" % (path, len(raw), count * size))
    if size == 2:
        samples = [(v * 255 + maxval // 2) // maxval for v in struct.unpack(">%dH" % count, raw)]
    elif maxval != 255:
        samples = [(v * 255 + maxval // 2) // maxval for v in raw]
    else:
        samples = raw
    if channels == 1:
        samples = [v for v in samples for _ in range(3)]
    return Picture(width, height, bytes(samples))


def _chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)


def write_png(path, picture):
    """Writes `picture` as an 8-bit RGB PNG."""
    stride = picture.width * 3
    raw = b"".join(b"\0" + picture.rgb[y * stride:(y + 1) * stride] for y in range(picture.height))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(_chunk(b"IHDR", struct.pack(">IIBBBBB", picture.width, picture.height, 8, 2, 0, 0, 0)))
        f.write(_chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(_chunk(b"IEND", b""))


def write_dithered_pbm(path, picture):
    """Writes `picture` as a black-and-white PBM (P4): its luminance with the
    error spread to the neighbours (Floyd and Steinberg's weights)."""
    w, h, rgb = picture.width, picture.height, picture.rgb
    grey = [(299 * rgb[3 * i] + 587 * rgb[3 * i + 1] + 114 * rgb[3 * i + 2]) / 1000.0 for i in range(w * h)]
    rows = bytearray()
    for y in range(h):
        bits = 0
        row = bytearray()
        for x in range(w):
            i = y * w + x
            old = grey[i]
            white = old >= 128
            error = old - (255 if white else 0)
            if x + 1 < w:
                grey[i + 1] += error * 7 / 16
            if y + 1 < h:
                if x > 0:
                    grey[i + w - 1] += error * 3 / 16
                grey[i + w] += error * 5 / 16
                if x + 1 < w:
                    grey[i + w + 1] += error / 16
            bits = (bits << 1) | (0 if white else 1)  # PBM: 1 is black
            if x % 8 == 7:
                row.append(bits)
                bits = 0
        if w % 8:
            row.append(bits << (8 - w % 8))
        rows += row
    with open(path, "wb") as f:
        f.write(b"P4\n%d %d\n" % (w, h) + bytes(rows))
