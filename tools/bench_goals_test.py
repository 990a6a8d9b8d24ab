#!/usr/bin/env python3
"""tools/bench_goals.py on small benchmark folders: the goals it finds and how it names their
comparisons and baselines, and the page check that fails once a goal changes."""

import contextlib
import io
import os
import runpy
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
GOALS = runpy.run_path(os.path.join(HERE, "bench_goals.py"), run_name="bench_goals")

SOURCE = r'''
// Goal::Faster(9) in a comment is not a goal.
void Run() {
  kvt::bench::Compare("cord append", "std::string", kvt::bench::Goal::Within(3.0), a, b);
  // bench-goals: {name}=tile
  // bench-goals: {name}=vector tile
  Compare(name + " parse, kept arena", "memcpy", Goal::Faster(1.0 / 40), c, d);
  Compare("floor", "the \"raw\" loop", Goal::Information(), e, f);
  // bench-goals: {goals.ints}=2
  compare("%d", Goal::Faster(goals.ints), g, h);
  // bench-goals: {n}=1; {unused}=x
  // bench-goals: {n}=4
  Record("a|b " + std::to_string(n) + " threads", "map<int>", Goal::Faster(0.5), 1, 2);
}
'''


WRITE_FILES = runpy.run_path(os.path.join(HERE, "test_files.py"))["write_files"]


def write(root, path, text):
    WRITE_FILES(root, {path: text})


class BenchGoals(unittest.TestCase):
    def test_goals_of_a_benchmark(self):
        with tempfile.TemporaryDirectory() as root:
            write(root, "lib/bench/x_bench.cc", SOURCE)
            write(root, "lib/x.cc", 'Compare("not a bench", "x", Goal::Faster(1), a, b);')
            # A build folder's copy is no source; a folder whose name starts alike is.
            write(root, "build-bench/lib/bench/x_bench.cc", SOURCE)
            write(root, "buildings/bench/y_bench.cc", 'Compare("y", "z", Goal::Faster(2), a, b);')
            path = os.path.join("lib", "bench", "x_bench.cc")
            self.assertEqual(GOALS["goals"](root), [
                (os.path.join("buildings", "bench", "y_bench.cc"), "y", "z", ">= 2x speed"),
                (path, "cord append", "std::string", "<= 3x time"),
                (path, "tile parse, kept arena", "memcpy", ">= 1/40x speed"),
                (path, "vector tile parse, kept arena", "memcpy", ">= 1/40x speed"),
                (path, "floor", 'the "raw" loop', "(information)"),
                (path, "%d", "(named by the helper)", ">= 2x speed"),
                (path, "a\\|b 1 threads", "map&lt;int>", ">= 0.5x speed"),
                (path, "a\\|b 4 threads", "map&lt;int>", ">= 0.5x speed"),
            ])

    def test_value_lines_before_a_goal_are_its_own(self):
        with tempfile.TemporaryDirectory() as root:
            write(root, "lib/bench/x_bench.cc", "\n".join([
                "// bench-goals: {row}=a", "// bench-goals: {row}=b",
                'Record("pan " + row, "x", Goal::Within(1), 1, 1);',
                "// bench-goals: {row}=c",
                'Record("turn " + row, "x", Goal::Information(), 1, 1);']))
            path = os.path.join("lib", "bench", "x_bench.cc")
            self.assertEqual(GOALS["goals"](root), [
                (path, "pan a", "x", "<= 1x time"), (path, "pan b", "x", "<= 1x time"),
                (path, "turn c", "x", "(information)")])

    def test_a_row_without_its_values_fails_the_check(self):
        with tempfile.TemporaryDirectory() as root:
            write(root, "lib/bench/x_bench.cc",
                  'Compare(name + " parse", "memcpy", Goal::Faster(2), a, b);')
            write(root, "docs/BENCHMARKS.md", "%s\n%s\n" % (GOALS["BEGIN"], GOALS["END"]))
            errors = io.StringIO()
            with contextlib.redirect_stderr(errors):
                self.assertEqual(GOALS["main"](["--source-dir", root, "--write"]), 0)
                self.assertEqual(GOALS["main"](["--source-dir", root, "--check"]), 1)
            self.assertIn("shows an expression made at run time ({name} parse", errors.getvalue())

    def test_check_fails_once_the_sources_change(self):
        with tempfile.TemporaryDirectory() as root:
            write(root, "lib/bench/x_bench.cc", SOURCE)
            page = os.path.join(root, "docs", "BENCHMARKS.md")
            write(root, "docs/BENCHMARKS.md",
                  "# Benchmarks\n\n%s\n%s\n\nNotes.\n" % (GOALS["BEGIN"], GOALS["END"]))
            def main(args):
                errors = io.StringIO()
                with contextlib.redirect_stderr(errors):
                    code = GOALS["main"](args)
                self.assertEqual(bool(code), "differs from the benchmarks' sources" in
                                 errors.getvalue())
                return code

            self.assertEqual(main(["--source-dir", root, "--check"]), 1)
            self.assertEqual(main(["--source-dir", root, "--write"]), 0)
            self.assertEqual(main(["--source-dir", root, "--check"]), 0)
            with open(page) as f:
                written = f.read()
            self.assertIn("| `lib/bench/x_bench.cc` | cord append | std::string | <= 3x time |",
                          written)
            self.assertTrue(written.endswith("\n\nNotes.\n"))
            write(root, "lib/bench/x_bench.cc", SOURCE.replace("Within(3.0)", "Within(2.5)"))
            self.assertEqual(main(["--source-dir", root, "--check"]), 1)


if __name__ == "__main__":
    unittest.main(testRunner=unittest.TextTestRunner(stream=sys.stdout))
