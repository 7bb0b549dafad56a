"""What each output kind stores, checked with an independent reader (Pillow
for PNG and BMP) against the tool's own PPM of the same file: PNG as the
smallest kind that holds the picture's colours (greyscale at the least depth
whose levels hold its greys, else indexed at the least depth with room for
its colours, in the order of the module's palette, else RGB); BMP top row
first; --to pnm as netpbm would choose; PNG levels; the peak memory of
streamed outputs."""
import os
import struct
import unittest

from tool_harness import (LAUNCHER, SANITIZED, ToolTestCase, check, colour_map, corpus, pack_indices, png_header,
                          read_bytes, read_picture, read_ppm, run, run_with_peak_memory, sample_picture, scratch,
                          write_ppm, x11_header)

W, H = 23, 7
PNG_GREY, PNG_RGB, PNG_INDEXED = 0, 2, 3
MiB = 1 << 20


def palette_dump(depth, colours, bits_per_pixel=None):
    """An X11 PseudoColor ZPixmap of `depth` with the colour map `colours`,
    every index appearing."""
    bpp = bits_per_pixel or depth
    row_bytes = ((W * bpp + 31) // 32) * 4
    rows = b"".join(pack_indices([(x + y * 3) % len(colours) for x in range(W)], bpp, row_bytes) for y in range(H))
    return x11_header(W, H, depth, bpp, row_bytes, len(colours), visual_class=3, unit=32, pad=32) + \
        colour_map(colours) + rows


def truecolour_dump(width=W, height=H, palette=None):
    rgb = sample_picture(width, height, palette)
    rows = b"".join(bytes((rgb[i + 2], rgb[i + 1], rgb[i], 0)) for i in range(0, len(rgb), 3))
    header = bytearray(x11_header(width, height, 24, 32, width * 4, 0, visual_class=4, byte_order=0, bit_order=0,
                                  unit=32, pad=32))
    struct.pack_into(">3I", header, 14 * 4, 0xFF0000, 0xFF00, 0xFF)
    return bytes(header) + rows


def grey_ramp(depth):
    top = (1 << depth) - 1
    return [(v, v, v) for v in ((i * 255 + top // 2) // top for i in range(top + 1))]


VIVID = [(200, 30, 40), (20, 90, 220), (250, 250, 0), (0, 0, 0), (255, 255, 255), (10, 200, 90), (90, 0, 90),
         (128, 128, 128)]

def smallest_png(rgb):
    """(bit depth, colour type) of the smallest PNG that holds the pixels `rgb` exactly."""
    colours = {bytes(rgb[i:i + 3]) for i in range(0, len(rgb), 3)}
    if len(colours) > 256:
        return 8, PNG_RGB
    if all(c[0] == c[1] == c[2] for c in colours):
        for depth in (1, 2, 4):
            if all(c[0] % (255 // ((1 << depth) - 1)) == 0 for c in colours):
                return depth, PNG_GREY
        return 8, PNG_GREY
    n = len(colours)
    return (1 if n <= 2 else 2 if n <= 4 else 4 if n <= 16 else 8), PNG_INDEXED


PILLOW_MODES = {PNG_GREY: ("1", "L"), PNG_INDEXED: ("P",), PNG_RGB: ("RGB",)}

# (name, file bytes, the PNG's (bit depth, colour type), what --to pnm writes)
CASES = [
    ("grey8", palette_dump(8, grey_ramp(8)), (8, PNG_GREY), b"P5"),
    ("grey4", palette_dump(4, grey_ramp(4)), (4, PNG_GREY), b"P5"),
    ("grey8_of_4bit_levels", palette_dump(8, grey_ramp(4) * 16), (4, PNG_GREY), b"P5"),
    ("bitmap_black_first", palette_dump(1, [(0, 0, 0), (255, 255, 255)]), (1, PNG_GREY), b"P4"),
    ("bitmap_white_first", palette_dump(1, [(255, 255, 255), (0, 0, 0)]), (1, PNG_GREY), b"P4"),
    ("bitmap_in_colour", palette_dump(1, [(200, 30, 40), (255, 255, 255)]), (1, PNG_INDEXED), b"P6"),
    ("palette8_of_8_colours", palette_dump(8, VIVID * 32), (4, PNG_INDEXED), b"P6"),
    ("palette8_of_200_colours", palette_dump(8, [(i, 255 - i, i * 7 % 256) for i in range(200)]), (8, PNG_INDEXED),
     b"P6"),
    ("palette4", palette_dump(4, (VIVID * 2)[:16]), (4, PNG_INDEXED), b"P6"),
    ("palette2_in_4", palette_dump(2, VIVID[:4], 4), (2, PNG_INDEXED), b"P6"),
    ("palette6_in_8", palette_dump(6, (VIVID * 8)[:64], 8), (4, PNG_INDEXED), b"P6"),
    ("grey_not_ramp", palette_dump(2, [(0, 0, 0), (40, 40, 40), (41, 41, 41), (255, 255, 255)], 8), (8, PNG_GREY),
     b"P5"),
    ("truecolour_few", truecolour_dump(palette=VIVID[:3]), (2, PNG_INDEXED), b"P6"),
    ("truecolour_grey", truecolour_dump(palette=[(0, 0, 0), (85, 85, 85), (255, 255, 255)]), (2, PNG_GREY), b"P6"),
    ("truecolour_many", truecolour_dump(40, 40), (8, PNG_RGB), b"P6"),
]


class OutputKindTest(ToolTestCase):
    def test_each_kind_of_rows_in_each_output(self):
        work = scratch("outputs_kinds")
        for name, data, png_kind, pnm_magic in CASES:
            with self.subTest(case=name):
                src = os.path.join(work, name + ".xwd")
                with open(src, "wb") as f:
                    f.write(data)
                ppm = os.path.join(work, name + ".ppm")
                check(self, ["convert", src, ppm])
                reference = read_ppm(ppm)

                png = os.path.join(work, name + ".png")
                check(self, ["convert", src, png])
                width, height, rgb, mode = read_picture(png)
                self.assertEqual((width, height, rgb), reference, "PNG pixels")
                self.assertEqual(smallest_png(reference[2]), png_kind, "the case is what it says")
                if not LAUNCHER:  # the Windows tool's stb encoder writes grey or RGB only
                    self.assertEqual(png_header(png), png_kind)
                    self.assertIn(mode, PILLOW_MODES[png_kind[1]])

                bmp = os.path.join(work, name + ".bmp")
                check(self, ["convert", src, bmp])
                width, height, rgb, _ = read_picture(bmp)
                self.assertEqual((width, height, rgb), reference, "BMP pixels")
                bits, = struct.unpack("<H", read_bytes(bmp)[28:30])
                stored_height, = struct.unpack("<i", read_bytes(bmp)[22:26])
                self.assertEqual((bits, stored_height), (24, -height), "24-bit rows, top row first")

                pnm = os.path.join(work, name + ".pnm")
                check(self, ["convert", src, pnm])
                self.assertEqual(read_bytes(pnm)[:2], pnm_magic)
                back = os.path.join(work, name + "_back.ppm")
                check(self, ["convert", pnm, back])
                self.assertEqual(read_ppm(back), reference, "PNM pixels")

    def test_palette_is_the_modules(self):
        """The PLTE of an indexed PNG holds the colours of the module's palette that the picture uses, in
        the palette's order."""
        work = scratch("outputs_plte")
        if LAUNCHER:
            self.skipTest("the Windows tool writes palette pictures as RGB")
        src = os.path.join(work, "p.xwd")
        colours = (VIVID * 2)[:16]
        with open(src, "wb") as f:
            f.write(palette_dump(4, colours))
        png = os.path.join(work, "p.png")
        check(self, ["convert", src, png])
        data = read_bytes(png)
        at = data.index(b"PLTE")
        length, = struct.unpack(">I", data[at - 4:at])
        self.assertEqual(data[at + 4:at + 4 + length], bytes(c for rgb in VIVID for c in rgb))

    def test_pictures_in_memory_take_the_smallest_kind(self):
        """Inputs that are not XWD: a bitmap as 1-bit grey and PBM, grey as 8-bit grey and PGM, few colours
        indexed, many as RGB."""
        work = scratch("outputs_memory")
        few = os.path.join(work, "few.ppm")
        write_ppm(few, W, H, sample_picture(W, H, VIVID))
        full = os.path.join(work, "full.ppm")  # more than 256 colours
        write_ppm(full, 64, 64, sample_picture(64, 64))
        cases = [(corpus("src_bw.pbm"), (1, PNG_GREY), b"P4"), (corpus("src_gray.pgm"), (8, PNG_GREY), b"P5"),
                 (few, (4, PNG_INDEXED), b"P6"), (full, (8, PNG_RGB), b"P6")]
        for src, header, magic in cases:
            with self.subTest(source=os.path.basename(src)):
                reference = os.path.join(work, "reference.ppm")
                check(self, ["convert", src, reference])
                png = os.path.join(work, "out.png")
                check(self, ["convert", src, png])
                if not LAUNCHER:
                    self.assertEqual(png_header(png), header)
                self.assertEqual(read_picture(png)[:3], read_ppm(reference))
                pnm = os.path.join(work, "out.pnm")
                check(self, ["convert", src, pnm, "--orientation", "bottom-up"])
                self.assertEqual(read_bytes(pnm)[:2], magic)
                back = os.path.join(work, "back.ppm")
                check(self, ["convert", pnm, back])
                self.assertEqual(read_ppm(back), read_ppm(reference))

    def test_png_levels(self):
        work = scratch("outputs_levels")
        src = corpus("xvfb_d24_screen_z.xwd")
        reference = os.path.join(work, "reference.ppm")
        check(self, ["convert", src, reference])
        sizes = {}
        for level in ["0", "1", "5", "9"]:
            with self.subTest(level=level):
                out = os.path.join(work, "l%s.png" % level)
                check(self, ["convert", src, out, "--png-level", level])
                self.assertEqual(read_picture(out)[:3], read_ppm(reference))
                sizes[level] = os.path.getsize(out)
        default = os.path.join(work, "default.png")
        check(self, ["convert", src, default])
        self.assertEqual(os.path.getsize(default), sizes["5"], "the default level is 5")
        self.assertGreater(sizes["0"], 3 * sizes["1"], "level 0 stores")
        self.assertGreaterEqual(sizes["1"], sizes["9"])

    def test_pbm_and_pgm_outputs(self):
        """A bitmap to .pbm and a grey picture (palette rows, or 32-bit rows of
        greys) to .pgm are written as such; a picture they cannot hold is
        refused with the reason, and nothing is written."""
        work = scratch("outputs_pbm_pgm")
        grey32 = os.path.join(work, "grey32.xwd")  # the grey photo as 32-bit TrueColor rows
        check(self, ["convert", corpus("im_gray.xwd"), grey32, "--bits", "24"])
        cases = [("np_bw.xwd", "pbm", b"P4"), ("cr_z1_lsb_lsb.xwd", "pbm", b"P4"), ("im_gray.xwd", "pgm", b"P5"),
                 (grey32, "pgm", b"P5"), ("np_bw.xwd", "pgm", b"P5"),
                 ("np_photo.xwd", "pgm", "the picture has colours: a PGM file holds grey levels only"),
                 ("im_gray.xwd", "pbm", "the picture is not black and white: a PBM file holds only black and white")]
        for source, kind, want in cases:
            with self.subTest(source=os.path.basename(source), kind=kind):
                path = source if os.path.isabs(source) else corpus(source)
                out = os.path.join(work, "out." + kind)
                res = run(["convert", path, out])
                if isinstance(want, str):
                    self.assertEqual(res.returncode, 1)
                    self.assertIn("%s: %s" % (out, want), res.stderr.decode())
                    self.assertFalse(os.path.exists(out))
                    continue
                self.assertEqual((res.returncode, res.stderr), (0, b""))
                self.assertEqual(read_bytes(out)[:2], want)
                # the same pixels as the PPM of the source
                ppm = os.path.join(work, "ref.ppm")
                check(self, ["convert", path, ppm])
                self.assertEqual(read_picture(out)[:3], read_picture(ppm)[:3])
                os.remove(out)

    def test_default_kinds_of_standard_output_and_batch(self):
        work = scratch("outputs_defaults")
        res = run(["convert", corpus("np_few.xwd"), "-"])
        self.assertEqual(res.returncode, 0, res.stderr)
        self.assertEqual(res.stdout[:2], b"P6", "standard output without --to is PPM, as netpbm writes it")
        out = os.path.join(work, "out")
        check(self, ["convert", corpus("np_few.xwd"), "-d", out])
        self.assertEqual(os.listdir(out), ["np_few.png"], "batch mode without --to writes PNG")

    def test_to_names_the_kind_of_a_named_output(self):
        work = scratch("outputs_to")
        out = os.path.join(work, "picture.out")
        check(self, ["convert", corpus("np_few.xwd"), out, "--to", "png"])
        self.assertEqual(read_bytes(out)[:8], b"\x89PNG\r\n\x1a\n")


@unittest.skipIf(LAUNCHER or SANITIZED, "the native tool's own peak memory")
class StreamedMemoryTest(ToolTestCase):
    def test_streamed_outputs_do_not_hold_the_picture(self):
        """A 4096 x 2048 true-colour dump is 32 MiB of rows; converting it to any streamed kind stays far
        below what holding its picture would take."""
        work = scratch("outputs_memory_peak")
        width, height = 4096, 2048
        header = bytearray(x11_header(width, height, 24, 32, width * 4, 0, visual_class=4, byte_order=0,
                                      bit_order=0, unit=32, pad=32))
        struct.pack_into(">3I", header, 14 * 4, 0xFF0000, 0xFF00, 0xFF)
        row = bytes((x * 7 + (x >> 4)) & 0xFF for x in range(width * 4))
        src = os.path.join(work, "wide.xwd")
        with open(src, "wb") as f:
            f.write(bytes(header))
            for y in range(height):
                f.write(row[y % 64:] + row[:y % 64])
        for kind in ["ppm", "pnm", "bmp", "png"]:
            with self.subTest(output=kind):
                out = os.path.join(work, "out." + kind)
                res, peak = run_with_peak_memory(["convert", src, out])
                self.assertEqual(res.returncode, 0, res.stderr)
                self.assertLess(peak, 24 * MiB, "peak resident memory %.1f MiB" % (peak / MiB))
                os.remove(out)


if __name__ == "__main__":
    unittest.main()
