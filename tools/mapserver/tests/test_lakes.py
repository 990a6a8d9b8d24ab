"""The country map's lakes as the kit receives them: GSHHG's lakes (data/lakes/) as water over
the land in the lake style, their shores in the coastline's, the larger ones named, each tile
with lakes crediting their source; and the lakes file refused with its fault."""

import json
import math
import os
import tempfile
import unittest

import support  # first: it puts the service's modules on the path

import geometry  # noqa: E402
from test_labels import tile_of  # noqa: E402
from test_tiles import split, vertex_decode  # noqa: E402

ACCESSIBILITY = "[dive_raved_client.accessibilityMetadata]"


def filled(longitude, latitude, loops):
    """Whether the kit fills the point: it fills each loop it is sent alone."""
    point = geometry.project(longitude, latitude)
    return any(geometry.point_in_rings(point, [loop]) for loop in loops)


@unittest.skipUnless(support.argument("--ir"), "needs a build (schema IR)")
class LakeTileTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.server = support.Server()
        cls.schema = support.schema()
        cls.key = support.tile_key_byte()
        with open(os.path.join(support.argument("--data-dir"), "mapserver", "style.json")) as f:
            cls.style_ids = {s["name"]: s["id"] for s in json.load(f)["styles"]}

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def tile(self, z, longitude, latitude):
        z, x, y = tile_of(z, longitude, latitude)
        answer = support.map_tile(self.server, self.schema, z, x, y)
        return support.vector_tile(self.schema, self.key, answer["tileData"])

    def loops(self, tile, style):
        """The world loops of a tile's area ops of a style."""
        c = tile["coords"]
        out = []
        for op in tile["areaGroup"]["areaOpArray"]:
            if op["multiZoomStyleId"] == self.style_ids[style]:
                polygon = op["polygon"]
                points = vertex_decode(polygon["loopData"], c["zoom"], c["x"], c["y"],
                                       tile["tileOptions"]["vertexResolution"])
                out += split(points, polygon.get("loopBreakArray", []))
        return out

    def lake_names(self, tile):
        """The tile's lake names, by the name a screen reader reads, and the op of each that
        the tile names first (at the point the data gives the name, where the tile holds it)."""
        return self.lake_name_ops(tile)[0]

    def lake_name_ops(self, tile):
        """The first op of each of the tile's lake names, and all its lake name ops."""
        ops = [op for op in tile.get("labelGroup", {}).get("labelOpArray", [])
               if op["multiZoomStyleId"] == self.style_ids["water_label"]]
        first = {}
        for op in ops:
            first.setdefault(op[ACCESSIBILITY]["labelAccessibilityDescription"], op)
        return first, ops

    def providers(self, tile):
        return [p["description_p"] for p in tile.get("providerTable", {}).get("providerArray", [])]

    def test_the_larger_lakes_are_water_named_and_credited(self):
        import tiles
        cases = (
            # zoom, tile's point, points on the lake, points on the land round it, names
            (6, (-85.0, 43.5), [(-87.0, 43.5), (-86.5, 44.5)], [(-85.0, 43.5), (-88.5, 43.0)],
             {"Lake Michigan"}),
            (6, (-81.2, 42.2), [(-81.2, 42.2), (-79.5, 43.5), (-82.3, 44.5)], [(-80.0, 42.9)],
             {"Lake Erie"}),
            (5, (33.0, -1.0), [(33.0, -1.0), (32.3, -1.2), (29.4, -5.0), (29.7, -6.5)],
             [(31.5, -1.0), (33.5, -3.0), (31.5, -6.5)], {"Lake Victoria", "Lake Tanganyika"}),
            (5, (34.6, -12.0), [(34.6, -12.0), (34.7, -13.5)], [(34.0, -13.0), (35.5, -15.0)],
             {"Lake Malawi"}),
            # From the zoom the lakes are named at, the tiles under the name hold it too.
            (8, (33.0, -1.0), [(33.0, -1.0)], [], {"Lake Victoria"}),
        )
        for z, at, water, land, names in cases:
            with self.subTest(zoom=z, at=at):
                tile = self.tile(z, *at)
                lakes = self.loops(tile, "lake")
                for point in water:
                    self.assertTrue(filled(*point, lakes),
                                    f"{point} is no lake")
                for point in land:
                    self.assertFalse(filled(*point, lakes),
                                     f"{point} is a lake")
                    self.assertTrue(filled(*point, self.loops(tile, "land")))
                found = self.lake_names(tile)
                self.assertLessEqual(names, set(found))
                for name in names:
                    self.assertEqual(found[name][ACCESSIBILITY],
                                     {"labelAccessibilityDescription": name})
                self.assertEqual(self.providers(tile), [tiles.LAKE_CREDIT])
                # Lakes lie over the land in its plane, the shores and borders over both.
                lake_op, = [op for op in tile["areaGroup"]["areaOpArray"]
                            if op["multiZoomStyleId"] == self.style_ids["lake"]]
                land_op, = [op for op in tile["areaGroup"]["areaOpArray"]
                            if op["multiZoomStyleId"] == self.style_ids["land"]]
                self.assertGreater(lake_op["zGrade"], land_op["zGrade"])
                lines = {op["multiZoomStyleId"] for op in tile["lineGroup"]["lineOpArray"]}
                self.assertIn(self.style_ids["coastline"], lines)

    def test_islands_in_lakes_stay_land(self):
        # Manitoulin Island in Lake Huron, Ukerewe in Lake Victoria and one of Saimaa's islands
        # of some 200 km²: the lake's one loop goes round them, so that the kit, filling each
        # loop alone, leaves them open.
        for z, island, lake in ((7, (-82.2, 45.8), (-82.3, 44.5)),
                                (8, (33.0, -2.05), (33.0, -1.0)),
                                (8, (28.01, 62.866), (28.5, 61.5))):
            with self.subTest(island=island):
                tile = self.tile(z, *island)
                lakes = self.loops(tile, "lake")
                self.assertFalse(filled(*island, lakes))
                big = self.tile(z - 2, *lake)
                self.assertTrue(filled(*lake, self.loops(big, "lake")))

    def test_the_caspian_is_sea_inside_the_land_round_it(self):
        # The atlas's land goes round the Caspian Sea (a hole in Eurasia): sent as one loop
        # round it, as the kit fills each loop alone; the shorelines' lake of it is left out.
        for z in (3, 4, 6):
            with self.subTest(zoom=z):
                tile = self.tile(z, 50.8, 41.9)
                land = self.loops(tile, "land")
                self.assertFalse(filled(50.8, 41.9, land))
                self.assertTrue(filled(55.0, 43.0, land))
                lakes = self.loops(tile, "lake")
                self.assertFalse(filled(50.8, 41.9, lakes))

    def test_the_names_come_at_their_lakes_size(self):
        # Named from the zoom at which the lake spans about 24 px: Superior, Michigan and Huron
        # (one water) from zoom 3, Lake Victoria from 4; tiles of deeper zooms name them as
        # the kit's places, from their first zoom on. At zoom 4 Kampala's icon stands where
        # Lake Victoria's name would: the name stands elsewhere there, at its own point from 5.
        for z, at, name, first in ((3, (-87.0, 43.6), "Lake Michigan", 3),
                                   (3, (33.0, -1.0), "Lake Victoria", None),
                                   (4, (33.0, -1.0), "Lake Victoria", 4),
                                   (7, (33.0, -1.0), "Lake Victoria", 5)):
            with self.subTest(name=name, zoom=z):
                names = self.lake_names(self.tile(z, *at))
                if first is None:
                    self.assertNotIn(name, names)
                    continue
                self.assertEqual(names[name].get("minAdditionalZoomEighths", 0), (first - z) * 8)

    def named_points(self, z, tile):
        """[(name, world point, rank, the camera zoom it shows from)] of a tile's labels."""
        c = tile["coords"]
        out = []
        for op in tile.get("labelGroup", {}).get("labelOpArray", []):
            (point,) = vertex_decode(op["pointPosition"]["position"]["pointData"], c["zoom"],
                                     c["x"], c["y"], tile["tileOptions"]["vertexResolution"])
            # The kit reads an additional zoom of 0 as one level below the tile's.
            shown = c["zoom"] + (op.get("minAdditionalZoomEighths", 0) / 8 or -1)
            out.append((op[ACCESSIBILITY]["labelAccessibilityDescription"], point, op["rank"],
                        shown))
        return out

    def test_a_lake_ranks_over_the_towns_of_its_shores_as_its_size_warrants(self):
        # Lake Victoria (68,800 km², as large as a small country) over Mwanza, a city of
        # 437,000 on its southern shore; Lake Geneva (580 km²) under Lausanne, of 117,000.
        for z, lake, place in ((5, (33.0, -1.0, "Lake Victoria"), (32.9, -2.5167, "Mwanza")),
                               (7, (6.5, 46.45, "Lake Geneva"), (6.63282, 46.516, "Lausanne"))):
            with self.subTest(lake=lake[2]):
                ranks = {}
                for at in (lake, place):
                    for name, _, rank, _ in self.named_points(z, self.tile(z, *at[:2])):
                        ranks.setdefault(name, rank)
                self.assertEqual(ranks[lake[2]] > ranks[place[2]], lake[2] == "Lake Victoria")

    def test_a_great_lake_is_named_wherever_much_of_it_is_in_view(self):
        # Views of 512 points over the shores of cities far from the names' first points, at
        # each camera zoom that the tiles of zoom 8 serve: where 40% of the view or more is
        # the lake's water, the lake's name shows in view, and every name of it shown at that
        # zoom stands in its water, half a view at least from the others.
        side, much = 512, 0.4
        for (latitude, longitude), name in (((41.88, -87.6), "Lake Michigan"),
                                            ((43.04, -87.85), "Lake Michigan"),
                                            ((43.6, -79.3), "Lake Ontario"),
                                            ((41.55, -81.7), "Lake Erie"),
                                            ((48.3, -89.0), "Lake Superior"),
                                            ((0.0, 32.6), "Lake Victoria"),
                                            ((-1.2, 32.9), "Lake Victoria")):
            for z in range(8, 13):
                with self.subTest(name=name, at=(latitude, longitude), zoom=z):
                    cx, cy = geometry.project(longitude, latitude)
                    unit = ((1 << 30) >> z) / 256
                    half = side / 2 * unit
                    seen, lakes = [], []
                    edge = (1 << 30) >> 8
                    columns = range(int((cx - half + geometry.WORLD_HALF) // edge),
                                    int((cx + half + geometry.WORLD_HALF) // edge) + 1)
                    rows = range(int((geometry.WORLD_HALF - cy - half) // edge),
                                 int((geometry.WORLD_HALF - cy + half) // edge) + 1)
                    for tx in columns:
                        for ty in rows:
                            answer = support.map_tile(self.server, self.schema, 8, tx, ty)
                            tile = support.vector_tile(self.schema, self.key, answer["tileData"])
                            lakes += self.loops(tile, "lake")
                            seen += [point for n, point, _, shown in self.named_points(8, tile)
                                     if n == name and shown <= z]

                    def water(point):
                        return any(geometry.point_in_rings(point, [loop]) for loop in lakes)

                    grid = [(cx + (i - 7.5) / 16 * 2 * half, cy + (j - 7.5) / 16 * 2 * half)
                            for i in range(16) for j in range(16)]
                    if sum(map(water, grid)) >= much * len(grid):
                        self.assertTrue(any(abs(x - cx) < half - 50 * unit and
                                            abs(y - cy) < half - 10 * unit for x, y in seen))
                    for i, a in enumerate(seen):
                        self.assertTrue(water(a))
                        for b in seen[i + 1:]:
                            self.assertGreaterEqual(math.dist(a, b) / unit, 255.9)

    def test_a_lake_larger_than_a_country_is_named_clear_of_the_capitals_round_it(self):
        # Lake Victoria at zoom 4, some 30 px across: Kampala's icon on its north shore,
        # Kigali's and Gitega's to the west, Nairobi's to the east, and each capital outranks
        # the lake. Its name stands where it covers none of their icons and still meets its
        # water, and Kigali's and Gitega's names take the side of their icons away from it.
        z, unit = 4, ((1 << 30) >> 4) / 256
        capitals = {"Kampala": (32.58219, 0.31628), "Kigali": (30.05885, -1.94995),
                    "Gitega": (29.92465, -3.4264), "Nairobi": (36.81667, -1.28333)}
        names = {}
        for at in [(33.0, -1.0)] + list(capitals.values()):
            for name, point, rank, shown in self.named_points(z, self.tile(z, *at)):
                names.setdefault(name, (point, rank, shown))
        (x, y), rank, _ = names["Lake Victoria"]
        # "Lake" over "Victoria", 8 letters of about 7 px, two rows of 16.
        half_width, half_height = 8 * 7 / 2 * unit, 16 * unit
        for capital, at in capitals.items():
            with self.subTest(capital=capital):
                cx, cy = geometry.project(*at)
                self.assertGreater(names[capital][1], rank)
                radius = 8 * unit
                self.assertTrue(abs(cx - x) >= half_width + radius or
                                abs(cy - y) >= half_height + radius)
        tile = self.tile(z, 33.0, -1.0)
        lakes = self.loops(tile, "lake")
        self.assertTrue(any(filled(*point, lakes) for point in (
            (lng, lat) for lng in (31.5, 32.5, 33.5, 34.5) for lat in (-3.0, -2.0, -1.0)
            if abs(geometry.project(lng, lat)[0] - x) < half_width and
            abs(geometry.project(lng, lat)[1] - y) < half_height)))
        styles = {s: i for i, s in self.style_ids.items()}
        for capital in ("Kigali", "Gitega"):
            with self.subTest(capital=capital):
                ops = self.tile(z, *capitals[capital])["labelGroup"]["labelOpArray"]
                op = next(op for op in ops
                          if op[ACCESSIBILITY]["labelAccessibilityDescription"] == capital)
                self.assertEqual(styles[op["multiZoomStyleId"]], "city_label_left")

    def test_a_name_wider_than_its_lake_is_written_in_two_rows(self):
        # Lake Victoria spans some 27 px at zoom 4 and 54 at 5, its name about 90 px on one
        # line: two rows there, one from zoom 6; Lake Michigan's water is wide enough at 6.
        for z, at, name, rows in ((4, (33.0, -1.0), "Lake Victoria", ["Lake", "Victoria"]),
                                  (5, (33.0, -1.0), "Lake Victoria", ["Lake", "Victoria"]),
                                  (6, (33.0, -1.0), "Lake Victoria", ["Lake Victoria"]),
                                  (6, (-87.0, 43.6), "Lake Michigan", ["Lake Michigan"])):
            with self.subTest(name=name, zoom=z):
                op = self.lake_names(self.tile(z, *at))[name]
                elements = op["primary"]["elementArray"]
                self.assertEqual([e.get("text") for e in elements if not e.get("lineBreak")],
                                 rows)
                self.assertEqual([i for i, e in enumerate(elements) if e.get("lineBreak")],
                                 [1] if len(rows) == 2 else [])
                self.assertEqual(op[ACCESSIBILITY], {"labelAccessibilityDescription": name})

    def test_chicago_keeps_its_lake_from_street_to_country_zooms(self):
        import street_map
        downtown_shore = (-87.59, 41.88)  # the lake off the Loop
        # Camera zooms 9-12 draw the tiles of zoom 8: the country map's lake.
        tile = self.tile(8, *downtown_shore)
        self.assertTrue(filled(*downtown_shore, self.loops(tile, "lake")))
        self.assertIn("Lake Michigan", self.lake_names(self.tile(6, -87.0, 43.6)))
        # Zoom 13 over the city's data: its own water, no second lake under it.
        tile = self.tile(13, *downtown_shore)
        self.assertEqual(self.loops(tile, "lake"), [])
        self.assertTrue(filled(*downtown_shore, self.loops(tile, "city_water")))
        self.assertEqual(self.providers(tile), [street_map.CREDIT])
        # Zoom 13 east of the data, inside the city's region: the country map's lake.
        tile = self.tile(13, -87.56, 41.88)
        self.assertTrue(filled(-87.56, 41.88, self.loops(tile, "lake")))

    def test_tiles_without_lakes_name_no_source(self):
        tile = self.tile(6, -20.0, 40.0)  # the Atlantic
        self.assertEqual(self.loops(tile, "lake"), [])
        self.assertNotIn("providerTable", tile)


class LakesFileTest(unittest.TestCase):

    def lakes(self, document):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "lakes.json")
            with open(path, "w", encoding="utf-8") as f:
                f.write(document if isinstance(document, str) else json.dumps(document))
            return geometry.Lakes(path)

    # A square lake a degree on a side with a square island, and a point in its water.
    SQUARE = [100000, 100000, 10000, 0, 0, 10000, -10000, 0]
    ISLAND = [104000, 104000, 0, 2000, 2000, 0, 0, -2000]

    def lake(self, **fields):
        lake = {"area_km2": 1230, "rings": [self.SQUARE, self.ISLAND],
                "names": [{"name": "Square Lake", "point": [100500, 100500]}]}
        lake.update(fields)
        return {"scale": 10000, "lakes": [{"area_km2": 900000, "rings": [self.SQUARE]}, lake]}

    def test_a_lake_with_an_island_is_one_loop_round_it(self):
        lakes = self.lakes(self.lake())
        (_, rings, loop), = [lake for lake in lakes.for_zoom(4) if len(lake[1]) == 2]
        middle = geometry.project(10.5, 10.5)
        self.assertEqual(geometry.signed_area(rings[0]) > 0, True)
        self.assertEqual(geometry.signed_area(rings[1]) > 0, False)
        self.assertFalse(geometry.point_in_rings(middle, [loop]))
        self.assertTrue(filled(10.05, 10.05, [loop]))
        (name, point, area, _), = lakes.names
        self.assertEqual((name, area), ("Square Lake", 1230))
        # Lakes below the coarse zooms' least area are left off them.
        self.assertEqual(len(lakes.for_zoom(3)), 1)

    def test_a_bad_file_is_refused_with_the_lake_and_the_fault(self):
        cases = (
            ("[]", "not an object of a positive integer scale"),
            ({"scale": 0, "lakes": []}, "positive integer scale"),
            ("{", "lakes.json: "),
            (self.lake(area_km2=-1), "lake 1: no positive area_km2"),
            (self.lake(area_km2=True), "lake 1: no positive area_km2"),
            (self.lake(rings=[]), "lake 1: no rings"),
            (self.lake(rings=[[1, 2, 3, 4]]), "lake 1: ring 0: not a flat list"),
            (self.lake(rings=[self.SQUARE + [1]]), "lake 1: ring 0: not a flat list"),
            (self.lake(rings=[self.SQUARE[:-1] + [0.5]]), "lake 1: ring 0: a coordinate"),
            (self.lake(rings=[[1900000, 0, 10, 0, 0, 10]]), "lake 1: ring 0: point 0 lies off"),
            (self.lake(names=[{"name": "", "point": [100500, 100500]}]), "lake 1: a name"),
            (self.lake(names=[{"name": "Tab\tLake", "point": [100500, 100500]}]),
             "lake 1: a name"),
            (self.lake(names=[{"name": "Far", "point": [100500]}]), "lake 1: Far: no point"),
            (self.lake(names=[{"name": "Dry", "point": [120000, 120000]}]),
             "lake 1: Dry: its point lies outside"),
            (self.lake(names=[{"name": "Isle", "point": [104500, 104500]}]),
             "lake 1: Isle: its point lies outside"),
            (self.lake(names="Square Lake"), "lake 1: names are not a list"),
        )
        for document, message in cases:
            with self.subTest(message=message, document=str(document)[:60]):
                with self.assertRaisesRegex(ValueError, message):
                    self.lakes(document)

    def test_the_vendored_file_reads_and_names_the_great_lakes(self):
        lakes = geometry.Lakes(os.path.join(os.path.dirname(support.SCRIPT), "..", "..",
                                            "data", "lakes", "lakes.json"))
        names = {name for name, _, _, _ in lakes.names}
        self.assertLessEqual({"Lake Superior", "Lake Michigan", "Lake Huron", "Lake Erie",
                              "Lake Ontario", "Lake Victoria", "Lake Tanganyika",
                              "Lake Malawi", "Lake Baikal"}, names)


if __name__ == "__main__":
    unittest.main()
