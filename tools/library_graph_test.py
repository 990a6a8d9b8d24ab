"""The library graph check on small graphs written as cmake --graphviz writes them: a layered
graph passes and draws its table; a cycle, an upward link, an unplaced or doubly placed library
and a stale page fail with the libraries named.

  python3 tools/library_graph_test.py
"""

import contextlib
import io
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import library_graph  # noqa: E402

LAYERS = """# bottom up
core: kvt_core
middle: kvt_mid_*
top: kvt_top
     kvt_mid_special
ignore: *_bench
"""

# Libraries (octagon), an interface library (pentagon), an object library, an executable and a
# system library, as cmake --graphviz writes them.
HEADER = """digraph "kvt" {
node [
  fontsize = "12"
];
subgraph clusterLegend {
  label = "Legend";
  legendNode0 [ label = "Executable", shape = egg ];
  legendNode1 [ label = "Static Library", shape = octagon ];
  legendNode0 -> legendNode1 [ style = solid ];
}
"""
NODES = {
    "kvt_core": "octagon",
    "kvt_mid_a": "octagon",
    "kvt_mid_b": "pentagon",
    "kvt_mid_special": "octagon",
    "kvt_top": "octagon",
    "kvt_top_test": "egg",
    "kvt_pch_common": "hexagon",
    "kvt_top_bench": "octagon",
    "Threads::Threads": "pentagon",
}
LAYERED = [
    ("kvt_mid_a", "kvt_core"),
    ("kvt_mid_b", "kvt_mid_a"),
    ("kvt_mid_special", "kvt_mid_b"),
    ("kvt_top", "kvt_mid_special"),
    ("kvt_top", "kvt_core"),
    # Executables, object and system libraries and benchmarks are outside the graph.
    ("kvt_top_test", "kvt_top"),
    ("kvt_core", "kvt_pch_common"),
    ("kvt_core", "Threads::Threads"),
    ("kvt_top_bench", "kvt_top"),
]

TABLE = """| core | `kvt_core` | none |
| middle | `kvt_mid_a`, `kvt_mid_b` | core |
| top | `kvt_mid_special`, `kvt_top` | core, middle |
"""


def graphviz(edges, nodes=NODES):
    ids = {name: f"node{i}" for i, name in enumerate(nodes)}
    lines = [HEADER]
    for name, shape in nodes.items():
        lines.append(f'    "{ids[name]}" [ label = "{name}", shape = {shape} ];')
    for source, target in edges:
        lines.append(
            f'    "{ids[source]}" -> "{ids[target]}" [ style = dotted ] // {source} -> {target}'
        )
    lines.append("}")
    return "\n".join(lines) + "\n"


class LibraryGraphTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)
        self.layers = self.write("layers.txt", LAYERS)
        self.page = self.write(
            "ARCHITECTURE.md",
            f"# Page\n\nWritten by hand.\n\n{library_graph.BEGIN}\nold\n{library_graph.END}"
            "\n\nMore.\n",
        )

    def write(self, name, text):
        path = os.path.join(self.folder.name, name)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        return path

    def run_script(self, edges, *extra, nodes=NODES):
        dot = self.write("graph.dot", graphviz(edges, nodes))
        errors = io.StringIO()
        with contextlib.redirect_stderr(errors):
            code = library_graph.main(
                ["--dot", dot, "--layers", self.layers, "--page", self.page, *extra]
            )
        return code, errors.getvalue()

    def page_text(self):
        with open(self.page, encoding="utf-8") as f:
            return f.read()

    def test_layered_graph_passes_and_draws_its_layers_between_the_markers(self):
        code, errors = self.run_script(LAYERED)
        self.assertEqual((code, errors), (0, ""))
        page = self.page_text()
        self.assertIn(TABLE, page)
        self.assertTrue(page.startswith("# Page\n\nWritten by hand.\n\n" + library_graph.BEGIN))
        self.assertTrue(page.endswith(library_graph.END + "\n\nMore.\n"))
        # The page is current now.
        self.assertEqual(self.run_script(LAYERED, "--check"), (0, ""))

    def test_stale_page_fails_the_check_and_is_left_alone(self):
        code, errors = self.run_script(LAYERED, "--check")
        self.assertEqual(code, 1)
        self.assertIn(
            "is stale; regenerate it with `python3 tools/library_graph.py --build-dir build`",
            errors,
        )
        self.assertIn("\nold\n", self.page_text())

    def test_faults_fail_with_the_libraries_named(self):
        cases = [
            ("cycle", LAYERED + [("kvt_mid_a", "kvt_mid_b")],
             "link cycle: kvt_mid_a -> kvt_mid_b -> kvt_mid_a"),
            ("cycle through three", LAYERED + [("kvt_mid_a", "kvt_mid_special")],
             "link cycle: kvt_mid_a -> kvt_mid_special -> kvt_mid_b -> kvt_mid_a"),
            ("upward link", LAYERED + [("kvt_core", "kvt_mid_a")],
             "upward link: kvt_core (layer core) links kvt_mid_a of the higher layer middle"),
            ("upward link to an exact name", LAYERED + [("kvt_mid_a", "kvt_top")],
             "upward link: kvt_mid_a (layer middle) links kvt_top of the higher layer top"),
        ]
        for what, edges, problem in cases:
            with self.subTest(what=what):
                code, errors = self.run_script(edges, "--check")
                self.assertEqual(code, 1)
                self.assertIn(problem, errors)

    def test_every_library_needs_exactly_one_layer(self):
        nodes = dict(NODES, kvt_new="octagon")
        code, errors = self.run_script(LAYERED, nodes=nodes)
        self.assertEqual(code, 1)
        self.assertIn("kvt_new belongs to no layer: add it to tools/library_layers.txt", errors)

        self.layers = self.write("layers.txt", LAYERS + "other: kvt_*id_a\n")
        code, errors = self.run_script(LAYERED)
        self.assertEqual(code, 1)
        self.assertIn(
            "kvt_mid_a matches several layers equally: middle (kvt_mid_*), other (kvt_*id_a)",
            errors,
        )

    def test_unreadable_inputs_fail_with_a_message(self):
        self.layers = self.write("layers.txt", "core kvt_core\n")
        code, errors = self.run_script(LAYERED)
        self.assertEqual(code, 1)
        self.assertIn("layers.txt:1: expected 'layer name: pattern...'", errors)

        self.layers = self.write("layers.txt", LAYERS)
        self.page = self.write("ARCHITECTURE.md", "# No generated section\n")
        code, errors = self.run_script(LAYERED)
        self.assertEqual(code, 1)
        self.assertIn("has no generated section", errors)

        dot = self.write("graph.dot", "not a graph\n")
        with contextlib.redirect_stderr(io.StringIO()) as captured:
            code = library_graph.main(["--dot", dot, "--layers", self.layers, "--page", self.page])
        self.assertEqual(code, 1)
        self.assertIn("the graph holds no targets", captured.getvalue())

        with contextlib.redirect_stderr(io.StringIO()) as captured:
            code = library_graph.main(["--build-dir", self.folder.name, "--layers", self.layers])
        self.assertEqual(code, 1)
        self.assertIn("is not a configured build folder", captured.getvalue())


if __name__ == "__main__":
    unittest.main(testRunner=unittest.TextTestRunner(stream=sys.stdout))
