"""Map tiles built on demand from the sample data.

Vector tiles are `dive_raved_client.ClientVectorTile` messages in tile-relative vertex units
(EncodingDeltaVarint, Resolution16ThPixel: 4096 units to the tile edge): a full-coverage water
area, the land polygons for the kit to tessellate (clientSideTessellateStartIndex 0), the lakes
over them, coastlines and lake shores and country borders as lines, each styled by the id of a
style in the service's style table, and a label group: the names of the countries, of the
larger lakes and of the places of places.tsv whose label point lies inside the tile.
As the service sends them they are raw-deflated and XORed with the tile key byte. Raster tiles
are PNGs of one colour per tile, so tests can tell them apart.
"""

import collections
import hashlib
import itertools
import json
import math
import struct
import sys
import threading
import zlib

import geometry
import lake_name_plan
import png
import street_map
import wire

MAX_ZOOM = 8
# Four vertex units beyond each edge: fills and strokes of neighbouring tiles overlap instead of
# leaving a seam.
MARGIN = 64
EXTENT = 4096
ENCODING_DELTA_VARINT = 3
RESOLUTION_16TH_PIXEL = 1

# The tile flags of the base map's vector tiles, by which the client parameters' zoom tables
# name the tile type they are for.
BASE_TILE_FLAGS = 10
# Map tile types (rnv.MapTileProto.TileTypeEnum) whose tiles are images.
RASTER_TILE_TYPES = {3, 7, 12, 28}
# Paint layers whose tiles are images.
RASTER_LAYERS = {"satellite", "terrain", "terrain_dark"}
# Vector layers the kit asks for beside the base map (the map view's 3D buildings, indoor maps
# and labels-only tiles), of which the sample map has no features: answered with empty tiles.
EMPTY_VECTOR_LAYERS = {"building3d", "indoor", "labels_only"}


class TileError(Exception):
    """A vector tile the service failed to build: the request that asked for it answers that
    tile alone as failed, and the rest of its batch as ever."""


class TileKey:
    """The byte every vector tile is XORed with: byte 0 of the stored key XORed with the kit's
    constant (both 16 bytes, given in hexadecimal)."""

    def __init__(self, key_hex, constant_hex=""):
        key = bytes.fromhex(key_hex) if key_hex else bytes(16)
        constant = bytes.fromhex(constant_hex) if constant_hex else bytes(16)
        if len(key) != 16 or len(constant) != 16:
            raise ValueError("a tile key and its constant are 16 bytes (32 hexadecimal digits)")
        self.byte = key[0] ^ constant[0]

    def apply(self, data):
        if self.byte == 0:
            return bytes(data)
        table = bytes(b ^ self.byte for b in range(256))
        return bytes(data).translate(table)


def deflate_raw(data):
    compressor = zlib.compressobj(9, zlib.DEFLATED, -15)
    return compressor.compress(data) + compressor.flush()


def _delta_varints(points, out, last):
    """Appends the points as zigzag varint deltas from `last`; returns the new last point."""
    lx, ly = last
    for x, y in points:
        out += wire.encode_varint(wire.zigzag(x - lx, 32))
        out += wire.encode_varint(wire.zigzag(y - ly, 32))
        lx, ly = x, y
    return lx, ly


def _pack(runs):
    """Runs of vertices as one delta-varint block, the break indices and the vertex count."""
    out = bytearray()
    breaks = []
    count = 0
    last = (0, 0)
    for run in runs:
        if count:
            breaks.append(count)
        last = _delta_varints(run, out, last)
        count += len(run)
    return bytes(out), breaks, count


# A place's class by its population (capitals by their feature code): the first zoom it is
# named at and the icon beside its name. The first class that matches wins; places below the
# last are not named. tools/mapserver/README.md states the same table.
CAPITAL = "PPLC"
FIRST_ORDER_SEAT = "PPLA"
# Gazetteer codes of populated places the service does not name: a section of a populated
# place (a city's district: the gazetteer counts its city's people for it, so it would be named
# as if it were its city, beside or instead of the city itself), and abandoned, historical and
# destroyed places, which no longer stand as towns.
SECTION = "PPLX"
UNNAMED_CODES = {SECTION, "PPLQ", "PPLH", "PPLW"}
PLACE_CLASSES = (
    # (name, population at least, feature codes that also qualify, first zoom, icon style)
    ("capital", None, {CAPITAL}, 3, "capital_icon"),
    ("metropolis", 1_000_000, (), 3, "city_icon"),
    ("large city", 300_000, (), 5, "city_icon"),
    ("city", 100_000, (), 6, "city_icon"),
    ("town", 25_000, {FIRST_ORDER_SEAT}, 7, "town_icon"),
    ("small town", 15_000, (), 8, "town_icon"),
)
# The kit labels higher ranks first, so they win collisions: a place's rank grows with the
# logarithm of its population (42 at 15,000, 70 at 10 million) and country names outrank every
# place but the capitals, which rank COUNTRY_RANK more: where a country's name and its capital's
# cannot both show (a small country, an island state), the capital shows.
COUNTRY_RANK = 100
COUNTRY_MIN_ZOOM = 2
# Lakes are water over the land, under the coastlines: the lake style shares the land's plane,
# and its op the next grade.
LAKE_GRADE = 2
# The lakes' credit, which the kit shows after its copyright sign and year.
LAKE_CREDIT = "GSHHG shorelines"
LAKE_LABEL_STYLE = "water_label"
# A lake's name ranks as a place of as many people as its area of land would hold at about the
# world's mean density: 44 at 500 km² (a town's), 57 for a lake of a small country's size
# (10,000 km², a large city's), 65 for Lake Victoria and 70 for Superior, Michigan and Huron
# (one water). The towns on its shores, placed after it, take the sides of their icons away
# from its water.
LAKE_PEOPLE_PER_KM2 = 50
ACCESSIBILITY_METADATA = "[dive_raved_client.accessibilityMetadata]"
INTERACTIVITY_METADATA = "[dive_raved_client.interactivityMetadataForLabel]"
# A road's name is planned apart at the zoom's flat scale (street_names.NamePlan), which a
# tilted view shrinks in its far half, several times over near the horizon, at any tilt the
# kit allows: no spacing on the ground holds there without leaving flat views of a street
# unnamed. The kit limits in tilted views the labels of one feature that are repeated and
# limit their repeats (the flag bits 0x20 and 0x80 of an op) to the client parameters' most
# instances of a road label (data/mapserver/client_parameters.json: one): each road's name
# is one feature, by a fingerprint of the name.
REPEATED_LABEL_FLAGS = 0x20 | 0x80


def name_fingerprint(name):
    """A label's feature fingerprint for its name: 64 bits, never 0 (which names no feature)."""
    return hash64(name.encode("utf-8")) or 1


def place_class(population, feature_code):
    """(first zoom, icon style) of a place, or None for one the service does not name (a
    section of a place, a place that is no more, or one too small)."""
    if feature_code in UNNAMED_CODES:
        return None
    for _, least, codes, zoom, icon in PLACE_CLASSES:
        if feature_code in codes or (least is not None and population >= least):
            return zoom, icon
    return None


def place_rank(population, feature_code):
    rank = round(10 * math.log10(max(population, 1)))
    return rank + COUNTRY_RANK if feature_code == CAPITAL else rank


def place_drop_reason(name, latitude, longitude):
    """Why a place cannot be named on the map, or None: an empty name or one with a control
    character (it would show as nothing or break a line), or a point beyond the square map's
    latitudes or outside [-180, 180] degrees of longitude."""
    if not name.strip():
        return "empty name"
    if any(ord(c) < 0x20 or 0x7F <= ord(c) < 0xA0 or c in "\u2028\u2029" for c in name):
        return "control character in the name"
    if not abs(latitude) < geometry.MAX_LATITUDE:
        return "beyond the map's latitudes"
    if not -180 <= longitude <= 180:
        return "longitude outside [-180, 180]"
    return None


class Places:
    """The places of data/mapserver/places.tsv (tools/gen_places.py writes it) that the service
    names, in world units: (name, point, first zoom, rank, icon style), largest first. Lines
    whose place cannot be named are dropped (`dropped` counts them by reason); a line that is
    not six fields of the right kinds stops the service with its number."""

    def __init__(self, path):
        self.points = []
        self.dropped = collections.Counter()
        with open(path, encoding="utf-8", newline="\n") as f:
            for number, line in enumerate(f, 1):
                if line.startswith("#") or not line.strip("\n"):
                    continue
                fields = line.rstrip("\n").split("\t")
                try:
                    name, country, latitude, longitude, population, code = fields
                    latitude, longitude = float(latitude), float(longitude)
                    population = int(population)
                    if population < 0 or not (math.isfinite(latitude) and
                                              math.isfinite(longitude)):
                        raise ValueError
                except ValueError:
                    raise ValueError(f"{path}:{number}: not name, country, latitude, longitude, "
                                     f"population and feature code") from None
                reason = place_drop_reason(name, latitude, longitude)
                if reason:
                    self.dropped[reason] += 1
                    continue
                kind = place_class(population, code)
                if kind is None:
                    continue
                # 180 degrees east is 180 west: one meridian, the first tile's west edge.
                if longitude == 180:
                    longitude = -180.0
                zoom, icon = kind
                self.points.append((name, geometry.project(longitude, latitude), zoom,
                                    place_rank(population, code), icon))
        self.points.sort(key=lambda p: -p[3])


def lake_rank(area):
    """The rank of a lake's name by its area in km² (LAKE_PEOPLE_PER_KM2)."""
    return place_rank(area * LAKE_PEOPLE_PER_KM2, None)


def lake_names(lakes, keep_clear=None):
    """The lakes' names as places of no icon, wherever lake_name_plan sets them: (name, point,
    first zoom, rank, None, the area of water in world units² that the name's rows fit, the
    last tile zoom whose tiles hold it). `keep_clear` is LakeNamePlan's."""
    return [(name, point, zoom, lake_rank(area), None, world_area, last)
            for name, point, zoom, area, world_area, last
            in lake_name_plan.LakeNamePlan(lakes, NAME_ADVANCE, NAME_HEIGHT, MAX_ZOOM,
                                           keep_clear).points]


def lake_name_rows(name, world_area, z):
    """The rows a lake's name is written in at a zoom (lake_name_plan.name_rows)."""
    return lake_name_plan.name_rows(name, world_area, z, NAME_ADVANCE)


def point_tile(z, point):
    """(x, y) of the tile of zoom z that holds a world point: its west and south edges belong
    to it, its east and north edges to its neighbours."""
    edge = (1 << 30) >> z
    px, py = point
    x = int((px + geometry.WORLD_HALF) // edge)
    y = math.ceil((geometry.WORLD_HALF - py) / edge) - 1
    last = (1 << z) - 1
    return min(max(x, 0), last), min(max(y, 0), last)


# A place's name tries the four sides of its icon in turn, in its style's order: above, right,
# left and below (city_label), or the same order from the right (city_label_beside), the left
# or below on. The kit places larger places first, each taking the first side that is free of
# the names and icons placed before it, and a place whose icon is covered shows nothing: so a
# name takes first the first side of that order where it covers no icon of a place shown at
# the zoom (a town's icon within The Hague's name above it would leave the town unnamed
# however free the other sides of its icon are), or, where every side covers one, the side
# whose largest covered place is the smallest. The name's box is estimated from its letters
# (NAME_ADVANCE points each at the labels' size, NAME_HEIGHT high) beside icons of
# ICON_RADIUS.
NAME_ADVANCE = 7
NAME_HEIGHT = 16
ICON_RADIUS = {"capital_icon": 8, "city_icon": 8, "town_icon": 6}
PLACE_LABEL_STYLES = ("city_label", "city_label_beside", "city_label_left", "city_label_below")
# Neighbours are looked for in cells of this many points at the tile's zoom.
NEIGHBOUR_CELL = 128


def name_boxes(name, icon):
    """The boxes of a place's name on each side of its icon, in PLACE_LABEL_STYLES' order, as
    (west, north, east, south) in points east and south of the icon's middle."""
    w, h, r = len(name) * NAME_ADVANCE, NAME_HEIGHT, ICON_RADIUS.get(icon, 8)
    return ((-w / 2, -r - h, w / 2, -r), (r, -h / 2, r + w, h / 2),
            (-r - w, -h / 2, -r, h / 2), (-w / 2, r, w / 2, r + h))


class _Neighbours:
    """The places shown at one zoom, in cells of NEIGHBOUR_CELL points, for the question which
    side of its icon a place's name takes first; and the lakes' names shown there, (rank, box
    (west, north, east, south) in points, x east and y south), which a name keeps off as it
    keeps off a place of that rank: a lake's name is placed after the places that outrank
    it, so a capital's name beside its icon would hide the lake's."""

    def __init__(self, points, z, lake_names=()):
        self._scale = 256 * 2 ** z / 2 ** 30  # points per world unit
        self._cells = collections.defaultdict(list)
        for place in points:
            if place[2] <= z:
                self._cells[self._cell(place[1])].append(place)
        self._lake_cells = collections.defaultdict(list)
        for rank, box in lake_names:
            west, north, east, south = box
            for gx in range(int(west // NEIGHBOUR_CELL), int(east // NEIGHBOUR_CELL) + 1):
                for gy in range(int(north // NEIGHBOUR_CELL), int(south // NEIGHBOUR_CELL) + 1):
                    self._lake_cells[(gx, gy)].append((rank, box))

    def _cell(self, point):
        return (int(point[0] * self._scale // NEIGHBOUR_CELL),
                int(point[1] * self._scale // NEIGHBOUR_CELL))

    def label_style(self, place):
        """The style of the place's label: the order of sides that starts at the side its name
        takes first."""
        name, (px, py), _, rank, icon = place
        boxes = name_boxes(name, icon)
        largest = [-math.inf] * len(boxes)  # the rank of the largest place each side covers
        reach = math.ceil(max(max(map(abs, box)) for box in boxes) / NEIGHBOUR_CELL + 0.1)
        cx, cy = self._cell((px, py))
        for gx in range(cx - reach, cx + reach + 1):
            for gy in range(cy - reach, cy + reach + 1):
                for other in self._cells.get((gx, gy), ()):
                    if other is place:
                        continue
                    # Points east and south of the place's icon, as on screen.
                    dx = (other[1][0] - px) * self._scale
                    dy = (py - other[1][1]) * self._scale
                    r = ICON_RADIUS.get(other[4], 8)
                    for side, (west, north, east, south) in enumerate(boxes):
                        if west - r <= dx <= east + r and north - r <= dy <= south + r:
                            largest[side] = max(largest[side], other[3])
        # The same for the lakes' names, in points on screen.
        sx, sy = px * self._scale, -py * self._scale
        for side, (west, north, east, south) in enumerate(boxes):
            west, north, east, south = sx + west, sy + north, sx + east, sy + south
            for gx in range(int(west // NEIGHBOUR_CELL), int(east // NEIGHBOUR_CELL) + 1):
                for gy in range(int(north // NEIGHBOUR_CELL), int(south // NEIGHBOUR_CELL) + 1):
                    for rank, (lw, ln, le, ls) in self._lake_cells.get((gx, gy), ()):
                        if west < le and lw < east and north < ls and ln < south:
                            largest[side] = max(largest[side], rank)
        side = min(range(len(boxes)), key=lambda i: largest[i])
        return PLACE_LABEL_STYLES[side]


def _index_places(points, last_zoom=lambda place: MAX_ZOOM):
    """{(zoom, x, y): places} of every zoom's tiles, each place in the tiles of its first zoom
    and deeper (one named from a camera zoom past the tiles' last in the tiles of the last),
    down to its last zoom, largest first."""
    index = collections.defaultdict(list)
    for place in points:
        for z in range(min(place[2], MAX_ZOOM), last_zoom(place) + 1):
            index[(z, *point_tile(z, place[1]))].append(place)
    return dict(index)


def _in_tile(index, z, x, y):
    """The places an index of _index_places holds in a tile; a street zoom's are those of its
    ancestor of MAX_ZOOM (each shown from there on) that lie in it."""
    if z <= MAX_ZOOM:
        return index.get((z, x, y), ())
    shift = z - MAX_ZOOM
    west, south, east, north = geometry.tile_bounds(z, x, y)
    return [p for p in index.get((MAX_ZOOM, x >> shift, y >> shift), ())
            if west <= p[1][0] < east and south <= p[1][1] < north]


def _tessellated(rings, unstroked=()):
    """A polygon of these rings for the kit to tessellate; the edges from the vertices listed
    in `unstroked` (indices among all the rings' vertices) draw no outline."""
    return _poly_polygon([(rings, unstroked, None)])


def _poly_polygon(polygons):
    """One tile polygon of polygons given as (rings, unstroked edges, fill or None): the kit
    tessellates each ring it is sent alone, and fills it whole, so a polygon with holes comes
    with its fill (points and triangles, street_map.Area's). Such polygons go first, each its
    rings (for its outline) and then its fill's points, as a loop of their own that draws no
    outline, which the triangles name; the rings of the rest follow, for the kit to
    tessellate."""
    runs, unstroked, triangles = [], [], []
    count = 0
    tessellate_from = None
    for rings, edges, fill in sorted(polygons, key=lambda p: p[2] is None):
        if fill is None and tessellate_from is None:
            tessellate_from = count
        unstroked += [count + i for i in edges]
        runs += rings
        count += sum(len(ring) for ring in rings)
        if fill is not None and fill[0]:
            points, fill_triangles = fill
            runs.append(points)
            unstroked += range(count, count + len(points))
            # Counter-clockwise on the ground, as the kit's own tessellation winds them.
            triangles += [count + i for a, b, c in fill_triangles for i in (a, c, b)]
            count += len(points)
    data, breaks, count = _pack(runs)
    polygon = {"loopData": data, "vertexCount": count}
    if breaks:
        polygon["loopBreakArray"] = breaks
    if unstroked:
        polygon["unstrokedEdgeArray"] = unstroked
    if triangles:
        polygon["triangleIndexArray"] = triangles
    if tessellate_from is not None:
        polygon["clientSideTessellateStartIndex"] = tessellate_from
    return polygon


def _point_data(vertex):
    out = bytearray()
    _delta_varints([vertex], out, (0, 0))
    return bytes(out)


# The bad label data of the label fixture (--label-fixture bad), put into the one tile of each
# zoom that holds this point (Lisbon): labels naming style ids the table lacks, a label without
# a name, one whose point lies outside its tile, and a dense grid of small labels.
LABEL_FIXTURE_POINT = (-9.1393, 38.7223)
LABEL_FIXTURE_UNKNOWN_STYLE = 987654
LABEL_FIXTURE_DENSE = 5000
LABEL_FIXTURE_DENSE_RANK = 5


class TileBuilder:
    """Builds and caches tiles; thread-safe."""

    def __init__(self, atlases, styles, key, epoch, cache_size=512, places=None,
                 label_fixture=None, streets=None, lakes=None):
        if label_fixture not in (None, "bad"):
            raise ValueError(f"unknown label fixture {label_fixture!r}")
        self._label_fixture = label_fixture
        self._places = _index_places(places.points if places is not None else [])
        self._place_points = places.points if places is not None else []
        self._neighbours = {}
        self._atlases = atlases
        # Lakes and their names, on first use (the names' index is built then).
        self._lake_set = lakes
        self._lake_names = None
        self._streets = streets
        self._styles = styles
        self._key = key
        self._epoch = epoch
        self._lock = threading.Lock()
        self._cache = collections.OrderedDict()
        self._cache_size = cache_size
        # (x, y) of a tile of MAX_ZOOM: its country map (_country), from which the street zooms'
        # tiles under it cut theirs.
        self._country_cache = collections.OrderedDict()
        # The tiles that failed to build, each said once on standard error.
        self._failed = set()

    def has_tile(self, z, x, y):
        """Whether the service has a vector tile there: the country map's zooms and the street
        zooms everywhere, as a map service with data all over the world has, and as the client
        parameters tell the kit: a street zoom's tile beyond a city's data is the country map
        alone, so that a view at a data's edge has the city on one side and the country map
        on the other wherever the view's centre lies."""
        if not (0 <= z and 0 <= x < 1 << z and 0 <= y < 1 << z):
            return False
        return z <= MAX_ZOOM or street_map.CITY_MIN_ZOOM <= z <= street_map.CITY_MAX_ZOOM

    def wire_tile(self, z, x, y):
        """(bytes as sent, version id) of a vector tile, or None where has_tile says there is
        none."""
        if not self.has_tile(z, x, y):
            return None
        key = (z, x, y)
        with self._lock:
            if key in self._cache:
                self._cache.move_to_end(key)
                return self._cache[key]
        try:
            message = self.vector_tile(z, x, y)
        except Exception as e:  # one tile's fault costs that tile alone
            with self._lock:
                first = key not in self._failed
                self._failed.add(key)
            if first:
                print(f"mapserver: the vector tile {z}/{x}/{y} cannot be built "
                      f"({type(e).__name__}: {e}); it is answered as failed", file=sys.stderr,
                      flush=True)
            raise TileError(f"{z}/{x}/{y}") from e
        plain = self._styles.schema.encode("dive_raved_client.ClientVectorTile", message)
        sent = self._key.apply(deflate_raw(plain))
        result = (sent, version_id(plain))
        with self._lock:
            self._cache[key] = result
            while len(self._cache) > self._cache_size:
                self._cache.popitem(last=False)
        return result

    def empty_wire_tile(self, z, x, y):
        """(bytes as sent, version id) of a vector tile without features, or None where
        wire_tile has no tile."""
        if not self.has_tile(z, x, y):
            return None
        message = {"coords": {"zoom": z, "x": x, "y": y},
                   "tileOptions": {"vertexEncoding": ENCODING_DELTA_VARINT,
                                   "vertexResolution": RESOLUTION_16TH_PIXEL},
                   "majorEpoch": self._epoch}
        plain = self._styles.schema.encode("dive_raved_client.ClientVectorTile", message)
        return self._key.apply(deflate_raw(plain)), version_id(plain)

    def vector_tile(self, z, x, y):
        """The tile message as a dict."""
        west, south, east, north = geometry.tile_bounds(z, x, y)
        scale = (east - west) / EXTENT
        margin_world = MARGIN * scale
        rect = (west - margin_world, south - margin_world, east + margin_world,
                north + margin_world)

        def to_vertex(points):
            # Vertex y runs south from the tile's north edge.
            out = []
            for px, py in points:
                vertex = (int(round((px - west) / scale)), int(round(EXTENT - (py - south) / scale)))
                if not out or out[-1] != vertex:
                    out.append(vertex)
            return out

        def ring_loop(points):
            # A ring in vertex units, or None where nothing of it is left.
            loop = to_vertex(points)
            if len(loop) > 1 and loop[0] == loop[-1]:
                loop.pop()
            return loop if len(loop) >= 3 else None

        def pieces_of(lines):
            return [piece for piece in map(to_vertex, lines) if len(piece) >= 2]

        atlas = self._atlases.for_zoom(z)
        country = self._country(z, x, y, rect)
        loops = [loop for loop in map(ring_loop, country.land) if loop]

        styles = self._styles
        low, high = -MARGIN, EXTENT + MARGIN
        water_loop = [(low, low), (low, high), (high, high), (high, low)]
        water_data, _, _ = _pack([water_loop])
        areas = [{
            "polygon": {"loopData": water_data, "vertexCount": 4,
                        "triangleIndexArray": [0, 1, 2, 0, 2, 3]},
            "isFullCoverage": True,
            "multiZoomStyleId": styles.style_id("water"),
            "zGrade": 0,
        }]
        if loops:
            areas.append({"polygon": _tessellated(loops),
                          "multiZoomStyleId": styles.style_id("land"), "zGrade": 1})
        streets = self._streets.tile(z, x, y) if self._streets is not None else None
        # Over a city's data its own water stands for the lakes, and its own names for the
        # places: the country map's lie only where the data does not.
        squares = self._streets.data_squares(z, x, y) if self._streets is not None else []
        providers = []
        shores = []
        if self._lake_set is not None:
            lake_loops = []
            open_rects = _open_rects((west, south, east, north), margin_world, squares)
            for fill, shore in country.lakes:
                for open_rect in open_rects:
                    # The country's pieces are cut to the tile's rectangle already.
                    cut = open_rect != rect
                    loop = ring_loop(geometry.clip_polygon(fill, open_rect) if cut else fill)
                    if loop is None:
                        continue
                    lake_loops.append(loop)
                    for piece in shore:
                        shores += pieces_of(geometry.clip_polyline(piece, open_rect) if cut
                                            else [piece])
            if lake_loops:
                areas.append({"polygon": _tessellated(lake_loops),
                              "multiZoomStyleId": styles.style_id("lake"),
                              "zGrade": LAKE_GRADE})
                providers.append(LAKE_CREDIT)
        line_ops = []
        for name, lines, grade in (("coastline", country.coastlines, 2),
                                   ("border", country.borders, 3)):
            pieces = pieces_of(lines)
            if name == "coastline":
                pieces += shores
            if pieces:
                data, breaks, count = _pack(pieces)
                op = {"vertexData": data, "vertexCount": count,
                      "multiZoomStyleId": styles.style_id(name), "zGrade": grade}
                if breaks:
                    op["vertexBreakArray"] = breaks
                line_ops.append(op)
        tile = {
            "coords": {"zoom": z, "x": x, "y": y},
            "tileOptions": {"vertexEncoding": ENCODING_DELTA_VARINT,
                            "vertexResolution": RESOLUTION_16TH_PIXEL},
            "areaGroup": {"areaOpArray": areas},
            "majorEpoch": self._epoch,
        }
        label_ops = self._label_ops(z, x, y, atlas, (west, south, east, north), scale, squares)
        if streets is not None:
            self._add_street_ops(tile, streets, line_ops, label_ops)
            providers.append(street_map.CREDIT)
        if providers:
            tile["providerTable"] = {"providerArray": [{"description_p": p} for p in providers]}
        if line_ops:
            tile["lineGroup"] = {"lineOpArray": line_ops}
        if self._label_fixture == "bad":
            fx, fy = geometry.project(*LABEL_FIXTURE_POINT)
            if west <= fx < east and south <= fy < north:
                label_ops += self._bad_label_ops()
        if label_ops:
            tile["labelGroup"] = {"labelOpArray": label_ops}
        return tile

    def _country(self, z, x, y, rect):
        """The country map over a tile's rectangle (with its margin) in world units: a Country
        of the atlas and lakes of its zoom, cut to the rectangle. A tile finer than the atlas's
        zooms (a street zoom) cuts its own from its ancestor's of MAX_ZOOM, kept for its
        neighbours: that holds a few hundred of the world's points where a continent's ring
        holds tens of thousands, and the coastlines and borders thousands of arcs."""
        if z <= MAX_ZOOM:
            return _cut_country(self._atlases.for_zoom(z), self._lakes_of(z), rect)
        shift = z - MAX_ZOOM
        key = (x >> shift, y >> shift)
        with self._lock:
            ancestor = self._country_cache.get(key)
            if ancestor is not None:
                self._country_cache.move_to_end(key)
        if ancestor is None:
            west, south, east, north = geometry.tile_bounds(MAX_ZOOM, *key)
            margin = MARGIN * (east - west) / EXTENT
            ancestor = _boxed(_cut_country(
                self._atlases.for_zoom(MAX_ZOOM), self._lakes_of(MAX_ZOOM),
                (west - margin, south - margin, east + margin, north + margin)))
            with self._lock:
                self._country_cache[key] = ancestor
                while len(self._country_cache) > COUNTRY_CACHE_SIZE:
                    self._country_cache.popitem(last=False)
        return _cut_boxed_country(ancestor, rect)

    def _lakes_of(self, z):
        return self._lake_set.get().for_zoom(z) if self._lake_set is not None else []

    def _add_street_ops(self, tile, streets, line_ops, label_ops):
        """A city's areas, lines, buildings and labels (street_map.StreetTile) as ops of the
        tile, each group of one style (of lines) or run of one style (of areas, in their
        drawing order) in one op."""
        styles = self._styles
        areas = tile["areaGroup"]["areaOpArray"]
        # The areas come in the order they are drawn: a run of one style is one op.
        for (style, plane), run in itertools.groupby(streets.areas, lambda a: (a.style, a.plane)):
            areas.append({"polygon": _poly_polygon([(a.rings, (), a.fill) for a in run]),
                          "multiZoomStyleId": styles.style_id(style), "zGrade": plane})
        for (style, grade, within), lines in sorted(streets.lines.items(),
                                                    key=lambda i: i[0][1:]):
            data, breaks, count = _pack(lines)
            op = {"vertexData": data, "vertexCount": count, "zGrade": grade,
                  "zWithinGrade": within, "multiZoomStyleId": styles.style_id(style)}
            if breaks:
                op["vertexBreakArray"] = breaks
            line_ops.append(op)
        if streets.volumes:
            tile["volumeGroup"] = {"volumeOpArray": [{
                "extrudedAreaArray": [{"component": _poly_polygon([(rings, unstroked, fill)]),
                                       "minZ": low, "maxZ": high}
                                      for rings, unstroked, fill, low, high in streets.volumes],
                "multiZoomStyleId": styles.style_id("building"),
                "zGrade": street_map.PLANE_BUILDINGS}]}
        for name, line, rank, style in streets.line_labels:
            data, _, count = _pack([line])
            label_ops.append({
                "linePosition": {"vertexData": data, "vertexCount": count},
                "primary": {"elementArray": [{"text": name,
                                              "multiZoomStyleId": styles.style_id(style)}]},
                "multiZoomStyleId": styles.style_id(style),
                "rank": rank,
                # One road's stretches in every tile: repeats of one feature, which a tilted
                # view limits (client parameters, map core group).
                "attributes": REPEATED_LABEL_FLAGS,
                INTERACTIVITY_METADATA: {"fprint": name_fingerprint(name)},
                ACCESSIBILITY_METADATA: {"labelAccessibilityDescription": name},
            })
        for name, vertex, rank, icon in streets.points:
            text_style = styles.style_id("poi_label" if icon else "neighbourhood_label")
            text = {"elementArray": [{"text": name, "multiZoomStyleId": text_style}]}
            op = {"pointPosition": {"position": {"pointData": _point_data(vertex)}},
                  "rank": rank, "multiZoomStyleId": text_style,
                  ACCESSIBILITY_METADATA: {"labelAccessibilityDescription": name}}
            if icon:
                op["primary"] = {"elementArray": [
                    {"multiZoomStyleId": styles.style_id(icon + "_icon")}]}
                op["secondary"] = text
            else:
                op["primary"] = text
            label_ops.append(op)

    def _label_ops(self, z, x, y, atlas, bounds, scale, squares=()):
        """Label ops for the country, lake and place points inside the tile (its edges west and
        south included, so that every point belongs to one tile of a zoom) and outside the
        squares of a city's data, whose own names stand there."""
        west, south, east, north = bounds
        styles = self._styles
        # (name, point, first zoom, rank, icon style or None, text style, the op's style,
        # the name's rows)
        candidates = []
        if z >= COUNTRY_MIN_ZOOM:
            for name, point in atlas.label_points:
                candidates.append((name, point, COUNTRY_MIN_ZOOM, COUNTRY_RANK, None,
                                   "country_label", "country_label", [name]))
        places = _in_tile(self._places, z, x, y)
        if places:
            with self._lock:
                neighbours = self._neighbours_locked(z)
        # A place's text is a city label; the op's own style says which side of its icon the
        # name tries first.
        candidates += [(*place, "city_label", neighbours.label_style(place), [place[0]])
                       for place in places]
        candidates += [(*lake[:5], LAKE_LABEL_STYLE, LAKE_LABEL_STYLE,
                        lake_name_rows(lake[0], lake[5], z))
                       for lake in self._lake_names_of(z, x, y)]
        ops = []
        for name, (px, py), min_zoom, rank, icon, style, op_style, rows in candidates:
            if not (west <= px < east and south <= py < north):
                continue
            if any(s[0] <= px < s[2] and s[1] <= py < s[3] for s in squares):
                continue
            vertex = (min(EXTENT - 1, int((px - west) / scale)),
                      min(EXTENT - 1, int(EXTENT - (py - south) / scale)))
            # The engine styles each element by its own style id: a text element without one
            # is neither measured nor drawn.
            text_style = styles.style_id(style)
            # A line-break element starts the name's next row.
            elements = [{"text": row, "multiZoomStyleId": text_style} for row in rows]
            for i in range(len(rows) - 1, 0, -1):
                elements.insert(i, {"lineBreak": True})
            text = {"elementArray": elements}
            op = {
                "pointPosition": {"position": {"pointData": _point_data(vertex)}},
                "rank": rank,
                "multiZoomStyleId": styles.style_id(op_style),
                ACCESSIBILITY_METADATA: {"labelAccessibilityDescription": name},
            }
            if min_zoom != z:
                # The kit reads an additional zoom of 0 as one level below the tile's.
                op["minAdditionalZoomEighths"] = (min_zoom - z) * 8
            if icon is None:
                op["primary"] = text
            else:
                op["primary"] = {"elementArray": [{"multiZoomStyleId": styles.style_id(icon)}]}
                op["secondary"] = text
            ops.append(op)
        return ops

    def _lake_names_of(self, z, x, y):
        """The lakes named in a tile: (name, point, first zoom, rank, None, area, last zoom)."""
        if self._lake_set is None:
            return ()
        with self._lock:
            return _in_tile(self._lake_names_locked(), z, x, y)

    def _lake_names_locked(self):
        """lake_names' index, made on first use."""
        if self._lake_names is None:
            self._lake_names = _index_places(
                lake_names(self._lake_set.get(), self._outranking_marks), lambda lake: lake[6])
        return self._lake_names

    def _neighbours_locked(self, z):
        """The _Neighbours of a zoom, made on first use, with the lakes' names shown at a tile
        zoom among them."""
        if z not in self._neighbours:
            names = []
            if self._lake_set is not None and z <= MAX_ZOOM:
                scale = 256 * 2 ** z / 2 ** 30
                for lakes in self._lake_names_locked().values():
                    for name, (px, py), first, rank, _, world_area, last in lakes:
                        if not first <= z <= last:
                            continue
                        rows = lake_name_rows(name, world_area, z)
                        hw = max(map(len, rows)) * NAME_ADVANCE / 2
                        hh = len(rows) * NAME_HEIGHT / 2
                        names.append((rank, (px * scale - hw, -py * scale - hh,
                                             px * scale + hw, -py * scale + hh)))
            self._neighbours[z] = _Neighbours(self._place_points, z, names)
        return self._neighbours[z]

    def _outranking_marks(self, z, area, box):
        """The world boxes (west, south, east, north) of what outranks a lake of that area
        (km²) at a zoom and cannot move, meeting a world box: the icons of the places shown
        there, and the countries' names that no capital's icon hides. The lake's name keeps
        clear of them (the places' names take the sides of their icons it leaves free). Called
        under the lock."""
        rank = lake_rank(area)
        unit = ((1 << 30) >> z) / 256
        out = self._icon_boxes(z, rank, box)
        if z >= COUNTRY_MIN_ZOOM and COUNTRY_RANK > rank:
            west, south, east, north = box
            for name, (px, py) in self._atlases.for_zoom(z).label_points:
                hw, hh = len(name) * NAME_ADVANCE / 2 * unit, NAME_HEIGHT / 2 * unit
                country = (px - hw, py - hh, px + hw, py + hh)
                if (west < country[2] and country[0] < east and south < country[3] and
                        country[1] < north and not self._icon_boxes(z, COUNTRY_RANK, country)):
                    out.append(country)
        return out

    def _icon_boxes(self, z, rank, box):
        """The world boxes of the icons of the places shown at a zoom that outrank `rank`,
        meeting a world box."""
        unit = ((1 << 30) >> z) / 256
        west, south, east, north = box
        reach = max(ICON_RADIUS.values()) * unit
        first_x, first_y = point_tile(z, (west - reach, north + reach))
        last_x, last_y = point_tile(z, (east + reach, south - reach))
        out = []
        for tx in range(first_x, last_x + 1):
            for ty in range(first_y, last_y + 1):
                for _, (px, py), _, place_rank_, icon in _in_tile(self._places, z, tx, ty):
                    r = ICON_RADIUS.get(icon, 8) * unit
                    if (place_rank_ > rank and west < px + r and px - r < east and
                            south < py + r and py - r < north):
                        out.append((px - r, py - r, px + r, py + r))
        return out

    def _bad_label_ops(self):
        """The label fixture's ops: what the kit must survive in a tile's labels."""
        styles = self._styles
        city = styles.style_id("city_label")

        def op(vertex, text, style, rank=1):
            # Read by a screen reader by its name, as the service's own labels are.
            return {"pointPosition": {"position": {"pointData": _point_data(vertex)}},
                    "rank": rank, "multiZoomStyleId": style,
                    "primary": {"elementArray": [{"text": text, "multiZoomStyleId": style}]},
                    ACCESSIBILITY_METADATA: {"labelAccessibilityDescription": text}}

        middle = EXTENT // 2
        ops = [
            # Style ids the style table does not hold, on the op and on its element.
            op((middle, middle), "Unknown style", LABEL_FIXTURE_UNKNOWN_STYLE),
            # A label with no name to show.
            op((middle + 40, middle), "", city),
            # A point three tiles east of its own tile.
            op((3 * EXTENT + 10, middle), "Outside its tile", city),
        ]
        # A grid of small names over the whole tile, far more than fit.
        side = math.ceil(math.sqrt(LABEL_FIXTURE_DENSE))
        step = EXTENT / side
        for i in range(LABEL_FIXTURE_DENSE):
            vertex = (int((i % side + 0.5) * step), int((i // side + 0.5) * step))
            ops.append(op(vertex, f"P{i}", city, LABEL_FIXTURE_DENSE_RANK))
        return ops


# The country map of a tile: land rings, lakes (the fill's loop and the shores' pieces), and
# the coastlines' and borders' pieces, in world units, each cut to the tile's rectangle.
Country = collections.namedtuple("Country", "land lakes coastlines borders")
# A street view some 2,000 pixels across spans about four tiles of MAX_ZOOM.
COUNTRY_CACHE_SIZE = 64


def _cut_country(atlas, lakes, rect):
    """The Country of an atlas and its lakes over a world rectangle: shapes unwrapped across the
    antimeridian come in each copy that meets it."""
    land, cut_lakes, coastlines, borders = [], [], [], []
    for box, rings in atlas.land:
        for shift in geometry.world_copies(box, rect):
            for ring in rings:
                clipped = geometry.clip_polygon(geometry.shifted(ring, shift), rect)
                if len(clipped) >= 3:
                    land.append(clipped)
    for box, rings, fill in lakes:
        for shift in geometry.world_copies(box, rect):
            clipped = geometry.clip_polygon(geometry.shifted(fill, shift), rect)
            if len(clipped) < 3:
                continue
            shore = []
            for ring in rings:
                ring = geometry.shifted(ring, shift)
                shore += geometry.clip_polyline(ring + ring[:1], rect)
            cut_lakes.append((clipped, shore))
    for arcs, out in ((atlas.coastlines, coastlines), (atlas.borders, borders)):
        for box, (arc,) in arcs:
            for shift in geometry.world_copies(box, rect):
                out += geometry.clip_polyline(geometry.shifted(arc, shift), rect)
    return Country(land, cut_lakes, coastlines, borders)


def _box(points):
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    return (min(xs), min(ys), max(xs), max(ys))


def _boxed(country):
    """A Country whose every piece comes with its bounding box, to be cut again."""
    return Country([(_box(r), r) for r in country.land],
                   [(_box(fill), fill, shore) for fill, shore in country.lakes],
                   [(_box(p), p) for p in country.coastlines],
                   [(_box(p), p) for p in country.borders])


def _cut_boxed_country(boxed, rect):
    """The Country of a rectangle inside the one a boxed Country was cut to: cutting it again
    leaves what cutting the atlas to the rectangle would."""
    def lines(pieces):
        return [cut for box, piece in pieces if geometry.overlaps(box, rect)
                for cut in geometry.clip_polyline(piece, rect)]

    land = [cut for box, ring in boxed.land if geometry.overlaps(box, rect)
            for cut in (geometry.clip_polygon(ring, rect),) if len(cut) >= 3]
    lakes = []
    for box, fill, shore in boxed.lakes:
        if not geometry.overlaps(box, rect):
            continue
        cut = geometry.clip_polygon(fill, rect)
        if len(cut) >= 3:
            lakes.append((cut, [c for piece in shore for c in geometry.clip_polyline(piece, rect)]))
    return Country(land, lakes, lines(boxed.coastlines), lines(boxed.borders))


def _open_rects(bounds, margin, squares):
    """The parts of a tile (its bounds, and its rectangle that many world units wider on each
    side) that no square of a city's data covers, as rectangles: the tile's rectangle where no
    data lies, none where a square holds the tile, else, for a tile coarser than the data, the
    runs of its cells of the data's size that no square covers, row by row, each reaching into
    the margin where it meets the tile's edge."""
    west, south, east, north = bounds
    rect = (west - margin, south - margin, east + margin, north + margin)
    if not squares:
        return [rect]
    if any(s[0] <= west and s[1] <= south and s[2] >= east and s[3] >= north for s in squares):
        return []
    cell = min(s[2] - s[0] for s in squares)
    n = max(1, round((east - west) / cell))

    def covered(i, j):
        cx, cy = west + (i + 0.5) * cell, north - (j + 0.5) * cell
        return any(s[0] <= cx < s[2] and s[1] <= cy < s[3] for s in squares)

    out = []
    for j in range(n):
        i = 0
        while i < n:
            if covered(i, j):
                i += 1
                continue
            start = i
            while i < n and not covered(i, j):
                i += 1
            out.append((west + start * cell - (margin if start == 0 else 0),
                        north - (j + 1) * cell - (margin if j == n - 1 else 0),
                        west + i * cell + (margin if i == n else 0),
                        north - j * cell + (margin if j == 0 else 0)))
    return out


def version_id(data):
    return hashlib.sha256(data).hexdigest()[:24]


def hash64(data):
    """A 64-bit content hash, for the hashes the kit compares (resources, parameter groups)."""
    return int.from_bytes(hashlib.sha256(data).digest()[:8], "little")


def raster_tile(z, x, y):
    """(PNG bytes, version id) of a raster tile: one colour, different for neighbours."""
    h = hashlib.sha256(struct.pack("<3i", z, x, y)).digest()
    colour = (64 + h[0] % 160, 64 + h[1] % 160, 64 + h[2] % 160)
    data = png.solid(256, 256, colour)
    return data, version_id(data)
