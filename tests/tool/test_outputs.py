"""What each output kind stores, checked with an independent reader (Pillow
for PNG and BMP) against the tool's own PPM of the same file: PNG as the
smallest kind that holds the picture's colours (greyscale at the least depth
whose levels hold its greys, else indexed at the least depth with room for
its colours, the most frequent first, else RGB); BMP top row first; --to pnm
as netpbm would choose; PNG levels; the peak memory of streamed outputs
(the PNG encoder's filters and strips: test_png.py)."""
import os
import random
import struct
import unittest
import zlib

import tool_harness
from tool_harness import (LAUNCHER, SANITIZED, ToolTestCase, check, colour_map, corpus, pack_indices, png_header,
                          read_bytes, read_picture, read_ppm, run, run_with_peak_memory, sample_picture, scratch,
                          write_ppm, x11_grey8_file, x11_header)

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
    header = x11_header(width, height, 24, 32, width * 4, 0, visual_class=4, byte_order=0, bit_order=0, unit=32,
                        pad=32, red_mask=0xFF0000, green_mask=0xFF00, blue_mask=0xFF)
    return bytes(header) + rows


def truecolour_pixels(width, height, pixels):
    """A depth-24 TrueColor dump of `pixels`, (r, g, b) for each, rows top first."""
    header = x11_header(width, height, 24, 32, width * 4, 0, visual_class=4, byte_order=0, bit_order=0, unit=32,
                        pad=32, red_mask=0xFF0000, green_mask=0xFF00, blue_mask=0xFF)
    return bytes(header) + b"".join(bytes((b, g, r, 0)) for r, g, b in pixels)


def write_truecolour(path, width, height, rows):
    """A depth-24 TrueColor dump of `rows` (an iterable of width x 3 bytes of RGB), written as they come
    (the suite's own memory stays small: the peak memory test counts it)."""
    header = x11_header(width, height, 24, 32, width * 4, 0, visual_class=4, byte_order=0, bit_order=0, unit=32,
                        pad=32, red_mask=0xFF0000, green_mask=0xFF00, blue_mask=0xFF)
    with open(path, "wb") as f:
        f.write(bytes(header))
        row = bytearray(width * 4)
        for rgb in rows:
            row[0::4], row[1::4], row[2::4] = rgb[2::3], rgb[1::3], rgb[0::3]
            f.write(row)
    return path


def write_grey8(path, width, height, rows):
    """An 8-bit PseudoColor dump of the grey ramp with `rows` of grey levels, written as they come."""
    with open(path, "wb") as f:
        f.write(x11_header(width, height, 8, 8, width, 256) + colour_map(grey_ramp(8)))
        for row in rows:
            f.write(row)
    return path


def png_chunks(path):
    """{chunk type: [payload, ...]} of a PNG file, in file order, with the chunk CRCs checked."""
    data = read_bytes(path)
    at, chunks = 8, {}
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        payload = data[at + 8:at + 8 + length]
        crc, = struct.unpack(">I", data[at + 8 + length:at + 12 + length])
        if zlib.crc32(kind + payload) != crc:
            raise AssertionError("%s: bad CRC in %s" % (path, kind))
        chunks.setdefault(kind.decode(), []).append(payload)
        at += 12 + length
    return chunks


def stored_blocks(stream):
    """The lengths of the blocks of a zlib stream made of stored blocks only (None if any is not)."""
    at, lengths = 2, []
    while True:
        head = stream[at]
        if head & 6 != 0:  # BTYPE: not stored
            return None
        length, inverse = struct.unpack("<HH", stream[at + 1:at + 5])
        if length ^ inverse != 0xFFFF:
            return None
        lengths.append(length)
        at += 5 + length
        if head & 1:  # BFINAL
            return lengths if at + 4 == len(stream) else None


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

    def test_palette_most_frequent_first(self):
        """The PLTE of an indexed PNG holds the colours the picture uses, the most frequent first and then
        by frequency, colours used as often in the order of their values: from a palette dump (also one
        whose colour map holds a colour twice), a true-colour dump and a picture in memory."""
        work = scratch("outputs_plte")
        # pixels of each colour: 40, 3, 3, 90, 1, 24 (VIVID[1] and VIVID[2] tie: by colour, 20,90,220 first)
        counts = [40, 3, 3, 90, 1, 24]
        picture = [i for i, n in enumerate(counts) for _ in range(n)]
        random.Random(7).shuffle(picture)
        expected = sorted(range(len(counts)), key=lambda i: (-counts[i], VIVID[i]))
        plte = bytes(c for i in expected for c in VIVID[i])
        width, height = 23, 7
        row_bytes = ((width * 4 + 31) // 32) * 4

        def palette_file(entries, index_of):
            """`index_of(colour, k)`: the index of the k-th pixel of that colour."""
            seen = [0] * len(counts)
            indices = []
            for i in picture:
                indices.append(index_of(i, seen[i]))
                seen[i] += 1
            rows = b"".join(pack_indices(indices[y * width:(y + 1) * width], 4, row_bytes) for y in range(height))
            return x11_header(width, height, 4, 4, row_bytes, len(entries), visual_class=3, unit=32, pad=32) + \
                colour_map(entries) + rows

        # index 6 holds the colour of index 3, and every other pixel of it uses index 6
        doubled = VIVID[:6] + [VIVID[3]]
        cases = [
            ("palette", palette_file(VIVID[:6], lambda i, k: i)),
            ("palette_reversed", palette_file(VIVID[:6][::-1], lambda i, k: 5 - i)),
            ("colour_twice_in_the_map", palette_file(doubled, lambda i, k: 6 if i == 3 and k % 2 else i)),
            ("truecolour", truecolour_pixels(width, height, [VIVID[i] for i in picture])),
        ]
        for name, data in cases:
            with self.subTest(case=name):
                src = os.path.join(work, name + ".xwd")
                with open(src, "wb") as f:
                    f.write(data)
                png = os.path.join(work, name + ".png")
                check(self, ["convert", src, png])
                self.assertEqual(png_chunks(png)["PLTE"][0], plte)
                ppm = os.path.join(work, name + ".ppm")
                check(self, ["convert", src, ppm])
                self.assertEqual(read_picture(png)[:3], read_ppm(ppm))
                if name == "palette":
                    memory = os.path.join(work, "memory.png")  # the PPM read back into memory
                    check(self, ["convert", ppm, memory])
                    self.assertEqual(png_chunks(memory)["PLTE"][0], plte)

    def test_indexed_depth_is_the_least_that_holds_the_colours(self):
        """At each edge of PNG's indexed depths (2, 4, 16 and 256 colours, and one more), the least depth
        that holds the colours a picture uses: from palette rows, from 32-bit rows and from a picture in
        memory."""
        work = scratch("outputs_indexed_depth")
        width, height = 32, 9

        def colours(n):  # n colours, none grey
            return [(i, 255 - i, (i * 7 + 1) % 256) for i in range(n)]

        def pixels(n):
            return [colours(n)[(x + y * 5) % n] for y in range(height) for x in range(width)]

        for n, depth in [(2, 1), (3, 2), (4, 2), (5, 4), (16, 4), (17, 8), (256, 8)]:
            rgb = bytes(c for p in pixels(n) for c in p)
            row_bytes = width
            palette_rows = b"".join(bytes((x + y * 5) % n for x in range(width)) for y in range(height))
            sources = {
                "palette": x11_header(width, height, 8, 8, row_bytes, n) + colour_map(colours(n)) + palette_rows,
                "truecolour": truecolour_pixels(width, height, pixels(n)),
            }
            for route in ["palette", "truecolour", "memory"]:
                with self.subTest(colours=n, source=route):
                    src = os.path.join(work, "%s%d.%s" % (route, n, "ppm" if route == "memory" else "xwd"))
                    if route == "memory":
                        write_ppm(src, width, height, rgb)
                    else:
                        with open(src, "wb") as f:
                            f.write(sources[route])
                    png = os.path.join(work, "out.png")
                    check(self, ["convert", src, png])
                    self.assertEqual(smallest_png(rgb), (depth, PNG_INDEXED), "the case is what it says")
                    self.assertEqual(png_header(png), (depth, PNG_INDEXED))
                    self.assertEqual(read_picture(png)[:3], (width, height, rgb))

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
                self.assertEqual(png_header(png), header)
                self.assertEqual(read_picture(png)[:3], read_ppm(reference))
                pnm = os.path.join(work, "out.pnm")
                check(self, ["convert", src, pnm, "--orientation", "bottom-up"])
                self.assertEqual(read_bytes(pnm)[:2], magic)
                back = os.path.join(work, "back.ppm")
                check(self, ["convert", pnm, back])
                self.assertEqual(read_ppm(back), read_ppm(reference))

    def test_colours_counted_while_the_rows_are_held(self):
        """The colours of an XWD file are counted in the one load that writes it, its rows held until the
        last row or the 257th colour: 256 colours give an indexed PNG, a 257th on the last row or in the
        middle an RGB one, with every row in its place; grey 32-bit rows a grey PNG and a PGM, and a colour
        on their last row a PGM refused; cropped rows keep their pixels whether held or streamed."""
        work = scratch("outputs_held")
        width, height = 23, 24  # every colour of `many` at least twice
        many = [(i, 255 - i, i * 7 % 256) for i in range(256)]
        greys = [(v, v, v) for v in range(256)]

        def picture(colours, odd=None, at=None):
            pixels = [colours[i % len(colours)] for i in range(width * height)]
            if odd is not None:
                pixels[at if at is not None else -1] = odd
            return truecolour_pixels(width, height, pixels)

        crop = ["--crop", "10x4+3+2"]
        # (name, file bytes, extra options, the PNG's (bit depth, colour type) or None, PGM written)
        cases = [
            ("exact256", picture(many), [], (8, PNG_INDEXED), False),
            ("late257", picture(many, (1, 2, 3)), [], (8, PNG_RGB), False),
            ("middle257", picture(many, (1, 2, 3), at=12 * width + 4), [], (8, PNG_RGB), False),
            ("grey256", picture(greys), [], (8, PNG_GREY), True),
            ("grey_then_colour", picture(greys, (9, 9, 10)), [], (8, PNG_RGB), False),
            ("few_cropped", picture(VIVID[:5]), crop, None, False),
            ("late257_cropped", picture(many, (1, 2, 3)), crop, None, False),
            ("palette_cropped", palette_dump(8, VIVID * 32), crop, None, False),
        ]
        for name, data, options, png_kind, pgm in cases:
            with self.subTest(case=name):
                src = os.path.join(work, name + ".xwd")
                with open(src, "wb") as f:
                    f.write(data)
                ppm = os.path.join(work, name + ".ppm")
                check(self, ["convert", src, ppm] + options)
                reference = read_ppm(ppm)
                png = os.path.join(work, name + ".png")
                check(self, ["convert", src, png] + options)
                self.assertEqual(read_picture(png)[:3], reference, "PNG pixels")
                if png_kind is not None:
                    self.assertEqual(smallest_png(reference[2]), png_kind, "the case is what it says")
                    self.assertEqual(png_header(png), png_kind)
                out = os.path.join(work, name + ".pgm")
                res = run(["convert", src, out] + options)
                if pgm:
                    self.assertEqual((res.returncode, res.stderr), (0, b""))
                    self.assertEqual(read_bytes(out)[:2], b"P5")
                    self.assertEqual(read_picture(out)[:3], reference, "PGM pixels")
                elif name.startswith("grey"):
                    self.assertEqual(res.returncode, 1)
                    self.assertIn("the picture has colours: a PGM file holds grey levels only", res.stderr.decode())
                    self.assertFalse(os.path.exists(out))

    def test_png_levels(self):
        work = scratch("outputs_levels")
        src = corpus("xvfb_d24_screen_z.xwd")
        reference = os.path.join(work, "reference.ppm")
        check(self, ["convert", src, reference])
        sizes = {}
        for level in range(10):
            with self.subTest(level=level):
                out = os.path.join(work, "l%d.png" % level)
                check(self, ["convert", src, out, "--png-level", str(level)])
                self.assertEqual(read_picture(out)[:3], read_ppm(reference))
                sizes[level] = os.path.getsize(out)
        default = os.path.join(work, "default.png")
        check(self, ["convert", src, default])
        self.assertEqual(read_bytes(default), read_bytes(os.path.join(work, "l7.png")), "the default level is 7")
        self.assertGreater(sizes[0], 3 * sizes[1], "level 0 stores")
        self.assertEqual(stored_blocks(b"".join(png_chunks(os.path.join(work, "l0.png"))["IDAT"])) is None, False)
        self.assertGreaterEqual(sizes[1], sizes[9])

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

    def test_png_keeps_the_window(self):
        """A PNG of a dump carries its window name (tEXt Title, or iTXt for
        UTF-8 beyond ASCII) and its geometry (tEXt "XWD window"), as Pillow
        reads them."""
        from PIL import Image
        work = scratch("outputs_window")
        cases = [(b"xterm", "xterm", "tEXt"), (b"a name with spaces", "a name with spaces", "tEXt"),
                 ("Fen\u00eatre \u2014 \u65e5\u672c".encode("utf-8"), "Fen\u00eatre \u2014 \u65e5\u672c", "iTXt"),
                 (b"caf\xe9 au lait", "caf\u00e9 au lait", "tEXt")]  # not UTF-8: taken as Latin-1
        for raw, shown, chunk in cases:
            with self.subTest(name=raw):
                dump = x11_grey8_file(6, 3, lambda x, y: x * 40)
                header = x11_header(6, 3, 8, 8, 6, 256, name=raw, window_x=-12, window_y=30, window_bdrwidth=3)
                path = os.path.join(work, "named.xwd")
                with open(path, "wb") as f:
                    f.write(header + dump[101:])
                out = os.path.join(work, "named.png")
                check(self, ["convert", path, out])
                with Image.open(out) as png:
                    png.load()
                    self.assertEqual(png.text.get("Title"), shown)
                    self.assertEqual(png.text.get("XWD window"), "6x3-12+30 border 3")
                data = read_bytes(out)
                self.assertIn(chunk.encode() + b"Title\0", data)
        # an X10 header's window, and the first 4096 bytes of a long name
        long_name = x11_header(6, 3, 8, 8, 6, 256, name=b"n" * 5000)
        cases = [(corpus("cr_x10_z8.xwd"), None, "x10", "53x31+0+0 border 0"),
                 (os.path.join(work, "long.xwd"), long_name + x11_grey8_file(6, 3, lambda x, y: x)[101:], "n" * 4096,
                  "6x3+0+0 border 0")]
        for path, data, title, geometry in cases:
            with self.subTest(source=os.path.basename(path)):
                if data is not None:
                    with open(path, "wb") as f:
                        f.write(data)
                out = os.path.join(work, "window.png")
                check(self, ["convert", path, out])
                with Image.open(out) as png:
                    png.load()
                    self.assertEqual((png.text.get("Title"), png.text.get("XWD window")), (title, geometry))

    def test_to_names_the_kind_of_a_named_output(self):
        work = scratch("outputs_to")
        out = os.path.join(work, "picture.out")
        check(self, ["convert", corpus("np_few.xwd"), out, "--to", "png"])
        self.assertEqual(read_bytes(out)[:8], b"\x89PNG\r\n\x1a\n")


@unittest.skipIf(LAUNCHER or SANITIZED, "the native tool's own peak memory")
class StreamedMemoryTest(ToolTestCase):
    def test_streamed_outputs_do_not_hold_the_picture(self):
        """A 4096 x 2048 true-colour dump is 32 MiB of rows; converting it to any streamed kind stays far
        below what holding its picture would take: PNG holds a strip and its deflated form for each
        thread that compresses, and the rows of a picture of few colours as a byte a pixel while it
        counts them."""
        work = scratch("outputs_memory_peak")
        width, height = 4096, 2048
        header = x11_header(width, height, 24, 32, width * 4, 0, visual_class=4, byte_order=0, bit_order=0,
                            unit=32, pad=32, red_mask=0xFF0000, green_mask=0xFF00, blue_mask=0xFF)
        row = bytes((x * 7 + (x >> 4)) & 0xFF for x in range(width * 4))
        src = os.path.join(work, "wide.xwd")
        with open(src, "wb") as f:
            f.write(bytes(header))
            for y in range(height):
                f.write(row[y % 64:] + row[:y % 64])
        # stored strips: each is held twice
        noise = write_truecolour(os.path.join(work, "noise.xwd"), width, 1024, (os.urandom(width * 3) for _ in range(1024)))
        # six colours: the rows are held while they are counted, a byte a pixel (8 MiB)
        bands = [bytes(c for x in range(width) for c in VIVID[(x // 64 + y // 32) % 6]) for y in range(64)]
        few = write_truecolour(os.path.join(work, "few.xwd"), width, height, (bands[y % 64] for y in range(height)))
        runs = [(src, kind, []) for kind in ["ppm", "pnm", "bmp", "png"]]
        runs += [(picture, "png", ["--jobs", jobs]) for picture in (src, noise, few) for jobs in ("1", "4")]
        for picture, kind, extra in runs:
            with self.subTest(source=os.path.basename(picture), output=kind, options=extra):
                out = os.path.join(work, "out." + kind)
                res, peak = run_with_peak_memory(["convert", picture, out] + extra)
                self.assertEqual(res.returncode, 0, res.stderr)
                threads = int(extra[1]) if extra else 0
                # without --jobs the processors bound the threads; with them, 3 MiB for each
                limit = 24 * MiB + 3 * MiB * threads if kind != "png" or extra else 32 * MiB + 3 * MiB * os.cpu_count()
                self.assertLess(peak, limit, "peak resident memory %.1f MiB" % (peak / MiB))
                os.remove(out)


if __name__ == "__main__":
    tool_harness.main()
