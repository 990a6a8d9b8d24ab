#!/usr/bin/env python3
"""The map-frame benchmark's reference: a CPU map renderer's picture of the demo's view drawn from
the same Natural Earth countries the local map-data service cuts its tiles from (the atlas the
service uses at the view's zoom), Web Mercator, square, as the kit draws the base map: land in
the style's land colour on its water colour, then the coastlines and the dashed country borders
in their colours, as wide and as dashed as the kit draws the style's strokes for the view's
zoom (stroke_at_zoom). Loading the data is set-up (the kit's tiles are resident too); only
drawing the picture is timed.

Prints the best of the rounds' seconds per picture on standard output, and writes the last
picture when --png is given. With --compare, draws the picture once and compares it with the
kit's (a PNG of the same view): each picture's pixels are sorted into the classes land, water,
coast and border (the nearest of the style's four colours, for a pixel within CLASS_DISTANCE of
one of them or a quarter of that of a blend of two, as antialiasing makes), leaving out
both pictures' pixels near what the kit draws over the map and the reference does not (place
labels and icons, the on-map controls: the kit's pixels of none of the classes, COVER_MARGIN
around), and the two pictures' counts of each class must agree within CLASS_TOLERANCE (a
fraction of the larger count, or of a class's share of the view where that share is small). Prints one line per class and exits with 1 when
a class differs.

usage: reference_render.py --data <data dir> --latitude <deg> --longitude <deg> --zoom <z>
                           --size <px> [--rounds N] [--png <file>] [--compare <kit png>]

Runs under the system's Python (the renderer's binding is a Debian package), installed by
`make bench` only; nothing the kit builds links or loads it.
"""
import argparse
import json
import math
import os
import sys
import time

import mapnik as cpu  # the reference CPU map renderer (python3-mapnik)

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "mapserver"))
import geometry  # noqa: E402  (the service's own reading of the atlas)

EARTH_HALF_CIRCUMFERENCE = 20037508.342789244
EARTH_RADIUS = 6378137.0
TILE_SIDE = 256
# The kit's strokes: widths and dashes in eighths of a point, and at a screen scale below 2 (the
# benchmark's one point a pixel) every line widened by one point on each side so that thin
# lines stay legible (the stroke programs' constant widening); dashes run in multiples of the
# style's width.
EIGHTHS = 8.0
LOW_RESOLUTION_WIDENING = 2.0
# Pixels of a class: within this distance (RGB) of the class's colour.
CLASS_DISTANCE = 40
# Pixels this close to one the kit draws over the map (a label, an icon, a control) are left
# out of both pictures' counts.
COVER_MARGIN = 2
# How far the two pictures' counts of a class may differ: antialiasing and where a dash falls
# differ between the two renderers, the geometry does not.
CLASS_TOLERANCE = {"land": 0.03, "water": 0.03, "coast": 0.25, "border": 0.35}


def argb_to_css(argb):
    """"#RRGGBB" of the style's "#AARRGGBB" (the style's areas are opaque)."""
    return "#" + argb.lstrip("#")[-6:]


def load_styles(data):
    with open(os.path.join(data, "mapserver", "style.json"), encoding="utf-8") as f:
        return {s["name"]: s for s in json.load(f)["styles"]}


def fill_colour(styles, name):
    return argb_to_css(styles[name]["keyZooms"][0]["areaStyle"]["fillColorArgb"])


def stroke_at_zoom(styles, name, zoom):
    """The first stroke of the line style's last key zoom at or below `zoom` (the kit steps
    between key zooms) as the kit draws it at one point a pixel: its colour, width in pixels and
    dash pattern in pixels (empty: solid)."""
    keys = [k for k in styles[name]["keyZooms"] if k["zoom"] <= zoom]
    stroke = (keys or styles[name]["keyZooms"])[-1]["lineStyle"]["strokeStyleArray"][0]
    width = float(stroke["width"]) / EIGHTHS
    drawn = width + LOW_RESOLUTION_WIDENING
    dashes = [float(d) / float(stroke["width"]) * drawn for d in stroke.get("dashArray", [])]
    return argb_to_css(stroke["colorArgb"]), drawn, dashes


def land_geojson(atlas):
    """The land polygons the service's tiles are cut from, in Web Mercator metres."""
    metres = EARTH_RADIUS / geometry.K
    features = []
    for _, rings in atlas.land:
        coordinates = [[[x * metres, y * metres] for x, y in ring + ring[:1]] for ring in rings]
        features.append({"type": "Feature", "properties": {},
                         "geometry": {"type": "Polygon", "coordinates": coordinates}})
    return json.dumps({"type": "FeatureCollection", "features": features})


def lines_geojson(lines):
    """Border or coastline pieces ((box, pieces) of the atlas), in Web Mercator metres."""
    metres = EARTH_RADIUS / geometry.K
    features = []
    for _, pieces in lines:
        for piece in pieces:
            features.append({"type": "Feature", "properties": {},
                             "geometry": {"type": "LineString",
                                          "coordinates": [[x * metres, y * metres]
                                                          for x, y in piece]}})
    return json.dumps({"type": "FeatureCollection", "features": features})


def add_layer(m, name, symbolizer_xml, geojson):
    # Styles go through the renderer's XML reader: it alone turns a dash array into one (set
    # through the binding, the array stays text and the renderer leaves the whole layer out).
    cpu.load_map_from_string(
        m, '<Map srs="epsg:3857"><Style name="%s"><Rule>%s</Rule></Style></Map>'
        % (name, symbolizer_xml))
    layer = cpu.Layer(name, "epsg:3857")
    layer.datasource = cpu.Datasource(type="geojson", inline=geojson)
    layer.styles.append(name)
    m.layers.append(layer)


def mercator(latitude, longitude):
    x = longitude / 180 * EARTH_HALF_CIRCUMFERENCE
    y = math.log(math.tan(math.pi / 4 + math.radians(latitude) / 2))
    return x, y / math.pi * EARTH_HALF_CIRCUMFERENCE


def make_map(args):
    styles = load_styles(args.data)
    atlas = geometry.AtlasSet(args.data).for_zoom(int(args.zoom))
    m = cpu.Map(args.size, args.size, "epsg:3857")
    add_layer(m, "land", '<PolygonSymbolizer fill="%s"/>' % fill_colour(styles, "land"),
              land_geojson(atlas))
    # In the style's z order: coastlines over the land, borders over both.
    for name, lines in (("coastline", atlas.coastlines), ("border", atlas.borders)):
        colour, width, dashes = stroke_at_zoom(styles, name, args.zoom)
        dash = ' stroke-dasharray="%s"' % ",".join("%g" % d for d in dashes) if dashes else ""
        add_layer(m, name, '<LineSymbolizer stroke="%s" stroke-width="%g"%s/>'
                  % (colour, width, dash), lines_geojson(lines))
    # After the styles: reading one resets the map's background.
    m.background = cpu.Color(fill_colour(styles, "water"))
    # The world is TILE_SIDE * 2^zoom points wide at the kit's zoom; the picture is one point a
    # pixel, centred on the city.
    metres_per_pixel = 2 * EARTH_HALF_CIRCUMFERENCE / (TILE_SIDE * 2 ** args.zoom)
    cx, cy = mercator(args.latitude, args.longitude)
    half = args.size / 2 * metres_per_pixel
    m.zoom_to_box(cpu.Box2d(cx - half, cy - half, cx + half, cy + half))
    return m


def class_colours(data):
    styles = load_styles(data)
    colours = {"land": fill_colour(styles, "land"), "water": fill_colour(styles, "water")}
    for kind, name in (("coast", "coastline"), ("border", "border")):
        colours[kind] = stroke_at_zoom(styles, name, 0)[0]
    return {kind: tuple(int(css[i:i + 2], 16) for i in (1, 3, 5)) for kind, css in colours.items()}


def blend_distance(rgb, a, b):
    """Squared RGB distance from `rgb` to the blends of colours a and b (the segment between)."""
    ab = [y - x for x, y in zip(a, b)]
    length = sum(v * v for v in ab)
    t = 0 if length == 0 else max(0.0, min(1.0, sum((p - x) * v for p, x, v in
                                                       zip(rgb, a, ab)) / length))
    return sum((p - (x + t * v)) ** 2 for p, x, v in zip(rgb, a, ab))


def classes(image, colours):
    """Each pixel's class, row by row: the nearest class colour, for a pixel that is one of the
    colours or an antialiased blend of two of them; "other" for any other pixel."""
    kinds = list(colours.items())
    pairs = [(a, b) for i, (_, a) in enumerate(kinds) for (_, b) in kinds[i + 1:]]
    limit = CLASS_DISTANCE ** 2
    known = {}
    rows = []
    for y in range(image.height()):
        row = []
        for x in range(image.width()):
            pixel = image.get_pixel(x, y, True)
            rgb = (pixel.r, pixel.g, pixel.b)
            kind = known.get(rgb)
            if kind is None:
                nearest, distance = min(((k, sum((p - q) ** 2 for p, q in zip(rgb, c)))
                                         for k, c in kinds), key=lambda kd: kd[1])
                blend = min(blend_distance(rgb, a, b) for a, b in pairs)
                kind = nearest if min(distance, blend * 16) <= limit else "other"
                known[rgb] = kind
            row.append(kind)
        rows.append(row)
    return rows


def covered(rows, margin):
    """Pixels within `margin` of an "other" pixel of the kit's picture: what the kit draws over
    the map and the reference does not (place labels and icons, the on-map controls), with the
    antialiased rim of their glyphs and outlines."""
    height, width = len(rows), len(rows[0])
    mask = [[False] * width for _ in range(height)]
    for y in range(height):
        for x in range(width):
            if rows[y][x] != "other":
                continue
            for yy in range(max(0, y - margin), min(height, y + margin + 1)):
                for xx in range(max(0, x - margin), min(width, x + margin + 1)):
                    mask[yy][xx] = True
    return mask


def count(rows, mask, kinds):
    counts = dict.fromkeys(kinds, 0)
    for row, masked in zip(rows, mask):
        for kind, left_out in zip(row, masked):
            if not left_out and kind in counts:
                counts[kind] += 1
    return counts


def compare(image, kit_path, colours):
    """Prints each class's counts; whether the pictures agree."""
    kit = cpu.Image.open(kit_path)
    if (kit.width(), kit.height()) != (image.width(), image.height()):
        print("the kit's picture is %dx%d, the reference's %dx%d"
              % (kit.width(), kit.height(), image.width(), image.height()))
        return False
    theirs_rows = classes(kit, colours)
    mask = covered(theirs_rows, COVER_MARGIN)
    kinds = list(CLASS_TOLERANCE)
    ours, theirs = count(classes(image, colours), mask, kinds), count(theirs_rows, mask, kinds)
    pixels = image.width() * image.height()
    left_out = sum(map(sum, mask))
    agree = True
    for kind, tolerance in CLASS_TOLERANCE.items():
        allowed = tolerance * max(ours[kind], theirs[kind], pixels * 0.001)
        same = abs(ours[kind] - theirs[kind]) <= allowed
        agree = agree and same
        print("%s pixels: kit %d, reference %d (%s)" % (kind, theirs[kind], ours[kind],
                                                       "agree" if same else "DIFFER"))
    print("left out: %d pixels under what the kit draws over the map" % left_out)
    return agree


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--data", required=True)
    parser.add_argument("--latitude", type=float, required=True)
    parser.add_argument("--longitude", type=float, required=True)
    parser.add_argument("--zoom", type=float, required=True)
    parser.add_argument("--size", type=int, required=True)
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--png")
    parser.add_argument("--compare")
    args = parser.parse_args()
    m = make_map(args)
    image = cpu.Image(args.size, args.size)
    cpu.render(m, image)  # first touch of the data: not timed
    if args.compare:
        if args.png:
            image.save(args.png, "png")
        return 0 if compare(image, args.compare, class_colours(args.data)) else 1
    best = math.inf
    for _ in range(args.rounds):
        renders = 0
        start = time.perf_counter()
        while True:
            cpu.render(m, image)
            renders += 1
            elapsed = time.perf_counter() - start
            if elapsed >= 0.05 and renders >= 3:
                break
        best = min(best, elapsed / renders)
    if args.png:
        image.save(args.png, "png")
    print("%.9f" % best)
    return 0


if __name__ == "__main__":
    sys.exit(main())
