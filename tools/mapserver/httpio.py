"""Writing answers on the socket, with the scripted faults applied.

The service owns its sockets so that a test can see exactly one fault at a time: a body or a head
written a byte at a time, a reply cut short, a connection reset (SO_LINGER 0, so the peer reads
ECONNRESET), a stall of bounded length.
"""

import email.utils
import socket
import struct
import time
import zlib

# Compressed input may inflate to no more than a body may carry.
MAX_INFLATED_BYTES = 64 << 20


class Response:
    """One answer: status, headers (a list of pairs, so a name may repeat) and body bytes."""

    def __init__(self, status=200, body=b"", content_type=None, headers=None):
        self.status = status
        self.body = body if isinstance(body, bytes) else body.encode()
        self.headers = list(headers or [])
        if content_type is not None:
            self.headers.append(("Content-Type", content_type))

    def header(self, name):
        for key, value in self.headers:
            if key.lower() == name.lower():
                return value
        return None

    def set_header(self, name, value):
        self.headers = [(k, v) for k, v in self.headers if k.lower() != name.lower()]
        self.headers.append((name, value))


def inflate(data):
    """zlib- or gzip-compressed bytes, inflated; ValueError with the reason when they are not
    a whole stream or inflate past MAX_INFLATED_BYTES."""
    inflater = zlib.decompressobj(47)  # either header
    try:
        plain = inflater.decompress(data, MAX_INFLATED_BYTES)
    except zlib.error as e:
        raise ValueError(f"does not inflate: {e}")
    if inflater.unconsumed_tail:
        raise ValueError(f"inflates to more than {MAX_INFLATED_BYTES} bytes")
    if not inflater.eof:
        raise ValueError("ends inside the compressed stream")
    return plain


def error(status, reason):
    """A plain-text error answer whose body says what was wrong."""
    return Response(status, reason.rstrip("\n") + "\n", "text/plain; charset=utf-8")


def retry_after_value(delay):
    """The Retry-After header for a script value: seconds, or "date:<n>" for an HTTP date n
    seconds from now."""
    if isinstance(delay, str) and delay.startswith("date:"):
        return email.utils.formatdate(time.time() + int(delay[5:]), usegmt=True)
    return str(int(delay))


def apply_fault_to_response(response, fault):
    """Replaces or edits the answer as the fault says (status, body, headers)."""
    if not fault:
        return response
    if "status" in fault:
        response = Response(fault["status"], fault.get("body", ""),
                            fault.get("content_type", "text/plain; charset=utf-8"))
    elif "body" in fault:
        response.body = fault["body"].encode()
    if "content_type" in fault and "status" not in fault:
        response.set_header("Content-Type", fault["content_type"])
    if "retry_after" in fault:
        response.set_header("Retry-After", retry_after_value(fault["retry_after"]))
    for name, value in fault.get("headers", {}).items():
        response.set_header(name, value)
    return response


def reset_connection(sock):
    """Closes the socket so that the peer sees a reset instead of an orderly end."""
    try:
        raw = sock
        raw.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    except OSError:
        pass
    try:
        sock.close()
    except OSError:
        pass


class ConnectionEnded(Exception):
    """The answer ended the connection on purpose (reset or truncation)."""


class _PacedWriter:
    """Writes through to `out` in pieces of `size` bytes, pausing `delay` seconds between
    them."""

    def __init__(self, out, size, delay):
        self.out = out
        self.size = size
        self.delay = delay

    def write(self, data):
        for offset in range(0, len(data), self.size):
            if offset and self.delay:
                time.sleep(self.delay)
            self.out.write(data[offset:offset + self.size])
            self.out.flush()
        return len(data)

    def flush(self):
        self.out.flush()


def write_response(handler, response, fault, head_only=False):
    """Writes `response` through the request handler, shaped by `fault`.

    Raises ConnectionEnded when the fault closed or reset the connection."""
    fault = fault or {}
    sock = handler.connection
    if fault.get("reset") and "reset_after" not in fault:
        reset_connection(sock)
        raise ConnectionEnded()
    if fault.get("delay_ms"):
        time.sleep(fault["delay_ms"] / 1000.0)
    stall_at = fault.get("stall_at", "headers")
    if "stall_s" in fault and stall_at == "headers":
        time.sleep(fault["stall_s"])

    body = b"" if head_only else response.body
    chunked = fault.get("chunked", False) and not head_only
    ends_early = "truncate_after" in fault or "reset_after" in fault
    handler.send_response(response.status)
    for name, value in response.headers:
        if name.lower() not in ("content-length", "transfer-encoding"):
            handler.send_header(name, value)
    if chunked:
        handler.send_header("Transfer-Encoding", "chunked")
    else:
        handler.send_header("Content-Length", str(len(response.body)))
    if ends_early:
        handler.send_header("Connection", "close")
        handler.close_connection = True
    if "head_chunk_size" in fault or "head_chunk_delay_ms" in fault:
        # The head goes out as end_headers writes it, so pacing that one write paces it all.
        out = handler.wfile
        handler.wfile = _PacedWriter(out, fault.get("head_chunk_size", 1),
                                     fault.get("head_chunk_delay_ms", 0) / 1000.0)
        try:
            handler.end_headers()
        finally:
            handler.wfile = out
    else:
        handler.end_headers()
    handler.wfile.flush()

    if "stall_s" in fault and stall_at == "body":
        time.sleep(fault["stall_s"])

    limit = len(body)
    if "truncate_after" in fault:
        limit = min(limit, fault["truncate_after"])
    if "reset_after" in fault:
        limit = min(limit, fault["reset_after"])
    piece = fault.get("chunk_size", max(limit, 1))
    delay = fault.get("chunk_delay_ms", 0) / 1000.0
    offset = 0
    while offset < limit:
        part = body[offset:min(offset + piece, limit)]
        if chunked:
            handler.wfile.write(b"%x\r\n%s\r\n" % (len(part), part))
        else:
            handler.wfile.write(part)
        offset += len(part)
        if delay and offset < limit:
            time.sleep(delay)
    if "reset_after" in fault:
        reset_connection(sock)
        raise ConnectionEnded()
    if "truncate_after" in fault and limit < len(body):
        try:
            sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        raise ConnectionEnded()
    if chunked:
        handler.wfile.write(b"0\r\n\r\n")
