#!/usr/bin/python3
"""DirectColor and depth-30 screen dumps decode as the independent decoder reads them.

The corpus holds Xvfb dumps of DirectColor screens at depths 8, 15, 16, 24
and 30 and of a depth-30 TrueColor screen, each as ZPixmap and XYPixmap
(made by make_direct_color_fixtures.py). Each is converted with
`xwdtool convert X.xwd X.ppm` and compared with xwd_decode's picture of the
same file, decoded now (each channel within 2); the stored reference must be
that picture too, and a screen's XY dump must convert to the very bytes of
its Z dump.

Small files built here cover what the screens do not: colour-map indices at
or past `ncolors`, a DirectColor file without a colour map, MSBFirst pixels,
XY planes in 16-bit units whose byte and bit orders differ, entries whose low
byte differs from their high one, a 30-bit pixel in three bytes' worth of
fields; and deep files of the colour-map classes (12-bit PseudoColor and
GrayScale screens existed), whose whole pixel value indexes the colour map,
or without one is a grey level, as do TrueColor and DirectColor pixels
without masks. Those with no way to colour their pixels (a colour class
without a colour map, TrueColor without masks or map) must be refused with
FLT_ERR_FORMAT, and xwd_decode refuses them too."""
import argparse
import os
import random
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir))
import pnm  # noqa: E402
import xwd_decode  # noqa: E402
import xwd_files  # noqa: E402
from tool_runner import Tool  # noqa: E402

TOLERANCE = 2
SCREENS = ["xvfb_d8dc_screen", "xvfb_d15dc_screen", "xvfb_d16dc_screen", "xvfb_d24dc_screen",
           "xvfb_d30_screen", "xvfb_d30dc_screen"]
STATIC_GRAY, GRAY_SCALE, STATIC_COLOR, PSEUDO_COLOR, TRUE_COLOR, DIRECT_COLOR = range(6)
LSB, MSB = 0, 1


def build_xwd(width, height, depth, visual, masks, cmap, pixels, xy=False, bpp=None,
              byte_order=LSB, unit=32, bit_order=LSB, pad=32):
    """An X11 dump of `pixels` (rows of values), ZPixmap or XYPixmap, with colour map `cmap`."""
    if xy:
        bpl = (width + pad - 1) // pad * pad // 8
        image = bytearray()
        order = "big" if byte_order == MSB else "little"
        for plane in range(depth):
            bit = depth - 1 - plane
            for row in pixels:
                line = bytearray()
                for start in range(0, bpl * 8, unit):
                    value = 0
                    for i in range(unit):
                        x = start + i
                        if x < width and (row[x] >> bit) & 1:
                            value |= 1 << (unit - 1 - i if bit_order == MSB else i)
                    line += value.to_bytes(unit // 8, order)
                image += line[:bpl]
        fmt, file_bpp = 1, 1
    else:
        file_bpp = bpp
        bpl = (width * bpp + pad - 1) // pad * pad // 8
        image = bytearray()
        for row in pixels:
            line = b"".join(v.to_bytes(bpp // 8, "big" if byte_order == MSB else "little") for v in row)
            image += line + bytes(bpl - len(line))
        fmt = 2
    return xwd_files.x11_file(image, cmap, b"crafted", pixmap_format=fmt, pixmap_depth=depth, pixmap_width=width,
                              pixmap_height=height, byte_order=byte_order, bitmap_unit=unit, bitmap_bit_order=bit_order,
                              bitmap_pad=pad, bits_per_pixel=file_bpp, bytes_per_line=bpl, visual_class=visual,
                              red_mask=masks[0], green_mask=masks[1], blue_mask=masks[2], bits_per_rgb=8,
                              colormap_entries=len(cmap), window_width=width, window_height=height)


def random_map(rng, n):
    # Low bytes unlike the high ones: a reader that takes the wrong byte shows it.
    return [tuple(rng.randrange(65536) for _ in range(3)) for _ in range(n)]


def random_pixels(rng, width, height, depth):
    top = (1 << depth) - 1
    rows = [[rng.randrange(top + 1) for _ in range(width)] for _ in range(height)]
    rows[0][0], rows[0][1] = 0, top  # the extremes: every field at 0 and at its largest index
    return rows


def crafted_cases():
    """(name, file bytes) of the small files, from one table of layouts."""
    rng = random.Random(20261223)
    m565, m555, m888 = (0xF800, 0x07E0, 0x001F), (0x7C00, 0x03E0, 0x001F), (0xFF0000, 0x00FF00, 0x0000FF)
    m101010 = (0x3FF00000, 0x000FFC00, 0x000003FF)
    m332 = (0x07, 0x38, 0xC0)  # the layout Xvfb gives an 8-bit DirectColor screen
    # name, width, height, depth, visual, masks, colour-map size, file layout
    table = [
        ("dc16_short_map_z", 23, 5, 16, DIRECT_COLOR, m565, 40, dict(bpp=16)),
        ("dc16_msb_z", 23, 5, 16, DIRECT_COLOR, m565, 64, dict(bpp=16, byte_order=MSB, bit_order=MSB)),
        ("dc15_short_map_xy_unit16", 37, 4, 15, DIRECT_COLOR, m555, 20,
         dict(xy=True, unit=16, byte_order=LSB, bit_order=MSB)),
        ("dc24_msb_xy", 41, 3, 24, DIRECT_COLOR, m888, 256,
         dict(xy=True, byte_order=MSB, bit_order=LSB, unit=32)),
        ("dc24_no_map_z", 19, 4, 24, DIRECT_COLOR, m888, 0, dict(bpp=32)),
        ("dc24_packed_short_map_z", 19, 4, 24, DIRECT_COLOR, m888, 100, dict(bpp=24, pad=8, unit=8)),
        ("dc8_short_map_z", 29, 4, 8, DIRECT_COLOR, m332, 5, dict(bpp=8)),
        ("dc8_xy", 29, 4, 8, DIRECT_COLOR, m332, 8, dict(xy=True)),
        ("dc30_short_map_z", 21, 4, 30, DIRECT_COLOR, m101010, 700, dict(bpp=32)),
        ("dc30_msb_xy", 21, 3, 30, DIRECT_COLOR, m101010, 1024, dict(xy=True, byte_order=MSB, bit_order=MSB)),
        ("tc30_msb_z", 21, 4, 30, TRUE_COLOR, m101010, 1024, dict(bpp=32, byte_order=MSB)),
        # The whole value indexes the map, past it black; grey levels without one.
        ("pc12_msb_z", 23, 5, 12, PSEUDO_COLOR, (0, 0, 0), 4096, dict(bpp=16, byte_order=MSB, bit_order=MSB)),
        ("pc12_short_map_z", 23, 5, 12, PSEUDO_COLOR, (0, 0, 0), 300, dict(bpp=16)),
        ("gs16_map_xy", 19, 3, 16, GRAY_SCALE, (0, 0, 0), 3000, dict(xy=True)),
        ("sc24_masks_ignored_z", 19, 4, 24, STATIC_COLOR, m888, 2000, dict(bpp=32)),
        ("gs12_no_map_z", 23, 5, 12, GRAY_SCALE, (0, 0, 0), 0, dict(bpp=16, byte_order=MSB)),
        ("sg10_no_map_xy_unit16", 21, 3, 10, STATIC_GRAY, (0, 0, 0), 0,
         dict(xy=True, unit=16, byte_order=LSB, bit_order=MSB)),
        ("tc16_no_masks_z", 23, 4, 16, TRUE_COLOR, (0, 0, 0), 500, dict(bpp=16)),
        ("dc24_no_masks_xy", 17, 3, 24, DIRECT_COLOR, (0, 0, 0), 256, dict(xy=True)),
    ]
    cases = []
    for name, w, h, depth, visual, masks, ncolors, layout in table:
        data = build_xwd(w, h, depth, visual, masks, random_map(rng, ncolors),
                         random_pixels(rng, w, h, depth), **layout)
        cases.append((name, data))
    return cases


class Suite:
    def __init__(self, tool, work):
        self.tool, self.work = tool, work
        self.faults = []

    def convert(self, src, stem):
        """The tool's PPM bytes of `src`, or None (the failure recorded)."""
        out = os.path.join(self.work, stem + ".ppm")
        res = self.tool.run(["convert", src, out])
        if res.returncode != 0 or not os.path.exists(out):
            self.fail(stem, "convert: exit %d: %s" % (res.returncode, res.stderr.decode().strip()))
            return None
        with open(out, "rb") as f:
            return f.read()

    def fail(self, stem, what):
        print("FAIL  %-28s %s" % (stem, what))
        self.faults.append(stem)

    def against_decoder(self, stem, path, raw, want):
        """Compares the tool's PPM bytes with the decoder's picture; True when they agree."""
        header = b"P6\n%d %d\n255\n" % (want.width, want.height)
        if not raw.startswith(header):
            self.fail(stem, "PPM header %r, want %r" % (raw[:20], header))
            return False
        got = pnm.parse_pnm(raw)
        worst = pnm.max_channel_difference(got, want)
        if worst > TOLERANCE:
            self.fail(stem, "differs from the independent decode by %d; first (x, y, tool, decoder) %r"
                      % (worst, pnm.first_difference(got, want, TOLERANCE)))
            return False
        print("ok    %-28s %dx%d, worst channel difference %d" % (stem, want.width, want.height, worst))
        return True


def check_screens(suite, corpus):
    for screen in SCREENS:
        raws = {}
        for form in ("z", "xy"):
            stem = "%s_%s" % (screen, form)
            path = os.path.join(corpus, stem + ".xwd")
            if not os.path.exists(path):
                suite.fail(stem, "not in the corpus")
                continue
            want = xwd_decode.decode_file(path)
            ref_path = os.path.join(corpus, "ref_%s.ppm" % stem)
            if not os.path.exists(ref_path) or pnm.read_pnm(ref_path).rgb != want.rgb:
                suite.fail(stem, "ref_%s.ppm is not the independent decode of the file" % stem)
            raw = suite.convert(path, stem)
            if raw is not None and suite.against_decoder(stem, path, raw, want):
                raws[form] = raw
        if len(raws) == 2:
            if raws["z"] != raws["xy"]:
                a, b = pnm.parse_pnm(raws["z"]), pnm.parse_pnm(raws["xy"])
                suite.fail(screen, "XY converts unlike Z; first (x, y, Z, XY) %r" % (pnm.first_difference(a, b),))
            else:
                print("ok    %-28s XY and Z convert to the same bytes" % screen)


# Deep files that give no way to colour their pixels.
REFUSED = [
    ("pc12_no_map_z", 12, PSEUDO_COLOR, (0, 0, 0), dict(bpp=16)),
    ("sc16_no_map_xy", 16, STATIC_COLOR, (0, 0, 0), dict(xy=True)),
    ("tc24_no_masks_no_map_z", 24, TRUE_COLOR, (0, 0, 0), dict(bpp=32)),
    ("dc16_no_masks_no_map_z", 16, DIRECT_COLOR, (0, 0, 0), dict(bpp=16)),
]


def check_refused(suite):
    rng = random.Random(7)
    for name, depth, visual, masks, layout in REFUSED:
        data = build_xwd(9, 2, depth, visual, masks, [], random_pixels(rng, 9, 2, depth), **layout)
        path = os.path.join(suite.work, name + ".xwd")
        with open(path, "wb") as f:
            f.write(data)
        out = os.path.join(suite.work, name + ".ppm")
        res = suite.tool.run(["convert", path, out])
        try:
            xwd_decode.decode(data)
            suite.fail(name, "xwd_decode reads it")
        except xwd_decode.DecodeError:
            pass
        if res.returncode != 1 or b"FLT_ERR_FORMAT" not in res.stderr or os.path.exists(out):
            suite.fail(name, "convert: exit %d, %r, output %s" % (
                res.returncode, res.stderr.decode().strip(), "written" if os.path.exists(out) else "none"))
        else:
            print("ok    %-28s refused: %s" % (name, res.stderr.decode().strip()))


def check_crafted(suite):
    for name, data in crafted_cases():
        path = os.path.join(suite.work, name + ".xwd")
        with open(path, "wb") as f:
            f.write(data)
        raw = suite.convert(path, name)
        if raw is not None:
            suite.against_decoder(name, path, raw, xwd_decode.decode(data))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--corpus", required=True)
    args = ap.parse_args()
    work = tempfile.mkdtemp(prefix="e2e_direct_color_")
    try:
        suite = Suite(Tool(args.tool), work)
        check_screens(suite, args.corpus)
        check_crafted(suite)
        check_refused(suite)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if suite.faults:
        print("%d failure(s)" % len(suite.faults))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
