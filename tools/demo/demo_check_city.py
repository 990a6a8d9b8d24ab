"""The checks of the demo's street map of a city: roads, water, areas and their holes, street
names along their roads, their letters and halos, the attribution, and an OCR read of the names."""

import math
import os
import re
import subprocess
import sys

from demo_check_common import SIDE, check, decode_png, near, rgb
from demo_check_map import (LABEL_PADDING, check_labels_apart, check_log_and_cache,
                            covers_of_controls, distance_to_segment, inside_and_uncovered,
                            read_labels, stroke_mask)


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
