#!/usr/bin/env python3
"""Checks that the README stays a front page a newcomer can trust on a fresh clone:

- at most MAX_LINES lines;
- every command in its indented code blocks is one a test runs (COMMANDS below names the test)
  or a line of the map in a dozen lines, which the build compiles as it stands (kvt_readme_map,
  kit/CMakeLists.txt), and every `make <target>` it mentions is a target of the Makefile;
- every path of this tree it names in backticks or as a picture exists;
- every KVT_ setting it names is read somewhere in the sources;
- every test it calls "CTest's `name` test" is registered;
- each item of "What the kit does not do" is one line.

    check_readme.py --source-dir .

Prints each failure and exits 1 when there is one."""

import argparse
import os
import re
import sys

MAX_LINES = 150

# What runs each command the README shows: a command not listed here fails the check, so a new
# command in the README comes with the test that proves it.
COMMANDS = {
    "make demo": "the `demo` test runs the demo host this target builds and runs",
    "make test": "CI (.ci/run) runs it",
    "cmake -S . -B build -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/clang19.cmake":
        "the Makefile's configure step, run by make test",
    "cmake --build build --target kvt_kit_installable": "the `host_example` test builds it",
    "cmake --install build --prefix $HOME/kvt": "the `host_example` test installs to a prefix",
    "find_package(KVTKit CONFIG REQUIRED)": "examples/host/CMakeLists.txt, built by `host_example`",
    "target_link_libraries(my_app PRIVATE KVTKit::kit)": "examples/host/CMakeLists.txt",
}
# The block after this phrase is the map the kit's build compiles (kit/CMakeLists.txt reads the
# same phrase).
MAP_BLOCK = "A map in a dozen lines"

SOURCE_SUFFIXES = (".cc", ".h", ".py", ".cmake", ".in", ".txt")


def map_block(lines):
    """The indented lines of the first code block after MAP_BLOCK, as code_blocks gives them."""
    start = next((i for i, line in enumerate(lines) if MAP_BLOCK in line), None)
    if start is None:
        return []
    block, seen = [], False
    for line in lines[start + 1:]:
        if line.startswith("    "):
            block.append(line)
            seen = True
        elif seen:
            break
    return code_blocks(block)


def code_blocks(lines):
    """The README's indented code lines, comments after `#` or `//` dropped."""
    out = []
    for line in lines:
        if line.startswith("    ") and not line.lstrip().startswith(("|", "-")):
            text = re.split(r"\s+(?:#|//)\s", line.strip(), maxsplit=1)[0].strip()
            if text:
                out.append(text)
    return out


def makefile_targets(source_dir):
    with open(os.path.join(source_dir, "Makefile")) as f:
        return set(re.findall(r"^([A-Za-z][\w-]*):", f.read(), re.MULTILINE))


def left_out(name):
    """Hidden folders, build folders (build/, build-thread/, ...) and docs/; not a folder whose
    name merely starts like a build folder's (Vector/buildings/)."""
    return name.startswith(".") or name in ("build", "docs") or name.startswith("build-")


def tree_files(source_dir, wanted):
    """Files of the tree whose name `wanted` accepts, left_out folders left out, each with its
    text."""
    for folder, dirs, files in os.walk(source_dir):
        dirs[:] = [d for d in dirs if not left_out(d)]
        for name in files:
            if wanted(name):
                with open(os.path.join(folder, name), errors="replace") as f:
                    yield f.read()


def registered_tests(source_dir):
    names = set()
    for text in tree_files(source_dir, lambda name: name == "CMakeLists.txt"):
        names.update(re.findall(r"add_test\(\s*NAME\s+([\w-]+)", text))
    return names


def settings_in_sources(source_dir):
    found = set()
    for text in tree_files(source_dir,
                          lambda name: name.endswith(SOURCE_SUFFIXES) or name == "Makefile"):
        found.update(re.findall(r"\bKVT_[A-Z0-9_]+\b", text))
    return found


def tree_paths(text, source_dir):
    """Paths of this tree named in backticks or as a picture: those whose first part is a
    top-level entry of the tree (so install layouts and generated outputs are left alone)."""
    top = set(os.listdir(source_dir))
    candidates = re.findall(r"`([^`\s]+)`", text) + re.findall(r"!\[[^\]]*\]\(([^)]+)\)", text)
    paths = []
    for candidate in candidates:
        first = candidate.split("/")[0]
        if "/" in candidate and first in top and first != "build" and \
                not re.search(r"[<>*$]", candidate):
            paths.append(candidate)
    return paths


def check(source_dir):
    failures = []
    with open(os.path.join(source_dir, "README.md"), encoding="utf-8") as f:
        text = f.read()
    lines = text.split("\n")
    if text.endswith("\n"):
        lines.pop()
    if len(lines) > MAX_LINES:
        failures.append(f"README.md has {len(lines)} lines, more than {MAX_LINES}")

    blocks = code_blocks(lines)
    map_lines = map_block(lines)
    with open(os.path.join(source_dir, "kit", "CMakeLists.txt")) as f:
        if map_lines and MAP_BLOCK not in f.read():
            failures.append(f"kit/CMakeLists.txt does not compile the block after {MAP_BLOCK!r}")
    for line in blocks:
        if line in COMMANDS or line in map_lines:
            continue
        failures.append(f"the README's command {line!r} is run by no test (see COMMANDS)")

    targets = makefile_targets(source_dir)
    for target in re.findall(r"\bmake ([a-z][\w-]*)", text):
        if target not in targets:
            failures.append(f"`make {target}` is no target of the Makefile")
    for path in tree_paths(text, source_dir):
        if not os.path.exists(os.path.join(source_dir, path)):
            failures.append(f"the README names {path}, which does not exist")
    settings = settings_in_sources(source_dir)
    for setting in sorted(set(re.findall(r"\bKVT_[A-Z0-9_]+\b", text))):
        if setting not in settings:
            failures.append(f"the README names {setting}, which no source reads")
    tests = registered_tests(source_dir)
    for test in re.findall(r"CTest's `([\w-]+)` test", text):
        if test not in tests:
            failures.append(f"the README names the test {test}, which is not registered")

    heading = "## What the kit does not do"
    if heading not in lines:
        failures.append(f"the README has no {heading!r}")
    else:
        section = lines[lines.index(heading) + 1:]
        for i, line in enumerate(section):
            if line.startswith("## "):
                break
            if line.startswith("  ") and i > 0 and section[i - 1].startswith(("- ", "  ")):
                failures.append(f"a 'does not do' item runs over one line: {line.strip()!r}")
    return failures


def main(argv):
    parser = argparse.ArgumentParser()
    parser.add_argument("--source-dir", default=".")
    args = parser.parse_args(argv)
    failures = check(args.source_dir)
    for failure in failures:
        print("FAILED:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
