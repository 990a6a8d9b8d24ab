#!/usr/bin/env python3
"""Fetches every vector tile of zooms 0 to --max-zoom of the sample map from the local map-data
service, as the kit's paint requests ask for them, and writes their decoded bytes (de-keyed and
inflated: what the kit parses as a ClientVectorTile) into one fixture file.

usage: fetch_tiles.py --args <build>/tools/mapserver/mapserver.args --out FILE
                      [--max-zoom 8 | --cities] [--jobs 3] [--batch 256]

With --cities it fetches instead the street tiles of the real cities of data/city-tiles/: every
tile at each city's data zoom and one zoom above it, where the service cuts the data's tiles.

The service is started --jobs times (each answers on one core) and stopped at the end. Building
tiles is the slow part: zooms 0-8 take a few minutes per job.

Fixture format (little-endian): the 8 bytes "KVTTILES", then one record per tile in order of
zoom, x, y: u32 zoom, u32 x, u32 y, u32 size, then `size` bytes.
"""

import argparse
import base64
import concurrent.futures
import contextlib
import json
import os
import struct
import subprocess
import sys
import urllib.error
import urllib.request
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import paint  # noqa: E402
import street_map  # noqa: E402
import tiles  # noqa: E402
import wire  # noqa: E402

MAGIC = b"KVTTILES"
# The benchmark refuses larger records too; the sample map's tiles stay far below.
MAX_TILE_BYTES = 64 << 20
STATUS_OK = 0


def option(service_args, name, default=None):
    if name in service_args:
        return service_args[service_args.index(name) + 1]
    return default


class Service:
    """One local map-data service on plain HTTP, stopped by closing its standard input."""

    def __init__(self, service_args):
        # Plain HTTP: the TLS options are the only ones dropped.
        plain = []
        skip = False
        for i, arg in enumerate(service_args):
            if skip:
                skip = False
                continue
            if arg in ("--tls-cert", "--tls-key"):
                skip = True
                continue
            plain.append(arg)
        self.process = subprocess.Popen(
            [sys.executable, os.path.join(HERE, "mapserver.py"), "--port", "0"] + plain,
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        line = self.process.stdout.readline().split()
        fields = dict(part.split("=", 1) for part in line[1:] if "=" in part)
        if "url" not in fields:
            self.stop()
            raise SystemExit("fetch_tiles: the map-data service did not start")
        self.url = fields["url"]

    def stop(self):
        self.process.stdin.close()
        self.process.wait(timeout=30)


@contextlib.contextmanager
def _removed_on_failure(path):
    """A half-written fixture is never left where a later run could take it for whole."""
    try:
        yield
    except BaseException:
        if os.path.exists(path):
            os.remove(path)
        raise


def fetch_batch(service, schema, signing, key, coords):
    request = {
        "regionArray": [{"tile": {"zoom": z, "x": x, "y": y}} for z, x, y in coords],
        "layerArray": [{"type": "TypeMap", "id_p": "m"}],
        "outputType": "OutputVector",
    }
    bpb = base64.urlsafe_b64encode(schema.encode("dive_raved.PaintRequest", request))
    path = "/paint/proto?bpb=" + bpb.decode("ascii").rstrip("=")
    headers = {"X-Client-Signature": str(paint.signature(path, *signing))}
    try:
        with urllib.request.urlopen(urllib.request.Request(service.url + path, headers=headers),
                                    timeout=600) as reply:
            body = reply.read()
    except urllib.error.HTTPError as e:
        raise SystemExit(f"fetch_tiles: the service answered {e.code}: {e.read()[:200]!r}")
    except OSError as e:
        raise SystemExit(f"fetch_tiles: no answer from the service: {e}")
    try:
        regions = schema.decode("dive_raved.PaintedRegionList", body).get("regionArray", [])
    except wire.WireError as e:
        raise SystemExit(f"fetch_tiles: the service's answer does not parse: {e}")
    if len(regions) != len(coords):
        raise SystemExit(f"fetch_tiles: {len(coords)} tiles asked, {len(regions)} answered")
    out = []
    for (z, x, y), region in zip(coords, regions):
        if region.get("status", STATUS_OK) != STATUS_OK or "data_p" not in region:
            raise SystemExit(f"fetch_tiles: no tile {z}/{x}/{y}: {region}")
        inflater = zlib.decompressobj(-15)
        try:
            plain = inflater.decompress(key.apply(region["data_p"]), MAX_TILE_BYTES)
        except zlib.error as e:
            raise SystemExit(f"fetch_tiles: tile {z}/{x}/{y} does not inflate: {e}")
        if not inflater.eof or inflater.unconsumed_tail:
            raise SystemExit(f"fetch_tiles: tile {z}/{x}/{y} is cut short or over "
                             f"{MAX_TILE_BYTES} bytes")
        out.append((z, x, y, plain))
    return out


def city_tiles(streets):
    """(zoom, x, y) of every street tile at each city's data zoom and at the zoom above it (the
    data's tiles cut in four), in order of zoom, x, y."""
    coords = set()
    for city in streets.cities:
        for x, y in city.tiles:
            coords.add((city.zoom, x, y))
            if city.zoom < street_map.CITY_MAX_ZOOM:
                for dx in (0, 1):
                    for dy in (0, 1):
                        coords.add((city.zoom + 1, 2 * x + dx, 2 * y + dy))
    return sorted(coords)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--args", required=True, help="the build's mapserver.args")
    parser.add_argument("--out", required=True)
    parser.add_argument("--max-zoom", type=int, default=tiles.MAX_ZOOM)
    parser.add_argument("--cities", action="store_true",
                        help="the cities' street tiles instead of zooms 0 to --max-zoom")
    parser.add_argument("--jobs", type=int, default=3)
    parser.add_argument("--batch", type=int, default=256)
    args = parser.parse_args(argv[1:])
    if not 0 <= args.max_zoom <= tiles.MAX_ZOOM:
        parser.error(f"--max-zoom lies in [0, {tiles.MAX_ZOOM}]")
    with open(args.args, encoding="utf-8") as f:
        service_args = [line.strip() for line in f if line.strip()]
    schema = wire.Schema(option(service_args, "--ir"))
    data_dir = option(service_args, "--data-dir", os.path.join(HERE, "..", "..", "data"))
    with open(os.path.join(data_dir, "mapserver", "client_parameters.json"),
              encoding="utf-8") as f:
        groups = json.load(f)["groups"]
    signing_key = groups["37"]["paintParameters"]["requestSigningKey"]

    def number(name, default):
        value = option(service_args, name)
        return default if value is None else int(value)

    signing = (signing_key, number("--paint-signature-multiplier", paint.DEFAULT_MULTIPLIER),
               number("--paint-signature-modulus", paint.DEFAULT_MODULUS),
               number("--paint-signature-seed", paint.DEFAULT_SEED))
    key = tiles.TileKey(option(service_args, "--tile-key", ""),
                        option(service_args, "--tile-key-constant", ""))

    if args.cities:
        coords = city_tiles(street_map.StreetMap(data_dir))
        if not coords:
            raise SystemExit(f"fetch_tiles: no city tiles in {data_dir}")
    else:
        coords = [(z, x, y) for z in range(args.max_zoom + 1)
                  for x in range(1 << z) for y in range(1 << z)]
    batches = [coords[i:i + args.batch] for i in range(0, len(coords), args.batch)]
    services = [Service(service_args) for _ in range(max(1, args.jobs))]
    try:
        with concurrent.futures.ThreadPoolExecutor(len(services)) as pool:
            results = pool.map(
                lambda item: fetch_batch(services[item[0] % len(services)], schema, signing,
                                         key, item[1]),
                enumerate(batches))
            temporary = args.out + ".partial"
            total = 0
            with open(temporary, "wb") as out, _removed_on_failure(temporary):
                out.write(MAGIC)
                for done, batch in enumerate(results, 1):
                    for z, x, y, plain in batch:
                        out.write(struct.pack("<IIII", z, x, y, len(plain)))
                        out.write(plain)
                        total += len(plain)
                    if done % 16 == 0 or done == len(batches):
                        print(f"fetch_tiles: {done}/{len(batches)} batches", flush=True)
            os.replace(temporary, args.out)
    finally:
        for service in services:
            service.stop()
    print(f"fetch_tiles: {len(coords)} tiles, {total} bytes in {args.out}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
