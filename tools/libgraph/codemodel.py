"""What cmake's file interface says of a build: its targets, their sources, include folders and
archives, read from a configured build folder or from a scratch configuration of its source with
other cache settings (the benchmarks and fuzzers), and the graph cmake --graphviz writes for it."""

import collections
import glob
import json
import os
import subprocess
import tempfile

from libgraph.graph import GraphError

LIBRARY_TYPES = {"STATIC_LIBRARY", "SHARED_LIBRARY", "INTERFACE_LIBRARY"}
# A module is made to be loaded with dlopen and nothing links it: it stands with the programs.
TARGET_TYPES = LIBRARY_TYPES | {"EXECUTABLE", "MODULE_LIBRARY"}
CODEMODEL_QUERY = os.path.join(".cmake", "api", "v1", "query", "codemodel-v2")


# A library or executable: its cmake type, its sources and include folders, and the folder whose
# CMakeLists.txt made it (absolute paths).
Target = collections.namedtuple("Target", "kind sources includes folder artifacts")


class CodeModel:
    """What cmake's file interface says of a build: its two roots and its targets."""

    def __init__(self, source_root, build_root, targets):
        self.source_root = os.path.normpath(source_root)
        self.build_root = os.path.normpath(build_root)
        self.targets = targets  # {name: Target}


def read_codemodel(reply_dir):
    """The CodeModel of the newest answer cmake wrote into reply_dir (.cmake/api/v1/reply)."""
    indexes = sorted(glob.glob(os.path.join(reply_dir, "index-*.json")))
    if not indexes:
        raise GraphError(f"{reply_dir} holds no answer of cmake's file interface")
    with open(indexes[-1], encoding="utf-8") as f:
        answer = json.load(f).get("reply", {}).get("codemodel-v2", {})
    if "jsonFile" not in answer:
        raise GraphError(f"{indexes[-1]} holds no code model")
    with open(os.path.join(reply_dir, answer["jsonFile"]), encoding="utf-8") as f:
        codemodel = json.load(f)
    source_root = codemodel["paths"]["source"]
    build_root = codemodel["paths"]["build"]
    targets = {}
    for entry in codemodel["configurations"][0]["targets"]:
        with open(os.path.join(reply_dir, entry["jsonFile"]), encoding="utf-8") as f:
            target = json.load(f)
        if target["type"] not in TARGET_TYPES:
            continue
        sources = []
        for source in target.get("sources", []):
            path = os.path.normpath(os.path.join(source_root, source["path"]))
            # Unity and precompiled-header units are the build's, not the code's.
            if f"{os.sep}CMakeFiles{os.sep}" not in path:
                sources.append(path)
        includes = []
        for group in target.get("compileGroups", []):
            for folder in group.get("includes", []):
                if not folder.get("isSystem") and folder["path"] not in includes:
                    includes.append(folder["path"])
        folder = os.path.normpath(os.path.join(source_root, target["paths"]["source"]))
        artifacts = [os.path.normpath(os.path.join(build_root, artifact["path"]))
                     for artifact in target.get("artifacts", [])]
        targets[target["name"]] = Target(target["type"], sources, includes, folder, artifacts)
    return CodeModel(source_root, build_root, targets)


def graphviz_of_build(build_dir, cmake="cmake"):
    """The text of the graph cmake writes for a configured build folder; the same run answers
    the code model query (read_codemodel on the folder's .cmake/api/v1/reply)."""
    if not os.path.isfile(os.path.join(build_dir, "CMakeCache.txt")):
        raise GraphError(f"{build_dir} is not a configured build folder (no CMakeCache.txt)")
    query = os.path.join(build_dir, CODEMODEL_QUERY)
    os.makedirs(os.path.dirname(query), exist_ok=True)
    open(query, "a", encoding="utf-8").close()
    with tempfile.TemporaryDirectory(prefix="kvt_library_graph_") as folder:
        dot = os.path.join(folder, "graph.dot")
        result = subprocess.run(
            [cmake, f"--graphviz={dot}", build_dir],
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            text=True,
        )
        if result.returncode != 0 or not os.path.isfile(dot):
            raise GraphError(f"cmake --graphviz failed on {build_dir}:\n{result.stderr.strip()}")
        with open(dot, encoding="utf-8") as f:
            return f.read()


def _read_cache(build_dir):
    """{name: value} of a configured build folder's CMakeCache.txt."""
    cache = {}
    with open(os.path.join(build_dir, "CMakeCache.txt"), encoding="utf-8") as f:
        for line in f:
            name, equals, value = line.rstrip("\n").partition("=")
            if equals and not name.startswith(("#", "//")):
                cache[name.split(":", 1)[0]] = value
    return cache


def model_of_variant(build_dir, settings, cmake="cmake"):
    """(graph text, CodeModel) of the build folder's source configured afresh in a scratch folder
    with the same generator and toolchain and the given cache settings (NAME=VALUE): targets
    that the build folder leaves out, such as the benchmarks and the fuzzers. Nothing is built,
    so generated headers are known by their sources."""
    if not os.path.isfile(os.path.join(build_dir, "CMakeCache.txt")):
        raise GraphError(f"{build_dir} is not a configured build folder (no CMakeCache.txt)")
    cache = _read_cache(build_dir)
    with tempfile.TemporaryDirectory(prefix="kvt_library_graph_variant_") as scratch:
        query = os.path.join(scratch, CODEMODEL_QUERY)
        os.makedirs(os.path.dirname(query))
        open(query, "w", encoding="utf-8").close()
        dot = os.path.join(scratch, "graph.dot")
        command = [cmake, "-S", cache["CMAKE_HOME_DIRECTORY"], "-B", scratch,
                   "--no-warn-unused-cli", f"--graphviz={dot}"]
        if cache.get("CMAKE_GENERATOR"):
            command += ["-G", cache["CMAKE_GENERATOR"]]
        for name in ("CMAKE_TOOLCHAIN_FILE", "CMAKE_MAKE_PROGRAM"):
            if cache.get(name):
                command.append(f"-D{name}={cache[name]}")
        command += [f"-D{setting}" for setting in settings]
        result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        if result.returncode != 0 or not os.path.isfile(dot):
            raise GraphError(f"configuring {' '.join(settings)} failed:\n{result.stderr.strip()}")
        with open(dot, encoding="utf-8") as f:
            dot_text = f.read()
        return dot_text, read_codemodel(os.path.join(scratch, ".cmake", "api", "v1", "reply"))
