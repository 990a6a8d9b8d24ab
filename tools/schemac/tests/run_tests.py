#!/usr/bin/env python3
"""Runs the schema compiler's tests: every test_*.py beside this file."""

import os
import sys
import unittest

sys.dont_write_bytecode = True  # the tests run from the source tree

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.dirname(HERE))  # tools/schemac, home of the `compiler` package

if __name__ == "__main__":
    suite = unittest.defaultTestLoader.discover(HERE, pattern="test_*.py", top_level_dir=HERE)
    result = unittest.TextTestRunner(stream=sys.stdout, verbosity=1).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)
