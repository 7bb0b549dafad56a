"""Batch conversion: many inputs into one directory on all processors."""
import os
import unittest

from short_dumps import truncated_message
import tool_harness
from tool_harness import (ToolTestCase, check, corpus, leftovers, read_bytes, read_ppm, run, sample_picture, scratch,
                          write_ppm)

GOOD_XWD = ["xvfb_d24_screen_z.xwd", "xvfb_d8_screen_xy.xwd", "np_bw.xwd", "cr_x10_z8.xwd", "im_photo.xwd"]


class BatchTest(ToolTestCase):
    def inputs_with_bad_ones(self, work):
        """Good inputs in input order, with a text file and a truncated dump among them."""
        bad_text = os.path.join(work, "notes.xwd")
        with open(bad_text, "w") as f:
            f.write("this is not an image\n")
        truncated = os.path.join(work, "cut.xwd")
        data = read_bytes(corpus("xvfb_d24_screen_z.xwd"))
        with open(truncated, "wb") as f:
            f.write(data[:len(data) // 2])
        pnm = os.path.join(work, "picture.ppm")
        write_ppm(pnm, 9, 7, sample_picture(9, 7))
        files = [corpus(GOOD_XWD[0]), bad_text, corpus(GOOD_XWD[1]), truncated, pnm] + \
            [corpus(n) for n in GOOD_XWD[2:]]
        return files, {bad_text: "not an XWD file (FLT_ERR_FORMAT)",
                       truncated: truncated_message(data[:len(data) // 2])}

    def test_one_bad_file_does_not_stop_the_others(self):
        work = scratch("batch_bad")
        out = os.path.join(work, "out")
        os.makedirs(out)
        files, failures = self.inputs_with_bad_ones(work)
        res = run(["convert"] + files + ["-d", out, "--to", "ppm"])
        self.assertEqual(res.returncode, 1, res.stderr.decode())
        lines = res.stdout.decode().splitlines()
        good = [f for f in files if f not in failures]
        expected = ["%s -> %s" % (f, os.path.join(out, os.path.splitext(os.path.basename(f))[0] + ".ppm"))
                    for f in good]
        self.assertEqual(lines[:-1], expected, "one line per converted file, in input order")
        self.assertEqual(lines[-1], "%d converted, %d failed, %d total" % (len(good), len(failures), len(files)))
        err = res.stderr.decode().splitlines()
        self.assertEqual(err, ["xwdtool: %s: %s" % (f, failures[f]) for f in files if f in failures])
        names = [os.path.splitext(os.path.basename(f))[0] + ".ppm" for f in good]
        self.assertEqual(leftovers(out, names), [], "only the converted files, no temporary ones")
        # Each batch output is what a single conversion gives.
        single = os.path.join(work, "single.ppm")
        for f, name in zip(good, names):
            check(self, ["convert", f, single])
            self.assertEqual(read_bytes(single), read_bytes(os.path.join(out, name)), f)

    def test_parallel_outputs_equal_serial_ones(self):
        work = scratch("batch_parallel")
        files = [corpus(n) for n in os.listdir(corpus("")) if n.endswith(".xwd")]
        files.sort()
        for kind in ["png", "bmp", "xwd", "ppm"]:
            with self.subTest(kind=kind):
                serial, parallel = os.path.join(work, kind + "_1"), os.path.join(work, kind + "_n")
                os.makedirs(serial)
                os.makedirs(parallel)
                check(self, ["convert"] + files + ["-d", serial, "--to", kind, "--jobs", "1"])
                out = check(self, ["convert"] + files + ["-d", parallel, "--to", kind])
                self.assertTrue(out.endswith("%d converted, 0 failed, %d total\n" % (len(files), len(files))))
                self.assertEqual(sorted(os.listdir(serial)), sorted(os.listdir(parallel)))
                self.assertEqual(len(os.listdir(serial)), len(files))
                for name in os.listdir(serial):
                    self.assertEqual(read_bytes(os.path.join(serial, name)),
                                     read_bytes(os.path.join(parallel, name)), name)

    def test_xwd_batch_takes_the_save_options(self):
        work = scratch("batch_options")
        files = [corpus("xvfb_d8_screen_z.xwd"), corpus("np_gray.xwd")]
        check(self, ["convert"] + files + ["-d", work, "--to", "xwd", "--variant", "x10", "--bits", "8"])
        for f in files:
            target = os.path.join(work, os.path.splitext(os.path.basename(f))[0] + ".xwd")
            info = check(self, ["info", target])
            self.assertIn("format: X10\n", info)
            self.assertIn("depth: 8\n", info)
            back = os.path.join(work, "back.ppm")
            check(self, ["convert", target, back])
            reference = os.path.join(work, "ref.ppm")
            check(self, ["convert", f, reference])
            self.assertEqual(read_ppm(back), read_ppm(reference), f)

    def test_two_inputs_with_one_output_name(self):
        work = scratch("batch_clash")
        os.makedirs(os.path.join(work, "a"))
        os.makedirs(os.path.join(work, "b"))
        for d in "ab":
            with open(os.path.join(work, d, "same.xwd"), "wb") as f:
                f.write(read_bytes(corpus("np_few.xwd")))
        out = os.path.join(work, "out")
        os.makedirs(out)
        res = run(["convert", os.path.join(work, "a", "same.xwd"), os.path.join(work, "b", "same.xwd"), "-d", out, "--to", "png"])
        self.assertEqual(res.returncode, 1)
        self.assertIn(b"already written by an earlier input", res.stderr)
        self.assertTrue(res.stdout.endswith(b"1 converted, 1 failed, 2 total\n"))
        self.assertEqual(os.listdir(out), ["same.png"])

    def test_missing_output_directories_are_made(self):
        work = scratch("batch_nodir")
        out = os.path.join(work, "absent", "deeper")
        check(self, ["convert", corpus("np_few.xwd"), "-d", out, "--to", "png"])
        self.assertEqual(os.listdir(out), ["np_few.png"])
        a_file = os.path.join(work, "a_file")
        with open(a_file, "wb") as f:
            f.write(b"x")
        res = run(["convert", corpus("np_few.xwd"), "-d", a_file, "--to", "png"])
        self.assertEqual((res.returncode, res.stdout), (1, b""))
        # the system's reason, in the same words on every system
        self.assertEqual(res.stderr.decode(), "xwdtool: %s: cannot make the output directory (File exists)\n" % a_file)

    def folder(self, work):
        """A folder of XWD files under any name, beside files that are not
        XWD (one named .xwd), a hidden one, and two levels of subfolders.
        Returns it and its XWD files by their path below it."""
        top = os.path.join(work, "shots")
        dumps = {"screen.xwd": "xvfb_d8_screen_z.xwd", "renamed.png": "np_few.xwd", "no_extension": "cr_x10_z8.xwd",
                 os.path.join("sub", "bits.xwd"): "np_bw.xwd",
                 os.path.join("sub", "deeper", "photo.dump"): "im_photo.xwd",
                 os.path.join("sub", "deeper", "screen.xwd"): "xvfb_d16_screen_xy.xwd"}
        others = {"notes.xwd": b"not a dump, whatever its name\n", "picture.ppm": read_bytes(corpus("src_few.ppm")),
                  ".hidden.xwd": read_bytes(corpus("np_few.xwd")), os.path.join("sub", "tiny"): b"\0\0\0"}
        for name, data in list(others.items()) + [(n, read_bytes(corpus(c))) for n, c in dumps.items()]:
            path = os.path.join(top, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
        os.makedirs(os.path.join(top, "empty"))
        return top, dumps

    def test_a_folder_gives_its_xwd_files_told_by_content(self):
        work = scratch("batch_folder")
        top, dumps = self.folder(work)
        single = os.path.join(work, "single.png")
        for recursive in (False, True):
            with self.subTest(recursive=recursive):
                out = os.path.join(work, "out_r" if recursive else "out", "png")   # made by the tool
                res = run(["convert", top, "-d", out, "--to", "png"] + (["-r"] if recursive else []))
                self.assertEqual(res.returncode, 0, res.stderr.decode())
                self.assertEqual(res.stderr, b"")
                found = sorted(n for n in dumps if recursive or os.sep not in n)
                outputs = [os.path.join(out, os.path.splitext(n)[0] + ".png") for n in found]
                lines = res.stdout.decode().splitlines()
                self.assertEqual(sorted(lines[:-1]), sorted("%s -> %s" % (os.path.join(top, n), o)
                                                            for n, o in zip(found, outputs)))
                self.assertEqual(lines[-1], "%d converted, 0 failed, %d total" % (len(found), len(found)))
                written = sorted(os.path.relpath(os.path.join(d, f), out)
                                 for d, _, files in os.walk(out) for f in files)
                self.assertEqual(written, sorted(os.path.relpath(o, out) for o in outputs))
                for name, output in zip(found, outputs):
                    check(self, ["convert", os.path.join(top, name), single])
                    self.assertEqual(read_bytes(output), read_bytes(single), name)

    def test_folders_and_files_together_and_the_output_folder_inside(self):
        work = scratch("batch_folder_mix")
        top, dumps = self.folder(work)
        pnm = os.path.join(work, "picture.ppm")
        write_ppm(pnm, 9, 7, sample_picture(9, 7))
        out = os.path.join(top, "converted")
        # XWD outputs inside the folder read: a second run does not take them as inputs
        for run_number in (1, 2):
            with self.subTest(run=run_number):
                res = run(["convert", pnm, top, "-r", "-d", out, "--to", "xwd"])
                self.assertEqual(res.returncode, 0, res.stderr.decode())
                self.assertTrue(res.stdout.decode().endswith("%d converted, 0 failed, %d total\n"
                                                             % (len(dumps) + 1, len(dumps) + 1)))
                self.assertTrue(os.path.exists(os.path.join(out, "picture.xwd")))
                self.assertTrue(os.path.exists(os.path.join(out, "sub", "deeper", "photo.xwd")))

    def test_links_in_a_folder(self):
        """-r does not follow a link to a folder (nor round a loop of them); a
        link to a dump is an input like its file."""
        work = scratch("batch_folder_links")
        top, elsewhere = os.path.join(work, "top"), os.path.join(work, "elsewhere")
        os.makedirs(top)
        os.makedirs(elsewhere)
        with open(os.path.join(top, "own.xwd"), "wb") as f:
            f.write(read_bytes(corpus("np_bw.xwd")))
        with open(os.path.join(elsewhere, "other.xwd"), "wb") as f:
            f.write(read_bytes(corpus("np_few.xwd")))
        os.symlink(elsewhere, os.path.join(top, "linked"))
        os.symlink(top, os.path.join(top, "loop"))
        os.symlink(os.path.join(elsewhere, "other.xwd"), os.path.join(top, "alias.xwd"))
        out = os.path.join(work, "out")
        res = run(["convert", top, "-r", "-d", out, "--to", "png"])
        self.assertEqual(res.returncode, 0, res.stderr.decode())
        self.assertEqual(res.stdout.decode().splitlines(),
                         ["%s -> %s" % (os.path.join(top, n + ".xwd"), os.path.join(out, n + ".png"))
                          for n in ("alias", "own")] + ["2 converted, 0 failed, 2 total"])
        self.assertEqual(sorted(os.listdir(out)), ["alias.png", "own.png"])

    def test_a_folder_of_names_beyond_ascii(self):
        """Names with letters beyond ASCII, in a folder and below it, are
        found and their outputs named alike (on Windows through the system's
        code page, as the tool's other names)."""
        work = scratch("batch_folder_names")
        top = os.path.join(work, "top")
        names = [u"caf\u00e9.xwd", os.path.join(u"s\u00fcb", u"\u00fc.xwd")]
        for name in names:
            os.makedirs(os.path.dirname(os.path.join(top, name)), exist_ok=True)
            with open(os.path.join(top, name), "wb") as f:
                f.write(read_bytes(corpus("np_few.xwd")))
        out = os.path.join(work, "out")
        res = run(["convert", top, "-r", "-d", out, "--to", "png"])
        self.assertEqual(res.returncode, 0, res.stderr)
        self.assertTrue(res.stdout.endswith(b"2 converted, 0 failed, 2 total\n"), res.stdout)
        written = sorted(os.path.relpath(os.path.join(d, f), out) for d, _, files in os.walk(out) for f in files)
        self.assertEqual(written, sorted(os.path.splitext(n)[0] + ".png" for n in names))

    def test_a_folder_without_xwd_files_fails(self):
        work = scratch("batch_folder_empty")
        top, _ = self.folder(work)
        out = os.path.join(work, "out")
        # XWD files only below it, and a text file named .xwd
        upper = os.path.join(work, "upper")
        os.makedirs(os.path.join(upper, "below"))
        with open(os.path.join(upper, "text.xwd"), "wb") as f:
            f.write(b"plain text\n")
        with open(os.path.join(upper, "below", "few.xwd"), "wb") as f:
            f.write(read_bytes(corpus("np_few.xwd")))
        for folder, recursive in ((os.path.join(top, "empty"), True), (upper, False)):
            with self.subTest(folder=os.path.basename(folder), recursive=recursive):
                res = run(["convert", folder, "-d", out, "--to", "png"] + (["-r"] if recursive else []))
                self.assertEqual(res.returncode, 1)
                self.assertTrue(res.stderr.decode().startswith("xwdtool: %s: no XWD file in it" % folder),
                                res.stderr)
                self.assertEqual(res.stdout, b"0 converted, 0 failed, 0 total\n")

if __name__ == "__main__":
    tool_harness.main()
