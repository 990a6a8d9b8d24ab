#!/usr/bin/env python3
"""Checks that no program the build made names a WebP library in its dynamic section: the kit
decodes WebP itself, and the package installed for the tests is an oracle, never a dependency.

Usage: check_no_webp_link.py BUILD_DIR
Reads `readelf -d` of every ELF executable and shared object named kvt_* (or lib*.so) under
BUILD_DIR; the kit's libraries are static and carry no dynamic section of their own, so the
programs that link them are where a dependency would show.
"""

import os
import re
import subprocess
import sys


def elf_files(root):
    for directory, _, names in os.walk(root):
        for name in names:
            if not (name.startswith("kvt_") or name.endswith(".so")):
                continue
            path = os.path.join(directory, name)
            if os.path.islink(path) or not os.path.isfile(path):
                continue
            with open(path, "rb") as f:
                if f.read(4) == b"\x7fELF":
                    yield path


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    checked = []
    offenders = []
    for path in elf_files(sys.argv[1]):
        dynamic = subprocess.run(["readelf", "-d", path], capture_output=True, text=True,
                                 check=True).stdout
        needed = re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", dynamic)
        if any("webp" in library.lower() for library in needed):
            offenders.append(path)
        checked.append(os.path.basename(path))
    if "kvt_codecs_webp_test" not in checked:
        sys.exit("kvt_codecs_webp_test was not found under %s" % sys.argv[1])
    if offenders:
        sys.exit("programs that name a WebP library: " + ", ".join(offenders))


if __name__ == "__main__":
    main()
