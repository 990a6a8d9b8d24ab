// Directions steps, summaries, traffic and waypoint results as the engine reads them: the bytes
// they write, their defaults, what they keep of input they do not take apart, the one required
// field, their name tables, and the same bytes as their platform twins. Expected bytes were
// encoded by hand with python3 (testdata/make_directions_fixtures.py for the larger fixtures).

#include "platform_messages/test_bytes_for_test.h"
#include "schemas/maps_tactile/shared/priority.schema.h"
#include "schemas/tactile_directions/directions/directions_step.schema.h"
#include "schemas/tactile_directions/directions/directions_step.schema.platform.h"
#include "schemas/tactile_directions/directions/directions_summary.schema.h"
#include "schemas/tactile_directions/directions/traffic.schema.h"
#include "schemas/tactile_directions/directions/traffic.schema.platform.h"
#include "schemas/tactile_directions/directions/waypoint_location.schema.h"
#include "schemas/tactile_directions/directions/waypoint_result.schema.h"
#include "schemas/tactile_directions/directions/waypoint_result.schema.platform.h"
#include "schemas/tactile_directions/serving_directions/decorations/step_summary_decorations.schema.h"
#include "schemas/tactile_directions/serving_directions/maneuver_type.schema.h"
#include "schemas/testdata/fixture_for_test.h"
#include "schemas/tile_wire_for_test.h"

#include <doctest/doctest.h>

#include <functional>
#include <optional>
#include <string>

namespace kvt_directions_test {

namespace dir = maps_tactile::directions;
using kvt_tile_wire_test::Field;
using kvt_tile_wire_test::RoundTrip;
using kvt_tile_wire_test::VarintField;
using kvt_tile_wire_test::Write;
using zrc_test::Bytes;

// A negative int32 or int64 is written sign-extended: nine 0xFF bytes and 0x01 for -1.
const std::string kMinusOneVarint = std::string(9, '\xFF') + Bytes({0x01});

TEST_CASE("directions values write the bytes the server sends") {
  // Unlike a table of functions, this one holds finished strings: every message is filled and
  // written while the table is built, before the loop starts.
  struct Case {
    const char* what;
    std::string written;
    std::string expected;
  };
  // Tags are field number * 8 + wire type, as a varint. Up to field 15 that fits one byte: 48 is
  // field 9. From 16 on it takes two: C0 01 is 0x40 + 128 = 192, field 24 as a varint, and 85 01
  // is 5 + 128 = 133, field 16 as fixed32. Setting a field to its default still writes it.
  const Case cases[] = {
      {"a step's turn side set to its default 3",
       Write<dir::Step>([](auto& m) { m.set_turn_side(dir::Step_TurnSide_SideUnspecified); }),
       Bytes({0x48, 0x03})},
      {"a step's names flag set to false (two-byte tag)",
       Write<dir::Step>([](auto& m) { m.set_names_valid_for_entire_step(false); }),
       Bytes({0xC0, 0x01, 0x00})},
      {"a negative turn number, sign-extended",
       Write<dir::Step>([](auto& m) { m.set_maneuver_turn_number(-1); }),
       Bytes({0x58}) + kMinusOneVarint},
      {"a negative roundabout angle behind a two-byte tag",
       Write<dir::Step>([](auto& m) { m.set_roundabout_turn_angle(-1); }),
       Bytes({0x90, 0x01}) + kMinusOneVarint},
      {"a road-priority change to a local road", Write<dir::Step>([](auto& m) {
         // D2 01 is 210, field 26 with a length. The two bytes inside are tag 10 for field 2 and
         // 0x30, which is 48, the number of PRIORITY_LOCAL.
         m.add_field_26()->set_field_2(maps_tactile::shared::PRIORITY_LOCAL);
       }),
       Bytes({0xD2, 0x01, 0x02, 0x10, 0x30})},
      {"an announcement of type Act ending -1 m before, in zigzag",
       Write<dir::GuidanceEventProto>([](auto& m) {
         m.set_type(dir::GuidanceEventProto_EventTypeEnum_Act);
         // This field is zigzag encoded, so -1 becomes the single byte 01, unlike the plain
         // integers in this table, whose -1 takes ten bytes.
         m.set_relevance_range_end_meters(-1);
       }),
       Bytes({0x08, 0x01, 0x10, 0x01})},
      {"a summary's speed 1.0 as fixed32 behind a two-byte tag",
       Write<dir::Summary>([](auto& m) { m.set_speed_kph(1.0f); }),
       Bytes({0x85, 0x01, 0x00, 0x00, 0x80, 0x3F})},
      {"a speed reading's speed set to zero",
       Write<dir::SpeedReading>([](auto& m) { m.set_speed_kph(0.0f); }),
       Bytes({0x2D, 0x00, 0x00, 0x00, 0x00})},
      {"a speed reading 10 m along, 20 s old", Write<dir::SpeedReading>([](auto& m) {
         // Both values are positive and below 128, so each takes one byte: 0A for 10 and 14 for
         // 20.
         m.set_offset_meters(10);
         m.set_elapsed_time_seconds(20);
       }),
       Bytes({0x08, 0x0A, 0x10, 0x14})},
      {"a negative elapsed time, sign-extended",
       Write<dir::SpeedReading>([](auto& m) { m.set_elapsed_time_seconds(-1); }),
       Bytes({0x10}) + kMinusOneVarint},
      {"a road stretch of negative length, sign-extended",
       Write<dir::TrafficData_VisualTrafficReportPolylineRendering_RoadStretch>(
           [](auto& m) { m.set_length_meters(-1); }),
       Bytes({0x18}) + kMinusOneVarint},
      {"a waypoint's entity type set to its default 4", Write<dir::WaypointLocation>([](auto& m) {
         // Field 15 is the last whose tag, 78, fits in one byte. The value equals the default, so
         // only the call to the setter makes it appear on the wire.
         m.set_entity_type(static_cast<dir::WaypointQuery_EntityType>(4));
       }),
       Bytes({0x78, 0x04})},
      {"a waypoint that is a transit station (two-byte tag)",
       Write<dir::WaypointLocation>([](auto& m) { m.set_is_transit_station(true); }),
       Bytes({0x90, 0x01, 0x01})},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    CHECK(c.written == c.expected);
  }
}

TEST_CASE("unset directions fields read their defaults and write nothing; Clear restores them") {
  dir::Step step;
  // Neither default is the zero of its type: the turn side reads 3 and the names flag reads true.
  // Code that needs to know whether they were sent has to use the has_ methods.
  CHECK(step.turn_side() == dir::Step_TurnSide_SideUnspecified);
  CHECK(step.names_valid_for_entire_step());
  CHECK(step.SerializeAsString().empty());
  dir::WaypointLocation location;
  // The entity type likewise reads 4 when unset, and reading it does not make it present.
  CHECK(location.entity_type() == 4);
  CHECK(location.SerializeAsString().empty());

  // Both values differ from the defaults, so the checks after Clear can pass only if the defaults
  // were put back, not if the fields were left alone or zeroed.
  step.set_turn_side(dir::Step_TurnSide_SideLeft);
  step.set_names_valid_for_entire_step(false);
  step.mutable_summary()->set_text("5 min");
  step.Clear();
  CHECK_FALSE(step.has_turn_side());
  CHECK(step.turn_side() == dir::Step_TurnSide_SideUnspecified);
  CHECK(step.names_valid_for_entire_step());
  CHECK(step.SerializeAsString().empty());

  // A named clear of a message field drops its presence and empties what it held.
  step.mutable_summary()->set_text("5 min");
  step.clear_summary();
  CHECK_FALSE(step.has_summary());
  CHECK(step.summary().text().empty());
}

TEST_CASE("numbers outside an enumeration are kept aside and written back") {
  // `type` is a default instance seen through the common base class, so rows for different message
  // types share one loop. References suffice because default instances live as long as the
  // program.
  struct Case {
    const char* what;
    const KVTx_proto2::KVTx_MessageLite& type;
    std::string in;
    std::string out;
  };
  // Two refused numbers for the same singular field do not replace each other: turn sides 0 and 4
  // both return, in order of arrival, after the turn number that stood between them.
  const Case cases[] = {
      // Known fields come first on writing, the unknown ones after them.
      {"turn sides 0 and 4 around a turn number", dir::Step::default_instance(),
       Bytes({0x48, 0x00, 0x58, 0x01, 0x48, 0x04}), Bytes({0x58, 0x01, 0x48, 0x00, 0x48, 0x04})},
      {"maneuver 31", dir::Step::default_instance(), Bytes({0x38, 0x1F}), Bytes({0x38, 0x1F})},
      {"travel modes 5 and 7", dir::Summary::default_instance(), Bytes({0x08, 0x05, 0x08, 0x07}),
       Bytes({0x08, 0x05, 0x08, 0x07})},
      {"road priority 50, between two classes", dir::Step_RoadPriorityChange::default_instance(),
       Bytes({0x10, 0x32}), Bytes({0x10, 0x32})},
      {"waypoint status 5", dir::WaypointResult::default_instance(), Bytes({0x18, 0x05}),
       Bytes({0x18, 0x05})},
      {"waypoint field 14 set to 4", dir::WaypointLocation::default_instance(), Bytes({0x70, 0x04}),
       Bytes({0x70, 0x04})},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    CHECK(RoundTrip(c.type, c.in) == c.out);
  }
  // A value that was taken would be written back as the same bytes, so the round trips alone prove
  // no refusal. These checks look at presence to settle it.
  dir::Step step;
  REQUIRE(step.ParseFromString(Bytes({0x48, 0x00, 0x38, 0x1F})));
  CHECK_FALSE(step.has_turn_side());
  CHECK_FALSE(step.has_maneuver_type());
  dir::Summary summary;
  REQUIRE(summary.ParseFromString(Bytes({0x08, 0x07})));
  CHECK_FALSE(summary.has_travel_mode());
  dir::WaypointResult result;
  REQUIRE(result.ParseFromString(Bytes({0x18, 0x05})));
  CHECK_FALSE(result.has_status());
}

TEST_CASE("bytes of types the engine does not take apart are kept in field order") {
  // `in` and `out` are separate because one row changes on its way through; in the others the
  // input is already in field order and comes back unchanged.
  struct Case {
    const char* what;
    const KVTx_proto2::KVTx_MessageLite& type;
    std::string in;
    std::string out;
  };
  // These bytes are neither UTF-8 nor a message: read as a tag, FF 00 is 127, field 15 with wire
  // type 7, which does not exist. Any code that opened the payload would fail, and the zero byte
  // would cut it short if it were treated as a C string.
  const std::string any = Bytes({0xFF, 0x00, 0x80});
  std::string summary_kept;
  // The numbers ascend because fields are written by number; in any other order the output would
  // differ from the input.
  for (int number : {6, 7, 8, 12, 14, 17, 18, 19, 21}) summary_kept += Field(number, any);
  std::string driving_kept;
  // 13 appears twice to show that a repeated kept field holds its elements apart, with a tag and a
  // length for each.
  for (int number : {5, 8, 9, 13, 13, 14, 16}) driving_kept += Field(number, any);
  const std::string step_kept = zrc_test::Fixture("step_kept_bytes.bin");
  const std::string location_kept = zrc_test::Fixture("waypoint_location_kept_bytes.bin");
  // How repeats are treated depends on the field. The spoken text is singular, so "A" and "B"
  // become one payload "AB", while the canned messages repeat and keep even an empty second
  // element.
  const Case cases[] = {
      {"a step's icon, spoken text, popups, speed limits, landmarks and elevation changes",
       dir::Step::default_instance(), step_kept, step_kept},
      {"a spoken text sent twice is one field holding both payloads", dir::Step::default_instance(),
       Field(19, "A") + Field(19, "B"), Field(19, "AB")},
      {"a summary's schedule, transit, costs and other travel modes' summaries",
       dir::Summary::default_instance(), summary_kept, summary_kept},
      {"a driving summary's ranges, times, relative labels and fuel consumption",
       dir::DrivingSummary::default_instance(), driving_kept, driving_kept},
      {"a comparison label's inline icon", dir::DrivingSummary_Label::default_instance(),
       Field(3, any), Field(3, any)},
      {"a spoken announcement's canned messages",
       dir::GuidanceEventProto_GuidanceSpokenText::default_instance(), Field(1, any) + Field(1, ""),
       Field(1, any) + Field(1, "")},
      {"a step summary's narrow-road decoration",
       geo_serving_proto::directions::decorations::StepSummaryDecorations::default_instance(),
       Field(1, any), Field(1, any)},
      {"a trend bar chart among traffic notices", dir::KVTx_TrafficData::default_instance(),
       Field(9, "") + Field(10, any) + Field(12, ""),
       Field(9, "") + Field(10, any) + Field(12, "")},
      {"three related locations, an address, alerts, parking and charging details",
       dir::WaypointLocation::default_instance(), location_kept, location_kept},
      {"text fields take bytes that are not UTF-8 as they are",
       dir::DirectionsStepCueProto::default_instance(), Field(2, any) + Field(8, any),
       Field(2, any) + Field(8, any)},
      {"a suggested correction and the weather", dir::WaypointResult::default_instance(),
       Field(6, any) + Field(8, any) + VarintField(9, 2),
       Field(6, any) + Field(8, any) + VarintField(9, 2)},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    CHECK(RoundTrip(c.type, c.in) == c.out);
  }
  // Merging appends kept bytes: one payload after the other in a singular field, elements after
  // elements in a repeated one.
  dir::Step merged, other;
  // Field 19 is singular and field 20 repeated, so the merge below gives "AB" under one tag but
  // "1" and "2" under two.
  REQUIRE(merged.ParseFromString(Field(19, "A") + Field(20, "1")));
  REQUIRE(other.ParseFromString(Field(19, "B") + Field(20, "2")));
  merged.MergeFrom(other);
  CHECK(merged.SerializeAsString() == Field(19, "AB") + Field(20, "1") + Field(20, "2"));
  dir::Step copy;
  // Copying must carry the kept bytes along with the ordinary fields; comparing the written forms
  // covers both at once.
  copy.CopyFrom(merged);
  CHECK(copy.SerializeAsString() == merged.SerializeAsString());

  dir::WaypointLocation location;
  REQUIRE(location.ParseFromString(location_kept));
  // The count is known even though the payloads are not taken apart, because each element is
  // stored on its own.
  CHECK(location.related_location_size() == 3);
  CHECK(location.field_8() == dir::WaypointLocation_Field8_FIELD8_30);
  // Kept fields can be cleared by name like ordinary ones, which resets the count and the
  // presence.
  location.clear_related_location();
  location.clear_address();
  CHECK(location.related_location_size() == 0);
  CHECK_FALSE(location.has_address());
}

TEST_CASE("an announcement without its type fails a complete parse and passes a partial one") {
  // Only the end of its relevance range, -1 in zigzag.
  const std::string untyped = VarintField(2, 1);
  dir::GuidanceEventProto event;
  // ParseFromString also demands that required fields be set, and the type is one. The partial
  // variant skips that demand but still reads what is there, so the wire value 1 comes out as -1.
  CHECK_FALSE(event.ParseFromString(untyped));
  REQUIRE(event.ParsePartialFromString(untyped));
  CHECK(event.relevance_range_end_meters() == -1);
  CHECK_FALSE(event.IsInitialized());

  dir::Step step;
  // The announcement is now nested in field 15 of a step. A required field missing there makes the
  // whole step incomplete, although the step's own text was read without trouble.
  const std::string step_bytes = Field(6, "ved") + Field(15, untyped);
  CHECK_FALSE(step.ParseFromString(step_bytes));
  REQUIRE(step.ParsePartialFromString(step_bytes));
  CHECK(step.ved() == "ved");
  CHECK_FALSE(step.IsInitialized());
  // Filling in the type in place is enough: IsInitialized looks at the nested messages anew on
  // each call, so no new parse is needed.
  step.mutable_guidance_event(0)->set_type(dir::GuidanceEventProto_EventTypeEnum_Note);
  CHECK(step.IsInitialized());

  // Kept bytes always count as initialised, and so do speed readings and notices.
  dir::KVTx_TrafficData traffic;
  // None of these records has a required field, so even the empty ones pass a complete parse.
  REQUIRE(traffic.ParseFromString(Field(1, VarintField(1, 5)) + Field(1, "") + Field(12, "")));
  CHECK(traffic.IsInitialized());
  REQUIRE(step.ParseFromString(zrc_test::Fixture("step_kept_bytes.bin")));
  CHECK(step.IsInitialized());
  dir::Summary summary;
  // The lone FF sits below two nested messages. As a message it would be a varint cut off after
  // its first byte, so the parse succeeds only because that payload is kept unopened.
  REQUIRE(summary.ParseFromString(Field(11, Field(10, Field(3, "\xFF")) + Field(11, ""))));
  CHECK(summary.IsInitialized());
}

TEST_CASE("directions enumerations have name tables") {
  CHECK(dir::KVTx_WaypointResult_Status_Name(3) == "WAYPOINT_NOT_FOUND");
  // 5 has no name here, in line with the status 5 that parsing keeps aside above; road priority 50
  // is a second such pair.
  CHECK(dir::KVTx_WaypointResult_Status_Name(5).empty());
  CHECK(dir::WaypointResult_ChargingStationMatchingStatus_Name(1) == "MATCH_FOUND");
  CHECK(dir::WaypointResult_Weather_Scale_Name(2) == "CELSIUS");
  CHECK(dir::WaypointResult_Weather_Scale_Name(3).empty());
  CHECK(geo_serving_proto::directions::ManeuverType_Name(30) == "Destination");
  CHECK(maps_tactile::shared::Priority_Name(48) == "PRIORITY_LOCAL");
  CHECK(maps_tactile::shared::Priority_Name(50).empty());
  CHECK(dir::WheelchairAccessibility_Name(2) == "FULLY_ACCESSIBLE");

  dir::WaypointResult_Status status = dir::WaypointResult_Status_WAYPOINT_FOUND;
  REQUIRE(dir::WaypointResult_Status_Parse("WAYPOINT_NOT_FOUND", &status));
  CHECK(status == 3);
  // Names are exact: the platform's spelling is not one of them.
  CHECK_FALSE(dir::WaypointResult_Status_Parse("WaypointFound", &status));
  // The failed lookup left the output as it was, so `status` still holds the 3 from the successful
  // one.
  CHECK(status == 3);
  // The start value differs from the expected one, so the final check cannot pass unless the
  // lookup stored its result.
  dir::WaypointResult_Weather_Scale scale = dir::WaypointResult_Weather_Scale_UNKNOWN_SCALE;
  CHECK(dir::WaypointResult_Weather_Scale_Parse("FAHRENHEIT", &scale));
  CHECK(scale == dir::WaypointResult_Weather_Scale_FAHRENHEIT);
}

// Parses the bytes with the platform class and returns what it writes. When the parse gives
// nothing, the result is the text "no parse", so a failure shows up as a mismatch in the caller's
// CHECK and no empty object is dereferenced.
template <typename Platform>
std::string PlatformRoundTrip(const std::string& bytes) {
  std::optional<platform::foundation::Error> error;
  auto parsed = Platform::parseFromData(bytes, &error);
  // The view is copied into a string within the same expression, so the result does not depend on
  // how long the data object lives.
  return parsed ? std::string(parsed->data()->view()) : std::string("no parse");
}

TEST_CASE(
    "a step, traffic data and a waypoint result give the same bytes as their platform twins") {
  // `engine` points to a message declared outside the table, so what was parsed in the loop is
  // still there for the checks on single fields after it.
  struct Case {
    const char* fixture;
    KVTx_proto2::KVTx_MessageLite* engine;
    std::function<std::string(const std::string&)> platform;
  };
  dir::Step step;
  dir::KVTx_TrafficData traffic;
  dir::WaypointResult result;
  const Case cases[] = {
      {"step_both_layers.bin", &step, PlatformRoundTrip<KVTx_ZJTTDStep>},
      {"traffic_data_both_layers.bin", &traffic, PlatformRoundTrip<KVTx_ZJTTDTrafficData>},
      {"waypoint_result_both_layers.bin", &result, PlatformRoundTrip<KVTx_ZJTTDWaypointResult>},
  };
  for (const Case& c : cases) {
    CAPTURE(c.fixture);
    const std::string bytes = zrc_test::Fixture(c.fixture);
    REQUIRE(c.engine->ParseFromString(bytes));
    const std::string engine_bytes = c.engine->SerializeAsString();
    CHECK(engine_bytes == bytes);
    // The platform class is given the engine's output, not the fixture itself, so this compares
    // the full path: fixture, engine, platform, and back to the same bytes.
    CHECK(c.platform(engine_bytes) == bytes);
  }
  // What the engine read.
  CHECK(step.turn_side() == dir::Step_TurnSide_SideLeft);
  CHECK_FALSE(step.names_valid_for_entire_step());
  // 42.5 and the 12.5 below are exact in binary floating point, so comparing with == needs no
  // tolerance.
  CHECK(step.summary().speed_kph() == 42.5f);
  CHECK(step.summary().driving().delay_category() == dir::TrafficData_DelayCategory_DelayMedium);
  CHECK(step.summary().driving().label_compared_to_tripset(0).text() == "Tolls");
  // A negative distance checks the zigzag reading on real nested data: -5 is stored as 9.
  CHECK(step.guidance_event(0).relevance_range_end_meters() == -5);
  CHECK(step.guidance_event(0).guidance_with_distance(0).text().text() == "Turn left");
  CHECK(step.lane_guidance(0).lane_turn(0).is_right_turn());
  CHECK(step.has_spoken_text());
  CHECK(traffic.speed_reading(0).speed_kph() == 12.5f);
  CHECK(traffic.visual_traffic_report_polyline_rendering().road_stretch(0).length_meters() == 250);
  // This value is far beyond 32 bits, so the check would fail if the timestamp were narrowed on
  // the way.
  CHECK(traffic.traffic_information_timestamp_ms() == 1700000000000);
  CHECK(result.status() == dir::WaypointResult_Status_WAYPOINT_FOUND_WITH_REFINEMENTS);
  CHECK(result.waypoint().is_transit_station());
  CHECK(result.waypoint().waypoint_query().query() == "Pier 39");
  CHECK(result.alternative_waypoint(0).is_spell_corrected());
}

}  // namespace kvt_directions_test
