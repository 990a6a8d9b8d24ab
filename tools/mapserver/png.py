"""A minimal PNG writer (8-bit RGB and RGBA, no interlacing) for raster tiles and icons."""

import struct
import zlib


def _chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def encode(width, height, rows, alpha=False):
    """A PNG of `height` rows, each `width` pixels of 3 (or 4, with alpha) bytes."""
    if width <= 0 or height <= 0 or len(rows) != height:
        raise ValueError("a PNG needs a positive size and one row per line")
    raw = b"".join(b"\x00" + bytes(row) for row in rows)
    header = struct.pack(">IIBBBBB", width, height, 8, 6 if alpha else 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + _chunk(b"IHDR", header) +
            _chunk(b"IDAT", zlib.compress(raw, 9)) + _chunk(b"IEND", b""))


def solid(width, height, colour):
    row = bytes(colour) * width
    return encode(width, height, [row] * height)


def disc(size, colour, centre_colour=None, centre_radius=0):
    """A filled circle on a transparent square, for icons; with `centre_colour`, a dot of that
    colour and radius in its middle."""
    rows = []
    centre = (size - 1) / 2
    radius_sq = (size / 2 - 1) ** 2
    for y in range(size):
        row = bytearray()
        for x in range(size):
            distance_sq = (x - centre) ** 2 + (y - centre) ** 2
            if centre_colour is not None and distance_sq <= centre_radius ** 2:
                row += bytes(centre_colour) + b"\xff"
            elif distance_sq <= radius_sq:
                row += bytes(colour) + b"\xff"
            else:
                row += bytes(4)
        rows.append(row)
    return encode(size, size, rows, alpha=True)
