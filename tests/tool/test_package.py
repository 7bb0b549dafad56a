"""The packages `make package` writes: the Debian package (i386, stripped,
Depends from the libraries the binaries link, installable, no lintian error,
its tool converting a dump from the unpacked tree) and the Windows zip
(unpacked into a new wine prefix, run from there).

Environment: XWDTOOL_PACKAGES (the folder holding them), XWDTOOL_CORPUS,
XWDTOOL_WORK."""
import glob
import os
import re
import shutil
import subprocess
import unittest
import zipfile

import tool_harness
from tool_harness import TimedTestCase, corpus, read_ppm, scratch

PACKAGES = os.environ.get("XWDTOOL_PACKAGES", "")
SAMPLE = "xvfb_d24_screen_xy"
# What lintian may say of the package (warnings only): CPack's DEB
# generator calls ldconfig from postinst and postrm for any package with a
# shared library, although these two are private ones found by $ORIGIN.
KEPT_WARNINGS = {"maintscript-calls-ldconfig"}
INSTALLED = {"usr/bin/xwdtool", "usr/lib/xwdflt/libxwdflt.so", "usr/lib/xwdflt/libzelkorn.so",
             "usr/share/man/man1/xwdtool.1.gz", "usr/share/thumbnailers/xwdtool.thumbnailer",
             "usr/share/doc/xwdflt/copyright", "usr/share/doc/xwdflt/changelog.gz"}


def one(pattern):
    found = glob.glob(os.path.join(PACKAGES, pattern))
    if len(found) != 1:
        raise AssertionError("%s: %d files match %s" % (PACKAGES, len(found), pattern))
    return found[0]


def have(program):
    return shutil.which(program) is not None


class DebianPackageTest(TimedTestCase):
    @classmethod
    def setUpClass(cls):
        if not have("dpkg-deb"):
            raise unittest.SkipTest("dpkg-deb is not on this machine")
        cls.deb = one("xwdflt_*_i386.deb")

    def test_control_and_contents(self):
        fields = dict(re.findall(r"^ ?([A-Za-z-]+): (.*)$",
                                 subprocess.run(["dpkg-deb", "--field", self.deb], capture_output=True,
                                                text=True, check=True).stdout, re.M))
        self.assertEqual((fields["Package"], fields["Architecture"]), ("xwdflt", "i386"))
        depends = fields["Depends"]
        for library in ["libc6", "libspng0", "zlib1g", "libzstd1"]:
            self.assertIn(library, depends)
        listing = subprocess.run(["dpkg-deb", "--fsys-tarfile", self.deb], capture_output=True, check=True).stdout
        names = subprocess.run(["tar", "-t"], input=listing, capture_output=True, check=True).stdout.decode()
        files = {n[2:] for n in names.split() if not n.endswith("/")}
        self.assertEqual(files, INSTALLED)

    def test_unpacked_tool_converts_and_is_stripped(self):
        root = scratch("package_deb")
        subprocess.run(["dpkg-deb", "-x", self.deb, root], check=True)
        for binary in ["usr/bin/xwdtool", "usr/lib/xwdflt/libxwdflt.so", "usr/lib/xwdflt/libzelkorn.so"]:
            sections = subprocess.run(["readelf", "-S", os.path.join(root, binary)], capture_output=True,
                                      text=True, check=True).stdout
            self.assertNotIn(".debug_info", sections, binary)
            self.assertNotIn(".symtab", sections, binary)
        out = os.path.join(root, "out.ppm")
        env = {k: v for k, v in os.environ.items() if k != "XWDTOOL_MODULE"}
        res = subprocess.run([os.path.join(root, "usr/bin/xwdtool"), "convert", corpus(SAMPLE + ".xwd"), out],
                             capture_output=True, env=env)
        self.assertEqual((res.returncode, res.stderr), (0, b""))
        self.assertEqual(read_ppm(out), read_ppm(corpus("ref_%s.ppm" % SAMPLE)))

    @unittest.skipUnless(have("apt-get"), "apt-get is not on this machine")
    def test_apt_would_install_it(self):
        res = subprocess.run(["apt-get", "-s", "install", self.deb], capture_output=True, text=True)
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        self.assertRegex(res.stdout, r"(?m)^Inst xwdflt:i386 ")

    @unittest.skipUnless(have("lintian"), "lintian is not on this machine")
    def test_lintian_finds_no_error(self):
        res = subprocess.run(["lintian", "--allow-root", self.deb], capture_output=True, text=True)
        tags = re.findall(r"^([EWIPXO]): xwdflt[^:]*: (\S+)", res.stdout, re.M)
        self.assertEqual([t for t in tags if t[0] == "E"], [], res.stdout)
        self.assertEqual({name for kind, name in tags if kind == "W"} - KEPT_WARNINGS, set(), res.stdout)


class WindowsZipTest(TimedTestCase):
    @unittest.skipUnless(have("wine") and have("wineboot"), "wine is not on this machine")
    def test_runs_from_a_new_wine_prefix(self):
        archive = one("xwdflt-*-win32.zip")
        work = scratch("package_zip")
        prefix = os.path.join(work, "prefix")
        env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
        env.pop("DISPLAY", None)
        env.pop("XWDTOOL_MODULE", None)
        subprocess.run(["wineboot", "-i"], env=env, capture_output=True, timeout=600)
        subprocess.run(["wineserver", "-w"], env=env, timeout=600)
        folder = os.path.join(prefix, "drive_c", "Program Files", "xwdflt")
        with zipfile.ZipFile(archive) as z:
            z.extractall(folder)
        top = os.listdir(folder)
        self.assertEqual(len(top), 1, top)
        tool = os.path.join(folder, top[0], "bin", "xwdtool.exe")
        self.assertEqual(sorted(os.listdir(os.path.dirname(tool))), ["xwdflt.dll", "xwdtool.exe", "zelkorn.dll"])
        out = os.path.join(work, "out.ppm")
        with open(os.path.join(work, "err.txt"), "wb") as err:
            status = subprocess.run(["wine", tool, "convert", corpus(SAMPLE + ".xwd"), out], env=env, stderr=err,
                                    stdout=subprocess.DEVNULL, cwd=work, timeout=600).returncode
        subprocess.run(["wineserver", "-k"], env=env)
        self.assertEqual(status, 0, open(os.path.join(work, "err.txt")).read())
        self.assertEqual(read_ppm(out), read_ppm(corpus("ref_%s.ppm" % SAMPLE)))


if __name__ == "__main__":
    tool_harness.main()
