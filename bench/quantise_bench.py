#!/usr/bin/python3
"""Times colour reduction for XWD outputs against ImageMagick in one run, as
a ratio, on a photo of each size, and measures its quality: `xwdtool
convert P.ppm out.xwd --bits 8` (and 4) against `convert P.ppm -colors 256
xwd:out.xwd` (and 16), each output decoded back to PPM and compared with
the source by ImageMagick's `compare -metric PSNR`; and, on the largest,
the black and white bitmap of `--bits 1` against `convert -monochrome` and
`ppmtopgm | pgmtopbm -fs`.

The pictures are made here once (ImageMagick's plasma fractal, fixed seed,
softened by a blur: smooth areas and fine texture; 1920 x 1080 and about
30 megapixels by default) and kept in WORK_DIR.

Usage: quantise_bench.py BUILD_LINUX_DIR WORK_DIR RESULT_JSON [--sizes WxH,WxH] [--runs N]
       quantise_bench.py --report RESULT_JSON   (the Markdown section, for write_report.py)
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import time

IM = "convert-im6.q16"
TIME = "/usr/bin/time"


def log(msg):
    print("quantise_bench: " + msg, file=sys.stderr, flush=True)


def timed(argv, output, runs, shell=False):
    """Median wall time over `runs` runs and the peak RSS in KiB (GNU time)."""
    times, rss, ok = [], 0, True
    for _ in range(runs):
        if os.path.exists(output):
            os.remove(output)
        os.sync()
        command = [TIME, "-v", "sh", "-c", argv] if shell else [TIME, "-v"] + argv
        t0 = time.perf_counter()
        p = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        times.append(time.perf_counter() - t0)
        ok = ok and p.returncode == 0 and os.path.exists(output)
        for line in p.stderr.decode(errors="replace").splitlines():
            if "Maximum resident set size" in line:
                rss = max(rss, int(line.split(":")[1]))
    return {"seconds": statistics.median(times), "max_rss_kib": rss, "ok": ok,
            "command": argv if shell else " ".join(argv)}


def psnr(source, ppm):
    """compare -metric PSNR of two pictures, in dB (it prints on stderr)."""
    p = subprocess.run(["compare", "-metric", "PSNR", source, ppm, "null:"], capture_output=True)
    text = p.stderr.decode(errors="replace").split()
    try:
        return float(text[0])
    except (IndexError, ValueError):
        return None


def make_picture(work, width, height):
    path = os.path.join(work, "plasma_%dx%d.ppm" % (width, height))
    if not os.path.exists(path):
        log("making the %d x %d picture" % (width, height))
        subprocess.run([IM, "-size", "%dx%d" % (width, height), "-seed", "7", "plasma:fractal", "-blur", "0x1",
                        path], check=True)
    return path


# The goal: at most this share of ImageMagick's time, at a higher PSNR.
GOAL_RATIO = 0.5


def measure_size(tool, work, width, height, runs):
    source = make_picture(work, width, height)
    back = os.path.join(work, "back.ppm")
    rows = []
    for bits, colours in ((8, 256), (4, 16)):
        for who, argv, out in (
                ("xwdtool", [tool, "convert", source, os.path.join(work, "ours.xwd"), "--bits", str(bits)],
                 os.path.join(work, "ours.xwd")),
                ("imagemagick", [IM, source, "-colors", str(colours), "xwd:" + os.path.join(work, "im.xwd")],
                 os.path.join(work, "im.xwd"))):
            log("%d x %d, %d bits: %s" % (width, height, bits, who))
            r = timed(argv, out, runs)
            subprocess.run([tool, "convert", out, back], check=True)
            r.update(who=who, bits=bits, width=width, height=height, psnr_db=psnr(source, back))
            rows.append(r)
    return source, rows


def measure(build, work, sizes, runs):
    tool = os.path.join(build, "xwdtool")
    rows = []
    source = None
    for width, height in sizes:
        source, size_rows = measure_size(tool, work, width, height, runs)
        rows += size_rows
    bitmaps = []
    for who, argv, out, shell in (
            ("xwdtool", [tool, "convert", source, os.path.join(work, "ours1.xwd"), "--bits", "1"],
             os.path.join(work, "ours1.xwd"), False),
            ("imagemagick", [IM, source, "-monochrome", "xwd:" + os.path.join(work, "im1.xwd")],
             os.path.join(work, "im1.xwd"), False),
            ("netpbm", "ppmtopgm %s | pgmtopbm -fs > %s" % (source, os.path.join(work, "np1.pbm")),
             os.path.join(work, "np1.pbm"), True)):
        log("1 bit: %s" % who)
        r = timed(argv, out, 1, shell=shell)  # ImageMagick takes minutes: one run each
        r.update(who=who)
        bitmaps.append(r)
    width, height = sizes[-1]
    return {"sizes": [list(s) for s in sizes], "width": width, "height": height, "runs": runs, "work": work,
            "tool": tool, "processors": os.cpu_count(), "reductions": rows, "bitmaps": bitmaps}


def report_lines(data):
    """The Markdown section of docs/performance.md for a RESULT_JSON."""
    sizes = data.get("sizes", [[data["width"], data["height"]]])
    names = ", ".join("%d x %d (%.1f megapixels)" % (w, h, w * h / 1e6) for w, h in sizes)
    lines = ["## Colour reduction for XWD outputs", "",
             "Pictures of %s, ImageMagick's plasma fractal (seed 7, blurred by one pixel: a photo's smooth "
             "areas and fine texture, more colours than 8 bits hold), written as XWD with 256 and 16 colours, "
             "medians of %d runs, side by side in one run (bench/quantise_bench.py; %s processors, xwdtool with "
             "as many threads). Quality is `compare -metric PSNR` of the output, decoded back by xwdtool, "
             "against the source (higher is better). The goal: at most %.1f of ImageMagick's time at every size, "
             "at a higher PSNR." % (names, data["runs"], data.get("processors", "?"), GOAL_RATIO), "",
             "| Picture | Colours | Tool | Time | Ratio | Peak RSS | PSNR | Lead | Goal |",
             "|---|---|---|---|---|---|---|---|---|"]
    by = {(r.get("width", data["width"]), r.get("height", data["height"]), r["bits"], r["who"]): r
          for r in data["reductions"]}
    for w, h in sizes:
        for bits, colours in ((8, 256), (4, 16)):
            ours, im = by.get((w, h, bits, "xwdtool")), by.get((w, h, bits, "imagemagick"))
            if not ours or not im:
                continue
            ratio = ours["seconds"] / im["seconds"] if im["seconds"] > 0 else float("inf")
            lead = (ours["psnr_db"] - im["psnr_db"]) if ours["psnr_db"] is not None and im["psnr_db"] is not None \
                else None
            met = ours["ok"] and ratio <= GOAL_RATIO and lead is not None and lead > 0
            for r, cells in ((ours, ("%.2f" % ratio, "%+.2f dB" % lead if lead is not None else "?",
                                     "met" if met else "**not met**")), (im, ("", "", ""))):
                lines.append("| %d x %d | %d | %s | %.2f s | %s | %.0f MiB | %s | %s | %s |" % (
                    w, h, colours, r["who"], r["seconds"], cells[0], r["max_rss_kib"] / 1024.0,
                    "%.2f dB" % r["psnr_db"] if r["psnr_db"] is not None else "?", cells[1], cells[2]))
    lines += ["", "xwdtool counts the picture's colours on its threads (a counting sort over fixed bands of rows "
              "and classes of colours, colours alike in their six high bits of each channel one bin: their mean "
              "colour and their number of pixels), hands that histogram to libimagequant at speed 7 (of 1 to 10) "
              "to choose the palette, and maps each pixel to the nearest palette colour in red, green and blue "
              "(what the PSNR measures) on its threads again, with no dithering: libimagequant's Floyd-Steinberg "
              "remapping took about four fifths of the time in this 32-bit build and lowers the PSNR (dithering "
              "trades the error of each pixel for that of areas). ImageMagick dithers (Riemersma) by default. "
              "The bands, classes and bins do not depend on the number of threads, so the file is the same for "
              "every `--jobs`. libimagequant is built from Debian's source the same way for both tools "
              "(cmake/third_party.cmake), without OpenMP (its per-thread sums that refine the palette depend on "
              "the number of threads, and the Windows tool would need OpenMP's DLL): the palette's choice, on "
              "the binned histogram, is the part left on one thread.", "",
              "The black and white bitmap of `--bits 1` (error diffusion of the luminance) beside ImageMagick's "
              "`-monochrome` and netpbm's `pgmtopbm -fs`, one run each:", "",
              "| Tool | Time | Peak RSS |", "|---|---|---|"]
    for r in data["bitmaps"]:
        lines.append("| %s | %.2f s | %.0f MiB |" % (r["who"], r["seconds"], r["max_rss_kib"] / 1024.0))
    lines += ["", "Commands:", ""]
    for r in data["reductions"] + data["bitmaps"]:
        command = r["command"].replace(data["tool"], "xwdtool").replace(data["work"] + "/", "")
        if "- `%s`" % command not in lines:
            lines.append("- `%s`" % command)
    return lines + [""]


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--report":
        with open(sys.argv[2]) as f:
            print("\n".join(report_lines(json.load(f))))
        return 0
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("work")
    ap.add_argument("result")
    ap.add_argument("--sizes", default="1920x1080,6400x4800", help="pictures, WxH separated by commas")
    ap.add_argument("--runs", type=int, default=3)
    args = ap.parse_args()
    os.makedirs(args.work, exist_ok=True)
    sizes = [tuple(int(v) for v in size.split("x")) for size in args.sizes.split(",")]
    data = measure(args.build, args.work, sizes, args.runs)
    with open(args.result, "w") as f:
        json.dump(data, f, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main())
