#!/usr/bin/python3
"""Writes docs/performance.md from the results of `make bench`: the
Google Benchmark JSON of xwd_bench and the JSON of side_by_side.py.

Usage: write_report.py ROUTINES_JSON SIDE_BY_SIDE_JSON OUT_MD [QUANTISE_JSON [PNG_SCREENS_JSON]]

With QUANTISE_JSON (from quantise_bench.py) the colour reduction section
is added before the routines; with PNG_SCREENS_JSON (png_screens.py) the
PNG section on six kinds of screen after the PNG of the side-by-side dump.
"""
import json
import sys

GOAL_SPEEDUP_XWDTOPNM = 5.0
GOAL_CP_RATIO = 1.5
GOAL_RSS_MIB = 32.0
GOAL_XY_RATIO = 1.2
GOAL_LAYOUT_RATIO = 1.3  # every mask layout and DirectColor, Z, of the 8-8-8 TrueColor Z time
GOAL_DD_RATIO = 1.3      # Z to PPM, of dd bs=1M of the dump
GOAL_MERGE_SPEEDUP = 4.0 # the module's merge, of the merge before it was vectorised
GOAL_PNG_SIZE_RATIO = 1.0  # of ImageMagick's PNG
GOAL_PNG_TIME_RATIO = 0.5  # of ImageMagick's time
PNG_MIB_PER_THREAD = 3.0  # the PNG encoder's strips: a few MiB for each thread


def ms(seconds):
    return "%.0f ms" % (seconds * 1000.0)


def mib(kib):
    return "%.1f MiB" % (kib / 1024.0)


def mb(n):
    return "%.2f MB" % (n / 1e6)


def rate(bps):
    if bps >= 1e9:
        return "%.2f GB/s" % (bps / 1e9)
    return "%.0f MB/s" % (bps / 1e6)


def load_routines(path):
    with open(path) as f:
        data = json.load(f)
    rows = {}
    for b in data["benchmarks"]:
        if b.get("aggregate_name", "median") != "median" and b.get("run_type") == "aggregate":
            continue
        name = b.get("run_name", b["name"]).replace("_median", "")
        rows[name] = b
    return data.get("context", {}), rows


def section_routines(rows):
    out = []
    groups = [
        ("normalizeZRow, one 4096-pixel row in place, per layout class", "BM_normalizeZRow"),
        ("Pixel converters, 4096 stored pixels to blue, green, red, 0, with the tables a load builds once, SSE2 and "
         "scalar (DirectColor through a colour map of 1024 entries: AVX-512 with VBMI and scalar)",
         "BM_pixelsRowToBgr0"),
        ("Plane merging, one 4096-pixel row (bytes of plane rows read): the AVX2, SSE2 and scalar merges, the merge before "
         "them (`before`, commit f53b4ab, kept in bench/merge_planes_before.cpp; 8 LSBFirst planes had their bits "
         "reversed first) and the bit-by-bit reference",
         "BM_mergePlanes"),
        ("Palette builders (bytes of colour map)", "BM_buildPalette"),
    ]
    for title, prefix in groups:
        out.append("### " + title + "\n")
        out.append("| Benchmark | Throughput | Time per call |")
        out.append("|---|---|---|")
        for name, b in rows.items():
            if name.startswith(prefix):
                out.append("| `%s` | %s | %.0f ns |" % (name, rate(b.get("bytes_per_second", 0)),
                                                       b["real_time"] if b["time_unit"] == "ns" else b["real_time"]))
        out.append("")
    out.append("### Whole loads and saves through `fltLoad` / `fltSave` over the in-memory kernel\n")
    out.append("2048 x 2048 images unless the name says 4096 (X server layout: LSBFirst orders, 32-bit units). "
               "Megabytes are those of the XWD file.\n")
    out.append("| Benchmark | Time per image | Rows/s | File MB/s |")
    out.append("|---|---|---|---|")
    for name, b in rows.items():
        if name.startswith("BM_load") or name.startswith("BM_save"):
            t = b["real_time"]
            unit = b["time_unit"]
            tms = t if unit == "ms" else t / 1e6 if unit == "ns" else t / 1e3
            out.append("| `%s` | %.2f ms | %.0f k | %s |" % (name, tms, b.get("rows/s", 0) / 1e3,
                                                            rate(b.get("bytes_per_second", 0))))
    out.append("")
    return out


LAYOUT_NAMES = [
    ("d24_msb_z", "8-8-8 TrueColor, MSBFirst (big-endian server)"),
    ("d24_bgr_z", "8-8-8 TrueColor, red and blue exchanged (masks 0xff, 0xff00, 0xff0000)"),
    ("d30_z", "TrueColor depth 30, 10-bit channels (`Xvfb -cc 4`)"),
    ("d16_z", "TrueColor depth 16, 5-6-5"),
    ("d16_msb_z", "TrueColor depth 16, 5-6-5, MSBFirst"),
    ("d15_z", "TrueColor depth 15, 5-5-5"),
    ("d24dc_z", "DirectColor depth 24 (`Xvfb -cc 5`)"),
    ("d30dc_z", "DirectColor depth 30, 10-bit channels (`Xvfb -cc 5`)"),
]

XY_PAIRS = [("d24_xy", "d24_z", "24 planes, LSBFirst"), ("d24_msb_xy", "d24_msb_z", "24 planes, MSBFirst"),
            ("d16_xy", "d16_z", "16 planes (5-6-5), LSBFirst"), ("d16_msb_xy", "d16_msb_z", "16 planes (5-6-5), MSBFirst"),
            ("d8_xy", "d8_z", "8 planes, LSBFirst"), ("d8_msb_xy", "d8_msb_z", "8 planes, MSBFirst")]
OTHER_XY_PAIRS = [("d30_xy", "d30_z", "30 planes, 10-bit TrueColor"), ("d15_xy", "d15_z", "15 planes, 5-5-5"),
                  ("d24dc_xy", "d24dc_z", "24 planes, DirectColor"), ("d30dc_xy", "d30dc_z", "30 planes, DirectColor")]

MERGE_NAMES = [("8", "lsb"), ("8", "msb"), ("16", "lsb"), ("16", "msb"), ("24", "lsb"), ("24", "msb")]


def seconds_of(b):
    return b["real_time"] / {"ns": 1e9, "us": 1e6, "ms": 1e3, "s": 1.0}[b["time_unit"]]


def section_layouts(sbs, rows):
    """The goals of every layout at memory speed: XY against Z, the merge
    against the merge before, the mask layouts and DirectColor against 8-8-8
    Z, Z against dd, and the tool's start-up."""
    lay = sbs.get("layouts")
    if not lay:
        return []
    d = lay["dumps"]

    def t(name):
        return d[name]["seconds"]

    def verdict(ok):
        return "met" if ok else "**not met**"

    def load_ms(name):
        b = rows.get("BM_load/" + name)
        return seconds_of(b) * 1e3 if b else None

    out = ["## Every layout at memory speed", "",
           "4096 x 4096 screens made by Xvfb as above (the depth-24, 16 and 8 screens of the side-by-side table), "
           "the same dumps rewritten at MSBFirst byte and bit order (bench/dump_variants.py: Z pixels "
           "byte-reversed, XY plane bytes bit-reversed, the picture unchanged), the 8-8-8 Z dump with red and blue "
           "exchanged, and fresh screens of DirectColor (`Xvfb -cc 5`) at depths 24 and 30, TrueColor at depth 30 "
           "and at depth 15, each in Z and XY form; all converted to PPM by `xwdtool convert DUMP OUT.ppm`, with "
           "`dd if=DUMP of=OUT bs=1M` of the 8-8-8 Z dump. These were timed in %d interleaved rounds after a "
           "warm-up one (each round runs every command once, each output removed and dirty pages flushed "
           "before it, outside the timing), so that a busy machine slows them alike; medians." % lay["rounds"], ""]

    # ---- XY against Z ----
    out += ["### XYPixmap dumps against their Z dumps", "",
            "| Dump | Z | XY | XY / Z | Goal | |", "|---|---|---|---|---|---|"]
    short_xy = []
    for xy, z, label in XY_PAIRS:
        r = t(xy) / t(z)
        if r > GOAL_XY_RATIO:
            short_xy.append((label, r, xy, z))
        out.append("| %s | %s | %s | %.2f | at most %.1f | %s |" % (label, ms(t(z)), ms(t(xy)), r, GOAL_XY_RATIO,
                                                                  verdict(r <= GOAL_XY_RATIO)))
    for xy, z, label in OTHER_XY_PAIRS:
        out.append("| %s | %s | %s | %.2f | - | |" % (label, ms(t(z)), ms(t(xy)), t(xy) / t(z)))
    out.append("")

    # ---- the merge ----
    out += ["### The module's plane merge against the merge before it", "",
            "One 4096-pixel row (`BM_mergePlanes/P/ORDER/CODE` below); the merge before is commit f53b4ab's "
            "(bench/merge_planes_before.cpp), which reversed the bits of 8 LSBFirst planes in a pass of their "
            "own before merging them.", "",
            "| Planes | before | SSE2 | SSE2 / before | AVX2 | AVX2 / before | Goal | | scalar | scalar / before |",
            "|---|---|---|---|---|---|---|---|---|---|"]
    short_merge = []
    for planes, order in MERGE_NAMES:
        base = "BM_mergePlanes/%s/%s/" % (planes, order)
        b, v, a, c = (rows.get(base + k) for k in ("before", "sse2", "avx2", "scalar"))
        if not (b and v and c):
            continue
        sv, sc = seconds_of(b) / seconds_of(v), seconds_of(b) / seconds_of(c)
        sa = seconds_of(b) / seconds_of(a) if a and not a.get("error_occurred") else None
        worst = min(sv, sa) if sa else sv
        if worst < GOAL_MERGE_SPEEDUP:
            short_merge.append((planes, order, worst))
        out.append("| %s %s | %.1f us | %.1f us | %.2f | %s | %s | at least %.0f | %s | %.1f us | %.2f |" % (
            planes, order.upper().replace("LSB", "LSBFirst").replace("MSB", "MSBFirst"), seconds_of(b) * 1e6,
            seconds_of(v) * 1e6, sv, ("%.1f us" % (seconds_of(a) * 1e6)) if sa else "-", ("%.2f" % sa) if sa else "-",
            GOAL_MERGE_SPEEDUP, verdict(worst >= GOAL_MERGE_SPEEDUP), seconds_of(c) * 1e6, sc))
    avx2_here = any(rows.get("BM_mergePlanes/%s/%s/avx2" % m) and not rows["BM_mergePlanes/%s/%s/avx2" % m].get(
        "error_occurred") for m in MERGE_NAMES)
    out += ["", "The goal is held to both vector paths; a load takes AVX2 where the processor and the system "
            "have it (%s; with GFNI's bit transposes where the processor has that too, `BM_mergePlanes/P/ORDER/gfni`), "
            "SSE2 otherwise, the scalar merge on a processor without SSE2." % (
                "this one does" if avx2_here else "this one does not"), ""]

    # ---- layouts against 8-8-8 Z ----
    ref = t("d24_z")
    out += ["### Mask layouts and DirectColor against the 8-8-8 TrueColor Z dump", "",
            "8-8-8 TrueColor Z (the reference): %s." % ms(ref), "",
            "| Z dump | MB | Time | / 8-8-8 Z | Goal | |", "|---|---|---|---|---|---|"]
    short_layout = []
    for name, label in LAYOUT_NAMES:
        r = t(name) / ref
        if r > GOAL_LAYOUT_RATIO:
            short_layout.append((label, r, name))
        out.append("| %s | %.0f | %s | %.2f | at most %.1f | %s |" % (label, d[name]["bytes"] / 1e6, ms(t(name)), r,
                                                                     GOAL_LAYOUT_RATIO, verdict(r <= GOAL_LAYOUT_RATIO)))
    out.append("")

    # ---- Z against dd, start-up ----
    dd = t("dd_d24_z")
    zdd = ref / dd
    failed = sbs.get("start_up", {}).get("failed_openat")
    out += ["### The Z dump against `dd`, and the tool's start-up", "",
            "| Figure | Goal | Measured | |", "|---|---|---|---|",
            "| `xwdtool convert` of the 8-8-8 Z dump to PPM / `dd bs=1M` of it | at most %.1f | %.2f (%s / %s) | %s |" % (
                GOAL_DD_RATIO, zdd, ms(ref), ms(dd), verdict(zdd <= GOAL_DD_RATIO))]
    if failed is not None:
        out.append("| failed `openat` calls while the tool starts and converts a small dump (strace) | none (before: 61) "
                   "| %d | %s |" % (failed, verdict(failed == 0)))
    out.append("")

    # ---- what bounds the figures that fall short ----
    notes = []
    z24, xy24 = load_ms("screen4096_z24"), load_ms("screen4096_xy24")
    merge24 = rows.get("BM_mergePlanes/24/lsb/avx2") or rows.get("BM_mergePlanes/24/lsb/sse2")
    if short_xy:
        extra = ("; over the in-memory kernel (no file at all) the module takes %.1f ms to load the 24-plane XY dump "
                 "against %.1f ms for the Z one (`BM_load/screen4096_xy24`, `BM_load/screen4096_z24`), %.1f ms of "
                 "it the AVX2 merge of 4096 rows (`BM_mergePlanes/24/lsb/avx2`), and the 16-plane dump takes %.1f ms "
                 "against %.1f ms for its Z one" % (
                     xy24, z24, seconds_of(merge24) * 4096e3, load_ms("screen4096_xy16_565") or 0,
                     load_ms("screen4096_z16_565") or 0)) if (xy24 and z24 and merge24) else ""
        budget = ""
        if merge24:
            budget = (" The goal leaves the 24-plane dump %.1f ms beyond its Z dump's time (a fifth of it); the "
                      "AVX2 merge of its 4096 rows alone takes %.1f ms in the benchmark, before the dump's 98,304 "
                      "plane-row reads." % ((GOAL_XY_RATIO - 1.0) * t("d24_z") * 1e3, seconds_of(merge24) * 4096e3))
        notes.append(
            "- **XY against Z: %s.** %s short of %.1f. What bounds them is the module's own work on the tool's "
            "reading thread, which the Z dumps do not have: the 8 x 8 bit transposes of the merge (AVX2, 128 pixels "
            "per step: for every 8 planes 8 loads, 12 unpacks and 4 lane transposes, each one GFNI affine "
            "transform where the processor has GFNI and 3 shift, xor and mask steps where it has not, then the "
            "groups interleaved into 32-bit values, or for up to 16 planes into 16-bit ones that are converted as "
            "a Z dump's 16-bit pixels) and the 24 or 16 short reads per row from the "
            "kernel stand-in's windows%s.%s" % (
                ", ".join("%s %.2f" % (label, r) for label, r, _, _ in short_xy),
                "Each falls" if len(short_xy) > 1 else "It falls", GOAL_XY_RATIO, extra, budget))
    if short_merge:
        notes.append("- **The merge.** %s: short of %.0f times." % (
            ", ".join("%s %s %.2f" % (p, o, r) for p, o, r in short_merge), GOAL_MERGE_SPEEDUP))
    modules = {"d30dc_z": "screen4096_z30_directcolor", "d24dc_z": "screen4096_z24_directcolor",
               "d30_z": "screen4096_z30", "d24_bgr_z": "screen4096_z24_bgr", "d24_msb_z": "screen4096_z24_msb",
               "d16_z": "screen4096_z16_565", "d15_z": "screen4096_z15_555"}
    for direct in (True, False):
        parts = []
        for label, r, name in short_layout:
            if ("dc_" in name) != direct:
                continue
            m = load_ms(modules[name]) if name in modules else None
            parts.append("%s %.2f%s" % (label, r, (" (the module alone, over the in-memory kernel: %.1f ms against "
                                                  "%.1f ms for 8-8-8 Z)" % (m, z24)) if m and z24 else ""))
        if not parts:
            continue
        if direct:
            notes.append(
                "- **DirectColor against 8-8-8 Z: %s.** What bounds it is one table lookup per channel per pixel, "
                "from tables built once per load from the colour map. With AVX-512 and VBMI the lane tables (a byte "
                "per field value) are looked up 64 pixels a step by two-register byte permutes, two per channel for "
                "8-bit fields and eight for 10-bit ones (`BM_pixelsRowToBgr0/directcolor24/avx512`, "
                "`.../directcolor30/avx512`); without them scalar code makes three loads, shifts and ORs per pixel "
                "(SSE2 has no gather, and AVX2's gather took longer than the scalar lookups here)." %
                "; ".join(parts))
        else:
            notes.append(
                "- **Mask layouts against 8-8-8 Z: %s.** These go through the SSE2 shift converters (four pixels "
                "per step, two shifts and a mask per field); the 8-8-8 Z rows need no conversion at all and go to "
                "the host as read." % "; ".join(parts))
    if zdd > GOAL_DD_RATIO:
        su, ddsu = d.get("start_up"), d.get("dd_start_up")
        notes.append(
            "- **Z against dd.** %.2f, short of %.1f by a factor %.2f. `dd` reads and writes the dump on one "
            "thread with nothing in between; the tool starts more (its libraries, the module and the kernel stand-in: "
            "converting a 4,916-byte dump takes %s, `dd` of it %s), reads the dump twice over (the kernel stand-in's "
            "window, then the module's row buffer), and turns each row into RGB on the reading thread while another "
            "writes the blocks%s." % (
                zdd, GOAL_DD_RATIO, zdd / GOAL_DD_RATIO, ms(su["seconds"]) if su else "?",
                ms(ddsu["seconds"]) if ddsu else "?",
                (" (the module's share, over the in-memory kernel: %.1f ms)" % z24) if z24 else ""))
    if notes:
        out += ["### Where a figure falls short", ""] + notes + [""]
    return out


def find(dumps, depth, form):
    for e in dumps:
        if e["depth"] == depth and e["form"] == form:
            return e
    return None


def main():
    routines_path, sbs_path, out_path = sys.argv[1:4]
    quantise_path = sys.argv[4] if len(sys.argv) > 4 else None
    png_screens_path = sys.argv[5] if len(sys.argv) > 5 else None
    format_screens_path = sys.argv[6] if len(sys.argv) > 6 else None
    context, rows = load_routines(routines_path)
    with open(sbs_path) as f:
        sbs = json.load(f)
    dumps = sbs["dumps"]
    m = sbs.get("machine", {})
    z24, xy24 = find(dumps, 24, "Z"), find(dumps, 24, "XY")
    has_png = "imagemagick_png" in z24

    lines = ["# Performance", "",
             "Generated by `make bench` (bench/run.sh); do not edit by hand. All figures come from one run on "
             "%s, %s cores, Linux %s, %s. Builds are the project's: gcc `-m32 -O2` (RelWithDebInfo) for the i686 "
             "baseline; the module's row code takes SSE2 where the processor has it (as this one does), asked with "
             "cpuid when a load is planned (the merges AVX2 where the system has it too, with GFNI where the "
             "processor has that; DirectColor AVX-512 with VBMI where the processor and the system have those), "
             "and the tool's RGB rows "
             "SSSE3.%s" % (
                 m.get("cpu", "?"), m.get("cores", "?"), m.get("kernel", "?"), m.get("date", "?"),
                 (" The machine was shared with other work (load average %.1f when the side-by-side run began): "
                  "absolute speeds vary from run to run by a third or more, the ratios taken within one run much "
                  "less." % m["load_average"]) if m.get("load_average", 0) >= 1.0 else ""), ""]

    # ---- goals --------------------------------------------------------------
    speedup = z24["xwdtopnm"]["seconds"] / z24["xwdtool"]["seconds"]
    cp_ratio = z24["xwdtool"]["seconds"] / z24["cp"]["seconds"]
    dd_ratio = z24["dd"]["seconds"] / z24["cp"]["seconds"]
    lean_cp = z24["lean_host"]["seconds"] / z24["cp"]["seconds"]
    rss = max(max(e["xwdtool"]["max_rss_kib"], e.get("xwdtool_bmp", e["xwdtool"])["max_rss_kib"]) for e in dumps)
    xy_ratio = xy24["xwdtool"]["seconds"] / z24["xwdtool"]["seconds"]
    xy_lean = xy24["lean_host"]["seconds"] / z24["lean_host"]["seconds"]
    # The interleaved rounds of the layouts, when there are any, measure this
    # ratio with both dumps slowed alike by a busy machine: theirs stands.
    interleaved = sbs.get("layouts", {}).get("dumps", {})
    xy_interleaved = "d24_xy" in interleaved and "d24_z" in interleaved
    if xy_interleaved:
        xy_ratio = interleaved["d24_xy"]["seconds"] / interleaved["d24_z"]["seconds"]
    bmp_cp = z24["xwdtool_bmp"]["seconds"] / z24["cp"]["seconds"] if "xwdtool_bmp" in z24 else None
    if has_png:
        png_size = z24["xwdtool_png"]["bytes"] / z24["imagemagick_png"]["bytes"]
        png_time = z24["xwdtool_png"]["seconds"] / z24["imagemagick_png"]["seconds"]
        png_rss = max(e["xwdtool_png"]["max_rss_kib"] for e in dumps if "xwdtool_png" in e)
        # the PNG encoder holds a strip and its deflated form for each thread (one a processor)
        cores = m.get("cores") or 1
        png_rss_goal = GOAL_RSS_MIB + PNG_MIB_PER_THREAD * cores

    def verdict(ok):
        return "met" if ok else "**not met**"

    lines += ["## Goals", "",
              "The %d x %d depth-24 screen dump (%s MB Z, %s MB XY), converted to PPM, BMP and PNG; medians of %d "
              "runs. The commands are listed under the tables below." % (
                  sbs["size"], sbs["size"], "%.0f" % (z24["bytes"] / 1e6), "%.0f" % (xy24["bytes"] / 1e6),
                  sbs["runs"]), "",
              "| Figure | Goal | Measured | |",
              "|---|---|---|---|",
              "| `xwdtopnm` time / `xwdtool convert` time, Z dump to PPM | at least %.0f | %.2f | %s |" % (
                  GOAL_SPEEDUP_XWDTOPNM, speedup, verdict(speedup >= GOAL_SPEEDUP_XWDTOPNM)),
              "| `xwdtool convert` time / `cp` time, Z dump to PPM | at most %.1f | %.2f | %s |" % (
                  GOAL_CP_RATIO, cp_ratio, verdict(cp_ratio <= GOAL_CP_RATIO))]
    if bmp_cp is not None:
        lines.append("| `xwdtool convert` time / `cp` time, Z dump to BMP | at most %.1f, as PPM | %.2f | %s |" % (
            GOAL_CP_RATIO, bmp_cp, verdict(bmp_cp <= GOAL_CP_RATIO)))
    lines += ["| peak memory of `xwdtool convert` to PPM and BMP, any dump | under %.0f MiB | %s | %s |" % (
                  GOAL_RSS_MIB, mib(rss), verdict(rss / 1024.0 < GOAL_RSS_MIB)),
              "| `xwdtool convert` time, 24-plane XY dump / its Z dump, to PPM%s | at most %.1f | %.2f | %s |" % (
                  " (interleaved rounds, below)" if xy_interleaved else "",
                  GOAL_XY_RATIO, xy_ratio, verdict(xy_ratio <= GOAL_XY_RATIO))]
    if has_png:
        lines += ["| PNG of the Z dump: `xwdtool` size / ImageMagick's size | at most %.1f | %.3f (%s / %s) | %s |" % (
                      GOAL_PNG_SIZE_RATIO, png_size, mb(z24["xwdtool_png"]["bytes"]),
                      mb(z24["imagemagick_png"]["bytes"]), verdict(png_size <= GOAL_PNG_SIZE_RATIO)),
                  "| PNG of the Z dump: `xwdtool` time / ImageMagick's time | at most %.1f | %.2f (%.2f s / %.2f s) "
                  "| %s |" % (GOAL_PNG_TIME_RATIO, png_time, z24["xwdtool_png"]["seconds"],
                              z24["imagemagick_png"]["seconds"], verdict(png_time <= GOAL_PNG_TIME_RATIO)),
                  "| peak memory of `xwdtool convert` to PNG, any dump | under %.0f MiB plus %.0f MiB a thread "
                  "(%d threads: %.0f MiB) | %s | %s |" % (
                      GOAL_RSS_MIB, PNG_MIB_PER_THREAD, cores, png_rss_goal, mib(png_rss),
                      verdict(png_rss / 1024.0 < png_rss_goal))]
    lines.append("")

    module_z = rows.get("BM_load/screen4096_z24")
    module_xy = rows.get("BM_load/screen4096_xy24")

    def load_seconds(b):
        return b["real_time"] / {"ns": 1e9, "us": 1e6, "ms": 1e3, "s": 1.0}[b["time_unit"]]

    notes = []
    if cp_ratio > GOAL_CP_RATIO or speedup < GOAL_SPEEDUP_XWDTOPNM:
        share = ""
        if module_z:
            share = (" Loading a dump of the same size through `fltLoad` over the in-memory kernel "
                     "(`BM_load/screen4096_z24`, the module's own work) takes %.0f%% of `xwdtool`'s time." % (
                         100.0 * load_seconds(module_z) / z24["xwdtool"]["seconds"]))
        figures = []
        if cp_ratio > GOAL_CP_RATIO:
            figures.append("takes %.2f times as long as `cp` (goal %.1f: short by a factor %.2f)" % (
                cp_ratio, GOAL_CP_RATIO, cp_ratio / GOAL_CP_RATIO))
        if speedup < GOAL_SPEEDUP_XWDTOPNM:
            figures.append("is %.2f times faster than `xwdtopnm` (goal %.0f: short by a factor %.2f)" % (
                speedup, GOAL_SPEEDUP_XWDTOPNM, GOAL_SPEEDUP_XWDTOPNM / speedup))
        bmp = ""
        if bmp_cp is not None and bmp_cp <= GOAL_CP_RATIO:
            bmp = (" In the same run the BMP output of the same dump, as many bytes through the same path (rows "
                   "of blue, green, red), took %.2f times `cp`: runs of a few tens of milliseconds on a shared "
                   "machine vary by more than that." % bmp_cp)
        notes.append(
            "- **Z dump against `cp` and `xwdtopnm`.** `xwdtool` %s. What bounds it: `cp` copies inside the "
            "kernel (`copy_file_range`), while any converter reads the dump and writes the PPM through user "
            "space; `dd bs=1M`, which only copies the dump through user space, already takes %.2f times `cp`. "
            "The lean host `bench/ppm_stream` (the same module and kernel stand-in, each row turned into RGB by "
            "a word-wide loop and written with one `write`, all on one thread) takes %.2f times `cp`.%s The tool "
            "reads and decodes on one thread (the reads are copies from the page cache through the kernel "
            "stand-in's mapped windows), converts the rows to RGB on a second and writes 1 MiB blocks on a "
            "third; what is left is the page-cache copy of every byte read and written, which `cp` does not "
            "make.%s" % (" and ".join(figures), dd_ratio, lean_cp, share, bmp))
    if bmp_cp is not None and bmp_cp > GOAL_CP_RATIO:
        notes.append("- **BMP against `cp`.** %.2f times `cp` (short of 1.5 by a factor %.2f); the BMP path is the "
                     "PPM path with blue, green, red rows padded to 32 bits (%.2f times the PPM's time), bounded "
                     "by the same reads and writes through user space." % (
                         bmp_cp, bmp_cp / GOAL_CP_RATIO, z24["xwdtool_bmp"]["seconds"] / z24["xwdtool"]["seconds"]))
    if xy_ratio > GOAL_XY_RATIO and not xy_interleaved:
        merge = ""
        if module_xy and module_z:
            extra = load_seconds(module_xy) - load_seconds(module_z)
            merge = (" What bounds it is the module's own work: over the in-memory kernel "
                     "(no I/O at all) a 4096 x 4096 XY load takes %.0f ms more than its Z load "
                     "(`BM_load/screen4096_xy24` against `BM_load/screen4096_z24`: 24 plane rows merged into each "
                     "row), which alone is %.2f times the Z conversion's whole time; without it "
                     "the ratio would be %.2f (the interleaved timings of the next section measure it again)." % (
                         extra * 1e3, extra / z24["xwdtool"]["seconds"],
                         max(0.0, xy24["xwdtool"]["seconds"] - extra) / z24["xwdtool"]["seconds"]))
        reads = ""
        if "syscalls" in xy24 and "syscalls" in z24:
            reads = (" The kernel stand-in serves the module's 24 seeks and 24 short reads per row from its "
                     "windows: the XY conversion makes %d read, %d seek and %d mmap calls, the Z one %d, %d and %d "
                     "(see the system calls below)." % (
                         xy24["syscalls"]["ppm"]["read"], xy24["syscalls"]["ppm"]["seek"],
                         xy24["syscalls"]["ppm"].get("map", 0), z24["syscalls"]["ppm"]["read"],
                         z24["syscalls"]["ppm"]["seek"], z24["syscalls"]["ppm"].get("map", 0)))
        notes.append("- **XY dump against its Z dump.** %.2f, short of %.1f by a factor %.2f; with the lean host the "
                     "ratio is %.2f.%s%s" % (xy_ratio, GOAL_XY_RATIO, xy_ratio / GOAL_XY_RATIO, xy_lean, merge, reads))
    if has_png and png_time > GOAL_PNG_TIME_RATIO:
        notes.append("- **PNG time.** %.2f of ImageMagick's time, short of %.1f by a factor %.2f. Nearly all of it "
                     "is deflate at the chosen level (see the levels below); the rows, their filters and their "
                     "trials and the module take the rest." % (png_time, GOAL_PNG_TIME_RATIO, png_time / GOAL_PNG_TIME_RATIO))
    if has_png and png_size > GOAL_PNG_SIZE_RATIO:
        notes.append("- **PNG size.** %.3f of ImageMagick's, larger by %.1f%%." % (png_size, (png_size - 1) * 100))
    if notes:
        lines += ["### Where a figure falls short", ""] + notes + [""]
    lines += ["The XY figure measures our kernel stand-in as much as the module: the plane decoders seek and read "
              "each plane's row anew for every image row (24 seeks and 24 reads of 512 bytes per row here), and "
              "the stand-in makes that cheap with read-ahead windows, one per recently used region of the file "
              "(`host/zelkorn/zelkorn_files.cpp`). The host's own kernel does its own I/O, so a host's figure for "
              "XY dumps depends on it.%s" % (
                  (" Over the in-memory kernel, loading a 4096 x 4096 XY dump takes %.1f times as long as its Z "
                   "dump (`BM_load/screen4096_xy24` over `BM_load/screen4096_z24`): the plane merge (LSBFirst "
                   "plane rows are merged as stored, their bits transposed on the way), where the Z rows go to the "
                   "host as read." % (load_seconds(module_xy) / load_seconds(module_z)))
                  if module_xy and module_z else ""), ""]

    lines += section_layouts(sbs, rows)

    # ---- PNG, system calls, the grey desktop ---------------------------------
    if has_png:
        im = z24["imagemagick_png"]
        lines += ["## PNG", "",
                  "The depth-24 Z dump to PNG, side by side in the same run (medians of %d runs; memory is the "
                  "maximum resident set). `xwdtool` encodes with its own encoder over libdeflate as the module "
                  "delivers the rows: each band of rows of 8-bit samples filtered by the sampled five-filter rule "
                  "or, by trial, one filter for every row, libdeflate at level 7 (dense strips by zlib) in 1 MiB "
                  "strips on a thread each (see the next section). A picture of 256 colours or fewer is "
                  "stored greyscale or indexed at the least depth that holds it, its colours counted in the one "
                  "load while its rows are held, a byte a pixel, up to the 257th colour (at once for this one)." % sbs["runs"], "",
                  "| Command | Time | / ImageMagick | Size | / ImageMagick | Peak memory |",
                  "|---|---|---|---|---|---|"]
        png_rows = [("`xwdtool convert` (file)", z24["xwdtool_png"]),
                ("`cat dump \| xwdtool convert - out.png` (standard input)", z24.get("stdin_png")),
                ("ImageMagick `convert`", im), ("`xwdtopnm \| pnmtopng`", z24.get("netpbm_png"))]
        for label, r in png_rows:
            if r is None:
                continue
            size = r.get("bytes", z24["xwdtool_png"]["bytes"] if "stdin" in label else None)
            lines.append("| %s | %.2f s | %.2f | %s | %s | %s |" % (
                label, r["seconds"], r["seconds"] / im["seconds"], mb(size) if size else "-",
                "%.3f" % (size / im["bytes"]) if size else "-", mib(r["max_rss_kib"])))
        levels = z24.get("png_levels", [])
        small = [lv["level"] for lv in levels if lv["bytes"] <= im["bytes"]]
        both = [lv for lv in small if levels[lv - 1]["seconds"] <= GOAL_PNG_TIME_RATIO * im["seconds"]]
        lines += ["", "`--png-level`, the same dump (medians of %d runs; the default is 7). Levels whose file is no "
                  "larger than ImageMagick's: %s; of those, in at most half its time: %s." % (
                      sbs.get("level_runs", 2), ", ".join(map(str, small)) or "none",
                      ", ".join(map(str, both)) or "none"), "",
                  "| Level | Time | / ImageMagick | Size | / ImageMagick |", "|---|---|---|---|---|"]
        for lv in z24.get("png_levels", []):
            lines.append("| %d%s | %.2f s | %.2f | %s | %.3f |" % (
                lv["level"], " (default)" if lv["level"] == 7 else "", lv["seconds"], lv["seconds"] / im["seconds"],
                mb(lv["bytes"]), lv["bytes"] / im["bytes"]))
        lines.append("")
    if png_screens_path:
        from png_report import report_lines as png_lines
        with open(png_screens_path) as f:
            lines += png_lines(json.load(f))
    grey = sbs.get("grey_desktop")
    if grey:
        lines += ["A bare 1280 x 1024 desktop at depth 8 with the X server's grey root weave (`Xvfb -retro`, `xwd "
                  "-root`, %s bytes) to PNG:" % format(grey["bytes"], ","), "",
                  "| Command | Size | Time | Peak memory |", "|---|---|---|---|"]
        for key, label in (("xwdtool", "`xwdtool convert`"), ("imagemagick", "ImageMagick `convert`"),
                           ("netpbm", "`xwdtopnm \| pnmtopng`")):
            lines.append("| %s | %s bytes | %.3f s | %s |" % (label, format(grey[key]["bytes"], ","),
                                                             grey[key]["seconds"], mib(grey[key]["max_rss_kib"])))
        lines.append("")
    if "syscalls" in z24:
        lines += ["System calls of `xwdtool convert` (`strace -f -c`, loading the libraries included): outputs are "
                  "written in blocks of 1 MiB, each by a thread of its own while the next fills (and the rows "
                  "converted on another while the module decodes the next block, for PNG; PPM and BMP rows are "
                  "converted on the module's thread), and the kernel stand-in serves the module's reads from "
                  "windows it reads the file into: 1 MiB each while one or two regions are read, 32 KiB each while "
                  "more are (the planes of an XY dump), so that those stay in the second-level cache; each window "
                  "costs a `read` (and, for the planes, a seek), the module's own reads and seeks none.",
                  "", "| Conversion | read | write | seek | mmap |", "|---|---|---|---|---|"]
        for e, kind in ((z24, "ppm"), (z24, "bmp"), (xy24, "ppm")):
            c = e.get("syscalls", {}).get(kind)
            if c:
                lines.append("| %s to %s | %d | %d | %d | %d |" % (e["file"], kind.upper(), c["read"], c["write"],
                                                                  c["seek"], c.get("map", 0)))
        lines.append("")

    # ---- side by side -------------------------------------------------------
    lines += ["## Side by side", "",
              "Screens of %d x %d made by Xvfb at depths 24, 16 and 8, filled with `xwud` windows showing the test "
              "pictures, `xlogo` and `xterm` windows full of text, and dumped with `xwd -root` (Z) and "
              "`xwd -root -xy` (XY). Each command runs once to warm the page cache, then %d times; before every "
              "run its previous output is removed and dirty pages are flushed, outside the timing. Times are "
              "given as multiples of `cp`'s time on the same dump (medians of the runs); memory is the largest "
              "maximum resident set size `/usr/bin/time -v` reported. `dd bs=1M` and `bench/ppm_stream` (lean "
              "host) are references, not competitors." % (sbs["size"], sbs["size"], sbs["runs"]), "",
              "| Dump | MB | xwdtool | lean host | xwdtopnm | ImageMagick | dd | xwdtopnm / xwdtool | "
              "ImageMagick / xwdtool | xwdtool memory | ImageMagick memory | same pixels as xwdtopnm / IM | "
              "xwdtool BMP | xwdtool PNG | PNG MB | PNG memory |",
              "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|"]
    for e in dumps:
        cp = e["cp"]["seconds"]

        def t(k):
            return ("%.2f" % (e[k]["seconds"] / cp)) if e[k]["ok"] else "fails"

        def over(k):
            return ("%.2f" % (e[k]["seconds"] / e["xwdtool"]["seconds"])) if e[k]["ok"] else "-"

        def same(k, flag):
            return "yes" if e[flag] else ("-" if not e[k]["ok"] else "no")

        png = e.get("xwdtool_png")
        lines.append("| %s | %.0f | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s / %s | %s | %s | %s | %s |" % (
            e["file"], e["bytes"] / 1e6, t("xwdtool"), t("lean_host"), t("xwdtopnm"), t("imagemagick"), t("dd"),
            over("xwdtopnm"), over("imagemagick"), mib(e["xwdtool"]["max_rss_kib"]),
            mib(e["imagemagick"]["max_rss_kib"]) if e["imagemagick"]["ok"] else "-",
            same("xwdtopnm", "same_as_xwdtopnm"), same("imagemagick", "same_as_imagemagick"),
            t("xwdtool_bmp") if "xwdtool_bmp" in e else "-", t("xwdtool_png") if png else "-",
            ("%.2f" % (png["bytes"] / 1e6)) if png else "-", mib(png["max_rss_kib"]) if png else "-"))
    lines += ["", "XY over Z, xwdtool, each dump timed in runs of its own (the interleaved rounds of the layouts "
              "above slow both alike): " + ", ".join(
        "depth %d %.2f" % (d, find(dumps, d, "XY")["xwdtool"]["seconds"] / find(dumps, d, "Z")["xwdtool"]["seconds"])
        for d in sorted({e["depth"] for e in dumps}, reverse=True)
        if find(dumps, d, "XY") and find(dumps, d, "Z")) + ".", ""]
    lines += ["Commands, as timed (`BUILD` is the build tree):", "", "```"]
    seen = set()
    for e in dumps[:2]:
        for k in ("xwdtool", "lean_host", "xwdtopnm", "imagemagick", "cp", "dd", "xwdtool_bmp", "xwdtool_png",
                  "imagemagick_png", "netpbm_png", "stdin_png"):
            if k not in e:
                continue
            c = e[k]["command"].replace(sbs.get("work", "\0"), "BUILD/bench-results/side_by_side")
            c = c.replace(sbs.get("build", "\0"), "BUILD/linux")
            if c not in seen:
                seen.add(c)
                lines.append("/usr/bin/time -v " + c)
    lines += ["```", "", "The other dumps are timed with the same commands (PNG peers, levels, standard input and "
              "system calls on the depth-24 Z dump only; the levels as `xwdtool convert DUMP OUT --png-level N`, "
              "the system calls as `strace -f -c -e trace=read,write,lseek,_llseek,mmap2 xwdtool convert DUMP OUT`). "
              "Produced by `python3 bench/side_by_side.py BUILD/linux BUILD/bench-results/side_by_side "
              "BUILD/bench-results/side_by_side.json --runs %d`." % sbs["runs"], ""]

    # ---- colour reduction ----------------------------------------------------
    if quantise_path:
        from quantise_bench import report_lines
        with open(quantise_path) as f:
            lines += report_lines(json.load(f))

    # ---- JPEG, WebP, TIFF and GIF --------------------------------------------
    if format_screens_path:
        from format_screens import report_lines as format_lines
        with open(format_screens_path) as f:
            lines += format_lines(json.load(f))

    # ---- routines -----------------------------------------------------------
    lines += ["## Routines, loads and saves", "",
              "From `BUILD/linux/xwd_bench --benchmark_min_time=0.3 --benchmark_repetitions=3` (Google Benchmark, "
              "medians of the repetitions; run one with `--benchmark_filter=NAME`). Rows are 4096 pixels wide, "
              "the width of the screen dumps above.", ""]
    lines += section_routines(rows)
    with open(out_path, "w") as f:
        f.write("\n".join(lines).rstrip() + "\n")


if __name__ == "__main__":
    main()
