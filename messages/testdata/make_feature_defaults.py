#!/usr/bin/env python3
"""Writes messages/testdata/feature_defaults.hex: the built-in feature-set defaults, encoded here
from the tables of features and language features, independently of the C++ constant that
feature_defaults_test.cc compares with it. Run from the repository root."""

from make_wire_fixtures import LENGTH_DELIMITED, VARINT, tag, varint

EDITION = {"LEGACY": 900, "PROTO2": 998, "PROTO3": 999, "2023": 1000, "2024": 1001}
# FeatureSet fields 1 to 8 in number order.
PRESENCE = {"EXPLICIT": 1, "IMPLICIT": 2}
ENUM_TYPE = {"OPEN": 1, "CLOSED": 2}
REPEATED = {"PACKED": 1, "EXPANDED": 2}
UTF8 = {"VERIFY": 2, "NONE": 3}
MESSAGE = {"LENGTH_PREFIXED": 1}
JSON = {"ALLOW": 1, "LEGACY_BEST_EFFORT": 2}
NAMING = {"STYLE2024": 1, "STYLE_LEGACY": 2}
VISIBILITY = {"EXPORT_ALL": 1, "EXPORT_TOP_LEVEL": 2}
STRING_TYPE = {"VIEW": 1, "STRING": 3}
CPP_EXTENSION = 1000


def enum_field(number, value):
    return tag(number, VARINT) + varint(value)


def message_field(number, payload):
    return tag(number, LENGTH_DELIMITED) + varint(len(payload)) + payload


def feature_set(features, cpp):
    """features: (number, value) pairs; cpp: (number, value) pairs of the language extension."""
    out = b"".join(enum_field(n, v) for n, v in features)
    return out + message_field(CPP_EXTENSION, b"".join(enum_field(n, v) for n, v in cpp))


def entry(edition, overridable, fixed):
    return (enum_field(3, EDITION[edition]) + message_field(4, feature_set(*overridable)) +
            message_field(5, feature_set(*fixed)))


def all_features(presence, enum_type, repeated, utf8, message, json, naming, visibility):
    return [(1, PRESENCE[presence]), (2, ENUM_TYPE[enum_type]), (3, REPEATED[repeated]),
            (4, UTF8[utf8]), (5, MESSAGE[message]), (6, JSON[json]), (7, NAMING[naming]),
            (8, VISIBILITY[visibility])]


EMPTY = ([], [])
defaults = [
    entry("LEGACY", EMPTY,
          (all_features("EXPLICIT", "CLOSED", "EXPANDED", "NONE", "LENGTH_PREFIXED",
                        "LEGACY_BEST_EFFORT", "STYLE_LEGACY", "EXPORT_ALL"),
           [(1, 1), (2, STRING_TYPE["STRING"]), (3, 0)])),
    entry("PROTO3", EMPTY,
          (all_features("IMPLICIT", "OPEN", "PACKED", "VERIFY", "LENGTH_PREFIXED", "ALLOW",
                        "STYLE_LEGACY", "EXPORT_ALL"),
           [(1, 0), (2, STRING_TYPE["STRING"]), (3, 0)])),
    entry("2023",
          (all_features("EXPLICIT", "OPEN", "PACKED", "VERIFY", "LENGTH_PREFIXED", "ALLOW",
                        "STYLE_LEGACY", "EXPORT_ALL")[:6],
           [(1, 0), (2, STRING_TYPE["STRING"])]),
          ([(7, NAMING["STYLE_LEGACY"]), (8, VISIBILITY["EXPORT_ALL"])], [(3, 0)])),
    entry("2024",
          (all_features("EXPLICIT", "OPEN", "PACKED", "VERIFY", "LENGTH_PREFIXED", "ALLOW",
                        "STYLE2024", "EXPORT_TOP_LEVEL"),
           [(1, 0), (2, STRING_TYPE["VIEW"]), (3, 1)]),
          EMPTY),
]
encoded = (b"".join(message_field(1, e) for e in defaults) +
           enum_field(4, EDITION["PROTO2"]) + enum_field(5, EDITION["2024"]))
assert len(encoded) == 154, len(encoded)

with open("messages/testdata/feature_defaults.hex", "w") as out:
    out.write("# The built-in feature-set defaults, written by make_feature_defaults.py.\n")
    for i in range(0, len(encoded), 16):
        out.write(" ".join(f"{b:02x}" for b in encoded[i:i + 16]) + "\n")
