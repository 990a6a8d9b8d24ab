#!/usr/bin/env python3
"""Writes the vector tile fuzzer's building seeds into corpus/: an option byte, then a raw tile
message (no header, not deflated) for tile (5, 10, 12) with signed 16-bit vertices, holding only
volume operations (see vector_tile_input_check.h).

- buildings_footprints: a square turning each way in vertex space (one as a fan, one with
  explicit triangles), an L and a triangle tessellated on the client, heights at the ends of the
  32-bit range, and a footprint whose style has no fill colours;
- buildings_meshes (growing off, fog on): flat meshes with strip and edge indices outside their
  vertices, strip breaks past the data and descending, a smooth-shaded mesh and one whose style
  is all off;
- buildings_split: two footprints that together pass 16-bit indices (two subsets) and one that
  alone does (skipped).
"""

import math
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "testdata"))
from legacy_tile import field, number, varint  # noqa: E402


def packed(number_, values):
    return field(number_, b"".join(varint(v) for v in values))


def points(*xy):
    return struct.pack("<%dh" % len(xy), *xy)


def poly_polygon(loop, indices=(), breaks=(), fan_start=None, tessellate_start=None):
    out = field(1, loop)
    if indices:
        out += packed(2, indices)
    if breaks:
        out += packed(4, breaks)
    if fan_start is not None:
        out += number(6, fan_start)
    if tessellate_start is not None:
        out += number(7, tessellate_start)
    return out


def extruded(polygon, min_z, max_z):
    return field(1, field(1, polygon) + number(2, min_z) + number(3, max_z))


def mesh(vertices, strips=(), edges=(), breaks=(), normals=None):
    out = field(1, vertices)
    if normals is not None:
        out += field(2, normals)
    if strips:
        out += packed(3, strips)
    if edges:
        out += packed(4, edges)
    if breaks:
        out += packed(5, breaks)
    return field(2, out)


def volume(style, body):
    return field(1, body + number(3, style))


def tile(volumes):
    return (field(1, number(1, 5) + number(2, 10) + number(3, 12))
            + field(2, number(1, 2) + number(2, 1))
            + field(9, b"".join(volumes)))


def circle(n, cx, cy, r):
    xy = []
    for k in range(n):
        a = 2 * math.pi * k / n
        xy += [int(cx + r * math.cos(a)), int(cy + r * math.sin(a))]
    return points(*xy)


def footprints():
    # Vertex y runs down from the tile's north edge.
    ccw = points(100, 300, 300, 300, 300, 100, 100, 100)
    cw = points(400, 100, 600, 100, 600, 300, 400, 300)
    # Client-side tessellation takes each loop as a polygon of its own: an L and a triangle
    # beside it, turning the same way.
    l_shape = points(100, 400, 500, 400, 500, 500, 200, 500, 200, 800, 100, 800,
                     300, 600, 400, 600, 400, 700)
    return tile([
        volume(0, extruded(poly_polygon(ccw, fan_start=0), 0, 40)
               + extruded(poly_polygon(cw, indices=[0, 1, 2, 0, 2, 3, 9, 0, 1]), 10, 80)),
        volume(1, extruded(poly_polygon(l_shape, breaks=[6], tessellate_start=0), 0, 60)),
        volume(2, extruded(poly_polygon(ccw, fan_start=0), -(1 << 31), (1 << 31) - 1)),
        volume(3, extruded(poly_polygon(cw, fan_start=0), 0, 20)),
    ])


def meshes():
    six = points(0, 0, 0, 100, 0, 10, 0, 100, 20, 100, 100, 30, 200, 0, 40, 200, 100, 50)
    return tile([
        volume(0, mesh(six, strips=[0, 1, 2, 3, 4, 5, 0, -1, 7, 100000, 2, 3],
                       edges=[0, 1, 5, 99, -3, 2, 2, 3, 4], breaks=[6, 3, 50])),
        volume(1, mesh(six, strips=[5, 4, 3, 2, 1, 0], edges=[0, 5], breaks=[2, 1 << 30])),
        volume(2, mesh(six, strips=[0, 1, 2, 3], edges=[0, 1])),
        volume(0, mesh(six, strips=[0, 1, 2, 3], edges=[1, 2], normals=b"\x01\x02" * 6)),
        volume(4, mesh(points(7, 7, 7), strips=[0, 0, 0, 0])),
    ])


def split():
    return tile([
        volume(0, extruded(poly_polygon(circle(4000, 1024, 1024, 900), fan_start=0), 0, 30)
               + extruded(poly_polygon(circle(4000, 3072, 1024, 900), fan_start=0), 0, 50)),
        volume(1, extruded(poly_polygon(circle(7400, 2048, 3072, 900), fan_start=0), 0, 70)),
    ])


def main():
    corpus = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
    for name, option_byte, message in [("buildings_footprints", 0x00, footprints()),
                                       ("buildings_meshes", 0x60, meshes()),
                                       ("buildings_split", 0x00, split())]:
        with open(os.path.join(corpus, name), "wb") as out:
            out.write(bytes([option_byte]) + message)


if __name__ == "__main__":
    main()
