#!/usr/bin/python3
"""Times the 64-bit tool (the native tree, over libxwdflt.so.1) against the
i386 tool (the host ABI's module) on every layout `make bench` times
(side_by_side.layout_dumps: Xvfb screens of depth 24, 16 and 8 in Z and XY
form, their MSBFirst forms, red and blue exchanged, DirectColor at 24 and
30, TrueColor at 30 and 15), to each of PPM, PNG and BMP, one thread each
(--jobs 1), in interleaved rounds after a warm-up one (every round runs
each command once, its output removed and dirty pages flushed before it,
outside the timing, so a busy machine slows both alike). Each run's wall
time and processor time (user and system, from wait4) are taken; the
figures are medians. Checks that both tools write the same bytes. Prints
a table with the ratios native / i386 and writes them to RESULT_JSON.

Usage: native_vs_i386.py I386_TOOL NATIVE_TOOL WORK_DIR RESULT_JSON [--size N] [--rounds N] [--png-rounds N]"""
import argparse
import filecmp
import json
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import side_by_side  # noqa: E402

OUTPUTS = ("ppm", "png", "bmp")
TOOLS = ("i386", "native")


def run_once(argv):
    """(wall seconds, processor seconds) of one run of `argv`."""
    t0 = time.perf_counter()
    p = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(p.pid, 0)
    wall = time.perf_counter() - t0
    p.returncode = os.waitstatus_to_exitcode(status)
    if p.returncode != 0:
        raise RuntimeError("failed (%d): %s" % (p.returncode, " ".join(argv)))
    return wall, usage.ru_utime + usage.ru_stime


def timed(commands, rounds):
    """commands: {key: (argv, output)}; {key: (median wall, median cpu)}."""
    wall = {k: [] for k in commands}
    cpu = {k: [] for k in commands}
    for r in range(rounds + 1):
        for k, (argv, output) in commands.items():
            if os.path.exists(output):
                os.remove(output)
            os.sync()
            w, c = run_once(argv)
            if r > 0:
                wall[k].append(w)
                cpu[k].append(c)
    return {k: (statistics.median(wall[k]), statistics.median(cpu[k])) for k in commands}


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("i386")
    ap.add_argument("native")
    ap.add_argument("work")
    ap.add_argument("result")
    ap.add_argument("--size", type=int, default=4096)
    ap.add_argument("--rounds", type=int, default=15, help="rounds of the PPM and BMP conversions")
    ap.add_argument("--png-rounds", type=int, default=5, help="rounds of the PNG conversions (seconds each)")
    args = ap.parse_args()
    os.makedirs(args.work, exist_ok=True)
    dumps = side_by_side.layout_dumps(argparse.Namespace(work=args.work, size=args.size))
    tools = {"i386": args.i386, "native": args.native}
    commands = {}
    for name, path in dumps:
        for kind in OUTPUTS:
            for tool, exe in tools.items():
                out = os.path.join(args.work, "nv_%s_%s.%s" % (tool, name, kind))
                commands[(name, kind, tool)] = ([exe, "convert", path, out, "--jobs", "1"], out)
    side_by_side.log("timing %d conversions by each tool (%d rounds; PNG %d)" % (
        len(commands) // 2, args.rounds, args.png_rounds))
    figures = timed({k: v for k, v in commands.items() if k[1] != "png"}, args.rounds)
    figures.update(timed({k: v for k, v in commands.items() if k[1] == "png"}, args.png_rounds))
    same = {}
    for name, _ in dumps:
        for kind in OUTPUTS:
            outs = []
            for tool in TOOLS:
                argv, out = commands[(name, kind, tool)]
                subprocess.run(argv, check=True, stdout=subprocess.DEVNULL)
                outs.append(out)
            same[(name, kind)] = filecmp.cmp(outs[0], outs[1], shallow=False)
            for out in outs:
                os.remove(out)
    rows = []
    print("| layout | output | i386 s | native s | native / i386 | cpu: i386 s | native s | native / i386 | same |")
    print("|---|---|---|---|---|---|---|---|---|")
    for name, _ in dumps:
        for kind in OUTPUTS:
            (w32, c32), (w64, c64) = figures[(name, kind, "i386")], figures[(name, kind, "native")]
            row = {"layout": name, "output": kind, "i386": w32, "native": w64, "ratio": w64 / w32,
                   "i386_cpu": c32, "native_cpu": c64, "cpu_ratio": c64 / c32 if c32 else 0.0,
                   "same": same[(name, kind)]}
            rows.append(row)
            print("| %s | %s | %.3f | %.3f | %.2f | %.3f | %.3f | %.2f | %s |" % (
                name, kind, w32, w64, row["ratio"], c32, c64, row["cpu_ratio"], "yes" if row["same"] else "NO"))
    for key in ("ratio", "cpu_ratio"):
        worst = max(rows, key=lambda r: r[key])
        print("%s: worst %s to %s, %.2f; %d of %d at most 1.0" % (
            "wall" if key == "ratio" else "cpu", worst["layout"], worst["output"], worst[key],
            sum(r[key] <= 1.0 for r in rows), len(rows)))
    with open(args.result, "w") as f:
        json.dump({"size": args.size, "rounds": args.rounds, "png_rounds": args.png_rounds,
                   "load_average": os.getloadavg()[0], "rows": rows}, f, indent=1)
    return 0 if all(r["same"] for r in rows) else 1


if __name__ == "__main__":
    sys.exit(main())
