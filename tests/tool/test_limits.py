"""What one small file may cost: a header whose sizes the module refuses
gives every output kind the one reason, in memory bounded by the file (the
XWD output holds the picture whole, and takes the header's sizes only once
the module does); output sizes no scale may make are refused before
anything is read, in words, and a tall or wide output costs a few of its
rows, however many rows it has."""
import os
import unittest

import tool_harness
from tool_harness import (SANITIZED, UNDER_WINE, ToolTestCase, check, corpus, leftovers, read_ppm, run,
                          run_with_peak_memory, scratch, x11_header)

MiB = 1 << 20
KINDS = ["ppm", "png", "bmp", "pnm", "xwd"]
SOURCE = "np_photo.xwd"  # 53x31, 9.7 KB
MAX_SCALED_WIDTH = 1 << 20


def truecolour_header(width, height, bytes_per_line):
    return x11_header(width, height, 24, 32, bytes_per_line, 0, visual_class=4, red_mask=0xFF0000,
                      green_mask=0xFF00, blue_mask=0xFF)


def padded(header, size=352):
    return header + bytes(size - len(header))


# (name, file bytes, the reason): headers that announce gigabytes of
# picture in 352 bytes of file, rows the module refuses (too short for their
# width), or sizes no output holds.
REFUSED_LAYOUT = "XWD header describes an image layout that cannot be read (FLT_ERR_FORMAT)"
LAYOUTS = [
    ("width_2^24_rows_of_8_bytes", padded(truecolour_header(1 << 24, 31, 8)), REFUSED_LAYOUT),
    ("width_2^24_rows_of_0_bytes", padded(truecolour_header(1 << 24, 32, 0)), REFUSED_LAYOUT),
    ("width_0x1800000", padded(truecolour_header(0x1800000, 31, 8)), REFUSED_LAYOUT),
    ("width_2^29", padded(truecolour_header(1 << 29, 31, 8)), "the output of 536870912x31 pixels is too large"),
    ("height_2^31_rows_of_0_bytes", padded(truecolour_header(4, 1 << 31, 0)),
     "the output of 4x2147483648 pixels is too large"),
]


class LimitsTest(ToolTestCase):
    def baseline(self, work):
        """The tool's peak memory converting a small dump (0 under wine,
        where the memory is not measured)."""
        if UNDER_WINE:
            return 0
        res, peak = run_with_peak_memory(["convert", corpus(SOURCE), os.path.join(work, "small.ppm")])
        self.assertEqual(res.returncode, 0, res.stderr)
        os.remove(os.path.join(work, "small.ppm"))
        return peak

    def assert_peak(self, peak, limit):
        if not UNDER_WINE:
            self.assertLess(peak, limit)

    def test_refused_layouts_give_every_output_one_reason(self):
        work = scratch("limits_layouts")
        base = self.baseline(work)
        for name, data, reason in LAYOUTS:
            path = os.path.join(work, name + ".xwd")
            with open(path, "wb") as f:
                f.write(data)
            reasons = set()
            for kind in KINDS:
                with self.subTest(file=name, kind=kind):
                    out = os.path.join(work, "out." + kind)
                    res, peak = run_with_peak_memory(["convert", path, out])
                    self.assertEqual(res.returncode, 1, res.stderr)
                    err = res.stderr.decode()
                    self.assertTrue(err.startswith("xwdtool: %s: " % path) and err.count("\n") == 1, err)
                    self.assertNotIn("status", err)
                    reasons.add(err)
                    self.assertFalse(os.path.exists(out))
                    # memory bounded by the file: the baseline and a few MiB
                    self.assert_peak(peak, base + 4 * MiB + 64 * len(data))
            with self.subTest(file=name):
                self.assertEqual(len(reasons), 1, reasons)
                self.assertEqual(reasons.pop(), "xwdtool: %s: %s\n" % (path, reason))
        self.assertEqual(leftovers(work, [n + ".xwd" for n, _, _ in LAYOUTS]), [])

    def test_sizes_no_scale_makes_are_refused_in_words(self):
        work = scratch("limits_refused")
        base = self.baseline(work)
        source = corpus(SOURCE)
        wide = "the output of %dx1 pixels is too wide to scale to (%d pixels at most)"
        cases = [  # (options, exit status, words)
            (["--resize", "99999999x1!"], 1, wide % (99999999, MAX_SCALED_WIDTH)),
            (["--resize", "%dx1!" % (MAX_SCALED_WIDTH + 1)], 1, wide % (MAX_SCALED_WIDTH + 1, MAX_SCALED_WIDTH)),
            (["--resize", "999999999x999999999!"], 1, "the output of 999999999x999999999 pixels is too large"),
            (["--resize", "x100000000"], 1, "x100000000 pixels is too large"),
            (["--resize", "9999999%"], 1, "pixels is too large"),
            (["--crop", "1x1+0+0", "--resize", "2000000x1!"], 1, wide.split(" pixels is")[0] % 2000000),
        ]
        for options, status, words in cases:
            for kind in KINDS:
                with self.subTest(options=options, kind=kind):
                    out = os.path.join(work, "out." + kind)
                    res, peak = run_with_peak_memory(["convert", source, out] + options)
                    err = res.stderr.decode()
                    self.assertEqual(res.returncode, status, err)
                    self.assertIn(words, err)
                    self.assertNotIn("status", err)
                    self.assertEqual(err.count("\n"), 1, err)
                    self.assertFalse(os.path.exists(out))
                    # refused before anything is read or held
                    self.assert_peak(peak, base + 4 * MiB)
        self.assertEqual(leftovers(work, []), [])

    def test_tall_and_wide_outputs_cost_a_few_rows(self):
        """A tall output's memory does not grow with its rows, a wide one's
        with a few of its rows; the widest that is made is made."""
        work = scratch("limits_shapes")
        base = self.baseline(work)
        source = corpus(SOURCE)
        cases = [  # (size, peak memory allowed above the baseline)
            ((1, 400000), 2 * MiB),
            ((3, 150000), 2 * MiB),
            ((MAX_SCALED_WIDTH, 1), 80 * MAX_SCALED_WIDTH),
            ((200000, 3), 80 * 200000),
        ]
        for (width, height), allowed in cases:
            for kind in ["ppm", "png"]:
                with self.subTest(size=(width, height), kind=kind):
                    out = os.path.join(work, "out." + kind)
                    res, peak = run_with_peak_memory(["convert", source, out, "--resize", "%dx%d!" % (width, height)])
                    self.assertEqual(res.returncode, 0, res.stderr)
                    if kind == "ppm":
                        self.assertEqual(read_ppm(out)[:2], (width, height))
                    if not SANITIZED:  # the sanitizers' quarantine holds freed rows
                        self.assert_peak(peak, base + 4 * MiB + allowed)
                    os.remove(out)

    def test_xwd_output_of_a_scale(self):
        """The XWD output holds the scaled picture whole: made, and read
        back at its size."""
        work = scratch("limits_xwd")
        out = os.path.join(work, "tall.xwd")
        check(self, ["convert", corpus(SOURCE), out, "--resize", "1x5000!"])
        back = os.path.join(work, "back.ppm")
        check(self, ["convert", out, back])
        self.assertEqual(read_ppm(back)[:2], (1, 5000))


if __name__ == "__main__":
    tool_harness.main()
