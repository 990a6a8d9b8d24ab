#!/usr/bin/env python3
"""Draws the sample panoramas of data/mapserver/panoramas.json and cuts them into PNG tiles, with
each panorama's legacy depth map and click-to-go map (python3 standard library only).

Each image is equirectangular, its centre column facing the panorama's heading: a sky
gradient above the horizon, ground below, a band at the horizon with one hue per 30 degrees
of compass bearing, and the panorama's number in blocks straight ahead. The full size is the
deepest zoom (at most 2) and each zoom above halves it, down to one tile's width: an image no
wider than one tile has its root tile only. Output, per panorama id:

    <out>/<id>/tiles/<zoom>/<x>_<y>.png
    <out>/<id>/depth.bin        planes: ground 2.5 m down, facades 8 m east and west
    <out>/<id>/click_to_go.bin  ground towards each neighbour leads to it

Maps use the little-endian legacy layout: an 8-byte header (8, item count, width, height, 8),
one item byte per pixel row-major from the top-left, then 16-byte planes (nx, ny, nz, d) or
22-byte photo ids. Directions are the photo's model frame: x right, y forward, z up.

    gen_panorama_sample.py --data data/mapserver/panoramas.json --out build/panorama_sample
"""

import argparse
import colorsys
import json
import math
import os
import struct
import sys
import zlib

MAX_ZOOM = 2
MAP_WIDTH = 64
MAP_HEIGHT = 32
GROUND_DEPTH_M = 2.5
FACADE_DISTANCE_M = 8.0
# Ground within this many degrees of a neighbour's bearing leads to it.
CLICK_HALF_WIDTH_DEG = 20.0
ID_BYTES = 22
SKY_TOP = (40, 90, 180)
SKY_HORIZON = (170, 200, 235)
GROUND = (96, 92, 84)
DIGIT_BLOCKS = {
    "0": ["###", "#.#", "#.#", "#.#", "###"], "1": [".#.", "##.", ".#.", ".#.", "###"],
    "2": ["###", "..#", "###", "#..", "###"], "3": ["###", "..#", "###", "..#", "###"],
    "4": ["#.#", "#.#", "###", "..#", "..#"], "5": ["###", "#..", "###", "..#", "###"],
    "6": ["###", "#..", "###", "#.#", "###"], "7": ["###", "..#", "..#", "..#", "..#"],
    "8": ["###", "#.#", "###", "#.#", "###"], "9": ["###", "#.#", "###", "..#", "###"],
}


def png(width, height, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
    raw = b"".join(b"\x00" + bytes(row) for row in rows)
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))


def bearing_of_column(pano, x, width):
    """Compass bearing in degrees of an image column's centre."""
    return (pano["heading"] + ((x + 0.5) / width - 0.5) * 360.0) % 360.0


def draw(pano, width, height):
    """The panorama at one size, as rows of RGB bytes."""
    band = max(1, height // 16)
    horizon = height // 2
    hues = bytearray()
    for x in range(width):
        sector = int(bearing_of_column(pano, x, width) // 30)
        r, g, b = colorsys.hsv_to_rgb(sector / 12.0, 0.8, 0.9)
        hues += bytes((int(r * 255), int(g * 255), int(b * 255)))
    rows = []
    for y in range(height):
        if horizon - band <= y < horizon + band:
            rows.append(bytearray(hues))
        elif y < horizon:
            t = y / max(1, horizon - band)
            colour = tuple(int(a + (b - a) * t) for a, b in zip(SKY_TOP, SKY_HORIZON))
            rows.append(bytearray(bytes(colour) * width))
        else:
            rows.append(bytearray(bytes(GROUND) * width))
    # The number, in blocks, above the horizon straight ahead.
    text = str(pano["number"])
    cell = max(1, height // 32)
    glyph_w = 4 * cell
    left = width // 2 - len(text) * glyph_w // 2
    top = horizon - band - 7 * cell
    for i, digit in enumerate(text):
        for gy, line in enumerate(DIGIT_BLOCKS[digit]):
            for gx, mark in enumerate(line):
                if mark != "#":
                    continue
                for y in range(top + gy * cell, top + (gy + 1) * cell):
                    x0 = left + i * glyph_w + gx * cell
                    if 0 <= y < height:
                        rows[y][3 * x0:3 * (x0 + cell)] = b"\xff\xff\xff" * cell
    return rows


def tiles(pano):
    """(zoom, x, y, png bytes) of every tile."""
    tile = pano["tileSize"]
    width, height = pano["width"], pano["height"]
    # The full size is the deepest zoom; each zoom above halves it, down to one tile's width.
    deepest = min(MAX_ZOOM, max(0, math.ceil(math.log2(max(1, width / tile)))))
    out = []
    for zoom in range(deepest + 1):
        scale = 1 << (deepest - zoom)
        w, h = max(1, width // scale), max(1, height // scale)
        rows = draw(pano, w, h)
        for ty in range(max(1, math.ceil(h / tile))):
            for tx in range(max(1, math.ceil(w / tile))):
                part = [row[3 * tx * tile:3 * min(w, (tx + 1) * tile)]
                        for row in rows[ty * tile:min(h, (ty + 1) * tile)]]
                out.append((zoom, tx, ty, png(len(part[0]) // 3, len(part), part)))
    return out


def direction(pano_heading, bearing):
    """A horizontal compass bearing in the photo's model frame (x right, y forward)."""
    a = math.radians(bearing - pano_heading)
    return (math.sin(a), math.cos(a), 0.0)


def ray(col, row):
    """The unit direction of a map pixel's centre (x right, y forward, z up)."""
    lam = ((col + 0.5) / MAP_WIDTH - 0.5) * 2 * math.pi
    phi = ((row + 0.5) / MAP_HEIGHT - 0.5) * -math.pi
    return (math.sin(lam) * math.cos(phi), math.cos(lam) * math.cos(phi), math.sin(phi))


def header(items):
    return struct.pack("<BHHHB", 8, items, MAP_WIDTH, MAP_HEIGHT, 8)


def depth_map(pano):
    east = direction(pano["heading"], 90.0)
    west = tuple(-c for c in east)
    # Item 0 means no plane; the others face the camera at their distance.
    planes = [(0.0, 0.0, 0.0, 0.0), (0.0, 0.0, 1.0, GROUND_DEPTH_M),
              east + (FACADE_DISTANCE_M,), west + (FACADE_DISTANCE_M,)]
    bitmap = bytearray()
    for row in range(MAP_HEIGHT):
        for col in range(MAP_WIDTH):
            r = ray(col, row)
            best, nearest = 0, math.inf
            for index, (nx, ny, nz, d) in enumerate(planes[1:], start=1):
                facing = -(r[0] * nx + r[1] * ny + r[2] * nz) if index == 1 else \
                    (r[0] * nx + r[1] * ny + r[2] * nz)
                if facing > 1e-9 and d / facing < nearest:
                    best, nearest = index, d / facing
            bitmap.append(best)
    return header(len(planes)) + bytes(bitmap) + b"".join(
        struct.pack("<4f", *plane) for plane in planes)


def click_to_go_map(pano, known):
    neighbours = [n for n in pano["neighbours"] if n["id"] in known]
    bitmap = bytearray()
    for row in range(MAP_HEIGHT):
        below = (row + 0.5) / MAP_HEIGHT > 0.5
        for col in range(MAP_WIDTH):
            item = 0
            if below:
                bearing = bearing_of_column(pano, col, MAP_WIDTH)
                for index, n in enumerate(neighbours, start=1):
                    off = abs((bearing - n["yaw"] + 180.0) % 360.0 - 180.0)
                    if off <= CLICK_HALF_WIDTH_DEG:
                        item = index
            bitmap.append(item)
    ids = b""
    for n in neighbours:
        raw = n["id"].encode("ascii")
        if len(raw) != ID_BYTES:
            raise ValueError(f"panorama id {n['id']} is not {ID_BYTES} characters")
        ids += raw
    return header(len(neighbours) + 1) + bytes(bitmap) + ids


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--data", required=True, help="panoramas.json")
    parser.add_argument("--out", required=True, help="output folder")
    parser.add_argument("--stamp", help="file touched when everything is written")
    args = parser.parse_args(argv)
    with open(args.data, encoding="utf-8") as f:
        book = json.load(f)
    known = {p["id"] for p in book["panoramas"]}
    for pano in book["panoramas"]:
        base = os.path.join(args.out, pano["id"])
        for zoom, x, y, data in tiles(pano):
            write(os.path.join(base, "tiles", str(zoom), f"{x}_{y}.png"), data)
        write(os.path.join(base, "depth.bin"), depth_map(pano))
        write(os.path.join(base, "click_to_go.bin"), click_to_go_map(pano, known))
    if args.stamp:
        write(args.stamp, b"")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
