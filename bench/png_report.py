"""The PNG section of docs/performance.md from the JSON of png_screens.py:
each kind of screen against ImageMagick, the threads, the levels and the
encoder's choices (filters, palette order, strips, IDAT chunks, zlib)."""

GOAL_SIZE = 1.0  # of ImageMagick's size
GOAL_TIME = 0.5  # of ImageMagick's time
STRETCH_TIME = 0.33
GOAL_CPU = 0.5  # of ImageMagick's processor time, the tool on one thread
GOAL_BEST_SIZE = 1.05  # --png-level 9, of zopflipng's size
GOAL_BEST_TIME = 0.1  # of zopflipng's time
GOAL_RSS_MIB = 32.0  # plus a few MiB for each thread
MIB_PER_THREAD = 3.0


def _mib(kib):
    return "%.1f MiB" % (kib / 1024.0)


def _bytes(n):
    return format(n, ",")


def _verdict(size, time):
    if size > GOAL_SIZE or time > GOAL_TIME:
        return "**short**"
    return "met" + (" (under 0.33)" if time <= STRETCH_TIME else "")


def _choice(entry, section, name):
    v = entry.get("choices", {}).get(section, {}).get(name)
    return v["bytes"] if isinstance(v, dict) else None


def report_lines(data):
    screens = data["screens"]
    cores = data["cores"]
    lines = ["## PNG on six kinds of screen", "",
             "Each screen is made by Xvfb at depth 24 and dumped with `xwd -root` (`bench/png_screens.py`): a "
             "1920 x 1080 desktop (the root weave, a logo, a calculator, a clock, eyes and two terminals), a "
             "1280 x 1024 desktop of a plain colour with overlapping terminals and windows, a 4096 x 4096 "
             "desktop of sixteen windows on the weave, a 1920 x 1080 desktop of a photograph beside terminals "
             "of smoothed text and a smoothed logo, a "
             "1920 x 1080 photograph-like picture shown full screen by `xwud` (an ImageMagick plasma fractal with "
             "grain), 1920 x 1080 of terminals full of text, 1920 x 1080 of random noise shown by `xwud`, a "
             "4096 x 4096 picture of sine and cosine gradients shown by `xwud` with a logo and a terminal over "
             "it, and the 4096 x 4096 mixed desktop of the side-by-side runs (photos, logos, terminals). Each "
             "is converted by `xwdtool convert DUMP OUT.png` (default level, threads bounded by the %d "
             "processors) and by ImageMagick's `convert DUMP OUT.png`, side by side in one run, medians of %d "
             "runs; Pillow reads both files to the pixels of `xwdtool`'s PPM of the dump. Goals: no larger than "
             "ImageMagick's file, in at most %.1f of its time (%.2f where it can be)." % (
                 cores, data["runs"], GOAL_TIME, STRETCH_TIME), "",
             "| Screen | Colours | xwdtool | ImageMagick | size / IM (goal <= 1) | xwdtool time | IM time "
             "| time / IM (goal <= 0.5) | processor time, `--jobs 1` / IM's (goal <= 0.5) | same pixels "
             "| xwdtool peak memory | goals |",
             "|---|---|---|---|---|---|---|---|---|---|---|---|"]
    short = []
    for e in screens:
        mine, im = e["xwdtool"], e["imagemagick"]
        size, time = mine["bytes"] / im["bytes"], mine["seconds"] / im["seconds"]
        one = next((t for t in e["threads"] if t["jobs"] == 1), {})
        cpu = one["cpu_seconds"] / im["cpu_seconds"] if "cpu_seconds" in one and im.get("cpu_seconds") else None
        colours = e.get("choices", {}).get("colours", "-")
        same = "yes" if e["same_pixels"]["xwdtool"] and e["same_pixels"]["imagemagick"] else "**no**"
        verdict = _verdict(size, time)
        if cpu is not None and cpu > GOAL_CPU:
            verdict = "**short** (processor time)" if verdict.startswith("met") else verdict
        lines.append("| %s %dx%d | %s | %s B | %s B | %.4f | %.3f s | %.3f s | %.2f | %s | %s | %s | %s |" % (
            e["screen"], e["width"], e["height"], colours, _bytes(mine["bytes"]), _bytes(im["bytes"]), size,
            mine["seconds"], im["seconds"], time,
            "%.3f s / %.3f s = %.2f" % (one["cpu_seconds"], im["cpu_seconds"], cpu) if cpu is not None else "-",
            same, _mib(mine["max_rss_kib"]), verdict))
        if size > GOAL_SIZE or time > GOAL_TIME or (cpu is not None and cpu > GOAL_CPU):
            short.append("- **%s.** size %.4f, time %.2f%s of ImageMagick's." % (
                e["screen"], size, time, ", processor time on one thread %.2f" % cpu if cpu is not None else ""))
    lines.append("")
    if short:
        lines += ["Short of a goal:", ""] + short + [""]

    lines += ["Threads (`--jobs N`; the bytes are compared with the default's):", "",
              "| Screen | " + " | ".join("%d thread%s" % (t["jobs"], "" if t["jobs"] == 1 else "s")
                                         for t in screens[0]["threads"]) + " | same bytes | peak memory |",
              "|---|" + "---|" * (len(screens[0]["threads"]) + 2)]
    for e in screens:
        lines.append("| %s | %s | %s | %s |" % (
            e["screen"], " | ".join("%.3f s" % t["seconds"] for t in e["threads"]),
            "yes" if all(t["same_bytes"] for t in e["threads"]) else "**no**",
            " / ".join(_mib(t["max_rss_kib"]) for t in e["threads"])))
    worst = max(t["max_rss_kib"] / 1024.0 - MIB_PER_THREAD * t["jobs"] for e in screens for t in e["threads"])
    lines += ["", "Peak memory less %.0f MiB for each thread is at most %.1f MiB on every screen (goal: under "
              "%.0f MiB plus a few MiB a thread): each thread holds a 1 MiB strip of filtered rows and its "
              "deflated form (allocated as deflate writes it) beside zlib's state." % (
                  MIB_PER_THREAD, worst, GOAL_RSS_MIB), ""]

    best = [e for e in screens if "zopflipng" in e]
    if best:
        lines += ["`--png-level 9` against `zopflipng -y DEFAULT.png OUT.png` (the smallest of the optimisers: it "
                  "tries filter strategies and deflates each with zopfli; given the tool's default PNG), on the "
                  "screens of at most 1920 x 1080 (zopflipng takes minutes on a 4096 x 4096 one); the tool's time "
                  "on its default threads, zopflipng's of one run. Goals: at most %.2f of zopflipng's size in at "
                  "most %.1f of its time:" % (GOAL_BEST_SIZE, GOAL_BEST_TIME), "",
                  "| Screen | level 9 | zopflipng | size / zopflipng (goal <= %.2f) | level 9 time | zopflipng time "
                  "| time / zopflipng (goal <= %.1f) | same pixels | goals |" % (GOAL_BEST_SIZE, GOAL_BEST_TIME),
                  "|---|---|---|---|---|---|---|---|---|"]
        for e in best:
            mine, z = e["level9"], e["zopflipng"]
            size, time = mine["bytes"] / z["bytes"], mine["seconds"] / z["seconds"]
            same = "yes" if e["same_pixels"].get("level9") and e["same_pixels"].get("zopflipng") else "**no**"
            met = size <= GOAL_BEST_SIZE and time <= GOAL_BEST_TIME
            lines.append("| %s | %s B | %s B | %.4f | %.3f s | %.2f s | %.3f | %s | %s |" % (
                e["screen"], _bytes(mine["bytes"]), _bytes(z["bytes"]), size, mine["seconds"], z["seconds"], time,
                same, "met" if met else "**short**"))
        lines.append("")

    lines += ["`--png-level N`: the size and time of each level over ImageMagick's, per screen (level 0 stores; "
              "1 to 8 are libdeflate's levels of the same number, 9 its near-optimal parse at 12; at 7 and 8 a "
              "dense strip is coded by zlib: one whose bytes carry from 3 to 4.5 bits each by their frequencies "
              "alone (a photograph beside text) is deflated by zlib's level 7 with `Z_FILTERED` and its "
              "dictionary, and one of 4.5 to 7 bits (a photograph alone) is also coded as zlib's Huffman codes "
              "alone and the smaller kept; the default is 7):", "",
              "| Level | " + " | ".join(e["screen"] for e in screens) + " |", "|---|" + "---|" * len(screens)]
    for level in range(10):
        cells = []
        for e in screens:
            lv = next((x for x in e["levels"] if x["level"] == level), None)
            cells.append("%.3f / %.2f" % (lv["bytes"] / e["imagemagick"]["bytes"],
                                          lv["seconds"] / e["imagemagick"]["seconds"]) if lv else "-")
        lines.append("| %d%s | %s |" % (level, " (default)" if level == 7 else "", " | ".join(cells)))
    lines += ["", "(size / ImageMagick's size, time / ImageMagick's time)", ""]

    chosen = [e for e in screens if "choices" in e]
    if not chosen:
        return lines
    level = chosen[0]["choices"]["level"]
    lines += ["### The encoder's choices", "",
              "`bench/png_choices DUMP` encodes each screen with the tool's own encoder, changing one choice at a "
              "time (level %d, bytes of the whole PNG; filters and palettes on one thread, strips on %d):" % (
                  level, chosen[0]["choices"]["threads"]), "",
              "**Filters.** 8-bit rows (RGB, and grey of more than 16 levels) are filtered; palette indices "
              "and packed samples are not (as PNG advises: on the desktop, filtering its indices made the file "
              "larger). The rule: up for a row equal to the one above, else the filter whose residues (as signed "
              "bytes) have the least sum of magnitudes over every fourth byte.", "",
              "| Screen | none or up | five, every byte | every 2nd | every 4th (the tool) | every 8th | every 16th "
              "| none (the tool, for palette rows) | chooser's cost, every byte / 4th / 8th |",
              "|---|---|---|---|---|---|---|---|---|"]
    gains, smaller_without = [], []
    for e in chosen:
        f = e["choices"]["filters"]
        cost = f.get("chooser ns per byte", {})
        cells = [_choice(e, "filters", n) for n in ("none or up", "five, every byte", "five, every 2 bytes",
                                                      "five, every 4 bytes", "five, every 8 bytes",
                                                      "five, every 16 bytes", "none (the tool's for palette rows)")]
        lines.append("| %s | %s | %s ns/B |" % (e["screen"], " | ".join(_bytes(c) if c else "-" for c in cells),
                                                " / ".join("%.2f" % cost.get(k, 0) for k in
                                                           ("every byte", "every 4", "every 8"))))
        palette = cells[6] is not None
        if cells[0] and cells[3] and not palette:
            if cells[3] < cells[0]:
                gains.append("%s %.1f%%" % (e["screen"], 100.0 * (cells[0] - cells[3]) / cells[0]))
            elif cells[3] > cells[0]:
                smaller_without.append("%s (%.1f%%)" % (e["screen"], 100.0 * (cells[3] - cells[0]) / cells[3]))
    lines += ["", "Against none-or-up (the tool's rule before) the five filters make the file smaller on: %s; "
              "sampling every fourth byte costs about a quarter of the full sums and chooses as well. Rows of "
              "fewer than 8 bits (the text screen's 4 colours, 2 bits a pixel) take no filter, noise is stored "
              "either way, and palette rows keep none (filtering the desktop's indices made it larger). "
              "None-or-up would be smaller on: %s: terminals and logos share rows with photos there, and "
              "sub and Paeth break the repeats deflate finds in them. Two rules that give up to rows mostly "
              "equal to the one above (half, or three quarters, of the sampled bytes) were tried: smaller on "
              "the mixed desktop, larger on the gradients by more than the margin over ImageMagick; so the tool "
              "keeps the usual rule of PNG encoders, with the row-equal-above case "
              "first, and tries more below." % (", ".join(gains) or "none", ", ".join(smaller_without) or "none"),
              ""]
    trial_names = ["no trials"] + ["libdeflate %d, first %d KiB" % (lv, kib) for lv in (1, 3, 7)
                                   for kib in (64, 256, 1024)]
    tried = [e for e in chosen if e["choices"].get("trials")]
    if tried:
        lines += ["**Filter trials** (the tool's, from the default level on). The rows are held a band at a time "
                  "(a strip's worth of filtered bytes) and filtered four ways: each row's chosen filter, and "
                  "sub, up and Paeth for every row; a sample of each (four runs of rows from the band's "
                  "quarters) is deflated by a fast libdeflate level and the way of the smallest kept, so one "
                  "filter for the band wins where deflate finds repeats across it (gradients, the mixed desktop), "
                  "and each row's own where it does not. A band whose rows' own filters leave the sample more "
                  "than half as large (a photograph's) keeps them untried. Bytes of the PNG on one thread, by the "
                  "probe's level and the sample's size (the tool: level 1, 256 KiB):", "",
                  "| Screen | " + " | ".join(trial_names) + " |", "|---|" + "---|" * len(trial_names)]
        for e in tried:
            cells = [_choice(e, "trials", n) for n in trial_names]
            lines.append("| %s | %s |" % (e["screen"], " | ".join(_bytes(c) if c else "-" for c in cells)))
        lines.append("")
    lines += ["**Fixed filters.** One filter for every row of the whole picture (no trials), for comparison:", "",
              "| Screen | none | sub | up | average | Paeth |", "|---|---|---|---|---|---|"]
    for e in chosen:
        cells = [_choice(e, "filters", "every row " + n) for n in ("none", "sub", "up", "average", "Paeth")]
        if any(cells):
            lines.append("| %s | %s |" % (e["screen"], " | ".join(_bytes(c) if c else "-" for c in cells)))
    lines += ["",
              "**Palette order.** Indexed screens, the palette by colour value against most frequent first "
              "(unfiltered indices: deflate codes them by how often each occurs, not by their values, so the "
              "order gains little here):", "",
              "| Screen | by colour | by frequency (the tool) |", "|---|---|---|"]
    for e in chosen:
        a, b = _choice(e, "palette", "by colour"), _choice(e, "palette", "by frequency")
        if a and b:
            lines.append("| %s | %s | %s |" % (e["screen"], _bytes(a), _bytes(b)))
    lines += ["", "**Strips.** Deflate runs in strips of filtered rows, each on a thread of its own, by libdeflate "
              "without a dictionary (it has none), its last block made a non-final one ended by a sync flush; "
              "the strips are cut by byte count, so the file is the same on any number of threads:", "",
              "| Screen | 256 KiB | 512 KiB | 1 MiB (the tool) | 2 MiB | 4 MiB | one strip (no parallel deflate) "
              "|", "|---|---|---|---|---|---|---|"]
    for e in chosen:
        cells = [_choice(e, "strips", n) for n in ("256 KiB", "512 KiB", "1024 KiB", "2048 KiB", "4096 KiB",
                                                     "one strip")]
        lines.append("| %s | %s |" % (e["screen"], " | ".join(_bytes(c) if c else "-" for c in cells)))
    lines += ["", "Strips cost a few hundred bytes to a few kilobytes against one stream (each strip begins "
              "with empty statistics and no window, and ends with a 5-byte sync marker). "
              "1 MiB gives a 1920 x 1080 RGB screen six strips to share among threads and holds the "
              "memory to a few MiB a thread. A strip that deflate does not shrink (noise) is stored as it is, in "
              "blocks of 65,535 bytes.", "",
              "**IDAT chunks.** The zlib stream is cut into chunks of 256 KiB (12 bytes of framing each):", "",
              "| Screen | 8 KiB | 32 KiB | 256 KiB (the tool) | 1 MiB |", "|---|---|---|---|---|"]
    for e in chosen:
        cells = [_choice(e, "idat", n) for n in ("8 KiB", "32 KiB", "256 KiB", "1024 KiB")]
        lines.append("| %s | %s |" % (e["screen"], " | ".join(_bytes(c) if c else "-" for c in cells)))
    lines += ["", "**zlib or libdeflate.** The strips' compressor on one thread, bytes of the PNG and its time "
              "(zlib with its dictionary of the 32 KiB before each strip, libdeflate without one: it has none; "
              "the tool: libdeflate):", ""]
    names = ["zlib %d" % lv for lv in (3, 4, 5, 6, 7, 9)] + ["libdeflate %d" % lv for lv in range(1, 13)]
    lines += ["| Screen | " + " | ".join(names) + " |", "|---|" + "---|" * len(names)]
    for e in chosen:
        engines = e["choices"].get("engines", {})
        lines.append("| %s | %s |" % (e["screen"], " | ".join(
            "%s B, %.3f s" % (_bytes(engines[n]["bytes"]), engines[n]["seconds"]) if n in engines else "-"
            for n in names)))
    lines += ["", "**zlib's own choices** (measured with zlib as the compressor, not the tool's): strategy and "
              "memory level at levels 6 and 7:", "",
              "| Screen | 6, default, 8 | 6, default, 9 | 6, filtered, 8 | 6, filtered, 9 | 7, default, 8 "
              "| 7, default, 9 | 7, filtered, 8 | 7, filtered, 9 |", "|---|---|---|---|---|---|---|---|---|"]
    for e in chosen:
        cells = []
        for lv in (6, 7):
            for strategy in ("default", "filtered"):
                for mem in (8, 9):
                    cells.append(_choice(e, "zlib", "level %d, %s, memLevel %d" % (lv, strategy, mem)))
        lines.append("| %s | %s |" % (e["screen"], " | ".join(_bytes(c) if c else "-" for c in cells)))
    lines += ["", "Produced by `python3 bench/png_screens.py BUILD/linux BUILD/bench-results/png_screens "
              "BUILD/bench-results/png_screens.json --runs %d` (`make bench`)." % data["runs"], ""]
    return lines
