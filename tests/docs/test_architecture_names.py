"""Every name docs/architecture.md gives in backticks exists in the tree: a
path (with a slash, or a file name with its extension) is a file or folder
of the repository, and any other name (a routine, type, member or keyword)
is a word of its sources. Fenced blocks are drawings and are not checked
for that. Where the page says where a name lives, it lives there: a name
followed by its file in parentheses (`Name` (`file.h`)), the names after a
file and a colon (`file.h`: `A`, `B`), and the names the drawing of the
module's folders gives each folder."""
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


CODE_NAME = re.compile(r"[A-Za-z_][A-Za-z0-9_]*(?:\.(?:h|cpp|def))?")


def is_code_name(token):
    """A routine, type or file of the drawing, not a word of its prose."""
    return "." in token or "_" in token or re.search(r"[A-Z0-9]", token[1:]) is not None


def file_words(paths):
    words = set()
    for f in paths:
        with open(f, encoding="utf-8", errors="replace") as source:
            words.update(re.findall(r"[A-Za-z_][A-Za-z0-9_]*", source.read()))
    return words


def files_named(name, files):
    """The files `name` stands for: a path of the tree, or every file of that name."""
    if "/" in name:
        path = os.path.join(ROOT, name)
        return [path] if os.path.isfile(path) else []
    return [f for f in files if os.path.basename(f) == name]


class ArchitecturePlacesTest(unittest.TestCase):
    def setUp(self):
        with open(PAGE, encoding="utf-8") as page:
            self.page = page.read()
        self.files = tree_files()

    def test_the_module_drawing_puts_each_name_in_its_folder(self):
        block = self.page.split("## Inside the module", 1)[1].split("```", 2)[1]
        folder, placed, misplaced = None, 0, []
        for line in block.splitlines():
            m = re.match(r"\s*(module/\S+/)\s+(.*)", line)
            if m:
                folder, text = m.group(1), m.group(2)
            else:
                text = line
            if folder is None:
                continue
            directory = os.path.join(ROOT, folder)
            names = os.listdir(directory)
            words = file_words(os.path.join(directory, n) for n in names if n.endswith(SOURCE_EXTENSIONS))
            for token in CODE_NAME.findall(text):
                if not is_code_name(token):
                    continue
                placed += 1
                if "." in token and token not in names or "." not in token and token not in words:
                    misplaced.append("%s in %s" % (token, folder))
        self.assertGreater(placed, 30, "the drawing names what each folder holds")
        self.assertEqual(misplaced, [], "names the drawing puts in a folder that does not hold them")

    def test_names_live_in_the_files_the_page_gives(self):
        prose = re.sub(r"^```.*?^```", "", self.page, flags=re.S | re.M)
        prose = re.sub(r"\s+", " ", prose)
        claims = []
        # `Name` (`file`
        for name, where in re.findall(r"`([A-Za-z_]\w*)` \(`([\w./-]+\.(?:h|cpp|c|py))`", prose):
            claims.append((name, where))
        # `file`: `A`, `B` and `C` ... up to the closing parenthesis or semicolon
        for where, names in re.findall(r"`([\w./-]+\.(?:h|cpp|c|py))`: ([^();]*)", prose):
            claims += [(name, where) for name in re.findall(r"`([A-Za-z_]\w*)`", names)]
        self.assertGreater(len(claims), 5, "the page says where names live")
        wrong = []
        for name, where in claims:
            paths = files_named(where, self.files)
            if not paths or name not in file_words(paths):
                wrong.append("%s in %s" % (name, where))
        self.assertEqual(wrong, [], "names the page places in a file that does not hold them")


if __name__ == "__main__":
    unittest.main()
