#!/usr/bin/env python3
"""tools/folder_readmes.py on a small tree: which folders count, which are left out, the names
a folder README's table rows give as files, and the check's verdict."""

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


# A small tree: lib/ with its README, a moved header one folder up, a fuzzer folder with seeds,
# and the CMake file that makes the library.
TREE = {
    "CMakeLists.txt": "kvt_library(lib)\ntarget_link_libraries(kvt_lib PUBLIC kvt_base)\n",
    "shared.schema": "",
    "lib/descriptor.cc": "",
    "lib/descriptor.h": "",
    "lib/reflection_ops.cc": "",
    "lib/codec.h": "",
    "lib/codec.cc": "",
    "lib/fuzz/fuzzer.cc": "",
    "lib/fuzz/corpus/seed": "",
    "lib/internal.h": "",
    "other/tool.py": "",
}


def readme(rows, header="| files | holds |"):
    return "# `lib/`\n\n" + header + "\n|---|---|\n" + "".join(row + "\n" for row in rows)


class ReadmeNamesTest(unittest.TestCase):
    def test_each_kind_of_name_in_a_row(self):
        # (row, the names of it the check finds missing)
        cases = [
            ("| `descriptor` | a stem: descriptor.cc and descriptor.h |", []),
            ("| `descriptr` | a stem no file has |", ["descriptr"]),
            ("| `internal.h`, `codec.cc` | files with their suffix |", []),
            ("| `internal.cc` | a suffix the file has not |", ["internal.cc"]),
            ("| `reflection_*` | a glob |", []),
            ("| `visit_*` | a glob that matches nothing |", ["visit_*"]),
            ("| `codec.{h,cc}` | both files of a brace pair |", []),
            ("| `codec.{h,mm}` | a brace pair one of whose files is gone |", ["codec.mm"]),
            ("| `fuzz/` | a folder |", []),
            ("| `tests/` | a folder that is not there |", ["tests/"]),
            ("| `../shared.schema` | relative to the README's folder |", []),
            ("| `other/tool.py` | from the tree's root |", []),
            ("| `other/gone.py` | a path from the root that is not there |", ["other/gone.py"]),
            ("| `fuzz/` | its seeds in `corpus/`, named relative to the row's folder |", []),
            ("| `fuzz/` | its seeds in `seeds/` |", ["seeds/"]),
            ("| `codec` | its script `tool.py`, a path in prose |", ["tool.py"]),
            ("| `kvt_lib` (this folder) | a library of the build, not a file |", []),
            ("| `base` | a word of a target's name is no target |", ["base"]),
            ("| `descriptor` (`Descriptor`, `Pool::Find()`) | symbols in parentheses |", []),
            ("| `codec`: `Encode` writes, `Decode` reads | symbols in prose after a colon |", []),
            ("| `codec` with `CodecOptions` | what follows an item's first name is prose |", []),
            ("| `GET /fuzz/corpus` | a request, not a file |", []),
            ("| `build/lib/out.bin`, `.schema` files | build outputs and bare suffixes |", []),
        ]
        for row, expected in cases:
            with self.subTest(row=row), tempfile.TemporaryDirectory() as root:
                files = dict(TREE, **{"lib/README.md": readme([row])})
                WRITE_FILES(root, files)
                missing = [name for _, _, name in SCRIPT["missing_names"](root)]
                self.assertEqual(expected, missing)

    def test_only_file_and_folder_columns_give_bare_names(self):
        with tempfile.TemporaryDirectory() as root:
            WRITE_FILES(root, {"lib/codec.h": "", "lib/README.md": readme(
                ["| `codec` | `Codec` |", "| `Encoder` | `codec.h` |"],
                header="| topic | files |")})
            # `codec` and `Encoder` head the topic column, which names no files.
            self.assertEqual([("lib/README.md", 5, "Codec")], SCRIPT["missing_names"](root))

    def test_check_fails_on_a_row_naming_a_moved_file_until_it_points_to_it(self):
        with tempfile.TemporaryDirectory() as root:
            files = dict(code_files("lib", 10))
            files["lib/fuzz/make_seeds.py"] = ""
            files["lib/README.md"] = readme(
                ["| `file_0`, `file_1.cc` | two files |",
                 "| `fuzz/` | seeds by `fuzz/make_seeds.py` |"])
            WRITE_FILES(root, files)
            self.assertEqual(0, SCRIPT["main"](["--source-dir", root, "--check"]))
            os.renames(os.path.join(root, "lib", "fuzz"),
                       os.path.join(root, "lib", "indoor", "fuzz"))
            self.assertEqual(1, SCRIPT["main"](["--source-dir", root, "--check"]))
            self.assertEqual([("lib/README.md", 6, "fuzz/"),
                              ("lib/README.md", 6, "fuzz/make_seeds.py")],
                             SCRIPT["missing_names"](root))
            WRITE_FILES(root, {"lib/README.md": readme(
                ["| `file_0`, `file_1.cc` | two files |",
                 "| `indoor/fuzz/` | seeds by `indoor/fuzz/make_seeds.py` |"])})
            self.assertEqual(0, SCRIPT["main"](["--source-dir", root, "--check"]))


if __name__ == "__main__":
    unittest.main(testRunner=unittest.TextTestRunner(stream=sys.stdout))
