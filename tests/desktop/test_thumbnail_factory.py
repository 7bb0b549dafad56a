#!/usr/bin/python3
"""GNOME's thumbnail factory (GnomeDesktop.DesktopThumbnailFactory, which
runs thumbnailers in a bubblewrap sandbox that sees only /usr and the file)
thumbnailing dumps as Nautilus asks it: plain dumps through
gdk-pixbuf-thumbnailer and the loader, compressed ones through the tool's
thumbnailer.

The staged installation is put where it was installed for, in a mount
namespace of this test's own (`unshare`): the staged prefix bound over the
prefix, and gdk-pixbuf's cache over the system's cache, remade with the
loader as a package's trigger would. Nothing outside the namespace changes.

    test_thumbnail_factory.py --stage DIR --prefix P --tool XWDTOOL --corpus DIR"""
import gzip
import glob
import os
import shutil
import subprocess
import sys

import desktop_common
from desktop_common import pnm

INSIDE = "XWD_THUMBNAIL_NAMESPACE"
suite = desktop_common.Suite(__doc__)
prefix = os.path.normpath(suite.prefix)

if os.environ.get(INSIDE) != "1":
    if prefix in ("/", "/usr"):
        print("the tree installs into %s: the staged prefix cannot be bound over it" % prefix)
        sys.exit(77)
    if not shutil.which("bwrap"):
        suite.check(False, "bubblewrap is installed (GNOME's factory needs it)")
        suite.finish()
    unshare = ["unshare", "--mount", "--propagation", "private"]
    if os.geteuid() != 0:
        unshare[1:1] = ["--user", "--map-root-user"]
    env = dict(os.environ, **{INSIDE: "1"})
    env.pop("PYTHONPATH", None)
    os.execvpe("unshare", unshare + [sys.executable] + sys.argv, env)

QUERY_LOADERS = desktop_common.gdk_pixbuf_variable("gdk_pixbuf_query_loaders")
MODULE_DIR = desktop_common.gdk_pixbuf_variable("gdk_pixbuf_moduledir")
work = suite.scratch("thumbnail-factory")


def bind(source, target):
    subprocess.run(["mount", "--bind", source, target], check=True)


# The installation as it would be on the machine.
os.makedirs(prefix, exist_ok=True)
bind(suite.root, prefix)
system_cache = desktop_common.gdk_pixbuf_variable("gdk_pixbuf_cache_file")
loader = glob.glob(os.path.join(prefix, "lib", "**", "libpixbufloader-xwd.so"), recursive=True)
cache = subprocess.run([QUERY_LOADERS] + sorted(glob.glob(os.path.join(MODULE_DIR, "*.so"))) + loader,
                       capture_output=True, check=True).stdout
with open(os.path.join(work, "loaders.cache"), "wb") as f:
    f.write(cache)
bind(os.path.join(work, "loaders.cache"), system_cache)
os.environ.update({"HOME": os.path.join(work, "home"), "XDG_DATA_DIRS": os.path.join(prefix, "share") + ":/usr/share",
                   "XDG_DATA_HOME": os.path.join(work, "home", "data"), "XDG_CACHE_HOME": os.path.join(work, "home", "cache")})
os.environ.pop("GDK_PIXBUF_MODULE_FILE", None)

import gi  # noqa: E402
gi.require_version("GnomeDesktop", "3.0")
gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf, Gio, GLib, GnomeDesktop  # noqa: E402


def image_of(pixbuf):
    w, h, n, stride = pixbuf.get_width(), pixbuf.get_height(), pixbuf.get_n_channels(), pixbuf.get_rowstride()
    data = pixbuf.get_pixels()
    return pnm.Image(w, h, b"".join(bytes(data[y * stride + x * n + c] for x in range(w) for c in range(3))
                                     for y in range(h)))


def reference_at(path, width, height):
    """The tool's decode of `path`, scaled to the thumbnail's size by gdk-pixbuf."""
    want = suite.reference(path)
    p = GdkPixbuf.Pixbuf.new_from_bytes(GLib.Bytes.new(want.rgb), GdkPixbuf.Colorspace.RGB, False, 8, want.width,
                                        want.height, want.width * 3)
    return image_of(p.scale_simple(width, height, GdkPixbuf.InterpType.BILINEAR))


factory = GnomeDesktop.DesktopThumbnailFactory.new(GnomeDesktop.DesktopThumbnailSize.NORMAL)
cases = [  # (corpus dump, name given, compressed)
    ("cr_x10_z8", "x10-dump", False),
    ("xvfb_d24_screen_z", "screen", False),
    ("xvfb_d16_screen_xy", "planes.xwd", False),
    ("xvfb_d30dc_screen_z", "deep.dmp", False),
    ("np_photo", "photo.xwd.gz", True),
]
for dump, name, packed in cases:
    source = os.path.join(suite.args.corpus, dump + ".xwd")
    path = os.path.join(work, name)
    with open(source, "rb") as f, open(path, "wb") as out:
        out.write(gzip.compress(f.read()) if packed else f.read())
    g = Gio.File.new_for_path(path)
    info = g.query_info("standard::content-type,time::modified", Gio.FileQueryInfoFlags.NONE, None)
    mime = info.get_content_type()
    mtime = info.get_modification_date_time().to_unix()
    can = factory.can_thumbnail(g.get_uri(), mime, mtime)
    try:
        thumb = factory.generate_thumbnail(g.get_uri(), mime, None)
    except GLib.Error as e:
        suite.check(False, "%s (%s): no thumbnail: %s" % (name, mime, e.message))
        continue
    got = image_of(thumb)
    want = reference_at(source, got.width, got.height)
    whole = suite.reference(source)
    # Thumbnailers scale by their own filters: the mean difference is small.
    mean = sum(abs(a - b) for a, b in zip(got.rgb, want.rgb)) / len(want.rgb)
    shape = abs(got.width / got.height - whole.width / whole.height) < 0.1 and max(got.width, got.height) <= 128
    suite.check(can and shape and mean < 6, "%s (%s): a %dx%d thumbnail of the %dx%d dump, mean difference %.2f" % (
        name, mime, got.width, got.height, whole.width, whole.height, mean))
    factory.save_thumbnail(thumb, g.get_uri(), mtime, None)
    suite.check(factory.lookup(g.get_uri(), mtime) is not None, "%s: saved in the thumbnail cache" % name)
suite.finish()
