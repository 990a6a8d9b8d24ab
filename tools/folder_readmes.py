#!/usr/bin/env python3
"""Lists the folders that hold many code files but no README.md of their own.

A newcomer who opens a folder of ten or more code files should find a page that says what lives
there, which library compiles it and what each file or group of files holds. Code files are
sources, headers, scripts and shaders (CODE_SUFFIXES); build folders and hidden folders are left
out.

    folder_readmes.py --source-dir .            # every folder of 10 or more code files
    folder_readmes.py --source-dir . --check    # exit 1 when one of them has no README.md

Prints one line per folder: its count of code files, whether it has a README, and its path."""

import argparse
import os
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


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--source-dir", default=".")
    parser.add_argument("--check", action="store_true",
                        help="fail when a folder of many code files has no README.md")
    args = parser.parse_args(argv)
    found = folders_needing_readmes(args.source_dir)
    missing = [folder for _, has, folder in found if not has]
    if args.check:
        for folder in missing:
            print(f"FAILED: {folder} holds {THRESHOLD} or more code files and no README.md")
        return 1 if missing else 0
    for count, has, folder in found:
        print(f"{count:4d} {'README' if has else '------'} {folder}")
    print(f"{len(found)} folders of {THRESHOLD} or more code files, {len(missing)} without a README")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
