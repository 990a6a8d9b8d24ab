#!/usr/bin/env python3
"""Writes style_tables_for_test.h: style tables of the three formats, encoded by hand here, for
the tests of the lazy table and the style table. Run from this folder after changing a fixture:

    python3 make_style_tables.py > style_tables_for_test.h
"""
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


def tag(field, wire):
    return varint((field << 3) | wire)


def v(field, n):  # varint field
    return tag(field, 0) + varint(n)


def f64(field, n):
    return tag(field, 1) + struct.pack("<Q", n & ((1 << 64) - 1))


def f32(field, n):
    return tag(field, 5) + struct.pack("<I", n)


def ld(field, payload):
    if isinstance(payload, str):
        payload = payload.encode()
    return tag(field, 2) + varint(len(payload)) + payload


def packed(field, values):
    return ld(field, b"".join(varint(x) for x in values))


def sint(n):
    return (n << 1) ^ (n >> 63)


# Styles of the tile schema.
def stroke(color, width):
    return f32(1, color) + v(2, width)


def line_style(strokes, z_plane=0, off=False):
    out = b"".join(ld(1, s) for s in strokes) + v(4, z_plane)
    return out + (v(5, 1) if off else b"")


def area_style(fill=None, z_plane=0, fill_off=False, stroke_off=False):
    out = b""
    if fill is not None:
        out += f32(2, fill)
    out += v(3, z_plane)
    if stroke_off:
        out += v(4, 1)
    if fill_off:
        out += v(5, 1)
    return out


def key_zoom(zoom, area=None, line=None, label=None):
    out = v(1, zoom)
    if area is not None:
        out += ld(2, area)
    if label is not None:
        out += ld(3, label)
    if line is not None:
        out += ld(4, line)
    return out


def multi_zoom_style(style_id, key_zooms):
    return f64(1, style_id) + b"".join(ld(2, k) for k in key_zooms)


def named(named_id, global_id=None):
    out = v(1, named_id)
    if global_id is not None:
        out += v(2, global_id)
    return out


# Format 0: styles 7 (key zooms 10 and 12: blue 0 -> 255, strokes 8 -> 20 eighths) and 9
# (key zooms 5, 5 and 8; all off from 8 up), and named styles 3 -> 9 and 4 -> (no global id).
STYLE_7 = multi_zoom_style(7, [
    key_zoom(10, area=area_style(fill=0xFF000000), line=line_style([stroke(0xFF000000, 8)])),
    key_zoom(12, area=area_style(fill=0xFF0000FF), line=line_style([stroke(0xFF0000FF, 20)])),
])
STYLE_9 = multi_zoom_style(9, [
    key_zoom(5, area=area_style(fill=0xFF112233)),
    key_zoom(5, area=area_style(fill=0xFF445566)),
    key_zoom(8, area=area_style(fill=0xFF778899), label=v(7, 1)),
])
FORMAT0 = ld(1, STYLE_7) + ld(1, STYLE_9) + ld(2, named(3, 9)) + ld(2, named(4)) + ld(2, named(3, 7))


# Format 1: a URL table of one entry with prefix and suffix, three icon styles, a label style
# with icon indices [2, 0], five stroke styles, a sub-style entry, and two styles: 21 (key zoom
# 4 with the label style and a line style of stroke indices [-1, 0, 99]) and 22 (a sub-style of
# 21 under tag 5).
def icon_style(url, prefix_index=None):
    out = ld(1, url)
    if prefix_index is not None:
        out += v(5, prefix_index)
    return out


def compact_key_zoom(zoom, label=None, line=None, area=None):
    out = v(1, zoom)
    if area is not None:
        out += v(2, area)
    if label is not None:
        out += v(3, label)
    if line is not None:
        out += v(4, line)
    return out


def compact_style(style_id, key_zooms, substyles=None):
    out = v(1, style_id) + b"".join(ld(2, k) for k in key_zooms)
    if substyles is not None:
        out += v(3, substyles)
    return out


LABEL_WITH_ICONS = packed(8, [2, 0]) + v(6, 3)
LINE_WITH_STROKE_INDICES = tag(6, 0) + varint(-1) + v(6, 0) + v(6, 99) + v(4, 1)
FORMAT1 = (
    ld(10, "icons/a") + ld(11, "P/") + ld(12, ".png")
    + ld(9, icon_style("x", 0)) + ld(9, icon_style("https://h/i.png")) + ld(9, icon_style("z", 0))
    + ld(3, LABEL_WITH_ICONS)
    + ld(4, LINE_WITH_STROKE_INDICES)
    + b"".join(ld(8, stroke(0xFF000000 | i, 8 * (i + 1))) for i in range(5))
    + ld(17, packed(1, [5]) + packed(2, [22]))
    + ld(1, compact_style(21, [compact_key_zoom(4, label=0, line=0)], substyles=0))
    + ld(1, compact_style(22, [compact_key_zoom(4, line=0)]))
)

# Wild indices for the label engine's copy: a label style index past the table, icon indices
# past the icon table and negative, an icon whose URL prefix index is past the URL table, a
# ranking options index and an animation index past their tables, a sub-style index past the
# sub-style entries.
WILD_LABEL = packed(8, [0, 50, -3]) + v(16, 9) + v(19, 9)
FORMAT1_WILD = (
    ld(10, "icons/") + ld(9, icon_style("bad", 7))
    + ld(3, WILD_LABEL)
    + ld(1, compact_style(31, [compact_key_zoom(1, label=99), compact_key_zoom(2, label=0)],
                          substyles=40))
)


def cxx(name, data):
    body = "".join("\\x%02x" % b for b in data)
    lines = [body[i:i + 96] for i in range(0, len(body), 96)]
    joined = "\n".join('    "%s"' % line for line in lines)
    return "inline const std::string %s(\n%s,\n    %d);\n" % (name, joined, len(data))


print("#pragma once")
print()
print("// Written by testdata/make_style_tables.py; do not edit.")
print()
print("#include <string>")
print()
print("namespace kvt_style_tables_for_test {")
print()
print(cxx("kFormat0", FORMAT0))
print(cxx("kFormat1", FORMAT1))
print(cxx("kFormat1Wild", FORMAT1_WILD))
print("}  // namespace kvt_style_tables_for_test")
