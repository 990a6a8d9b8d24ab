#!/usr/bin/env python3
"""Writes the label engine's fixtures, encoded by hand here (not by the classes under test):
two tile bundles whose labels overlap, a line bundle, a callout, and the engine fuzzer's seeds
built from them. Run from this folder: python3 make_fixtures.py"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
sys.path.insert(0, ROOT)
from testing.wire_fixtures import field_bytes as ld  # noqa: E402
from testing.wire_fixtures import field_fixed32_value as fixed32  # noqa: E402
from testing.wire_fixtures import field_float as f32  # noqa: E402
from testing.wire_fixtures import field_varint as v  # noqa: E402
from testing.wire_fixtures import varint, write  # noqa: E402

ENCODING_SEQUENTIAL_VARINT = 1
RESOLUTION_16TH_PIXEL = 1


def zigzag(n):
    """Sequential varint vertices are zigzag-coded signed values."""
    return (n << 1) ^ (n >> 63)


def element(text=None, style_index=0):
    out = b""
    if text is not None:
        out += ld(1, text.encode())
    return out + v(2, style_index)


def point_op(text, x, y, rank):
    """A point label at tile pixel (x, y), in 16ths of a pixel."""
    position = ld(1, ld(1, varint(zigzag(x * 16)) + varint(zigzag(y * 16))))
    primary = ld(1, element(text))
    return ld(1, primary) + ld(3, position) + v(11, rank)


def tile_bundle(ops, x=0, y=0, zoom=14, epoch=7):
    group = b"".join(ld(1, op) for op in ops)
    tile = v(1, zoom) + v(2, x) + v(3, y)
    return (ld(1, group) + ld(3, v(1, epoch)) + ld(4, tile) + v(5, RESOLUTION_16TH_PIXEL) +
            v(7, ENCODING_SEQUENTIAL_VARINT) + ld(6, inline_style()))


TEXT_SIZE = 14


def inline_style():
    """One key zoom at 0 with a label style: opaque black text in a 14-point font, so the host
    is asked to measure every text."""
    font = v(1, TEXT_SIZE)
    return ld(2, v(1, 0) + ld(3, fixed32(1, 0xFF000000) + ld(4, font)))


def line_bundle(epoch=7):
    vertices = b"".join(varint(zigzag(c * 16)) for c in (20, 200, 120, 200, 240, 210))
    candidate = ld(1, element("Long Street")) + v(4, 5)
    line_set = ld(1, ld(1, vertices)) + ld(2, candidate) + v(3, 0)
    group = ld(3, line_set)
    tile = v(1, 14) + v(2, 0) + v(3, 0)
    return (ld(1, group) + ld(3, v(1, epoch)) + ld(4, tile) + v(5, RESOLUTION_16TH_PIXEL) +
            v(7, ENCODING_SEQUENTIAL_VARINT) + ld(6, inline_style()))


def callout():
    op = point_op("Callout", 100, 100, 3)
    offset = v(1, 1) + f32(2, 4.0) + f32(3, -4.0)
    return ld(1, op) + ld(2, inline_style()) + ld(3, offset)


def fuzz_record(kind, payload):
    return bytes([kind, len(payload) & 0xFF, len(payload) >> 8]) + payload


def main():
    # The two tiles' "Harbour" labels sit on the same spot; the first outranks the second (a
    # higher rank is placed first).
    tile_a = tile_bundle([point_op("Harbour", 128, 128, 20), point_op("Pier", 40, 60, 4)])
    tile_b = tile_bundle([point_op("Harbour", 128, 128, 10), point_op("Market", 200, 30, 6)])
    fixtures = {"tile_a.pb": tile_a, "tile_b.pb": tile_b, "line.pb": line_bundle(),
                "callout.pb": callout()}
    for name, data in fixtures.items():
        write(os.path.join(HERE, "testdata", name), data)

    corpus = os.path.join(ROOT, "maps", "shared", "vuvizar", "labeler", "internal", "fuzz",
                          "engine", "corpus")
    # Byte 0 is the mode; records are (kind, length low, length high, payload).
    seeds = {
        "two_tiles_inline": bytes([0]) + fuzz_record(0, tile_a) + fuzz_record(0, tile_b) +
        fuzz_record(2, b""),
        "late_answers_remove": bytes([1]) + fuzz_record(0, tile_a) + fuzz_record(2, b"") +
        fuzz_record(1, b"\x00") + fuzz_record(3, b"") + fuzz_record(2, b""),
        "line_and_callout": bytes([2]) + fuzz_record(0, line_bundle()) +
        fuzz_record(4, callout()) + fuzz_record(2, b"") + fuzz_record(5, b"\x00"),
    }
    for name, data in seeds.items():
        write(os.path.join(corpus, name), data)


if __name__ == "__main__":
    main()
