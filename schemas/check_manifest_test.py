"""The manifest check itself: a manifest that describes a small schema exactly passes, and one
that is wrong in a field's type, label or default, or in an enumeration's numbers, fails with
the field or enumeration named.

  check_manifest_test.py SCHEMAC
"""

import contextlib
import copy
import io
import json
import os
import subprocess
import sys
import tempfile
import unittest
from unittest import mock

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_manifest  # noqa: E402

SCHEMAC = None

SCHEMA = """syntax = "proto2";
package cm;
option class_prefix = "CM";

message Sample {
  enum Kind {
    None = 0;
    Some = 2;
  }
  optional Kind kind = 1 [default = Some];
  optional float ratio = 2 [default = 1.5];
  repeated int64 counts = 3 [packed = true];
  required string name = 4;
}
"""

MANIFEST = {"sample": {
    "classes": {"CMSample": {"1": "kind enum CMSample_Kind, default 2",
                             "2": "ratio float, default 1.5",
                             "3": "counts int64, repeated, packed",
                             "4": "name string, required"}},
    "enumerations": {"CMSample_Kind": {"declared": 2, "built": 2,
                                       "values": {"None": 0, "Some": 2}}},
    "extensions": {}, "roots": {}}}


class CheckManifestTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.directory = tempfile.TemporaryDirectory()
        cls.schema = os.path.join(cls.directory.name, "t.schema")
        with open(cls.schema, "w", encoding="utf-8") as f:
            f.write(SCHEMA)
        # Every case reads the same schema: the compiler runs once, its answer is replayed.
        run = subprocess.run
        answer = []

        def run_once(*args, **kwargs):
            if not answer:
                answer.append(run(*args, **kwargs))
            return answer[0]
        cls.patch = mock.patch.object(check_manifest.subprocess, "run", run_once)
        cls.patch.start()

    @classmethod
    def tearDownClass(cls):
        cls.patch.stop()
        cls.directory.cleanup()

    def check(self, manifest):
        """(exit code, printed lines) of the check of SCHEMA against `manifest`."""
        path = os.path.join(self.directory.name, "manifest.json")
        with open(path, "w", encoding="utf-8") as f:
            json.dump(manifest, f)
        out = io.StringIO()
        with contextlib.redirect_stdout(out):
            code = check_manifest.main([SCHEMAC, path, "-I", self.directory.name, self.schema])
        return code, out.getvalue().splitlines()

    def test_an_exact_manifest_passes(self):
        self.assertEqual(self.check(MANIFEST), (0, ["1 classes, 4 fields, 1 enumerations, 0 extensions"]))

    def test_a_wrong_type_label_default_or_value_number_fails(self):
        cases = [
            ("type", ("classes", "CMSample", "2"), "ratio double, default 1.5",
             "sample: field 2 of CMSample is 'ratio float, default 1.5', not 'ratio double, default 1.5'"),
            ("label", ("classes", "CMSample", "4"), "name string",
             "sample: field 4 of CMSample is 'name string, required', not 'name string'"),
            ("packing", ("classes", "CMSample", "3"), "counts int64, repeated",
             "sample: field 3 of CMSample is 'counts int64, repeated, packed', not 'counts int64, repeated'"),
            ("default", ("classes", "CMSample", "1"), "kind enum CMSample_Kind, default 0",
             "sample: field 1 of CMSample is 'kind enum CMSample_Kind, default 2', "
             "not 'kind enum CMSample_Kind, default 0'"),
            ("value number", ("enumerations", "CMSample_Kind", "values"), {"None": 0, "Some": 1},
             "sample: values of CMSample_Kind: [('None', 0), ('Some', 2)] instead of "
             "[('None', 0), ('Some', 1)]"),
        ]
        for what, (kind, name, key), wrong, problem in cases:
            with self.subTest(what=what):
                manifest = copy.deepcopy(MANIFEST)
                manifest["sample"][kind][name][key] = wrong
                code, lines = self.check(manifest)
                self.assertEqual(code, 1)
                self.assertIn(problem, lines)


if __name__ == "__main__":
    SCHEMAC = sys.argv.pop(1)
    # The runner's dots and summary are its output, not errors: standard error stays quiet.
    unittest.main(testRunner=unittest.TextTestRunner(stream=sys.stdout))
