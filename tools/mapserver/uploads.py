"""The resumable upload protocol ("X-Orbn-Upload-*" headers): POST /upload starts an upload and
names its URL; PUT to that URL carries chunks ("upload", "upload, finalize", "finalize"), asks
how much arrived ("query") or cancels ("cancel"). A start URL may ask for a chunk granularity
with ?granularity=<bytes>."""

import hashlib
import json
import secrets
import threading

from httpio import Response, error

MAX_UPLOAD_BYTES = 64 << 20
MAX_SESSIONS = 64


class Upload:

    def __init__(self, declared_length, content_type):
        self.data = bytearray()
        self.declared_length = declared_length
        self.content_type = content_type
        self.status = "active"


class Uploads:

    def __init__(self):
        self._lock = threading.Lock()
        self._sessions = {}

    def handle(self, ctx):
        headers = ctx.headers
        if headers.get("X-Orbn-Upload-Protocol") != "resumable":
            return error(400, "X-Orbn-Upload-Protocol must be resumable")
        command = (headers.get("X-Orbn-Upload-Command") or "").strip()
        if ctx.path == "/upload":
            if ctx.method != "POST" or command != "start":
                return error(400, 'an upload starts with POST /upload and the command "start"')
            return self._start(ctx)
        upload_id = ctx.path[len("/upload/"):]
        with self._lock:
            upload = self._sessions.get(upload_id)
            if upload is None:
                return error(404, f"no upload {upload_id}")
            response = self._command(ctx, upload, command)
            ctx.notes["upload"] = {"id": upload_id, "command": command,
                                    "received": len(upload.data), "status": upload.status}
            return response

    def _start(self, ctx):
        try:
            declared = int(ctx.headers.get("X-Orbn-Upload-Content-Length", "-1"))
            granularity = int(ctx.arg("granularity") or "0")
        except ValueError:
            return error(400, "the upload length and granularity are integers")
        if granularity < 0:
            return error(400, "the granularity is a byte count, not negative")
        if declared > MAX_UPLOAD_BYTES:
            return error(413, f"uploads are limited to {MAX_UPLOAD_BYTES} bytes")
        upload_id = secrets.token_hex(8)
        with self._lock:
            if len(self._sessions) >= MAX_SESSIONS:
                self._sessions.pop(next(iter(self._sessions)))
            self._sessions[upload_id] = Upload(
                declared, ctx.headers.get("X-Orbn-Upload-Content-Type", ""))
        ctx.notes["upload"] = {"id": upload_id, "command": "start", "declared": declared}
        headers = [("X-Orbn-Upload-Status", "active"),
                   ("X-Orbn-Upload-URL", f"{ctx.base_url}/upload/{upload_id}")]
        if granularity:
            headers.append(("X-Orbn-Upload-Chunk-Granularity", str(granularity)))
        return Response(200, b"", None, headers)

    def _command(self, ctx, upload, command):
        if ctx.method != "PUT":
            return error(405, "upload chunks, queries and cancels are PUT")
        if upload.status != "active" and command != "query":
            return self._status(upload)
        if command == "cancel":
            upload.status = "cancelled"
            return self._status(upload)
        if command == "query":
            return self._status(upload)
        parts = {p.strip() for p in command.split(",")}
        if not parts <= {"upload", "finalize"} or not parts:
            return error(400, f"unknown upload command {command!r}")
        if "upload" in parts:
            try:
                offset = int(ctx.headers.get("X-Orbn-Upload-Offset", ""))
            except ValueError:
                return error(400, "an upload chunk needs X-Orbn-Upload-Offset")
            if not 0 <= offset <= len(upload.data):
                return error(400, f"offset {offset} lies beyond the {len(upload.data)} bytes "
                                  "received")
            if offset + len(ctx.body) > MAX_UPLOAD_BYTES:
                return error(413, f"uploads are limited to {MAX_UPLOAD_BYTES} bytes")
            # A chunk sent again after a failure replaces what followed its offset.
            del upload.data[offset:]
            upload.data += ctx.body
        if "finalize" in parts:
            upload.status = "final"
            summary = json.dumps({"size": len(upload.data),
                                  "sha256": hashlib.sha256(upload.data).hexdigest()})
            return Response(200, summary, "application/json", self._headers(upload))
        return self._status(upload)

    @staticmethod
    def _headers(upload):
        return [("X-Orbn-Upload-Status", upload.status),
                ("X-Orbn-Upload-Size-Received", str(len(upload.data)))]

    def _status(self, upload):
        return Response(200, b"", None, self._headers(upload))
