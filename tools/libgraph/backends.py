"""The back-end check: a file of a kit library that is neither a back end's own nor a test's
includes the headers of one GPU back end at most, itself or through any header it reaches,
so that a change to one back end rebuilds that back end alone. The GL and Metal back ends' code stands in files of its own (gl_*.cc
beside the neutral core, Metal/metal_*.cc below it) and the core picks one at run time."""

import os
import re

from libgraph.codemodel import LIBRARY_TYPES

# A system header of the GL back end, by the name it is included with.
GL_SYSTEM_RE = re.compile(r"^GLES\d*/")
ANGLED_INCLUDE_RE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*<([^>]+)>', re.MULTILINE)
# Project folders (relative to the source root) of each back end, and the folder name that holds
# a library's Metal half wherever it stands.
GL_FOLDERS = ("renderer/gl/", "platform/gles/")
METAL_FOLDERS = ("renderer/metal/", "platform/metal/")
METAL_FOLDER_NAME = "Metal"
# Folders whose files are a back end's own or the platform's, which serves both.
BACK_END_HOMES = ("platform/", "renderer/gl/", "renderer/metal/")
# The kit's public umbrella header is the one file that names both: a host includes one header
# and picks its back end at run time, so the umbrella has to offer both.
UMBRELLA = "kit/include/KVTKit/KVTKit.h"


def _is_metal(relative):
    return (relative.startswith(METAL_FOLDERS)
            or METAL_FOLDER_NAME in relative.split("/")[:-1])


def _is_exempt(relative):
    return (relative == UMBRELLA or relative.startswith(BACK_END_HOMES)
            or METAL_FOLDER_NAME in relative.split("/")[:-1])


def kit_files(graph, support=frozenset()):
    """The hand-written files of the kit's libraries (not test helpers): every source such a
    library compiles, every header it lists, and every project header those reach through
    includes; test and benchmark helpers and generated files left out."""
    model = graph.model
    inside = model.source_root + os.sep
    pending = [path for name, target in model.targets.items()
               if target.kind in LIBRARY_TYPES and name not in support
               for path in target.sources]
    seen = set()
    while pending:
        path = pending.pop()
        if path in seen or path in graph.helpers or path.startswith(graph.generated):
            continue
        seen.add(path)
        pending.extend(graph.headers.get(path, ()))
    return {path for path in seen if path.startswith(inside)}


def _angled_gl_headers(path, cache):
    """The GL system headers `path` includes, as <name>."""
    if path not in cache:
        try:
            with open(path, encoding="utf-8", errors="replace") as f:
                cache[path] = [f"<{name}>" for name in ANGLED_INCLUDE_RE.findall(f.read())
                               if GL_SYSTEM_RE.match(name)]
        except OSError:
            cache[path] = []
    return cache[path]


def check_backends(graph, support=frozenset()):
    """[errors]: a file of a kit library, outside the back ends' own folders, that reaches both
    a GL header (<GLES...>, or one under renderer/gl/ or platform/gles/) and a Metal header (one
    under renderer/metal/, platform/metal/ or a Metal/ folder), by its own includes or through
    the headers it includes, of any library, however deep: a neutral-named header of another
    library that brings in one back end mixes them as surely as one of its own. The back ends'
    own folders and the platform are not followed further: what their headers include is the
    back end itself (the executing Metal device runs on GL)."""
    model = graph.model
    root = model.source_root
    angled = {}

    def shown(path):
        return os.path.relpath(path, root).replace(os.sep, "/")

    def libraries_of(path):
        return {name for name in graph.owners.of(path)
                if model.targets[name].kind in LIBRARY_TYPES and name not in support}

    errors = []
    for path in sorted(kit_files(graph, support)):
        relative = shown(path)
        if _is_exempt(relative):
            continue
        own = libraries_of(path)
        # {family: [(header, the own header it was reached through, or None)]}, breadth first
        # so that the nearest way to each header is the one named.
        reached = {"GL": [], "Metal": []}
        seen = {path}
        layer = [(path, None)]
        while layer:
            following = []
            for file, via in layer:
                reached["GL"] += [(name, via) for name in _angled_gl_headers(file, angled)]
                for header in graph.headers.get(file, ()):
                    if header.startswith(graph.generated) or header in seen:
                        continue
                    seen.add(header)
                    name = shown(header)
                    if name.startswith(GL_FOLDERS):
                        reached["GL"].append((name, via))
                    elif _is_metal(name):
                        reached["Metal"].append((name, via))
                    # The umbrella offers both by design; what includes it is the host's.
                    if name != UMBRELLA and not name.startswith(BACK_END_HOMES):
                        following.append((header, via or name))
            layer = following
        if not reached["GL"] or not reached["Metal"]:
            continue

        def named(family):
            # The file's own include where it has one: that is where to look first.
            header, via = min(reached[family], key=lambda item: (item[1] is not None, item))
            return f"the {family} header {header}" + (f" (through {via})" if via else "")

        errors.append(f"back ends in one file: {relative} ({', '.join(sorted(own))}) includes "
                      f"{named('GL')} and {named('Metal')}: keep each back end's code in a file "
                      "of its own (gl_* beside the neutral core, Metal/ below it)")
    return errors
