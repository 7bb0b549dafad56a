#!/usr/bin/python3
"""Files beyond 4 GiB in the 64-bit build: a 32768 x 32768 dump of 32-bit
pixels (4 GiB of image data, sparse: only its first and last rows are
written) converts with the 64-bit tool (to /dev/null), its last row is
where its header says (a crop of it), and the library's C interface
delivers every row, the last one with its pixels.

    test_large_files.py --library libxwdflt.so.1 --tool xwdtool"""
import argparse
import ctypes
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, os.pardir))
sys.path.insert(0, os.path.join(HERE, os.pardir, "e2e"))
import pnm  # noqa: E402
import xwd_files  # noqa: E402
import xwdflt_ctypes as X  # noqa: E402

SIDE = 32768
RESULTS = {"passed": 0, "failed": 0}
# The last pixels of the first and the last row, blue, green, red, x.
FIRST_ROW_END = bytes([1, 2, 3, 0, 4, 5, 6, 0])
LAST_ROW_END = bytes([0x10, 0x20, 0x30, 0, 0x40, 0x50, 0x60, 0])


def check(ok, what):
    RESULTS["passed" if ok else "failed"] += 1
    print(("ok    " if ok else "FAIL  ") + what)


def sparse_dump(path):
    header = xwd_files.x11_header(
        pixmap_format=2, pixmap_depth=24, pixmap_width=SIDE, pixmap_height=SIDE, byte_order=0, bitmap_unit=32,
        bitmap_bit_order=0, bitmap_pad=32, bits_per_pixel=32, bytes_per_line=SIDE * 4, visual_class=4,
        red_mask=0xFF0000, green_mask=0xFF00, blue_mask=0xFF, bits_per_rgb=8, colormap_entries=256,
        window_width=SIDE, window_height=SIDE)
    row = SIDE * 4
    with open(path, "wb") as f:
        f.write(header)
        f.seek(len(header) + row - 8)
        f.write(FIRST_ROW_END)
        f.seek(len(header) + row * SIDE - 8)
        f.write(LAST_ROW_END)
    return len(header) + row * SIDE


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--library", required=True)
    ap.add_argument("--tool", required=True)
    a = ap.parse_args()
    with tempfile.TemporaryDirectory() as work:
        big = os.path.join(work, "big.xwd")
        size = sparse_dump(big)
        check(os.path.getsize(big) == size and size > 1 << 32, "a sparse dump of %d bytes" % size)

        res = subprocess.run([a.tool, "convert", big, "/dev/null", "--to", "ppm"], capture_output=True, timeout=300)
        check(res.returncode == 0 and res.stderr == b"", "the 64-bit tool converts it to /dev/null: exit %d %s"
              % (res.returncode, res.stderr.decode()[-300:]))
        crop = os.path.join(work, "last.ppm")
        res = subprocess.run([a.tool, "convert", big, crop, "--crop", "2x1+%d+%d" % (SIDE - 2, SIDE - 1)],
                             capture_output=True, timeout=300)
        got = pnm.read_pnm(crop).rgb if res.returncode == 0 else None
        check(got == bytes([0x30, 0x20, 0x10, 0x60, 0x50, 0x40]),
              "its last row's last pixels, 4 GiB into the file: %r" % got)
        res = subprocess.run([a.tool, "info", "--json", big], capture_output=True)
        check(res.returncode == 0 and b'"height": 32768' in res.stdout, "info describes it")

        lib = X.Library(a.library)
        seen = {"rows": 0, "first": None, "last": None}

        def take(_user, y, row, n):
            seen["rows"] += 1
            if y in (0, SIDE - 1):
                seen["first" if y == 0 else "last"] = ctypes.string_at(ctypes.addressof(row.contents) + n - 6, 6)
            return 0
        with lib.open_path(big) as f:
            info = f.describe()
            check(info.image_size == SIDE * SIDE * 4, "describe: image_size %d, exact beyond 32 bits"
                  % info.image_size)
            code = lib.lib.xwdflt_decode_rows(f.handle, X.RGB8, X.ROW_FN(take), None)
        check(code == 0 and seen["rows"] == SIDE, "the library delivers all %d rows: %s" % (seen["rows"],
                                                                                       X.ERRORS[code]))
        check(seen["first"] == bytes([3, 2, 1, 6, 5, 4]) and seen["last"] == bytes([0x30, 0x20, 0x10, 0x60, 0x50, 0x40]),
              "the first and the last row end in their pixels")
    print("%d passed, %d failed" % (RESULTS["passed"], RESULTS["failed"]))
    return 1 if RESULTS["failed"] else 0


if __name__ == "__main__":
    sys.exit(main())
