"""Inputs the tool reads itself: netpbm in every form, PNG and BMP, and
files of each kind at the least length their headers allow."""
import os
import struct
import unittest
import zlib

from short_pictures import bmp_file, bmp_row_bytes, png_file, png_filtered_bytes, truncated_words
import tool_harness
from tool_harness import ToolTestCase, check, read_picture, read_ppm, run, sample_picture, scratch, write_ppm

WIDTH, HEIGHT = 11, 3


def grey_levels(maxval):
    """Samples of a WIDTH x HEIGHT grey ramp at `maxval`, and the 8-bit values they stand for."""
    samples = [((x + y * WIDTH) * maxval) // (WIDTH * HEIGHT - 1) for y in range(HEIGHT) for x in range(WIDTH)]
    return samples, [(s * 255 + maxval // 2) // maxval for s in samples]


def bits():
    """A WIDTH x HEIGHT pattern of 1 (black) and 0 (white)."""
    return [(x * 3 + y) % 4 == 0 for y in range(HEIGHT) for x in range(WIDTH)]


def pbm_plain():
    b = bits()
    rows = ["".join("1" if b[y * WIDTH + x] else "0" for x in range(WIDTH)) for y in range(HEIGHT)]
    return ("P1\n# a comment\n%d %d\n" % (WIDTH, HEIGHT) + "\n".join(rows) + "\n").encode()


def pbm_raw():
    b = bits()
    data = bytearray()
    for y in range(HEIGHT):
        row = 0
        for x in range(16):
            row = (row << 1) | (1 if x < WIDTH and b[y * WIDTH + x] else 0)
        data += bytes([row >> 8, row & 0xFF])
    return b"P4\n%d %d\n" % (WIDTH, HEIGHT) + bytes(data)


def bits_rgb():
    return b"".join(b"\0\0\0" if v else b"\xff\xff\xff" for v in bits())


def pgm(maxval, plain):
    samples, _ = grey_levels(maxval)
    head = b"P%d\n%d %d # size\n%d\n" % (2 if plain else 5, WIDTH, HEIGHT, maxval)
    if plain:
        return head + " ".join(map(str, samples)).encode() + b"\n"
    if maxval > 255:
        return head + b"".join(bytes([s >> 8, s & 0xFF]) for s in samples)
    return head + bytes(samples)


def pgm_rgb(maxval):
    return b"".join(bytes([v, v, v]) for v in grey_levels(maxval)[1])


def ppm(maxval, plain):
    samples, _ = grey_levels(maxval)
    triples = [(s, maxval - s, (s * 3) % (maxval + 1)) for s in samples]
    head = b"P%d\n%d %d\n%d\n" % (3 if plain else 6, WIDTH, HEIGHT, maxval)
    flat = [v for t in triples for v in t]
    if plain:
        body = b"\n".join(" ".join(map(str, flat[i:i + 9])).encode() for i in range(0, len(flat), 9)) + b"\n"
    elif maxval > 255:
        body = b"".join(bytes([v >> 8, v & 0xFF]) for v in flat)
    else:
        body = bytes(flat)
    return head + body, bytes((v * 255 + maxval // 2) // maxval for v in flat)


class NetpbmTest(ToolTestCase):
    def test_every_netpbm_form(self):
        work = scratch("inputs_pnm")
        cases = [("p1.pbm", pbm_plain(), bits_rgb()), ("p4.pbm", pbm_raw(), bits_rgb())]
        for maxval in [1, 15, 255, 1000, 65535]:
            cases.append(("p2_%d.pgm" % maxval, pgm(maxval, True), pgm_rgb(maxval)))
            cases.append(("p5_%d.pgm" % maxval, pgm(maxval, False), pgm_rgb(maxval)))
            cases.append(("p3_%d.ppm" % maxval, ppm(maxval, True)[0], ppm(maxval, True)[1]))
            cases.append(("p6_%d.ppm" % maxval, ppm(maxval, False)[0], ppm(maxval, False)[1]))
        for name, data, expected in cases:
            with self.subTest(input=name):
                src = os.path.join(work, name)
                with open(src, "wb") as f:
                    f.write(data)
                out = os.path.join(work, "out.ppm")
                check(self, ["convert", src, out])
                self.assertEqual(read_ppm(out), (WIDTH, HEIGHT, expected))
                # The same pixels come back from an XWD file of the default depth.
                xwd = os.path.join(work, "out.xwd")
                check(self, ["convert", src, xwd])
                check(self, ["convert", xwd, out])
                self.assertEqual(read_ppm(out), (WIDTH, HEIGHT, expected))

    def test_damaged_netpbm_files(self):
        work = scratch("inputs_bad_pnm")
        cases = [("short.ppm", b"P6\n4 4\n255\n" + bytes(40), truncated_words(51, 4, 4)),
                 ("plain_short.pgm", b"P2\n2 2\n255\n1 2 3\n", truncated_words(17, 2, 2)),
                 # long enough for its samples, but the last one is missing
                 ("plain_cut.pgm", b"P2\n2 2\n255\n10 20 30\n", "file is truncated or holds a bad sample"),
                 ("letters.pbm", b"P1\n2 1\n1 x\n", "file is truncated or holds a bad sample"),
                 ("no_size.pgm", b"P5\nwide high\n255\n", "damaged netpbm header"),
                 ("zero.ppm", b"P6\n0 4\n255\n", "netpbm header gives an impossible size or maxval"),
                 ("maxval.pgm", b"P5\n1 1\n70000\n\0\0", "netpbm header gives an impossible size or maxval")]
        for name, data, words in cases:
            with self.subTest(input=name):
                src = os.path.join(work, name)
                with open(src, "wb") as f:
                    f.write(data)
                res = run(["convert", src, os.path.join(work, "out.png")])
                self.assertEqual(res.returncode, 1)
                self.assertEqual(res.stderr.decode(), "xwdtool: %s: %s\n" % (src, words))


class PictureTest(ToolTestCase):
    def test_png_and_bmp_keep_the_pixels(self):
        work = scratch("inputs_pictures")
        for width, height in [(1, 1), (3, 2), (37, 19)]:
            rgb = sample_picture(width, height)
            src = os.path.join(work, "src.ppm")
            write_ppm(src, width, height, rgb)
            for kind in ["png", "bmp"]:
                for order in ["top-down", "bottom-up"]:
                    with self.subTest(size=(width, height), kind=kind, order=order):
                        picture = os.path.join(work, "p." + kind)
                        check(self, ["convert", src, picture, "--orientation", order])
                        back = os.path.join(work, "back.ppm")
                        check(self, ["convert", picture, back, "--orientation", order])
                        self.assertEqual(read_ppm(back), (width, height, rgb))


def zero_png(width, height, interlace):
    """A black 16-bit RGBA picture: its zlib stream of zero filtered bytes
    compresses more than 1000 to 1, near deflate's limit of 1032."""
    filtered = png_filtered_bytes(width, height, 64, interlace)
    return png_file(width, height, depth=16, colour_type=6, interlace=interlace,
                    idat=zlib.compress(bytes(filtered), 9))


def least_length_files():
    """(name, bytes) of files that hold exactly what their headers need,
    with nothing after the last sample, row or compressed byte."""
    bgrx = b"".join(struct.pack("<I", v) for v in (0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0, 0x808080))
    rgb565 = b"".join(struct.pack("<H", v) for v in (0xF800, 0x07E0, 0x001F, 0xFFFF, 0, 0)) + bytes(4)
    core_rows = b"".join(bytes(range(y * 15, y * 15 + 15)) + b"\0" for y in range(2))
    return [
        ("p1_no_spaces.pbm", b"P1\n3 2\n011010"),
        ("p2_single_spaces.pgm", b"P2\n3 2\n9\n0 1 2 3 4 9"),
        ("p3_single_spaces.ppm", b"P3 2 1 255\n1 2 3 4 5 6"),
        ("p4_padded_rows.pbm", b"P4\n10 2\n\xa5\x40\x5a\x80"),
        ("p5_16bit.pgm", b"P5 3 1 65535\n\x00\x00\x80\x00\xff\xff"),
        ("p6.ppm", b"P6 2 2 255\n" + bytes(range(10, 130, 10))),
        # rows of 15 bytes padded to 16, the OS/2 header
        ("bmp24_core.bmp", bmp_file(5, 2, 24, core_rows, info_bytes=12)),
        ("bmp32_bitfields_topdown.bmp", bmp_file(3, -2, 32, bgrx, compression=3, masks=(0xFF0000, 0xFF00, 0xFF))),
        ("bmp16_bitfields_v5.bmp", bmp_file(3, 2, 16, rgb565, info_bytes=124, compression=3,
                                            masks=(0xF800, 0x7E0, 0x1F, 0))),
        # pixel data at an offset beyond the palette
        ("bmp8_offset.bmp", bmp_file(3, 2, 8, bytes([0, 1, 2, 0, 2, 1, 0, 0]), palette=bytes(range(12)),
                                     offset=80)),
        ("png_near_deflate_limit.png", zero_png(2048, 1024, 0)),
        ("png_adam7_near_deflate_limit.png", zero_png(1001, 999, 1)),
    ]


def black_png(width, height, colour_type, channels):
    """A valid PNG of a black picture, its zlib stream made a row at a time."""
    z = zlib.compressobj(1)
    row = bytes(1 + width * channels)
    idat = b"".join(z.compress(row) for _ in range(height)) + z.flush()
    return png_file(width, height, colour_type=colour_type, idat=idat)


class PictureLimitsTest(ToolTestCase):
    def test_large_pngs_meet_the_same_limits_on_both_systems(self):
        """A picture of 16000 x 16000 is held (a GiB of pixels: 32-bit Windows
        has its 4 GiB as Linux has), one of 30000 x 30000 is not, in the
        same words; both read by the same decoder."""
        work = scratch("inputs_png_limits")
        for case, width, height, colour_type, channels, refusal in [
                ("16000 x 16000 colour", 16000, 16000, 2, 3, None),
                ("30000 x 30000 grey", 30000, 30000, 0, 1, "image too large to hold in memory")]:
            with self.subTest(case=case):
                source = os.path.join(work, "large.png")
                with open(source, "wb") as f:
                    f.write(black_png(width, height, colour_type, channels))
                out = os.path.join(work, "small.ppm")
                res = run(["convert", "--thumbnail", "64", source, out])
                if refusal is None:
                    self.assertEqual((res.returncode, res.stderr), (0, b""))
                    self.assertEqual(read_ppm(out), (64, 64, bytes(64 * 64 * 3)))
                    os.remove(out)
                else:
                    self.assertEqual((res.returncode, res.stderr.decode()),
                                     (1, "xwdtool: %s: %s\n" % (source, refusal)))
                    self.assertFalse(os.path.exists(out))


class LeastLengthTest(ToolTestCase):
    """Each kind is checked against the least length its header needs before
    a picture is obtained: a file of that length converts; one byte less (for
    PNG, tens of bytes less than a stream near deflate's limit) is refused
    with the line shared by every kind."""

    def test_files_of_the_least_length_convert(self):
        for name, data in least_length_files():
            with self.subTest(input=name):
                work = scratch("inputs_least_" + name)
                src, out = os.path.join(work, name), os.path.join(work, "out.ppm")
                with open(src, "wb") as f:
                    f.write(data)
                check(self, ["convert", src, out])
                if name.endswith((".bmp", ".png")):
                    width, height, rgb, _ = read_picture(src)
                    self.assertEqual(read_ppm(out), (width, height, rgb), "the pixels Pillow reads")
                else:
                    width, height = (int(v) for v in data.split()[1:3])
                    self.assertEqual(read_ppm(out)[:2], (width, height))
                os.remove(out)
                if not name.endswith(".png"):  # one byte less of PNG is a damaged stream, worded by each decoder
                    with open(src, "wb") as f:
                        f.write(data[:-1])
                    res = run(["convert", src, out])
                    self.assertEqual((res.returncode, res.stderr.decode()),
                                     (1, "xwdtool: %s: %s\n" % (src, truncated_words(len(data) - 1, width, height))))
                self.assertEqual(os.listdir(work), [name], "no output is left")


if __name__ == "__main__":
    tool_harness.main()
