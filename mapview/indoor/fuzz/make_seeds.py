#!/usr/bin/env python3
"""Writes the indoor metadata fuzzer's seeds: indoor building messages in wire form, each
prefixed with the byte that picks the platform (0) or engine (1) reader."""

import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def varint(n):
    out = bytearray()
    n &= (1 << 64) - 1
    while True:
        b = n & 0x7F
        n >>= 7
        if n:
            out.append(b | 0x80)
        else:
            out.append(b)
            return bytes(out)


def key(field, wire):
    return varint(field << 3 | wire)


def string(field, text):
    data = text.encode() if isinstance(text, str) else text
    return key(field, 2) + varint(len(data)) + data


def number(field, n):
    return key(field, 0) + varint(n)


def sint(field, n):
    return key(field, 0) + varint((n << 1) ^ (n >> 63))


def level(id_, number_e3, enclosing=(), name="L"):
    body = string(1, id_) + b"".join(string(2, e) for e in enclosing)
    body += string(3, name) + string(4, name[:1]) + sint(5, number_e3 // 250) + sint(8, number_e3)
    return body


def building(id_, levels, default=None, underground=False, zoom=None):
    body = string(1, id_) + b"".join(string(2, l) for l in levels)
    if default is not None:
        body += number(3, default)
    if underground:
        body += number(4, 1)
    center = key(1, 5) + struct.pack("<I", 515000000) + key(2, 5) + struct.pack("<I", 12345678)
    body += string(5, center)
    if zoom is not None:
        body += number(6, zoom)
    return body


SEEDS = {
    "tower": building("0x1:0x10", [level("0x1:0x11", -1000, ["0x1:0x10"]),
                                    level("0x1:0x12", 0, ["0x1:0x10"]),
                                    level("0x1:0x13", 1000)], default=1, zoom=16),
    "default_out_of_range": building("0x1:0x20", [level("0x1:0x21", 2000), level("0x1:0x22", 0)],
                                     default=9),
    "negative_default": building("0x1:0x30", [level("0x1:0x31", 0)], default=-1),
    "underground": building("0x1:0x40", [level("0x1:0x41", -2000), level("0x1:0x42", -1000)],
                            default=7, underground=True),
    "shared_level": building("0x1:0x50", [level("0x1:0x51", 0, ["0x1:0x50", "0x1:0x60"])]),
    "bad_id": building("tower", [level("0x1:0x71", 0)]),
    "no_levels": building("0x1:0x80", []),
    "bad_level_ids": building("0x1:0x90", [level("first", 0), level("", 0)]),
}


def main():
    corpus = os.path.join(HERE, "corpus")
    os.makedirs(corpus, exist_ok=True)
    for name, body in SEEDS.items():
        for reader, suffix in ((0, "platform"), (1, "engine")):
            with open(os.path.join(corpus, f"{name}_{suffix}"), "wb") as f:
                f.write(bytes([reader]) + body)


if __name__ == "__main__":
    main()
