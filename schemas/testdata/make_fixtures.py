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
