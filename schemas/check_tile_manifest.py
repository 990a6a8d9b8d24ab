#!/usr/bin/env python3
"""Compares the engine's tile schema classes with their manifest.

  check_tile_manifest.py SCHEMAC MANIFEST -I DIR FILE...

Runs `SCHEMAC -I DIR --dump-ir --layer engine` over the schema files (the engine's view of the
family files and the engine-only files) and checks, subject by subject, that each class of the
manifest has exactly its fields, each written "<label> <type> <name>[ = <default>]":

  label    optional, required, singular (no presence), repeated, repeated packed, oneof <name>
  type     a scalar type, "bytes cord" (bytes held in a cord), "string piece", "message <full
           name>", "weak" (a message kept as its bytes), "enum <first>-<last>" for an
           enumeration whose values are one run, else "enum <full name>"

that each enumeration has its count of values between its first and last, and that each
extension has its extendee, number and type; the extensions of every extendee the manifest
names must all be listed. Prints the totals; exits 1 on the first list of differences.
"""

import json
import subprocess
import sys


def _messages(messages):
    for m in messages:
        yield m
        yield from _messages(m["nested_messages"])


def _enums(ir):
    out = {}
    for f in ir["files"]:
        for e in f["enums"]:
            out[e["full_name"]] = e
        for m in _messages(f["messages"]):
            for e in m["nested_enums"]:
                out[e["full_name"]] = e
    return out


def describe_type(field, enums):
    if field["weak"]:
        return "weak"
    t = field["type"]
    if t in ("message", "group"):
        return "message " + field["type_name"]
    if t == "enum":
        values = enums[field["type_name"]]["distinct_values"]
        if values[-1] - values[0] + 1 == len(values):
            return f"enum {values[0]}-{values[-1]}"
        return "enum " + field["type_name"]
    if t in ("string", "bytes") and field["string_storage"] in ("cord", "piece"):
        return f"{t} {field['string_storage']}"
    return t


def describe_label(field, message):
    if field["cardinality"] == "oneof":
        return "oneof " + message["oneofs"][field["oneof_index"]]["name"]
    if field["cardinality"] == "repeated":
        return "repeated packed" if field["packed"] else "repeated"
    if field["required"]:
        return "required"
    return field["cardinality"]


def describe(field, message, enums):
    text = f"{describe_label(field, message)} {describe_type(field, enums)} {field['name']}"
    default = field["default"]
    if default not in (None, 0, False, "", {"hex": ""}) and field["cardinality"] != "repeated":
        text += " = " + json.dumps(default)
    return text


def main(argv):
    schemac, manifest_path, rest = argv[0], argv[1], argv[2:]
    run = subprocess.run([sys.executable, schemac, "--dump-ir", "--layer", "engine", *rest],
                         capture_output=True, text=True)
    if run.returncode != 0:
        print(run.stderr, file=sys.stderr)
        return 1
    ir = json.loads(run.stdout)
    enums = _enums(ir)
    classes, extensions = {}, {}
    for f in ir["files"]:
        for m in _messages(f["messages"]):
            if not m["is_map_entry"]:
                classes[m["full_name"]] = {str(x["number"]): describe(x, m, enums)
                                           for x in m["fields"]}
            for x in m["extensions"]:
                extensions[x["full_name"]] = x
        for x in f["extensions"]:
            extensions[x["full_name"]] = x

    with open(manifest_path, encoding="utf-8") as f:
        manifest = json.load(f)
    problems = []
    totals = [0, 0, 0, 0]
    extendees = set()
    listed = set()
    for subject, part in manifest.items():
        for name, fields in part.get("classes", {}).items():
            totals[0] += 1
            totals[1] += len(fields)
            if name not in classes:
                problems.append(f"{subject}: class {name} is missing")
                continue
            for number in sorted(set(fields) | set(classes[name]), key=int):
                want, have = fields.get(number), classes[name].get(number)
                if want != have:
                    problems.append(f"{subject}: {name} field {number} is {have!r}, not {want!r}")
        for name, counts in part.get("enumerations", {}).items():
            totals[2] += 1
            e = enums.get(name)
            if e is None:
                problems.append(f"{subject}: enumeration {name} is missing")
                continue
            values = e["distinct_values"]
            have = {"values": len(values), "first": values[0], "last": values[-1]}
            if have != counts:
                problems.append(f"{subject}: enumeration {name} is {have}, not {counts}")
        for name, text in part.get("extensions", {}).items():
            totals[3] += 1
            listed.add(name)
            x = extensions.get(name)
            if x is None:
                problems.append(f"{subject}: extension {name} is missing")
                continue
            extendees.add(text.split()[0])
            payload = x["type_name"] if x["type"] in ("message", "enum") else x["type"]
            have = f"{x['extendee']} {x['number']} {x['type']} {payload}"
            if have != text:
                problems.append(f"{subject}: extension {name} is {have!r}, not {text!r}")
    for name, x in sorted(extensions.items()):
        if x["extendee"] in extendees and name not in listed:
            problems.append(f"the schemas declare the extension {name} of {x['extendee']}, "
                            f"which the manifest does not list")
    for problem in problems:
        print(problem)
    print("%d classes, %d fields, %d enumerations, %d extensions" % tuple(totals))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
