"""Sample map geometry: Natural Earth countries and land (world-atlas TopoJSON) and GSHHG's lakes
in the kit's world units, and the clipping and point tests the tile builder needs.

World units: 2^30 around the world, origin at the centre of the Mercator plane, x east and y
north; a tile (z, x, y) has edge L = 2^30 >> z and its south-west corner at
(x·L − 2^29, 2^29 − (y + 1)·L).
"""

import json
import math
import os
import threading

WORLD_HALF = 1 << 29
# The projection's scale: world units per radian.
K = 170891318.8941079
# Beyond this latitude the Mercator square ends.
MAX_LATITUDE = 85.05112877980659


def project(longitude, latitude):
    """(x, y) world units of a longitude and latitude, as floats (the kit rounds the same
    formula to integers). Longitudes beyond ±180 give x beyond the world's edges."""
    latitude = max(-MAX_LATITUDE, min(MAX_LATITUDE, latitude))
    lat = latitude * math.pi / 180
    lng = longitude * math.pi / 180
    return lng * K, math.log(math.tan(lat * 0.5 + math.pi / 4)) * K


def tile_bounds(z, x, y):
    """(min x, min y, max x, max y) of a tile in world units."""
    edge = (1 << 30) >> z
    west = x * edge - WORLD_HALF
    south = WORLD_HALF - (y + 1) * edge
    return west, south, west + edge, south + edge


class Atlas:
    """One world-atlas TopoJSON file: the land polygons (each one loop, `bridged` round its
    holes) and the country border and coastline arcs, projected, each with its bounding box for
    quick rejection."""

    def __init__(self, path):
        with open(path) as f:
            topology = json.load(f)
        if topology.get("type") != "Topology":
            raise ValueError(f"{path} is not a TopoJSON topology")
        scale = topology["transform"]["scale"]
        translate = topology["transform"]["translate"]
        # Arcs in longitude and latitude; projected once they are assembled and unwrapped.
        self.arcs = []
        for arc in topology["arcs"]:
            qx = qy = 0
            points = []
            for dx, dy in arc:
                qx += dx
                qy += dy
                points.append((qx * scale[0] + translate[0], qy * scale[1] + translate[1]))
            self.arcs.append(points)
        objects = topology["objects"]
        # The kit fills each loop alone: land round a sea inside it (the Caspian) comes as one
        # loop that goes round the sea.
        self.land = [_box([bridged(rings)] if len(rings) > 1 else rings)
                     for rings in self._polygons(objects["land"])]
        # Borders are arcs that two countries share; coastlines belong to one country only.
        uses = [0] * len(self.arcs)
        for geometry in objects["countries"]["geometries"]:
            for index in set(_arc_indices(geometry)):
                uses[index] += 1
        self.borders = [_box([p]) for i, n in enumerate(uses) if n >= 2
                        for p in _line_pieces(self.arcs[i])]
        self.coastlines = [_box([p]) for i, n in enumerate(uses) if n == 1
                           for p in _line_pieces(self.arcs[i])]
        # (name, point) of each named country.
        self.label_points = []
        for geometry in objects["countries"]["geometries"]:
            name = (geometry.get("properties") or {}).get("name")
            if not name:
                continue
            outer = [rings[0] for rings in self._polygons(geometry)]
            if outer:
                self.label_points.append((name, label_point(max(outer, key=signed_area))))

    def _ring(self, indices):
        points = []
        for index in indices:
            arc = self.arcs[index] if index >= 0 else self.arcs[~index][::-1]
            # Consecutive arcs share their joining point.
            points.extend(arc[1:] if points else arc)
        if len(points) > 1 and points[0] == points[-1]:
            points.pop()
        return points

    def _polygons(self, collection):
        """Each polygon of a geometry collection as projected rings, outer ring
        counter-clockwise and holes clockwise (y north), so that any fill rule gives the same
        area."""
        geometries = collection["geometries"] if collection["type"] == "GeometryCollection" \
            else [collection]
        for geometry in geometries:
            if geometry["type"] == "Polygon":
                polygons = [geometry["arcs"]]
            elif geometry["type"] == "MultiPolygon":
                polygons = geometry["arcs"]
            else:
                continue
            for polygon in polygons:
                rings = []
                for i, ring in enumerate(polygon):
                    points = [project(lng, lat) for lng, lat in _unwrap_ring(self._ring(ring))]
                    if len(points) < 3:
                        continue
                    counter_clockwise = signed_area(points) > 0
                    if counter_clockwise != (i == 0):
                        points = points[::-1]
                    rings.append(points)
                if rings:
                    yield rings


def _unwrap(points):
    """Longitudes made continuous: a step of more than 180° is taken the short way round, so a
    ring or line that crosses the antimeridian keeps going beyond ±180 instead of jumping."""
    out = []
    offset = 0.0
    previous = None
    for lng, lat in points:
        if previous is not None:
            step = lng + offset - previous
            if step > 180:
                offset -= 360
            elif step < -180:
                offset += 360
        previous = lng + offset
        out.append((previous, lat))
    return out


def _unwrap_ring(points):
    """A ring unwrapped; one around a pole (it ends a whole turn from where it starts) is
    closed along that pole's edge of the map."""
    out = _unwrap(points)
    if len(out) > 2 and abs(out[-1][0] - out[0][0]) > 180:
        pole = -90.0 if sum(lat for _, lat in out) < 0 else 90.0
        out += [(out[-1][0], pole), (out[0][0], pole)]
    return out


def _line_pieces(arc):
    """The projected pieces of an arc, unwrapped, without the seams that cut shapes along the
    antimeridian (they are no coast and no border)."""
    pieces = []
    current = []
    for a, b in zip(arc, arc[1:]):
        if abs(a[0]) >= 179.999 and abs(b[0]) >= 179.999:
            if len(current) >= 2:
                pieces.append(current)
            current = []
            continue
        if not current:
            current = [a]
        current.append(b)
    if len(current) >= 2:
        pieces.append(current)
    return [[project(lng, lat) for lng, lat in _unwrap(piece)] for piece in pieces]


def _arc_indices(geometry):
    def walk(node):
        if isinstance(node, int):
            yield node if node >= 0 else ~node
        else:
            for child in node:
                yield from walk(child)
    return walk(geometry.get("arcs", []))


def _box(rings):
    xs = [p[0] for ring in rings for p in ring]
    ys = [p[1] for ring in rings for p in ring]
    return (min(xs), min(ys), max(xs), max(ys)), rings


def overlaps(box, rect):
    return box[0] <= rect[2] and box[2] >= rect[0] and box[1] <= rect[3] and box[3] >= rect[1]


WORLD = 1 << 30


def world_copies(box, rect):
    """The x shifts (multiples of the world's width) that bring a shape with this bounding box
    over the rectangle: shapes unwrapped across the antimeridian reach beyond the world."""
    return [shift for shift in (0, WORLD, -WORLD)
            if overlaps((box[0] + shift, box[1], box[2] + shift, box[3]), rect)]


def shifted(points, dx):
    return [(x + dx, y) for x, y in points] if dx else points


def signed_area(points):
    area = 0.0
    for (x0, y0), (x1, y1) in zip(points, points[1:] + points[:1]):
        area += x0 * y1 - x1 * y0
    return area / 2


def clip_polygon(points, rect):
    """Sutherland–Hodgman: the ring cut to the rectangle (min x, min y, max x, max y)."""
    for edge in range(4):
        if not points:
            return points
        out = []
        previous = points[-1]
        for current in points:
            inside_now = _inside(current, rect, edge)
            inside_before = _inside(previous, rect, edge)
            if inside_now:
                if not inside_before:
                    out.append(_cross(previous, current, rect, edge))
                out.append(current)
            elif inside_before:
                out.append(_cross(previous, current, rect, edge))
            previous = current
        points = out
    return points


def _inside(p, rect, edge):
    return (p[0] >= rect[0], p[1] >= rect[1], p[0] <= rect[2], p[1] <= rect[3])[edge]


def _cross(a, b, rect, edge):
    if edge in (0, 2):
        x = rect[0] if edge == 0 else rect[2]
        t = (x - a[0]) / (b[0] - a[0])
        return x, a[1] + t * (b[1] - a[1])
    y = rect[1] if edge == 1 else rect[3]
    t = (y - a[1]) / (b[1] - a[1])
    return a[0] + t * (b[0] - a[0]), y


def clip_polyline(points, rect):
    """The pieces of a polyline inside the rectangle (Liang–Barsky per segment)."""
    pieces = []
    current = []
    for a, b in zip(points, points[1:]):
        segment = _clip_segment(a, b, rect)
        if segment is None:
            if len(current) >= 2:
                pieces.append(current)
            current = []
            continue
        start, end = segment
        if current and current[-1] == start:
            current.append(end)
        else:
            if len(current) >= 2:
                pieces.append(current)
            current = [start, end]
        if end != b:  # left the rectangle
            pieces.append(current)
            current = []
    if len(current) >= 2:
        pieces.append(current)
    return pieces


def _clip_segment(a, b, rect):
    t0, t1 = 0.0, 1.0
    dx, dy = b[0] - a[0], b[1] - a[1]
    for p, q in ((-dx, a[0] - rect[0]), (dx, rect[2] - a[0]),
                 (-dy, a[1] - rect[1]), (dy, rect[3] - a[1])):
        if p == 0:
            if q < 0:
                return None
            continue
        t = q / p
        if p < 0:
            t0 = max(t0, t)
        else:
            t1 = min(t1, t)
        if t0 > t1:
            return None
    start = a if t0 == 0 else (a[0] + t0 * dx, a[1] + t0 * dy)
    end = b if t1 == 1 else (a[0] + t1 * dx, a[1] + t1 * dy)
    return start, end


def ring_centroid(ring):
    """The area-weighted centroid of a ring."""
    area = cx = cy = 0.0
    for (x0, y0), (x1, y1) in zip(ring, ring[1:] + ring[:1]):
        cross = x0 * y1 - x1 * y0
        area += cross
        cx += (x0 + x1) * cross
        cy += (y0 + y1) * cross
    if area == 0:
        return ring[0]
    return cx / (3 * area), cy / (3 * area)


def label_point(ring):
    """Where a ring's name goes: its centroid, or its first vertex when the centroid lies
    outside it (a crescent), brought into the world's x range."""
    point = ring_centroid(ring)
    if not point_in_rings(point, [ring]):
        point = ring[0]
    x, y = point
    x = (x + WORLD_HALF) % (2 * WORLD_HALF) - WORLD_HALF
    return x, max(-WORLD_HALF, min(WORLD_HALF - 1, y))


def point_in_rings(point, rings):
    """Even-odd test of a point against a set of rings."""
    x, y = point
    inside = False
    for ring in rings:
        for (x0, y0), (x1, y1) in zip(ring, ring[1:] + ring[:1]):
            if (y0 > y) != (y1 > y) and x < x0 + (y - y0) * (x1 - x0) / (y1 - y0):
                inside = not inside
    return inside


class AtlasSet:
    """The atlas for each zoom, loaded on first use: 1:110m for zooms 0-3, 1:50m for 4-8."""

    def __init__(self, data_dir):
        self._dir = os.path.join(data_dir, "world-atlas")
        self._lock = threading.Lock()
        self._loaded = {}

    def for_zoom(self, zoom):
        name = "countries-110m.json" if zoom <= 3 else "countries-50m.json"
        with self._lock:
            if name not in self._loaded:
                self._loaded[name] = Atlas(os.path.join(self._dir, name))
            return self._loaded[name]


# Lakes smaller than this are left off the zooms of the coarse atlas (0-3), where they would
# be a pixel or two.
COARSE_LAKE_MIN_AREA_KM2 = 5000
COARSE_MAX_ZOOM = 3


class Lakes:
    """The lakes of data/lakes/lakes.json (tools/gen_lakes.py writes it), projected: each
    lake's bounding box, rings (outer counter-clockwise, islands clockwise), the rings as one
    loop to fill (`bridged`) and area in km², largest first; and the names of the larger ones,
    each (name, point, its lake's area in km², the area of its lake's outer ring in world
    units²). A file that is not that stops the service with the lake and what is wrong."""

    def __init__(self, path):
        try:
            with open(path, encoding="utf-8") as f:
                document = json.load(f)
        except (OSError, ValueError) as e:
            raise ValueError(f"{path}: {e}") from None
        scale = document.get("scale") if isinstance(document, dict) else None
        lakes = document.get("lakes") if isinstance(document, dict) else None
        if not (isinstance(scale, int) and not isinstance(scale, bool) and scale > 0
                and isinstance(lakes, list)):
            raise ValueError(f"{path}: not an object of a positive integer scale and lakes")
        self.lakes = []
        self.names = []
        # (rings, its names as in `names`) of each named lake.
        self.named = []
        for index, lake in enumerate(lakes):
            def fail(what):
                raise ValueError(f"{path}: lake {index}: {what}")

            if not isinstance(lake, dict):
                fail("not an object")
            area = lake.get("area_km2")
            if not _is_number(area) or not area > 0:
                fail("no positive area_km2")
            rings = lake.get("rings")
            if not isinstance(rings, list) or not rings:
                fail("no rings")
            projected = []
            for r, ring in enumerate(rings):
                points = _lake_ring(ring, scale)
                if isinstance(points, str):
                    fail(f"ring {r}: {points}")
                points = [project(lng, lat) for lng, lat in points]
                if (signed_area(points) > 0) != (r == 0):
                    points = points[::-1]
                projected.append(points)
            box, _ = _box(projected)
            self.lakes.append((box, projected, bridged(projected), area))
            names = lake.get("names", [])
            if not isinstance(names, list):
                fail("names are not a list")
            first = len(self.names)
            for entry in names:
                name = entry.get("name") if isinstance(entry, dict) else None
                point = entry.get("point") if isinstance(entry, dict) else None
                if (not isinstance(name, str) or not name.strip()
                        or any(ord(c) < 0x20 or 0x7F <= ord(c) < 0xA0 for c in name)):
                    fail(f"a name that is no printable text: {name!r}")
                if not (isinstance(point, list) and len(point) == 2
                        and all(_is_integer(v) for v in point)
                        and abs(point[0]) <= 180 * scale and abs(point[1]) < 85 * scale):
                    fail(f"{name}: no point of longitude and latitude on the map")
                world = project(point[0] / scale, point[1] / scale)
                if not point_in_rings(world, projected):
                    fail(f"{name}: its point lies outside the lake's water")
                self.names.append((name, world, area, signed_area(projected[0])))
            if names:
                self.named.append((projected, self.names[first:]))
        self.lakes.sort(key=lambda lake: -lake[3])

    def for_zoom(self, zoom):
        """(bounding box, rings, the rings as one loop) of the lakes drawn at a zoom."""
        least = COARSE_LAKE_MIN_AREA_KM2 if zoom <= COARSE_MAX_ZOOM else 0
        return [lake[:3] for lake in self.lakes if lake[3] >= least]


def bridged(rings):
    """A polygon's rings as one loop that the odd winding rule fills as the polygon, holes
    open: each hole joined to the loop by a bridge there and back (its two edges cancel) from
    the nearest of the hole's and the loop's corners that no edge of the rings crosses. The kit
    fills each loop it is sent alone, so that a hole sent as a loop of its own is filled."""
    loop = list(rings[0])
    if len(rings) == 1:
        return loop
    edges = [(ring[i], ring[(i + 1) % len(ring)]) for ring in rings for i in range(len(ring))]
    # A lake keeps up to a few hundred islands: its corners and edges are looked up in cells of
    # about two edges' length, not walked whole for each island.
    x0, y0, x1, y1 = _box(rings)[0]
    cell = max(math.sqrt((x1 - x0) * (y1 - y0) / len(edges)) * 2, 1e-9)
    corners = _Cells(cell)
    for p in loop:
        corners.add(p, p)
    crossing = _Cells(cell)
    for a, b in edges:
        crossing.add_box(a, b, (a, b))
    for hole in sorted(rings[1:], key=lambda h: -max(p[0] for p in h)):
        candidates = []
        for i, h in enumerate(hole):
            q = corners.nearest(h)
            candidates.append(((q[0] - h[0]) ** 2 + (q[1] - h[1]) ** 2, i, q))
        candidates.sort()
        for _, i, q in candidates:
            if not any(_segments_cross(hole[i], q, a, b) for a, b in crossing.near(hole[i], q)):
                break
        j = loop.index(q)
        loop = loop[:j + 1] + hole[i:] + hole[:i + 1] + loop[j:]
        for p in hole:
            corners.add(p, p)
    return loop


class _Cells:
    """Items in square cells of a plane, by a point or a box of theirs."""

    def __init__(self, size):
        self._size = size
        self._cells = {}

    def _cell(self, p):
        return math.floor(p[0] / self._size), math.floor(p[1] / self._size)

    def add(self, point, item):
        self._cells.setdefault(self._cell(point), []).append(item)

    def add_box(self, a, b, item):
        (cx0, cy0), (cx1, cy1) = self._cell(a), self._cell(b)
        for cx in range(min(cx0, cx1), max(cx0, cx1) + 1):
            for cy in range(min(cy0, cy1), max(cy0, cy1) + 1):
                self._cells.setdefault((cx, cy), []).append(item)

    def near(self, a, b):
        """The items of the cells that the box of a and b meets (an item may come twice)."""
        (cx0, cy0), (cx1, cy1) = self._cell(a), self._cell(b)
        for cx in range(min(cx0, cx1), max(cx0, cx1) + 1):
            for cy in range(min(cy0, cy1), max(cy0, cy1) + 1):
                yield from self._cells.get((cx, cy), ())

    def nearest(self, p):
        """The point item nearest to p: the cells in rings round p's until no nearer can be."""
        cx, cy = self._cell(p)
        best, best_d = None, math.inf
        r = 0
        while best is None or best_d > ((r - 1) * self._size) ** 2:
            for gx in range(cx - r, cx + r + 1):
                for gy in (range(cy - r, cy + r + 1) if gx in (cx - r, cx + r)
                           else (cy - r, cy + r)):
                    for q in self._cells.get((gx, gy), ()):
                        d = (q[0] - p[0]) ** 2 + (q[1] - p[1]) ** 2
                        if d < best_d:
                            best, best_d = q, d
            r += 1
        return best


def _segments_cross(p, q, a, b):
    """Whether segments pq and ab cross at a point inside both (sharing an end is no
    crossing)."""
    if p in (a, b) or q in (a, b):
        return False

    def side(o, s, t):
        return (s[0] - o[0]) * (t[1] - o[1]) - (s[1] - o[1]) * (t[0] - o[0])

    return (side(p, q, a) > 0) != (side(p, q, b) > 0) and \
        (side(a, b, p) > 0) != (side(a, b, q) > 0)


def _is_integer(value):
    return isinstance(value, int) and not isinstance(value, bool)


def _is_number(value):
    return (_is_integer(value) or isinstance(value, float)) and math.isfinite(value)


def _lake_ring(values, scale):
    """Longitudes and latitudes of a ring written as a flat list of integers, each point after
    the first as its step from the one before; or what is wrong with it."""
    if not isinstance(values, list) or len(values) % 2 or len(values) < 6:
        return "not a flat list of at least three points"
    if not all(_is_integer(v) for v in values):
        return "a coordinate that is no integer"
    points = []
    x = y = 0
    for i in range(0, len(values), 2):
        x, y = (values[0], values[1]) if i == 0 else (x + values[i], y + values[i + 1])
        if abs(x) > 180 * scale or abs(y) > 90 * scale:
            return f"point {i // 2} lies off the globe"
        points.append((x / scale, y / scale))
    return points


class LakeSet:
    """The lakes of data/lakes/, loaded on first use."""

    def __init__(self, data_dir):
        self._path = os.path.join(data_dir, "lakes", "lakes.json")
        self._lock = threading.Lock()
        self._lakes = None

    def get(self):
        with self._lock:
            if self._lakes is None:
                self._lakes = Lakes(self._path)
            return self._lakes


def rounded(points, close=False):
    """Vertex integers without repeated points (nor the closing one of a ring)."""
    out = []
    for x, y in points:
        v = (int(round(x)), int(round(y)))
        if not out or out[-1] != v:
            out.append(v)
    if close and len(out) > 1 and out[0] == out[-1]:
        out.pop()
    return out
