#!/usr/bin/env python3
"""Writes the wire fixtures of the service schemas' tests, encoded by hand here (not by the
classes under test). Run from this folder: python3 make_fixtures.py"""

import json
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
from testing.wire_fixtures import (field_bytes, field_fixed64, field_float, field_varint,  # noqa: E402
                                   tag, varint, write)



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


def field_fixed32(number, raw):
    return tag(number, 5) + raw


# A logging group: minimum interval 60, individual timestamps on, experiment ids 7 and 8 (one
# tag each), snapshot probability 0.5, logging metadata {version 12, hashed version -5},
# server-version options {attach to app start, interval 3600}, a share tracking parameter and a
# flag-server token; then two fields no build knows.
logging_group = (field_varint(1, 60) + field_varint(3, 1) + field_varint(10, 7) + field_varint(10, 8) +
                 field_fixed32(24, bytes.fromhex("0000003f")) +
                 field_bytes(68, field_varint(1, 12) + field_varint(2, -5)) +
                 field_bytes(78, field_varint(1, 1) + field_varint(2, 3600)) + field_bytes(88, b"utm") +
                 field_bytes(130, b"token") + field_varint(999, 1) + field_bytes(1000, b"x"))
write("logging_group.bin", logging_group)

# A client-parameters reply holding one group per member of the group oneof, in the manifest's
# order: its type, a hash and the member (the logging group above as the logging member, the
# tile-type expiration {defaultExpirationSeconds 86400}, the others empty); then a group from a
# newer build (hash first, then the unlisted type 290 and member 296, both unknown), the next
# request token, the fulfilment time, and two unknown fields of the reply.
with open("../service_schemas_4_manifest.json", encoding="utf-8") as f:
    members = json.load(f)["client_parameters_exchange"]["oneofs"]["KVTx_RNVParameterGroupProto"]["group"]
payloads = {"logging": logging_group, "tileTypeExpiration": field_varint(1, 86400)}
groups = b""
for hash_value, (number, member) in enumerate(members.items(), start=1):
    group = field_varint(1, int(member["type"].split()[-1])) + field_fixed64(2, hash_value * 0x0101010101010101) + \
        field_bytes(int(number), payloads.get(member["member"], b""))
    groups += field_bytes(1, group)
newer = field_fixed64(2, 0xFFFFFFFFFFFFFFFF) + field_varint(1, 290) + field_bytes(296, field_varint(1, 1))
reply = groups + field_bytes(1, newer) + field_bytes(3, b"tok") + field_varint(4, 1700000000) + \
    field_varint(9, 5) + field_bytes(100, b"later")
write("client_parameters_reply.bin", reply)

# A user event in the request form: raw client time, a logged event {sequence 7}, an event id,
# incognito. The log pipeline's form adds its timing fields (35 to 39) and, where the request
# form leaves numbers to extensions, client information (100), a request header (101) and a
# migration flag (102).
user_event = field_varint(2, 1700000000000) + field_bytes(4, field_varint(3, 7)) + field_bytes(5, b"ev") + \
    field_varint(30, 1)
write("user_event3.bin", user_event)
write("ravelog_user_event3.bin", user_event + field_varint(35, 1700000000001) + field_varint(36, 5000) +
      field_varint(37, 3) + field_varint(38, 1700000000002) + field_varint(39, 12) +
      field_bytes(100, b"") + field_bytes(101, b"") + field_varint(102, 1))

# A visual element carrying map data {display type Metro 2} (67) and map impression data
# {timestampDeltaUsec 5} (363).
write("visual_element_map_data.bin", field_bytes(67, field_varint(11, 2)) + field_bytes(363, field_varint(14, 5)))

# A user interaction whose action is 0, a number its enumeration does not list.
write("user_interaction_action_0.bin", field_varint(1, 0))

# A waypoint query with the fields both of its classes know, in number order: query, feature id,
# position {lat 1.5, lng -2.25}, display text, entity type HOME (1), query type 7, level
# {feature id, number 2.0}, routable token, dragged, compact geocode, suggest context, transit
# token, parking options {off-street parking {parking location {query "lot"}, walking trip}},
# strict transit match, place id, same side of the road, heading -90, location filters
# {elevated}, imprecision radius 50 and a segment feature id.
position = field_fixed64(3, struct.unpack("<Q", struct.pack("<d", 1.5))[0]) + \
    field_fixed64(4, struct.unpack("<Q", struct.pack("<d", -2.25))[0])
parking = field_bytes(1, field_bytes(1, field_bytes(1, b"lot")) + field_varint(2, 1))
write("waypoint_query_twin.bin",
      field_bytes(1, b"cafe") + field_bytes(2, b"0x1:0x2") + field_bytes(3, position) +
      field_bytes(4, b"Cafe") + field_varint(5, 1) + field_varint(6, 7) +
      field_bytes(7, field_bytes(1, b"0x3:0x4") + field_float(2, 2.0)) + field_bytes(8, b"tok") +
      field_varint(11, 1) + field_bytes(12, b"8FVC9G8F+6X") + field_bytes(13, b"ctx") +
      field_bytes(14, b"bus") + field_bytes(16, parking) + field_varint(18, 1) +
      field_bytes(19, b"place") + field_varint(21, 0) + field_varint(22, -90) +
      field_bytes(23, field_varint(1, 1)) + field_varint(27, 50) + field_bytes(30, b"seg"))

# A notice with the fields both of its classes know, in number order, and the background colour
# (37) that only the engine's class declares, last so that the platform class, which keeps it
# among its unknown fields, writes it in the same place: severity CRITICAL, headline, summary,
# details, link {url}, confidential, start and end times {utc seconds}, type INCIDENT (10),
# two icon locations, notice id, incident type ROAD_CLOSED (1), map and chrome icons {type 4},
# side of road RIGHT, attribution {provider 1, text}, a main title {raw text {text "Closed"}}, a
# subtitle, problem details {delay {600 s}, distance ahead {1200 m}, jam stretch {offset 100,
# length 2000}, incident ids "a" and "b", speed 4.5, audio alert CHIME_ONLY, problem name, type
# 1, location description}, a short title and subtitle, ved, ve type 100040, travel mode DRIVE
# and a colour set of any bytes.
title = field_bytes(20, field_varint(1, 2) + field_bytes(2, field_bytes(1, b"Closed")))
problem = (field_bytes(1, field_varint(1, 600)) + field_bytes(2, field_varint(1, 1200)) +
           field_bytes(3, field_varint(1, 100) + field_varint(2, 2000)) + field_bytes(4, b"a") +
           field_bytes(4, b"b") + field_float(10, 4.5) + field_varint(14, 1) +
           field_bytes(18, field_varint(1, 2)) + field_varint(19, 1) + field_bytes(21, b"A1"))
write("notice_twin.bin",
      field_varint(1, 3) + field_bytes(2, b"Road closed") + field_bytes(3, b"sum") +
      field_bytes(4, b"det") + field_bytes(5, field_bytes(1, b"https://example.test/n")) +
      field_varint(6, 0) + field_bytes(7, field_varint(1, 1700000000)) +
      field_bytes(8, field_varint(1, 1700003600)) + field_varint(9, 10) +
      field_bytes(10, position) + field_bytes(11, position) + field_bytes(12, b"n1") +
      field_varint(13, 1) + field_bytes(14, field_varint(1, 4)) + field_bytes(15, field_varint(1, 4)) +
      field_varint(16, 2) + field_bytes(17, field_varint(1, 1) + field_bytes(3, b"by")) + title +
      field_bytes(21, field_varint(1, 2)) + field_bytes(22, problem) + field_bytes(24, field_varint(1, 2)) +
      field_bytes(26, field_varint(1, 2)) + field_bytes(32, b"ved") + field_varint(34, 100040) +
      field_varint(35, 0) + field_bytes(37, b"\x0a\x01\xff"))
