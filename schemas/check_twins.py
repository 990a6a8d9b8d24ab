#!/usr/bin/env python3
"""Checks that the two layers' classes of one message read each other's bytes.

  check_twins.py SCHEMAC -I DIR --platform FILE... --engine FILE...

Runs `SCHEMAC --dump-ir` once for the platform layer's files and once for the engine's, and for
every message type that both declare (by full name), checks that each field number the two have
in common has the same wire type in both: a field given more in one layer (packed or not, bytes
kept raw or parsed, an enumeration or a plain integer) still reads what the other writes.
Numbers only one layer declares are the other's unknown fields, kept and written back. Prints the
count of twins and fields compared; exits 1 listing every disagreement.
"""

import json
import subprocess
import sys

SCALAR_KINDS = {
    **dict.fromkeys(("int32", "int64", "uint32", "uint64", "sint32", "sint64", "bool", "enum"),
                    "varint"),
    **dict.fromkeys(("fixed32", "sfixed32", "float"), "fixed32"),
    **dict.fromkeys(("fixed64", "sfixed64", "double"), "fixed64"),
}


def form(field):
    """(wire kind of one value, whether a repeated scalar, whether written packed)."""
    t = field["type"]
    kind = SCALAR_KINDS.get(t) or ("group" if t == "group" else "length-delimited")
    repeated_scalar = field["cardinality"] == "repeated" and t in SCALAR_KINDS
    return kind, repeated_scalar, field["packed"]


def compatible(a, b):
    # The parsers take a repeated scalar in either form, packed or one record per element.
    return a[0] == b[0] and (a[2] == b[2] or a[1] and b[1])


def describe(f):
    kind, repeated_scalar, packed = f
    return ("packed " if packed else "") + kind + (" (repeated)" if repeated_scalar else "")


def messages(ir):
    out = {}

    def walk(items):
        for m in items:
            if not m["is_map_entry"]:
                out[m["full_name"]] = m
            walk(m["nested_messages"])

    for f in ir["files"]:
        walk(f["messages"])
    return out


def dump(schemac, include, layer, files):
    run = subprocess.run([sys.executable, schemac, *include, "--dump-ir", "--layer", layer, *files],
                         capture_output=True, text=True)
    if run.returncode != 0:
        print(run.stderr, file=sys.stderr)
        raise SystemExit(1)
    return messages(json.loads(run.stdout))


def main(argv):
    schemac = argv[0]
    include, platform_files, engine_files, target = [], [], [], None
    for arg in argv[1:]:
        if arg in ("--platform", "--engine"):
            target = platform_files if arg == "--platform" else engine_files
        elif arg == "-I" or (include and include[-1] == "-I" and target is None):
            include.append(arg)
        else:
            target.append(arg)
    platform = dump(schemac, include, "platform", platform_files)
    engine = dump(schemac, include, "engine", engine_files)
    problems, twins, compared = [], 0, 0
    for name in sorted(set(platform) & set(engine)):
        twins += 1
        by_number = {f["number"]: f for f in platform[name]["fields"]}
        for field in engine[name]["fields"]:
            other = by_number.get(field["number"])
            if other is None:
                continue
            compared += 1
            a, b = form(other), form(field)
            if not compatible(a, b):
                problems.append(f"{name} field {field['number']}: the platform layer's "
                                f"{other['name']} is {describe(a)}, the engine's {field['name']} "
                                f"is {describe(b)}")
    for problem in problems:
        print(problem)
    print(f"{twins} classes in both layers, {compared} fields compared")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
