#!/usr/bin/env python3
"""Writes the wire fixtures of the service schemas' tests, encoded by hand here (not by the
classes under test). Run from this folder: python3 make_fixtures.py"""


def varint(n):
    n &= (1 << 64) - 1
    out = bytearray()
    while True:
        b = n & 0x7F
        n >>= 7
        out.append(b | (0x80 if n else 0))
        if not n:
            return bytes(out)


def tag(number, wire_type):
    return varint(number << 3 | wire_type)


def field_varint(number, value):
    return tag(number, 0) + varint(value)


def field_bytes(number, payload):
    return tag(number, 2) + varint(len(payload)) + payload


def write(name, data):
    with open(name, "wb") as f:
        f.write(data)


# An event id {timeUsec 1700000000123456, serverIp 0x0A000001, processId 42} as the MessageSet
# item of type id 4156379: group 1 holding type id (2) and message (3).
event_id = field_varint(1, 1700000000123456) + tag(2, 5) + (0x0A000001).to_bytes(4, "little") + \
    tag(3, 5) + (42).to_bytes(4, "little")
write("event_id_message_set.bin", tag(1, 3) + field_varint(2, 4156379) + field_bytes(3, event_id) + tag(1, 4))

# A spotlight description holding others through its context (field 1), 100 or 101 deep:
# the runtime reads 100 levels of nesting and refuses the 101st.
def nested_spotlight(levels):
    message = b""
    for _ in range(levels):
        message = field_bytes(1, message)
    return message


write("spotlight_nested_100.bin", nested_spotlight(100))
write("spotlight_nested_101.bin", nested_spotlight(101))

# A map-tile reply: header {responseCode TileOk}, one tile {tileType MapAtlas 2, x 1, y 2,
# zoom 3} with tile bytes "abc", and one tile of the unlisted type 47.
header = field_varint(2, 0)
tile = field_varint(1, 2) + field_varint(2, 1) + field_varint(3, 2) + field_varint(4, 3)
unlisted = field_varint(1, 47) + field_varint(2, 4) + field_varint(3, 5) + field_varint(4, 6)
write("map_tile_reply.bin", field_bytes(1, header) + field_bytes(9, field_bytes(1, tile) + field_bytes(2, b"abc")) +
      field_bytes(9, field_bytes(1, unlisted)))


def field_fixed64(number, value):
    return tag(number, 1) + (value & (1 << 64) - 1).to_bytes(8, "little")


# A cached tile written by a newer build: its metadata carries the vector tile metadata (3) and an
# unknown varint 99; the record carries the wire tile (2) and an unknown byte string 50.
metadata = field_bytes(1, b"v7") + field_bytes(3, field_varint(1, -1)) + field_varint(99, 7)
write("cached_tile_unknown_fields.bin",
      field_bytes(1, metadata) + field_bytes(2, b"\x0a\x00") + field_bytes(50, b"later"))

# A label render operation carrying the labeler's interactivity metadata {isSearchResult true}
# as extension 399787940.
write("label_op_interactivity.bin", field_bytes(399787940, field_varint(6, 1)))

# A counter record whose hashed name (1, fixed64) appears twice: 5, then 9.
write("counter_hashed_name_twice.bin", field_fixed64(1, 5) + field_fixed64(1, 9))

# A painted tile with metadata: an area with interactivity metadata {fprint 7} (53863091) and a
# legend named style {namedStyleId 840} (168744373), an unregistered extension number 99999999
# {1: 5} and a line with a legend named style {namedStyleId 1481} (168744376).
interactivity = field_fixed64(4, 7)
area = field_bytes(53863091, interactivity) + field_bytes(168744373, field_varint(1, 840)) + \
    field_bytes(99999999, field_varint(1, 5))
line = field_bytes(168744376, field_varint(1, 1481))
write("tile_with_metadata.bin", field_bytes(7, field_bytes(1, line)) + field_bytes(8, field_bytes(1, area)))

# A metadata container with poi logging instructions {disableClientLogging} (25000049) and, after
# them as a writer puts unknown fields, the feature metadata of another family's root (25000044,
# unknown to every registry of this lot).
write("metadata_container_foreign.bin",
      field_bytes(25000049, field_varint(1, 1)) + field_bytes(25000044, field_bytes(1, b"feature")))


# A waypoint query nesting itself through its parking options (16), their off-street parking (1)
# and its parking location (1): `levels` messages deep below the outer query.
def nested_waypoint_query(levels):
    numbers = [16, 1, 1]
    message = b""
    for level in reversed(range(levels)):
        message = field_bytes(numbers[level % 3], message)
    return message


write("waypoint_query_nested_100.bin", nested_waypoint_query(100))
write("waypoint_query_nested_101.bin", nested_waypoint_query(101))

# A place whose business status is 9, which the open enumeration does not list (25), with a
# user rating count of 0 written (28).
write("place_unlisted_status.bin", field_varint(25, 9) + field_varint(28, 0))
