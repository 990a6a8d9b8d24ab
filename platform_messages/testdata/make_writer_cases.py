#!/usr/bin/env python3
"""Writes writer_cases.txt: values on the boundaries of every wire encoding, encoded here by hand.

The encoding is spelled out below, independently of the runtime, so that a fault in the
runtime's writers or size functions cannot hide behind the same fault in the expectation.

Each line: <type> <field number> <single|packed|unpacked> <expected bytes in hex> <values...>
Integers are decimal; floats and doubles are their bit patterns in hex (0x...); strings and
bytes are their contents in hex ("-" when empty).

  make_writer_cases.py           rewrites writer_cases.txt
  make_writer_cases.py --check   fails when the committed file differs
"""

import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "writer_cases.txt")

# The engine runtime's fixture encoder spells out the same primitives, independently of both
# runtimes.
sys.path.insert(0, os.path.join(HERE, "..", "..", "messages", "testdata"))
sys.dont_write_bytecode = True
from make_wire_fixtures import MASK64, tag, varint, zigzag  # noqa: E402


# type -> (wire type, encoder of one value without tag)
TYPES = {
    "int32": (0, lambda v: varint(v)),
    "int64": (0, lambda v: varint(v)),
    "uint32": (0, lambda v: varint(v)),
    "uint64": (0, lambda v: varint(v)),
    "enum": (0, lambda v: varint(v)),
    "sint32": (0, lambda v: varint(zigzag(v, 32))),
    "sint64": (0, lambda v: varint(zigzag(v, 64))),
    "bool": (0, lambda v: bytes([1 if v else 0])),
    "fixed32": (5, lambda v: struct.pack("<I", v)),
    "sfixed32": (5, lambda v: struct.pack("<i", v)),
    "float": (5, lambda v: struct.pack("<I", v)),
    "fixed64": (1, lambda v: struct.pack("<Q", v)),
    "sfixed64": (1, lambda v: struct.pack("<q", v)),
    "double": (1, lambda v: struct.pack("<Q", v)),
    "string": (2, lambda v: varint(len(v)) + v),
    "bytes": (2, lambda v: varint(len(v)) + v),
}

I32 = [0, 1, 127, 128, 16383, 16384, (1 << 21) - 1, 1 << 21, (1 << 28) - 1, 1 << 28,
       (1 << 31) - 1, -1, -64, -65, -(1 << 31)]
U32 = [0, 1, 127, 128, 16383, 16384, (1 << 28) - 1, 1 << 28, (1 << 32) - 1]
I64 = I32 + [1 << 35, 1 << 56, (1 << 62), (1 << 63) - 1, -(1 << 63)]
U64 = U32 + [1 << 35, 1 << 56, (1 << 62) - 1, 1 << 62, 1 << 63, MASK64]
VALUES = {
    "int32": I32, "sint32": I32, "sfixed32": I32, "enum": I32,
    "int64": I64, "sint64": I64, "sfixed64": I64,
    "uint32": U32, "fixed32": U32,
    "uint64": U64, "fixed64": U64,
    "bool": [0, 1],
    "float": [0x00000000, 0x80000000, 0x3FC00000, 0x7F7FFFFF, 0x7FC00000],
    "double": [0x0000000000000000, 0x8000000000000000, 0x3FD5555555555555, 0x7FF0000000000000],
    "string": [b"", b"a", "\u00e9t\u00e9".encode(), b"x" * 127, b"y" * 128],
    "bytes": [b"", b"\x00\xff", b"q" * 130],
}
FIELDS = [1, 15, 16, 2047, 2048, (1 << 29) - 1]
PACKABLE = [t for t in TYPES if t not in ("string", "bytes")]


def text(type_, value):
    if type_ in ("string", "bytes"):
        return value.hex() or "-"
    if type_ in ("float", "double"):
        return hex(value)
    return str(value)


def lines():
    out = []
    for type_, (wire_type, encode) in TYPES.items():
        for field in (FIELDS if type_ in PACKABLE else FIELDS[::2]):
            for value in VALUES[type_]:
                expected = tag(field, wire_type) + encode(value)
                out.append(f"{type_} {field} single {expected.hex()} {text(type_, value)}")
        values = VALUES[type_]
        if type_ in PACKABLE:
            payload = b"".join(encode(v) for v in values)
            packed = tag(7, 2) + varint(len(payload)) + payload
            out.append(f"{type_} 7 packed {packed.hex()} " + " ".join(text(type_, v) for v in values))
            unpacked = b"".join(tag(7, wire_type) + encode(v) for v in values)
            out.append(f"{type_} 7 unpacked {unpacked.hex()} " + " ".join(text(type_, v) for v in values))
    return "\n".join(out) + "\n"


def main(argv):
    content = lines()
    if "--check" in argv:
        with open(OUT) as f:
            if f.read() != content:
                print("writer_cases.txt is out of date", file=sys.stderr)
                return 1
        return 0
    with open(OUT, "w") as f:
        f.write(content)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
