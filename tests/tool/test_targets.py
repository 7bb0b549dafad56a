"""What the tool does to the files it is pointed at: how each kind of target
is written (a file it replaces keeps its mode and owner, a link is written
through, a FIFO or device is written into), that no output replaces one of
the inputs, --no-clobber, the temporary files (private, unpredictable, and
removed by a signal), inputs that another process cuts while they are read,
inputs that can be read only once, and a full disk."""
import hashlib
import os
import random
import re
import resource
import signal
import stat
import subprocess
import tempfile
import threading
import time
import unittest

import tool_harness
from tool_harness import (LAUNCHER, SANITIZED, TOOL, UNDER_WINE, ToolTestCase, check, corpus, leftovers, read_bytes,
                          run, scratch, spool_env)
import xwd_files  # tests/xwd_files.py, on the path tool_harness sets

SOURCE = "xvfb_d24_screen_xy.xwd"
KINDS = ["ppm", "png", "bmp", "xwd"]
TEMPORARY = re.compile(r"^\.xwdtool-[0-9A-Za-z]{12}$")


def digest(path):
    return hashlib.sha256(read_bytes(path)).hexdigest()


def expected_bytes(work, kind, source=SOURCE):
    """What the tool writes to a plain new file of `kind`."""
    plain = os.path.join(work, "expected." + kind)
    res = run(["convert", corpus(source), plain])
    if res.returncode != 0:
        raise AssertionError(res.stderr.decode())
    data = read_bytes(plain)
    os.remove(plain)
    return data


def noise_dump(path, width=4096, height=1024, shifted_rows=True):
    """A depth-24 TrueColor dump of noise: rows of one noise shifted (slow to
    compress at level 9), or noise throughout (incompressible)."""
    header = xwd_files.x11_header(pixmap_format=2, pixmap_depth=24, pixmap_width=width, pixmap_height=height,
                                  bitmap_unit=32, bitmap_pad=32, bits_per_pixel=32, bytes_per_line=width * 4,
                                  visual_class=4, red_mask=0xFF0000, green_mask=0xFF00, blue_mask=0xFF,
                                  bits_per_rgb=8, colormap_entries=256, window_width=width, window_height=height)
    row = os.urandom(width * 4 + 61)
    with open(path, "wb") as f:
        f.write(header)
        for y in range(height):
            f.write(row[y % 61:y % 61 + width * 4] if shifted_rows else os.urandom(width * 4))
    return path


def wait_for(predicate, what, seconds=120):
    deadline = time.time() + seconds
    while not predicate():
        if time.time() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.005)


def temporaries(directory):
    return [n for n in os.listdir(directory) if TEMPORARY.match(n)]


class TargetKindsTest(ToolTestCase):
    @unittest.skipIf(UNDER_WINE, "Windows programs see no POSIX links, modes or FIFOs")
    def test_each_kind_of_target(self):
        work = scratch("targets_kinds")
        elsewhere = scratch("targets_kinds_elsewhere")

        def existing(mode):
            def make(target):
                with open(target, "wb") as f:
                    f.write(b"old contents\n")
                os.chmod(target, mode)
                return target, {"mode": mode}
            return make

        def link_to(name, exists, relative=False, hops=1):
            def make(target):
                end = os.path.join(elsewhere, name)
                if exists:
                    with open(end, "wb") as f:
                        f.write(b"old contents\n")
                    os.chmod(end, 0o640)
                link_target = os.path.relpath(end, work) if relative else end
                for hop in range(hops - 1):
                    middle = os.path.join(elsewhere, "hop%d-%s" % (hop, name))
                    os.symlink(link_target, middle)
                    link_target = middle
                os.symlink(link_target, target)
                return end, {"link": os.readlink(target), "mode": 0o640 if exists else 0o644}
            return make

        cases = [  # (case, make the target: (where the bytes must end up, what else must hold))
            ("new file", lambda t: (t, {"mode": 0o644})),
            ("file of mode 600", existing(0o600)),
            ("file of mode 664", existing(0o664)),
            ("link to a file", link_to("end", True)),
            ("relative link", link_to("rel", True, relative=True)),
            ("chain of links", link_to("chain", True, hops=3)),
            ("dangling link", link_to("dangling", False)),
        ]
        for kind in KINDS:
            expected = expected_bytes(work, kind)
            for case, make in cases:
                with self.subTest(kind=kind, target=case):
                    target = os.path.join(work, "out." + kind)
                    end, holds = make(target)
                    res = run(["convert", corpus(SOURCE), target], preexec_fn=lambda: os.umask(0o022))
                    self.assertEqual((res.returncode, res.stderr), (0, b""))
                    self.assertEqual(read_bytes(end), expected)
                    if "link" in holds:
                        self.assertEqual(os.readlink(target), holds["link"], "the link stays as it was")
                    self.assertEqual(stat.S_IMODE(os.stat(end).st_mode), holds["mode"])
                    self.assertEqual(leftovers(work, ["out." + kind]), [])
                    self.assertEqual([n for n in os.listdir(elsewhere) if n.startswith(".")], [])
                    for d in (work, elsewhere):
                        for n in os.listdir(d):
                            os.remove(os.path.join(d, n))

    @unittest.skipIf(UNDER_WINE, "Windows programs see no umask")
    def test_new_files_take_the_umask(self):
        work = scratch("targets_umask")
        for umask, mode in [(0o077, 0o600), (0o002, 0o664)]:
            for kind in KINDS:
                with self.subTest(umask=oct(umask), kind=kind):
                    target = os.path.join(work, "out." + kind)
                    res = run(["convert", corpus(SOURCE), target], preexec_fn=lambda: os.umask(umask))
                    self.assertEqual(res.returncode, 0, res.stderr)
                    self.assertEqual(stat.S_IMODE(os.stat(target).st_mode), mode)
                    os.remove(target)

    @unittest.skipIf(UNDER_WINE or os.geteuid() != 0, "only root can give a file to another owner")
    def test_replaced_file_keeps_its_owner(self):
        work = scratch("targets_owner")
        for kind in KINDS:
            with self.subTest(kind=kind):
                target = os.path.join(work, "out." + kind)
                with open(target, "wb") as f:
                    f.write(b"old")
                os.chown(target, 1234, 2345)
                os.chmod(target, 0o640)
                check(self, ["convert", corpus(SOURCE), target])
                st = os.stat(target)
                self.assertEqual((st.st_uid, st.st_gid, stat.S_IMODE(st.st_mode)), (1234, 2345, 0o640))
                os.remove(target)

    def test_devices_are_written_into(self):
        null = "NUL" if UNDER_WINE else "/dev/null"
        for kind in KINDS:
            with self.subTest(kind=kind):
                res = run(["convert", corpus(SOURCE), null, "--to", kind])
                self.assertEqual((res.returncode, res.stderr), (0, b""))
        if not UNDER_WINE:
            self.assertTrue(stat.S_ISCHR(os.stat("/dev/null").st_mode))

    @unittest.skipIf(UNDER_WINE, "no FIFOs or /proc under wine")
    def test_fifos_and_descriptors_are_streamed_into(self):
        work = scratch("targets_fifo")
        for kind in KINDS:
            expected = expected_bytes(work, kind)
            with self.subTest(kind=kind, target="fifo"):
                fifo = os.path.join(work, "out." + kind)
                os.mkfifo(fifo)
                got = []
                reader = threading.Thread(target=lambda: got.append(read_bytes(fifo)))
                reader.start()
                res = run(["convert", corpus(SOURCE), fifo])
                reader.join(60)
                self.assertEqual((res.returncode, res.stderr), (0, b""))
                self.assertEqual(got, [expected])
                self.assertTrue(stat.S_ISFIFO(os.lstat(fifo).st_mode), "the FIFO stays a FIFO")
                self.assertEqual(leftovers(work, ["out." + kind]), [])
                os.remove(fifo)
            with self.subTest(kind=kind, target="/proc/self/fd/1"):
                res = run(["convert", corpus(SOURCE), "/proc/self/fd/1", "--to", kind])
                self.assertEqual((res.returncode, res.stderr), (0, b""))
                self.assertEqual(res.stdout, expected)


class InputsStayTest(ToolTestCase):
    def test_an_output_that_is_an_input_is_refused(self):
        work = scratch("targets_self")
        dump = os.path.join(work, "a.xwd")
        other = os.path.join(work, "b.xwd")

        def prepare():
            for n in os.listdir(work):
                os.remove(os.path.join(work, n))
            with open(dump, "wb") as f:
                f.write(read_bytes(corpus(SOURCE)))
            with open(other, "wb") as f:
                f.write(read_bytes(corpus("np_photo.xwd")))

        def hard_link():
            os.link(dump, os.path.join(work, "hard.xwd"))
            return ["convert", dump, os.path.join(work, "hard.xwd")], "hard.xwd"

        def unnamed_kind():  # a name of no kind: --to gives the kind
            bare = os.path.join(work, "a")
            os.rename(dump, bare)
            return ["convert", bare, bare, "--to", "png"], "a"

        def symlink():
            os.symlink(dump, os.path.join(work, "soft.xwd"))
            return ["convert", dump, os.path.join(work, "soft.xwd")], "soft.xwd"

        cases = [  # (case, prepare: (arguments, the output refused)); each is refused, nothing changes
            ("the same name", lambda: (["convert", dump, dump], "a.xwd")),
            ("a hard link to it", hard_link),
            ("the same name as XWD to PNG", unnamed_kind),
            ("a batch into the input folder", lambda: (["convert", work, "-d", work, "--to", "xwd"], "a.xwd")),
        ]
        if not UNDER_WINE:
            cases.append(("a link to it", symlink))
        for case, make in cases:
            with self.subTest(case=case):
                prepare()
                args, refused = make()
                before = {n: digest(os.path.join(work, n)) for n in os.listdir(work)}
                res = run(args)
                self.assertEqual(res.returncode, 1)
                self.assertIn("%s: would overwrite its input\n" % os.path.join(work, refused), res.stderr.decode())
                after = {n: digest(os.path.join(work, n)) for n in os.listdir(work)}
                self.assertEqual(after, before, "every file as it was")

    def test_no_clobber_keeps_every_existing_output(self):
        work = scratch("targets_noclobber")
        out = os.path.join(work, "out")
        os.makedirs(out)
        kept = os.path.join(out, "np_photo.png")
        with open(kept, "wb") as f:
            f.write(b"keep me")
        for flag in ["-n", "--no-clobber"]:
            with self.subTest(flag=flag, mode="one file"):
                res = run(["convert", flag, corpus("np_photo.xwd"), kept])
                self.assertEqual(res.returncode, 0)
                self.assertEqual(res.stderr.decode(), "xwdtool: %s: exists; kept (--no-clobber)\n" % kept)
                self.assertEqual(read_bytes(kept), b"keep me")
            with self.subTest(flag=flag, mode="batch"):
                res = run(["convert", flag, corpus("np_photo.xwd"), corpus("np_few.xwd"), "-d", out, "--to", "png"])
                self.assertEqual(res.returncode, 0, res.stderr)
                self.assertEqual(read_bytes(kept), b"keep me")
                self.assertIn("1 converted, 1 kept, 0 failed, 2 total", res.stdout.decode())
                self.assertTrue(os.path.exists(os.path.join(out, "np_few.png")))
                os.remove(os.path.join(out, "np_few.png"))
                self.assertEqual(leftovers(out, ["np_photo.png"]), [])

    @unittest.skipIf(UNDER_WINE, "a wine server started by the run would hold the output pipe open")
    def test_input_cut_while_it_is_read(self):
        work = scratch("targets_cut")
        spool = scratch("targets_cut_tmp")
        big = noise_dump(os.path.join(work, "big.xwd"))
        for kind in ["ppm", "png"]:
            with self.subTest(kind=kind):
                noise_dump(big)
                # the reader of the output waits, so the tool stops part way
                # one thread: the PNG encoder holds a 1 MiB strip for each, and on many it would read the
                # whole input before its first bytes come out
                tool = subprocess.Popen(LAUNCHER + [TOOL, "convert", big, "-", "--to", kind, "--jobs", "1"],
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=spool_env(spool))
                first = tool.stdout.read(4096)
                self.assertEqual(len(first), 4096)
                os.truncate(big, 0)
                tool.stdout.read()
                err = tool.stderr.read().decode()
                tool.wait(timeout=600)
                tool.stdout.close()
                tool.stderr.close()
                self.assertEqual((tool.returncode, err), (1, "xwdtool: %s: changed while it was read\n" % big))
                self.assertEqual(os.listdir(work), ["big.xwd"])
                self.assertEqual(os.listdir(spool), [])


@unittest.skipIf(UNDER_WINE, "signals and POSIX modes are tested on Linux")
class TemporaryFilesTest(ToolTestCase):
    def test_temporary_is_private_and_not_a_way_in(self):
        work = scratch("targets_private")
        victim = os.path.join(scratch("targets_victim"), "victim")
        with open(victim, "wb") as f:
            f.write(b"not yours")
        big = noise_dump(os.path.join(work, "big.xwd"))
        target = os.path.join(work, "slow.png")
        tool = subprocess.Popen([TOOL, "convert", big, target, "--png-level", "9"], stderr=subprocess.PIPE)
        wait_for(lambda: temporaries(work), "the temporary file")
        name = temporaries(work)[0]
        path = os.path.join(work, name)
        st = os.lstat(path)
        self.assertTrue(stat.S_ISREG(st.st_mode))
        self.assertEqual(stat.S_IMODE(st.st_mode), 0o600, "no one else reads a half-written output")
        # whoever can write to the folder swaps the temporary for a link: the
        # rest of the picture still goes to the file the tool made
        os.remove(path)
        os.symlink(victim, path)
        tool.wait(timeout=600)
        tool.stderr.close()
        self.assertEqual(read_bytes(victim), b"not yours")

    def test_names_differ_from_run_to_run(self):
        work = scratch("targets_names")
        big = noise_dump(os.path.join(work, "big.xwd"), 2048, 1024)
        names = set()
        for _ in range(3):
            tool = subprocess.Popen([TOOL, "convert", big, os.path.join(work, "o.png"), "--png-level", "9"])
            wait_for(lambda: temporaries(work), "the temporary file")
            names.update(temporaries(work))
            tool.wait(timeout=600)
        self.assertEqual(len(names), 3)

    def test_signals_remove_every_temporary(self):
        work = scratch("targets_signals")
        inputs = [noise_dump(os.path.join(work, "in%d.xwd" % i), 4096, 2048) for i in range(4)]
        out = os.path.join(work, "out")
        os.makedirs(out)
        with open(os.path.join(out, "in0.png"), "wb") as f:
            f.write(b"old")
        cases = [("one file", [inputs[0], os.path.join(out, "in0.png")], 1),
                 ("batch of 4 jobs", inputs + ["-d", out, "--to", "png", "--jobs", "4"], 4)]
        for sig in [signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT]:
            for case, args, running in cases:
                with self.subTest(signal=sig.name, case=case):
                    tool = subprocess.Popen([TOOL, "convert", "--png-level", "9"] + args, stdout=subprocess.DEVNULL,
                                            stderr=subprocess.DEVNULL)
                    wait_for(lambda: len(temporaries(out)) == running, "%d temporaries" % running)
                    tool.send_signal(sig)
                    tool.wait(timeout=600)
                    self.assertEqual(tool.returncode, -sig, "ends with the signal's status")
                    self.assertEqual(sorted(os.listdir(out)), ["in0.png"], "every temporary removed")
                    self.assertEqual(read_bytes(os.path.join(out, "in0.png")), b"old")


    def test_signals_at_any_moment_leave_nothing(self):
        # from the tool's first instant to its last: the handlers are in place
        # before any file (spool or temporary) is made
        work = scratch("targets_any_moment")
        spool = scratch("targets_any_moment_tmp")
        data = read_bytes(noise_dump(os.path.join(work, "in.xwd"), 1024, 256))
        os.remove(os.path.join(work, "in.xwd"))
        target = os.path.join(work, "out.png")
        signals = [signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT, signal.SIGPIPE]
        choose = random.Random(29)

        def no_core_files():
            resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
        for attempt in range(150):
            sig = choose.choice(signals)
            delay = choose.uniform(0, 0.12 if SANITIZED else 0.06)
            with open(target, "wb") as f:
                f.write(b"old")
            tool = subprocess.Popen([TOOL, "convert", "-", target], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL, env=spool_env(spool), preexec_fn=no_core_files)

            def feed():
                try:
                    tool.stdin.write(data)
                    tool.stdin.close()
                except BrokenPipeError:
                    pass
            writer = threading.Thread(target=feed)
            writer.start()
            time.sleep(delay)
            tool.send_signal(sig)
            tool.wait(timeout=600)
            writer.join(60)
            what = "%s after %.3f s" % (sig.name, delay)
            # SIGPIPE from another process is ignored once the tool runs
            self.assertIn(tool.returncode, (0, -sig), what)
            self.assertEqual(os.listdir(spool), [], what + ": no spool left")
            self.assertEqual(leftovers(work, ["out.png"]), [], what + ": no temporary left")
            # the old file, or (a signal after the rename, or none) the whole picture
            written = read_bytes(target)
            whole = written.startswith(b"\x89PNG") and written.endswith(b"IEND\xaeB`\x82")
            self.assertTrue(whole or (tool.returncode != 0 and written == b"old"), what)

    def test_signals_ignored_at_the_start_stay_ignored(self):
        # as a shell's background job starts: SIGINT and SIGQUIT ignored
        work = scratch("targets_ignored")
        big = noise_dump(os.path.join(work, "big.xwd"), 2048, 1024)
        target = os.path.join(work, "out.png")

        def ignore():
            signal.signal(signal.SIGINT, signal.SIG_IGN)
            signal.signal(signal.SIGQUIT, signal.SIG_IGN)
        tool = subprocess.Popen([TOOL, "convert", big, target, "--png-level", "9"], stderr=subprocess.DEVNULL,
                                preexec_fn=ignore)
        wait_for(lambda: temporaries(work), "the temporary file")
        tool.send_signal(signal.SIGINT)
        tool.send_signal(signal.SIGQUIT)
        tool.wait(timeout=600)
        self.assertEqual(tool.returncode, 0, "the conversion goes on")
        self.assertEqual(sorted(os.listdir(work)), ["big.xwd", "out.png"])


class StreamInputsTest(ToolTestCase):
    @unittest.skipIf(UNDER_WINE, "no FIFOs or /dev/fd under wine")
    def test_fifos_and_process_substitutions_are_read_once(self):
        work = scratch("targets_fifo_in")
        spool = scratch("targets_fifo_in_tmp")
        data = read_bytes(corpus(SOURCE))
        expected = expected_bytes(work, "ppm")
        description = check(self, ["info", corpus(SOURCE)]).split("\n", 1)[1]

        def through_fifo(args_for):
            fifo = os.path.join(work, "in.fifo")
            os.mkfifo(fifo)
            def write():
                with open(fifo, "wb") as f:
                    f.write(data)
            writer = threading.Thread(target=write)
            writer.start()
            res = run(args_for(fifo), env=spool_env(spool))
            writer.join(60)
            os.remove(fifo)
            return res

        def through_pipe(args_for):  # as bash's <(cat a.xwd) gives it
            r, w = os.pipe()
            writer = threading.Thread(target=lambda: (os.write(w, data), os.close(w)))
            writer.start()
            res = run(args_for("/dev/fd/%d" % r), env=spool_env(spool), pass_fds=(r,))
            writer.join(60)
            os.close(r)
            return res

        for how, feed in [("fifo", through_fifo), ("/dev/fd/N", through_pipe)]:
            with self.subTest(input=how, command="convert"):
                res = feed(lambda name: ["convert", name, "-", "--to", "ppm"])
                self.assertEqual((res.returncode, res.stderr), (0, b""))
                self.assertEqual(res.stdout, expected)
            with self.subTest(input=how, command="info"):
                res = feed(lambda name: ["info", name])
                self.assertEqual((res.returncode, res.stderr), (0, b""))
                self.assertEqual(res.stdout.decode().split("\n", 1)[1], description)
            self.assertEqual(os.listdir(spool), [], "the spool is removed")
            self.assertEqual(os.listdir(work), [])


class FullDiskTest(ToolTestCase):
    def test_full_device(self):
        if UNDER_WINE:
            full = "Z:\\dev\\full"
        else:
            full = "/dev/full"
        for kind in KINDS:
            with self.subTest(kind=kind):
                res = run(["convert", corpus(SOURCE), full, "--to", kind])
                self.assertEqual(res.returncode, 1)
                self.assertEqual(res.stderr.decode(),
                                 "xwdtool: %s: cannot write the output file (No space left on device)\n" % full)

    @unittest.skipIf(UNDER_WINE, "a file size limit is a Linux process's")
    def test_file_size_limit(self):
        # ulimit -f: the write past it fails (SIGXFSZ is ignored), told as any other
        work = scratch("targets_fsize")
        big = noise_dump(os.path.join(work, "big.xwd"), 512, 512, shifted_rows=False)
        for kind in KINDS:
            with self.subTest(kind=kind):
                target = os.path.join(work, "out." + kind)
                res = run(["convert", big, target],
                          preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (256 << 10, 256 << 10)))
                self.assertEqual((res.returncode, res.stderr.decode()),
                                 (1, "xwdtool: %s: cannot write the output file (File too large)\n" % target))
                self.assertEqual(os.listdir(work), ["big.xwd"], "no temporary left")

    def test_full_file_system(self):
        mount = tempfile.mkdtemp(prefix="xwdtool-full-")
        if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=512k", "tmpfs", mount], capture_output=True).returncode:
            os.rmdir(mount)
            self.skipTest("a small file system can be mounted only where mount is permitted")
        try:
            work = scratch("targets_full")
            big = noise_dump(os.path.join(work, "big.xwd"), 512, 512, shifted_rows=False)
            for kind in KINDS:
                with self.subTest(kind=kind):
                    target = os.path.join(mount, "out." + kind)
                    name = "Z:" + target.replace("/", "\\") if UNDER_WINE else target
                    res = run(["convert", big, name])
                    self.assertEqual(res.returncode, 1)
                    self.assertEqual(res.stderr.decode(), "xwdtool: %s: cannot write the output file "
                                                          "(No space left on device)\n" % name)
                    self.assertEqual(os.listdir(mount), [], "no temporary left")
        finally:
            subprocess.run(["umount", mount])
            os.rmdir(mount)


if __name__ == "__main__":
    tool_harness.main()
