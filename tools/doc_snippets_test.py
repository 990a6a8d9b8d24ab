#!/usr/bin/env python3
"""Tests of tools/doc_snippets.py on small pages: every way a fence may be written is read, the
snippets stand where they compile, and the #line directives name the page's lines."""

import os
import runpy
import sys
import unittest

SNIPPETS = runpy.run_path(os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                       "doc_snippets.py"), run_name="doc_snippets")


class FencesTest(unittest.TestCase):
    def test_fences_however_written(self):
        cases = [
            ("plain", "```cpp\nf();\n```\n", [("cpp", 2, "f();")]),
            ("spaces before the language", "``` cpp\nf();\n```\n", [("cpp", 2, "f();")]),
            ("capitals and more after", "```C++ title\nf();\n```\n", [("c++", 2, "f();")]),
            ("tildes", "~~~cxx\nf();\n~~~\n", [("cxx", 2, "f();")]),
            ("indented in a list item", "- a:\n  ```cpp\n  if (x)\n    f();\n  ```\n",
             [("cpp", 3, "if (x)\n  f();")]),
            ("a longer fence holds a shorter one", "````cpp\n```\n````\n", [("cpp", 2, "```")]),
            ("closed by a longer run, spaces after", "```cpp\nf();\n`````  \n",
             [("cpp", 2, "f();")]),
            ("inline code is no fence", "```cpp``` inline\nf();\n", []),
            ("two in a row", "```json\n[]\n```\ntext\n```cpp\nf();\n```\n",
             [("json", 2, "[]"), ("cpp", 6, "f();")]),
        ]
        for name, text, expected in cases:
            with self.subTest(name):
                self.assertEqual(SNIPPETS["fences"](text), expected)

    def test_open_fence_is_an_error(self):
        with self.assertRaisesRegex(ValueError, "line 3: the fence is never closed"):
            SNIPPETS["fences"]("text\n\n```cpp\nf();\n")


class SourceTest(unittest.TestCase):
    PAGE = ("A class:\n\n```cpp\n// A comment first.\nclass Delegate {};\n```\n\n"
            "Statements:\n\n```cpp\nauto d = Delegate();\n```\n\n```sh\nmake\n```\n")

    def test_declarations_at_namespace_scope_statements_in_the_body(self):
        source = SNIPPETS["source"](self.PAGE, "docs/PAGE.md")
        declaration = source.index("class Delegate {};")
        body = source.index("void Snippets(")
        statement = source.index("auto d = Delegate();")
        self.assertLess(declaration, body)
        self.assertLess(body, statement)
        self.assertNotIn("make", source)

    def test_line_directives_name_the_page_lines(self):
        lines = SNIPPETS["source"](self.PAGE, "docs/PAGE.md").split("\n")
        for code, page_line in (("// A comment first.", 4), ("auto d = Delegate();", 11)):
            at = lines.index(code)
            self.assertEqual(lines[at - 1], f'#line {page_line} "docs/PAGE.md"')
            self.assertEqual(self.PAGE.split("\n")[page_line - 1], code)


if __name__ == "__main__":
    unittest.main(testRunner=unittest.TextTestRunner(stream=sys.stdout))
