"""`-` as input (standard input, spooled to a temporary file that is removed
however the tool ends) and as output (standard output, the kind from --to):
the same bytes as with named files, pipes both ways, a reader that closes
early, and standard input that is not an XWD file."""
import json
import os
import signal
import subprocess
import tempfile
import time
import unittest

from short_dumps import truncated_message
import tool_harness
from tool_harness import (LAUNCHER, TOOL, UNDER_WINE, ToolTestCase, check, colour_map, corpus, leftovers, read_bytes,
                          scratch,
                          spool_env, x11_header)

KINDS = ["ppm", "pnm", "png", "bmp", "xwd"]
SOURCES = ["xvfb_d24_screen_z.xwd", "np_few.xwd", "cr_x10_z8.xwd", "src_photo.ppm"]


def run_stdio(args, stdin_bytes=b"", env=None, cwd=None):
    """The tool with standard input from a file holding `stdin_bytes` and
    standard output to a file (what works the same under wine): (exit
    status, stdout bytes, stderr text)."""
    with tempfile.TemporaryFile() as inp, tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        inp.write(stdin_bytes)
        inp.seek(0)
        res = subprocess.run(LAUNCHER + [TOOL] + args, stdin=inp, stdout=out, stderr=err, env=env, cwd=cwd,
                             timeout=600)
        out.seek(0)
        err.seek(0)
        return res.returncode, out.read(), err.read().decode("utf-8", "replace")


class StandardStreamsTest(ToolTestCase):
    def test_standard_input_and_output_give_the_named_files_bytes(self):
        work = scratch("pipes_same")
        spool = scratch("pipes_same_tmp")
        for name in SOURCES:
            src = corpus(name)
            data = read_bytes(src)
            for kind in KINDS:
                with self.subTest(source=name, kind=kind):
                    named = os.path.join(work, "named." + kind)
                    check(self, ["convert", src, named])
                    expected = read_bytes(named)
                    from_stdin = os.path.join(work, "stdin." + kind)
                    status, out, err = run_stdio(["convert", "-", from_stdin], data, env=spool_env(spool))
                    self.assertEqual((status, out, err), (0, b"", ""))
                    self.assertEqual(read_bytes(from_stdin), expected, "input -")
                    status, out, err = run_stdio(["convert", src, "-", "--to", kind], cwd=work)
                    self.assertEqual((status, err), (0, ""))
                    self.assertEqual(out, expected, "output -")
                    status, out, err = run_stdio(["convert", "-", "-", "--to", kind], data, env=spool_env(spool),
                                                 cwd=work)
                    self.assertEqual((status, err), (0, ""))
                    self.assertEqual(out, expected, "input and output -")
                    self.assertEqual(os.listdir(spool), [], "the spooled input is removed")
        self.assertEqual(sorted(os.listdir(work)), sorted(["named." + k for k in KINDS] + ["stdin." + k for k in KINDS]),
                         "standard output leaves no temporary file behind")

    def test_info_of_standard_input(self):
        spool = scratch("pipes_info_tmp")
        src = corpus("xvfb_d8_screen_z.xwd")
        def fields(text):  # the description, without the line that names the file
            return [line for line in text.splitlines() if not line.startswith("file: ")]

        expected = check(self, ["info", src])
        status, out, err = run_stdio(["info", "-"], read_bytes(src), env=spool_env(spool))
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(fields(out.decode()), fields(expected))
        status, out, err = run_stdio(["info", "--json", "-", src], read_bytes(src), env=spool_env(spool))
        self.assertEqual(status, 0, err)
        records = json.loads(out.decode())
        self.assertEqual(records[0]["file"], "-")
        self.assertEqual({k: v for k, v in records[0].items() if k != "file"},
                         {k: v for k, v in records[1].items() if k != "file"})
        self.assertEqual(os.listdir(spool), [])

    def test_standard_input_that_is_not_an_xwd_file(self):
        work = scratch("pipes_bad")
        spool = scratch("pipes_bad_tmp")
        converts = (["convert", "-", os.path.join(work, "out.png")], ["convert", "-", "-", "--to", "ppm"])
        cases = [(b"this is a page of plain text, not a picture\n" * 4, "not an XWD file (FLT_ERR_FORMAT)",
                  converts + (["info", "-"],)),
                 (b"", None, converts),  # refused as too short, in the words of the file errors
                 (read_bytes(corpus("np_photo.xwd"))[:500],
                  truncated_message(read_bytes(corpus("np_photo.xwd"))[:500]), converts)]
        for data, words, commands in cases:
            for args in commands:
                with self.subTest(data=data[:12], args=" ".join(args[:2])):
                    status, out, err = run_stdio(args, data, env=spool_env(spool), cwd=work)
                    if words is None:
                        self.assertEqual((status, out, err.count("\n")), (1, b"", 1))
                        self.assertTrue(err.startswith("xwdtool: standard input: "), err)
                    else:
                        self.assertEqual((status, out, err), (1, b"", "xwdtool: standard input: %s\n" % words))
                    self.assertEqual(os.listdir(work), [])
                    self.assertEqual(os.listdir(spool), [])


@unittest.skipIf(UNDER_WINE, "pipes and signals of the native tool (the wine server holds pipes open)")
class PipeTest(ToolTestCase):
    def big_dump(self, work):
        """A 1024 x 1024 grey dump of noise: no output of it fits in a pipe's buffer."""
        path = os.path.join(work, "big.xwd")
        if not os.path.exists(path):
            with open(path, "wb") as f:
                f.write(x11_header(1024, 1024, 8, 8, 1024, 256) + colour_map([(i, i, i) for i in range(256)]) +
                        os.urandom(1 << 20))
        return path

    def test_pipes_both_ways(self):
        """xwd | xwdtool convert - - --to png | reader, as real processes."""
        work = scratch("pipes_chain")
        src = corpus("xvfb_d24_screen_z.xwd")
        expected = os.path.join(work, "expected.png")
        check(self, ["convert", src, expected])
        cat = subprocess.Popen(["cat", src], stdout=subprocess.PIPE)
        tool = subprocess.Popen([TOOL, "convert", "-", "-", "--to", "png"], stdin=cat.stdout, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        cat.stdout.close()
        out, err = tool.communicate(timeout=600)
        cat.wait()
        self.assertEqual((tool.returncode, err), (0, b""))
        self.assertEqual(out, read_bytes(expected))

    def test_reader_that_closes_early(self):
        """The reader stops early (| head): the tool ends quietly, as cat does,
        by SIGPIPE (status 141 to a shell), with nothing left behind."""
        work = scratch("pipes_broken")
        spool = scratch("pipes_broken_tmp")
        big = self.big_dump(work)
        fifo = os.path.join(work, "out.fifo")
        listing = [os.path.join(work, "copy%d.xwd" % i) for i in range(3000)]  # info lines beyond a pipe's buffer
        for path in listing:
            os.symlink(big, path)
        cases = [("convert to %s" % kind, ["convert", big, "-", "--to", kind], None)
                 for kind in ["ppm", "png", "bmp", "xwd"]]
        cases += [("convert into a FIFO", ["convert", big, fifo, "--to", "ppm"], fifo),
                  ("info", ["info"] + listing, None),
                  ("info --json", ["info", "--json"] + listing, None),
                  ("standard input to standard output", ["convert", "-", "-", "--to", "png"], None)]
        for case, args, through in cases:
            with self.subTest(case=case):
                if through:
                    os.mkfifo(through)
                tool = subprocess.Popen([TOOL] + args, stdout=None if through else subprocess.PIPE,
                                        stdin=subprocess.PIPE if args[1] == "-" else None,
                                        stderr=subprocess.PIPE, env=spool_env(spool))
                if tool.stdin:
                    tool.stdin.write(read_bytes(big))
                    tool.stdin.close()
                reader = open(through, "rb") if through else tool.stdout
                reader.read(100)
                reader.close()
                err = tool.stderr.read().decode()
                tool.wait(timeout=600)
                tool.stderr.close()
                self.assertEqual((tool.returncode, err), (-signal.SIGPIPE, ""), "quiet, by SIGPIPE")
                self.assertEqual(os.listdir(spool), [], "no spool left")
                if through:
                    os.remove(through)
                self.assertEqual(leftovers(work, ["big.xwd"] + [os.path.basename(p) for p in listing]), [])

    def test_a_full_device_stays_an_error(self):
        work = scratch("pipes_full")
        big = self.big_dump(work)
        for args in [["convert", big, "-", "--to", "png"], ["info", big]]:
            with self.subTest(command=args[0]), open("/dev/full", "wb") as full:
                tool = subprocess.run([TOOL] + args, stdout=full, stderr=subprocess.PIPE, timeout=600)
                self.assertEqual((tool.returncode, tool.stderr.decode()),
                                 (1, "xwdtool: standard output: cannot write the output file (No space left on "
                                     "device)\n"))

    def test_spooled_input_is_removed_when_the_tool_is_stopped(self):
        work = scratch("pipes_signal")
        spool = scratch("pipes_signal_tmp")
        data = read_bytes(self.big_dump(work))
        for sig in [signal.SIGTERM, signal.SIGINT, signal.SIGHUP, signal.SIGQUIT]:
            with self.subTest(signal=sig.name):
                tool = subprocess.Popen([TOOL, "convert", "-", os.path.join(work, "out.png")], stdin=subprocess.PIPE,
                                        stderr=subprocess.PIPE, env=spool_env(spool))
                tool.stdin.write(data[:len(data) // 2])
                tool.stdin.flush()
                deadline = time.time() + 60
                while not os.listdir(spool) and time.time() < deadline:
                    time.sleep(0.01)
                self.assertEqual(len(os.listdir(spool)), 1, "standard input is being spooled")
                tool.send_signal(sig)
                tool.wait(timeout=60)
                tool.stdin.close()
                tool.stderr.close()
                self.assertEqual(tool.returncode, -sig)
                self.assertEqual(os.listdir(spool), [], "the spooled input is removed")
                self.assertEqual(os.listdir(work), ["big.xwd"])


if __name__ == "__main__":
    tool_harness.main()
