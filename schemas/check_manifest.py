#!/usr/bin/env python3
"""Compares the service schemas with their manifest.

  check_manifest.py SCHEMAC MANIFEST [--listed-elsewhere OTHER_MANIFEST]... -I DIR FILE...

Runs `SCHEMAC -I DIR --dump-ir` over the schema files and checks, subject by subject, that each
class of the manifest exists with exactly its field numbers and names, each enumeration with
its built count of values (and its count of accepted numbers where the manifest gives one),
each extension with its number and extended class, each named root with exactly the extensions
its registry holds (null: no registry of its own), and each listed oneof with exactly its members
(number, name, class, and the value of the class's `type` enumeration that names the member);
and that the files declare no class, enumeration or extension the manifest does not list (or
another lot's manifest, named with --listed-elsewhere, lists: a file that two lots fill is read
by both checks). Prints the totals; exits 1 on the first list of differences.
"""

import json
import subprocess
import sys


def accepted_count(enum):
    numbers = set(enum["value_numbers"])
    for first, last in enum["accepted_ranges"]:
        numbers.update(range(first, last + 1))
    return len(numbers)


def oneof_problems(subject, name, oneofs, classes, message_records, platform_names, values):
    if name not in classes:
        return [f"{subject}: class {name} of the oneofs is missing"]
    m = message_records[classes[name]["full_name"]]
    type_field = next((f for f in m["fields"] if f["name"] == "type" and f["type"] == "enum"), None)
    type_values = {}
    if type_field is not None:
        type_values = {number for number in values.get(type_field["type_name"], [])}
    problems = []
    for oneof, members in oneofs.items():
        declared = next((o for o in m["oneofs"] if o["name"] == oneof), None)
        if declared is None:
            problems.append(f"{subject}: {name} has no oneof {oneof}")
            continue
        fields = {str(f["number"]): f for f in m["fields"] if f["name"] in declared["fields"]}
        if sorted(fields) != sorted(members):
            problems.append(f"{subject}: oneof {oneof} of {name} holds {sorted(fields)}, not {sorted(members)}")
            continue
        for number, member in members.items():
            f = fields[number]
            if f["name"] != member["member"] or platform_names.get(f["type_name"]) != member["class"]:
                problems.append(f"{subject}: member {number} of {oneof} is {f['name']} "
                                f"{platform_names.get(f['type_name'])}, not {member['member']} {member['class']}")
            if int(member["type"].split()[-1]) not in type_values:
                problems.append(f"{subject}: the type of member {number} of {oneof}, {member['type']}, is not built")
    return problems


def main(argv):
    schemac, manifest_path, rest = argv[0], argv[1], argv[2:]
    elsewhere = set()
    while rest[:1] == ["--listed-elsewhere"]:
        with open(rest[1], encoding="utf-8") as f:
            for part in json.load(f).values():
                for kind in ("classes", "enumerations", "extensions"):
                    elsewhere.update(part[kind])
        rest = rest[2:]
    run = subprocess.run([sys.executable, schemac, "--dump-ir", *rest], capture_output=True, text=True)
    if run.returncode != 0:
        print(run.stderr, file=sys.stderr)
        return 1
    ir = json.loads(run.stdout)
    files = set(ir["roots"])
    classes, enums, extensions, roots = {}, {}, {}, {}
    platform_names, message_records, values = {}, {}, {}
    for f in ir["files"]:
        for name, m in ir["platform"].get(f["name"], {}).get("messages", {}).items():
            platform_names[m["full_name"]] = name

        def walk(enum_list, messages):
            for e in enum_list:
                values[e["full_name"]] = [v["number"] for v in e["values"]]
            for m in messages:
                message_records[m["full_name"]] = m
                walk(m["nested_enums"], m["nested_messages"])
        walk(f["enums"], f["messages"])
        if f["name"] not in files:
            continue
        platform = ir["platform"][f["name"]]
        classes.update(platform["messages"])
        for name, e in platform["enums"].items():
            enums[name] = dict(e, value_numbers=values[e["full_name"]])
        extensions.update(platform["extensions"])
        roots[platform["root"]] = platform["registry"]

    with open(manifest_path, encoding="utf-8") as f:
        manifest = json.load(f)
    problems = []
    seen = {"class": set(), "enumeration": set(), "extension": set()}
    totals = [0, 0, 0, 0]
    for subject, part in manifest.items():
        for name, fields in part["classes"].items():
            seen["class"].add(name)
            totals[0] += 1
            totals[1] += len(fields)
            if name not in classes:
                problems.append(f"{subject}: class {name} is missing")
            elif classes[name]["fields"] != fields:
                problems.append(f"{subject}: fields of {name}: {classes[name]['fields']} instead of {fields}")
        for name, counts in part["enumerations"].items():
            seen["enumeration"].add(name)
            totals[2] += 1
            if name not in enums:
                problems.append(f"{subject}: enumeration {name} is missing")
                continue
            if enums[name]["values"] != counts["built"]:
                problems.append(f"{subject}: {name} builds {enums[name]['values']} values, not {counts['built']}")
            if "accepted" in counts and accepted_count(enums[name]) != counts["accepted"]:
                problems.append(f"{subject}: {name} accepts {accepted_count(enums[name])} numbers, "
                                f"not {counts['accepted']}")
            if "accepted" not in counts and enums[name]["accepted_ranges"]:
                problems.append(f"{subject}: {name} accepts numbers beyond its values")
        for name, extension in part["extensions"].items():
            seen["extension"].add(name)
            totals[3] += 1
            if extensions.get(name) != extension:
                problems.append(f"{subject}: extension {name} is {extensions.get(name)}, not {extension}")
        for root, holds in part["roots"].items():
            if root not in roots:
                problems.append(f"{subject}: no schema file has the root {root}")
            elif (sorted(roots[root]) if roots[root] is not None else None) != holds:
                problems.append(f"{subject}: registry of {root} holds {roots[root]}, not {holds}")
        for name, oneofs in part.get("oneofs", {}).items():
            problems += oneof_problems(subject, name, oneofs, classes, message_records, platform_names, values)
    for kind, declared in (("class", classes), ("enumeration", enums), ("extension", extensions)):
        for name in sorted(set(declared) - seen[kind] - elsewhere):
            problems.append(f"the schemas declare the {kind} {name}, which the manifest does not list")
    for problem in problems:
        print(problem)
    print("%d classes, %d fields, %d enumerations, %d extensions" % tuple(totals))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
