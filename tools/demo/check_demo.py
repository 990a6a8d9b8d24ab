#!/usr/bin/env python3
"""End-to-end check of the demo host: runs it, then reads its pictures (maps and panoramas),
the service's request logs and the fresh tile caches it leaves, and checks that it wrote
nothing on standard error;
runs it again with the service stopped before the map is made, which must fail in time, name
the service and leave no process behind.

    check_demo.py --demo build/tools/demo/kvt_demo --out DIR --data data

Beside each picture the demo lists what a screen reader reads on the map (labels-<back
end>.json): both lists must name the placed labels alike, in the view and apart, and name
enough of the service's places, the largest with room among them, none under the map's
controls. The street map of a city (city-<back end>.png) must show every road class in view in
its colour, the lake in the water's, the holes of areas (a fountain's basin, an island) open and
nothing of what lies under the ground, and the data's attribution, and name enough streets
along their roads (read from the city's data with the service's own decoder), each name once in
a stretch of road a reader takes in, their letters inside their halos with no line across them,
and an OCR engine (tesseract) must read enough of those names. PNGs are decoded here
with zlib and struct alone. Colours of the base map come from the
service's style (data/mapserver/style.json); where the demo put its things on screen comes from
the lines it prints. Exits non-zero with every failed check listed."""

import argparse
import colorsys
import ctypes
import json
import math
import os
import re
import sqlite3
import struct
import subprocess
import sys
import time
import zlib

SIDE = 512
# What the map shows where no tile has drawn: a picture of it means the base map is missing.
MAP_BACKGROUND = (0xF8, 0xF9, 0xFA)
# The compass needle's north half and the logo's first ring.
COMPASS_NEEDLE = (219, 68, 55)
LOGO_RING = (66, 133, 244)
# The service's place icons (tools/mapserver/mapdata.py): discs 12 or 16 pixels across in a
# colour used nowhere else, about 80 to 150 pixels of it; a third of it must show in each
# place's frame.
CITY_ICON = (230, 145, 20)
CITY_ICON_MIN_PIXELS = 50
# The kit's map dots (tools/gen_kit_images.py): a disc 27 pixels across drawn at a quarter of
# its size, about 36 pixels of it, in a red the map uses nowhere else. The demo prints each
# dot's point; its frame is a box this far around it. Screen readers read a dot by the name of
# its image.
MAP_DOT = (220, 60, 50)
MAP_DOT_MIN_PIXELS = 16
MAP_DOT_REACH = 8
MAP_DOTS = {"dot_clear": "measle_dot"}
# The demo's required dot, on the city's icon: of the lowest rank and not to overlap, it gives
# way to the city's label and is neither listed nor drawn.
HIDDEN_DOTS = {"dot_on_place": "measle_blank"}
# DASH requests of start-up and of the map tiles.
CLIENT_PARAMETERS, CLIENT_PROPERTIES, MAP_TILES = 75, 62, 108
# The sample panoramas' drawing (tools/gen_panorama_sample.py): the sky runs from the top colour
# to the horizon colour above a band with one hue per 30 degrees of compass bearing.
PANORAMA_ID = "kvtSampleStreet-Pano01"
PANORAMA_SKY = ((40, 90, 180), (170, 200, 235))
# Neighbours further apart than this in a channel mark an edge of the panorama's drawing.
PANORAMA_EDGE = 8
# The demo's own deadline per back end, and the slack its start and end may take.
DEADLINE_S = 60
SLACK_S = 40

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
    return ok


# ----- PNG

def decode_png(path):
    """(width, height, rows of RGBA tuples) of an 8-bit RGBA or RGB PNG, not interlaced."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(f"{path} is not a PNG")
    pos, idat, header = 8, b"", None
    while pos + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace:
        raise ValueError(f"{path}: depth {depth}, colour type {colour}, interlace {interlace}")
    channels = 4 if colour == 6 else 3
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = previous[i]
            c = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        rows.append([tuple(line[x * channels:(x + 1) * channels]) + ((255,) if channels == 3 else ())
                     for x in range(width)])
        previous = line
    return width, height, colour, rows


def rgb(text):
    """(r, g, b) of "#RRGGBB" or "#AARRGGBB"."""
    value = text.lstrip("#")
    return tuple(int(value[i:i + 2], 16) for i in range(len(value) - 6, len(value), 2))


def alpha(text):
    value = text.lstrip("#")
    return int(value[:2], 16) / 255 if len(value) == 8 else 1.0


def near(pixel, colour, tolerance):
    return all(abs(p - c) <= tolerance for p, c in zip(pixel[:3], colour))


def over(top, a, bottom):
    return tuple(round(t * a + b * (1 - a)) for t, b in zip(top, bottom))


# ----- The demo's run

def run(demo, out, extra_env=None, timeout=None, options=()):
    env = dict(os.environ, **(extra_env or {}))
    started = time.monotonic()
    proc = subprocess.run([demo, *options, out], env=env, capture_output=True, text=True,
                          timeout=timeout)
    return proc, time.monotonic() - started


def check_brief(stdout, out, log):
    """The demo's standard output: per back end the map's path, time to ready and the labels it
    draws (on Metal as many as its log lists; on GL none, with the count placed), then the
    panorama's path and time to ready, then the city's path, time to ready and labels, then the
    log's path; nothing else."""
    expected = []
    for name in ("gl", "metal"):
        drawn = {}
        for run in (name, CITY_RUN + name):
            m = re.search(rf"^{run}: labels (\d+) ", log, re.M)
            labels = m[1] if m else r"\d+"
            drawn[run] = (rf"{labels} labels drawn" if name == "metal" else
                          re.escape("no labels drawn (GL draws none; ") + labels +
                          re.escape(" placed)"))
        expected += [re.escape(f"{name}: {os.path.join(out, f'map-{name}.png')}") +
                     rf" ready after \d+\.\d\d s, " + drawn[name],
                     re.escape(f"{name}: {os.path.join(out, f'panorama-{name}.png')}") +
                     r" ready after \d+\.\d\d s",
                     re.escape(f"{CITY_RUN}{name}: {os.path.join(out, f'city-{name}.png')}") +
                     rf" ready after \d+\.\d\d s, " + drawn[CITY_RUN + name]]
    expected.append(re.escape(f"log: {os.path.join(out, 'demo.log')}"))
    lines = stdout.splitlines()
    check(len(lines) == len(expected) and
          all(re.fullmatch(e, line) for e, line in zip(expected, lines)),
          f"the demo's output is not one line per picture and the log's path:\n{stdout}")


def parse(stdout):
    """Per back end: city, colours, widths, points and segments as the demo printed them."""
    backends = {}
    for line in stdout.splitlines():
        m = re.match(r"((?:city-)?(?:gl|metal)): (\w+) (.*)$", line)
        if not m:
            continue
        info = backends.setdefault(m[1], {"points": {}, "segments": []})
        kind, rest = m[2], m[3].split()
        if kind == "point":
            info["points"][rest[0]] = (float(rest[1]), float(rest[2]))
        elif kind == "segment":
            info["segments"].append((rest[0], tuple(float(v) for v in rest[1:5])))
        elif kind in ("colours", "widths"):
            info[kind] = dict(item.split("=") for item in rest)
        elif kind == "city":
            info["city"] = (rest[0], float(rest[1]), float(rest[2]), float(rest[4]))
        elif kind == "control":
            info.setdefault("controls", []).append(tuple(float(v) for v in rest[:4]))
        elif kind == "attribution":
            info["attribution"] = (tuple(float(v) for v in rest[:4]),
                                   m[3].split(None, 4)[4] if len(rest) > 4 else "")
        elif kind == "panorama" and rest[0] == "camera":
            info["panorama_camera"] = tuple(float(rest[i]) for i in (2, 4, 6))
        elif kind == "panorama" and rest[0] == "size":
            info["panorama_size"] = (int(float(rest[1])), int(float(rest[2])))
        elif kind == "panorama" and rest[0] == "overlay":
            info.setdefault("panorama_overlays", {})[rest[1]] = tuple(float(v) for v in rest[2:6])
        elif kind == "panorama":
            info["panorama"] = rest[0]
    return backends


def children_left(wait_s=10):
    """Processes re-parented to this script (a subreaper) once the demo exited, and still there
    after `wait_s`: a child in the middle of its exit (a sanitized one unmaps its shadow memory for
    seconds) is not yet a zombie, and is not one left behind."""
    me = os.getpid()
    deadline = time.monotonic() + wait_s
    while True:
        reap()
        left = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open(f"/proc/{entry}/stat") as f:
                    stat = f.read()
            except OSError:
                continue
            fields = stat[stat.rfind(")") + 2:].split()
            if int(fields[1]) == me and fields[0] != "Z":
                left.append(stat[:stat.rfind(")") + 1])
        if not left or time.monotonic() >= deadline:
            return left
        time.sleep(0.1)


def reap():
    try:
        while os.waitpid(-1, os.WNOHANG)[0] > 0:
            pass
    except ChildProcessError:
        pass


# ----- Checks

def sample(rows, point, dy=0):
    x, y = int(point[0]), int(point[1] + dy)
    return rows[y][x]


def clear_of_labels(point, segment, frames):
    """`point` when no label frame (its padding taken off) covers it, else the point of
    `segment` nearest to it that none covers: the map's names draw over the host's shapes."""
    def covered(p):
        return any(x + LABEL_PADDING <= p[0] <= x + w - LABEL_PADDING and
                   y + LABEL_PADDING <= p[1] <= y + h - LABEL_PADDING for x, y, w, h in frames)
    if not covered(point):
        return point
    x0, y0, x1, y1 = segment
    steps = 200
    along = sorted(((x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps)
                    for i in range(steps + 1)), key=lambda p: math.dist(p, point))
    return next((p for p in along if not covered(p)), point)


def check_picture(name, rows, info, style, frames=()):
    pts, colours = info["points"], info["colours"]
    polyline = next((s for kind, s in info["segments"] if kind == "polyline"), None)
    water, land, border = style["water"], style["land"], style["border"]
    fill = over(rgb(colours["polygon_fill"]), alpha(colours["polygon_fill"]), land)
    marker_h = int(info["widths"]["marker"].split("x")[1])
    cases = [
        ("the polygon's inside shows its fill over the land", pts["polygon_inside"], 0, fill),
        ("the polyline's colour at its midpoint or, under a name, the nearest point clear of "
         "names", clear_of_labels(pts["polyline_midpoint"], polyline, frames)
         if polyline else pts["polyline_midpoint"], 0, rgb(colours["polyline"])),
        ("the marker's image above its anchor", pts["marker_anchor"], -marker_h / 2,
         rgb(colours["marker"])),
        ("the advanced marker's image over the place it covers", pts["covering_marker"], 0,
         rgb(colours["covering_marker"])),
        ("the optional marker in the clear, placed by the labeler", pts["optional_clear"], 0,
         rgb(colours["optional_marker"])),
        ("water shows the style's water colour", pts["water"], 0, water),
        ("land shows the style's land colour", pts["land"], 0, land),
    ]
    for what, point, dy, colour in cases:
        pixel = sample(rows, point, dy)
        check(near(pixel, colour, 3), f"{name}: {what}: {pixel[:3]} at {point}, expected {colour}")
        check(not near(pixel, MAP_BACKGROUND, 0),
              f"{name}: {what}: the map's background colour at {point}")
    # The optional marker whose label the covering marker's label hides is not shown.
    hidden = sample(rows, pts["optional_covered"])
    check(not near(hidden, rgb(colours["optional_marker"]), 40),
          f"{name}: the optional marker under the covering marker's label is shown")
    # The map's own controls (tools/gen_kit_images.py draws them): the compass with its red
    # needle pointing north over a white face, and the logo's blue first ring.
    needle = sample(rows, pts["compass_pivot"], -10)
    check(near(needle, COMPASS_NEEDLE, 40),
          f"{name}: the compass needle's tip: {needle[:3]}, expected {COMPASS_NEEDLE}")
    face = sample(rows, (pts["compass_pivot"][0] + 12, pts["compass_pivot"][1]))
    check(near(face, (255, 255, 255), 3), f"{name}: the compass's face: {face[:3]}, not white")
    ring = sample(rows, pts["logo_ring"])
    check(near(ring, LOGO_RING, 40), f"{name}: the logo's ring: {ring[:3]}, expected {LOGO_RING}")
    # The border is dashed: some pixel near its vertex carries the stroke.
    bx, by = int(pts["border"][0]), int(pts["border"][1])
    found = any(near(rows[y][x], border, 3)
                for y in range(max(0, by - 12), min(SIDE, by + 13))
                for x in range(max(0, bx - 12), min(SIDE, bx + 13)))
    check(found, f"{name}: no pixel of the border's stroke {border} within 12 px of {pts['border']}")


def distance_to_segment(px, py, x0, y0, x1, y1):
    dx, dy = x1 - x0, y1 - y0
    length = dx * dx + dy * dy
    t = 0 if length == 0 else max(0, min(1, ((px - x0) * dx + (py - y0) * dy) / length))
    return math.hypot(px - (x0 + t * dx), py - (y0 + t * dy))


def stroke_segments(info, data_dir, style_widths):
    """(segment, half width, kind) of every stroke in view: the host's polyline and polygon
    outline (from the demo's projection) and the base map's borders and coastlines (from the
    sample data, placed with the demo's camera)."""
    sys.path.insert(0, os.path.join(os.path.dirname(data_dir), "tools", "mapserver"))
    import geometry  # the service's own projection and atlas
    strokes = []
    widths = info["widths"]
    for kind, segment in info["segments"]:
        half = float(widths["polyline" if kind == "polyline" else "polygon_stroke"]) / 2
        strokes.append((segment, half, kind))
    _, lat, lng, zoom = info["city"]
    cx, cy = geometry.project(lng, lat)
    scale = 256 * 2 ** zoom / 2 ** 30  # pixels per world unit at scale 1
    atlas = geometry.AtlasSet(data_dir).for_zoom(int(zoom))
    half_side = SIDE / 2 / scale
    view = (cx - half_side, cy - half_side, cx + half_side, cy + half_side)
    for kind, lines in (("border", atlas.borders), ("coastline", atlas.coastlines)):
        half = style_widths[kind] / 2
        for box, pieces in lines:
            if not geometry.overlaps(box, view):
                continue
            for piece in pieces:
                screen = [(SIDE / 2 + (x - cx) * scale, SIDE / 2 - (y - cy) * scale)
                          for x, y in piece]
                for a, b in zip(screen, screen[1:]):
                    strokes.append(((a[0], a[1], b[0], b[1]), half, kind))
    return strokes


def stroke_mask(strokes, margin):
    """Rows of booleans: true within `margin` px of a stroke's edge."""
    masked = [[False] * SIDE for _ in range(SIDE)]
    for (x0, y0, x1, y1), half, _ in strokes:
        reach = half + margin
        for y in range(max(0, int(min(y0, y1) - reach)), min(SIDE, int(max(y0, y1) + reach) + 1)):
            for x in range(max(0, int(min(x0, x1) - reach)),
                           min(SIDE, int(max(x0, x1) + reach) + 1)):
                if not masked[y][x] and \
                        distance_to_segment(x + 0.5, y + 0.5, x0, y0, x1, y1) <= reach:
                    masked[y][x] = True
    return masked


# The padding the labels entity provider adds around a placed label's frame: frames shrunk by
# it are the labels' own boxes, which placement keeps apart.
LABEL_PADDING = 8
# The demo's city, its country in view, and a pair of neighbours too close for both names at the
# demo's zoom.
CITY, NEIGHBOURS, COLLIDING = "Lisbon", ("Portugal",), ("Leiria", "Marinha Grande")
# The neighbour in view that the demo's advanced marker covers: the marker's collision label
# always shows and hides the name. The demo's other shapes stand where no place is named.
COVERED = "Faro"
# The demo's view names at least this many of the service's places (tools/mapserver places.tsv)
# on each back end: Lisbon's view at zoom 7 holds some fifty, most of them crowded around the
# city or the view's edges. Each name may take the side of its icon that has room, which names
# some thirty; with one side alone the view named 19.
MIN_NAMED_PLACES = 19
# Among them the largest places in view that have room for a name: a place of the view's zoom
# whose point lies this far inside the view and this far from the point of every larger place
# (about a name's length), the demo's covered place excepted. A larger place wins the room.
NAME_ROOM = 48
LARGEST_WITH_ROOM = 4

def read_labels(name, out, stdout):
    """The demo's list of what a screen reader reads on the map, or None."""
    path = os.path.join(out, f"labels-{name}.json")
    m = re.search(rf"^{name}: labels (\d+) (.*)$", stdout, re.M)
    if not check(m is not None and m[2] == path,
                 f"{name}: the demo did not print its label count and {path}"):
        return None
    try:
        with open(path) as f:
            labels = json.load(f)
    except (OSError, ValueError) as e:
        check(False, f"{name}: {path}: {e}")
        return None
    check(len(labels) == int(m[1]), f"{name}: printed {m[1]} labels, listed {len(labels)}")
    # The host's marker, polyline and polygon and the map itself are elements without a label.
    return [(item["label"], tuple(item["frame"])) for item in labels if item["label"]]


def places_in_view(info, data_dir):
    """(population, name, x, y) of the service's places that the demo's view shows at its zoom,
    largest first, with their points on screen."""
    sys.path.insert(0, os.path.join(os.path.dirname(data_dir), "tools", "mapserver"))
    import tiles  # the service's own place classes
    _, lat, lng, zoom = info["city"]

    def pixel(latitude, longitude):
        s = math.sin(math.radians(latitude))
        n = 256 * 2 ** zoom
        return ((longitude + 180) / 360 * n,
                (0.5 - math.log((1 + s) / (1 - s)) / (4 * math.pi)) * n)

    cx, cy = pixel(lat, lng)
    found = []
    with open(os.path.join(data_dir, "mapserver", "places.tsv"), encoding="utf-8") as f:
        for line in f:
            if line.startswith("#"):
                continue
            place, _, latitude, longitude, population, code = line.rstrip("\n").split("\t")
            latitude, longitude, population = float(latitude), float(longitude), int(population)
            kind = tiles.place_class(population, code)
            if kind is None or kind[0] > zoom or \
                    tiles.place_drop_reason(place, latitude, longitude):
                continue
            x, y = pixel(latitude, longitude)
            x, y = x - cx + SIDE / 2, y - cy + SIDE / 2
            if 0 <= x < SIDE and 0 <= y < SIDE:
                found.append((population, place, x, y))
    return sorted(found, reverse=True)


def check_named_places(name, labels, in_view):
    """At least MIN_NAMED_PLACES of the places in view are named, the largest with room among
    them."""
    names = {label for label, _ in labels}
    named = [place for _, place, _, _ in in_view if place in names]
    check(len(named) >= MIN_NAMED_PLACES, f"{name}: {len(named)} places named ({named}), fewer "
          f"than {MIN_NAMED_PLACES}")
    roomy = []
    for population, place, x, y in in_view:
        inside = NAME_ROOM <= x <= SIDE - NAME_ROOM and NAME_ROOM <= y <= SIDE - NAME_ROOM
        larger = [(ox, oy) for other, _, ox, oy in in_view if other > population]
        apart = all(math.hypot(x - ox, y - oy) >= NAME_ROOM for ox, oy in larger)
        if inside and apart and place != COVERED:
            roomy.append(place)
    largest = roomy[:LARGEST_WITH_ROOM]
    print(f"{name}: {len(named)} of {len(in_view)} places in view named; the largest with room: "
          f"{', '.join(largest)}")
    missing = [place for place in largest if place not in names]
    check(not missing, f"{name}: the largest places in view with room for a name are not named: "
          f"{missing} (named: {named})")


def check_labels(name, labels, info):
    names = [label for label, _ in labels]
    for wanted in (CITY,) + NEIGHBOURS:
        check(names.count(wanted) == 1, f"{name}: {wanted} listed {names.count(wanted)} times")
    check(COVERED not in names, f"{name}: {COVERED}, under the demo's advanced marker, is listed")
    for dot, image in HIDDEN_DOTS.items():
        check(image not in names, f"{name}: the required map dot {dot} ({image}) is listed")
    # The labeler placed the ordinary dots: each is listed once, its frame around its point.
    for dot, image in MAP_DOTS.items():
        frames = [frame for label, frame in labels if label == image]
        px, py = info["points"][dot]
        check(len(frames) == 1 and all(x <= px <= x + w and y <= py <= y + h
                                       for x, y, w, h in frames),
              f"{name}: the map dot {dot} ({image} at {px:.1f}, {py:.1f}) listed as {frames}")
    # The engine decides the pair by its own order alone (no dot is near): which one it chose
    # is shown here, and the back ends must agree on it (check_labels_agree).
    shown = [n for n in COLLIDING if n in names]
    if check(len(shown) == 1, f"{name}: of the colliding pair {COLLIDING} listed {shown}"):
        print(f"{name}: of the colliding pair {' and '.join(COLLIDING)} the engine placed "
              f"{shown[0]}")
    for label, (x, y, w, h) in labels:
        # A name at the view's edge may run past it, as it would on a map panned a little.
        check(w > 0 and h > 0 and x < SIDE and y < SIDE and x + w > 0 and y + h > 0,
              f"{name}: {label}'s frame {(x, y, w, h)} does not meet the view")
    check_labels_apart(name, labels, info.get("controls", ()))


# A label's frame is nearly its own box only when the label is one straight row: a name beside
# its icon, or along a straight road. Frames of other labels (a name above or below its icon, one
# along a bend) hold empty corners that another label may fill without touching it. A row's
# icon is up to 4 points shorter than its text, so another label may stand over the ends of the
# row's frame this far without touching it.
ROW_HEIGHT = 20
ROW_SLACK = 2


def check_labels_apart(name, labels, controls=()):
    """Placed labels keep apart, and clear of the map's controls: the own boxes (frames without
    their padding) of the labels of one row never overlap each other nor a control's frame."""
    boxes = []
    for label, (x, y, w, h) in labels:
        box = (x + LABEL_PADDING, y + LABEL_PADDING, x + w - LABEL_PADDING, y + h - LABEL_PADDING)
        if min(box[2] - box[0], box[3] - box[1]) <= ROW_HEIGHT:
            boxes.append((label, *box))

    def apart(a, b):
        wide, high = min(a[2], b[2]) - max(a[0], b[0]), min(a[3], b[3]) - max(a[1], b[1])
        return wide <= ROW_SLACK or high <= ROW_SLACK, f"{wide:.1f} x {high:.1f} points"

    for i, (a, *a_box) in enumerate(boxes):
        for b, *b_box in boxes[i + 1:]:
            ok, by = apart(a_box, b_box)
            check(ok, f"{name}: the labels {a} and {b} overlap by {by}")
        for x, y, w, h in controls:
            ok, by = apart(a_box, (x, y, x + w, y + h))
            check(ok, f"{name}: the label {a} lies {by} under a control at {(x, y, w, h)}")


def check_labels_agree(gl, metal):
    check(sorted(n for n, _ in gl) == sorted(n for n, _ in metal),
          f"GL and Metal list different labels: {sorted(n for n, _ in gl)} / "
          f"{sorted(n for n, _ in metal)}")
    frames = {}
    for label, frame in gl:
        frames.setdefault(label, []).append(frame)
    for label, frame in metal:
        if frames.get(label):
            other = frames[label].pop(0)
            check(all(abs(a - b) <= 1 for a, b in zip(frame, other)),
                  f"{label}: GL frame {other}, Metal frame {frame}: more than 1 point apart")


def check_colour_absent(name, rows, colour, what):
    """GL draws no placed labels: a colour of theirs, used nowhere else on the map, appears
    nowhere in its picture."""
    found = [(px, py) for py in range(SIDE) for px in range(SIDE)
             if near(rows[py][px], colour, 8)]
    check(not found, f"{name}: the {what} colour {colour} at {found[:5]}")


# The compass's face reaches this far around its pivot.
COMPASS_REACH = 24


def covers_of_controls(info):
    """Boxes (x0, y0, x1, y1) of the map's own controls that draw over its names: the compass
    and, where shown, the attribution."""
    cx, cy = info["points"]["compass_pivot"]
    boxes = [(cx - COMPASS_REACH, cy - COMPASS_REACH, cx + COMPASS_REACH, cy + COMPASS_REACH)]
    if "attribution" in info:
        (x, y, w, h), _ = info["attribution"]
        boxes.append((x, y, x + w, y + h))
    return boxes


def covers(info):
    """Boxes (x0, y0, x1, y1) of what draws over the map's names: the controls and the host's
    marker."""
    mx, my = info["points"]["marker_anchor"]
    mw, mh = (float(v) for v in info["widths"]["marker"].split("x"))
    return covers_of_controls(info) + [(mx - mw / 2, my - mh, mx + mw / 2, my)]


def inside_and_uncovered(frame, boxes):
    x, y, w, h = frame
    return x >= 0 and y >= 0 and x + w <= SIDE and y + h <= SIDE and not any(
        x < x1 and x0 < x + w and y < y1 and y0 < y + h for x0, y0, x1, y1 in boxes)


def check_colour_in_frames(name, rows, colour, tolerance, minimum, labels, places, what, boxes):
    """Metal draws the placed labels: each listed place's frame holds at least `minimum` pixels
    within `tolerance` of a colour of its label (text is antialiased, so near it)."""
    for label, (x, y, w, h) in labels:
        # Only whole names: one at the view's edge runs past it, and the controls and the
        # host's marker draw over what lies under them.
        if label not in places or not inside_and_uncovered((x, y, w, h), boxes):
            continue
        found = sum(1 for py in range(max(0, int(y)), min(SIDE, int(y + h)))
                    for px in range(max(0, int(x)), min(SIDE, int(x + w)))
                    if near(rows[py][px], colour, tolerance))
        check(found >= minimum, f"{name}: {label}'s frame holds {found} pixels of the {what} "
              f"colour")


def dot_frames(info):
    """A frame around each of the demo's map dots, whether listed or not."""
    return [(dot, (x - MAP_DOT_REACH, y - MAP_DOT_REACH, 2 * MAP_DOT_REACH, 2 * MAP_DOT_REACH))
            for dot, (x, y) in ((d, info["points"][d]) for d in MAP_DOTS)]


def check_dots(name, rows, info):
    """Metal draws each placed dot's image inside its frame; GL draws no placed icons; a dot
    that gives way is drawn by neither."""
    for dot in HIDDEN_DOTS:
        x, y = info["points"][dot]
        found = sum(1 for py in range(max(0, int(y - MAP_DOT_REACH)),
                                      min(SIDE, int(y + MAP_DOT_REACH)))
                    for px in range(max(0, int(x - MAP_DOT_REACH)),
                                    min(SIDE, int(x + MAP_DOT_REACH)))
                    if near(rows[py][px], MAP_DOT, 8))
        check(found == 0, f"{name}: {found} pixels of the map dot colour around {dot}, which "
              f"gives way to the city's label")
    for dot, (x, y, w, h) in dot_frames(info):
        found = sum(1 for py in range(max(0, int(y)), min(SIDE, int(y + h)))
                    for px in range(max(0, int(x)), min(SIDE, int(x + w)))
                    if near(rows[py][px], MAP_DOT, 8))
        if name == "gl":
            check(found == 0, f"{name}: {found} pixels of the map dot colour around {dot}")
        else:
            check(found >= MAP_DOT_MIN_PIXELS,
                  f"{name}: {dot}'s frame holds {found} pixels of the map dot colour")


def check_back_ends_agree(gl, metal, strokes, labels=()):
    """Within 2 per channel wherever no stroke lies within 3 px and no label is placed: the back
    ends draw strokes by different paths, and only Metal draws placed labels."""
    masked = stroke_mask(strokes, 3)
    for _, (x, y, w, h) in labels:
        for py in range(max(0, int(y)), min(SIDE, int(math.ceil(y + h)) + 1)):
            for px in range(max(0, int(x)), min(SIDE, int(math.ceil(x + w)) + 1)):
                masked[py][px] = True
    differing = [(x, y) for y in range(SIDE) for x in range(SIDE)
                 if not masked[y][x] and not near(gl[y][x], metal[y][x][:3], 2)]
    compared = sum(1 for row in masked for m in row if not m)
    check(not differing, f"GL and Metal differ by more than 2 at {len(differing)} of {compared} "
          f"pixels away from strokes, e.g. " +
          ", ".join(f"{p}: {gl[p[1]][p[0]][:3]} / {metal[p[1]][p[0]][:3]}" for p in differing[:5]))


def horizon_colour(bearing):
    """The sample's horizon band at a compass bearing."""
    r, g, b = colorsys.hsv_to_rgb(int(bearing % 360 // 30) / 12.0, 0.8, 0.9)
    return int(r * 255), int(g * 255), int(b * 255)


def horizon_bearings(heading, fov, width, height):
    """The compass bearing each column of a level pinhole camera sees on the horizon. The
    panorama camera's field of view spans the longer side of the view."""
    half = math.tan(math.radians(fov / 2))
    half_x = half if width > height else half * width / height
    return [(heading + math.degrees(math.atan((2 * (x + 0.5) / width - 1) * half_x))) % 360
            for x in range(width)]


def check_panorama(name, rows, info):
    """The sky across the view a tenth of the way down, and the horizon band left to right: each
    column shows the hue of the bearing a pinhole camera sees there, so that a mirrored or
    wrongly scaled view fails, not only a wrong heading."""
    width, height = info["panorama_size"]
    heading, pitch, fov = info["panorama_camera"]
    check(info.get("panorama") == PANORAMA_ID,
          f"{name}: the panorama shown is {info.get('panorama')}, not {PANORAMA_ID}")
    check(pitch == 0, f"{name}: the panorama camera's pitch is {pitch}, not level")
    low = [min(a, b) - 6 for a, b in zip(*PANORAMA_SKY)]
    high = [max(a, b) + 6 for a, b in zip(*PANORAMA_SKY)]
    # The left three quarters: the panorama's number stands in the sky straight ahead of it.
    not_sky = [(x, sky) for x in range(0, width * 3 // 4, 8)
               for sky in [rows[height // 10][x][:3]]
               if not (all(lo <= c <= hi for c, lo, hi in zip(sky, low, high)) and sky[2] > sky[0])]
    check(not not_sky, f"{name}: above the horizon {not_sky[:3]} is not the sample's sky")
    bearings = horizon_bearings(heading, fov, width, height)
    expected = [horizon_colour(b) for b in bearings]
    wrong, sectors = [], set()
    for x in range(width):
        # Columns within two pixels of a change of hue may take either side's colour.
        if expected[max(0, x - 2)] != expected[x] or expected[min(width - 1, x + 2)] != expected[x]:
            continue
        sectors.add(expected[x])
        pixel = rows[height // 2][x][:3]
        if not near(pixel, expected[x], 6):
            wrong.append((x, pixel, expected[x]))
    check(len(sectors) >= 3, f"{name}: the view spans {len(sectors)} hue sectors, too few to check")
    check(not wrong, f"{name}: the horizon differs from a level pinhole camera at heading "
          f"{heading} in {len(wrong)} columns, e.g. (column, seen, expected) {wrong[:3]}")


def panorama_model(info, data_dir):
    """The sample panorama as a pinhole camera at the demo's heading, pitch and field of view
    sees it: the colour of the full-size drawing (tools/gen_panorama_sample.py) that the ray
    through each pixel's centre meets, as rows of RGB."""
    sys.path.insert(0, os.path.join(os.path.dirname(data_dir), "tools"))
    import gen_panorama_sample as sample  # the drawing the service's tiles are cut from
    with open(os.path.join(data_dir, "mapserver", "panoramas.json"), encoding="utf-8") as f:
        pano = next(p for p in json.load(f)["panoramas"] if p["id"] == PANORAMA_ID)
    image_width, image_height = pano["width"], pano["height"]
    drawing = sample.draw(pano, image_width, image_height)
    width, height = info["panorama_size"]
    heading, pitch, fov = (math.radians(v) for v in info["panorama_camera"])
    # The field of view spans the longer side.
    half_x = math.tan(fov / 2) if width > height else math.tan(fov / 2) * width / height
    half_y = half_x * height / width
    forward = (math.sin(heading) * math.cos(pitch), math.cos(heading) * math.cos(pitch),
               math.sin(pitch))
    right = (math.cos(heading), -math.sin(heading), 0)
    up = (-math.sin(heading) * math.sin(pitch), -math.cos(heading) * math.sin(pitch),
          math.cos(pitch))
    rows = []
    for py in range(height):
        y = (1 - 2 * (py + 0.5) / height) * half_y
        row = []
        for px in range(width):
            x = (2 * (px + 0.5) / width - 1) * half_x
            east, north, upward = (f + x * r + y * u for f, r, u in zip(forward, right, up))
            bearing = math.degrees(math.atan2(east, north))
            zenith = math.degrees(math.atan2(math.hypot(east, north), upward))
            column = int(((bearing - pano["heading"]) / 360 + 0.5) % 1 * image_width)
            line = min(image_height - 1, int(zenith / 180 * image_height))
            row.append(tuple(drawing[line][3 * column:3 * column + 3]))
        rows.append(row)
    return rows


def overlay_mask(info, width, height):
    """True on the view's own controls (logo, copyright), a pixel wider each way."""
    mask = [[False] * width for _ in range(height)]
    for x, y, w, h in (info.get("panorama_overlays") or {}).values():
        for py in range(max(0, int(y) - 1), min(height, int(math.ceil(y + h)) + 1)):
            for px in range(max(0, int(x) - 1), min(width, int(math.ceil(x + w)) + 1)):
                mask[py][px] = True
    return mask


def check_panorama_model(name, rows, info, model):
    """Every pixel of the view but the controls shows what the pinhole model sees there, within
    6 per channel, away from the drawing's edges (where the tiles' filtering blends the two
    sides over a pixel or so: from the root tile it takes four, which fails). Nowhere, edges
    included, is a pixel left uncovered (the clear colour, black) or white where the drawing
    has no white."""
    width, height = info["panorama_size"]
    overlays = overlay_mask(info, width, height)
    check("logo" in (info.get("panorama_overlays") or {}) and
          "copyright" in (info.get("panorama_overlays") or {}),
          f"{name}: the demo printed no frames of the panorama's logo and copyright")
    near_edge = edge_mask((model,), width, height, 1)

    def white(p):
        return all(c >= 250 for c in p[:3])

    white_near = edge_mask(([[(255, 255, 255) if white(p) else (0, 0, 0) for p in row]
                             for row in model],), width, height, 2)
    wrong, uncovered, stray_white, compared = [], [], [], 0
    for y in range(height):
        for x in range(width):
            if overlays[y][x]:
                continue
            pixel, expected = rows[y][x], model[y][x]
            if max(pixel[:3]) <= 3:
                uncovered.append((x, y))
            if white(pixel) and not white(expected) and not white_near[y][x]:
                stray_white.append((x, y))
            if near_edge[y][x]:
                continue
            compared += 1
            if not near(pixel, expected, 6):
                wrong.append((x, y, pixel[:3], expected))
    check(compared > width * height * 3 // 4,
          f"{name}: only {compared} of {width * height} panorama pixels compared with the model")
    check(not uncovered, f"{name}: {len(uncovered)} panorama pixels left uncovered (black), "
          f"e.g. {uncovered[:5]}")
    check(not stray_white, f"{name}: {len(stray_white)} panorama pixels white where the sample "
          f"has no white, e.g. {stray_white[:5]}")
    check(not wrong, f"{name}: {len(wrong)} of {compared} panorama pixels differ from the pinhole "
          f"model of the sample, e.g. (x, y, seen, expected) {wrong[:3]}")


def edge_mask(pictures, width, height, margin):
    """True within `margin` pixels of a change of colour in any of the pictures."""
    edge = [[False] * width for _ in range(height)]
    for rows in pictures:
        for y in range(height):
            row, below = rows[y], rows[y + 1] if y + 1 < height else None
            for x in range(width):
                p = row[x]
                if (x + 1 < width and not near(p, row[x + 1][:3], PANORAMA_EDGE)) or \
                        (below is not None and not near(p, below[x][:3], PANORAMA_EDGE)):
                    edge[y][x] = True
    # Grown by the margin: first along rows, then along columns.
    grown = [[any(r[max(0, x - margin):x + margin + 2]) for x in range(width)] for r in edge]
    return [[any(grown[yy][x] for yy in range(max(0, y - margin), min(height, y + margin + 2)))
             for x in range(width)] for y in range(height)]


def check_panoramas_agree(gl, metal, width, height):
    """Within 2 per channel away from the edges of the drawing, where the back ends' filtering of
    the tiles may differ by a pixel."""
    masked = edge_mask((gl, metal), width, height, 2)
    differing = [(x, y) for y in range(height) for x in range(width)
                 if not masked[y][x] and not near(gl[y][x], metal[y][x][:3], 2)]
    compared = sum(1 for row in masked for m in row if not m)
    check(compared > width * height // 2,
          f"the panoramas have edges nearly everywhere ({compared} pixels left to compare)")
    check(not differing, f"GL and Metal panoramas differ by more than 2 at {len(differing)} of "
          f"{compared} pixels away from edges, e.g. " +
          ", ".join(f"{p}: {gl[p[1]][p[0]][:3]} / {metal[p[1]][p[0]][:3]}" for p in differing[:5]))


# How much more of the coastline one back end may paint solid than the other. Both fade a
# stroke's edges from the same mask, but GL widens thin lines by 1 point where Metal widens
# them by 0.75 at a 1.0667 times larger pixel size: GL's coastline is solid on about 1.2 times
# Metal's pixels. A stroke drawn without its faded edges is solid on about 1.8 times as many.
SOLID_COASTLINE_RATIO = 1.3


def check_coastline_coverage(gl, metal, strokes, style, labels=()):
    """The pixels under the coastlines painted solid in the coastline's colour: about as many
    on both back ends, away from the placed labels, which only Metal draws over them."""
    coast = [s for s in strokes if s[2] == "coastline" and s[1] > 0]
    if not check(coast, "no coastline in the demo's view"):
        return
    masked = stroke_mask(coast, 2)
    for _, (x, y, w, h) in labels:
        for py in range(max(0, int(y)), min(SIDE, int(math.ceil(y + h)) + 1)):
            for px in range(max(0, int(x)), min(SIDE, int(math.ceil(x + w)) + 1)):
                masked[py][px] = False
    counts = {name: sum(1 for y in range(SIDE) for x in range(SIDE)
                        if masked[y][x] and near(rows[y][x], style["coastline"], 2))
              for name, rows in (("gl", gl), ("metal", metal))}
    print(f"demo: solid coastline pixels gl {counts['gl']}, metal {counts['metal']}")
    larger, smaller = max(counts.values()), min(counts.values())
    check(smaller > 0 and larger <= smaller * SOLID_COASTLINE_RATIO,
          f"the coastline is solid on {counts['gl']} pixels on GL but {counts['metal']} on Metal")


def tiles_in_view(info):
    """(zoom, x, y) of the tiles of the camera's zoom that the 512 x 512 view touches."""
    _, lat, lng, zoom = info["city"]
    z = int(zoom)
    n = 2 ** z
    fx = (lng + 180) / 360 * n
    s = math.sin(math.radians(lat))
    fy = (0.5 - math.log((1 + s) / (1 - s)) / (4 * math.pi)) * n
    half = SIDE / 2 / 256
    return {(z, x % n, y) for x in range(math.floor(fx - half), math.floor(fx + half - 1e-9) + 1)
            for y in range(math.floor(fy - half), math.floor(fy + half - 1e-9) + 1)}


def check_log_and_cache(name, out, info):
    with open(os.path.join(out, f"requests-{name}.json")) as f:
        log = json.load(f)
    ids, tiles = set(), set()
    for entry in log:
        host = dict(entry.get("headers", [])).get("Host", "")
        check(host.startswith("127.0.0.1:"), f"{name}: a request to {host!r}: {entry.get('path')}")
        for part in entry.get("dash", []):
            ids.add(part.get("id"))
            if part.get("id") == MAP_TILES:
                for tile in part.get("message", {}).get("tileArray", []):
                    coords = tile.get("coords", tile)
                    tiles.add((coords.get("zoom"), coords.get("x"), coords.get("y")))
        # The kit fetches base tiles from the paint service unless the server's API parameters
        # turn that off; then they travel as DASH map-tile requests.
        for region in entry.get("paint", {}).get("regionArray", []):
            tile = region.get("tile", {})
            tiles.add((tile.get("zoom"), tile.get("x"), tile.get("y")))
    for wanted in (CLIENT_PARAMETERS, CLIENT_PROPERTIES):
        check(wanted in ids, f"{name}: no DASH request {wanted} in the service's log")
    needed = tiles_in_view(info)
    check(needed <= tiles, f"{name}: tiles the camera needs were not requested: "
          f"{sorted(needed - tiles)} (requested {sorted(tiles)[:12]})")
    caches = os.path.join(out, f"home-{name}", "Library", "Caches")
    stores = [os.path.join(caches, d, "KVTCacheStorage-Tiles", "Tiles.sqlite")
              for d in os.listdir(caches) if d.endswith(".KVTCacheStorage")]
    stores = [s for s in stores if os.path.exists(s)]
    if not check(stores, f"{name}: no \"Tiles\" store in {caches}"):
        return
    db = sqlite3.connect(f"file:{stores[0]}?mode=ro", uri=True)
    # Tiles of the paint service keep their bytes as protocol messages, DASH tiles as data.
    cached = {(z, x, y) for z, x, y in db.execute(
        "SELECT t.zoom, t.xCoord, t.yCoord FROM KVTCachedTile t "
        "LEFT JOIN KVTCachedTileBlob b ON b.tile = t.id "
        "LEFT JOIN KVTCachedTileProtoBlob p ON p.tile = t.id "
        "WHERE length(b.data) > 0 OR length(p.data) > 0")}
    db.close()
    check(needed <= cached, f"{name}: tiles the camera needs are not in the \"Tiles\" store: "
          f"{sorted(needed - cached)}")


# ----- The street map

# The city run of each back end prints its lines and names its files with this prefix.
CITY_RUN = "city-"
# The city's view names at least this many streets along their roads.
MIN_STREET_NAMES = 12
# A street's name lies along its road: its road's line crosses its box this close to the box's
# middle, beyond the half of its text's height.
STREET_NAME_REACH = 6
# A road class counts as drawn when this many pixels within STROKE_REACH of its lines show its
# fill colour (within ROAD_TOLERANCE: thin and dashed strokes are antialiased); a class counts
# as in view when this much of its length lies inside the view, away from the edges.
ROAD_PIXELS = 6
ROAD_TOLERANCE = 6
STROKE_REACH = 1.5
ROAD_IN_VIEW = 24
VIEW_INSET = 8
# The lake: water sampled on this grid, this far inside the water's outline.
WATER_GRID = 8
WATER_INSET = 6
MIN_WATER_SAMPLES = 100
# The areas' holes (a fountain's basin, a courtyard, an island) and what lies under the ground:
# sampled on this grid, this far inside their outlines; a hole of fewer samples is too small to
# tell. Most of a hole's samples show something other than its area's colour, and none of the
# ground above an underground area shows its colour.
AREA_GRID = 2
AREA_INSET = 2
MIN_HOLE_SAMPLES = 6
MIN_HOLES = 3
# The attribution's text draws dark on the map's light colours.
ATTRIBUTION_TEXT = "OpenStreetMap contributors"
ATTRIBUTION_MIN_PIXELS = 40
DARK = 300


class ScreenView:
    """The camera of a run as the service's world units to the view's points (x east, y
    south), and back."""

    def __init__(self, info):
        import geometry
        _, lat, lng, zoom = info["city"]
        self.cx, self.cy = geometry.project(lng, lat)
        self.scale = 256 * 2 ** zoom / 2 ** 30
        self.zoom = zoom
        half = SIDE / 2 / self.scale
        self.rect = (self.cx - half, self.cy - half, self.cx + half, self.cy + half)

    def point(self, p):
        return SIDE / 2 + (p[0] - self.cx) * self.scale, SIDE / 2 - (p[1] - self.cy) * self.scale

    def line(self, points):
        return [self.point(p) for p in points]


def inside_view(p, inset=0):
    return inset <= p[0] < SIDE - inset and inset <= p[1] < SIDE - inset


def visible_length(line):
    """Length of a screen line inside the view, away from its edges."""
    total = 0.0
    for a, b in zip(line, line[1:]):
        steps = max(1, int(math.dist(a, b)))
        inside = sum(1 for i in range(steps)
                     if inside_view((a[0] + (b[0] - a[0]) * (i + 0.5) / steps,
                                     a[1] + (b[1] - a[1]) * (i + 0.5) / steps), VIEW_INSET))
        total += math.dist(a, b) * inside / steps
    return total


def in_frames(x, y, frames):
    return any(fx <= x <= fx + fw and fy <= y <= fy + fh for fx, fy, fw, fh in frames)


def style_colour_at(style, zoom):
    """The fill (last stroke) colour of a line style at the key zoom at or below `zoom`."""
    key = [k for k in style["keyZooms"] if k["zoom"] <= zoom][-1]
    return key["lineStyle"]["strokeStyleArray"][-1]["colorArgb"]


def check_city_roads(name, rows, view, streets, styles, frames):
    """Every road class in view shows its fill colour along its lines."""
    import street_map
    by_class = {}
    for tags, kind, lines in streets.world_features("road", view.rect):
        cls = tags.get("class")
        if kind != 2 or cls not in street_map.ROAD_CLASSES or tags.get("structure") == "tunnel":
            continue
        for line in lines:
            by_class.setdefault(cls, []).append(view.line(line))
    in_view = []
    for cls, lines in sorted(by_class.items()):
        if sum(visible_length(line) for line in lines) < ROAD_IN_VIEW:
            continue
        in_view.append(cls)
        colour = rgb(style_colour_at(styles[street_map.ROAD_CLASSES[cls][0]], view.zoom))
        found = 0
        for line in lines:
            for (x0, y0), (x1, y1) in zip(line, line[1:]):
                for y in range(max(0, int(min(y0, y1) - 2)), min(SIDE, int(max(y0, y1) + 3))):
                    for x in range(max(0, int(min(x0, x1) - 2)), min(SIDE, int(max(x0, x1) + 3))):
                        if distance_to_segment(x + 0.5, y + 0.5, x0, y0, x1, y1) <= \
                                STROKE_REACH and not in_frames(x, y, frames) and \
                                near(rows[y][x], colour, ROAD_TOLERANCE):
                            found += 1
        check(found >= ROAD_PIXELS, f"{name}: the {cls} roads in view show {found} pixels of "
              f"their colour {colour}")
    print(f"{name}: road classes in view: {', '.join(in_view)}")
    check(len(in_view) >= 5, f"{name}: only the road classes {in_view} are in the city's view")


def check_city_water(name, rows, view, streets, style, frames):
    """The lake, the largest water in view, shows the water's colour away from its shore, the
    roads and ferries over it, the labels and the controls."""
    import geometry
    polygons = [[view.line(ring) for ring in rings]
                for _, kind, shapes in streets.world_features("water", view.rect) if kind == 3
                for rings in shapes]
    if not check(polygons, f"{name}: no water in the city's view"):
        return
    lake = max(polygons, key=lambda rings: abs(geometry.signed_area(rings[0])))
    edges = [(a, b) for ring in lake for a, b in zip(ring, ring[1:] + ring[:1])]
    crossings = stroke_mask([((*a, *b), 0, "road")
                             for _, kind, lines in streets.world_features("road", view.rect)
                             if kind == 2 for line in lines
                             for a, b in zip(view.line(line), view.line(line)[1:])], WATER_INSET)
    samples = wrong = 0
    for y in range(WATER_GRID // 2, SIDE, WATER_GRID):
        for x in range(WATER_GRID // 2, SIDE, WATER_GRID):
            if in_frames(x, y, frames) or crossings[y][x] or \
                    not geometry.point_in_rings((x, y), lake) or \
                    any(distance_to_segment(x, y, *a, *b) < WATER_INSET for a, b in edges):
                continue
            samples += 1
            wrong += not near(rows[y][x], style["water"], 3)
    print(f"{name}: {samples} points of the lake sampled")
    check(samples >= MIN_WATER_SAMPLES, f"{name}: only {samples} points of the lake in the view")
    check(wrong == 0, f"{name}: {wrong} of {samples} points of the lake are not the water's "
          f"colour {style['water']}")


def check_city_areas(name, rows, view, streets, styles, frames):
    """Areas as the data draws them: the holes of a polygon show what lies in them, not the
    polygon's colour, and an area under the ground (a car park under a park) does not show on
    the ground above it."""
    import geometry
    import street_map
    areas = []  # (style, rings on screen, below the ground)
    for layer in ("landuse", "landcover", "landuse_overlay", "water", "aeroway", "road"):
        for tags, kind, shapes in streets.world_features(layer, view.rect):
            drawn = street_map.area_style(layer, tags) if kind == 3 else None
            if drawn:
                areas += [(drawn[0], [view.line(ring) for ring in rings],
                           street_map.below_ground(tags)) for rings in shapes]

    def samples(rings, shown_by):
        """Pixels inside the rings (even-odd), away from their edges and the labels, outside
        every area of the style `shown_by` that lies on the ground."""
        xs = [p[0] for ring in rings for p in ring]
        ys = [p[1] for ring in rings for p in ring]
        edges = [(a, b) for ring in rings for a, b in zip(ring, ring[1:] + ring[:1])]
        for y in range(max(VIEW_INSET, int(min(ys))), min(SIDE - VIEW_INSET, int(max(ys)) + 1),
                       AREA_GRID):
            for x in range(max(VIEW_INSET, int(min(xs))),
                           min(SIDE - VIEW_INSET, int(max(xs)) + 1), AREA_GRID):
                p = (x + 0.5, y + 0.5)
                if in_frames(x, y, frames) or not geometry.point_in_rings(p, rings) or \
                        any(distance_to_segment(*p, *a, *b) < AREA_INSET for a, b in edges) or \
                        any(style == shown_by and not below and
                            geometry.point_in_rings(p, other)
                            for style, other, below in areas if other is not rings):
                    continue
                yield rows[y][x]

    holes = 0
    for style, rings, below in areas:
        colour = rgb(styles[style]["keyZooms"][0]["areaStyle"]["fillColorArgb"])
        if below:
            shown = sum(near(pixel, colour, 3) for pixel in samples(rings, style))
            check(shown == 0, f"{name}: {shown} points over an underground {style} area show "
                  f"its colour {colour}")
            continue
        for hole in rings[1:]:
            inside = [near(pixel, colour, 3) for pixel in samples([hole], style)]
            if len(inside) < MIN_HOLE_SAMPLES:
                continue
            holes += 1
            check(2 * sum(inside) < len(inside), f"{name}: a hole of a {style} area round "
                  f"{tuple(round(v) for v in hole[0])} shows the area's colour {colour} at "
                  f"{sum(inside)} of its {len(inside)} points")
    print(f"{name}: {holes} holes of areas sampled")
    check(holes >= MIN_HOLES, f"{name}: only {holes} holes of areas in the city's view")


def extended(line, length):
    """The segments of a screen line, its first and last drawn out by `length`."""
    segments = list(zip(line, line[1:]))
    if not segments:
        return segments

    def out(a, b):
        d = math.dist(a, b)
        return a if d == 0 else (b[0] + (b[0] - a[0]) / d * length,
                                 b[1] + (b[1] - a[1]) / d * length)

    first, last = segments[0], segments[-1]
    return [(out(first[1], first[0]), first[0])] + segments + [(last[1], out(last[0], last[1]))]


def box_gap(a, b):
    """The room between two boxes (x0, y0, x1, y1): 0 where they meet."""
    dx = max(0, b[0] - a[2], a[0] - b[2])
    dy = max(0, b[1] - a[3], a[1] - b[3])
    return math.hypot(dx, dy)


def check_city_names(name, labels, view, streets, controls):
    """At least MIN_STREET_NAMES street names placed along their roads, none overlapping, and
    each name once in a stretch of road a reader takes in: the same name's labels keep the
    service's NAME_GAP apart."""
    roads = {}
    for tags, kind, lines in streets.world_features("road_label", view.rect):
        if kind == 2 and tags.get("name"):
            roads.setdefault(tags["name"], []).extend(view.line(line) for line in lines)
    placed = [(label, frame) for label, frame in labels if label in roads]
    along = []
    import geometry
    for label, (x, y, w, h) in placed:
        # The name's own box (its frame without the padding) holds a stretch of its road's line
        # around the box's middle. The service joins the data's pieces of a road across the
        # short gaps the data leaves between them, where a name may stand: each line counts
        # with its ends drawn out by the name's length.
        box = (x + LABEL_PADDING, y + LABEL_PADDING, x + w - LABEL_PADDING, y + h - LABEL_PADDING)
        middle = ((box[0] + box[2]) / 2, (box[1] + box[3]) / 2)
        reach = min((distance_to_segment(*middle, *a, *b)
                     for line in roads[label] for a, b in extended(line, max(w, h))
                     if a != b and geometry.clip_polyline([a, b], box)), default=math.inf)
        if check(reach <= STREET_NAME_REACH + min(box[2] - box[0], box[3] - box[1]) / 2,
                 f"{name}: {label}'s name lies {reach:.1f} points from its road"):
            along.append(label)
    print(f"{name}: {len(along)} street names along their roads: {', '.join(sorted(along))}")
    import street_map
    boxes = [(label, (x + LABEL_PADDING, y + LABEL_PADDING, x + w - LABEL_PADDING,
                      y + h - LABEL_PADDING)) for label, (x, y, w, h) in placed]
    for i, (a, box_a) in enumerate(boxes):
        for b, box_b in boxes[i + 1:]:
            if a == b:
                gap = box_gap(box_a, box_b)
                check(gap >= street_map.NAME_GAP, f"{name}: {a} twice, {gap:.0f} points apart")
    check(len(along) >= MIN_STREET_NAMES, f"{name}: {len(along)} street names placed, fewer "
          f"than {MIN_STREET_NAMES}")
    check_labels_apart(name, labels, controls)
    return [frame for label, frame in placed]


def check_attribution(name, rows, info):
    """The map credits its data, in dark text the picture shows."""
    if not check("attribution" in info, f"{name}: the map shows no attribution"):
        return
    (x, y, w, h), text = info["attribution"]
    check(ATTRIBUTION_TEXT in text, f"{name}: the attribution reads {text!r}, without "
          f"{ATTRIBUTION_TEXT!r}")
    # The kit writes each sign with its year; a sign without one came twice, once from the data.
    check(not re.search(r"©(?!\d{4})", text),
          f"{name}: the attribution has a copyright sign without a year: {text!r}")
    dark = sum(1 for py in range(max(0, int(y)), min(SIDE, int(y + h)))
               for px in range(max(0, int(x)), min(SIDE, int(x + w)))
               if sum(rows[py][px][:3]) < DARK)
    check(dark >= ATTRIBUTION_MIN_PIXELS, f"{name}: the attribution's frame holds {dark} pixels "
          f"of text")


# The street names' letters stand clear of the map's lines: every pixel next to their ink (a
# pixel of at least INK_SHARE of the text's colour over its halo's) is a blend of the two, within
# HALO_TOLERANCE; a line drawn over the letters, or one the halo does not part from them, shows
# its own colour there. A name is judged when this much of its ink lies in its box, and may have
# a few such pixels where its halo's antialiased edge meets a line's.
INK_SHARE = 0.65
HALO_TOLERANCE = 12
MIN_INK = 10
MAX_CROSSED = 20
# An OCR engine reads the city picture as a map reader would, the picture three times enlarged
# in grey: at least this many of the street names placed in it, read whole.
OCR_SCALE = 3
MIN_NAMES_READ = 5


def blend_fit(pixel, text, halo):
    """(share of the halo, distance in colour) of a pixel to the blends of text over halo."""
    d = [h - t for t, h in zip(text, halo)]
    c = [p - t for p, t in zip(pixel[:3], text)]
    share = max(0.0, min(1.0, sum(a * b for a, b in zip(c, d)) / sum(a * a for a in d)))
    return share, math.dist(pixel[:3], [t + share * dd for t, dd in zip(text, d)])


def check_letters_clear(name, rows, frames, styles):
    import street_map
    pairs = []
    for s in (street_map.ROAD_LABEL_STYLE, street_map.MAJOR_ROAD_LABEL_STYLE):
        label_style = styles[s]["keyZooms"][0]["labelStyle"]
        pairs.append((rgb(label_style["textColor"]), rgb(label_style["textOutlineColor"])))
    judged = 0
    for label, (x, y, w, h) in frames:
        x0, y0 = int(x + LABEL_PADDING), int(y + LABEL_PADDING)
        x1, y1 = int(x + w - LABEL_PADDING), int(y + h - LABEL_PADDING)
        best = None
        for text, halo in pairs:
            ink = [(px, py) for py in range(max(1, y0), min(SIDE - 1, y1))
                   for px in range(max(1, x0), min(SIDE - 1, x1))
                   if blend_fit(rows[py][px], text, halo)[0] <= 1 - INK_SHARE and
                   blend_fit(rows[py][px], text, halo)[1] <= HALO_TOLERANCE]
            crossed = {(px + dx, py + dy) for px, py in ink for dy in (-1, 0, 1) for dx in (-1, 0, 1)
                       if blend_fit(rows[py + dy][px + dx], text, halo)[1] > HALO_TOLERANCE}
            if best is None or len(ink) > best[0]:
                best = (len(ink), crossed)
        if best[0] < MIN_INK:
            continue
        judged += 1
        check(len(best[1]) <= MAX_CROSSED, f"{name}: a line crosses the letters of {label} "
              f"{(x, y, w, h)}: {len(best[1])} pixels beside them are neither text nor halo, "
              f"e.g. {sorted(best[1])[:3]}")
    print(f"{name}: {judged} street names' letters judged clear of the lines")
    check(2 * judged >= MIN_STREET_NAMES, f"{name}: only {judged} street names show their "
          f"letters whole")


def check_names_read(name, path, names, out):
    """The OCR engine (tesseract, one thread: the same picture reads the same) reads at least
    MIN_NAMES_READ of the street names in the picture, each whole (letters and digits, any
    case): the picture as it is, and turned a quarter clockwise, as a reader turns a map to read
    the names up its north-south streets (all of which read up the screen)."""
    _, _, _, rows = decode_png(path)
    grey = [[(299 * r + 587 * g + 114 * b) // 1000 for r, g, b, _ in row] for row in rows]
    turned = [[grey[SIDE - 1 - x][y] for x in range(SIDE)] for y in range(SIDE)]

    def stretched(line):
        """A row enlarged OCR_SCALE times, by linear interpolation between pixel centres."""
        out_row = []
        for x in range(SIDE * OCR_SCALE):
            at = min(max((x + 0.5) / OCR_SCALE - 0.5, 0), SIDE - 1)
            i = min(int(at), SIDE - 2)
            f = at - i
            out_row.append(line[i] * (1 - f) + line[i + 1] * f)
        return out_row

    def letters(text):
        return re.sub(r"[^0-9a-z]", "", text.lower())

    seen, said = [], []
    for way, picture_rows in (("", grey), ("-turned", turned)):
        wide = [stretched(line) for line in picture_rows]
        data = bytearray()
        for y in range(SIDE * OCR_SCALE):
            at = min(max((y + 0.5) / OCR_SCALE - 0.5, 0), SIDE - 1)
            i = min(int(at), SIDE - 2)
            f = at - i
            data += bytes(int(a * (1 - f) + b * f + 0.5) for a, b in zip(wide[i], wide[i + 1]))
        picture = os.path.join(out, f"{name}-ocr{way}.pgm")
        with open(picture, "wb") as f:
            f.write(b"P5 %d %d 255\n" % (SIDE * OCR_SCALE, SIDE * OCR_SCALE) + bytes(data))
        proc = subprocess.run(["tesseract", picture, "-", "--psm", "11"], capture_output=True,
                              text=True, env=dict(os.environ, OMP_THREAD_LIMIT="1"))
        if not check(proc.returncode == 0, f"{name}: tesseract failed ({proc.returncode}): "
                     f"{proc.stderr}"):
            return
        seen += [letters(line) for line in proc.stdout.splitlines()]
        said.append(proc.stdout)

    seen = "|".join(seen)
    read = sorted({n for n in names if letters(n) and letters(n) in seen})
    print(f"{name}: the OCR engine reads {len(read)} street names: {', '.join(read)}")
    check(len(read) >= MIN_NAMES_READ, f"{name}: the OCR engine reads {len(read)} street names "
          f"({read}), fewer than {MIN_NAMES_READ}; it read:\n" + "\n--- turned ---\n".join(said))


def check_city(name, out, info, data_dir, styles, style, log):
    """The street map of a city: its picture, its labels, the service's log and tile cache."""
    sys.path.insert(0, os.path.join(os.path.dirname(data_dir), "tools", "mapserver"))
    import street_map  # the service's own cities
    path = os.path.join(out, f"city-{name}.png")
    width, height, colour, rows = decode_png(path)
    run = CITY_RUN + name
    if not check((width, height, colour) == (SIDE, SIDE, 6),
                 f"{path}: {width} x {height}, colour type {colour}, not 512 x 512 RGBA"):
        return
    if not check(info and "city" in info, f"the demo printed nothing of {run}'s map"):
        return
    view = ScreenView(info)
    streets = street_map.StreetMap(data_dir)
    labels = read_labels(run, out, log)
    frames = [frame for _, frame in labels or ()]
    check_city_roads(run, rows, view, streets, styles, frames)
    controls = [(x0, y0, x1 - x0, y1 - y0) for x0, y0, x1, y1 in covers_of_controls(info)]
    check_city_water(run, rows, view, streets, style, frames + controls)
    # The holes of areas are small (a fountain's basin, a courtyard): they are sampled up to
    # the labels' own boxes, not their padded frames.
    own = [(x + LABEL_PADDING, y + LABEL_PADDING, w - 2 * LABEL_PADDING, h - 2 * LABEL_PADDING)
           for x, y, w, h in frames]
    check_city_areas(run, rows, view, streets, styles, own + controls)
    check_attribution(run, rows, info)
    check_log_and_cache(run, out, info)
    if labels is None:
        return
    names = check_city_names(run, labels, view, streets, info.get("controls", ()))
    if name == "metal":
        named = [(label, frame) for label, frame in labels if frame in names and
                 inside_and_uncovered(frame, covers_of_controls(info))]
        check_letters_clear(run, rows, named, styles)
        check_names_read(run, path, {label for label, _ in named}, out)
    text = [rgb(styles[s]["keyZooms"][0]["labelStyle"]["textColor"])
            for s in (street_map.ROAD_LABEL_STYLE, street_map.MAJOR_ROAD_LABEL_STYLE)]
    whole = [f for f in names if inside_and_uncovered(f, covers_of_controls(info))]
    for x, y, w, h in whole:
        found = sum(1 for py in range(max(0, int(y)), min(SIDE, int(y + h)))
                    for px in range(max(0, int(x)), min(SIDE, int(x + w)))
                    if any(near(rows[py][px], c, 48 if name == "metal" else 8) for c in text))
        if name == "metal":
            check(found >= 5, f"{run}: a street name's frame {(x, y, w, h)} holds {found} "
                  f"pixels of the road names' text")
        else:
            check(found == 0, f"{run}: GL draws no labels, yet a street name's frame "
                  f"{(x, y, w, h)} holds {found} pixels of their text")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--demo", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--data", required=True)
    args = parser.parse_args()
    # Orphans of the demo come to this script, so that a stray process is seen.
    PR_SET_CHILD_SUBREAPER = 36
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)

    with open(os.path.join(args.data, "mapserver", "style.json")) as f:
        styles = {s["name"]: s for s in json.load(f)["styles"]}
    style = {"water": rgb(styles["water"]["keyZooms"][0]["areaStyle"]["fillColorArgb"]),
             "land": rgb(styles["land"]["keyZooms"][0]["areaStyle"]["fillColorArgb"]),
             "border": rgb(styles["border"]["keyZooms"][0]["lineStyle"]["strokeStyleArray"][0]
                           ["colorArgb"]),
             "coastline": rgb(styles["coastline"]["keyZooms"][0]["lineStyle"]
                              ["strokeStyleArray"][0]["colorArgb"])}
    with open(os.path.join(args.data, "mapserver", "places.json")) as f:
        places = {p["name"]: (p["latitude"], p["longitude"]) for p in json.load(f)["places"]}
    in_view = None

    out = os.path.abspath(args.out)
    proc, _ = run(args.demo, out, timeout=2 * (DEADLINE_S + SLACK_S))
    left = children_left()
    check(not left, f"the demo left processes behind: {left}")
    if not check(proc.returncode == 0, f"the demo failed ({proc.returncode}):\n{proc.stderr}"):
        return report()
    # A normal start is quiet: the kit's children write nothing on standard error.
    check(proc.stderr == "", f"the demo wrote on standard error:\n{proc.stderr}")
    with open(os.path.join(out, "demo.log")) as f:
        log = f.read()
    check_brief(proc.stdout, out, log)
    backends = parse(log)
    pictures = {}
    labels = {}
    text_colour = rgb(styles["city_label"]["keyZooms"][0]["labelStyle"]["textColor"])
    for name in ("gl", "metal"):
        path = os.path.join(out, f"map-{name}.png")
        check(f"{name}: {path}" in proc.stdout, f"the demo did not print the path {path}")
        width, height, colour, rows = decode_png(path)
        if not check((width, height, colour) == (SIDE, SIDE, 6),
                     f"{path}: {width} x {height}, colour type {colour}, not 512 x 512 RGBA"):
            continue
        info = backends.get(name)
        if not check(info and "city" in info, f"the demo printed nothing of {name}'s map"):
            continue
        city = info["city"]
        check(places.get(city[0]) == (city[1], city[2]) and city[3] == int(city[3]) and
              0 <= city[3] <= 8, f"{name}: {city} is not a place of places.json at a whole "
              f"zoom of the sample data")
        pictures[name] = rows
        labels[name] = read_labels(name, out, log)
        check_picture(name, rows, info, style, [f for _, f in labels[name] or ()])
        check_log_and_cache(name, out, info)
        check_dots(name, rows, info)
        if in_view is None:
            in_view = places_in_view(info, os.path.abspath(args.data))
        if labels[name] is not None:
            check_labels(name, labels[name], info)
            check_named_places(name, labels[name], in_view)
        if name == "gl":
            check_colour_absent(name, rows, text_colour, "label text")
            check_colour_absent(name, rows, CITY_ICON, "city icon")
        elif labels[name] is not None:
            named = {place for _, place, _, _ in in_view}
            boxes = covers(info)
            check_colour_in_frames(name, rows, text_colour, 48, 5, labels[name], named,
                                   "label text", boxes)
            # The icon is drawn at its own size, its inside untouched by antialiasing.
            check_colour_in_frames(name, rows, CITY_ICON, 8, CITY_ICON_MIN_PIXELS, labels[name],
                                   named, "city icon", boxes)
    for name in ("gl", "metal"):
        check_city(name, out, backends.get(CITY_RUN + name), os.path.abspath(args.data), styles,
                   style, log)
    if len(pictures) == 2:
        widths = {s: max(k["lineStyle"]["strokeStyleArray"][0]["width"]
                         for k in styles[s]["keyZooms"]) for s in ("border", "coastline")}
        strokes = stroke_segments(backends["gl"], os.path.abspath(args.data), widths)
        listed = [item for name in ("gl", "metal") for item in labels.get(name) or ()]
        listed += dot_frames(backends["metal"])
        if labels.get("gl") is not None and labels.get("metal") is not None:
            check_labels_agree(labels["gl"], labels["metal"])
        check_back_ends_agree(pictures["gl"], pictures["metal"], strokes, listed)
        check_coastline_coverage(pictures["gl"], pictures["metal"], strokes, style, listed)

    panoramas = {}
    model = None
    for name in ("gl", "metal"):
        info = backends.get(name) or {}
        path = os.path.join(out, f"panorama-{name}.png")
        if not check("panorama_size" in info and "panorama_camera" in info and
                     os.path.exists(path), f"the demo showed no panorama with {name}"):
            continue
        width, height, colour, rows = decode_png(path)
        if not check((width, height, colour) == (*info["panorama_size"], 6),
                     f"{path}: {width} x {height}, colour type {colour}, not "
                     f"{info['panorama_size']} RGBA"):
            continue
        panoramas[name] = rows
        check_panorama(name, rows, info)
        if model is None:
            model = panorama_model(info, os.path.abspath(args.data))
        check_panorama_model(name, rows, info, model)
    if len(panoramas) == 2:
        check_panoramas_agree(panoramas["gl"], panoramas["metal"], *backends["gl"]["panorama_size"])

    # The service gone before the map is made: a reason naming it, within the deadline; told
    # to be verbose, the demo shows what its log holds, the service's address among it.
    stopped, seconds = run(args.demo, os.path.join(out, "stopped"),
                           {"KVT_DEMO_STOP_SERVICE_FIRST": "1"}, timeout=DEADLINE_S + 2 * SLACK_S,
                           options=["--verbose"])
    left = children_left()
    check(stopped.returncode != 0, "the demo succeeded with the service stopped")
    check(seconds <= DEADLINE_S + SLACK_S, f"the demo took {seconds:.0f} s to give up")
    check("unreachable" in stopped.stderr,
          f"the demo did not name the unreachable service:\n{stopped.stderr}")
    check(not left, f"the failed demo left processes behind: {left}")
    check(re.search(r"^service: \S+", stopped.stdout, re.M),
          f"the verbose demo did not show its log:\n{stopped.stdout}")
    return report()


def report():
    for failure in failures:
        print("FAILED:", failure)
    if not failures:
        print("demo: pictures, service log, tile cache and failure behaviour as expected")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
