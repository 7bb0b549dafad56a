"""The module's folders are floors, and its includes run down them: a file
includes files of its own folder or of a folder below, never above, and no
two files include each other, directly or round about. The order is the one
docs/architecture.md draws (its "Inside the module" block lists the
folders from the roof down)."""
import os
import re
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
MODULE = os.path.join(ROOT, "module")
PAGE = os.path.join(ROOT, "docs", "architecture.md")

# From the ground up: the kernel's interface, the module's records, the
# format, the reader's three parts, the writer, and the entries on top.
FLOORS = ["kernel", "records", "xwd", "reader/convert", "reader/merge", "reader/drive", "writer", "entry"]


def module_files():
    found = []
    for directory, _, names in os.walk(MODULE):
        found += [os.path.join(directory, n) for n in names if n.endswith((".h", ".cpp"))]
    return sorted(found)


def folder_of(path):
    return os.path.relpath(os.path.dirname(path), MODULE).replace(os.sep, "/")


def includes_of(path):
    """The module files `path` includes (by quoted, relative names)."""
    text = open(path, encoding="utf-8").read()
    out = []
    for name in re.findall(r'^\s*#\s*include\s+"([^"]+)"', text, re.M):
        target = os.path.normpath(os.path.join(os.path.dirname(path), name))
        if target.startswith(MODULE + os.sep):
            out.append(target)
    return out


class ModuleLayersTest(unittest.TestCase):
    def test_every_folder_is_a_floor(self):
        folders = {folder_of(f) for f in module_files()}
        self.assertEqual(sorted(folders - set(FLOORS)), [], "folders of the module on no floor")
        self.assertEqual(sorted(set(FLOORS) - folders), [], "floors without a folder")

    def test_includes_run_down(self):
        against = []
        for f in module_files():
            for target in includes_of(f):
                self.assertTrue(os.path.exists(target), "%s includes %s, not in the tree" % (f, target))
                if FLOORS.index(folder_of(target)) > FLOORS.index(folder_of(f)):
                    against.append("%s -> %s" % (os.path.relpath(f, MODULE), os.path.relpath(target, MODULE)))
        self.assertEqual(against, [], "includes that reach a floor above")

    def test_no_file_includes_itself_round_about(self):
        graph = {f: includes_of(f) for f in module_files()}
        state, cycles = {}, []

        def visit(f, path):
            state[f] = "open"
            for t in graph.get(f, []):
                if state.get(t) == "open":
                    cycles.append(" -> ".join(os.path.relpath(p, MODULE) for p in path[path.index(t):] + [t]))
                elif t not in state:
                    visit(t, path + [t])
            state[f] = "done"

        for f in graph:
            if f not in state:
                visit(f, [f])
        self.assertEqual(cycles, [], "files that include each other")

    def test_the_page_draws_the_floors(self):
        page = open(PAGE, encoding="utf-8").read()
        block = page.split("## Inside the module", 1)[1].split("```", 2)[1]
        drawn = re.findall(r"^\s*module/(\S+?)/\s", block, re.M)
        self.assertEqual(drawn, list(reversed(FLOORS)), "the page lists the folders from the roof down")


if __name__ == "__main__":
    unittest.main()
