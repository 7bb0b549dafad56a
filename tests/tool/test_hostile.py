"""Damaged and hostile XWD files through the tool: every one ends with a
converted file of the size the header gives or with one error line, never
a crash (the sanitizer build catches bad memory use on the host's side);
`info` gives each the verdict `convert` does."""
import os
import re
import struct
import unittest

import tool_harness
from tool_harness import ToolTestCase, corpus, read_bytes, read_ppm, run, scratch
import xwd_files  # tests/xwd_files.py, on the path tool_harness sets

SOURCES = ["xvfb_d8_screen_z.xwd", "xvfb_d16_screen_xy.xwd", "np_bw.xwd", "cr_x10_z8.xwd", "cr_z4_msb.xwd"]
# X11 header fields (32-bit, big-endian) by offset, and values that hurt.
FIELDS = {"pixmap_depth": 12, "pixmap_width": 16, "pixmap_height": 20, "bits_per_pixel": 44,
          "bytes_per_line": 48, "visual_class": 52, "red_mask": 56, "ncolors": 76, "pixmap_format": 8,
          "bitmap_unit": 32, "bitmap_pad": 40, "byte_order": 28}
ALLOCATION_REFUSED = re.compile(r"==\d+==WARNING: AddressSanitizer failed to allocate 0x[0-9a-f]+ bytes$")
VALUES = [0, 1, 9, 33, 257, 0x7FFFFFFF, 0xFFFFFFFF]


def variants():
    """(name, bytes) of cut and patched copies of the sources."""
    for source in SOURCES:
        data = read_bytes(corpus(source))
        for cut in sorted({0, 4, 7, 8, 39, 40, 99, 100, 101, len(data) // 3, len(data) - 1}):
            yield "%s_cut%d" % (source, cut), data[:cut]
        if struct.unpack(">I", data[4:8])[0] != 7:
            continue
        for field, offset in FIELDS.items():
            for value in VALUES:
                yield "%s_%s_%x" % (source, field, value), xwd_files.with_word(data, offset, value)


def without_refused_allocations(stderr):
    """Standard error less the notes of the sanitizer build on each request
    of the kernel it refused."""
    return "".join(line for line in stderr.decode("utf-8", "replace").splitlines(True)
                   if not ALLOCATION_REFUSED.match(line))


class HostileFileTest(ToolTestCase):
    def test_damaged_files_fail_cleanly(self):
        work = scratch("hostile")
        for name, data in variants():
            path = os.path.join(work, "in.xwd")
            with open(path, "wb") as f:
                f.write(data)
            # PPM is decoded row by row into the file; XWD through a whole
            # bitmap, as PNG and BMP are.
            for kind in ["ppm", "xwd"]:
                out = os.path.join(work, "out." + kind)
                with self.subTest(input=name, output=kind):
                    res = run(["convert", path, out])
                    self.assertIn(res.returncode, (0, 1), res.stderr[-400:])
                    err = without_refused_allocations(res.stderr)
                    if res.returncode == 1:
                        self.assertTrue(err.startswith("xwdtool: ") and err.count("\n") == 1, err[-400:])
                        self.assertFalse(os.path.exists(out))
                    else:
                        self.assertEqual(err, "")
                        self.assertTrue(os.path.exists(out))
                        if kind == "ppm":
                            w, h = struct.unpack(">II", data[16:24]) if data[4:8] == b"\0\0\0\x07" \
                                else struct.unpack(">II", data[20:28])
                            self.assertEqual(read_ppm(out)[:2], (w, h))
                        os.remove(out)
                    if kind == "ppm":
                        self.check_info_agrees(path, res.returncode)
            self.assertEqual(sorted(os.listdir(work)), ["in.xwd"], "no temporary file is left")

    def check_info_agrees(self, path, convert_status):
        """info fails, with one error line, exactly when convert does:
        scripts validate files with it."""
        res = run(["info", path])
        err = without_refused_allocations(res.stderr)
        self.assertEqual(res.returncode, convert_status, "info: " + err[-400:])
        if convert_status == 1:
            self.assertTrue(err.startswith("xwdtool: %s: " % path) and err.count("\n") == 1, err[-400:])
        else:
            self.assertEqual(err, "")


if __name__ == "__main__":
    tool_harness.main()
