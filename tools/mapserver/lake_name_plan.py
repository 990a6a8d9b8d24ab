"""Where the country map names its lakes (LakeNamePlan): each name at the point the data gives it,
from the zoom at which its lake covers NAME_PIXELS, and again, zoom by zoom up to the country
map's last camera zoom, wherever the lake's open water holds the name's box whole at least
NAME_SPACING pixels from every name of the lake set at that zoom or before, so that a view over
a large part of a great lake names it, not only a view of its name's point. At a tile zoom where
the name at its point would cover what outranks the lake and cannot move (a capital's icon on
its shore, while the lake is small on screen, or a country's name), the name stands for that
zoom at the nearest point where it covers none and still reaches the lake's water (the places'
names then take the sides of their icons it leaves free: tiles._Neighbours), so that a lake is
named wherever it is drawn and named at all."""

import collections
import math

# A lake is named from the zoom at which it covers this many pixels (a square of 24 px on a
# side, in 256-pixel tiles: Lake Victoria from zoom 4, the continent's view), but not before
# NAME_MIN_ZOOM.
NAME_PIXELS = 24 * 24
NAME_MIN_ZOOM = 3
# The tiles of the country map's last zoom (8) stand for camera zooms up to the street map's
# first (13), where a city's own water is named; the names set for camera zooms past the
# tiles' own come in those tiles, each shown from its zoom on.
LAST_NAME_ZOOM = 12
# A name again wherever open water holds it this many pixels at least from the lake's other
# names, middle to middle, tried in squares of that side: half a view's side, so that a view
# whose half is the lake's water names it (a spacing of a name's width more leaves a quarter
# of such views at zooms 9 and 11 unnamed).
NAME_SPACING = 256
# The water kept round a name's box, so that its halo stays off the shore.
SHORE_MARGIN = 4
# Where a square's middle has no room, the name tries rows this far above and below it.
ROW_TRIES = (0.0, 0.25, -0.25)
# The room, in pixels, a lake's name keeps round its box from what it may not cover, and the
# step, in pixels, of the points it tries instead of its own.
PLACE_MARGIN = 1
FREE_POINT_STEP = 2


def pixel(z):
    """World units to a pixel of a 256-pixel tile at zoom z."""
    return ((1 << 30) >> z) / 256


def name_rows(name, world_area, z, advance):
    """The rows a lake's name is written in at a zoom: one, or, where the name on one line is
    wider than its lake (taken as the square of its area), two, broken at the space nearest
    the middle, so that the name keeps to the water instead of running over the towns on
    the shore."""
    span = math.sqrt(world_area) / pixel(z)
    spaces = [i for i, c in enumerate(name) if c == " "]
    if len(name) * advance <= span or not spaces:
        return [name]
    middle = min(spaces, key=lambda i: abs(2 * i + 1 - len(name)))
    return [name[:middle], name[middle + 1:]]


def name_zoom(world_area, last_tile_zoom):
    """The first zoom at which a lake of this area (world units²) is named."""
    for z in range(NAME_MIN_ZOOM, last_tile_zoom):
        if world_area >= NAME_PIXELS * pixel(z) ** 2:
            return z
    return last_tile_zoom


class _Scanlines:
    """The even-odd water of a lake's rings along horizontal lines: the edges in bands of y,
    so that a line meets only the edges of its band."""

    def __init__(self, rings):
        ys = [p[1] for ring in rings for p in ring]
        self._low, high = min(ys), max(ys)
        edges = [(ring[i], ring[(i + 1) % len(ring)]) for ring in rings for i in range(len(ring))]
        self._band = max((high - self._low) / max(1, len(edges) // 4), 1e-9)
        self._bands = collections.defaultdict(list)
        for a, b in edges:
            if a[1] == b[1]:
                continue
            first = int((min(a[1], b[1]) - self._low) // self._band)
            last = int((max(a[1], b[1]) - self._low) // self._band)
            for band in range(first, last + 1):
                self._bands[band].append((a, b))

    def water(self, y):
        """[(x0, x1)] of the water along the line at y, west to east."""
        crossings = sorted(
            x0 + (y - y0) * (x1 - x0) / (y1 - y0)
            for (x0, y0), (x1, y1) in self._bands.get(int((y - self._low) // self._band), ())
            if (y0 > y) != (y1 > y))
        return list(zip(crossings[::2], crossings[1::2]))


def _common(a, b):
    """The stretches that two lists of stretches share."""
    out = []
    i = j = 0
    while i < len(a) and j < len(b):
        low, high = max(a[i][0], b[j][0]), min(a[i][1], b[j][1])
        if low < high:
            out.append((low, high))
        if a[i][1] < b[j][1]:
            i += 1
        else:
            j += 1
    return out


class LakeNamePlan:
    """`points`: the names of the lakes of a geometry.Lakes as places of no icon, (name, point,
    first zoom, lake area km², the area in world units² its rows are fitted to: the lake's outer
    ring's for the names given, none for the repeats, whose one row fits, the last tile zoom
    whose tiles hold it), the names given first; a name's repeats take the name of the lake's
    given points nearest to them (Superior, Michigan and Huron are one water). A name's box is
    estimated as `advance` points a letter and `height` high (the place names' estimate);
    `last_tile_zoom` is the country map's last tile zoom. `keep_clear(z, area, box)`, when
    given, answers the world boxes (west, south, east, north) that the name of a lake of that
    area (km²) may not cover at tile zoom z (what outranks it there and cannot move), of those
    meeting a world box."""

    def __init__(self, lakes, advance, height, last_tile_zoom, keep_clear=None):
        self.points = []
        self._advance, self._height, self._last_tile_zoom = advance, height, last_tile_zoom
        self._keep_clear = keep_clear
        for rings, names in lakes.named:
            self._plan(rings, names)

    def _plan(self, rings, names):
        # (name, world point, lake km², outer ring world units²)
        world_area = names[0][3]
        first = name_zoom(world_area, self._last_tile_zoom)
        last = self._last_tile_zoom
        lines = _Scanlines(rings)
        placed = []
        for name, point, area, _ in names:
            # The zooms at which the name's own point is covered, and the points it takes
            # there instead.
            instead = {z: self._free_point(lines, rings, name, point, area, world_area, z)
                       for z in range(first, last + 1)
                       if self._covered(name, point, area, world_area, z)}
            instead = {z: free for z, free in instead.items() if free is not None}
            runs = [z for z in range(first, last + 1) if z not in instead]
            # Its own point over the zooms between those, as runs of zooms.
            for z in runs:
                if z - 1 not in runs:
                    end = z
                    while end + 1 in runs:
                        end += 1
                    placed.append((name, point, z, area, world_area, end))
            placed += [(name, free, z, area, world_area, z) for z, free in instead.items()]
        if first >= LAST_NAME_ZOOM:
            self.points += placed
            return
        ys = [p[1] for p in rings[0]]
        half_width = max(len(name) for name, *_ in names) * self._advance / 2 + SHORE_MARGIN
        half_height = self._height / 2 + SHORE_MARGIN
        for z in range(first + 1, LAST_NAME_ZOOM + 1):
            unit = pixel(z)
            cell = NAME_SPACING * unit
            # The names shown at the zoom: those of the last tile zoom go on past it.
            near = _Near(cell, [p[1] for p in placed if p[2] <= z and (z <= p[5] or p[5] == last)])
            hw, hh = half_width * unit, half_height * unit
            for row in range(math.floor(min(ys) / cell), math.floor(max(ys) / cell) + 1):
                for shift in ROW_TRIES:
                    y = (row + 0.5 + shift) * cell
                    free = lines.water(y)
                    for k in (-1, -0.5, 0.5, 1):
                        free = _common(free, lines.water(y + k * hh))
                    for low, high in free:
                        low, high = low + hw, high - hw
                        if low > high:
                            continue
                        for column in range(math.floor(low / cell), math.floor(high / cell) + 1):
                            x = min(max((column + 0.5) * cell, low), high)
                            if near.clear((x, y), cell):
                                name = min(names, key=lambda n: math.dist(n[1], (x, y)))[0]
                                placed.append((name, (x, y), z, names[0][2], math.inf, last))
                                near.add((x, y))
        self.points += placed

    def _half_box(self, name, world_area, z):
        """Half the width and height of the name's box at a zoom, in world units, with the
        room it keeps from what it may not cover."""
        rows = name_rows(name, world_area, z, self._advance)
        unit = pixel(z)
        return ((max(map(len, rows)) * self._advance / 2 + PLACE_MARGIN) * unit,
                (len(rows) * self._height / 2 + PLACE_MARGIN) * unit)

    def _blocking(self, name, area, world_area, z, around):
        """The boxes the name may not cover at a zoom, of those near a world box."""
        if self._keep_clear is None:
            return []
        hw, hh = self._half_box(name, world_area, z)
        west, south, east, north = around
        return self._keep_clear(z, area, (west - hw, south - hh, east + hw, north + hh))

    def _covered(self, name, point, area, world_area, z):
        """Whether the name at its point covers what it may not cover at a zoom."""
        x, y = point
        blocking = self._blocking(name, area, world_area, z, (x, y, x, y))
        return _covers_any(point, self._half_box(name, world_area, z), blocking)

    def _free_point(self, lines, rings, name, point, area, world_area, z):
        """The point nearest the name's own where the name's box meets the lake's water and
        covers nothing it may not cover at a zoom, or None. The name of a lake small on
        screen is larger than its water, and the places round it crowd it: it may stand off
        the shore, as long as it reaches the water."""
        hw, hh = half = self._half_box(name, world_area, z)
        xs = [p[0] for p in rings[0]]
        ys = [p[1] for p in rings[0]]
        box = (min(xs) - hw, min(ys) - hh, max(xs) + hw, max(ys) + hh)
        blocking = self._blocking(name, area, world_area, z, box)
        step = FREE_POINT_STEP * pixel(z)
        best = None
        for row in range(math.floor(box[1] / step), math.floor(box[3] / step) + 1):
            y = (row + 0.5) * step
            # The water along five lines through the box, its edges' inside.
            water = [w for k in (-0.9, -0.5, 0, 0.5, 0.9) for w in lines.water(y + k * hh)]
            for column in range(math.floor(box[0] / step), math.floor(box[2] / step) + 1):
                candidate = ((column + 0.5) * step, y)
                if best is not None and math.dist(candidate, point) >= math.dist(best, point):
                    continue
                x = candidate[0]
                if (any(low < x + hw and x - hw < high for low, high in water) and
                        not _covers_any(candidate, half, blocking)):
                    best = candidate
        return best


def _covers_any(point, half, boxes):
    """Whether a box of these half sides round the point meets any of the boxes."""
    (x, y), (hw, hh) = point, half
    return any(x - hw < east and west < x + hw and y - hh < north and south < y + hh
               for west, south, east, north in boxes)


class _Near:
    """Points in square cells, for the question whether a point keeps a distance from all."""

    def __init__(self, size, points):
        self._size = size
        self._cells = collections.defaultdict(list)
        for p in points:
            self.add(p)

    def _cell(self, p):
        return math.floor(p[0] / self._size), math.floor(p[1] / self._size)

    def add(self, p):
        self._cells[self._cell(p)].append(p)

    def clear(self, p, distance):
        cx, cy = self._cell(p)
        reach = math.ceil(distance / self._size)
        return all(math.dist(p, q) >= distance
                   for gx in range(cx - reach, cx + reach + 1)
                   for gy in range(cy - reach, cy + reach + 1)
                   for q in self._cells.get((gx, gy), ()))
