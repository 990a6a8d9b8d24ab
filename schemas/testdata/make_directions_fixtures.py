#!/usr/bin/env python3
"""Writes the fixtures of the directions tests (steps, summaries, traffic and waypoint results),
encoded by hand here, not by the classes under test, and the parse fuzzer's seeds for those
classes. Every message is written in field-number order, so a class that keeps all of it writes
the same bytes back. Run from this folder: python3 make_directions_fixtures.py"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
from testing.wire_fixtures import field_bytes, field_float, field_varint, write  # noqa: E402


def zigzag(n):
    return (n << 1) ^ (n >> 63)


def message(*fields):
    return b"".join(fields)


# A step as both layers declare it: a summary with a driving part, a notice and a renderable
# component, a cue, lane guidance, an announcement with a distance band, a spoken text, the side
# of the road, and the names flag at its non-default false.
SUMMARY = message(
    field_varint(1, 0),                                  # travel mode DRIVE
    field_bytes(2, "5 min"),
    field_bytes(3, message(field_varint(1, 1200), field_bytes(2, "1.2 km"))),  # distance
    field_bytes(4, message(field_varint(1, 300))),       # nominal duration, seconds
    field_bytes(10, b""),                                # an empty notice
    field_bytes(11, message(                             # driving summary
        field_bytes(1, message(field_varint(1, 360))),   # duration with traffic
        field_varint(3, 2),                              # delay DelayMedium
        field_bytes(10, message(field_varint(1, 1), field_bytes(2, "Tolls"))))),
    field_bytes(15, message(field_varint(1, 2))),        # renderable component, raw text
    field_float(16, 42.5))                               # speed, two-byte tag
STEP_BOTH_LAYERS = message(
    field_bytes(1, SUMMARY),
    field_bytes(6, "ved-1"),
    field_varint(7, 3),                                  # maneuver Turn
    field_varint(8, 2),                                  # TurnNormal
    field_varint(9, 1),                                  # SideLeft
    field_varint(11, 2),
    field_bytes(12, message(field_varint(1, 0), field_bytes(2, "Main St"))),
    field_bytes(13, message(field_varint(1, 1), field_bytes(2, message(field_varint(2, 2),
                                                                       field_varint(3, 1))))),
    field_bytes(15, message(
        field_varint(1, 1),                              # Act
        field_varint(2, zigzag(-5)),
        field_bytes(9, message(field_varint(1, 500),
                               field_bytes(2, message(field_bytes(2, "Turn left"))))))),
    field_bytes(19, message(field_varint(1, 1), field_bytes(2, "muted"))),  # spoken text
    field_varint(21, 2),                                 # drive on the RIGHT
    field_varint(24, 0))                                 # names valid: false
write("step_both_layers.bin", STEP_BOTH_LAYERS)

# Traffic of a trip as both layers declare it.
TRAFFIC_BOTH_LAYERS = message(
    field_bytes(1, message(field_varint(1, 10), field_varint(2, 20), field_varint(4, 3),
                           field_float(5, 12.5))),
    field_bytes(1, message(field_varint(1, 400), field_varint(4, 4))),
    field_bytes(2, b""),
    field_varint(3, 1),                                  # DelayHeavy
    field_varint(5, 1),
    field_bytes(6, message(field_bytes(1, message(field_varint(1, 2), field_varint(2, 100),
                                                  field_varint(3, 250))))),
    field_varint(7, 1700000000000),
    field_bytes(9, b""),
    field_bytes(12, b""))
write("traffic_data_both_layers.bin", TRAFFIC_BOTH_LAYERS)

# A waypoint result as both layers declare it: a chosen and an alternative location.
WAYPOINT_LOCATION = message(
    field_bytes(1, message(field_bytes(1, "Pier 39"))),  # waypoint query, its text
    field_varint(5, 1),                                  # approximate
    field_varint(15, 4),                                 # ENTITY_TYPE_DEFAULT, set
    field_bytes(16, "ved-2"),
    field_varint(18, 1))                                 # a transit station
WAYPOINT_RESULT_BOTH_LAYERS = message(
    field_bytes(1, WAYPOINT_LOCATION),
    field_bytes(2, message(field_varint(4, 1))),         # spell-corrected alternative
    field_varint(3, 1),                                  # WAYPOINT_FOUND_WITH_REFINEMENTS
    field_bytes(5, "pier 39"),
    field_varint(7, 1))
write("waypoint_result_both_layers.bin", WAYPOINT_RESULT_BOTH_LAYERS)

# A step that carries every field whose type the engine keeps as bytes (3, 19, 20, 22, 25 and 28,
# payloads of any bytes) between fields it takes apart.
STEP_KEPT_BYTES = message(
    field_bytes(3, b"\x0a\x01i"),
    field_varint(9, 2),
    field_bytes(19, b"\xff\xfe"),
    field_bytes(20, b"popup-1"),
    field_bytes(20, b"popup-2"),
    field_bytes(22, b"\x08\x01"),
    field_varint(24, 1),
    field_bytes(25, b"landmark"),
    field_bytes(28, b"\x01\x02\x03"))
write("step_kept_bytes.bin", STEP_KEPT_BYTES)

# A waypoint location with three related locations, an address, alerts, parking and charging
# details, all kept as bytes, in field-number order.
WAYPOINT_LOCATION_KEPT_BYTES = message(
    field_bytes(2, b"address"),
    field_varint(8, 30),
    field_bytes(11, b"alert"),
    field_bytes(12, b"first"),
    field_bytes(12, b""),
    field_bytes(12, b"\x80\x80"),
    field_varint(14, 3),
    field_bytes(17, b"planner"),
    field_bytes(19, b"ev"),
    field_bytes(21, b"other alert"),
    field_bytes(22, b"parking"))
write("waypoint_location_kept_bytes.bin", WAYPOINT_LOCATION_KEPT_BYTES)

# Seeds of the message parse fuzzer (messages/fuzz): the first byte picks the class (119 a step,
# 120 traffic data, 121 a waypoint result; bit 7 parses on an arena).
CORPUS = "../../messages/fuzz/corpus/"
for name, selector, data in [
        ("directions_step", 119, STEP_BOTH_LAYERS + STEP_KEPT_BYTES),
        ("directions_traffic_data", 120 | 0x80, TRAFFIC_BOTH_LAYERS),
        ("directions_waypoint_result", 121,
         WAYPOINT_RESULT_BOTH_LAYERS + field_bytes(2, WAYPOINT_LOCATION_KEPT_BYTES))]:
    write(CORPUS + name, bytes([selector]) + data)
