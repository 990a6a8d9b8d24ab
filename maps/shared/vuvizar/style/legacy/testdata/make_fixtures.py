#!/usr/bin/env python3
"""Writes the style tables of the lazy style table's tests, encoded by hand here (not by the
classes under test). Run from this folder: python3 make_fixtures.py"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), *[".."] * 6))
from testing.wire_fixtures import field_bytes as ld  # noqa: E402
from testing.wire_fixtures import field_fixed32_value as fixed32  # noqa: E402
from testing.wire_fixtures import field_fixed64 as fixed64  # noqa: E402
from testing.wire_fixtures import field_float as f32  # noqa: E402
from testing.wire_fixtures import field_varint as v  # noqa: E402
from testing.wire_fixtures import packed_varints as packed  # noqa: E402
from testing.wire_fixtures import tag, varint, write  # noqa: E402


# Compact multi-zoom styles, sorted by id read unsigned (the last has the top bit set).
def compact_style(style_id, key_zooms, sub_styles=None):
    out = v(1, style_id)
    for zoom, label, depth_alpha in key_zooms:
        body = v(1, zoom)
        if label is not None:
            body += v(3, label)
        if depth_alpha is not None:
            body += v(11, depth_alpha)
        out += ld(2, body)
    if sub_styles is not None:
        out += v(3, sub_styles)
    return out


styles = [
    compact_style(3, [(5, 0, 0), (10, 1, None), (12, 4, None)], sub_styles=0),
    compact_style(7, []),
    compact_style(20, [(1, 2, None)]),
    compact_style((1 << 63) + 5, [(2, None, None)]),
]

# Label styles: 0 names icons 2 and 0, a text box with raster icon 1 and ranking options 0;
# 1 has an inline icon and ranking options 5 (past the list); 2 names icons that all fail;
# 3's bytes are not a label style; 4 has a text box with an inline raster named by URL index.
label_0 = (fixed32(1, 0xFF112233) + packed(8, [2, 0]) +
           ld(5, packed(9, [1])) + v(16, 0))
label_1 = ld(3, ld(1, "kept")) + v(16, 5)
label_2 = ld(3, ld(1, "old")) + packed(8, [9, 10])
label_3 = ld(5, b"\x0a\x05")  # a text box whose only field runs past it
label_4 = ld(5, ld(6, ld(1, "frame") + v(5, 0)))
icons = [ld(1, "a.png") + v(5, 0), ld(1, "box") + v(5, 1), ld(1, "c.png") + v(5, 7)]
urls = ["icons/", "https://cdn.kvt.invalid/box/", "http:", "https", "data:image/png;base64,"]
named = [(62, 100), (62, 200), (63, 300), (145, 400)]
sub_styles = [packed(1, [4, 7, 4]) + packed(2, [100, 200, 300]),
              b"\x0a\x02\xff",  # a packed list that ends inside a varint: does not parse
              packed(1, [1, 2]) + packed(2, [9])]
materials = [v(1, 1), v(14, 2), v(15, 3), f32(16, 0.25)]
models = [v(2, 3), v(2, 4), v(3, 2)]

table = b""
for style in styles:
    table += ld(1, style)
table += ld(2, v(3, 4))  # one area style
for label in (label_0, label_1, label_2, label_3, label_4):
    table += ld(3, label)
for icon in icons:
    table += ld(9, icon)
for url in urls:
    table += ld(10, url)
table += ld(11, "P/") + ld(12, "?v=2")
for named_style, style_id in named:
    table += ld(13, v(1, named_style) + v(2, style_id))
table += ld(15, "consistency")
table += ld(16, packed(1, [3, 1]))
for sub in sub_styles:
    table += ld(17, sub)
table += ld(18, v(2, 4))  # an animation of version 4
for material in materials:
    table += ld(19, material)
for model in models:
    table += ld(20, model)
table += ld(22, v(1, 2) + f32(3, 0.5))  # a depth-alpha style
table += v(26, 77)
table += v(99, 5) + ld(98, "skipped") + fixed64(97, 1)
# Last, an area style whose length runs past the end of the table: dropped at load.
table += tag(2, 2) + varint(50) + b"\x18\x01\x18"
write("compact_table.bin", table)

# The same kind of table with its multi-zoom styles out of id order: 9, 3, 5.
write("unsorted_table.bin", b"".join(ld(1, compact_style(i, [(1, None, None)])) for i in (9, 3, 5)))

# A table of full multi-zoom styles: ids 11 and 12 (fixed64), a named-style mapping and the
# table's string.
full = [fixed64(1, 11) + ld(2, v(1, 3)), fixed64(1, 12) + ld(2, v(1, 4)) + ld(2, v(1, 8))]
write("multizoom_table.bin",
      b"".join(ld(1, style) for style in full) + ld(2, v(1, 145) + v(2, 12)) + ld(4, "key"))
