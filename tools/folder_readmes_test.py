#!/usr/bin/env python3
"""tools/folder_readmes.py on a small tree: which folders count, which are left out, and the
check's verdict."""

import os
import runpy
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = runpy.run_path(os.path.join(HERE, "folder_readmes.py"), run_name="folder_readmes")
WRITE_FILES = runpy.run_path(os.path.join(HERE, "test_files.py"))["write_files"]


def code_files(folder, count, suffix=".cc"):
    return {f"{folder}/file_{i}{suffix}": "" for i in range(count)}


class FolderReadmesTest(unittest.TestCase):
    def test_counts_code_files_only_and_leaves_out_build_and_hidden_folders(self):
        with tempfile.TemporaryDirectory() as root:
            files = {}
            files.update(code_files("lib", 6))
            files.update(code_files("lib", 4, ".glsl"))
            files.update(code_files("lib", 5, ".png"))      # not code: lib has 10
            files.update(code_files("small", 9))
            files.update(code_files("Vector/buildings", 10))  # named like a build folder
            files.update(code_files("build", 20))
            files.update(code_files("build-thread", 20))
            files.update(code_files(".git", 20))
            WRITE_FILES(root, files)
            found = SCRIPT["folders_needing_readmes"](root)
            self.assertEqual([(10, False, "Vector/buildings"), (10, False, "lib")], found)

    def test_check_fails_until_each_large_folder_has_its_readme(self):
        with tempfile.TemporaryDirectory() as root:
            WRITE_FILES(root, code_files("lib", 12))
            self.assertEqual(1, SCRIPT["main"](["--source-dir", root, "--check"]))
            WRITE_FILES(root, {"lib/README.md": "# lib\n"})
            self.assertEqual(0, SCRIPT["main"](["--source-dir", root, "--check"]))


if __name__ == "__main__":
    unittest.main(testRunner=unittest.TextTestRunner(stream=sys.stdout))
