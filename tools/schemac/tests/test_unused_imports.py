"""The unused-import fix the descriptor builder's hint names: schemac.py
--remove_unused_imports --in_place drops exactly the imports no reference resolves into."""

import os
import subprocess
import sys
import tempfile
import unittest

from support import SCHEMAC_DIR

FILES = {
    "a.schema": 'syntax = "proto2";\npackage a;\nmessage A { optional int32 x = 1; }\n'
                'enum E { E0 = 0; }\n',
    "b.schema": 'syntax = "proto2";\npackage b;\nmessage B { optional int32 y = 1; }\n',
    "d.schema": 'syntax = "proto2";\npackage d;\nmessage D { extensions 10 to 20; }\n',
}


def run(directory, *args):
    return subprocess.run([sys.executable, os.path.join(SCHEMAC_DIR, "schemac.py"), "-I", ".",
                           *args], cwd=directory, capture_output=True, text=True)


class RemoveUnusedImportsTest(unittest.TestCase):
    def test_only_unused_imports_go(self):
        cases = [
            # (imports, body, imports kept)
            (["a.schema", "b.schema"], "message C { optional a.A a = 1; }", ["a.schema"]),
            (["a.schema", "b.schema"], "message C { optional a.E e = 1; repeated b.B b = 2; }",
             ["a.schema", "b.schema"]),
            (["d.schema", "b.schema"], "extend d.D { optional int32 z = 10; }", ["d.schema"]),
            (["a.schema", "b.schema"], "message C {}", []),
        ]
        for imports, body, kept in cases:
            with self.subTest(body=body), tempfile.TemporaryDirectory() as directory:
                for name, text in FILES.items():
                    with open(os.path.join(directory, name), "w", encoding="utf-8") as f:
                        f.write(text)
                lines = ['syntax = "proto2";', "package c;", ""]
                lines += [f'import "{name}";' for name in imports]
                lines += ["", body, ""]
                path = os.path.join(directory, "c.schema")
                with open(path, "w", encoding="utf-8") as f:
                    f.write("\n".join(lines))
                result = run(directory, "--remove_unused_imports", "--in_place", "c.schema")
                self.assertEqual((result.returncode, result.stderr), (0, ""))
                with open(path, encoding="utf-8") as f:
                    written = f.read()
                expected = ['syntax = "proto2";', "package c;", ""]
                expected += [f'import "{name}";' for name in kept]
                expected += ["", body, ""]
                self.assertEqual(written, "\n".join(expected))
                self.assertEqual(run(directory, "--check", "c.schema").returncode, 0)

    def test_the_fix_is_only_made_in_place_and_not_on_broken_files(self):
        with tempfile.TemporaryDirectory() as directory:
            path = os.path.join(directory, "c.schema")
            text = 'syntax = "proto2";\npackage c;\nimport "a.schema";\nmessage C { optional x.Y y = 1; }\n'
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
            with open(os.path.join(directory, "a.schema"), "w", encoding="utf-8") as f:
                f.write(FILES["a.schema"])
            self.assertEqual(run(directory, "--remove_unused_imports", "c.schema").returncode, 2)
            result = run(directory, "--remove_unused_imports", "--in_place", "c.schema")
            self.assertEqual(result.returncode, 1)
            self.assertIn("unknown type 'x.Y'", result.stderr)
            with open(path, encoding="utf-8") as f:
                self.assertEqual(f.read(), text)


if __name__ == "__main__":
    unittest.main()
