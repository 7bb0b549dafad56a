"""The progress bar: on standard error when it is a terminal and the job is
large, never otherwise."""
import os
import pty
import re
import subprocess
import unittest

import tool_harness
from tool_harness import LAUNCHER, TOOL, ToolTestCase, corpus, read_ppm, scratch, write_ppm, x11_grey8_file

BIG = 2048  # a 2048 x 2048 dump: 4 Mi pixels, a large job


def make_big_dump(work):
    path = os.path.join(work, "big.xwd")
    if not os.path.exists(path):
        with open(path, "wb") as f:
            f.write(x11_grey8_file(BIG, BIG, lambda x, y: (x ^ y) & 0xFF))
    return path


def run_on_terminal(args):
    """Runs the tool with standard error on a pseudo-terminal and standard
    output on a pipe; returns (exit status, stdout, what the terminal got)."""
    master, slave = pty.openpty()
    proc = subprocess.Popen(LAUNCHER + [TOOL] + args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=slave)
    os.close(slave)
    seen = b""
    while True:
        try:
            chunk = os.read(master, 65536)
        except OSError:  # the terminal closes when the tool exits
            break
        if not chunk:
            break
        seen += chunk
    out = proc.stdout.read()
    proc.stdout.close()
    proc.wait(timeout=600)
    os.close(master)
    return proc.returncode, out, seen.decode("utf-8", "replace")


BAR = re.compile(r"\[[#.]{40}\] (\d+)/(\d+) rows")
# The bar of a step that takes the picture whole, or of rows.
STEP_OR_ROWS = re.compile(r"\[[#.]{40}\] (?:(quantising) (\d+)%|(\d+)/(\d+) rows)")


class ProgressTest(ToolTestCase):
    def test_large_job_on_a_terminal_shows_rows_done_of_rows(self):
        work = scratch("progress_tty")
        big = make_big_dump(work)
        status, out, terminal = run_on_terminal(["convert", big, os.path.join(work, "big.ppm")])
        self.assertEqual(status, 0, terminal)
        self.assertEqual(out, b"")
        counts = [(int(a), int(b)) for a, b in BAR.findall(terminal)]
        self.assertGreater(len(counts), 2, "the bar is redrawn as rows are done: %r" % terminal[:200])
        self.assertTrue(all(total == BIG for _, total in counts))
        done = [d for d, _ in counts]
        self.assertEqual(done, sorted(done), "rows done never go back")
        self.assertEqual(done[-1], BIG)
        self.assertTrue(terminal.endswith("\n"), "the bar's line is ended")
        w, h, _ = read_ppm(os.path.join(work, "big.ppm"))
        self.assertEqual((w, h), (BIG, BIG))

    def test_streamed_outputs_move_with_every_row(self):
        """Each row is read and written before the next: the bar passes every
        stage of the job, not half of it and then the end."""
        work = scratch("progress_streamed")
        big = make_big_dump(work)
        for kind in ["png", "bmp", "pnm"]:
            with self.subTest(kind=kind):
                status, _, terminal = run_on_terminal(["convert", big, os.path.join(work, "big." + kind)])
                self.assertEqual(status, 0, terminal)
                done = [int(d) for d, _ in BAR.findall(terminal)]
                self.assertEqual(done, sorted(done))
                for stage in (0.25, 0.5, 0.75):
                    self.assertTrue(any(abs(d - stage * BIG) <= BIG * 0.01 for d in done),
                                    "the bar is drawn near %d%% of the rows: %r" % (stage * 100, done[-20:]))

    def test_quantising_shows_its_own_progress(self):
        """An XWD of 8 bits from a picture of many colours: the rows read, the
        quantiser's own percentage, then the rows handed to the module."""
        work = scratch("progress_quantise")
        size = 2048
        row = os.urandom(size * 3)
        src = os.path.join(work, "colours.ppm")
        write_ppm(src, size, size, b"".join(row[k * 3:] + row[:k * 3] for k in range(size)))
        status, _, terminal = run_on_terminal(["convert", src, os.path.join(work, "q.xwd"), "--bits", "8"])
        self.assertEqual(status, 0, terminal)
        steps = STEP_OR_ROWS.findall(terminal)
        kinds = [("q" if s[0] else "r") for s in steps]
        self.assertIn("q", kinds, terminal[-300:])
        first_q, last_q = kinds.index("q"), len(kinds) - 1 - kinds[::-1].index("q")
        self.assertEqual(set(kinds[first_q:last_q + 1]), {"q"}, "one step, not interleaved with rows")
        percents = [int(s[1]) for s in steps[first_q:last_q + 1]]
        self.assertEqual(percents, sorted(percents))
        self.assertGreater(percents[-1], 50)
        rows_before = [int(s[2]) for s in steps[:first_q]]
        rows_after = [int(s[2]) for s in steps[last_q + 1:]]
        self.assertEqual(rows_before[-1:], [size // 2], "the picture is read before it is quantised")
        self.assertGreater(len(rows_after), 2, "then the rows move again as they are written")
        self.assertEqual(rows_after[-1], size)

    def test_batch_on_a_terminal_keeps_the_lines(self):
        work = scratch("progress_batch")
        big = make_big_dump(work)
        small = corpus("np_few.xwd")
        out_dir = os.path.join(work, "out")
        os.makedirs(out_dir)
        status, out, terminal = run_on_terminal(["convert", big, small, "-d", out_dir, "--to", "xwd"])
        self.assertEqual(status, 0, terminal)
        lines = out.decode().splitlines()
        self.assertEqual(len(lines), 3)
        self.assertEqual(lines[-1], "2 converted, 0 failed, 2 total")
        totals = {int(t) for _, t in BAR.findall(terminal)}
        self.assertEqual(totals, {BIG + 31}, "rows of all the files (np_few has 31)")

    def test_nothing_when_not_a_terminal(self):
        work = scratch("progress_pipe")
        big = make_big_dump(work)
        res = subprocess.run(LAUNCHER + [TOOL, "convert", big, os.path.join(work, "big.png")], capture_output=True,
                             timeout=600)
        self.assertEqual(res.returncode, 0)
        self.assertEqual((res.stdout, res.stderr), (b"", b""))

    def test_nothing_for_a_small_job_on_a_terminal(self):
        work = scratch("progress_small")
        status, out, terminal = run_on_terminal(["convert", corpus("np_photo.xwd"), os.path.join(work, "p.ppm")])
        self.assertEqual(status, 0)
        self.assertEqual((out, terminal), (b"", ""))


if __name__ == "__main__":
    tool_harness.main()
