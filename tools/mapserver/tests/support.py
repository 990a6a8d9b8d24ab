"""Starting the local map-data service for the python tests, as the C++ harness does: with
the arguments the build wrote (KVT_MAPSERVER_ARGS_FILE) and a pipe on its standard input."""

import http.client
import json
import os
import selectors
import ssl
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "..", "mapserver.py")
SERVICE_DIR = os.path.dirname(SCRIPT)
if SERVICE_DIR not in sys.path:
    sys.path.insert(0, SERVICE_DIR)


def build_arguments():
    """The build's arguments; without a build (a bare source checkout) none, and the tests
    that need TLS or schemas skip."""
    path = os.environ.get("KVT_MAPSERVER_ARGS_FILE")
    if not path or not os.path.exists(path):
        return []
    with open(path) as f:
        return [line.strip() for line in f if line.strip()]


def argument(name):
    args = build_arguments()
    return args[args.index(name) + 1] if name in args else None


def ca_file():
    cert = argument("--tls-cert")
    return os.path.join(os.path.dirname(cert), "ca.pem") if cert else None


class Server:
    """One running service; stops it on exit from a `with` block."""

    def __init__(self, extra=(), tls=True, start_timeout=120):
        args = build_arguments()
        if not tls:
            for flag in ("--tls-cert", "--tls-key"):
                if flag in args:
                    i = args.index(flag)
                    del args[i:i + 2]
        self.process = subprocess.Popen(
            [sys.executable, SCRIPT, "--port", "0", "--max-lifetime", "600", *args, *extra],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        line = self._read_line(start_timeout)
        if not line.startswith("mapserver "):
            self.stop()
            raise RuntimeError(f"the service did not start: {line!r}")
        fields = dict(part.split("=", 1) for part in line.split()[1:])
        self.url, self.http_url, self.token = fields["url"], fields["http"], fields["token"]
        self.port = int(self.url.rsplit(":", 1)[1])
        self.http_port = int(self.http_url.rsplit(":", 1)[1])

    def _read_line(self, timeout):
        selector = selectors.DefaultSelector()
        selector.register(self.process.stdout, selectors.EVENT_READ)
        line = b""
        deadline = time.monotonic() + timeout
        while not line.endswith(b"\n"):
            if not selector.select(max(0.0, deadline - time.monotonic())):
                break
            byte = os.read(self.process.stdout.fileno(), 1)
            if not byte:
                break
            line += byte
        selector.close()
        return line.decode(errors="replace")

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()

    def stop(self, timeout=10):
        if self.process.stdin and not self.process.stdin.closed:
            self.process.stdin.close()
        try:
            self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.process.stdout.close()

    def request(self, method, path, body=None, headers=None, tls=False, timeout=60):
        """(status, headers, body) of one request, over the plain listener by default."""
        if tls:
            context = ssl.create_default_context(cafile=ca_file())
            conn = http.client.HTTPSConnection("127.0.0.1", self.port, context=context,
                                               timeout=timeout)
        else:
            conn = http.client.HTTPConnection("127.0.0.1", self.http_port, timeout=timeout)
        try:
            conn.request(method, path, body=body, headers=headers or {})
            response = conn.getresponse()
            return response.status, dict(response.getheaders()), response.read()
        finally:
            conn.close()

    def control(self, method, name, value=None):
        body = None if value is None else json.dumps(value).encode()
        status, _, data = self.request(method, "/_control/" + name, body,
                                       {"X-Mapserver-Token": self.token})
        if status != 200:
            raise AssertionError(f"control {name}: {status} {data!r}")
        return json.loads(data)


def schema():
    """The schema IR the build wrote, as a wire.Schema."""
    import wire
    return wire.Schema(argument("--ir"))


def tile_key_byte():
    import tiles
    return tiles.TileKey(argument("--tile-key") or "", argument("--tile-key-constant") or "").byte


def modified_utf8(text):
    import struct
    data = text.encode("utf-16-be", errors="surrogatepass")
    out = bytearray()
    for (unit,) in struct.iter_unpack(">H", data):
        if unit == 0:
            out += b"\xc0\x80"
        elif unit < 0x80:
            out.append(unit)
        elif unit < 0x800:
            out += bytes([0xC0 | unit >> 6, 0x80 | unit & 0x3F])
        else:
            out += bytes([0xE0 | unit >> 12, 0x80 | (unit >> 6) & 0x3F, 0x80 | unit & 0x3F])
    return struct.pack(">H", len(out)) + bytes(out)


def dash_body(requests, cookie=0, version=24):
    """A DASH body as the kit frames it: `requests` are (ID, payload bytes or None for the
    user-cookie request)."""
    import struct
    out = bytearray(struct.pack(">hq", version, cookie))
    for text in ("en-GB", "ios:test", "1.0.0", "iOS-AppStore"):
        out += modified_utf8(text)
    for request_id, payload in requests:
        out += struct.pack(">H", request_id)
        if payload is not None:
            out += struct.pack(">i", len(payload)) + payload
    return bytes(out)


def dash_reply(data, request_ids):
    """(version, [(ID, payload)]) of a DASH reply, read for the given request IDs in order
    (those left out by a status code must not be listed). Blocks come back inflated, with
    whether they were compressed."""
    import struct
    import zlib
    version = struct.unpack_from(">h", data, 0)[0]
    pos = 2
    parts = []
    for expected in request_ids:
        request_id = struct.unpack_from(">H", data, pos)[0]
        pos += 2
        if expected == 15:
            parts.append((request_id, struct.unpack_from(">q", data, pos)[0], False))
            pos += 8
            continue
        length = struct.unpack_from(">i", data, pos)[0]
        pos += 4
        payload = data[pos:pos + abs(length)]
        pos += abs(length)
        if length < 0:
            payload = zlib.decompress(payload, 47)
        parts.append((request_id, payload, length < 0))
    if pos != len(data):
        raise AssertionError(f"{len(data) - pos} bytes left after the expected parts")
    return version, parts


def map_tile(server, schema, z, x, y, tile_type=10):
    """The `rnv.MapTileDataProto` the service answers for one tile asked for over DASH (request
    108), as the kit asks: the echoed tile and, when it has them, the tile's bytes as sent."""
    request = schema.encode("rnv.MapTileRequestProto", {"mapTileArray": [
        {"tileType": tile_type, "zoomLevel": z, "tileIndexX": x, "tileIndexY": y}]})
    status, _, data = server.request("POST", "/glm/mmap", dash_body([(108, request)]), tls=True)
    if status != 200:
        raise AssertionError(f"map tile {z}/{x}/{y}: status {status}")
    _, parts = dash_reply(data, [108])
    return schema.decode("rnv.MapTileResponseProto", parts[0][1])["mapTileArray"][0]


def vector_tile(schema, key_byte, sent):
    """The `ClientVectorTile` of a vector tile's bytes as sent (XORed with the tile key's byte,
    raw-deflated)."""
    import zlib
    plain = zlib.decompress(bytes(b ^ key_byte for b in sent), wbits=-15)
    return schema.decode("dive_raved_client.ClientVectorTile", plain)


def wire_json(value):
    import wire
    return wire.to_json(value)


def length_delimited(payload):
    import wire
    return wire.length_delimited(payload)
