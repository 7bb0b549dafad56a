#!/usr/bin/python3
"""`xwdtool info` on real dumps and on headers built to be awkward.

The expected lines come from the header bytes, worked out here without the
module: X11 reports pixmap_depth up to 8 bits and 32 above, X10 its planes;
image_size is the host-layout image, rows padded to 32-bit words, low 32 bits."""
import argparse
import glob
import json
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir))
from expected_info import expected_info_lines  # noqa: E402
from xwd_header import parse_header  # noqa: E402
from tool_runner import Tool  # noqa: E402
import xwd_files  # noqa: E402

FAULTS = []


def fault(what):
    print("FAIL  " + what)
    FAULTS.append(what)


def x11_header(**fields):
    base = dict(header_size=101, pixmap_format=2, pixmap_depth=8, pixmap_width=10, pixmap_height=10,
                bitmap_unit=32, bitmap_pad=32, bits_per_pixel=8, bytes_per_line=12, visual_class=3,
                bits_per_rgb=8, colormap_entries=256)
    base.update(fields)
    return xwd_files.x11_header(**base)


def x10_header(planes, width, height, ncolors=0):
    return xwd_files.x10_header(display_type=3, display_planes=planes, pixmap_format=1, pixmap_width=width,
                                pixmap_height=height, window_width=width & 0x7FFF, window_height=height & 0x7FFF,
                                window_ncolors=ncolors)


def crafted_files(work):
    """Headers a real file may have that are easy to get wrong: name, sizes beyond 32 bits, variant.
    The files hold the header alone (info describes them, then says they are short)."""
    name = b"Mozilla Firefox - " + b"a" * 181 + b"\0"      # header_size 300: low byte 44
    cases = {
        "long_window_name.xwd": x11_header(header_size=100 + len(name), pixmap_depth=24,
                                           bits_per_pixel=32, bytes_per_line=40) + name,
        "size_beyond_32_bits.xwd": x11_header(pixmap_depth=24, bits_per_pixel=32,
                                             pixmap_width=0x10000, pixmap_height=0x10001,
                                             bytes_per_line=0x40000) + b"\0",
        "depth4_short_rows.xwd": x11_header(pixmap_depth=4, bits_per_pixel=4, pixmap_width=9,
                                            bytes_per_line=5) + b"\0",
        "depth15_xy.xwd": x11_header(pixmap_format=1, pixmap_depth=15, bits_per_pixel=1,
                                     pixmap_width=33, bytes_per_line=8) + b"\0",
        "x10_planes4.xwd": x10_header(4, 13, 7),
        "x10_planes1.xwd": x10_header(1, 100, 10),
        "x10_planes12.xwd": x10_header(12, 3, 2),
    }
    paths = []
    for fname, data in cases.items():
        p = os.path.join(work, fname)
        with open(p, "wb") as f:
            f.write(data)
        paths.append(p)
    return paths


def producer_files(work, corpus):
    """Files netpbm and ImageMagick write now, from the corpus sources."""
    made = []
    for src in sorted(glob.glob(os.path.join(corpus, "src_*"))):
        stem = os.path.splitext(os.path.basename(src))[0]
        jobs = [("np_" + stem, ["pnmtoxwd", src]),
                ("im_" + stem, ["convert-im6.q16", src, "xwd:-"])]
        if src.endswith(".ppm"):
            jobs.append(("np_direct_" + stem, ["pnmtoxwd", "-directcolor", src]))
        for name, cmd in jobs:
            res = subprocess.run(cmd, capture_output=True)
            if res.returncode != 0 or not res.stdout:
                fault("%s failed: %s" % (" ".join(cmd), res.stderr.decode()))
                continue
            p = os.path.join(work, name + ".xwd")
            with open(p, "wb") as f:
                f.write(res.stdout)
            made.append(p)
    return made


def shortfall_line(path):
    """What info says after describing a crafted file, which holds its header
    only: none of the image data its header announces."""
    with open(path, "rb") as f:
        data = f.read()
    h = parse_header(data)
    if h["variant"] == "X11":
        plane = h["bytes_per_line"] * h["pixmap_height"]
        image = plane * h["pixmap_depth"] if h["pixmap_format"] == 1 else plane
    else:
        row = lambda bits: ((h["pixmap_width"] * bits + 31) >> 5) * 4
        planes = h["display_planes"]
        image = row(planes) * h["pixmap_height"] if h["pixmap_format"] == 1 else row(1) * h["pixmap_height"] * planes
    return "the file ends after 0 of {:,} bytes of image data".format(image)


def check_fields(tool, path, short=False):
    """The fields of `path`; a `short` file is described, then its shortfall given, exit 1."""
    with open(path, "rb") as f:
        want = expected_info_lines(f.read(100))
    res = tool.run(["info", path])
    got = res.stdout.decode("utf-8", "replace").splitlines()
    name = os.path.basename(path)
    err = res.stderr.decode("utf-8", "replace")
    if short and (res.returncode, err) != (1, "xwdtool: %s: %s\n" % (path, shortfall_line(path))):
        fault("%s: exit %d, stderr %r; want exit 1 and %r" % (name, res.returncode, err, shortfall_line(path)))
    elif not short and res.returncode != 0:
        fault("%s: exit %d: %s" % (name, res.returncode, err))
    elif got[:7] != ["file: " + path] + want:
        fault("%s: got %r, want the file, then %r" % (name, got[:7], want))
    else:
        print("ok    %-32s %s" % (name, ", ".join(w.split(": ")[1] for w in want)))


def check_many(tool, paths, short=()):
    """One call for several files prints each file's fields, in order."""
    res = tool.run(["info"] + paths)
    lines = res.stdout.decode("utf-8", "replace").splitlines()
    if res.returncode != (1 if short else 0):
        fault("info on %d files: exit %d" % (len(paths), res.returncode))
        return
    pos = 0
    for p in paths:
        with open(p, "rb") as f:
            want = expected_info_lines(f.read(100))
        while pos < len(lines) and lines[pos] != "file: " + p:
            pos += 1
        if lines[pos + 1:pos + 7] != want:
            fault("info on %d files: block of %s missing or wrong" % (len(paths), os.path.basename(p)))
            return
        pos += 7
    print("ok    one call on %d files gives each file's fields in order" % len(paths))


ORDERS = {0: "LSBFirst", 1: "MSBFirst"}


def expected_details(data):
    """Header details the JSON record must carry, from the file bytes."""
    h = parse_header(data)
    fixed = 100 if h["variant"] == "X11" else 40
    name = data[fixed:h["header_size"]].split(b"\0", 1)[0].decode("latin-1")
    want = {"header_size": h["header_size"], "window_width": h["window_width"],
            "window_height": h["window_height"]}
    if h["variant"] == "X11":
        want.update(depth=h["pixmap_depth"], ncolors=h["ncolors"], bytes_per_line=h["bytes_per_line"],
                    file_bits_per_pixel=h["bits_per_pixel"], bitmap_unit=h["bitmap_unit"],
                    bitmap_pad=h["bitmap_pad"], xoffset=h["xoffset"],
                    colormap_entries=h["colormap_entries"],
                    red_mask="0x%08x" % h["red_mask"], green_mask="0x%08x" % h["green_mask"],
                    blue_mask="0x%08x" % h["blue_mask"])
        if h["byte_order"] in ORDERS:
            want["byte_order"] = ORDERS[h["byte_order"]]
        if h["bitmap_bit_order"] in ORDERS:
            want["bitmap_bit_order"] = ORDERS[h["bitmap_bit_order"]]
    else:
        want.update(depth=h["display_planes"], ncolors=h["window_ncolors"])
    if h["header_size"] > fixed and len(data) >= h["header_size"]:
        want["window_name"] = name
    return want


def check_json(tool, paths, short=()):
    """--json gives one record per file, in order, with the same fields and the header details;
    a `short` file's record has its shortfall as its error."""
    res = tool.run(["info", "--json"] + paths)
    try:
        records = json.loads(res.stdout.decode("utf-8"))
    except ValueError as e:
        fault("info --json: not JSON (%s)" % e)
        return
    if res.returncode != (1 if short else 0) or len(records) != len(paths):
        fault("info --json: exit %d, %d records for %d files" % (res.returncode, len(records), len(paths)))
        return
    wrong = []
    for p, rec in zip(paths, records):
        with open(p, "rb") as f:
            data = f.read(4096)
        want = {"file": p}
        for line in expected_info_lines(data):
            k, v = line.split(": ", 1)
            want[k] = int(v) if v.isdigit() else v
        want.update(expected_details(data))
        want["error"] = shortfall_line(p) if p in short else None
        bad = {k: (rec.get(k), v) for k, v in want.items() if rec.get(k) != v}
        if bad:
            wrong.append("%s %r" % (os.path.basename(p), bad))
    if wrong:
        fault("info --json: %d record(s) wrong (field: (got, want)): %s" % (len(wrong), "; ".join(wrong[:5])))
    else:
        print("ok    info --json: %d records carry the fields and the header details" % len(records))


def check_errors(tool, work, corpus):
    real = sorted(glob.glob(os.path.join(corpus, "np_*.xwd")))[0]
    with open(real, "rb") as f:
        dump = f.read()

    def cut_file(name, data):
        path = os.path.join(work, name)
        with open(path, "wb") as g:
            g.write(data)
        return path

    cut = cut_file("cut_header.xwd", dump[:60])
    not_xwd = os.path.join(corpus, "src_few.ppm")
    # (what, args, exit status, words on standard error, whether the file is described first)
    cases = [
        ("not an XWD file", ["info", not_xwd], 1, ["src_few.ppm", "(FLT_ERR_FORMAT)"], False),
        ("header cut short", ["info", cut], 1, ["cut_header.xwd", "(FLT_ERR_READ)"], False),
        ("missing file", ["info", os.path.join(work, "absent.xwd")], 1, ["absent.xwd"], False),
        ("no file named", ["info"], 2, [], False),
        ("empty file", ["info", cut_file("empty.xwd", b"")], 1, ["empty.xwd: not an XWD file (too short)"], False),
        ("six bytes of text", ["info", cut_file("six.xwd", b"hello\n")], 1,
         ["six.xwd: not an XWD file (too short)"], False),
        ("rows cut short", ["info", cut_file("cut_rows.xwd", dump[:len(dump) - 10])], 1,
         ["cut_rows.xwd: the file ends after ", " bytes of image data"], True),
        ("trailing bytes", ["info", cut_file("longer.xwd", dump + bytes(100))], 0, [], True),
    ]
    for what, args, code, words, described in cases:
        res = tool.run(args)
        err = res.stderr.decode("utf-8", "replace")
        out = res.stdout.decode("utf-8", "replace")
        if res.returncode != code or not all(w in err for w in words) or (code == 0 and err):
            fault("%s: exit %d (want %d), stderr %r (want %r)" % (what, res.returncode, code, err, words))
        elif described != out.startswith("file: %s\nformat: " % args[-1]):
            fault("%s: standard output %r (%s)" % (what, out[:80], "want the file described" if described
                                                     else "want nothing"))
        else:
            print("ok    %-32s exit %d: %s" % (what, code, err.strip().splitlines()[-1] if err.strip() else ""))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--corpus", required=True)
    args = ap.parse_args()
    tool = Tool(args.tool)
    work = tempfile.mkdtemp(prefix="e2e_info_")
    try:
        corpus_files = sorted(glob.glob(os.path.join(args.corpus, "*.xwd")))
        if not corpus_files:
            fault("no fixtures in %s" % args.corpus)
        fresh = producer_files(work, args.corpus)
        crafted = crafted_files(work)
        for p in corpus_files + fresh:
            check_fields(tool, p)
        for p in crafted:
            check_fields(tool, p, short=True)
        check_many(tool, corpus_files[:3] + crafted[:2], short=crafted[:2])
        check_json(tool, corpus_files + fresh + crafted, short=crafted)
        check_errors(tool, work, args.corpus)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if FAULTS:
        print("%d failure(s)" % len(FAULTS))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
