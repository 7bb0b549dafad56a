"""The section of docs/performance.md on the 64-bit tool against the i386
tool, from the JSON of native_vs_i386.py: every layout of the layout table
to PPM, PNG and BMP, timed in the same interleaved rounds."""

GOAL_RATIO = 1.0  # the 64-bit tool's time, of the i386 tool's


def worst(data):
    return max(data["rows"], key=lambda r: r["ratio"])


def goal_line(data):
    """The row of the goals table."""
    w = worst(data)
    met = w["ratio"] <= GOAL_RATIO
    return ("| 64-bit `xwdtool` time / i386 `xwdtool` time, every layout to PPM, PNG and BMP (interleaved rounds, "
            "below) | at most %.1f on each | worst %.2f (%s to %s); %d of %d at most %.1f | %s |" % (
                GOAL_RATIO, w["ratio"], w["layout"], w["output"].upper(),
                sum(r["ratio"] <= GOAL_RATIO for r in data["rows"]), len(data["rows"]), GOAL_RATIO,
                "met" if met else "**not met**"))


def report_lines(data):
    rows = data["rows"]
    same = all(r["same"] for r in rows)
    lines = ["## The 64-bit tool and the i386 tool", "",
             "The native tree's `xwdtool` (x86-64, over `libxwdflt.so.1`) and the Linux tree's (i686, the host "
             "ABI's module and kernel stand-in) on the dumps of the layout table (%d x %d), to each output, one "
             "thread each (`--jobs 1`), in %d interleaved rounds after a warm-up (PNG: %d), every round running "
             "each command once, so that a busy machine slows both alike (load average %.1f at the end); medians "
             "of the wall time and of the processor time (user and system). %s" % (
                 data["size"], data["size"], data["rounds"], data.get("png_rounds", data["rounds"]),
                 data.get("load_average", 0.0),
                 "Both write the same bytes on every one (checked by the run)." if same else
                 "**The two tools' outputs differ where marked.**"), "",
             "| Layout | Output | i386 | 64-bit | 64-bit / i386 | processor: i386 | 64-bit | 64-bit / i386 |%s" % (
                 "" if same else " same bytes |"),
             "|---|---|---|---|---|---|---|---|%s" % ("" if same else "---|")]
    for r in rows:
        lines.append("| %s | %s | %.0f ms | %.0f ms | %.2f | %.0f ms | %.0f ms | %.2f |%s" % (
            r["layout"], r["output"].upper(), r["i386"] * 1000.0, r["native"] * 1000.0, r["ratio"],
            r.get("i386_cpu", 0.0) * 1000.0, r.get("native_cpu", 0.0) * 1000.0, r.get("cpu_ratio", 0.0),
            "" if same else (" yes |" if r["same"] else " **no** |")))
    by_output = {}
    for r in rows:
        by_output.setdefault(r["output"], []).append(r)
    lines += ["", "Geometric mean of the ratio, wall (processor): %s." % ", ".join(
        "%s %.2f (%.2f)" % (k.upper(), _geomean([r["ratio"] for r in v]),
                            _geomean([r.get("cpu_ratio", r["ratio"]) for r in v])) for k, v in by_output.items()),
              "", "PPM and BMP take some 40 ms for 16 to 67 MB of dump, most of it the system's (reading the dump "
              "and writing the output through the page cache); the differences in those rows are of a few "
              "milliseconds, within the spread of a shared machine. PNG is mostly the tools' own work "
              "(filters and zlib) in user time.", ""]
    return lines


def _geomean(values):
    product = 1.0
    for v in values:
        product *= v
    return product ** (1.0 / len(values))
