"""Files shorter than their headers announce, XWD and every other input
kind. `convert` refuses them before it obtains a picture: one error line,
exit status 1, no output file and a small peak memory whatever size the
header gives; an XWD file that holds all it announces, trailing bytes or
not, converts (test_inputs.py has the other kinds at their least length)."""
import os
import unittest

from short_dumps import RGB888, short_dumps, truncated_message, x10, x11
from short_pictures import short_pictures
import tool_harness
from tool_harness import SANITIZED, ToolTestCase, leftovers, read_ppm, run, run_with_peak_memory, scratch
import xwd_files  # tests/xwd_files.py, on the path tool_harness sets

KINDS = ["ppm", "png", "bmp", "xwd"]
MiB = 1 << 20
# What the tool may hold for a file of a few hundred bytes: a few MiB are
# its baseline; the sanitizer build's shadow memory and allocator start near
# 15 MiB. A picture obtained before the check is 256 MiB or more in every
# case.
PEAK_LIMIT = 200 * MiB if SANITIZED else 64 * MiB

WIDTH, HEIGHT = 13, 5


def ramp(n, mod=256):
    return bytes((i * 37 + 11) % mod for i in range(n))


def complete_dumps():
    """(name, bytes, where its colour map ends, header_size) of small files
    that hold exactly what their headers announce, one of each layout the
    image size is computed for; rows padded beyond their pixels."""
    grey = xwd_files.x11_colour_map([(i * 257,) * 3 for i in range(256)])
    name = b"xterm\0"
    z8 = x11(header_size=100 + len(name), pixmap_format=2, pixmap_depth=8, bits_per_pixel=8, pixmap_width=WIDTH,
             pixmap_height=HEIGHT, bytes_per_line=16, visual_class=3, colormap_entries=256, ncolors=256)
    xy4 = x11(pixmap_format=1, pixmap_depth=4, bits_per_pixel=4, pixmap_width=WIDTH, pixmap_height=HEIGHT,
              bytes_per_line=4)
    bitmap = x11(pixmap_format=0, pixmap_depth=1, bits_per_pixel=1, pixmap_width=WIDTH, pixmap_height=HEIGHT,
                 bytes_per_line=2)
    z32 = x11(pixmap_format=2, pixmap_depth=24, bits_per_pixel=32, pixmap_width=WIDTH, pixmap_height=HEIGHT,
              bytes_per_line=WIDTH * 4 + 8, byte_order=0, bitmap_unit=32, bitmap_pad=32, visual_class=4, **RGB888)
    x10_map = xwd_files.x10_colour_map([(i * 4369,) * 3 for i in range(16)])
    # X10 rows are padded to 32 bits: 13 x 8 bits take 16 bytes, one plane row 4
    x10_z = x10(pixmap_format=1, display_planes=8, pixmap_width=WIDTH, pixmap_height=HEIGHT, window_ncolors=16)
    x10_xy = x10(pixmap_format=0, display_planes=4, pixmap_width=WIDTH, pixmap_height=HEIGHT)
    return [
        ("x11_z8_named", z8 + name + grey + ramp(16 * HEIGHT), 100 + len(name) + len(grey), 100 + len(name)),
        ("x11_xy4", xy4 + ramp(4 * HEIGHT * 4), 100, 100),
        ("x11_xybitmap", bitmap + ramp(2 * HEIGHT), 100, 100),
        ("x11_z32", z32 + ramp((WIDTH * 4 + 8) * HEIGHT), 100, 100),
        ("x10_z8_map", x10_z + x10_map + ramp(16 * HEIGHT), 40 + len(x10_map), 40),
        ("x10_xy4", x10_xy + ramp(4 * HEIGHT * 4), 40, 40),
    ]


class TruncatedFileTest(ToolTestCase):
    def convert_fails(self, work, path, message, kind):
        """Converts `path` to `kind`, requires the one error line and no
        output; returns the peak memory."""
        out = os.path.join(work, "out." + kind)
        res, peak = run_with_peak_memory(["convert", path, out])
        err = res.stderr.decode("utf-8", "replace")
        self.assertEqual((res.returncode, err), (1, "xwdtool: %s: %s\n" % (path, message)))
        self.assertFalse(os.path.exists(out))
        self.assertEqual(leftovers(work, [os.path.basename(path)]), [], "no temporary file is left")
        return peak

    def test_huge_announced_pictures_are_refused_with_little_memory(self):
        work = scratch("truncated_huge")
        for name, data, message in short_dumps() + short_pictures():
            path = os.path.join(work, name)
            with open(path, "wb") as f:
                f.write(data)
            for kind in KINDS:
                with self.subTest(input=name, output=kind):
                    peak = self.convert_fails(work, path, message, kind)
                    self.assertLess(peak, PEAK_LIMIT, "peak resident memory %.1f MiB" % (peak / MiB))
            os.remove(path)

    def test_cut_files_fail_and_complete_ones_convert(self):
        work = scratch("truncated_cut")
        for name, data, map_end, header_size in complete_dumps():
            variants = [("exact", data, None), ("trailing", data + b"trailing bytes", None),
                        ("last_byte_missing", data[:-1], truncated_message(data[:-1])),
                        ("no_image", data[:map_end], truncated_message(data[:map_end]))]
            if map_end > header_size:
                variants.append(("map_cut", data[:map_end - 5], truncated_message(data[:map_end - 5])))
            if header_size > 100:
                variants.append(("name_cut", data[:header_size - 2], truncated_message(data[:header_size - 2])))
            for variant, contents, message in variants:
                path = os.path.join(work, "%s_%s.xwd" % (name, variant))
                with open(path, "wb") as f:
                    f.write(contents)
                for kind in KINDS:
                    with self.subTest(input=name, variant=variant, output=kind):
                        if message is not None:
                            self.convert_fails(work, path, message, kind)
                            continue
                        out = os.path.join(work, "out." + kind)
                        res = run(["convert", path, out])
                        self.assertEqual((res.returncode, res.stderr), (0, b""))
                        if kind == "ppm":
                            self.assertEqual(read_ppm(out)[:2], (WIDTH, HEIGHT))
                        os.remove(out)
                os.remove(path)


if __name__ == "__main__":
    tool_harness.main()
