"""The PNG encoder, read back by Pillow and by zlib: below the default level
each 8-bit row gets the filter of the sampled rule (a model of it here);
from the default level on, each band of rows keeps the rule's filters or
takes one of sub, up and Paeth for every row; palette rows and level 0
none; the bytes are the same whatever --jobs says, in IDAT chunks of one
size, also for pictures that end at and beside the end of a deflate strip;
strips that deflate cannot shrink are stored. (Chunk order, palettes and
kinds: test_outputs.py; the same bytes from the Windows tool:
tests/e2e/windows_equality.py.)"""
import os
import random
import struct
import unittest
import zlib

from test_outputs import PNG_GREY, PNG_INDEXED, PNG_RGB, png_chunks, stored_blocks, write_grey8, write_truecolour
import tool_harness
from tool_harness import ToolTestCase, check, corpus, png_header, read_bytes, read_picture, read_ppm, scratch


def row_filters(path):
    """The filter type of every row of an 8-bit PNG (grey or RGB)."""
    chunks = png_chunks(path)
    width, height, depth, colour_type = struct.unpack(">IIBB", chunks["IHDR"][0][:10])
    stride = 1 + width * {0: 1, 2: 3, 3: 1}[colour_type] * depth // 8
    raw = zlib.decompress(b"".join(chunks["IDAT"]))
    if len(raw) != stride * height:
        raise AssertionError("%s: %d bytes of rows, not %d" % (path, len(raw), stride * height))
    return [raw[y * stride] for y in range(height)]


def sampled_filter(row, above, bpp):
    """The filter the encoder's rule gives a row of 8-bit samples: up when it equals the row above, else
    the least sum of the residues' magnitudes (as signed bytes) over every fourth byte, ties to the lower
    filter."""
    if above is not None and row == above:
        return 2
    above = above if above is not None else bytes(len(row))
    sums = [0] * 5
    for i in range(0, len(row), 4):
        x, b = row[i], above[i]
        a, c = (row[i - bpp], above[i - bpp]) if i >= bpp else (0, 0)
        p = a + b - c
        pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
        paeth = a if pa <= pb and pa <= pc else b if pb <= pc else c
        for f, predicted in enumerate((0, a, b, (a + b) >> 1, paeth)):
            r = (x - predicted) & 0xFF
            sums[f] += r if r < 128 else 256 - r
    return min(range(5), key=lambda f: (sums[f], f))


def smooth_row(width, y, phase=0):
    """RGB of slowly changing samples, different in every row."""
    import math
    return bytes(int(127.5 + 120 * math.sin((x * (1 + c) + y * (3 - c) + phase) / 97.0)) for x in range(width)
                 for c in range(3))


class PngEncoderTest(ToolTestCase):
    def test_each_row_gets_the_filter_of_the_rule(self):
        """Below the default level (no filter trials), 8-bit rows get the filter of the sampled rule (one
        model of it here); at the default level a picture of one band keeps the rule's filters or takes
        one filter for every row; palette rows and level 0 get none. The pictures take each of the five
        filters somewhere."""
        work = scratch("outputs_filters")
        rng = random.Random(5)
        width = 61
        walk = [rng.randrange(256)]
        for _ in range(width * 3 * 40):
            walk.append(max(0, min(255, walk[-1] + rng.randrange(-9, 10))))
        textured = [bytes(walk[y * width:y * width + width * 3]) for y in range(40)]  # rows shifted along a walk
        repeated = [bytes(rng.randrange(256) for _ in range(width * 3))] * 8
        averaged = [bytes(rng.randrange(256) for _ in range(width * 3))]  # each sample near the mean of left and above
        for y in range(1, 30):
            row = bytearray(width * 3)
            for i in range(width * 3):
                left = row[i - 3] if i >= 3 else averaged[-1][i]
                row[i] = max(0, min(255, (left + averaged[-1][i]) // 2 + rng.randrange(-4, 5)))
            averaged.append(bytes(row))
        cases = [("smooth", [smooth_row(width, y) for y in range(40)]), ("textured", textured),
                 ("repeated_then_smooth", repeated + [smooth_row(width, y) for y in range(8)]),
                 ("averaged", averaged)]
        used = set()
        for name, rows in cases:
            with self.subTest(case=name):
                src = write_truecolour(os.path.join(work, name + ".xwd"), width, len(rows), rows)
                png = os.path.join(work, name + ".png")
                check(self, ["convert", src, png, "--png-level", "6"])
                self.assertEqual(png_header(png), (8, PNG_RGB))
                expected = [sampled_filter(r, rows[y - 1] if y else None, 3) for y, r in enumerate(rows)]
                self.assertEqual(row_filters(png), expected)
                used.update(expected)
                self.assertEqual(read_picture(png)[2], b"".join(rows))
                tried = os.path.join(work, name + "_tried.png")
                check(self, ["convert", src, tried])
                filters = row_filters(tried)
                self.assertIn(filters, [expected] + [[f] * len(rows) for f in (1, 2, 4)])
                self.assertEqual(read_picture(tried)[2], b"".join(rows))
                stored = os.path.join(work, name + "_0.png")
                check(self, ["convert", src, stored, "--png-level", "0"])
                self.assertEqual(set(row_filters(stored)), {0}, "level 0 stores the rows as they are")
        # one sample a pixel, 2x - 2y: left and above differ by as much either way
        rows = [bytes(128 + 2 * x - 2 * y for x in range(width)) for y in range(20)]
        grey = write_grey8(os.path.join(work, "grey.xwd"), width, len(rows), rows)
        png = os.path.join(work, "grey.png")
        check(self, ["convert", grey, png, "--png-level", "6"])
        self.assertEqual(png_header(png), (8, PNG_GREY))
        expected = [sampled_filter(r, rows[y - 1] if y else None, 1) for y, r in enumerate(rows)]
        self.assertEqual(row_filters(png), expected)
        self.assertEqual(read_picture(png)[2], b"".join(bytes((v, v, v)) for r in rows for v in r))
        used.update(expected)
        self.assertEqual(used, {0, 1, 2, 3, 4}, "the cases take every filter")
        indexed = os.path.join(work, "indexed.png")
        check(self, ["convert", corpus("np_few.xwd"), indexed])
        self.assertEqual(png_header(indexed)[1], PNG_INDEXED)
        chunks = png_chunks(indexed)
        width, height, depth = struct.unpack(">IIB", chunks["IHDR"][0][:9])
        stride = 1 + (width * depth + 7) // 8
        raw = zlib.decompress(b"".join(chunks["IDAT"]))
        self.assertEqual({raw[y * stride] for y in range(height)}, {0}, "palette indices are not filtered")

    def test_bands_of_rows_try_the_filters(self):
        """From the default level on, rows are filtered a band at a time (about 1 MiB of filtered bytes):
        each band keeps the rule's filters or takes one of sub, up and Paeth for every row, chosen by
        trial, so a picture of bands of different kinds takes different ways; each band's first row is
        filtered against the last row of the band before, so the pixels read back exactly."""
        work = scratch("outputs_bands")
        width = 1024
        band = (1 << 20) // (1 + width * 3)
        rng = random.Random(8)

        def rows():
            v = [rng.randrange(256) for _ in range(width * 3)]
            for y in range(3 * band + 17):
                kind = y // band
                if kind == 0:  # smooth along x + y: one filter for every row wins
                    yield smooth_row(width, y)
                elif kind == 1:  # a photograph's grain: each row's own filter
                    v = [max(0, min(255, p + rng.randrange(-6, 7))) for p in v]
                    yield bytes(v)
                else:  # a horizontal gradient that shifts by a pixel each row
                    yield bytes((3 * x + 5 * y + c * 40) & 0xFF for x in range(width) for c in range(3))
        src = write_truecolour(os.path.join(work, "bands.xwd"), width, 3 * band + 17, rows())
        ppm = os.path.join(work, "bands.ppm")
        check(self, ["convert", src, ppm])
        pixels = read_ppm(ppm)
        for level in ("7", "9"):
            with self.subTest(level=level):
                png = os.path.join(work, "bands_%s.png" % level)
                check(self, ["convert", src, png, "--png-level", level])
                self.assertTrue(read_picture(png)[:3] == pixels, "the pixels read back differ")
                filters = row_filters(png)
                ways = []
                for start in range(0, len(filters), band):
                    used = set(filters[start:start + band])
                    ways.append(next(iter(used)) if len(used) == 1 else "rule")
                self.assertTrue(all(w in ("rule", 1, 2, 4) for w in ways), ways)
                self.assertGreater(len(set(ways)), 1, "the bands took one way: %s" % ways)

    def test_bytes_do_not_depend_on_the_threads(self):
        """The deflate strips are cut by byte count: any --jobs gives the default's bytes, read by Pillow as
        the module's decode, in IDAT chunks of the same size (the last shorter). The pictures end one row
        short of, exactly at and one row past the end of a 1 MiB strip, and span several strips of
        noise (stored) and smooth rows (compressed)."""
        work = scratch("outputs_threads")

        def walk(seed, width, height):  # grey rows of a random walk
            rng, v = random.Random(seed), 128
            for _ in range(height):
                row = bytearray(width)
                for x in range(width):
                    v = max(0, min(255, v + rng.randrange(-3, 4)))
                    row[x] = v
                yield bytes(row)

        def noise_then_smooth():
            rng = random.Random(11)
            for y in range(500):
                yield rng.randbytes(4096 * 3) if y < 300 else smooth_row(4096, y)

        cases = [("strip_less_a_row", lambda p: write_grey8(p, 1023, 1023, walk(1, 1023, 1023))),
                 ("one_strip", lambda p: write_grey8(p, 1023, 1024, walk(1, 1023, 1024))),  # 1024 rows of 1024
                 ("strip_and_a_row", lambda p: write_grey8(p, 1023, 1025, walk(1, 1023, 1025))),
                 ("noise_then_smooth", lambda p: write_truecolour(p, 4096, 500, noise_then_smooth()))]
        for name, write in cases:
            with self.subTest(case=name):
                src = write(os.path.join(work, name + ".xwd"))
                ppm = os.path.join(work, name + ".ppm")
                check(self, ["convert", src, ppm])
                default = os.path.join(work, name + ".png")
                check(self, ["convert", src, default])
                self.assertEqual(read_picture(default)[:3], read_ppm(ppm))
                idat = [len(c) for c in png_chunks(default)["IDAT"]]
                self.assertTrue(all(n == idat[0] for n in idat[:-1]) and 0 < idat[-1] <= idat[0], idat)
                self.assertGreaterEqual(idat[0], 32 * 1024)
                for jobs in ["1", "2", "3", "8"]:
                    out = os.path.join(work, "%s_j%s.png" % (name, jobs))
                    check(self, ["convert", src, out, "--jobs", jobs])
                    self.assertEqual(read_bytes(out), read_bytes(default), "--jobs %s" % jobs)
                    os.remove(out)

    def test_strips_deflate_cannot_shrink_are_stored(self):
        """Noise is stored as it is, in stored blocks of at most 65535 bytes that end where the Adler-32
        sum begins, hardly larger than its rows."""
        work = scratch("outputs_stored")
        rng = random.Random(3)
        width, height = 2048, 600
        src = write_truecolour(os.path.join(work, "noise.xwd"), width, height,
                               (rng.randbytes(width * 3) for _ in range(height)))
        png = os.path.join(work, "noise.png")
        check(self, ["convert", src, png])
        ppm = os.path.join(work, "noise.ppm")
        check(self, ["convert", src, ppm])
        self.assertEqual(read_picture(png)[:3], read_ppm(ppm))
        stream = b"".join(png_chunks(png)["IDAT"])
        blocks = stored_blocks(stream)
        self.assertIsNotNone(blocks, "every block stored")
        self.assertEqual(sum(blocks), height * (1 + width * 3))
        self.assertLessEqual(max(blocks), 65535)
        self.assertEqual(struct.unpack(">I", stream[-4:])[0], zlib.adler32(zlib.decompress(stream)))


if __name__ == "__main__":
    tool_harness.main()
