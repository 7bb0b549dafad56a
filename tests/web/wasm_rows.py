#!/usr/bin/python3
"""The page's WebAssembly decoder delivers what the native module delivers.

Runs, outside the browser, the wasm32 build (web/: the module's scalar
sources and the page's kernel) under node and the native module through
tests/e2e/module_rows on the same inputs, and compares their lines (fltInfo's
status and bits per pixel, fltLoad's status, a hash of every row with its
flags, index and count, the palette): the corpus, random valid layouts of
tests/e2e/compare_builds.py (every depth, format, order, unit, pad, mask
and visual class, X10 too) and damaged variants of some of them (cut at the
places a reader trips on, hostile header fields). The native module is run
on its scalar path and on the processor's own.

    wasm_rows.py --module-rows build/linux/module_rows --web build/web [--random N] [--seed S]
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import compare_builds  # noqa: E402

CORPUS = os.path.join(ROOT, "tests", "fixtures", "corpus")
CHUNK = 400


def run_lines(cmd, names, cwd, env=None):
    """{name: line} of what `cmd` + names prints, one line per input."""
    out = {}
    for i in range(0, len(names), CHUNK):
        part = names[i:i + CHUNK]
        res = subprocess.run(cmd + part, cwd=cwd, env=env, capture_output=True, timeout=1800)
        if res.returncode != 0:
            sys.exit("wasm_rows: %s failed: %s" % (os.path.basename(cmd[0]), res.stderr.decode()[-800:]))
        lines = res.stdout.decode().splitlines()
        if len(lines) != len(part):
            sys.exit("wasm_rows: %s printed %d lines for %d inputs" % (cmd[0], len(lines), len(part)))
        out.update(zip(part, lines))
    return out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--module-rows", required=True)
    parser.add_argument("--web", required=True, help="the wasm32 tree: xwdflt_web.wasm, page/decoder.js")
    parser.add_argument("--node", default="/usr/bin/node")
    parser.add_argument("--random", type=int, default=1500)
    parser.add_argument("--seed", type=int, default=34)
    args = parser.parse_args()
    wasm = os.path.join(args.web, "xwdflt_web.wasm")
    decoder = os.path.join(args.web, "page", "decoder.js")
    for need in (wasm, decoder):
        if not os.path.isfile(need):
            sys.exit("wasm_rows: %s is missing (make web builds it)" % need)

    work = tempfile.mkdtemp(prefix="wasm-rows-")
    try:
        files = compare_builds.random_files(args.random, args.seed)
        files += compare_builds.hostile_files(files[:150], args.seed)
        for name in sorted(os.listdir(CORPUS)):
            if name.endswith(".xwd"):
                with open(os.path.join(CORPUS, name), "rb") as f:
                    files.append((name, f.read()))
        names = []
        for name, data in files:
            with open(os.path.join(work, name), "wb") as f:
                f.write(data)
            names.append(name)
        page = run_lines([args.node, os.path.abspath(HERE + "/wasm_rows.js"), os.path.abspath(wasm),
                          os.path.abspath(decoder)], names, work)
        faults = 0
        for unit, label in (("none", "scalar path"), (None, "processor's own path")):
            env = dict(os.environ)
            env.pop("XWD_TEST_VECTOR_UNIT", None)
            if unit:
                env["XWD_TEST_VECTOR_UNIT"] = unit
            native = run_lines([os.path.abspath(args.module_rows)], names, work, env)
            differ = [n for n in names if native[n] != page[n]]
            for n in differ[:10]:
                print("%s (%s):\n  native: %s\n  wasm:   %s" % (n, label, native[n], page[n]))
            faults += len(differ)
            print("wasm_rows: %d of %d inputs alike with the native module on its %s" % (
                len(names) - len(differ), len(names), label))
        loaded = sum(1 for n in names if " load 1 " in page[n])
        print("wasm_rows: the wasm build loaded %d of %d inputs whole" % (loaded, len(names)))
        return 1 if faults else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
