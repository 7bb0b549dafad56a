#!/usr/bin/python3
"""The Windows build takes the vector path under wine: runs the Windows
tree's vector_paths.exe (tests/windows/vector_paths.cpp), which checks that
the module's objects find SSE2 here (and AVX2 where the processor has
it), that every SSE2 and AVX2 merge, and the AVX-512 DirectColor
converters, equal their scalar twins when entered with the stack off a
16-byte boundary by 0, 4, 8 or 12 bytes, and that xwdflt.dll, entered so,
decodes XYPixmap dumps to their ZPixmap dumps' rows and DirectColor dumps
to the colours of their colour maps.

Usage: windows_vector_paths.py --exe WINDOWS_TREE/vector_paths.exe --prefix WINEPREFIX"""
import argparse
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from wine_prefix import ensure_prefix, wine_env  # noqa: E402


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--exe", required=True)
    ap.add_argument("--prefix", required=True)
    args = ap.parse_args()
    if not os.path.isfile(args.exe):
        print("FAIL  %s is missing (the Windows tree builds it)" % args.exe)
        return 1
    ensure_prefix(args.prefix)
    res = subprocess.run(["wine", args.exe], env=wine_env(args.prefix), capture_output=True, timeout=600,
                         cwd=os.path.dirname(os.path.abspath(args.exe)))
    out = res.stdout.decode(errors="replace")
    sys.stdout.write(out)
    if res.returncode != 0:
        sys.stdout.write(res.stderr.decode(errors="replace")[-2000:])
        print("FAIL  vector_paths.exe exited with %d" % res.returncode)
        return 1
    if not any("vector unit: " + u in out for u in ("SSE2", "AVX2", "AVX-512")) or " 0 failed" not in out:
        print("FAIL  vector_paths.exe did not report a vector path and no failure")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
