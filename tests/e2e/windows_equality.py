#!/usr/bin/python3
"""The Windows tool under wine gives the Linux tool's results byte for byte.

- `info` on every fixture: the same standard output and exit status;
- `convert` of every fixture to PPM and PNG: the same bytes (both tools write PNG with
  their own encoder over zlib 1.2.13); the Windows PNG and BMP also read by Pillow as
  the PPM's pixels;
- `convert` of files far shorter than their headers announce, XWD and every other
  input kind (tests/tool/short_dumps.py, short_pictures.py), to every kind: the
  same refusal, line for line, and no output;
- XWD writing for every (source, variant, bits, orientation) job: the same file,
  also where the colours are quantised (both tools build libimagequant alike);
  a refusal is a fault.
Conversions go through the batch form so that one wine start does many files,
and the wine starts run side by side (each costs seconds: the wine server
starts with every program and ends with the last one)."""
import argparse
import concurrent.futures
import glob
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pnm  # noqa: E402
from picture_read import read_bmp, read_png  # noqa: E402
from tool_runner import Tool, windows_path  # noqa: E402
from wine_prefix import ensure_prefix, wine_env  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "tool"))
from short_dumps import short_dumps  # noqa: E402
from short_pictures import short_pictures  # noqa: E402

VARIANTS = ("x11", "x10")
BITS = (1, 4, 8, 16, 24, 32)
ORIENTATIONS = ("top-down", "bottom-up")
FAULTS = []


def fault(what):
    print("FAIL  " + what)
    FAULTS.append(what)


def palette_bits(variant, bits):
    """Bits of the palette a job writes through, None when it writes true colour."""
    if bits <= 8:
        return bits
    return 8 if variant == "x10" else None


def side_by_side(calls):
    """Runs the zero-argument callables at once; their results in order."""
    with concurrent.futures.ThreadPoolExecutor(max_workers=min(len(calls), os.cpu_count() or 4)) as pool:
        return list(pool.map(lambda f: f(), calls))


def batch(tool, files, out_dir, extra, windows):
    os.makedirs(out_dir, exist_ok=True)
    target = windows_path(out_dir) if windows else out_dir
    return tool.run(["convert"] + files + ["-d", target] + extra, cwd=CORPUS)


def check_info(linux, windows, names):
    bad = ["src_few.ppm"]
    jobs = (["info"] + names, ["info", "--json"] + names, ["info"] + bad)
    results = side_by_side([lambda a=a: windows.run(a, cwd=CORPUS) for a in jobs])
    for args, b in zip(jobs[:2], results[:2]):
        a = linux.run(args, cwd=CORPUS)
        what = " ".join(args[:2] if args[1] == "--json" else args[:1])
        if a.returncode != 0:
            fault("Linux %s failed: %s" % (what, a.stderr.decode()))
        elif (a.returncode, a.stdout) != (b.returncode, b.stdout):
            la, lb = a.stdout.splitlines(), b.stdout.splitlines()
            first = next((i for i in range(min(len(la), len(lb))) if la[i] != lb[i]), min(len(la), len(lb)))
            fault("%s differs (exit %d / %d), first at line %d: %r / %r" % (
                what, a.returncode, b.returncode, first + 1,
                la[first] if first < len(la) else None, lb[first] if first < len(lb) else None))
        else:
            print("ok    %s on %d fixtures: %d identical bytes" % (what, len(names), len(a.stdout)))
    a, b = linux.run(["info"] + bad, cwd=CORPUS), results[2]
    if a.returncode != 1 or b.returncode != 1 or a.stdout != b.stdout:
        fault("info on a non-XWD file: exit %d / %d" % (a.returncode, b.returncode))
    else:
        print("ok    info on a non-XWD file: both exit 1")


def check_decodes(linux, windows, names, work):
    lin, win = os.path.join(work, "lin_ppm"), os.path.join(work, "win_ppm")
    ra = batch(linux, names, lin, ["--to", "ppm"], False)
    lin_png = os.path.join(work, "lin_png")
    rp = batch(linux, names, lin_png, ["--to", "png"], False)
    if rp.returncode != 0:
        fault("Linux batch convert to PNG: exit %d: %s" % (rp.returncode, rp.stderr.decode()[-600:]))
    formats = ("ppm", "png", "bmp")
    runs = side_by_side([lambda e=e: batch(windows, names, os.path.join(work, "win_" + e), ["--to", e], True)
                         for e in formats])
    rb = runs[0]
    if ra.returncode != 0 or rb.returncode != 0:
        fault("batch convert to PPM: exit %d (Linux) / %d (Windows): %s" % (
            ra.returncode, rb.returncode, (ra.stderr + rb.stderr).decode()[-600:]))
    same = 0
    for n in names:
        stem = os.path.splitext(n)[0]
        pa, pb = os.path.join(lin, stem + ".ppm"), os.path.join(win, stem + ".ppm")
        if not os.path.exists(pa) or not os.path.exists(pb):
            fault("%s: PPM missing (Linux %s, Windows %s)" % (n, os.path.exists(pa), os.path.exists(pb)))
        elif open(pa, "rb").read() != open(pb, "rb").read():
            fault("%s: Windows PPM differs from the Linux PPM" % n)
        else:
            same += 1
    print("ok    convert to PPM: %d of %d fixtures identical" % (same, len(names)))
    for ext, reader, res in (("png", read_png, runs[1]), ("bmp", read_bmp, runs[2])):
        out = os.path.join(work, "win_" + ext)
        if res.returncode != 0:
            fault("Windows batch convert to %s: exit %d" % (ext, res.returncode))
        same = 0
        for n in names:
            stem = os.path.splitext(n)[0]
            p, ref = os.path.join(out, stem + "." + ext), os.path.join(lin, stem + ".ppm")
            if not os.path.exists(p) or not os.path.exists(ref):
                fault("%s: Windows %s missing" % (n, ext.upper()))
                continue
            a, b = reader(p), pnm.read_pnm(ref)
            if (a.width, a.height, a.rgb) != (b.width, b.height, b.rgb):
                fault("%s: Windows %s pixels differ from the PPM" % (n, ext.upper()))
            else:
                same += 1
        print("ok    Windows %s: %d of %d fixtures have the PPM's pixels" % (ext.upper(), same, len(names)))
    same = 0
    for n in names:
        stem = os.path.splitext(n)[0]
        pa, pb = os.path.join(lin_png, stem + ".png"), os.path.join(work, "win_png", stem + ".png")
        if not os.path.exists(pa) or not os.path.exists(pb):
            fault("%s: PNG missing (Linux %s, Windows %s)" % (n, os.path.exists(pa), os.path.exists(pb)))
        elif open(pa, "rb").read() != open(pb, "rb").read():
            fault("%s: Windows PNG differs from the Linux PNG" % n)
        else:
            same += 1
    print("ok    convert to PNG: %d of %d fixtures identical" % (same, len(names)))


def check_short_dumps(linux, windows, work):
    """Both tools refuse each short file with the same line, before any
    output, whatever picture its header asks for."""
    here = os.path.join(work, "short")
    os.makedirs(here)
    dumps = short_dumps() + short_pictures()
    for name, data, _ in dumps:
        with open(os.path.join(here, name), "wb") as f:
            f.write(data)
    names = [name for name, _, _ in dumps]
    expected = "".join("xwdtool: %s: %s\n" % (name, message) for name, _, message in dumps)
    kinds = ("ppm", "png", "bmp", "xwd")

    def convert(tool, side, kind):
        os.makedirs(os.path.join(here, side + "_" + kind))
        return tool.run(["convert"] + names + ["-d", side + "_" + kind, "--to", kind], cwd=here)

    runs = side_by_side([lambda k=k: convert(windows, "win", k) for k in kinds])
    for kind, b in zip(kinds, runs):
        a = convert(linux, "lin", kind)
        written = os.listdir(os.path.join(here, "lin_" + kind)) + os.listdir(os.path.join(here, "win_" + kind))
        if (a.returncode, a.stderr.decode("utf-8", "replace")) != (1, expected):
            fault("Linux convert of short files to %s: exit %d: %s" % (
                kind, a.returncode, a.stderr.decode("utf-8", "replace")[-600:]))
        elif (b.returncode, b.stdout, b.stderr) != (a.returncode, a.stdout, a.stderr):
            la, lb = a.stderr.splitlines(), b.stderr.splitlines()
            diff = [(x, y) for x, y in zip(la, lb) if x != y][:1] or [(len(la), len(lb))]
            fault("short files to %s: Windows differs (exit %d / %d), first %r / %r" % (
                kind, a.returncode, b.returncode, diff[0][0], diff[0][1]))
        elif written:
            fault("short files to %s: outputs written: %s" % (kind, sorted(written)))
        else:
            print("ok    short files to %s: %d identical refusals" % (kind, len(names)))


def check_writes(linux, windows, sources, work):
    colours = {}
    for s in sources:
        if s.endswith(".xwd"):
            out = os.path.join(work, "colours.ppm")
            linux.check(["convert", s, out], cwd=CORPUS)
            colours[s] = len(pnm.read_pnm(out).colours())
        else:
            colours[s] = len(pnm.read_pnm(os.path.join(CORPUS, s)).colours())
    identical = quantised = 0
    jobs = [(v, b, o) for v in VARIANTS for b in BITS for o in ORIENTATIONS]

    def run_job(job, tool, side, windows):
        variant, bits, orientation = job
        extra = ["--to", "xwd", "--variant", variant, "--bits", str(bits), "--orientation", orientation]
        return batch(tool, sources, os.path.join(work, "%s_%s_%d_%s" % (side, variant, bits, orientation)),
                     extra, windows)

    for job in jobs:
        run_job(job, linux, "lin", False)
    side_by_side([lambda j=j: run_job(j, windows, "win", True) for j in jobs])
    for variant, bits, orientation in jobs:
        tag = "%s_%d_%s" % (variant, bits, orientation)
        lin, win = os.path.join(work, "lin_" + tag), os.path.join(work, "win_" + tag)
        for s in sources:
            stem = os.path.splitext(s)[0]
            pa, pb = os.path.join(lin, stem + ".xwd"), os.path.join(win, stem + ".xwd")
            pbits = palette_bits(variant, bits)
            exact = pbits is None or colours[s] <= (1 << pbits)
            job = "%s --variant %s --bits %d --orientation %s" % (s, variant, bits, orientation)
            if not os.path.exists(pa):
                fault("Linux refused %s" % job)
            elif not os.path.exists(pb):
                fault("Windows refused %s" % job)
            elif open(pa, "rb").read() != open(pb, "rb").read():
                fault("written files differ: %s%s" % (job, "" if exact else " (quantised)"))
            else:
                identical += 1
                quantised += 0 if exact else 1
    print("ok    XWD writing: %d jobs byte-identical, %d of them quantised" % (identical, quantised))


def main():
    global CORPUS
    ap = argparse.ArgumentParser()
    ap.add_argument("--linux-tool", required=True)
    ap.add_argument("--windows-tool", required=True)
    ap.add_argument("--prefix", required=True)
    ap.add_argument("--corpus", required=True)
    ap.add_argument("--check", choices=("info", "decode", "write", "all"), default="all")
    args = ap.parse_args()
    CORPUS = os.path.abspath(args.corpus)
    ensure_prefix(args.prefix)
    linux = Tool(args.linux_tool)
    windows = Tool(args.windows_tool, wine_env(args.prefix))
    names = sorted(os.path.basename(p) for p in glob.glob(os.path.join(CORPUS, "*.xwd")))
    sources = sorted(os.path.basename(p) for p in glob.glob(os.path.join(CORPUS, "src_*")))
    sources += ["xvfb_d8_screen_z.xwd", "xvfb_d16_screen_z.xwd", "cr_z4_msb.xwd", "cr_x10_z8.xwd"]
    work = tempfile.mkdtemp(prefix="e2e_windows_")
    try:
        if args.check in ("info", "all"):
            check_info(linux, windows, names)
        if args.check in ("decode", "all"):
            check_decodes(linux, windows, names, work)
            check_short_dumps(linux, windows, work)
        if args.check in ("write", "all"):
            check_writes(linux, windows, sources, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if FAULTS:
        print("%d failure(s)" % len(FAULTS))
        return 1
    return 0


CORPUS = None

if __name__ == "__main__":
    sys.exit(main())
