#!/usr/bin/python3
"""Stages the native tree's installation for the desktop suites, as a
package or `make install` lays it out, then registers it as the desktop
would, inside the stage only:

    stage.py --tree BUILD/amd64 --stage DIR --prefix /usr/local

- `cmake --install` with DESTDIR=DIR (so nothing is registered on the
  machine itself);
- DIR/loaders.cache: `gdk-pixbuf-query-loaders` over the system's loaders and
  the staged one, the file GDK_PIXBUF_MODULE_FILE names;
- `update-mime-database` over the staged share/mime."""
import argparse
import glob
import os
import shutil
import subprocess
import sys

from desktop_common import gdk_pixbuf_variable

QUERY_LOADERS = gdk_pixbuf_variable("gdk_pixbuf_query_loaders")
MODULE_DIR = gdk_pixbuf_variable("gdk_pixbuf_moduledir")


def run(argv, **kw):
    res = subprocess.run(argv, capture_output=True, text=True, timeout=600, **kw)
    if res.returncode != 0:
        sys.exit("stage: %s failed:\n%s%s" % (" ".join(argv), res.stdout, res.stderr))
    return res.stdout


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tree", required=True)
    parser.add_argument("--stage", required=True)
    parser.add_argument("--prefix", required=True)
    args = parser.parse_args()
    shutil.rmtree(args.stage, ignore_errors=True)
    shutil.rmtree(os.path.join(args.stage, os.pardir, "scratch"), ignore_errors=True)
    run(["cmake", "--install", args.tree, "--prefix", args.prefix], env=dict(os.environ, DESTDIR=args.stage))
    root = args.stage + args.prefix
    loaders = glob.glob(os.path.join(root, "lib", "**", "gdk-pixbuf-2.0", "*", "loaders", "libpixbufloader-xwd.so"),
                        recursive=True)
    if len(loaders) != 1:
        sys.exit("stage: the loader was installed %d times" % len(loaders))
    system = sorted(glob.glob(os.path.join(MODULE_DIR, "*.so")))
    cache = run([QUERY_LOADERS] + system + loaders)
    if '"xwd"' not in cache:
        sys.exit("stage: gdk-pixbuf-query-loaders did not take the loader:\n" + cache)
    with open(os.path.join(args.stage, "loaders.cache"), "w") as f:
        f.write(cache)
    run(["update-mime-database", os.path.join(root, "share", "mime")])
    print("staged in %s" % root)


if __name__ == "__main__":
    main()
