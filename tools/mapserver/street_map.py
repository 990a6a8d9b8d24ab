"""The sample map at street level: the real cities of data/city-tiles/ (OpenStreetMap data in the
public vector tile format, street_tile_format.py reads it) turned into the kit's own tiles.

Where a city's data lies, tiles of zoom CITY_MIN_ZOOM and above carry the city beside the country
map (tiles.TileBuilder adds these ops to its own): land use and land cover as areas (in their
drawing order, with their holes: see Area and _order_areas; none that lies under the ground), water
as areas and waterways as lines, roads and rail as lines styled by class and ordered by structure
(tunnels under the ground, bridges over it, each by its `layer`), buildings as volumes of their
`height` and `min_height`, road names as labels along their roads, and neighbourhoods and points of
interest as point labels, the latter with an icon of their `maki` class. A tile of a zoom finer
than the data's is the data clipped and scaled; one of a coarser zoom is the data's tiles under it
put together.

Features enter a tile in the kit's vertex units (4096 to the tile's edge, y south from its north
edge): areas and lines clipped to the tile and a margin, buildings clipped to the tile itself
(each tile stands its own part of a building), and points in the tile that holds them (west and
south edges included). Names along lines are planned over a whole road (street_names.NamePlan):
the data's pieces of one name, cut at every tile edge of the data, are joined end to end first, and
a zoom's names stand on stretches of the joined lines, each stretch whole in the one tile that
holds its middle, the same name's stretches far enough apart that a reader sees it once in a
view's stretch of road.
"""

import collections
import glob
import math
import os
import re
import sys
import threading
from concurrent.futures import Future

import geometry
import street_tile_format
import triangulate
from street_names import (MAJOR_ROADS, MAJOR_ROAD_LABEL_STYLE, ROAD_LABEL_STYLE, WATER_LABEL_RANK,
                          WATER_LABEL_STYLE, NamePlan, text_faces)

CITY_MIN_ZOOM = 13
CITY_MAX_ZOOM = 18
EXTENT = 4096
# As tiles.MARGIN: fills and strokes of neighbouring tiles overlap instead of leaving a seam.
MARGIN = 64
# The kit writes the copyright sign and year before a provider's name ("Map data ©2026 …").
CREDIT = "OpenStreetMap contributors"
# Metres on the ground per radian of longitude at the equator: the projection's world units per
# metre are geometry.K / (EARTH_RADIUS cos latitude).
EARTH_RADIUS = 6378137.0
# A building without a height stands this tall, so that it still shows as a block.
DEFAULT_BUILDING_HEIGHT = 6.0
# Heights past this are no building's: a value that is not a height is read as none.
MAX_BUILDING_HEIGHT = 1000.0

# Drawing order: the style's plane first (tiles.TileBuilder's country map takes planes 0-3),
# then the op's grade, which is the plane named here. Land cover (the ground's natural surface)
# lies under land use: the two share their styles, so land cover's grade, 3, puts it first in
# their style plane, 4.
PLANE_LANDCOVER, PLANE_LANDUSE, PLANE_OVERLAY, PLANE_WATER, PLANE_WATERWAY, PLANE_AEROWAY = (
    3, 4, 5, 6, 7, 8)
PLANE_ROADS, PLANE_BUILDINGS = 10, 40
# Road grades: structure first (tunnels, the ground, bridges), then `layer` within it.
GRADE_TUNNEL, GRADE_GROUND, GRADE_BRIDGE = 100, 200, 300
MAX_LAYER = 9

# Road classes of the `road` layer, by style: (style name, first zoom shown, drawing order within
# a grade (higher over lower), label rank of its names). Classes not listed are not drawn.
ROAD_CLASSES = {
    "motorway": ("road_motorway", 13, 9, 60),
    "motorway_link": ("road_motorway_link", 13, 8, 50),
    "trunk": ("road_trunk", 13, 8, 56),
    "primary": ("road_primary", 13, 7, 52),
    "secondary": ("road_secondary", 13, 6, 48),
    "tertiary": ("road_tertiary", 13, 5, 44),
    "link": ("road_link", 13, 4, 36),
    "street": ("road_street", 13, 3, 40),
    "street_limited": ("road_street_limited", 13, 3, 34),
    "construction": ("road_construction", 14, 2, 20),
    "service": ("road_service", 14, 2, 26),
    "pedestrian": ("road_pedestrian", 14, 2, 24),
    "track": ("road_track", 14, 1, 20),
    "path": ("road_path", 14, 1, 22),
    "major_rail": ("rail_major", 13, 2, 30),
    "minor_rail": ("rail_minor", 14, 1, 28),
    "ferry": ("ferry", 13, 0, 30),
}
# Road polygons of these classes (plazas) are areas of this style.
ROAD_AREA_STYLE = "road_area"
ROAD_AREA_CLASSES = {"pedestrian", "service", "street"}
# The tunnel version of a road's style: the same widths, faded.
TUNNEL_SUFFIX = "_tunnel"
TUNNEL_CLASSES = {"motorway", "motorway_link", "trunk", "primary", "secondary", "tertiary",
                  "link", "street", "street_limited", "service"}

# Land use, land cover and their overlays, by class: the area style (the layer gives the plane).
AREA_CLASSES = {
    "park": "landuse_park", "national_park": "landuse_park", "dog_park": "landuse_park",
    "garden": "landuse_park",
    "pitch": "landuse_pitch", "grass": "landuse_grass", "cemetery": "landuse_cemetery",
    "wood": "landuse_wood", "scrub": "landuse_wood",
    "school": "landuse_school", "college": "landuse_school", "university": "landuse_school",
    "hospital": "landuse_hospital", "parking": "landuse_parking",
    "industrial": "landuse_industrial", "sand": "landuse_sand",
    "agriculture": "landuse_agriculture", "crop": "landuse_agriculture",
    "wetland": "landuse_wetland", "wetland_noveg": "landuse_wetland",
}
AREA_LAYERS = {"landcover": PLANE_LANDCOVER, "landuse": PLANE_LANDUSE,
               "landuse_overlay": PLANE_OVERLAY}
WATERWAY_CLASSES = {"river": "waterway_river", "canal": "waterway_river",
                    "stream": "waterway_stream", "drain": "waterway_stream",
                    "ditch": "waterway_stream"}
AEROWAY_LINE_CLASSES = {"runway": "aeroway_runway", "taxiway": "aeroway_taxiway"}
AEROWAY_AREA_CLASSES = {"apron": "aeroway_area", "helipad": "aeroway_area",
                        "runway": "aeroway_area", "taxiway": "aeroway_area"}

# Point labels. Neighbourhoods and other places are names alone; points of interest (and rail
# stations and airports, which carry a `maki` class too) show an icon of their class's group
# beside their name. Groups are the service's icons (mapdata.ICONS), each drawn like the
# place icons in a colour of its own.
PLACE_TYPES = {"city": 46, "town": 42, "suburb": 38, "village": 36, "neighbourhood": 34,
               "hamlet": 30, "island": 30, "residential": 30}
PLACE_FIRST_ZOOM = 13
POI_GROUPS = {
    "park": "poi_park", "garden": "poi_park", "dog-park": "poi_park", "golf": "poi_park",
    "cemetery": "poi_park", "zoo": "poi_park", "playground": "poi_park", "pitch": "poi_park",
    "museum": "poi_culture", "art-gallery": "poi_culture", "theatre": "poi_culture",
    "monument": "poi_culture", "attraction": "poi_culture", "cinema": "poi_culture",
    "music": "poi_culture", "town-hall": "poi_culture", "place-of-worship": "poi_culture",
    "college": "poi_education", "school": "poi_education", "library": "poi_education",
    "hospital": "poi_health", "doctor": "poi_health", "pharmacy": "poi_health",
    "dentist": "poi_health", "veterinary": "poi_health",
    "shop": "poi_shop", "restaurant": "poi_shop", "cafe": "poi_shop", "beer": "poi_shop",
    "bar": "poi_shop", "fast-food": "poi_shop", "lodging": "poi_shop", "grocery": "poi_shop",
    "rail": "poi_transit", "rail-metro": "poi_transit", "rail-light": "poi_transit",
    "entrance": "poi_transit", "bus": "poi_transit", "airport": "poi_transit",
    "airfield": "poi_transit", "harbor": "poi_transit", "ferry": "poi_transit",
    "stadium": "poi_sport", "swimming": "poi_sport", "pitch-sport": "poi_sport",
}
POI_DEFAULT_GROUP = "poi_marker"
POI_LAYERS = ("poi_label", "rail_station_label", "airport_label")
# Points of interest rank below road names and places (the kit labels higher ranks first);
# better-known ones (a lower `scalerank`) rank higher.
POI_RANK = 32
POI_FIRST_ZOOM = {"poi_label": 14, "rail_station_label": 15, "airport_label": 13}
STREET_LABEL_FIRST_ZOOM = {"street": 14, "street_limited": 15, "service": 16, "path": 16,
                           "track": 16, "pedestrian": 15}

_TILE_NAME = re.compile(r"^(\d+)-(\d+)-(\d+)\.mvt$")


def clean_name(text):
    """A name fit to show, or None: no control characters, not empty."""
    if not isinstance(text, str):
        return None
    text = "".join(c for c in text if ord(c) >= 0x20 and not 0x7F <= ord(c) < 0xA0)
    text = text.strip()
    return text or None


def _number(value, default):
    if isinstance(value, bool) or not isinstance(value, (int, float)) or not math.isfinite(value):
        return default
    return value


def _layer_number(tags):
    layer = _number(tags.get("layer"), 0)
    return int(max(-MAX_LAYER, min(MAX_LAYER, layer)))


def below_ground(tags):
    """Whether a feature lies under the ground (an underground car park, a station's platform,
    a building's basement), which the surface does not show."""
    return (_layer_number(tags) < 0 or tags.get("underground") == "true" or
            "underground" in (tags.get("type"), tags.get("location")))


class SourceTile:
    """One tile of a city's data: its coordinates and its layers, decoded on first use. A tile
    that cannot be read or breaks the format's rules is `broken`: it has no layers, so the street
    map leaves it out (the country map shows there) and serves the rest of its city."""

    def __init__(self, path, z, x, y):
        self.path = path
        self.z, self.x, self.y = z, x, y
        self._layers = None
        self.broken = False
        self._fills = {}
        self._lock = threading.Lock()

    def layers(self):
        with self._lock:
            if self._layers is None:
                try:
                    with open(self.path, "rb") as f:
                        self._layers = street_tile_format.decode_tile(f.read(), self.path)
                except (OSError, street_tile_format.FormatError) as e:
                    # Said once: the answer is kept, so the tile is not read again.
                    self._layers, self.broken = {}, True
                    print(f"mapserver: {e}; the street map leaves this tile out", file=sys.stderr,
                          flush=True)
            return self._layers

    def readable(self):
        """Whether the tile's data is there to draw: false for a broken tile."""
        self.layers()
        return not self.broken

    def fill(self, layer_name, feature_index, polygon_index):
        """(points, triangles) of a polygon of the data that has holes, in the data's units
        (triangulate.triangulate): cut once, on first use, for every tile it lies in and every
        request at once; a request that finds it being cut waits for that cut."""
        key = (layer_name, feature_index, polygon_index)
        with self._lock:
            cut = self._fills.get(key)
            mine = cut is None
            if mine:
                cut = self._fills[key] = Future()
        if not mine:
            return cut.result()
        try:
            feature = self.layers()[layer_name].features[feature_index]
            rings = feature.geometry[polygon_index]
            found = ([p for ring in rings for p in ring], triangulate.triangulate(rings))
        except BaseException as e:
            # Those waiting, and those to come, fail as this request does.
            cut.set_exception(e)
            raise
        cut.set_result(found)
        return found


class City:
    """The tiles of one folder of data/city-tiles/, all of one zoom."""

    def __init__(self, name, folder):
        self.name = name
        self.tiles = {}
        zooms = set()
        for path in sorted(glob.glob(os.path.join(folder, "*.mvt"))):
            m = _TILE_NAME.match(os.path.basename(path))
            if not m:
                raise ValueError(f"{path}: a city tile is named Z-X-Y.mvt")
            z, x, y = (int(v) for v in m.groups())
            if not (0 <= x < 1 << z and 0 <= y < 1 << z):
                raise ValueError(f"{path}: no tile of zoom {z} has those coordinates")
            self.tiles[(x, y)] = SourceTile(path, z, x, y)
            zooms.add(z)
        if len(zooms) != 1:
            raise ValueError(f"{folder}: a city's tiles are of one zoom, not {sorted(zooms)}")
        self.zoom = zooms.pop()
        if self.zoom < CITY_MIN_ZOOM:
            raise ValueError(f"{folder}: the data's zoom {self.zoom} is below {CITY_MIN_ZOOM}")

    def sources_for(self, z, x, y):
        """The data's tiles under or over the tile (z, x, y)."""
        if z >= self.zoom:
            shift = z - self.zoom
            tile = self.tiles.get((x >> shift, y >> shift))
            return [tile] if tile is not None else []
        shift = self.zoom - z
        return [t for (sx, sy), t in self.tiles.items() if sx >> shift == x and sy >> shift == y]


class _Transform:
    """Source tile units to the target tile's vertex units."""

    def __init__(self, source, extent, z, x, y):
        s_west, s_south, s_east, s_north = geometry.tile_bounds(source.z, source.x, source.y)
        t_west, t_south, t_east, t_north = geometry.tile_bounds(z, x, y)
        t_scale = (t_east - t_west) / EXTENT
        self.a = (s_east - s_west) / extent / t_scale
        self.bx = (s_west - t_west) / t_scale
        self.by = (t_north - s_north) / t_scale
        # The source tile's own square in target units: data of a finer zoom is cut to it, so
        # that the buffers of neighbouring source tiles do not draw twice.
        self.own = (self.bx, self.by, self.bx + self.a * extent, self.by + self.a * extent)
        lat = 2 * math.atan(math.exp(((t_north + t_south) / 2) / geometry.K)) - math.pi / 2
        self.vertex_units_per_metre = geometry.K / (EARTH_RADIUS * math.cos(lat)) / t_scale

    def points(self, points):
        a, bx, by = self.a, self.bx, self.by
        return [(bx + a * px, by + a * py) for px, py in points]


def _intersect(a, b):
    return (max(a[0], b[0]), max(a[1], b[1]), min(a[2], b[2]), min(a[3], b[3]))


def _box(points):
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    return (min(xs), min(ys), max(xs), max(ys))


# An area of a street tile: its style and plane, its polygon's rings (the exterior first, then
# its holes) and, for a polygon with holes, its fill: (points, triangles) in vertex units, each
# triangle of positive area in those units (clockwise on the ground, since they run south). The
# kit fills each ring it is sent alone, so a polygon with holes comes with its fill made.
Area = collections.namedtuple("Area", "style plane rings fill")


class StreetTile:
    """What a city puts into one kit tile, in vertex units: `areas` [Area] in the order they
    are drawn (see `_order_areas`), `lines` {(style, grade, within): [lines]}, `volumes`
    [(rings, unstroked edges, fill or None, min z, max z)] (the fill as an Area's),
    `line_labels` [(name, line, rank, style)], `points` [(name, point, rank, icon or None)]."""

    def __init__(self):
        self.areas = []
        self.lines = collections.defaultdict(list)
        self.volumes = []
        self.line_labels = []
        self.points = []


class StreetMap:
    """The cities of data/city-tiles/; thread-safe. `tile(z, x, y)` answers a StreetTile, or
    None outside the cities and below CITY_MIN_ZOOM."""

    def __init__(self, data_dir):
        root = os.path.join(data_dir, "city-tiles")
        self.cities = []
        if os.path.isdir(root):
            for name in sorted(os.listdir(root)):
                folder = os.path.join(root, name)
                if os.path.isdir(folder):
                    self.cities.append(City(name, folder))

        self._text_faces = text_faces(data_dir)
        self._plans = {}
        self._plans_lock = threading.Lock()

    def data_squares(self, z, x, y):
        """World rectangles (min x, min y, max x, max y) of the data's tiles, readable ones,
        under or over the kit's tile of a street zoom: where the city's own water and names
        stand for the country map's lakes and places."""
        if not CITY_MIN_ZOOM <= z <= CITY_MAX_ZOOM:
            return []
        return [geometry.tile_bounds(source.z, source.x, source.y) for city in self.cities
                for source in city.sources_for(z, x, y) if source.readable()]

    def world_features(self, layer_name, rect):
        """(tags, kind, geometry) of the features of a layer that the data's tiles over a world
        rectangle (min x, min y, max x, max y) hold, their geometry in world units (x east, y
        north) and shaped as street_tile_format.Feature's. A feature near a tile's edge comes
        once per tile that holds it."""
        out = []
        for city in self.cities:
            edge = (1 << 30) >> city.zoom
            for source in city.tiles.values():
                west, south, east, north = geometry.tile_bounds(source.z, source.x, source.y)
                if not geometry.overlaps((west, south, east, north), rect):
                    continue
                layer = source.layers().get(layer_name)
                if layer is None:
                    continue
                k = edge / layer.extent

                def world(points):
                    return [(west + px * k, north - py * k) for px, py in points]

                for f in layer.features:
                    if f.kind == street_tile_format.POINT:
                        shape = world(f.geometry)
                    elif f.kind == street_tile_format.LINE:
                        shape = [world(line) for line in f.geometry]
                    elif f.kind == street_tile_format.POLYGON:
                        shape = [[world(ring) for ring in rings] for rings in f.geometry]
                    else:
                        continue
                    out.append((f.tags, f.kind, shape))
        return out

    def tile(self, z, x, y):
        if not CITY_MIN_ZOOM <= z <= CITY_MAX_ZOOM:
            return None
        sources = [source for city in self.cities for source in city.sources_for(z, x, y)
                   if source.readable()]
        if not sources:
            return None
        out = StreetTile()
        plan = self.name_plan(z)
        rect = (-MARGIN, -MARGIN, EXTENT + MARGIN, EXTENT + MARGIN)
        inner = (0, 0, EXTENT, EXTENT)
        for source in sources:
            for layer in source.layers().values():
                t = _Transform(source, layer.extent, z, x, y)
                clip = rect if z >= source.z else _intersect(rect, t.own)
                own = inner if z >= source.z else _intersect(inner, t.own)
                _add_layer(out, source, layer, t, z, clip, own, plan)
        out.areas = _order_areas(out.areas)
        out.line_labels = plan.tile_labels(x, y)
        return out

    def name_plan(self, z):
        """The NamePlan of a street zoom, made on first use from every city's data."""
        with self._plans_lock:
            plan = self._plans.get(z)
            if plan is None:
                plan = self._plans[z] = NamePlan(self._named_pieces(z), self._named_points(z),
                                                 z, self._text_faces, EXTENT)
            return plan

    def _named_points(self, z):
        """[(rank, name, world point, key)] of the named points that a zoom labels, each in
        its data tile's own square; the key, (name, the data tile's path, the point in its
        units), finds it again there."""
        out = []
        for city in self.cities:
            for source in city.tiles.values():
                west, _, east, north = geometry.tile_bounds(source.z, source.x, source.y)
                for layer in source.layers().values():
                    k = (east - west) / layer.extent
                    for name, points, rank, _ in _named_points(layer, z):
                        for px, py in points:
                            if 0 <= px < layer.extent and 0 <= py < layer.extent:
                                out.append((rank, name, (west + px * k, north - py * k),
                                            (name, source.path, (px, py))))
        return out

    def _named_pieces(self, z):
        """{name: [(points, rank, style, the data's unit)]}: the pieces of named lines that
        a zoom labels, each cut to its data tile's own square (the tiles' buffers hold them
        twice), in world units (x east, y north)."""
        pieces = collections.defaultdict(list)
        for city in self.cities:
            for source in city.tiles.values():
                west, _, east, north = geometry.tile_bounds(source.z, source.x, source.y)
                for layer in source.layers().values():
                    k = (east - west) / layer.extent
                    own = (0, 0, layer.extent, layer.extent)
                    for name, lines, rank, style in _named_lines(layer, z):
                        for line in lines:
                            for piece in geometry.clip_polyline(line, own):
                                world = [(west + px * k, north - py * k) for px, py in piece]
                                pieces[name].append((world, rank, style, k))
        return pieces


def _order_areas(entries):
    """The areas of a tile in the order they are drawn, from (plane, size, Area) in the data's
    order: plane by plane and, in a plane, the larger under the smaller (ties in the data's
    order), so that an area inside another (a pitch in a park, a park on a campus) shows on
    it. The data's own order within a layer says nothing of that: about half of such areas
    come before the one they lie in. Every area of a plane has one grade and the kit keeps
    their order in that grade's fill, which a tile's areas of a plane always fit (a few
    thousand points, where a fill holds 65,535)."""
    keyed = [(plane, -size, n, area) for n, (plane, size, area) in enumerate(entries)]
    return [entry[-1] for entry in sorted(keyed, key=lambda e: e[:3])]


def area_style(layer_name, tags):
    """(style, plane) of a polygon of the data's layer drawn as an area, or None where its layer
    and class draw none."""
    cls = tags.get("class")
    if layer_name in AREA_LAYERS:
        style, plane = AREA_CLASSES.get(cls), AREA_LAYERS[layer_name]
    elif layer_name == "water":
        style, plane = "city_water", PLANE_WATER
    elif layer_name == "aeroway":
        style, plane = AEROWAY_AREA_CLASSES.get(cls), PLANE_AEROWAY
    elif layer_name == "road":
        style, plane = ROAD_AREA_STYLE if cls in ROAD_AREA_CLASSES else None, PLANE_ROADS
    else:
        return None
    return (style, plane) if style else None


def _add_layer(out, source, layer, t, z, clip, own, plan):
    name = layer.name
    for index, f in enumerate(layer.features):
        if f.kind == street_tile_format.POLYGON and not below_ground(f.tags):
            drawn = area_style(name, f.tags)
            if drawn:
                _add_area(out, source, layer, index, *drawn, t, clip)
    if name == "road":
        _add_roads(out, layer, t, z, clip)
    elif name == "waterway":
        for f in layer.features:
            style = WATERWAY_CLASSES.get(f.tags.get("class"))
            if style and f.kind == street_tile_format.LINE:
                _add_lines(out.lines[(style, PLANE_WATERWAY, 0)], f.geometry, t, clip)
    elif name == "aeroway":
        for f in layer.features:
            cls = f.tags.get("class")
            if f.kind == street_tile_format.LINE and cls in AEROWAY_LINE_CLASSES:
                _add_lines(out.lines[(AEROWAY_LINE_CLASSES[cls], PLANE_AEROWAY, 0)], f.geometry,
                           t, clip)
    elif name == "building" and z >= 15:
        _add_buildings(out, source, layer, t, own)
    for label, points, rank, icon in _named_points(layer, z):
        shown = [p for p in points if (label, source.path, p) in plan.points]
        _add_points(out, label, shown, t, own, rank, icon)


def _named_points(layer, z):
    """(name, points, rank, icon or None) of the named points of a layer of the data that a
    zoom labels: places alone, points of interest with the icon of their group."""
    if layer.name == "place_label" and z >= PLACE_FIRST_ZOOM:
        for f in layer.features:
            label = clean_name(f.tags.get("name"))
            rank = PLACE_TYPES.get(f.tags.get("type"))
            if label and rank and f.kind == street_tile_format.POINT:
                yield label, f.geometry, rank, None
    elif layer.name in POI_LAYERS and z >= POI_FIRST_ZOOM[layer.name]:
        for f in layer.features:
            label = clean_name(f.tags.get("name"))
            if not label or f.kind != street_tile_format.POINT:
                continue
            icon = POI_GROUPS.get(f.tags.get("maki"), POI_DEFAULT_GROUP)
            scalerank = _number(f.tags.get("scalerank"), 4)
            yield label, f.geometry, POI_RANK - int(max(0, min(8, scalerank))), icon


def _add_area(out, source, layer, index, style, plane, t, clip):
    """The polygons of an area feature of the data, clipped, each with its size (its
    exterior's in the data, the same in every tile) for the drawing order."""
    f = layer.features[index]
    for k, rings in enumerate(f.geometry):
        clipped = _clipped_rings(rings, t, clip)
        if not clipped:
            continue
        fill = None
        if len(rings) > 1:
            points, triangles = source.fill(layer.name, index, k)
            fill = triangulate.clip(t.points(points), triangles, clip)
            if not fill[1]:
                continue  # the tile lies in one of its holes
        size = abs(street_tile_format.ring_area(rings[0]))
        out.areas.append((plane, size, Area(style, plane, clipped, fill)))


def _clipped_rings(rings, t, clip):
    """A polygon's rings in vertex units, cut to the rectangle; none when its exterior is cut
    away (its holes lie within it)."""
    out = []
    for ring in rings:
        points = t.points(ring)
        ring = []
        if geometry.overlaps(_box(points), clip):
            ring = geometry.rounded(geometry.clip_polygon(points, clip), close=True)
        if len(ring) >= 3:
            out.append(ring)
        elif not out:
            return []
    return out


def _add_lines(target, lines, t, clip):
    for line in lines:
        points = t.points(line)
        if not geometry.overlaps(_box(points), clip):
            continue
        for piece in geometry.clip_polyline(points, clip):
            piece = geometry.rounded(piece)
            if len(piece) >= 2:
                target.append(piece)


def _add_roads(out, layer, t, z, clip):
    for f in layer.features:
        cls = f.tags.get("class")
        if f.kind != street_tile_format.LINE or cls not in ROAD_CLASSES:
            continue
        style, first_zoom, within, _ = ROAD_CLASSES[cls]
        if z < first_zoom:
            continue
        structure = f.tags.get("structure")
        layer_number = _layer_number(f.tags)
        if structure == "tunnel":
            grade = GRADE_TUNNEL + layer_number
            if cls in TUNNEL_CLASSES:
                style += TUNNEL_SUFFIX
        elif structure == "bridge":
            grade = GRADE_BRIDGE + max(layer_number, 1)
        else:
            grade = GRADE_GROUND + layer_number
        _add_lines(out.lines[(style, grade, within)], f.geometry, t, clip)


def _add_buildings(out, source, layer, t, own):
    for index, f in enumerate(layer.features):
        if f.kind != street_tile_format.POLYGON or below_ground(f.tags):
            continue
        height = _number(f.tags.get("height"), DEFAULT_BUILDING_HEIGHT)
        base = _number(f.tags.get("min_height"), 0)
        if not 0 <= height <= MAX_BUILDING_HEIGHT:
            height = DEFAULT_BUILDING_HEIGHT
        if not 0 <= base < height:
            base = 0
        for k, rings in enumerate(f.geometry):
            points = [t.points(ring) for ring in rings]
            if not geometry.overlaps(_box(points[0]), own):
                continue
            cut = _cut_building(points, own)
            if cut is None:
                continue
            fill = None
            if len(rings) > 1:
                data_points, triangles = source.fill(layer.name, index, k)
                fill = triangulate.clip(t.points(data_points), triangles, own)
            out.volumes.append((*cut, fill, int(round(base * t.vertex_units_per_metre)),
                                max(1, int(round(height * t.vertex_units_per_metre)))))


def _cut_building(rings, rect):
    """(rings, unstroked) of a building cut exactly to the rectangle, or None when nothing of it
    is left: the data's tiles hold a building that crosses their edge each in their own shape,
    and a tile's buildings are seen through one another, so each piece of a building is drawn
    by one tile alone. The edges that the cut made (on the rectangle's sides) are listed in
    `unstroked`, by the index of their first vertex among all the rings' vertices, so that they
    stand no wall and draw no outline."""
    sides_x = (int(round(rect[0])), int(round(rect[2])))
    sides_y = (int(round(rect[1])), int(round(rect[3])))
    out, unstroked, count = [], [], 0
    for ring in rings:
        ring = geometry.rounded(geometry.clip_polygon(ring, rect), close=True)
        if len(ring) < 3:
            if not out:
                return None  # its exterior is cut away, and its courtyards with it
            continue
        for i, (x0, y0) in enumerate(ring):
            x1, y1 = ring[(i + 1) % len(ring)]
            if (x0 == x1 and x0 in sides_x) or (y0 == y1 and y0 in sides_y):
                unstroked.append(count + i)
        out.append(ring)
        count += len(ring)
    return out, unstroked


def _named_lines(layer, z):
    """(name, lines, rank, style) of the named lines of a layer of the data that a zoom
    labels: roads by their class, waterways all."""
    for f in layer.features:
        label = clean_name(f.tags.get("name"))
        if not label or f.kind != street_tile_format.LINE:
            continue
        if layer.name == "waterway_label":
            yield label, f.geometry, WATER_LABEL_RANK, WATER_LABEL_STYLE
        elif layer.name == "road_label":
            cls = f.tags.get("class")
            if cls not in ROAD_CLASSES or z < STREET_LABEL_FIRST_ZOOM.get(cls, CITY_MIN_ZOOM):
                continue
            style = MAJOR_ROAD_LABEL_STYLE if cls in MAJOR_ROADS else ROAD_LABEL_STYLE
            yield label, f.geometry, ROAD_CLASSES[cls][3], style


def _add_points(out, label, points, t, own, rank, icon):
    for x, y in t.points(points):
        if own[0] <= x < own[2] and own[1] <= y < own[3]:
            out.points.append((label, (min(EXTENT - 1, int(x)), min(EXTENT - 1, int(y))), rank,
                               icon))
