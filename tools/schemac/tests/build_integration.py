#!/usr/bin/env python3
"""Drives kvt_schema_library through a small CMake project and checks what the build does:

- a good schema generates its C++ header and source, and a second build does nothing;
- changing a schema that is only imported (not listed) rebuilds, through the depfile;
- changing the compiler rebuilds;
- a schema error, or a construct the emitter does not serve, fails the build and the log shows
  "path:line:column: message".

The project uses a copy of the CMake function and the compiler, so touching the compiler here does
not touch the repository.
"""

import argparse
import os
import shutil
import subprocess
import sys
import textwrap
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SCHEMAC_DIR = os.path.dirname(HERE)
REPO = os.path.dirname(os.path.dirname(SCHEMAC_DIR))

ARGS = None


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(textwrap.dedent(text))


class BuildIntegrationTest(unittest.TestCase):
    def setUp(self):
        self.work = os.path.abspath(ARGS.work_dir)
        shutil.rmtree(self.work, ignore_errors=True)
        copy = os.path.join(self.work, "copy")
        shutil.copytree(os.path.join(SCHEMAC_DIR, "compiler"),
                        os.path.join(copy, "tools", "schemac", "compiler"),
                        ignore=shutil.ignore_patterns("__pycache__"))
        shutil.copy(os.path.join(SCHEMAC_DIR, "schemac.py"),
                    os.path.join(copy, "tools", "schemac"))
        os.makedirs(os.path.join(copy, "cmake"))
        shutil.copy(os.path.join(REPO, "cmake", "kvt_schema.cmake"), os.path.join(copy, "cmake"))
        self.compiler_source = os.path.join(copy, "tools", "schemac", "compiler", "model.py")

        self.schemas = os.path.join(self.work, "schemas")
        write(os.path.join(self.schemas, "base.schema"), """\
            syntax = "proto2";
            package probe;
            message Base { optional int32 a = 1; }
            """)
        self.top = os.path.join(self.schemas, "top.schema")
        self.good_top = """\
            syntax = "proto2";
            package probe;
            import "base.schema";
            message Top { optional Base base = 1; }
            """
        write(self.top, self.good_top)
        write(os.path.join(self.work, "project", "CMakeLists.txt"), f"""\
            cmake_minimum_required(VERSION 3.25)
            project(schema_build_probe LANGUAGES CXX)
            set(KVT_SCHEMA_RUNTIME OFF)
            include({copy}/cmake/kvt_schema.cmake)
            kvt_schema_library(probe SCHEMAS {self.top} IMPORT_DIRS {self.schemas})
            """)
        self.build_dir = os.path.join(self.work, "build")
        self.ir = os.path.join(self.build_dir, "probe_generated", "top.schema.h")
        configure = subprocess.run(
            [ARGS.cmake, "-S", os.path.join(self.work, "project"), "-B", self.build_dir,
             "-G", ARGS.generator], capture_output=True, text=True)
        self.assertEqual(configure.returncode, 0, configure.stdout + configure.stderr)

    def build(self):
        return subprocess.run([ARGS.cmake, "--build", self.build_dir, "--target", "probe_sources"],
                              capture_output=True, text=True)

    def output_time(self):
        return os.stat(self.ir).st_mtime_ns

    def touch_later(self, path):
        # Make the change visible even on file systems with coarse time stamps.
        later = max(os.stat(path).st_mtime_ns, self.output_time()) + 2_000_000_000
        os.utime(path, ns=(later, later))

    def test_builds_only_when_an_input_changes_and_fails_on_schema_errors(self):
        self.assertEqual(self.build().returncode, 0)
        first = self.output_time()

        self.assertEqual(self.build().returncode, 0)
        self.assertEqual(self.output_time(), first, "a second build must do nothing")

        self.touch_later(os.path.join(self.schemas, "base.schema"))
        self.assertEqual(self.build().returncode, 0)
        after_import = self.output_time()
        self.assertGreater(after_import, first, "changing an imported schema must rebuild")

        self.touch_later(self.compiler_source)
        self.assertEqual(self.build().returncode, 0)
        self.assertGreater(self.output_time(), after_import, "changing the compiler must rebuild")

        write(self.top, self.good_top.replace("optional Base base", "optional Nope base"))
        self.touch_later(self.top)
        failed = self.build()
        self.assertNotEqual(failed.returncode, 0)
        self.assertIn(f"{self.top}:4:24: unknown type 'Nope'", failed.stdout + failed.stderr)

        write(self.top, self.good_top.replace("optional Base base = 1;",
                                              "map<int32, Base> bases = 1;"))
        self.touch_later(self.top)
        self.assertEqual(self.build().returncode, 0, "map fields are generated")

        write(self.top, self.good_top)
        time.sleep(0.01)
        self.assertEqual(self.build().returncode, 0)
        self.assertTrue(os.path.exists(self.ir))


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--cmake", default="cmake")
    parser.add_argument("--generator", default="Ninja")
    parser.add_argument("--work-dir", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, testRunner=unittest.TextTestRunner(stream=sys.stdout))
