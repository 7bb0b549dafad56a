"""xwdtool info: the module's record first, then the header as the tool
reads it, as text and as JSON; then what keeps the file from converting;
and standard output that takes no more."""
import json
import os
import signal
import struct
import subprocess
import tempfile
import unittest

from short_dumps import short_part, shortfall
import tool_harness
from tool_harness import LAUNCHER, TOOL, UNDER_WINE, ToolTestCase, check, corpus, read_bytes, run, scratch, x11_header
import xwd_files  # tests/xwd_files.py, on the path tool_harness sets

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
                  "colormap_entries": h[18], "ncolors": h[19], "window_width": h[20], "window_height": h[21],
                  "window_x": struct.unpack(">i", data[88:92])[0], "window_y": struct.unpack(">i", data[92:96])[0],
                  "window_bdrwidth": h[24]}
    else:
        h = struct.unpack(">7I6H", data[:40])
        depth, width, height = h[3], h[5], h[6]
        bits = depth
        name = data[40:h[0]].split(b"\0")[0].decode("latin-1")
        fields = {"format": "X10", "variant": "X10 (file_version 6)", "header_size": h[0],
                  "pixmap_format": ["XY", "Z"][h[4]], "depth": depth, "visual_class": VISUALS[h[2]],
                  "ncolors": h[12], "window_width": h[7], "window_height": h[8],
                  "window_x": struct.unpack(">h", data[32:34])[0], "window_y": struct.unpack(">h", data[34:36])[0],
                  "window_bdrwidth": h[11]}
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

    def window_placed(self):
        """A dump of a window partly off the screen, with a border: its
        position negative, as xwd writes it."""
        data = bytearray(read_bytes(corpus("xvfb_d8_screen_z.xwd")))
        data = xwd_files.with_x11_fields(data, window_x=-17, window_y=-3, window_bdrwidth=2)
        path = os.path.join(scratch("info_window"), "placed.xwd")
        with open(path, "wb") as f:
            f.write(data)
        return path

    def test_text_output(self):
        paths = [corpus(n) for n in self.FILES] + [self.window_placed()]
        text = check(self, ["info"] + paths)
        self.assertTrue(text.endswith("\n") and not text.endswith("\n\n"))
        blocks = parse_blocks(text)
        self.assertEqual(len(blocks), len(paths), "one block per file, a blank line between them")
        for path, block in zip(paths, blocks):
            with self.subTest(file=os.path.basename(path)):
                self.assertEqual(block[0], ("file", path), "each block starts with its file")
                self.assertEqual([k for k, _ in block[1:7]], FIRST_KEYS)
                got = dict(block)
                self.assertEqual(len(got), len(block), "each key once")
                for key, value in expected_fields(path).items():
                    self.assertEqual(got[key], str(value), key)

    def test_json_output(self):
        paths = [corpus(n) for n in self.FILES] + [self.window_placed()]
        records = json.loads(check(self, ["info", "--json"] + paths))
        self.assertEqual([r["file"] for r in records], paths)
        text_blocks = parse_blocks(check(self, ["info"] + paths))
        for path, record, block in zip(paths, records, text_blocks):
            with self.subTest(file=os.path.basename(path)):
                self.assertEqual(list(record)[1:7], FIRST_KEYS)
                for key, value in expected_fields(path).items():
                    self.assertEqual(record[key], value, key)
                self.assertEqual({k: str(v) for k, v in record.items()}, dict(block))

    def test_every_argument_keeps_its_json_entry(self):
        work = scratch("info_json_fail")
        bad = os.path.join(work, "bad.xwd")
        with open(bad, "wb") as f:
            f.write(b"nothing here")
        absent = os.path.join(work, "absent.xwd")
        res = run(["info", "--json", bad])
        self.assertEqual(res.returncode, 1)
        self.assertEqual(json.loads(res.stdout), [{"file": bad, "error": "not an XWD file (FLT_ERR_FORMAT)"}])
        res = run(["info", "--json", bad, corpus("np_few.xwd"), absent])
        self.assertEqual(res.returncode, 1)
        records = json.loads(res.stdout)
        self.assertEqual([r["file"] for r in records], [bad, corpus("np_few.xwd"), absent])
        self.assertEqual([r.get("error") for r in records],
                         ["not an XWD file (FLT_ERR_FORMAT)", None, "no such file (FLT_ERR_OPEN)"])
        self.assertEqual(records[1]["width"], 53)
        self.assertEqual(res.stderr.decode().splitlines(),
                         ["xwdtool: %s: not an XWD file (FLT_ERR_FORMAT)" % bad,
                          "xwdtool: %s: no such file (FLT_ERR_OPEN)" % absent])

    def test_short_files_are_described_then_reported(self):
        """A file that ends before what its header announces is described,
        then its shortfall given in the part where it ends; bytes after the
        image are no fault."""
        work = scratch("info_short")
        x11_map = read_bytes(corpus("cr_z8_shortmap_name.xwd"))   # a window name and a colour map
        x11_xy = read_bytes(corpus("xvfb_d16_screen_xy.xwd"))     # 16 planes of rows
        x10 = read_bytes(corpus("cr_x10_z8.xwd"))
        header_size = struct.unpack(">I", x11_map[:4])[0]
        cases = [("x11_image", x11_xy, 5000), ("x11_last_plane", x11_xy, len(x11_xy) - 1),
                 ("x11_colour_map", x11_map, header_size + 30), ("x11_window_name", x11_map, header_size - 2),
                 ("x10_image", x10, len(x10) - 7), ("complete", x11_map, len(x11_map)),
                 ("trailing_bytes", x10, None)]
        for label, data, length in cases:
            with self.subTest(case=label):
                path = os.path.join(work, label + ".xwd")
                with open(path, "wb") as f:
                    f.write(data[:length] if length is not None else data + b"more bytes after the image")
                want = shortfall(data, length if length is not None else len(data))
                res = run(["info", path])
                self.assertEqual(res.returncode, 1 if want else 0)
                self.assertEqual(res.stderr.decode(), "xwdtool: %s: %s\n" % (path, want) if want else "")
                block = parse_blocks(res.stdout.decode())[0]
                self.assertEqual([k for k, _ in block[:7]], ["file"] + FIRST_KEYS, "described first")
                res = run(["info", "--json", path])
                self.assertEqual(res.returncode, 1 if want else 0)
                record = json.loads(res.stdout)[0]
                self.assertEqual(record.pop("error", None), want)
                part = short_part(data, length if length is not None else len(data))
                self.assertEqual(record.pop("truncated", None),
                                 dict(zip(["part", "have", "need"], part)) if part else None)
                self.assertEqual({k: str(v) for k, v in record.items()}, dict(block))
                res = run(["info", "--brief", path])
                self.assertEqual(res.returncode, 1 if want else 0)
                self.assertTrue(res.stdout.decode().endswith(", truncated\n" if want else " colour map\n"), res.stdout)

    def test_brief_lines(self):
        work = scratch("info_brief")
        refused = bytearray(read_bytes(corpus("xvfb_d8_screen_z.xwd")))
        refused = xwd_files.with_x11_fields(refused, bits_per_pixel=7)
        bad = os.path.join(work, "refused.xwd")
        with open(bad, "wb") as f:
            f.write(refused)
        cases = [(corpus("xvfb_d24_screen_z.xwd"), "X11 ZPixmap 71x45, depth 24, TrueColor, 256-entry colour map", 0),
                 (corpus("cr_x10_z8.xwd"), "X10 Z 53x31, depth 8, PseudoColor, 5-entry colour map", 0),
                 (corpus("cr_z16_565_msb.xwd"), "X11 ZPixmap 53x31, depth 16, TrueColor, no colour map", 0),
                 (bad, "X11 ZPixmap 71x45, depth 8, PseudoColor, 256-entry colour map, cannot be loaded", 1)]
        for path, line, status in cases:
            with self.subTest(file=os.path.basename(path)):
                res = run(["info", "--brief", path])
                self.assertEqual((res.returncode, res.stdout.decode()), (status, "%s: %s\n" % (path, line)))
                fields = dict(parse_blocks(check(self, ["info", corpus("xvfb_d24_screen_z.xwd")]))[0])
                self.assertEqual(fields["width"] + "x" + fields["height"], "71x45")

    def test_folders(self):
        work = scratch("info_folders")
        top = os.path.join(work, "shots")
        os.makedirs(os.path.join(top, "sub"))
        for name, where in [("a.xwd", top), ("b.dump", top), ("c.xwd", os.path.join(top, "sub"))]:
            with open(os.path.join(where, name), "wb") as f:
                f.write(read_bytes(corpus("np_few.xwd")))
        with open(os.path.join(top, "notes.txt"), "w") as f:
            f.write("not a dump")
        for args, found in [([], ["a.xwd", "b.dump"]), (["-r"], ["a.xwd", "b.dump", "sub/c.xwd"])]:
            with self.subTest(args=args):
                res = run(["info", "--brief"] + args + [top])
                self.assertEqual(res.returncode, 0, res.stderr)
                self.assertEqual([l.split(":")[0] for l in res.stdout.decode().splitlines()],
                                 [os.path.join(top, n) for n in found])
        empty = os.path.join(work, "empty")
        os.makedirs(empty)
        res = run(["info", empty])
        self.assertEqual((res.returncode, res.stderr.decode()),
                         (1, "xwdtool: %s: no XWD file in it (-r looks in its subdirectories)\n" % empty))

    def test_files_shorter_than_the_probe_are_not_xwd(self):
        work = scratch("info_too_short")
        for label, data in [("empty", b""), ("text", b"hello\n"), ("seven_bytes_of_a_header", b"\0\0\0\x65\0\0\0")]:
            with self.subTest(case=label):
                path = os.path.join(work, label + ".xwd")
                with open(path, "wb") as f:
                    f.write(data)
                for command in (["info", path], ["convert", path, os.path.join(work, "out.ppm")]):
                    res = run(command)
                    self.assertEqual((res.returncode, res.stdout, res.stderr.decode()),
                                     (1, b"", "xwdtool: %s: not an XWD file (too short)\n" % path))
                res = run(["info", "--json", path])
                self.assertEqual(json.loads(res.stdout), [{"file": path, "error": "not an XWD file (too short)"}])

    def test_window_names_are_shown_safely(self):
        work = scratch("info_names")
        cases = [(b"", ""), (b"xterm", "xterm"), (b"a\tb\\c\x7f\xe9", "a\\x09b\\x5cc\\x7f\\xe9"),
                 (b"x" * 300, "x" * 300), (b"y" * 5000, "y" * 4096)]  # the first 4096 bytes of a long one
        for raw, shown in cases:
            with self.subTest(name=raw[:20]):
                path = os.path.join(work, "named.xwd")
                with open(path, "wb") as f:
                    f.write(x11_header(2, 1, 8, 8, 4, 0, name=raw) + bytes(4))
                text = check(self, ["info", path])
                self.assertIn("\nwindow_name: %s\n" % shown, text)
                self.assertEqual(json.loads(check(self, ["info", "--json", path]))[0]["window_name"], shown)

    def test_layouts_convert_refuses_are_described_then_reported(self):
        """info gives convert's verdict: a header the module refuses is
        described, then the refusal given, exit 1; one it takes is no fault.
        A file both refused and truncated keeps the one line of its shortfall."""
        work = scratch("info_layouts")
        z8 = read_bytes(corpus("xvfb_d8_screen_z.xwd"))    # 71 pixels of 8 bits, rows of 72 bytes
        xy16 = read_bytes(corpus("xvfb_d16_screen_xy.xwd"))  # 16 planes of rows of 12 bytes
        z4 = read_bytes(corpus("cr_z4_msb.xwd"))
        # header fields as info names them, by offset
        offsets = {"depth": 12, "bitmap_unit": 32, "bitmap_pad": 40, "file_bits_per_pixel": 44, "bytes_per_line": 48}
        # (label, source, field, value, whether convert refuses it)
        cases = [("depth_33", z8, "depth", 33, True), ("bits_per_pixel_7", z8, "file_bits_per_pixel", 7, True),
                 ("bits_per_pixel_64", z4, "file_bits_per_pixel", 64, True),
                 ("bytes_per_line_short", z8, "bytes_per_line", 70, True),
                 ("xy_bytes_per_line_short", xy16, "bytes_per_line", 8, True),
                 ("bitmap_pad_0", z4, "bitmap_pad", 0, True), ("xy_bitmap_pad_0", xy16, "bitmap_pad", 0, True),
                 ("bytes_per_line_exact", z8, "bytes_per_line", 71, False),
                 ("bitmap_unit_0", z8, "bitmap_unit", 0, False)]
        for label, data, field, value, refused in cases:
            with self.subTest(case=label):
                path = os.path.join(work, label + ".xwd")
                offset = offsets[field]
                with open(path, "wb") as f:
                    f.write(xwd_files.with_word(data, offset, value))
                res = run(["convert", path, os.path.join(work, "out.ppm")])
                self.assertEqual(res.returncode, 1 if refused else 0, res.stderr)
                words = res.stderr.decode()[len("xwdtool: %s: " % path):-1] if refused else None
                if refused:
                    self.assertTrue(words.startswith("XWD header describes an image layout"), words)
                want = "cannot be loaded: " + words if refused else None
                res = run(["info", path])
                self.assertEqual((res.returncode, res.stderr.decode()),
                                 (1, "xwdtool: %s: %s\n" % (path, want)) if refused else (0, ""))
                block = parse_blocks(res.stdout.decode())[0]
                self.assertEqual(block[0], ("file", path), "described first")
                self.assertIn((field, str(value)), block)
                res = run(["info", "--json", path])
                self.assertEqual(res.returncode, 1 if refused else 0)
                record = json.loads(res.stdout)[0]
                self.assertEqual(record.pop("error", None), want)
                self.assertEqual({k: str(v) for k, v in record.items()}, dict(block))
                res = run(["info", "--brief", path])
                self.assertEqual(res.returncode, 1 if refused else 0)
                self.assertTrue(res.stdout.decode().endswith(", cannot be loaded\n" if refused else " colour map\n"),
                                res.stdout)
        # 33 planes of rows are more than the file holds: its shortfall is its one error
        path = os.path.join(work, "xy_depth_33.xwd")
        data = xwd_files.with_x11_fields(xy16, pixmap_depth=33)
        with open(path, "wb") as f:
            f.write(data)
        res = run(["info", path])
        self.assertEqual((res.returncode, res.stderr.decode()),
                         (1, "xwdtool: %s: %s\n" % (path, shortfall(data, len(data)))))

    def test_standard_output_that_takes_no_more(self):
        """info whose standard output fails: a full device is an error in
        convert's words, exit 1, text or JSON; a pipe nobody reads, or a
        reader that stops after 10 bytes (of more output than a pipe holds),
        ends it quietly, as cat ends: by SIGPIPE (on Windows exit 1)."""
        one = [corpus("np_few.xwd")]
        many = ["np_few.xwd"] * 2000  # names relative to the corpus: a Windows command line holds 32 KiB
        full = (1, "xwdtool: standard output: cannot write the output file (No space left on device)\n")
        quiet = (1 if UNDER_WINE else -signal.SIGPIPE, "")
        cases = [("full device", one, full), ("pipe without a reader", one, quiet),
                 ("reader that stops", many, quiet)]
        for label, files, want in cases:
            for mode in ([], ["--json"]):
                with self.subTest(case=label, mode=mode):
                    if label == "full device" and not os.path.exists("/dev/full"):
                        self.skipTest("no /dev/full here")
                    self.assertEqual(run_with_stdout(["info"] + mode + files, label), want)


def run_with_stdout(args, how):
    """(exit status, standard error) of the tool with standard output to
    /dev/full ("full device"), to a pipe whose read end is closed ("pipe
    without a reader"), or to one read for 10 bytes, then closed ("reader
    that stops"). Standard error goes to a file (a wine server the run
    starts would hold a pipe open)."""
    with tempfile.TemporaryFile() as err:
        command = LAUNCHER + [TOOL] + args
        if how == "full device":
            with open("/dev/full", "wb") as out:
                status = subprocess.run(command, stdout=out, stderr=err, cwd=corpus(""), timeout=600).returncode
        elif how == "pipe without a reader":
            read_end, write_end = os.pipe()
            os.close(read_end)
            try:
                status = subprocess.run(command, stdout=write_end, stderr=err, cwd=corpus(""), timeout=600).returncode
            finally:
                os.close(write_end)
        else:
            tool = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=err, cwd=corpus(""))
            tool.stdout.read(10)
            tool.stdout.close()
            status = tool.wait(timeout=600)
        err.seek(0)
        return status, err.read().decode("utf-8", "replace")


if __name__ == "__main__":
    tool_harness.main()
