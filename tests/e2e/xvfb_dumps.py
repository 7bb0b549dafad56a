#!/usr/bin/python3
"""Fresh X server dumps made now: the XYPixmap dump decodes to exactly the ZPixmap's pixels.

For each screen (depths 8, 15, 16, 24, an 8-bit TrueColor screen, and a
multi-visual composite) the same steady scene is dumped with `xwd -root` and
`xwd -root -xy`. Both decodes must be byte-identical PPMs, the Z decode must
agree with netpbm's (within 2 per channel), and `info` must describe both.
With --also-tool (the sanitizer build) every decode is repeated by that tool
and must give the same bytes."""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pnm  # noqa: E402
from expected_info import expected_info_lines  # noqa: E402
from screen_scene import draw_sample_scene  # noqa: E402
from tool_runner import Tool  # noqa: E402
from xserver import VirtualScreen, image_bytes  # noqa: E402
from xwd_header import parse_header  # noqa: E402

# (name, width, height, depth, Xvfb -cc class or None, composite). Widths that are
# no multiple of 32 leave padding at the end of every row and plane row.
SCREENS = [
    ("d8", 203, 150, 8, None, False),
    ("d8_truecolor", 200, 150, 8, 4, False),
    ("d15", 205, 151, 15, None, False),
    ("d16", 197, 150, 16, None, False),
    ("d24", 201, 149, 24, None, False),
    ("d16_composite", 210, 150, 16, None, True),
]


def dump_screen(width, height, depth, visual_class, composite, corpus):
    """(Z dump, XY dump) of one steady scene."""
    with VirtualScreen(width, height, depth, visual_class) as screen:
        draw_sample_scene(screen, corpus, pseudo_colour=(depth == 8 and visual_class is None))
        if composite:
            # A DirectColor picture gets a window of its own visual: xwd -root then
            # writes a depth-24 composite of every visual on the screen.
            screen.launch(["xwud", "-in", os.path.join(corpus, "np_few_direct.xwd"),
                           "-noclick", "-geometry", "+130+80"])
        for _ in range(3):
            z = screen.settle()
            xy = screen.dump(xy=True)
            if image_bytes(screen.dump()) == image_bytes(z):
                return z, xy
        raise RuntimeError("screen kept changing while being dumped")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--corpus", required=True)
    ap.add_argument("--also-tool")
    args = ap.parse_args()
    tool = Tool(args.tool)
    also = Tool(args.also_tool) if args.also_tool else None
    faults = []
    work = tempfile.mkdtemp(prefix="e2e_xvfb_")
    try:
        for name, width, height, depth, cc, composite in SCREENS:
            z, xy = dump_screen(width, height, depth, cc, composite, args.corpus)
            hz, hxy = parse_header(z), parse_header(xy)
            kind = "%dx%d, Z depth %d bpp %d class %d / XY depth %d" % (
                hz["pixmap_width"], hz["pixmap_height"], hz["pixmap_depth"], hz["bits_per_pixel"],
                hz["visual_class"], hxy["pixmap_depth"])
            problems = []
            if hz["pixmap_format"] != 2 or hxy["pixmap_format"] != 1:
                problems.append("formats %d and %d, want ZPixmap and XYPixmap"
                                % (hz["pixmap_format"], hxy["pixmap_format"]))
            if composite != (hz["pixmap_depth"] == 24 and depth != 24):
                problems.append("composite expected" if composite else "unexpected composite")
            decoded = {}
            for form, data in (("z", z), ("xy", xy)):
                src = os.path.join(work, "%s_%s.xwd" % (name, form))
                out = os.path.join(work, "%s_%s.ppm" % (name, form))
                with open(src, "wb") as f:
                    f.write(data)
                res = tool.run(["info", src])
                if res.stdout.decode().splitlines()[1:7] != expected_info_lines(data):
                    problems.append("info on the %s dump: %r" % (form, res.stdout.decode()[:200]))
                res = tool.run(["convert", src, out])
                if res.returncode != 0:
                    problems.append("convert %s: exit %d: %s" % (form, res.returncode, res.stderr.decode().strip()))
                    continue
                with open(out, "rb") as f:
                    decoded[form] = f.read()
                if also is not None:
                    res = also.run(["convert", src, out])
                    with open(out, "rb") as f:
                        if res.returncode != 0 or f.read() != decoded[form]:
                            problems.append("%s decodes the %s dump differently (exit %d): %s" % (
                                also.name, form, res.returncode, res.stderr.decode()[-400:]))
            if len(decoded) == 2:
                if decoded["z"] != decoded["xy"]:
                    a, b = pnm.parse_pnm(decoded["z"]), pnm.parse_pnm(decoded["xy"])
                    problems.append("XY decode differs from Z decode; first (x, y, Z, XY): %r"
                                    % (pnm.first_difference(a, b),))
                netpbm = subprocess.run(["xwdtopnm"], input=z, capture_output=True)
                if netpbm.returncode != 0:
                    problems.append("xwdtopnm refused the Z dump: %s" % netpbm.stderr.decode())
                else:
                    ours, theirs = pnm.parse_pnm(decoded["z"]), pnm.parse_pnm(netpbm.stdout)
                    worst = pnm.max_channel_difference(ours, theirs)
                    if worst > 2:
                        problems.append("Z decode differs from netpbm's by %d at %r"
                                        % (worst, pnm.first_difference(ours, theirs, 2)))
                    if len(ours.colours()) < 8:
                        problems.append("scene has only %d colours: nothing was drawn?" % len(ours.colours()))
            if problems:
                faults.append(name)
                for p in problems:
                    print("FAIL  %-14s %s" % (name, p))
            else:
                print("ok    %-14s %s: XY == Z, %d colours" % (name, kind, len(pnm.parse_pnm(decoded["z"]).colours())))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if faults:
        print("%d screen(s) failed: %s" % (len(faults), faults))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
