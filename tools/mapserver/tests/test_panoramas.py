"""The photo service's list-entity-photos request (DASH 158) over the sample panoramas: by image
key, nearest within a radius, the connectivity graph, nothing, and the base image URL."""

import base64
import struct
import unittest

import support

STREET = ["kvtSampleStreet-Pano01", "kvtSampleStreet-Pano02", "kvtSampleStreet-Pano03"]


class PanoramaRequestsTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.server = support.Server()
        cls.schema = support.schema()

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def setUp(self):
        self.server.control("POST", "reset")

    def ask(self, request):
        body = support.dash_body([(158, self.schema.encode("rnv.TactilePhotoRequestProto",
                                                           request))])
        status, _, data = self.server.request("POST", "/glm/mmap", body, tls=True)
        self.assertEqual(status, 200)
        _, parts = support.dash_reply(data, [158])
        self.assertEqual(parts[0][0], 158)
        return self.schema.decode("rnv.TactilePhotoResponseProto", parts[0][1])

    def test_requests_by_key_and_by_place(self):
        cases = [
            ("key", {"type": 4, "imageKeysArray": [{"frontend": 2, "id_p": STREET[1]}]},
             STREET[1]),
            ("unknown key", {"type": 4, "imageKeysArray": [{"frontend": 2, "id_p": "nope"}]},
             None),
            ("nearest within the radius",
             {"type": 3, "center": {"latitude": 38.711, "longitude": -9.13678},
              "radiusMeters": 50.0}, STREET[2]),
            ("nothing within the radius",
             {"type": 3, "center": {"latitude": 38.0, "longitude": -9.0}, "radiusMeters": 50.0},
             None),
        ]
        for name, request, expected in cases:
            with self.subTest(name):
                photos = self.ask(request).get("photoArray", [])
                self.assertEqual([p["id_p"] for p in photos], [expected] if expected else [])

    def test_a_photo_carries_its_links_road_and_heights(self):
        photo = self.ask({"type": 4, "imageKeysArray": [{"id_p": STREET[1]}]})["photoArray"][0]
        self.assertNotIn("imageURL", photo)
        metadata = photo["photoMetadata"]
        self.assertEqual(metadata["renderInfo"]["originalImageSize"],
                         {"width": 2048, "height": 1024})
        channel = metadata["navigationChannelArray"][0]
        targets = [t["imageKey"]["id_p"] for t in channel["targets"]["targetArray"]]
        self.assertEqual(targets, [STREET[0], STREET[2]])
        yaws = [n["directionHint"]["legacyYawDegrees"] for n in channel["neighborArray"]]
        self.assertEqual(yaws, [270.0, 90.0])
        self.assertEqual(channel["routeAnnotationArray"][0]["compassHeadingDegArray"],
                         [90.0, 270.0])
        elevation = channel["location"]["elevation"]
        self.assertAlmostEqual(elevation["elevationMetersAboveWgs84"] -
                               elevation["elevationMetersAboveEgm96"], 55.3, places=4)

    def test_the_base_url_is_sent_when_asked_for(self):
        photo = self.ask({"type": 4, "imageKeysArray": [{"id_p": STREET[0]}],
                          "photoOptions": {"fetchBaseURL": True}})["photoArray"][0]
        self.assertEqual(photo["imageURL"], self.server.url + "/pano/img/" + STREET[0])
        self.assertEqual(photo["imageURLType"], 2)

    def test_the_connectivity_graph_links_the_street(self):
        reply = self.ask({"type": 6, "connectivityInput": {
            "firstPoint": {"lat": 38.711, "lng": -9.137}}})
        vertices = reply["connectivity"]["graph"]["vertexArray"]
        ids = [v["imageInfo"]["imageKey"]["id_p"] for v in vertices]
        self.assertEqual(ids[:3], STREET)
        self.assertEqual(vertices[1].get("imageConnectionArray"), [0, 2])
        self.assertEqual(vertices[3].get("imageConnectionArray", []), [])

    def test_tiles_and_images_of_the_sample(self):
        png = b"\x89PNG"
        cases = [
            (f"/pano/tile/{STREET[0]}/2/3_1.png", 200, (512, 512)),
            (f"/pano/tile/{STREET[0]}/0/0_0.png", 200, (512, 256)),
            (f"/pano/img/{STREET[1]}=x1-y0-z1", 200, (512, 512)),
            (f"/pano/img/{STREET[1]}", 200, (512, 256)),
            ("/pano/img/kvtSampleApart--Pano04=x0-y0-z0", 200, (512, 256)),
            ("/pano/tile/kvtSampleApart--Pano04/1/0_0.png", 404, None),
            (f"/pano/tile/{STREET[0]}/2/4_0.png", 404, None),
            ("/pano/tile/../../mapserver/panoramas.json/0/0_0.png", 404, None),
            ("/pano/img/nope=x0-y0-z0", 404, None),
        ]
        for path, status, size in cases:
            with self.subTest(path):
                got, headers, body = self.server.request("GET", path)
                self.assertEqual(got, status)
                if size:
                    self.assertEqual(headers["Content-Type"], "image/png")
                    self.assertEqual(body[:4], png)
                    self.assertEqual(struct.unpack(">II", body[16:24]), size)

    def test_photos_carry_the_legacy_maps(self):
        photo = self.ask({"type": 4, "imageKeysArray": [{"id_p": STREET[1]}]})["photoArray"][0]
        overlays = photo["photoMetadata"]["navigationChannelArray"][0]["overlays"]
        self.assertEqual(overlays["cursorFormat"], {"encoding": 2})
        self.assertEqual(overlays["targetFormat"], {"encoding": 2})
        # Header: size 8, items, 64 x 32, offset 8.
        self.assertEqual(struct.unpack("<BHHHB", overlays["cursor"]["map"][:8]), (8, 4, 64, 32, 8))
        target = overlays["target"]["map"]
        self.assertEqual(struct.unpack("<BHHHB", target[:8]), (8, 3, 64, 32, 8))
        self.assertEqual(target[8 + 64 * 32:], (STREET[0] + STREET[2]).encode())

    def metadata(self, path, request_class, reply_class, request):
        carried = base64.urlsafe_b64encode(self.schema.encode(request_class, request)).decode()
        status, _, body = self.server.request("GET", f"{path}?hl=en&gl=PT&bpb={carried}")
        self.assertEqual(status, 200)
        return self.schema.decode(reply_class, body)

    def test_the_metadata_service_answers_with_the_nearby_place(self):
        key = {"frontend": 2, "id_p": STREET[1]}
        by_key = self.metadata("/pano/metadata", "geo_photo_service.MetadataRequest",
                               "geo_photo_service.MetadataResponse",
                               {"queryArray": [{"imageKey": key}]})["photoArray"][0]
        by_place = self.metadata(
            "/pano/search", "geo_photo_service.SingleImageSearchRequest",
            "geo_photo_service.SingleImageSearchResponse",
            {"location": {"center": {"lat": 38.711, "lng": -9.136885}, "radius": 10.0}})["metadata"]
        for name, photo in (("by key", by_key), ("by place", by_place)):
            with self.subTest(name):
                self.assertEqual(photo["imageKey"], key)
                channel = photo["navigationChannelArray"][0]
                feature = channel["associatedFeatureArray"][0]
                self.assertEqual(feature["name"]["text"], "Café da Amostra")
                point = feature["geometry"]["pointArray"][0]
                self.assertEqual((point["x"], round(point["y"], 4), point["distanceFromCamera"]),
                                 (0.25, 0.55, 8.0))
                self.assertEqual(channel["routeAnnotationArray"][0]["routeArray"][0]["name"],
                                 {"text": "Rua da Amostra"})
        # A panorama without a place, nothing found, and no request.
        first = self.metadata("/pano/metadata", "geo_photo_service.MetadataRequest",
                              "geo_photo_service.MetadataResponse",
                              {"queryArray": [{"imageKey": {"id_p": STREET[0]}}]})["photoArray"][0]
        self.assertNotIn("associatedFeatureArray", first["navigationChannelArray"][0])
        self.assertEqual(self.metadata("/pano/metadata", "geo_photo_service.MetadataRequest",
                                       "geo_photo_service.MetadataResponse",
                                       {"queryArray": [{"imageKey": {"id_p": "nope"}}]}), {})
        status, _, _ = self.server.request("GET", "/pano/metadata?bpb=%%%")
        self.assertEqual(status, 400)

    def test_requests_are_decoded_in_the_log(self):
        self.ask({"type": 3, "center": {"latitude": 1.5, "longitude": 2.0}, "radiusMeters": 7.0})
        logged = self.server.control("GET", "requests")
        dash = [d for r in logged for d in r.get("dash", []) if d["id"] == 158]
        self.assertEqual(dash[0]["message"]["type"], 3)
        self.assertEqual(dash[0]["message"]["radiusMeters"], 7.0)


if __name__ == "__main__":
    unittest.main()
