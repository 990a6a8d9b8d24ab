#!/usr/bin/env python3
"""Writes the fixtures of the labeler messages' tests, encoded by hand here (not by the classes
under test): one message of each family with every field it declares, in ascending field order
(the order a writer puts them in), oneofs with one member. Run from this folder:
python3 make_labeler_fixtures.py"""

import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
from testing.wire_fixtures import (field_bytes, field_fixed64, field_float,  # noqa: E402
                                   field_varint, packed_varints, tag, write)
from testing.wire_fixtures import field_fixed32_value as field_fixed32  # noqa: E402


def field_double(number, value):
    return tag(number, 1) + struct.pack("<d", value)


def packed(number, fmt, values):
    return field_bytes(number, b"".join(struct.pack("<" + fmt, v) for v in values))


def vector(x, y):
    return field_float(1, x) + field_float(2, y)


def box(x, y, w, h):
    return field_bytes(1, vector(x, y)) + field_bytes(2, vector(w, h))


def epoch(number):
    return field_varint(1, number)


# Bytes of a type the engine does not take apart: fields of every wire type.
OPAQUE = field_varint(1, 150) + field_fixed32(2, 7) + field_bytes(3, b"kept") + field_fixed64(4, 9)

# ---- Inputs.
write("labeler_viewport_update.bin",
      field_bytes(1, field_float(4, 30.0)) + field_float(2, 14.5) +
      field_bytes(3, box(0, 0, 10, 20)) + field_bytes(3, box(5, 5, 1, 1)) +
      field_varint(4, 1) + field_bytes(5, b"") + field_varint(6, 0) + field_varint(7, 1) +
      field_bytes(9, box(10, 20, 100, 50)) + field_varint(10, -3))
write("labeler_style_update.bin", field_bytes(1000, b"\xff\x00 any bytes"))
write("labeler_epoch_resources.bin",
      field_bytes(1, epoch(42)) + field_bytes(2, b"") +
      field_bytes(3, field_varint(1, 1) + field_varint(2, 2)) + field_varint(4, 2) +
      field_bytes(7, packed_varints(1, [3])) + field_bytes(8, b"eight") + field_bytes(1000, b"\x80"))
write("labeler_selected_label.bin",
      field_bytes(4, b"") + field_varint(5, 6) + field_varint(7, 1) + field_varint(9, 0) +
      field_bytes(13, b"") + field_bytes(14, field_bytes(2, "/m/0caf\u00e9".encode())))
write("labeler_callout_candidate.bin",
      field_bytes(1, b"") +
      field_bytes(3, field_varint(1, 7) + field_float(2, 1.5) + field_float(3, -2.0)) +
      field_bytes(3, field_varint(1, 9) + field_float(2, 0.0) + field_float(3, 4.0)))

# ---- Requests and answers.
write("labeler_measure_text_response.bin",
      field_varint(1, 1 << 40) + field_bytes(2, vector(31.5, 12.0)) + field_float(3, 9.5) +
      field_float(4, 0.25) + field_float(5, -1.0))
layer_request = (field_varint(1, 7) + field_bytes(2, field_bytes(1, b"icons/pin.9.png")) +
                 field_float(3, 2.0) + field_varint(4, 3) + field_varint(5, -4))
write("labeler_measure_icon_layer_requests.bin",
      field_bytes(1, layer_request) + field_bytes(1, field_varint(1, 8)))
write("labeler_measure_icon_layer_response.bin",
      field_varint(1, 7) + field_bytes(2, vector(16, 8)) +
      field_bytes(3, packed_varints(1, [1, 3]) + packed_varints(2, [2, 4])) + field_varint(4, 2))
write("labeler_drape_point_request.bin",
      field_varint(1, 11) + field_double(2, 1.5707963267948966) + field_double(3, -0.5) +
      field_double(4, 12.34) + field_bytes(5, field_varint(1, 1) + field_varint(3, 1)) +
      field_varint(7, 0xFFFFFFFFFFFFFFFF))
write("labeler_drape_point_response.bin",
      field_varint(1, 11) + field_varint(3, 2) +
      field_bytes(4, field_double(1, 1.0) + field_double(2, 2.0) + field_double(3, 3.0)))
write("labeler_style_table_request.bin",
      field_varint(1, 5) + field_bytes(2, epoch(42)) + field_varint(3, 99))
write("labeler_epoch_resources_response.bin",
      field_bytes(1, field_bytes(1, epoch(1))) + field_bytes(1, field_bytes(1, epoch(2)) +
                                                            field_varint(4, 2)))
write("labeler_run_tasks_response.bin", field_varint(1, -1) + field_varint(2, 0))

# ---- Label metadata.
traversal = field_bytes(2, packed_varints(1, [1, 0, 2, 3, 0, -4]))
write("labeler_interactivity_friend.bin",
      field_bytes(4, field_varint(1, 1) + field_varint(2, 1 << 63) + field_bytes(3, b"ann")) +
      field_varint(6, 1) + field_bytes(11, OPAQUE) + field_bytes(13, b"asset") +
      field_varint(14, 1) + field_varint(31, -1) +
      field_bytes(33, field_varint(1, 1) + traversal + field_varint(3, 250) +
                  field_fixed64(4, 77) + field_float(5, 90.0) + field_varint(6, 1)) +
      field_varint(36, 5))
write("labeler_interactivity_personal_place.bin", field_bytes(5, OPAQUE) + field_varint(39, 1))
write("labeler_interactivity_transit_station.bin", field_bytes(35, OPAQUE))
write("labeler_callout_extra_options.bin",
      field_float(1, 0.5) + field_bytes(2, OPAQUE) + field_varint(3, 1))

# ---- Placed-label results and pass metrics.
timing = b"".join(field_varint(n, n * 1000) for n in range(1, 8))
metrics = (b"".join(field_varint(n, n) for n in range(1, 7)) + packed_varints(7, [1, 1 << 40]) +
           field_bytes(8, timing))
write("labeler_pass_metrics.bin", metrics)
text = (field_bytes(1, field_bytes(1, b"Rue") + field_float(2, 12.0)) +
        field_fixed32(2, 0xFF102030) + field_fixed32(3, 0x80FFFFFF) + field_float(4, 2.5) +
        field_bytes(5, vector(1, 2)))
icon_layer = (field_bytes(1, field_bytes(1, b"icon.png")) + field_fixed32(3, 0xFF000000) +
              field_fixed32(4, 0x11223344) + field_float(5, 0.5) + field_varint(6, 1) +
              field_varint(7, 2) + field_varint(8, 3) + field_varint(9, 4) +
              field_varint(11, 5) + field_varint(12, 6))
text_box = (field_fixed32(1, 0xFFFFFFFF) + field_fixed32(2, 0xFF000000) + field_varint(3, 2) +
            field_bytes(4, box(1, 1, 30, 10)) + field_varint(5, 6) + field_varint(6, 8) +
            field_varint(7, 3) + field_varint(8, -1) + field_varint(9, 2) +
            field_fixed32(10, 0x40000000) + field_float(11, 1.5) + field_float(12, 4.0) +
            field_varint(13, 1))
elements = (field_bytes(4, field_varint(1, 1) + field_bytes(2, box(0, 0, 30, 12)) +
                        field_bytes(3, text) + field_varint(6, 0)) +
            field_bytes(4, field_bytes(4, field_bytes(1, icon_layer))) +
            field_bytes(4, field_bytes(5, text_box) + field_varint(7, 1)))
line_position = (packed_varints(1, [3, 4]) + field_float(2, 0.5) +
                 packed(3, "d", [1.0, 2.0, 3.0, 4.0, 5.0, 6.0]) + field_float(4, 0.0))
label = (field_fixed64(1, 0xDEADBEEF) + field_bytes(3, line_position) + elements +
         field_float(5, 3.0) + field_float(6, 45.0) + field_bytes(7, b"") + field_varint(8, 3) +
         field_varint(9, 1) + field_bytes(10, box(0, 0, 30, 40)) + field_varint(11, 2) +
         field_bytes(12, box(1, 2, 3, 4)) + field_varint(13, 5) + field_fixed32(14, 9) +
         field_varint(15, 100) + field_varint(17, 0) + field_varint(18, 1) + field_varint(19, 1) +
         field_bytes(20, field_float(1, 0.1) + field_float(3, 0.3)) + packed_varints(21, [0, 2]))
point_label = field_fixed64(1, 1) + field_bytes(2, field_double(1, 6.0e6))
write("labeler_placed_label_update.bin",
      field_bytes(1, label) + packed_varints(2, [7, -1]) + field_bytes(3, b"") +
      field_bytes(4, b"") + field_bytes(5, metrics) + field_varint(6, 1) +
      packed_varints(7, [12, -5]) + field_bytes(8, point_label) + packed_varints(9, [1]) +
      packed_varints(10, [2, 3]) + field_varint(11, 1) + field_bytes(13, b"") +
      field_bytes(14, b""))
write("labeler_measured_callout_update.bin",
      field_bytes(1, field_fixed64(1, 3) +
                  field_bytes(2, field_varint(1, 7) + field_bytes(2, field_fixed64(1, 3) +
                                                                   field_varint(13, 4))) +
                  field_bytes(2, field_bytes(2, b"")) + field_fixed64(3, 12)) +
      packed(2, "Q", [1, 2]))

# ---- Options and restrictions.
write("labeler_options.bin",
      field_varint(3, 2) + field_varint(4, 1) + field_varint(5, 0) + field_varint(6, 1) +
      field_varint(7, 2) + field_varint(8, 2) + field_varint(14, 0) +
      field_bytes(15, field_float(1, 20.0) + field_float(2, 3.0) + field_varint(3, 6)) +
      field_varint(18, 1) + field_varint(19, 0) + field_varint(22, 3) + field_varint(23, 1) +
      field_double(24, 0.75) + field_varint(31, 1) + field_varint(34, 250) +
      field_varint(35, 1) + field_varint(50, 0) + field_varint(51, 120) + field_varint(55, 0) +
      field_varint(57, 1))
indoor = (field_bytes(1, b"L1") + field_bytes(1, b"L2") + field_bytes(2, b"L2") +
          field_bytes(3, "\u00c9tage 0".encode()) + field_bytes(4, b"L1") + field_varint(5, 1))
restrictions = [
    field_bytes(1, packed_varints(1, [5, 1 << 63])),
    field_bytes(2, field_varint(1, 9)),
    field_bytes(3, indoor),
    field_bytes(4, OPAQUE),
    field_bytes(5, packed(1, "Q", [0xFEEDFACE])),
    field_bytes(6, OPAQUE),
    field_bytes(7, OPAQUE),
]
write("labeler_restrictions_update.bin", b"".join(field_bytes(1, r) for r in restrictions))

# ---- A placed label with the fields both layers declare, for the two layers' classes.
write("labeler_placed_label_both_layers.bin",
      field_fixed64(1, 0xFEED) +
      field_bytes(2, field_double(1, 1.5) + field_double(2, -2.5) + field_double(3, 6.4e6)) +
      field_float(5, 12.0) + field_float(6, 90.0) + field_bytes(7, b"") + field_varint(8, 2) +
      field_varint(9, 1) + field_bytes(10, box(1, 2, 30, 40)) + field_varint(11, 4) +
      field_bytes(12, box(0, 0, 5, 5)) + field_bytes(12, box(5, 5, 5, 5)) + field_varint(13, 3) +
      field_fixed32(14, 77) + field_varint(15, -2) + field_varint(17, 1) + field_varint(18, 9) +
      field_varint(19, 1))
