"""The command line: help for each command, usage errors (exit 2) and the
wording of file errors (exit 1)."""
import os
import re
import struct
import subprocess
import tempfile
import unittest
import zlib

from short_pictures import png_file
import tool_harness
from tool_harness import LAUNCHER, TOOL, UNDER_WINE, ToolTestCase, corpus, read_bytes, run, scratch, x11_header


class HelpTest(ToolTestCase):
    def test_help_and_version_to_a_full_device(self):
        for args in (["--help"], ["--version"], ["convert", "--help"], ["info", "--help"]):
            with self.subTest(args=args), open("/dev/full", "wb") as out, tempfile.TemporaryFile() as err:
                status = subprocess.run(LAUNCHER + [TOOL] + args, stdout=out, stderr=err, timeout=600).returncode
                err.seek(0)
                self.assertEqual((status, err.read().decode()), (1, "xwdtool: standard output: cannot write the "
                                                                    "output file (No space left on device)\n"))

    def test_help_of_each_command(self):
        cases = [
            (["--help"], b"Usage: xwdtool COMMAND", [b"info FILE", b"convert IN OUT", b"--to KIND", b"png ppm pgm pbm pnm bmp xwd jpeg webp tiff gif"]),
            (["-h"], b"Usage: xwdtool COMMAND", []),
            (["help", "convert"], b"Usage: xwdtool convert IN OUT", []),
            (["info", "--help"], b"Usage: xwdtool info", [b"--json", b"bits_per_pixel", b"window name"]),
            (["convert", "--help"], b"Usage: xwdtool convert IN OUT",
             [b"--variant x11|x10", b"--bits N", b"-d, --directory DIR", b"-r, --recursive", b"--to KIND",
              b"--png-level N", b"(default 7)", b"standard input", b"standard output", b"progress bar"]),
            (["convert", "a.xwd", "--help", "b.png"], b"Usage: xwdtool convert", []),
        ]
        for args, first, mentions in cases:
            with self.subTest(args=args):
                res = run(args)
                self.assertEqual(res.returncode, 0)
                self.assertEqual(res.stderr, b"")
                self.assertTrue(res.stdout.startswith(first), res.stdout[:80])
                for m in mentions:
                    self.assertIn(m, res.stdout)


    def test_man_page_documents_every_option_of_the_help(self):
        page = os.environ.get("XWDTOOL_MANPAGE")
        if not page:
            self.skipTest("XWDTOOL_MANPAGE not set")
        text = read_bytes(page).decode().replace("\\-", "-").replace("\\fR", "").replace("\\fI", "")
        helps = b"".join(run(args).stdout for args in (["--help"], ["info", "--help"], ["convert", "--help"]))
        options = set(re.findall(r"(?<![\w-])(--[a-z][a-z-]*|-[a-z])\b", helps.decode()))
        self.assertGreater(len(options), 8)
        for option in sorted(options):
            self.assertTrue(re.search(r"(?<![\w-])" + re.escape(option) + r"\b", text),
                            "the man page does not document " + option)
        # The row order of the tool's bitmap is a switch for the suites: the
        # page documents it under TESTING, the help leaves it out.
        self.assertNotIn(b"--orientation", helps)
        testing = text.split("\n.SH TESTING\n", 1)
        self.assertEqual(len(testing), 2, "the man page has a TESTING section")
        self.assertIn("--orientation", testing[1].split("\n.SH ", 1)[0])
        self.assertNotIn("--orientation", testing[0])


class UsageErrorTest(ToolTestCase):
    def test_usage_errors_exit_2_with_a_hint(self):
        xwd = corpus("np_few.xwd")
        cases = [
            ([], "no command given", "xwdtool --help"),
            (["frobnicate"], "unknown command 'frobnicate'", "xwdtool --help"),
            (["info"], "info: no file given", "xwdtool info --help"),
            (["info", "--colour", xwd], "unknown option '--colour'", "xwdtool info --help"),
            (["info", "--module"], "option '--module' needs a value", "xwdtool info --help"),
            (["convert", xwd], "give an input and an output file", "xwdtool convert --help"),
            (["convert", xwd, "a.png", "b.png"], "give one input and one output", "xwdtool convert --help"),
            (["convert", xwd, "out.heic"], "cannot tell the output format from 'out.heic'", "xwdtool convert --help"),
            (["convert", xwd, "out"], "cannot tell the output format from 'out'", "xwdtool convert --help"),
            (["convert", xwd, "o.xwd", "--bits", "12"], "--bits must be 1, 4, 8, 16, 24 or 32, not '12'", None),
            (["convert", xwd, "o.xwd", "--bits"], "option '--bits' needs a value", None),
            (["convert", xwd, "o.xwd", "--variant", "x12"], "--variant must be x11 or x10", None),
            (["convert", xwd, "o.xwd", "--orientation", "sideways"], "--orientation must be top-down or bottom-up",
             None),
            (["convert", xwd, "o.png", "--bits", "8"], "--variant and --bits apply to XWD output only", None),
            (["convert", xwd, "o.png", "--to", "avif"], "--to must be png, ppm, pgm, pbm, pnm, bmp, xwd, jpeg, webp, tiff or gif, not 'avif'", None),
            # a named output whose extension says another kind (a name of no kind is the --to kind's)
            (["convert", xwd, "a.jpeg", "--to", "png"], "--to png contradicts the name 'a.jpeg', a .jpeg file", None),
            (["convert", xwd, "a.TIF", "--to", "gif"], "--to gif contradicts the name 'a.TIF', a .TIF file", None),
            (["convert", xwd, "a.ppm", "--to", "pgm"], "--to pgm contradicts the name 'a.ppm', a .ppm file", None),
            (["convert", xwd, "o.png", "--png-level", "10"], "--png-level must be a number from 0 to 9", None),
            (["convert", xwd, "o.png", "--png-level", "x"], "--png-level must be a number from 0 to 9", None),
            (["convert", xwd, "-d", ".", "--to", "heic"], "--to must be png, ppm, pgm, pbm, pnm, bmp, xwd, jpeg, webp, tiff or gif, not 'heic'", None),
            (["convert", xwd, "-", "-d", ".", "--to", "png"], "standard input ('-') is converted on its own", None),
            (["convert", "-d", ".", "--to", "png"], "no input file given", None),
            (["convert", ".", "o.png"], "'.' is a folder: convert its XWD files with -d DIR --to KIND", None),
            (["convert", xwd, "-d", ".", "--to", "png", "--jobs", "0"], "--jobs must be a number", None),
            (["convert", xwd, "o.ppm", "--quality", "9"], "--quality applies to JPEG and WebP output only", None),
            (["convert", xwd, "-d", ".", "--quality", "9"], "--quality applies to JPEG and WebP output only", None),
            (["convert", xwd, "o.jpg", "--quality", "0"], "--quality must be a number from 1 to 100, not '0'", None),
            (["convert", xwd, "o.webp", "--quality", "101"], "--quality must be a number from 1 to 100", None),
        ]
        work = scratch("usage")
        for args, message, hint in cases:
            with self.subTest(args=args):
                res = run(args, cwd=work)
                self.assertEqual(res.returncode, 2, res.stderr)
                err = res.stderr.decode()
                self.assertTrue(err.startswith("xwdtool: "), err)
                self.assertIn(message, err)
                self.assertIn("Try '%s' for more information." % (hint or "xwdtool convert --help"), err)
                self.assertEqual(res.stdout, b"")
                self.assertEqual(os.listdir(work), [], "a usage error writes nothing")


class FileErrorTest(ToolTestCase):
    def test_file_errors_say_what_is_wrong_then_the_status(self):
        work = scratch("file_errors")

        def file_of(name, data):
            path = os.path.join(work, name)
            with open(path, "wb") as f:
                f.write(data)
            return path

        dump = read_bytes(corpus("xvfb_d8_screen_z.xwd"))
        image_start = struct.unpack(">I", dump[:4])[0] + 12 * struct.unpack(">I", dump[76:80])[0]
        zero_depth = x11_header(4, 4, 0, 8, 4, 0) + bytes(16)
        png = png_file(4, 4, idat=zlib.compress(bytes(4 * 13)))
        cases = [
            (os.path.join(work, "absent.xwd"), "no such file (FLT_ERR_OPEN)"),
            (file_of("text.xwd", b"hello, world\n" * 4), "not an XWD file (FLT_ERR_FORMAT)"),
            (file_of("tiny.xwd", b"\0\0"), "not an XWD file (too short)"),
            (file_of("cut.xwd", dump[:len(dump) - 100]), "the file ends after {:,} of {:,} bytes of image data "
                                                          "(FLT_ERR_READ)".format(len(dump) - 100 - image_start,
                                                                                  len(dump) - image_start)),
            (file_of("header_only.xwd", dump[:60]), "the file ends after 60 of 100 bytes of the header (FLT_ERR_READ)"),
            (file_of("depth0.xwd", zero_depth), "XWD header describes an image layout that cannot be read "
                                                "(FLT_ERR_FORMAT)"),
            (file_of("bad.pgm", b"P5\n4 4\n255\n" + bytes(5)), "file is truncated"),
            (file_of("bad.png", b"\x89PNG\r\n\x1a\n" + bytes(20)), "cannot decode the picture"),
            # the tool words libspng's refusals: both tools give the same words
            (file_of("cut.png", png[:-20]), "cannot decode the picture: the PNG file ends before its picture does\n"),
            (file_of("damaged.png", png_file(4, 4, idat=b"\x78\x9c" + b"\xff" * 10)),
             "cannot decode the picture: the PNG data is damaged\n"),
        ]
        out = os.path.join(work, "out.ppm")
        for path, words in cases:
            with self.subTest(path=os.path.basename(path)):
                res = run(["convert", path, out])
                self.assertEqual(res.returncode, 1)
                err = res.stderr.decode()
                self.assertTrue(err.startswith("xwdtool: %s: %s" % (path, words)), err)
                self.assertEqual(err.count("\n"), 1, err)
                self.assertFalse(os.path.exists(out))
        # a folder gives the files in it that start as XWD files, each reported
        res = run(["info", work])
        self.assertEqual(res.returncode, 1)
        self.assertEqual([line.split(": ")[1] for line in res.stderr.decode().splitlines()],
                         [os.path.join(work, n) for n in ("cut.xwd", "depth0.xwd", "header_only.xwd")])

    def test_info_reports_each_bad_file_and_goes_on(self):
        work = scratch("info_errors")
        text = os.path.join(work, "text.xwd")
        with open(text, "wb") as f:
            f.write(b"not a dump at all")
        res = run(["info", corpus("np_few.xwd"), text, corpus("cr_x10_z8.xwd")])
        self.assertEqual(res.returncode, 1)
        self.assertEqual(res.stderr.decode(), "xwdtool: %s: not an XWD file (FLT_ERR_FORMAT)\n" % text)
        self.assertEqual(res.stdout.decode().count("format: X"), 2)

    def test_output_that_cannot_be_created(self):
        work = scratch("create_errors")
        missing_dir = os.path.join(work, "no", "such")
        # the tool makes every output's temporary file itself, the XWD one too
        for name in ["out.xwd", "out.ppm", "out.png"]:
            with self.subTest(output=name):
                target = os.path.join(missing_dir, name)
                res = run(["convert", corpus("np_few.xwd"), target])
                self.assertEqual(res.returncode, 1)
                self.assertTrue(res.stderr.decode().startswith("xwdtool: %s: cannot write the output file (" % target),
                                res.stderr)

    def test_choice_of_the_module(self):
        real = os.path.join(os.path.dirname(TOOL), "xwdflt.dll" if UNDER_WINE else "libxwdflt.so")
        absent = "/nonexistent/xwdflt-module"
        few = corpus("np_few.xwd")
        cases = [  # (--module, XWDTOOL_MODULE, loads?)
            (None, None, True), (absent, None, False), (None, absent, False), (real, absent, True),
            (absent, real, False), (None, real, True)]
        for option, variable, loads in cases:
            with self.subTest(option=option, variable=variable):
                env = dict(os.environ)
                env.pop("XWDTOOL_MODULE", None)
                if variable:
                    env["XWDTOOL_MODULE"] = variable
                res = run(["info", few] + (["--module", option] if option else []), env=env)
                if loads:
                    self.assertEqual(res.returncode, 0, res.stderr)
                    self.assertTrue(res.stdout.startswith(b"file: %s\nformat: X11\n" % few.encode()))
                else:
                    self.assertEqual(res.returncode, 1)
                    self.assertEqual(res.stdout, b"")
                    self.assertIn(b"xwdtool: cannot load the filter module " + absent.encode(), res.stderr)


if __name__ == "__main__":
    tool_harness.main()
