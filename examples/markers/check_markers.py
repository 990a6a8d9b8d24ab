#!/usr/bin/env python3
"""examples/markers as a host outside this repository builds it: against the installed kit
alone (see ../installed_kit.py), run against the local map-data service. Its tap on Sintra's
marker must reach the delegate, whose answer is the one line it prints; nothing on standard
error.

    check_markers.py --build BUILD --example examples/markers --compiler clang++-19 \
        --mapserver tools/mapserver/mapserver.py --mapserver-args BUILD/.../mapserver.args \
        --ca-file CA.pem --data data --check-demo tools/demo/check_demo.py --source .

Exits non-zero with every failed check listed."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from installed_kit import check_example, run_quietly  # noqa: E402

ANSWER = "markers: the delegate answered a tap on Sintra\n"


def run_example(args, program, url, work, check):
    ran = run_quietly(program, [url], args, work, check)
    check(ran.stdout == ANSWER, f"the example printed {ran.stdout!r}, not {ANSWER!r}")


if __name__ == "__main__":
    sys.exit(check_example("kvt_markers_example", run_example,
                           "markers example: built against the installed kit; the delegate "
                           "answered the tap"))
