"""Cropping and scaling while the rows stream (--crop, --resize,
--thumbnail), against Pillow's crop and Lanczos resize, and cut dumps
salvaged with --partial."""
import os
import struct
import unittest

import tool_harness
from tool_harness import (SANITIZED, UNDER_WINE, ToolTestCase, check, colour_map, corpus, leftovers, pack_indices,
                          read_bytes, read_picture, read_ppm, run, run_with_peak_memory, scratch, x11_header)
import xwd_files  # tests/xwd_files.py, on the path tool_harness sets

MiB = 1 << 20
SOURCES = ["np_photo.xwd", "xvfb_d8_screen_z.xwd", "xvfb_d16_screen_xy.xwd", "xvfb_d24dc_screen_z.xwd",
           "cr_z4_msb.xwd", "np_bw.xwd"]


def half_up(v):
    return max(1, int(v + 0.5))


def expected_size(width, height, how):
    """The output size the tool documents for a picture of width x height."""
    kind, value = how
    if kind == "percent":
        return half_up(width * value / 100), half_up(height * value / 100)
    if kind == "fit":
        w, h = value
        s = min(w / width, h / height)
        return half_up(width * s), half_up(height * s)
    if kind == "exact":
        return value
    if kind == "thumbnail":
        s = min(value / width, value / height)
        return (width, height) if s >= 1 else (half_up(width * s), half_up(height * s))
    raise ValueError(kind)


class GeometryTest(ToolTestCase):
    def reference(self, work, source):
        """The whole picture as Pillow reads the tool's PNG of it."""
        from PIL import Image
        path = os.path.join(work, "whole.png")
        check(self, ["convert", corpus(source), path])
        with Image.open(path) as picture:
            return picture.convert("RGB")

    def assert_picture(self, path, expected, exact=True):
        width, height, rgb, _ = read_picture(path)
        self.assertEqual((width, height), expected.size)
        want = expected.tobytes()
        errors = [abs(a - b) for a, b in zip(rgb, want)]
        if exact:
            self.assertEqual(rgb, want)
        else:  # Lanczos as Pillow computes it, to within rounding
            self.assertLessEqual(max(errors), 1)
            self.assertLess(sum(errors) / len(errors), 0.05)

    def test_crops_at_every_edge(self):
        work = scratch("geometry_crop")
        for source in SOURCES:
            whole = self.reference(work, source)
            w, h = whole.size
            crops = [(1, 1, 0, 0), (1, 1, w - 1, h - 1), (w, h, 0, 0), (w - 3, 2, 3, h - 2), (5, h, w - 5, 0),
                     (w, 1, 0, h // 2), (1, h, w // 2, 0)]
            for cw, ch, x, y in crops:
                for kind in ["png", "ppm", "bmp", "xwd"]:
                    with self.subTest(source=source, crop=(cw, ch, x, y), kind=kind):
                        out = os.path.join(work, "crop." + kind)
                        check(self, ["convert", corpus(source), out, "--crop", "%dx%d+%d+%d" % (cw, ch, x, y)])
                        if kind == "xwd":  # back through the module to a picture Pillow reads
                            back = os.path.join(work, "back.png")
                            check(self, ["convert", out, back])
                            out = back
                        self.assert_picture(out, whole.crop((x, y, x + cw, y + ch)))

    def test_scaling_against_pillow(self):
        from PIL import Image
        work = scratch("geometry_scale")
        hows = [(["--resize", "50%"], ("percent", 50)), (["--resize", "250%"], ("percent", 250)),
                (["--resize", "30x30"], ("fit", (30, 30))), (["--resize", "40x7!"], ("exact", (40, 7))),
                (["--thumbnail", "16"], ("thumbnail", 16)), (["--thumbnail", "1000"], ("thumbnail", 1000))]
        for source in SOURCES:
            whole = self.reference(work, source)
            for args, how in hows:
                with self.subTest(source=source, args=args):
                    out = os.path.join(work, "scaled.png")
                    check(self, ["convert", corpus(source), out] + args)
                    size = expected_size(whole.width, whole.height, how)
                    expected = whole if size == whole.size else whole.resize(size, Image.LANCZOS)
                    self.assert_picture(out, expected, exact=False)
            with self.subTest(source=source, args="crop then resize"):
                out = os.path.join(work, "both.png")
                check(self, ["convert", corpus(source), out, "--crop", "20x10+3+2", "--resize", "10x5!"])
                self.assert_picture(out, whole.crop((3, 2, 23, 12)).resize((10, 5), Image.LANCZOS), exact=False)

    def test_geometry_errors(self):
        work = scratch("geometry_errors")
        out = os.path.join(work, "out.png")
        cases = [(["--crop", "72x1+0+0"], 1, "the crop 72x1+0+0 reaches beyond the 71x45 picture"),
                 (["--crop", "1x1+71+0"], 1, "the crop 1x1+71+0 reaches beyond the 71x45 picture"),
                 (["--crop", "0x4+1+1"], 2, "--crop takes WxH+X+Y"),
                 (["--crop", "4x4-1+1"], 2, "--crop takes WxH+X+Y"),
                 (["--resize", "50"], 2, "--resize takes"),
                 (["--resize", "0%"], 2, "--resize takes"),
                 (["--thumbnail", "0"], 2, "--thumbnail takes"),
                 (["--resize", "5x5", "--thumbnail", "8"], 2, "--thumbnail takes")]
        for args, status, words in cases:
            with self.subTest(args=args):
                res = run(["convert", corpus("xvfb_d8_screen_z.xwd"), out] + args)
                self.assertEqual(res.returncode, status)
                self.assertIn(words, res.stderr.decode())
                self.assertEqual(leftovers(work, []), [])

    @unittest.skipIf(UNDER_WINE, "peak memory is measured natively")
    def test_large_dump_scaled_in_little_memory(self):
        work = scratch("geometry_memory")
        width = height = 4096
        header = xwd_files.x11_header(pixmap_format=2, pixmap_depth=24, pixmap_width=width, pixmap_height=height,
                                      bitmap_unit=32, bitmap_pad=32, bits_per_pixel=32, bytes_per_line=width * 4,
                                      visual_class=4, red_mask=0xFF0000, green_mask=0xFF00, blue_mask=0xFF,
                                      bits_per_rgb=8, colormap_entries=256, window_width=width, window_height=height)
        big = os.path.join(work, "big.xwd")
        row = bytes((x * 7) & 0xFF for x in range(width * 4))
        with open(big, "wb") as f:
            f.write(header)
            for y in range(height):
                f.write(row[y % 256:] + row[:y % 256])
        limit = (200 if SANITIZED else 32) * MiB
        for args in (["--thumbnail", "256"], ["--resize", "50%"], ["--crop", "1000x700+3000+3300"]):
            with self.subTest(args=args):
                out = os.path.join(work, "out.png")
                res, peak = run_with_peak_memory(["convert", big, out] + args)
                self.assertEqual(res.returncode, 0, res.stderr)
                self.assertLess(peak, limit)
                os.remove(out)


class PartialTest(ToolTestCase):
    def test_cut_dumps_give_the_rows_they_hold(self):
        work = scratch("geometry_partial")
        source = corpus("xvfb_d8_screen_z.xwd")
        data = read_bytes(source)
        header_size, = struct.unpack(">I", data[:4])
        ncolors, = struct.unpack(">I", data[76:80])
        bytes_per_line, = struct.unpack(">I", data[48:52])
        rows_at = header_size + 12 * ncolors
        whole = os.path.join(work, "whole.ppm")
        check(self, ["convert", source, whole])
        width, height, reference = read_ppm(whole)
        cases = [  # (cut, rows kept; None: refused as without the option)
            ("in the header", 60, None),
            ("in the colour map", header_size + 100, None),
            ("in the first row", rows_at + bytes_per_line // 2, None),
            ("after the first row", rows_at + bytes_per_line + 1, 1),
            ("in the middle", rows_at + bytes_per_line * 20 + 3, 20),
            ("before the last byte", len(data) - 1, height - 1),
        ]
        for case, cut, kept in cases:
            for kind in ["ppm", "png"]:
                with self.subTest(cut=case, kind=kind):
                    path = os.path.join(work, "cut.xwd")
                    with open(path, "wb") as f:
                        f.write(data[:cut])
                    out = os.path.join(work, "out." + kind)
                    plain = run(["convert", path, out])
                    self.assertEqual(plain.returncode, 1, "without --partial the refusal stays")
                    res = run(["convert", "--partial", path, out])
                    if kept is None:
                        self.assertEqual((res.returncode, res.stderr), (plain.returncode, plain.stderr))
                        self.assertFalse(os.path.exists(out))
                        continue
                    self.assertEqual(res.returncode, 0, res.stderr)
                    self.assertEqual(res.stderr.decode(), "xwdtool: %s: kept %d of %d rows; the rest are black "
                                     "(--partial)\n" % (path, kept, height))
                    w, h, rgb = read_picture(out)[:3] if kind == "png" else read_ppm(out)
                    self.assertEqual((w, h), (width, height))
                    row = width * 3
                    self.assertEqual(rgb[:kept * row], reference[:kept * row])
                    self.assertEqual(rgb[kept * row:], bytes(len(rgb) - kept * row))
                    os.remove(out)

    def test_missing_rows_take_the_palettes_darkest_colour(self):
        """Neither the first nor the last entry: the darkest, wherever it is
        in the colour map, at each depth of palette rows."""
        work = scratch("geometry_partial_darkest")
        width, height, kept = 12, 6, 2
        cases = [  # (depth, colour map; the darkest entry is at `darkest`)
            (8, [(255, 255, 255)] + [(200, 180 - i % 50, 90 + i % 100) for i in range(1, 255)] + [(120, 120, 120)],
             None),
            (4, [(250, 250, 250), (90, 80, 70), (30, 20, 40), (60, 60, 60)] + [(100 + i, 110, 120) for i in range(11)]
             + [(140, 140, 140)], 2),
            (1, [(220, 220, 220), (10, 200, 10)], 1),
        ]
        for depth, palette, darkest in cases:
            if darkest is None:
                darkest = 137
                palette[darkest] = (40, 5, 20)
            with self.subTest(depth=depth):
                row_bytes = (width * depth + 7) // 8
                rows = b"".join(pack_indices([(x + y) % len(palette) for x in range(width)], depth, row_bytes)
                                for y in range(height))
                data = x11_header(width, height, depth, depth, row_bytes, len(palette)) + colour_map(palette) + rows
                path = os.path.join(work, "cut%d.xwd" % depth)
                with open(path, "wb") as f:
                    f.write(data[:len(data) - len(rows) + kept * row_bytes + 1])
                out = os.path.join(work, "out%d.ppm" % depth)
                res = run(["convert", "--partial", path, out])
                self.assertEqual(res.returncode, 0, res.stderr)
                rgb = read_ppm(out)[2]
                self.assertEqual(rgb[kept * width * 3:], bytes(palette[darkest]) * (width * (height - kept)))

    def test_partial_needs_a_share_of_the_rows(self):
        """A dump that holds fewer than 1 in 256 of its rows is refused: the
        picture written is at most 256 times what the rows held give, not
        the gigabytes a few bytes can announce."""
        work = scratch("geometry_partial_share")
        width = 3
        cases = [  # (rows announced, rows held, kept or None)
            (4096, 16, 16), (4096, 15, None), (4097, 16, None), (256, 1, 1), (16777261, 600, None)]
        for height, held, kept in cases:
            with self.subTest(height=height, held=held):
                data = x11_header(width, height, 8, 8, width, 2, visual_class=0) + colour_map([(0, 0, 0), (9, 9, 9)])
                path = os.path.join(work, "tall.xwd")
                with open(path, "wb") as f:
                    f.write(data + bytes([1]) * (width * held + 2))
                out = os.path.join(work, "out.ppm")
                plain = run(["convert", path, out])
                res, peak = run_with_peak_memory(["convert", "--partial", path, out])
                if kept is None:
                    self.assertEqual(res.returncode, 1)
                    self.assertEqual(res.stderr.decode(), plain.stderr.decode().rstrip("\n") +
                                     "; --partial keeps no dump that holds fewer than 1 in 256 of its rows (it holds "
                                     "%d of %d)\n" % (held, height))
                    self.assertEqual(leftovers(work, ["tall.xwd"]), [])
                else:
                    self.assertEqual(res.returncode, 0, res.stderr)
                    self.assertEqual(read_ppm(out)[:2], (width, height))
                    os.remove(out)
                if not UNDER_WINE:
                    self.assertLess(peak, (200 if SANITIZED else 32) * MiB)

    def test_partial_in_batch(self):
        work = scratch("geometry_partial_batch")
        data = read_bytes(corpus("xvfb_d8_screen_z.xwd"))
        cut = os.path.join(work, "cut.xwd")
        with open(cut, "wb") as f:
            f.write(data[:len(data) // 2 + 700])
        out = os.path.join(work, "out")
        res = run(["convert", "--partial", cut, corpus("np_few.xwd"), "-d", out, "--to", "png"])
        self.assertEqual(res.returncode, 0, res.stderr)
        self.assertIn("2 converted, 0 failed, 2 total", res.stdout.decode())
        self.assertIn("kept", res.stderr.decode())
        self.assertEqual(sorted(os.listdir(out)), ["cut.png", "np_few.png"])


if __name__ == "__main__":
    tool_harness.main()
