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
coast and border (the nearest of the style's four colours, within CLASS_DISTANCE; other pixels,
the kit's on-map controls among them, count as neither), and the two pictures' counts of each
class must agree within CLASS_TOLERANCE (a fraction of the larger count, or of a class's
share of the view where that share is small). Prints one line per class and exits with 1 when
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


def class_counts(image, colours):
    """Pixels of each class (and "other") in a picture."""
    counts = dict.fromkeys(list(colours) + ["other"], 0)
    limit = CLASS_DISTANCE ** 2
    for y in range(image.height()):
        for x in range(image.width()):
            pixel = image.get_pixel(x, y, True)
            rgb = (pixel.r, pixel.g, pixel.b)
            kind, distance = min(((k, sum((a - b) ** 2 for a, b in zip(rgb, c)))
                                  for k, c in colours.items()), key=lambda kd: kd[1])
            counts[kind if distance <= limit else "other"] += 1
    return counts


def compare(image, kit_path, colours):
    """Prints each class's counts; whether the pictures agree."""
    kit = cpu.Image.open(kit_path)
    if (kit.width(), kit.height()) != (image.width(), image.height()):
        print("the kit's picture is %dx%d, the reference's %dx%d"
              % (kit.width(), kit.height(), image.width(), image.height()))
        return False
    ours, theirs = class_counts(image, colours), class_counts(kit, colours)
    pixels = image.width() * image.height()
    agree = True
    for kind, tolerance in CLASS_TOLERANCE.items():
        allowed = tolerance * max(ours[kind], theirs[kind], pixels * 0.001)
        same = abs(ours[kind] - theirs[kind]) <= allowed
        agree = agree and same
        print("%s pixels: kit %d, reference %d (%s)" % (kind, theirs[kind], ours[kind],
                                                       "agree" if same else "DIFFER"))
    print("other pixels: kit %d, reference %d" % (theirs["other"], ours["other"]))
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
