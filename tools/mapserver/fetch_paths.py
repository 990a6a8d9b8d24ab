"""The paths that tests of the HTTP fetcher call: status codes, redirects, cookies, Basic
authentication, slow and broken bodies, compressed bodies and an echo of the request.

Each handler takes the request context and returns (Response, fault); the fault, when not None,
shapes how the answer is written (see httpio.write_response), so "a byte every N ms" or "a reset"
go through the same writer as scripted faults.
"""

import base64
import gzip
import hmac
import json
import struct
import threading
import urllib.parse
import zlib

import faults
from httpio import Response, error, retry_after_value

# Redirect chains longer than a client's limit must be possible; longer than this is a mistake.
MAX_REDIRECTS = 64
MAX_GENERATED_BYTES = 16 << 20
_LOOPBACK_HOSTS = ("127.0.0.1", "localhost")


def _int_arg(ctx, name, default, low, high):
    raw = ctx.arg(name)
    if raw is None:
        return default
    try:
        value = int(raw)
    except ValueError:
        raise BadRequest(f"{name} must be an integer")
    if not low <= value <= high:
        raise BadRequest(f"{name} must lie in [{low}, {high}]")
    return value


class BadRequest(Exception):
    pass


def _pattern_bytes(size):
    unit = b"0123456789abcdefghijklmnopqrstuvwxyz\n"
    return (unit * (size // len(unit) + 1))[:size]


def echo(ctx):
    body = ctx.body
    try:
        text = body.decode("utf-8")
        encoded = {"body": text}
    except UnicodeDecodeError:
        encoded = {"body_base64": base64.b64encode(body).decode()}
    answer = {
        "method": ctx.method,
        "path": ctx.path,
        "query": ctx.query_text,
        "scheme": ctx.scheme,
        "headers": [[k, v] for k, v in ctx.headers.items()],
        "body_size": len(body),
    }
    answer.update(encoded)
    return Response(200, json.dumps(answer, indent=1), "application/json"), None


def status(ctx):
    """/fetch/status/<code>?body=..&content_type=..&retry_after=<seconds or date:<n>>."""
    try:
        code = int(ctx.rest)
    except ValueError:
        raise BadRequest("the path is /fetch/status/<code>")
    if not 100 <= code <= 599:
        raise BadRequest("status code out of range")
    response = Response(code, ctx.arg("body") or "", ctx.arg("content_type") or "text/plain")
    retry = ctx.arg("retry_after")
    if retry is not None:
        retry_delay = int(retry) if retry.isdigit() else retry
        try:
            faults.validate_rule({"retry_after": retry_delay})
        except faults.FaultError as e:
            raise BadRequest(str(e))
        response.headers.append(("Retry-After", retry_after_value(retry_delay)))
    return response, None


def _redirect_status(ctx):
    code = _int_arg(ctx, "code", 302, 300, 399)
    return code


def redirect(ctx):
    """/fetch/redirect/<n>: n redirects (n >= 1), each to /fetch/redirect/<n-1>, the last to
    `final` (default /fetch/echo) on this listener."""
    try:
        left = int(ctx.rest)
    except ValueError:
        raise BadRequest("the path is /fetch/redirect/<count>")
    if not 1 <= left <= MAX_REDIRECTS:
        raise BadRequest(f"1 to {MAX_REDIRECTS} redirects")
    final = ctx.arg("final") or "/fetch/echo"
    if not final.startswith("/") or final.startswith("//"):
        raise BadRequest("final is a path on this service")
    # This answer is one of the n redirects: the last one points at `final`.
    if left == 1:
        target = ctx.base_url + final
    else:
        query = urllib.parse.urlencode({k: v for k, v in ctx.query_pairs})
        target = f"{ctx.base_url}/fetch/redirect/{left - 1}" + (f"?{query}" if query else "")
    code = _redirect_status(ctx)
    return Response(code, f"redirect to {target}\n", "text/plain",
                    [("Location", target)]), None


def redirect_to(ctx):
    """/fetch/redirect-to?url=<absolute URL>: one redirect, for cross-scheme and cross-origin
    cases. Only this machine's loopback names are allowed as targets."""
    url = ctx.arg("url")
    if not url:
        raise BadRequest("url is required")
    parts = urllib.parse.urlsplit(url)
    if parts.scheme not in ("http", "https") or parts.hostname not in _LOOPBACK_HOSTS:
        raise BadRequest("url must be http or https on 127.0.0.1 or localhost")
    return Response(_redirect_status(ctx), f"redirect to {url}\n", "text/plain",
                    [("Location", url)]), None


def cookies_set(ctx):
    """/fetch/cookies/set?c=<Set-Cookie value>&c=...: answers with those Set-Cookie headers,
    verbatim, and the cookies the request carried."""
    values = [v for k, v in ctx.query_pairs if k == "c"]
    if not values:
        raise BadRequest("give at least one c=<Set-Cookie value>")
    for value in values:
        if "\r" in value or "\n" in value:
            raise BadRequest("a cookie is one line")
    body = json.dumps({"cookie": ctx.headers.get("Cookie", "")})
    return Response(200, body, "application/json",
                    [("Set-Cookie", v) for v in values]), None


def cookies(ctx):
    return Response(200, json.dumps({"cookie": ctx.headers.get("Cookie", "")}),
                    "application/json"), None


def _basic_matches(header_value, user, password):
    if not header_value or not header_value.startswith("Basic "):
        return False
    expected = base64.b64encode(f"{user}:{password}".encode()).decode()
    return hmac.compare_digest(header_value[6:].strip().encode(), expected.encode())


def _auth(ctx, proxy):
    parts = ctx.rest.split("/")
    if len(parts) != 2 or not all(parts):
        raise BadRequest("the path is /fetch/basic-auth/<user>/<password>")
    user, password = (urllib.parse.unquote(p) for p in parts)
    request_header = "Proxy-Authorization" if proxy else "Authorization"
    if _basic_matches(ctx.headers.get(request_header), user, password):
        return Response(200, json.dumps({"authenticated": True, "user": user}),
                        "application/json"), None
    challenge = "Proxy-Authenticate" if proxy else "WWW-Authenticate"
    return Response(407 if proxy else 401, "authentication required\n", "text/plain",
                    [(challenge, 'Basic realm="mapserver"')]), None


def basic_auth(ctx):
    return _auth(ctx, proxy=False)


def proxy_auth(ctx):
    return _auth(ctx, proxy=True)


def slow(ctx):
    """/fetch/slow?size=N&interval_ms=M&chunk=K: N bytes, K (1 by default) every M
    milliseconds."""
    size = _int_arg(ctx, "size", 10, 1, 1 << 20)
    interval = _int_arg(ctx, "interval_ms", 100, 0, faults.MAX_DELAY_MS)
    chunk = _int_arg(ctx, "chunk", 1, 1, 1 << 20)
    return Response(200, _pattern_bytes(size), "text/plain"), {
        "chunk_size": chunk, "chunk_delay_ms": interval}


def stall(ctx):
    """/fetch/stall?seconds=S&at=headers|body: nothing for S seconds (at most 120), then the
    answer."""
    try:
        seconds = float(ctx.arg("seconds") or "1")
    except ValueError:
        raise BadRequest("seconds must be a number")
    fault = {"stall_s": seconds, "stall_at": ctx.arg("at") or "headers"}
    try:
        faults.validate_rule(fault)
    except faults.FaultError as e:
        raise BadRequest(str(e))
    return Response(200, "stalled\n", "text/plain"), fault


def reset(ctx):
    """/fetch/reset[?after=N]: a connection reset, at once or after N body bytes."""
    after = _int_arg(ctx, "after", None, 0, MAX_GENERATED_BYTES)
    if after is None:
        return Response(200), {"reset": True}
    return Response(200, _pattern_bytes(after + 1024), "text/plain"), {"reset_after": after}


def truncate(ctx):
    """/fetch/truncate?size=N&after=K: announces N bytes, sends K, closes."""
    size = _int_arg(ctx, "size", 1024, 1, MAX_GENERATED_BYTES)
    after = _int_arg(ctx, "after", size // 2, 0, size - 1)
    return Response(200, _pattern_bytes(size), "text/plain"), {"truncate_after": after}


def generated_bytes(ctx):
    size = _int_arg(ctx, "size", 1024, 0, MAX_GENERATED_BYTES)
    return Response(200, _pattern_bytes(size), "application/octet-stream"), None


def compressed(ctx, encoding):
    size = _int_arg(ctx, "size", 4096, 0, MAX_GENERATED_BYTES)
    plain = _pattern_bytes(size)
    body = gzip.compress(plain) if encoding == "gzip" else zlib.compress(plain)
    return Response(200, body, "text/plain", [("Content-Encoding", encoding)]), None


# A gzip bomb inflates to at most this; its compressed form is about a thousandth of it.
MAX_BOMB_BYTES = 1 << 30
_bombs = {}
_bombs_lock = threading.Lock()


def _zeros_gzip(size):
    """N zero bytes in gzip form, made without coding each of them: after a full flush the
    coder starts afresh, so every whole mebibyte of zeros codes to the same bytes."""
    zeros = bytes(1 << 20)
    whole, rest = divmod(size, len(zeros))
    coder = zlib.compressobj(9, zlib.DEFLATED, -zlib.MAX_WBITS)
    piece = coder.compress(zeros) + coder.flush(zlib.Z_FULL_FLUSH)
    crc = 0
    for _ in range(whole):
        crc = zlib.crc32(zeros, crc)
    crc = zlib.crc32(bytes(rest), crc)
    return b"".join([b"\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\xff", piece * whole,
                     coder.compress(bytes(rest)), coder.flush(),
                     struct.pack("<II", crc, size & 0xFFFFFFFF)])


def gzip_bomb(ctx):
    """/fetch/gzip-bomb?size=N: N zero bytes, gzip-coded; kept, so that a second fetch costs
    nothing and the service holds only the small compressed form."""
    size = _int_arg(ctx, "size", 1 << 20, 0, MAX_BOMB_BYTES)
    with _bombs_lock:
        body = _bombs.get(size)
        if body is None:
            body = _bombs[size] = _zeros_gzip(size)
    return Response(200, body, "application/octet-stream", [("Content-Encoding", "gzip")]), None


ROUTES = {
    "echo": echo,
    "status": status,
    "redirect": redirect,
    "redirect-to": redirect_to,
    "cookies/set": cookies_set,
    "cookies": cookies,
    "basic-auth": basic_auth,
    "proxy-auth": proxy_auth,
    "slow": slow,
    "stall": stall,
    "reset": reset,
    "truncate": truncate,
    "bytes": generated_bytes,
    "gzip": lambda ctx: compressed(ctx, "gzip"),
    "gzip-bomb": gzip_bomb,
    "deflate": lambda ctx: compressed(ctx, "deflate"),
}


def handle(ctx, subpath):
    """Dispatches /fetch/<name>[/<rest>]; the longest name that matches wins."""
    for name in sorted(ROUTES, key=len, reverse=True):
        if subpath == name or subpath.startswith(name + "/"):
            ctx.rest = subpath[len(name) + 1:]
            try:
                return ROUTES[name](ctx)
            except BadRequest as e:
                return error(400, str(e)), None
    return error(404, f"no fetcher test path /fetch/{subpath}"), None
