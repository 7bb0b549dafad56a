#!/usr/bin/python3
"""Writes the page into OUT: index.html, page.css, page.js and decoder.js as
they are, and decoder_wasm.js, the decoder's WebAssembly as base64 text (a
file:// page may load a script beside it but fetch no .wasm file).

    build_page.py --wasm xwdflt_web.wasm --out DIR
"""
import argparse
import base64
import os
import shutil

HERE = os.path.dirname(os.path.abspath(__file__))
PAGE_FILES = ["index.html", "page.css", "page.js", "decoder.js"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--wasm", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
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
