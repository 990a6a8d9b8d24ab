#!/usr/bin/env python3
"""Writes the kit's built-in images: the prebuilt sprite sheets with the tables that describe
them, the road antialias masks, the one-way arrow and the polyline colour strips.

  gen_kit_images.py tables <out.cc>   the compiled-in sheet tables (C++)
  gen_kit_images.py sheets <out-dir>  the PNG files: the sheets ("<Family>-0-<scale>x.png"), the
                                      nine road mask levels ("road_256-64.png" down to
                                      "road_1-1.png"), "dav_one_way_16_256.png" and the 27-row
                                      "polyline_colors_texture.png" and "..._dim.png"
  gen_kit_images.py bubbles <out-dir> the info window's halves "bubble_left" and "bubble_right"
                                      at 1x, 2x and 3x ("bubble_left@2x.png", ...)
  gen_kit_images.py markers <out-dir> the marker images: "default_marker.png" and the pin's
                                      "pin_border.png", "pin_background.png" and "pin_glyph.png",
                                      and the map dots "measle_blank.png", "measle_dot.png",
                                      "measle_A.png" to "measle_Y.png", ...
  gen_kit_images.py content <out-dir> the content views' images: the checkbox sprite sheets
                                      "tqf_sprite_check__show.png" and "..._hide.png", and in
                                      their bundles "ic_report_problem_red.png" and
                                      "cell_divider.png"
  gen_kit_images.py collections <out-dir>  the collection cells' editing marks: the reorder handle
                                      "wdz_cell_reorder.png" and the selection marks
                                      "wdz_cell_selected.png" and "wdz_cell_unselected.png"
  gen_kit_images.py icons <out-dir>   the 30 icon types' images "tqf_ic_<name>.png" (the arrows also
                                      "..._ios"), at 1x, 2x and 3x, and in "OrbanoKitCore.bundle"
                                      the checkbox, checkmark, cell and blue button images
  gen_kit_images.py controls <out-dir> the map's on-map controls at 1x, 2x and 3x: the compass
                                      "button_compass" and "ic_compass_needle", the my-location
                                      glyph "ic_qu_direction_mylocation" and the two logo
                                      variants "orbanologo_56x20_with_2_stroke_color_60x22pt"
                                      (dark) and "orbanologo_light_..." (light)

Sprites are plain shapes (discs, arrows, cones, letter tiles) in colours of our own; only the
families, names, sizes and sheet sizes are fixed. Sprites are packed bottom-left first with one
pixel between them; a few are pinned where other code expects them (the 1x KVTSprites arrow at
(99, 1), its blue dot at (148, 34)). Standard library only.
"""

import math
import os
import struct
import sys
import zlib

SCALES = (1, 2, 3)

# (family, [(name, width, height at 1x)], [(sheet width, height) at 1x, 2x, 3x])
def _family_sprites():
    big = (48, 72)
    dot = (32, 32)
    measle = (30, 30)
    sprites = [
        ("Arrow", *big), ("Cone", *big), ("Cone_pulse", *big), ("Incognito_arrow", *big),
        ("Incognito_arrow_dark", *big), ("Incognito_cone", *big), ("Incognito_cone_dark", *big),
        ("Blue_dot_off", *dot), ("Blue_dot_only", *dot), ("Gray_dot_old_location", *dot),
        ("Incognito_dot_only", *dot), ("White_shadowed_dot", *dot), ("Direction_pointer", 8, 6),
    ]
    sprites += [("Measle_" + chr(c), *measle) for c in range(ord("a"), ord("y") + 1)]
    sprites += [("Measle_blank", *measle), ("Measle_dot", *measle), ("Measle_blank_small", 15, 15),
                ("Measle_blank_tiny", 9, 9), ("Measle_neutral_deviation", 9, 9)]
    chevron = (69, 69)
    return [
        ("KVTSprites", sprites, [(256, 252), (512, 498), (1024, 548)]),
        ("KVTNavSprites", [("Chevron_navigation_chevron", *chevron),
                           ("Chevron_navigation_disc", *chevron),
                           ("Chevron_navigation_shadow", 64, 64)],
         [(256, 72), (512, 140), (512, 402)]),
        ("KVTNavNightModeSprites", [("Chevron_navigation_chevron_night", *chevron),
                                    ("Chevron_navigation_disc_night", *chevron)],
         [(128, 142), (256, 280), (256, 418)]),
        ("KVTMapColors2Sprites", [("Arrow", *big), ("Cone", *big), ("Cone_pulse", *big),
                                  ("Blue_dot_only", *dot), ("Direction_pointer", 8, 6)],
         [(128, 412), (512, 356), (512, 846)]),
        ("KVTMapColors2NavSprites", [("Chevron_navigation_chevron", *chevron)],
         [(256, 72), (512, 140), (512, 402)]),
        ("KVTMapColors2NavNightModeSprites", [("Chevron_navigation_chevron_night", *chevron),
                                              ("Chevron_navigation_disc_night", *chevron)],
         [(128, 142), (256, 280), (256, 418)]),
    ]

FAMILIES = _family_sprites()
# The 1x KVTSprites sheet is nearly full: its large sprites are placed by hand around the two
# positions other code relies on, and the packer fills the rest.
PINNED = {("KVTSprites", 1): {
    "Cone": (1, 1), "Cone_pulse": (50, 1), "Arrow": (99, 1),
    "Blue_dot_off": (148, 1), "Blue_dot_only": (148, 34),
    "Gray_dot_old_location": (181, 1), "Incognito_dot_only": (181, 34),
    "White_shadowed_dot": (214, 1), "Measle_blank": (214, 34),
    "Direction_pointer": (247, 1), "Measle_blank_tiny": (247, 8),
    "Measle_neutral_deviation": (247, 18),
    "Incognito_arrow": (0, 74), "Incognito_arrow_dark": (48, 74), "Incognito_cone": (96, 74),
    "Incognito_cone_dark": (144, 74)}}
# The direction pointer does not follow the scale.
POINTER_SIZES = {1: (8, 6), 2: (16, 12), 3: (26, 18)}


def sprite_size(name, w, h, scale):
    if name == "Direction_pointer":
        return POINTER_SIZES[scale]
    return w * scale, h * scale


def pack(family, scale, sprites, sheet_w, sheet_h):
    """[(name, x, y, w, h)] in table order, or an error when the sheet is too small. Sprites
    stay one pixel apart where the sheet allows it, else touch."""
    try:
        return pack_with_gap(family, scale, sprites, sheet_w, sheet_h, 1)
    except ValueError:
        pass
    try:
        return pack_with_gap(family, scale, sprites, sheet_w, sheet_h, 0)
    except ValueError as error:
        raise SystemExit(str(error))


def pack_with_gap(family, scale, sprites, sheet_w, sheet_h, gap):
    placed = {}
    rects = []
    pins = PINNED.get((family, scale), {})
    for name, (x, y) in pins.items():
        w, h = next(sprite_size(n, sw, sh, scale) for n, sw, sh in sprites if n == name)
        placed[name] = (x, y, w, h)
        rects.append((x, y, w, h))

    def free(x, y, w, h):
        if x + w > sheet_w or y + h > sheet_h:
            return False
        for rx, ry, rw, rh in rects:
            if x < rx + rw + gap and rx < x + w + gap and y < ry + rh + gap and ry < y + h + gap:
                return False
        return True

    order = sorted((s for s in sprites if s[0] not in placed),
                   key=lambda s: (-sprite_size(*s, scale)[1], -sprite_size(*s, scale)[0]))
    for name, sw, sh in order:
        w, h = sprite_size(name, sw, sh, scale)
        xs = sorted({gap} | {rx + rw + gap for rx, _, rw, _ in rects})
        ys = sorted({gap} | {ry + rh + gap for _, ry, _, rh in rects})
        spot = next(((x, y) for y in ys for x in xs if free(x, y, w, h)), None)
        if spot is None:
            raise ValueError(f"{family} {scale}x: no room for {name} ({w} x {h})")
        placed[name] = (*spot, w, h)
        rects.append((*spot, w, h))
    return [(name, *placed[name]) for name, _, _ in sprites]


def layouts():
    for family, sprites, sheets in FAMILIES:
        for scale, (sheet_w, sheet_h) in zip(SCALES, sheets):
            yield family, scale, sheet_w, sheet_h, pack(family, scale, sprites, sheet_w, sheet_h)


def colour(family, name):
    night = "Night" in family
    if "Incognito" in name:
        return (70, 70, 80) if "dark" in name else (150, 150, 160)
    if "Gray" in name or "off" in name:
        return (140, 140, 140)
    if "Measle" in name:
        return (220, 60, 50)
    if "Chevron" in name:
        return (40, 90, 200) if not night else (110, 150, 230)
    if "White" in name:
        return (250, 250, 250)
    return (30, 120, 240) if "MapColors2" not in family else (20, 160, 120)


def draw(family, name, w, h):
    """Straight-alpha RGBA rows of one sprite: a disc, an arrow, a cone or a tile."""
    r, g, b = colour(family, name)
    cx, cy = (w - 1) / 2, (h - 1) / 2
    rows = []
    for y in range(h):
        row = bytearray()
        for x in range(w):
            u, v = (x - cx) / max(w / 2, 1), (y - cy) / max(h / 2, 1)
            if "Arrow" in name or "arrow" in name or "chevron" in name or "pointer" in name:
                inside = v >= -0.9 and abs(u) <= (v + 0.9) / 1.8 * 0.9
            elif "Cone" in name or "cone" in name:
                inside = v <= 0 and abs(u) <= -v
            elif name.startswith("Measle_") and len(name) == 8:
                inside = abs(u) < 0.9 and abs(v) < 0.9
            else:
                inside = u * u + v * v <= 0.81
            alpha = 255 if inside else 0
            if "pulse" in name and inside:
                alpha = 128
            row += bytes((r, g, b, alpha))
        rows.append(row)
    return rows


def png(width, height, rows):
    raw = b"".join(b"\x00" + bytes(row) for row in rows)

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def write_sheets(out_dir):
    os.makedirs(out_dir, exist_ok=True)
    for family, scale, sheet_w, sheet_h, placed in layouts():
        sheet = [bytearray(sheet_w * 4) for _ in range(sheet_h)]
        for name, x, y, w, h in placed:
            for dy, row in enumerate(draw(family, name, w, h)):
                sheet[y + dy][x * 4:(x + w) * 4] = row
        path = os.path.join(out_dir, f"{family}-0-{scale}x.png")
        data = png(sheet_w, sheet_h, sheet)
        with open(path, "wb") as f:
            f.write(data)


ROAD_LEVELS = ((256, 64), (128, 32), (64, 16), (32, 8), (16, 4), (8, 2), (4, 1), (2, 1), (1, 1))
POLYLINE_COLOURS = 27


def road_mask(width, height):
    """Opaque across the middle of the line's width, fading to nothing at both edges."""
    rows = []
    for _ in range(height):
        row = bytearray()
        for x in range(width):
            edge = min(x + 0.5, width - x - 0.5) / (width / 2)
            alpha = 255 if width < 4 else int(round(255 * min(1.0, edge * 4)))
            row += bytes((255, 255, 255, alpha))
        rows.append(row)
    return rows


def one_way_arrow(width, height):
    """An arrow pointing along the rows, once per 64 rows (the texture repeats along them)."""
    rows = []
    for y in range(height):
        v = (y % 64) / 64.0
        half = (v - 0.25) / 0.35 * (width / 2) if 0.25 <= v < 0.6 else 0
        shaft = 0.6 <= v < 0.9
        row = bytearray()
        for x in range(width):
            u = abs(x + 0.5 - width / 2)
            inside = (half > 0 and u <= half) or (shaft and u <= width / 8)
            row += bytes((255, 255, 255, 255 if inside else 0))
        rows.append(row)
    return rows


def polyline_colours(dim):
    """One row per polyline colour, hues around the circle; the dim strip at 40% alpha."""
    width = 8
    rows = []
    for i in range(POLYLINE_COLOURS):
        hue = i / POLYLINE_COLOURS * 6
        sector, f = int(hue), hue - int(hue)
        r, g, b = [(1, f, 0), (1 - f, 1, 0), (0, 1, f), (0, 1 - f, 1), (f, 0, 1),
                   (1, 0, 1 - f)][sector % 6]
        alpha = 102 if dim else 255
        rows.append(bytearray(bytes((int(r * 255), int(g * 255), int(b * 255), alpha)) * width))
    return rows


def write_png(out_dir, name, width, height, rows):
    with open(os.path.join(out_dir, name + ".png"), "wb") as f:
        f.write(png(width, height, rows))


def write_other_images(out_dir):
    for width, height in ROAD_LEVELS:
        write_png(out_dir, f"road_{width}-{height}", width, height, road_mask(width, height))
    write_png(out_dir, "dav_one_way_16_256", 16, 256, one_way_arrow(16, 256))
    write_png(out_dir, "polyline_colors_texture", 8, POLYLINE_COLOURS, polyline_colours(False))
    write_png(out_dir, "polyline_colors_texture_dim", 8, POLYLINE_COLOURS, polyline_colours(True))


# The pin's layers fit into each other: the background sits one point inside the border
# (drawn at (1, 1)) and the glyph is centred across the border's width, 8 points from the top.
PIN_BORDER_SIZE = (28, 40)
PIN_BACKGROUND_SIZE = (26, 38)
PIN_GLYPH_SIZE = (10, 10)
DEFAULT_MARKER_SIZE = (27, 43)
MEASLE_SIZES = {"measle_blank_small": (15, 15), "measle_blank_tiny": (9, 9)}
MEASLE_NAMES = (["measle_blank", "measle_blank_small", "measle_blank_tiny", "measle_dot"] +
                ["measle_" + chr(c) for c in range(ord("A"), ord("Y") + 1)])


def teardrop_coverage(w, h, x, y):
    """How much of pixel (x, y) a teardrop filling a w x h box covers: a disc across the top
    whose sides run straight down to a point at the bottom centre (4 x 4 samples)."""
    r = w / 2.0
    cx, cy = w / 2.0, r
    inside = 0
    for sy in range(4):
        for sx in range(4):
            px, py = x + (sx + 0.5) / 4, y + (sy + 0.5) / 4
            if (px - cx) ** 2 + (py - cy) ** 2 <= r * r:
                inside += 1
            elif cy <= py <= h and abs(px - cx) <= r * (h - py) / (h - cy):
                inside += 1
    return inside / 16.0


def teardrop(w, h, rgb, hole=None):
    """A filled teardrop; `hole` (radius, rgb) draws a disc of another colour in its head."""
    rows = []
    for y in range(h):
        row = bytearray()
        for x in range(w):
            a = teardrop_coverage(w, h, x, y)
            r, g, b = rgb
            if hole is not None:
                radius, hole_rgb = hole
                if (x + 0.5 - w / 2.0) ** 2 + (y + 0.5 - w / 2.0) ** 2 <= radius * radius:
                    r, g, b = hole_rgb
            row += bytes((r, g, b, int(round(a * 255))))
        rows.append(row)
    return rows


def disc(w, h, rgb):
    rows = []
    for y in range(h):
        row = bytearray()
        for x in range(w):
            inside = sum(1 for sy in range(4) for sx in range(4)
                         if (x + (sx + 0.5) / 4 - w / 2.0) ** 2 + (y + (sy + 0.5) / 4 - h / 2.0) ** 2
                         <= (w / 2.0) ** 2)
            row += bytes((*rgb, int(round(inside / 16.0 * 255))))
        rows.append(row)
    return rows


def write_marker_images(out_dir):
    """The default marker (a red pin with a dark dot) and the three layers of pin images, each
    drawn in its default colour; pin images are tinted whole, so each layer is one colour."""
    os.makedirs(out_dir, exist_ok=True)
    w, h = DEFAULT_MARKER_SIZE
    write_png(out_dir, "default_marker", w, h, teardrop(w, h, (214, 58, 47), (4.5, (120, 24, 18))))
    w, h = PIN_BORDER_SIZE
    write_png(out_dir, "pin_border", w, h, teardrop(w, h, (160, 32, 26)))
    w, h = PIN_BACKGROUND_SIZE
    write_png(out_dir, "pin_background", w, h, teardrop(w, h, (234, 67, 53)))
    w, h = PIN_GLYPH_SIZE
    write_png(out_dir, "pin_glyph", w, h, disc(w, h, (125, 24, 18)))
    # The points provider's map dots: blank discs in three sizes, a dotted disc and the lettered
    # tiles "measle_A" to "measle_Y", drawn like the sprite sheet's measles.
    for name in MEASLE_NAMES:
        w, h = MEASLE_SIZES.get(name, (30, 30))
        write_png(out_dir, name, w, h, draw("KVTSprites", "Measle_" + name[7:], w, h))


def write_tables(out_path):
    lines = ['// Generated by tools/gen_kit_images.py; do not edit.',
             '#include "Vector/base/kvt_texture_atlas_tables.h"', '',
             'namespace kvtcore::vector {', '', 'namespace {', '']
    tables = []
    for family, scale, sheet_w, sheet_h, placed in layouts():
        symbol = f"k{family}{scale}xEntries"
        image = f"{family}-0-{scale}x"
        lines.append(f"constexpr KVTTextureAtlasEntry {symbol}[] = {{")
        for name, x, y, w, h in placed:
            lines.append(f'    {{"{family}{name}", "{image}", {x}, {y}, {w}, {h}}},')
        lines.append("};")
        tables.append((family, scale, sheet_w, sheet_h, len(placed), symbol))
    lines += ["", "}  // namespace", ""]
    for family, scale, sheet_w, sheet_h, count, symbol in tables:
        lines.append(f"const KVTTextureAtlas {family}{scale}x = {{{sheet_w}, {sheet_h}, {count}, "
                     f"{symbol}}};")
    lines += ["", "}  // namespace kvtcore::vector", ""]
    text = "\n".join(lines)
    os.makedirs(os.path.dirname(os.path.abspath(out_path)), exist_ok=True)
    with open(out_path, "w") as f:
        f.write(text)


# The info window's bubble, as two halves that meet at the tail's tip: a white body with a grey
# border, rounded on the outer side, over a tail pointing down at the bubble's centre. In
# points; the stretchable caps (top 20, bottom 28, outer 13, inner 9) fit inside.
BUBBLE_HALF_SIZE = (24, 50)
BUBBLE_BODY_BOTTOM = 36
BUBBLE_CORNER = 8
BUBBLE_TAIL = 12


def bubble_half_inside(px, py, inset):
    """Whether the point (points, the outer side at x = 0) lies in the left half shrunk by
    `inset`; the inner side stays open where it meets the other half."""
    w = BUBBLE_HALF_SIZE[0]
    bottom, r = BUBBLE_BODY_BOTTOM, BUBBLE_CORNER
    in_body = inset <= px <= w and inset <= py <= bottom - inset
    if in_body and px < r:
        for cy in (r, bottom - r):
            if (py < r if cy == r else py > bottom - r):
                in_body = (px - r) ** 2 + (py - cy) ** 2 <= (r - inset) ** 2
    # The tail: below the body, right of the line from the tail's root down to its tip.
    in_tail = (bottom - inset <= py <= bottom + BUBBLE_TAIL and px <= w and
               px - (w - BUBBLE_TAIL) - (py - bottom) >= inset * math.sqrt(2))
    return in_body or in_tail


def bubble_half(scale, mirrored):
    w, h = BUBBLE_HALF_SIZE[0] * scale, BUBBLE_HALF_SIZE[1] * scale
    samples = [(i + 0.5) / 4 for i in range(4)]
    rows = []
    for y in range(h):
        row = bytearray()
        for x in range(w):
            outer = inner = 0
            for sy in samples:
                for sx in samples:
                    px = (x + sx) / scale
                    if mirrored:
                        px = BUBBLE_HALF_SIZE[0] - px
                    py = (y + sy) / scale
                    outer += bubble_half_inside(px, py, 0)
                    inner += bubble_half_inside(px, py, 1)
            if outer == 0:
                row += bytes(4)
                continue
            white = inner / outer
            grey = int(round(160 + (255 - 160) * white))
            row += bytes((grey, grey, grey, int(round(outer / 16 * 255))))
        rows.append(row)
    return w, h, rows


def write_bubble_images(out_dir):
    os.makedirs(out_dir, exist_ok=True)
    for name, mirrored in (("bubble_left", False), ("bubble_right", True)):
        for scale in SCALES:
            w, h, rows = bubble_half(scale, mirrored)
            write_png(out_dir, name + ("" if scale == 1 else f"@{scale}x"), w, h, rows)


# The checkbox's sheets: square frames stacked top to bottom, a box that fills with a tick while
# the "show" sheet plays and empties while "hide" plays. Black, for the view to tint.
CHECKBOX_SIDE = 24
CHECKBOX_FRAMES = 8


def checkbox_frame(fill):
    """One frame: a rounded box outline, its inside filled to `fill` (0..1) and a tick cut out
    of the filling."""
    side = CHECKBOX_SIDE
    rows = []
    for y in range(side):
        row = bytearray()
        for x in range(side):
            cx, cy = x + 0.5, y + 0.5
            inside_box = 3 <= cx <= side - 3 and 3 <= cy <= side - 3
            border = inside_box and not (5 <= cx <= side - 5 and 5 <= cy <= side - 5)
            tick = (abs((cy - 16) + (cx - 10)) < 1.5 and 6 <= cx <= 10) or \
                   (abs((cy - 16) - (cx - 10) * -1.1) < 1.5 and 10 <= cx <= 18)
            filled = inside_box and (cy - 3) / (side - 6) >= 1 - fill
            alpha = 255 if border or (filled and not tick) else 0
            row += bytes((0, 0, 0, alpha))
        rows.append(row)
    return rows


def error_image(size):
    """A red warning triangle with a white bar and dot."""
    rows = []
    for y in range(size):
        row = bytearray()
        for x in range(size):
            cx, cy = x + 0.5 - size / 2.0, y + 0.5
            in_triangle = cy >= 4 and abs(cx) <= (cy - 4) * 0.58 and cy <= size - 4
            mark = abs(cx) < 2 and (14 <= cy <= size - 16 or size - 12 <= cy <= size - 8)
            if in_triangle and not mark:
                row += bytes((217, 48, 37, 255))
            elif in_triangle:
                row += bytes((255, 255, 255, 255))
            else:
                row += bytes((0, 0, 0, 0))
        rows.append(row)
    return rows


def write_content_images(out_dir):
    os.makedirs(out_dir, exist_ok=True)
    frames = [checkbox_frame(i / (CHECKBOX_FRAMES - 1)) for i in range(CHECKBOX_FRAMES)]
    show = [row for frame in frames for row in frame]
    hide = [row for frame in reversed(frames) for row in frame]
    height = CHECKBOX_SIDE * CHECKBOX_FRAMES
    write_png(out_dir, "tqf_sprite_check__show", CHECKBOX_SIDE, height, show)
    write_png(out_dir, "tqf_sprite_check__hide", CHECKBOX_SIDE, height, hide)
    content = os.path.join(out_dir, "OrbanoKitContentViews.bundle")
    os.makedirs(content, exist_ok=True)
    write_png(content, "ic_report_problem_red", 48, 48, error_image(48))
    core = os.path.join(out_dir, "OrbanoKitCore.bundle")
    os.makedirs(core, exist_ok=True)
    write_png(core, "cell_divider", 1, 1, [bytes((224, 224, 224, 255))])


# The icons: 24-point glyphs in black on clear, for the kit to tint. Each is a list of shapes on a
# 24 x 24 grid, "cut" shapes clear what the others filled; coverage is sampled per pixel.
ICON_SIDE = 24


def _segment_distance(px, py, x0, y0, x1, y1):
    dx, dy = x1 - x0, y1 - y0
    length = dx * dx + dy * dy
    t = 0.0 if length == 0 else max(0.0, min(1.0, ((px - x0) * dx + (py - y0) * dy) / length))
    return math.hypot(px - (x0 + t * dx), py - (y0 + t * dy))


def _in_polygon(px, py, points):
    inside = False
    for i in range(len(points)):
        (x0, y0), (x1, y1) = points[i], points[i - 1]
        if (y0 > py) != (y1 > py) and px < x0 + (py - y0) * (x1 - x0) / (y1 - y0):
            inside = not inside
    return inside


def _in_shape(shape, x, y):
    kind = shape[0]
    if kind == "line":  # a stroke with round ends: x0, y0, x1, y1, width
        _, x0, y0, x1, y1, w = shape
        return _segment_distance(x, y, x0, y0, x1, y1) <= w / 2
    if kind == "disc":
        _, cx, cy, r = shape
        return math.hypot(x - cx, y - cy) <= r
    if kind == "arc":  # a ring between two angles (degrees, y down, clockwise from +x)
        _, cx, cy, r, w, a0, a1 = shape
        d = math.hypot(x - cx, y - cy)
        angle = math.degrees(math.atan2(y - cy, x - cx)) % 360
        within = a0 <= angle <= a1 if a0 <= a1 else angle >= a0 or angle <= a1
        return abs(d - r) <= w / 2 and within
    if kind == "rect":
        _, x0, y0, x1, y1 = shape
        return x0 <= x <= x1 and y0 <= y <= y1
    if kind == "poly":
        return _in_polygon(x, y, shape[1])
    raise ValueError(kind)


def _mirror(shapes):
    """The shapes mirrored left to right on the grid."""
    out = []
    for shape in shapes:
        kind = shape[0]
        if kind == "line":
            _, x0, y0, x1, y1, w = shape
            out.append(("line", ICON_SIDE - x0, y0, ICON_SIDE - x1, y1, w))
        elif kind == "poly":
            out.append(("poly", [(ICON_SIDE - x, y) for x, y in shape[1]]))
        elif kind == "cut":
            out.append(("cut", _mirror([shape[1]])[0]))
        else:
            raise ValueError(kind)
    return out


def _outline(x0, y0, x1, y1, w):
    return [("rect", x0, y0, x1, y0 + w), ("rect", x0, y1 - w, x1, y1), ("rect", x0, y0, x0 + w, y1),
            ("rect", x1 - w, y0, x1, y1)]


def _speaker():
    return [("poly", [(3, 9), (7, 9), (12, 4), (12, 20), (7, 15), (3, 15)])]


def _icon_shapes():
    x_mark = [("line", 6, 6, 18, 18, 2.5), ("line", 18, 6, 6, 18, 2.5)]
    arrow_back = [("line", 20, 12, 5, 12, 2.5), ("line", 5, 12, 11, 6, 2.5),
                  ("line", 5, 12, 11, 18, 2.5)]
    arrow_back_ios = [("line", 16, 3, 8, 12, 2.5), ("line", 8, 12, 16, 21, 2.5)]
    chevron_left = [("line", 15, 6, 9, 12, 2.5), ("line", 9, 12, 15, 18, 2.5)]
    reply = [("poly", [(3, 10), (10, 4), (10, 16)]), ("line", 9, 10, 15, 10, 3),
             ("arc", 15, 16, 6, 3, 270, 360)]
    star = [("poly", [(12 + 10 * math.cos(math.radians(-90 + 36 * i)) * (1 if i % 2 == 0 else 0.42),
                       12.5 + 10 * math.sin(math.radians(-90 + 36 * i)) * (1 if i % 2 == 0 else 0.42))
                      for i in range(10)])]
    gear = [("arc", 12, 12, 5.5, 4, 0, 360)] + [
        ("line", 12 + 6 * math.cos(math.radians(a)), 12 + 6 * math.sin(math.radians(a)),
         12 + 9.5 * math.cos(math.radians(a)), 12 + 9.5 * math.sin(math.radians(a)), 3)
        for a in range(0, 360, 45)]
    return {
        "ic_add": [("line", 12, 5, 12, 19, 2.5), ("line", 5, 12, 19, 12, 2.5)],
        "ic_arrow_back": arrow_back,
        "ic_arrow_back_ios": arrow_back_ios,
        "ic_arrow_forward": _mirror(arrow_back),
        "ic_arrow_forward_ios": _mirror(arrow_back_ios),
        "ic_volume_down": _speaker() + [("arc", 12, 12, 4, 2, 300, 60)],
        "ic_volume_mute": _speaker(),
        "ic_volume_off": _speaker() + [("arc", 12, 12, 4, 2, 300, 60),
                                       ("line", 3, 3, 21, 21, 2)],
        "ic_volume_up": _speaker() + [("arc", 12, 12, 4, 2, 300, 60),
                                      ("arc", 12, 12, 8, 2, 300, 60)],
        "ic_cancel": [("disc", 12, 12, 10)] + [("cut", s) for s in
                                               [("line", 8, 8, 16, 16, 2.5),
                                                ("line", 16, 8, 8, 16, 2.5)]],
        "ic_check": [("line", 4, 12, 9, 17, 2.5), ("line", 9, 17, 20, 6, 2.5)],
        "ic_chevron_left": chevron_left,
        "ic_chevron_right": _mirror(chevron_left),
        "ic_clear": x_mark,
        "ic_close": [("line", 5, 5, 19, 19, 2), ("line", 19, 5, 5, 19, 2)],
        "ic_create": [("line", 6, 18, 17, 7, 4), ("poly", [(3, 21), (4, 16), (8, 20)])],
        "ic_delete": [("rect", 6, 8, 18, 21), ("line", 4, 5.5, 20, 5.5, 2), ("rect", 9, 3, 15, 5),
                      ("cut", ("rect", 9, 10, 10.5, 19)), ("cut", ("rect", 13.5, 10, 15, 19))],
        "ic_email": _outline(2, 5, 22, 19, 2) + [("line", 3, 6, 12, 13, 2),
                                                  ("line", 12, 13, 21, 6, 2)],
        "ic_help": [("arc", 12, 12, 10, 2, 0, 360), ("arc", 12, 9.5, 3.5, 2.2, 180, 90),
                    ("line", 12, 13, 12, 14, 2.2), ("disc", 12, 17.5, 1.4)],
        "ic_info": [("disc", 12, 12, 10), ("cut", ("disc", 12, 7.5, 1.5)),
                    ("cut", ("rect", 11, 10.5, 13, 17.5))],
        "ic_keyboard": _outline(2, 5, 22, 19, 1.5) + [("rect", 7, 14, 17, 15.5)] +
                       [("rect", x, y, x + 2, y + 2) for x in (5, 9, 13, 17) for y in (8, 11)],
        "ic_menu": [("rect", 3, y, 21, y + 2) for y in (6, 11, 16)],
        "ic_more_horiz": [("disc", x, 12, 2) for x in (6, 12, 18)],
        "ic_more_vert": [("disc", 12, y, 2) for y in (6, 12, 18)],
        "ic_person": [("disc", 12, 8, 4), ("poly", [(4, 20), (5, 16), (9, 14), (15, 14), (19, 16),
                                                    (20, 20)])],
        "ic_refresh": [("arc", 12, 12, 7, 2.5, 60, 330), ("poly", [(14, 3), (21, 4), (19, 11)])],
        "ic_reply": reply,
        "ic_reply_all": reply + [("poly", [(1, 10), (6, 5.5), (6, 7)]),
                                 ("poly", [(1, 10), (6, 14.5), (6, 13)])],
        "ic_search": [("arc", 10, 10, 5.5, 2.5, 0, 360), ("line", 14, 14, 20, 20, 3)],
        "ic_settings": gear,
        "ic_star": star,
        "ic_textsms": [("rect", 3, 3, 21, 17), ("poly", [(3, 16), (3, 22), (9, 16)])] +
                      [("cut", ("disc", x, 10, 1.5)) for x in (8, 12, 16)],
    }


def icon_rows(shapes, scale):
    side = ICON_SIDE * scale
    # Pixels of the larger scales are small enough for 2 x 2 samples.
    n = 4 if scale == 1 else 2
    fills = [s for s in shapes if s[0] != "cut"]
    cuts = [s[1] for s in shapes if s[0] == "cut"]
    rows = []
    for py in range(side):
        row = bytearray()
        for px in range(side):
            covered = 0
            for sy in range(n):
                for sx in range(n):
                    x = (px + (sx + 0.5) / n) / scale
                    y = (py + (sy + 0.5) / n) / scale
                    if any(_in_shape(s, x, y) for s in fills) and \
                            not any(_in_shape(s, x, y) for s in cuts):
                        covered += 1
            row += bytes((0, 0, 0, round(255 * covered / (n * n))))
        rows.append(row)
    return rows


CELL_MARK_SIDE = 24


def cell_mark(kind):
    """A 24-point editing mark: three grey bars (reorder), a blue disc with a white tick
    (selected) or a grey ring (unselected)."""
    side = CELL_MARK_SIDE
    rows = []
    for y in range(side):
        row = bytearray()
        for x in range(side):
            cx, cy = x + 0.5 - side / 2.0, y + 0.5 - side / 2.0
            r = math.hypot(cx, cy)
            pixel = (0, 0, 0, 0)
            if kind == "reorder":
                if abs(cx) <= 8 and any(abs(cy - bar) <= 1 for bar in (-5, 0, 5)):
                    pixel = (117, 117, 117, 255)
            elif kind == "selected":
                tick = (abs((cy - 3) + (cx + 2)) < 1.5 and -6 <= cx <= -2) or \
                       (abs((cy - 3) - (cx + 2) * -1.1) < 1.5 and -2 <= cx <= 6)
                if r <= 10:
                    pixel = (255, 255, 255, 255) if tick else (26, 115, 232, 255)
            elif 8.5 <= r <= 10:
                pixel = (117, 117, 117, 255)
            row += bytes(pixel)
        rows.append(row)
    return rows


def write_collection_images(out_dir):
    os.makedirs(out_dir, exist_ok=True)
    for kind in ("reorder", "selected", "unselected"):
        write_png(out_dir, "wdz_cell_" + kind, CELL_MARK_SIDE, CELL_MARK_SIDE, cell_mark(kind))


def _button_rows(width, height, rgb, radius):
    """A rounded rectangle of one colour."""
    rows = []
    for y in range(height):
        row = bytearray()
        for x in range(width):
            cx = min(max(x + 0.5, radius), width - radius)
            cy = min(max(y + 0.5, radius), height - radius)
            inside = math.hypot(x + 0.5 - cx, y + 0.5 - cy) <= radius
            row += bytes((*rgb, 255)) if inside else bytes((0, 0, 0, 0))
        rows.append(row)
    return rows


def write_icon_images(out_dir):
    os.makedirs(out_dir, exist_ok=True)
    for name, shapes in _icon_shapes().items():
        for scale in SCALES:
            suffix = "" if scale == 1 else "@%dx" % scale
            side = ICON_SIDE * scale
            write_png(out_dir, "tqf_" + name + suffix, side, side, icon_rows(shapes, scale))
    core = os.path.join(out_dir, "OrbanoKitCore.bundle")
    os.makedirs(core, exist_ok=True)
    box = _outline(3, 3, 21, 21, 2)
    tick = [("line", 6, 12, 10, 16, 2.5), ("line", 10, 16, 18, 7, 2.5)]
    write_png(core, "checkbox", ICON_SIDE, ICON_SIDE, icon_rows(box, 1))
    write_png(core, "checkbox_checked", ICON_SIDE, ICON_SIDE, icon_rows(box + tick, 1))
    write_png(core, "checkmark", ICON_SIDE, ICON_SIDE, icon_rows(tick, 1))
    write_png(core, "cell_disclosure_accessory", ICON_SIDE, ICON_SIDE,
              icon_rows(_mirror([("line", 15, 6, 9, 12, 2), ("line", 9, 12, 15, 18, 2)]), 1))
    # Stretchable: caps of 4 (dark cell) and 5 (buttons) points around one middle pixel.
    write_png(core, "cell_background_selected_dark", 9, 9, _button_rows(9, 9, (34, 34, 34), 0))
    write_png(core, "button_blue", 11, 11, _button_rows(11, 11, (76, 144, 249), 4))
    write_png(core, "button_blue_highlighted", 11, 11, _button_rows(11, 11, (52, 110, 214), 4))


# The on-map controls. Shapes are given in points and sampled 4 x 4 per pixel; each returns the
# colour at a point or None outside. The needle points up (north) with its pivot at the centre.
COMPASS_SIDE = 40
NEEDLE_SIZE = (10, 30)
MY_LOCATION_SIDE = 24
LOGO_SIZE = (60, 22)


def sampled(w, h, scale, shape):
    rows = []
    for y in range(h * scale):
        row = bytearray()
        for x in range(w * scale):
            acc = [0, 0, 0, 0]
            for sy in range(4):
                for sx in range(4):
                    c = shape((x + (sx + 0.5) / 4) / scale, (y + (sy + 0.5) / 4) / scale)
                    if c is not None:
                        a = c[3] if len(c) > 3 else 255
                        for i in range(3):
                            acc[i] += c[i] * a
                        acc[3] += a
            a = acc[3] / 16.0
            rgb = [int(round(acc[i] / acc[3])) if acc[3] else 0 for i in range(3)]
            row += bytes((*rgb, int(round(a))))
        rows.append(row)
    return rows


def compass_background(px, py):
    r = COMPASS_SIDE / 2.0
    d = math.hypot(px - r, py - r)
    if d > r - 0.5:
        return None
    return (189, 193, 198) if d > r - 1.5 else (255, 255, 255)


def compass_needle(px, py):
    w, h = NEEDLE_SIZE
    half = h / 2.0
    # Two triangles base to base: red to the north, grey to the south.
    spread = (w / 2.0) * (1 - abs(py - half) / half)
    if abs(px - w / 2.0) > spread:
        return None
    return (219, 68, 55) if py < half else (154, 160, 166)


def my_location_glyph(px, py):
    c = MY_LOCATION_SIDE / 2.0
    d = math.hypot(px - c, py - c)
    if d <= 3.5 or 6.5 <= d <= 8.5:
        return (0, 0, 0)
    # The four ticks of a crosshair outside the ring.
    if (abs(px - c) <= 1 and 8.5 <= abs(py - c) <= 11) or (abs(py - c) <= 1 and 8.5 <= abs(px - c) <= 11):
        return (0, 0, 0)
    return None


def logo(fill, stroke):
    """A wordmark of four rings in a row, each with a 2-point stroke of its own."""
    w, h = LOGO_SIZE
    colours = ((66, 133, 244), (219, 68, 55), (244, 180, 0), (15, 157, 88))

    def shape(px, py):
        for i, ring in enumerate(colours):
            cx, cy = 9 + i * 14, h / 2.0
            d = math.hypot(px - cx, py - cy)
            if d <= 4.5:
                return fill if d <= 2.5 and fill is not None else ring
            if d <= 6.5:
                return stroke
        return None
    return shape


def write_control_images(out_dir):
    os.makedirs(out_dir, exist_ok=True)
    images = (
        ("button_compass", COMPASS_SIDE, COMPASS_SIDE, compass_background),
        ("ic_compass_needle", NEEDLE_SIZE[0], NEEDLE_SIZE[1], compass_needle),
        ("ic_qu_direction_mylocation", MY_LOCATION_SIDE, MY_LOCATION_SIDE, my_location_glyph),
        ("orbanologo_56x20_with_2_stroke_color_60x22pt", LOGO_SIZE[0], LOGO_SIZE[1],
         logo((255, 255, 255), (255, 255, 255))),
        ("orbanologo_light_56x20_with_2_stroke_color_60x22pt", LOGO_SIZE[0], LOGO_SIZE[1],
         logo((32, 33, 36), (32, 33, 36))),
    )
    for name, w, h, shape in images:
        for scale in SCALES:
            write_png(out_dir, name + ("" if scale == 1 else f"@{scale}x"), w * scale, h * scale,
                      sampled(w, h, scale, shape))


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("tables", "sheets", "bubbles", "markers",
                                                 "content", "collections", "icons",
                                                 "controls"):
        raise SystemExit(__doc__)
    if sys.argv[1] == "tables":
        write_tables(sys.argv[2])
    elif sys.argv[1] == "bubbles":
        write_bubble_images(sys.argv[2])
    elif sys.argv[1] == "markers":
        write_marker_images(sys.argv[2])
    elif sys.argv[1] == "content":
        write_content_images(sys.argv[2])
    elif sys.argv[1] == "collections":
        write_collection_images(sys.argv[2])
    elif sys.argv[1] == "icons":
        write_icon_images(sys.argv[2])
    elif sys.argv[1] == "controls":
        write_control_images(sys.argv[2])
    else:
        write_sheets(sys.argv[2])
        write_other_images(sys.argv[2])


if __name__ == "__main__":
    main()
