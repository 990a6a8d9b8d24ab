#!/usr/bin/env python3
"""Writes the country map's lakes, data/lakes/lakes.json, from the shorelines' lake level of
GSHHG (the Global Self-consistent, Hierarchical, High-resolution Geography database, LGPL 3),
as Debian's packages install it for the Generic Mapping Tools:

    apt-get install gmt gmt-gshhg-low
    tools/gen_lakes.py [--resolution i] [--min-area 500] [--tolerance 0.3]
                       [--out data/lakes/lakes.json]

`gmt coast -M` dumps the database's shorelines of level 2 (lakes, the shores of inland water)
and 3 (islands in those lakes) as pieces cut at the database's bins; this script joins the
pieces into rings (each piece's ends meet another's exactly), keeps the lakes of at least
`--min-area` square kilometres with, as holes, every island in them that a reader sees on the
country map (ISLAND_MIN_PIXELS at its finest zoom, COUNTRY_MAP_MAX_ZOOM), simplifies each ring
(Douglas-Peucker, `--tolerance` kilometres, never below four corners) and names the lakes of
LAKE_NAMES by the point given there for each name, which must lie in a kept lake (a lake may
take more than one name: Superior, Michigan and Huron are one water in the database). The
water of SEA_IN_ATLAS, sea on the country map, is left out. The file is committed; run this
only to make it again. Nothing is downloaded.
"""

import argparse
import json
import math
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "mapserver"))
import geometry  # noqa: E402  (the service reads the file back as it will)

EARTH_RADIUS_KM = 6371.0088
# Coordinates are written in ten-thousandths of a degree (about 11 m), well under the
# database's own precision at the resolutions it is read at.
SCALE = 10_000
# An island in a lake is kept where the country map shows it: at least this many pixels at the
# finest zoom of the map's own tiles (a square of 2 px on a side, about 0.35 km² in Finland's
# lakes, 1.5 km² at the equator). Left out, an island is drawn as open water: Saimaa, whose
# islands are all under 1,000 km², would read as 11,100 km² of water.
ISLAND_MIN_PIXELS = 4
COUNTRY_MAP_MAX_ZOOM = 8

# The lakes' English names as the common atlases give them, each with a point in its water,
# picked by hand on the extracted shorelines: the lakes of at least about 2,000 km² and a few
# smaller, well-known ones.
LAKE_NAMES = [
    ("Lake Superior", -87.6, 47.6),
    ("Lake Victoria", 33.0, -1.0),
    ("Lake Huron", -82.4, 44.8),
    ("Lake Michigan", -87.0, 43.6),
    ("Lake Tanganyika", 29.7, -6.5),
    ("Lake Baikal", 108.0, 53.4),
    ("Great Bear Lake", -121.0, 66.0),
    ("Lake Malawi", 34.6, -12.0),
    ("Great Slave Lake", -114.0, 61.6),
    ("Lake Erie", -81.2, 42.2),
    ("Lake Winnipeg", -98.0, 52.6),
    ("Lake Ontario", -77.9, 43.6),
    ("Lake Ladoga", 31.5, 60.9),
    ("Lake Balkhash", 74.5, 46.5),
    ("Lake Onega", 35.5, 61.6),
    ("Lake Titicaca", -69.4, -15.8),
    ("Lake Nicaragua", -85.4, 11.6),
    ("Lake Athabasca", -109.5, 59.2),
    ("Reindeer Lake", -102.3, 57.3),
    ("Lake Turkana", 36.1, 3.6),
    ("Issyk-Kul", 77.3, 42.45),
    ("Lake Vänern", 13.7, 58.95),
    ("Lake Winnipegosis", -100.0, 52.4),
    ("Lake Albert", 30.9, 1.7),
    ("Lake Mweru", 28.7, -9.0),
    ("Lake Manitoba", -98.3, 50.45),
    ("Lake of the Woods", -94.8, 49.3),
    ("Lake Kivu", 29.2, -2.0),
    ("Lake Tana", 37.3, 12.0),
    ("Great Salt Lake", -112.5, 41.1),
    ("Lake Urmia", 45.4, 37.7),
    ("Lake Van", 42.9, 38.6),
    ("Lake Peipus", 27.5, 58.7),
    ("Lake Khanka", 132.4, 45.0),
    ("Lake Vättern", 14.55, 58.4),
    ("Lake Okeechobee", -80.8, 26.95),
    ("Lake Geneva", 6.5, 46.45),
    ("Lake Balaton", 17.7, 46.85),
]


# Water the database holds as a lake and the country map's atlas (Natural Earth) as sea, each by
# a point in it: left out, so that its shore is not drawn twice, a few kilometres apart.
SEA_IN_ATLAS = [
    ("Caspian Sea", 50.8, 41.9),
]


def dump_shorelines(resolution, min_area, level):
    """(level, points) of each piece of shoreline of one level, 2 or 3, of at least `min_area`
    km², that gmt dumps."""
    command = ["gmt", "coast", "-R-180/180/-90/90", f"-D{resolution}",
               f"-A{min_area}/{level}/{level}", f"-W{level}/0.25p", "-M"]
    try:
        # In a folder of its own: gmt leaves its history file where it runs.
        with tempfile.TemporaryDirectory() as folder:
            text = subprocess.run(command, check=True, capture_output=True, text=True,
                                  cwd=folder).stdout
    except FileNotFoundError:
        sys.exit("gen_lakes: gmt is not installed (apt-get install gmt gmt-gshhg-low)")
    except subprocess.CalledProcessError as e:
        sys.exit(f"gen_lakes: {' '.join(command)} failed: {e.stderr.strip()}")
    pieces = []
    for line in text.splitlines():
        if line.startswith(">"):
            found = int(line.rsplit("Level", 1)[1]) if "Level" in line else None
            if found != level:
                sys.exit(f"gen_lakes: a piece of shoreline of no level {level}: {line!r}")
            pieces.append((found, []))
        elif line.strip():
            lon, lat = (float(v) for v in line.split()[:2])
            pieces[-1][1].append((lon, lat))
    return pieces


def join_rings(pieces):
    """Closed rings of each level from the pieces: a piece ends where another begins."""
    rings = {2: [], 3: []}
    for level in rings:
        def key(point):
            return round(point[0], 6), round(point[1], 6)

        open_pieces = []
        for lvl, points in pieces:
            if lvl != level or len(points) < 2:
                continue
            if key(points[0]) == key(points[-1]):
                rings[level].append(points[:-1])
            else:
                open_pieces.append(points)
        by_start = {}
        for i, points in enumerate(open_pieces):
            by_start.setdefault(key(points[0]), []).append(i)
        used = [False] * len(open_pieces)
        for i in range(len(open_pieces)):
            if used[i]:
                continue
            used[i] = True
            ring = list(open_pieces[i])
            while key(ring[-1]) != key(ring[0]):
                following = [j for j in by_start.get(key(ring[-1]), []) if not used[j]]
                if not following:
                    sys.exit(f"gen_lakes: a level {level} shoreline stops at {ring[-1]}")
                used[following[0]] = True
                ring += open_pieces[following[0]][1:]
            rings[level].append(ring[:-1])
    return rings


def area_km2(ring):
    """The ring's area on the sphere, positive when counter-clockwise."""
    total = 0.0
    for (x0, y0), (x1, y1) in zip(ring, ring[1:] + ring[:1]):
        total += math.radians(x1 - x0) * (2 + math.sin(math.radians(y0)) +
                                         math.sin(math.radians(y1)))
    return total * EARTH_RADIUS_KM ** 2 / 2


def pixel_km2(latitude, zoom):
    """The area of one pixel of a 256-pixel tile of this zoom at this latitude, in km²."""
    side = 2 * math.pi * EARTH_RADIUS_KM * math.cos(math.radians(latitude)) / (256 << zoom)
    return side * side


def seen_on_map(ring):
    """Whether an island covers ISLAND_MIN_PIXELS on the country map's finest zoom."""
    latitude = sum(p[1] for p in ring) / len(ring)
    return abs(area_km2(ring)) >= ISLAND_MIN_PIXELS * pixel_km2(latitude, COUNTRY_MAP_MAX_ZOOM)


def inside(point, ring):
    x, y = point
    result = False
    for (x0, y0), (x1, y1) in zip(ring, ring[1:] + ring[:1]):
        if (y0 > y) != (y1 > y) and x < x0 + (y - y0) * (x1 - x0) / (y1 - y0):
            result = not result
    return result


def simplify_ring(ring, tolerance):
    """A closed ring with the corners that stray less than `tolerance` from the line between
    their neighbours left out (Douglas-Peucker, from the two corners farthest apart), never
    fewer than four corners while the ring has them."""
    n = len(ring)
    if n <= 4:
        return list(ring)
    x0, y0 = ring[0]
    far = max(range(n), key=lambda i: (ring[i][0] - x0) ** 2 + (ring[i][1] - y0) ** 2)
    keep = {0, far}
    stack = [(0, far), (far, n)]
    while stack:
        a, b = stack.pop()
        if b - a < 2:
            continue
        (ax, ay), (bx, by) = ring[a], ring[b % n]
        dx, dy = bx - ax, by - ay
        length = math.hypot(dx, dy)
        best, best_d = None, -1.0
        for i in range(a + 1, b):
            px, py = ring[i]
            d = (abs(dx * (ay - py) - dy * (ax - px)) / length if length
                 else math.hypot(px - ax, py - ay))
            if d > best_d:
                best, best_d = i, d
        if best_d > tolerance:
            keep.add(best)
            stack += [(a, best), (best, b)]
    if len(keep) < 4:
        # A sliver: its two farthest corners and the ones farthest off the line between them.
        keep |= {(far // 2), (far + n) // 2}
    return [ring[i] for i in sorted(keep)]


def simplify(ring, tolerance_km):
    """The ring simplified on a local plane (kilometres east and north of the equator and the
    meridian, at the ring's mean latitude)."""
    lat0 = math.radians(sum(p[1] for p in ring) / len(ring))
    k = math.pi / 180 * EARTH_RADIUS_KM
    plane = {(p[0] * k * math.cos(lat0), p[1] * k): p for p in ring}
    return [plane[p] for p in simplify_ring(list(plane), tolerance_km)]


def quantized(ring):
    """The ring in SCALE units, each point after the first as its step from the one before."""
    points = []
    for lon, lat in ring:
        point = (round(lon * SCALE), round(lat * SCALE))
        if not points or points[-1] != point:
            points.append(point)
    if len(points) > 1 and points[0] == points[-1]:
        points.pop()
    out = list(points[0])
    for (x0, y0), (x1, y1) in zip(points, points[1:]):
        out += [x1 - x0, y1 - y0]
    return out


def build(resolution, min_area, tolerance):
    # The islands of every size: which of them show depends on their latitude.
    rings = join_rings(dump_shorelines(resolution, min_area, 2) +
                       dump_shorelines(resolution, 0, 3))
    lakes = []
    for ring in rings[2]:
        area = area_km2(ring)
        if abs(area) >= min_area:
            lakes.append({"outer": ring if area > 0 else ring[::-1], "area": abs(area),
                          "holes": [], "names": []})
    for ring in rings[3]:
        area = area_km2(ring)
        if not seen_on_map(ring):
            continue
        owners = [lake for lake in lakes if inside(ring[0], lake["outer"])]
        if owners:
            # The innermost owner, should lakes nest.
            min(owners, key=lambda lake: lake["area"])["holes"].append(
                ring[::-1] if area > 0 else ring)
    lakes = [lake for lake in lakes
             if not any(inside((lon, lat), lake["outer"]) for _, lon, lat in SEA_IN_ATLAS)]
    misplaced = []
    for name, lon, lat in LAKE_NAMES:
        owners = [lake for lake in lakes if inside((lon, lat), lake["outer"]) and
                  not any(inside((lon, lat), hole) for hole in lake["holes"])]
        if len(owners) != 1:
            misplaced.append(f"{name} ({lat}, {lon}) lies in {len(owners)} lakes, not one")
            continue
        owners[0]["names"].append({"name": name,
                                   "point": [round(lon * SCALE), round(lat * SCALE)]})
    if misplaced:
        sys.exit("gen_lakes: the point of " + "; ".join(misplaced))
    lakes.sort(key=lambda lake: -lake["area"])
    out = []
    for lake in lakes:
        entry = {"area_km2": round(lake["area"]),
                 "rings": [quantized(simplify(r, tolerance))
                           for r in [lake["outer"]] + lake["holes"]]}
        if lake["names"]:
            entry["names"] = lake["names"]
        out.append(entry)
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser.add_argument("--resolution", default="i", choices="clih",
                        help="the database's resolution: crude, low, intermediate, high")
    parser.add_argument("--min-area", type=float, default=500, help="km²")
    parser.add_argument("--tolerance", type=float, default=0.3, help="km")
    parser.add_argument("--out", default=os.path.join(root, "data", "lakes", "lakes.json"))
    args = parser.parse_args()
    lakes = build(args.resolution, args.min_area, args.tolerance)
    document = {
        "comment": (
            "Lakes (and the islands in them that cover 4 pixels at zoom 8, as holes) of "
            "GSHHG 2.3.7, the shorelines' levels 2 "
            "and 3 at resolution '" + args.resolution + "', as Debian's gmt-gshhg packages hold "
            "them (LGPL 3, see README.md); written by tools/gen_lakes.py --resolution "
            f"{args.resolution} --min-area {args.min_area:g} --tolerance {args.tolerance:g}. "
            "Each lake: its area in km², its rings (outer first, counter-clockwise; islands "
            "clockwise) as flat lists of longitude, latitude in ten-thousandths of a degree, "
            "each point after a ring's first as its step from the one before; and the names of "
            "the larger lakes, each with a point in its water."),
        "scale": SCALE,
        "lakes": lakes,
    }
    os.makedirs(os.path.dirname(args.out), exist_ok=True)
    with open(args.out, "w", encoding="utf-8", newline="\n") as f:
        f.write("{\n")
        f.write(f' "comment": {json.dumps(document["comment"], ensure_ascii=False)},\n')
        f.write(f' "scale": {SCALE},\n "lakes": [\n')
        f.write(",\n".join(json.dumps(lake, ensure_ascii=False, separators=(",", ":"))
                           for lake in lakes))
        f.write("\n ]\n}\n")
    geometry.Lakes(args.out)
    points = sum(len(r) // 2 for lake in lakes for r in lake["rings"])
    named = sum(len(lake.get("names", ())) for lake in lakes)
    print(f"gen_lakes: {len(lakes)} lakes, {points} points, {named} names into {args.out}")


if __name__ == "__main__":
    main()
