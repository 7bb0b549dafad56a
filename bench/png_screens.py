#!/usr/bin/python3
"""The default PNG of xwdtool against ImageMagick's (`convert in.xwd out.png`)
on nine screens of six kinds, each made by Xvfb and dumped with `xwd -root`:

  desktop   1920 x 1080, the server's root weave with a few windows on it
  desktop_plain  1280 x 1024, a plain root colour, terminals and windows
            over one another
  desktop_large  4096 x 4096, the weave with sixteen windows: terminals,
            logos, calculators and clocks
  mixed_desktop  1920 x 1080, a photograph beside terminals of smoothed
            text and a smoothed logo, on the weave
  photo     1920 x 1080, a photograph-like picture (a plasma fractal with
            grain, made by ImageMagick) shown full screen by xwud
  text      1920 x 1080, terminals full of text
  noise     1920 x 1080, random pixels shown full screen by xwud
  gradients 4096 x 4096, smooth sine and cosine gradients shown by xwud,
            with a logo and a terminal over them
  mixed     4096 x 4096, a desktop of photos, logos and terminals (the
            screen of bench/side_by_side.py)

For each: the size and median wall time of both PNGs, the peak resident
memory, whether Pillow reads both to the pixels of xwdtool's PPM, the
tool's time on 1, 2 and 4 threads and the processor count (and whether
its bytes stay the same; its processor time on one thread against
ImageMagick's), `--png-level 9` against zopflipng (the smallest PNG of the
optimisers, given the default PNG; on screens of at most --zopfli-pixels,
as it takes minutes on a 4096 x 4096 one), and bench/png_choices' figures
for the filter, palette, strip, zlib and libdeflate choices. Results go to
a JSON file for the report.

Usage: png_screens.py BUILD_LINUX_DIR WORK_DIR RESULT_JSON [--runs N] [--screens a,b] [--zopfli-pixels N]
"""
import argparse
import json
import os
import random
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from side_by_side import IM, Screen, log, make_dumps, timed  # noqa: E402

PILLOW = "/usr/bin/python3"
ZOPFLIPNG = "/usr/bin/zopflipng"


def write_ppm(path, width, height, rows):
    with open(path, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (width, height))
        for row in rows:
            f.write(row)


def to_xwd(src, dst):
    """A picture as an XWD file of the screen's depth for xwud (ImageMagick writes it)."""
    subprocess.run([IM, src, "xwd:" + dst], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def photo_picture(work, width, height):
    """A plasma fractal (its detail falls off with scale as a photograph's
    does), softened a little and given the grain of a camera."""
    path = os.path.join(work, "photo_%dx%d.xwd" % (width, height))
    if not os.path.exists(path):
        subprocess.run([IM, "-seed", "21", "-size", "%dx%d" % (width, height), "plasma:", "-blur", "0x1.2",
                        "-attenuate", "0.25", "+noise", "Gaussian", "xwd:" + path], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return path


def noise_picture(work, width, height):
    path = os.path.join(work, "noise_%dx%d.xwd" % (width, height))
    if not os.path.exists(path):
        rng = random.Random(21)
        ppm = path[:-4] + ".ppm"
        write_ppm(ppm, width, height, (rng.randbytes(width * 3) for _ in range(height)))
        to_xwd(ppm, path)
        os.remove(ppm)
    return path


def gradient_picture(work, size):
    """Red, green and blue each a sine or cosine of a different direction
    and period: smooth everywhere, no two rows alike."""
    import math
    path = os.path.join(work, "gradients_%d.xwd" % size)
    if not os.path.exists(path):
        span = 3 * size
        red = bytes(int(127.5 + 127.5 * math.sin(i * 2 * math.pi / 1500)) for i in range(span))
        green = bytes(int(127.5 + 127.5 * math.cos(i * 2 * math.pi / 2300)) for i in range(span))
        blue = bytes(int(127.5 + 127.5 * math.sin(i * 2 * math.pi / 3100 + 1)) for i in range(span))

        def rows():
            row = bytearray(size * 3)
            for y in range(size):
                row[0::3] = red[y:y + size]  # along x + y
                row[1::3] = green[2 * y:2 * y + size]  # along x + 2y
                row[2::3] = blue[y:y + 2 * size:2]  # along 2x + y
                yield bytes(row)
        ppm = path[:-4] + ".ppm"
        write_ppm(ppm, size, size, rows())
        to_xwd(ppm, path)
        os.remove(ppm)
    return path


def terminal(screen, columns, rows, x, y, colours=("white", "black"), command=None):
    text = command or "ls -lR /usr/share/doc | head -n %d" % rows
    screen.client(["xterm", "-geometry", "%dx%d+%d+%d" % (columns, rows, x, y), "-bg", colours[0], "-fg",
                   colours[1], "-e", "sh", "-c", text + "; exec sleep 600"])


def make_screen(kind, work):
    """The Z dump of one kind of screen, made once and kept in `work`."""
    path = os.path.join(work, "png_%s.xwd" % kind)
    if os.path.exists(path):
        return path
    if kind == "mixed":
        z, _ = make_dumps(work, 4096, 24)
        os.link(z, path)
        return path
    size = (4096, 4096) if kind in ("gradients", "desktop_large") else (1280, 1024) if kind == "desktop_plain" \
        else (1920, 1080)
    pictures = {"photo": lambda: photo_picture(work, *size), "noise": lambda: noise_picture(work, *size),
                "mixed_desktop": lambda: photo_picture(work, 900, 640),
                "gradients": lambda: gradient_picture(work, size[0])}
    picture = pictures[kind]() if kind in pictures else None
    screen = Screen(size[0], 24, extra=["-retro"] if kind in ("desktop", "desktop_large", "mixed_desktop") else [],
                    height=size[1])
    try:
        if picture:  # first, and mapped before the windows over it
            screen.client(["xwud", "-noclick", "-in", picture, "-geometry",
                           "+960+380" if kind == "mixed_desktop" else "+0+0"])
            time.sleep(3 if size[0] > 2000 else 1)
        if kind == "desktop":
            screen.client(["xlogo", "-geometry", "300x300+60+60", "-bg", "navy", "-fg", "gold"])
            screen.client(["xcalc", "-geometry", "+1500+80", "-bg", "lightsteelblue", "-fg", "black"])
            screen.client(["xclock", "-geometry", "220x220+1580+700", "-update", "0", "-bg", "ivory",
                           "-hd", "darkred", "-hl", "darkred"])
            screen.client(["xeyes", "-geometry", "200x140+120+800", "-bg", "wheat"])
            terminal(screen, 100, 40, 420, 200, ("lightyellow", "darkblue"))
            terminal(screen, 80, 24, 1000, 600, ("darkslategray", "white"))
        elif kind == "desktop_large":
            # windows of every kind in a 4 x 4 grid of 1024-pixel cells, on the weave
            for k in range(16):
                x, y = 1024 * (k % 4) + 40 + 17 * k, 1024 * (k // 4) + 30 + 11 * k
                if k % 4 == 0:
                    terminal(screen, 110, 50, x, y, ("lightyellow", "darkblue"),
                             "ls -lR /usr/share/doc | tail -n +%d | head -n 50" % (1 + 50 * k))
                elif k % 4 == 1:
                    screen.client(["xlogo", "-geometry", "600x600+%d+%d" % (x, y), "-bg", "navy", "-fg", "gold"])
                elif k % 4 == 2:
                    screen.client(["xcalc", "-geometry", "+%d+%d" % (x, y), "-bg", "lightsteelblue", "-fg",
                                   "black"])
                    screen.client(["xclock", "-geometry", "300x300+%d+%d" % (x + 350, y + 500), "-update", "0",
                                   "-bg", "ivory", "-hd", "darkred", "-hl", "darkred"])
                else:
                    terminal(screen, 90, 40, x, y, ("darkslategray", "white"))
        elif kind == "mixed_desktop":
            # a photograph beside terminals of smoothed (anti-aliased) text and a logo
            for i, (x, y) in enumerate(((30, 30), (60, 560))):
                screen.client(["xterm", "-fa", "DejaVu Sans Mono", "-fs", "10", "-geometry", "110x30+%d+%d" % (x, y),
                               "-bg", ("white", "black")[i], "-fg", ("black", "lightgreen")[i], "-e", "sh", "-c",
                               "ls -lR /usr/share/doc | tail -n +%d | head -n 30; exec sleep 600" % (1 + 30 * i)])
            screen.client(["xlogo", "-render", "-geometry", "300x300+1500+40", "-bg", "white", "-fg", "darkred"])
        elif kind == "desktop_plain":
            # the root a plain colour (x11-xserver-utils' xsetroot), windows overlapping
            screen.client(["xsetroot", "-solid", "steelblue"])
            terminal(screen, 100, 35, 30, 40, ("white", "black"))
            terminal(screen, 90, 30, 500, 380, ("black", "green"))
            screen.client(["xlogo", "-geometry", "250x250+980+60", "-bg", "white", "-fg", "black"])
            screen.client(["xcalc", "-geometry", "+1000+560", "-bg", "wheat", "-fg", "black"])
            screen.client(["xeyes", "-geometry", "180x120+60+860", "-bg", "wheat"])
        elif kind == "text":
            schemes = [("white", "black"), ("black", "green"), ("navy", "white"), ("white", "black")]
            for i, (x, y) in enumerate(((0, 0), (960, 0), (0, 540), (960, 540))):
                terminal(screen, 158, 40, x, y, schemes[i],
                         "ls -lR /usr/share/doc | tail -n +%d | head -n 40" % (1 + 40 * i))
        elif kind == "gradients":
            screen.client(["xlogo", "-geometry", "800x800+300+300"])
            terminal(screen, 160, 60, 1800, 2600)
        time.sleep(4)
        screen.dump(path, xy=False)
    finally:
        screen.close()
    return path


def pillow_pixels(path):
    """(width, height, RGB bytes) of any picture Pillow reads."""
    code = ("import sys, hashlib\nfrom PIL import Image\nim = Image.open(sys.argv[1]); im.load()\n"
            "print(im.size[0], im.size[1], hashlib.sha256(im.convert('RGB').tobytes()).hexdigest())")
    p = subprocess.run([PILLOW, "-c", code, path], capture_output=True, text=True)
    return p.stdout.split() if p.returncode == 0 else None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("work")
    ap.add_argument("result")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--screens",
                    default="desktop,desktop_plain,desktop_large,mixed_desktop,photo,text,noise,gradients,mixed")
    ap.add_argument("--zopfli-pixels", type=int, default=1920 * 1080)
    args = ap.parse_args()
    os.makedirs(args.work, exist_ok=True)
    xwdtool = os.path.join(args.build, "xwdtool")
    choices = os.path.join(args.build, "png_choices")
    cores = os.cpu_count() or 1
    results = {"runs": args.runs, "cores": cores, "screens": []}
    for kind in args.screens.split(","):
        log("making the %s screen" % kind)
        path = make_screen(kind, args.work)
        base = os.path.join(args.work, "png_%s" % kind)
        entry = {"screen": kind, "file": os.path.basename(path), "bytes": os.path.getsize(path)}
        with open(path, "rb") as f:
            head = f.read(28)
        entry["width"], entry["height"] = int.from_bytes(head[16:20], "big"), int.from_bytes(head[20:24], "big")
        log("timing PNG of the %s screen" % kind)
        mine, theirs, ppm = base + ".xwdtool.png", base + ".im.png", base + ".xwdtool.ppm"
        entry["xwdtool"] = timed([xwdtool, "convert", path, mine], mine, runs=args.runs)
        entry["xwdtool"]["bytes"] = os.path.getsize(mine)
        entry["imagemagick"] = timed([IM, path, theirs], theirs, runs=args.runs)
        entry["imagemagick"]["bytes"] = os.path.getsize(theirs)
        subprocess.run([xwdtool, "convert", path, ppm], check=True)
        reference = pillow_pixels(ppm)
        entry["same_pixels"] = {"xwdtool": pillow_pixels(mine) == reference,
                                "imagemagick": pillow_pixels(theirs) == reference}
        with open(mine, "rb") as f:
            default_bytes = f.read()
        entry["threads"] = []
        for jobs in sorted({1, 2, 4, cores}):
            out = base + ".j%d.png" % jobs
            t = timed([xwdtool, "convert", path, out, "--jobs", str(jobs)], out, runs=max(1, args.runs // 2))
            with open(out, "rb") as f:
                t["same_bytes"] = f.read() == default_bytes
            t["jobs"] = jobs
            entry["threads"].append(t)
            os.remove(out)
        if os.path.exists(ZOPFLIPNG) and entry["width"] * entry["height"] <= args.zopfli_pixels:
            log("--png-level 9 and zopflipng on the %s screen" % kind)
            best, zop = base + ".l9.png", base + ".zopfli.png"
            entry["level9"] = timed([xwdtool, "convert", path, best, "--png-level", "9"], best,
                                    runs=max(1, args.runs // 2))
            entry["level9"]["bytes"] = os.path.getsize(best)
            entry["zopflipng"] = timed([ZOPFLIPNG, "-y", mine, zop], zop, runs=1, warm_up=False)
            entry["zopflipng"]["bytes"] = os.path.getsize(zop)
            entry["same_pixels"]["level9"] = pillow_pixels(best) == reference
            entry["same_pixels"]["zopflipng"] = pillow_pixels(zop) == reference
            for f in (best, zop):
                os.remove(f)
        entry["levels"] = []
        for level in range(0, 10):
            out = base + ".l%d.png" % level
            t = timed([xwdtool, "convert", path, out, "--png-level", str(level)], out, runs=max(1, args.runs // 2))
            t["level"], t["bytes"] = level, os.path.getsize(out)
            entry["levels"].append(t)
            os.remove(out)
        if os.path.exists(choices):
            log("filter, palette and strip choices on the %s screen" % kind)
            p = subprocess.run([choices, path], capture_output=True, text=True)
            if p.returncode == 0:
                entry["choices"] = json.loads(p.stdout)
            else:
                log("png_choices failed: " + p.stderr[-400:])
        for f in (mine, theirs, ppm):
            os.remove(f)
        results["screens"].append(entry)
        log("%s: %d bytes in %.3f s against %d bytes in %.3f s" % (
            kind, entry["xwdtool"]["bytes"], entry["xwdtool"]["seconds"], entry["imagemagick"]["bytes"],
            entry["imagemagick"]["seconds"]))
    with open(args.result, "w") as f:
        json.dump(results, f, indent=1)
    log("wrote " + args.result)


if __name__ == "__main__":
    main()
