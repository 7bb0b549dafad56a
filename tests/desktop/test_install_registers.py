#!/usr/bin/python3
"""An installation made on the machine itself (no DESTDIR), into a prefix of
its own, registers what it installs as the README says a user finds it: a
gdk-pixbuf cache of the system's loaders and this one beside the loader
(for GDK_PIXBUF_MODULE_FILE), the prefix's MIME database updated, and the
Python package finding the library installed beside it.

    test_install_registers.py --stage DIR --prefix P --tool XWDTOOL --corpus DIR TREE"""
import glob
import os
import shutil
import subprocess

import desktop_common

suite = desktop_common.Suite(__doc__)
(tree,) = suite.args.extra
prefix = suite.scratch("installed")
shutil.rmtree(prefix)
env = dict(os.environ)
env.pop("DESTDIR", None)
res = subprocess.run(["cmake", "--install", tree, "--prefix", prefix], capture_output=True, text=True, env=env,
                     timeout=600)
suite.check(res.returncode == 0, "cmake --install into %s %s" % (prefix, res.stderr.strip()))

caches = glob.glob(os.path.join(prefix, "lib", "**", "gdk-pixbuf-2.0", "*", "loaders.cache"), recursive=True)
dump = os.path.join(suite.args.corpus, "xvfb_d24dc_screen_xy.xwd")
named = os.path.join(suite.scratch("installed-files"), "screen")
shutil.copyfile(dump, named)
want = suite.reference(dump)
probe = ("import sys, gi; gi.require_version('GdkPixbuf', '2.0'); from gi.repository import GdkPixbuf\n"
         "p = GdkPixbuf.Pixbuf.new_from_file(sys.argv[1])\n"
         "print(GdkPixbuf.Pixbuf.get_file_info(sys.argv[1])[0].get_name(), p.get_width(), p.get_height())\n"
         "print(GdkPixbuf.Pixbuf.get_file_info(sys.argv[2])[0].get_name())\n")
png = os.path.join(suite.scratch("installed-files"), "screen.png")
subprocess.run([suite.tool, "convert", dump, png], check=True, capture_output=True)
res = subprocess.run(["/usr/bin/python3", "-c", probe, named, png], capture_output=True, text=True,
                     env=dict(env, GDK_PIXBUF_MODULE_FILE=caches[0] if caches else "/nonexistent",
                              XDG_DATA_DIRS=os.path.join(prefix, "share") + ":/usr/share"))
suite.check(len(caches) == 1 and res.stdout.split() == ["xwd", str(want.width), str(want.height), "png"],
            "the cache beside the loader lists it and the system's loaders: %s %s" % (res.stdout.split(),
                                                                                      res.stderr.strip()))

gio = subprocess.run(["gio", "info", "--attributes=standard::content-type", named], capture_output=True, text=True,
                     env=dict(env, XDG_DATA_DIRS=os.path.join(prefix, "share") + ":/usr/share"))
suite.check(os.path.exists(os.path.join(prefix, "share", "mime", "mime.cache"))
            and "image/x-xwindowdump" in gio.stdout,
            "the prefix's MIME database is updated: gio tells the extension-less dump %s" % gio.stdout.strip())

py = ("import sys, xwdflt; f = xwdflt.open(sys.argv[1]); print(xwdflt._library.lib._name, *f.size)")
res = subprocess.run(["/usr/bin/python3", "-c", py, dump], capture_output=True, text=True,
                     env=dict(env, PYTHONPATH=desktop_common.python_dir(prefix)))
suite.check(res.stdout.split() == [os.path.join(prefix, "lib", "libxwdflt.so.1"), str(want.width), str(want.height)],
            "the installed Python package loads the installed library: %s %s" % (res.stdout.strip(),
                                                                                 res.stderr.strip()))
suite.finish()
