#!/usr/bin/python3
"""scripts/demo.sh without XWDTOOL builds what the gallery needs and keeps
quiet: it configures $BUILD/linux, builds only the tool, the module and the
kernel stand-in with $JOBS jobs, sends the build's output to a log, and prints
a few lines; when the build fails it names the log and writes no page.

cmake is replaced on PATH by a script that records its arguments and prints
a build's worth of lines; the tool it "builds" is the real one, linked into
the temporary build tree."""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.abspath(os.path.join(HERE, "..", ".."))
TOOL = ""

FAKE_CMAKE = """#!/bin/sh
echo "$*" >> "$CMAKE_CALLS"
i=0
while [ $i -lt 150 ]; do
  echo "[ $i%] Building CXX object noise_$i.cpp.o"
  echo "warning: noise $i" >&2
  i=$((i + 1))
done
case "$*" in
  *--build*) [ -z "$CMAKE_FAILS" ] || { echo "noise.cpp:1:1: error: the build broke" >&2; exit 1; } ;;
esac
exit 0
"""


class DemoScriptTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="demo_script_")
        self.addCleanup(shutil.rmtree, self.work, True)
        bin_dir = os.path.join(self.work, "bin")
        os.makedirs(bin_dir)
        with open(os.path.join(bin_dir, "cmake"), "w") as f:
            f.write(FAKE_CMAKE)
        os.chmod(os.path.join(bin_dir, "cmake"), 0o755)
        self.build = os.path.join(self.work, "build")
        os.makedirs(os.path.join(self.build, "linux"))
        os.symlink(TOOL, os.path.join(self.build, "linux", "xwdtool"))
        self.calls = os.path.join(self.work, "calls")
        self.out = os.path.join(self.work, "gallery")
        self.env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ["PATH"], BUILD=self.build, JOBS="2",
                        CMAKE_CALLS=self.calls, CMAKE_FAILS="")
        self.env.pop("XWDTOOL", None)
        self.env.pop("XWDPAGE", None)

    def demo(self, **env):
        return subprocess.run(["sh", os.path.join(REPO, "scripts", "demo.sh"), self.out],
                              env=dict(self.env, **env), capture_output=True, timeout=300, text=True)

    def test_builds_the_tool_module_and_kernel_quietly(self):
        res = self.demo()
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        lines = res.stdout.splitlines()
        self.assertLessEqual(len(lines), 5, res.stdout)
        self.assertTrue(all(line.startswith("demo: ") for line in lines), res.stdout)
        self.assertNotIn("noise", res.stdout + res.stderr)
        with open(os.path.join(self.build, "demo-build.log")) as f:
            log = f.read()
        self.assertIn("Building CXX object noise_149", log)
        self.assertIn("warning: noise 149", log)
        with open(self.calls) as f:
            calls = f.read().splitlines()
        self.assertEqual(calls, [
            "-S %s -B %s/linux -DCMAKE_BUILD_TYPE=RelWithDebInfo" % (REPO, self.build),
            "--build %s/linux -j2 --target xwdtool xwdflt zelkorn" % self.build,
            "-S %s -B %s/web -DCMAKE_TOOLCHAIN_FILE=%s/cmake/wasm32-wasi.cmake -DCMAKE_BUILD_TYPE=Release"
            % (REPO, self.build, REPO),
            "--build %s/web -j2" % self.build])
        self.assertTrue(os.path.isfile(os.path.join(self.out, "index.html")))
        self.assertTrue(lines[-1].startswith("demo: file:///"), lines[-1])

    def test_a_failed_build_names_its_log_and_writes_no_page(self):
        res = self.demo(CMAKE_FAILS="1")
        self.assertNotEqual(res.returncode, 0)
        log = os.path.join(self.build, "demo-build.log")
        self.assertIn("demo: the build failed; its output is in %s" % log, res.stderr)
        self.assertIn("error: the build broke", res.stderr)
        self.assertLessEqual(len(res.stdout.splitlines()), 1, res.stdout)
        self.assertNotIn("Building CXX object", res.stdout + res.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.out, "index.html")))

    def test_a_given_tool_builds_nothing(self):
        res = self.demo(XWDTOOL=TOOL)
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        self.assertFalse(os.path.exists(self.calls))
        self.assertFalse(any("building" in line for line in res.stdout.splitlines()), res.stdout)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    args, rest = parser.parse_known_args()
    TOOL = os.path.abspath(args.tool)
    unittest.main(argv=[sys.argv[0]] + rest)
