"""The library graph check on small graphs written as cmake --graphviz writes them: a layered
graph passes and draws its table; a cycle, an upward link, an unplaced or doubly placed library
and a stale page fail with the libraries named. The include and folder checks on small trees
described as cmake's file interface describes them, the symbol check on a table of calls, and
end to end on a small project that cmake configures and builds: an include of a library the
includer's target does not link fails with the file named, a hidden call with the libraries.

  python3 tools/library_graph_test.py [--cmake CMAKE]
"""

import contextlib
import io
import json
import os
import shutil
import subprocess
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


# A small tree: kvt_core beneath kvt_mid; lib/ holds kvt_low and kvt_high, which links it;
# algo/ holds header-only templates and their test only, beneath the library made in base/.
TREE = {
    "core/CMakeLists.txt": "",
    "core/core.h": "#pragma once\n",
    "core/core.cc": '#include "core/core.h"\n#include "zlib.h"\n\n#include <vector>\n',
    "core/core_test.cc": '#include "core/core.h"\n#include "core/core_test_util.h"\n',
    "core/core_test_util.h": '#include "core/core.h"\n',
    "mid/mid.h": '#pragma once\n#include "core/core.h"\n',
    "mid/mid.cc": '#include "mid/mid.h"\n#include "mid/detail.h"\n',
    "mid/detail.h": "#pragma once\n",
    "lib/low.h": "#pragma once\n",
    "lib/low.cc": '#include "lib/low.h"\n#include "lib/shared.h"\n',
    "lib/high.h": "#pragma once\n",
    "lib/high.cc": '#include "lib/high.h"\n#include "lib/shared.h"\n#include "lib/high_only.h"\n',
    "lib/shared.h": "#pragma once\n",
    "lib/high_only.h": '#pragma once\n#include "lib/high.h"\n',
    "base/base.cc": "",
    "base/algo/algo.h": "#pragma once\n",
    "base/algo/algo_test.cc": '#include "base/algo/algo.h"\n',
}
# name: (type, folder, sources, links)
TARGETS = {
    "kvt_core": ("STATIC_LIBRARY", "core", ["core/core.cc"], []),
    "kvt_core_test": ("EXECUTABLE", "core", ["core/core_test.cc"], ["kvt_core"]),
    "kvt_mid": ("STATIC_LIBRARY", "mid", ["mid/mid.cc"], ["kvt_core"]),
    "kvt_low": ("STATIC_LIBRARY", "lib", ["lib/low.cc"], []),
    "kvt_high": ("STATIC_LIBRARY", "lib", ["lib/high.cc", "lib/high_only.h"], ["kvt_low"]),
    "kvt_base": ("STATIC_LIBRARY", "base", ["base/base.cc"], []),
    "kvt_base_test": ("EXECUTABLE", "base", ["base/algo/algo_test.cc"], ["kvt_base"]),
    "kvt_schemas": ("STATIC_LIBRARY", "core", ["<build>/gen/sample.schema.cc"], []),
}


class IncludeCheckTest(unittest.TestCase):
    """check_includes on TREE as read back from a file-interface answer."""

    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)
        self.source = os.path.join(self.folder.name, "src")
        self.build = os.path.join(self.folder.name, "src", "build")

    def violations(self, tree=None, targets=None):
        tree = dict(TREE, **(tree or {}))
        targets = dict(TARGETS, **(targets or {}))
        for path, text in tree.items():
            os.makedirs(os.path.dirname(os.path.join(self.source, path)), exist_ok=True)
            with open(os.path.join(self.source, path), "w", encoding="utf-8") as f:
                f.write(text)
        reply = os.path.join(self.build, ".cmake", "api", "v1", "reply")
        os.makedirs(reply, exist_ok=True)
        entries = []
        for name, (kind, folder, sources, _) in targets.items():
            json_file = f"target-{name}.json"
            entries.append({"name": name, "jsonFile": json_file})
            paths = [source.replace("<build>", "build") for source in sources]
            with open(os.path.join(reply, json_file), "w", encoding="utf-8") as f:
                json.dump({
                    "name": name, "type": kind, "paths": {"source": folder},
                    "sources": [{"path": path} for path in paths],
                    "compileGroups": [{"includes": [
                        {"path": self.source}, {"path": os.path.join(self.build, "gen")}]}],
                }, f)
        with open(os.path.join(reply, "codemodel-v2-1.json"), "w", encoding="utf-8") as f:
            json.dump({"paths": {"source": self.source, "build": self.build},
                       "configurations": [{"targets": entries}]}, f)
        with open(os.path.join(reply, "index-1.json"), "w", encoding="utf-8") as f:
            json.dump({"reply": {"codemodel-v2": {"jsonFile": "codemodel-v2-1.json"}}}, f)
        links = {name: set(target[3]) for name, target in targets.items()}
        return library_graph.check_includes(links, library_graph.read_codemodel(reply))

    def test_includes_of_linked_libraries_pass(self):
        # Own headers, a linked library's, the bottom library of a shared folder, a header-only
        # folder's under the library above it, a test helper; system and unknown headers.
        self.assertEqual(self.violations(), [])

    def test_includes_of_unlinked_libraries_fail_with_file_target_and_library(self):
        cases = [
            ("a library includes one above it",
             {"core/core.cc": '#include "mid/mid.h"\n'}, {},
             [("core/core.cc", "kvt_core", "mid/mid.h", ("kvt_mid",))]),
            ("a header includes one above it, checked as its own library's",
             {"core/core.h": '#include "mid/mid.h"\n'}, {},
             [("core/core.h", "kvt_core", "mid/mid.h", ("kvt_mid",))]),
            ("a header without a source belongs to its folder's library",
             {"core/core.cc": '#include "mid/detail.h"\n'}, {},
             [("core/core.cc", "kvt_core", "mid/detail.h", ("kvt_mid",))]),
            ("a test includes a library its executable does not link",
             {"core/core_test.cc": '#include "mid/mid.h"\n'}, {},
             [("core/core_test.cc", "kvt_core_test", "mid/mid.h", ("kvt_mid",))]),
            ("a test helper's includes count for the tests that compile it",
             {"core/core_test_util.h": '#include "mid/mid.h"\n'}, {},
             [("core/core_test_util.h", "kvt_core_test", "mid/mid.h", ("kvt_mid",))]),
            ("a shared folder's header belongs to its lower library",
             {"lib/shared.h": '#include "lib/high.h"\n'}, {},
             [("lib/shared.h", "kvt_low", "lib/high.h", ("kvt_high",))]),
            ("a listed header belongs to the library that lists it",
             {"lib/low.cc": '#include "lib/high_only.h"\n'}, {},
             [("lib/low.cc", "kvt_low", "lib/high_only.h", ("kvt_high",))]),
            ("an unlisted header in a shared folder belongs to the lower library",
             {}, {"kvt_high": ("STATIC_LIBRARY", "lib", ["lib/high.cc"], ["kvt_low"])},
             [("lib/high_only.h", "kvt_low", "lib/high.h", ("kvt_high",))]),
            ("a header-only folder's header belongs to the library of the folder above",
             {"core/core.cc": '#include "base/algo/algo.h"\n'}, {},
             [("core/core.cc", "kvt_core", "base/algo/algo.h", ("kvt_base",))]),
            ("a generated header not made yet belongs to the library generating it",
             {"core/core.cc": '#include "sample.schema.h"\n'}, {},
             [("core/core.cc", "kvt_core", "<build>/gen/sample.schema.h", ("kvt_schemas",))]),
        ]
        for what, tree, targets, expected in cases:
            with self.subTest(what=what):
                self.assertEqual(self.violations(tree, targets), expected)
        # Linking mends each of them.
        linked = {
            "kvt_core": ("STATIC_LIBRARY", "core", ["core/core.cc"], ["kvt_mid", "kvt_base"]),
            "kvt_core_test": ("EXECUTABLE", "core", ["core/core_test.cc"], ["kvt_core"]),
        }
        self.assertEqual(self.violations({"core/core_test.cc": '#include "mid/mid.h"\n'},
                                          linked), [])

    def test_errors_name_each_include_and_count_the_pairs(self):
        errors = library_graph.include_errors([
            ("a.cc", "kvt_a", "b.h", ("kvt_b",)),
            ("a2.cc", "kvt_a", "b2.h", ("kvt_b",)),
            ("c.h", "kvt_c", "d.h", ("kvt_d", "kvt_e")),
        ])
        self.assertEqual(errors[0], "include of an unlinked library: a.cc (kvt_a) includes b.h of "
                                    "kvt_b, which kvt_a does not link")
        self.assertIn("includes d.h of kvt_d or kvt_e", errors[2])
        self.assertTrue(errors[3].startswith("3 includes in 2 library pairs"))
        self.assertEqual(library_graph.include_errors([]), [])


class CodeModelTree(unittest.TestCase):
    """A small tree given as {path: text}, its targets as {name: (type, folder, sources, links)}
    described as cmake's file interface describes them, and the include graph of both."""

    LAYERS = [("core", ["kvt_core"]), ("middle", ["kvt_mid"]), ("testing", ["kvt_core_testing"])]

    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)
        self.source = os.path.join(self.folder.name, "src")
        self.build = os.path.join(self.folder.name, "src", "build")

    def include_graph(self, tree, targets):
        """(placement, support, include graph) of a tree given as {path: text} and targets as
        {name: (type, folder, sources, links)}."""
        for path, text in tree.items():
            os.makedirs(os.path.dirname(os.path.join(self.source, path)), exist_ok=True)
            with open(os.path.join(self.source, path), "w", encoding="utf-8") as f:
                f.write(text)

        def absolute(path):
            return os.path.normpath(os.path.join(self.source, path.replace("<build>", "build")))

        model = library_graph.CodeModel(self.source, self.build, {
            name: library_graph.Target(kind, [absolute(path) for path in sources], [self.source],
                                       absolute(folder), [])
            for name, (kind, folder, sources, _) in targets.items()
        })
        links = {name: set(target[3]) for name, target in targets.items()}
        placement, _ = library_graph.place(
            [name for name, target in targets.items() if target[0] != "EXECUTABLE"], self.LAYERS)
        support = library_graph.support_libraries(placement, self.LAYERS)
        owners = library_graph.Owners(model, library_graph.link_closures(links), support)
        graph = library_graph.IncludeGraph(model, owners)
        return placement, support, graph


class FolderCheckTest(CodeModelTree):
    """check_folders on small trees: one library a folder, each inside the folder that makes it;
    with the include graph, no include reaches a folder of a higher layer and no circle of
    folders spans two libraries."""

    def errors(self, tree, targets):
        """The folder check's errors on a tree and targets as include_graph takes them."""
        placement, support, graph = self.include_graph(tree, targets)
        return library_graph.check_folders(graph.model, support, placement, self.LAYERS, graph)

    TREE = {
        "core/core.h": "#pragma once\n",
        "core/core.cc": '#include "core/core.h"\n',
        "core/detail/detail.h": '#pragma once\n#include "core/core.h"\n',
        "core/detail/detail.cc": '#include "core/detail/detail.h"\n',
        "core/fake_core_for_test.cc": '#include "core/core.h"\n',
        "core/core_test.cc": '#include "mid/mid.h"\n',
        "mid/mid.h": '#pragma once\n#include "core/core.h"\n',
        "mid/mid.cc": '#include "mid/mid.h"\n#include "core/detail/detail.h"\n',
    }
    TARGETS = {
        "kvt_core": ("STATIC_LIBRARY", "core", ["core/core.cc", "core/detail/detail.cc"], []),
        # A test helper library beside the code it serves owns no folder.
        "kvt_core_testing": ("STATIC_LIBRARY", "core", ["core/fake_core_for_test.cc"],
                             ["kvt_core"]),
        "kvt_mid": ("STATIC_LIBRARY", "mid", ["mid/mid.cc"], ["kvt_core"]),
        "kvt_core_test": ("EXECUTABLE", "core", ["core/core_test.cc"], ["kvt_core", "kvt_mid"]),
        "kvt_schemas": ("STATIC_LIBRARY", "core", ["<build>/gen/core.schema.cc"], []),
    }

    def test_one_library_a_folder_inside_its_own_folder_passes(self):
        # Subfolders, a test helper library and generated sources beside the library's own,
        # a test that includes the library above its folder's.
        self.assertEqual(self.errors(self.TREE, self.TARGETS), [])

    def test_folder_faults_fail_with_the_folder_and_libraries_named(self):
        cases = [
            ("a folder holds sources of two libraries",
             {"core/extra.cc": "", "core/extra.h": ""},
             {"kvt_extra": ("STATIC_LIBRARY", "core", ["core/extra.cc"], ["kvt_core"])},
             ["folder of several libraries: core holds files of kvt_core: core.cc; "
              "kvt_extra: extra.cc"]),
            ("a library compiles a file outside its folder",
             {"other/stray.cc": ""},
             {"kvt_mid": ("STATIC_LIBRARY", "mid", ["mid/mid.cc", "other/stray.cc"],
                          ["kvt_core"])},
             ["file outside its library's folder: kvt_mid is made in mid but compiles "
              "other/stray.cc"]),
            ("a library lists a header of another library's folder",
             {}, {"kvt_mid": ("STATIC_LIBRARY", "mid", ["mid/mid.cc", "core/core.h"],
                              ["kvt_core"])},
             ["folder of several libraries: core holds files of kvt_core: core.cc; "
              "kvt_mid: core.h",
              "file outside its library's folder: kvt_mid is made in mid but compiles "
              "core/core.h",
              "upward include between folders: core/detail/detail.h (kvt_core, layer core) "
              "includes core/core.h of kvt_mid (layer middle)"]),
        ]
        for what, tree, targets, expected in cases:
            with self.subTest(what=what):
                self.assertEqual(self.errors(dict(self.TREE, **tree),
                                             dict(self.TARGETS, **targets)), expected)

    def test_an_include_of_a_higher_folder_and_a_circle_of_folders_fail(self):
        # A deliberate break: the core's subfolder includes the middle library's header, so the
        # core's folders and the middle's include each other.
        tree = dict(self.TREE, **{
            "core/detail/detail.cc": '#include "core/detail/detail.h"\n#include "mid/mid.h"\n'})
        errors = self.errors(tree, self.TARGETS)
        self.assertEqual(errors[0], "upward include between folders: core/detail/detail.cc "
                                    "(kvt_core, layer core) includes mid/mid.h of kvt_mid "
                                    "(layer middle)")
        self.assertEqual(errors[1], "folder circle: core/detail -> mid -> core/detail "
                                    "(libraries kvt_core, kvt_mid)")
        self.assertEqual(len(errors), 2)


    def test_the_page_shows_each_librarys_folder_and_every_folder_of_code(self):
        placement, _, graph = self.include_graph(self.TREE, self.TARGETS)
        links = {name: set(target[3]) for name, target in self.TARGETS.items()
                 if name in placement}
        section = library_graph.render(links, self.LAYERS, placement, graph)
        self.assertIn("| layer | libraries (their folders) | links libraries of the layers |",
                      section)
        self.assertIn("| middle | `kvt_mid` (`mid/`) | core |", section)
        self.assertIn("| testing | `kvt_core_testing` (`core/`) | core |", section)
        # The folder table: a test helper beside the code it serves is named after the library;
        # a folder of tests alone, and generated sources, are no library's folder.
        rows = [line for line in section.splitlines() if line.startswith("| `")]
        self.assertEqual(rows, ["| `core/` | `kvt_core`, `kvt_core_testing` | core, testing |",
                                "| `core/detail/` | `kvt_core` | core |",
                                "| `mid/` | `kvt_mid` | middle |"])
        # Without a code model the table shows libraries alone.
        self.assertIn("| middle | `kvt_mid` | core |",
                      library_graph.render(links, self.LAYERS, placement))

    def test_the_readme_layout_table_names_each_top_folders_libraries_by_layer(self):
        placement, support, graph = self.include_graph(self.TREE, self.TARGETS)
        homes = library_graph.home_folders(graph.model, placement)
        readme = ("# Kit\n\n" + library_graph.README_HEADER + "\n|---|---|---|\n"
                  "| `core/` | the core | stale |\n| `mid/`, `docs/` | the middle | — |\n"
                  "| `data/` | data | `kvt_old` (core) |\n\nAfter.\n")
        fixed, errors = library_graph.update_readme(readme, homes, placement, self.LAYERS,
                                                    support=support)
        self.assertEqual(errors, [])
        # Test helper libraries are left out where the folder makes kit libraries.
        self.assertEqual(fixed, readme.replace("| stale |", "| `kvt_core` (core) |")
                         .replace("the middle | — |", "the middle | `kvt_mid` (middle) |")
                         .replace("| `kvt_old` (core) |", "| — |"))
        self.assertEqual(library_graph.update_readme(fixed, homes, placement, self.LAYERS,
                                                     support=support), (fixed, []))

        no_row = readme.replace("| `mid/`, `docs/` | the middle | — |\n", "")
        self.assertEqual(library_graph.update_readme(no_row, homes, placement, self.LAYERS)[1],
                         ["README.md: the layout table has no row for mid/, which makes "
                          "libraries"])
        bad_row = readme.replace("| the core | stale |", "| the core |")
        self.assertEqual(library_graph.update_readme(bad_row, homes, placement, self.LAYERS)[1],
                         ["README.md:5: a layout row has 2 cells, not 3",
                          "README.md: the layout table has no row for core/, which makes "
                          "libraries"])
        self.assertEqual(library_graph.update_readme("# Kit\n", homes, placement, self.LAYERS)[1],
                         [f"README.md has no layout table (a line {library_graph.README_HEADER!r})"])


class SubtreeCheckTest(CodeModelTree):
    """check_subtrees: each library's files are one subtree below its home, the folder of the
    CMakeLists.txt that makes it, that no other library's home or files interrupt."""

    LAYERS = [("core", ["kvt_core", "kvt_core_metal", "kvt_net", "kvt_dash", "kvt_view",
                        "kvt_render", "kvt_all"]),
              ("schemas", ["kvt_*_schemas"]), ("testing", ["kvt_core_testing"])]
    # A library with a whole subtree of its own inside it (core/Metal/), a test helper library
    # made beside the code it serves, and two libraries of generated code made in one folder.
    TREE = {
        "core/core.cc": "", "core/detail/detail.cc": "", "core/Metal/metal_core.cc": "",
        "core/fake_core_for_test.cc": "", "net/fetcher/fetcher.cc": "", "net/dash/dash.cc": "",
        "net/dash/paint/paint.cc": "", "view/math/math.cc": "", "view/core/core.cc": "",
        "view/render/api/api.cc": "",
    }
    TARGETS = {
        "kvt_core": ("STATIC_LIBRARY", "core", ["core/core.cc", "core/detail/detail.cc"], []),
        "kvt_core_metal": ("STATIC_LIBRARY", "core/Metal", ["core/Metal/metal_core.cc"], []),
        "kvt_core_testing": ("STATIC_LIBRARY", "core", ["core/fake_core_for_test.cc"], []),
        "kvt_net": ("STATIC_LIBRARY", "net", ["net/fetcher/fetcher.cc"], []),
        "kvt_dash": ("STATIC_LIBRARY", "net/dash", ["net/dash/dash.cc", "net/dash/paint/paint.cc"],
                     []),
        "kvt_view": ("STATIC_LIBRARY", "view", ["view/math/math.cc", "view/core/core.cc"], []),
        "kvt_render": ("STATIC_LIBRARY", "view/render", ["view/render/api/api.cc"], []),
        "kvt_tile_schemas": ("STATIC_LIBRARY", "schemas", ["<build>/gen/tile.schema.cc"], []),
        "kvt_service_schemas": ("STATIC_LIBRARY", "schemas", ["<build>/gen/paint.schema.cc"], []),
    }

    def errors(self, tree=None, targets=None):
        _, support, graph = self.include_graph(dict(self.TREE, **(tree or {})),
                                               dict(self.TARGETS, **(targets or {})))
        return library_graph.check_subtrees(graph.model, support)

    def test_libraries_each_one_subtree_pass(self):
        self.assertEqual(self.errors(), [])

    def test_a_library_that_is_not_one_subtree_fails_with_its_home_and_the_folder_in_the_way(self):
        cases = [
            ("two libraries made by one CMakeLists.txt",
             {"kvt_render": ("STATIC_LIBRARY", "view", ["view/render/api/api.cc"], [])},
             ["not one subtree: kvt_render (home view) shares its home with kvt_view, made there "
              "too",
              "not one subtree: kvt_view (home view) shares its home with kvt_render, made there "
              "too"]),
            ("another library's home on the way to a folder of the library",
             {"kvt_net": ("STATIC_LIBRARY", "net",
                          ["net/fetcher/fetcher.cc", "net/dash/paint/paint.cc"], []),
              "kvt_dash": ("STATIC_LIBRARY", "net/dash", ["net/dash/dash.cc"], [])},
             ["not one subtree: kvt_net (home net) has net/dash in the way on the way to its "
              "files in net/dash/paint, which holds files of kvt_dash and is the home of "
              "kvt_dash"]),
            ("two libraries' folders interleaved below one home",
             {"kvt_view": ("STATIC_LIBRARY", "view",
                           ["view/math/math.cc", "view/render/core/core.cc"], [])},
             ["not one subtree: kvt_view (home view) has view/render in the way on the way to "
              "its files in view/render/core, which is the home of kvt_render"]),
            ("a library of hand-written code made beside libraries of generated code",
             {"kvt_service_schemas": ("STATIC_LIBRARY", "schemas",
                                      ["<build>/gen/paint.schema.cc", "schemas/paint/hash.cc"],
                                      [])},
             ["not one subtree: kvt_service_schemas (home schemas) shares its home with "
              "kvt_tile_schemas, made there too"]),
            ("a library made above another's home with files in it",
             {"kvt_all": ("STATIC_LIBRARY", ".", ["net/all.cc"], [])},
             ["not one subtree: kvt_all (home .) has net in the way, which is the home of "
              "kvt_net",
              "not one subtree: kvt_net (home net): its home holds files of kvt_all"]),
        ]
        for what, targets, expected in cases:
            with self.subTest(what=what):
                tree = {path: "" for _, _, sources, _ in targets.values() for path in sources
                        if not path.startswith("<build>")}
                self.assertEqual(self.errors(tree, targets), expected)


class BackendCheckTest(CodeModelTree):
    """check_backends: outside the back ends' own folders, no file of a kit library reaches
    both a GL and a Metal header, by its own includes or through any header it reaches, of its
    own library or another's; a neutral core that includes its gl_ and Metal/ halves, the halves,
    the platform (whose Metal layer stands on GL), tests, the kit's umbrella header and what
    includes it pass."""

    LAYERS = [("core", ["kvt_text", "kvt_lines", "kvt_kit", "kvt_platform", "kvt_renderer_gl"]),
              ("testing", ["kvt_lines_testing"])]
    BOTH = '#include "renderer/gl/gl_state.h"\n#include "renderer/metal/metal_state.h"\n'
    TREE = {
        "renderer/gl/gl_state.h": "#pragma once\n",
        "renderer/gl/gl_state.cc": '#include "renderer/gl/gl_state.h"\n'
                                   '#include "renderer/metal/metal_state.h"\n',
        "renderer/metal/metal_state.h": "#pragma once\n",
        "platform/gles/layer.h": "#pragma once\n",
        "platform/metal/layer.h": '#include "platform/gles/layer.h"\n',
        # Another library's neutral header, and its Metal half's.
        "text/text.h": "#pragma once\n",
        "text/text.cc": '#include "text/text.h"\n#include "text/Metal/metal_text.h"\n',
        "text/Metal/metal_text.h": '#include "platform/metal/layer.h"\n',
        "platform/layers.cc": '#include "platform/gles/layer.h"\n#include "platform/metal/layer.h"\n',
        "lines/lines.h": "#pragma once\n",
        "lines/lines.cc": '#include "lines/lines.h"\n#include "lines/gl_lines.h"\n'
                          '#include "lines/Metal/metal_lines.h"\n',
        "lines/gl_lines.h": "#pragma once\n",
        "lines/gl_lines.cc": '#include "lines/gl_lines.h"\n#include <GLES2/gl2.h>\n'
                             '#include "renderer/gl/gl_state.h"\n',
        "lines/Metal/metal_lines.h": "#pragma once\n",
        "lines/Metal/metal_lines.cc": '#include "lines/Metal/metal_lines.h"\n'
                                      '#include "text/Metal/metal_text.h"\n' + BOTH,
        # Tests compare the back ends, and what only a test includes is not a library's.
        "lines/lines_test.cc": BOTH + '#include "lines/compare_backends.h"\n',
        "lines/compare_backends.h": BOTH,
        "lines/fake_lines_for_test.cc": BOTH,
        "kit/include/KVTKit/KVTKit.h": '#include "lines/lines.h"\n' + BOTH,
        "kit/kit.cc": '#include "kit/include/KVTKit/KVTKit.h"\n',
    }
    TARGETS = {
        "kvt_renderer_gl": ("STATIC_LIBRARY", "renderer/gl", ["renderer/gl/gl_state.cc"], []),
        "kvt_text": ("STATIC_LIBRARY", "text", ["text/text.cc"], []),
        "kvt_platform": ("STATIC_LIBRARY", "platform", ["platform/layers.cc"], []),
        "kvt_lines": ("STATIC_LIBRARY", "lines",
                      ["lines/lines.cc", "lines/lines.h", "lines/gl_lines.cc",
                       "lines/Metal/metal_lines.cc"], []),
        "kvt_lines_testing": ("STATIC_LIBRARY", "lines", ["lines/fake_lines_for_test.cc"], []),
        "kvt_lines_test": ("EXECUTABLE", "lines", ["lines/lines_test.cc"], ["kvt_lines"]),
        "kvt_kit": ("STATIC_LIBRARY", "kit", ["kit/kit.cc"], ["kvt_lines"]),
    }
    TARGETS["kvt_lines"][3].append("kvt_text")

    def errors(self, tree=None):
        _, support, graph = self.include_graph(dict(self.TREE, **(tree or {})), self.TARGETS)
        return library_graph.check_backends(graph, support)

    def test_back_ends_in_files_of_their_own_pass(self):
        self.assertEqual(self.errors(), [])

    def test_a_library_file_that_includes_both_back_ends_fails(self):
        cases = [
            ("a source includes a GL system header and a Metal/ half",
             {"lines/lines.cc": '#include <GLES3/gl3.h>\n#include "lines/Metal/metal_lines.h"\n'},
             ["lines/lines.cc (kvt_lines) includes the GL header <GLES3/gl3.h> and the Metal "
              "header lines/Metal/metal_lines.h"]),
            ("a header the library lists, and the source that includes it",
             {"lines/lines.h": '#include "platform/gles/layer.h"\n'
                               '#include "renderer/metal/metal_state.h"\n'},
             ["lines/lines.cc (kvt_lines) includes the GL header platform/gles/layer.h (through "
              "lines/lines.h) and the Metal header lines/Metal/metal_lines.h",
              "lines/lines.h (kvt_lines) includes the GL header platform/gles/layer.h and the "
              "Metal header renderer/metal/metal_state.h"]),
            ("a header the library does not list, and the sources that include it",
             {"lines/gl_lines.h": '#include "renderer/gl/gl_state.h"\n'
                                  '#include "platform/metal/layer.h"\n'},
             ["lines/gl_lines.cc (kvt_lines) includes the GL header <GLES2/gl2.h> and the Metal "
              "header platform/metal/layer.h (through lines/gl_lines.h)",
              "lines/gl_lines.h (kvt_lines) includes the GL header renderer/gl/gl_state.h and "
              "the Metal header platform/metal/layer.h",
              "lines/lines.cc (kvt_lines) includes the GL header renderer/gl/gl_state.h (through "
              "lines/gl_lines.h) and the Metal header lines/Metal/metal_lines.h"]),
            # Each file names one family only; the core reaches both through its halves.
            ("a core whose GL half's header brings in the GL back end",
             {"lines/gl_lines.h": '#include "renderer/gl/gl_state.h"\n'},
             ["lines/lines.cc (kvt_lines) includes the GL header renderer/gl/gl_state.h (through "
              "lines/gl_lines.h) and the Metal header lines/Metal/metal_lines.h"]),
            ("a GL half whose neutral header holds a Metal type, two of its headers deep",
             {"lines/lines.h": '#include "lines/line_vertex.h"\n',
              "lines/line_vertex.h": '#include "lines/Metal/metal_lines.h"\n',
              "lines/gl_lines.cc": '#include "lines/gl_lines.h"\n#include "lines/lines.h"\n'
                                   '#include <GLES2/gl2.h>\n'},
             ["lines/gl_lines.cc (kvt_lines) includes the GL header <GLES2/gl2.h> and the Metal "
              "header lines/Metal/metal_lines.h (through lines/lines.h)"]),
            ("a GL half through another library's neutral header that holds a Metal type",
             {"text/text.h": '#include "text/Metal/metal_text.h"\n',
              "lines/gl_lines.cc": '#include "lines/gl_lines.h"\n#include "text/text.h"\n'
                                   '#include <GLES2/gl2.h>\n'},
             ["lines/gl_lines.cc (kvt_lines) includes the GL header <GLES2/gl2.h> and the Metal "
              "header platform/metal/layer.h (through text/text.h)"]),
            ("a core through a header of another library's that brings in GL",
             {"text/text.h": '#include "renderer/gl/gl_state.h"\n',
              "lines/lines.h": '#include "text/text.h"\n'},
             ["lines/lines.cc (kvt_lines) includes the GL header renderer/gl/gl_state.h (through "
              "lines/lines.h) and the Metal header lines/Metal/metal_lines.h",
              "text/text.cc (kvt_text) includes the GL header renderer/gl/gl_state.h (through "
              "text/text.h) and the Metal header text/Metal/metal_text.h"]),
        ]
        for what, tree, problems in cases:
            with self.subTest(what=what):
                self.assertEqual(self.errors(tree), [
                    f"back ends in one file: {problem}: keep each back end's code in a file of "
                    "its own (gl_* beside the neutral core, Metal/ below it)"
                    for problem in problems])


class SymbolCheckTest(unittest.TestCase):
    """check_symbols on a table of which library calls which: calls along links pass; a call
    to a library not linked, and a circle of calls, fail with the libraries named."""

    LINKS = {"kvt_low": set(), "kvt_mid": {"kvt_low"}, "kvt_top": {"kvt_mid"}}

    def test_calls_along_the_links_pass(self):
        uses = {"kvt_mid": {"kvt_low": ["_Z3lowv"]}, "kvt_top": {"kvt_low": ["_Z3lowv"]}}
        self.assertEqual(library_graph.check_symbols(uses, self.LINKS), [])

    def test_unlinked_calls_and_cycles_fail(self):
        uses = {"kvt_mid": {"kvt_low": ["_Z3lowv"]},
                "kvt_low": {"kvt_mid": ["_Z3midv", "_Z4mid2v"]}}
        errors = library_graph.check_symbols(uses, self.LINKS)
        self.assertEqual(len(errors), 2)
        self.assertTrue(errors[0].startswith(
            "unlinked symbols: kvt_low uses 2 symbols defined only in kvt_mid, which it does not "
            "link ("), errors[0])
        self.assertIn("mid()", errors[0])
        self.assertEqual(errors[1], "symbol cycle: kvt_low -> kvt_mid -> kvt_low")


CMAKE = "cmake"
# Each library made in a folder of its own (its home).
PROJECT = """cmake_minimum_required(VERSION 3.25)
project(small LANGUAGES CXX)
add_subdirectory(low)
add_subdirectory(high)
"""
LOW = """add_library(kvt_low STATIC low.cc)
target_include_directories(kvt_low PUBLIC ${PROJECT_SOURCE_DIR})
add_executable(kvt_low_test low_test.cc)
target_link_libraries(kvt_low_test PRIVATE kvt_low)
"""
HIGH = """add_library(kvt_high STATIC high.cc)
target_link_libraries(kvt_high PUBLIC kvt_low)
"""


@unittest.skipUnless(shutil.which(CMAKE) or os.path.isfile(CMAKE), "cmake is not installed")
class EndToEndTest(unittest.TestCase):
    """The script on a small project cmake configures and builds: it passes, then fails on one
    upward include, then on a call from the lower library into the upper one."""

    def test_a_deliberate_upward_include_fails_the_check(self):
        with tempfile.TemporaryDirectory() as folder:
            source, build = os.path.join(folder, "src"), os.path.join(folder, "build")
            files = {
                "CMakeLists.txt": PROJECT,
                "low/CMakeLists.txt": LOW,
                "high/CMakeLists.txt": HIGH,
                "low/low.h": "#pragma once\n",
                "low/low.cc": '#include "low/low.h"\n',
                "low/low_test.cc": '#include "low/low.h"\n',
                "high/high.h": '#pragma once\n#include "low/low.h"\n',
                "high/high.cc": '#include "high/high.h"\n',
            }
            for path, text in files.items():
                os.makedirs(os.path.dirname(os.path.join(source, path)), exist_ok=True)
                with open(os.path.join(source, path), "w", encoding="utf-8") as f:
                    f.write(text)
            configured = subprocess.run([CMAKE, "-S", source, "-B", build],
                                        capture_output=True, text=True)
            self.assertEqual(configured.returncode, 0, configured.stderr)

            def build_it():
                # The libraries alone: the symbol check reads their archives.
                built = subprocess.run([CMAKE, "--build", build, "--target", "kvt_low", "kvt_high"],
                                       capture_output=True, text=True)
                self.assertEqual(built.returncode, 0, built.stdout + built.stderr)

            build_it()
            layers = os.path.join(folder, "layers.txt")
            with open(layers, "w", encoding="utf-8") as f:
                f.write("low: kvt_low\nhigh: kvt_high\n")
            page = os.path.join(folder, "page.md")
            with open(page, "w", encoding="utf-8") as f:
                f.write(f"{library_graph.BEGIN}\n{library_graph.END}\n")

            def run(*extra):
                with contextlib.redirect_stderr(io.StringIO()) as errors:
                    code = library_graph.main(["--build-dir", build, "--cmake", CMAKE,
                                               "--layers", layers, "--page", page, *extra])
                return code, errors.getvalue()

            self.assertEqual(run(), (0, ""))
            self.assertEqual(run("--check"), (0, ""))

            for path in ("low/low.cc", "low/low_test.cc"):
                with open(os.path.join(source, path), "a", encoding="utf-8") as f:
                    f.write('#include "high/high.h"\n')
            code, errors = run("--check")
            self.assertEqual(code, 1)
            self.assertIn("include of an unlinked library: low/low.cc (kvt_low) includes "
                          "high/high.h of kvt_high, which kvt_low does not link", errors)
            self.assertIn("low/low_test.cc (kvt_low_test) includes high/high.h of kvt_high",
                          errors)
            self.assertIn("2 includes in 2 library pairs", errors)

            # A call the links do not show: the lower library calls the upper one's function
            # through a declaration of its own, which no include check can see.
            for path in ("low/low.cc", "low/low_test.cc"):
                with open(os.path.join(source, path), "w", encoding="utf-8") as f:
                    f.write('#include "low/low.h"\n' if path.endswith("_test.cc") else
                            '#include "low/low.h"\nint High();\nint Low() { return High(); }\n')
            with open(os.path.join(source, "high/high.cc"), "w", encoding="utf-8") as f:
                f.write('#include "high/high.h"\nint Low();\nint High() { return 1; }\n'
                        'int Twice() { return 2 * Low(); }\n')
            build_it()
            code, errors = run("--check")
            self.assertEqual(code, 1)
            self.assertIn("unlinked symbols: kvt_low uses 1 symbols defined only in kvt_high, "
                          "which it does not link (High())", errors)
            self.assertIn("symbol cycle: kvt_high -> kvt_low -> kvt_high", errors)


if __name__ == "__main__":
    if "--cmake" in sys.argv:
        at = sys.argv.index("--cmake")
        CMAKE = sys.argv[at + 1]
        del sys.argv[at:at + 2]
    unittest.main(testRunner=unittest.TextTestRunner(stream=sys.stdout))
