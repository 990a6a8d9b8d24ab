#!/usr/bin/env python3
"""tools/check_doc_commands.py on small pages: the commands it finds, and a command no test
runs reported."""

import os
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import check_doc_commands  # noqa: E402
from test_files import write_files  # noqa: E402

PAGE = """# A page

    auto view = KVTMapView::init();      // C++ is not a command
    python3 tools/schemac/schemac.py [-I DIR]... FILE...
    kvt_host_example <service URL> <zoom>
    make test SANITIZE=thread              # build-thread/
    cmake -S examples/host -B host-build -G Ninja -DCMAKE_CXX_COMPILER=clang++-19 \\
        -DCMAKE_PREFIX_PATH=$HOME/kvt
    KVT_EXTRA_CA_FILE=ca.pem host-build/kvt_host_example https://127.0.0.1:8443
"""


class CommandsTest(unittest.TestCase):
    def test_finds_commands_but_not_code_or_usage_forms(self):
        self.assertEqual(check_doc_commands.commands(PAGE), [
            "make test SANITIZE=thread",
            "cmake -S examples/host -B host-build -G Ninja -DCMAKE_CXX_COMPILER=clang++-19 "
            "-DCMAKE_PREFIX_PATH=$HOME/kvt",
            "KVT_EXTRA_CA_FILE=ca.pem host-build/kvt_host_example https://127.0.0.1:8443",
        ])

    def test_a_command_no_test_runs_fails(self):
        with tempfile.TemporaryDirectory() as root:
            write_files(root, {"docs/HOST.md": PAGE, "examples/host/README.md": "    make demo\n"})
            failures = check_doc_commands.check(root, run=False)
        self.assertEqual(len(failures), 2, failures)
        self.assertIn("docs/HOST.md: the command 'KVT_EXTRA_CA_FILE=ca.pem", failures[0])
        self.assertIn("examples/host/README.md: the command 'make demo'", failures[1])


if __name__ == "__main__":
    unittest.main()
