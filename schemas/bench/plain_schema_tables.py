#!/usr/bin/env python3
"""Writes the field tables of the plain schema reader (plain_schema_reader.h) for one message
type and every type it reaches, from the schema compiler's model (schemac.py --dump-ir).

    plain_schema_tables.py --root PACKAGE.Message --namespace NS -o OUT.h MODEL.json

A type is reached through a sub-message field or through an extension of a type already reached
(extensions of every file of the model count, wherever they are declared). Type 0 is the root;
the others follow in the order they are first reached. Each type's fields below DENSE_LIMIT sit
in an array indexed by number, the rest (numbers of 1000 and up, extensions of up to nine
digits) in a list sorted by number.

A type with the message-set wire form keeps its items in groups, which the reader does not read:
its table is empty and its extensions are left out, so that any content makes the read fail.
"""

import argparse
import json
import os
import sys

# Field numbers below this are looked up by index: most of the types' own fields are below 40.
DENSE_LIMIT = 64

# The reader's kinds (PlainKind in plain_schema_reader.h) by the model's kind and value type.
SIGNED_32 = {"int32", "enum"}


def plain_kind(field):
    kind = field["kind"]
    if kind == "varint":
        return "kVarint"
    if kind == "fixed":
        return "kFixed32" if field["wire_type"] == 5 else "kFixed64"
    if kind == "string":
        return "kBytes"
    if kind == "message":
        return "kMessage"
    if kind == "packed_varint":
        if field["value_bits"] == 64:
            return "kPackedVarint64"
        return "kPackedSignedVarint32" if field["type"] in SIGNED_32 else "kPackedVarint32"
    if kind == "packed_fixed":
        return "kPackedFixed32" if field["wire_type"] == 5 else "kPackedFixed64"
    raise ValueError("%s: the plain reader has no kind for a field of kind %s"
                     % (field["full_name"], kind))


def read_model(path):
    """({full name: message}, {extendee: [extension]}) of every file of the model."""
    with open(path, encoding="utf-8") as f:
        model = json.load(f)
    messages = {}
    extensions = {}

    def add(message):
        messages[message["full_name"]] = message
        for extension in message["extensions"]:
            extensions.setdefault(extension["extendee"], []).append(extension)
        for nested in message["nested_messages"]:
            add(nested)

    for schema in model["files"]:
        for extension in schema["extensions"]:
            extensions.setdefault(extension["extendee"], []).append(extension)
        for message in schema["messages"]:
            add(message)
    return messages, extensions


def reachable_types(root, messages, extensions):
    """[(full name, [field])] from the root, each type's fields sorted by number."""
    if root not in messages:
        raise ValueError("the model has no message %s" % root)
    order = [root]
    fields_of = {}
    for name in order:  # grows while it is walked
        message = messages[name]
        fields = list(message["fields"])
        if not message["message_set_wire_format"]:
            fields += extensions.get(name, [])
        fields.sort(key=lambda field: field["number"])
        for a, b in zip(fields, fields[1:]):
            if a["number"] == b["number"]:
                raise ValueError("%s: fields %s and %s share number %d"
                                 % (name, a["full_name"], b["full_name"], a["number"]))
        fields_of[name] = fields
        for field in fields:
            if field["kind"] == "message" and field["type_name"] not in order:
                order.append(field["type_name"])
    return [(name, fields_of[name]) for name in order]


def header_text(root, namespace, types):
    index = {name: i for i, (name, _) in enumerate(types)}
    lines = [
        "// Written by schemas/bench/plain_schema_tables.py from the schema compiler's model: the",
        "// plain schema reader's tables for %s (type 0)" % root,
        "// and the %d types it reaches. Do not edit." % (len(types) - 1),
        "",
        "#pragma once",
        "",
        '#include "schemas/bench/plain_schema_reader.h"',
        "",
        "namespace %s {" % namespace,
        "",
        "inline constexpr PlainField kFields[] = {",
    ]
    spans = []
    at = 0
    for i, (name, fields) in enumerate(types):
        small = [f for f in fields if f["number"] < DENSE_LIMIT]
        large = [f for f in fields if f["number"] >= DENSE_LIMIT]
        dense_size = small[-1]["number"] + 1 if small else 0
        lines.append("    // %d %s" % (i, name))
        by_number = {f["number"]: f for f in small}
        for number in range(dense_size):
            field = by_number.get(number)
            lines.append("    " + field_entry(number, field, index))
        for field in large:
            lines.append("    " + field_entry(field["number"], field, index))
        spans.append((at, dense_size, at + dense_size, len(large), name))
        at += dense_size + len(large)
    if at == 0:
        lines.append("    {0, PlainKind::kNone, 0},")
    lines += ["};", "", "inline constexpr PlainMessageType kTypes[] = {"]
    for dense_at, dense_size, sparse_at, sparse_size, name in spans:
        lines.append("    {kFields + %d, %d, kFields + %d, %d},  // %s"
                     % (dense_at, dense_size, sparse_at, sparse_size, name))
    lines += ["};", "", "}  // namespace %s" % namespace, ""]
    return "\n".join(lines)


def field_entry(number, field, index):
    """The table's entry for field `number`: kNone where the type has no such field."""
    if field is None:
        return "{%d, PlainKind::kNone, 0}," % number
    target = index[field["type_name"]] if field["kind"] == "message" else 0
    return "{%d, PlainKind::%s, %d},  // %s" % (number, plain_kind(field), target, field["name"])


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--root", required=True, help="the full name of the type to read")
    parser.add_argument("--namespace", required=True, help="the C++ namespace of the tables")
    parser.add_argument("-o", dest="output", required=True)
    parser.add_argument("model")
    args = parser.parse_args(argv)
    try:
        messages, extensions = read_model(args.model)
        types = reachable_types(args.root, messages, extensions)
        if len(types) > 0xFFFF:
            raise ValueError("%d types do not fit the tables' 16-bit indexes" % len(types))
        text = header_text(args.root, args.namespace, types)
    except ValueError as e:
        print("plain_schema_tables: %s" % e, file=sys.stderr)
        return 1
    temporary = args.output + ".tmp"
    with open(temporary, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(temporary, args.output)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
