"""The include graph of a build's code model: which targets each file belongs to, the project
headers each file includes, and the check that a file includes only headers of the libraries
its target links."""

import collections
import os
import re

from libgraph.codemodel import LIBRARY_TYPES

INCLUDE_RE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*"([^"]+)"', re.MULTILINE)
SOURCE_SUFFIXES = (".cc", ".cpp", ".cxx", ".c", ".mm")
# Test and benchmark helpers are named so (area_group_test_util.h, wire_cases_for_test.h,
# math_testing.h, logging_test_fixture.h, dash_tile_service_test_support.h, map_view_test_peer.h,
# bench_raw_deflate.h, delta_varint_bench_data.h) or live in a testdata or bench folder.
TEST_SUPPORT_RE = re.compile(r"(_test_util|_test_utils|_for_test|_testing|_fixture|_test_support"
                             r"|_test_peer|_bench_data)\.h$|^bench_")
TEST_SUPPORT_FOLDERS = ("testdata", "bench")


def link_closures(links):
    """{target: every target it links, directly or through others}."""
    closures = {}
    for root in links:
        seen = set()
        pending = list(links[root])
        while pending:
            target = pending.pop()
            if target in seen:
                continue
            seen.add(target)
            pending.extend(links.get(target, ()))
        closures[root] = seen
    return closures


class Owners:
    """Which targets a file belongs to."""

    def __init__(self, model, closures, support=frozenset()):
        self.model = model
        self.closures = closures
        self.support = support
        self.listed = collections.defaultdict(set)
        self.by_stem = collections.defaultdict(set)
        self.by_folder = collections.defaultdict(collections.Counter)
        self.made_in = collections.defaultdict(set)
        self.found = {}
        for name, target in model.targets.items():
            if target.kind in LIBRARY_TYPES:
                self.made_in[target.folder].add(name)
            for path in target.sources:
                self.listed[path].add(name)
                stem, suffix = os.path.splitext(path)
                if suffix in SOURCE_SUFFIXES:
                    self.by_stem[stem].add(name)
                    self.by_folder[os.path.dirname(path)][name] += 1

    def of(self, path):
        if path not in self.found:
            self.found[path] = self._find(path)
        return self.found[path]

    def _find(self, path):
        if path in self.listed:
            return self.listed[path]
        owners = self.by_stem.get(os.path.splitext(path)[0])
        if owners:
            return owners
        # A header with no source of its own belongs to the library of the folder it stands in,
        # or of the nearest folder above that has one (a folder of header-only templates holds
        # only their tests); a header no library's folder holds belongs to the executables of
        # its nearest folder with sources.
        roots = (self.model.source_root, self.model.build_root)
        folder = os.path.dirname(path)
        executables = None
        while True:
            counts = self.by_folder.get(folder, {})
            libraries = {
                name for name in counts if self.model.targets[name].kind in LIBRARY_TYPES
            }
            # A test helper library compiled beside the code it serves does not own the folder.
            libraries = {name for name in libraries if name not in self.support} or libraries
            if libraries:
                return libraries
            if self.made_in.get(folder):
                return set(self.made_in[folder])
            if counts and executables is None:
                executables = set(counts)
            if folder in roots or os.path.dirname(folder) == folder:
                return executables or set()
            folder = os.path.dirname(folder)


def _is_test_support(path):
    """A test or benchmark helper by its name or folder (`path` relative to its tree's root): a
    header only they include."""
    folder, name = os.path.split(path)
    return bool(TEST_SUPPORT_RE.search(name)) or any(
        part in TEST_SUPPORT_FOLDERS for part in folder.split(os.sep)
    )


class IncludeGraph:
    """Every file the targets compile, the project headers each includes (resolved as the
    compiler of its targets would), and which of them are test or benchmark helpers."""

    def __init__(self, model, owners):
        self.model = model
        self.owners = owners
        self.every_folder = [model.source_root]
        for target in model.targets.values():
            self.every_folder.extend(
                folder for folder in target.includes if folder not in self.every_folder)
        self.inside = tuple(root + os.sep for root in (model.source_root, model.build_root))
        # Generated headers count before the build has made them: beside each generated source.
        sources = {path for target in model.targets.values() for path in target.sources}
        self.generated = model.build_root + os.sep
        self.known = sources | {
            os.path.splitext(path)[0] + ".h" for path in sources if path.startswith(self.generated)
        }
        self.exists = {}
        self.names = {}
        self.headers = {}
        pending = sorted(sources)
        while pending:
            path = pending.pop()
            if path in self.names:
                continue
            try:
                with open(path, encoding="utf-8", errors="replace") as f:
                    self.names[path] = INCLUDE_RE.findall(f.read())
            except OSError:
                self.names[path] = []  # a generated source not made yet
            self.headers[path] = []
            for name in self.names[path]:
                header = self.resolve(path, name, owners.of(path))
                if header is not None:
                    self.headers[path].append(header)
                    pending.append(header)
        # Helpers take the targets of the sources that reach them.
        self.helpers = {path: set() for path in self.names if self._is_helper(path)}
        if self.helpers:
            for name, target in model.targets.items():
                seen = set()
                stack = list(target.sources)
                while stack:
                    path = stack.pop()
                    if path in seen:
                        continue
                    seen.add(path)
                    if path in self.helpers:
                        self.helpers[path].add(name)
                    stack.extend(self.headers.get(path, ()))

    def resolve(self, includer, name, targets):
        """The header `name` as the compiler of those targets finds it from `includer`: the
        includer's folder, then their include folders, then any target's (two schema libraries
        may generate headers of one name). None for a header outside both trees."""
        folders = [os.path.dirname(includer)]
        folders += [folder for target in sorted(targets)
                    for folder in self.model.targets[target].includes]
        for folder in folders + self.every_folder:
            path = os.path.normpath(os.path.join(folder, name))
            if path not in self.exists:
                self.exists[path] = path in self.known or os.path.isfile(path)
            if self.exists[path]:
                return path if path.startswith(self.inside) else None
        return None

    def shown(self, path):
        if path.startswith(self.generated):
            return os.path.join("<build>", os.path.relpath(path, self.model.build_root))
        return os.path.relpath(path, self.model.source_root)

    def _is_helper(self, path):
        if not _is_test_support(self.shown(path)):
            return False
        # One with a source in a testing library is that library's.
        owners = self.owners
        own = owners.listed.get(path) or owners.by_stem.get(os.path.splitext(path)[0]) or ()
        return all(self.model.targets[name].kind not in LIBRARY_TYPES for name in own)


def check_includes(links, model, support=frozenset(), graph=None):
    """Every include of a project header that the including file's target does not link:
    [(file, its target, header, the header's targets)], paths relative to the source root.

    A test or benchmark helper (TEST_SUPPORT_RE, TEST_SUPPORT_FOLDERS) that no library compiles
    belongs to no library: any file may include it, and what it includes must be linked by every
    target that compiles it (a helper whose source one test compiles may serve another test with
    its inline parts)."""
    closures = link_closures(links)
    if graph is None:
        graph = IncludeGraph(model, Owners(model, closures, support))
    owners = graph.owners
    found = []
    for path in graph.names:
        # Generated code includes what its generator decides; the schema compiler checks that
        # a schema imports only what its library or the libraries it links generate.
        if path.startswith(graph.generated):
            continue
        if path in graph.helpers:
            included = [(target, graph.resolve(path, name, {target}))
                        for target in graph.helpers[path] for name in graph.names[path]]
        else:
            included = [(target, header) for header in graph.headers[path]
                        for target in owners.of(path)]
        for target, header in included:
            if header is None or header in graph.helpers:
                continue
            theirs = owners.of(header)
            if not theirs or target in theirs or theirs & closures.get(target, set()):
                continue
            found.append((graph.shown(path), target, graph.shown(header), tuple(sorted(theirs))))
    return sorted(set(found))


def include_errors(violations):
    """One line per include that breaks the layers, and one that counts them by library pair."""
    errors = [
        f"include of an unlinked library: {path} ({target}) includes {header} of "
        f"{' or '.join(theirs)}, which {target} does not link"
        for path, target, header, theirs in violations
    ]
    if violations:
        pairs = {(target, theirs) for _, target, _, theirs in violations}
        errors.append(f"{len(violations)} includes in {len(pairs)} library pairs reach a library "
                      "their target does not link: move the header down, or link the library "
                      "if the layers allow it")
    return errors
