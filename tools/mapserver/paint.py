"""The paint (vector tile) endpoint: GET <paint base>/proto?bpb=<paint request, web-safe base64>
with the request signature in "X-Client-Signature"; the answer is a list of painted regions,
one per requested tile, in request order."""

import base64
import binascii
import urllib.parse

import tiles
import wire
from httpio import Response, error

# The signature fold's constants when the build passes none; the kit and the service must use
# the same ones, so the build passes the kit's settings (see README.md).
DEFAULT_MULTIPLIER = 48271
DEFAULT_MODULUS = 2147483647
DEFAULT_SEED = 1

STATUS_OK = 0
STATUS_NOT_FOUND = 1
STATUS_SERVER_ERROR = 3
STATUS_OK_DATA_UNCHANGED = 6
# The sources of the raster tiles' data: the countries and coasts, and the places named on them.
COPYRIGHTS = ["Map data: Natural Earth", "Places: GeoNames (CC BY 4.0)"]


def signature(text, signing_key, multiplier, modulus, seed):
    """The fold of (signing key, each byte of the UTF-8 text) that the kit sends as
    X-Client-Signature."""
    accumulator = seed & 0xFFFFFFFFFFFFFFFF
    for value in [signing_key & 0xFFFFFFFF, *text.encode("utf-8")]:
        accumulator = (accumulator * multiplier + value) & 0xFFFFFFFFFFFFFFFF
        if modulus:
            accumulator %= modulus
    return accumulator & 0xFFFFFFFF


def _decode_bpb(text):
    padded = text + "=" * (-len(text) % 4)
    if "=" in text or "+" in text or "/" in text:
        raise ValueError("bpb is web-safe base64 without padding")
    return base64.urlsafe_b64decode(padded)


def handle(ctx, data):
    args = ctx.service.args
    if ctx.method not in ("GET", "HEAD"):
        return error(405, "the paint endpoint answers GET"), None
    if ctx.path != "/paint/proto":
        return error(404, f"no paint endpoint {ctx.path}"), None
    bpb = ctx.arg("bpb")
    if bpb is None:
        return error(400, "missing the query parameter bpb"), None
    text = urllib.parse.unquote(ctx.handler.path.split("?", 1)[0]) + "?" + \
        urllib.parse.unquote(ctx.query_text)
    expected = signature(
        text, data.paint_signing_key(),
        args.paint_signature_multiplier if args.paint_signature_multiplier is not None
        else DEFAULT_MULTIPLIER,
        args.paint_signature_modulus if args.paint_signature_modulus is not None
        else DEFAULT_MODULUS,
        args.paint_signature_seed if args.paint_signature_seed is not None else DEFAULT_SEED)
    if ctx.headers.get("X-Client-Signature", "") != str(expected):
        return error(403, "X-Client-Signature does not sign this request"), None
    try:
        request = data.schema.decode("dive_raved.PaintRequest", _decode_bpb(bpb))
    except (ValueError, binascii.Error, wire.WireError) as e:
        return error(400, f"bpb is not a paint request: {e}"), None
    ctx.notes["paint"] = wire.to_json(request)
    layers = [layer.get("id_p", "") for layer in request.get("layerArray", [])]
    raster = bool(layers) and layers[0] in tiles.RASTER_LAYERS
    empty = bool(layers) and layers[0] in tiles.EMPTY_VECTOR_LAYERS
    regions = [region_for(data, region, raster, empty)
               for region in request.get("regionArray", [])]
    body = data.schema.encode("dive_raved.PaintedRegionList", {"regionArray": regions})
    return Response(200, body, "application/x-protobuf"), None


def region_for(data, region, raster, empty=False):
    tile = region.get("tile", {})
    z, x, y = tile.get("zoom", -1), tile.get("x", -1), tile.get("y", -1)
    if raster:
        inside = 0 <= z <= tiles.MAX_ZOOM and 0 <= x < 1 << z and 0 <= y < 1 << z
        built = tiles.raster_tile(z, x, y) if inside else None
    elif empty:
        built = data.tiles.empty_wire_tile(z, x, y)
    else:
        try:
            built = data.tiles.wire_tile(z, x, y)
        except tiles.TileError:
            return {"status": STATUS_SERVER_ERROR}
    if built is None:
        return {"status": STATUS_NOT_FOUND}
    payload, version = built
    answer = {"status": STATUS_OK, "majorEpoch": data.styles.epoch, "versionId": version}
    if region.get("clientTileVersionId") == version:
        answer["status"] = STATUS_OK_DATA_UNCHANGED
        return answer
    answer["data_p"] = payload
    if raster:
        answer["contentType"] = "image/png"
        answer["structuredData"] = {"[dive_raved.MapCopyrights.messageSetExtension]": {
            "layerCopyrightArray": [{"copyrightArray": COPYRIGHTS}]}}
    return answer
