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


def check_subtrees(model, support=frozenset()):
    """[errors]: a kit library (not a test helper) that is not one subtree of the tree. Its home
    is the folder of the CMakeLists.txt that makes it; the home makes no other library and holds
    no other library's files, and on the way down from the home to each folder holding the
    library's files (the home left out, that folder counted) no folder holds another library's
    files or is another library's home. So the library of a file is the one whose home is the
    nearest folder above it. A library may hold another as a whole subtree of its own
    (Vector/lines/Metal/ inside Vector/lines/).

    A library of generated code alone (the schema libraries) is not checked: its files are
    schema files, named by the import paths the compiler resolves, and one package's folder
    serves several of them. Its home still counts as a home for the libraries of hand-written
    code."""
    folders = library_files(model, support)
    root = model.source_root
    kit = {name for name, target in model.targets.items()
           if target.kind in LIBRARY_TYPES and name not in support}
    made_in = collections.defaultdict(set)
    for name in kit:
        made_in[model.targets[name].folder].add(name)
    own_folders = collections.defaultdict(list)
    for folder in sorted(folders):
        for name in folders[folder]:
            own_folders[name].append(folder)

    def shown(path):
        return os.path.relpath(path, root)

    def others(folder, name):
        """'holds files of kvt_x and is the home of kvt_y': what other libraries have at the
        folder, or '' for none."""
        found = []
        holders = sorted(set(folders.get(folder, {})) - {name})
        if holders:
            found.append("holds files of " + ", ".join(holders))
        homes = sorted(made_in.get(folder, set()) - {name})
        if homes:
            found.append("is the home of " + ", ".join(homes))
        return " and ".join(found)

    errors = []
    for name in sorted(own_folders):
        home = model.targets[name].folder
        at_home = f"not one subtree: {name} (home {shown(home)})"
        shared = sorted(made_in[home] - {name})
        if shared:
            errors.append(f"{at_home} shares its home with {', '.join(shared)}, made there too")
        holders = sorted(set(folders.get(home, {})) - {name})
        if holders:
            errors.append(f"{at_home}: its home holds files of {', '.join(holders)}")
        # Each folder in the way once, with the first of the library's folders below it.
        in_the_way = {}
        for folder in own_folders[name]:
            if not folder.startswith(home + os.sep):
                continue  # its home or outside it: the home's own errors, or check_folders'
            step = folder
            while step != home:
                if step not in in_the_way:
                    what = others(step, name)
                    if what:
                        in_the_way[step] = (folder, what)
                step = os.path.dirname(step)
        for step in sorted(in_the_way):
            folder, what = in_the_way[step]
            below = "" if folder == step else f" on the way to its files in {shown(folder)}"
            errors.append(f"{at_home} has {shown(step)} in the way{below}, which {what}")
    return errors
