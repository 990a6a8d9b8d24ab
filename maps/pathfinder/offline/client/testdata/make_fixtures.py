#!/usr/bin/env python3
"""Writes the byte cases of the route-tile polyline codec's tests (codec_cases.txt: one
"name hex" line each), a routing tile with two multi-polylines, and the codec fuzzer's seeds,
encoded by hand here with their own prefix varint and zigzag, not by the codec under test.
Run from this folder: python3 make_fixtures.py"""

import os
import struct


def zigzag32(n):
    return ((n << 1) ^ (n >> 31)) & 0xFFFFFFFF


def prefix_varint(x):
    """Shortest form; the five-byte form starts with 0xFF."""
    if x < 1 << 7:
        return bytes([x])
    if x < 1 << 14:
        return bytes([0x80 | (x & 0x3F), x >> 6])
    if x < 1 << 21:
        return bytes([0xC0 | (x & 0x1F), (x >> 5) & 0xFF, x >> 13])
    if x < 1 << 28:
        return bytes([0xE0 | (x & 0x0F), (x >> 4) & 0xFF, (x >> 12) & 0xFF, x >> 20])
    return b"\xFF" + struct.pack("<I", x)


def fold(d):
    if d <= -18000000:
        return d + 36000000
    if d > 18000000:
        return d - 36000000
    return d


def polyline(vertices):
    out = bytearray()
    lat = lng = 0
    for a, b in vertices:
        out += prefix_varint(zigzag32(a - lat)) + prefix_varint(zigzag32(fold(b - lng)))
        lat, lng = a, b
    return bytes(out)


def altitudes(values):
    out = bytearray()
    previous = 0
    for x in values:
        out += prefix_varint(zigzag32(x - previous))
        previous = x
    return bytes(out)


# The message wire format, for the routing tile fixture.
def varint(n):
    n &= (1 << 64) - 1
    out = bytearray()
    while True:
        b = n & 0x7F
        n >>= 7
        out.append(b | (0x80 if n else 0))
        if not n:
            return bytes(out)


def ld(number, payload):
    return varint(number << 3 | 2) + varint(len(payload)) + payload


def v(number, value):
    return varint(number << 3) + varint(value)


GROUP_1 = [(100, 200), (150, 260), (-40, 1000)]  # polylines of 2 and 1 vertices
GROUP_2 = [(5, 5), (6, 7)]                        # one polyline
ROUTILE = ld(9, ld(1, polyline(GROUP_1)) + v(2, 2)) + ld(9, ld(1, polyline(GROUP_2)))

CASES = {
    "polyline_across_meridian": polyline([(0, 17999999), (0, -17999999)]),
    "polyline_to_minus_half_turn": polyline([(0, -18000000)]),
    "altitude_500": altitudes([500]),              # zigzag 1000
    "altitude_2_pow_30": altitudes([1 << 30]),     # zigzag 2^31
    # The same value in the five-byte form under another first byte: readers take any of
    # 0xF0 to 0xFF.
    "altitude_2_pow_30_f0": b"\xF0" + struct.pack("<I", 1 << 31),
    "altitudes_mixed": altitudes([0, -1, 100000, -3000000, 300000000, -7]),
    # Records of b = 2 with both buckets k, for k = 0 to 3.
    "corrections_b2_buckets": bytes([(k << 2) + k for k in range(4)]),
    "correction_b1_50_50": bytes([(1 << 1) + 1]),
    "correction_b8_minus_50": struct.pack("<H", (0 << 8) + 0),
    "meters_quarter": altitudes([3, -3]),
    "extract_0": polyline(GROUP_1[0:2]),
    "extract_1": polyline(GROUP_1[2:3]),
    "extract_2": polyline(GROUP_2),
}

SEEDS = {
    "polyline_meridian": b"\x00" + CASES["polyline_across_meridian"],
    "altitudes": b"\x01" + CASES["altitudes_mixed"],
    "altitudes_in_meters": b"\x02" + CASES["meters_quarter"],
    "corrections_b2": b"\x03\x02" + CASES["corrections_b2_buckets"],
    "corrections_b8": b"\x03\x08" + struct.pack("<HH", 0x1234 & 0x7F7F, 0x0101),
    "reverse_b5": b"\x04\x05" + bytes(range(1, 7)),
    "extract_first": b"\x05\x00" + ROUTILE,
    "extract_last": b"\x05\x02" + ROUTILE,
}


def main():
    with open("codec_cases.txt", "w") as f:
        for name, data in CASES.items():
            f.write(f"{name} {data.hex()}\n")
    with open("routile_two_multi_polylines.bin", "wb") as f:
        f.write(ROUTILE)
    for name, data in SEEDS.items():
        with open(os.path.join("..", "fuzz", "corpus", name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
