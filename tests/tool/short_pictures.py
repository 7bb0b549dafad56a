"""PNG, BMP and netpbm files far shorter than their headers announce, and
the writers of their headers. Shared by the tool suites and the Windows
equality check (tests/e2e): both tools refuse each with the same line."""
import struct
import zlib

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]


def truncated_words(length, width, height):
    """What the tool says of a file of `length` bytes too short for its picture."""
    return "file is truncated: {:,} bytes cannot hold the {} x {} picture its header announces".format(
        length, width, height)


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png_file(width, height, depth=8, colour_type=2, interlace=0, idat=None, palette=None):
    """A PNG of the given IHDR; `idat` the zlib stream (default: a few
    bytes of one), `palette` the PLTE entries of colour type 3."""
    ihdr = struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0, interlace)
    chunks = png_chunk(b"IHDR", ihdr)
    if palette is not None:
        chunks += png_chunk(b"PLTE", bytes(palette))
    if idat is None:
        idat = zlib.compress(bytes(16))
    return PNG_SIGNATURE + chunks + png_chunk(b"IDAT", idat) + png_chunk(b"IEND", b"")


def png_filtered_bytes(width, height, bits, interlace):
    """The filtered rows of a picture of `bits`-bit pixels, each with its
    filter byte; every Adam7 pass its own picture when interlaced."""
    passes = ADAM7 if interlace else [(0, 0, 1, 1)]
    total = 0
    for x0, y0, dx, dy in passes:
        columns = (width - x0 + dx - 1) // dx if width > x0 else 0
        rows = (height - y0 + dy - 1) // dy if height > y0 else 0
        if columns and rows:
            total += rows * (1 + (columns * bits + 7) // 8)
    return total


def bmp_file(width, height, bits, pixels=b"", info_bytes=40, compression=0, masks=None, palette=None, offset=None):
    """A BMP with a BITMAPCOREHEADER (`info_bytes` 12) or a BITMAPINFOHEADER
    (40) or V4/V5 header (108, 124), then its masks, palette and `pixels`."""
    if info_bytes == 12:
        info = struct.pack("<IHHHH", 12, width, height, 1, bits)
    else:
        info = struct.pack("<IiiHHIIiiII", info_bytes, width, height, 1, bits, compression, 0, 2835, 2835, 0, 0)
        if info_bytes > 40:
            info += struct.pack("<4I", *(masks or (0, 0, 0, 0))) + bytes(info_bytes - 56)
            masks = None
    extra = struct.pack("<3I", *masks) if masks else b""
    table = bytes(palette or b"")
    start = 14 + len(info) + len(extra) + len(table)
    offset = start if offset is None else offset
    body = info + extra + table + bytes(max(0, offset - start)) + pixels
    return b"BM" + struct.pack("<IHHI", 14 + len(body), 0, 0, offset) + body


def bmp_row_bytes(width, bits):
    return (width * bits + 31) // 32 * 4


BIG = 20000
# (file name, contents, width, height) of each: a header announcing a picture
# of a gigabyte or more, and a few bytes.
PICTURES = [
    ("p6_20000.ppm", b"P6 20000 20000 255 abc", BIG, BIG),
    ("p6_16bit.ppm", b"P6\n20000 20000\n65535\n" + bytes(40), BIG, BIG),
    ("p5_20000.pgm", b"P5\n# a comment\n20000 20000\n255\n" + bytes(40), BIG, BIG),
    ("p4_20000.pbm", b"P4\n20000 20000\n" + bytes(40), BIG, BIG),
    ("p3_20000.ppm", b"P3\n20000 20000\n255\n1 2 3\n", BIG, BIG),
    ("p2_20000.pgm", b"P2\n20000 20000\n255\n1 2 3 4 5 6\n", BIG, BIG),
    ("p1_20000.pbm", b"P1\n20000 20000\n0110\n", BIG, BIG),
    ("bmp24_20000.bmp", bmp_file(BIG, BIG, 24, bytes(10)), BIG, BIG),
    ("bmp8_palette_20000.bmp", bmp_file(BIG, BIG, 8, bytes(10), palette=bytes(1024)), BIG, BIG),
    # rows top-down (negative height); masks in a V5 header
    ("bmp32_v5_topdown.bmp", bmp_file(BIG, -BIG, 32, bytes(10), info_bytes=124, compression=3,
                                      masks=(0xFF0000, 0xFF00, 0xFF, 0)), BIG, BIG),
    ("bmp16_bitfields.bmp", bmp_file(BIG, BIG, 16, bytes(10), compression=3, masks=(0xF800, 0x7E0, 0x1F)),
     BIG, BIG),
    ("bmp1_core_20000.bmp", bmp_file(BIG, BIG, 1, bytes(10), info_bytes=12, palette=bytes(6)), BIG, BIG),
    ("png_rgb8_20000.png", png_file(BIG, BIG), BIG, BIG),
    ("png_rgba16_adam7.png", png_file(BIG, BIG, depth=16, colour_type=6, interlace=1), BIG, BIG),
    ("png_palette1_20000.png", png_file(BIG, BIG, depth=1, colour_type=3, palette=[0, 0, 0, 255, 255, 255]),
     BIG, BIG),
]


def short_pictures():
    """(file name, bytes, message) of every case."""
    return [(name, data, truncated_words(len(data), w, h)) for name, data, w, h in PICTURES]
