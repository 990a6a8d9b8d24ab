"""The DASH exchange on POST /glm/mmap: the body framing the kit writes and the streamed reply it
reads, with the answers to the request kinds the kit sends.

Body (big-endian): version (16 bits, 24), user cookie (64), four strings (16-bit length, then
modified UTF-8: first language, platform, software version, distribution channel), then for each
request its 16-bit ID and its payload: nothing for the user-cookie request (15), a message block
(32-bit length, then the message) for every other one.

Reply: version, then for each request of the body in order, unless the client-properties reply
gave it a status code, its ID and its answer: the 64-bit cookie for 15, a message block for the
others (a negative length means the block is zlib- or gzip-compressed).
"""

import base64
import gzip
import struct
import zlib

import httpio
import tiles
import wire
from httpio import Response, error

PROTOCOL_VERSION = 24
USER_COOKIE = 15
CLIENT_PROPERTIES = 62
CLIENT_PARAMETERS = 75
MAP_TILES = 108
RESOURCE = 39
LIST_ENTITY_PHOTOS = 158
# The status codes (util.StatusProto code) of requests the service does not serve or cannot
# parse: their part is left out of the reply.
STATUS_UNIMPLEMENTED = 12
STATUS_INVALID_ARGUMENT = 3
DEFAULT_USER_COOKIE = 0x5EED5EED12345678
TILE_EDITION = 1
# Blocks larger than this go compressed when the client says it takes compressed answers.
COMPRESS_ABOVE = 1024

REQUEST_CLASSES = {
    CLIENT_PROPERTIES: "rnv.ClientPropertiesRequestProto",
    CLIENT_PARAMETERS: "rnv.ClientParametersRequestProto",
    MAP_TILES: "rnv.MapTileRequestProto",
    RESOURCE: "rnv.ResourceRequestProto",
    LIST_ENTITY_PHOTOS: "rnv.TactilePhotoRequestProto",
}
RESPONSE_CLASSES = {
    CLIENT_PROPERTIES: "rnv.ClientPropertiesResponseProto",
    CLIENT_PARAMETERS: "rnv.ClientParametersResponseProto",
    MAP_TILES: "rnv.MapTileResponseProto",
    RESOURCE: "rnv.ResourceResponseProto",
    LIST_ENTITY_PHOTOS: "rnv.TactilePhotoResponseProto",
}


class DashError(Exception):
    """A body that does not follow the framing; the reason goes back with a 400."""


def _modified_utf8(raw):
    """Modified UTF-8 (C0 80 for NUL, surrogates as separate three-byte sequences) as text."""
    raw = raw.replace(b"\xc0\x80", b"\x00")
    return raw.decode("utf-8", errors="surrogatepass").encode(
        "utf-16", errors="surrogatepass").decode("utf-16", errors="replace")


class Reader:

    def __init__(self, data):
        self.data = data
        self.pos = 0

    def take(self, size, what):
        if self.pos + size > len(self.data):
            raise DashError(f"the body ends inside {what} (at byte {self.pos})")
        chunk = self.data[self.pos:self.pos + size]
        self.pos += size
        return chunk

    def unpack(self, fmt, what):
        return struct.unpack(fmt, self.take(struct.calcsize(fmt), what))[0]

    def utf(self, what):
        length = self.unpack(">H", what)
        try:
            return _modified_utf8(self.take(length, what))
        except UnicodeDecodeError:
            raise DashError(f"{what} is not modified UTF-8")


def parse_body(data):
    """(header dict, [(request ID, payload bytes or None)]) of a DASH body."""
    reader = Reader(data)
    version = reader.unpack(">h", "the version")
    if version != PROTOCOL_VERSION:
        raise DashError(f"protocol version {version}, expected {PROTOCOL_VERSION}")
    header = {
        "version": version,
        "userCookie": reader.unpack(">q", "the user cookie"),
        "language": reader.utf("the first language"),
        "platform": reader.utf("the platform"),
        "softwareVersion": reader.utf("the software version"),
        "distributionChannel": reader.utf("the distribution channel"),
    }
    parts = []
    while reader.pos < len(data):
        request_id = reader.unpack(">H", "a request ID")
        if request_id == USER_COOKIE:
            parts.append((request_id, None))
            continue
        length = reader.unpack(">i", f"the block length of request {request_id}")
        block = reader.take(abs(length), f"the block of request {request_id}")
        if length < 0:
            try:
                block = httpio.inflate(block)
            except ValueError as e:
                raise DashError(f"the compressed block of request {request_id} {e}")
        parts.append((request_id, block))
    return header, parts


def block(payload, compression=None):
    """A message block: length and bytes, or a negative length and the compressed bytes."""
    if compression == "gzip":
        payload = gzip.compress(payload)
    elif compression == "zlib":
        payload = zlib.compress(payload)
    else:
        return struct.pack(">i", len(payload)) + payload
    return struct.pack(">i", -len(payload)) + payload


class Exchange:
    """One body and its answers."""

    def __init__(self, ctx, data, faults_book):
        self.ctx = ctx
        self.data = data
        self.schema = data.schema
        self.faults = faults_book

    def handle(self):
        ctx = self.ctx
        try:
            header, parts = parse_body(ctx.body)
        except DashError as e:
            return error(400, f"malformed DASH body: {e}"), None
        decoded = []
        statuses = []
        for request_id, payload in parts:
            entry = {"id": request_id}
            status = None
            if request_id == USER_COOKIE:
                message = None
            elif request_id in REQUEST_CLASSES:
                try:
                    message = self.schema.decode(REQUEST_CLASSES[request_id], payload)
                    entry["message"] = wire.to_json(message)
                except wire.WireError as e:
                    message = None
                    status = STATUS_INVALID_ARGUMENT
                    entry["error"] = str(e)
            else:
                message = None
                status = STATUS_UNIMPLEMENTED
                entry["size"] = len(payload)
            decoded.append((request_id, message))
            statuses.append(status)
            ctx.notes.setdefault("dash", []).append(entry)
        ctx.notes["dash_header"] = header

        # A rule matched on a request ID is found only now that the body is read; its other
        # actions (delays, resets, ...) shape the answer as a rule matched on the path does.
        dash_fault = self.faults.take(ctx.method, ctx.path, ctx.nth,
                                      dash_ids={i for i, _ in parts}, need_dash=True) or {}
        ctx.late_fault = {k: v for k, v in dash_fault.items() if not k.startswith("dash_")}
        fault = dict(ctx.fault or {})
        fault.update(dash_fault)
        target = fault.get("dash_request_id")
        if "dash_status" in fault:
            for i, (request_id, _) in enumerate(decoded):
                if request_id == target:
                    statuses[i] = fault["dash_status"]

        properties = next((m for i, m in decoded if i == CLIENT_PROPERTIES and m), {})
        compress_large = bool(properties.get("gzipEnabled"))
        out = bytearray(struct.pack(">h", fault.get("dash_version", PROTOCOL_VERSION)))
        part_starts = []
        for (request_id, message), status in zip(decoded, statuses):
            if status is not None:
                continue
            part_starts.append(len(out))
            written_id = fault.get("dash_part_id", request_id) if request_id == target \
                else request_id
            out += struct.pack(">H", written_id)
            if request_id == USER_COOKIE:
                cookie = int(self.ctx.service.client_state.get("userCookie", DEFAULT_USER_COOKIE))
                out += struct.pack(">q", cookie)
                continue
            if request_id == target and fault.get("dash_garbage"):
                # A block no message parses from: an unfinished field tag.
                out += block(b"\xff\xff\xff")
                continue
            answer = self.answer(request_id, message, statuses)
            if request_id == target == MAP_TILES and "dash_tile_response_code" in fault:
                answer["header"]["responseCode"] = fault["dash_tile_response_code"]
            payload = self.schema.encode(RESPONSE_CLASSES[request_id], answer)
            compression = None
            if request_id == target and fault.get("dash_compress"):
                compression = "gzip"
            elif compress_large and len(payload) > COMPRESS_ABOVE:
                compression = "zlib"
            out += block(payload, compression)

        if "dash_cut_after_parts" in fault:
            # The version and the first n parts whole, then that many bytes of the next part.
            whole = fault["dash_cut_after_parts"]
            cut = part_starts[whole] if whole < len(part_starts) else len(out)
            cut = min(cut + fault.get("dash_cut_into_part", 0), len(out))
            ctx.late_fault["truncate_after"] = cut

        headers = [
            ("server-timing", "hqet4t7;dur=12, total;dur=15"),
            ("x-server-version-bin", base64.b64encode(self.schema.encode(
                "logs_rnv.ServerVersionMetadata",
                {"seenServersArray": [{"serverTag": 1, "serverVersion": 20240101}]})).decode()),
        ]
        return Response(200, bytes(out), "application/binary", headers), None

    def answer(self, request_id, message, statuses):
        if request_id == CLIENT_PROPERTIES:
            return self.client_properties(statuses)
        if request_id == CLIENT_PARAMETERS:
            return self.client_parameters(message)
        if request_id == MAP_TILES:
            return self.map_tiles(message)
        if request_id == LIST_ENTITY_PHOTOS:
            return self.data.panoramas.answer(message)
        return self.resource(message)

    def client_properties(self, statuses):
        state = dict(self.ctx.service.client_state)
        state.pop("userCookie", None)
        answer = {k: v for k, v in state.items()}
        answer["datarequestStatusArray"] = [
            {"code": status} if status is not None else {} for status in statuses]
        return answer

    def client_parameters(self, message):
        groups = []
        for requested in message.get("parameterGroupArray", []):
            group_type = requested.get("type", 0)
            ours = self.data.groups.get(group_type)
            if ours is None or requested.get("hash_p") == ours["hash_p"]:
                # Type alone: the kit keeps what it holds.
                groups.append({"type": group_type})
            else:
                groups.append(ours)
        return {"parameterGroupArray": groups, "serverFulfillmentTimestampSeconds": 1700000000}

    def map_tiles(self, message):
        answers = []
        for tile in message.get("mapTileArray", []):
            answers.append(tile_answer(self.data, tile))
        return {"header": {"tileEdition": TILE_EDITION, "responseCode": 0},
                "mapTileArray": answers}

    def resource(self, message):
        url = message.get("URL", "")
        prefix = self.data.base_url + "/icons/"
        name = url[len(prefix):] if url.startswith(prefix) else None
        if name and name.endswith(".png"):
            name = name[:-4]
        body = self.data.icon(name) if name else None
        if body is None:
            return {"response": [{"URL": url, "responseCode": 404, "hash_p": 0,
                                  "contentType": "text/plain"}]}
        digest = tiles.hash64(body)
        if message.get("hash_p") == digest:
            return {"response": [{"URL": url, "responseCode": 304, "hash_p": digest,
                                  "contentType": "image/png"}]}
        return {"response": [{"URL": url, "responseCode": 200, "hash_p": digest,
                              "body": body, "contentType": "image/png"}]}


def tile_answer(data, tile):
    """One `rnv.MapTileDataProto`: the requested tile, stamped with its version and epoch, and
    its bytes; no bytes when the kit holds this version already, and the label "?" for a tile
    that does not exist or failed to build."""
    z, x, y = tile.get("zoomLevel", -1), tile.get("tileIndexX", -1), tile.get("tileIndexY", -1)
    echoed = dict(tile)
    if tile.get("tileType") in tiles.RASTER_TILE_TYPES:
        built = tiles.raster_tile(z, x, y) if 0 <= z <= tiles.MAX_ZOOM and \
            0 <= x < 1 << z and 0 <= y < 1 << z else None
    else:
        try:
            built = data.tiles.wire_tile(z, x, y)
        except tiles.TileError:
            built = None  # a map tile answer says no more of a tile that failed
    if built is None:
        echoed["alternatePaintfeLabel"] = "?"
        return {"mapTile": echoed}
    payload, version = built
    echoed["versionId"] = {"versionId": version}
    echoed["paintEpoch"] = data.styles.epoch
    if tile.get("versionId", {}).get("versionId") == version:
        return {"mapTile": echoed}
    return {"mapTile": echoed, "tileData": payload}
