#!/usr/bin/python3
"""The staged Qt image plug-in in a Qt program (qt_check, built against the
Qt the plug-in is for), found through QT_PLUGIN_PATH as Qt programs find
plug-ins: Qt lists "xwd" for reading and writing; every corpus dump read by
QImageReader from its file and from a nameless device equal to the tool's
decode, with the window's name and place; damaged dumps as errors; QImages
of every kind written through QImageWriter, read back equal by the tool and
by the plug-in.

    test_qt.py --stage DIR --prefix P --tool XWDTOOL --corpus DIR QT_CHECK QT_MAJOR"""
import glob
import json
import os
import subprocess

import desktop_common
from desktop_common import pnm

suite = desktop_common.Suite(__doc__)
qt_check, major = suite.args.extra
plugins = glob.glob(os.path.join(suite.root, "lib", "**", "qt%s" % major, "plugins"), recursive=True)
env = suite.environment(QT_PLUGIN_PATH=plugins[0] if plugins else "", QT_QPA_PLATFORM="offscreen")
work = suite.scratch("qt%s" % major)


def qt(*args):
    return subprocess.run([qt_check] + list(args), capture_output=True, env=env, timeout=300)


def info_of(path):
    res = subprocess.run([suite.tool, "info", "--json", path], capture_output=True, timeout=60)
    return json.loads(res.stdout)[0]


def check_formats():
    res = qt("formats")
    lines = set(res.stdout.decode().split("\n"))
    suite.check(len(plugins) == 1 and {"read xwd", "write xwd", "read-mime image/x-xwindowdump"} <= lines,
                "Qt %s lists xwd for reading and writing and image/x-xwindowdump (plug-ins in %s)" % (major, plugins))


def check_reads():
    read = 0
    for path in suite.dumps():
        name = os.path.basename(path)
        want = suite.reference(path)
        info = info_of(path)
        for how in ("read", "sniff"):
            out = os.path.join(work, name + ".ppm")
            res = qt(how, path, out)
            if res.returncode != 0:
                suite.check(want is None, "%s (%s): refused: %s" % (name, how, res.stderr.decode().strip()))
                continue
            fields = dict(f.split("=", 1) for f in res.stdout.decode().splitlines())
            differs = desktop_common.same_pixels(pnm.read_pnm(out), want) if want else "the tool refuses it"
            name_ok = fields["title"] == info.get("window_name", "")
            place_ok = fields["offset"] == "%d,%d" % (info["window_x"], info["window_y"])
            suite.check(fields["format"] == "xwd" and not differs and name_ok and place_ok
                        and fields["announced"] == "%dx%d" % (want.width, want.height),
                        "%s (%s): format xwd, size announced, equal to the tool's decode, title %r, offset %s%s" % (
                            name, how, fields["title"], fields["offset"], ": " + differs if differs else ""))
            read += how == "read"
    suite.check(read > 40, "Qt %s read %d corpus dumps" % (major, read))


def check_damaged():
    for what, data, _kind in desktop_common.damaged_dumps(os.path.join(suite.args.corpus, "np_photo.xwd")):
        path = os.path.join(work, "damaged.xwd")
        with open(path, "wb") as f:
            f.write(data)
        res = qt("read", path, os.path.join(work, "damaged.ppm"))
        suite.check(res.returncode == 1 and b"qt_check: " in res.stderr,
                    "%s: an error, no picture (%s)" % (what, res.stderr.decode().strip()))


def check_writes():
    # (source, the QImage format, whether the decode is then the source's pixels exactly)
    cases = [("src_photo.ppm", "rgb32"), ("src_photo.ppm", "argb32"), ("src_few.ppm", "indexed8"),
             ("src_bw.pbm", "mono"), ("src_gray.pgm", "grey8")]
    for source, kind in cases:
        src_path = os.path.join(suite.args.corpus, source)
        out = os.path.join(work, "%s-%s.xwd" % (source, kind))
        res = qt("write", src_path, out, kind)
        if not suite.check(res.returncode == 0, "%s as %s: written by QImageWriter %s" % (source, kind,
                                                                                           res.stderr.decode().strip())):
            continue
        want = pnm.read_pnm(src_path)
        back = suite.reference(out)
        depth = info_of(out).get("depth")
        suite.check(back is not None and not desktop_common.same_pixels(back, want),
                    "%s as %s: the tool reads it back equal (depth %s)" % (source, kind, depth))
        ppm = os.path.join(work, "back.ppm")
        res = qt("read", out, ppm)
        suite.check(res.returncode == 0 and not desktop_common.same_pixels(pnm.read_pnm(ppm), want),
                    "%s as %s: the plug-in reads it back equal" % (source, kind))
        # Colours are stored as 32-bit pixels; palettes in as few bits as hold them.
        expected_depth = {"mono": 1, "indexed8": 4 if len(want.colours()) <= 16 else 8, "grey8": 8}.get(kind, 32)
        suite.check(depth == expected_depth, "%s as %s: written at depth %s, %d expected" % (
            source, kind, depth, expected_depth))


check_formats()
check_reads()
check_damaged()
check_writes()
suite.finish()
