"""Labels as the kit receives them: label ops in a vector tile's label group for the countries
and places whose points the tile holds, and the label and icon styles of the style table."""

import json
import math
import os
import struct
import unittest
import urllib.parse
import zlib

import support  # first: it puts the service's modules on the path

import geometry  # noqa: E402
import tiles  # noqa: E402
from test_tiles import vertex_decode  # noqa: E402

ACCESSIBILITY = "[dive_raved_client.accessibilityMetadata]"


def tile_of(z, longitude, latitude):
    x, y = geometry.project(longitude, latitude)
    edge = (1 << 30) >> z
    return z, int((x + geometry.WORLD_HALF) // edge), int((geometry.WORLD_HALF - y) // edge)


def data_file(name):
    with open(os.path.join(support.argument("--data-dir"), "mapserver", name)) as f:
        return json.load(f)


def gazetteer():
    """The served places of places.tsv, as the service classes them."""
    import tiles
    out = []
    path = os.path.join(support.argument("--data-dir"), "mapserver", "places.tsv")
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.startswith("#"):
                continue
            name, _, latitude, longitude, population, code = line.rstrip("\n").split("\t")
            latitude, longitude, population = float(latitude), float(longitude), int(population)
            kind = tiles.place_class(population, code)
            if kind is None or tiles.place_drop_reason(name, latitude, longitude):
                continue
            out.append({"name": name, "latitude": latitude, "longitude": longitude,
                        "population": population, "code": code, "first_zoom": kind[0],
                        "point": geometry.project(longitude, latitude)})
    return out


@unittest.skipUnless(support.argument("--ir"), "needs a build (schema IR)")
class LabelTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.server = support.Server()
        cls.schema = support.schema()
        cls.key = support.tile_key_byte()
        cls.style_ids = {s["name"]: s["id"] for s in data_file("style.json")["styles"]}
        # The demo's places, all of them also the gazetteer's.
        cls.places = {p["name"]: p for p in data_file("places.json")["places"]}

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def vector_tile(self, z, x, y):
        answer = support.map_tile(self.server, self.schema, z, x, y)
        return support.vector_tile(self.schema, self.key, answer["tileData"])

    def label_list(self, z, x, y):
        """[(name, op, world point)] of a tile's label ops, in the tile's order."""
        tile = self.vector_tile(z, x, y)
        out = []
        for op in tile.get("labelGroup", {}).get("labelOpArray", []):
            data = op["pointPosition"]["position"]["pointData"]
            (point,) = vertex_decode(data, z, x, y, tile["tileOptions"]["vertexResolution"])
            text_group = op.get("secondary", op["primary"])
            out.append((text_group["elementArray"][0]["text"], op, point))
        return out

    def labels(self, z, x, y):
        """{name: (op, world point)} of a tile whose names are all different."""
        out = {}
        for name, op, point in self.label_list(z, x, y):
            self.assertNotIn(name, out)
            out[name] = (op, point)
        return out

    def style_table(self):
        status, _, body = self.server.request("GET", "/styles/roadmap?epoch=1", tls=True)
        self.assertEqual(status, 200)
        return self.schema.decode("dive_raved_client.CompactMultiZoomStyleTable", body)

    def label_style(self, table, name):
        (style,) = [s for s in table["multiZoomStyleArray"]
                    if s["id_p"] == self.style_ids[name]]
        return table["labelStyleTableArray"][style["keyZoomArray"][0]["labelStyle"]]

    def test_a_tile_names_the_countries_and_places_whose_points_it_holds(self):
        lisbon = self.places["Lisbon"]
        at_lisbon = (lisbon["longitude"], lisbon["latitude"])
        cases = (
            # zoom, where, names the tile holds, names it must not hold
            (7, at_lisbon, {"Lisbon", "Setúbal", "Amadora", "Sintra", "Sesimbra"},
             {"Leiria", "Portugal", "Évora"}),
            (7, (-8.85, 39.745), {"Leiria", "Marinha Grande", "Santarém"}, {"Lisbon"}),
            # Capitals from zoom 3, cities of 100,000 from 6, towns of 25,000 and seats of the
            # first-order divisions from 7.
            (4, at_lisbon, {"Lisbon", "Portugal"}, {"Setúbal", "Évora", "Leiria"}),
            (6, at_lisbon, {"Lisbon", "Setúbal", "Amadora", "Portugal"},
             {"Évora", "Santarém", "Sintra", "Sesimbra"}),
        )
        for z, (longitude, latitude), present, absent in cases:
            with self.subTest(zoom=z, at=(longitude, latitude)):
                z, x, y = tile_of(z, longitude, latitude)
                labels = self.labels(z, x, y)
                self.assertLessEqual(present, set(labels))
                self.assertFalse(absent & set(labels))
                for name, (op, _) in labels.items():
                    self.assertEqual(op[ACCESSIBILITY], {"labelAccessibilityDescription": name})

    def test_the_demo_places_are_named_where_they_are(self):
        for name, place in self.places.items():
            with self.subTest(place=name):
                z = 7
                labels = [point for n, _, point in
                          self.label_list(*tile_of(z, place["longitude"], place["latitude"]))
                          if n == name]
                want = geometry.project(place["longitude"], place["latitude"])
                # The gazetteer puts a city's point up to a few kilometres from the demo's.
                self.assertTrue(any(math.dist(want, p) < 0.1 * geometry.K * math.pi / 180
                                    for p in labels), labels)

    def test_every_place_of_a_tile_lies_in_it_and_every_place_inside_is_named(self):
        places = gazetteer()
        for z, longitude, latitude in ((3, 4.9, 52.4), (5, -9.1, 38.7), (7, 4.9, 52.4),
                                       (8, 85.0, 25.6), (8, 179.5, -16.5), (8, -179.5, 65.0)):
            with self.subTest(zoom=z, at=(longitude, latitude)):
                z, x, y = tile_of(z, longitude, latitude)
                west, south, east, north = geometry.tile_bounds(z, x, y)
                served = []
                for name, op, (px, py) in self.label_list(z, x, y):
                    self.assertTrue(west <= px < east and south <= py < north, name)
                    if op["multiZoomStyleId"] in self.place_styles():
                        served.append(name)
                unit = (east - west) / 4096
                expected = [p["name"] for p in places
                            if p["first_zoom"] <= z and
                            west - unit < p["point"][0] < east + unit and
                            south - unit < p["point"][1] < north + unit]
                # Points within a vertex unit of an edge may fall on either side of it.
                self.assertLessEqual(set(served), set(expected))
                inner = [p["name"] for p in places
                         if p["first_zoom"] <= z and
                         west + unit < p["point"][0] < east - unit and
                         south + unit < p["point"][1] < north - unit]
                self.assertLessEqual(sorted(inner), sorted(served))

    def test_ranks_follow_population_with_capitals_over_countries_over_other_places(self):
        by_name = {}
        for place in gazetteer():
            by_name.setdefault(place["name"], []).append(place)
        for z, longitude, latitude in ((8, 4.9, 52.4), (7, -9.1, 38.7), (3, 4.9, 52.4)):
            with self.subTest(zoom=z):
                z, x, y = tile_of(z, longitude, latitude)
                west, _, east, _ = geometry.tile_bounds(z, x, y)
                ranked = []
                for name, op, point in self.label_list(z, x, y):
                    if op["multiZoomStyleId"] not in self.place_styles():
                        self.assertEqual(op["rank"], 100, name)
                        continue
                    (place,) = [p for p in by_name[name]
                                if math.dist(p["point"], point) < 2 * (east - west) / 4096]
                    ranked.append((place["population"], place["code"] == "PPLC", op["rank"],
                                   name))
                self.assertGreater(len(ranked), 3)
                for capital in (False, True):
                    ranks = [r for _, c, r, _ in sorted(ranked) if c == capital]
                    self.assertEqual(ranks, sorted(ranks))
                self.assertLess(max(r for _, c, r, _ in ranked if not c), 100)
                # A capital outranks every country's name, and so every other place.
                self.assertGreater(min((r for _, c, r, _ in ranked if c), default=101), 100)

    def test_the_densest_tile_stays_within_the_kits_tile_bounds(self):
        # The tile of zoom 8 with the most places (on the Ganges plain), and the same place at 7.
        places = gazetteer()
        counts = {}
        for place in places:
            key = tile_of(8, place["longitude"], place["latitude"])
            counts[key] = counts.get(key, 0) + 1
        densest = max(counts, key=counts.get)
        self.assertGreater(counts[densest], 200)
        z, x, y = densest
        for tile in ((z, x, y), (z - 1, x >> 1, y >> 1)):
            with self.subTest(tile=tile):
                request = self.schema.encode("rnv.MapTileRequestProto", {"mapTileArray": [
                    {"tileType": 10, "zoomLevel": tile[0], "tileIndexX": tile[1],
                     "tileIndexY": tile[2]}]})
                status, _, data = self.server.request(
                    "POST", "/glm/mmap", support.dash_body([(108, request)]), tls=True)
                self.assertEqual(status, 200)
                _, parts = support.dash_reply(data, [108])
                sent = self.schema.decode("rnv.MapTileResponseProto",
                                          parts[0][1])["mapTileArray"][0]["tileData"]
                plain = zlib.decompress(bytes(b ^ self.key for b in sent), wbits=-15)
                # The kit inflates a tile to at most 100 times its bytes as sent (at least
                # 64 KiB) and never past 64 MiB.
                self.assertLessEqual(len(plain), max(100 * len(sent), 64 << 10))
                self.assertLess(len(plain), 64 << 20)
                names = [n for n, _, _ in self.label_list(*tile)]
                self.assertGreaterEqual(len(names), counts[densest] if tile == densest else 100)

    def test_cities_carry_the_icon_of_their_class_and_countries_bold_text(self):
        lisbon = self.places["Lisbon"]
        labels = self.labels(*tile_of(7, lisbon["longitude"], lisbon["latitude"]))
        for name, icon in (("Lisbon", "capital_icon"), ("Setúbal", "city_icon"),
                           ("Sesimbra", "town_icon")):
            with self.subTest(place=name):
                city, _ = labels[name]
                self.assertIn(city["multiZoomStyleId"], self.place_styles())
                self.assertEqual(city["primary"]["elementArray"],
                                 [{"multiZoomStyleId": self.style_ids[icon]}])
                # Each text element names its style: the engine measures and draws no unstyled
                # text.
                self.assertEqual(city["secondary"]["elementArray"],
                                 [{"text": name, "multiZoomStyleId": self.style_ids["city_label"]}])
        setubal, _ = labels["Setúbal"]
        labels = self.labels(*tile_of(4, lisbon["longitude"], lisbon["latitude"]))
        city, _ = labels["Lisbon"]
        country, _ = labels["Portugal"]
        self.assertEqual(country["multiZoomStyleId"], self.style_ids["country_label"])
        self.assertEqual(country["primary"]["elementArray"],
                         [{"text": "Portugal",
                           "multiZoomStyleId": self.style_ids["country_label"]}])
        self.assertNotIn("secondary", country)
        # Where both cannot show, the capital's name wins over its country's, the country's
        # over every other place's.
        self.assertGreater(city["rank"], country["rank"])
        self.assertGreater(country["rank"], setubal["rank"])
        table = self.style_table()
        self.assertTrue(self.label_style(table, "country_label")["font"]["textFlags"] & 1)
        self.assertFalse(self.label_style(table, "city_label")["font"].get("textFlags", 0) & 1)

    def place_styles(self):
        return {self.style_ids[style] for style in tiles.PLACE_LABEL_STYLES}

    def test_a_name_takes_first_the_first_side_of_its_icon_that_hides_no_place(self):
        # The Hague's name above its icon would cover Leiden's icon at zoom 8 (and leave Leiden
        # unnamed, however free its sides), to the right Zoetermeer's: it tries the left
        # first. Rotterdam's above would cover The Hague's, 24 points north at zoom 7.
        # Reykjavík has no place near.
        at = {"Rotterdam": (51.9225, 4.47917), "The Hague": (52.07667, 4.29861),
              "Reykjavík": (64.13548, -21.89541)}
        for z, name, style in ((8, "The Hague", "city_label_left"),
                               (7, "Rotterdam", "city_label_beside"),
                               (7, "The Hague", "city_label_left"),
                               (7, "Reykjavík", "city_label")):
            with self.subTest(zoom=z, place=name):
                op, _ = self.labels(*tile_of(z, at[name][1], at[name][0]))[name]
                self.assertEqual(op["multiZoomStyleId"], self.style_ids[style])
                # The name itself looks as every place's does.
                self.assertEqual(op["secondary"]["elementArray"][0]["multiZoomStyleId"],
                                 self.style_ids["city_label"])
        # Each style tries the four sides in the same turn, from its own first side on.
        table = self.style_table()
        above_first = dict(self.label_style(table, "city_label"))
        sides = above_first.pop("secondaryGroupPositionsArray")
        for first, style in enumerate(tiles.PLACE_LABEL_STYLES):
            with self.subTest(style=style):
                label = dict(self.label_style(table, style))
                self.assertEqual(label.pop("secondaryGroupPositionsArray"),
                                 sides[first:] + sides[:first])
                self.assertEqual(label, above_first)

    def test_the_table_is_format_1_with_label_styles_of_their_own_colours(self):
        status, _, body = self.server.request("GET", "/styles/roadmap?epoch=1", tls=True)
        self.assertEqual(status, 200)
        table = self.style_table()
        base_colours = set()
        for area in table["areaStyleTableArray"]:
            base_colours.add(area["fillColorArgb"])
        for line in table["lineStyleTableArray"]:
            base_colours.update(s["colorArgb"] for s in line["strokeStyleArray"])
        for name in ("country_label", "city_label"):
            with self.subTest(style=name):
                style = self.label_style(table, name)
                self.assertGreater(style["font"]["textSize"], 0)
                self.assertNotIn(style["textColor"], base_colours)
                self.assertNotIn(style["textOutlineColor"], base_colours)
        status, _, common = self.server.request("GET", "/styles/common?epoch=1", tls=True)
        self.assertEqual((status, common), (200, b""))

    def test_the_icons_of_the_place_styles_resolve_to_discs_of_their_sizes(self):
        table = self.style_table()
        for style, side in (("capital_icon", 16), ("city_icon", 16), ("town_icon", 12)):
            with self.subTest(style=style):
                (index,) = self.label_style(table, style)["iconIndexArray"]
                icon = table["iconStyleTableArray"][index]
                self.assertEqual((icon["iconWidth"], icon["iconHeight"]), (side, side))
                url = (table["URLPrefix"] + table["URLTableArray"][icon["iconURLPrefixIndex"]] +
                       icon["iconURL"] + table["URLSuffix"])
                self.assertTrue(url.startswith(self.server.url + "/"), url)
                status, _, body = self.server.request("GET", urllib.parse.urlsplit(url).path,
                                                      tls=True)
                self.assertEqual(status, 200)
                self.assertTrue(body.startswith(b"\x89PNG\r\n\x1a\n"))
                self.assertEqual(struct.unpack(">II", body[16:24]), (side, side))


@unittest.skipUnless(support.argument("--ir"), "needs a build (schema IR)")
class BadLabelFixtureTest(unittest.TestCase):
    """The label fixture puts bad label data into the tile that holds Lisbon, and only there."""

    def test_the_fixture_tile_holds_the_bad_labels_and_its_neighbours_none(self):
        lisbon = data_file("places.json")["places"][0]
        z, x, y = tile_of(7, lisbon["longitude"], lisbon["latitude"])
        plain, fixture = LabelTest(), LabelTest()
        plain.server, fixture.server = support.Server(), support.Server(["--label-fixture", "bad"])
        try:
            for test in (plain, fixture):
                test.schema, test.key = support.schema(), support.tile_key_byte()
            ops = fixture.vector_tile(z, x, y)["labelGroup"]["labelOpArray"]
            normal = plain.vector_tile(z, x, y)["labelGroup"]["labelOpArray"]
            self.assertEqual(len(ops), len(normal) + 3 + 5000)
            texts = [op["primary"]["elementArray"][0].get("text", "") for op in ops]
            self.assertIn("", texts)
            self.assertIn("Unknown style", texts)
            self.assertIn("P4999", texts)
            self.assertEqual(fixture.vector_tile(z, x + 1, y).get("labelGroup"),
                             plain.vector_tile(z, x + 1, y).get("labelGroup"))
        finally:
            plain.server.stop()
            fixture.server.stop()


class PlacesFileTest(unittest.TestCase):
    """What the service makes of the lines of a places file: bad names and points off the map
    dropped by rule, the antimeridian served in one tile, a malformed line refused by number."""

    def places(self, lines):
        import tempfile
        import tiles
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "places.tsv")
            with open(path, "w", encoding="utf-8", newline="\n") as f:
                f.write("# header\n" + "".join(line + "\n" for line in lines))
            return tiles.Places(path)

    def test_bad_names_and_points_are_dropped_by_rule(self):
        import tiles
        rows = [
            # name, latitude, longitude, kept
            ("Ålesund", 62.47, 6.15, True),
            ("", 10.0, 10.0, False),
            ("   ", 10.0, 10.0, False),
            ("Bell\x07", 10.0, 10.0, False),
            ("Next\x85Line", 10.0, 10.0, False),
            ("Two\u2028Lines", 10.0, 10.0, False),
            ("North Pole", 90.0, 0.0, False),
            ("Too far north", 85.06, 0.0, False),
            ("Far south", -85.0, 0.0, True),
            ("Past the meridian", 0.0, 180.5, False),
            ("East", -16.5, 179.99, True),
            ("Date line", -16.5, 180.0, True),
            ("West", -16.5, -180.0, True),
        ]
        places = self.places([f"{name}\tXX\t{lat}\t{lon}\t50000\tPPL"
                              for name, lat, lon, _ in rows])
        self.assertEqual(sorted(p[0] for p in places.points),
                         sorted(name for name, _, _, kept in rows if kept))
        self.assertEqual(sum(places.dropped.values()), sum(1 for r in rows if not r[3]))
        tiles_of = {p[0]: tiles.point_tile(8, p[1]) for p in places.points}
        # 180 degrees east is the west edge of the first column, where 180 west also lies; the
        # point just short of it is in the last column.
        self.assertEqual(tiles_of["Date line"][0], 0)
        self.assertEqual(tiles_of["West"][0], 0)
        self.assertEqual(tiles_of["East"][0], 255)
        self.assertEqual(tiles_of["Far south"][1], 255)

    def test_a_malformed_line_is_refused_with_its_number(self):
        for line in ("Five\tXX\t1\t2\t3", "Bad\tXX\tnorth\t2\t3\tPPL", "Bad\tXX\t1\t2\t-3\tPPL",
                     "Bad\tXX\tnan\t2\t3\tPPL", "Seven\tXX\t1\t2\t3\tPPL\textra"):
            with self.subTest(line=line):
                with self.assertRaisesRegex(ValueError, r"places.tsv:3: "):
                    self.places(["Fine\tXX\t1\t2\t50000\tPPL", line])

    def test_classes_set_the_first_zoom_and_the_icon(self):
        import tiles
        cases = (
            # population, feature code, first zoom and icon, or None
            (900, "PPLC", (3, "capital_icon")),
            (1_000_000, "PPL", (3, "city_icon")),
            (999_999, "PPL", (5, "city_icon")),
            (100_000, "PPLA2", (6, "city_icon")),
            (99_999, "PPL", (7, "town_icon")),
            (2_000, "PPLA", (7, "town_icon")),
            (24_999, "PPLA2", (8, "town_icon")),
            (15_000, "PPL", (8, "town_icon")),
            (14_999, "PPL", None),
            # A city's district, and places abandoned, historical and destroyed.
            (226_851, "PPLX", None),
            (235_719, "PPLQ", None),
            (118_000, "PPLH", None),
            (65_000, "PPLW", None),
        )
        for population, code, want in cases:
            with self.subTest(population=population, code=code):
                self.assertEqual(tiles.place_class(population, code), want)


if __name__ == "__main__":
    unittest.main()
