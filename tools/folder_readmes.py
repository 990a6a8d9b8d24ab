#!/usr/bin/env python3
"""Lists the folders that hold many code files but no README.md of their own, and checks that
the folder READMEs' tables name files that are there.

A newcomer who opens a folder of ten or more code files should find a page that says what lives
there, which library compiles it and what each file or group of files holds. Code files are
sources, headers, scripts and shaders (CODE_SUFFIXES); build folders and hidden folders are left
out.

A folder README's table row names files in backticks, and a row that names a file moved away
sends the reader to nothing. The check reads these names in each row (table_names):

- in a column whose header says file(s) or folder(s), the backticked name that opens each item
  of the cell (items are split at commas and semicolons; what follows an item's first name,
  stands in parentheses or follows a colon up to the next semicolon is prose): a stem
  (`descriptor` for descriptor.cc and descriptor.h), a file with its suffix, a glob
  (`reflection_*`), a brace pair (`codec.{h,cc}`), a folder (`fuzz/`) or a path;
- anywhere in the row, a backticked path: a name with a '/' (not a leading one, which is a URL's
  path) or ending in a suffix some file of the tree has.

A name is looked up relative to the README's folder, then the tree's root, then each folder the
row named before it (a row about `fuzz/` names its seeds as `corpus/`). A name the build knows
as a target (a `kvt_` word of a CMake file, or the kvt_<name> of kvt_library(<name>)) and that
matches no file is a library, not a file. Names of the build's outputs (`build/...`) and bare
suffixes (`.schema`) are not looked up. A symbol in prose, a call or a command is not read as a
file.

    folder_readmes.py --source-dir .            # every folder of 10 or more code files
    folder_readmes.py --source-dir . --check    # exit 1 when one of them has no README.md, or a
                                                # README row names a file that is not there

Prints one line per folder: its count of code files, whether it has a README, and its path."""

import argparse
import glob
import os
import re
import sys

CODE_SUFFIXES = (".cc", ".h", ".c", ".mm", ".inc", ".py", ".sh", ".glsl", ".vert", ".frag")
THRESHOLD = 10


def is_left_out(name):
    """A hidden folder or a build folder (build/, build-bench/, build-thread/, ...), not a
    folder whose name merely starts so (Vector/buildings/)."""
    return name.startswith(".") or name == "build" or name.startswith("build-")


def code_counts(source_dir):
    """{folder relative to source_dir: number of code files directly in it}."""
    counts = {}
    for folder, dirs, files in os.walk(source_dir):
        dirs[:] = sorted(d for d in dirs if not is_left_out(d))
        count = sum(1 for name in files if name.endswith(CODE_SUFFIXES))
        if count:
            counts[os.path.relpath(folder, source_dir)] = count
    return counts


def folders_needing_readmes(source_dir, threshold=THRESHOLD):
    """[(count, has README, folder)] for each folder of at least `threshold` code files, the
    largest first."""
    found = []
    for folder, count in code_counts(source_dir).items():
        if count >= threshold:
            has = os.path.isfile(os.path.join(source_dir, folder, "README.md"))
            found.append((count, has, folder))
    return sorted(found, key=lambda entry: (-entry[0], entry[2]))


FILE_HEADER = re.compile(r"\b(?:files?|folders?)\b")
SEPARATOR_ROW = re.compile(r"\|[-| :]+\|")
# A name that may be a file: no spaces, calls, placeholders or punctuation of prose.
NAME = re.compile(r"[\w.*/{},+-]+")
TICKED = re.compile(r"`([^`]+)`")


def tree_facts(source_dir):
    """(README.md paths below the root, suffixes of the tree's files, the build's target names)
    for the check, build and hidden folders left out."""
    readmes, suffixes, targets = [], set(), set()
    for folder, dirs, files in os.walk(source_dir):
        dirs[:] = sorted(d for d in dirs if not is_left_out(d))
        for name in files:
            _, dot, suffix = name.lstrip(".").rpartition(".")
            if dot and re.fullmatch(r"[a-z][a-z0-9]*", suffix):
                suffixes.add(suffix)
            if name == "README.md" and os.path.relpath(folder, source_dir) != ".":
                readmes.append(os.path.join(folder, name))
            if name == "CMakeLists.txt" or name.endswith(".cmake"):
                with open(os.path.join(folder, name), errors="replace") as f:
                    text = f.read()
                targets.update(re.findall(r"\b(kvt_\w+)\b(?!\.)", text))
                targets.update("kvt_" + short for short in
                               re.findall(r"\bkvt_(?:folder_)?library\(\s*(\w+)", text))
    return sorted(readmes), suffixes, targets


def cells(row):
    """A table row's cells; a '|' between backticks is text."""
    out, cell, ticked = [], "", False
    for ch in row.strip().strip("|"):
        if ch == "`":
            ticked = not ticked
        if ch == "|" and not ticked:
            out.append(cell)
            cell = ""
        else:
            cell += ch
    out.append(cell)
    return [c.strip() for c in out]


def split_outside_backticks(text, separators):
    """`text` split at each of `separators` that stands outside backticks."""
    parts, ticked = [""], False
    for ch in text:
        if ch == "`":
            ticked = not ticked
        if ch in separators and not ticked:
            parts.append("")
        else:
            parts[-1] += ch
    return parts


def item_heads(cell):
    """The backticked name that opens each item of a cell. Items are split at commas and
    semicolons; what stands in parentheses, and what follows a colon up to the next semicolon,
    is prose (all outside backticks)."""
    plain, depth, ticked = "", 0, False
    for ch in cell:
        if ch == "`":
            ticked = not ticked
        elif not ticked and ch in "()":
            depth = max(0, depth + (1 if ch == "(" else -1))
            continue
        if not depth:
            plain += ch
    heads = []
    for clause in split_outside_backticks(plain, ";"):
        for item in split_outside_backticks(split_outside_backticks(clause, ":")[0], ","):
            m = re.match(r"\s*`([^`]+)`", item)
            if m:
                heads.append(m.group(1))
    return heads


def is_path(token, suffixes):
    """A name with a '/' (not a URL's leading one) or with a suffix a file of the tree has."""
    if "/" in token and not token.startswith("/"):
        return True
    return "." in token and token.rpartition(".")[2] in suffixes


def table_names(text, suffixes):
    """[(line number, [names the row gives as files])] for each body row of each table."""
    lines = text.split("\n")
    rows = []
    file_columns = None
    for i, line in enumerate(lines):
        if not line.startswith("|"):
            file_columns = None
            continue
        if SEPARATOR_ROW.fullmatch(line.strip()):
            continue
        if file_columns is None:
            is_header = i + 1 < len(lines) and SEPARATOR_ROW.fullmatch(lines[i + 1].strip())
            file_columns = {k for k, h in enumerate(cells(line)) if FILE_HEADER.search(h)} \
                if is_header else set()
            if is_header:
                continue
        names = []
        for k, cell in enumerate(cells(line)):
            heads = item_heads(cell) if k in file_columns else []
            for token in TICKED.findall(cell):
                if NAME.fullmatch(token) and (token in heads or is_path(token, suffixes)):
                    names.append(token)
        rows.append((i + 1, list(dict.fromkeys(names))))
    return rows


def expand_braces(name):
    """`routile_polyline.{h,cc}` as routile_polyline.h and routile_polyline.cc."""
    m = re.search(r"\{([^{}]*)\}", name)
    if not m:
        return [name]
    return [out for alt in m.group(1).split(",")
            for out in expand_braces(name[:m.start()] + alt + name[m.end():])]


def matches(name, base):
    """The paths under `base` the name stands for: a folder (`fuzz/`), a glob, a file, or a stem
    (`descriptor` for descriptor.cc and descriptor.h)."""
    path = os.path.normpath(os.path.join(base, name.rstrip("/")))
    if name.endswith("/"):
        return [path] if os.path.isdir(path) else []
    if re.search(r"[*?\[]", name):
        return glob.glob(path)
    if os.path.exists(path):
        return [path]
    folder, stem = os.path.split(path)
    if not os.path.isdir(folder):
        return []
    return [os.path.join(folder, n) for n in os.listdir(folder) if n.startswith(stem + ".")]


def missing_names(source_dir):
    """[(README path relative to source_dir, line, name)] for each name a folder README's table
    row gives as a file that is not there (each file of a brace pair on its own)."""
    readmes, suffixes, targets = tree_facts(source_dir)
    missing = []
    for readme in readmes:
        folder = os.path.dirname(readme)
        with open(readme, encoding="utf-8", errors="replace") as f:
            rows = table_names(f.read(), suffixes)
        for line, names in rows:
            bases = [folder, source_dir]
            for name in (alt for token in names for alt in expand_braces(token)):
                if name.startswith(("build/", "build-")) or \
                        (name.startswith(".") and not name.startswith("../")):
                    continue
                found = [path for base in bases for path in matches(name, base)]
                for path in found:
                    home = path if os.path.isdir(path) else os.path.dirname(path)
                    if home not in bases:
                        bases.append(home)
                if not found and not (name in targets and not is_path(name, suffixes)):
                    missing.append((os.path.relpath(readme, source_dir), line, name))
    return missing


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--source-dir", default=".")
    parser.add_argument("--check", action="store_true",
                        help="fail when a folder of many code files has no README.md, or a "
                             "folder README's table names a file that is not there")
    args = parser.parse_args(argv)
    found = folders_needing_readmes(args.source_dir)
    missing = [folder for _, has, folder in found if not has]
    if args.check:
        for folder in missing:
            print(f"FAILED: {folder} holds {THRESHOLD} or more code files and no README.md")
        stale = missing_names(args.source_dir)
        for readme, line, name in stale:
            print(f"FAILED: {readme}:{line} names `{name}`, which is not there")
        return 1 if missing or stale else 0
    for count, has, folder in found:
        print(f"{count:4d} {'README' if has else '------'} {folder}")
    print(f"{len(found)} folders of {THRESHOLD} or more code files, {len(missing)} without a README")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
