#!/usr/bin/env python3
"""How much a map view holds, for the city-map benchmark's goals: the features of the local
map-data service's tiles that a square view at a whole zoom touches, counted as the kit takes
them apart (an area's rings, a line op's pieces, a building, a label), as the service builds
those tiles (tools/mapserver/tiles.py) from data/.

Prints the count on standard output.

usage: features_in_view.py --data <data dir> --ir <schema IR> --latitude <deg>
                           --longitude <deg> --zoom <z> --size <points>
"""
import argparse
import math
import os
import sys
import types

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "mapserver"))
import mapdata  # noqa: E402  (the service's own tiles)


def tiles_in_view(latitude, longitude, zoom, size):
    """(z, x, y) of the tiles of the view's zoom that a square of `size` points touches."""
    n = 1 << zoom
    fx = (longitude + 180) / 360 * n
    s = math.sin(math.radians(latitude))
    fy = (0.5 - math.log((1 + s) / (1 - s)) / (4 * math.pi)) * n
    half = size / 2 / 256
    return [(zoom, x % n, y)
            for x in range(math.floor(fx - half), math.floor(fx + half - 1e-9) + 1)
            for y in range(math.floor(fy - half), math.floor(fy + half - 1e-9) + 1)]


def features(tile):
    """The features the kit makes of one tile message."""
    count = 0
    for op in tile.get("areaGroup", {}).get("areaOpArray", []):
        count += 1 + len(op.get("polygon", {}).get("loopBreakArray", []))
    for op in tile.get("lineGroup", {}).get("lineOpArray", []):
        count += 1 + len(op.get("vertexBreakArray", []))
    for op in tile.get("volumeGroup", {}).get("volumeOpArray", []):
        count += len(op.get("extrudedAreaArray", []))
    count += len(tile.get("labelGroup", {}).get("labelOpArray", []))
    return count


def main():
    parser = argparse.ArgumentParser()
    for flag in ("--data", "--ir"):
        parser.add_argument(flag, required=True)
    for flag in ("--latitude", "--longitude", "--size"):
        parser.add_argument(flag, type=float, required=True)
    parser.add_argument("--zoom", type=int, required=True)
    args = parser.parse_args()
    service = types.SimpleNamespace(ir=args.ir, data_dir=args.data, tile_key="",
                                    tile_key_constant="", label_fixture=None,
                                    panorama_sample=None)
    data = mapdata.MapData(service, "http://127.0.0.1")
    total = sum(features(data.tiles.vector_tile(*tile))
                for tile in tiles_in_view(args.latitude, args.longitude, args.zoom, args.size)
                if data.tiles.has_tile(*tile))
    print(total)
    return 0


if __name__ == "__main__":
    sys.exit(main())
