#!/usr/bin/python3
"""The staged gdk-pixbuf loader in gdk-pixbuf itself (GdkPixbuf through
PyGObject, as every GTK program loads pictures, and gdk-pixbuf-thumbnailer):
every corpus dump opened from its name equal to the tool's decode, and
refused where the tool refuses it; loads by increments with the type told
from the bytes alone, rows handed on as they come; a size asked for; damaged
files as errors; pixbufs saved as dumps that the tool and netpbm read back.

    test_gdk_pixbuf.py --stage DIR --prefix P --tool XWDTOOL --corpus DIR"""
import os
import subprocess
import sys

import desktop_common
from desktop_common import pnm

suite = desktop_common.Suite(__doc__)
env = suite.environment()
if os.environ.get("GDK_PIXBUF_MODULE_FILE") != env["GDK_PIXBUF_MODULE_FILE"]:
    # gdk-pixbuf reads its loaders' cache once, from the environment it starts with.
    os.execve(sys.executable, [sys.executable] + sys.argv, env)

import gi  # noqa: E402
gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf, GLib  # noqa: E402


def image_of(pixbuf):
    """The pixbuf's RGB rows as a pnm.Image."""
    w, h, n, stride = pixbuf.get_width(), pixbuf.get_height(), pixbuf.get_n_channels(), pixbuf.get_rowstride()
    data = pixbuf.get_pixels()
    rows = []
    for y in range(h):
        row = data[y * stride:y * stride + w * n]
        rows.append(row if n == 3 else bytes(b for i, b in enumerate(row) if i % 4 != 3))
    return pnm.Image(w, h, b"".join(rows))


def check_registered():
    names = {f.get_name(): f for f in GdkPixbuf.Pixbuf.get_formats()}
    xwd = names.get("xwd")
    suite.check(xwd is not None and "image/x-xwindowdump" in xwd.get_mime_types() and xwd.is_writable()
                and set(xwd.get_extensions()) == {"xwd", "dmp"},
                "the staged cache lists the loader: xwd, image/x-xwindowdump, *.xwd *.dmp, writable")


def check_whole_files():
    decoded = refused = 0
    for path in suite.dumps():
        name = os.path.basename(path)
        want = suite.reference(path)
        try:
            got = GdkPixbuf.Pixbuf.new_from_file(path)
        except GLib.Error as e:
            suite.check(want is None, "%s: refused (%s)%s" % (name, e.message, "" if want is None else
                                                                 ", the tool decodes it"))
            refused += 1
            continue
        if want is None:
            suite.check(False, "%s: loaded, the tool refuses it" % name)
            continue
        differs = desktop_common.same_pixels(image_of(got), want)
        suite.check(not differs, "%s: %dx%d equal to the tool's decode%s" % (
            name, got.get_width(), got.get_height(), ": " + differs if differs else ""))
        decoded += 1
        fmt, w, h = GdkPixbuf.Pixbuf.get_file_info(path)
        suite.check(fmt is not None and fmt.get_name() == "xwd" and (w, h) == (want.width, want.height),
                    "%s: get_file_info says xwd, %dx%d" % (name, w, h))
    suite.check(decoded > 40, "%d corpus dumps loaded, %d refused" % (decoded, refused))


class Watched:
    """A GdkPixbufLoader fed in chunks, its signals recorded."""

    def __init__(self, mime=None, size=None):
        self.loader = GdkPixbufLoader_new(mime)
        self.prepared = 0
        self.updates = []
        self.loader.connect("area-prepared", self._prepared)
        self.loader.connect("area-updated", lambda _l, x, y, w, h: self.updates.append((x, y, w, h)))
        if size is not None:
            self.loader.connect("size-prepared", lambda l, w, h: l.set_size(*size))

    def _prepared(self, _loader):
        self.prepared += 1

    def feed(self, data, chunk):
        """Rows handed on before the last chunk, then closes."""
        for at in range(0, len(data), chunk):
            self.loader.write(data[at:at + chunk])
            if at + chunk >= len(data):
                early = sum(h for _x, _y, _w, h in self.updates)
        self.loader.close()
        return early


def GdkPixbufLoader_new(mime):
    return GdkPixbuf.PixbufLoader.new_with_mime_type(mime) if mime else GdkPixbuf.PixbufLoader()


def check_increments():
    # A few of every kind: X10, XY planes, ZPixmap of 1 to 32 bits, DirectColor, depth 30.
    names = ["cr_x10_z8", "cr_xy8_sun", "cr_z1_msb_msb32", "cr_z4_msb", "cr_z16_565_msb", "np_photo",
             "xvfb_d24_screen_z", "xvfb_d30dc_screen_xy", "xvfb_d16dc_screen_z"]
    for name in names:
        path = os.path.join(suite.args.corpus, name + ".xwd")
        with open(path, "rb") as f:
            data = f.read()
        want = suite.reference(path)
        for chunk in (61, 4096, len(data)):
            w = Watched()
            try:
                early = w.feed(data, chunk)
            except GLib.Error as e:
                suite.check(False, "%s in chunks of %d: %s" % (name, chunk, e.message))
                continue
            got = image_of(w.loader.get_pixbuf())
            rows = [y for _x, y, _w, h in w.updates for y in range(y, y + h)]
            differs = desktop_common.same_pixels(got, want)
            suite.check(not differs and w.prepared == 1 and rows == list(range(want.height))
                        and w.loader.get_format().get_name() == "xwd",
                        "%s in chunks of %d (type from the bytes): prepared once, every row updated once in order,"
                        " equal%s" % (name, chunk, ": " + differs if differs else ""))
            if chunk == 4096 and len(data) > 4 * chunk and "_xy" not in name:
                # Rows of a ZPixmap are handed on before the file has all come.
                suite.check(early > 0, "%s: %d of %d rows shown before the last chunk" % (name, early, want.height))


def check_size_request():
    path = os.path.join(suite.args.corpus, "xvfb_d24_screen_z.xwd")
    want = suite.reference(path)
    with open(path, "rb") as f:
        data = f.read()
    w = Watched("image/x-xwindowdump", size=(want.width // 2, want.height // 2))
    w.feed(data, 65536)
    p = w.loader.get_pixbuf()
    suite.check((p.get_width(), p.get_height()) == (want.width // 2, want.height // 2),
                "a loader asked for half the size gives %dx%d" % (p.get_width(), p.get_height()))
    p = GdkPixbuf.Pixbuf.new_from_file_at_size(path, 64, 64)
    suite.check(max(p.get_width(), p.get_height()) == 64, "new_from_file_at_size(64, 64): %dx%d" % (
        p.get_width(), p.get_height()))


def check_damaged():
    work = suite.scratch("gdk-pixbuf-damaged")
    for what, data, kind in desktop_common.damaged_dumps(os.path.join(suite.args.corpus, "np_photo.xwd")):
        path = os.path.join(work, "damaged.xwd")
        with open(path, "wb") as f:
            f.write(data)
        try:
            GdkPixbuf.Pixbuf.new_from_file(path)
            suite.check(False, "%s: loaded" % what)
        except GLib.Error as e:
            suite.check(e.domain == "gdk-pixbuf-error-quark", "%s, from its name: %s" % (what, e.message))
        loader = GdkPixbuf.PixbufLoader.new_with_mime_type("image/x-xwindowdump")
        try:
            loader.write(data)
            loader.close()
            suite.check(False, "%s: loaded by increments" % what)
        except GLib.Error as e:
            suite.check(e.domain == "gdk-pixbuf-error-quark", "%s, by increments: %s" % (what, e.message))


def check_save():
    work = suite.scratch("gdk-pixbuf-save")
    for name, alpha in (("np_photo", False), ("cr_z8_shortmap_name", True)):
        want = suite.reference(os.path.join(suite.args.corpus, name + ".xwd"))
        src = GdkPixbuf.Pixbuf.new_from_file(os.path.join(suite.args.corpus, name + ".xwd"))
        if alpha:
            src = src.add_alpha(False, 0, 0, 0)
        out = os.path.join(work, name + ".xwd")
        src.savev(out, "xwd", [], [])
        back = suite.reference(out)
        suite.check(back is not None and not desktop_common.same_pixels(back, want),
                    "%s (%s) saved through the loader: the tool reads it back equal" % (name, "RGBA" if alpha else "RGB"))
        res = subprocess.run(["xwdtopnm", out], capture_output=True, timeout=60)
        suite.check(res.returncode == 0 and not desktop_common.same_pixels(pnm.parse_pnm(res.stdout), want),
                    "%s saved: xwdtopnm reads it back equal" % name)
        ok, data = src.save_to_bufferv("xwd", [], [])
        with open(out, "rb") as f:
            suite.check(ok and data == f.read(), "%s saved to a buffer: the same bytes" % name)


def check_thumbnailer():
    work = suite.scratch("gdk-pixbuf-thumbnailer")
    for name in ("cr_x10_z8", "xvfb_d24_screen_xy"):
        # No extension: the type is told by the staged MIME database's magic.
        dump = os.path.join(work, name)
        with open(os.path.join(suite.args.corpus, name + ".xwd"), "rb") as f, open(dump, "wb") as out:
            out.write(f.read())
        png = os.path.join(work, name + ".png")
        res = subprocess.run(["gdk-pixbuf-thumbnailer", "-s", "48", dump, png], capture_output=True, env=env, timeout=120)
        made = res.returncode == 0 and os.path.exists(png)
        size = ()
        if made:
            p = GdkPixbuf.Pixbuf.new_from_file(png)
            size = (p.get_width(), p.get_height())
        suite.check(made and max(size) == 48, "gdk-pixbuf-thumbnailer -s 48 on the extension-less %s: %s %s" % (
            name, size, res.stderr.decode().strip()))


check_registered()
check_whole_files()
check_increments()
check_size_request()
check_damaged()
check_save()
check_thumbnailer()
suite.finish()
