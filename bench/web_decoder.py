#!/usr/bin/python3
"""How fast the page's WebAssembly decoder (make web) turns 4096 x 4096 dumps
into rows, under node: the layouts screens give (32-bit 8-8-8 Z, 16-bit
5-6-5 Z, 8-bit PseudoColor Z, 24 bit planes XY), as delivered and as the
canvas's red, green, blue, alpha. The figures say whether WebAssembly's
SIMD units would be worth a build of their own: a decode is to be set
against the page's own copies (the worker's bands, putImageData), which
tests/web/page_browser.py times.

    bench/web_decoder.py [--web BUILD/web] [--runs 5]
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests"))
import xwd_files  # noqa: E402

SIDE = 4096


def layouts():
    """(name, bytes) of the dumps timed."""
    side = SIDE
    common = dict(pixmap_width=side, pixmap_height=side, bitmap_unit=32, bitmap_pad=32, bits_per_rgb=8,
                  window_width=side, window_height=side)
    pattern = bytes((i * 73 + (i >> 8)) & 0xFF for i in range(1 << 16))

    def image(count):
        return (pattern * (count // len(pattern) + 1))[:count]
    grey = [(i * 257, i * 257, i * 257) for i in range(256)]
    return [
        ("z32_888.xwd", xwd_files.x11_file(image(side * side * 4), pixmap_format=2, pixmap_depth=24,
                                           bits_per_pixel=32, bytes_per_line=side * 4, visual_class=4,
                                           red_mask=0xFF0000, green_mask=0xFF00, blue_mask=0xFF, **common)),
        ("z16_565.xwd", xwd_files.x11_file(image(side * side * 2), pixmap_format=2, pixmap_depth=16,
                                           bits_per_pixel=16, bytes_per_line=side * 2, visual_class=4,
                                           red_mask=0xF800, green_mask=0x7E0, blue_mask=0x1F, **common)),
        ("z8_pseudo.xwd", xwd_files.x11_file(image(side * side), colours=grey, pixmap_format=2, pixmap_depth=8,
                                             bits_per_pixel=8, bytes_per_line=side, visual_class=3,
                                             colormap_entries=256, ncolors=256, **common)),
        ("xy24_planes.xwd", xwd_files.x11_file(image(side * side // 8 * 24), pixmap_format=1, pixmap_depth=24,
                                               bits_per_pixel=1, bytes_per_line=side // 8, visual_class=4,
                                               red_mask=0xFF0000, green_mask=0xFF00, blue_mask=0xFF,
                                               byte_order=1, bitmap_bit_order=1, **common)),
    ]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--web", default=os.path.join(ROOT, "build", "web"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--node", default="/usr/bin/node")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="web-bench-") as work:
        paths = []
        for name, data in layouts():
            paths.append(os.path.join(work, name))
            with open(paths[-1], "wb") as f:
                f.write(data)
        res = subprocess.run([args.node, os.path.join(HERE, "web_decoder.js"),
                              os.path.join(args.web, "xwdflt_web.wasm"),
                              os.path.join(args.web, "page", "decoder.js"), str(args.runs)] + paths,
                             capture_output=True, text=True)
        if res.returncode != 0:
            sys.exit("web_decoder: " + res.stderr[-1000:])
    print("%-16s %12s %12s %14s" % ("dump", "rows ms", "rgba ms", "rgba Mpixel/s"))
    for line in res.stdout.splitlines():
        r = json.loads(line)
        print("%-16s %12.1f %12.1f %14.0f" % (r["file"], r["rows"], r["rgba"], r["width"] * r["height"] / r["rgba"] / 1e3))
    return 0


if __name__ == "__main__":
    sys.exit(main())
