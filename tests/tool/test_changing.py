"""Inputs that change while they are converted. A name replaced by a rename
changes nothing: every reader of a job reads the one file the tool opened
and measured. A file rewritten in place gives no output but "IN: changed
while it was read" and status 1, whatever its kind, its length and
modification time compared after a conversion that went well too. Rows the
module delivers are never read beyond what the job measured (the sanitizer
build reports any such read)."""
import os
import random
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import tool_harness
from tool_harness import RUN_SECONDS, LAUNCHER, TOOL, UNDER_WINE, ToolTestCase, check, read_bytes, run, scratch, xwd_files

# Conversions beside each loop of changes: enough that the changes land
# between every step of a job many times (natively a run takes some ms).
RUNS = 40 if UNDER_WINE else 300
CHANGED = "changed while it was read"


def truecolour_header(width, height):
    return xwd_files.x11_header(pixmap_format=2, pixmap_depth=24, pixmap_width=width, pixmap_height=height,
                                bitmap_unit=32, bitmap_pad=32, bits_per_pixel=32, bytes_per_line=width * 4,
                                visual_class=4, red_mask=0xFF0000, green_mask=0xFF00, blue_mask=0xFF,
                                bits_per_rgb=8, colormap_entries=256, window_width=width, window_height=height)


def noise_dump(path, width, height, seed=0):
    """A depth-24 TrueColor dump of noise (more than 256 colours: a PNG
    output counts them as the rows come)."""
    rows = random.Random(seed).randbytes(width * height * 4)
    with open(path, "wb") as f:
        f.write(truecolour_header(width, height) + rows)
    return path


def changer(script, *args):
    """A process that changes files in a loop until it is killed."""
    return subprocess.Popen([sys.executable, "-c", script] + list(args))


# Replaces NAME by FILE_A and FILE_B in turn, each by a rename of a fresh
# hard link: the name always leads to one whole file or the other.
SWAPS = """
import os, sys
name, a, b = sys.argv[1:]
link = name + ".link"
while True:
    for f in (a, b):
        try:
            os.remove(link)
        except FileNotFoundError:
            pass
        os.link(f, link)
        os.rename(link, name)
"""

# Writes the first bytes of NAME over and over, in place, with HEAD_A and
# HEAD_B in turn (two headers of the same length announcing the same number
# of bytes in another shape).
FLIPS = """
import os, sys
name, a, b = sys.argv[1:]
heads = [open(a, "rb").read(), open(b, "rb").read()]
fd = os.open(name, os.O_WRONLY)
while True:
    for h in heads:
        os.pwrite(fd, h, 0)
"""


def wait_for(predicate, what, seconds=RUN_SECONDS):
    deadline = time.time() + seconds
    while not predicate():
        if time.time() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.002)


class RaceTest(ToolTestCase):
    def outcomes(self, work, name, expected, changes):
        """Converts `name` RUNS times beside `changes`: each run gives one of
        the `expected` outputs, or refuses the file as changed (no output);
        the sanitizer build reports nothing. The count of each outcome."""
        out = os.path.join(work, "out.png")
        seen = {}
        try:
            for _ in range(RUNS):
                if os.path.exists(out):
                    os.remove(out)
                res = run(["convert", name, out])
                err = res.stderr.decode(errors="replace")
                if res.returncode == 0:
                    self.assertEqual(err, "")
                    got = read_bytes(out)
                    self.assertTrue(got in expected, "the output is one whole picture of those the name led to")
                    key = expected.index(got)
                else:
                    self.assertEqual((res.returncode, err), (1, "xwdtool: %s: %s\n" % (name, CHANGED)))
                    self.assertFalse(os.path.exists(out), "no output from a file that changed")
                    key = CHANGED
                seen[key] = seen.get(key, 0) + 1
        finally:
            changes.kill()
            changes.wait()
        return seen

    def test_renames_beside_conversions(self):
        """The name of the input is replaced, again and again, by one of two
        dumps of other widths: every conversion gives the picture of one of
        them whole."""
        work = scratch("changing_renames")
        wide = noise_dump(os.path.join(work, "wide.xwd"), 700, 40, 1)
        tall = noise_dump(os.path.join(work, "tall.xwd"), 40, 700, 2)
        expected = []
        for f in (wide, tall):
            check(self, ["convert", f, f + ".png"])
            expected.append(read_bytes(f + ".png"))
        name = os.path.join(work, "in.xwd")
        os.link(wide, name)
        seen = self.outcomes(work, name, expected, changer(SWAPS, name, wide, tall))
        self.assertGreater(seen.get(0, 0) + seen.get(1, 0), 0, seen)
        if not UNDER_WINE:  # the tool holds the file it opened: a rename never takes it away
            self.assertLess(seen.get(CHANGED, 0), RUNS // 2, seen)

    def test_header_rewritten_in_place_beside_conversions(self):
        """The header of the input is rewritten in place, again and again,
        with one of another shape announcing as many bytes: rows are never
        read beyond what the module delivered, and a conversion that goes
        well gives one whole picture."""
        work = scratch("changing_flips")
        wide = noise_dump(os.path.join(work, "wide.xwd"), 700, 40, 3)
        data = read_bytes(wide)
        tall = os.path.join(work, "tall.xwd")
        with open(tall, "wb") as f:
            f.write(truecolour_header(40, 700) + data[len(truecolour_header(700, 40)):])
        heads = []
        expected = []
        for f, (w, h) in ((wide, (700, 40)), (tall, (40, 700))):
            check(self, ["convert", f, f + ".png"])
            expected.append(read_bytes(f + ".png"))
            heads.append(f + ".head")
            with open(heads[-1], "wb") as out:
                out.write(truecolour_header(w, h))
        name = os.path.join(work, "in.xwd")
        with open(name, "wb") as f:
            f.write(data)
        self.outcomes(work, name, expected, changer(FLIPS, name, heads[0], heads[1]))


def temporaries(directory):
    return [n for n in os.listdir(directory) if n.startswith(".xwdtool-")]


def convert_stopped(test, work, source, target, during):
    """Converts `source` to `target` in `work` and stops the tool (SIGSTOP)
    while its output is a temporary file; `during()` runs then, and the
    tool goes on. The tool's status and what it wrote to standard error."""
    with tempfile.TemporaryFile() as err:
        tool = subprocess.Popen(LAUNCHER + [TOOL, "convert", "--png-level", "9", source, target],
                                stdout=subprocess.DEVNULL, stderr=err)
        wait_for(lambda: temporaries(work) or tool.poll() is not None, "the temporary output")
        tool.send_signal(signal.SIGSTOP)
        try:
            test.assertIsNone(tool.poll(), "the tool is still converting")
            test.assertFalse(os.path.exists(target))
            during()
        finally:
            tool.send_signal(signal.SIGCONT)
        tool.wait(timeout=RUN_SECONDS)
        err.seek(0)
        return tool.returncode, err.read().decode()


class RewrittenInPlaceTest(ToolTestCase):
    """The input's last bytes are rewritten in place, as `dd conv=notrunc`
    writes them, while the tool converts it."""

    def convert_rewritten(self, work, source, target):
        def rewrite():
            size = os.path.getsize(source)
            with open(source, "r+b") as f:
                f.seek(size - 4096)
                f.write(bytes(4000))
        return convert_stopped(self, work, source, target, rewrite)

    def test_every_kind_rewritten_during_its_conversion(self):
        work = scratch("changing_in_place")
        big = noise_dump(os.path.join(work, "big.xwd"), 1536, 1024, 4)
        kinds = [("XWD", ".xwd", None), ("PNG", ".png", ["--png-level", "1"]), ("BMP", ".bmp", []),
                 ("PNM", ".ppm", []), ("gzip", ".xwd.gz", None), ("JPEG", ".jpg", []),
                 ("WebP", ".webp", ["--quality", "80"]), ("TIFF", ".tif", []), ("GIF", ".gif", [])]
        for kind, suffix, made in kinds:
            with self.subTest(kind=kind):
                source = os.path.join(work, "source" + suffix)
                if made is not None:
                    check(self, ["convert", big, source] + made)
                elif suffix.endswith(".gz"):
                    with open(source, "wb") as f:
                        f.write(subprocess.run(["gzip", "-1", "-c", big], capture_output=True, check=True).stdout)
                else:
                    with open(source, "wb") as f:
                        f.write(read_bytes(big))
                out = os.path.join(work, "out")
                os.makedirs(out, exist_ok=True)
                target = os.path.join(out, "out.png")
                status, err = self.convert_rewritten(out, source, target)
                self.assertEqual((status, err), (1, "xwdtool: %s: %s\n" % (source, CHANGED)))
                self.assertEqual(os.listdir(out), [], "no output, no temporary")


@unittest.skipUnless(UNDER_WINE, "how Windows holds a file open")
class HeldOnWindowsTest(ToolTestCase):
    """On Windows the name of the file a job reads is that file for as long
    as the job holds it: no Windows process may rename it, rename another
    file over it or remove it meanwhile (the processes of this system,
    outside wine, are not held)."""

    def test_the_input_cannot_be_moved_or_removed_while_it_is_converted(self):
        work = scratch("changing_held")
        mover = os.path.join(os.path.dirname(TOOL), "move_file.exe")
        source = noise_dump(os.path.join(work, "in.xwd"), 1536, 1024, 5)
        other = noise_dump(os.path.join(work, "other.xwd"), 700, 40, 6)
        check(self, ["convert", source, os.path.join(work, "expected.png"), "--png-level", "9"])
        out = os.path.join(work, "out")
        os.makedirs(out)
        target = os.path.join(out, "out.png")

        def move(*args):
            return subprocess.run(LAUNCHER + [mover] + list(args), cwd=work, capture_output=True, timeout=RUN_SECONDS)

        def attempts():
            for args in [("over", "other.xwd", "in.xwd"), ("away", "in.xwd", "moved.xwd"), ("delete", "in.xwd")]:
                with self.subTest(attempt=args[0]):
                    res = move(*args)
                    self.assertEqual(res.returncode, 1, res.stdout)
                    self.assertTrue(res.stdout.startswith(b"refused: error "), res.stdout)
        self.assertEqual(convert_stopped(self, out, source, target, attempts), (0, ""))
        self.assertEqual(read_bytes(target), read_bytes(os.path.join(work, "expected.png")))
        self.assertEqual(sorted(os.listdir(work)), ["expected.png", "in.xwd", "other.xwd", "out"])
        self.assertEqual(move("over", "other.xwd", "in.xwd").returncode, 0, "refused while the tool held it only")


if __name__ == "__main__":
    tool_harness.main()
