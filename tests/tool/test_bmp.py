"""BMP inputs of every kind Windows and ImageMagick write, through the tool:
each converted to PPM and compared with Pillow's reading of the same file
(an independent reader); run-length coded files that lie about their
pictures end with one error line and a bounded peak, or with a picture of
the announced size."""
import os
import shutil
import struct
import subprocess
import unittest

from short_pictures import bmp_file, bmp_row_bytes
import tool_harness
from tool_harness import (SANITIZED, UNDER_WINE, ToolTestCase, read_picture, read_ppm, run, run_with_peak_memory,
                          sample_picture, scratch, write_ppm)

MiB = 1 << 20
# The native tool's peak on a refused or tiny picture: its start-up and a
# few MiB (the sanitizer build's shadow memory is larger).
PEAK_LIMIT = (160 if SANITIZED else 24) * MiB

# (file name, ImageMagick's arguments after the input) of what it writes:
# RLE8 (its default for a palette BMP3), uncompressed palettes of 1, 4 and 8
# bits, 24 bits with the three headers, OS/2 (BMP2), BI_BITFIELDS 5-6-5,
# 5-5-5 and 32-bit ARGB in a V5 header.
IMAGEMAGICK_KINDS = [
    ("rle8.bmp", ["-type", "palette", "-compress", "RLE", "BMP3:{}"]),
    ("palette8.bmp", ["-type", "palette", "-compress", "none", "BMP3:{}"]),
    ("palette4.bmp", ["-type", "palette", "-colors", "16", "-compress", "none", "BMP3:{}"]),
    ("bilevel1.bmp", ["-type", "bilevel", "BMP3:{}"]),
    ("rgb24_info.bmp", ["-type", "truecolor", "BMP3:{}"]),
    ("rgb24_v5.bmp", ["-type", "truecolor", "BMP:{}"]),
    ("rgb24_v4.bmp", ["-type", "truecolor", "-define", "bmp:format=bmp4", "BMP:{}"]),
    ("os2_rgb24.bmp", ["-type", "truecolor", "BMP2:{}"]),
    ("os2_palette8.bmp", ["-type", "palette", "BMP2:{}"]),
    ("rgb565.bmp", ["-define", "bmp:subtype=RGB565", "BMP:{}"]),
    ("rgb555.bmp", ["-define", "bmp:subtype=RGB555", "BMP:{}"]),
    ("argb32_v5.bmp", ["-alpha", "on", "BMP:{}"]),
]


def rle_rows(rows, bits):
    """RLE8 or RLE4 codes of `rows` (lists of indices, bottom row first as
    stored): each row as runs of equal pixels (at most 255), an end of line
    after each, an end of bitmap at the end."""
    out = bytearray()
    for row in rows:
        x = 0
        while x < len(row):
            n = 1
            if bits == 8:
                while x + n < len(row) and n < 255 and row[x + n] == row[x]:
                    n += 1
                out += bytes([n, row[x]])
            else:  # alternate the two nibbles of the pair that starts here
                pair = row[x:x + 2] + [row[x]] * (2 - len(row[x:x + 2]))
                while x + n < len(row) and n < 255 and row[x + n] == pair[n % 2]:
                    n += 1
                out += bytes([n, pair[0] << 4 | pair[1]])
            x += n
        out += b"\0\0"
    return bytes(out[:-2]) + b"\0\1"


def palette_of(colours):
    return b"".join(bytes([b, g, r, 0]) for r, g, b in colours)


def made_by_hand():
    """(name, bytes) of the kinds ImageMagick does not write: RLE4, rows
    top-down, masks of other widths, a V4 header with BI_BITFIELDS, the
    OS/2 2.x header."""
    width, height = 13, 5
    colours = [(i * 17, 255 - i * 13, (i * 71) % 256) for i in range(16)]
    index = [[(x // 3 + y) % 16 for x in range(width)] for y in range(height)]
    stored = index[::-1]  # bottom row first
    rle4 = rle_rows(stored, 4)
    rle8 = rle_rows(stored, 8)

    def packed(rows, bits):
        out = b""
        for row in rows:
            value = 0
            for i in row:
                value = value << bits | i
            n = len(row) * bits
            data = (value << ((8 - n % 8) % 8)).to_bytes((n + 7) // 8, "big")
            out += data.ljust(bmp_row_bytes(width, bits), b"\0")
        return out

    rgb = sample_picture(width, height)
    pixel = lambda x, y: rgb[(y * width + x) * 3:(y * width + x) * 3 + 3]

    def direct(rows_top_first, bits, pack):
        out = b""
        for y in rows_top_first:
            row = b"".join(pack(*pixel(x, y)) for x in range(width))
            out += row.ljust(bmp_row_bytes(width, bits), b"\0")
        return out

    bottom_up, top_down = range(height - 1, -1, -1), range(height)
    bgr = lambda r, g, b: bytes([b, g, r])
    x444 = lambda r, g, b: struct.pack("<H", (r >> 4) << 8 | (g >> 4) << 4 | b >> 4)
    x10 = lambda r, g, b: struct.pack("<I", r << 24 | g << 14 | b << 4)  # 10-bit samples v << 2
    os2v2 = bmp_file(width, height, 8, packed(stored, 8), palette=palette_of(colours) + bytes(4 * 240))
    os2v2 = os2v2[:14] + struct.pack("<I", 64) + os2v2[18:54] + bytes(24) + os2v2[54:]
    os2v2 = os2v2[:2] + struct.pack("<I", len(os2v2)) + os2v2[6:10] + struct.pack("<I", 14 + 64 + 1024) + os2v2[14:]
    return [
        ("rle4.bmp", bmp_file(width, height, 4, rle4, compression=2, palette=palette_of(colours))),
        ("rle8_hand.bmp", bmp_file(width, height, 8, rle8, compression=1, palette=palette_of(colours))),
        ("palette4_topdown.bmp", bmp_file(width, -height, 4, packed(index, 4), palette=palette_of(colours))),
        ("rgb24_topdown.bmp", bmp_file(width, -height, 24, direct(top_down, 24, bgr))),
        ("bitfields16_444.bmp", bmp_file(width, height, 16, direct(bottom_up, 16, x444), compression=3,
                                         masks=(0xF00, 0xF0, 0xF))),
        ("bitfields32_v4_topdown.bmp", bmp_file(width, -height, 32, direct(top_down, 32, x10), info_bytes=108,
                                                compression=3, masks=(0xFFC00000, 0x3FF000, 0xFFC, 0))),
        ("os2v2_palette8.bmp", os2v2),
    ]


def expected_444(path):
    """Pillow reads no 4-4-4 masks: the picture as the masks give it, each
    4-bit sample v scaled to 8 bits (v x 255 / 15 = v x 17)."""
    with open(path, "rb") as f:
        data = f.read()
    offset, width, height = struct.unpack("<I", data[10:14])[0], *struct.unpack("<ii", data[18:26])
    out = bytearray()
    for y in range(height - 1, -1, -1):
        row = data[offset + y * bmp_row_bytes(width, 16):]
        for x in range(width):
            v = struct.unpack("<H", row[2 * x:2 * x + 2])[0]
            out += bytes([(v >> 8 & 15) * 17, (v >> 4 & 15) * 17, (v & 15) * 17])
    return width, height, bytes(out)


class BmpKindsTest(ToolTestCase):
    def convert_matches(self, work, path, expected=None):
        out = os.path.join(work, "out.ppm")
        res = run(["convert", path, out])
        self.assertEqual((res.returncode, res.stderr.decode()), (0, ""))
        if expected is None:
            width, height, rgb, _ = read_picture(path)
            expected = (width, height, rgb)
        self.assertEqual(read_ppm(out), expected, "the pixels Pillow reads")
        os.remove(out)

    def test_what_imagemagick_writes(self):
        magick = shutil.which("convert")
        if magick is None:
            self.skipTest("ImageMagick's convert is missing: install imagemagick (scripts/install-deps.sh test)")
        work = scratch("bmp_imagemagick")
        width, height = 41, 23
        src = os.path.join(work, "src.ppm")
        # few colours in long runs (RLE's own case), a gradient beside them
        rgb = bytearray(sample_picture(width, height))
        for y in range(6, 14):
            for x in range(3, 38):
                rgb[(y * width + x) * 3:(y * width + x) * 3 + 3] = bytes([200, 30, 60])
        write_ppm(src, width, height, bytes(rgb))
        for name, args in IMAGEMAGICK_KINDS:
            with self.subTest(kind=name):
                path = os.path.join(work, name)
                subprocess.run([magick, src] + args[:-1] + [args[-1].format(path)], check=True, capture_output=True)
                self.convert_matches(work, path)

    def test_kinds_made_by_hand(self):
        work = scratch("bmp_hand")
        for name, data in made_by_hand():
            with self.subTest(kind=name):
                path = os.path.join(work, name)
                with open(path, "wb") as f:
                    f.write(data)
                if name == "bitfields16_444.bmp":
                    self.convert_matches(work, path, expected_444(path))
                elif name == "bitfields32_v4_topdown.bmp":  # 10-bit samples: Pillow reads none
                    out = os.path.join(work, "out.ppm")
                    res = run(["convert", path, out])
                    self.assertEqual((res.returncode, res.stderr.decode()), (0, ""))
                    rgb = bytes((v << 2) * 255 // 1023 for v in sample_picture(13, 5))
                    self.assertEqual(read_ppm(out), (13, 5, rgb), "each 10-bit sample v as v x 255 / 1023")
                    os.remove(out)
                else:
                    self.convert_matches(work, path)


# Run-length coded pictures that lie: (name, width, height, codes, what the
# tool says or None when it converts to a picture of the announced size).
BIG = 20000
HOSTILE_RLE = [
    # 22 bytes of codes cannot give 400 million pixels
    ("tiny_huge.bmp", BIG, BIG, b"\0\2\xff\xff" * 5 + b"\0\1",
     "its header announces 20000 x 20000 pixels but 22 bytes of RLE data cannot hold them "
     "(a run of 2 bytes gives at most 255)"),
    # runs longer than the row, past the top of the picture, deltas far past it
    ("run_past_row.bmp", 4, 4, b"\xff\x01" * 2 + b"\0\1", None),
    ("run_past_picture.bmp", 8, 2, b"\x08\x01\0\0\x08\x02\0\0\x08\x03\0\0\x08\x04\0\1", None),
    ("delta_past_end.bmp", 8, 2, b"\x02\x01\0\2\xff\xff\x02\x01\0\2\xff\xff\x04\x02\0\1", None),
    ("absolute_past_row.bmp", 4, 2, b"\0\x09" + bytes(range(9)) + b"\0" + b"\0\1", None),
    # codes that stop before the end of the bitmap
    ("cut_codes.bmp", 16, 2, b"\x10\x01\0\0\x05", "cannot decode the picture: the BMP file ends before its picture does"),
]


class HostileRleTest(ToolTestCase):
    def test_lying_codes_end_cleanly(self):
        work = scratch("bmp_hostile")
        for name, width, height, codes, words in HOSTILE_RLE:
            palette = palette_of([(i, 255 - i, i // 2) for i in range(256)])
            data = bmp_file(width, height, 8, codes, compression=1, palette=palette)
            path = os.path.join(work, name)
            with open(path, "wb") as f:
                f.write(data)
            for kind in ["ppm", "xwd"]:
                out = os.path.join(work, "out." + kind)
                with self.subTest(input=name, output=kind):
                    if UNDER_WINE:
                        res, peak = run(["convert", path, out]), 0
                    else:
                        res, peak = run_with_peak_memory(["convert", path, out])
                    self.assertLess(peak, PEAK_LIMIT, "peak resident memory %.1f MiB" % (peak / MiB))
                    if words is None:
                        self.assertEqual((res.returncode, res.stderr.decode()), (0, ""))
                        if kind == "ppm":
                            self.assertEqual(read_ppm(out)[:2], (width, height))
                        os.remove(out)
                    else:
                        self.assertEqual((res.returncode, res.stderr.decode()),
                                         (1, "xwdtool: %s: %s\n" % (path, words)))
                        self.assertFalse(os.path.exists(out))
        self.assertEqual(sorted(os.listdir(work)), sorted(n for n, *_ in HOSTILE_RLE), "no output is left")

    def test_kinds_not_read_are_refused_before_decoding(self):
        """A BMP the tool cannot measure is refused in its own words, before
        any decoder sees it."""
        work = scratch("bmp_refused")
        cases = [
            ("rle24_os2.bmp", bmp_file(4, 4, 24, bytes(8), compression=4),
             "a BMP of 24 bits per pixel with compression 4, which this tool does not read"),
            ("rle8_topdown.bmp", bmp_file(4, -4, 8, b"\x04\0\0\1", compression=1, palette=bytes(8)),
             "a run-length coded BMP with rows top-down, which BMP does not allow"),
            ("header_20.bmp", b"BM" + struct.pack("<IHHI", 60, 0, 0, 34) + struct.pack("<I", 20) + bytes(40),
             "a BMP header of 20 bytes, which this tool does not read"),
            ("zero_width.bmp", bmp_file(0, 4, 24, bytes(16)), "the BMP header gives an impossible size (0 x 4)"),
        ]
        for name, data, words in cases:
            with self.subTest(input=name):
                path = os.path.join(work, name)
                with open(path, "wb") as f:
                    f.write(data)
                res = run(["convert", path, os.path.join(work, "out.ppm")])
                self.assertEqual((res.returncode, res.stderr.decode()),
                                 (1, "xwdtool: %s: cannot decode the picture: %s\n" % (path, words)))


if __name__ == "__main__":
    tool_harness.main()
