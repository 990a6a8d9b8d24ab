#!/usr/bin/env python3
"""Writes the fixtures of the tile schemas' tests, encoded by hand here (not by the classes under
test), and the element-id hashes the hash fold must give, computed here from its definition.
Run from this folder: python3 make_tile_fixtures.py"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
from testing.wire_fixtures import (MASK64, field_bytes, field_fixed64,  # noqa: E402
                                   field_varint, varint, write)
from testing.wire_fixtures import field_fixed32_value as field_fixed32  # noqa: E402


def packed(number, values, encode=varint):
    return field_bytes(number, b"".join(encode(v) for v in values))


# The extension numbers registered on a label render operation (the enumeration 116878127
# carries TYPE_COUNTRY 17) and on the metadata container (the enumeration 25000023 likewise),
# each once, in ascending order, as a writer of the extensions puts them.
LABEL_OP_EXTENSIONS = [
    28517612, 30096869, 30511227, 30929027, 33356690, 40154408, 40251317, 42466818, 43229016,
    51650189, 53863091, 60681369, 66786615, 116878127, 135491995, 137907910, 140063746, 145321205,
    153782030, 168744374, 172661375, 190976051, 212656839, 216564156, 252725312, 253079038,
    259960600, 282806283, 346648032, 375119803, 379780825, 399787940, 399787941, 436262924,
    448352827, 525000000]
CONTAINER_EXTENSIONS = list(range(25000000, 25000030)) + [
    25000040, 25000041, 25000043, 25000044, 25000046, 25000052, 25000056, 25000062, 25000063]
ENUM_EXTENSIONS = (116878127, 25000023)
assert len(LABEL_OP_EXTENSIONS) == 36 and len(CONTAINER_EXTENSIONS) == 39


def every_extension(numbers):
    return b"".join(field_varint(n, 17) if n in ENUM_EXTENSIONS else field_bytes(n, b"")
                    for n in numbers)


write("label_op_every_extension.bin", every_extension(LABEL_OP_EXTENSIONS))
write("container_every_extension.bin", every_extension(CONTAINER_EXTENSIONS))

# A label-op group as both layers read it (fields both know, in ascending order): two label
# operations, the first a point label with a primary group of two elements (text, style ids, a
# line break, sprites at negative positions) and a secondary group, attributes, a rank, zoom
# offsets, a base tile op id, style transform tags, annotation attributes, an alternate
# representation with its zooms, data-bound values and a metadata container; the second a line
# label along vertex bytes with an anchor; then the geometry statistics.
element_a = (field_bytes(1, "Café".encode()) + field_varint(2, 3) + field_varint(4, 77) +
             packed(6, [1, 2]) + packed(8, [-3, 4], lambda v: varint((v << 1) ^ (v >> 63))))
element_b = field_bytes(1, b"Bistro") + field_varint(3, 1) + field_varint(5, 1)
primary = field_bytes(1, element_a) + field_bytes(1, element_b) + field_varint(2, 4) + field_varint(4, 2)
secondary = field_bytes(1, field_bytes(1, b"open now")) + field_varint(3, 9001)
point_position = field_bytes(1, field_bytes(1, bytes([1, 2, 3, 4]))) + field_varint(2, 5) + \
    field_varint(4, 90)
representation = field_varint(1, 1) + field_bytes(2, field_bytes(1, field_bytes(1, b"tiny"))) + \
    field_varint(4, 12) + field_varint(8, 40)
zooms = field_varint(1, 1) + field_varint(2, 96) + field_varint(3, 128) + field_varint(4, -2)
data_bound = field_varint(1, 7) + field_varint(7, -1) + field_bytes(11, b"4.5")
first = (field_bytes(1, primary) + field_bytes(2, secondary) + field_bytes(3, point_position) +
         field_varint(5, 123456789012) + field_varint(7, 13) + field_varint(9, 2) +
         field_fixed32(10, 0xDEADBEEF) + field_varint(11, 510) + field_varint(12, -8) +
         field_varint(13, 16) + field_varint(14, 1 | 16) + field_fixed64(15, 0x1122334455667788) +
         packed(16, [10, 44]) + field_bytes(17, field_varint(1, 5) + field_varint(2, 3)) +
         field_bytes(18, representation) + field_bytes(19, zooms) + field_bytes(20, data_bound) +
         field_bytes(22, b"") + field_varint(23, 1) + field_varint(1000, 3))
line_position = field_bytes(1, bytes(range(24))) + field_varint(2, -4) + field_varint(3, 6) + \
    field_varint(4, 3) + field_varint(5, 12)
second = field_bytes(4, line_position) + field_varint(8, 0) + field_varint(11, 100)
write("label_op_group_both_layers.bin",
      field_bytes(1, first) + field_bytes(1, second) +
      field_bytes(2, field_varint(1, 30) + field_varint(2, 29)))

# Common style data as both layers read it: two style transforms (delta-coded ids) and the
# annotation attributes of two style ids through a table of two attribute lists.
transform_a = field_varint(1, 10) + packed(2, [5, 2, 3]) + packed(3, [100, 1, -50])
transform_b = field_varint(1, 44) + packed(2, [9]) + packed(3, [900])
attributes = (packed(1, [7, 9]) + packed(2, [0, 1]) +
              field_bytes(3, field_bytes(1, field_varint(1, 1) + field_varint(2, 5))) +
              field_bytes(3, field_bytes(1, field_varint(1, 2) + field_varint(2, 1)) +
                          field_bytes(1, field_varint(1, 2) + field_varint(2, 3))))
write("common_style_data_both_layers.bin",
      field_bytes(1, transform_a) + field_bytes(1, transform_b) + field_bytes(2, attributes))

# The element-id hash fold, from its definition: mix(v) is the 128-bit product of v and
# 0x79d5f9e0de1e8cf5, its low 64 bits XOR its high 64 bits. Per field in number order: mix in the
# number, the value when set (fixed64 as is, int32 as its 32-bit pattern), then mix in the
# presence marker (NOT s when set); finally mix in the depth. Only ids without byte strings: those
# go through the core library's byte hash.
K = 0x79D5F9E0DE1E8CF5


def mix(v):
    product = (v & MASK64) * K
    return (product & MASK64) ^ (product >> 64)


def id_hash(seed, fprint=None, namespace=None, depth=0):
    s = seed
    for number, value, width in ((1, fprint, 64), (2, None, 64), (3, namespace, 32), (4, None, 32)):
        s = mix(s ^ number)
        if value is not None:
            s = mix(s ^ (value & ((1 << width) - 1)))
        s = mix(~s & MASK64) if value is not None else mix(s)
    return mix(s ^ (depth & 0xFFFFFFFF))


SEED = 0x0123456789ABCDEF
cases = [("unset", None, None), ("fprint 0", 0, None), ("fprint 5", 5, None),
         ("fprint 5 namespace -1", 5, -1), ("namespace -1", None, -1),
         ("fprint max namespace 7", MASK64, 7)]
with open("element_id_hashes.txt", "w") as f:
    f.write(f"# seed {SEED:#018x}; name, fixed64 (- for unset), int32 namespace (- for unset), hash\n")
    for name, fprint, namespace in cases:
        f.write(f"{name.replace(' ', '_')} {'-' if fprint is None else fprint} "
                f"{'-' if namespace is None else namespace} {id_hash(SEED, fprint, namespace):#018x}\n")

# Seeds of the message parse fuzzer (messages/fuzz): a first byte of 100 and up picks a class of
# the vector tile schema (100 the label-op group, 101 common style data, 104 the metadata
# container; bit 7 parses on an arena), then the fixtures above.
CORPUS = "../../messages/fuzz/corpus/"
for name, selector, data in [
        ("tile_label_op_group", 100, open("label_op_group_both_layers.bin", "rb").read()),
        ("tile_common_style_data", 101 | 0x80, open("common_style_data_both_layers.bin", "rb").read()),
        ("tile_metadata_container_extensions", 104, every_extension(CONTAINER_EXTENSIONS)),
        ("tile_label_op_extensions", 100 | 0x80, field_bytes(1, every_extension(LABEL_OP_EXTENSIONS)))]:
    write(CORPUS + name, bytes([selector]) + data)
