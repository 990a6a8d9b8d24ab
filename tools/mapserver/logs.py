"""Log collection on POST /log: a gzipped log request whose events are decoded and recorded in
the request log, map-API events with their own message. The kit uploads one request per closed
event file; the file's bytes travel as one entry of serializedLogEvents, a run of
length-delimited log events."""

import httpio
import wire
from httpio import Response, error

LOG_REQUEST = "wireless_mobix_zintra_zintralog.LogRequest"
LOG_EVENT = "wireless_mobix_zintra_zintralog.LogEvent"
LOG_RESPONSE = "wireless_mobix_zintra_zintralog.LogResponse"
MAPS_API_EVENT = "maps_api.mobile.logging.MapsApiEvent"
MAPS_API_LOG_SOURCE = 79
NEXT_REQUEST_WAIT_MS = 60_000


def inflate(body, encoding):
    """The request body without its content encoding; ValueError with the reason."""
    encoding = (encoding or "identity").lower()
    if encoding == "identity":
        return body
    if encoding not in ("gzip", "deflate"):
        raise ValueError(f"unsupported Content-Encoding {encoding}")
    try:
        return httpio.inflate(body)
    except ValueError as e:
        raise ValueError(f"the body {e}")


def split_events(data):
    """The length-delimited records of an event file."""
    records = []
    pos = 0
    while pos < len(data):
        length, pos = wire.decode_varint(data, pos)
        if pos + length > len(data):
            raise wire.WireError("an event record runs past the end of its file")
        records.append(data[pos:pos + length])
        pos += length
    return records


def handle(ctx, data):
    if ctx.method != "POST":
        return error(405, "/log takes POST"), None
    try:
        raw = inflate(ctx.body, ctx.headers.get("Content-Encoding"))
    except ValueError as e:
        return error(400, str(e)), None
    schema = data.schema
    try:
        request = schema.decode(LOG_REQUEST, raw)
        events = list(request.get("logEventArray", []))
        for blob in request.get("serializedLogEventsArray", []):
            events.extend(schema.decode(LOG_EVENT, record) for record in split_events(blob))
        maps_api = request.get("logSource") == MAPS_API_LOG_SOURCE
        decoded = []
        for event in events:
            entry = wire.to_json(event)
            if maps_api and "sourceExtension" in event:
                entry["mapsApiEvent"] = wire.to_json(
                    schema.decode(MAPS_API_EVENT, event["sourceExtension"]))
            decoded.append(entry)
    except wire.WireError as e:
        return error(400, f"malformed log request: {e}"), None
    summary = {k: v for k, v in wire.to_json(request).items()
               if k not in ("serializedLogEventsArray", "logEventArray")}
    ctx.notes["log"] = {"request": summary, "events": decoded}
    reply = schema.encode(LOG_RESPONSE, {"nextRequestWaitMillis": NEXT_REQUEST_WAIT_MS})
    return Response(200, reply, "application/x-protobuf"), None
