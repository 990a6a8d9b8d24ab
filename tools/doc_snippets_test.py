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


class RunnableTest(unittest.TestCase):
    PAGE = ("Set up:\n\n```cpp\nauto a = 1;\n```\n\n<!-- snippet: tap -->\n\n"
            "```cpp\nwhile (!done) step();\n```\n")

    def test_the_marked_snippet_alone_is_the_function_body(self):
        source = SNIPPETS["runnable"](self.PAGE, "docs/PAGE.md", "tap", "HostTap")
        self.assertNotIn("auto a = 1;", source)
        lines = source.split("\n")
        at = lines.index("while (!done) step();")
        self.assertEqual(lines[at - 1], '#line 10 "docs/PAGE.md"')
        self.assertTrue(lines[at - 2].startswith("void HostTap("))
        self.assertIn("const bool& done", lines[at - 2])
        self.assertEqual(lines[at + 1], "}")

    def test_a_mark_that_names_no_single_cpp_fence_is_an_error(self):
        cases = [
            ("no mark", "tip", "0 fences are marked as the snippet tip, not one"),
            ("two marks", "tap",
             "2 fences are marked as the snippet tap, not one",
             self.PAGE + "\n<!-- snippet: tap -->\n```cpp\nf();\n```\n"),
            ("a mark on a shell fence", "make",
             "line 3: the snippet make is not C++", "<!-- snippet: make -->\n\n```sh\nmake\n```\n"),
            ("a mark with text between it and the fence", "late", "0 fences are marked",
             "<!-- snippet: late -->\nText.\n```cpp\nf();\n```\n"),
        ]
        for name, snippet, error, *page in cases:
            with self.subTest(name):
                with self.assertRaisesRegex(ValueError, error):
                    SNIPPETS["runnable"](page[0] if page else self.PAGE, "docs/PAGE.md", snippet,
                                         "F")


if __name__ == "__main__":
    unittest.main(testRunner=unittest.TextTestRunner(stream=sys.stdout))
