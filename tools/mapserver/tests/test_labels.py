"""Labels as the kit receives them: label ops in a vector tile's label group for the countries
and places whose points the tile holds, and the label and icon styles of the style table."""

import json
import math
import os
import unittest
import urllib.parse
import zlib

import support  # first: it puts the service's modules on the path

import geometry  # noqa: E402
from test_tiles import vertex_decode  # noqa: E402

ACCESSIBILITY = "[dive_raved_client.accessibilityMetadata]"


def tile_of(z, longitude, latitude):
    x, y = geometry.project(longitude, latitude)
    edge = (1 << 30) >> z
    return z, int((x + geometry.WORLD_HALF) // edge), int((geometry.WORLD_HALF - y) // edge)


def data_file(name):
    with open(os.path.join(support.argument("--data-dir"), "mapserver", name)) as f:
        return json.load(f)


@unittest.skipUnless(support.argument("--ir"), "needs a build (schema IR)")
class LabelTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.server = support.Server()
        cls.schema = support.schema()
        cls.key = support.tile_key_byte()
        cls.style_ids = {s["name"]: s["id"] for s in data_file("style.json")["styles"]}
        cls.places = {p["name"]: p for p in data_file("places.json")["places"]}

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def vector_tile(self, z, x, y):
        request = self.schema.encode("rnv.MapTileRequestProto", {"mapTileArray": [
            {"tileType": 10, "zoomLevel": z, "tileIndexX": x, "tileIndexY": y}]})
        status, _, data = self.server.request("POST", "/glm/mmap",
                                              support.dash_body([(108, request)]), tls=True)
        self.assertEqual(status, 200)
        _, parts = support.dash_reply(data, [108])
        sent = self.schema.decode("rnv.MapTileResponseProto",
                                  parts[0][1])["mapTileArray"][0]["tileData"]
        plain = zlib.decompress(bytes(b ^ self.key for b in sent), wbits=-15)
        return self.schema.decode("dive_raved_client.ClientVectorTile", plain)

    def labels(self, z, x, y):
        """{name: (op, world point)} of a tile's label ops."""
        tile = self.vector_tile(z, x, y)
        out = {}
        for op in tile.get("labelGroup", {}).get("labelOpArray", []):
            data = op["pointPosition"]["position"]["pointData"]
            (point,) = vertex_decode(data, z, x, y, tile["tileOptions"]["vertexResolution"])
            text_group = op.get("secondary", op["primary"])
            name = text_group["elementArray"][0]["text"]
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
        cases = (
            # zoom, where, names the tile holds, names it must not hold
            (7, (lisbon["longitude"], lisbon["latitude"]), {"Lisbon"}, {"Leiria", "Portugal"}),
            (7, (-8.85, 39.745), {"Leiria", "Marinha Grande"}, {"Lisbon"}),
            # Lisbon is large (named from zoom 3), Évora medium (from zoom 5), Leiria small.
            (4, (lisbon["longitude"], lisbon["latitude"]), {"Lisbon", "Portugal"},
             {"Évora", "Leiria"}),
            (5, (lisbon["longitude"], lisbon["latitude"]), {"Lisbon", "Évora", "Portugal"},
             {"Leiria"}),
        )
        for z, (longitude, latitude), present, absent in cases:
            with self.subTest(zoom=z, at=(longitude, latitude)):
                z, x, y = tile_of(z, longitude, latitude)
                labels = self.labels(z, x, y)
                self.assertLessEqual(present, set(labels))
                self.assertFalse(absent & set(labels))
                west, south, east, north = geometry.tile_bounds(z, x, y)
                for name, (op, (px, py)) in labels.items():
                    self.assertTrue(west <= px < east and south <= py < north, name)
                    self.assertEqual(op[ACCESSIBILITY], {"labelAccessibilityDescription": name})
                    if name in self.places:
                        place = self.places[name]
                        want = geometry.project(place["longitude"], place["latitude"])
                        # Within one vertex unit of where the place is.
                        unit = (east - west) / 4096
                        self.assertLess(math.dist(want, (px, py)), 2 * unit, name)

    def test_cities_carry_the_city_icon_and_countries_bold_text(self):
        lisbon = self.places["Lisbon"]
        labels = self.labels(*tile_of(4, lisbon["longitude"], lisbon["latitude"]))
        city, _ = labels["Lisbon"]
        self.assertEqual(city["multiZoomStyleId"], self.style_ids["city_label"])
        self.assertEqual(city["primary"]["elementArray"],
                         [{"multiZoomStyleId": self.style_ids["city_icon"]}])
        # Each text element names its style: the engine measures and draws no unstyled text.
        self.assertEqual(city["secondary"]["elementArray"],
                         [{"text": "Lisbon", "multiZoomStyleId": self.style_ids["city_label"]}])
        country, _ = labels["Portugal"]
        self.assertEqual(country["multiZoomStyleId"], self.style_ids["country_label"])
        self.assertEqual(country["primary"]["elementArray"],
                         [{"text": "Portugal",
                           "multiZoomStyleId": self.style_ids["country_label"]}])
        self.assertNotIn("secondary", country)
        # Larger places win collisions: higher ranks.
        self.assertGreater(country["rank"], city["rank"])
        table = self.style_table()
        self.assertTrue(self.label_style(table, "country_label")["font"]["textFlags"] & 1)
        self.assertFalse(self.label_style(table, "city_label")["font"].get("textFlags", 0) & 1)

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

    def test_the_icon_of_the_city_style_resolves(self):
        table = self.style_table()
        (index,) = self.label_style(table, "city_icon")["iconIndexArray"]
        icon = table["iconStyleTableArray"][index]
        url = (table["URLPrefix"] + table["URLTableArray"][icon["iconURLPrefixIndex"]] +
               icon["iconURL"] + table["URLSuffix"])
        self.assertTrue(url.startswith(self.server.url + "/"), url)
        status, _, body = self.server.request("GET", urllib.parse.urlsplit(url).path, tls=True)
        self.assertEqual(status, 200)
        self.assertTrue(body.startswith(b"\x89PNG\r\n\x1a\n"))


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


if __name__ == "__main__":
    unittest.main()
