"""The tool's folders are wings, and its includes run down them: a file of a
wing includes files of its own wing or of a wing below, never above; only
xwd/ includes the module's and the kernel's headers; no file lies outside a
wing. docs/architecture.md draws the wings in this order (its "Inside the
tool" block lists them from the top down), and each routine, type and file
the drawing gives a wing is in that wing. The tool's errors are values:
nothing in it throws. Its platform's differences are behind io/platform.h:
only io/platform.cpp and xwd/filter_module.cpp (which binds the module the
two ways the two builds do) test for Windows."""
import os
import re
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TOOL = os.path.join(ROOT, "tools", "xwdtool")
PAGE = os.path.join(ROOT, "docs", "architecture.md")

# From the ground up.
WINGS = ["picture", "io", "formats", "xwd", "commands"]
HOST_HEADERS = ("module/", "host/")
PLATFORM_TESTS = ["io/platform.cpp", "xwd/filter_module.cpp"]


def tool_files():
    found = []
    for directory, _, names in os.walk(TOOL):
        found += [os.path.join(directory, n) for n in names if n.endswith((".h", ".cpp", ".c"))]
    return sorted(found)


def wing_of(path):
    return os.path.relpath(os.path.dirname(path), TOOL).replace(os.sep, "/")


def quoted_includes(path):
    text = open(path, encoding="utf-8").read()
    return re.findall(r'^\s*#\s*include\s+"([^"]+)"', text, re.M)


class ToolWingsTest(unittest.TestCase):
    def test_every_file_is_in_a_wing(self):
        outside = [os.path.relpath(f, TOOL) for f in tool_files() if wing_of(f) not in WINGS]
        self.assertEqual(outside, [], "tool files in no wing")
        self.assertEqual(sorted(set(WINGS) - {wing_of(f) for f in tool_files()}), [], "wings without files")

    def test_includes_run_down(self):
        against, missing = [], []
        for f in tool_files():
            wing = wing_of(f)
            for name in quoted_includes(f):
                top = name.split("/")[0]
                if name.startswith(HOST_HEADERS):
                    if wing != "xwd":
                        against.append("%s -> %s (only xwd/ includes the module's headers)" % (
                            os.path.relpath(f, TOOL), name))
                    continue
                if top not in WINGS:
                    missing.append("%s -> %s" % (os.path.relpath(f, TOOL), name))
                    continue
                if not os.path.exists(os.path.join(TOOL, name)):
                    missing.append("%s -> %s" % (os.path.relpath(f, TOOL), name))
                if WINGS.index(top) > WINGS.index(wing):
                    against.append("%s -> %s" % (os.path.relpath(f, TOOL), name))
        self.assertEqual(missing, [], "includes that name no file of a wing")
        self.assertEqual(against, [], "includes that reach a wing above")

    def test_nothing_throws(self):
        throwing = []
        for f in tool_files():
            text = re.sub(r"//.*", "", open(f, encoding="utf-8").read())
            if re.search(r"\bthrow\b", text):
                throwing.append(os.path.relpath(f, TOOL))
        self.assertEqual(throwing, [], "tool files that throw")

    def test_platform_tests_in_one_place(self):
        testing = [os.path.relpath(f, TOOL).replace(os.sep, "/") for f in tool_files()
                   if re.search(r"\b_WIN32\b", open(f, encoding="utf-8").read())]
        self.assertEqual(sorted(set(testing) - set(PLATFORM_TESTS)), [], "files that test for Windows")

    def test_the_page_draws_the_wings(self):
        page = open(PAGE, encoding="utf-8").read()
        block = page.split("## Inside the tool", 1)[1].split("```", 2)[1]
        drawn = re.findall(r"^\s*tools/xwdtool/(\w+)/\s", block, re.M)
        self.assertEqual(drawn, list(reversed(WINGS)), "the page lists the wings from the top down")


    def test_the_drawing_puts_each_name_in_its_wing(self):
        page = open(PAGE, encoding="utf-8").read()
        block = page.split("## Inside the tool", 1)[1].split("```", 2)[1]
        wing, placed, misplaced = None, 0, []
        for line in block.splitlines():
            m = re.match(r"\s*tools/xwdtool/(\w+)/\s+(.*)", line)
            if m:
                wing, text = m.group(1), m.group(2)
            else:
                text = line
            if wing is None:
                continue
            directory = os.path.join(TOOL, wing)
            names = os.listdir(directory)
            words = set()
            for n in names:
                words.update(re.findall(r"[A-Za-z_][A-Za-z0-9_]*", open(os.path.join(directory, n),
                                                                          encoding="utf-8").read()))
            for token in re.findall(r"[A-Za-z_][A-Za-z0-9_]*(?:\.(?:h|cpp))?", text):
                # a routine, type or file, not a word of the prose
                if not ("." in token or "_" in token or re.search(r"[A-Z0-9]", token[1:])):
                    continue
                placed += 1
                if token not in (names if "." in token else words):
                    misplaced.append("%s in %s/" % (token, wing))
        self.assertGreater(placed, 30, "the drawing names what each wing holds")
        self.assertEqual(misplaced, [], "names the drawing puts in a wing that does not hold them")


if __name__ == "__main__":
    unittest.main()
