#!/usr/bin/python3
"""The Python package xwdflt with Pillow (Debian's python3 and Pillow): the
staged installation (the prefix's dist-packages, the library found where it
was installed) and the wheel the build made (pip-installed into a fresh
virtual environment, the library inside it).

Every corpus dump opened by Image.open equal to the tool's decode, from a
file and from memory, with the window's name and geometry in im.info;
damaged files as typed errors; pictures of every mode saved as dumps that the
tool, netpbm and xwud read back; a file that is no dump left to Pillow.

    test_pillow.py --stage DIR --prefix P --tool XWDTOOL --corpus DIR WHEEL"""
import io
import json
import os
import shutil
import subprocess
import sys

import desktop_common
from desktop_common import pnm

suite = desktop_common.Suite(__doc__)
(wheel,) = suite.args.extra
env = suite.environment()
if os.environ.get("PYTHONPATH") != env["PYTHONPATH"]:
    os.execve(sys.executable, [sys.executable] + sys.argv, env)
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "e2e"))

from PIL import Image, UnidentifiedImageError  # noqa: E402

import xwdflt  # noqa: E402
import xwdflt.pillow  # noqa: E402,F401

work = suite.scratch("pillow")


def rgb_of(im):
    return pnm.Image(im.width, im.height, im.convert("RGB").tobytes())


def info_of(path):
    res = subprocess.run([suite.tool, "info", "--json", path], capture_output=True, timeout=60)
    return json.loads(res.stdout)[0]


def check_installed():
    lib = xwdflt._library.lib._name
    suite.check(xwdflt.__file__.startswith(suite.root) and os.path.realpath(lib).startswith(os.path.realpath(suite.root))
                and os.path.basename(lib) == "libxwdflt.so.1",
                "the staged package (%s) loads the staged library (%s)" % (xwdflt.__file__, lib))


def check_opens():
    opened = 0
    for path in suite.dumps():
        name = os.path.basename(path)
        want = suite.reference(path)
        info = info_of(path)
        try:
            with Image.open(path) as im:
                im.load()
                got, mode, extra = rgb_of(im), im.mode, dict(im.info)
                fmt = im.format
        except OSError as e:
            suite.check(want is None, "%s: refused (%s)" % (name, e))
            continue
        differs = desktop_common.same_pixels(got, want) if want else "the tool refuses it"
        geometry = all(extra.get(k) == info[k] for k in ("window_x", "window_y", "window_width", "window_height",
                                                         "window_bdrwidth"))
        suite.check(fmt == "XWD" and not differs and geometry and extra.get("window_name") == info.get("window_name", "")
                    and extra.get("xwd_variant") == info["format"].lower(),
                    "%s: XWD, mode %s, equal to the tool's decode, window name and geometry in im.info%s" % (
                        name, mode, ": " + differs if differs else ""))
        opened += 1
        with open(path, "rb") as f:
            data = f.read()
        with Image.open(io.BytesIO(data)) as im:
            suite.check(not desktop_common.same_pixels(rgb_of(im), want), "%s: from memory (BytesIO), equal" % name)
    suite.check(opened > 40, "%d corpus dumps opened" % opened)
    modes = {}
    for name in ("np_photo", "np_few", "np_gray", "cr_z1_lsb_lsb", "cr_x10_z8"):
        with Image.open(os.path.join(suite.args.corpus, name + ".xwd")) as im:
            modes[name] = im.mode
    suite.check(modes == {"np_photo": "RGB", "np_few": "P", "np_gray": "L", "cr_z1_lsb_lsb": "L", "cr_x10_z8": "P"},
                "modes: colours RGB, palettes P, grey palettes L: %s" % modes)


def check_errors():
    expected = {"short": xwdflt.TruncatedError, "format": xwdflt.LayoutError}
    for what, data, kind in desktop_common.damaged_dumps(os.path.join(suite.args.corpus, "np_photo.xwd")):
        path = os.path.join(work, "damaged.xwd")
        with open(path, "wb") as f:
            f.write(data)
        probed = xwdflt.is_xwd(data[:8])
        try:
            with Image.open(path) as im:
                im.load()
            suite.check(False, "%s: opened" % what)
        except UnidentifiedImageError as e:
            # No dump by its first bytes: Pillow's own verdict.
            suite.check(not probed, "%s: not a dump, Pillow's UnidentifiedImageError (%s)" % (what, e))
        except xwdflt.XwdError as e:
            suite.check(probed and isinstance(e, expected[kind]) and isinstance(e, OSError),
                        "%s: %s, an OSError (%s)" % (what, type(e).__name__, e))
        except Exception as e:  # noqa: BLE001 (any other kind is the fault)
            suite.check(not probed and isinstance(e, OSError), "%s: %s (%s)" % (what, type(e).__name__, e))
    try:
        xwdflt.open(os.path.join(work, "missing.xwd"))
        suite.check(False, "a missing file opened")
    except xwdflt.XwdError as e:
        suite.check(e.name == "EOPEN", "a missing file: XwdError EOPEN (%s)" % e)


def check_saves():
    from write_interop import read_with_xwud
    cases = [  # (source, mode, save options, xwud shows it)
        ("src_photo.ppm", "RGB", {}, True),
        ("src_photo.ppm", "RGBA", {}, False),
        ("src_few.ppm", "P", {}, True),
        ("src_gray.pgm", "L", {}, True),
        ("src_bw.pbm", "1", {}, True),
        ("src_few.ppm", "P", {"variant": "x10"}, False),
        ("src_photo.ppm", "RGB", {"bits": 16}, False),
    ]
    for number, (source, mode, options, shown) in enumerate(cases):
        label = "%s as %s %s" % (source, mode, options or "")
        src = Image.open(os.path.join(suite.args.corpus, source))
        im = src.convert(mode) if mode != "P" else src.convert("P", palette=Image.Palette.ADAPTIVE, colors=256)
        want = rgb_of(im)
        out = os.path.join(work, "saved-%d.xwd" % number)
        im.save(out, **options)  # the format from the name
        buf = io.BytesIO()
        im.save(buf, "XWD", **options)
        with open(out, "rb") as f:
            suite.check(f.read() == buf.getvalue(), "%s: the same bytes to a file and to a stream" % label)
        back = suite.reference(out)
        if not options.get("bits") == 16:
            suite.check(back is not None and not desktop_common.same_pixels(back, want),
                        "%s: the tool reads it back equal" % label)
        else:
            # 16 bits keep 5, 6 and 5 bits of red, green and blue.
            close = back is not None and max(abs(a - b) for a, b in zip(back.rgb, want.rgb)) <= 8
            suite.check(close, "%s: the tool reads it back within the 16 bits' steps" % label)
        if options.get("variant") != "x10":
            res = subprocess.run(["xwdtopnm", out], capture_output=True, timeout=60)
            netpbm = pnm.parse_pnm(res.stdout) if res.returncode == 0 else None
            suite.check(netpbm is not None and (options.get("bits") == 16 or not desktop_common.same_pixels(netpbm, want)),
                        "%s: xwdtopnm reads it back%s" % (label, "" if options.get("bits") == 16 else " equal"))
        if shown:
            region = read_with_xwud(out, want)
            suite.check(region is not None and region.rgb == want.rgb, "%s: xwud shows it" % label)
        with Image.open(out) as again:
            suite.check(not desktop_common.same_pixels(rgb_of(again), back or want), "%s: Pillow reads it back" % label)
    try:
        Image.new("RGB", (4, 4)).save(io.BytesIO(), "XWD", variant="x10")
        suite.check(False, "an RGB picture saved as X10")
    except ValueError as e:
        suite.check("X10" in str(e), "an RGB picture as X10: ValueError (%s)" % e)


def check_wheel():
    venv = os.path.join(work, "venv")
    shutil.rmtree(venv, ignore_errors=True)
    clean = dict(os.environ)
    clean.pop("PYTHONPATH", None)
    subprocess.run(["/usr/bin/python3", "-m", "venv", "--system-site-packages", venv], check=True, env=clean)
    res = subprocess.run([os.path.join(venv, "bin", "pip"), "install", "--no-index", "--no-deps",
                          "--disable-pip-version-check", "-q", wheel], capture_output=True, env=clean, timeout=300)
    if not suite.check(res.returncode == 0, "pip install %s into a virtual environment %s" % (
            os.path.basename(wheel), res.stderr.decode().strip())):
        return
    probe = ("import sys, xwdflt.pillow, xwdflt; from PIL import Image\n"
             "im = Image.open(sys.argv[1]); im.load()\n"
             "print(xwdflt.__file__); print(xwdflt._library.lib._name); sys.stdout.flush()\n"
             "sys.stdout.buffer.write(im.convert('RGB').tobytes())\n")
    path = os.path.join(suite.args.corpus, "xvfb_d24dc_screen_z.xwd")
    res = subprocess.run([os.path.join(venv, "bin", "python"), "-c", probe, path], capture_output=True, env=clean,
                         timeout=120)
    lines = res.stdout.split(b"\n", 2)
    want = suite.reference(path)
    inside = res.returncode == 0 and all(line.startswith(venv.encode()) for line in lines[:2])
    suite.check(inside and lines[2] == want.rgb, "the wheel's package and its own library (%s) open a dump equal%s" % (
        lines[1].decode() if len(lines) > 1 else "", res.stderr.decode().strip()))


check_installed()
check_opens()
check_errors()
check_saves()
check_wheel()
suite.finish()
