"""The street map: tiles of the public vector tile format read by the service's own decoder
(street_tile_format.py) from tiles made here byte by byte, the kit's tiles the service builds of
them at street zooms (street_map.py), and the real cities of data/city-tiles/ as the kit gets
them."""

import contextlib
import io
import json
import math
import os
import shutil
import struct
import tempfile
import threading
import unittest
from unittest import mock

import support  # first: it puts the service's modules on the path

import geometry  # noqa: E402
import street_map  # noqa: E402
import street_names  # noqa: E402
import street_tile_format as fmt  # noqa: E402
import tiles  # noqa: E402
import triangulate  # noqa: E402
from test_tiles import split, vertex_decode  # noqa: E402


# ----- Writing the format by hand

def varint(value):
    value &= (1 << 64) - 1
    out = bytearray()
    while value >= 0x80:
        out.append(value & 0x7F | 0x80)
        value >>= 7
    out.append(value)
    return bytes(out)


def key(number, wire_type):
    return varint(number << 3 | wire_type)


def zigzag(value):
    return (value << 1) ^ (value >> 63)


def delimited(number, payload):
    return key(number, 2) + varint(len(payload)) + payload


def packed(number, values):
    return delimited(number, b"".join(varint(v) for v in values))


def value_message(value):
    if isinstance(value, bool):
        return key(7, 0) + varint(int(value))
    if isinstance(value, str):
        return delimited(1, value.encode())
    if isinstance(value, float):
        return key(3, 1) + struct.pack("<d", value)
    if value < 0:
        return key(6, 0) + varint(zigzag(value))
    return key(5, 0) + varint(value)


def commands(paths, close):
    """Command integers of paths of tile points: a move to each path's first point, a line to
    the rest, and a close for rings."""
    out, x, y = [], 0, 0
    for path in paths:
        for i, (px, py) in enumerate(path):
            if i == 0:
                out.append(fmt.MOVE_TO | 1 << 3)
            elif i == 1:
                out.append(fmt.LINE_TO | (len(path) - 1) << 3)
            out += [zigzag(px - x), zigzag(py - y)]
            x, y = px, py
        if close:
            out.append(fmt.CLOSE_PATH | 1 << 3)
    return out


def point_commands(points):
    """Command integers of points: one move to them all."""
    out, x, y = [fmt.MOVE_TO | len(points) << 3], 0, 0
    for px, py in points:
        out += [zigzag(px - x), zigzag(py - y)]
        x, y = px, py
    return out


def feature(kind, paths, tags=(), feature_id=0):
    body = key(1, 0) + varint(feature_id) if feature_id else b""
    body += packed(2, [i for pair in tags for i in pair]) + key(3, 0) + varint(kind)
    if kind == fmt.POINT:
        return body + packed(4, point_commands([p for path in paths for p in path]))
    return body + packed(4, commands(paths, kind == fmt.POLYGON))


def layer(name, features, keys=(), values=(), extent=None, version=2):
    body = key(15, 0) + varint(version) if version is not None else b""
    body += delimited(1, name.encode())
    body += b"".join(delimited(2, f) for f in features)
    body += b"".join(delimited(3, k.encode()) for k in keys)
    body += b"".join(delimited(4, value_message(v)) for v in values)
    if extent is not None:
        body += key(5, 0) + varint(extent)
    return body


def tile(*layers):
    return b"".join(delimited(3, body) for body in layers)


def square(x0, y0, x1, y1):
    """A ring of tile points, clockwise on screen: an exterior ring."""
    return [(x0, y0), (x1, y0), (x1, y1), (x0, y1)]


class StreetTileFormatTest(unittest.TestCase):

    def test_reads_layers_tags_and_every_geometry(self):
        data = tile(
            layer("road", [
                feature(fmt.LINE, [[(0, 0), (100, 50), (200, 0)], [(10, 10), (20, 20)]],
                        [(0, 0), (1, 1), (2, 2)], feature_id=7),
                feature(fmt.POINT, [[(5, 6)], [(7, 8)]], [(3, 3), (4, 4)]),
            ], keys=["class", "layer", "oneway", "height", "min"],
                values=["street", -1, True, 12.5, 300], extent=512),
            layer("building", [
                # A ring with a hole (wound the other way), then a second polygon.
                feature(fmt.POLYGON, [square(0, 0, 100, 100), square(20, 20, 40, 40)[::-1],
                                      square(200, 200, 300, 300)]),
            ]))
        layers = fmt.decode_tile(data)
        self.assertEqual(sorted(layers), ["building", "road"])
        road = layers["road"]
        self.assertEqual((road.version, road.extent), (2, 512))
        line, point = road.features
        self.assertEqual((line.id, line.kind), (7, fmt.LINE))
        self.assertEqual(line.tags, {"class": "street", "layer": -1, "oneway": True})
        self.assertEqual(line.geometry, [[(0, 0), (100, 50), (200, 0)], [(10, 10), (20, 20)]])
        self.assertEqual(point.tags, {"height": 12.5, "min": 300})
        self.assertEqual(point.geometry, [(5, 6), (7, 8)])
        building = layers["building"]
        self.assertEqual(building.extent, fmt.DEFAULT_EXTENT)
        (polygons,) = [f.geometry for f in building.features]
        self.assertEqual(polygons, [[square(0, 0, 100, 100), square(20, 20, 40, 40)[::-1]],
                                    [square(200, 200, 300, 300)]])

    def test_refuses_what_is_not_the_format_and_says_where(self):
        good_line = feature(fmt.LINE, [[(0, 0), (10, 10)]], [(0, 0)])
        line_geometry = packed(4, commands([[(0, 0), (10, 10)]], False))

        def one(feature_bytes, keys=("class",), values=("street",), **options):
            return tile(layer("road", [feature_bytes], keys, values, **options))

        def raw_value(value_bytes):
            body = key(15, 0) + varint(2) + delimited(1, b"road") + delimited(3, b"class")
            return tile(body + delimited(4, value_bytes))

        def with_geometry(kind, geometry_commands):
            return one(key(3, 0) + varint(kind) + packed(4, geometry_commands))

        in_road, first = "layer 'road'", "layer 'road', feature 0"
        cases = [
            # what, bytes, what the error says, the place it names
            ("a cut varint", one(good_line) + b"\x1a\x80", "cut off", "tile"),
            ("a varint past ten bytes", b"\x1a" + b"\xff" * 11, "past ten bytes", "tile"),
            ("a length past the end", tile(layer("road", [good_line]))[:-3], "past the end",
             "tile"),
            ("a tag past the layer's keys",
             one(feature(fmt.LINE, [[(0, 0), (1, 1)]], [(1, 0)])), "beyond the layer's", first),
            ("an odd number of tag indices",
             one(packed(2, [0]) + key(3, 0) + varint(2) + line_geometry), "odd number", first),
            ("a feature without a geometry type", one(packed(2, [0, 0]) + line_geometry),
             "no geometry type", first),
            ("a feature without geometry", one(packed(2, [0, 0]) + key(3, 0) + varint(2)),
             "no geometry", first),
            ("geometry type 8", one(key(3, 0) + varint(8) + line_geometry), "geometry type 8",
             first),
            ("two geometry fields",
             one(key(3, 0) + varint(2) + line_geometry + line_geometry), "two geometry", first),
            ("a geometry type as a string",
             one(delimited(3, b"\x02") + line_geometry), "geometry type (field 3) of wire type 2",
             first),
            ("a line to before any move to",
             with_geometry(fmt.LINE, [fmt.LINE_TO | 1 << 3, 2, 2]), "before any", first),
            # A count of 0 breaks the type's rule, not the integers' count.
            ("a line's move to no points", with_geometry(fmt.LINE, [fmt.MOVE_TO, 0, 0]),
             "a move to of 0 at integer 0, but each part of a line", first),
            ("a line's line to no points",
             with_geometry(fmt.LINE, [fmt.MOVE_TO | 1 << 3, 2, 2, fmt.LINE_TO]),
             "a line to of 0 at integer 3, but each part of a line", first),
            ("a point's move to no points", with_geometry(fmt.POINT, [fmt.MOVE_TO]),
             "a move to of 0 at integer 0, but a point is one move to one point or more", first),
            ("points past the command integers",
             with_geometry(fmt.LINE, [fmt.MOVE_TO | 5 << 3, 2, 2]), "runs past", first),
            ("an unknown command", with_geometry(fmt.LINE, [3 | 1 << 3, 2, 2]),
             "unknown command", first),
            ("a repeated point in a line",
             one(feature(fmt.LINE, [[(0, 0), (5, 5), (5, 5)]])), "repeated point", first),
            ("a line of one point", with_geometry(fmt.LINE, [fmt.MOVE_TO | 1 << 3, 2, 2]),
             "cut short", first),
            ("a line part moving to two points",
             with_geometry(fmt.LINE, [fmt.MOVE_TO | 2 << 3, 2, 2, 4, 4]), "a move to of 2",
             first),
            ("a ring without its close",
             with_geometry(fmt.POLYGON, commands([square(0, 0, 9, 9)], False)), "cut short",
             first),
            ("a point with a line to",
             with_geometry(fmt.POINT, [fmt.MOVE_TO | 1 << 3, 2, 2, fmt.LINE_TO | 1 << 3, 2, 2]),
             "a point is one move to", first),
            ("a polygon that starts with a hole",
             one(feature(fmt.POLYGON, [square(0, 0, 9, 9)[::-1]])), "negative area", first),
            ("a layer without a version", one(good_line, version=None), "without a version",
             in_road),
            ("a layer of an unknown version", one(good_line, version=3), "version 3", in_road),
            ("a version as a string",
             tile(delimited(15, b"2") + delimited(1, b"road")), "version (field 15) of wire type 2",
             in_road),
            ("an extent as a string",
             tile(layer("road", []) + delimited(5, b"4096")), "extent (field 5) of wire type 2",
             in_road),
            ("two extents", tile(layer("road", [], extent=512) + key(5, 0) + varint(512)),
             "two extent", in_road),
            ("a layer of no extent", one(good_line, extent=0), "extent 0", in_road),
            ("a value of unknown type", raw_value(key(8, 0) + varint(1)), "unknown type",
             "layer 'road', value 0"),
            ("a value of no kind", raw_value(b""), "0 kinds", "layer 'road', value 0"),
            ("a value of two kinds", raw_value(key(5, 0) + varint(1) + key(7, 0) + varint(1)),
             "2 kinds", "layer 'road', value 0"),
            ("a value of the wrong wire type", raw_value(key(2, 0) + varint(1)),
             "(field 2) of wire type 0", "layer 'road', value 0"),
            ("two layers of one name", tile(layer("road", []), layer("road", [])),
             "two layers named 'road'", "tile"),
            ("a layer without a name", tile(key(15, 0) + varint(2)), "without a name",
             "layer 0"),
            ("a name that is no UTF-8", tile(delimited(1, b"\xff\xfe")), "not UTF-8", "layer 0"),
            ("a geometry integer of 2^33",
             with_geometry(fmt.LINE, [fmt.MOVE_TO | 1 << 3, 1 << 33, 2, fmt.LINE_TO | 1 << 3, 2, 2]),
             "integer 1 (8589934592) is past 32 bits", first),
            ("a ten-byte varint of 2^66 in a geometry",
             one(key(3, 0) + varint(fmt.POINT) + delimited(4, b"\x80" * 9 + b"\x08")),
             "a varint past 64 bits", first),
            ("a cursor three steps of 2^31 - 1 east",
             with_geometry(fmt.POINT, [fmt.MOVE_TO | 3 << 3] + [zigzag((1 << 31) - 1), 0] * 3),
             "the cursor moves past 32-bit coordinates, to (4294967294, 0), at integer 3", first),
            ("a field of wire type 7", tile(layer("road", [])) + key(9, 7), "wire type 7",
             "tile"),
        ]
        for what, data, message, place in cases:
            with self.subTest(what):
                with self.assertRaises(fmt.FormatError) as raised:
                    fmt.decode_tile(data, what="test tile")
                self.assertIn(message, str(raised.exception))
                self.assertIn(f"test tile, {place}" if place != "tile" else "test tile",
                              str(raised.exception))


    def test_geometry_reaches_32_bits_and_no_further(self):
        low, high = -(1 << 31), (1 << 31) - 1
        cases = [
            # what, command integers of a point, what the error says (None: read)
            ("the cursor at the least coordinates (integers of 2^32 - 1)",
             point_commands([(low, low)]), None),
            ("the cursor at the greatest coordinates", point_commands([(high, high)]), None),
            ("an integer of 2^32", [fmt.MOVE_TO | 1 << 3, 1 << 32, 0], "past 32 bits"),
            ("the cursor one past the least", point_commands([(low, low), (low - 1, low)]),
             "past 32-bit coordinates"),
            ("the cursor one past the greatest", point_commands([(high, 0), (high + 1, 0)]),
             "past 32-bit coordinates"),
        ]
        for what, geometry, error in cases:
            with self.subTest(what):
                if error is None:
                    self.assertEqual(len(fmt.decode_geometry(geometry, fmt.POINT)), 1)
                    continue
                with self.assertRaises(fmt.FormatError) as raised:
                    fmt.decode_geometry(geometry, fmt.POINT)
                self.assertIn(error, str(raised.exception))


class StreetMapTest(unittest.TestCase):
    """A city of one source tile of zoom 14 (and its neighbour to the east) made here."""

    ZOOM, X, Y = 14, 4200, 6088

    def setUp(self):
        self.folder = tempfile.mkdtemp()
        city = os.path.join(self.folder, "city-tiles", "test")
        os.makedirs(city)
        self.write(city, self.X, self.Y, tile(
            layer("road", [
                # A street across the whole tile and its buffer, a bridge and a tunnel.
                feature(fmt.LINE, [[(-100, 2048), (4196, 2048)]], [(0, 0)]),
                feature(fmt.LINE, [[(2048, -100), (2048, 4196)]], [(0, 1), (1, 2)]),
                feature(fmt.LINE, [[(1000, 1000), (3000, 1000)]], [(0, 0), (1, 3)]),
            ], keys=["class", "structure"], values=["street", "motorway", "bridge", "tunnel"]),
            layer("road_label", [
                feature(fmt.LINE, [[(100, 2048), (4000, 2048)]], [(0, 0), (1, 1)]),
            ], keys=["name", "class"], values=["Main St", "street"]),
            layer("landuse", [
                # A park over the whole tile and its buffer.
                feature(fmt.POLYGON, [square(-200, -200, 4296, 4296)], [(0, 0)]),
            ], keys=["class"], values=["park"]),
            layer("building", [
                feature(fmt.POLYGON, [square(100, 100, 200, 200)], [(0, 0), (1, 1)]),
                feature(fmt.POLYGON, [square(3000, 3000, 3100, 3100)], [(0, 2)]),
            ], keys=["height", "min_height"], values=[30, 10, 5000]),
            layer("poi_label", [
                feature(fmt.POINT, [[(1000, 3000)]], [(0, 0), (1, 1)]),
                feature(fmt.POINT, [[(3000, 3000)]], [(0, 2), (1, 3)]),
            ], keys=["name", "maki"], values=["The Museum", "museum", "Odd\x07 Place",
                                              "no-such-class"])))
        self.write(city, self.X + 1, self.Y, tile(layer("landuse", [
            feature(fmt.POLYGON, [square(-200, -200, 4296, 4296)], [(0, 0)])],
            keys=["class"], values=["park"])))
        self.streets = street_map.StreetMap(self.folder)

    def tearDown(self):
        shutil.rmtree(self.folder)

    def write(self, folder, x, y, data):
        with open(os.path.join(folder, f"{self.ZOOM}-{x}-{y}.mvt"), "wb") as f:
            f.write(data)

    def test_serves_the_city_at_street_zooms_where_its_data_lies(self):
        z, x, y = self.ZOOM, self.X, self.Y
        cases = [
            # what, the tile, whether it carries the city
            ("the data's own tile", (z, x, y), True),
            ("the last street zoom under it", (18, x << 4, y << 4), True),
            ("below the street zooms", (12, x >> 2, y >> 2), False),
            ("past the street zooms", (19, x << 5, y << 5), False),
            # Beside the data: the country map alone.
            ("two tiles east", (z, x + 2, y), False),
            ("sixteen tiles east", (z, x + 16, y), False),
        ]
        for what, (tz, tx, ty), city in cases:
            with self.subTest(what):
                self.assertEqual(self.streets.tile(tz, tx, ty) is not None, city)

    def test_a_finer_zoom_is_the_data_clipped_and_scaled(self):
        z, x, y = self.ZOOM + 1, 2 * self.X + 1, 2 * self.Y  # the north-east quarter
        out = self.streets.tile(z, x, y)
        low, high = -street_map.MARGIN, street_map.EXTENT + street_map.MARGIN
        rings = [ring for area in out.areas for ring in area.rings]
        lines = [line for shapes in out.lines.values() for line in shapes]
        for ring in rings + lines:
            for px, py in ring:
                self.assertTrue(low <= px <= high and low <= py <= high, (px, py))
        # The east-west street runs along the quarter's south edge, twice as long in its units.
        streets = out.lines[("road_street", street_map.GRADE_GROUND, 3)]
        self.assertIn([(low, 4096), (high, 4096)], streets)
        # The motorway on its bridge, over the tunnel under the ground.
        self.assertIn(("road_motorway", street_map.GRADE_BRIDGE + 1, 9), out.lines)
        self.assertIn(("road_street_tunnel", street_map.GRADE_TUNNEL, 3), out.lines)
        # The street's name on stretches of it as long as the name and its slack, each in the
        # tile that holds its middle: the street runs along this one's south edge, which
        # belongs to the tiles below.
        self.assertEqual(out.line_labels, [])
        width = street_names.text_width("Main St", street_names.DEFAULT_TEXT_SIZE)
        for tile_x in (x - 1, x):
            ((name, line, rank, style),) = self.streets.tile(z, tile_x, y + 1).line_labels
            self.assertEqual((name, rank, style), ("Main St", 40, street_names.ROAD_LABEL_STYLE))
            ((x0, y0), (x1, y1)) = line
            self.assertEqual((y0, y1), (0, 0))
            self.assertAlmostEqual(abs(x1 - x0) / 16, width + street_names.NAME_SLACK, delta=0.2)

    def test_buildings_stand_by_their_heights_each_part_in_its_own_tile(self):
        z = 16
        tiles = {(x, y): self.streets.tile(z, x, y)
                 for x in range(4 * self.X, 4 * self.X + 4)
                 for y in range(4 * self.Y, 4 * self.Y + 4)}
        volumes = {xy: out.volumes for xy, out in tiles.items() if out.volumes}
        lat = 2 * math.atan(math.exp(sum(geometry.tile_bounds(z, 4 * self.X, 4 * self.Y)[1::2]) /
                                     2 / geometry.K)) - math.pi / 2
        per_metre = geometry.K / (street_map.EARTH_RADIUS * math.cos(lat)) / (
            ((1 << 30) >> z) / street_map.EXTENT)
        # The small one whole in its tile, at its heights, every edge a wall.
        ((rings, unstroked, _, low, high),) = volumes.pop((4 * self.X, 4 * self.Y))
        self.assertEqual(rings, [square(400, 400, 800, 800)])
        self.assertEqual(unstroked, [])
        self.assertEqual((low, high), (round(10 * per_metre), round(30 * per_metre)))
        # The other crosses a corner of four tiles: a part in each, cut where the tiles meet
        # and standing no wall there; a height past any building's stands as a low block.
        self.assertEqual(sorted(volumes), [(4 * self.X + x, 4 * self.Y + y)
                                           for x in (2, 3) for y in (2, 3)])
        for part in volumes.values():
            ((ring,), unstroked, _, low, high) = part[0]
            self.assertEqual((low, high),
                             (0, round(street_map.DEFAULT_BUILDING_HEIGHT * per_metre)))
            cuts = {tuple(sorted((ring[i], ring[(i + 1) % len(ring)]))) for i in unstroked}
            walls = {tuple(sorted((ring[i], ring[(i + 1) % len(ring)])))
                     for i in range(len(ring))} - cuts
            self.assertEqual((len(cuts), len(walls)), (2, 2))
            for a, b in cuts:
                self.assertTrue(a[0] == b[0] in (0, 4096) or a[1] == b[1] in (0, 4096))
        ((ring,), _, _, _, _) = volumes[(4 * self.X + 2, 4 * self.Y + 2)][0]
        self.assertEqual(sorted(ring), sorted(square(3808, 3808, 4096, 4096)))
        # No buildings below zoom 15.
        self.assertFalse(self.streets.tile(14, self.X, self.Y).volumes)

    def test_points_of_interest_carry_their_group_icon_and_a_clean_name(self):
        out = self.streets.tile(self.ZOOM, self.X, self.Y)
        self.assertEqual(sorted((name, icon) for name, _, _, icon in out.points),
                         [("Odd Place", street_map.POI_DEFAULT_GROUP),
                          ("The Museum", "poi_culture")])

    def test_a_broken_tile_costs_that_tile_alone_and_is_said_once(self):
        city = os.path.join(self.folder, "city-tiles", "test")
        # The street's tile with a layer of two name fields beside it, to the south.
        self.write(city, self.X, self.Y + 1, tile(
            layer("road", []), key(15, 0) + varint(2) + delimited(1, b"poi_label") +
            delimited(1, b"poi")))
        streets = street_map.StreetMap(self.folder)
        said = io.StringIO()
        with contextlib.redirect_stderr(said):
            # The name plan reads every tile of the city: the street keeps its name.
            out = streets.tile(self.ZOOM, self.X, self.Y)
            self.assertIn("Main St", [label[0] for label in out.line_labels])
            self.assertTrue(streets.tile(self.ZOOM, self.X + 1, self.Y).areas)
            for _ in range(2):
                # The country map alone: the city's water and names stand nowhere there.
                self.assertIsNone(streets.tile(self.ZOOM, self.X, self.Y + 1))
                self.assertEqual(streets.data_squares(self.ZOOM + 1, 2 * self.X,
                                                      2 * self.Y + 2), [])
            # A coarser tile over all three holds the two that read.
            self.assertEqual(len(streets.data_squares(self.ZOOM - 1, self.X >> 1,
                                                      self.Y >> 1)), 2)
        (line,) = said.getvalue().splitlines()
        path = os.path.join(city, f"{self.ZOOM}-{self.X}-{self.Y + 1}.mvt")
        self.assertIn(f"{path}, layer 'poi_label': two name fields at byte ", line)
        self.assertIn("the street map leaves this tile out", line)

    def test_a_coarser_zoom_puts_the_data_together_each_piece_in_its_own_square(self):
        out = self.streets.tile(self.ZOOM - 1, self.X >> 1, self.Y >> 1)
        parks = [a.rings for a in out.areas if a.style == "landuse_park"]
        self.assertEqual(len(parks), 2)
        boxes = sorted((min(p[0] for p in rings[0]), max(p[0] for p in rings[0]))
                       for rings in parks)
        # Two halves side by side, cut where the source tiles meet.
        self.assertEqual(boxes[0][1], boxes[1][0])
        self.assertEqual(boxes[1][1] - boxes[0][0], 4096)


class HandOverTest(unittest.TestCase):
    """Where a city's data ends in a tile, the country map's lakes and places take over."""

    def test_the_country_map_shows_where_no_square_of_the_data_lies(self):
        # A tile of 8 units with a margin of 1; the data's squares, of 4 units where the tile
        # is coarser than the data.
        bounds, margin = (0, 0, 8, 8), 1
        cases = [
            ("no data", [], [(-1, -1, 9, 9)]),
            ("a square of the data holding the tile", [(-8, -8, 16, 16)], []),
            ("a square of the data that is the tile", [(0, 0, 8, 8)], []),
            # North-west and south-east covered: the two others open, into the margin where
            # they meet the tile's edges and not where they meet the data.
            ("two of four cells", [(0, 4, 4, 8), (4, 0, 8, 4)],
             [(4, 4, 9, 9), (-1, -1, 4, 4)]),
            ("the north row", [(0, 4, 4, 8), (4, 4, 8, 8)], [(-1, -1, 9, 4)]),
        ]
        for what, squares, open_rects in cases:
            with self.subTest(what):
                self.assertEqual(tiles._open_rects(bounds, margin, squares), open_rects)


class NamesAlongLinesTest(unittest.TestCase):
    """Names along lines as a map reader expects them: the data's pieces of a road joined, the
    road named once in a stretch a reader takes in, and names that read one way and fit."""

    def test_pieces_join_where_the_road_goes_on(self):
        east = [(0, 0), (100, 0)]
        cases = [
            # (what, pieces after the first, [lengths of the lines])
            ("cut at a tile edge, a unit apart", [[(101, 1), (200, 1)]], [200]),
            ("the next piece drawn the other way", [[(200, 0), (100, 0)]], [200]),
            ("across a crossing the data leaves unnamed", [[(400, 0), (700, 0)]], [700]),
            ("too far apart to be one", [[(500, 0), (700, 0)]], [200, 100]),
            ("the other carriageway, beside it", [[(120, 30), (300, 30)]], [180, 100]),
            ("turning back at its end", [[(100, 1), (0, 1)]], [100, 100]),
            ("a fork: the straighter way on", [[(100, 0), (150, 40)], [(100, 0), (200, 5)]],
             [200.1, 64.0]),
            ("a loop closes into no ring",
             [[(100, 0), (150, 50), (100, 100), (0, 100), (-50, 50), (0, 0)]], [482.8]),
        ]
        for what, others, lengths in cases:
            with self.subTest(what):
                lines = street_names.join_lines([(east, 1)] + [(p, 1) for p in others])
                self.assertEqual(sorted((round(street_names._length(l), 1) for l in lines),
                                        reverse=True), lengths)

    def city(self, data):
        """A StreetMap of tiles of zoom 14 made here: {(x, y): layers}."""
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        city = os.path.join(folder, "city-tiles", "test")
        os.makedirs(city)
        for (x, y), layers in data.items():
            with open(os.path.join(city, f"14-{x}-{y}.mvt"), "wb") as f:
                f.write(tile(*layers))
        return street_map.StreetMap(folder)

    @staticmethod
    def road_labels(*lines):
        """A road_label layer of streets: (name, points) each."""
        names = sorted({name for name, _ in lines})
        return layer("road_label", [
            feature(fmt.LINE, [points], [(0, 1 + names.index(name)), (1, 0)])
            for name, points in lines], keys=["name", "class"], values=["street", *names])

    def labels(self, streets, z, tiles):
        """[(tile, name, line)] of the tiles' names along lines."""
        return [((x, y), name, line) for x, y in tiles
                for name, line, _, _ in streets.tile(z, x, y).line_labels]

    def test_a_long_road_cut_at_every_tile_is_named_once_in_a_stretch_a_reader_takes_in(self):
        # An east-west road over four tiles of the data (from 600 units into the first), each
        # holding its piece and the tiles' buffer as the data does, with a second carriageway beside it; a lane far shorter than
        # its name; a short name on a short street.
        x0, y = 4200, 6088
        data = {}
        for i in range(4):
            data[(x0 + i, y)] = [self.road_labels(
                ("Long Rd", [(600 if i == 0 else -80, 2000), (4176, 2000 + i % 2)]),
                *([("Bramblewood Crescent Extension", [(1000, 500), (1100, 500)]),
                   ("Elm", [(1000, 3000), (1400, 3000)])] if i == 0 else
                  [("Long Rd", [(4176, 2040), (1000 if i == 1 else -80, 2040)])]))]
        streets = self.city(data)
        z = 15
        tiles = [(2 * x0 + i, 2 * y + j) for i in range(8) for j in range(2)]
        found = self.labels(streets, z, tiles)
        names = [name for _, name, _ in found]
        self.assertNotIn("Bramblewood Crescent Extension", names)
        self.assertEqual(names.count("Elm"), 1)
        # Some 2,000 pixels of road at zoom 15, one line once joined: its name every 370
        # pixels, and none on the other carriageway.
        stretches = [(t, line) for t, name, line in found if name == "Long Rd"]
        self.assertEqual(len(stretches), 6)
        width = street_names.text_width("Long Rd", street_names.DEFAULT_TEXT_SIZE)
        middles = []
        reaching_out = 0
        for (tx, ty), line in stretches:
            # Each stretch lies in the tile of its middle; a stretch may reach past its edges.
            xs = [px for px, _ in line]
            middle = ((tx + (min(xs) + max(xs)) / 2 / 4096) * 256, ty * 256)
            self.assertTrue(0 <= (min(xs) + max(xs)) / 2 < 4096)
            reaching_out += min(xs) < 0 or max(xs) > 4096
            self.assertAlmostEqual((max(xs) - min(xs)) / 16, width + street_names.NAME_SLACK,
                                   delta=0.5)
            middles.append(middle)
        self.assertGreater(reaching_out, 0)
        # The kit sets each name within its stretch: two names of one road keep NAME_GAP apart.
        for i, a in enumerate(middles):
            for b in middles[i + 1:]:
                self.assertGreaterEqual(math.dist(a, b) - width - street_names.NAME_SLACK,
                                        street_names.NAME_GAP)

    def test_names_on_north_south_streets_read_one_way_and_others_keep_their_course(self):
        # Streets of the data wobbling a few degrees about north-south, drawn north or south,
        # two about east-west, drawn east or west, and one that runs 20 degrees off north.
        streets = self.city({(4200, 6088): [self.road_labels(
            ("Up St", [(1000, 4000), (1020, 3000), (990, 2000), (1000, 1000)]),
            ("Down St", [(2000, 1000), (2040, 2000), (1995, 4000)]),
            ("East St", [(500, 3000), (1500, 3030), (3500, 2990)]),
            ("West St", [(3500, 3500), (2500, 3460), (500, 3510)]),
            ("Slant St", [(3000, 1000), (3364, 2000)]))]})
        found = self.labels(streets, 15, [(8400 + i, 12176 + j) for i in (0, 1) for j in (0, 1)])
        ends = {}
        for _, name, line in found:
            ends.setdefault(name, []).append((line[0], line[-1]))
        def reads(a, b):
            # As the kit reads a name along a line on screen (y down): left to right, and up a
            # line within its margin of 0.025 radians of vertical.
            bearing = math.atan2(b[1] - a[1], b[0] - a[0]) % (2 * math.pi)
            flip = math.pi / 2 - 0.025 < bearing < 3 * math.pi / 2 - 0.025
            return (a[0] - b[0], a[1] - b[1]) if flip else (b[0] - a[0], b[1] - a[1])

        for name in ("Up St", "Down St"):
            self.assertTrue(ends[name])
            for a, b in ends[name]:
                self.assertLessEqual(abs(a[0] - b[0]), 1, name)
                self.assertLess(reads(a, b)[1], 0, name)
        # On one parallel: in a map turned a quarter (east up, south to the right: screen x
        # is the tile's y, screen y its -x) both read up the screen too.
        for name in ("East St", "West St"):
            self.assertTrue(ends[name])
            for a, b in ends[name]:
                self.assertLessEqual(abs(a[1] - b[1]), 1, name)
                self.assertLess(reads((a[1], -a[0]), (b[1], -b[0]))[1], 0, name)
        for (ax, ay), (bx, by) in ends["Slant St"]:
            self.assertAlmostEqual(math.degrees(math.atan2(abs(bx - ax), abs(by - ay))), 20,
                                   delta=0.5)


@unittest.skipUnless(support.argument("--data-dir"), "needs the sample data")
class CityNamesTest(unittest.TestCase):
    """The real cities' names: one that its line cannot hold is left out, and set once the
    zoom's line is long enough."""

    def test_a_name_longer_than_its_line_is_left_out(self):
        streets = street_map.StreetMap(support.argument("--data-dir"))

        def named(z, name):
            return sum(n == name for stretches in streets.name_plan(z)._tiles.values()
                       for n, _, _, _ in stretches)

        # At zoom 13 Twin Peaks Blvd's lines run some 70 pixels within the data, its name
        # some 85; Market St's longest line some 150 pixels, its name some 50.
        self.assertEqual((named(13, "Twin Peaks Blvd"), named(14, "Twin Peaks Blvd")), (0, 1))
        self.assertEqual(named(13, "Market St"), 1)


def fill_area(fill):
    points, triangles = fill
    total = 0
    for a, b, c in triangles:
        (ax, ay), (bx, by), (cx, cy) = points[a], points[b], points[c]
        total += ((bx - ax) * (cy - ay) - (by - ay) * (cx - ax)) / 2
    return total


class StreetAreasTest(unittest.TestCase):
    """Areas as a map reader expects them, in a city of one tile of zoom 14 made here: land use
    nested three deep in the reverse of its drawing order, land cover over all of it in the
    data, a car park and a platform under the ground, a lake with an island and a building with
    a courtyard."""

    ZOOM, X, Y = 14, 4200, 6088
    LAKE, ISLAND = square(1000, 1000, 3000, 3000), square(1500, 1500, 2600, 2600)
    BUILDING, COURTYARD = square(200, 200, 800, 800), square(400, 400, 600, 600)

    def setUp(self):
        self.folder = tempfile.mkdtemp()
        city = os.path.join(self.folder, "city-tiles", "test")
        os.makedirs(city)
        data = tile(
            layer("landuse", [
                feature(fmt.POLYGON, [square(3100, 3100, 3300, 3300)], [(0, 0)]),
                feature(fmt.POLYGON, [square(3000, 3000, 3600, 3600)], [(0, 1)]),
                feature(fmt.POLYGON, [square(3050, 3400, 3500, 3550)], [(0, 3), (1, 4)]),
                feature(fmt.POLYGON, [square(2900, 2900, 4000, 4000)], [(0, 2)]),
            ], keys=["class", "type"], values=["pitch", "school", "park", "parking",
                                               "underground"]),
            layer("road", [
                feature(fmt.POLYGON, [square(100, 3000, 900, 3100)], [(0, 0), (1, 1)]),
            ], keys=["class", "layer"], values=["pedestrian", -2]),
            layer("water", [feature(fmt.POLYGON, [self.LAKE, self.ISLAND[::-1]])]),
            layer("building", [
                feature(fmt.POLYGON, [self.BUILDING, self.COURTYARD[::-1]], [(0, 0)]),
            ], keys=["height"], values=[20]),
            layer("landcover", [
                feature(fmt.POLYGON, [square(-100, -100, 4196, 4196)], [(0, 0)]),
            ], keys=["class"], values=["crop"]))
        with open(os.path.join(city, f"{self.ZOOM}-{self.X}-{self.Y}.mvt"), "wb") as f:
            f.write(data)
        self.streets = street_map.StreetMap(self.folder)

    def tearDown(self):
        shutil.rmtree(self.folder)

    def test_a_plane_draws_larger_areas_first_land_cover_first_and_nothing_underground(self):
        out = self.streets.tile(self.ZOOM, self.X, self.Y)
        self.assertEqual([a.style for a in out.areas],
                         ["landuse_agriculture", "landuse_park", "landuse_school",
                          "landuse_pitch", "city_water"])
        self.assertEqual([a.plane for a in out.areas][:2],
                         [street_map.PLANE_LANDCOVER, street_map.PLANE_LANDUSE])

    def test_holes_are_left_out_of_the_fills_of_areas_and_buildings(self):
        def rect_area(a, b):
            return max(0, min(a[2], b[2]) - max(a[0], b[0])) * max(0, min(a[3], b[3]) -
                                                                  max(a[1], b[1]))

        lake, island = (1000, 1000, 3000, 3000), (1500, 1500, 2600, 2600)
        margin = street_map.MARGIN
        cases = [
            # zoom, tile within the data's (x, y), what of the data it shows (source units)
            (14, (0, 0), (-margin, -margin, 4096 + margin, 4096 + margin)),
            # The island's north-west quarter and the lake around it.
            (16, (1, 1), (1024 - margin / 4, 1024 - margin / 4, 2048 + margin / 4,
                          2048 + margin / 4)),
        ]
        for z, (dx, dy), shown in cases:
            with self.subTest(zoom=z):
                s = 1 << (z - self.ZOOM)
                out = self.streets.tile(z, (self.X << (z - self.ZOOM)) + dx,
                                        (self.Y << (z - self.ZOOM)) + dy)
                (water,) = [a for a in out.areas if a.style == "city_water"]
                self.assertEqual(len(water.rings), 2)
                want = (rect_area(lake, shown) - rect_area(island, shown)) * s * s
                self.assertEqual(fill_area(water.fill), want)
        # Inside the island: no water.
        out = self.streets.tile(18, 16 * self.X + 7, 16 * self.Y + 7)
        self.assertFalse([a for a in out.areas if a.style == "city_water"])
        # The building's roof is cut round its courtyard; the courtyard stands walls.
        out = self.streets.tile(16, 4 * self.X, 4 * self.Y)
        ((rings, unstroked, fill, _, _),) = out.volumes
        self.assertEqual(len(rings), 2)
        self.assertEqual(unstroked, [])
        self.assertEqual(fill_area(fill), (600 ** 2 - 200 ** 2) * 16)

    def test_a_polygon_is_cut_once_however_many_requests_ask_for_it_at_once(self):
        # The first request to cut holds its cut until each other request has waited for it,
        # cut again or found a cut made, so that they all ask while it is under way.
        asking = 4
        (source,) = self.streets.cities[0].tiles.values()
        arrived = threading.Semaphore(0)
        told = threading.local()
        lock = threading.Lock()
        cuts = []
        real = triangulate.triangulate

        def tell():
            if not getattr(told, "done", False):
                told.done = True
                arrived.release()

        class Waited(street_map.Future):
            def result(self, timeout=None):
                tell()
                return super().result(timeout)

        def counted(rings):
            with lock:
                cuts.append(rings)
                first = len(cuts) == 1
            if first:
                told.done = True
                for _ in range(asking - 1):
                    arrived.acquire()
            else:
                tell()
            return real(rings)

        answers = []

        def ask():
            answers.append(source.fill("water", 0, 0))
            tell()

        with mock.patch.object(street_map, "Future", Waited), \
                mock.patch.object(street_map.triangulate, "triangulate", counted):
            threads = [threading.Thread(target=ask) for _ in range(asking)]
            for thread in threads:
                thread.start()
            for thread in threads:
                thread.join()
        self.assertEqual(len(cuts), 1)
        self.assertEqual(len(answers), asking)
        self.assertTrue(all(answer == answers[0] for answer in answers))
        # The lake round its island.
        self.assertEqual(fill_area(answers[0]), 2000 ** 2 - 1100 ** 2)

@unittest.skipUnless(support.argument("--ir"), "needs a build (schema IR)")
class CityTilesServedTest(unittest.TestCase):
    """The real cities through the service's routes, as the kit asks for them."""

    @classmethod
    def setUpClass(cls):
        cls.server = support.Server()
        cls.schema = support.schema()
        cls.key = support.tile_key_byte()

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def tile(self, z, x, y):
        """The DASH answer's tile: (message or None, the echoed tile)."""
        answer = support.map_tile(self.server, self.schema, z, x, y)
        if "tileData" not in answer:
            return None, answer["mapTile"]
        return support.vector_tile(self.schema, self.key, answer["tileData"]), answer["mapTile"]

    def test_the_loop_at_zoom_15_has_its_roads_names_lake_and_credit(self):
        z = 15
        n = 1 << z
        x = int((-87.6230 + 180) / 360 * n)
        s = math.sin(math.radians(41.8825))
        y = int((0.5 - math.log((1 + s) / (1 - s)) / (4 * math.pi)) * n)
        message, _ = self.tile(z, x, y)
        self.assertIsNotNone(message)
        with open(os.path.join(support.argument("--data-dir"), "mapserver", "style.json")) as f:
            ids = {s["name"]: s["id"] for s in json.load(f)["styles"]}
        lines = {op["multiZoomStyleId"] for op in message["lineGroup"]["lineOpArray"]}
        for style in ("road_primary", "road_secondary", "road_street", "rail_major"):
            self.assertIn(ids[style], lines, style)
        areas = {op["multiZoomStyleId"] for op in message["areaGroup"]["areaOpArray"]}
        self.assertLessEqual({ids["water"], ids["land"], ids["city_water"]}, areas)
        names = [op["primary"]["elementArray"][0]["text"]
                 for op in message["labelGroup"]["labelOpArray"] if "linePosition" in op]
        # A tile some 250 pixels across holds a name at most once, and a few streets' names.
        self.assertIn("S Michigan Ave", names)
        self.assertEqual(len(names), len(set(names)))
        self.assertGreaterEqual(len(names), 4)
        self.assertEqual(message["providerTable"]["providerArray"],
                         [{"description_p": street_map.CREDIT}])
        # Every road vertex decodes inside the tile and its margin.
        west, south, east, north = geometry.tile_bounds(z, x, y)
        margin = (east - west) / 4096 * street_map.MARGIN
        for op in message["lineGroup"]["lineOpArray"]:
            points = vertex_decode(op["vertexData"], z, x, y, 1)
            for run in split(points, op.get("vertexBreakArray", [])):
                for px, py in run:
                    self.assertTrue(west - margin - 1 <= px <= east + margin + 1)
                    self.assertTrue(south - margin - 1 <= py <= north + margin + 1)

    def test_a_roads_names_are_one_feature_whose_repeats_a_tilted_view_limits(self):
        # S Michigan Ave runs north and south through the Loop's tiles of zoom 15: its stretch
        # in each is a repeat of one feature, and the kit is told to show one of a feature's
        # repeats in a tilted view (the map core group, 237).
        z = 15
        n = 1 << z
        x = int((-87.6230 + 180) / 360 * n)
        s = math.sin(math.radians(41.8825))
        y = int((0.5 - math.log((1 + s) / (1 - s)) / (4 * math.pi)) * n)
        fingerprints = {}
        for tile in ((x, y), (x, y + 1)):
            message, _ = self.tile(z, *tile)
            for op in message["labelGroup"]["labelOpArray"]:
                if "linePosition" not in op:
                    continue
                self.assertEqual(op["attributes"], 0x20 | 0x80)
                name = op["primary"]["elementArray"][0]["text"]
                fprint = op["[dive_raved_client.interactivityMetadataForLabel]"]["fprint"]
                self.assertNotEqual(fprint, 0)
                fingerprints.setdefault(name, set()).add(fprint)
        self.assertIn("S Michigan Ave", fingerprints)
        self.assertTrue(all(len(f) == 1 for f in fingerprints.values()))
        self.assertEqual(len({min(f) for f in fingerprints.values()}), len(fingerprints))
        request = self.schema.encode("rnv.ClientParametersRequestProto", {
            "parameterGroupArray": [{"type": 237}]})
        status, _, data = self.server.request("POST", "/glm/mmap",
                                              support.dash_body([(75, request)]), tls=True)
        _, parts = support.dash_reply(data, [75])
        (group,) = self.schema.decode("rnv.ClientParametersResponseProto",
                                      parts[0][1])["parameterGroupArray"]
        self.assertEqual(group["vuvIzarParameters"], {"irnvMaxInstancesPerRoadLabel": 1,
                                                      "irnvOnlyLimitDuplicatesInTiltedViews": True})

    def test_san_francisco_stands_in_3d_from_zoom_15(self):
        z = 16
        n = 1 << z
        x = int((-122.4570 + 180) / 360 * n)
        s = math.sin(math.radians(37.7635))
        y = int((0.5 - math.log((1 + s) / (1 - s)) / (4 * math.pi)) * n)
        message, _ = self.tile(z, x, y)
        (volume,) = message["volumeGroup"]["volumeOpArray"]
        heights = [area["maxZ"] for area in volume["extrudedAreaArray"]]
        self.assertGreater(len(heights), 50)
        self.assertTrue(all(area.get("minZ", 0) < area["maxZ"]
                            for area in volume["extrudedAreaArray"]))
        # A vertex unit of zoom 16 is some 12 centimetres of ground there: the university's
        # 45-metre halls stand about 380 units tall.
        self.assertGreater(max(heights), 300)

    def test_the_kit_is_told_the_street_zooms_are_everywhere(self):
        # The kit takes one zoom table for a view, the one at its centre: street zooms told
        # over the cities alone would leave a city out of a view centred just past its data.
        request = self.schema.encode("rnv.ClientParametersRequestProto", {
            "parameterGroupArray": [{"type": 5}, {"type": 37}]})
        status, _, data = self.server.request("POST", "/glm/mmap",
                                              support.dash_body([(75, request)]), tls=True)
        self.assertEqual(status, 200)
        _, parts = support.dash_reply(data, [75])
        groups = {g["type"]: g for g in self.schema.decode(
            "rnv.ClientParametersResponseProto", parts[0][1])["parameterGroupArray"]}
        (mapping,) = groups[5]["tileZoomProgression"]["zoomMappingArray"]
        # Camera zooms 9 to 12 keep the country map's last tiles; 13 to 18 are the street zooms.
        self.assertEqual(mapping["tileZoomArray"], list(range(9)) + [8] * 4 + list(range(13, 19)))
        # The whole world: the one tile of zoom 0, for the base map.
        self.assertEqual([(r["tileFlagsArray"], r.get("zoomLevel", 0), r.get("tileIndexX", 0),
                           r.get("tileIndexY", 0)) for r in mapping["regionArray"]],
                         [([tiles.BASE_TILE_FLAGS], 0, 0, 0)])
        templates = groups[37]["paintParameters"]["templateResponse"]["paintRequestTemplateArray"]
        # The base map's template, the first (data/mapserver/client_parameters.json).
        base = templates[0]
        self.assertEqual(base["supportedTileZoomsArray"], list(range(9)) + list(range(13, 19)))
        self.assertNotIn("supportedTileZoomsRegionalOverrideArray", base)

    def test_street_zooms_beyond_the_cities_are_the_country_map(self):
        with open(os.path.join(support.argument("--data-dir"), "mapserver", "style.json")) as f:
            ids = {s["name"]: s["id"] for s in json.load(f)["styles"]}

        def names(message):
            return [op["secondary"]["elementArray"][0]["text"]
                    for op in message.get("labelGroup", {}).get("labelOpArray", [])
                    if op["multiZoomStyleId"] in (ids["city_label"], ids["city_label_beside"])]

        def tile_of(z, longitude, latitude):
            x, y = tiles.point_tile(z, geometry.project(longitude, latitude))
            return self.tile(z, x, y)[0]

        # Madrid, far from any city's data, at zoom 15: land, and the city named at its point.
        madrid = tile_of(15, -3.70256, 40.4165)
        areas = {op["multiZoomStyleId"] for op in madrid["areaGroup"]["areaOpArray"]}
        self.assertIn(ids["land"], areas)
        self.assertEqual(names(madrid), ["Madrid"])
        self.assertNotIn("providerTable", madrid)
        # South-east of Chicago's data: the lake and its shore, credited.
        beside = tile_of(13, -87.53, 41.76)
        areas = {op["multiZoomStyleId"] for op in beside["areaGroup"]["areaOpArray"]}
        self.assertLessEqual({ids["land"], ids["lake"]}, areas)
        lines = {op["multiZoomStyleId"] for op in beside["lineGroup"]["lineOpArray"]}
        self.assertIn(ids["coastline"], lines)
        self.assertEqual(beside["providerTable"]["providerArray"],
                         [{"description_p": tiles.LAKE_CREDIT}])
        # Over the data the city's own names stand for the country map's: Chicago's point lies
        # in the data, its country name is not over it.
        self.assertEqual(names(tile_of(13, -87.65005, 41.85003)), [])
        self.assertEqual(names(tile_of(8, -87.65005, 41.85003))[:1], ["Chicago"])
        # Past the street zooms, and between them and the country map's, no tile.
        for z, x, y in ((19, 262 << 9, 380 << 9), (12, 262 << 2, 380 << 2)):
            with self.subTest(tile=(z, x, y)):
                message, echoed = self.tile(z, x, y)
                self.assertIsNone(message)
                self.assertEqual(echoed.get("alternatePaintfeLabel"), "?")

    def test_serves_the_points_of_interest_icons(self):
        for group in sorted(set(street_map.POI_GROUPS.values()) | {street_map.POI_DEFAULT_GROUP}):
            with self.subTest(icon=group):
                status, headers, body = self.server.request("GET", f"/icons/{group}.png")
                self.assertEqual((status, headers.get("Content-Type")), (200, "image/png"))
                self.assertTrue(body.startswith(b"\x89PNG"))


if __name__ == "__main__":
    unittest.main()
