"""Every name docs/architecture.md gives in backticks exists in the tree: a
path (with a slash, or a file name with its extension) is a file or folder
of the repository, and any other name (a routine, type, member or keyword)
is a word of its sources. Fenced blocks are drawings and are not checked."""
import os
import re
import sys
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PAGE = os.path.join(ROOT, "docs", "architecture.md")
SOURCE_DIRS = ["module", "host", "tools", "tests", "fuzz", "bench", "web"]
SOURCE_EXTENSIONS = (".cpp", ".h", ".c", ".py", ".def", ".js")


def inline_names(text):
    """The backticked spans of `text` outside fenced blocks."""
    outside = re.sub(r"^```.*?^```", "", text, flags=re.S | re.M)
    return sorted(set(re.findall(r"`([^`\n]+)`", outside)))


def tree_files():
    found = []
    for top in SOURCE_DIRS + ["docs", "scripts"]:
        for directory, dirs, names in os.walk(os.path.join(ROOT, top)):
            dirs[:] = [d for d in dirs if d != "corpus"]
            found += [os.path.join(directory, n) for n in names]
    return found


class ArchitectureNamesTest(unittest.TestCase):
    def test_every_name_exists(self):
        files = tree_files()
        basenames = {os.path.basename(f) for f in files}
        words = set()
        for f in files:
            if f.endswith(SOURCE_EXTENSIONS):
                with open(f, encoding="utf-8", errors="replace") as source:
                    words.update(re.findall(r"[A-Za-z_][A-Za-z0-9_]*", source.read()))
        names = inline_names(open(PAGE, encoding="utf-8").read())
        self.assertGreater(len(names), 20, "the page names the code it describes")
        missing = []
        for name in names:
            if "/" in name:
                if not os.path.exists(os.path.join(ROOT, name.rstrip("/"))):
                    missing.append(name)
            elif re.fullmatch(r"[\w.-]+\.(h|cpp|c|py|md|def|sh|txt)", name):
                if name not in basenames:
                    missing.append(name)
            elif re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", name):
                if name not in words:
                    missing.append(name)
            else:
                missing.append(name + " (not a name: write it without backticks)")
        self.assertEqual(missing, [], "names on the page that the tree does not have")


if __name__ == "__main__":
    unittest.main()
