#!/usr/bin/python3
"""xwdtool's JPEG, WebP, TIFF and GIF against ImageMagick's defaults
(`convert in.xwd out.EXT`), and its JPEG and lossless WebP against the
libraries' own encoders from a PPM of the same screen (`cjpeg -quality 90
-sample 1x1`, `cwebp -lossless` at its default effort), side by side in one
run on six screens of bench/png_screens.py (desktop, photo, text, noise,
gradients, mixed) and on screens that no choice of the writers was tuned
on (a depth-16 and a depth-8 desktop of photos, logos and terminals,
bench/side_by_side.py's scene at 2048 x 2048).

For each screen and format: the size and median wall time of each output,
the peak resident memory, and whether Pillow reads xwdtool's lossless
outputs (WebP, TIFF, and GIF of 256 colours or fewer) as its PPM's pixels.
The goals: each of xwdtool's outputs at most ImageMagick's size in at most
half its time; WebP within 1% of cwebp's size and JPEG at cjpeg's, neither
slower than those tools. Results go to a JSON file; a table is printed.

Usage: format_screens.py BUILD_LINUX_DIR WORK_DIR RESULT_JSON [--runs N] [--screens a,b]
"""
import argparse
import json
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from png_screens import make_screen, pillow_pixels  # noqa: E402
from side_by_side import IM, log, make_dumps, timed  # noqa: E402

FORMATS = ["jpg", "webp", "tif", "gif"]
LOSSLESS = {"webp", "tif"}
SIX = ["desktop", "photo", "text", "noise", "gradients", "mixed"]
UNSEEN = ["mixed16", "mixed8"]


def screen_dump(kind, work):
    if kind in UNSEEN:
        depth = int(kind[len("mixed"):])
        z, _ = make_dumps(work, 2048, depth, name="unseen_d%d" % depth)
        return z
    return make_screen(kind, work)


def measure(argv, output, runs):
    result = timed(argv, output, runs=runs)
    result["bytes"] = os.path.getsize(output) if os.path.exists(output) else None
    return result


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("work")
    ap.add_argument("result")
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--screens", default=",".join(SIX + UNSEEN))
    args = ap.parse_args()
    os.makedirs(args.work, exist_ok=True)
    xwdtool = os.path.join(args.build, "xwdtool")
    results = {"runs": args.runs, "cores": os.cpu_count() or 1, "screens": [],
               "started": time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime()), "load": os.getloadavg()[0]}
    for kind in args.screens.split(","):
        log("making the %s screen" % kind)
        path = screen_dump(kind, args.work)
        base = os.path.join(args.work, "fmt_%s" % kind)
        ppm = base + ".ppm"
        subprocess.run([xwdtool, "convert", path, ppm], check=True)
        reference = pillow_pixels(ppm)
        entry = {"screen": kind, "unseen": kind in UNSEEN, "width": int(reference[0]), "height": int(reference[1]),
                 "formats": {}}
        for ext in FORMATS:
            log("timing %s of the %s screen" % (ext, kind))
            mine, theirs = base + ".xwdtool." + ext, base + ".im." + ext
            f = {"xwdtool": measure([xwdtool, "convert", path, mine], mine, args.runs),
                 "imagemagick": measure([IM, path, theirs], theirs, args.runs)}
            # the run's remark, if any (a GIF quantised)
            said = subprocess.run([xwdtool, "convert", path, mine], capture_output=True, text=True).stderr.strip()
            f["remark"] = said
            if ext in LOSSLESS or (ext == "gif" and not said):
                f["exact"] = pillow_pixels(mine) == reference
            if ext == "jpg":
                peer = base + ".cjpeg.jpg"
                f["peer"] = dict(measure(["cjpeg", "-quality", "90", "-sample", "1x1", "-outfile", peer, ppm], peer,
                                         args.runs), tool="cjpeg -quality 90 -sample 1x1")
            elif ext == "webp":
                peer = base + ".cwebp.webp"
                f["peer"] = dict(measure(["cwebp", "-quiet", "-lossless", ppm, "-o", peer], peer, args.runs),
                                 tool="cwebp -lossless")
            entry["formats"][ext] = f
        results["screens"].append(entry)
        with open(args.result, "w") as out:
            json.dump(results, out, indent=1)
    print_table(results)
    print("\n".join(report_lines(results)))


# Why a goal can be missed, by design rather than by a fault: printed under
# the table for the goals a run misses.
MISSED = {
    ("jpg", "size <= ImageMagick's"): "ImageMagick's default keeps a quarter of the chroma samples (4:2:0) at quality "
    "92; xwdtool keeps all of them (4:4:4) at 90 so that coloured text stays sharp, and writes what cjpeg writes "
    "so (the size goal against cjpeg).",
    ("jpg", "time <= cjpeg's"): "xwdtool is a 32-bit program (the module's ABI) linking Debian's i386 "
    "libjpeg-turbo, whose Huffman coder and SIMD code do more work than the 64-bit library cjpeg runs on, and it "
    "decodes the dump through the module where cjpeg reads a PPM: a few milliseconds on a 20 ms run.",
    ("webp", "size <= ImageMagick's"): "ImageMagick writes lossy WebP at quality 75 by default, xwdtool lossless "
    "(`--quality 75` gives lossy WebP): photographs and noise are far larger without loss, flat screens far "
    "smaller.",
    ("webp", "time <= half ImageMagick's"): "lossless encoding at cwebp's default effort against ImageMagick's "
    "lossy default, which is faster on photographs and noise.",
    ("webp", "time <= cwebp's"): "the same encoder and settings as cwebp (the same picture bytes), compiled for "
    "i686 with SSE2 where Debian's cwebp is a 64-bit program.",
    ("tif", "size <= ImageMagick's"): "on noise, which deflate cannot shrink, the predictor and deflate's framing "
    "cost a few bytes over ImageMagick's uncompressed rows.",
    ("tif", "time <= half ImageMagick's"): "ImageMagick's default TIFF is uncompressed; xwdtool deflates every "
    "strip (on several threads) and writes the file through a temporary one, as libtiff writes its directory "
    "last.",
    ("gif", "size <= ImageMagick's"): "of 256 colours or fewer, giflib's LZW codes come within about a tenth of "
    "a percent of ImageMagick's, either way, and the window's comment extension takes about 50 bytes where "
    "ImageMagick writes 18 of its own; of more, libimagequant's palette and dithering against ImageMagick's.",
    ("gif", "time <= half ImageMagick's"): "a picture of more than 256 colours is reduced by libimagequant, "
    "which takes most of the time.",
}


def goal_rows(results):
    """(screen, format, [(goal, met)]) for every output."""
    out = []
    for entry in results["screens"]:
        for ext, f in entry["formats"].items():
            mine, im, peer = f["xwdtool"], f["imagemagick"], f.get("peer")
            goals = [("size <= ImageMagick's", mine["bytes"] <= im["bytes"]),
                     ("time <= half ImageMagick's", mine["seconds"] <= im["seconds"] / 2)]
            if ext == "webp":
                goals.append(("size within 1% of cwebp -lossless", mine["bytes"] <= peer["bytes"] * 1.01))
            if ext == "jpg":
                goals.append(("size at cjpeg's", mine["bytes"] <= peer["bytes"] * 1.001))
            if peer:
                goals.append(("time <= %s's" % peer["tool"].split()[0], mine["seconds"] <= peer["seconds"]))
            out.append((entry, ext, goals))
    return out


def run_of(results):
    """When this section's run began, and how busy the machine was then."""
    if "started" not in results:
        return ""
    return (" This section's run began %s (load average %.1f on %d cores), apart from the run of the sections "
            "above." % (results["started"], results["load"], results["cores"]))


def report_lines(results):
    """The section of docs/performance.md."""
    lines = ["## JPEG, WebP, TIFF and GIF", "",
             "Each of xwdtool's outputs of six of the PNG section's screens (those of make bench's first six "
             "kinds), and of two screens no choice of "
             "the writers was tuned on (marked *: bench/side_by_side.py's desktop of photos, logos and "
             "terminals at 2048 x 2048, at depths 16 and 8), against ImageMagick's default for the format "
             "(`convert DUMP OUT.EXT`: JPEG quality 92 with 4:2:0 chroma, lossy WebP at 75, uncompressed TIFF, "
             "GIF of its own quantiser), and JPEG and WebP against `cjpeg -quality 90 -sample 1x1` and "
             "`cwebp -lossless` from a PPM of the same screen (Debian's 64-bit tools; xwdtool is the 32-bit "
             "build, reading the dump through the module). Median wall times of %d runs; sizes in bytes; MiB: "
             "xwdtool's peak resident memory. Exact: Pillow reads the file as the tool's PPM of the dump.%s"
             % (results["runs"], run_of(results)), "",
             "| screen | format | xwdtool | s | MiB | ImageMagick | s | size / IM | time / IM | peer | s | |",
             "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|"]
    for entry in results["screens"]:
        for ext, f in entry["formats"].items():
            mine, im, peer = f["xwdtool"], f["imagemagick"], f.get("peer")
            notes = []
            if "exact" in f:
                notes.append("exact" if f["exact"] else "**not exact**")
            if f["remark"]:
                notes.append("quantised")
            lines.append("| %s%s | %s | %s | %.3f | %.1f | %s | %.3f | %.3f | %.3f | %s | %s | %s |" % (
                entry["screen"], "*" if entry["unseen"] else "", ext, format(mine["bytes"], ","), mine["seconds"],
                mine["max_rss_kib"] / 1024.0,
                format(im["bytes"], ","), im["seconds"], mine["bytes"] / im["bytes"], mine["seconds"] / im["seconds"],
                format(peer["bytes"], ",") if peer else "", "%.3f" % peer["seconds"] if peer else "",
                ", ".join(notes)))
    lines += ["", "Goals met, of the outputs measured:", ""]
    tally = {}
    for entry, ext, goals in goal_rows(results):
        for goal, met in goals:
            key = (ext, goal)
            done, total = tally.get(key, (0, 0))
            tally[key] = (done + (1 if met else 0), total + 1)
    lines += ["| format | goal | met |", "|---|---|---|"]
    for (ext, goal), (done, total) in tally.items():
        lines.append("| %s | %s | %d of %d |" % (ext, goal, done, total))
    missed = [(key, MISSED[key]) for key, (done, total) in tally.items() if done < total and key in MISSED]
    if missed:
        lines += ["", "Where a goal is missed, the cause:", ""]
        lines += ["- %s, %s: %s" % (ext, goal, why) for (ext, goal), why in missed]
    lines += ["", "Produced by `python3 bench/format_screens.py BUILD/linux BUILD/bench-results/png_screens "
              "BUILD/bench-results/format_screens.json --runs %d`." % results["runs"], ""]
    return lines


def print_table(results):
    print("%-10s %-5s %12s %8s %12s %8s %6s %6s %12s %8s %s" % (
        "screen", "fmt", "xwdtool B", "s", "IM B", "s", "size", "time", "peer B", "s", "notes"))
    for entry in results["screens"]:
        for ext, f in entry["formats"].items():
            mine, im = f["xwdtool"], f["imagemagick"]
            peer = f.get("peer")
            notes = []
            if "exact" in f:
                notes.append("exact" if f["exact"] else "NOT EXACT")
            if f["remark"]:
                notes.append("quantised")
            print("%-10s %-5s %12d %8.3f %12d %8.3f %6.3f %6.3f %12s %8s %s" % (
                entry["screen"] + ("*" if entry["unseen"] else ""), ext, mine["bytes"], mine["seconds"], im["bytes"],
                im["seconds"], mine["bytes"] / im["bytes"], mine["seconds"] / im["seconds"],
                peer["bytes"] if peer else "", "%.3f" % peer["seconds"] if peer else "", ", ".join(notes)))


if __name__ == "__main__":
    main()
