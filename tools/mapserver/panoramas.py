"""The photo service's list-entity-photos request (DASH 158) over the sample panoramas of
data/mapserver/panoramas.json: photos by image key (type 4), the nearest photo within a radius
(type 3) and the connectivity graph (type 6). Nothing that matches gives an empty photoArray.

The photo metadata service's GET requests answer from the same sample: "/pano/metadata" a
metadata request by image key, "/pano/search" a single-image search by key or place, each
carried web-safe Base64 in the query's "bpb". Their metadata also carries a panorama's nearby
place as an associated feature, which the list-entity-photos reply has no field for.

Image keys use the photo service's frontend numbers: 2 is the Strayfox back end the sample
panoramas belong to. Depth and click-to-go maps come from the build's generated sample
(tools/gen_panorama_sample.py), when the service is given its folder.
"""

import hashlib
import json
import math
import os

FRONTEND_STRAYFOX = 2
FORMAT_PANO = 2
TYPE_POINT = 3
TYPE_KEY = 4
TYPE_CONNECTIVITY = 6
CHANNEL_GLOBAL = 1
LEGACY_ENCODING = 2
IMAGE_URL_WIXO = 2
EARTH_RADIUS_M = 6371008.8


def distance_m(lat1, lng1, lat2, lng2):
    """Great-circle distance in metres."""
    p1, p2 = math.radians(lat1), math.radians(lat2)
    dp, dl = p2 - p1, math.radians(lng2 - lng1)
    h = math.sin(dp / 2) ** 2 + math.cos(p1) * math.cos(p2) * math.sin(dl / 2) ** 2
    return 2 * EARTH_RADIUS_M * math.asin(min(1.0, math.sqrt(h)))


class Panoramas:

    def __init__(self, data_dir, base_url, sample_dir=None):
        with open(os.path.join(data_dir, "mapserver", "panoramas.json"), encoding="utf-8") as f:
            self.book = json.load(f)
        self.base_url = base_url
        self.sample_dir = sample_dir
        self.by_id = {p["id"]: p for p in self.book["panoramas"]}

    def _map(self, pano_id, kind):
        """The generated legacy map bytes of a panorama, or None."""
        if not self.sample_dir:
            return None
        path = os.path.join(self.sample_dir, pano_id, kind + ".bin")
        try:
            with open(path, "rb") as f:
                return f.read()
        except OSError:
            return None

    def _location(self, pano, orientation=True):
        location = {
            "latLng": {"lat": pano["latitude"], "lng": pano["longitude"]},
            "elevation": {"elevationMetersAboveEgm96": pano["egm96"],
                          "elevationMetersAboveWgs84": pano["wgs84"]},
        }
        if orientation:
            location["orientation"] = {"heading": pano["heading"], "tilt": 90.0, "roll": 0.0}
        return location

    @staticmethod
    def _key(pano_id):
        return {"frontend": FRONTEND_STRAYFOX, "id_p": pano_id}

    def description(self, pano, fetch_base_url):
        neighbours = [n for n in pano["neighbours"] if n["id"] in self.by_id]
        channel = {
            "channel": {"channel": CHANNEL_GLOBAL},
            "location": self._location(pano),
            "targets": {"targetArray": [
                {"imageKey": self._key(n["id"]),
                 "location": self._location(self.by_id[n["id"]], orientation=False)}
                for n in neighbours]},
            "neighborArray": [{"targetIndex": i, "directionHint": {"legacyYawDegrees": n["yaw"]}}
                              for i, n in enumerate(neighbours)],
        }
        if neighbours:
            road = self.book["road"]
            channel["routeAnnotationArray"] = [{"routeArray": [{"name": road["name"]}],
                                                "compassHeadingDegArray": road["headings"]}]
        overlays = {}
        depth = self._map(pano["id"], "depth")
        if depth is not None:
            overlays["cursorFormat"] = {"encoding": LEGACY_ENCODING}
            overlays["cursor"] = {"map": depth}
        targets = self._map(pano["id"], "click_to_go")
        if targets is not None:
            overlays["targetFormat"] = {"encoding": LEGACY_ENCODING}
            overlays["target"] = {"map": targets}
        if overlays:
            channel["overlays"] = overlays
        attribution = self.book["attribution"]
        date = self.book["captureDate"]
        metadata = {
            "imageKey": self._key(pano["id"]),
            "renderInfo": {
                "frontend": FRONTEND_STRAYFOX, "imageFormat": FORMAT_PANO,
                "originalImageSize": {"width": pano["width"], "height": pano["height"]},
                "tileInfo": {"tileSize": {"width": pano["tileSize"], "height": pano["tileSize"]}},
            },
            "description_p": {"placeName": self.book["road"]["name"]},
            "attribution": {"copyrightLinkArray": [{
                "anchorText": attribution["name"],
                "URL": attribution["url"].replace("${base}", self.base_url)}]},
            "navigationChannelArray": [channel],
            "attributes": {"captureTime": {"year": date["year"], "month": date["month"],
                                           "day": date["day"]}},
        }
        photo = {"id_p": pano["id"], "title": self.book["road"]["name"],
                 "photoMetadata": metadata}
        if fetch_base_url:
            photo["imageURL"] = f"{self.base_url}/pano/img/{pano['id']}"
            photo["imageURLType"] = IMAGE_URL_WIXO
        return photo

    def gps_metadata(self, pano):
        """The photo metadata service's record of a panorama (geo_photo_service.PhotoMetadata):
        the photo-service description's content in that message's shape, with the panorama's
        nearby place as an associated feature."""
        rnv = self.description(pano, False)["photoMetadata"]
        channel = dict(rnv["navigationChannelArray"][0])
        for annotation in channel.get("routeAnnotationArray", []):
            annotation["routeArray"] = [{"name": {"text": r["name"]}}
                                        for r in annotation["routeArray"]]
        place = pano.get("place")
        if place:
            digest = hashlib.sha256(place["name"].encode()).digest()
            feature_id = {"cellId": int.from_bytes(digest[:8], "little"),
                          "fprint": int.from_bytes(digest[8:16], "little")}
            channel["associatedFeatureArray"] = [{
                "objectId": {"featureId": feature_id},
                "geometry": {"pointArray": [{"x": place["x"], "y": place["y"],
                                             "distanceFromCamera": place["distance"]}]},
                "name": {"text": place["name"]},
            }]
        link = rnv["attribution"]["copyrightLinkArray"][0]
        return {
            "imageKey": rnv["imageKey"],
            "renderInfo": rnv["renderInfo"],
            "description_p": {"placeName": {"text": rnv["description_p"]["placeName"]}},
            "attribution": {"copyrightArray": [{"name": {"text": link["anchorText"]},
                                                "URL": link["URL"]}]},
            "navigationChannelArray": [channel],
            "attributes": rnv["attributes"],
        }

    def metadata_answer(self, schema, request_bytes, search):
        """The reply to a photo metadata service request: a MetadataResponse to a
        MetadataRequest by its first image key, a SingleImageSearchResponse to a
        SingleImageSearchRequest by its image key, else the nearest panorama within its radius.
        Nothing found leaves the reply without metadata."""
        if search:
            request = schema.decode("geo_photo_service.SingleImageSearchRequest", request_bytes)
            key = request.get("imageKey", {}).get("id_p", "")
            found = self.by_id.get(key) if key else None
            where = request.get("location", {})
            if not key and "center" in where:
                found = self.nearest(where["center"].get("lat", 0.0),
                                     where["center"].get("lng", 0.0), where.get("radius", 0.0))
            reply = {"metadata": self.gps_metadata(found)} if found else {}
            return schema.encode("geo_photo_service.SingleImageSearchResponse", reply)
        request = schema.decode("geo_photo_service.MetadataRequest", request_bytes)
        queries = request.get("queryArray", [])
        key = queries[0].get("imageKey", {}).get("id_p", "") if queries else ""
        found = self.by_id.get(key)
        reply = {"photoArray": [self.gps_metadata(found)]} if found else {}
        return schema.encode("geo_photo_service.MetadataResponse", reply)

    def nearest(self, lat, lng, radius):
        best = None
        for pano in self.book["panoramas"]:
            d = distance_m(lat, lng, pano["latitude"], pano["longitude"])
            if d <= radius and (best is None or d < best[0]):
                best = (d, pano)
        return best[1] if best else None

    def connectivity(self, message):
        """The graph of every sample panorama, the ones linked to the first point's nearest
        first."""
        panos = self.book["panoramas"]
        index = {p["id"]: i for i, p in enumerate(panos)}
        vertices = []
        for pano in panos:
            vertices.append({
                "imageInfo": {"imageKey": self._key(pano["id"]),
                              "location": self._location(pano, orientation=False)},
                "imageConnectionArray": [index[n["id"]] for n in pano["neighbours"]
                                         if n["id"] in index],
            })
        lats = [p["latitude"] for p in panos]
        lngs = [p["longitude"] for p in panos]
        return {
            "graph": {"vertexArray": vertices},
            "region": {"lo": {"lat": min(lats), "lng": min(lngs)},
                       "hi": {"lat": max(lats), "lng": max(lngs)}},
            "selfReferenceToken": "sample-street",
            "indexOfFirstExternalVertex": len(vertices),
        }

    def answer(self, message):
        """The `rnv.TactilePhotoResponseProto` of one request."""
        request_type = message.get("type", 2)
        options = message.get("photoOptions", {})
        fetch_base_url = bool(options.get("fetchBaseURL"))
        if request_type == TYPE_CONNECTIVITY:
            return {"connectivity": self.connectivity(message), "isLastPage": True}
        found = None
        if request_type == TYPE_KEY:
            for key in message.get("imageKeysArray", []):
                pano = self.by_id.get(key.get("id_p", ""))
                if pano is not None and key.get("frontend", 0) in (0, FRONTEND_STRAYFOX):
                    found = pano
                    break
        elif request_type == TYPE_POINT:
            center = message.get("center", {})
            found = self.nearest(center.get("latitude", 0.0), center.get("longitude", 0.0),
                                 message.get("radiusMeters", 0.0))
        photos = [self.description(found, fetch_base_url)] if found else []
        return {"photoArray": photos, "totalPhotos": len(photos), "isLastPage": True}


def _int(text):
    """A small non-negative decimal, or None."""
    return int(text) if text.isdigit() and len(text) <= 4 else None


def image_options(text):
    """The x, y and z of an image-serving option list ("x1-y0-z2"); absent ones are 0."""
    found = {"x": 0, "y": 0, "z": 0}
    for option in text.split("-") if text else []:
        letters = option.rstrip("0123456789")
        value = _int(option[len(letters):])
        if letters in found and value is not None:
            found[letters] = value
    return found


def image_routes(panos):
    """Routes of the sample's tiles: "/pano/tile/<id>/<zoom>/<x>_<y>.png" and
    "/pano/img/<id>=<options>". Path parts are checked against the sample, never used as
    file names."""
    from httpio import Response, error

    def tile_body(pano_id, zoom, x, y):
        if pano_id not in panos.by_id or not panos.sample_dir or None in (zoom, x, y):
            return None
        path = os.path.join(panos.sample_dir, pano_id, "tiles", str(zoom), f"{x}_{y}.png")
        try:
            with open(path, "rb") as f:
                return f.read()
        except OSError:
            return None

    def answer(ctx, body):
        if ctx.method not in ("GET", "HEAD"):
            return error(405, "panorama images are GET")
        if body is None:
            return error(404, f"no panorama image {ctx.path}")
        return Response(200, body, "image/png")

    def tile(ctx):
        parts = ctx.path[len("/pano/tile/"):].split("/")
        body = None
        if len(parts) == 3 and parts[2].endswith(".png"):
            x, _, y = parts[2][:-4].partition("_")
            body = tile_body(parts[0], _int(parts[1]), _int(x), _int(y))
        return answer(ctx, body)

    def image(ctx):
        pano_id, _, options = ctx.path[len("/pano/img/"):].partition("=")
        found = image_options(options)
        return answer(ctx, tile_body(pano_id, found["z"], found["x"], found["y"]))

    return tile, image
