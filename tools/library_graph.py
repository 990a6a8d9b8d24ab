#!/usr/bin/env python3
"""Checks the kit's library graph, draws its layers into docs/ARCHITECTURE.md and names each
top-level folder's libraries in the README's layout table.

The graph is CMake's own (`cmake --graphviz`): every kvt_* static or interface library and the
libraries it links. Test executables, benchmarks, fuzzers, object libraries and system libraries
are not part of it. The check fails (exit status 1) when

- libraries link each other in a cycle,
- a library links a library of a higher layer (the layers are declared, bottom up, in
  tools/library_layers.txt),
- a library belongs to no layer, or to two layers equally,
- a file includes a header of a library its target does not link, directly or through the
  libraries it links. A source belongs to the targets that compile it. A header belongs to the
  targets that list it among their sources, else to those that compile a source of the same name
  beside it, else to the library of the folder it stands in (or of the nearest folder above that
  has one). Tests and benchmarks may include what their executable links; a test or benchmark
  helper that no library compiles may be included by any of them, and what it includes must be
  linked by each target that compiles it. Headers outside the source and build trees (system and
  third-party ones) are not checked, nor what generated sources include,
- a folder holds hand-written files (sources, listed headers) of two libraries, or a library
  compiles a file outside the folder whose CMakeLists.txt makes it: one folder, one library, so
  that a path says which library a file is in (test helper libraries, those of the `testing`
  layer, may stand beside the code they serve),
- a library's file includes a header of a folder whose library is of a higher layer, or folders
  of more than one library include each other in a circle,
- a library is not one subtree: the folder whose CMakeLists.txt makes it (its home) makes
  another library or holds another library's files, or a folder on the way down from the home
  to a folder of the library's files holds another library's files or is another library's
  home (a library nested as a whole subtree of its own is fine; libraries of generated code
  alone, the schema libraries, are not checked but their homes count),
- a file of a kit library outside platform/, renderer/gl/, renderer/metal/ and the Metal/
  folders, other than the kit's umbrella header, includes both a GL header (<GLES...>, or one
  under renderer/gl/ or platform/gles/) and a Metal header (one under renderer/metal/,
  platform/metal/ or a Metal/ folder), itself or through headers of its own library, however
  deep: each back end's code stands in files of its own,
- with a built folder: a library's archive calls code that only a library it does not link
  defines, or libraries call each other's code in a cycle (llvm-nm-19 reads the archives' defined
  and undefined symbols, so a dependency the declared links hide still fails).

Usage:
    python3 tools/library_graph.py --build-dir build           # check, then rewrite the page
    python3 tools/library_graph.py --build-dir build --check   # check, and that the page is current
    python3 tools/library_graph.py --build-dir build --variant KVT_BENCH=ON --variant KVT_FUZZ=ON
                                           # check the benchmarks' and fuzzers' targets too
    python3 tools/library_graph.py --dot graph.dot ...         # a graph written by cmake --graphviz

With --build-dir the script runs `cmake --graphviz` on that configured build folder, writing the
graph into a temporary folder; the same run answers a query of cmake's file interface for each
target's sources, include folders and archives, which the include, folder and symbol checks
read (--no-symbols skips the last, for a folder not built yet). Given only --dot, the
script checks links alone, unless --codemodel names a folder of those answers. Only the
generated section of the page (between its BEGIN and END lines) is written; the rest of the page
is left as it is. With a code model the section shows each library's folder and a table of every
folder of the libraries' code with its library and layer, and the README of the source tree (when
it has one) gets the third column of its layout table (README_HEADER) written: the libraries
made in each top-level folder with their layers; --check fails when either is stale, and the
README fails when a top-level folder that makes libraries has no row.
"""

import argparse
import os
import sys

TOOLS_DIR = os.path.dirname(os.path.abspath(__file__))
REPO_ROOT = os.path.dirname(TOOLS_DIR)
DEFAULT_LAYERS = os.path.join(TOOLS_DIR, "library_layers.txt")
DEFAULT_PAGE = os.path.join(REPO_ROOT, "docs", "ARCHITECTURE.md")

# The checks live in tools/libgraph/, one module each; the names the tests use are these.
sys.path.insert(0, TOOLS_DIR)
from libgraph.backends import check_backends  # noqa: E402,F401
from libgraph.codemodel import (  # noqa: E402,F401
    CodeModel, Target, graphviz_of_build, model_of_variant, read_codemodel)
from libgraph.folders import (  # noqa: E402,F401
    check_folders, check_subtrees, library_files, support_libraries)
from libgraph.graph import (  # noqa: E402,F401
    IGNORE, GraphError, check, find_cycles, place, read_graph, read_layers, read_links)
from libgraph.includes import (  # noqa: E402,F401
    IncludeGraph, Owners, check_includes, include_errors, link_closures)
from libgraph.page import (  # noqa: E402,F401
    BEGIN, END, README_HEADER, REGENERATE, home_folders, render, split_page, update_readme)
from libgraph.symbols import check_symbols, find_nm, symbol_uses  # noqa: E402,F401


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    source = parser.add_mutually_exclusive_group(required=True)
    source.add_argument("--build-dir", help="a configured build folder to ask cmake for its graph")
    source.add_argument("--dot", help="a graph file written by cmake --graphviz")
    parser.add_argument("--codemodel",
                        help="with --dot: the folder of cmake's file interface answers "
                             "(.cmake/api/v1/reply) whose includes to check")
    parser.add_argument("--cmake", default="cmake",
                        help="the cmake that configured the build folder")
    parser.add_argument("--layers", default=DEFAULT_LAYERS, help="the layer declaration")
    parser.add_argument("--page", default=DEFAULT_PAGE,
                        help="the page holding the generated section")
    parser.add_argument("--readme",
                        help="the README whose layout table names each top-level folder's "
                             "libraries (default: README.md of the code model's source root, "
                             "when there is one)")
    parser.add_argument("--check", action="store_true",
                        help="do not write the page or the README; fail when either is stale")
    parser.add_argument("--no-symbols", action="store_true",
                        help="with --build-dir: skip the check of the built archives' symbols")
    parser.add_argument("--variant", action="append", metavar="NAME=VALUE",
                        help="with --build-dir: check instead the links and includes of the "
                             "build's source configured afresh with these cache settings "
                             "(the page is neither checked nor written)")
    args = parser.parse_args(argv)

    try:
        model = None
        if args.variant and not args.build_dir:
            raise GraphError("--variant needs --build-dir")
        if args.variant:
            dot_text, model = model_of_variant(args.build_dir, args.variant, args.cmake)
        elif args.dot:
            with open(args.dot, encoding="utf-8") as f:
                dot_text = f.read()
            if args.codemodel:
                model = read_codemodel(args.codemodel)
        else:
            dot_text = graphviz_of_build(args.build_dir, args.cmake)
            model = read_codemodel(os.path.join(args.build_dir, ".cmake", "api", "v1", "reply"))
        graph = read_graph(dot_text)
        with open(args.layers, encoding="utf-8") as f:
            layers = read_layers(f.read(), args.layers)
        errors, placement = check(graph, layers)
        if model is not None:
            links = read_links(dot_text)
            support = support_libraries(placement, layers)
            includes = IncludeGraph(model, Owners(model, link_closures(links), support))
            errors += check_folders(model, support, placement, layers, includes)
            errors += check_subtrees(model, support)
            errors += check_backends(includes, support)
            errors += include_errors(check_includes(links, model, support, includes))
            # The archives exist only in a build folder that has been built; a scratch
            # configuration of the benchmarks and fuzzers has none.
            if args.build_dir and not args.variant and not args.no_symbols:
                errors += check_symbols(symbol_uses(model, graph, find_nm()), links, placement)
        if errors:
            for error in errors:
                print(f"library graph: {error}", file=sys.stderr)
            return 1
        if args.variant:
            return 0

        section = render(graph, layers, placement, includes if model is not None else None)
        with open(args.page, encoding="utf-8") as f:
            page = f.read()
        before, current, after = split_page(page, args.page)
        # The README's layout table follows the code model's tree; a tree without a README
        # (a scratch project) has none to keep.
        readme_path = args.readme or (os.path.join(model.source_root, "README.md")
                                      if model is not None else None)
        readme = readme_fixed = None
        if readme_path and os.path.isfile(readme_path):
            with open(readme_path, encoding="utf-8") as f:
                readme = f.read()
            readme_fixed, readme_errors = update_readme(
                readme, home_folders(model, placement), placement, layers, readme_path,
                support_libraries(placement, layers))
            if readme_errors:
                for error in readme_errors:
                    print(f"library graph: {error}", file=sys.stderr)
                return 1
        if args.check:
            stale = [path for path, now, wanted in ((args.page, current, section),
                                                   (readme_path, readme, readme_fixed))
                     if now != wanted]
            for path in stale:
                print(f"library graph: {path} is stale; regenerate it with `{REGENERATE}`",
                      file=sys.stderr)
            return 1 if stale else 0
        if current != section:
            with open(args.page, "w", encoding="utf-8") as f:
                f.write(before + section + after)
        if readme != readme_fixed:
            with open(readme_path, "w", encoding="utf-8") as f:
                f.write(readme_fixed)
        return 0
    except (GraphError, OSError) as error:
        print(f"library graph: {error}", file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())
