#!/usr/bin/env python3
"""Writes the label-operation fuzzer's seeds into label_op_corpus/: a context byte, then a label
render operation in wire form (see label_op_input_check.h)."""

import os
import struct


def varint(n):
    n &= (1 << 64) - 1
    out = bytearray()
    while True:
        b = n & 0x7F
        n >>= 7
        if n:
            out.append(b | 0x80)
        else:
            out.append(b)
            return bytes(out)


def key(number, wire_type):
    return varint(number << 3 | wire_type)


def field_varint(number, value):
    return key(number, 0) + varint(value)


def field_bytes(number, payload):
    return key(number, 2) + varint(len(payload)) + payload


def field_fixed64(number, value):
    return key(number, 1) + struct.pack("<Q", value)


def group(*texts):
    return b"".join(field_bytes(1, field_bytes(1, t.encode())) for t in texts)


def position(anchor=None, rotation=None):
    out = field_bytes(1, field_bytes(1, b"\x04\x08"))
    if anchor is not None:
        out += field_varint(2, anchor)
    if rotation is not None:
        out += field_varint(4, rotation)
    return out


def interactivity(cell, fprint, name=None):
    out = field_fixed64(3, cell) + field_fixed64(4, fprint)
    if name:
        out += field_bytes(5, name.encode())
    return field_bytes(53863091, out)


def placement(tag, min_eighths, preference):
    return field_bytes(19, field_varint(1, tag) + field_varint(2, min_eighths) + field_varint(4, preference))


def representation(tag, text, holder=b""):
    out = field_varint(1, tag) + field_bytes(2, group(text))
    if holder:
        out += field_bytes(7, holder)
    return field_bytes(18, out)


SEEDS = {
    # A tile label at zoom 14 (context byte 14 * 8) with a server identifier.
    "tile_label": bytes([112]) + field_bytes(1, group("Cafe")) + field_bytes(2, group("Open"))
    + field_bytes(3, position(rotation=900)) + field_varint(5, 900) + field_varint(11, 40000)
    + field_varint(14, 3) + interactivity(1, 1234567890123),
    # Client-injected (odd context byte), anchored top left, selected.
    "client_injected": bytes([7]) + field_bytes(1, group("Pin")) + field_bytes(3, position(anchor=5))
    + field_bytes(16, varint(10)) + field_varint(11, (1 << 64) - 5),
    # Representations: two of one tag, one without a placement, one with a holder.
    "representations": bytes([112]) + field_bytes(1, group("Main")) + field_varint(14, 5)
    + placement(0, 112, 0) + placement(1, 120, 4) + placement(4, 130, 1)
    + representation(1, "Small") + representation(1, "Later") + representation(3, "Unplaced")
    + representation(4, "Held", interactivity(2, 9, "Held name") + field_varint(5, 321)),
}


def main():
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "label_op_corpus")
    os.makedirs(folder, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
