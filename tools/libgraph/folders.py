"""The folder checks: one folder, one library; a library's files inside the folder that makes it;
no include of a higher layer's folder; no circle of folders spanning two libraries."""

import collections
import os

from libgraph.codemodel import LIBRARY_TYPES
from libgraph.graph import IGNORE, find_cycles

# The layer whose libraries are test helpers: they may be compiled beside the code they serve.
TESTING_LAYER = "testing"


def support_libraries(placement, layers):
    """Libraries that are test or benchmark helpers: those of the testing layer and the ignored."""
    names = [name for name, _ in layers if name != IGNORE]
    return frozenset(
        library for library, layer in placement.items()
        if layer is None or names[layer] == TESTING_LAYER
    )


def library_files(model, support=frozenset()):
    """{folder: {library: [files]}}: the hand-written files (sources, and headers a library
    lists) of every library that is not a test helper, by the folder they stand in."""
    folders = collections.defaultdict(lambda: collections.defaultdict(list))
    generated = model.build_root + os.sep
    for name, target in model.targets.items():
        if target.kind not in LIBRARY_TYPES or name in support:
            continue
        for path in target.sources:
            if path.startswith(generated) or not path.startswith(model.source_root + os.sep):
                continue
            folders[os.path.dirname(path)][name].append(path)
    return folders


def check_folders(model, support=frozenset(), placement=None, layers=None, graph=None):
    """[errors]: a folder holding files of two libraries, a library's file outside the folder
    that makes the library, and, given the include graph, an include that reaches a folder of a
    higher layer and a circle of folders of more than one library."""
    folders = library_files(model, support)
    root = model.source_root

    def shown(path):
        return os.path.relpath(path, root)

    def listed(files):
        names = ", ".join(os.path.basename(path) for path in sorted(files)[:3])
        more = f", ... ({len(files)} files)" if len(files) > 3 else ""
        return names + more

    errors = []
    for folder in sorted(folders):
        if len(folders[folder]) > 1:
            owners = "; ".join(f"{name}: {listed(files)}"
                               for name, files in sorted(folders[folder].items()))
            errors.append(f"folder of several libraries: {shown(folder)} holds files of {owners}")
    outside = collections.defaultdict(list)
    for folder, libraries in folders.items():
        for name, files in libraries.items():
            home = model.targets[name].folder
            if folder != home and not folder.startswith(home + os.sep):
                outside[name].extend(files)
    for name in sorted(outside):
        errors.append(f"file outside its library's folder: {name} is made in "
                      f"{shown(model.targets[name].folder)} but compiles "
                      + ", ".join(shown(path) for path in sorted(outside[name])))
    if graph is None:
        return errors

    # Folder to folder, for the files a library compiles (tests and helpers excluded).
    names = [name for name, _ in layers if name != IGNORE] if layers else []
    edges = collections.defaultdict(set)
    folder_owners = collections.defaultdict(set)
    upward = {}
    def libraries_of(path):
        return frozenset(name for name in graph.owners.of(path)
                         if graph.model.targets[name].kind in LIBRARY_TYPES and name not in support)

    for path, headers in graph.headers.items():
        if path.startswith(graph.generated) or path in graph.helpers:
            continue
        own = libraries_of(path)
        if not own:
            continue
        origin = os.path.dirname(path)
        for header in headers:
            if header.startswith(graph.generated) or header in graph.helpers:
                continue
            target = os.path.dirname(header)
            theirs = libraries_of(header)
            if not theirs or target == origin:
                continue
            edges[origin].add(target)
            folder_owners[origin] |= own
            folder_owners[target] |= theirs
            if placement and own != theirs:
                mine = max(placement.get(name) or 0 for name in own)
                higher = [name for name in theirs if (placement.get(name) or 0) > mine]
                if higher and (origin, target) not in upward:
                    upward[(origin, target)] = (
                        f"upward include between folders: {shown(path)} ({', '.join(sorted(own))}, "
                        f"layer {names[mine]}) includes {shown(header)} of {', '.join(sorted(higher))} "
                        f"(layer {names[max(placement[name] for name in higher)]})")
    errors.extend(upward[key] for key in sorted(upward))
    circles = find_cycles({folder: edges.get(folder, set()) for folder in
                           set(edges) | {t for targets in edges.values() for t in targets}})
    for circle in circles:
        libraries = set()
        for folder in circle:
            libraries |= folder_owners.get(folder, set())
        if len(libraries) > 1:
            errors.append("folder circle: " + " -> ".join(shown(folder) for folder in circle)
                          + f" (libraries {', '.join(sorted(libraries))})")
    return errors
