"""What the desktop suites share: the staged installation (`stage.py` made it
with `cmake --install` of the native tree), the corpus and the 64-bit tool's
decode of it (the reference every reader is held to), damaged dumps, and
the suites' ok/FAIL lines.

Every suite takes --stage DIR (the DESTDIR), --prefix P (the tree's
installation prefix), --tool XWDTOOL and --corpus DIR."""
import argparse
import glob
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, os.pardir, "e2e"))
sys.path.insert(0, os.path.join(HERE, os.pardir))
import pnm  # noqa: E402
import xwd_files  # noqa: E402

# The gdk-pixbuf cache stage.py writes: the system's loaders and the staged one.
LOADERS_CACHE = "loaders.cache"


class Suite:
    def __init__(self, description):
        parser = argparse.ArgumentParser(description=description)
        parser.add_argument("--stage", required=True)
        parser.add_argument("--prefix", required=True)
        parser.add_argument("--tool", required=True)
        parser.add_argument("--corpus", required=True)
        parser.add_argument("extra", nargs="*")
        self.args = parser.parse_args()
        self.stage = self.args.stage
        self.prefix = self.args.prefix
        self.root = self.stage + self.prefix  # the staged prefix
        self.tool = self.args.tool
        self.passed = self.failed = 0
        self._refs = {}

    def check(self, ok, what):
        if ok:
            self.passed += 1
        else:
            self.failed += 1
        print(("ok    " if ok else "FAIL  ") + what, flush=True)
        return ok

    def finish(self):
        print("%d passed, %d failed" % (self.passed, self.failed))
        sys.exit(1 if self.failed or not self.passed else 0)

    def staged(self, *parts):
        return os.path.join(self.root, *parts)

    def scratch(self, name):
        path = os.path.join(self.stage, os.pardir, "scratch", name)
        os.makedirs(path, exist_ok=True)
        return os.path.abspath(path)

    def dumps(self):
        """Every dump of the corpus, by name."""
        return sorted(glob.glob(os.path.join(self.args.corpus, "*.xwd")))

    def reference(self, path):
        """The tool's decode of `path` as a pnm.Image, or None when the
        tool refuses it (its error is then what every reader must give)."""
        if path not in self._refs:
            res = subprocess.run([self.tool, "convert", path, "-", "--to", "ppm"], capture_output=True, timeout=300)
            self._refs[path] = pnm.parse_pnm(res.stdout) if res.returncode == 0 else None
        return self._refs[path]

    def environment(self, **extra):
        """The environment of a program that sees the staged installation:
        the staged loaders' cache, MIME database, Qt plug-ins and Python
        package, and the staged library for programs that link it."""
        env = dict(os.environ)
        env.pop("PYTHONPATH", None)
        env.update({
            "GDK_PIXBUF_MODULE_FILE": os.path.join(self.stage, LOADERS_CACHE),
            "XDG_DATA_DIRS": self.staged("share") + ":/usr/share",
            "XDG_DATA_HOME": self.scratch("data-home"),
            "PYTHONPATH": python_dir(self.root),
        })
        env.update(extra)
        return env


def python_dir(root):
    found = glob.glob(os.path.join(root, "lib", "python3*", "dist-packages")) + \
        glob.glob(os.path.join(root, "lib", "python3", "dist-packages"))
    return found[0] if found else os.path.join(root, "lib", "python3", "dist-packages")


def damaged_dumps(sample):
    """(name, bytes, kind) of files every reader must refuse with an error,
    never a crash or a picture: `kind` is "format" (no dump, or a layout
    that cannot be read) or "short" (cut before its picture ends)."""
    with open(sample, "rb") as f:
        whole = f.read()
    return [
        ("the header alone", whole[:100], "short"),
        ("cut in its last row", whole[:-3], "short"),
        ("a zero width", xwd_files.with_x11_fields(whole, pixmap_width=0), "format"),
        ("bits_per_pixel 3", xwd_files.with_x11_fields(whole, bits_per_pixel=3), "format"),
        ("a header size below 100", xwd_files.with_x11_fields(whole, header_size=60), "format"),
        ("a PNG", b"\x89PNG\r\n\x1a\n" + b"\0" * 200, "format"),
    ]


def same_pixels(got, want):
    """'' when the RGB bytes agree, else where they first differ."""
    if (got.width, got.height) != (want.width, want.height):
        return "%dx%d, %dx%d expected" % (got.width, got.height, want.width, want.height)
    if got.rgb == want.rgb:
        return ""
    at = next(i for i in range(len(got.rgb)) if got.rgb[i] != want.rgb[i]) // 3
    return "pixel (%d, %d) is %s, %s expected" % (at % got.width, at // got.width, got.pixel(at % got.width, at // got.width),
                                                  want.pixel(at % got.width, at // got.width))


def gdk_pixbuf_variable(name):
    """A variable of gdk-pixbuf's pkg-config file (gdk_pixbuf_moduledir, ...)."""
    return subprocess.run(["pkg-config", "--variable", name, "gdk-pixbuf-2.0"], capture_output=True,
                          text=True, check=True).stdout.strip()
