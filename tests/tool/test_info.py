"""xwdtool info: the module's record first, then the header as the tool
reads it, as text and as JSON."""
import json
import os
import struct
import unittest

from tool_harness import ToolTestCase, check, corpus, read_bytes, run, scratch, x11_header

FIRST_KEYS = ["format", "width", "height", "bits_per_pixel", "image_size", "compression"]
VISUALS = ["StaticGray", "GrayScale", "StaticColor", "PseudoColor", "TrueColor", "DirectColor"]
ORDERS = ["LSBFirst", "MSBFirst"]


def expected_fields(path):
    """What the header of `path` says, computed here from its bytes."""
    data = read_bytes(path)
    version = struct.unpack(">I", data[4:8])[0]
    if version == 7:
        h = struct.unpack(">25I", data[:100])
        depth, width, height = h[3], h[4], h[5]
        bits = depth if depth <= 8 else 32
        name = data[100:h[0]].split(b"\0")[0].decode("latin-1")
        fields = {"format": "X11", "variant": "X11 (file_version 7)", "header_size": h[0],
                  "pixmap_format": ["XYBitmap", "XYPixmap", "ZPixmap"][h[2]], "depth": depth,
                  "file_bits_per_pixel": h[11], "byte_order": ORDERS[h[7]], "bitmap_bit_order": ORDERS[h[9]],
                  "bitmap_unit": h[8], "bitmap_pad": h[10], "bytes_per_line": h[12], "visual_class": VISUALS[h[13]],
                  "red_mask": "0x%08x" % h[14], "green_mask": "0x%08x" % h[15], "blue_mask": "0x%08x" % h[16],
                  "colormap_entries": h[18], "ncolors": h[19]}
    else:
        h = struct.unpack(">7I6H", data[:40])
        depth, width, height = h[3], h[5], h[6]
        bits = depth
        name = data[40:h[0]].split(b"\0")[0].decode("latin-1")
        fields = {"format": "X10", "variant": "X10 (file_version 6)", "header_size": h[0],
                  "pixmap_format": ["XY", "Z"][h[4]], "depth": depth, "visual_class": VISUALS[h[2]],
                  "ncolors": h[12]}
    fields.update({"width": width, "height": height, "bits_per_pixel": bits,
                   "image_size": ((width * bits + 31) >> 5) * 4 * height, "compression": "None",
                   "window_name": name})
    return fields


def parse_blocks(text):
    """The per-file blocks of the text output: lists of (key, value)."""
    blocks = []
    for chunk in text.split("\n\n"):
        blocks.append([tuple(line.split(": ", 1)) for line in chunk.strip("\n").splitlines()])
    return blocks


class InfoTest(ToolTestCase):
    FILES = ["xvfb_d24_screen_z.xwd", "xvfb_d16_screen_xy.xwd", "xvfb_d8_screen_z.xwd", "np_bw.xwd",
             "im_gray.xwd", "cr_x10_z8.xwd", "cr_xybitmap_msb_lsbbits.xwd", "cr_z8_shortmap_name.xwd"]

    def test_text_output(self):
        paths = [corpus(n) for n in self.FILES]
        text = check(self, ["info"] + paths)
        self.assertTrue(text.endswith("\n") and not text.endswith("\n\n"))
        blocks = parse_blocks(text)
        self.assertEqual(len(blocks), len(paths), "one block per file, a blank line between them")
        for path, block in zip(paths, blocks):
            with self.subTest(file=os.path.basename(path)):
                self.assertEqual([k for k, _ in block[:6]], FIRST_KEYS)
                got = dict(block)
                self.assertEqual(len(got), len(block), "each key once")
                for key, value in expected_fields(path).items():
                    self.assertEqual(got[key], str(value), key)

    def test_json_output(self):
        paths = [corpus(n) for n in self.FILES]
        records = json.loads(check(self, ["info", "--json"] + paths))
        self.assertEqual([r["file"] for r in records], paths)
        text_blocks = parse_blocks(check(self, ["info"] + paths))
        for path, record, block in zip(paths, records, text_blocks):
            with self.subTest(file=os.path.basename(path)):
                self.assertEqual(list(record)[1:7], FIRST_KEYS)
                for key, value in expected_fields(path).items():
                    self.assertEqual(record[key], value, key)
                self.assertEqual({k: str(v) for k, v in record.items() if k != "file"}, dict(block))

    def test_json_when_files_fail(self):
        work = scratch("info_json_fail")
        bad = os.path.join(work, "bad.xwd")
        with open(bad, "wb") as f:
            f.write(b"nothing here")
        res = run(["info", "--json", bad])
        self.assertEqual(res.returncode, 1)
        self.assertEqual(json.loads(res.stdout), [])
        res = run(["info", "--json", bad, corpus("np_few.xwd")])
        self.assertEqual(res.returncode, 1)
        self.assertEqual([r["width"] for r in json.loads(res.stdout)], [53])

    def test_window_names_are_shown_safely(self):
        work = scratch("info_names")
        cases = [(b"", ""), (b"xterm", "xterm"), (b"a\tb\\c\x7f\xe9", "a\\x09b\\x5cc\\x7f\\xe9"),
                 (b"x" * 300, "x" * 300)]
        for raw, shown in cases:
            with self.subTest(name=raw[:20]):
                path = os.path.join(work, "named.xwd")
                with open(path, "wb") as f:
                    f.write(x11_header(2, 1, 8, 8, 4, 0, name=raw) + bytes(4))
                text = check(self, ["info", path])
                self.assertIn("\nwindow_name: %s\n" % shown, text)
                self.assertEqual(json.loads(check(self, ["info", "--json", path]))[0]["window_name"], shown)


if __name__ == "__main__":
    unittest.main()
