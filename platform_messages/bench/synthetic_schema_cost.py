#!/usr/bin/env python3
"""Compile time and object size of platform classes for a synthetic schema set of about the
size of the service message schemas: FILES files of MESSAGES messages each, fields of every
kind (numbers, strings, enumerations, sub-messages, repeated and packed fields, maps, oneofs),
an enumeration per file and a few extensions.

  synthetic_schema_cost.py [--files 20] [--messages 50] [--cxx clang++-19] [--flags "..."]

Writes the schemas and the generated sources under a temporary folder, compiles each source
on its own and then all of them as one unit (as kvt_platform_schema_library does), and prints
the totals. Run from the repository root after a build (the flags name
the runtime's headers only)."""

import argparse
import os
import random
import shlex
import subprocess
import sys
import tempfile
import time

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCALARS = ["int32", "int64", "uint32", "uint64", "sint32", "sint64", "fixed32", "fixed64",
           "bool", "float", "double", "string", "bytes"]


def schema(index, messages, rng):
    lines = ['syntax = "proto2";', "", "package synth.f%d;" % index, ""]
    if index > 0:
        lines += ['import "f%d.schema";' % (index - 1), ""]
    lines += ['option class_prefix = "S%d";' % index, ""]
    lines += ["enum Kind {"] + ["  Value%d = %d;" % (v, v + 1) for v in range(6)] + ["}", ""]
    for m in range(messages):
        lines.append("message M%d {" % m)
        number = 1
        for _ in range(rng.randint(3, 14)):
            kind = rng.random()
            name = "field%d" % number
            if kind < 0.55:
                lines.append("  optional %s %s = %d;" % (rng.choice(SCALARS), name, number))
            elif kind < 0.65:
                lines.append("  optional Kind %s = %d;" % (name, number))
            elif kind < 0.75 and m > 0:
                lines.append("  optional M%d %s = %d;" % (rng.randrange(m), name, number))
            elif kind < 0.85:
                packed = " [packed = true]" if rng.random() < 0.5 else ""
                lines.append("  repeated int32 %sArray = %d%s;" % (name, number, packed))
            elif kind < 0.92:
                lines.append("  repeated string %sArray = %d;" % (name, number))
            elif kind < 0.96:
                lines.append("  map<string, %s> %s = %d;" % (rng.choice(["int64", "string"]), name, number))
            else:
                lines.append("  oneof choice%d {" % number)
                lines.append("    int32 %sA = %d;" % (name, number))
                number += 1
                lines.append("    string %sB = %d;" % (name, number))
                lines.append("  }")
            number += 1
        if m % 10 == 0:
            lines.append("  extensions 1000 to 1999;")
        lines.append("}")
        lines.append("")
    for x in range(3):
        lines += ["extend M0 {", "  optional int32 extra%d = %d;" % (x, 1000 + x), "}", ""]
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--files", type=int, default=20)
    parser.add_argument("--messages", type=int, default=50)
    parser.add_argument("--cxx", default="clang++-19")
    parser.add_argument("--flags", default="-std=c++20 -stdlib=libc++ -O2")
    args = parser.parse_args()
    rng = random.Random(6101)
    with tempfile.TemporaryDirectory() as work:
        names = []
        for i in range(args.files):
            name = "f%d.schema" % i
            with open(os.path.join(work, name), "w", encoding="utf-8") as f:
                f.write(schema(i, args.messages, rng))
            names.append(name)
        out = os.path.join(work, "out")
        subprocess.run([sys.executable, os.path.join(REPO, "tools/schemac/schemac.py"), "-I", work,
                        "--platform-out", out] + [os.path.join(work, n) for n in names], check=True)
        def compile_and_measure(sources):
            """Seconds to compile the sources one by one, and their objects' code and data."""
            seconds, text, data = 0.0, 0, 0
            for source in sources:
                obj = source + ".o"
                start = time.monotonic()
                subprocess.run([args.cxx] + shlex.split(args.flags) + ["-I", REPO, "-I", out, "-c", source,
                                                                      "-o", obj], check=True)
                seconds += time.monotonic() - start
                sizes = subprocess.run(["size", obj], check=True, capture_output=True, text=True).stdout
                fields = sizes.splitlines()[1].split()
                text += int(fields[0])
                data += int(fields[1]) + int(fields[2])
            return seconds, text, data

        classes = args.files * args.messages
        # As kvt_platform_schema_library builds them: every source of the set in one unit.
        unity = os.path.join(out, "all.cc")
        with open(unity, "w", encoding="utf-8") as f:
            f.write("".join('#include "%s.platform.cc"\n' % n for n in names))
        for what, sources in (("one unit per file", [os.path.join(out, n + ".platform.cc") for n in names]),
                              ("one unit for the set", [unity])):
            seconds, text, data = compile_and_measure(sources)
            print("%d classes in %d files, %s: %.1f s to compile (%.1f ms per class); objects: "
                  "%d KiB code and constants, %d KiB data (%.0f bytes per class)"
                  % (classes, args.files, what, seconds, 1000 * seconds / classes, text // 1024,
                     data // 1024, (text + data) / classes))

if __name__ == "__main__":
    main()
