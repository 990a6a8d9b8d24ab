#!/usr/bin/env python3
"""The local map-data service: a stand-in, on loopback only, for the map-data, paint and log
services that the kit talks to. Tests and the demo point the kit at it.

It listens on 127.0.0.1 (refusing any other address), prints one line with its URL and its
control token, and exits when its standard input closes or its lifetime ends. Request paths
are routes, never file names. See README.md beside this file for the command line, the
control calls and the fault-script format.
"""

import argparse
import hmac
import http.server
import json
import os
import secrets
import socket
import ssl
import sys
import threading
import time
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import faults  # noqa: E402
import fetch_paths  # noqa: E402
import httpio  # noqa: E402
import service_routes  # noqa: E402
from httpio import Response, error  # noqa: E402

# Bodies above this are refused before they are read.
MAX_BODY_BYTES = 64 << 20
# A connection idle (or silent in its TLS handshake) this long is dropped; above the longest
# scripted stall, so a stalled exchange is never cut by the server itself.
CONNECTION_IDLE_SECONDS = faults.MAX_STALL_SECONDS + 10
TOKEN_HEADER = "X-Mapserver-Token"
LOOPBACK = "127.0.0.1"


class BodyError(Exception):
    def __init__(self, status, reason):
        super().__init__(reason)
        self.status = status
        self.reason = reason


class Context:
    """What a route sees of one request."""

    def __init__(self, service, handler, method, target, body):
        self.service = service
        self.handler = handler
        self.method = method
        parts = urllib.parse.urlsplit(target)
        self.path = urllib.parse.unquote(parts.path)
        self.query_text = parts.query
        self.query_pairs = urllib.parse.parse_qsl(parts.query, keep_blank_values=True)
        self.headers = handler.headers
        self.body = body
        self.scheme = handler.server.scheme
        self.base_url = handler.server.base_url
        self.rest = ""
        # What the route learnt of the request, added to its entry in the request log.
        self.notes = {}

    def arg(self, name):
        for key, value in self.query_pairs:
            if key == name:
                return value
        return None


class RequestLog:
    """Every request that arrived (control calls excepted), in arrival order."""

    def __init__(self):
        self._lock = threading.Lock()
        self._entries = []
        self._count = 0

    def add(self, entry):
        with self._lock:
            self._count += 1
            entry["n"] = self._count
            self._entries.append(entry)
            return self._count

    def update(self, entry, fields):
        """Adds what a route learnt about a request. Entries change only here, under the lock,
        so that a listing never meets one half-written."""
        with self._lock:
            entry.update(fields)

    def listing(self):
        with self._lock:
            return json.loads(json.dumps(self._entries, default=str))

    def clear(self):
        """Forgets every request; the next one is the first again (for "nth" faults)."""
        with self._lock:
            self._entries = []
            self._count = 0


class Service:
    """State shared by every listener: token, request log, faults, data and routes."""

    def __init__(self, args):
        self.args = args
        self.token = secrets.token_hex(16)
        self.log = RequestLog()
        self.faults = faults.FaultBook()
        self.stopping = threading.Event()
        self.routes = []  # (prefix, exact, handler(ctx) -> (Response, fault))
        self.client_state = {}
        self._add_routes()

    def _add_routes(self):
        self.routes.append(("/fetch/", False,
                            lambda ctx: fetch_paths.handle(ctx, ctx.path[len("/fetch/"):])))
        service_routes.install(self)

    def route(self, ctx):
        for prefix, exact, handler in self.routes:
            if (exact and ctx.path == prefix) or (not exact and ctx.path.startswith(prefix)):
                return handler(ctx)
        return error(404, f"nothing at {ctx.path}"), None

    def control(self, ctx):
        supplied = ctx.headers.get(TOKEN_HEADER, "")
        if not hmac.compare_digest(supplied.encode(), self.token.encode()):
            return error(403, f"control calls need the {TOKEN_HEADER} header")
        name = ctx.path[len("/_control/"):]
        try:
            if name == "requests" and ctx.method == "GET":
                return _json(self.log.listing())
            if name == "requests" and ctx.method == "DELETE":
                self.log.clear()
                return _json({"cleared": True})
            if name == "faults" and ctx.method == "GET":
                return _json(self.faults.listing())
            if name == "faults" and ctx.method in ("POST", "PUT"):
                script = _parse_json(ctx.body)
                rules = script.get("faults") if isinstance(script, dict) else script
                if not isinstance(rules, list):
                    return error(400, 'a fault script is a list of rules or {"faults": [...]}')
                self.faults.replace(rules, append=isinstance(script, dict) and
                                    bool(script.get("append")))
                return _json(self.faults.listing())
            if name == "faults" and ctx.method == "DELETE":
                self.faults.clear()
                return _json([])
            if name == "client_state" and ctx.method in ("POST", "PUT"):
                state = _parse_json(ctx.body)
                if not isinstance(state, dict):
                    return error(400, "client state is a JSON object")
                self.client_state = state
                return _json(state)
            if name == "client_state" and ctx.method == "GET":
                return _json(self.client_state)
            if name == "reset" and ctx.method == "POST":
                self.log.clear()
                self.faults.clear()
                self.client_state = {}
                return _json({"reset": True})
            if name == "shutdown" and ctx.method == "POST":
                # A moment for this answer to leave before the process ends.
                threading.Timer(0.2, self.stop).start()
                return _json({"stopping": True})
        except faults.FaultError as e:
            return error(400, str(e))
        except ValueError as e:
            return error(400, f"malformed JSON: {e}")
        return error(404, f"no control call {ctx.method} /_control/{name}")

    def stop(self):
        self.stopping.set()


def _json(value, status=200):
    return Response(status, json.dumps(value, indent=1), "application/json")


# Control bodies are flat scripts and small objects; deeper nesting is refused before parsing,
# since the parser's recursion would otherwise end the connection without an answer.
MAX_JSON_DEPTH = 32


def _json_depth(text):
    depth = deepest = 0
    in_string = escaped = False
    for c in text:
        if in_string:
            if escaped:
                escaped = False
            elif c == "\\":
                escaped = True
            elif c == '"':
                in_string = False
        elif c == '"':
            in_string = True
        elif c in "[{":
            depth += 1
            deepest = max(deepest, depth)
        elif c in "]}":
            depth -= 1
    return deepest


def _parse_json(body):
    text = body.decode("utf-8")
    if _json_depth(text) > MAX_JSON_DEPTH:
        raise ValueError(f"nested deeper than {MAX_JSON_DEPTH} levels")
    return json.loads(text)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "mapserver/1"
    timeout = CONNECTION_IDLE_SECONDS

    def log_message(self, format, *args):
        if self.server.service.args.verbose:
            sys.stderr.write("mapserver: %s %s\n" % (self.address_string(), format % args))

    def handle_one_request(self):
        try:
            super().handle_one_request()
        except httpio.ConnectionEnded:
            self.close_connection = True
        except (ConnectionError, ssl.SSLError, socket.timeout, TimeoutError):
            self.close_connection = True

    def finish(self):
        try:
            super().finish()
        except OSError:
            pass

    def _read_body(self, fault):
        """The request body; refuses more than MAX_BODY_BYTES and malformed framing."""
        encoding = (self.headers.get("Transfer-Encoding") or "").lower()
        slow_bytes = fault.get("slow_read_bytes") if fault else None
        slow_ms = fault.get("slow_read_ms", 0) if fault else 0
        if encoding and encoding != "identity":
            if encoding != "chunked":
                raise BodyError(501, f"unsupported Transfer-Encoding {encoding}")
            return self._read_chunked(slow_bytes, slow_ms)
        length_text = self.headers.get("Content-Length")
        if length_text is None:
            return b""
        if not length_text.strip().isdigit():
            raise BodyError(400, f"malformed Content-Length {length_text!r}")
        length = int(length_text)
        if length > MAX_BODY_BYTES:
            raise BodyError(413, f"body of {length} bytes is over the {MAX_BODY_BYTES} limit")
        return self._read_exact(length, slow_bytes, slow_ms)

    def _read_exact(self, length, slow_bytes=None, slow_ms=0):
        parts = []
        left = length
        while left > 0:
            want = min(left, slow_bytes or 1 << 16)
            part = self.rfile.read(want)
            if not part:
                raise BodyError(400, f"body ended {left} bytes early")
            parts.append(part)
            left -= len(part)
            if slow_bytes and slow_ms and left > 0:
                time.sleep(slow_ms / 1000.0)
        return b"".join(parts)

    def _read_chunked(self, slow_bytes, slow_ms):
        parts = []
        total = 0
        while True:
            line = self.rfile.readline(1024)
            if not line.endswith(b"\n"):
                raise BodyError(400, "malformed chunk size line")
            size_text = line.split(b";", 1)[0].strip()
            try:
                size = int(size_text, 16)
            except ValueError:
                raise BodyError(400, f"malformed chunk size {size_text!r}")
            if size < 0:
                raise BodyError(400, "negative chunk size")
            if size == 0:
                break
            total += size
            if total > MAX_BODY_BYTES:
                raise BodyError(413, f"chunked body over the {MAX_BODY_BYTES} limit")
            parts.append(self._read_exact(size, slow_bytes, slow_ms))
            if self.rfile.readline(3) not in (b"\r\n", b"\n"):
                raise BodyError(400, "chunk not followed by CRLF")
        while True:  # trailers
            line = self.rfile.readline(8192)
            if line in (b"\r\n", b"\n", b""):
                break
        return b"".join(parts)

    def _dispatch(self):
        service = self.server.service
        method = self.command
        path_only = urllib.parse.urlsplit(self.path).path
        is_control = path_only.startswith("/_control/")
        record = None
        fault = None
        if not is_control:
            record = {
                "time": time.time(),
                "method": method,
                "path": urllib.parse.unquote(path_only),
                "query": urllib.parse.urlsplit(self.path).query,
                "scheme": self.server.scheme,
                "headers": [[k, v] for k, v in self.headers.items()],
            }
            nth = service.log.add(record)
            fault = service.faults.take(method, record["path"], nth)
        try:
            body = self._read_body(fault)
        except BodyError as e:
            self.close_connection = True
            if record is not None:
                service.log.update(record, {"status": e.status, "error": e.reason})
            httpio.write_response(self, error(e.status, e.reason), None)
            return
        ctx = Context(service, self, method, self.path, body)
        if is_control:
            httpio.write_response(self, service.control(ctx), None, method == "HEAD")
            return
        ctx.nth = nth
        ctx.fault = fault
        try:
            response, route_fault = service.route(ctx)
        except Exception as e:  # a route must never take the service down
            response, route_fault = error(500, f"{type(e).__name__}: {e}"), None
            if service.args.verbose:
                import traceback
                traceback.print_exc()
        merged = dict(route_fault or {})
        merged.update(fault or {})
        merged.update(getattr(ctx, "late_fault", None) or {})
        seeded = faults.seeded_delay_ms(self.path, body)
        if seeded is not None:
            merged["delay_ms"] = merged.get("delay_ms", 0) + seeded
        response = httpio.apply_fault_to_response(response, merged)
        # When the reply was ready: with "time" (its arrival) a host's timeline sees how long
        # each request was in flight here.
        ctx.notes.update(body_size=len(body), status=response.status, answered=time.time())
        service.log.update(record, ctx.notes)
        httpio.write_response(self, response, merged, method == "HEAD")

    do_GET = do_POST = do_PUT = do_DELETE = do_HEAD = do_PATCH = do_OPTIONS = _dispatch


class Listener(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 64

    def __init__(self, service, port, tls_context):
        self.service = service
        super().__init__((LOOPBACK, port), Handler)
        self.scheme = "https" if tls_context else "http"
        if tls_context:
            # The handshake runs on the first read, in the connection's own thread, so a
            # client that never completes it cannot hold up the accepting thread.
            self.socket = tls_context.wrap_socket(self.socket, server_side=True,
                                                  do_handshake_on_connect=False)
        self.base_url = f"{self.scheme}://{LOOPBACK}:{self.server_address[1]}"

    def handle_error(self, request, client_address):
        if self.service.args.verbose:
            super().handle_error(request, client_address)


def _parse_args(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--host", default=LOOPBACK,
                        help="address to listen on; only 127.0.0.1 is accepted")
    parser.add_argument("--port", type=int, default=0, help="port; 0 picks a free one")
    parser.add_argument("--http-port", type=int, default=0,
                        help="port of the plain-HTTP listener beside a TLS one; 0 picks one")
    parser.add_argument("--tls-cert", help="certificate (PEM) for HTTPS")
    parser.add_argument("--tls-key", help="private key (PEM) of the certificate")
    parser.add_argument("--max-lifetime", type=float, default=0,
                        help="seconds after which the service exits (0: no limit)")
    parser.add_argument("--data-dir", default=os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "..", "data"),
        help="the repository's data folder")
    parser.add_argument("--ir", help="schema IR (JSON) written by tools/schemac --dump-ir")
    parser.add_argument("--tile-key", default="", help="tile key, 32 hexadecimal digits")
    parser.add_argument("--tile-key-constant", default="",
                        help="the kit's 16-byte constant the stored key is XORed with (hex)")
    parser.add_argument("--paint-signature-multiplier", type=int, default=None)
    parser.add_argument("--paint-signature-modulus", type=int, default=None)
    parser.add_argument("--paint-signature-seed", type=int, default=None)
    parser.add_argument("--panorama-sample",
                        help="the generated panorama sample's folder (tiles and legacy maps)")
    parser.add_argument("--label-fixture", choices=["bad"], default=None,
                        help="add bad label data (unknown style ids, an empty name, a point "
                             "outside its tile, a dense tile of 5,000 labels) to the tile of "
                             "each zoom that holds Lisbon")
    parser.add_argument("--verbose", action="store_true", help="log every request to stderr")
    args = parser.parse_args(argv)
    if args.host != LOOPBACK:
        parser.exit(2, f"mapserver: refusing to listen on {args.host}: only {LOOPBACK} is "
                       "allowed\n")
    if (args.tls_cert is None) != (args.tls_key is None):
        parser.exit(2, "mapserver: --tls-cert and --tls-key go together\n")
    for name in ("port", "http_port"):
        if not 0 <= getattr(args, name) <= 65535:
            parser.exit(2, f"mapserver: --{name.replace('_', '-')} out of range\n")
    return args


def _watch_stdin(service):
    """Stops the service when standard input reaches its end: the parent closed the pipe or
    went away."""
    try:
        while sys.stdin.buffer.read1(4096):
            pass
    except (OSError, ValueError):
        pass
    service.stop()


def main(argv=None):
    args = _parse_args(argv)
    service = Service(args)
    tls_context = None
    if args.tls_cert:
        tls_context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        tls_context.minimum_version = ssl.TLSVersion.TLSv1_2
        try:
            tls_context.load_cert_chain(args.tls_cert, args.tls_key)
        except (OSError, ssl.SSLError) as e:
            print(f"mapserver: cannot load the TLS certificate: {e}", file=sys.stderr)
            return 2
    try:
        primary = Listener(service, args.port, tls_context)
        listeners = [primary]
        plain = primary
        if tls_context:
            plain = Listener(service, args.http_port, None)
            listeners.append(plain)
    except OSError as e:
        print(f"mapserver: cannot listen: {e}", file=sys.stderr)
        return 2
    service.base_url = primary.base_url
    service.http_url = plain.base_url
    for listener in listeners:
        threading.Thread(target=listener.serve_forever, kwargs={"poll_interval": 0.2},
                         daemon=True).start()
    line = f"mapserver url={primary.base_url} http={plain.base_url} token={service.token}"
    print(line, flush=True)
    threading.Thread(target=_watch_stdin, args=(service,), daemon=True).start()
    service.stopping.wait(args.max_lifetime if args.max_lifetime > 0 else None)
    sys.stdout.flush()
    sys.stderr.flush()
    # Ends at once: connection threads may sit in a scripted stall, and the listening sockets
    # close with the process.
    os._exit(0)


if __name__ == "__main__":
    sys.exit(main())
