"""The packages `make package` writes: the Debian package (i386, stripped,
Depends from the libraries the binaries link, installable, no lintian error,
its tool converting a dump from the unpacked tree), the native ones
(xwdflt, libxwdflt1 and libxwdflt-dev: Debian's split, installable on a
system of the native architecture alone with nothing installed, lintian
clean, the tool converting, a program built with pkg-config against the
-dev package) and the Windows zip (unpacked into a new wine prefix, run
from there).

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


NATIVE_ARCH = subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True).stdout.strip() \
    if have("dpkg") else ""
MULTIARCH = subprocess.run(["dpkg-architecture", "-qDEB_HOST_MULTIARCH"], capture_output=True, text=True).stdout.strip() \
    if have("dpkg-architecture") else ""
NATIVE_FILES = {
    "xwdflt": {"usr/bin/xwdtool", "usr/share/man/man1/xwdtool.1.gz", "usr/share/thumbnailers/xwdtool.thumbnailer",
               "usr/share/mime/packages/xwdflt.xml"},
    "libxwdflt1": {"usr/lib/%s/libxwdflt.so.1" % MULTIARCH, "usr/lib/%s/libxwdflt.so.1.0.0" % MULTIARCH},
    "libxwdflt-dev": {"usr/include/xwdflt.h", "usr/lib/%s/libxwdflt.so" % MULTIARCH,
                      "usr/lib/%s/pkgconfig/xwdflt.pc" % MULTIARCH},
    "xwdflt-gdk-pixbuf": {"usr/lib/%s/gdk-pixbuf-2.0/2.10.0/loaders/libpixbufloader-xwd.so" % MULTIARCH,
                          "usr/share/thumbnailers/gdk-pixbuf-xwd.thumbnailer"},
    "xwdflt-qt5-imageformats": {"usr/lib/%s/qt5/plugins/imageformats/libqxwd.so" % MULTIARCH},
    "xwdflt-qt6-imageformats": {"usr/lib/%s/qt6/plugins/imageformats/libqxwd.so" % MULTIARCH},
    "python3-xwdflt": {"usr/lib/python3/dist-packages/xwdflt/%s.py" % m
                       for m in ("__init__", "_installed", "_library", "pillow")},
}
# The desktop's readers: each over the library of the same version.
DESKTOP_PACKAGES = ["xwdflt-gdk-pixbuf", "xwdflt-qt5-imageformats", "xwdflt-qt6-imageformats", "python3-xwdflt"]


def control_fields(deb):
    out = subprocess.run(["dpkg-deb", "--field", deb], capture_output=True, text=True, check=True).stdout
    return dict(re.findall(r"^([A-Za-z-]+): (.*)$", out, re.M))


def package_files(deb):
    listing = subprocess.run(["dpkg-deb", "--fsys-tarfile", deb], capture_output=True, check=True).stdout
    names = subprocess.run(["tar", "-t"], input=listing, capture_output=True, check=True).stdout.decode()
    return {n[2:] for n in names.split() if not n.endswith("/")}


def apt_simulate(debs, work):
    """apt-get -s install of `debs` on a system of the native architecture
    alone (no foreign one added) with no package installed."""
    state = os.path.join(work, "apt-state")
    os.makedirs(os.path.join(state, "lists", "partial"), exist_ok=True)
    status = os.path.join(state, "status")
    open(status, "w").close()
    return subprocess.run(["apt-get", "-s", "-o", "Dir::State::status=" + status, "-o",
                           "APT::Architectures=" + NATIVE_ARCH, "install"] + debs, capture_output=True, text=True)


class NativePackagesTest(TimedTestCase):
    @classmethod
    def setUpClass(cls):
        if not have("dpkg-deb"):
            raise unittest.SkipTest("dpkg-deb is not on this machine")
        cls.debs = {name: one("%s_*_%s.deb" % (name, NATIVE_ARCH)) for name in NATIVE_FILES}

    def test_control_and_contents(self):
        version = control_fields(self.debs["libxwdflt1"])["Version"]
        for name, deb in self.debs.items():
            with self.subTest(package=name):
                fields = control_fields(deb)
                self.assertEqual((fields["Package"], fields["Architecture"]), (name, NATIVE_ARCH))
                self.assertNotIn("Homepage", fields)
                docs = {"usr/share/doc/%s/copyright" % name, "usr/share/doc/%s/changelog.gz" % name}
                self.assertEqual(package_files(deb), NATIVE_FILES[name] | docs)
        tool = control_fields(self.debs["xwdflt"])["Depends"]
        for library in ["libxwdflt1 (= %s)" % version, "libc6", "libspng0", "zlib1g", "libzstd1"]:
            self.assertIn(library, tool)
        self.assertIn("libxwdflt1 (= %s)" % version, control_fields(self.debs["libxwdflt-dev"])["Depends"])
        for name in DESKTOP_PACKAGES:
            self.assertIn("libxwdflt1 (= %s)" % version, control_fields(self.debs[name])["Depends"], name)
        self.assertIn("libgdk-pixbuf-2.0-0", control_fields(self.debs["xwdflt-gdk-pixbuf"])["Depends"])
        self.assertIn("libqt5gui5", control_fields(self.debs["xwdflt-qt5-imageformats"])["Depends"])
        self.assertIn("libqt6gui6", control_fields(self.debs["xwdflt-qt6-imageformats"])["Depends"])
        control = subprocess.run(["dpkg-deb", "--ctrl-tarfile", self.debs["libxwdflt1"]], capture_output=True,
                                 check=True).stdout
        members = subprocess.run(["tar", "-t"], input=control, capture_output=True, check=True).stdout.decode()
        self.assertEqual(sorted(m[2:] for m in members.split() if m != "./"),
                         ["control", "md5sums", "shlibs", "triggers"], "an ldconfig trigger, no maintainer script")

    def test_unpacked_tool_converts_and_is_stripped(self):
        root = scratch("package_native")
        for deb in self.debs.values():
            subprocess.run(["dpkg-deb", "-x", deb, root], check=True)
        libdir = os.path.join(root, "usr", "lib", MULTIARCH)
        binaries = ["usr/bin/xwdtool"] + sorted(f for name in ("libxwdflt1",) + tuple(DESKTOP_PACKAGES)
                                                for f in NATIVE_FILES[name] if f.endswith(".so") or ".so." in f)
        for binary in [b for b in binaries if not os.path.islink(os.path.join(root, b))]:
            sections = subprocess.run(["readelf", "-S", os.path.join(root, binary)], capture_output=True,
                                      text=True, check=True).stdout
            for section in (".debug_info", ".symtab", ".comment"):
                self.assertNotIn(section, sections, binary)
            dynamic = subprocess.run(["readelf", "-d", os.path.join(root, binary)], capture_output=True,
                                     text=True, check=True).stdout
            self.assertIn("BIND_NOW", dynamic, binary)
            self.assertNotIn("RUNPATH", dynamic, binary)
        out = os.path.join(root, "out.ppm")
        env = dict(os.environ, LD_LIBRARY_PATH=libdir)
        res = subprocess.run([os.path.join(root, "usr/bin/xwdtool"), "convert", corpus(SAMPLE + ".xwd"), out],
                             capture_output=True, env=env)
        self.assertEqual((res.returncode, res.stderr), (0, b""))
        self.assertEqual(read_ppm(out), read_ppm(corpus("ref_%s.ppm" % SAMPLE)))

        # A program built with pkg-config against the -dev package.
        pc = subprocess.run(["pkg-config", "--cflags", "--libs", "xwdflt"], capture_output=True, text=True,
                            env=dict(os.environ, PKG_CONFIG_LIBDIR=os.path.join(libdir, "pkgconfig"),
                                     PKG_CONFIG_SYSROOT_DIR=root))
        self.assertEqual(pc.returncode, 0, pc.stderr)
        self.assertIn("-lxwdflt", pc.stdout)
        program = os.path.join(root, "api_check")
        source = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "library", "api_check.c")
        cc = subprocess.run(["cc", "-std=c11", "-Wall", "-Werror", source, "-o", program] + pc.stdout.split(),
                            capture_output=True, text=True)
        self.assertEqual(cc.returncode, 0, cc.stderr)
        res = subprocess.run([program, corpus(SAMPLE + ".xwd"), root], capture_output=True, text=True, env=env)
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        self.assertRegex(res.stdout, r"(?m)^\d+ passed, 0 failed$")

        # The Python package finds the library of its sibling package where
        # that installs it.
        probe = "import xwdflt, sys; f = xwdflt.open(sys.argv[1]); print(xwdflt._library.lib._name, *f.size)"
        res = subprocess.run(["/usr/bin/python3", "-c", probe, corpus(SAMPLE + ".xwd")], capture_output=True, text=True,
                             env=dict(os.environ, PYTHONPATH=os.path.join(root, "usr/lib/python3/dist-packages")))
        want = read_ppm(corpus("ref_%s.ppm" % SAMPLE))
        self.assertEqual(res.stdout.split(), [os.path.join(libdir, "libxwdflt.so.1"), str(want[0]), str(want[1])],
                         res.stderr)

    @unittest.skipUnless(have("apt-get"), "apt-get is not on this machine")
    def test_apt_installs_them_on_an_empty_native_system(self):
        work = scratch("package_apt")
        res = apt_simulate(list(self.debs.values()), work)
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        for name in self.debs:
            self.assertRegex(res.stdout, r"(?m)^Inst %s " % re.escape(name))
        # The i386 package cannot go there: the reason these exist.
        i386 = apt_simulate([one("xwdflt_*_i386.deb")], work)
        self.assertNotEqual(i386.returncode, 0, i386.stdout)

    @unittest.skipUnless(have("lintian"), "lintian is not on this machine")
    def test_lintian_finds_nothing(self):
        res = subprocess.run(["lintian", "--allow-root"] + list(self.debs.values()), capture_output=True, text=True)
        tags = re.findall(r"^([EWIPXO]): ([^:]+): (\S+)", res.stdout, re.M)
        self.assertEqual([t for t in tags if t[0] in "EW"], [], res.stdout)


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
        with open(os.path.join(work, "err.txt")) as err:
            self.assertEqual(status, 0, err.read())
        self.assertEqual(read_ppm(out), read_ppm(corpus("ref_%s.ppm" % SAMPLE)))


if __name__ == "__main__":
    tool_harness.main()
