#!/usr/bin/python3
"""Every build of the module decodes the same rows: the i386 .so (through the
i386 tool), the DLL (through the Windows tool, under wine), and the 64-bit
libxwdflt.so.1, through its C interface (ctypes) and through the 64-bit tool,
and with --arm64-tool the arm64 tree's tool over its libxwdflt.so.1, under
qemu-user (scalar code: the vector units are x86's).

Inputs: every dump of tests/fixtures/corpus and samples/, and --random
random valid layouts (compare_builds.random_files: every X11 depth and pixel
size, XY and Z, both orders, units and pads, masks, visual classes, colour
maps; X10 Z and XY), and damaged variants of some (compare_builds.
hostile_files: cut short, hostile header fields, flipped bytes). Each tool converts the folder of them to PPM in one batch; the
library decodes each in RGB8 (and, where it has a palette, in INDEX8 through
the palette, and in BGRX8 and RGBA8), and must give the i386 tool's pixels
byte for byte, refusing exactly the files the i386 tool refuses."""
import argparse
import concurrent.futures
import glob
import os
import shutil
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "library"))
import compare_builds  # noqa: E402
import pnm  # noqa: E402
import xwdflt_ctypes  # noqa: E402
from tool_runner import Tool, windows_path  # noqa: E402
from wine_prefix import ensure_prefix, wine_env  # noqa: E402

FAULTS = []


def fault(what):
    print("FAIL  " + what)
    FAULTS.append(what)


def inputs(work, random_count, seed):
    """Copies the fixtures and writes the random files into one folder."""
    names = []
    for path in sorted(glob.glob(os.path.join(ROOT, "tests", "fixtures", "corpus", "*.xwd")) +
                       glob.glob(os.path.join(ROOT, "samples", "*.xwd"))):
        name = ("corpus_" if "fixtures" in path else "sample_") + os.path.basename(path)
        shutil.copyfile(path, os.path.join(work, name))
        names.append(name)
    made = compare_builds.random_files(random_count, seed)
    sources = [(n, open(os.path.join(work, n), "rb").read()) for n in names[::4]] + made[:40]
    for name, data in made + compare_builds.hostile_files(sources, seed):
        with open(os.path.join(work, name), "wb") as f:
            f.write(data)
        names.append(name)
    return names


def batch(tool, src, out, windows=False):
    """The folder's XWD files (told by their first bytes) to PPM, one run."""
    os.makedirs(out, exist_ok=True)
    if windows:
        src, out = windows_path(src), windows_path(out)
    return tool.run(["convert", src, "-d", out, "--to", "ppm"], timeout=1200)


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return None


def library_decodes(lib, path):
    """RGB8 pixels, or the error's name; also checks the other formats
    against RGB8."""
    try:
        with lib.open_path(path) as f:
            info = f.describe()
            if info.width * info.height > (1 << 24):
                # A header announcing more than the file holds: the rows it
                # has, then the module's error.
                code, _ = f.decode_rows(xwdflt_ctypes.RGB8)
                lib.check(code)
                return "decoded %d x %d" % (info.width, info.height), []
            info, rgb = f.decode_image(xwdflt_ctypes.RGB8)
            _, bgrx = f.decode_image(xwdflt_ctypes.BGRX8)
            _, rgba = f.decode_image(xwdflt_ctypes.RGBA8)
            problems = []
            n = info.width * info.height
            if bgrx[2::4] != rgb[0::3] or bgrx[1::4] != rgb[1::3] or bgrx[0::4] != rgb[2::3] or \
                    bgrx[3::4] != bytes(n):
                problems.append("BGRX8 is not RGB8's pixels")
            if rgba[0::4] != rgb[0::3] or rgba[3::4] != b"\xff" * n:
                problems.append("RGBA8 is not RGB8's pixels")
            if info.palette_size:
                _, idx = f.decode_image(xwdflt_ctypes.INDEX8)
                pal = f.palette()
                if b"".join(pal[i * 3:i * 3 + 3] for i in idx) != rgb:
                    problems.append("INDEX8 through the palette is not RGB8")
                if info.grey:
                    _, grey = f.decode_image(xwdflt_ctypes.GREY8)
                    if grey != rgb[0::3]:
                        problems.append("GREY8 is not RGB8's level")
            return rgb, problems
    except xwdflt_ctypes.Error as e:
        return e.name, []


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--i386-tool", required=True)
    ap.add_argument("--native-tool", required=True)
    ap.add_argument("--library", required=True)
    ap.add_argument("--windows-tool")
    ap.add_argument("--arm64-tool", help="the arm64 tree's xwdtool (make arm64), run under --arm64-runner")
    ap.add_argument("--arm64-runner", default="qemu-aarch64")
    ap.add_argument("--prefix", help="wine prefix for --windows-tool")
    ap.add_argument("--random", type=int, default=1500)
    ap.add_argument("--seed", type=int, default=31)
    a = ap.parse_args()
    lib = xwdflt_ctypes.Library(a.library)
    work = tempfile.mkdtemp(prefix="builds_agree_")
    try:
        src = os.path.join(work, "in")
        os.makedirs(src)
        names = inputs(src, a.random, a.seed)
        tools = {"i386": (Tool(a.i386_tool), False), "native": (Tool(a.native_tool), False)}
        if a.arm64_tool:
            if not os.path.exists(a.arm64_tool):
                fault("no arm64 tool at %s: build the arm64 tree first (make arm64)" % a.arm64_tool)
                return 1
            tools["arm64"] = (Tool(a.arm64_tool, runner=a.arm64_runner.split()), False)
        if a.windows_tool:
            ensure_prefix(a.prefix)
            tools["windows"] = (Tool(a.windows_tool, wine_env(a.prefix)), True)
        with concurrent.futures.ThreadPoolExecutor(max_workers=len(tools)) as pool:
            runs = {k: pool.submit(batch, t, src, os.path.join(work, k), w) for k, (t, w) in tools.items()}
            results = {k: r.result() for k, r in runs.items()}
        base = results["i386"]
        for k, r in results.items():
            if r.returncode != base.returncode:
                fault("%s tool's batch exits %d, the i386 tool's %d" % (k, r.returncode, base.returncode))
        counts = {"pixels": 0, "refused": 0}
        for name in names:
            out = name[:-4] + ".ppm"
            want = read(os.path.join(work, "i386", out))
            for k in tools:
                if k != "i386" and read(os.path.join(work, k, out)) != want:
                    fault("%s: the %s tool's PPM differs from the i386 tool's" % (name, k))
            got, problems = library_decodes(lib, os.path.join(src, name))
            for p in problems:
                fault("%s: %s" % (name, p))
            if want is None:
                counts["refused"] += 1
                if not isinstance(got, str):
                    fault("%s: the library decodes what the i386 tool refuses" % name)
            elif isinstance(got, str):
                fault("%s: the library refuses it (%s), the i386 tool decodes it" % (name, got))
            else:
                counts["pixels"] += 1
                if pnm.parse_pnm(want).rgb != got:
                    fault("%s: the library's RGB8 rows differ from the i386 tool's" % name)
        print("ok    %d files (%d random): %s tools and the library agree; %d decoded, %d refused by all"
              % (len(names), a.random, ", ".join(sorted(tools)), counts["pixels"], counts["refused"]))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("%d passed, %d failed" % (0 if FAULTS else 1, 1 if FAULTS else 0))
    return 1 if FAULTS else 0


if __name__ == "__main__":
    sys.exit(main())
