#!/usr/bin/env python3
"""The folder-layer check (scripts/check-folder-layers.py) on small trees written for each case."""
import importlib.machinery
import os
import subprocess
import sys
import tempfile
import types
import unittest

sys.dont_write_bytecode = True  # loading the check leaves no cache beside it in scripts/
SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts",
                      "check-folder-layers.py")
# The checker's file name holds dashes, so it is loaded from its path rather than imported.
_loader = importlib.machinery.SourceFileLoader("check_folder_layers", SCRIPT)
layers = types.ModuleType(_loader.name)
_loader.exec_module(layers)


def includes(*names):
    return "".join(f'#include "{n}"\n' for n in names)


# (case, files of the top folder "top" with their text, circles the check finds)
CASES = [
    ("folders in floors have no circle",
     {"a/A.cpp": includes("B.h"), "b/B.h": includes("C.h"), "c/C.h": ""},
     []),
    ("two folders that include each other",
     {"a/A.h": includes("B.h"), "b/B.cpp": includes("A.h"), "b/B.h": ""},
     [["a", "b"]]),
    ("three folders round about, and one that only includes them",
     {"a/A.cpp": includes("B.h"), "b/B.h": includes("C.h"), "c/C.cpp": includes("A.h"),
      "a/A.h": "", "c/C.h": "", "d/D.cpp": includes("A.h")},
     [["a", "b", "c"]]),
    ("a subsystem's windows stand above its models",
     {"a/A.h": "", "a/windows/W.cpp": includes("B.h"), "b/B.cpp": includes("A.h"), "b/B.h": ""},
     []),
    ("a windows folder with its subfolders is one folder of its own",
     {"a/A.h": "", "a/windows/W.h": includes("B.h"), "a/windows/sub/S.h": "",
      "b/B.h": includes("S.h")},
     [["a/windows", "b"]]),
    ("an include that finds no file of the tree is left out",
     {"a/A.cpp": includes("Missing.h", "b/Gone.h") + "#include <QString>\n",
      "b/B.cpp": includes("A.h"), "a/A.h": ""},
     []),
    ("an include finds the file next to the including file first",
     {"a/A.h": includes("B.h"), "b/B.h": "", "b/sub/S.cpp": includes("../../a/A.h")},
     [["a", "b"]]),
    ("a header of the including file's own folder comes before those of other folders",
     {"a/include/Same.h": "", "a/src/A.cpp": includes("Same.h"), "a/A.h": "", "b/Same.h": "",
      "b/B.cpp": includes("A.h")},
     []),
    ("an include by path finds the header whose path ends with it",
     {"a/A.cpp": includes("lib/X.h"), "b/include/lib/X.h": includes("A.h"), "a/A.h": "",
      "c/include/other/X.h": ""},
     [["a", "b"]]),
]


class SmallTrees(unittest.TestCase):
    def write(self, files):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        root = folder.name
        for path, text in files.items():
            full = os.path.join(root, "top", path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w") as f:
                f.write(text)
        return root

    def check(self, root):
        return subprocess.run([sys.executable, SCRIPT, root, "top"], capture_output=True, text=True)

    def test_each_case_finds_its_circles(self):
        for case, files, circles in CASES:
            with self.subTest(case):
                tree = layers.Tree(os.path.join(self.write(files), "top"))
                self.assertEqual(tree.circles(), circles)
                self.assertEqual(tree.unplaced, [])

    def test_a_circle_is_printed_with_an_include_of_each_arrow_and_fails(self):
        run = self.check(self.write({"a/A.h": includes("B.h"), "b/B.cpp": includes("A.h"),
                                     "b/B.h": ""}))
        self.assertEqual(run.returncode, 1)
        self.assertIn("top/: circle of 2 folders: a, b", run.stdout)
        self.assertIn("a -> b (1 includes), e.g. a/A.h includes b/B.h", run.stdout)
        self.assertIn("b -> a (1 includes), e.g. b/B.cpp includes a/A.h", run.stdout)

    def test_a_tree_in_floors_passes(self):
        run = self.check(self.write({"a/A.cpp": includes("B.h"), "b/B.h": ""}))
        self.assertEqual(run.returncode, 0, run.stdout)
        self.assertIn("top/: 2 files; no folder includes one that includes it back", run.stdout)

    def test_a_name_found_in_several_other_folders_is_reported_and_fails(self):
        root = self.write({"a/A.cpp": includes("X.h"), "b/X.h": "", "c/X.h": ""})
        self.assertEqual(layers.Tree(os.path.join(root, "top")).unplaced,
                         [("a/A.cpp includes X.h", ["b", "c"])])
        run = self.check(root)
        self.assertEqual(run.returncode, 1)
        self.assertIn("a/A.cpp includes X.h, found in several folders (b, c)", run.stdout)

    def test_a_top_folder_that_does_not_exist_is_a_usage_error(self):
        run = self.check(self.write({}))
        self.assertEqual(run.returncode, 2)
        self.assertIn("no folder top", run.stderr)


if __name__ == "__main__":
    unittest.main()
