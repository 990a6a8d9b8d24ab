"""Tiles as the kit receives them: XORed with the tile key byte, raw-deflated vector tiles whose
vertices decode (as the kit's vertex decoder does) to the sample data's land and sea; PNG
raster tiles."""

import math
import struct
import unittest
import zlib

import support  # first: it puts the service's modules on the path

import geometry  # noqa: E402

RESOLUTION_SHIFT = {0: 0, 1: 0, 2: 2, 3: 1}


def vertex_decode(data, zoom, x, y, resolution):
    """World points of 2-D EncodingDeltaVarint data in a tile's vertex units."""
    r = RESOLUTION_SHIFT.get(resolution, 3 - resolution if 4 <= resolution <= 21 else 0)
    extent = 1 << (12 - r)
    shift = r + 18 - zoom
    west, south, _, _ = geometry.tile_bounds(zoom, x, y)
    count = sum(1 for b in data if not b & 0x80) // 2
    points = []
    pos = 0
    running = [0, 0]

    def varint():
        nonlocal pos
        value = 0
        for i in range(5):
            byte = data[pos]
            pos += 1
            value |= (byte & 0x7F) << (7 * i)
            if not byte & 0x80:
                return value & 0xFFFFFFFF
        while data[pos] & 0x80:  # bytes past the fifth only end the varint
            pos += 1
        pos += 1
        return value & 0xFFFFFFFF

    def wrap(v):
        v &= 0xFFFFFFFF
        return v - (1 << 32) if v >> 31 else v

    def scale(v):
        return v << shift if shift >= 0 else v >> -shift

    for _ in range(count):
        for axis in range(2):
            z = varint()
            running[axis] = wrap(running[axis] + ((z >> 1) ^ -(z & 1)))
        points.append((west + scale(running[0]), south + scale(extent - running[1])))
    return points


def split(points, breaks):
    starts = [0] + list(breaks)
    return [points[a:b] for a, b in zip(starts, starts[1:] + [len(points)])]


def png_image(data):
    """(width, height, pixel bytes) of an 8-bit RGB PNG, checking its chunks."""
    if not data.startswith(b"\x89PNG\r\n\x1a\n"):
        raise AssertionError("no PNG signature")
    pos = 8
    idat = b""
    header = None
    while pos < len(data):
        length, kind = struct.unpack_from(">I4s", data, pos)
        body = data[pos + 8:pos + 8 + length]
        crc = struct.unpack_from(">I", data, pos + 8 + length)[0]
        if zlib.crc32(kind + body) & 0xFFFFFFFF != crc:
            raise AssertionError(f"bad CRC in {kind}")
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
        pos += 12 + length
    width, height, depth, colour, _, _, _ = header
    if (depth, colour) != (8, 2):
        raise AssertionError(f"unexpected PNG format {depth}/{colour}")
    raw = zlib.decompress(idat)
    if len(raw) != height * (1 + 3 * width):
        raise AssertionError("pixel data of the wrong size")
    return width, height, raw


class TileTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.server = support.Server()
        cls.schema = support.schema()
        cls.key = support.tile_key_byte()

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def fetch(self, tile_type, z, x, y):
        return support.map_tile(self.server, self.schema, z, x, y, tile_type)

    def vector_tile(self, z, x, y):
        return support.vector_tile(self.schema, self.key, self.fetch(10, z, x, y)["tileData"])

    def land_loops(self, tile):
        coords = tile["coords"]
        resolution = tile["tileOptions"]["vertexResolution"]
        land = self.schema_style_id("land")
        loops = []
        for op in tile["areaGroup"]["areaOpArray"]:
            if op["multiZoomStyleId"] != land:
                continue
            polygon = op["polygon"]
            self.assertEqual(polygon["clientSideTessellateStartIndex"], 0)
            points = vertex_decode(polygon["loopData"], coords["zoom"], coords["x"],
                                   coords["y"], resolution)
            self.assertEqual(len(points), polygon["vertexCount"])
            loops += split(points, polygon.get("loopBreakArray", []))
        return loops

    def schema_style_id(self, name):
        import json
        import os
        with open(os.path.join(support.argument("--data-dir"), "mapserver", "style.json")) as f:
            return {s["name"]: s["id"] for s in json.load(f)["styles"]}[name]

    def test_central_africa_is_land(self):
        tile = self.vector_tile(3, 4, 3)
        self.assertEqual(tile["coords"], {"zoom": 3, "x": 4, "y": 3})
        self.assertEqual(tile["tileOptions"], {"vertexEncoding": 3, "vertexResolution": 1})
        water = tile["areaGroup"]["areaOpArray"][0]
        self.assertTrue(water["isFullCoverage"])
        loops = self.land_loops(tile)
        self.assertTrue(loops)
        point = geometry.project(20.0, 5.0)  # 5°N 20°E
        self.assertTrue(geometry.point_in_rings(point, loops))
        self.assertFalse(geometry.point_in_rings(geometry.project(5.0, 2.0), loops))  # Gulf
        lines = tile["lineGroup"]["lineOpArray"]
        self.assertEqual({op["multiZoomStyleId"] for op in lines},
                         {self.schema_style_id("coastline"), self.schema_style_id("border")})

    def test_open_pacific_has_no_land(self):
        # At the latitude of islands that cross the antimeridian, which must not turn into a
        # band of land around the world.
        tile = self.vector_tile(3, 1, 4)
        self.assertEqual(self.land_loops(tile), [])
        self.assertEqual(len(tile["areaGroup"]["areaOpArray"]), 1)

    def test_an_island_across_the_antimeridian_is_land_on_both_sides(self):
        # Vanua Levu (Fiji) crosses the antimeridian: each side's tile holds its half, and the
        # open ocean at its latitude stays sea (test_open_pacific_has_no_land).
        for (z, x, y), (longitude, latitude) in (((3, 7, 4), (179.2, -16.6)),
                                                 ((3, 0, 4), (-179.95, -16.3))):
            with self.subTest(tile=(z, x, y)):
                loops = self.land_loops(self.vector_tile(z, x, y))
                self.assertTrue(geometry.point_in_rings(geometry.project(longitude, latitude),
                                                        loops))

    def test_tiles_beyond_the_data(self):
        for z, x, y in ((9, 0, 0), (3, 8, 0), (-1, 0, 0)):
            with self.subTest(tile=(z, x, y)):
                answer = self.fetch(10, z, x, y)
                self.assertNotIn("tileData", answer)
                self.assertEqual(answer["mapTile"]["alternatePaintfeLabel"], "?")

    def test_raster_tiles_are_pngs_of_one_colour_per_tile(self):
        colours = set()
        for x in range(2):
            width, height, raw = png_image(self.fetch(3, 1, x, 0)["tileData"])
            self.assertEqual((width, height), (256, 256))
            colours.add(raw[1:4])
            self.assertEqual(raw[1:4] * 256, raw[1:1 + 3 * 256])
        self.assertEqual(len(colours), 2)


class StreetZoomCountryMapTest(unittest.TestCase):
    """The country map of a street zoom's tile, cut from its ancestor's of zoom 8 (which the
    service keeps for the tiles under it), is the atlas and lakes cut to the tile."""

    def test_cut_from_the_ancestor_is_cut_from_the_world(self):
        import os
        import tiles
        data_dir = os.path.join(support.SERVICE_DIR, "..", "..", "data")
        atlas = geometry.AtlasSet(data_dir).for_zoom(tiles.MAX_ZOOM)
        lakes = geometry.LakeSet(data_dir).get().for_zoom(tiles.MAX_ZOOM)

        def rect(z, x, y):
            west, south, east, north = geometry.tile_bounds(z, x, y)
            margin = tiles.MARGIN * (east - west) / tiles.EXTENT
            return (west - margin, south - margin, east + margin, north + margin)

        def measures(country):
            """Land, lakes and shores, coastlines, borders: areas and lengths."""
            def length(lines):
                return sum(math.dist(a, b) for line in lines for a, b in zip(line, line[1:]))
            return (sum(abs(geometry.signed_area(r)) for r in country.land),
                    sum(abs(geometry.signed_area(fill)) for fill, _ in country.lakes),
                    length(p for _, shore in country.lakes for p in shore),
                    length(country.coastlines), length(country.borders))

        cases = [
            # what, tile: each holds some of the kinds, so each kind is compared somewhere
            ("Detroit's river border between land and lakes", (13, 2206, 3030)),
            ("the lake south-east of Chicago's region", (13, 2104, 3048)),
            ("Gibraltar's coast, at zoom 13", (13, 3974, 3212)),
            ("a tile on the west edge of its ancestor", (13, 2112, 3053)),
            ("a tile of zoom 18 on Lake Michigan's shore", (18, 2104 << 5, 3048 << 5)),
        ]
        for what, (z, x, y) in cases:
            with self.subTest(what):
                shift = z - tiles.MAX_ZOOM
                ancestor = tiles._cut_country(atlas, lakes,
                                              rect(tiles.MAX_ZOOM, x >> shift, y >> shift))
                cut = tiles._cut_boxed_country(tiles._boxed(ancestor), rect(z, x, y))
                direct = tiles._cut_country(atlas, lakes, rect(z, x, y))
                self.assertTrue(any(measures(direct)))
                for a, b in zip(measures(cut), measures(direct)):
                    self.assertAlmostEqual(a, b, delta=1e-9 * max(1.0, b))


if __name__ == "__main__":
    unittest.main()
