"""The map-data routes: DASH, paint, RPC, style tables, icons, panorama images, log collection
and uploads."""

import base64
import binascii

import dash
import logs
import mapdata
import paint
import panoramas
import tiles
import uploads
from httpio import Response, error

RPC_PREFIX = "/$rpc/"


def _echo(ctx):
    return Response(200, ctx.body, "application/x-protobuf")


# RPC handlers by "<package>.<service>/<method>"; a method named Echo without a handler of its
# own answers with the request's bytes.
RPC_HANDLERS = {}


def rpc(ctx):
    if ctx.method != "POST":
        return error(405, "RPCs are POST")
    if (ctx.headers.get("Content-Type") or "").split(";")[0].strip() != "application/x-protobuf":
        return error(415, "an RPC body is application/x-protobuf")
    name = ctx.path[len(RPC_PREFIX):]
    service, _, method = name.partition("/")
    if "." not in service or not method or "/" in method:
        return error(404, f"an RPC path is {RPC_PREFIX}<package>.<service>/<method>")
    ctx.notes["rpc"] = name
    handler = RPC_HANDLERS.get(name) or (_echo if method == "Echo" else None)
    if handler is None:
        return error(404, f"no RPC handler for {name}")
    return handler(ctx)


def style_tables(ctx, data):
    if ctx.method not in ("GET", "HEAD"):
        return error(405, "style tables are GET")
    name = ctx.path[len("/styles/"):]
    if name == "common":
        body = data.styles.common_style_data
    elif name in data.styles.map_styles:
        body = data.styles.table
    else:
        return error(404, f"no style table {name}")
    return Response(200, body, "application/x-protobuf")


def icons(ctx, data):
    if ctx.method not in ("GET", "HEAD"):
        return error(405, "icons are GET")
    name = ctx.path[len("/icons/"):]
    body = data.icon(name[:-4]) if name.endswith(".png") else None
    if body is None:
        return error(404, f"no icon {name}")
    return Response(200, body, "image/png", [("ETag", '"%016x"' % tiles.hash64(body))])


def install(service):
    lazy = mapdata.LazyMapData(service)
    upload_book = uploads.Uploads()

    def with_data(route):
        def run(ctx):
            try:
                data = lazy.get()
            except (mapdata.DataError, OSError, ValueError) as e:
                return error(503, f"map data unavailable: {e}"), None
            return route(ctx, data)
        return run

    def plain(route):
        return lambda ctx: (route(ctx), None)

    def dash_route(ctx, data):
        if ctx.method != "POST":
            return error(405, "DASH bodies are POST"), None
        return dash.Exchange(ctx, data, service.faults).handle()

    def panorama_metadata(search):
        def run(ctx, data):
            if ctx.method not in ("GET", "HEAD"):
                return error(405, "photo metadata requests are GET"), None
            carried = ctx.arg("bpb") or ""
            try:
                request = base64.b64decode(carried + "=" * (-len(carried) % 4), altchars=b"-_",
                                           validate=True)
                body = data.panoramas.metadata_answer(data.schema, request, search)
            except (binascii.Error, ValueError) as e:
                return error(400, f"bpb is no request: {e}"), None
            return Response(200, body, "application/x-protobuf"), None
        return run

    def panorama_image(which):
        def run(ctx, data):
            return panoramas.image_routes(data.panoramas)[which](ctx), None
        return run

    service.routes += [
        ("/glm/mmap", True, with_data(dash_route)),
        ("/pano/tile/", False, with_data(panorama_image(0))),
        ("/pano/img/", False, with_data(panorama_image(1))),
        ("/pano/metadata", True, with_data(panorama_metadata(False))),
        ("/pano/search", True, with_data(panorama_metadata(True))),
        ("/paint/", False, with_data(paint.handle)),
        (RPC_PREFIX, False, plain(rpc)),
        ("/styles/", False, with_data(lambda ctx, data: (style_tables(ctx, data), None))),
        ("/icons/", False, with_data(lambda ctx, data: (icons(ctx, data), None))),
        ("/log", True, with_data(logs.handle)),
        ("/upload", True, plain(upload_book.handle)),
        ("/upload/", False, plain(upload_book.handle)),
    ]
