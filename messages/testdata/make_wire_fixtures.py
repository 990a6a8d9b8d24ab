#!/usr/bin/env python3
"""Writes the wire fixtures of the test schemas: sample messages encoded by hand.

The encoding here is deliberately independent of the schema compiler and of the message runtime:
varints, tags, zig-zag and fixed-width values are spelled out below, and each sample lists its
fields with number and type, so a fault in generated code cannot hide behind the same fault here.
Generated messages are later checked against these bytes.

  make_wire_fixtures.py           rewrites wire/*.bin and wire/MANIFEST
  make_wire_fixtures.py --check   fails when the committed files differ from what this script makes

MANIFEST has one line per sample: file name, message type, expectation, description. Expectations:
  canonical         parses, and serialising the result gives the same bytes
  same-as:<file>    parses, and serialising the result gives the bytes of <file>
  incomplete        parses only partially: a required field is missing
  fails             does not parse
Maps with more than one entry would serialise in an unspecified order, so samples that must
re-serialise exactly hold at most one entry per map field.
"""

import argparse
import os
import struct
import sys
from dataclasses import dataclass, field

HERE = os.path.dirname(os.path.abspath(__file__))
WIRE_DIR = os.path.join(HERE, "wire")

VARINT, FIXED64, LENGTH_DELIMITED, START_GROUP, END_GROUP, FIXED32 = 0, 1, 2, 3, 4, 5
MASK64 = (1 << 64) - 1


# Primitives ---------------------------------------------------------------------------------------

def varint(value):
    """Base-128, least significant group first; negative values as their 64-bit two's complement,
    so a negative int32 takes ten bytes."""
    value &= MASK64
    out = bytearray()
    while True:
        low = value & 0x7F
        value >>= 7
        if value:
            out.append(low | 0x80)
        else:
            out.append(low)
            return bytes(out)


def zigzag(value, bits):
    return ((value << 1) ^ (value >> (bits - 1))) & ((1 << bits) - 1)


def tag(number, wire_type):
    return varint((number << 3) | wire_type)


_VARINT_TYPES = {
    "int32": lambda v: varint(v), "int64": lambda v: varint(v),
    "uint32": lambda v: varint(v), "uint64": lambda v: varint(v),
    "sint32": lambda v: varint(zigzag(v, 32)), "sint64": lambda v: varint(zigzag(v, 64)),
    "bool": lambda v: varint(1 if v else 0), "enum": lambda v: varint(v),
}
_FIXED_TYPES = {
    "fixed32": (FIXED32, lambda v: struct.pack("<I", v)),
    "sfixed32": (FIXED32, lambda v: struct.pack("<i", v)),
    "float": (FIXED32, lambda v: struct.pack("<f", v)),
    "fixed64": (FIXED64, lambda v: struct.pack("<Q", v)),
    "sfixed64": (FIXED64, lambda v: struct.pack("<q", v)),
    "double": (FIXED64, lambda v: struct.pack("<d", v)),
}


def payload(type_, value):
    """(wire type, bytes after the tag) of one value."""
    if type_ in _VARINT_TYPES:
        return VARINT, _VARINT_TYPES[type_](value)
    if type_ in _FIXED_TYPES:
        wire_type, pack = _FIXED_TYPES[type_]
        return wire_type, pack(value)
    if type_ in ("string", "bytes", "message"):
        if isinstance(value, Message):
            value = value.encode()
        elif isinstance(value, str):
            value = value.encode("utf-8")
        return LENGTH_DELIMITED, varint(len(value)) + value
    raise ValueError(f"unknown type {type_}")


# Readable descriptions ----------------------------------------------------------------------------

@dataclass
class F:
    """One field record on the wire, in the order written.

    name: the field name in the schema ('[full.name]' for an extension, '?' for a number the
    schema does not declare); type: a scalar type, 'enum', 'message', 'group', 'packed <type>';
    value: a number, text, bytes, a Message, or for packed fields a list.
    """
    name: str
    number: int
    type: str
    value: object


@dataclass
class Message:
    type_name: str
    fields: list = field(default_factory=list)

    def encode(self):
        out = bytearray()
        for f in self.fields:
            if f.type == "group":
                out += tag(f.number, START_GROUP) + f.value.encode() + tag(f.number, END_GROUP)
            elif f.type.startswith("packed "):
                element = f.type.split(" ", 1)[1]
                body = b"".join(payload(element, v)[1] for v in f.value)
                out += tag(f.number, LENGTH_DELIMITED) + varint(len(body)) + body
            else:
                wire_type, data = payload(f.type, f.value)
                out += tag(f.number, wire_type) + data
        return bytes(out)


@dataclass
class Sample:
    file: str
    message: Message
    expectation: str
    description: str
    cut: int = 0  # bytes dropped from the end, for input that stops in the middle of a field


P2 = "kvt.schematest."
P3 = "kvt.schematest.three."
INT32_MIN, INT64_MIN = -(1 << 31), -(1 << 63)


def scalars(*fields):
    return Message(P2 + "Scalars", list(fields))


def message_set_item(type_id, body):
    return F("(item)", 1, "group", Message("", [F("(type_id)", 2, "uint32", type_id),
                                                F("(message)", 3, "bytes", body)]))


SAMPLES = [
    Sample("scalars_all.bin", scalars(
        F("f_double", 1, "double", -2.25),
        F("f_float", 2, "float", 1.5),
        F("f_int32", 3, "int32", -1),
        F("f_int64", 4, "int64", INT64_MIN),
        F("f_uint32", 5, "uint32", 4294967295),
        F("f_uint64", 6, "uint64", (1 << 64) - 1),
        F("f_sint32", 7, "sint32", INT32_MIN),
        F("f_sint64", 8, "sint64", -1),
        F("f_fixed32", 9, "fixed32", 0xDEADBEEF),
        F("f_fixed64", 10, "fixed64", 0x0123456789ABCDEF),
        F("f_sfixed32", 11, "sfixed32", -2),
        F("f_sfixed64", 12, "sfixed64", INT64_MIN),
        F("f_bool", 13, "bool", True),
        F("f_string", 14, "string", "café"),
        F("f_bytes", 15, "bytes", b"\x00\xff\x80"),
        F("f_sparse", 16, "enum", 7),
        F("f_level", 17, "enum", 3),
        F("f_aliased", 18, "enum", -1),
        F("f_wide", 2047, "int32", 300),
        F("f_wider", 2048, "int32", 1)),
        "canonical", "every scalar type at an extreme value; two- and three-byte tags"),
    Sample("scalars_zero_values.bin", scalars(
        F("f_int32", 3, "int32", 0),
        F("f_bool", 13, "bool", False),
        F("f_string", 14, "string", ""),
        F("f_sparse", 16, "enum", 0)),
        "canonical", "explicit presence: zero values that are set are written"),
    Sample("scalars_closed_enum_rejects.bin", scalars(
        F("f_int32", 3, "int32", 1),
        F("f_sparse", 16, "enum", 6),
        F("f_level", 17, "enum", -1),
        F("f_bool", 13, "bool", True)),
        "same-as:scalars_closed_enum_rejects.canonical.bin",
        "values outside closed enums go to the unknown fields; the fields stay unset"),
    Sample("scalars_closed_enum_rejects.canonical.bin", scalars(
        F("f_int32", 3, "int32", 1),
        F("f_bool", 13, "bool", True),
        F("?", 16, "enum", 6),
        F("?", 17, "enum", -1)),
        "canonical", "serialised form of scalars_closed_enum_rejects.bin"),
    Sample("repeated_all.bin", Message(P2 + "Repeated", [
        F("r_int32", 1, "int32", -5), F("r_int32", 1, "int32", 0), F("r_int32", 1, "int32", 300),
        F("p_int32", 2, "packed int32", [1, -1, 150]),
        F("p_sint64", 3, "packed sint64", [-1, 1, INT64_MIN]),
        F("r_fixed32", 4, "fixed32", 1), F("r_fixed32", 4, "fixed32", 0xFFFFFFFF),
        F("p_double", 5, "packed double", [0.5, -0.0]),
        F("p_bool", 6, "packed bool", [True, False, True]),
        F("r_sparse", 7, "enum", 7), F("r_sparse", 7, "enum", 0),
        F("p_sparse", 8, "packed enum", [5, 1]),
        F("r_string", 9, "string", "a"), F("r_string", 9, "string", ""),
        F("r_bytes", 10, "bytes", b"\x01"),
        F("r_message", 11, "message", scalars(F("f_int32", 3, "int32", 2))),
        F("r_message", 11, "message", scalars()),
        F("item", 12, "group", Message(P2 + "Repeated.Item", [F("id", 1, "int32", 9)])),
        F("item", 12, "group", Message(P2 + "Repeated.Item", []))]),
        "canonical", "every repeated kind, packed and unpacked, with empty elements"),
    Sample("repeated_packing_swapped.bin", Message(P2 + "Repeated", [
        F("r_int32", 1, "packed int32", [1, 2]),
        F("p_int32", 2, "int32", 3), F("p_int32", 2, "int32", 4),
        F("r_int32", 1, "int32", 5),
        F("p_int32", 2, "packed int32", [6])]),
        "same-as:repeated_packing_swapped.canonical.bin",
        "packed data for an unpacked field and the reverse are accepted, in wire order"),
    Sample("repeated_packing_swapped.canonical.bin", Message(P2 + "Repeated", [
        F("r_int32", 1, "int32", 1), F("r_int32", 1, "int32", 2), F("r_int32", 1, "int32", 5),
        F("p_int32", 2, "packed int32", [3, 4, 6])]),
        "canonical", "serialised form of repeated_packing_swapped.bin"),
    Sample("repeated_packed_enum_rejects.bin", Message(P2 + "Repeated", [
        F("p_sparse", 8, "packed enum", [1, 6, 7, 9])]),
        "same-as:repeated_packed_enum_rejects.canonical.bin",
        "invalid elements of a packed closed enum become one unknown varint each"),
    Sample("repeated_packed_enum_rejects.canonical.bin", Message(P2 + "Repeated", [
        F("p_sparse", 8, "packed enum", [1, 7]),
        F("?", 8, "enum", 6), F("?", 8, "enum", 9)]),
        "canonical", "serialised form of repeated_packed_enum_rejects.bin"),
    Sample("nested_all.bin", Message(P2 + "Nested", [
        F("inner", 1, "message", Message(P2 + "Nested.Inner", [
            F("value", 1, "int32", 1),
            F("next", 2, "message", Message(P2 + "Nested.Inner", [F("value", 1, "int32", 2)]))])),
        F("color", 2, "enum", 1),
        F("settings", 3, "group", Message(P2 + "Nested.Settings", [
            F("name", 1, "string", "s"), F("level", 2, "enum", 2)])),
        F("choice_string", 5, "string", "chosen"),
        F("after_choice", 8, "int32", 8),
        F("other_bytes", 9, "bytes", b""),
        F("inner_by_name", 10, "message", Message(P2 + "Nested.InnerByNameEntry", [
            F("key", 1, "string", "k"),
            F("value", 2, "message", Message(P2 + "Nested.Inner", [F("value", 1, "int32", 3)]))])),
        F("sparse_by_key", 11, "message", Message(P2 + "Nested.SparseByKeyEntry", [
            F("key", 1, "sint64", -3), F("value", 2, "enum", 7)])),
        F("counts", 12, "message", Message(P2 + "Nested.CountsEntry", [
            F("key", 1, "int32", 1), F("value", 2, "int32", 2)]))]),
        "canonical", "nested messages, a group, both oneofs set, one entry in each map"),
    Sample("nested_oneof_switches.bin", Message(P2 + "Nested", [
        F("choice_int", 4, "int32", 1),
        F("choice_inner", 6, "message", Message(P2 + "Nested.Inner", [F("value", 1, "int32", 1)])),
        F("choice_int", 4, "int32", 2)]),
        "same-as:nested_oneof_switches.canonical.bin", "the last oneof member read wins"),
    Sample("nested_oneof_switches.canonical.bin", Message(P2 + "Nested", [
        F("choice_int", 4, "int32", 2)]),
        "canonical", "serialised form of nested_oneof_switches.bin"),
    Sample("nested_map_key_repeats.bin", Message(P2 + "Nested", [
        F("counts", 12, "message", Message(P2 + "Nested.CountsEntry", [
            F("key", 1, "int32", 4), F("value", 2, "int32", 1)])),
        F("counts", 12, "message", Message(P2 + "Nested.CountsEntry", [
            F("value", 2, "int32", 2), F("key", 1, "int32", 4)]))]),
        "same-as:nested_map_key_repeats.canonical.bin",
        "the last entry for a key wins; key and value may come in either order"),
    Sample("nested_map_key_repeats.canonical.bin", Message(P2 + "Nested", [
        F("counts", 12, "message", Message(P2 + "Nested.CountsEntry", [
            F("key", 1, "int32", 4), F("value", 2, "int32", 2)]))]),
        "canonical", "serialised form of nested_map_key_repeats.bin"),
    Sample("holder_missing_required.bin", Message(P2 + "Holder", [
        F("nested", 1, "message", Message(P2 + "Nested", [
            F("inner", 1, "message", Message(P2 + "Nested.Inner", []))]))]),
        "incomplete", "a required field two levels down is missing"),
    Sample("plain_unknown_fields.bin", Message(P2 + "Plain", [
        F("a", 1, "int32", 1),
        F("?", 99, "int32", -1),
        F("?", 100, "fixed64", 7),
        F("?", 101, "bytes", b"\x00raw"),
        F("?", 102, "group", Message("", [F("?", 1, "int32", 5),
                                          F("?", 2, "group", Message("", []))])),
        F("?", 103, "fixed32", 9)]),
        "canonical", "unknown fields of every wire type are kept byte for byte"),
    Sample("plain_unknown_interleaved.bin", Message(P2 + "Plain", [
        F("?", 7, "int32", 1),
        F("a", 1, "int32", 2),
        F("?", 6, "bytes", b"x")]),
        "same-as:plain_unknown_interleaved.canonical.bin",
        "unknown fields are written after the known ones, in the order read"),
    Sample("plain_unknown_interleaved.canonical.bin", Message(P2 + "Plain", [
        F("a", 1, "int32", 2),
        F("?", 7, "int32", 1),
        F("?", 6, "bytes", b"x")]),
        "canonical", "serialised form of plain_unknown_interleaved.bin"),
    Sample("plain_message_merges.bin", Message(P2 + "Plain", [
        F("scalars", 2, "message", scalars(F("f_int32", 3, "int32", 1),
                                           F("f_string", 14, "string", "old"))),
        F("scalars", 2, "message", scalars(F("f_bool", 13, "bool", True),
                                           F("f_string", 14, "string", "new")))]),
        "same-as:plain_message_merges.canonical.bin",
        "a sub-message read twice is merged: set fields of the second overwrite"),
    Sample("plain_message_merges.canonical.bin", Message(P2 + "Plain", [
        F("scalars", 2, "message", scalars(F("f_int32", 3, "int32", 1),
                                           F("f_bool", 13, "bool", True),
                                           F("f_string", 14, "string", "new")))]),
        "canonical", "serialised form of plain_message_merges.bin"),
    Sample("plain_unlinked_kept_raw.bin", Message(P2 + "Plain", [
        F("unlinked", 3, "bytes", b"\xff\xff\x0c"),
        F("unlinked", 3, "bytes", b"\x08")]),
        "same-as:plain_unlinked_kept_raw.canonical.bin",
        "a weak field keeps its bytes as read, even when they are not valid wire data; "
        "a second occurrence is appended"),
    Sample("plain_unlinked_kept_raw.canonical.bin", Message(P2 + "Plain", [
        F("unlinked", 3, "bytes", b"\xff\xff\x0c\x08")]),
        "canonical", "serialised form of plain_unlinked_kept_raw.bin"),
    Sample("extendable_all.bin", Message(P2 + "Extendable", [
        F("own", 1, "int32", 1),
        F("[kvt.schematest.ext_int32]", 100, "int32", 5),
        F("[kvt.schematest.ext_packed]", 101, "packed sint32", [-1, 2]),
        F("[kvt.schematest.ext_sparse]", 102, "enum", 3),
        F("[kvt.schematest.ext_message]", 103, "message", scalars(F("f_int32", 3, "int32", 1))),
        F("[kvt.schematest.extgroup]", 104, "group", Message(P2 + "ExtGroup", [
            F("a", 1, "int32", 2)])),
        F("[kvt.schematest.Scope.scoped]", 150, "message", Message(P2 + "Scope", [
            F("x", 1, "int32", 3)])),
        F("[kvt.schematest.ext_strings]", 1000, "string", "x"),
        F("[kvt.schematest.ext_strings]", 1000, "string", "y"),
        F("?", 120, "int32", 4)]),
        "canonical", "every kind of extension, then a number in a range that nothing declares"),
    Sample("container_items.bin", Message(P2 + "Container", [
        message_set_item(7, b"\x08\x01"),
        message_set_item(2000000000, Message(P2 + "ContainerItem", [
            F("text", 1, "string", "t")]).encode())]),
        "same-as:container_items.canonical.bin",
        "message-set items; an item of an undeclared type id is kept as an unknown field"),
    Sample("container_items.canonical.bin", Message(P2 + "Container", [
        message_set_item(2000000000, Message(P2 + "ContainerItem", [
            F("text", 1, "string", "t")]).encode()),
        F("?", 7, "bytes", b"\x08\x01")]),
        "canonical", "serialised form of container_items.bin"),
    Sample("implicit_all.bin", Message(P3 + "Implicit", [
        F("i32", 1, "int32", -7),
        F("text", 2, "string", "héllo"),
        F("data", 3, "bytes", b"\xff"),
        F("mode", 4, "enum", 3),
        F("explicit_i32", 5, "int32", 0),
        F("explicit_mode", 6, "enum", 0),
        F("packed_by_default", 7, "packed int32", [1, 2, 3]),
        F("unpacked", 8, "int32", 4), F("unpacked", 8, "int32", 5),
        F("texts", 9, "string", "t"),
        F("plain", 10, "message", Message(P2 + "Plain", [])),
        F("labels", 11, "message", Message(P3 + "Implicit.LabelsEntry", [
            F("key", 1, "string", "k"), F("value", 2, "string", "v")])),
        F("modes", 12, "message", Message(P3 + "Implicit.ModesEntry", [
            F("key", 1, "uint64", 1 << 40), F("value", 2, "enum", 99)])),
        F("name", 14, "string", "n"),
        F("f32", 16, "float", 0.25),
        F("f64", 17, "double", 1e300),
        F("u32", 18, "uint32", 1),
        F("s32", 19, "sint32", -64),
        F("s64", 20, "sint64", 63),
        F("x64", 21, "fixed64", 1),
        F("sx32", 22, "sfixed32", -1),
        F("flag", 23, "bool", True),
        F("modes_list", 24, "packed enum", [0, 5, -3]),
        F("children", 25, "message", Message(P3 + "Implicit", [F("i32", 1, "int32", 1)]))]),
        "canonical", "proto3: open enums keep undeclared values; explicit presence writes zeros"),
    Sample("implicit_zeros_dropped.bin", Message(P3 + "Implicit", [
        F("i32", 1, "int32", 0),
        F("text", 2, "string", ""),
        F("flag", 23, "bool", False),
        F("f64", 17, "double", 0.0),
        F("explicit_i32", 5, "int32", 0)]),
        "same-as:implicit_zeros_dropped.canonical.bin",
        "fields without presence are not written when they hold zero"),
    Sample("implicit_zeros_dropped.canonical.bin", Message(P3 + "Implicit", [
        F("explicit_i32", 5, "int32", 0)]),
        "canonical", "serialised form of implicit_zeros_dropped.bin"),
    Sample("implicit_negative_zero.bin", Message(P3 + "Implicit", [
        F("f32", 16, "float", -0.0),
        F("f64", 17, "double", -0.0)]),
        "canonical", "negative zero is not zero: fields without presence write it"),
    Sample("implicit_bad_utf8.bin", Message(P3 + "Implicit", [
        F("text", 2, "bytes", b"\xc3\x28")]),
        "fails", "a proto3 string must be valid UTF-8"),
    Sample("implicit_bad_utf8_in_bytes.bin", Message(P3 + "Implicit", [
        F("data", 3, "bytes", b"\xc3\x28")]),
        "canonical", "the same bytes are fine in a bytes field"),
    Sample("scalars_bad_utf8_unchecked.bin", scalars(
        F("f_string", 14, "bytes", b"\xc3\x28")),
        "canonical", "proto2 strings are not checked"),
    Sample("scalars_truncated.bin", scalars(
        F("f_int32", 3, "int32", 1), F("f_string", 14, "string", "abc")), "fails",
        "the input ends inside a length-delimited field", cut=2),
]


def fixture_bytes(sample):
    data = sample.message.encode()
    return data[:len(data) - sample.cut]


def manifest_text():
    lines = ["# file  message-type  expectation  description (made by make_wire_fixtures.py)"]
    for s in SAMPLES:
        lines.append(f"{s.file}  {s.message.type_name}  {s.expectation}  {s.description}")
    return "\n".join(lines) + "\n"


def wanted_files():
    files = {s.file: fixture_bytes(s) for s in SAMPLES}
    files["MANIFEST"] = manifest_text().encode("utf-8")
    return files


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--check", action="store_true",
                        help="compare with the committed files instead of writing them")
    args = parser.parse_args(argv)
    wanted = wanted_files()
    if args.check:
        stale = []
        for name, data in wanted.items():
            path = os.path.join(WIRE_DIR, name)
            if not os.path.exists(path) or open(path, "rb").read() != data:
                stale.append(name)
        extra = sorted(set(os.listdir(WIRE_DIR)) - set(wanted)) if os.path.isdir(WIRE_DIR) else []
        for name in stale:
            print(f"{name}: differs from what make_wire_fixtures.py makes", file=sys.stderr)
        for name in extra:
            print(f"{name}: not made by make_wire_fixtures.py", file=sys.stderr)
        return 1 if stale or extra else 0
    os.makedirs(WIRE_DIR, exist_ok=True)
    for name, data in wanted.items():
        with open(os.path.join(WIRE_DIR, name), "wb") as f:
            f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
