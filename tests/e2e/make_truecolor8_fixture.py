#!/usr/bin/python3
"""Regenerates the 8-bit TrueColor screen dumps in tests/fixtures/corpus.

Run by hand (needs Xvfb, x11-apps, xterm, netpbm); not part of the suites.
Writes xvfb_d8tc_screen_{z,xy}.xwd and their references. The reference is
netpbm's decode of the Z dump; it is checked here against the same scene on a
depth-24 server: away from the dithered photo every pixel must be the depth-24
colour rounded to the 3-3-2 bits of the visual."""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pnm  # noqa: E402
from screen_scene import draw_sample_scene  # noqa: E402
from xserver import VirtualScreen, image_bytes  # noqa: E402
from xwd_header import parse_header  # noqa: E402

CORPUS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "corpus")
W, H = 200, 150


def netpbm_decode(dump):
    res = subprocess.run(["xwdtopnm"], input=dump, capture_output=True, check=True)
    return pnm.parse_pnm(res.stdout)


def scene_dumps(depth, visual_class):
    with VirtualScreen(W, H, depth, visual_class) as screen:
        draw_sample_scene(screen, CORPUS)
        z = screen.settle()
        xy = screen.dump(xy=True)
        again = screen.dump()
    if image_bytes(z) != image_bytes(again):
        raise SystemExit("screen changed while dumping")
    return z, xy


def rounded(value, bits):
    top = (1 << bits) - 1
    level = (value * top + 127) // 255
    return level * 255 // top


def main():
    z8, xy8 = scene_dumps(8, 4)
    h = parse_header(z8)
    if (h["pixmap_depth"], h["visual_class"]) != (8, 4):
        raise SystemExit("not an 8-bit TrueColor dump: %r" % h)
    ref = netpbm_decode(z8)
    z24, _ = scene_dumps(24, None)
    deep = netpbm_decode(z24)
    photo_box = (70, 4, 53, 31)
    checked = bad = 0
    for y in range(H):
        for x in range(W):
            px, py, pw, ph = photo_box
            if px <= x < px + pw and py <= y < py + ph:
                continue
            r, g, b = deep.pixel(x, y)
            want = (rounded(r, 3), rounded(g, 3), rounded(b, 2))
            got = ref.pixel(x, y)
            checked += 1
            if any(abs(want[c] - got[c]) > 2 for c in range(3)):
                bad += 1
    print("pixels outside the photo: %d, off the rounded depth-24 colour: %d" % (checked, bad))
    if bad:
        raise SystemExit("netpbm's decode disagrees with the depth-24 scene")
    for name, dump in (("xvfb_d8tc_screen_z", z8), ("xvfb_d8tc_screen_xy", xy8)):
        with open(os.path.join(CORPUS, name + ".xwd"), "wb") as f:
            f.write(dump)
        pnm.write_ppm(os.path.join(CORPUS, "ref_" + name + ".ppm"), ref)
        print("wrote", name)


if __name__ == "__main__":
    main()
