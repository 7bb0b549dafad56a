"""Installation and version: `cmake --install` of the build tree into a
staging directory (DESTDIR), the installed tool run from there (directly, via
a symbolic link, found on PATH, and from a moved copy of the whole tree)
converting samples with its own module and kernel; `--version` prints the
project's version.

Environment: XWDTOOL (the tool of the build tree), XWDTOOL_BUILD (the tree
to install), XWDTOOL_SOURCE (the repository); under wine the Windows tree."""
import os
import re
import shutil
import subprocess
import unittest

import tool_harness
from tool_harness import UNDER_WINE, TimedTestCase, ToolTestCase, corpus, read_bytes, read_ppm, scratch

BUILD = os.environ.get("XWDTOOL_BUILD", "")
SOURCE = os.environ.get("XWDTOOL_SOURCE", os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
# The prefix the tree was configured with (the thumbnailer names the tool
# under it): make install PREFIX=... configures it anew.
PREFIX = os.environ.get("XWDTOOL_PREFIX", "/usr/local")

if UNDER_WINE:
    TOOL_FILE = "xwdtool.exe"
    LAYOUT = {"bin/xwdtool.exe", "bin/xwdflt.dll", "bin/zelkorn.dll", "share/man/man1/xwdtool.1"}
    MODULE, KERNEL = "bin/xwdflt.dll", "bin/zelkorn.dll"
else:
    TOOL_FILE = "xwdtool"
    LAYOUT = {"bin/xwdtool", "lib/xwdflt/libxwdflt.so", "lib/xwdflt/libzelkorn.so", "share/man/man1/xwdtool.1",
              "share/thumbnailers/xwdtool.thumbnailer"}
    MODULE, KERNEL = "lib/xwdflt/libxwdflt.so", "lib/xwdflt/libzelkorn.so"

# Samples converted by every installed tool, against their reference decodes.
SAMPLES = ["np_few", "xvfb_d24_screen_xy"]


def project_version():
    """The VERSION of the top-level project() call."""
    text = read_bytes(os.path.join(SOURCE, "CMakeLists.txt")).decode()
    found = re.search(r"^project\(\s*xwdflt\s+VERSION\s+([0-9][0-9.]*)", text, re.M)
    if found is None:
        raise AssertionError("CMakeLists.txt declares no project VERSION")
    return found.group(1)


def install_into(stage):
    """Installs the build tree under `stage` + PREFIX; returns the prefix directory."""
    env = dict(os.environ, DESTDIR=stage)
    res = subprocess.run(["cmake", "--install", BUILD, "--prefix", PREFIX], env=env,
                         capture_output=True, timeout=300)
    if res.returncode != 0:
        raise AssertionError("cmake --install failed:\n" + res.stdout.decode() + res.stderr.decode())
    return stage + PREFIX


def files_under(root):
    found = set()
    for top, _dirs, names in os.walk(root):
        for name in names:
            found.add(os.path.relpath(os.path.join(top, name), root))
    return found


def run_tool(path, args, **kwargs):
    """The tool at `path` (in place of the build tree's) with `args`."""
    saved = tool_harness.TOOL
    tool_harness.TOOL = path
    try:
        return tool_harness.run(args, **kwargs)
    finally:
        tool_harness.TOOL = saved


def without_loader_trace(stderr):
    """The tool's own messages in `stderr`, without the lines LD_DEBUG adds."""
    return b"\n".join(line for line in stderr.splitlines() if not re.match(rb"\s*\d+:\t", line))


def without_module_variable():
    env = dict(os.environ)
    env.pop("XWDTOOL_MODULE", None)
    return env


class VersionTest(ToolTestCase):
    def test_version_is_the_projects(self):
        want = ("xwdtool %s\n" % project_version()).encode()
        for option in ("--version", "-V"):
            with self.subTest(option=option):
                res = tool_harness.run([option])
                self.assertEqual((res.returncode, res.stdout, res.stderr), (0, want, b""))

    def test_help_names_the_option(self):
        self.assertIn(b"--version", tool_harness.run(["--help"]).stdout)


class InstallTest(ToolTestCase):
    @classmethod
    def setUpClass(cls):
        if not BUILD or not os.path.isfile(os.path.join(BUILD, "CMakeCache.txt")):
            raise unittest.SkipTest("XWDTOOL_BUILD does not name a build tree: %r" % BUILD)
        cls.work = scratch("install")
        cls.prefix = install_into(os.path.join(cls.work, "stage"))

    def test_installs_the_tool_module_kernel_and_man_page(self):
        self.assertEqual(files_under(self.prefix), LAYOUT)
        self.assertTrue(os.access(os.path.join(self.prefix, "bin", TOOL_FILE), os.X_OK))
        self.assertEqual(read_bytes(os.path.join(self.prefix, "share/man/man1/xwdtool.1")),
                         read_bytes(os.path.join(SOURCE, "docs", "xwdtool.1")))

    @unittest.skipIf(UNDER_WINE, "ELF run paths")
    def test_installed_files_do_not_refer_to_the_build_tree(self):
        """The module finds the kernel beside it ($ORIGIN); the tool has no run
        path at all: it loads the kernel and the module by their paths."""
        for name, want in (("bin/xwdtool", 0), (MODULE, 1)):
            with self.subTest(name=name):
                res = subprocess.run(["readelf", "-d", os.path.join(self.prefix, name)], capture_output=True)
                self.assertEqual(res.returncode, 0, res.stderr)
                paths = re.findall(rb"\((?:RUNPATH|RPATH)\)\s+Library (?:runpath|rpath): \[([^\]]*)\]", res.stdout)
                self.assertEqual(len(paths), want, res.stdout)
                for path in paths:
                    self.assertTrue(path.startswith(b"$ORIGIN"), path)
                    self.assertNotIn(os.path.realpath(BUILD).encode(), path)

    @unittest.skipIf(UNDER_WINE, "the ELF loader's trace")
    def test_start_up_looks_for_no_library_where_it_is_not(self):
        """The dynamic loader's trace (LD_DEBUG=libs) of the build tree's tool and
        the installed one: every library it looks for is found at the first
        place it tries (its cache), none along a run path."""
        tool = os.path.join(self.prefix, "bin", TOOL_FILE)
        for label, command in (("build tree", tool_harness.TOOL), ("installed", tool)):
            with self.subTest(tool=label):
                env = dict(without_module_variable(), LD_DEBUG="libs")
                env.pop("LD_LIBRARY_PATH", None)
                res = run_tool(command, ["info", corpus("np_few.xwd")], env=env, cwd=scratch("install-trace"))
                self.assertEqual(res.returncode, 0, without_loader_trace(res.stderr))
                trace = res.stderr.decode(errors="replace")
                looked_for = re.findall(r"find library=(\S+)", trace)
                tried = re.findall(r"trying file=(\S+)", trace)
                self.assertTrue(looked_for, trace[-2000:])
                self.assertNotIn("search path=", trace)
                self.assertEqual(len(tried), len(looked_for), "\n".join(tried))

    def ways_to_run(self):
        """(label, command, installed tree it runs from, extra environment) for
        each way of running the installed tool."""
        work = scratch("install-ways")
        tool = os.path.join(self.prefix, "bin", TOOL_FILE)
        moved = os.path.join(work, "moved", "opt", "xwdflt")
        shutil.copytree(self.prefix, moved, symlinks=True)
        ways = [("directly", tool, self.prefix, {}),
                ("moved tree", os.path.join(moved, "bin", TOOL_FILE), moved, {})]
        if not UNDER_WINE:
            links = os.path.join(work, "links")
            os.makedirs(links)
            os.symlink(tool, os.path.join(links, "xwdtool"))
            os.symlink(os.path.join("links", "xwdtool"), os.path.join(work, "xwd"))
            ways += [("symbolic link", os.path.join(links, "xwdtool"), self.prefix, {}),
                     ("link to a link", os.path.join(work, "xwd"), self.prefix, {}),
                     ("found on PATH", "xwdtool", self.prefix,
                      {"PATH": links + os.pathsep + os.environ.get("PATH", "")})]
        return work, ways

    def test_the_installed_tool_converts_with_its_own_module(self):
        work, ways = self.ways_to_run()
        for label, command, root, extra in ways:
            for sample in SAMPLES:
                with self.subTest(way=label, sample=sample):
                    out = os.path.join(work, "%s.%s.ppm" % (label.replace(" ", "_"), sample))
                    env = dict(without_module_variable(), **extra)
                    if not UNDER_WINE:
                        env["LD_DEBUG"] = "files"
                    res = run_tool(command, ["convert", corpus(sample + ".xwd"), out], env=env, cwd=work)
                    self.assertEqual(res.returncode, 0, without_loader_trace(res.stderr))
                    self.assertEqual(read_ppm(out), read_ppm(corpus("ref_%s.ppm" % sample)))
                    if not UNDER_WINE:
                        self.assert_loaded_from(res.stderr, root)

    def assert_loaded_from(self, loader_trace, root):
        """The dynamic loader's trace (LD_DEBUG=files) shows the module and
        the kernel taken from the installed tree at `root`."""
        loaded = re.findall(rb"calling init: (\S+/lib(?:xwdflt|zelkorn)\.so)\n", loader_trace)
        want = {os.path.realpath(os.path.join(root, name)) for name in (MODULE, KERNEL)}
        self.assertEqual({os.path.realpath(p.decode()) for p in loaded}, want)

    def test_a_tree_without_its_module_says_which_file_it_missed(self):
        # An empty module search path: a module installed on this machine
        # (make install) is not a fallback, and the tool names the module its
        # own tree should hold.
        broken = os.path.join(scratch("install-broken"), "prefix")
        shutil.copytree(self.prefix, broken, symlinks=True)
        os.remove(os.path.join(broken, MODULE))
        tool = os.path.join(broken, "bin", TOOL_FILE)
        empty = dict(without_module_variable(), XWDTOOL_MODULE_PATH="")
        res = run_tool(tool, ["info", corpus("np_few.xwd")], env=empty)
        self.assertEqual(res.returncode, 1)
        self.assertEqual(res.stdout, b"")
        missed = os.path.basename(MODULE) if UNDER_WINE else os.path.join(broken, "bin", os.path.basename(MODULE))
        self.assertIn(b"cannot load the filter module ", res.stderr)
        self.assertIn(missed.encode(), res.stderr)
        # --module and XWDTOOL_MODULE still choose another module, and so does
        # a module search path that holds one
        build_dir = os.path.dirname(tool_harness.TOOL)
        build_module = os.path.join(build_dir, os.path.basename(MODULE))
        search = build_dir if not UNDER_WINE else "Z:" + build_dir.replace("/", "\\")
        for args, env in ((["--module", build_module], empty),
                          ([], dict(empty, XWDTOOL_MODULE=build_module)),
                          ([], dict(without_module_variable(),
                                    XWDTOOL_MODULE_PATH="/nonexistent" + (";" if UNDER_WINE else ":") + search))):
            with self.subTest(args=args, search=env.get("XWDTOOL_MODULE_PATH")):
                res = run_tool(tool, ["info", corpus("np_few.xwd")] + args, env=env)
                self.assertEqual(res.returncode, 0, res.stderr)

    @unittest.skipIf(UNDER_WINE, "freedesktop thumbnailers are for Linux desktops")
    def test_thumbnailer_entry_runs_as_a_file_manager_runs_it(self):
        import configparser
        import shlex
        from tool_harness import read_picture
        entry = configparser.ConfigParser(interpolation=None)
        entry.read(os.path.join(self.prefix, "share/thumbnailers/xwdtool.thumbnailer"))
        fields = entry["Thumbnailer Entry"]
        self.assertEqual(fields["MimeType"], "image/x-xwindowdump;")
        installed_tool = os.path.join(PREFIX, "bin", TOOL_FILE)
        self.assertEqual(fields["TryExec"], installed_tool)
        work = scratch("install-thumbnailer")
        import gzip
        for sample, compressed in [("np_photo", False), ("xvfb_d24_screen_xy", False), ("xvfb_d24dc_screen_z", False),
                                   ("xvfb_d16_screen_z", True)]:
            with self.subTest(sample=sample, compressed=compressed):
                dump = os.path.join(work, "a dump of %s.xwd%s" % (sample, ".gz" if compressed else ""))  # spaces quoted
                with open(dump, "wb") as f:
                    data = read_bytes(corpus(sample + ".xwd"))
                    f.write(gzip.compress(data) if compressed else data)
                out = os.path.join(work, "thumb %s.png" % sample)
                line = fields["Exec"].replace("%s", "32").replace("%i", shlex.quote(dump)).replace("%o", shlex.quote(out))
                argv = shlex.split(line)
                self.assertEqual(argv[0], installed_tool)
                argv[0] = os.path.join(self.prefix, "bin", TOOL_FILE)  # the staged copy of the installed tool
                res = subprocess.run(argv, capture_output=True, env=without_module_variable(), timeout=300)
                self.assertEqual((res.returncode, res.stderr), (0, b""))
                width, height, _, _ = read_picture(out)
                self.assertLessEqual(max(width, height), 32)
                whole = read_ppm(corpus("ref_%s.ppm" % sample))
                self.assertEqual(max(width, height), min(32, max(whole[0], whole[1])))

    def test_installed_version(self):
        res = run_tool(os.path.join(self.prefix, "bin", TOOL_FILE), ["--version"])
        self.assertEqual(res.stdout, ("xwdtool %s\n" % project_version()).encode())


class MakefileTest(TimedTestCase):
    def test_install_commands(self):
        """`make install` installs from the given BUILD tree into DESTDIR +
        PREFIX and installs no packages (from the commands make would run)."""
        res = subprocess.run(["make", "-n", "-C", SOURCE, "install", "BUILD=/some/tree", "PREFIX=/opt/x",
                              "DESTDIR=/stage"], capture_output=True, timeout=60)
        self.assertEqual(res.returncode, 0, res.stderr)
        commands = res.stdout.decode()
        self.assertNotIn("install-deps", commands)
        self.assertRegex(commands, r"cmake --install /some/tree/linux --prefix '?/opt/x'?")
        self.assertRegex(commands, r"DESTDIR='?/stage'?")
        self.assertNotIn(" build/", commands)

    @unittest.skipIf(UNDER_WINE, "once is enough")
    def test_configuring_the_windows_tree_again_is_silent(self):
        tree = scratch("make-windows-configure")
        runs = [subprocess.run(["make", "-s", "-C", SOURCE, "windows-configure", "BUILD=" + tree],
                               capture_output=True, timeout=300) for _ in range(2)]
        for number, res in enumerate(runs, start=1):
            with self.subTest(configure=number):
                self.assertEqual(res.returncode, 0, res.stderr)
                self.assertEqual(res.stderr.decode(), "")
        self.assertTrue(os.path.isfile(os.path.join(tree, "windows", "CMakeCache.txt")))


if __name__ == "__main__":
    tool_harness.main()
