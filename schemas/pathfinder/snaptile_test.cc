// Snapping tiles: wire bytes of every message of the tile, defaults, oneofs, packed closed
// enums, kept bytes, and unknown fields at every depth. Expected bytes come from
// testdata/make_fixtures.py.

#include "schemas/pathfinder/snaptile.schema.h"
#include "schemas/pathfinder/wire_cases_for_test.h"

#include <doctest/doctest.h>

#include <functional>
#include <string>

namespace {

using pathfinder_test::Bytes;
using pathfinder_test::Hex;
using pathfinder_test::Wire;

// Drives the snapping tile messages through their setters, parser and writer. A table of builders
// is compared with the Wire records, and later tests parse records holding refused enum numbers or
// unknown fields and expect those bytes back. One larger tree comes from a binary fixture and
// combines several of these cases in nested messages. The rest covers oneofs, reuse of a cleared
// sub-message and the required-field check. The tests share the Wire table but no message.
TEST_CASE("snapping tile messages write present fields, defaults included, in number order") {
  using pathfinder::SnaptileSharedSegment;
  struct Case {
    const char* fixture;
    std::function<std::string()> build;
  };
  // Some values equal their field's default, such as 0.1f for field_25 of the tile and -1 for
  // field_7 of the segment, and must be written because they were set. 4294967295 is the largest
  // 32-bit unsigned number and as a varint takes five bytes.
  const Case cases[] = {
      {"snaptile_field_25",
       [] { return Bytes<pathfinder::Snaptile>([](auto& m) { m.set_field_25(0.1f); }); }},
      {"snaptile_beacons_minus_1",
       [] { return Bytes<pathfinder::SnaptileBeacons>([](auto& m) { m.add_field_1(-1); }); }},
      {"snaptile_shared_segment_field_18",
       [] {
         return Bytes<SnaptileSharedSegment>([](auto& m) {
           m.add_field_18(SnaptileSharedSegment::FIELD18_0);
           m.add_field_18(SnaptileSharedSegment::FIELD18_2);
         });
       }},
      {"snaptile_shared_segment_field_10_zero",
       [] {
         return Bytes<SnaptileSharedSegment>([](auto& m) {
           // Both fields belong to one oneof: setting field_10 drops the 4, and its zero must
           // still be written, because the oneof records which member is set.
           m.set_field_11(4);
           m.set_field_10(0);
         });
       }},
      {"snaptile_multi_polyline_field_4",
       [] {
         return Bytes<pathfinder::SnaptileMultiPolyline>([](auto& m) {
           m.add_field_4(3);
           m.add_field_4(300);
         });
       }},
      {"snaptile_retraction_data_field_1",
       [] {
         return Bytes<pathfinder::SnaptileExternalRetractionData>(
             [](auto& m) { m.set_field_1(-1); });
       }},
      {"snaptile_lane_restriction_categories",
       [] {
         return Bytes<pathfinder::SnaptileLane_SnaptileLaneRestriction>([](auto& m) {
           m.add_travel_category(geostore::RestrictionProto::TRAVEL_ANY);
           m.add_travel_category(geostore::RestrictionProto::TRAVEL_MOTOR_VEHICLE);
         });
       }},
      {"snaptile_lane_field_4_minus_2",
       [] { return Bytes<pathfinder::SnaptileLane>([](auto& m) { m.set_field_4(-2); }); }},
      {"snaptile_name_empty_strings",
       [] {
         return Bytes<pathfinder::SnaptileName>([](auto& m) {
           // Each empty string is an element of its own and must give a record with length zero;
           // skipping empties would lose the count.
           m.add_field_2("");
           m.add_field_2("");
         });
       }},
      {"snaptile_name_field_5",
       [] { return Bytes<pathfinder::SnaptileName>([](auto& m) { m.set_field_5(1); }); }},
      {"snaptile_name_field_3",
       [] { return Bytes<pathfinder::SnaptileName>([](auto& m) { m.set_field_3(4294967295u); }); }},
      {"snaptile_segment_field_11",
       [] { return Bytes<pathfinder::SnaptileSegment>([](auto& m) { m.set_field_11(1.5f); }); }},
      {"snaptile_segment_field_23",
       [] { return Bytes<pathfinder::SnaptileSegment>([](auto& m) { m.set_field_23(true); }); }},
      {"snaptile_segment_field_7_minus_1",
       [] { return Bytes<pathfinder::SnaptileSegment>([](auto& m) { m.set_field_7(-1); }); }},
      {"snaptile_segment_field_20_minus_1",
       [] { return Bytes<pathfinder::SnaptileSegment>([](auto& m) { m.set_field_20(-1); }); }},
      {"snaptile_segment_two_arcs",
       [] {
         return Bytes<pathfinder::SnaptileSegment>([](auto& m) {
           // Added in the reverse of their numbers: the writer goes by field number, so the
           // element of field_1 must come first.
           m.add_field_21();
           m.add_field_1();
         });
       }},
      {"snaptile_segment_built_up_area",
       [] {
         // Asking for the mutable sub-message is enough to make it present; it is written as a
         // record with no content.
         return Bytes<pathfinder::SnaptileSegment>([](auto& m) { m.mutable_built_up_area(); });
       }},
      {"prerender_lane_minus_3",
       [] { return Bytes<pathfinder::PrerenderLane>([](auto& m) { m.set_field_1(-3); }); }},
      {"snaptile_lane_connection_5",
       [] {
         return Bytes<pathfinder::SnaptileLane_SnaptileLaneConnection>(
             [](auto& m) { m.set_field_1(5); });
       }},
  };
  for (const Case& c : cases) {
    CAPTURE(c.fixture);
    const std::string written = c.build();
    CAPTURE(Hex(written));
    CHECK(written == Wire()[c.fixture]);
  }
}

TEST_CASE("empty snapping tile messages write nothing and read their declared defaults") {
  pathfinder::Snaptile tile;
  CHECK(tile.SerializeAsString().empty());
  CHECK(tile.field_25() == 0.1f);
  CHECK(tile.field_26() == 10000);
  CHECK(tile.field_27() == 10000);
  tile.set_field_25(3);
  tile.Clear();
  CHECK(tile.field_25() == 0.1f);

  const pathfinder::SnaptileSharedSegment shared;
  CHECK(shared.SerializeAsString().empty());
  CHECK(shared.field_3() == 1);
  CHECK(shared.field_4() == 1);
  CHECK(shared.field_5() == 1);
  CHECK(shared.field_6() == 48);
  const pathfinder::SnaptileSegment segment;
  CHECK(segment.SerializeAsString().empty());
  CHECK(segment.field_7() == -1);
  CHECK(segment.field_9() == -1);
  CHECK(segment.field_10() == 1);
  CHECK(segment.IsInitialized());
  const pathfinder::SnaptileSegmentData data;
  CHECK(data.field_1() == 1);
  CHECK(data.field_2() == 16);
  CHECK(pathfinder::SnaptileName().field_4() == 255);
  CHECK(pathfinder::SnaptileCountry().field_3());
  CHECK(pathfinder::SnaptileCostModel().field_1() == pathfinder::SnaptileCostModel::UNCONDITIONAL);
  CHECK(pathfinder::SnaptileLane_SnaptileLaneRestriction().restriction_type() ==
        geostore::RestrictionProto::RESTRICTION_TRAVEL_RESTRICTED);
}

TEST_CASE("setting one member of a oneof replaces the other; clearing empties it") {
  pathfinder::SnaptileSharedSegment shared;
  shared.set_field_11(4);
  shared.set_field_10(7);
  CHECK(shared.start_retraction_case() == pathfinder::SnaptileSharedSegment::kField10);
  CHECK_FALSE(shared.has_field_11());
  shared.clear_start_retraction();
  CHECK(shared.start_retraction_case() ==
        pathfinder::SnaptileSharedSegment::START_RETRACTION_NOT_SET);
  shared.set_field_13(2);
  // 68 is field 13 as a varint (13 * 8 + 0 = 104) and 02 its value. Nothing else is written, which
  // shows that the start oneof is empty and that setting a member of the end oneof leaves it so.
  CHECK(Hex(shared.SerializeAsString()) == "68 02");
  shared.Clear();
  CHECK(shared.end_retraction_case() == pathfinder::SnaptileSharedSegment::END_RETRACTION_NOT_SET);
}

TEST_CASE("values outside a closed enum or its range are kept as unknown bytes") {
  pathfinder::SnaptileCostModel cost_model;
  REQUIRE(cost_model.ParseFromString(Wire()["snaptile_cost_model_3"]));
  CHECK_FALSE(cost_model.has_field_1());
  CHECK(cost_model.field_1() == pathfinder::SnaptileCostModel::UNCONDITIONAL);
  CHECK(Hex(cost_model.SerializeAsString()) == Hex(Wire()["snaptile_cost_model_3"]));

  pathfinder::SnaptileLane_SnaptileLaneRestriction restriction;
  REQUIRE(restriction.ParseFromString(Wire()["snaptile_lane_restriction_type_5"]));
  CHECK_FALSE(restriction.has_restriction_type());
  CHECK(Hex(restriction.SerializeAsString()) == Hex(Wire()["snaptile_lane_restriction_type_5"]));

  // The refused element is left out of the list; the others keep their order.
  pathfinder::SnaptileSharedSegment shared;
  REQUIRE(shared.ParseFromString(Wire()["snaptile_shared_segment_field_18_bad"]));
  REQUIRE(shared.field_18_size() == 2);
  CHECK(shared.field_18(0) == pathfinder::SnaptileSharedSegment::FIELD18_0);
  CHECK(shared.field_18(1) == pathfinder::SnaptileSharedSegment::FIELD18_2);
  const std::string written = shared.SerializeAsString();
  // The known elements are written first. Field 18 packed has the tag 18 * 8 + 2 = 146, two bytes
  // as a varint (92 01), then one length byte and two one-byte values: five bytes. compare takes
  // the whole fixture as its other side, so it gives 0 only if the fixture is exactly those five.
  CHECK(written.compare(0, 5, Wire()["snaptile_shared_segment_field_18"]) == 0);
  CHECK(written.size() > 5);

  // A field the country record lacks is written after the known ones.
  pathfinder::SnaptileCountry country;
  REQUIRE(country.ParseFromString(Wire()["snaptile_country_with_field_2"]));
  // The output is compared with a second record, since the order changes: a known field that
  // followed field 2 in the input now precedes it.
  CHECK(Hex(country.SerializeAsString()) == Hex(Wire()["snaptile_country_field_2_last"]));
}

TEST_CASE("a snapping tile with unknown fields at several depths writes its bytes back unchanged") {
  const std::string bytes = pathfinder_test::Fixture("snaptile_unknown_at_depths.bin");
  pathfinder::Snaptile tile;
  REQUIRE(tile.ParseFromString(bytes));
  REQUIRE(tile.segment_size() == 1);
  const pathfinder::SnaptileSegment& segment = tile.segment(0);
  CHECK(segment.field_3() == 12);
  CHECK(segment.segment_data().field_1() == 2);
  CHECK(segment.segment_data().lane_size() == 1);
  CHECK(segment.safety_cameras(0).fixed_safety_camera().field_2() == 7);
  REQUIRE(segment.lanes_size() == 1);
  CHECK(segment.lanes(0).lane_restriction(0).travel_category_size() == 2);
  CHECK_FALSE(tile.cost_model(0).has_field_1());
  CHECK(tile.field_26() == 5);
  // Unknown fields are written after the known fields of the same message, so an unchanged result
  // needs them kept at their own level and not gathered in the tile.
  CHECK(Hex(tile.SerializeAsString()) == Hex(bytes));

  pathfinder::Snaptile copy;
  copy.MergeFrom(tile);
  CHECK(Hex(copy.SerializeAsString()) == Hex(bytes));
}

TEST_CASE("segment data elements of the not-linked lane type keep their bytes and their place") {
  const std::string& bytes = Wire()["snaptile_segment_data_lanes"];
  pathfinder::SnaptileSegmentData data;
  REQUIRE(data.ParseFromString(bytes));
  // Elements are counted although their type is not linked: each record stays an element of its
  // own, so the two are not run together as the records of a singular field would be.
  CHECK(data.lane_size() == 2);
  CHECK(data.IsInitialized());
  CHECK(Hex(data.SerializeAsString()) == Hex(bytes));
}

TEST_CASE("a clear of the built-up area drops its presence and keeps the object for reuse") {
  pathfinder::SnaptileSegment segment;
  segment.mutable_built_up_area()->set_field_1(true);
  const pathfinder::BuiltUpArea* kept = &segment.built_up_area();
  segment.clear_built_up_area();
  CHECK(segment.SerializeAsString().empty());
  // The same address shows that the clear kept the allocation; a pointer taken before the clear
  // thus refers to a message whose fields are reset. The call also makes the area present again.
  CHECK(segment.mutable_built_up_area() == kept);
  CHECK_FALSE(segment.built_up_area().has_field_1());
}

TEST_CASE("a snapping tile is initialised exactly when its segments' segment data is") {
  pathfinder::Snaptile tile;
  pathfinder::SnaptileSegment* segment = tile.add_segment();
  CHECK(tile.IsInitialized());
  segment->mutable_segment_data()->mutable_road_fill_polygon();
  // Compared with an empty polygon and not with a fixed true or false, so the test holds whether
  // or not the polygon type has required fields. If it has, the gap must climb from the segment
  // data through the segment to the tile.
  CHECK(tile.IsInitialized() == geostore::PolygonProto().IsInitialized());
  CHECK(segment->IsInitialized() == tile.IsInitialized());
}

}  // namespace
