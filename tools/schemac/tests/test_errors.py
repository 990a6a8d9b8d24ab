"""Error fixtures: each schema in testdata/errors that lists `// expect:` lines must make the
compiler print exactly those lines (paths relative to that folder) and exit with status 1.
Fixtures without expectations are helpers that the others import."""

import glob
import os
import subprocess
import sys
import unittest

from support import ERROR_FIXTURES, SCHEMAC_DIR

EXPECT = "// expect: "


def expectations(path):
    with open(path, encoding="utf-8") as f:
        return [line[len(EXPECT):].rstrip("\n") for line in f if line.startswith(EXPECT)]


class ErrorFixturesTest(unittest.TestCase):
    def test_each_fixture_reports_exactly_its_errors(self):
        fixtures = sorted(glob.glob(os.path.join(ERROR_FIXTURES, "*.schema")))
        cases = [(p, expectations(p)) for p in fixtures if expectations(p)]
        self.assertTrue(cases, "no error fixtures found")
        for path, expected in cases:
            name = os.path.basename(path)
            with self.subTest(fixture=name):
                run = subprocess.run(
                    [sys.executable, os.path.join(SCHEMAC_DIR, "schemac.py"), "-I", ".",
                     "--check", name],
                    cwd=ERROR_FIXTURES, capture_output=True, text=True)
                self.assertEqual(run.returncode, 1)
                self.assertEqual(run.stdout, "")
                self.assertEqual(run.stderr.splitlines(), expected)


if __name__ == "__main__":
    unittest.main()
