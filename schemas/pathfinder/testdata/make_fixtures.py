#!/usr/bin/env python3
"""Writes the byte cases of the routing-tile and snapping-tile message tests (wire_cases.txt:
one "name hex" line each), the larger fixtures, and the message parse fuzzer's seeds for these
classes, encoded by hand here with their own varint and zigzag, not by the classes under test.
Run from this folder: python3 make_fixtures.py"""

import os
import struct

MASK64 = (1 << 64) - 1


def varint(n):
    """Base-128 varint; a negative n as its 64-bit two's complement (ten bytes)."""
    n &= MASK64
    out = bytearray()
    while True:
        b = n & 0x7F
        n >>= 7
        out.append(b | (0x80 if n else 0))
        if not n:
            return bytes(out)


def zigzag32(n):
    return ((n << 1) ^ (n >> 31)) & 0xFFFFFFFF


def zigzag64(n):
    return ((n << 1) ^ (n >> 63)) & MASK64


def tag(number, wire_type):
    return varint(number << 3 | wire_type)


def v(number, value):
    return tag(number, 0) + varint(value)


def ld(number, payload=b""):
    if isinstance(payload, str):
        payload = payload.encode()
    return tag(number, 2) + varint(len(payload)) + payload


def f32(number, value):
    return tag(number, 5) + struct.pack("<f", value)


def sf32(number, value):
    return tag(number, 5) + struct.pack("<i", value)


def f64(number, value):
    return tag(number, 1) + struct.pack("<Q", value & MASK64)


def d64(number, value):
    return tag(number, 1) + struct.pack("<d", value)


def packed(number, values):
    return ld(number, b"".join(varint(x) for x in values))


def cat(*parts):
    return b"".join(parts)


CASES = {
    # Routing tile container and headers.
    "routile_field_26_10000": v(26, 10000),
    "routile_country_units_2": v(2, 2),
    "routile_country_units_3": v(2, 3),
    "routile_beacons_minus_1_and_1": cat(v(1, zigzag64(-1)), v(1, zigzag64(1))),
    "routile_cell_header_field_8": f32(8, 0.1),
    # A not-linked external segment data record with fields of every wire type inside.
    "routile_cell_addendum_field_3": ld(3, cat(v(1, 7), ld(2, "xyz"), f64(3, 1), f32(4, 2.5))),
    # Road graph.
    "routile_arc_field_7_minus_1": v(7, -1),
    "routile_shared_segment_field_113": v(113, 1),
    "routile_feature_id": cat(f64(1, 1), f64(2, 0x0102030405060708)),
    "routile_multi_polyline_field_4": packed(4, [3, 300]),
    "routile_multi_polyline_field_2": cat(v(2, 3), v(2, 300)),
    # Lanes.
    "routile_lane_field_4_minus_3": v(4, zigzag32(-3)),
    "routile_lane_connection_field_16": v(16, 1 << 63),
    # Identifiers, references, note sets.
    "routile_note_set_minus_1": v(1, -1),
    "routile_note_set_5_7": cat(v(1, 5), v(1, 7)),
    "routile_retraction_data_field_1": v(1, zigzag32(-1)),
    "routile_retraction_data_field_3": v(3, -1),
    "routile_external_ref_field_2": v(2, 9),
    # Notes.
    "routile_note_field_19_minus_1": v(19, -1),
    "routile_note_type_5": v(5, 5),
    "routile_note_field_1_packed": packed(1, [1, 2]),
    "routile_note_field_1_unpacked": cat(v(1, 1), v(1, 2)),
    "routile_note_field_81": ld(81, cat(v(1, 3), ld(2, "ring"))),
    "routile_note_field_81_twice": cat(ld(81, cat(v(1, 3), ld(2, "ring"))), ld(81, v(1, 4))),
    "routile_note_field_81_other": ld(81, v(1, 4)),
    # Cost modifiers and endpoints.
    "routile_cost_modifier_field_1_minus_1": v(1, -1),
    "routile_endpoint_5": v(1, 5),
    # Snapping tile container.
    "snaptile_field_25": cat(tag(25, 5), struct.pack("<f", 0.1)),
    "snaptile_cost_model_3": v(1, 3),
    "snaptile_country_with_field_2": cat(ld(1, "DE"), v(2, 1), v(3, 0), v(4, 1), ld(5, "x")),
    "snaptile_country_field_2_last": cat(ld(1, "DE"), v(3, 0), v(4, 1), ld(5, "x"), v(2, 1)),
    "snaptile_beacons_minus_1": v(1, zigzag64(-1)),
    # Shared segments, polylines, references.
    "snaptile_shared_segment_field_18": packed(18, [0, 2]),
    "snaptile_shared_segment_field_10_zero": v(10, 0),
    "snaptile_shared_segment_field_18_bad": packed(18, [0, 3, 2]),
    "snaptile_multi_polyline_field_4": cat(v(4, 3), v(4, 300)),
    "snaptile_retraction_data_field_1": v(1, zigzag32(-1)),
    # Lanes and segment data.
    "snaptile_lane_restriction_categories": packed(2, [0, 17]),
    "snaptile_lane_restriction_type_5": v(1, 5),
    "snaptile_lane_field_4_minus_2": v(4, zigzag32(-2)),
    "snaptile_segment_data_lanes": cat(f32(3, 1.5), ld(4, cat(v(1, 1), ld(2, "a"))), ld(4, v(7, 2)),
                                       ld(20, "z")),
    # Names.
    "snaptile_name_empty_strings": cat(ld(2, ""), ld(2, "")),
    "snaptile_name_field_5": f64(5, 1),
    "snaptile_name_field_3": v(3, 4294967295),
    # Segments.
    "snaptile_segment_field_11": f32(11, 1.5),
    "snaptile_segment_field_23": v(23, 1),
    "snaptile_segment_field_7_minus_1": v(7, -1),
    "snaptile_segment_field_20_minus_1": v(20, -1),
    "snaptile_segment_two_arcs": cat(ld(1), ld(21)),
    "snaptile_segment_built_up_area": ld(19),
    "prerender_lane_minus_3": v(1, zigzag32(-3)),
    "snaptile_lane_connection_5": v(1, 5),
    # Speed limits, conditions, time points.
    "time_point_field_8": v(8, 1),
    "time_point_field_1_zero": v(1, 0),
    "speed_limit_source_from_sign": v(11, 33),
    "speed_limit_category_statutory": v(12, 1),
    "speed_limit_source_3": v(11, 3),
    "speed_limit_category_2": v(12, 2),
    "condition_field_2_minus_1": v(2, -1),
    "speed_limit_cluster_component": ld(3, ld(1)),
    # Safety cameras, slopes, built-up areas, upcoming objects, positioned signs.
    "safety_camera_fixed_empty": ld(1),
    "safety_camera_zone_2": ld(2, v(1, 2)),
    "safety_camera_fixed_1_100": ld(1, cat(v(1, 1), sf32(2, 100))),
    "safety_camera_fixed_then_zone": cat(ld(1, v(1, 1)), ld(2, v(1, 2))),
    "zone_safety_camera_3": v(1, 3),
    "slope_300_minus_1": cat(v(1, 300), v(2, zigzag32(-1))),
    "slope_64": v(2, zigzag32(64)),
    "positioned_sign_field_2_minus_1": sf32(2, -1),
    "upcoming_object_buffer_minus_1": v(1, -1),
    "built_up_area_false": v(1, 0),
    # Names, signs, tolls, facilities, border locations.
    "pdata_name_a": ld(1, "A"),
    "pdata_name_a_en": cat(ld(1, "A"), ld(2, "en")),
    "pdata_name_without_field_1": cat(ld(2, "de"), v(3, 2), ld(4, "alt"), v(7, 5)),
    "pdata_sign_a": ld(1, ld(1, "A")),
    "pdata_sign_name_without_field_1": ld(1, ld(2, "fr")),
    "pdata_toll_minus_2": v(1, -2),
    "pdata_toll_2": v(1, 2),
    "pdata_name_field_9_4": cat(ld(1, "A"), v(9, 4)),
    "pdata_name_field_9_5": cat(ld(1, "A"), v(9, 5)),
    "border_location_field_3": f64(3, 1),
    # Maneuver attributes.
    "maneuver_pedestrian_walkway": v(2, 28),
    "maneuver_field_20": v(20, 1),
    "maneuver_field_16": d64(16, 1.0),
    "maneuver_field_10": v(10, 3),
    "maneuver_type_1": v(2, 1),
    "maneuver_type_2": v(2, 2),
    "maneuver_turn_type_7": v(3, 7),
    "maneuver_field_4_4": v(4, 4),
    "maneuver_field_4_0": v(4, 0),
    "maneuver_field_4_2": v(4, 2),
    # Segment experiments, launch configurations, lane boundary marks.
    "segment_experiment_1_2_300": packed(1, [1, 2, 300]),
    "segment_experiment_unpacked_1_2": cat(v(1, 1), v(1, 2)),
    "segment_experiment_1_2": packed(1, [1, 2]),
    "segment_launch_config_7_5": cat(v(1, 7), packed(4, [5])),
    "segment_launch_config_minus_1": packed(4, [-1]),
    "lane_boundary_marks_0_3": packed(1, [0, 3]),
    "lane_boundary_marks_1000": packed(1, [1000]),
}

# A snapping tile with unknown fields at several depths: in the tile itself (number 1), in a
# segment (none undefined there, so in its segment data, number 9), in a lane restriction of a
# lane of that segment (number 7), in a safety camera's fixed camera (number 9), and a value a
# closed enum refuses (a cost model's 5). Every message is
# in field-number order with its unknown fields last, as the classes write them back.
SNAPTILE_DEPTHS = cat(
    ld(2, cat(
        ld(1, cat(v(1, 4), v(5, 6))),                     # arc
        v(3, 12),
        ld(6, cat(v(1, 2), ld(4, ld(1, "lane bytes")), v(9, 99))),
        ld(13, ld(1, cat(v(1, 1), sf32(2, 7), v(9, 1)))),  # safety camera, unknown inside
        ld(17, cat(v(4, zigzag32(-2)),
                   ld(8, cat(v(1, 18), packed(2, [17, 18]), v(7, 70))))),
        f32(25, 2.0))),                                   # unknown in the segment
    ld(3, cat(v(2, 1), packed(18, [0, 2]))),
    ld(20, v(1, 5)),
    v(26, 5),
    v(1, 123))

# A routing tile with a node and its arcs, a note with names, a maneuver with a level name and an
# extension-range record, lane data with a restriction, and two multi-polylines.
ROUTILE = cat(
    ld(1, cat(ld(1, cat(v(1, 1), ld(4, v(1, -1)), v(7, 2))), v(3, 4))),
    ld(7, cat(v(5, 1), ld(7, cat(ld(1, "Main"), ld(2, "de"))),
              ld(10, cat(v(2, 3), ld(18, ld(1, "L1")), v(30, 1))),
              ld(81, v(1, 2)))),
    ld(9, cat(ld(1, bytes([0x00, 0xEE, 0x0F, 0x55, 0x22, 0x00, 0x04])), v(2, 1))),
    ld(21, ld(1, cat(v(2, 3), ld(6, v(2, 17))))),
    v(26, 7))
# The tiles of a cell, one of whose notes names a route without its required text.
ROUTILES_FOR_CELL = cat(ld(1, ld(1, cat(v(1, 3), v(2, 4)))),
                        ld(15, ld(7, ld(7, ld(2, "en")))))

# The parse fuzzer's selector 99 takes the schema class from the next byte: 45 Routile,
# 46 RoutilesForCell, 47 Snaptile in its table; 0x80 in the first byte parses on an arena.
FUZZ_SEEDS = {
    "pathfinder_routile": bytes([99, 45]) + ROUTILE,
    "pathfinder_routiles_for_cell_missing_name": bytes([0x80 | 99, 46]) + ROUTILES_FOR_CELL,
    "pathfinder_snaptile_unknown_at_depths": bytes([99, 47]) + SNAPTILE_DEPTHS,
}


def main():
    with open("wire_cases.txt", "w") as f:
        for name, data in CASES.items():
            f.write(f"{name} {data.hex()}\n")
    with open("snaptile_unknown_at_depths.bin", "wb") as f:
        f.write(SNAPTILE_DEPTHS)
    corpus = os.path.join("..", "..", "..", "messages", "fuzz", "corpus")
    for name, data in FUZZ_SEEDS.items():
        with open(os.path.join(corpus, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
