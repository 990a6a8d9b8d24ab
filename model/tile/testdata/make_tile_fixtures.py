#!/usr/bin/env python3
"""Writes tile_fixtures_for_test.h: vertex blobs and poly-polygon messages encoded by hand here
(not by the classes under test), and random simple loops with their areas by the shoelace
formula, for the tests of vertex decoding and triangulation. Run from this folder after changing
a fixture:

    python3 make_tile_fixtures.py > tile_fixtures_for_test.h
    python3 make_tile_fixtures.py --corpus ../fuzz/corpus
"""

import os
import random
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", ".."))
from testing.wire_fixtures import field_bytes, field_varint, varint  # noqa: E402


def zigzag(n):
    return ((n << 1) ^ (n >> 31)) & 0xFFFFFFFF


def zz(*values):
    return b"".join(varint(zigzag(v)) for v in values)


def deltas(points):
    """Delta zigzag varints of 2-D points, as tiles pack loops."""
    out, px, py = bytearray(), 0, 0
    for x, y in points:
        out += zz(x - px, y - py)
        px, py = x, y
    return bytes(out)


def packed(number, values):
    return field_bytes(number, b"".join(varint(v) for v in values))


def poly(loop=None, triangles=None, unstroked=None, breaks=None, fan_start=None,
         client_start=None, fan=None, fan_breaks=None, strip=None, strip_breaks=None):
    """A poly-polygon message; vertex blocks are lists of points, packed as delta varints."""
    out = bytearray()
    if loop is not None:
        out += field_bytes(1, deltas(loop))
    if triangles:
        out += packed(2, triangles)
    if unstroked:
        out += packed(3, unstroked)
    if breaks:
        out += packed(4, breaks)
    if fan_start is not None:
        out += field_varint(6, fan_start)
    if client_start is not None:
        out += field_varint(7, client_start)
    if fan is not None:
        out += field_bytes(8, deltas(fan))
    if fan_breaks:
        out += packed(9, fan_breaks)
    if strip is not None:
        out += field_bytes(10, deltas(strip))
    if strip_breaks:
        out += packed(11, strip_breaks)
    return bytes(out)


def ring(n, r=1000):
    """n distinct points; their positions do not matter to the index tests."""
    return [(i * 7, (i * i) % 13 + r) for i in range(n)]


FIXTURES = {}

# ----- Vertex blobs
FIXTURES["kDeltaVarints2413"] = bytes([2, 4, 1, 3])
FIXTURES["kFixed16SevenBytes"] = struct.pack("<hh", 5, -6) + b"\x01\x02\x03"
FIXTURES["kFixed16ElevenBytes"] = struct.pack("<hhh", 1, -2, 3) + b"\x01\x02\x03\x04\x05"
FIXTURES["kFiveVarints"] = zz(1, 2, 3, 4, 5)
# Six bytes with the high bit set, then one without: one coordinate (-1 from the low bits of the
# first five), then the varint 7.
FIXTURES["kSevenByteVarint"] = b"\x81\x80\x80\x80\x80\x80\x00" + zz(7)
# A varint cut short at the end: never read.
FIXTURES["kTrailingPartialVarint"] = zz(3, 4) + b"\x85\x80"
FIXTURES["kTileCorners"] = zz(0, 0, 4096, 4096)
FIXTURES["kMinusOneAtFullExtent"] = zz(-1, 16384)
FIXTURES["kMaxPrecisionDeltas"] = zz(1 << 29, 1 << 29, 1, 1)
FIXTURES["kLatLngE7TwelveBytes"] = struct.pack("<ii", 50000000, 200000000) + b"\x01\x02\x03\x04"

# ----- Poly-polygons (loop vertices L, fan vertices F, strip vertices S)
SQUARE = [(0, 0), (100, 0), (100, 100), (0, 100)]
FIXTURES["kFanFromZero"] = poly(loop=SQUARE, fan_start=0)
FIXTURES["kFanStartPastRing"] = poly(loop=ring(5), fan_start=5)
FIXTURES["kFanStartNegative"] = poly(loop=SQUARE, fan_start=-3)
FIXTURES["kFanOverThree"] = poly(loop=ring(3), fan_start=1)
FIXTURES["kStripOfFive"] = poly(strip=ring(5))
FIXTURES["kFanBreaksAtFour"] = poly(fan=ring(7), fan_breaks=[4])
FIXTURES["kTwoVertexRanges"] = poly(fan=ring(4), fan_breaks=[2], strip=ring(2))
# Loop, fan and strip blocks together: fan and strip indices shift by L and L + F.
FIXTURES["kShiftedBlocks"] = poly(loop=ring(3), triangles=[0, 1, 2], fan=ring(3),
                                  strip=ring(4))
# A client-side loop whose last vertex repeats its first.
FIXTURES["kClosedClientRing"] = poly(loop=SQUARE + [SQUARE[0]], client_start=0)
# A self-intersecting loop (a bow tie crossing at (50, 50)) after three fan vertices: the
# crossing becomes a synthetic vertex with the first index past all decoded vertices, 7.
FIXTURES["kBowTieAfterFan"] = poly(loop=[(0, 0), (100, 100), (100, 0), (0, 100)],
                                   client_start=0, fan=ring(3))
FIXTURES["kClientStartAtLoopEnd"] = poly(loop=SQUARE, client_start=4)
# Two client-side loops cut by a break; the second starts at 4.
FIXTURES["kTwoClientLoops"] = poly(loop=SQUARE + [(200, 0), (300, 0), (300, 100)],
                                   breaks=[4], client_start=0)

# ----- Bad input from the service
# Explicit triangles with an index past the vertices, a negative one and a trailing partial one:
# only (0, 1, 2) and (1, 2, 3) stay.
FIXTURES["kBadTriangleIndices"] = poly(loop=SQUARE,
                                       triangles=[0, 1, 2, 0, 2, 9, 1 << 31, 1, 2, 1, 2, 3, 0, 1])
# Fan breaks past the block, descending and negative: the ranges stay inside the block.
FIXTURES["kBadFanBreaks"] = poly(fan=ring(7), fan_breaks=[-5, 4, 2, 100])
FIXTURES["kBadStripBreaks"] = poly(strip=ring(5), strip_breaks=[1 << 31, 3, 1, 99])
# A fan start far outside the ring and client-side loops past the vertices.
FIXTURES["kClientLoopsPastVertices"] = poly(loop=SQUARE, breaks=[2, 9, 3], client_start=1)


def shoelace2(points):
    """Twice the signed area."""
    s = 0
    for i in range(len(points)):
        x0, y0 = points[i]
        x1, y1 = points[(i + 1) % len(points)]
        s += x0 * y1 - x1 * y0
    return s


def star_loop(rng):
    """A simple loop: vertices at strictly increasing angles around a centre, random radii."""
    import math
    n = rng.randint(3, 40)
    while True:
        angles = sorted(rng.uniform(0, 2 * math.pi) for _ in range(n))
        if all(b - a > 0.01 for a, b in zip(angles, angles[1:])) and \
                angles[0] + 2 * math.pi - angles[-1] > 0.01:
            break
    cx, cy = rng.randint(500, 3500), rng.randint(500, 3500)
    pts = []
    for a in angles:
        r = rng.uniform(50, 450)
        pts.append((cx + int(r * math.cos(a)), cy + int(r * math.sin(a))))
    # Rounding may merge neighbours or fold a thin spike; keep only loops that stay simple.
    if len(set(pts)) != len(pts) or not simple(pts):
        return star_loop(rng)
    if rng.random() < 0.5:
        pts.reverse()
    return pts


def simple(pts):
    def orient(a, b, c):
        v = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0])
        return (v > 0) - (v < 0)

    def cross(p, q, r, s):
        d1, d2 = orient(p, q, r), orient(p, q, s)
        d3, d4 = orient(r, s, p), orient(r, s, q)
        if d1 == 0 and d2 == 0:
            return True  # collinear edges: treat as touching
        return d1 != d2 and d3 != d4

    n = len(pts)
    for i in range(n):
        for j in range(i + 1, n):
            if j == i + 1 or (i == 0 and j == n - 1):
                continue
            if cross(pts[i], pts[(i + 1) % n], pts[j], pts[(j + 1) % n]):
                return False
    return True


rng = random.Random(58)
LOOPS = [star_loop(rng) for _ in range(24)]


def cxx(name, data):
    body = "".join("\\x%02x" % b for b in data)
    lines = [body[i:i + 96] for i in range(0, len(body), 96)] or [""]
    joined = "\n".join('    "%s"' % line for line in lines)
    return "inline const std::string %s(\n%s,\n    %d);\n" % (name, joined, len(data))


def print_header():
    print("#pragma once")
    print()
    print("// Written by testdata/make_tile_fixtures.py; do not edit.")
    print()
    print("#include <cstdint>")
    print("#include <string>")
    print()
    print("namespace kvt_tile_fixtures {")
    print()
    for name, data in FIXTURES.items():
        print(cxx(name, data))
    print("// Simple loops as client-side poly-polygons, with twice their area (shoelace).")
    print("struct SimpleLoop {")
    print("  std::string message;")
    print("  int64_t twice_area;")
    print("};")
    print()
    print("inline const SimpleLoop kSimpleLoops[] = {")
    for pts in LOOPS:
        data = poly(loop=pts, client_start=0)
        body = "".join("\\x%02x" % b for b in data)
        print('    {std::string("%s", %d), %d},' % (body, len(data), abs(shoelace2(pts))))
    print("};")
    print()
    print("}  // namespace kvt_tile_fixtures")


def write_corpus(folder):
    """Seeds of the tile-features fuzzer: three context bytes (see fuzz/input_check.h), then a
    poly-polygon."""
    tile = bytes([3, 1, 18])  # delta varints, sixteenth-pixel resolution, zoom 18
    seeds = {
        "bow_tie_after_fan": tile + FIXTURES["kBowTieAfterFan"],
        "bad_triangle_indices": tile + FIXTURES["kBadTriangleIndices"],
        "shifted_blocks": tile + FIXTURES["kShiftedBlocks"],
        "two_client_loops": tile + FIXTURES["kTwoClientLoops"],
        "bad_fan_breaks": tile + FIXTURES["kBadFanBreaks"],
        "world_max_precision": bytes([4 | 6 << 3, 0, 0]) + poly(loop=SQUARE, client_start=0),
    }
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--corpus":
        write_corpus(sys.argv[2])
    else:
        print_header()
