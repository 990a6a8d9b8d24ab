"""Names along the street map's lines: the data's pieces of one name joined end to end (across
every tile edge of the data), and each street zoom's NamePlan, which sets a name on stretches of
its joined lines far enough apart that a reader sees it once in a view's stretch of road, each
stretch whole in the one tile that holds its middle (street_map.StreetMap asks it per tile).
"""

import collections
import json
import math
import os

import geometry

ROAD_LABEL_STYLE = "road_label"
MAJOR_ROAD_LABEL_STYLE = "road_label_major"
MAJOR_ROADS = {"motorway", "trunk", "primary", "secondary"}
WATER_LABEL_STYLE = "water_label"
WATER_LABEL_RANK = 30
POINT_LABEL_STYLE = "poi_label"

# Names along lines (NamePlan). Where the data's pieces of one name meet (within this many of
# the data's units, as tiles cut apart and simplified on their own leave them), and the line
# goes on within this turn, they are one line. The data also leaves a road's name out over
# short stretches (across a crossing street, say): pieces that end this far apart at most, each
# heading for the other within the smaller turn, are one line across the gap.
JOIN_UNITS = 2
JOIN_TURN_DEGREES = 50
GAP_UNITS = 320
GAP_TURN_DEGREES = 12
# A reader takes in a stretch of road of about half a view: the same name's labels stand this
# many pixels apart at least (between their boxes, at the zoom of their tile).
NAME_GAP = 256
# A name stands on a stretch of its line this much longer than the name, so that it may slide
# off a sharp bend; a diagonal name's box reaches past its text by up to this much more.
NAME_SLACK = 32
NAME_BOX_SLACK = 32
# Two names' lines closer than this overlap (a name's text and halo stand about 8 pixels to
# each side of its line); the kit sets no name over a turn of more than 35 degrees. A name tries
# places this many pixels apart around each even spot of its line.
NAME_CLEARANCE = 17
NAME_TURN_DEGREES = 35
NAME_STEP = 12
# The kit reads a name along its line's overall direction, left to right, and up a line within
# a hair (1.4 degrees) of vertical, whichever way it runs; the data's lines wobble by a few
# degrees about a street's true course. A stretch that runs within this many degrees of north
# or south has its ends set on one meridian, and one within as many of east or west on one
# parallel, so that the names on parallel streets read the same way in any view: up the screen
# of a map with north up, or of one turned a quarter.
NEAR_VERTICAL_DEGREES = 5
# The text sizes of the label styles when the service's style holds none (a city made by a
# test), in pixels.
DEFAULT_TEXT_SIZE = 12
# The font flag of a label style that sets its text at the heavier (medium) weight.
MEDIUM_WEIGHT_FLAG = 8
# Advances of the printable ASCII characters (from the space on) in hundredths of the text size:
# those of the sans-serif face the kit sets names in, regular and at the heavier weight the
# street names take (a bold face's, a little wider than the kit's medium). Other characters
# count as the widest lower-case letters do.
_ADVANCES = {
    False: (26, 27, 41, 65, 57, 83, 73, 22, 30, 30, 55, 57, 27, 32, 27, 37, 57, 57, 57, 57, 57,
            57, 57, 57, 57, 57, 27, 27, 57, 57, 57, 43, 90, 64, 65, 63, 73, 56, 52, 73, 74, 34,
            27, 62, 52, 91, 76, 78, 60, 78, 62, 55, 56, 73, 60, 93, 59, 57, 57, 33, 37, 33, 57,
            44, 28, 56, 62, 48, 62, 56, 34, 62, 62, 26, 26, 53, 26, 94, 62, 60, 62, 62, 41, 48,
            36, 62, 51, 79, 53, 51, 47, 38, 55, 38, 57),
    True: (26, 29, 47, 65, 57, 90, 75, 27, 34, 34, 55, 57, 28, 32, 28, 41, 57, 57, 57, 57, 57,
           57, 57, 57, 57, 57, 28, 28, 57, 57, 57, 48, 90, 69, 67, 64, 74, 56, 55, 72, 76, 39,
           33, 66, 56, 94, 81, 80, 63, 80, 66, 55, 58, 76, 65, 97, 67, 62, 58, 33, 41, 33, 57,
           41, 36, 60, 63, 51, 63, 59, 39, 63, 66, 30, 30, 62, 30, 98, 66, 62, 63, 63, 45, 50,
           43, 66, 57, 86, 58, 57, 49, 39, 55, 39, 57),
}
_OTHER_ADVANCE = 66


def text_faces(data_dir):
    """{label style: (its largest text size in pixels, whether it sets its names at the heavier
    weight)} of the names along lines, from the service's style where there is one."""
    names = (ROAD_LABEL_STYLE, MAJOR_ROAD_LABEL_STYLE, WATER_LABEL_STYLE, POINT_LABEL_STYLE)
    faces = {name: (DEFAULT_TEXT_SIZE, name == MAJOR_ROAD_LABEL_STYLE) for name in names}
    path = os.path.join(data_dir, "mapserver", "style.json")
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            for style in json.load(f)["styles"]:
                if style["name"] in faces:
                    fonts = [k["labelStyle"]["font"] for k in style["keyZooms"]
                             if "textSize" in k.get("labelStyle", {}).get("font", {})]
                    if fonts:
                        faces[style["name"]] = (
                            max(font["textSize"] for font in fonts),
                            any(font.get("textFlags", 0) & MEDIUM_WEIGHT_FLAG for font in fonts))
    return faces


def text_width(text, size, heavy=False):
    """About how many pixels wide the kit sets a name, its halo included: a little more rather
    than less (the Loop's names measure within 4 pixels under it), so that a name given a
    stretch of line as long as this fits on it."""
    advances = _ADVANCES[heavy]
    total = sum(advances[ord(c) - 32] if 32 <= ord(c) < 127 else _OTHER_ADVANCE for c in text)
    return total * size / 100 * 1.08 + 4


def _length(points):
    return sum(math.dist(a, b) for a, b in zip(points, points[1:]))


def _point_at(points, distance):
    """The point of a line this far along it."""
    for a, b in zip(points, points[1:]):
        d = math.dist(a, b)
        if distance <= d and d > 0:
            t = distance / d
            return (a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t)
        distance -= d
    return points[-1]


def _stretch(points, start, end):
    """The part of a line between two distances along it."""
    out = [_point_at(points, start)]
    along = 0.0
    for a, b in zip(points, points[1:]):
        along += math.dist(a, b)
        if start < along < end:
            out.append(b)
        elif along >= end:
            break
    out.append(_point_at(points, end))
    return out


def _outward(points, reach):
    """The unit direction in which a line leaves its last point, over its last `reach` of
    length (or all of it): the data's lines wobble over their last few units."""
    end = points[-1]
    back = points[0]
    along = 0.0
    for a, b in zip(reversed(points[1:]), reversed(points[:-1])):
        along += math.dist(a, b)
        if along >= reach:
            back = b
            break
    d = math.dist(back, end)
    return ((end[0] - back[0]) / d, (end[1] - back[1]) / d) if d > 0 else (0.0, 0.0)


def join_lines(pieces):
    """The pieces [(points, unit)] of one name (`unit` the data's unit in the points' units)
    joined end to end into lines: two ends join where they lie within JOIN_UNITS and the line
    goes on across them within JOIN_TURN_DEGREES, or where a gap of GAP_UNITS at most lies
    between them along which both head (within GAP_TURN_DEGREES); an end at a fork takes the
    straighter way on, and no line joins itself into a ring. A piece may run either way in the
    line it joins."""
    pieces = [(points, unit) for points, unit in pieces if len(points) >= 2]
    ends = []  # (piece, at its start, point, outward direction)
    for i, (points, unit) in enumerate(pieces):
        reach = 4 * JOIN_UNITS * unit
        ends.append((i, True, points[0], _outward(points[::-1], reach)))
        ends.append((i, False, points[-1], _outward(points, reach)))
    cell = max((GAP_UNITS * unit for _, unit in pieces), default=1) or 1
    grid = collections.defaultdict(list)
    for n, (_, _, p, _) in enumerate(ends):
        grid[(math.floor(p[0] / cell), math.floor(p[1] / cell))].append(n)
    joins = math.cos(math.radians(JOIN_TURN_DEGREES))
    heads = math.cos(math.radians(GAP_TURN_DEGREES))
    pairs = []
    for n, (i, _, p, u) in enumerate(ends):
        gx, gy = math.floor(p[0] / cell), math.floor(p[1] / cell)
        for m in (m for dx in (-1, 0, 1) for dy in (-1, 0, 1) for m in grid[(gx + dx, gy + dy)]):
            j, _, q, v = ends[m]
            if m <= n or j == i:
                continue
            unit = max(pieces[i][1], pieces[j][1])
            apart = math.dist(p, q)
            straight = -(u[0] * v[0] + u[1] * v[1])
            if apart <= JOIN_UNITS * unit:
                if straight >= joins:
                    pairs.append((0, -straight, apart, n, m))
            elif apart <= GAP_UNITS * unit:
                gap = ((q[0] - p[0]) / apart, (q[1] - p[1]) / apart)
                if (u[0] * gap[0] + u[1] * gap[1] >= heads and
                        -(v[0] * gap[0] + v[1] * gap[1]) >= heads):
                    pairs.append((1, apart, -straight, n, m))
    pairs.sort()
    root = list(range(len(pieces)))

    def find(i):
        while root[i] != i:
            root[i] = root[root[i]]
            i = root[i]
        return i

    partner = {}
    for *_, n, m in pairs:
        if n in partner or m in partner:
            continue
        a, b = find(ends[n][0]), find(ends[m][0])
        if a == b:
            continue
        root[a] = b
        partner[n], partner[m] = m, n
    lines, done = [], set()
    for start in range(len(ends)):
        i = ends[start][0]
        if i in done or start in partner:
            continue
        # A free end: walk the pieces from it to the line's other free end.
        line, n = [], start
        while True:
            i = ends[n][0]
            done.add(i)
            points = pieces[i][0] if ends[n][1] else pieces[i][0][::-1]
            if line and math.dist(line[-1], points[0]) <= JOIN_UNITS * pieces[i][1]:
                # Ends that meet but for the data's rounding: the line runs through between
                # them (a step at the joint would read as a bend no name may stand on).
                (ax, ay), (bx, by) = line[-1], points[0]
                line[-1] = ((ax + bx) / 2, (ay + by) / 2)
                points = points[1:]
            line += points
            other = n ^ 1  # the piece's other end
            if other not in partner:
                break
            n = partner[other]
        lines.append(line)
    return lines


def _shifts(step, reach):
    """0, then ±step, ±2 step, ... up to `reach`."""
    yield 0.0
    k = 1
    while k * step < reach:
        yield k * step
        yield -k * step
        k += 1


def _turns_more_than(points, degrees):
    """Whether the line turns by more than this between two of its segments: the kit sets no
    name over such a turn."""
    limit = math.radians(degrees)
    headings = [math.atan2(b[1] - a[1], b[0] - a[0]) for a, b in zip(points, points[1:])
                if a != b]
    for h0, h1 in zip(headings, headings[1:]):
        turn = abs(h1 - h0) % (2 * math.pi)
        if min(turn, 2 * math.pi - turn) > limit:
            return True
    return False


class Footprints:
    """The lines of the names set so far, as points along them on a grid: a new name's line
    meets them where it comes within `clearance` of one."""

    def __init__(self, clearance):
        self._clearance = clearance
        self._grid = collections.defaultdict(list)

    def _points(self, line):
        out = [line[0]]
        for a, b in zip(line, line[1:]):
            n = max(1, math.ceil(math.dist(a, b) / (self._clearance / 4)))
            out += [(a[0] + (b[0] - a[0]) * i / n, a[1] + (b[1] - a[1]) * i / n)
                    for i in range(1, n + 1)]
        return out

    def meets(self, line):
        c = self._clearance
        for p in self._points(line):
            gx, gy = math.floor(p[0] / c), math.floor(p[1] / c)
            for dx in (-1, 0, 1):
                for dy in (-1, 0, 1):
                    if any(math.dist(p, q) < c for q in self._grid.get((gx + dx, gy + dy), ())):
                        return True
        return False

    def add(self, line):
        c = self._clearance
        for p in self._points(line):
            self._grid[(math.floor(p[0] / c), math.floor(p[1] / c))].append(p)


def upright(points):
    """A stretch of line (world units) whose ends lie within NEAR_VERTICAL_DEGREES of one
    meridian with its ends moved east or west onto the one between them, one whose ends lie as
    near one parallel with its ends moved north or south onto the one between them; any other
    as it is."""
    (x0, y0), (x1, y1) = points[0], points[-1]
    near = math.tan(math.radians(NEAR_VERTICAL_DEGREES))
    if abs(x1 - x0) <= abs(y1 - y0) * near:
        middle = (x0 + x1) / 2
        return [(middle, y0)] + points[1:-1] + [(middle, y1)]
    if abs(y1 - y0) <= abs(x1 - x0) * near:
        middle = (y0 + y1) / 2
        return [(x0, middle)] + points[1:-1] + [(x1, middle)]
    return points


class NamePlan:
    """Where a street zoom's names along lines stand, as the kit would set them at the zoom's
    scale. A name's pieces are joined into lines (join_lines); on its lines, longest first,
    the name takes stretches a little longer than itself (NAME_SLACK), spread evenly along each
    line, each one's middle at least the stretch's length and NAME_GAP (and NAME_BOX_SLACK)
    from the middle of every other stretch of the name, on its line or another (the two
    carriageways of one road are two lines): the kit sets a name within its stretch, so two of
    them stand NAME_GAP apart at least. The kit sets one name where it overlaps no other and
    runs along no bend (Footprints): of the places near each even spot, a name takes the
    first whose text would be clear of the names placed before it (higher ranks first, longer
    roads first) and straight enough. A line shorter than its name has none: the kit would run
    the name on past the line's end. Each stretch is given whole to the tile that holds its
    middle, which may reach past the tile's edges: the kit labels a name of one tile once."""

    def __init__(self, pieces, points, z, text_faces, extent):
        self.zoom = z
        self._extent = extent  # vertex units to a tile's edge
        self._scale = 256 * 2 ** z / (1 << 30)  # pixels per world unit
        self._tiles = collections.defaultdict(list)
        self.points = self._points_shown(points, text_faces)
        self._taken = Footprints(NAME_CLEARANCE / self._scale)
        edge = (1 << 30) >> z
        names = []
        for name, found in pieces.items():
            _, rank, style, _ = max(found, key=lambda p: p[1])
            lines = join_lines([(points, unit) for points, _, _, unit in found])
            names.append((-rank, -max(map(_length, lines), default=0), name, style, lines))
        for rank, _, name, style, lines in sorted(names):
            rank = -rank
            width = text_width(name, *text_faces[style])
            for middle, stretch in self._stretches(lines, width):
                x = math.floor((middle[0] + geometry.WORLD_HALF) / edge)
                y = math.floor((geometry.WORLD_HALF - middle[1]) / edge)
                self._tiles[(x, y)].append((name, stretch, rank, style))

    def _points_shown(self, points, text_faces):
        """The keys of the named points shown: of points of one name (two stations of one
        name a street apart), the higher ranked keeps its name and the other shows neither
        within NAME_GAP of it (and its name's length)."""
        shown = set()
        kept = collections.defaultdict(list)
        size, heavy = text_faces[POINT_LABEL_STYLE]
        for rank, name, point, key in sorted(points, key=lambda p: (-p[0], p[1], p[3][1:])):
            apart = (NAME_GAP + NAME_BOX_SLACK + text_width(name, size, heavy)) / self._scale
            if all(math.dist(point, other) >= apart for other in kept[name]):
                kept[name].append(point)
                shown.add(key)
        return shown

    def _stretches(self, lines, width):
        """(middle, points) of the stretches of one name's lines, in world units."""
        scale = self._scale
        size = (width + NAME_SLACK) / scale
        spacing = size + (NAME_GAP + NAME_BOX_SLACK) / scale
        step = NAME_STEP / scale
        placed = []
        for line in sorted(lines, key=_length, reverse=True):
            length = _length(line)
            if length * scale < width:
                continue
            if length <= size:
                spots, reach = [length / 2], 0
            else:
                count = 1 + int((length - size) // spacing)
                first = (length - (count - 1) * spacing) / 2
                spots, reach = [first + i * spacing for i in range(count)], spacing / 2
            for spot in spots:
                for shift in _shifts(step, reach):
                    a = spot + shift
                    if not size / 2 <= a <= length - size / 2 and shift:
                        continue
                    middle = _point_at(line, a)
                    if not all(math.dist(middle, other) >= spacing * 0.999 for other in placed):
                        continue
                    text = _stretch(line, max(0.0, a - width / scale / 2),
                                    min(length, a + width / scale / 2))
                    if _turns_more_than(text, NAME_TURN_DEGREES) or self._taken.meets(text):
                        continue
                    self._taken.add(text)
                    placed.append(middle)
                    yield middle, upright(_stretch(line, max(0.0, a - size / 2),
                                                   min(length, a + size / 2)))
                    break

    def tile_labels(self, x, y):
        """[(name, line, rank, style)] of the tile (self.zoom, x, y), the lines in its vertex
        units."""
        west, _, east, north = geometry.tile_bounds(self.zoom, x, y)
        k = self._extent / (east - west)
        out = []
        for name, stretch, rank, style in self._tiles.get((x, y), ()):
            line = geometry.rounded([((px - west) * k, (north - py) * k) for px, py in stretch])
            if len(line) >= 2:
                out.append((name, line, rank, style))
        return out
