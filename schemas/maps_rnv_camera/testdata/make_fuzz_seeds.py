#!/usr/bin/env python3
"""Writes the message parse fuzzer's seeds for the navigation messages into
messages/fuzz/corpus/, encoded here by hand: a camera mode inspecting a step of a trip, with a
kept overview member set aside by the later one; a navigation camera mode with a route section;
a trip with steps, traffic data and a uuid; and a controller track of two calls.

Each seed is the fuzzer's selector 99, the class's index in its schema table, then the message.

Run from this folder: python3 make_fuzz_seeds.py
"""

import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", ".."))
from testing.wire_fixtures import field_bytes as lfield, field_varint as vfield, tag  # noqa: E402


def dfield(number, value):
    return tag(number, 1) + struct.pack("<d", value)


STEP = vfield(1, 3) + lfield(7, vfield(5, 1) + vfield(7, 1)) + vfield(8, 30) + vfield(11, 4) + \
    lfield(13, vfield(1, 20) + vfield(2, 48))
TRIP = vfield(1, 0) + lfield(5, STEP) + lfield(8, lfield(1, vfield(1, 5))) + vfield(12, 3) + \
    lfield(16, tag(1, 1) + struct.pack("<q", -2) + vfield(2, 1)) + lfield(18, "t-1")
CAMERA_MODE = lfield(7, b"\x08\x01\x12\x00") + lfield(2, lfield(1, TRIP) + vfield(3, 2))
NAV_MODE = lfield(7, vfield(1, 2) + lfield(2, vfield(1, 4) + lfield(3, lfield(1, b"\x01\x02"))))
CALL = vfield(1, 5) + lfield(5, lfield(1, vfield(3, 25))) + lfield(6, CAMERA_MODE) + \
    lfield(4, lfield(11, b"\x0a\x02\x00\x07") + vfield(12, (1 << 64) - 1) + lfield(15, dfield(1, 2.0))) + \
    vfield(9, 7) + lfield(12, lfield(1, vfield(1, 0)))
TRACK = lfield(1, CALL) + lfield(1, b"")

SEEDS = {
    "navigation_camera_mode": bytes([99, 48]) + CAMERA_MODE,
    "navigation_nav_camera_mode": bytes([0x80 | 99, 49]) + NAV_MODE,
    "navigation_trip": bytes([99, 50]) + TRIP,
    "navigation_controller_track": bytes([99, 51]) + TRACK,
}


def main():
    corpus = os.path.join("..", "..", "..", "messages", "fuzz", "corpus")
    for name, data in SEEDS.items():
        with open(os.path.join(corpus, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
