// Routing tiles: defaults, presence, closed enums, kept bytes of not-linked types, required
// fields deep in the tree, and the wire bytes of every message of the routing tile. Expected
// bytes come from testdata/make_fixtures.py.

#include "messages/arena.h"
#include "schemas/pathfinder/routile.schema.h"
#include "schemas/pathfinder/wire_cases_for_test.h"

#include <doctest/doctest.h>

#include <functional>
#include <string>

namespace {

using pathfinder_test::Bytes;
using pathfinder_test::Hex;
using pathfinder_test::Wire;

// Checks routing tile messages in both directions. A table of small builders goes through Bytes,
// and each result is compared with the record of the same name in Wire; the parsing tests start
// from Wire records instead and compare what the message writes back. The remaining tests build
// trees in memory to follow defaults, the required-field check, merge, arena allocation and enum
// names. Each test makes its own messages, so they can run in any order; what they share is the
// Wire table, loaded once on first use.
TEST_CASE("routing tile messages write present fields, defaults included, in number order") {
  struct Case {
    const char* fixture;
    std::function<std::string()> build;
  };
  // Several values equal the declared default of their field: 10000 for field_26 of the tile, 0.1f
  // in the cell header, -1 in the arc, the note and the cost modifier. They must still be written,
  // because presence decides and not the value; a writer that skipped fields equal to their
  // default would return an empty string here.
  const Case cases[] = {
      {"routile_field_26_10000",
       [] { return Bytes<pathfinder::Routile>([](auto& m) { m.set_field_26(10000); }); }},
      {"routile_cell_header_field_8",
       [] { return Bytes<pathfinder::RoutileCellHeader>([](auto& m) { m.set_field_8(0.1f); }); }},
      {"routile_beacons_minus_1_and_1",
       [] {
         return Bytes<pathfinder::RoutileBeacons>([](auto& m) {
           m.add_field_1(-1);
           m.add_field_1(1);
         });
       }},
      {"routile_country_units_3",
       [] {
         return Bytes<pathfinder::RoutileCountry>([](auto& m) {
           m.set_distance_units(pathfinder::RoutileCountry::DISTANCE_MILES_YARDS);
         });
       }},
      {"routile_arc_field_7_minus_1",
       [] { return Bytes<pathfinder::RoutileArc>([](auto& m) { m.set_field_7(-1); }); }},
      {"routile_shared_segment_field_113",
       [] { return Bytes<pathfinder::RoutileSharedSegment>([](auto& m) { m.set_field_113(1); }); }},
      {"routile_feature_id",
       [] {
         return Bytes<pathfinder::RoutileFeatureIdProto>([](auto& m) {
           m.set_field_1(1);
           m.set_field_2(0x0102030405060708);
         });
       }},
      {"routile_multi_polyline_field_4",
       [] {
         return Bytes<pathfinder::RoutileMultiPolyline>([](auto& m) {
           m.add_field_4(3);
           // As a varint 3 takes one byte and 300 takes two (AC 02), so a writer that took each
           // element for one byte would be caught.
           m.add_field_4(300);
         });
       }},
      {"routile_multi_polyline_field_2",
       [] {
         return Bytes<pathfinder::RoutileMultiPolyline>([](auto& m) {
           m.add_polyline_vertex_counts(3);
           m.add_polyline_vertex_counts(300);
         });
       }},
      {"routile_lane_field_4_minus_3",
       [] { return Bytes<pathfinder::RoutileLane>([](auto& m) { m.set_field_4(-3); }); }},
      {"routile_lane_connection_field_16",
       [] {
         // Only the top bit is set, which as a varint would take ten bytes: nine groups of seven
         // bits cover bits 0 to 62. The braces make the 1 a 64-bit value first, since shifting a
         // plain int by 63 is undefined.
         return Bytes<pathfinder::RoutileLaneConnection>(
             [](auto& m) { m.set_field_16(uint64_t{1} << 63); });
       }},
      {"routile_note_set_minus_1",
       [] { return Bytes<pathfinder::RoutileNoteSet>([](auto& m) { m.add_field_1(-1); }); }},
      {"routile_note_set_5_7",
       [] {
         return Bytes<pathfinder::RoutileNoteSet>([](auto& m) {
           m.add_field_1(5);
           m.add_field_1(7);
         });
       }},
      {"routile_retraction_data_field_1",
       [] {
         return Bytes<pathfinder::RoutileExternalRetractionData>(
             [](auto& m) { m.set_field_1(-1); });
       }},
      {"routile_retraction_data_field_3",
       [] {
         return Bytes<pathfinder::RoutileExternalRetractionData>(
             [](auto& m) { m.set_field_3(-1); });
       }},
      {"routile_external_ref_field_2",
       [] {
         return Bytes<pathfinder::RoutileExternalRef>([](auto& m) {
           // The cell is filled and then cleared, so the expected record holds field_2 alone; a
           // clear that left presence behind would still write the cell.
           m.mutable_cell()->set_field_1(4);
           m.set_field_2(9);
           m.clear_cell();
         });
       }},
      {"routile_note_field_19_minus_1",
       [] { return Bytes<pathfinder::RoutileNote>([](auto& m) { m.set_field_19(-1); }); }},
      {"routile_cost_modifier_field_1_minus_1",
       [] { return Bytes<pathfinder::RoutileCostModifier>([](auto& m) { m.set_field_1(-1); }); }},
  };
  for (const Case& c : cases) {
    CAPTURE(c.fixture);
    // Building inside the loop, after the capture, ties a failure within a builder to its fixture
    // name.
    const std::string written = c.build();
    CAPTURE(Hex(written));
    CHECK(written == Wire()[c.fixture]);
  }
}

TEST_CASE("an empty routing tile writes nothing and reads its declared defaults") {
  pathfinder::Routile tile;
  CHECK(tile.SerializeAsString().empty());
  CHECK(tile.field_26() == 10000);
  CHECK(tile.field_27() == 10000);
  CHECK_FALSE(tile.has_field_26());

  tile.set_field_26(1);
  tile.set_field_27(2);
  tile.add_note();
  // Clear must bring back the declared 10000, not zero, and drop the presence of both fields;
  // otherwise the tile would still write the 1 and the 2.
  tile.Clear();
  CHECK(tile.field_26() == 10000);
  CHECK(tile.field_27() == 10000);
  CHECK(tile.note_size() == 0);
  CHECK(tile.SerializeAsString().empty());

  const pathfinder::RoutileSegment segment;
  CHECK(segment.SerializeAsString().empty());
  for (const int value : {segment.field_2(), segment.field_5(), segment.field_6(),
                          segment.field_7(), segment.field_9()}) {
    CHECK(value == -1);
  }
  const pathfinder::RoutileArc arc;
  CHECK(arc.field_5() == 1);
  CHECK(arc.field_7() == -1);
  CHECK(pathfinder::RoutileLane().field_2() == 2);
  CHECK(pathfinder::RoutileCountry().field_3());
  CHECK(pathfinder::RoutileCellHeader().field_8() == 0.1f);
  CHECK(pathfinder::RoutileCostModifier().field_1() == -1);
  CHECK(pathfinder::RoutileEndpoint().endpoint_category() ==
        geostore::SegmentProto::ENDPOINT_UNKNOWN);

  const pathfinder::RoutileNote note;
  CHECK(note.SerializeAsString().empty());
  CHECK(note.type() == pathfinder::RoutileNote::TYPE_INVALID);
  CHECK(note.field_4() == 255);
  CHECK(note.field_12() == 17);
  CHECK(note.field_16() == 3);
  CHECK(note.field_19() == -1);
  CHECK(note.field_20() == 48);
}

TEST_CASE("a value outside a closed enum stays absent and is written back after the known fields") {
  struct Case {
    const char* fixture;
    std::function<bool(const std::string&, std::string*)>
        parse;  // true when the field stayed absent
  };
  const Case cases[] = {
      {"routile_country_units_2",
       [](const std::string& in, std::string* out) {
         pathfinder::RoutileCountry m;
         REQUIRE(m.ParseFromString(in));
         *out = m.SerializeAsString();
         // Presence and value are checked apart: the 2 leaves the field unset, and the getter then
         // falls back to the default instead of showing the 2.
         return !m.has_distance_units() &&
                m.distance_units() == pathfinder::RoutileCountry::DISTANCE_KILOMETERS;
       }},
      {"routile_note_type_5",
       [](const std::string& in, std::string* out) {
         pathfinder::RoutileNote m;
         REQUIRE(m.ParseFromString(in));
         *out = m.SerializeAsString();
         return !m.has_type() && m.type() == pathfinder::RoutileNote::TYPE_INVALID;
       }},
      {"routile_endpoint_5",
       [](const std::string& in, std::string* out) {
         pathfinder::RoutileEndpoint m;
         REQUIRE(m.ParseFromString(in));
         *out = m.SerializeAsString();
         return !m.has_endpoint_category();
       }},
  };
  for (const Case& c : cases) {
    CAPTURE(c.fixture);
    const std::string& in = Wire()[c.fixture];
    std::string out;
    CHECK(c.parse(in, &out));
    CHECK(Hex(out) == Hex(in));
  }

  // A defined value is stored, and a known field is written before the kept record.
  pathfinder::RoutileCountry country;
  REQUIRE(country.ParseFromString(Wire()["routile_country_units_3"]));
  CHECK(country.distance_units() == pathfinder::RoutileCountry::DISTANCE_MILES_YARDS);
  // ParseFromString clears the message first, so the 3 from the parse above is gone and the 2 is
  // kept only as an unknown record. After field_1 is set the output is 0A 02 44 45 (field 1, two
  // bytes, "DE") and then 10 02 (field 2, varint 2). If the clear were missing, 10 03 would appear
  // as well.
  REQUIRE(country.ParseFromString(Wire()["routile_country_units_2"]));
  country.set_field_1("DE");
  CHECK(Hex(country.SerializeAsString()) == "0A 02 44 45 10 02");
}

TEST_CASE("fields of not-linked types keep their bytes through parse, merge and serialise") {
  const std::string& addendum_bytes = Wire()["routile_cell_addendum_field_3"];
  pathfinder::RoutileCellAddendum addendum;
  REQUIRE(addendum.ParseFromString(addendum_bytes));
  CHECK(addendum.has_external_segment_data());
  CHECK(addendum.IsInitialized());
  CHECK(Hex(addendum.SerializeAsString()) == Hex(addendum_bytes));

  // Merging two notes that both hold the roundabout attributes appends the source's bytes.
  pathfinder::RoutileNote target;
  REQUIRE(target.ParseFromString(Wire()["routile_note_field_81"]));
  pathfinder::RoutileNote source;
  REQUIRE(source.ParseFromString(Wire()["routile_note_field_81_other"]));
  target.MergeFrom(source);
  const std::string& both = Wire()["routile_note_field_81_twice"];
  pathfinder::RoutileNote expected;
  REQUIRE(expected.ParseFromString(both));
  // The comparison is with what a parse of the doubled input writes, not with that input itself:
  // two records of one singular message field mean the same as their merge, so both ways must end
  // in the same bytes, however the writer frames them.
  CHECK(Hex(target.SerializeAsString()) == Hex(expected.SerializeAsString()));
}

TEST_CASE("a repeated number sent packed is read and written back one record per element") {
  pathfinder::RoutileNote note;
  REQUIRE(note.ParseFromString(Wire()["routile_note_field_1_packed"]));
  CHECK(note.field_1_size() == 2);
  // The two forms differ, so the input bytes are not kept here: the reader accepts the packed
  // record, and the writer uses the field's own unpacked form.
  CHECK(Hex(note.SerializeAsString()) == Hex(Wire()["routile_note_field_1_unpacked"]));
}

TEST_CASE("a name without its required field deep in a routing tile fails the tile's check") {
  pathfinder::RoutilesForCell cell;
  pathfinder::Routile* tile = cell.add_routile();
  pathfinder::RoutileNote* note = tile->add_note();
  CHECK(cell.IsInitialized());
  // Touching route_name creates it with its required field_1 unset. Each level asks its children,
  // so the gap must show at the note, the tile and the cell.
  note->mutable_route_name()->set_language("de");
  CHECK_FALSE(note->IsInitialized());
  CHECK_FALSE(tile->IsInitialized());
  CHECK_FALSE(cell.IsInitialized());
  note->mutable_route_name()->set_field_1("Main");
  CHECK(cell.IsInitialized());

  // Lane data descends into its lanes' restrictions; complete ones pass.
  pathfinder::RoutileLaneData lane_data;
  CHECK(lane_data.IsInitialized());
  lane_data.add_lane()->add_restriction();
  CHECK(lane_data.IsInitialized());

  // Sub-messages whose types hold no required field are not examined.
  pathfinder::RoutileNote plain;
  plain.mutable_toll();
  plain.mutable_endpoint();
  plain.mutable_slope();
  CHECK(plain.IsInitialized());
  // A maneuver whose level name lacks its text makes the note uninitialised.
  plain.add_maneuver_attributes()->add_initial_level_name();
  CHECK_FALSE(plain.IsInitialized());
}

TEST_CASE("merge creates missing sub-messages, appends lists and copies presence") {
  pathfinder::Routile source;
  source.mutable_header()->set_field_1(3);
  // The notes carry different values, 1 in the source and 2 in the target, so that the merged
  // order can be told: the target's own note first, then the source's.
  source.add_note()->set_field_4(1);
  source.set_field_27(5);
  pathfinder::Routile target;
  target.add_note()->set_field_4(2);
  target.MergeFrom(source);
  CHECK(target.has_header());
  CHECK(target.header().field_1() == 3);
  REQUIRE(target.note_size() == 2);
  CHECK(target.note(0).field_4() == 2);
  CHECK(target.note(1).field_4() == 1);
  CHECK(target.has_field_27());
  CHECK(target.field_27() == 5);

  const std::string before = target.SerializeAsString();
  // Copying a message onto itself must change nothing; a copy that cleared its target before
  // merging would wipe its own source.
  target.CopyFrom(target);
  CHECK(target.SerializeAsString() == before);
}

TEST_CASE("routing tiles built on an arena and on the heap write the same bytes") {
  // The arena owns the tile made from it, so nothing deletes on_arena, and the arena has to
  // outlive its last use.
  KVTx_proto2::Arena arena;
  auto* on_arena =
      static_cast<pathfinder::Routile*>(pathfinder::Routile::default_instance().New(&arena));
  pathfinder::Routile on_heap;
  for (pathfinder::Routile* tile : {on_arena, &on_heap}) {
    // The length is passed because the text starts with a zero byte; built from the pointer alone
    // the string would be empty.
    tile->add_multi_polyline()->set_encoded_polyline(std::string("\x00\x02", 2));
    tile->mutable_cell_addendum()->add_unique_lane_boundary_marks()->add_field_1(1000);
    // field_1 is the name's required field; without it the parse into copy below would fail.
    tile->add_note()->mutable_route_name()->set_field_1("A");
  }
  CHECK(on_arena->SerializeAsString() == on_heap.SerializeAsString());
  pathfinder::Routile copy;
  REQUIRE(copy.ParseFromString(on_arena->SerializeAsString()));
  CHECK(copy.note(0).route_name().field_1() == "A");
}

TEST_CASE("enum names: the empty name for an undefined number, parse only in the exact case") {
  CHECK(pathfinder::RoutileCountry_DistanceUnits_Name(3) == "DISTANCE_MILES_YARDS");
  CHECK(pathfinder::RoutileCountry_DistanceUnits_Name(2).empty());
  CHECK(pathfinder::RoutileNote_Type_Name(-1) == "TYPE_INVALID");
  CHECK(pathfinder::RoutileNote_Type_Name(118) == "ATOMIC_ATTACHMENT_WITHOUT_REAL_WIDTH");
  CHECK(pathfinder::RoutileNote_Type_Name(5).empty());
  CHECK(pathfinder::RoutileNote_ElevationCategory_Name(3) == "ELEVATION_TUNNEL");
  CHECK(pathfinder::RoutileCostModifier_BooleanOption_Name(-1) == "UNCONDITIONAL");

  // Starts from a value other than the one parsed for, so the failed parse can be seen to leave
  // the variable alone.
  pathfinder::RoutileNote_Type type = pathfinder::RoutileNote::TOLL;
  CHECK_FALSE(pathfinder::RoutileNote_Type_Parse("port_name", &type));
  CHECK(type == pathfinder::RoutileNote::TOLL);
  CHECK(pathfinder::RoutileNote_Type_Parse("PORT_NAME", &type));
  CHECK(type == pathfinder::RoutileNote::PORT_NAME);
}

}  // namespace
