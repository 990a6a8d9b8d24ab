#!/usr/bin/env python3
"""examples/panorama as a host outside this repository builds it: against the installed kit
alone (see ../installed_kit.py), run against the local map-data service's sample street. Its
PNG must exist, be the window's size and show more than one colour; nothing on standard error.

    check_panorama.py --build BUILD --example examples/panorama --compiler clang++-19 \
        --mapserver tools/mapserver/mapserver.py --mapserver-args BUILD/.../mapserver.args \
        --ca-file CA.pem --data data --check-demo tools/demo/check_demo.py --source .

Exits non-zero with every failed check listed."""

import os
import runpy
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from installed_kit import check_example, run_quietly  # noqa: E402

# The sample street's first panorama (data/mapserver/panoramas.json) and the example's window.
STREET = (38.711, -9.137)
SIZE = (512, 320)


def run_example(args, program, url, work, check):
    picture = os.path.join(work, "panorama.png")
    ran = run_quietly(program, [url, str(STREET[0]), str(STREET[1]), picture],
                      args, work, check)
    if ran.returncode != 0 or not check(os.path.isfile(picture), f"no {picture} written"):
        return
    decode_png = runpy.run_path(args.check_demo, run_name="check_demo")["decode_png"]
    width, height, colour, rows = decode_png(picture)
    if not check((width, height, colour) == (*SIZE, 6),
                 f"{picture}: {width} x {height}, colour type {colour}, not {SIZE} RGBA"):
        return
    colours = {pixel for row in rows for pixel in row}
    check(len(colours) > 1, f"{picture} is one colour: {colours}")


if __name__ == "__main__":
    sys.exit(check_example("kvt_panorama_example", run_example,
                           "panorama example: built against the installed kit; wrote the sample "
                           "street"))
