#!/usr/bin/env python3
"""Builds the committed fuzz seeds. From the test corpus: small files are
seeds as they are, named in fuzz/shared_seeds.txt (not copied); larger
ones cut down to their first rows (the header's height is lowered to
match, so each seed is still a complete file) in fuzz/corpus/xwd, one
file for each content. fuzz/corpus/save: host descriptions for fuzz_save (see the layout
at the top of fuzz_save.cpp), one per variant and depth.

Usage: fuzz/make_seeds.py   (from the repository root)
"""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "tests"))
import xwd_files  # noqa: E402

SRC = "tests/fixtures/corpus"
DST = "fuzz/corpus/xwd"
SHARED = "fuzz/shared_seeds.txt"
SHARED_HEAD = ("# Seeds of fuzz_info and fuzz_load used as they are in tests/fixtures/corpus\n"
               "# (not copied into corpus/xwd): one file name a line. make_seeds.py writes it.\n")
KEEP_ROWS = 3
SMALL = 2200


def x11_fields(data):
    for order in (">", "<"):
        f = struct.unpack(order + "25I", data[:100])
        if f[1] == 7 and 100 <= f[0] < 4096:
            return order, list(f)
    return None, None


def cut_x11(data):
    order, f = x11_fields(data)
    if order is None:
        return data
    header_size, fmt, depth, height, bpl, ncolors = f[0], f[2], f[3], f[5], f[12], f[19]
    rows = min(height, KEEP_ROWS)
    planes = depth if fmt == 1 else 1
    f[5] = rows
    start = header_size + 12 * ncolors
    head = xwd_files.x11_words(f, order) + data[100:start]
    return head + data[start:start + planes * rows * bpl]


# fuzz_save depth selectors: index into its table of depths.
DEPTH_INDEX = {1: 0, 4: 1, 8: 2, 16: 3, 24: 4, 32: 5}


def save_seeds():
    out = "fuzz/corpus/save"
    os.makedirs(out, exist_ok=True)
    for variant, code in (("x10", 0), ("x11", 1)):
        for bits in (1, 4, 8, 16, 24, 32):
            for width, height, bottom_up in ((7, 3, 0), (33, 2, 1)):
                p = bytes([code, DEPTH_INDEX[bits], DEPTH_INDEX[bits], width & 0xFF, width >> 8, height,
                           bottom_up, 0, 0, 1, 0, 0])
                name = "%s_%d_%dx%d%s" % (variant, bits, width, height, "_bu" if bottom_up else "")
                open(os.path.join(out, name), "wb").write(p + bytes([1] * height))


def main():
    save_seeds()
    os.makedirs(DST, exist_ok=True)
    shared, written = [], set()
    for name in sorted(os.listdir(SRC)):
        if not name.endswith(".xwd"):
            continue
        data = open(os.path.join(SRC, name), "rb").read()
        if len(data) <= SMALL:
            shared.append(name)
            continue
        data = cut_x11(data)
        if len(data) > 4 * SMALL or data in written:
            continue
        written.add(data)
        open(os.path.join(DST, name), "wb").write(data)
    with open(SHARED, "w") as out:
        out.write(SHARED_HEAD + "".join(n + "\n" for n in shared))
    return 0


if __name__ == "__main__":
    sys.exit(main())
