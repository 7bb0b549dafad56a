"""How an output takes its place: a file another program makes at the
output's name during the run is kept with --no-clobber (the rename refuses
an existing name, also where the file system makes the tool link instead),
output names as long as the system allows, a folder moved away (and a link
planted where it was) during the run, existing files the user may not
write (refused as cp refuses them, unless --force), and the flush to disk
before a rename: it happens, and its failure is told."""
import os
import signal
import stat
import subprocess
import tempfile
import unittest

from tool_harness import (LAUNCHER, SANITIZED, TOOL, UNDER_WINE, ToolTestCase, corpus, leftovers, read_bytes, run,
                          scratch)
from test_targets import KINDS, SOURCE, expected_bytes, noise_dump, temporaries, wait_for

SHIM = os.environ.get("XWDTOOL_SHIM", "")
NOBODY = 65534


def shim_env(log=None, fail=()):
    """The environment that preloads the file calls shim into the tool."""
    env = dict(os.environ)
    env["LD_PRELOAD"] = SHIM
    if SANITIZED:
        env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"
    if log:
        env["XWDTOOL_SHIM_LOG"] = log
    env["XWDTOOL_SHIM_FAIL"] = ",".join(fail)
    return env


def converted(work, source, kind, options=()):
    """What the tool writes to a plain new file of `kind` from the file `source`."""
    plain = os.path.join(work, "expected." + kind)
    res = run(["convert", native_name(source), native_name(plain)] + list(options))
    if res.returncode != 0:
        raise AssertionError(res.stderr.decode())
    data = read_bytes(plain)
    os.remove(plain)
    return data


def native_name(path):
    return "Z:" + path.replace("/", "\\") if UNDER_WINE else path


def stopped(pid):
    """Whether the process `pid` is stopped by a signal."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "T"
    except OSError:
        return False


class Paused:
    """The tool converting `args`, stopped once the temporary file of its
    output exists in `folder`; resume() lets it go on and waits. The Linux
    tool stops itself as it makes the temporary (the shim), however loaded
    the machine; the Windows tool is stopped as soon as its temporary is
    seen."""

    def __init__(self, args, folder, env=None):
        self.out = tempfile.TemporaryFile()
        self.err = tempfile.TemporaryFile()
        if not UNDER_WINE:
            env = dict(env if env is not None else shim_env())
            env["XWDTOOL_SHIM_STOP"] = "temporary"
        self.tool = subprocess.Popen(LAUNCHER + [TOOL] + args, stdout=self.out, stderr=self.err, env=env)
        if UNDER_WINE:
            wait_for(lambda: temporaries(folder) or self.tool.poll() is not None, "the temporary file")
            self.tool.send_signal(signal.SIGSTOP)
        else:
            wait_for(lambda: stopped(self.tool.pid) or self.tool.poll() is not None, "the tool to stop at its temporary")
        if self.tool.poll() is not None or not temporaries(folder):
            raise AssertionError("the tool ended before it could be stopped")

    def resume(self, then=None):
        if then is not None:
            self.tool.send_signal(then)
        self.tool.send_signal(signal.SIGCONT)
        self.tool.wait(timeout=600)
        self.err.seek(0)
        err = self.err.read().decode()
        self.out.close()
        self.err.close()
        return self.tool.returncode, err


class NoClobberRaceTest(ToolTestCase):
    def test_a_file_made_during_the_run_is_kept(self):
        work = scratch("commit_noclobber")
        big = noise_dump(os.path.join(work, "big.xwd"), 2048, 1024)
        out = os.path.join(work, "out")
        os.makedirs(out)
        commits = [("rename that refuses", None)]
        if not UNDER_WINE:  # the file systems without renameat2's refusal, and without hard links
            commits += [("link, then unlink", ["renameat2"]), ("look, then rename", ["renameat2", "linkat"])]
        for kind in ["ppm", "png", "xwd"]:
            for commit, fail in commits:
                with self.subTest(kind=kind, commit=commit):
                    target = os.path.join(out, "new." + kind)
                    env = shim_env(fail=fail) if fail else None
                    paused = Paused(["convert", "-n", big, native_name(target), "--png-level", "9"], out, env)
                    with open(target, "wb") as f:
                        f.write(b"made meanwhile")
                    status, err = paused.resume()
                    self.assertEqual((status, err), (0, "xwdtool: %s: exists; kept (--no-clobber)\n"
                                                     % native_name(target)))
                    self.assertEqual(read_bytes(target), b"made meanwhile", "never replaced")
                    self.assertEqual(leftovers(out, ["new." + kind]), [], "no temporary left")
                    os.remove(target)
            with self.subTest(kind=kind, case="no file made meanwhile"):
                target = os.path.join(out, "new." + kind)
                fail = None if UNDER_WINE else ["renameat2"]
                res = run(["convert", "-n", big, native_name(target)], env=shim_env(fail=fail) if fail else None)
                self.assertEqual((res.returncode, res.stderr), (0, b""))
                self.assertEqual(leftovers(out, ["new." + kind]), [])
                os.remove(target)


class LongNameTest(ToolTestCase):
    def test_names_up_to_the_longest_the_folder_takes(self):
        work = scratch("commit_long")
        limit = os.pathconf(work, "PC_NAME_MAX")
        for kind in ["ppm", "png", "xwd"]:
            expected = expected_bytes(work, kind)
            for length in [238, 250, limit]:
                for letter in ["a", "\u00e9"]:  # one byte, or two of UTF-8
                    stem = letter * ((length - len(kind) - 1) // len(letter.encode()))
                    name = stem + "." + kind
                    with self.subTest(kind=kind, bytes=len(name.encode())):
                        res = run(["convert", corpus(SOURCE), native_name(os.path.join(work, name))])
                        self.assertEqual((res.returncode, res.stderr), (0, b""))
                        self.assertEqual(read_bytes(os.path.join(work, name)), expected)
                        self.assertEqual(leftovers(work, [name]), [])
                        os.remove(os.path.join(work, name))
            with self.subTest(kind=kind, mode="batch"):
                stem = "b" * (limit - len(kind) - 1)
                source = os.path.join(scratch("commit_long_in"), stem + ".xwd")
                with open(source, "wb") as f:
                    f.write(read_bytes(corpus(SOURCE)))
                out = scratch("commit_long_out")
                res = run(["convert", native_name(source), "-d", native_name(out), "--to", kind])
                self.assertEqual(res.returncode, 0, res.stderr)
                self.assertEqual(read_bytes(os.path.join(out, stem + "." + kind)), expected)
                self.assertEqual(leftovers(out, [stem + "." + kind]), [])
                os.remove(source)
                os.remove(os.path.join(out, stem + "." + kind))


@unittest.skipIf(UNDER_WINE, "a folder with an open file in it cannot be moved on Windows; wine's Linux side can")
class MovedFolderTest(ToolTestCase):
    def test_the_temporary_follows_its_folder(self):
        work = scratch("commit_moved")
        big = noise_dump(os.path.join(work, "big.xwd"), 2048, 1024)
        victims = os.path.join(work, "victims")
        folder = os.path.join(work, "folder")
        moved = os.path.join(work, "moved")
        for kind in ["ppm", "png", "xwd"]:
            expected = None
            for ending, signal_sent in [("completes", None), ("SIGTERM", signal.SIGTERM)]:
                with self.subTest(kind=kind, ending=ending):
                    for d in (folder, moved, victims):
                        if os.path.islink(d):
                            os.remove(d)
                        elif os.path.isdir(d):
                            for n in os.listdir(d):
                                os.remove(os.path.join(d, n))
                            os.rmdir(d)
                    os.makedirs(folder)
                    os.makedirs(victims)
                    victim = os.path.join(victims, "out." + kind)
                    with open(victim, "wb") as f:
                        f.write(b"not yours")
                    paused = Paused(["convert", big, os.path.join(folder, "out." + kind), "--png-level", "9"],
                                    folder)
                    # whoever may write to the folder's parent moves it and plants a link in its place
                    os.rename(folder, moved)
                    os.symlink(victims, folder)
                    status, err = paused.resume(then=signal_sent)
                    self.assertEqual(read_bytes(victim), b"not yours")
                    self.assertEqual(os.listdir(victims), ["out." + kind], "nothing made through the link")
                    if signal_sent is None:
                        self.assertEqual((status, err), (0, ""))
                        self.assertEqual(os.listdir(moved), ["out." + kind], "renamed where the folder went")
                        if expected is None:
                            expected = converted(work, big, kind, ["--png-level", "9"])
                        self.assertEqual(read_bytes(os.path.join(moved, "out." + kind)), expected)
                    else:
                        self.assertEqual(status, -signal_sent)
                        self.assertEqual(os.listdir(moved), [], "the temporary removed where the folder went")


class ReadOnlyTargetTest(ToolTestCase):
    def run_as_user(self, args, work):
        """The tool run by a user who is not root (root may write any file,
        as cp does): nobody, owning `work`, when the suite runs as root."""
        if UNDER_WINE or os.geteuid() != 0:
            return run(args)
        for top, dirs, files in os.walk(work):
            for n in dirs + files + ["."]:
                os.lchown(os.path.join(top, n), NOBODY, NOBODY)

        def become_nobody():
            os.setgroups([])
            os.setgid(NOBODY)
            os.setuid(NOBODY)
        return run(args, preexec_fn=become_nobody)

    def test_refused_as_cp_refuses_unless_forced(self):
        work = scratch("commit_readonly")
        os.chmod(work, 0o755)
        src = os.path.join(work, "in.xwd")
        with open(src, "wb") as f:
            f.write(read_bytes(corpus(SOURCE)))
        if not UNDER_WINE and os.geteuid() == 0:
            for d in [os.path.dirname(TOOL), corpus("")]:
                if not os.access(d, os.X_OK) or os.stat(d).st_mode & 0o005 != 0o005:
                    self.skipTest("the build tree is not open to other users")
        cases = [  # (case, options, the file is replaced)
            ("refused", [], False),
            ("-f", ["-f"], True),
            ("--force", ["--force"], True),
            ("-n keeps it whatever -f says", ["-n", "-f"], False),
        ]
        for kind in KINDS:
            expected = converted(work, src, kind)
            for case, options, replaced in cases:
                with self.subTest(kind=kind, case=case):
                    target = os.path.join(work, "out." + kind)
                    with open(target, "wb") as f:
                        f.write(b"read-only")
                    os.chmod(target, 0o444)
                    res = self.run_as_user(["convert"] + options + [native_name(src), native_name(target)], work)
                    name = native_name(target)
                    if replaced:
                        self.assertEqual((res.returncode, res.stderr), (0, b""))
                        self.assertEqual(read_bytes(target), expected)
                        self.assertEqual(stat.S_IMODE(os.stat(target).st_mode) & 0o222, 0, "still read-only")
                    elif "-n" in options:
                        self.assertEqual((res.returncode, res.stderr.decode()),
                                         (0, "xwdtool: %s: exists; kept (--no-clobber)\n" % name))
                        self.assertEqual(read_bytes(target), b"read-only")
                    else:
                        self.assertEqual((res.returncode, res.stderr.decode()),
                                         (1, "xwdtool: %s: cannot write the output file (Permission denied; "
                                             "--force replaces it)\n" % name))
                        self.assertEqual(read_bytes(target), b"read-only")
                    self.assertEqual(leftovers(work, ["in.xwd", "out." + kind]), [])
                    os.chmod(target, 0o644)
                    os.remove(target)
        with self.subTest(case="batch"):
            out = os.path.join(work, "out")
            os.makedirs(out)
            kept = os.path.join(out, "in.png")
            with open(kept, "wb") as f:
                f.write(b"read-only")
            os.chmod(kept, 0o444)
            other = os.path.join(work, "other.xwd")
            with open(other, "wb") as f:
                f.write(read_bytes(corpus(SOURCE)))
            res = self.run_as_user(["convert", native_name(src), native_name(other), "-d", native_name(out)], work)
            self.assertEqual(res.returncode, 1)
            self.assertIn("1 converted, 1 failed, 2 total", res.stdout.decode())
            self.assertEqual(read_bytes(kept), b"read-only")
            self.assertEqual(leftovers(out, ["in.png", "other.png"]), [])


@unittest.skipIf(UNDER_WINE, "the shim is preloaded into the Linux tool")
class FlushTest(ToolTestCase):
    def test_the_flush_before_the_rename(self):
        work = scratch("commit_flush")
        for kind in KINDS:
            for case in ["replaces a file", "new file"]:
                with self.subTest(kind=kind, case=case):
                    target = os.path.join(work, "out." + kind)
                    if case == "replaces a file":
                        with open(target, "wb") as f:
                            f.write(b"old")
                    log = os.path.join(work, "calls.log")
                    res = run(["convert", corpus(SOURCE), target], env=shim_env(log=log))
                    self.assertEqual((res.returncode, res.stderr), (0, b""))
                    calls = [line.split() for line in read_bytes(log).decode().splitlines()]
                    os.remove(log)
                    renames = [c for c in calls if c[0] in ("rename", "link") and c[2] == "out." + kind]
                    self.assertEqual(len(renames), 1, calls)
                    st = os.stat(target)
                    identity = "%d:%d" % (st.st_dev, st.st_ino)
                    self.assertEqual(renames[0][1], identity, "the file renamed is the output")
                    flushed = calls[:calls.index(renames[0])]
                    if case == "replaces a file":
                        self.assertIn(["fsync", identity], flushed, "flushed before it replaces the file")
                    os.remove(target)

    def test_a_failed_flush_is_a_failed_output(self):
        work = scratch("commit_flush_fails")
        for kind in KINDS:
            with self.subTest(kind=kind):
                target = os.path.join(work, "out." + kind)
                with open(target, "wb") as f:
                    f.write(b"old")
                res = run(["convert", corpus(SOURCE), target], env=shim_env(fail=["fsync"]))
                self.assertEqual((res.returncode, res.stderr.decode()),
                                 (1, "xwdtool: %s: cannot write the output file (Input/output error)\n" % target))
                self.assertEqual(read_bytes(target), b"old", "the file it would replace stays")
                self.assertEqual(leftovers(work, ["out." + kind]), [])
                os.remove(target)


if __name__ == "__main__":
    unittest.main()
