"""Writes the raster tile fixtures of the tile overlay tests: a host tile layer's PNG with
alpha (four quadrants: opaque red, opaque green, blue at half opacity, clear) and the raster
tile (3, 1, 2) exactly as the local map-data service serves it."""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools", "mapserver"))

import png  # noqa: E402
import tiles  # noqa: E402


def host_layer_tile(size=256):
    half = size // 2
    quadrants = [[(220, 40, 40, 255), (40, 200, 60, 255)], [(40, 60, 220, 128), (0, 0, 0, 0)]]
    rows = []
    for y in range(size):
        row = bytearray()
        for x in range(size):
            row += bytes(quadrants[y // half][x // half])
        rows.append(row)
    return png.encode(size, size, rows, alpha=True)


def main():
    with open(os.path.join(HERE, "host_tile_layer.png"), "wb") as out:
        out.write(host_layer_tile())
    data, _ = tiles.raster_tile(3, 1, 2)
    with open(os.path.join(HERE, "service_raster_3_1_2.png"), "wb") as out:
        out.write(data)


if __name__ == "__main__":
    main()
