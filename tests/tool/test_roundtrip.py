"""Saving through the module and reading back: every variant and depth from
host bitmaps stored top-down and bottom-up, the default depth, and colour
reduction."""
import os
import unittest

import tool_harness
from tool_harness import (ToolTestCase, check, colours, read_bytes, read_ppm, run, sample_picture, scratch,
                          write_ppm)

FOUR = [(0, 0, 0), (255, 255, 255), (200, 30, 40), (20, 90, 220)]
SIXTEEN = FOUR + [(i * 16, 255 - i * 16, (i * 77) % 256) for i in range(12)]
WIDTHS = [1, 7, 13, 33]  # odd widths pad rows of every depth


def info_fields(text):
    return dict(line.split(": ", 1) for line in text.splitlines() if ": " in line)


class RoundTripTest(ToolTestCase):
    def source(self, work, name, width, height, palette):
        path = os.path.join(work, "%s_%d.ppm" % (name, width))
        rgb = sample_picture(width, height, palette)
        write_ppm(path, width, height, rgb)
        return path, rgb

    def test_every_variant_and_depth_in_both_orientations(self):
        work = scratch("roundtrip")
        # (variant, bits, palette of the source): each depth gets a source it holds exactly.
        cases = [("x11", 1, FOUR[:2]), ("x11", 4, SIXTEEN), ("x11", 8, SIXTEEN), ("x11", 16, None),
                 ("x11", 24, None), ("x11", 32, None),
                 ("x10", 1, FOUR[:2]), ("x10", 4, SIXTEEN), ("x10", 8, SIXTEEN), ("x10", 16, FOUR),
                 ("x10", 24, SIXTEEN), ("x10", 32, FOUR)]
        for variant, bits, palette in cases:
            for width in WIDTHS:
                with self.subTest(variant=variant, bits=bits, width=width):
                    src, rgb = self.source(work, "p%s" % (len(palette) if palette else "full"), width, 5, palette)
                    files = {}
                    for order in ["top-down", "bottom-up"]:
                        out = os.path.join(work, "%s_%d_%d_%s.xwd" % (variant, bits, width, order))
                        check(self, ["convert", src, out, "--variant", variant, "--bits", str(bits),
                                     "--orientation", order])
                        files[order] = out
                    self.assertEqual(read_bytes(files["top-down"]), read_bytes(files["bottom-up"]),
                                     "the file does not depend on the host's row order")
                    fields = info_fields(check(self, ["info", files["top-down"]]))
                    self.assertEqual(fields["format"], variant.upper())
                    self.assertEqual(fields["width"], str(width))
                    for order in ["top-down", "bottom-up"]:
                        back = os.path.join(work, "back.ppm")
                        check(self, ["convert", files[order], back, "--orientation", order])
                        self.assertEqual(read_ppm(back), (width, 5, rgb))

    def test_xwd_to_xwd_through_both_orientations(self):
        work = scratch("roundtrip_xwd")
        src, rgb = self.source(work, "full", 29, 11, None)
        first = os.path.join(work, "first.xwd")
        check(self, ["convert", src, first, "--bits", "24"])
        outputs = []
        for order in ["top-down", "bottom-up"]:
            again = os.path.join(work, "again_%s.xwd" % order)
            check(self, ["convert", first, again, "--orientation", order])
            outputs.append(read_bytes(again))
        self.assertEqual(outputs[0], outputs[1])
        self.assertEqual(outputs[0], read_bytes(first))

    def test_default_depth_follows_the_source(self):
        work = scratch("roundtrip_default")
        bitmap = os.path.join(work, "bw.pbm")
        with open(bitmap, "wb") as f:
            f.write(b"P1\n5 2\n1 0 1 0 1\n0 1 0 1 0\n")
        grey = os.path.join(work, "grey.pgm")
        with open(grey, "wb") as f:
            f.write(b"P5\n300 1\n255\n" + bytes(i % 256 for i in range(300)))
        few, _ = self.source(work, "few", 20, 4, SIXTEEN)
        full, _ = self.source(work, "full", 40, 40, None)
        cases = [(bitmap, "1", "1"), (grey, "8", "8"), (few, "8", "8"), (full, "32", "32")]
        for src, depth, bits in cases:
            with self.subTest(source=os.path.basename(src)):
                out = os.path.join(work, "default.xwd")
                check(self, ["convert", src, out])
                fields = info_fields(check(self, ["info", out]))
                self.assertEqual((fields["depth"], fields["bits_per_pixel"]), (depth, bits))
                back = os.path.join(work, "back.ppm")
                check(self, ["convert", out, back])
                reference = os.path.join(work, "reference.ppm")
                check(self, ["convert", src, reference])
                self.assertEqual(read_ppm(back), read_ppm(reference))

    def test_too_many_colours_are_quantised(self):
        """Colours beyond what 4 and 8 bits hold are chosen by the quantiser
        (in both tools), each pixel mapped to its nearest colour (no
        dithering: it lowers the PSNR against the source)."""
        work = scratch("roundtrip_quantise")
        width = height = 64
        rgb = bytes(v for y in range(height) for x in range(width) for v in (x * 4, y * 4, (x + y) * 2))
        src = os.path.join(work, "gradient.ppm")
        write_ppm(src, width, height, rgb)
        for variant, bits in [("x11", 4), ("x11", 8), ("x10", 4), ("x10", 24)]:
            with self.subTest(variant=variant, bits=bits):
                out = os.path.join(work, "q.xwd")
                res = run(["convert", src, out, "--variant", variant, "--bits", str(bits)])
                self.assertEqual(res.returncode, 0, res.stderr)
                got = self.read_back(work, out)
                room = 2 ** min(bits, 8)
                self.assertLessEqual(len(colours(got)), room)
                self.assertGreater(len(colours(got)), room // 2)
                self.assertLess(mean_error(got, rgb), {16: 18, 256: 5}[room], "pixels near their colour")
                block_error = mean_error(block_means(got, width, height), block_means(rgb, width, height))
                self.assertLess(block_error, {16: 14, 256: 2}[room], "areas keep their colour")

    def test_quantised_bytes_do_not_depend_on_the_threads(self):
        """The histogram and the mapping run on threads; the file is the same
        for every --jobs, on a photo-like picture (smooth shading under fine
        texture, tens of thousands of colours, more rows than the threads
        take at once) and on one of a few hundred colours, as XWD of 4 and 8
        bits and as GIF (256 colours)."""
        work = scratch("roundtrip_quantise_jobs")
        width, height = 300, 260
        photo = bytes(min(255, max(0, v + ((x * 7919 + y * 104729 + c * 31) % 23) - 11))
                      for y in range(height) for x in range(width)
                      for c, v in enumerate((x * 255 // width, y * 255 // height, (x + y) * 255 // (width + height))))
        few_palette = [(i % 20 * 13, i // 20 * 13, (i * 29) % 256) for i in range(400)]
        few = bytes(v for y in range(height) for x in range(width) for v in few_palette[(x // 5 + y // 3 * 7) % 400])
        jobs = sorted({1, 2, 4, os.cpu_count() or 1})
        # (output, options, colours it holds, bound of the mean error of a channel)
        outputs = [("xwd", ["--bits", "4"], 16, 30), ("xwd", ["--bits", "8"], 256, 7), ("gif", [], 256, 7)]
        for name, rgb in [("photo", photo), ("few", few)]:
            src = os.path.join(work, name + ".ppm")
            write_ppm(src, width, height, rgb)
            self.assertGreater(len(colours(rgb)), 256, "the picture is quantised")
            for kind, options, room, bound in outputs:
                with self.subTest(picture=name, output=kind, options=options):
                    written = {}
                    for j in jobs:
                        out = os.path.join(work, "%s_%d_%d.%s" % (name, room, j, kind))
                        check(self, ["convert", src, out] + options + ["--jobs", str(j)])
                        written[j] = read_bytes(out)
                    for j in jobs[1:]:
                        self.assertEqual(written[j], written[1], "--jobs %d against --jobs 1" % j)
                    got = self.read_back(work, out)
                    self.assertLessEqual(len(colours(got)), room)
                    self.assertLess(mean_error(got, rgb), bound, "pixels near their colour")

    def read_back(self, work, xwd):
        back = os.path.join(work, "back.ppm")
        check(self, ["convert", xwd, back])
        return read_ppm(back)[2]

    def test_one_bit_is_black_and_white_dithered(self):
        """One bit from a picture of more than two colours: black and white
        by error diffusion of the luminance, in both builds (no quantiser
        is involved): a grey ramp gives a density of black that follows it,
        a colour picture one that follows its luminance."""
        work = scratch("roundtrip_bitmap")
        width, height = 256, 32
        ramp = [x for y in range(height) for x in range(width)]
        grey_src = os.path.join(work, "ramp.ppm")
        write_ppm(grey_src, width, height, bytes(v for g in ramp for v in (g, g, g)))
        colour = [((x * 5) % 256, (255 - x) % 256, (x * y) % 256) for y in range(height) for x in range(width)]
        colour_src = os.path.join(work, "colour.ppm")
        write_ppm(colour_src, width, height, bytes(v for c in colour for v in c))
        luminance = [(299 * r + 587 * g + 114 * b) / 1000 for r, g, b in colour]
        for name, src, levels in (("grey ramp", grey_src, ramp), ("colours", colour_src, luminance)):
            for variant in ("x11", "x10"):
                with self.subTest(source=name, variant=variant):
                    out = os.path.join(work, "bitmap.xwd")
                    check(self, ["convert", src, out, "--variant", variant, "--bits", "1"])
                    fields = info_fields(check(self, ["info", out]))
                    self.assertEqual(fields["bits_per_pixel"], "1")
                    got = self.read_back(work, out)
                    self.assertEqual(colours(got), {b"\0\0\0", b"\xff\xff\xff"})
                    white = [got[3 * i] == 255 for i in range(width * height)]
                    # over columns of 8 x 32 pixels the share of white is the mean level
                    for x0 in range(0, width, 8):
                        cells = [y * width + x for y in range(height) for x in range(x0, x0 + 8)]
                        share = sum(white[i] for i in cells) / len(cells)
                        mean = sum(levels[i] for i in cells) / len(cells) / 255
                        self.assertAlmostEqual(share, mean, delta=0.06, msg="columns %d-%d" % (x0, x0 + 7))
                    # not a threshold: pixels of one level are mixed
                    self.assertTrue(any(white[y * width + 100] != white[y * width + 101] for y in range(height)))

    def test_grey_pictures_keep_grey_palettes(self):
        """A grey picture with more greys than 4 bits hold gets the 16 evenly
        spaced greys, dithered; at 8 bits its own greys."""
        work = scratch("roundtrip_grey")
        width, height = 256, 16
        grey = [(x + 37 * y) % 256 for y in range(height) for x in range(width)]
        src = os.path.join(work, "grey.ppm")
        write_ppm(src, width, height, bytes(v for g in grey for v in (g, g, g)))
        ramp16 = {bytes([v, v, v]) for v in range(0, 256, 17)}
        for variant, bits in [("x11", 4), ("x10", 4), ("x11", 8), ("x10", 8)]:
            with self.subTest(variant=variant, bits=bits):
                out = os.path.join(work, "grey.xwd")
                check(self, ["convert", src, out, "--variant", variant, "--bits", str(bits)])
                got = self.read_back(work, out)
                if bits == 8:
                    self.assertEqual(got, bytes(v for g in grey for v in (g, g, g)))
                    continue
                self.assertEqual(colours(got), ramp16, "the 16 evenly spaced greys")
                rows = [got[3 * y * width:3 * (y + 1) * width:3] for y in range(height)]
                for y, row in enumerate(rows):
                    want = [(x + 37 * y) % 256 for x in range(width)]
                    # the error is spread: runs of 16 pixels keep their mean grey
                    for x0 in range(0, width, 16):
                        if (x0 + 37 * y) % 256 > 256 - 16:
                            continue  # the run wraps from white to black
                        self.assertAlmostEqual(sum(row[x0:x0 + 16]) / 16, sum(want[x0:x0 + 16]) / 16, delta=6)
                        self.assertLessEqual(max(abs(a - b) for a, b in zip(row[x0:x0 + 16], want[x0:x0 + 16])), 17)

def mean_error(a, b):
    return sum(abs(x - y) for x, y in zip(a, b)) / len(a)


def block_means(rgb, width, height, n=4):
    """Mean of each channel over n x n blocks."""
    out = []
    for by in range(0, height, n):
        for bx in range(0, width, n):
            for c in range(3):
                out.append(sum(rgb[(y * width + x) * 3 + c] for y in range(by, by + n)
                               for x in range(bx, bx + n)) / (n * n))
    return out

if __name__ == "__main__":
    tool_harness.main()
