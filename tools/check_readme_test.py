#!/usr/bin/env python3
"""tools/check_readme.py on a small tree: a README that keeps its promises passes, and each way
of breaking one is reported."""

import os
import runpy
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = runpy.run_path(os.path.join(HERE, "check_readme.py"), run_name="check_readme")
WRITE_FILES = runpy.run_path(os.path.join(HERE, "test_files.py"))["write_files"]

GOOD = """# Kit

    make demo     # draws
    make test

A map in a dozen lines:

    auto view = KVTMapView::init();

See `docs/HOST.md` and ![map](docs/images/map.png); set `KVT_EXTRA_CA_FILE`.
CTest's `demo` test runs it; `make bench` measures.

## What the kit does not do

- No labels on GL.
- No shutdown.
"""


def tree(root, readme):
    files = {
        "README.md": readme,
        "Makefile": "demo: setup\n\t@true\ntest: build\nbench: setup\n",
        "docs/HOST.md": "",
        "docs/images/map.png": "",
        "kit/CMakeLists.txt": CHECK["MAP_BLOCK"],
        "tools/CMakeLists.txt": "add_test(NAME demo COMMAND x)\n",
        "kit/settings.cc": 'getenv("KVT_EXTRA_CA_FILE");\n',
    }
    WRITE_FILES(root, files)


class CheckReadme(unittest.TestCase):
    def test_kept_and_broken_promises(self):
        cases = [
            ("kept", GOOD, []),
            ("too long", GOOD + "line\n" * 150, ["more than 150"]),
            ("a command no test runs", GOOD.replace("    make test\n", "    make test\n    rm -rf /x\n"),
             ["'rm -rf /x' is run by no test"]),
            ("a make target that does not exist", GOOD.replace("`make bench`", "`make docs`"),
             ["`make docs` is no target"]),
            ("a missing page", GOOD.replace("docs/HOST.md", "docs/GUIDE.md"),
             ["names docs/GUIDE.md, which does not exist"]),
            ("a setting nothing reads", GOOD.replace("KVT_EXTRA_CA_FILE", "KVT_NO_SUCH"),
             ["names KVT_NO_SUCH, which no source reads"]),
            ("an unregistered test", GOOD.replace("`demo` test", "`pictures` test"),
             ["the test pictures, which is not registered"]),
            ("an item over two lines", GOOD.replace("- No shutdown.", "- No shutdown,\n  ever."),
             ["runs over one line: 'ever.'"]),
        ]
        for name, readme, expected in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                tree(root, readme)
                failures = CHECK["check"](root)
                self.assertEqual(len(failures), len(expected), failures)
                for failure, part in zip(failures, expected):
                    self.assertIn(part, failure)


if __name__ == "__main__":
    unittest.main(testRunner=unittest.TextTestRunner(stream=sys.stdout))
