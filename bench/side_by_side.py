#!/usr/bin/python3
"""Times `xwdtool convert X.xwd out.ppm` against netpbm's xwdtopnm,
ImageMagick and `cp` on large real screen dumps, all in one run; and the
BMP and PNG outputs (PNG against ImageMagick and `xwdtopnm | pnmtopng`,
with sizes and every --png-level), standard input from a pipe, the system
calls of the PPM and BMP paths (strace -c), and a grey 1280 x 1024 desktop.

The dumps are made here: an Xvfb screen of 4096 x 4096 at depths 24, 16
and 8, filled with real windows (xwud showing pictures, xlogo, xterms full
of text), dumped with `xwd -root` in Z and XY form. Every command runs
several times on a warm page cache; the figure is the median wall time,
and the peak memory is the maximum resident set size that
`/usr/bin/time -v` reports. Results go to a JSON file for the report.

Also timed, as references: `dd bs=1M` (the same bytes read and written
through user space, which is what any converter pays before its first
pixel; cp copies inside the kernel) and bench/ppm_stream (the module and
the kernel stand-in with a lean host around them).

Then the layouts other X servers write, to PPM by xwdtool alone, all timed
in interleaved rounds with the 8-8-8 Z dump and `dd bs=1M` of it (each
round runs every command once, so a busy machine slows them alike): the
same screens at MSBFirst byte and bit order (bench/dump_variants.py), the
8-8-8 Z dump with red and blue exchanged, and fresh screens of DirectColor
(`Xvfb -cc 5`) at depths 24 and 30, TrueColor at depth 30 (10-bit
channels) and at depth 15 (5-5-5), each in Z and XY form. Last, the
failed `openat` calls of the tool's start-up (strace).

Usage: side_by_side.py BUILD_LINUX_DIR WORK_DIR RESULT_JSON [--size N] [--runs N] [--depths 24,16,8]
                       [--level-runs N] [--layout-rounds N]
"""
import argparse
import json
import re
import os
import shutil
import signal
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import dump_variants  # noqa: E402
CORPUS = os.path.join(os.path.dirname(HERE), "tests", "fixtures", "corpus")
TIME = "/usr/bin/time"
IM = "convert-im6.q16"


def log(msg):
    print("side_by_side: " + msg, file=sys.stderr, flush=True)


def free_display():
    for n in range(140, 200):
        if not os.path.exists("/tmp/.X11-unix/X%d" % n) and not os.path.exists("/tmp/.X%d-lock" % n):
            return n
    raise RuntimeError("no free X display number")


class Screen:
    """An Xvfb server and the clients drawn on it; all end with it."""

    def __init__(self, size, depth, extra=(), height=None):
        self.display = ":%d" % free_display()
        self.procs = []
        self.server = subprocess.Popen(
            ["Xvfb", self.display, "-screen", "0", "%dx%dx%d" % (size, height or size, depth), "-nolisten", "tcp"]
            + list(extra),
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        sock = "/tmp/.X11-unix/X" + self.display[1:]
        for _ in range(100):
            if os.path.exists(sock):
                break
            time.sleep(0.05)
        self.env = dict(os.environ, DISPLAY=self.display)

    def client(self, argv):
        self.procs.append(subprocess.Popen(argv, env=self.env, stdout=subprocess.DEVNULL,
                                           stderr=subprocess.DEVNULL, start_new_session=True))

    def dump(self, path, xy):
        argv = ["xwd", "-root", "-silent", "-out", path] + (["-xy"] if xy else [])
        subprocess.run(argv, env=self.env, check=True)

    def close(self):
        for p in self.procs + [self.server]:
            try:
                os.killpg(p.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        for p in self.procs + [self.server]:
            try:
                p.wait(timeout=5)
            except subprocess.TimeoutExpired:
                os.killpg(p.pid, signal.SIGKILL)
                p.wait()


def picture_xwds(work, cell, depth):
    """Pictures for xwud: corpus sources and dumps scaled to one cell,
    written by ImageMagick in the screen's depth."""
    out = []
    sources = ["src_photo.ppm", "ref_xvfb_d24_screen_z.ppm", "src_few.ppm", "ref_im_photo.ppm",
               "ref_xvfb_d16_composite_z.ppm", "src_gray.pgm"]
    for i, name in enumerate(sources):
        src = os.path.join(CORPUS, name)
        if not os.path.exists(src):
            continue
        dst = os.path.join(work, "pic%d_d%d.xwd" % (i, depth))
        argv = [IM, src, "-resize", "%dx%d!" % (cell, cell)]
        if depth <= 8:
            argv += ["-colors", "200", "-type", "Palette"]
        argv += ["xwd:" + dst]
        subprocess.run(argv, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        out.append(dst)
    return out


def make_dumps(work, size, depth, name=None, extra=()):
    """The Z and XY dumps of one screen (Xvfb given `extra` arguments)."""
    name = name or "screen_d%d" % depth
    z = os.path.join(work, name + "_z.xwd")
    xy = os.path.join(work, name + "_xy.xwd")
    if os.path.exists(z) and os.path.exists(xy):
        return z, xy
    cell = size // 4
    pictures = picture_xwds(work, cell, depth if depth <= 24 else 24)
    screen = Screen(size, depth, extra=extra)
    try:
        for row in range(4):
            for col in range(4):
                x, y, k = col * cell, row * cell, row * 4 + col
                geometry = "+%d+%d" % (x, y)
                kind = k % 4
                if kind in (0, 2) and pictures:
                    screen.client(["xwud", "-noclick", "-in", pictures[k % len(pictures)], "-geometry", geometry])
                elif kind == 1:
                    screen.client(["xlogo", "-geometry", "%dx%d%s" % (cell, cell, geometry)])
                else:
                    cols, rows = cell // 6, cell // 13
                    screen.client(["xterm", "-geometry", "%dx%d%s" % (cols, rows, geometry), "-e",
                                   "sh", "-c", "ls -lR /usr/share/doc | head -n %d; sleep 600" % rows])
        time.sleep(4)
        screen.dump(z, xy=False)
        screen.dump(xy, xy=True)
    finally:
        screen.close()
    return z, xy


def grey_desktop(work):
    """A bare 1280 x 1024 desktop at depth 8 with the X server's grey root
    weave (Xvfb -retro), dumped with `xwd -root`."""
    path = os.path.join(work, "desktop_grey_1280x1024.xwd")
    if os.path.exists(path):
        return path
    screen = Screen(1280, 8, extra=["-retro"], height=1024)
    try:
        time.sleep(1)
        screen.dump(path, xy=False)
    finally:
        screen.close()
    return path


def syscalls(argv):
    """Calls of read, write, seek and mmap that `argv` makes (strace -f -c), by name."""
    p = subprocess.run(["strace", "-f", "-c", "-e", "trace=read,write,lseek,_llseek,mmap2"] + argv,
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    counts = {}
    names = {"read": "read", "write": "write", "lseek": "seek", "_llseek": "seek", "mmap2": "map"}
    for line in p.stderr.decode(errors="replace").splitlines():
        fields = line.split()
        if len(fields) >= 5 and fields[-1] in names and fields[3].isdigit():
            key = names[fields[-1]]
            counts[key] = counts.get(key, 0) + int(fields[3])
    return {k: counts.get(k, 0) for k in ("read", "write", "seek", "map")}


def shell(command):
    return ["sh", "-c", command]


def timed(argv, output, to_stdout=False, runs=5, warm_up=True):
    """Median wall time and processor time (user and system) over `runs`
    runs (after one warm-up, unless `warm_up` is false), peak RSS in KiB
    from /usr/bin/time -v, and whether the command succeeded. Before
    every run the previous output is removed and dirty pages are flushed
    (outside the timing), so that each run writes a new file from the same
    state of the page cache."""
    times, cpu, rss, ok = [], [], 0, True
    first = 0 if warm_up else 1
    for i in range(first, runs + 1):
        if os.path.exists(output):
            os.remove(output)
        os.sync()
        out = open(output, "wb") if to_stdout else subprocess.DEVNULL
        t0 = time.perf_counter()
        p = subprocess.run([TIME, "-v"] + argv, stdout=out, stderr=subprocess.PIPE)
        t = time.perf_counter() - t0
        if to_stdout:
            out.close()
        ok = ok and p.returncode == 0
        used = 0.0
        for line in p.stderr.decode(errors="replace").splitlines():
            if "Maximum resident set size" in line:
                rss = max(rss, int(line.split(":")[1]))
            elif "User time (seconds)" in line or "System time (seconds)" in line:
                used += float(line.split(":")[1])
        if i > 0:
            times.append(t)
            cpu.append(used)
    return {"seconds": statistics.median(times), "cpu_seconds": statistics.median(cpu), "max_rss_kib": rss, "ok": ok,
            "command": " ".join(argv) + (" > " + output if to_stdout else "")}


def ppm_pixels(path):
    """The pixels of a binary PPM as 8-bit samples, or None. Samples of a
    maxval 65535 file (xwdtopnm writes colour-mapped dumps so) are taken by
    their upper byte, as the colour map's 16-bit intensities are."""
    if not os.path.exists(path):
        return None
    with open(path, "rb") as f:
        data = f.read()
    fields, i = [], 0
    while len(fields) < 4 and i < len(data):
        while i < len(data) and data[i:i + 1].isspace():
            i += 1
        if data[i:i + 1] == b"#":
            while i < len(data) and data[i:i + 1] != b"\n":
                i += 1
            continue
        j = i
        while j < len(data) and not data[j:j + 1].isspace():
            j += 1
        fields.append(data[i:j])
        i = j
    if len(fields) < 4 or fields[0] != b"P6" or fields[3] not in (b"255", b"65535"):
        return None
    pixels = data[i + 1:]
    if fields[3] == b"65535":
        pixels = pixels[0::2]
    return (int(fields[1]), int(fields[2]), pixels)


def same_pixels(a, b):
    pa, pb = ppm_pixels(a), ppm_pixels(b)
    return pa is not None and pa == pb


# The layouts timed against the 8-8-8 Z dump: (name, Xvfb depth, Xvfb
# arguments) of fresh screens, each dumped in Z and XY form.
LAYOUT_SCREENS = [("screen_d24dc", 24, ("-cc", "5")), ("screen_d30", 30, ("-cc", "4")),
                  ("screen_d30dc", 30, ("-cc", "5")), ("screen_d15", 15, ())]


def layout_dumps(args):
    """(name, path) of every dump of the layout table: the base screens
    (LSBFirst), their MSBFirst forms, the 8-8-8 Z dump with red and blue
    exchanged, and the screens of LAYOUT_SCREENS."""
    dumps = []
    for depth in (24, 16, 8):
        z, xy = make_dumps(args.work, args.size, depth)
        for form, path in (("z", z), ("xy", xy)):
            dumps.append(("d%d_%s" % (depth, form), path))
            msb = os.path.join(args.work, "screen_d%dmsb_%s.xwd" % (depth, form))
            if not os.path.exists(msb):
                dump_variants.msb_first(path, msb)
            dumps.append(("d%d_msb_%s" % (depth, form), msb))
        if depth == 24:
            bgr = os.path.join(args.work, "screen_d24bgr_z.xwd")
            if not os.path.exists(bgr):
                dump_variants.bgr_masks(z, bgr)
            dumps.append(("d24_bgr_z", bgr))
    for name, depth, extra in LAYOUT_SCREENS:
        log("making the %s dumps" % name)
        z, xy = make_dumps(args.work, args.size, depth, name=name, extra=extra)
        dumps += [(name[len("screen_"):] + "_z", z), (name[len("screen_"):] + "_xy", xy)]
    return dumps


def timed_interleaved(commands, rounds):
    """commands: {label: (argv, output)}. Every round runs each once (after
    one warm-up round), removing its output and flushing dirty pages before
    it, outside the timing; the median wall time of each."""
    times = {label: [] for label in commands}
    for r in range(rounds + 1):
        for label, (argv, output) in commands.items():
            if os.path.exists(output):
                os.remove(output)
            os.sync()
            t0 = time.perf_counter()
            p = subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            t = time.perf_counter() - t0
            if p.returncode != 0:
                raise RuntimeError("failed: " + " ".join(argv))
            if r > 0:
                times[label].append(t)
    return {label: statistics.median(t) for label, t in times.items()}


def time_layouts(args, xwdtool):
    dumps = layout_dumps(args)
    out = os.path.join(args.work, "layout.ppm")
    commands = {name: ([xwdtool, "convert", path, out], out) for name, path in dumps}
    z24 = dict(dumps)["d24_z"]
    commands["dd_d24_z"] = (["dd", "if=" + z24, "of=" + out + ".dd", "bs=1M", "status=none"], out + ".dd")
    # What starting costs: a 4916-byte dump converted, and copied by dd.
    tiny = os.path.join(CORPUS, "cr_z8_sun.xwd")
    commands["start_up"] = ([xwdtool, "convert", tiny, out + ".tiny.ppm"], out + ".tiny.ppm")
    commands["dd_start_up"] = (["dd", "if=" + tiny, "of=" + out + ".tiny", "bs=1M", "status=none"], out + ".tiny")
    log("timing %d layouts in %d interleaved rounds" % (len(dumps), args.layout_rounds))
    seconds = timed_interleaved(commands, args.layout_rounds)
    for f in (out, out + ".dd", out + ".tiny.ppm", out + ".tiny"):
        if os.path.exists(f):
            os.remove(f)
    layouts = {}
    for name, path in dumps:
        layouts[name] = {"file": os.path.basename(path), "bytes": os.path.getsize(path), "seconds": seconds[name],
                         "command": "xwdtool convert %s OUT.ppm" % os.path.basename(path)}
    layouts["dd_d24_z"] = {"file": os.path.basename(z24), "bytes": os.path.getsize(z24),
                           "seconds": seconds["dd_d24_z"], "command": "dd if=%s of=OUT bs=1M" % os.path.basename(z24)}
    for key, what in (("start_up", "xwdtool convert cr_z8_sun.xwd OUT.ppm"), ("dd_start_up", "dd if=cr_z8_sun.xwd of=OUT bs=1M")):
        layouts[key] = {"file": "cr_z8_sun.xwd", "bytes": os.path.getsize(tiny), "seconds": seconds[key], "command": what}
    return {"rounds": args.layout_rounds, "dumps": layouts}


def start_up_failures(xwdtool, work):
    """openat calls that fail (ENOENT) while the tool converts a tiny dump."""
    out = os.path.join(work, "tiny.ppm")
    p = subprocess.run(["strace", "-f", "-e", "trace=openat", os.path.abspath(xwdtool), "convert",
                        os.path.join(CORPUS, "cr_z8_sun.xwd"), out], stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE, cwd=work)
    if os.path.exists(out):
        os.remove(out)
    lines = p.stderr.decode(errors="replace").splitlines()
    failed = [line for line in lines if re.search(r"openat\(.*= -1 ENOENT", line)]
    return {"failed_openat": len(failed), "examples": failed[:5]}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("work")
    ap.add_argument("result")
    ap.add_argument("--size", type=int, default=4096)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--depths", default="24,16,8")
    ap.add_argument("--level-runs", type=int, default=2)
    ap.add_argument("--layout-rounds", type=int, default=9)
    args = ap.parse_args()
    os.makedirs(args.work, exist_ok=True)
    xwdtool = os.path.join(args.build, "xwdtool")

    cpu = "unknown"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    results = {"size": args.size, "runs": args.runs, "level_runs": args.level_runs, "dumps": [],
               "build": os.path.abspath(args.build),
               "work": os.path.abspath(args.work),
               "machine": {"cpu": cpu, "cores": os.cpu_count(), "kernel": os.uname().release,
                           "date": time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime()),
                           "load_average": os.getloadavg()[0]}}
    for depth in [int(d) for d in args.depths.split(",")]:
        log("making the depth-%d dumps" % depth)
        z, xy = make_dumps(args.work, args.size, depth)
        for form, path in (("Z", z), ("XY", xy)):
            name = os.path.basename(path)
            base = os.path.join(args.work, name[:-4])
            log("timing " + name)
            entry = {"file": name, "depth": depth, "form": form, "bytes": os.path.getsize(path)}
            entry["xwdtool"] = timed([xwdtool, "convert", path, base + ".xwdtool.ppm"], base + ".xwdtool.ppm",
                                     runs=args.runs)
            entry["xwdtopnm"] = timed(["xwdtopnm", path], base + ".xwdtopnm.ppm", to_stdout=True, runs=args.runs)
            entry["imagemagick"] = timed([IM, path, base + ".im.ppm"], base + ".im.ppm", runs=args.runs)
            entry["cp"] = timed(["cp", path, base + ".copy"], base + ".copy", runs=args.runs)
            # The same bytes through user space: what any reader-writer pays
            # before it converts a pixel (cp copies inside the kernel).
            entry["dd"] = timed(["dd", "if=" + path, "of=" + base + ".dd", "bs=1M", "status=none"], base + ".dd",
                                runs=args.runs)
            # The module and the kernel stand-in with a lean host around them.
            entry["lean_host"] = timed([os.path.join(args.build, "ppm_stream"), path, base + ".lean.ppm"],
                                       base + ".lean.ppm", runs=args.runs)
            entry["lean_host"]["same_as_xwdtool"] = same_pixels(base + ".xwdtool.ppm", base + ".lean.ppm")
            mine = base + ".xwdtool.ppm"
            entry["same_as_xwdtopnm"] = entry["xwdtopnm"]["ok"] and same_pixels(mine, base + ".xwdtopnm.ppm")
            entry["same_as_imagemagick"] = entry["imagemagick"]["ok"] and same_pixels(mine, base + ".im.ppm")
            # BMP and PNG, written as the rows arrive.
            entry["xwdtool_bmp"] = timed([xwdtool, "convert", path, base + ".xwdtool.bmp"], base + ".xwdtool.bmp",
                                         runs=args.runs)
            entry["xwdtool_png"] = timed([xwdtool, "convert", path, base + ".xwdtool.png"], base + ".xwdtool.png",
                                         runs=args.runs)
            entry["xwdtool_png"]["bytes"] = os.path.getsize(base + ".xwdtool.png")
            if depth == 24 and form == "Z":
                log("PNG peers, levels, standard input and system calls on " + name)
                entry["imagemagick_png"] = timed([IM, path, base + ".im.png"], base + ".im.png", runs=args.runs)
                entry["imagemagick_png"]["bytes"] = os.path.getsize(base + ".im.png")
                entry["netpbm_png"] = timed(shell("xwdtopnm %s | pnmtopng > %s" % (path, base + ".np.png")),
                                            base + ".np.png", runs=args.runs)
                entry["netpbm_png"]["bytes"] = os.path.getsize(base + ".np.png")
                entry["png_levels"] = []
                for level in range(1, 10):
                    out = base + ".level%d.png" % level
                    t = timed([xwdtool, "convert", path, out, "--png-level", str(level)], out, runs=args.level_runs)
                    t["level"], t["bytes"] = level, os.path.getsize(out)
                    entry["png_levels"].append(t)
                    os.remove(out)
                entry["stdin_png"] = timed(shell("cat %s | %s convert - %s" % (path, xwdtool, base + ".stdin.png")),
                                           base + ".stdin.png", runs=args.runs)
                entry["syscalls"] = {"ppm": syscalls([xwdtool, "convert", path, base + ".xwdtool.ppm"]),
                                     "bmp": syscalls([xwdtool, "convert", path, base + ".xwdtool.bmp"])}
            if depth == 24 and form == "XY":
                entry["syscalls"] = {"ppm": syscalls([xwdtool, "convert", path, base + ".xwdtool.ppm"])}
            for suffix in (".xwdtool.ppm", ".xwdtopnm.ppm", ".im.ppm", ".copy", ".dd", ".lean.ppm", ".xwdtool.bmp",
                           ".xwdtool.png", ".im.png", ".np.png", ".stdin.png"):
                if os.path.exists(base + suffix):
                    os.remove(base + suffix)
            results["dumps"].append(entry)
    results["layouts"] = time_layouts(args, xwdtool)
    results["start_up"] = start_up_failures(xwdtool, args.work)
    log("the grey desktop")
    desktop = grey_desktop(args.work)
    base = desktop[:-4]
    grey = {"file": os.path.basename(desktop), "bytes": os.path.getsize(desktop)}
    for key, argv, out in (("xwdtool", [xwdtool, "convert", desktop, base + ".xwdtool.png"], base + ".xwdtool.png"),
                           ("imagemagick", [IM, desktop, base + ".im.png"], base + ".im.png"),
                           ("netpbm", shell("xwdtopnm %s | pnmtopng > %s" % (desktop, base + ".np.png")),
                            base + ".np.png")):
        grey[key] = timed(argv, out, runs=args.runs)
        grey[key]["bytes"] = os.path.getsize(out)
        os.remove(out)
    results["grey_desktop"] = grey
    with open(args.result, "w") as f:
        json.dump(results, f, indent=1)
    log("wrote " + args.result)


if __name__ == "__main__":
    main()
