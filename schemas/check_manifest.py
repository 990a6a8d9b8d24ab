#!/usr/bin/env python3
"""Compares the service schemas with their manifest.

  check_manifest.py SCHEMAC MANIFEST [--listed-elsewhere OTHER_MANIFEST]... -I DIR FILE...

Runs `SCHEMAC -I DIR --dump-ir` over the schema files and checks, subject by subject, that each
class of the manifest exists with exactly its fields, each described by number as

  "<name> <type>[, repeated | , required | , implicit][, oneof <name>][, packed][, default <value>]"

where the type is a scalar type, "enum <enumeration>", "message <class>", "group <class>" or
"map<<key type>, <value type>>", "implicit" marks a singular field without presence, an enum
default is its number, a string default is quoted and a floating-point default has a decimal
point ("mapTile message KVTx_RNVMapTileProto", "textSize enum
RNVMapTileRequestHeader_TextSize, default 1", "dpiRatio float, default 1.0"); each enumeration
with its built count of values and those values by name and number, in order (and its count of
accepted numbers where the manifest gives one),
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


class Schemas:
    """What the descriptions of fields need from the IR: records and platform names of every
    message and enumeration the files read, their own and imported."""

    def __init__(self, ir):
        self.messages, self.enums, self.message_names, self.enum_names = {}, {}, {}, {}
        for f in ir["files"]:
            platform = ir["platform"].get(f["name"], {})
            for name, m in platform.get("messages", {}).items():
                self.message_names[m["full_name"]] = name
            for name, e in platform.get("enums", {}).items():
                self.enum_names[e["full_name"]] = name
            self._walk(f["enums"], f["messages"])

    def _walk(self, enum_list, messages):
        for e in enum_list:
            self.enums[e["full_name"]] = e
        for m in messages:
            self.messages[m["full_name"]] = m
            self._walk(m["nested_enums"], m["nested_messages"])

    def type_text(self, field):
        kind = field["type"]
        if kind in ("message", "group"):
            entry = self.messages[field["type_name"]]
            if entry["is_map_entry"]:
                key, value = entry["fields"]
                return "map<%s, %s>" % (self.type_text(key), self.type_text(value))
            return "%s %s" % (kind, self.message_names.get(field["type_name"], field["type_name"]))
        if kind == "enum":
            return "enum " + self.enum_names.get(field["type_name"], field["type_name"])
        return kind

    def default_text(self, field):
        value, kind = field["default"], field["type"]
        if kind == "enum":
            numbers = {v["name"]: v["number"] for v in self.enums[field["type_name"]]["values"]}
            return str(numbers.get(value, value))
        if kind == "bool":
            return "true" if value else "false"
        if kind in ("float", "double") and not isinstance(value, str):
            return repr(float(value))
        if kind in ("string", "bytes") and isinstance(value, str):
            return json.dumps(value, ensure_ascii=False)
        return str(value)

    def field_text(self, field, message, name):
        """One field as the manifest describes it (see the module's description)."""
        parts = [name + " " + self.type_text(field)]
        is_map = field["type"] == "message" and self.messages[field["type_name"]]["is_map_entry"]
        if field["cardinality"] == "repeated" and not is_map:
            parts.append("repeated")
        if field["required"]:
            parts.append("required")
        if field["oneof_index"] is not None:
            parts.append("oneof " + message["oneofs"][field["oneof_index"]]["name"])
        elif field["cardinality"] != "repeated" and not field["has_presence"]:
            parts.append("implicit")
        if field["cardinality"] == "repeated" and field["packed"]:
            parts.append("packed")
        if field["has_explicit_default"]:
            parts.append("default " + self.default_text(field))
        return ", ".join(parts)

    def class_fields(self, platform_class):
        """{number: description} of a platform class's fields."""
        message = self.messages[platform_class["full_name"]]
        return {str(f["number"]): self.field_text(f, message, platform_class["fields"][str(f["number"])])
                for f in message["fields"]}

    def enum_values(self, full_name):
        return {v["name"]: v["number"] for v in self.enums[full_name]["values"]}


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
    schemas = Schemas(ir)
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
                continue
            built = schemas.class_fields(classes[name])
            for number in sorted(set(built) | set(fields), key=int):
                if built.get(number) != fields.get(number):
                    problems.append(f"{subject}: field {number} of {name} is {built.get(number)!r}, "
                                    f"not {fields.get(number)!r}")
        for name, counts in part["enumerations"].items():
            seen["enumeration"].add(name)
            totals[2] += 1
            if name not in enums:
                problems.append(f"{subject}: enumeration {name} is missing")
                continue
            if enums[name]["values"] != counts["built"]:
                problems.append(f"{subject}: {name} builds {enums[name]['values']} values, not {counts['built']}")
            built_values = list(schemas.enum_values(enums[name]["full_name"]).items())
            if built_values != list(counts["values"].items()):
                problems.append(f"{subject}: values of {name}: {built_values} instead of "
                                f"{list(counts['values'].items())}")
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
