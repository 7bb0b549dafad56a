#!/usr/bin/python3
"""The gallery's PNG reader and pixel comparison, against netpbm and ImageMagick.

Every PNG flavour the peers write (grey 1..16 bits, palette, RGB, grey+alpha,
RGBA, 8 and 16 bits) must decode to exactly the pixels that ImageMagick
reads from the same PNG, and the netpbm pipeline's PNG to the pixels of
xwdtopnm's own output. The comparison counts a channel within 2 as equal."""
import os
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(REPO, "scripts"))
sys.path.insert(0, HERE)
from demo_compare import compare_pictures  # noqa: E402
from demo_png import Picture, decode_png  # noqa: E402
from pnm_read import decode_pnm  # noqa: E402

IM = "convert-im6.q16"
# XWD samples for the netpbm pipeline; plain pictures for ImageMagick's PNG flavours.
SAMPLES = ["xvfb_d24_screen_z.xwd", "xvfb_d8_screen_z.xwd", "np_photo.xwd", "np_bw.xwd", "np_gray.xwd",
           "np_few.xwd", "cr_z4_msb.xwd"]
SOURCES = ["src_photo.ppm", "src_few.ppm", "src_gray.pgm", "src_bw.pbm"]

# ImageMagick options and output prefix -> a PNG flavour.
FLAVOURS = [
    ([], "png:"),
    ([], "png8:"),
    ([], "png24:"),
    ([], "png32:"),
    ([], "png48:"),
    ([], "png64:"),
    (["-colorspace", "Gray", "-depth", "1"], "png:"),
    (["-colorspace", "Gray", "-depth", "2"], "png:"),
    (["-colorspace", "Gray", "-depth", "4"], "png:"),
    (["-colorspace", "Gray", "-depth", "16"], "png:"),
    (["-colorspace", "Gray", "-alpha", "on", "-define", "png:color-type=4"], "png:"),
]


def run(cmd, data=None):
    proc = subprocess.run(cmd, input=data, capture_output=True, timeout=60)
    if proc.returncode != 0:
        raise AssertionError("%s: exit %d: %s" % (" ".join(cmd), proc.returncode,
                                                  proc.stderr.decode("utf-8", "replace")))
    return proc.stdout


def png_kind(data):
    _w, _h, depth, colour = struct.unpack(">IIBB", data[16:26])
    return colour, depth


def im_pixels(png_path):
    return decode_pnm(run([IM, png_path, "-depth", "16", "ppm:-"]))


def check_exact(label, got, want, faults):
    if (got.width, got.height) != (want.width, want.height) or got.rgb != want.rgb:
        diff = compare_pictures(want, got, tolerance=0)
        faults.append("%s: %s" % (label, diff.describe()))


def check_peer_pngs(work, faults):
    kinds = set()
    for name in SAMPLES:
        xwd = os.path.join(REPO, "samples", name)
        try:
            pnm = run(["xwdtopnm", xwd])
            png = run(["pnmtopng"], pnm)
            kinds.add(png_kind(png))
            check_exact("%s via pnmtopng" % name, decode_png(png), decode_pnm(pnm), faults)
        except (AssertionError, ValueError) as err:
            faults.append("%s via pnmtopng: %s" % (name, err))
    for name in SOURCES:
        source = os.path.join(REPO, "tests", "fixtures", "corpus", name)
        for i, (options, prefix) in enumerate(FLAVOURS):
            out = os.path.join(work, "%s.%d.png" % (name, i))
            label = "%s via %s %s" % (name, " ".join(options), prefix)
            try:
                run([IM, source] + options + [prefix + out])
                with open(out, "rb") as f:
                    data = f.read()
                kinds.add(png_kind(data))
                check_exact(label, decode_png(data), im_pixels(out), faults)
            except (AssertionError, ValueError) as err:
                faults.append("%s: %s" % (label, err))
    colours = {c for c, _ in kinds}
    depths = {d for _, d in kinds}
    if not {0, 2, 3, 4, 6} <= colours or not {1, 2, 4, 8, 16} <= depths:
        faults.append("PNG flavours met: colour types %s, depths %s; the cases no longer cover them all"
                      % (sorted(colours), sorted(depths)))


def check_comparison(faults):
    base = Picture(2, 1, bytes([10, 20, 30, 200, 100, 0]))
    cases = [
        ("identical", Picture(2, 1, base.rgb), True, 0),
        ("off by 2 in one channel", Picture(2, 1, bytes([12, 20, 30, 200, 100, 0])), True, 0),
        ("off by 2 in all channels", Picture(2, 1, bytes([8, 22, 28, 202, 98, 2])), True, 0),
        ("off by 3", Picture(2, 1, bytes([10, 20, 30, 200, 103, 0])), False, 1),
        ("both pixels off", Picture(2, 1, bytes([0, 20, 30, 255, 100, 0])), False, 2),
        ("other size", Picture(1, 2, base.rgb), False, 0),
    ]
    for label, other, same, pixels in cases:
        diff = compare_pictures(base, other)
        if diff.same != same or diff.pixels != pixels:
            faults.append("compare %s: same=%s pixels=%d (%s), want same=%s pixels=%d"
                          % (label, diff.same, diff.pixels, diff.describe(), same, pixels))
    bad = [b"not a png", b"\x89PNG\r\n\x1a\n" + b"\0\0\0\x0dIHDR" + b"\0" * 17]
    for data in bad:
        try:
            decode_png(data)
            faults.append("decode_png accepted %r" % data[:20])
        except ValueError:
            pass


def main():
    faults = []
    check_comparison(faults)
    with tempfile.TemporaryDirectory(prefix="demo_png_") as work:
        check_peer_pngs(work, faults)
    for fault in faults:
        print("FAIL: " + fault)
    if faults:
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
