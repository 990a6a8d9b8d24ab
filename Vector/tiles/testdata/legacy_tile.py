#!/usr/bin/env python3
"""Writes a legacy vector tile in hexadecimal, as the service and the disk cache hold it.

    legacy_tile.py <key byte> <edition> <marker> [<variant> [raw]]

The tile message is written field by field with struct: tile coordinates z 5, x 10, y 12;
tile options (vertex encoding 2: signed 16-bit pairs, resolution 1); one point, one line, one
full-coverage area, a volume with a mesh and one without anything, a label group with a line
label, a positionless label and a point label, a raster (written last), a provider, major epoch
9 and an empty annotation group. It is raw-deflated (zlib, wbits -15), every byte XORed with the
key byte, and put behind the header: the edition big-endian, then the marker word.

With "raw" the message is neither deflated nor enciphered. Variants: "plain" (default); "two-label-groups" (a second label group after the first, holding
one point label); "no-labels" (neither label nor annotation group); "zero-resolution".
"""
import struct
import sys
import zlib


def varint(value):
    out = b""
    value &= (1 << 64) - 1
    while True:
        byte = value & 0x7F
        value >>= 7
        if value:
            out += bytes([byte | 0x80])
        else:
            return out + bytes([byte])


def field(number, payload):
    """A length-delimited field."""
    return varint(number << 3 | 2) + varint(len(payload)) + payload


def number(number_, value):
    return varint(number_ << 3) + varint(value)


def fixed16(*values):
    return struct.pack("<%dh" % len(values), *values)


def tile(variant):
    resolution = 0 if variant == "zero-resolution" else 1
    point_label = field(1, field(3, field(1, field(1, fixed16(2, 2)))))
    labels = (field(1, field(4, field(1, fixed16(0, 0, 8, 8))))  # line label
              + field(1, number(11, 1))  # no position: nothing
              + point_label)
    message = (field(1, number(1, 5) + number(2, 10) + number(3, 12))
               + field(2, number(1, 2) + number(2, resolution))
               + field(6, field(1, field(1, field(1, fixed16(4, 4)))))
               + field(7, field(1, field(1, fixed16(0, 0, 5, 5))))
               + field(8, field(1, number(7, 1)))
               + field(9, field(1, field(2, field(1, fixed16(1, 2, 3)))) + field(1, b"")))
    if variant != "no-labels":
        message += field(10, labels)
    if variant == "two-label-groups":
        message += field(10, point_label)
    message += field(11, field(1, field(1, b"img")))
    message += field(13, field(1, field(1, b"Test Data")))
    message += number(16, 9)
    if variant != "no-labels":
        message += field(17, b"")
    return message


def main():
    key = int(sys.argv[1], 0)
    edition = int(sys.argv[2], 0)
    marker = int(sys.argv[3], 0)
    variant = sys.argv[4] if len(sys.argv) > 4 else "plain"
    if len(sys.argv) > 5 and sys.argv[5] == "raw":
        payload = tile(variant)
    else:
        compressor = zlib.compressobj(9, zlib.DEFLATED, -15)
        deflated = compressor.compress(tile(variant)) + compressor.flush()
        payload = bytes(b ^ key for b in deflated)
    print((struct.pack(">iI", edition, marker) + payload).hex())


if __name__ == "__main__":
    main()
