#!/usr/bin/python3
"""The library's build of the module's vector code against its plain code:
writes the corpus, the samples, random valid layouts
(compare_builds.random_files: every depth and pixel size, XY and Z, both
orders, units, pads and masks) and damaged variants of some into a
folder, and runs vector_rows on them all (every vector unit the processor
has, against the plain code, through the C interface).

Usage: vector_paths.py VECTOR_ROWS [--random N] [--seed N]"""
import argparse
import glob
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import compare_builds  # noqa: E402


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("vector_rows")
    ap.add_argument("--random", type=int, default=1500)
    ap.add_argument("--seed", type=int, default=64)
    a = ap.parse_args()
    work = tempfile.mkdtemp(prefix="vector_paths_")
    try:
        paths = sorted(glob.glob(os.path.join(ROOT, "tests", "fixtures", "corpus", "*.xwd")) +
                       glob.glob(os.path.join(ROOT, "samples", "*.xwd")))
        made = compare_builds.random_files(a.random, a.seed)
        sources = [(os.path.basename(p), open(p, "rb").read()) for p in paths[::4]] + made[:40]
        for name, data in made + compare_builds.hostile_files(sources, a.seed):
            path = os.path.join(work, name)
            with open(path, "wb") as f:
                f.write(data)
            paths.append(path)
        res = subprocess.run([a.vector_rows] + paths, timeout=600)
        return res.returncode
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
