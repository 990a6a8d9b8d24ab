"""The checks of the demo's country map: its picture, the labels a screen reader lists, the map
dots, the back ends' agreement, the coastline, the request log and the tile cache."""

import json
import math
import os
import re
import sqlite3
import sys

from demo_check_common import (CLIENT_PARAMETERS, CLIENT_PROPERTIES, COMPASS_NEEDLE, HIDDEN_DOTS,
                               LOGO_RING, MAP_BACKGROUND, MAP_DOT, MAP_DOTS, MAP_DOT_MIN_PIXELS,
                               MAP_DOT_REACH, MAP_TILES, SIDE, alpha, check, near, over, rgb)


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


# The engine keeps a label on the side of its icon it took in the pass before, so the side a
# name takes follows the order its tiles came in, and two runs on a loaded machine do not share
# that order. A back end that laid out or measured labels otherwise would move most of them: the
# frames agree within a point but for at most a tenth of the labels (one at least), and each of
# those stands over its icon on both (the two frames overlap by an icon's side).
MOVED_LABELS_SHARE = 0.1
ICON_SIDE = 6


def check_labels_agree(gl, metal):
    check(sorted(n for n, _ in gl) == sorted(n for n, _ in metal),
          f"GL and Metal list different labels: {sorted(n for n, _ in gl)} / "
          f"{sorted(n for n, _ in metal)}")
    frames = {}
    for label, frame in gl:
        frames.setdefault(label, []).append(frame)
    moved = []
    for label, frame in metal:
        if frames.get(label):
            other = frames[label].pop(0)
            if not all(abs(a - b) <= 1 for a, b in zip(frame, other)):
                moved.append((label, other, frame))
    most = max(1, int(MOVED_LABELS_SHARE * len(metal)))
    check(len(moved) <= most,
          f"{len(moved)} of {len(metal)} labels more than 1 point apart on GL and Metal (at most "
          f"{most}): " + "; ".join(f"{label}: GL frame {a}, Metal frame {b}"
                                   for label, a, b in moved))
    for label, (ax, ay, aw, ah), (bx, by, bw, bh) in moved:
        wide = min(ax + aw, bx + bw) - max(ax, bx)
        high = min(ay + ah, by + bh) - max(ay, by)
        check(wide >= ICON_SIDE and high >= ICON_SIDE,
              f"{label}: GL frame {(ax, ay, aw, ah)}, Metal frame {(bx, by, bw, bh)}: another "
              f"side of its icon would overlap by {ICON_SIDE} points at least")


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
