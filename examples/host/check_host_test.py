#!/usr/bin/env python3
"""The installed package's header checks of check_host.py, on small include folders: a header
that includes one the package does not hold, a file beside include/KVTKit/, and an example that
reaches past the one header."""

import os
import runpy
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CHECKS = runpy.run_path(os.path.join(HERE, "check_host.py"), run_name="check_host")
KIT = runpy.run_path(os.path.join(HERE, "..", "installed_kit.py"), run_name="installed_kit")
write_tree = runpy.run_path(os.path.join(HERE, "..", "..", "tools", "test_files.py"))["write_files"]


class InstalledHeaders(unittest.TestCase):
    def test_unresolved_includes(self):
        cases = [
            ("everything installed",
             {"KVTKit/KVTKit.h": '#include "sdk/a.h"\n', "KVTKit/sdk/a.h": '#include "b.h"\n',
              "KVTKit/sdk/b.h": "#include <vector>\n"}, []),
            ("an include the package lacks",
             {"KVTKit/KVTKit.h": '#include "sdk/a.h"\n', "KVTKit/sdk/a.h": '#include "util/c.h"\n'},
             [("KVTKit/sdk/a.h", "util/c.h")]),
            ("a missing include behind a preprocessor branch",
             {"KVTKit/KVTKit.h": '#if defined(X)\n#  include "x/y.h"\n#endif\n'},
             [("KVTKit/KVTKit.h", "x/y.h")]),
            ("a header found from the package's top folder",
             {"KVTKit/KVTKit.h": '#include "KVTKit/sdk/a.h"\n', "KVTKit/sdk/a.h": ""}, []),
        ]
        for name, files, expected in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                write_tree(root, files)
                self.assertEqual(sorted(CHECKS["unresolved_includes"](root)), expected)

    def test_misplaced_headers(self):
        with tempfile.TemporaryDirectory() as root:
            write_tree(root, {"KVTKit/KVTKit.h": "", "base/log.h": ""})
            self.assertEqual(CHECKS["misplaced_headers"](root), ["base"])

    def test_kit_includes(self):
        cases = [
            ("#include <KVTKit/KVTKit.h>\n#include <cstdio>\n", ["KVTKit/KVTKit.h"]),
            ('#include <KVTKit/KVTKit.h>\n#include "sdk/api/mapview/KVTMapView.h"\n',
             ["KVTKit/KVTKit.h", "sdk/api/mapview/KVTMapView.h"]),
            ("#include <string>\n#include <png.h>\n", ["png.h"]),
        ]
        for text, expected in cases:
            with self.subTest(text), tempfile.TemporaryDirectory() as root:
                write_tree(root, {"main.cc": text})
                self.assertEqual(KIT["kit_includes"](os.path.join(root, "main.cc")), expected)


if __name__ == "__main__":
    unittest.main(testRunner=unittest.TextTestRunner(stream=sys.stdout))
