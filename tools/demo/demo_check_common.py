"""Constants of the demo's pictures, the list of failed checks, and PNG and colour helpers,
shared by the demo's end-to-end checks (check_demo.py)."""

import struct
import zlib


SIDE = 512
# What the map shows where no tile has drawn: a picture of it means the base map is missing.
MAP_BACKGROUND = (0xF8, 0xF9, 0xFA)
# The compass needle's north half and the logo's first ring.
COMPASS_NEEDLE = (219, 68, 55)
LOGO_RING = (66, 133, 244)
# The service's place icons (tools/mapserver/mapdata.py): discs 12 or 16 pixels across in a
# colour used nowhere else, about 80 to 150 pixels of it; a third of it must show in each
# place's frame.
CITY_ICON = (230, 145, 20)
CITY_ICON_MIN_PIXELS = 50
# The kit's map dots (tools/gen_kit_images.py): a disc 27 pixels across drawn at a quarter of
# its size, about 36 pixels of it, in a red the map uses nowhere else. The demo prints each
# dot's point; its frame is a box this far around it. Screen readers read a dot by the name of
# its image.
MAP_DOT = (220, 60, 50)
MAP_DOT_MIN_PIXELS = 16
MAP_DOT_REACH = 8
MAP_DOTS = {"dot_clear": "measle_dot"}
# The demo's required dot, on the city's icon: of the lowest rank and not to overlap, it gives
# way to the city's label and is neither listed nor drawn.
HIDDEN_DOTS = {"dot_on_place": "measle_blank"}
# DASH requests of start-up and of the map tiles.
CLIENT_PARAMETERS, CLIENT_PROPERTIES, MAP_TILES = 75, 62, 108
# The sample panoramas' drawing (tools/gen_panorama_sample.py): the sky runs from the top colour
# to the horizon colour above a band with one hue per 30 degrees of compass bearing.
PANORAMA_ID = "kvtSampleStreet-Pano01"
PANORAMA_SKY = ((40, 90, 180), (170, 200, 235))
# Neighbours further apart than this in a channel mark an edge of the panorama's drawing.
PANORAMA_EDGE = 8
# The demo's own deadline per back end, and the slack its start and end may take.
DEADLINE_S = 60
SLACK_S = 40

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
    return ok


# ----- PNG

def decode_png(path):
    """(width, height, rows of RGBA tuples) of an 8-bit RGBA or RGB PNG, not interlaced."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(f"{path} is not a PNG")
    pos, idat, header = 8, b"", None
    while pos + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace:
        raise ValueError(f"{path}: depth {depth}, colour type {colour}, interlace {interlace}")
    channels = 4 if colour == 6 else 3
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = previous[i]
            c = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        rows.append([tuple(line[x * channels:(x + 1) * channels]) + ((255,) if channels == 3 else ())
                     for x in range(width)])
        previous = line
    return width, height, colour, rows


def rgb(text):
    """(r, g, b) of "#RRGGBB" or "#AARRGGBB"."""
    value = text.lstrip("#")
    return tuple(int(value[i:i + 2], 16) for i in range(len(value) - 6, len(value), 2))


def alpha(text):
    value = text.lstrip("#")
    return int(value[:2], 16) / 255 if len(value) == 8 else 1.0


def near(pixel, colour, tolerance):
    return all(abs(p - c) <= tolerance for p, c in zip(pixel[:3], colour))


def over(top, a, bottom):
    return tuple(round(t * a + b * (1 - a)) for t, b in zip(top, bottom))
