#!/usr/bin/python3
"""Every corpus dump decodes to its reference and to a live independent decode; PNG and BMP outputs carry the same pixels.

Each `X.xwd` in the corpus is converted with `xwdtool convert X.xwd X.ppm` and
compared with `ref_X.ppm` (each channel within 2) and with the picture
xwd_decode.py, a decoder written from the format alone, makes of the file
now (exactly; it too must be within 2 of the reference). The references
have different origins (the source picture, netpbm, an earlier decode); the
live decode checks every one of them, X10 and 4-bit files included. The PNG and BMP outputs of
the same file are decoded by Pillow and must equal the PPM exactly; a PNG is
RGB only for a picture of more than 256 colours (greyscale or indexed
otherwise). The batch form of convert must write the same PPM bytes as the
single-file form."""
import argparse
import glob
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pnm  # noqa: E402
import xwd_decode  # noqa: E402
from picture_read import read_picture  # noqa: E402
from tool_runner import Tool  # noqa: E402

TOLERANCE = 2


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--corpus", required=True)
    args = ap.parse_args()
    tool = Tool(args.tool)
    faults = []
    work = tempfile.mkdtemp(prefix="e2e_decode_")
    try:
        inputs = sorted(glob.glob(os.path.join(args.corpus, "*.xwd")))
        if not inputs:
            faults.append("no fixtures in %s" % args.corpus)
        for src in inputs:
            stem = os.path.splitext(os.path.basename(src))[0]
            ref_path = os.path.join(args.corpus, "ref_" + stem + ".ppm")
            if not os.path.exists(ref_path):
                faults.append("%s: no reference ref_%s.ppm" % (stem, stem))
                continue
            ref = pnm.read_pnm(ref_path)
            outs = {}
            problem = None
            for ext in ("ppm", "png", "bmp"):
                out = os.path.join(work, "%s.%s" % (stem, ext))
                res = tool.run(["convert", src, out])
                if res.returncode != 0 or not os.path.exists(out):
                    problem = "convert to .%s: exit %d: %s" % (ext, res.returncode,
                                                               res.stderr.decode().strip())
                    break
                outs[ext] = out
            if problem is None:
                with open(outs["ppm"], "rb") as f:
                    raw = f.read()
                if not raw.startswith(b"P6\n%d %d\n255\n" % (ref.width, ref.height)):
                    problem = "PPM header %r, want P6 %dx%d maxval 255" % (raw[:20], ref.width, ref.height)
            if problem is None:
                got = pnm.parse_pnm(raw)
                worst = pnm.max_channel_difference(got, ref)
                if worst > TOLERANCE:
                    problem = "PPM differs from the reference by %d at (x, y, got, want) %r" % (
                        worst, pnm.first_difference(got, ref, TOLERANCE))
            if problem is None:
                try:
                    live = xwd_decode.decode_file(src)
                except xwd_decode.DecodeError as err:
                    live, problem = None, "xwd_decode cannot read it: %s" % err
                if live is not None and (live.width, live.height) != (ref.width, ref.height):
                    problem = "xwd_decode gives %dx%d" % (live.width, live.height)
                elif live is not None and pnm.max_channel_difference(live, ref) > TOLERANCE:
                    problem = "xwd_decode differs from the reference by %d at (x, y, got, want) %r" % (
                        pnm.max_channel_difference(live, ref), pnm.first_difference(live, ref, TOLERANCE))
                elif live is not None and live.rgb != got.rgb:
                    problem = "PPM differs from xwd_decode at (x, y, got, want) %r" % (
                        pnm.first_difference(got, live),)
            if problem is None:
                many = len(got.colours()) > 256
                want_mode = ("RGB",) if many else ("P", "L", "1")
                for ext in ("png", "bmp"):
                    other, mode = read_picture(outs[ext])
                    if ext == "png" and mode not in want_mode:
                        problem = "PNG of %s 256 colours is of mode %s" % ("more than" if many else "at most", mode)
                        break
                    if (other.width, other.height) != (got.width, got.height) or other.rgb != got.rgb:
                        problem = "%s pixels differ from the PPM: %r" % (
                            ext.upper(), pnm.first_difference(other, got) if
                            (other.width, other.height) == (got.width, got.height) else
                            (other.width, other.height))
                        break
            if problem:
                print("FAIL  %-32s %s" % (stem, problem))
                faults.append(stem)
            else:
                print("ok    %-32s %dx%d, worst channel difference %d, as xwd_decode" % (
                    stem, ref.width, ref.height, worst))

        batch_dir = os.path.join(work, "batch")
        os.makedirs(batch_dir)
        res = tool.run(["convert"] + inputs + ["-d", batch_dir, "--to", "ppm"])
        if res.returncode != 0:
            faults.append("batch convert: exit %d: %s" % (res.returncode, res.stderr.decode()))
            print("FAIL  batch convert exit %d" % res.returncode)
        else:
            differ = []
            for src in inputs:
                stem = os.path.splitext(os.path.basename(src))[0]
                single = os.path.join(work, stem + ".ppm")
                batch = os.path.join(batch_dir, stem + ".ppm")
                if not os.path.exists(single):
                    continue
                if not os.path.exists(batch) or open(batch, "rb").read() != open(single, "rb").read():
                    differ.append(stem)
            if differ:
                faults.append("batch output differs for %s" % differ)
                print("FAIL  batch convert output differs from single convert: %s" % differ)
            else:
                print("ok    batch convert of %d files writes the same PPM bytes" % len(inputs))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if faults:
        print("%d failure(s)" % len(faults))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
