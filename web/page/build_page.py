#!/usr/bin/python3
"""Writes the page into OUT: index.html, page.css, page.js and decoder.js as
they are, and decoder_wasm.js, the decoder's WebAssembly as base64 text (a
file:// page may load a script beside it but fetch no .wasm file).

    build_page.py --wasm xwdflt_web.wasm --out DIR
    build_page.py --samples DIR DUMP...   (scripts that open dumps in a page in DIR)

A page opened as index.html#open=NAME shows the dump of samples/NAME.js
beside it: write_sample_scripts writes those (the gallery of make demo
opens its samples so).
"""
import argparse
import base64
import json
import os
import re
import shutil

HERE = os.path.dirname(os.path.abspath(__file__))
PAGE_FILES = ["index.html", "page.css", "page.js", "decoder.js"]


# The names #open= takes (page.js's openFromAddress).
SAMPLE_NAME = re.compile(r"^[A-Za-z0-9._-]+$")


def write_sample_scripts(page_dir, dumps):
    """samples/NAME.js beside the page in `page_dir` for each dump: a call of
    the page's xwdOpenSample with the dump's name and bytes (base64). The
    names, each a dump's file name, are returned."""
    folder = os.path.join(page_dir, "samples")
    os.makedirs(folder, exist_ok=True)
    names = []
    for path in dumps:
        name = os.path.basename(path)
        if not SAMPLE_NAME.match(name):
            raise ValueError("%s: a sample's name is letters, digits, '.', '_' and '-'" % name)
        with open(path, "rb") as f:
            text = base64.b64encode(f.read()).decode("ascii")
        with open(os.path.join(folder, name + ".js"), "w") as f:
            f.write("xwdOpenSample(%s, \"%s\");\n" % (json.dumps(name), text))
        names.append(name)
    return names


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--wasm")
    parser.add_argument("--out")
    parser.add_argument("--samples", nargs="+", metavar=("DIR", "DUMP"))
    args = parser.parse_args()
    if args.samples:
        write_sample_scripts(args.samples[0], args.samples[1:])
        return
    if not args.wasm or not args.out:
        parser.error("give --wasm and --out, or --samples")
    os.makedirs(args.out, exist_ok=True)
    for name in PAGE_FILES:
        shutil.copyfile(os.path.join(HERE, name), os.path.join(args.out, name))
    with open(args.wasm, "rb") as f:
        text = base64.b64encode(f.read()).decode("ascii")
    with open(os.path.join(args.out, "decoder_wasm.js"), "w") as f:
        f.write("// The page's decoder, WebAssembly as base64 (web/decoder, web/kernel, module/).\n")
        f.write('const XWD_DECODER_WASM = "%s";\n' % text)


if __name__ == "__main__":
    main()
