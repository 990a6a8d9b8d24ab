#!/usr/bin/env python3
"""The kit as a host outside this repository uses it: installs the built kit into a temporary
prefix, builds examples/host (copied out of the tree) against that prefix alone, runs it against
the local map-data service and checks its picture; then runs it without the resource bundle,
which must fail with a clear message and status 1.

    check_host.py --build BUILD --example examples/host --compiler clang++-19 \
        --mapserver tools/mapserver/mapserver.py --mapserver-args BUILD/.../mapserver.args \
        --ca-file CA.pem --data data --check-demo tools/demo/check_demo.py

Exits non-zero with every failed check listed."""

import argparse
import json
import math
import os
import re
import runpy
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from installed_kit import (RUN_TIMEOUT_S, check_example, example_env, leaked_paths,  # noqa: E402
                           run, run_quietly, tree_roots)

# The demo's city and zoom, and where its picture must show the sample map's sea and land. The
# land point lies where no place name can fall in any of its label positions (right, left, above
# or below its town): which one a name takes depends on the order its tiles arrive in.
CITY = (38.7223, -9.1393)
ZOOM = 7
WATER = (38.6, -11.0)
LAND = (38.96, -8.16)
SIDE = 512


def load_module(path):
    """The demo's checks, run as a module of their own, with their names as attributes."""
    return argparse.Namespace(**runpy.run_path(path, run_name="check_demo"))


def screen_point(lat, lng):
    """Where a place lies in the 512 x 512 view centred on CITY at ZOOM (Web Mercator)."""
    def world(la, ln):
        s = math.sin(math.radians(la))
        return ((ln + 180) / 360, 0.5 - math.log((1 + s) / (1 - s)) / (4 * math.pi))
    scale = 256 * 2 ** ZOOM
    cx, cy = world(*CITY)
    x, y = world(lat, lng)
    return (SIDE / 2 + (x - cx) * scale, SIDE / 2 + (y - cy) * scale)


QUOTED_INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)


def unresolved_includes(include_dir):
    """Every quoted include of an installed header that names no installed file, as (header,
    include) pairs: looked up, as the compiler would, beside the header, then in the package's
    include folders (include/ and include/KVTKit/). Includes inside a preprocessor branch count
    too: a host's configuration may take the branch the install's listing did not."""
    roots = [include_dir, os.path.join(include_dir, "KVTKit")]
    missing = []
    for folder, _, files in os.walk(include_dir):
        for name in files:
            header = os.path.join(folder, name)
            with open(header, errors="replace") as f:
                text = f.read()
            for included in QUOTED_INCLUDE.findall(text):
                places = [folder] + roots
                if not any(os.path.isfile(os.path.join(p, included)) for p in places):
                    missing.append((os.path.relpath(header, include_dir), included))
    return missing


def misplaced_headers(include_dir):
    """Installed files outside include/KVTKit/: the kit keeps to one folder of a host's path."""
    return sorted(name for name in os.listdir(include_dir) if name != "KVTKit")


def check_package(args, prefix, check):
    """What the package holds: nothing that names the machine it was built on (not the
    package files, not the headers, not the archive's file names, log lines, assertion texts or
    debug lines), and the public headers under include/KVTKit/, each including only installed
    ones."""
    for root, _, files in os.walk(prefix):
        for name in files:
            path = os.path.join(root, name)
            if args.sanitize and name.endswith(".a"):
                # A sanitized archive names its sources by design: the runtimes' records of
                # globals hold each unit's path and their type records hold lambdas' places,
                # and no compiler option maps all of them. The plain build's run checks the
                # archive that ships; a sanitized one still checks every other file.
                continue
            with open(path, "rb") as f:
                leaks = leaked_paths(f.read(), tree_roots(args))
            check(not leaks, f"{path} names the build's folders: {leaks}")
    include_dir = os.path.join(prefix, "include")
    check(os.path.isfile(os.path.join(include_dir, "KVTKit", "KVTKit.h")),
          "the package has no include/KVTKit/KVTKit.h")
    misplaced = misplaced_headers(include_dir)
    check(not misplaced, f"installed beside include/KVTKit/: {misplaced}")
    for header, included in unresolved_includes(include_dir):
        check(False, f"installed {header} includes {included}, which is not installed")


def run_example(args, program, url, work, check):
    picture = os.path.join(work, "map.png")
    place = [str(CITY[0]), str(CITY[1]), str(ZOOM)]
    ran = run_quietly(program, [url, *place, picture], args, work, check)
    if ran.returncode == 0:
        check_picture(load_module(args.check_demo), args.data, picture, check)

    # Without the bundle: a clear message and status 1, not an abort.
    bundle = os.path.join(work, "prefix", "share", "kvt", "Velmora.bundle")
    os.rename(bundle, bundle + ".away")
    missing = run([program, url, *place, os.path.join(work, "none.png")],
                  timeout=RUN_TIMEOUT_S,
                  env=example_env(args, os.path.join(work, "home-without-bundle")))
    check(missing.returncode == 1,
          f"without the bundle the example ended with {missing.returncode}:\n{missing.stderr}")
    check("host: the kit cannot start: " in missing.stderr and
          "requires Velmora.bundle" in missing.stderr,
          f"without the bundle the example said:\n{missing.stderr}")


def check_picture(demo, data_dir, picture, check):
    width, height, colour, rows = demo.decode_png(picture)
    if not check((width, height, colour) == (SIDE, SIDE, 6),
                 f"{picture}: {width} x {height}, colour type {colour}, not 512 x 512 RGBA"):
        return
    with open(os.path.join(data_dir, "mapserver", "style.json")) as f:
        styles = {s["name"]: s for s in json.load(f)["styles"]}
    for what, place, style in (("water", WATER, "water"), ("land", LAND, "land")):
        expected = demo.rgb(styles[style]["keyZooms"][0]["areaStyle"]["fillColorArgb"])
        point = screen_point(*place)
        pixel = demo.sample(rows, point)
        check(demo.near(pixel, expected, 3),
              f"{what} at {point}: {pixel[:3]}, expected the style's {expected}")


if __name__ == "__main__":
    sys.exit(check_example("kvt_host_example", run_example,
                           "host example: installed, built outside the tree, drew the map, failed "
                           "cleanly without its bundle", after_install=check_package))
