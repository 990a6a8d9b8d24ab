"""The map-data routes as the kit meets them: DASH bodies, the paint endpoint, style tables,
RPCs, log collection and resumable uploads. Messages are built and read with the service's own
coder over the build's schema IR."""

import base64
import gzip
import json
import struct
import unittest
import urllib.parse
import zlib

import support


class OneTileFailsTest(unittest.TestCase):
    """A tile the service fails to build costs that tile alone: its batch's other tiles are
    answered, and the failure is said once."""

    def test_a_tile_that_fails_to_build_fails_alone_and_is_said_once(self):
        import contextlib
        import io
        import types

        import dash
        import paint
        import tiles

        class Schema:
            @staticmethod
            def encode(name, message):
                return json.dumps(message).encode()

        styles = types.SimpleNamespace(schema=Schema(), epoch=1)
        builder = tiles.TileBuilder(None, styles, tiles.TileKey(""), 1)

        def vector_tile(z, x, y):
            if (z, x, y) == (3, 1, 1):
                raise ValueError("a ring of no points")
            return {"coords": {"zoom": z, "x": x, "y": y}}

        builder.vector_tile = vector_tile
        data = types.SimpleNamespace(tiles=builder, styles=styles)
        said = io.StringIO()
        with contextlib.redirect_stderr(said):
            for _ in range(2):
                regions = [paint.region_for(data, {"tile": {"zoom": 3, "x": x, "y": 1}}, False)
                           for x in (0, 1, 2)]
                self.assertEqual([r["status"] for r in regions],
                                 [paint.STATUS_OK, paint.STATUS_SERVER_ERROR, paint.STATUS_OK])
                answer = dash.tile_answer(data, {"zoomLevel": 3, "tileIndexX": 1, "tileIndexY": 1})
                self.assertEqual(answer, {"mapTile": {"zoomLevel": 3, "tileIndexX": 1,
                                                      "tileIndexY": 1,
                                                      "alternatePaintfeLabel": "?"}})
        (line,) = said.getvalue().splitlines()
        self.assertIn("the vector tile 3/1/1 cannot be built (ValueError: a ring of no points)",
                      line)


class RoutesTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.server = support.Server(extra=["--paint-signature-multiplier", "69069",
                                           "--paint-signature-modulus", "4294967291",
                                           "--paint-signature-seed", "7"])
        cls.schema = support.schema()
        # A small block that would inflate past the service's limit.
        cls.bomb = zlib.compress(bytes(65 << 20), 9)

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def setUp(self):
        self.server.control("POST", "reset")

    def encode(self, name, value):
        return self.schema.encode(name, value)

    def post_dash(self, requests):
        status, headers, data = self.server.request("POST", "/glm/mmap",
                                                    support.dash_body(requests), tls=True)
        return status, headers, data

    def tile_request(self, *tiles):
        return self.encode("rnv.MapTileRequestProto", {"mapTileArray": [
            {"tileType": t, "zoomLevel": z, "tileIndexX": x, "tileIndexY": y}
            for t, z, x, y in tiles]})

    # ----- DASH

    def test_a_body_is_answered_request_by_request(self):
        groups = [5, 8, 28, 37, 147, 3]
        requests = [
            (15, None),
            (62, self.encode("rnv.ClientPropertiesRequestProto", {"gzipEnabled": True})),
            (75, self.encode("rnv.ClientParametersRequestProto",
                             {"parameterGroupArray": [{"type": t} for t in groups]})),
            (108, self.tile_request((10, 3, 4, 3), (10, 9, 0, 0), (3, 2, 1, 1))),
            (39, self.encode("rnv.ResourceRequestProto",
                             {"URL": self.server.url + "/icons/marker.png"})),
            (999, b"\x08\x01"),
        ]
        status, headers, data = self.post_dash(requests)
        self.assertEqual(status, 200)
        self.assertEqual(headers["Content-Type"], "application/binary")
        self.assertIn("hqet4t7;dur=", headers["server-timing"])
        metadata = self.schema.decode("logs_rnv.ServerVersionMetadata",
                                      base64.b64decode(headers["x-server-version-bin"]))
        self.assertTrue(metadata["seenServersArray"])

        version, parts = support.dash_reply(data, [15, 62, 75, 108, 39])
        self.assertEqual(version, 24)
        self.assertEqual([p[0] for p in parts], [15, 62, 75, 108, 39])
        self.assertNotEqual(parts[0][1], 0)  # a user cookie
        properties = self.schema.decode("rnv.ClientPropertiesResponseProto", parts[1][1])
        # One status per request of the body, the unknown kind's with a code and no part.
        self.assertEqual(properties["datarequestStatusArray"], [{}] * 5 + [{"code": 12}])

        reply = self.schema.decode("rnv.ClientParametersResponseProto", parts[2][1])
        answered = {g["type"]: g for g in reply["parameterGroupArray"]}
        self.assertEqual(sorted(answered), sorted(groups))
        self.assertEqual(answered[3], {"type": 3})  # not served: type alone
        for group_type in (5, 8, 28, 37, 147):
            self.assertIn("hash_p", answered[group_type])
        text = json.dumps(support.wire_json(reply))
        self.assertNotIn("kvt.invalid", text)
        self.assertIn(self.server.url + "/paint", text)
        self.assertIn(self.server.url + "/styles/roadmap", text)

        tiles = self.schema.decode("rnv.MapTileResponseProto", parts[3][1])
        self.assertTrue(parts[3][2], "a large block goes compressed to a gzip-enabled client")
        self.assertEqual(tiles["header"]["responseCode"], 0)
        vector, missing, raster = tiles["mapTileArray"]
        self.assertTrue(vector["tileData"])
        self.assertTrue(vector["mapTile"]["versionId"]["versionId"])
        self.assertEqual(missing["mapTile"]["alternatePaintfeLabel"], "?")
        self.assertNotIn("tileData", missing)
        self.assertTrue(raster["tileData"].startswith(b"\x89PNG\r\n\x1a\n"))

        resource = self.schema.decode("rnv.ResourceResponseProto", parts[4][1])["response"][0]
        self.assertEqual((resource["responseCode"], resource["contentType"]), (200, "image/png"))

        listed = self.server.control("GET", "requests")[0]
        self.assertEqual([d["id"] for d in listed["dash"]], [15, 62, 75, 108, 39, 999])
        self.assertEqual(listed["dash"][4]["message"]["URL"],
                         self.server.url + "/icons/marker.png")

    def test_unchanged_answers(self):
        """What the kit holds already comes back without bytes: a group of the same hash, a
        tile of the same version, a resource of the same hash (304)."""
        first = self.post_dash([
            (75, self.encode("rnv.ClientParametersRequestProto",
                             {"parameterGroupArray": [{"type": 8}]})),
            (108, self.tile_request((10, 2, 2, 1))),
            (39, self.encode("rnv.ResourceRequestProto",
                             {"URL": self.server.url + "/icons/city.png"}))])[2]
        _, parts = support.dash_reply(first, [75, 108, 39])
        group = self.schema.decode("rnv.ClientParametersResponseProto",
                                   parts[0][1])["parameterGroupArray"][0]
        tile = self.schema.decode("rnv.MapTileResponseProto", parts[1][1])["mapTileArray"][0]
        resource = self.schema.decode("rnv.ResourceResponseProto", parts[2][1])["response"][0]

        held_tile = dict(tile["mapTile"])
        second = self.post_dash([
            (75, self.encode("rnv.ClientParametersRequestProto", {"parameterGroupArray": [
                {"type": 8, "hash_p": group["hash_p"]}]})),
            (108, self.encode("rnv.MapTileRequestProto", {"mapTileArray": [held_tile]})),
            (39, self.encode("rnv.ResourceRequestProto", {
                "URL": self.server.url + "/icons/city.png", "hash_p": resource["hash_p"]}))])[2]
        _, parts = support.dash_reply(second, [75, 108, 39])
        self.assertEqual(self.schema.decode("rnv.ClientParametersResponseProto", parts[0][1]),
                         {"parameterGroupArray": [{"type": 8}],
                          "serverFulfillmentTimestampSeconds": 1700000000})
        again = self.schema.decode("rnv.MapTileResponseProto", parts[1][1])["mapTileArray"][0]
        self.assertNotIn("tileData", again)
        self.assertEqual(again["mapTile"]["versionId"], tile["mapTile"]["versionId"])
        self.assertEqual(self.schema.decode("rnv.ResourceResponseProto",
                                            parts[2][1])["response"][0]["responseCode"], 304)

    def test_scripted_dash_faults(self):
        tiles = self.tile_request((10, 1, 0, 0))
        body = [(62, self.encode("rnv.ClientPropertiesRequestProto", {})), (108, tiles)]
        cases = [
            ({"dash_request_id": 108, "dash_status": 5}, 24, [62], [{}, {"code": 5}], None),
            ({"path": "/glm/mmap", "dash_version": 23}, 23, [62, 108], [{}, {}], None),
            ({"dash_request_id": 108, "dash_part_id": 109}, 24, [62, 108], [{}, {}], 109),
            ({"dash_request_id": 108, "dash_compress": True}, 24, [62, 108], [{}, {}], "gzip"),
            ({"dash_request_id": 108, "dash_garbage": True}, 24, [62, 108], [{}, {}], "garbage"),
        ]
        for rule, version, ids, statuses, check in cases:
            with self.subTest(rule=rule):
                self.server.control("POST", "faults", [rule])
                status, _, data = self.post_dash(body)
                self.assertEqual(status, 200)
                got_version, parts = support.dash_reply(data, ids)
                self.assertEqual(got_version, version)
                properties = self.schema.decode("rnv.ClientPropertiesResponseProto", parts[0][1])
                self.assertEqual(properties["datarequestStatusArray"], statuses)
                if check == 109:
                    self.assertEqual(parts[1][0], 109)
                if check == "gzip":
                    self.assertTrue(parts[1][2], "the block goes compressed")
                if check == "garbage":
                    self.assertEqual(parts[1][1], b"\xff\xff\xff")

    def test_client_state_is_scripted(self):
        self.server.control("POST", "client_state", {
            "userCookie": 77, "newCohort": "cohort-a", "newLegalCountry": "DE",
            "resetSignal": {"clientParametersRefetchThresholdServerTimestampSeconds": 123}})
        _, _, data = self.post_dash([(15, None),
                                     (62, self.encode("rnv.ClientPropertiesRequestProto", {}))])
        _, parts = support.dash_reply(data, [15, 62])
        self.assertEqual(parts[0][1], 77)
        properties = self.schema.decode("rnv.ClientPropertiesResponseProto", parts[1][1])
        self.assertEqual((properties["newCohort"], properties["newLegalCountry"]),
                         ("cohort-a", "DE"))
        self.assertEqual(properties["resetSignal"],
                         {"clientParametersRefetchThresholdServerTimestampSeconds": 123})

    def test_malformed_bodies_get_400_with_a_reason(self):
        good = support.dash_body([(62, b"")])
        cases = [
            (b"", "version"),
            (support.dash_body([], version=23), "protocol version 23"),
            (good[:-2], "block length of request 62"),
            (good[:8], "user cookie"),
            (support.dash_body([]) + b"\x00\x3e\x00\x00\x00\x09ab", "block of request 62"),
            (support.dash_body([]) + b"\x00\x3e\xff\xff\xff\xfdabc", "compressed block"),
            (support.dash_body([]) + b"\x00\x3e" + struct.pack(">i", -len(self.bomb)) +
             self.bomb, "more than"),
        ]
        for body, reason in cases:
            with self.subTest(reason=reason):
                status, _, text = self.server.request("POST", "/glm/mmap", body)
                self.assertEqual(status, 400)
                self.assertIn(reason, text.decode())
        # A request whose message does not parse fails alone, with a status code.
        _, _, data = self.post_dash([(62, self.encode("rnv.ClientPropertiesRequestProto", {})),
                                     (108, b"\x0a\x05ab")])
        _, parts = support.dash_reply(data, [62])
        self.assertEqual(self.schema.decode("rnv.ClientPropertiesResponseProto", parts[0][1]),
                         {"datarequestStatusArray": [{}, {"code": 3}]})

    # ----- Paint

    def paint_get(self, request, key, signature=None, tiles_path="/paint/proto"):
        from paint import signature as sign
        bpb = base64.urlsafe_b64encode(self.encode("dive_raved.PaintRequest", request)) \
            .rstrip(b"=").decode()
        path = f"{tiles_path}?bpb={bpb}"
        if signature is None:
            signature = sign(urllib.parse.unquote(path), key, 69069, 4294967291, 7)
        return self.server.request("GET", path, headers={"X-Client-Signature": str(signature)},
                                   tls=True)

    def signing_key(self):
        _, _, data = self.post_dash([(75, self.encode("rnv.ClientParametersRequestProto", {
            "parameterGroupArray": [{"type": 37}]}))])
        _, parts = support.dash_reply(data, [75])
        group = self.schema.decode("rnv.ClientParametersResponseProto",
                                   parts[0][1])["parameterGroupArray"][0]
        return group["paintParameters"]["requestSigningKey"]

    def test_paint_answers_one_region_per_tile_when_signed(self):
        key = self.signing_key()
        regions = [{"tile": {"zoom": 3, "x": 4, "y": 3}}, {"tile": {"zoom": 12, "x": 0, "y": 0}},
                   {"tile": {"zoom": 0, "x": 0, "y": 0}}]
        status, headers, body = self.paint_get(
            {"regionArray": regions, "layerArray": [{"id_p": "m"}]}, key)
        self.assertEqual(status, 200)
        answer = self.schema.decode("dive_raved.PaintedRegionList", body)["regionArray"]
        self.assertEqual([r["status"] for r in answer], [0, 1, 0])
        self.assertTrue(answer[0]["data_p"] and answer[0]["versionId"])

        # The same tile again with its version: unchanged, no bytes.
        regions = [{"tile": {"zoom": 3, "x": 4, "y": 3},
                    "clientTileVersionId": answer[0]["versionId"]}]
        _, _, body = self.paint_get({"regionArray": regions, "layerArray": [{"id_p": "m"}]}, key)
        unchanged = self.schema.decode("dive_raved.PaintedRegionList", body)["regionArray"][0]
        self.assertEqual(unchanged["status"], 6)
        self.assertNotIn("data_p", unchanged)

        _, _, body = self.paint_get({"regionArray": regions[:1],
                                     "layerArray": [{"id_p": "satellite", "type": 1}]}, key)
        image = self.schema.decode("dive_raved.PaintedRegionList", body)["regionArray"][0]
        self.assertEqual(image["contentType"], "image/png")
        self.assertTrue(image["data_p"].startswith(b"\x89PNG"))
        copyrights = image["structuredData"]["[dive_raved.MapCopyrights.messageSetExtension]"]
        self.assertEqual(copyrights["layerCopyrightArray"][0]["copyrightArray"],
                         ["Map data: Natural Earth", "Places: GeoNames (CC BY 4.0)"])

    def test_paint_answers_layers_the_sample_map_lacks_with_empty_tiles(self):
        key = self.signing_key()
        byte = support.tile_key_byte()
        for layer in ("building3d", "indoor", "labels_only"):
            with self.subTest(layer=layer):
                _, _, body = self.paint_get(
                    {"regionArray": [{"tile": {"zoom": 3, "x": 4, "y": 3}}],
                     "layerArray": [{"id_p": layer, "type": 2}]}, key)
                region = self.schema.decode("dive_raved.PaintedRegionList",
                                            body)["regionArray"][0]
                self.assertEqual(region["status"], 0)
                plain = zlib.decompress(bytes(b ^ byte for b in region["data_p"]), wbits=-15)
                tile = self.schema.decode("dive_raved_client.ClientVectorTile", plain)
                self.assertEqual(tile["coords"], {"zoom": 3, "x": 4, "y": 3})
                self.assertNotIn("areaGroup", tile)
                self.assertNotIn("lineGroup", tile)

    def test_paint_refuses_a_bad_signature(self):
        key = self.signing_key()
        request = {"regionArray": [{"tile": {"zoom": 1, "x": 0, "y": 0}}]}
        for signature in ("12345", "", "-1"):
            with self.subTest(signature=signature):
                status, _, _ = self.paint_get(request, key, signature=signature)
                self.assertEqual(status, 403)
        status, _, _ = self.paint_get(request, key ^ 1)  # signed with another key
        self.assertEqual(status, 403)

    # ----- Style tables, RPC, logs, uploads

    def test_style_table_is_compact_and_sorted_by_id(self):
        status, headers, body = self.server.request("GET", "/styles/roadmap?epoch=1", tls=True)
        self.assertEqual(status, 200)
        table = self.schema.decode("dive_raved_client.CompactMultiZoomStyleTable", body)
        ids = [s["id_p"] for s in table["multiZoomStyleArray"]]
        self.assertEqual(ids, sorted(ids))
        self.assertTrue(all(s["keyZoomArray"] for s in table["multiZoomStyleArray"]))
        for style in table["multiZoomStyleArray"]:
            for key_zoom in style["keyZoomArray"]:
                if "areaStyle" in key_zoom:
                    self.assertLess(key_zoom["areaStyle"], len(table["areaStyleTableArray"]))
        status, _, _ = self.server.request("GET", "/styles/../../etc/passwd")
        self.assertEqual(status, 404)

    def test_rpc_echo_and_unknown_methods(self):
        headers = {"Content-Type": "application/x-protobuf"}
        cases = [
            ("/$rpc/kvt.test.Service/Echo", headers, 200),
            ("/$rpc/kvt.test.Service/Other", headers, 404),
            ("/$rpc/noservice/Echo", headers, 404),
            ("/$rpc/kvt.test.Service/Echo", {"Content-Type": "text/plain"}, 415),
        ]
        for path, request_headers, expected in cases:
            with self.subTest(path=path, headers=request_headers):
                status, _, body = self.server.request("POST", path, body=b"\x08\x2a",
                                                      headers=request_headers)
                self.assertEqual(status, expected)
                if expected == 200:
                    self.assertEqual(body, b"\x08\x2a")

    def test_log_requests_are_decoded(self):
        event = self.encode("maps_api.mobile.logging.MapsApiEvent",
                            {"eventType": 1, "apiKey": "key-1", "count": 3})
        records = b"".join(support.length_delimited(self.encode(
            "wireless_mobix_zintra_zintralog.LogEvent",
            {"eventTimeMs": 5, "sourceExtension": event})) for _ in range(2))
        request = self.encode("wireless_mobix_zintra_zintralog.LogRequest",
                              {"logSource": 79, "serializedLogEventsArray": [records]})
        status, _, body = self.server.request("POST", "/log", body=gzip.compress(request),
                                              headers={"Content-Encoding": "gzip"}, tls=True)
        self.assertEqual(status, 200)
        self.assertIn("nextRequestWaitMillis",
                      self.schema.decode("wireless_mobix_zintra_zintralog.LogResponse", body))
        logged = self.server.control("GET", "requests")[0]["log"]
        self.assertEqual(logged["request"]["logSource"], 79)
        self.assertEqual([e["mapsApiEvent"] for e in logged["events"]],
                         [{"eventType": 1, "apiKey": "key-1", "count": 3}] * 2)
        for body, encoding in ((b"not gzip", "gzip"), (gzip.compress(b"\xff\xff"), "gzip"),
                               (request, "br")):
            with self.subTest(encoding=encoding, body=body[:8]):
                status, _, _ = self.server.request("POST", "/log", body=body,
                                                   headers={"Content-Encoding": encoding})
                self.assertEqual(status, 400)

    def test_resumable_upload(self):
        def call(method, path, command, body=b"", **headers):
            all_headers = {"X-Orbn-Upload-Protocol": "resumable",
                           "X-Orbn-Upload-Command": command}
            all_headers.update({k.replace("_", "-"): str(v) for k, v in headers.items()})
            return self.server.request(method, path, body=body, headers=all_headers)

        status, headers, _ = call("POST", "/upload?granularity=4", "start",
                                  X_Orbn_Upload_Content_Length=10)
        self.assertEqual((status, headers["X-Orbn-Upload-Status"]), (200, "active"))
        self.assertEqual(headers["X-Orbn-Upload-Chunk-Granularity"], "4")
        path = urllib.parse.urlsplit(headers["X-Orbn-Upload-URL"]).path
        steps = [
            ("upload", b"abcd", 0, "active", "4"),
            ("upload", b"efgh", 8, None, None),  # beyond what arrived: refused
            ("query", b"", None, "active", "4"),
            ("upload", b"EFGH", 2, "active", "6"),  # a retry from an earlier offset
            ("upload, finalize", b"ij", 6, "final", "8"),
            ("upload", b"kl", 8, "final", "8"),  # after the end: nothing more
        ]
        for command, body, offset, upload_status, received in steps:
            with self.subTest(command=command, offset=offset):
                extra = {} if offset is None else {"X_Orbn_Upload_Offset": offset}
                status, headers, _ = call("PUT", path, command, body, **extra)
                if upload_status is None:
                    self.assertEqual(status, 400)
                    continue
                self.assertEqual(status, 200)
                self.assertEqual(headers["X-Orbn-Upload-Status"], upload_status)
                self.assertEqual(headers["X-Orbn-Upload-Size-Received"], received)
        status, headers, _ = call("POST", "/upload", "start")
        cancel_path = urllib.parse.urlsplit(headers["X-Orbn-Upload-URL"]).path
        status, headers, _ = call("PUT", cancel_path, "cancel")
        self.assertEqual(headers["X-Orbn-Upload-Status"], "cancelled")
        self.assertEqual(call("PUT", "/upload/unknown", "query")[0], 404)
        status, _, body = call("POST", "/upload?granularity=-1", "start")
        self.assertEqual(status, 400)
        self.assertIn(b"granularity", body)


if __name__ == "__main__":
    unittest.main()
