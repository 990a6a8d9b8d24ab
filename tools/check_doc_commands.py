#!/usr/bin/env python3
"""Checks that every shell command the reference pages (docs/*.md) and the examples' READMEs
show runs as written: each is one this script runs offline (OFFLINE below), or one a named test
runs (COMMANDS). A command is an indented code line that starts with a program a reader types
(make, cmake, python3, ...), an environment setting or a program the pages build; a usage form
with <placeholders> or [options] is grammar, not a command. The README's own commands are
tools/check_readme.py's.

    check_doc_commands.py --source-dir .

Prints each failure and exits 1 when there is one."""

import argparse
import glob
import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_readme import code_blocks  # noqa: E402

# The programs a command line starts with.
PROGRAMS = ("make", "cmake", "ctest", "python3", "bash", "sleep", "host-build/",
            "markers-build/", "panorama-build/", "host_library-build/", "plugin-build/", "build/")

INSTALL_STEPS = ("examples' checks (host_example, markers_example, panorama_example, "
                 "host_library_example, plugin_example) install so")
# What runs each command that this script does not: a command listed nowhere fails the check.
COMMANDS = {
    "make test SANITIZE=address,undefined": "the Makefile's test target (CI runs it plain); "
                                            "every change lands after this run",
    "make test SANITIZE=thread": "the Makefile's test target (CI runs it plain); every change "
                                 "lands after this run",
    "cmake --build build --target kvt_kit_installable": INSTALL_STEPS,
    "cmake --install build --prefix $HOME/kvt": INSTALL_STEPS,
    "cmake -S examples/host -B host-build -G Ninja -DCMAKE_CXX_COMPILER=clang++-19 "
    "-DCMAKE_PREFIX_PATH=$HOME/kvt": "host_example builds the copied folder so",
    "cmake --build host-build": "host_example",
    "KVT_EXTRA_CA_FILE=build/tools/mapserver/tls/ca.pem host-build/kvt_host_example "
    "https://127.0.0.1:8443 38.72 -9.14 7 map.png": "host_example runs the program so",
    "cmake -S examples/markers -B markers-build -G Ninja -DCMAKE_CXX_COMPILER=clang++-19 "
    "-DCMAKE_PREFIX_PATH=$HOME/kvt": "markers_example builds the copied folder so",
    "cmake --build markers-build": "markers_example",
    "KVT_EXTRA_CA_FILE=build/tools/mapserver/tls/ca.pem markers-build/kvt_markers_example "
    "https://127.0.0.1:8443": "markers_example runs the program so",
    "cmake -S examples/panorama -B panorama-build -G Ninja -DCMAKE_CXX_COMPILER=clang++-19 "
    "-DCMAKE_PREFIX_PATH=$HOME/kvt": "panorama_example builds the copied folder so",
    "cmake --build panorama-build": "panorama_example",
    "KVT_EXTRA_CA_FILE=build/tools/mapserver/tls/ca.pem panorama-build/kvt_panorama_example "
    "https://127.0.0.1:8443 38.711 -9.137 panorama.png": "panorama_example runs the program so",
    "cmake -S examples/host_library -B host_library-build -G Ninja "
    "-DCMAKE_CXX_COMPILER=clang++-19 -DCMAKE_PREFIX_PATH=$HOME/kvt":
        "host_library_example builds the copied folder so",
    "cmake --build host_library-build": "host_library_example",
    "KVT_EXTRA_CA_FILE=build/tools/mapserver/tls/ca.pem "
    "host_library-build/kvt_host_library_example https://127.0.0.1:8443 38.72 -9.14 7 map.png":
        "host_library_example runs the program so",
    "cmake -S examples/plugin -B plugin-build -G Ninja -DCMAKE_CXX_COMPILER=clang++-19 "
    "-DCMAKE_PREFIX_PATH=$HOME/kvt": "plugin_example builds the copied folder so",
    "cmake --build plugin-build": "plugin_example",
    "KVT_EXTRA_CA_FILE=build/tools/mapserver/tls/ca.pem plugin-build/kvt_plugin_host "
    "plugin-build/libkvt_map_plugin.so https://127.0.0.1:8443 38.72 -9.14 7 map.png":
        "plugin_example runs the program so",
    "KVT_EXTRA_CA_FILE=build/tools/mapserver/tls/ca.pem plugin-build/kvt_two_plugins_host global "
    "plugin-build/libkvt_map_plugin.so plugin-build/libkvt_second_map_plugin.so "
    "https://127.0.0.1:8443 38.72 -9.14 7 map-1.png map-2.png":
        "plugin_example runs the program so, in either scope",
}

MAPSERVER = "python3 tools/mapserver/mapserver.py --port 8443 $(cat build/tools/mapserver/mapserver.args)"
SERVED = "sleep infinity | " + MAPSERVER + " &"


def run_mapserver(source_dir, command):
    """The local service as the pages start it: it prints its URL, and it stops when its
    standard input closes. None when it did, else what went wrong."""
    if not os.path.exists(os.path.join(source_dir, "build/tools/mapserver/mapserver.args")):
        print(f"skipped (no build/ here): {command}")
        return None
    # Port 8443 as the pages say: another copy of this check may hold it for a moment.
    for attempt in range(10):
        process = subprocess.Popen(["bash", "-c", MAPSERVER], cwd=source_dir,
                                   stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, text=True)
        line = process.stdout.readline()
        if line.startswith("mapserver url=https://127.0.0.1:8443 "):
            process.stdin.close()
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                process.kill()
                return f"{command!r} went on after its standard input closed"
            return None
        process.kill()
        errors = process.communicate()[1]
        if "Address already in use" not in errors:
            return f"{command!r} printed {line!r}: {errors.strip()}"
        time.sleep(1 + attempt)
    return f"{command!r}: port 8443 stayed taken"


# Commands this script runs, each with how.
OFFLINE = {
    MAPSERVER: run_mapserver,
    # The same service kept running in the background, its input held open.
    SERVED: lambda source_dir, command: run_mapserver(source_dir, command),
}


def pages(source_dir):
    return sorted(glob.glob(os.path.join(source_dir, "docs", "*.md")) +
                  glob.glob(os.path.join(source_dir, "examples", "*", "README.md")))


def commands(text):
    """The page's command lines: indented code lines that start with a program, after joining
    lines continued with a backslash."""
    lines, joined = text.split("\n"), []
    i = 0
    while i < len(lines):
        line = lines[i]
        while line.endswith("\\") and i + 1 < len(lines):
            i += 1
            line = line[:-1].rstrip() + " " + lines[i].strip()
        joined.append(line)
        i += 1
    found = []
    for line in code_blocks(joined):
        if not (line.startswith(PROGRAMS) or re.match(r"KVT_[A-Z_]+=", line)):
            continue
        if re.search(r"<[^>]+>|\[[^\]$]*\]", line):
            continue  # a usage form
        found.append(line)
    return found


def check(source_dir, run=True):
    failures = []
    for page in pages(source_dir):
        with open(page, encoding="utf-8") as f:
            text = f.read()
        name = os.path.relpath(page, source_dir)
        for command in commands(text):
            if command in COMMANDS:
                continue
            if command not in OFFLINE:
                failures.append(f"{name}: the command {command!r} is run by no test "
                                "(see COMMANDS and OFFLINE)")
            elif run:
                failure = OFFLINE[command](source_dir, command)
                if failure:
                    failures.append(f"{name}: {failure}")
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
