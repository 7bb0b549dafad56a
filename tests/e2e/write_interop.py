#!/usr/bin/python3
"""Files the module writes, read back by the XWD readers people use.

Each job converts a corpus source with `xwdtool convert SRC out.xwd --variant V
--bits B` from a host bitmap kept top-down and from one kept bottom-up (the
files must be identical), then reads the file with netpbm's xwdtopnm, with
ImageMagick, with xwud on a fresh Xvfb (screen dumped and the image rectangle
cut out) and with the module itself. The sources have few enough colours for
the depth, so every reader must give back the source's pixels exactly. X10
files are required of the module only; what netpbm and ImageMagick make of
them is shown in the table for information."""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pnm  # noqa: E402
from tool_runner import Tool  # noqa: E402
from xserver import VirtualScreen  # noqa: E402

# (variant, bits, source); "name@W" is the source cut to its first W columns, so
# that the written bitmap_pad (from the width: 53 gives 8, 50 gives 16, 52 gives
# 32) takes each of its values.
JOBS = [
    ("x11", 1, "src_bw.pbm"),
    ("x11", 1, "src_bw.pbm@52"),
    ("x11", 1, "src_bw.pbm@50"),
    ("x11", 4, "src_few.ppm"),
    ("x11", 4, "src_few.ppm@52"),
    ("x11", 4, "src_few.ppm@50"),
    ("x11", 8, "src_gray.pgm"),
    ("x11", 8, "src_gray.pgm@50"),
    ("x11", 8, "src_few.ppm"),
    ("x11", 16, "src_photo.ppm"),
    ("x11", 24, "src_photo.ppm"),
    ("x11", 32, "src_photo.ppm"),
    ("x11", 32, "src_photo.ppm@52"),
    ("x10", 1, "src_bw.pbm"),
    ("x10", 1, "src_bw.pbm@50"),
    ("x10", 4, "src_few.ppm"),
    ("x10", 4, "src_few.ppm@52"),
    ("x10", 8, "src_gray.pgm"),
    ("x10", 24, "src_gray.pgm"),
    ("x10", 24, "src_few.ppm"),
]
READERS = ["module", "netpbm", "imagemagick", "xwud"]
REQUIRED = {"x11": set(READERS), "x10": {"module"}}


def compare(image, source):
    if image is None:
        return "refused"
    if (image.width, image.height) != (source.width, source.height):
        return "size %dx%d" % (image.width, image.height)
    bad = sum(1 for i in range(0, len(source.rgb), 3) if image.rgb[i:i + 3] != source.rgb[i:i + 3])
    return "ok" if bad == 0 else "%d px off" % bad


def read_with_module(tool, path, work):
    out = os.path.join(work, "module_back.ppm")
    res = tool.run(["convert", path, out])
    return pnm.read_pnm(out) if res.returncode == 0 else None


def read_with_netpbm(path):
    res = subprocess.run(["xwdtopnm", path], capture_output=True)
    return pnm.parse_pnm(res.stdout) if res.returncode == 0 and res.stdout else None


def read_with_imagemagick(path, work):
    out = os.path.join(work, "im_back.ppm")
    if os.path.exists(out):
        os.remove(out)
    res = subprocess.run(["convert-im6.q16", path, out], capture_output=True)
    return pnm.read_pnm(out) if res.returncode == 0 and os.path.exists(out) else None


def read_with_xwud(path, source, timeout=8.0):
    """Shows the file with xwud at +0+0 on a fresh server and cuts its rectangle out of
    the screen dump; waits until the rectangle shows the source or the time is up."""
    with VirtualScreen(source.width + 40, source.height + 40, 24) as screen:
        proc = screen.launch(["xwud", "-in", path, "-noclick", "-geometry", "+0+0"])
        deadline = time.time() + timeout
        region = None
        while time.time() < deadline:
            time.sleep(0.1)
            if proc.poll() is not None:
                return None
            shot = subprocess.run(["xwdtopnm"], input=screen.dump(), capture_output=True)
            region = pnm.parse_pnm(shot.stdout).crop(0, 0, source.width, source.height)
            if region.rgb == source.rgb:
                break
        return region


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--corpus", required=True)
    ap.add_argument("--readers", default=",".join(READERS),
                    help="comma-separated subset of %s" % ",".join(READERS))
    args = ap.parse_args()
    readers = [r for r in READERS if r in args.readers.split(",")]
    tool = Tool(args.tool)
    faults = []
    rows = []
    work = tempfile.mkdtemp(prefix="e2e_interop_")
    try:
        for variant, bits, src_name in JOBS:
            src = os.path.join(args.corpus, src_name.split("@")[0])
            source = pnm.read_pnm(src)
            if "@" in src_name:
                source = source.crop(0, 0, int(src_name.split("@")[1]), source.height)
                src = os.path.join(work, "cut_%d.ppm" % source.width)
                pnm.write_ppm(src, source)
            label = "%s %2d-bit %s" % (variant.upper(), bits, src_name)
            written = {}
            for orientation in ("top-down", "bottom-up"):
                out = os.path.join(work, "%s_%d_%s.xwd" % (variant, bits, orientation))
                res = tool.run(["convert", src, out, "--variant", variant, "--bits", str(bits),
                                "--orientation", orientation])
                if res.returncode != 0:
                    faults.append("%s (%s): convert exit %d: %s" % (
                        label, orientation, res.returncode, res.stderr.decode().strip()))
                    continue
                with open(out, "rb") as f:
                    written[orientation] = (out, f.read())
            if len(written) != 2:
                rows.append((label, {r: "not written" for r in readers}))
                continue
            if written["top-down"][1] != written["bottom-up"][1]:
                faults.append("%s: the top-down and bottom-up bitmaps give different files" % label)
            cells = {}
            path = written["top-down"][0]
            for reader in readers:
                if reader == "xwud" and variant == "x10":
                    cells[reader] = "-"
                    continue
                if reader == "module":
                    image = read_with_module(tool, path, work)
                elif reader == "netpbm":
                    image = read_with_netpbm(path)
                elif reader == "imagemagick":
                    image = read_with_imagemagick(path, work)
                else:
                    image = read_with_xwud(path, source)
                result = compare(image, source)
                if reader in REQUIRED[variant]:
                    if result != "ok":
                        faults.append("%s read by %s: %s" % (label, reader, result))
                    cells[reader] = result
                else:
                    cells[reader] = "(%s)" % result
            if written["top-down"][1] != written["bottom-up"][1]:
                # the bottom-up file is checked too, by the module, so its fault is visible
                cells["module"] += " / bottom-up: %s" % compare(
                    read_with_module(tool, written["bottom-up"][0], work), source)
            rows.append((label, cells))
    finally:
        shutil.rmtree(work, ignore_errors=True)

    width = max(len(r[0]) for r in rows) + 2
    print("written by xwdtool".ljust(width) + "".join(r.ljust(14) for r in readers))
    for label, cells in rows:
        print(label.ljust(width) + "".join(cells.get(r, "").ljust(14) for r in readers))
    print("(cells in parentheses are for information; X10 is required of the module only)")
    if faults:
        print()
        for f in faults:
            print("FAIL  " + f)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
