#!/usr/bin/env python3
"""The map-frame benchmark's reference: a CPU map renderer's picture of the demo's view drawn from
the same Natural Earth countries the local map-data service cuts its tiles from (the atlas the
service uses at the view's zoom), Web Mercator, square, as the kit draws the base map: land in
the style's land colour on its water colour, then the coastlines and the dashed country borders
in their colours at the style's widths and dashes for the view's zoom, in pixels. Loading the
data is set-up (the kit's tiles are resident too); only drawing the picture is timed.

Prints the best of the rounds' seconds per picture on standard output, and writes the last
picture when --png is given.

usage: reference_render.py --data <data dir> --latitude <deg> --longitude <deg> --zoom <z>
                           --size <px> [--rounds N] [--png <file>]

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
    between key zooms): its colour, width in pixels and dash pattern (empty: solid)."""
    keys = [k for k in styles[name]["keyZooms"] if k["zoom"] <= zoom]
    stroke = (keys or styles[name]["keyZooms"])[-1]["lineStyle"]["strokeStyleArray"][0]
    return argb_to_css(stroke["colorArgb"]), float(stroke["width"]), stroke.get("dashArray", [])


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


def add_layer(m, name, symbolizer, geojson):
    style = cpu.Style()
    rule = cpu.Rule()
    rule.symbols.append(symbolizer)
    style.rules.append(rule)
    m.append_style(name, style)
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
    m.background = cpu.Color(fill_colour(styles, "water"))
    fill = cpu.PolygonSymbolizer()
    fill.fill = cpu.Color(fill_colour(styles, "land"))
    add_layer(m, "land", fill, land_geojson(atlas))
    # In the style's z order: coastlines over the land, borders over both.
    for name, lines in (("coastline", atlas.coastlines), ("border", atlas.borders)):
        colour, width, dashes = stroke_at_zoom(styles, name, args.zoom)
        stroke = cpu.LineSymbolizer()
        stroke.stroke = cpu.Color(colour)
        stroke.stroke_width = width
        if dashes:
            stroke.stroke_dasharray = " ".join(str(float(d)) for d in dashes)
        add_layer(m, name, stroke, lines_geojson(lines))
    # The world is TILE_SIDE * 2^zoom points wide at the kit's zoom; the picture is one point a
    # pixel, centred on the city.
    metres_per_pixel = 2 * EARTH_HALF_CIRCUMFERENCE / (TILE_SIDE * 2 ** args.zoom)
    cx, cy = mercator(args.latitude, args.longitude)
    half = args.size / 2 * metres_per_pixel
    m.zoom_to_box(cpu.Box2d(cx - half, cy - half, cx + half, cy + half))
    return m


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--data", required=True)
    parser.add_argument("--latitude", type=float, required=True)
    parser.add_argument("--longitude", type=float, required=True)
    parser.add_argument("--zoom", type=float, required=True)
    parser.add_argument("--size", type=int, required=True)
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--png")
    args = parser.parse_args()
    m = make_map(args)
    image = cpu.Image(args.size, args.size)
    cpu.render(m, image)  # first touch of the data: not timed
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
