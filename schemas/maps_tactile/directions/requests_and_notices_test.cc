// Waypoint queries, driving and parking options and notices of directions: the bytes they
// write, the defaults they read, what they keep of input they do not take apart, the oneof of a
// notice's details, the nesting limit of a query inside its own parking options, their name
// tables and the bytes their platform twins write. Expected bytes were encoded by hand with
// python3 (schemas/testdata/make_fixtures.py).

#include "messages/arena.h"
#include "messages/implicit_weak_message.h"
#include "platform_messages/test_bytes_for_test.h"
#include "schemas/maps_tactile/directions/requests_not_linked.schema.h"
#include "schemas/maps_tactile/shared/incident_report_enums.schema.h"
#include "schemas/maps_tactile/shared/priority.schema.h"
#include "schemas/tactile_directions/directions/directions_common.schema.h"
#include "schemas/tactile_directions/directions/directions_common.schema.platform.h"
#include "schemas/tactile_directions/directions/directions_result_common.schema.h"
#include "schemas/tactile_directions/directions/directions_result_common.schema.platform.h"
#include "schemas/tactile_directions/directions/incident_type.schema.h"
#include "schemas/testdata/fixture_for_test.h"
#include "schemas/tile_wire_for_test.h"

#include <doctest/doctest.h>

#include <optional>
#include <string>
#include <vector>

namespace kvt_directions_request_notice_test {

namespace directions = maps_tactile::directions;
using directions::DrivingOptions;
using directions::Notice;
using directions::WaypointQuery;
using kvt_tile_wire_test::RoundTrip;
using zrc_test::Bytes;

// A negative int32 is written sign-extended: nine 0xFF bytes and 0x01 for -1.
const std::string kMinusOneVarint = std::string(9, '\xFF') + Bytes({0x01});

// T has to be named at the call, because a lambda argument gives the compiler nothing to deduce it
// from. The lambda must capture nothing, since a capturing one does not convert to a plain
// function pointer. Its auto& then becomes T&.
template <typename T>
std::string Write(void (*fill)(T&)) {
  T message;
  // The message starts with nothing set, so the returned string holds just the fields that fill
  // touched.
  fill(message);
  return message.SerializeAsString();
}

// A field is written because it was set, not because its value differs from the default. Several
// rows set a default on purpose: a serializer that skipped defaults would give an empty string for
// them.
TEST_CASE("directions requests and notices write the bytes the server reads") {
  // Both strings are finished when the table is built, so the loop below has nothing to do but
  // compare them. The label in what serves failure output and takes no part in the check.
  struct Case {
    const char* what;
    std::string written;
    std::string expected;
  };
  // A tag is the field number times 8 plus the wire type, written as a varint: 7 bits per byte,
  // low bits first, with the top bit meaning that more follows. Field 21 as a varint gives 168,
  // which needs two bytes, 0xA8 and 0x01. The value 100040 splits into 72, 13 and 6, and the first
  // two get the top bit: 0xC8, 0x8D, 0x06.
  const Case cases[] = {
      {"a plate digit -1 set explicitly: two-byte tag, ten-byte varint",
       Write<DrivingOptions>([](auto& m) { m.set_license_plate_last_digit(-1); }),
       Bytes({0xA8, 0x01}) + kMinusOneVarint},
      {"field 20 set to its default", Write<DrivingOptions>([](auto& m) {
         // The getter returns this same value for an unset field, yet setting it costs three
         // bytes: 0xA0, 0x01 for the tag (20 * 8 = 160) and 0x01 for the value.
         m.set_field_20(directions::DrivingOptions_Field20_FIELD20_1);
       }),
       Bytes({0xA0, 0x01, 0x01})},
      {"a ve type set to its default 100040", Write<Notice>([](auto& m) { m.set_ve_type(100040); }),
       Bytes({0x90, 0x02, 0xC8, 0x8D, 0x06})},
      {"a severity set to its default",
       Write<Notice>([](auto& m) { m.set_severity(directions::Notice_Severity_INFORMATION); }),
       Bytes({0x08, 0x02})},
      {"a jam stretch with only its trip id",
       Write<directions::Notice_TrafficReportProblemDetails_JamStretch>(
           [](auto& m) { m.set_traffic_report_trip_id(1); }),
       Bytes({0x28, 0x01})},
      {"an incident 1 metre before the route's start",
       Write<directions::Notice_TrafficIncidentDetails>(
           [](auto& m) { m.set_along_the_route_offset_meters(-1); }),
       Bytes({0x08}) + kMinusOneVarint},
      {"a problem's speed as fixed32 and its type behind a two-byte tag",
       Write<directions::Notice_TrafficReportProblemDetails>([](auto& m) {
         // Fixed32 is wire type 5, so field 10 has the tag 10 * 8 + 5 = 0x55. The bits of 1.0f are
         // 0x3F800000, written lowest byte first. The type is field 19 (19 * 8 = 152, so 0x98,
         // 0x01) with the value 17, or 0x11.
         m.set_speed_meters_per_second(1.0f);
         m.set_type(maps_tactile::shared::directions::CrashProneSpot);
       }),
       Bytes({0x55, 0x00, 0x00, 0x80, 0x3F, 0x98, 0x01, 0x11})},
      {"an imprecise lodging and the default entity type, both written once set",
       Write<WaypointQuery>([](auto& m) {
         // The default entity type is 4 rather than 0, so the first field comes out as 0x28, 0x04.
         // The second is field 25, whose tag 200 takes two bytes, 0xC8 and 0x01.
         m.set_entity_type(directions::WaypointQuery_EntityType_ENTITY_TYPE_DEFAULT);
         m.set_field_25(directions::WaypointQuery_ImprecisionType_IMPRECISE_LODGING);
       }),
       Bytes({0x28, 0x04, 0xC8, 0x01, 0x01})},
      {"a parking place found like any waypoint", Write<WaypointQuery>([](auto& m) {
         // Each mutable_ call creates the message it steps into, so a single chain builds three
         // nested messages. The lengths add up from the inside: 3 bytes of text plus tag and
         // length make 5, the next wrapper makes 7 and the last 9. Field 16 is the first number
         // whose tag needs two bytes (16 * 8 + 2 = 130), hence 0x82, 0x01.
         m.mutable_parking_options()
             ->mutable_offstreet_parking()
             ->mutable_parking_location()
             ->set_query("lot");
       }),
       Bytes({0x82, 0x01, 0x09, 0x0A, 0x07, 0x0A, 0x05, 0x0A, 0x03, 'l', 'o', 't'})},
  };
  for (const Case& c : cases) {
    // The CHECK below is the same line of source for each row, so without the captured label a
    // failure would not say which row it came from. CHECK does not stop the test, so later rows
    // still run.
    CAPTURE(c.what);
    CHECK(c.written == c.expected);
  }
}

TEST_CASE("unset options and notices read their defaults and write nothing; Clear restores them") {
  DrivingOptions driving;
  WaypointQuery query;
  Notice notice;
  // The lambda captures by reference, so both calls look at the same three objects: first as
  // constructed, then after Clear. The getters run before the serialization checks, which also
  // shows that reading a default does not mark its field as set.
  auto check_defaults = [&] {
    CHECK(driving.include_traffic_data());
    CHECK(driving.include_traffic_incident_notices());
    CHECK(driving.include_traffic_incident_notice_attributions());
    CHECK(driving.field_20() == directions::DrivingOptions_Field20_FIELD20_1);
    CHECK(driving.license_plate_last_digit() == -1);
    CHECK(query.entity_type() == directions::WaypointQuery_EntityType_ENTITY_TYPE_DEFAULT);
    CHECK(query.query_type() == directions::WaypointQuery_QueryType_QUERY_TYPE_FEATURE);
    CHECK(notice.severity() == directions::Notice_Severity_INFORMATION);
    CHECK(notice.incident_type() == directions::INCIDENT_OTHER);
    CHECK(notice.ve_type() == 100040);
    CHECK(driving.SerializeAsString().empty());
    CHECK(query.SerializeAsString().empty());
    CHECK(notice.SerializeAsString().empty());
  };
  check_defaults();

  // These setters move fields away from their defaults, so that a Clear that missed one of them
  // would show in the second round of checks. The booleans default to true, so false is the value
  // that makes a difference here.
  driving.set_include_traffic_data(false);
  driving.set_field_20(directions::DrivingOptions_Field20_FIELD20_3);
  driving.set_license_plate_last_digit(4);
  query.set_entity_type(directions::WaypointQuery_EntityType_ENTITY_TYPE_HOME);
  notice.set_severity(directions::Notice_Severity_CRITICAL);
  notice.set_incident_type(directions::INCIDENT_CRASH);
  notice.set_ve_type(1);
  // Taking the mutable pointer is enough to select problem details as the notice's detail member;
  // the string inside it gives Clear something nested to drop as well.
  notice.mutable_problem_details()->set_ei("x");
  driving.Clear();
  query.Clear();
  notice.Clear();
  // After Clear the getter returns 100040 again, just as it would if that value had been stored.
  // The has_ call tells the two states apart.
  CHECK_FALSE(notice.has_ve_type());
  CHECK(notice.specialized_notice_details_case() == Notice::SPECIALIZED_NOTICE_DETAILS_NOT_SET);
  check_defaults();
}

TEST_CASE("values outside an enumeration and bytes of types not taken apart are kept") {
  struct Case {
    const char* what;
    // A default instance stands for the message type, so rows of different types fit in one table.
    // It is held by const reference to the base class, and RoundTrip receives it along with the
    // input.
    const KVTx_proto2::KVTx_MessageLite& type;
    std::string in;
    std::string out;
  };
  // The top bit is set in all three bytes, so a parser reading a tag here would run out of input.
  // A field with this content survives only if its bytes are kept without being parsed as a
  // message.
  const std::string any = Bytes({0xFF, 0xFF, 0xFF});
  // Two kinds of kept input end up in different places. An enumeration value without a name goes
  // to the unknown fields, which are written after the known ones in order of arrival: types 1, 5,
  // 6, 7 come back as 7, 1, 5, 6. A field that is known but kept as bytes is written at its own
  // number instead, so in the last row field 23 arrives first and leaves after fields 7 and 15.
  const Case cases[] = {
      {"query types 1, 5 and 6 go aside; 7 is taken", WaypointQuery::default_instance(),
       Bytes({0x30, 0x01, 0x30, 0x05, 0x30, 0x06, 0x30, 0x07}),
       Bytes({0x30, 0x07, 0x30, 0x01, 0x30, 0x05, 0x30, 0x06})},
      {"a query that is not UTF-8", WaypointQuery::default_instance(),
       Bytes({0x0A, 0x02, 0xC3, 0x28}), Bytes({0x0A, 0x02, 0xC3, 0x28})},
      {"a headline that is not UTF-8", Notice::default_instance(), Bytes({0x12, 0x01, 0xFF}),
       Bytes({0x12, 0x01, 0xFF})},
      {"an imprecision type 2 goes aside", WaypointQuery::default_instance(),
       Bytes({0xC8, 0x01, 0x02}), Bytes({0xC8, 0x01, 0x02})},
      {"a query's filters and electric-vehicle details of any bytes",
       WaypointQuery::default_instance(),
       Bytes({0xBA, 0x01, 0x03}) + any + Bytes({0xC2, 0x01, 0x03}) + any +
           Bytes({0xE2, 0x01, 0x01, 0xFF, 0xEA, 0x01, 0x00}),
       Bytes({0xBA, 0x01, 0x03}) + any + Bytes({0xC2, 0x01, 0x03}) + any +
           Bytes({0xE2, 0x01, 0x01, 0xFF, 0xEA, 0x01, 0x00})},
      {"field 20 of 0 and 4, field 30 of 3, a route label option 2",
       DrivingOptions::default_instance(),
       Bytes({0xA0, 0x01, 0x00, 0xA0, 0x01, 0x04, 0xF0, 0x01, 0x03, 0xD0, 0x01, 0x02}),
       Bytes({0xA0, 0x01, 0x00, 0xA0, 0x01, 0x04, 0xF0, 0x01, 0x03, 0xD0, 0x01, 0x02})},
      {"driving option groups of any bytes, two plate restrictions in order",
       DrivingOptions::default_instance(),
       Bytes({0x2A, 0x03}) + any + Bytes({0xBA, 0x01, 0x01, 0x01, 0xBA, 0x01, 0x01, 0x02}) +
           Bytes({0xDA, 0x01, 0x00, 0xB2, 0x02, 0x01, 0xFF, 0xEA, 0x02, 0x00}),
       Bytes({0x2A, 0x03}) + any + Bytes({0xBA, 0x01, 0x01, 0x01, 0xBA, 0x01, 0x01, 0x02}) +
           Bytes({0xDA, 0x01, 0x00, 0xB2, 0x02, 0x01, 0xFF, 0xEA, 0x02, 0x00})},
      {"incident types 0, 18, 19 and 20, a type 37 and a side of road 3 go aside",
       Notice::default_instance(),
       Bytes({0x68, 0x00, 0x68, 0x12, 0x68, 0x13, 0x68, 0x14, 0x48, 0x25, 0x80, 0x01, 0x03}),
       Bytes({0x68, 0x00, 0x68, 0x12, 0x68, 0x13, 0x68, 0x14, 0x48, 0x25, 0x80, 0x01, 0x03})},
      {"a notice's link, times, attribution, log data and colours of any bytes",
       Notice::default_instance(),
       Bytes({0x2A, 0x03}) + any + Bytes({0x3A, 0x01, 0xFF, 0x42, 0x00, 0x8A, 0x01, 0x03}) + any +
           Bytes({0x8A, 0x02, 0x01, 0xFF, 0xAA, 0x02, 0x03}) + any,
       Bytes({0x2A, 0x03}) + any + Bytes({0x3A, 0x01, 0xFF, 0x42, 0x00, 0x8A, 0x01, 0x03}) + any +
           Bytes({0x8A, 0x02, 0x01, 0xFF, 0xAA, 0x02, 0x03}) + any},
      {"a problem's closures and alert config of any bytes, between its known fields",
       directions::Notice_TrafficReportProblemDetails::default_instance(),
       Bytes({0xBA, 0x01, 0x03}) + any + Bytes({0x7A, 0x01, 0xFF, 0x7A, 0x00, 0x3A, 0x01, 'e'}),
       Bytes({0x3A, 0x01, 'e', 0x7A, 0x01, 0xFF, 0x7A, 0x00, 0xBA, 0x01, 0x03}) + any},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    CHECK(RoundTrip(c.type, c.in) == c.out);
  }

  // A round trip shows that the bytes survive, but not where they were held. Here 0x30, 0x05 is
  // field 6 with the value 5: the field stays unset, and its tag and value sit together in the
  // unknown fields.
  WaypointQuery query;
  REQUIRE(query.ParseFromString(Bytes({0x30, 0x05})));
  CHECK_FALSE(query.has_query_type());
  CHECK(query.unknown_fields() == Bytes({0x30, 0x05}));
  Notice notice;
  // Field 13 (0x68) carries 18, which has no name in the enumeration. The getter then gives the
  // default, exactly as for a notice that never had the field, so a caller who needs to know must
  // ask has_incident_type.
  REQUIRE(notice.ParseFromString(Bytes({0x68, 0x12})));
  CHECK_FALSE(notice.has_incident_type());
  CHECK(notice.incident_type() == directions::INCIDENT_OTHER);
}

TEST_CASE("a notice holds at most one detail message, kept bytes included") {
  using Case = Notice::SpecializedNoticeDetailsCase;
  // Tag 0xCA, 0x01 is field 25 with wire type 2 (25 * 8 + 2 = 202), followed by a length of 3 and
  // three content bytes that must come back unchanged.
  const std::string transit_alert = Bytes({0xCA, 0x01, 0x03, 0x0A, 0x01, 0xFF});

  Notice notice;
  notice.mutable_traffic_incident_details()->set_along_the_route_offset_meters(5);
  // Selecting a second member discards the first, so the offset of 5 set just above must not
  // appear in the output. What remains is field 22 with 4 bytes: field 3 with 2 bytes, holding
  // field 2 with the value 2.
  notice.mutable_problem_details()->mutable_jam_stretch()->set_length_meters(2);
  CHECK_FALSE(notice.has_traffic_incident_details());
  CHECK(notice.specialized_notice_details_case() == Case::kProblemDetails);
  CHECK(notice.SerializeAsString() == Bytes({0xB2, 0x01, 0x04, 0x1A, 0x02, 0x10, 0x02}));

  // A member of a type not taken apart replaces the current one and writes back its bytes;
  // emptying the choice drops them.
  REQUIRE(notice.MergeFromString(transit_alert));
  CHECK(notice.specialized_notice_details_case() == Case::kTransitAlertDetails);
  CHECK(notice.SerializeAsString() == transit_alert);
  CHECK(notice.IsInitialized());
  // Clearing a member that is not the selected one has no effect. Without that check inside the
  // clear, this call would throw away the transit alert.
  notice.clear_restricted_zone_details();
  CHECK(notice.has_transit_alert_details());
  // Unlike the clear above, this one empties the choice whichever member is selected.
  notice.clear_specialized_notice_details();
  CHECK(notice.SerializeAsString().empty());

  // Handing over kept bytes, from the heap to a notice on an arena and to one on the heap.
  for (bool on_arena : {true, false}) {
    CAPTURE(on_arena);
    KVTx_proto2::Arena arena;
    // New with an arena gives a notice that the arena owns, while nullptr gives one on the heap
    // that this test must delete itself.
    auto* const held =
        static_cast<Notice*>(Notice::default_instance().New(on_arena ? &arena : nullptr));
    // Another member is selected first, so the handover below has to replace something instead of
    // filling an empty choice.
    held->mutable_traffic_incident_details()->set_is_trusted_road_closure(true);
    // The null argument puts this message on the heap in both rounds. After set_allocated it
    // belongs to the notice, which is why the test does not delete it, even when the notice itself
    // lives on an arena.
    auto* const prompt = new KVTx_proto2::internal::ImplicitWeakMessage(nullptr);
    REQUIRE(prompt->ParseFromString(Bytes({0x08, 0x01})));
    held->set_allocated_traffic_prompt_details(prompt);
    CHECK(held->specialized_notice_details_case() == Case::kTrafficPromptDetails);
    CHECK(held->SerializeAsString() == Bytes({0xBA, 0x01, 0x02, 0x08, 0x01}));
    // Null is passed for a different member than the selected one, and the choice still ends up
    // empty: set_allocated first drops the current member whichever it is, then has nothing to
    // install.
    held->set_allocated_route_fixture_details(nullptr);
    CHECK(held->specialized_notice_details_case() == Case::SPECIALIZED_NOTICE_DETAILS_NOT_SET);
    // Deleting the arena's notice as well would free it twice; that one goes when the arena leaves
    // scope at the end of the round.
    if (!on_arena) delete held;
  }
}

// The bytes of a waypoint query nesting `levels` queries through its parking options (16),
// their off-street parking (1) and its parking location (1), written without copying the tail
// once per level: lengths are summed from the innermost message out.
std::string NestedWaypointQuery(int levels) {
  // Three levels make one full turn from a query back to a query, so level % 3 picks the field
  // number. Since levels counts single fields rather than turns, 100 of them are 33 turns and one
  // more step.
  static const uint32_t kNumbers[] = {16, 1, 1};
  // Entry i is the size of everything from level i inward, its own tag and length included. The
  // extra last entry stays 0 for the empty innermost message, so the loop needs no special case
  // for it.
  std::vector<size_t> lengths(levels + 1, 0);
  for (int level = levels - 1; level >= 0; --level) {
    // The length a level writes is the total size of the next one in. For two levels, level 1 has
    // the head 0x0A, 0x00 and size 2; level 0 has the head 0x82, 0x01, 0x02 and size 3 + 2 = 5.
    const std::string head = kvt_tile_wire_test::Varint(uint64_t{kNumbers[level % 3]} << 3 | 2) +
                             kvt_tile_wire_test::Varint(lengths[level + 1]);
    lengths[level] = head.size() + lengths[level + 1];
  }
  std::string out;
  // Entry 0 is the size of the whole result, so the string is allocated once. For zero levels it
  // is 0 and the result is empty.
  out.reserve(lengths[0]);
  // Going from the outside in, the heads simply follow one another, because a message here holds
  // nothing but the next one. Two levels give 0x82, 0x01, 0x02, 0x0A, 0x00.
  for (int level = 0; level < levels; ++level) {
    out += kvt_tile_wire_test::Varint(uint64_t{kNumbers[level % 3]} << 3 | 2);
    out += kvt_tile_wire_test::Varint(lengths[level + 1]);
  }
  return out;
}

TEST_CASE("a waypoint query nested in its own parking options past 100 messages fails the parse") {
  // The fixtures check the builder itself. If it went wrong at these depths, the test would stop
  // here rather than report on input of some other shape.
  REQUIRE(NestedWaypointQuery(100) == zrc_test::Fixture("waypoint_query_nested_100.bin"));
  REQUIRE(NestedWaypointQuery(101) == zrc_test::Fixture("waypoint_query_nested_101.bin"));
  WaypointQuery query;
  // These two depths pin the limit from both sides: 100 nested messages still parse and write back
  // the same bytes, and one more fails.
  CHECK(query.ParseFromString(NestedWaypointQuery(100)));
  CHECK(query.parking_options().offstreet_parking().has_parking_location());
  CHECK(query.SerializeAsString() == NestedWaypointQuery(100));
  CHECK_FALSE(query.ParseFromString(NestedWaypointQuery(101)));
  // A partial parse forgives missing required fields. That it fails too shows that the refusal
  // comes from the depth and not from an incomplete message.
  CHECK_FALSE(query.ParsePartialFromString(NestedWaypointQuery(101)));
  // Far deeper than a stack could hold frames for: refused at the limit, not by a crash.
  KVTx_proto2::Arena arena;
  // The same input goes to a query on an arena and to one on the heap, since the two differ in how
  // the messages built before the refusal are freed.
  auto* const on_arena = static_cast<WaypointQuery*>(WaypointQuery::default_instance().New(&arena));
  CHECK_FALSE(on_arena->ParseFromString(NestedWaypointQuery(200000)));
  CHECK_FALSE(query.ParseFromString(NestedWaypointQuery(200000)));
}

TEST_CASE("a waypoint query and a notice write the same bytes as their platform twins") {
  for (const char* name : {"waypoint_query_twin.bin", "notice_twin.bin"}) {
    CAPTURE(name);
    const std::string wire = zrc_test::Fixture(name);
    // Converting to std::string makes this a comparison of text. Comparing the two const char*
    // values directly would compare addresses.
    const bool is_query = std::string(name) == "waypoint_query_twin.bin";
    // The two default instances have unrelated types, so one branch is cast to the common base to
    // give the conditional a single type. Both branches are lvalues, so the reference binds to the
    // real default instance and not to a copy.
    const KVTx_proto2::KVTx_MessageLite& type =
        is_query
            ? static_cast<const KVTx_proto2::KVTx_MessageLite&>(WaypointQuery::default_instance())
            : Notice::default_instance();
    CHECK(RoundTrip(type, wire) == wire);
    std::optional<platform::foundation::Error> error;
    // The bytes are copied into a string because the parsed twin is a temporary that is gone at
    // the end of this statement.
    const std::string twin =
        is_query ? std::string(KVTx_ZJTTDWaypointQuery::parseFromData(wire, &error)->data()->view())
                 : std::string(KVTx_ZJTTDNotice::parseFromData(wire, &error)->data()->view());
    CHECK_FALSE(error);
    CHECK(twin == wire);
  }

  // The engine takes apart what the twins share.
  WaypointQuery query;
  // REQUIRE ends the test on a failed parse, so the field checks below do not run on a half-filled
  // message.
  REQUIRE(query.ParseFromString(zrc_test::Fixture("waypoint_query_twin.bin")));
  CHECK(query.parking_options().offstreet_parking().parking_location().query() == "lot");
  CHECK(query.preferred_segment_heading() == -90);
  CHECK(query.query_type() == directions::WaypointQuery_QueryType_QUERY_TYPE_CHARGING_STATION);
  Notice notice;
  REQUIRE(notice.ParseFromString(zrc_test::Fixture("notice_twin.bin")));
  CHECK(notice.problem_details().jam_stretch().length_meters() == 2000);
  // Repeated fields count from 0, so this is the second incident id.
  CHECK(notice.problem_details().incident_id(1) == "b");
  CHECK(notice.main_title(0).text_box().text() == "Closed");
  CHECK(notice.side_of_road() == directions::Notice_SideOfRoad_RIGHT);
}

TEST_CASE("request, report and notice enumerations name their values and parse names exactly") {
  namespace shared = maps_tactile::shared;
  struct Case {
    // With std::string on one side, the comparison in the loop is by text. An empty expected
    // string marks a number without a name.
    std::string name;
    const char* expected;
  };
  // Zero follows no common rule: IncidentType and DetailLevel have no name for it, while
  // SideOfRoad calls it NONE. Rows such as query type 5 and incident type 18 are gaps between
  // named numbers.
  const Case cases[] = {
      {directions::WaypointQuery_QueryType_Name(8), "QUERY_TYPE_FEATURE_WITH_LAT_LNG_ACCESS"},
      {directions::WaypointQuery_QueryType_Name(5), ""},
      {directions::WaypointQuery_ImprecisionType_Name(1), "IMPRECISE_LODGING"},
      {directions::DrivingOptions_RouteLabelRenderingOptions_Name(2), "POSITION_ICON_AT_START"},
      {directions::DrivingOptions_LicensePlateRestriction_LicensePlateType_Name(8),
       "SAO_PAULO_RODIZIO_9_0"},
      {directions::DrivingOptions_SupportedLicensePlateCity_LicensePlateCity_Name(4),
       "SANTIAGO_SELLO_VERDE"},
      {directions::Options_DetailLevel_Name(0), ""},
      {directions::Options_DetailLevel_Name(6), "TURN_BY_TURN_STEPS"},
      {directions::
           TravelModeOptions_BlendedFilteringOptions_RankingSignals_TravelModePreference_TravelModePreferenceSource_Name(
               5),
       "LAST_USED_TRAVEL_MODE"},
      {directions::TravelModeOptions_Filtering_Name(0), ""},
      {directions::TransitOptions_TransitBackendApi_Name(2), "TRANSIT_BACKEND_CONNECTION_API"},
      {directions::WalkingOptions_ContextualRoutingMode_Name(0),
       "CONTEXTUAL_ROUTING_MODE_UNSPECIFIED"},
      {directions::ElevationProfileOptions_AltitudeModel_Name(1), "EGM_96"},
      {shared::Priority_Name(48), "PRIORITY_LOCAL"},
      {shared::Priority_Name(50), ""},
      {shared::UserIncidentReportFlow_Name(2), ""},
      {shared::UserIncidentReportFlow_Name(8), "REPORT_3P_APP_MID_TRIP_CARD"},
      {shared::UserIncidentType_Name(12), ""},
      {shared::UserReportedIncidentDetails_RoadClosureCause_NatureCause_Name(5), "SNOW_ICE"},
      {directions::Notice_Type_Name(36), "WIDESPREAD_TRANSIT_DISRUPTION"},
      {directions::Notice_SideOfRoad_Name(0), "NONE"},
      {directions::IncidentType_Name(127), "INCIDENT_OTHER"},
      {directions::IncidentType_Name(0), ""},
      {directions::IncidentType_Name(18), ""},
      {directions::Notice_TrafficReportProblemDetails_AudioAlertMethod_Name(2),
       "CHIME_AND_AUDIO_COMPONENT"},
      {directions::Notice_RouteFixtureDetails_RouteFixtureType_Name(2), "STOP_SIGN"},
      {directions::NoticeAttribution_Provider_Name(1), "ZUVO"},
      {directions::AudioComponent_SemanticEquivalent_Name(3), "UPDATED_ETA"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.expected);
    CHECK(c.name == c.expected);
  }

  // The starting value is a mode other than 0, so the check for 0 below proves that the parse
  // stored something.
  directions::WalkingOptions_ContextualRoutingMode mode =
      directions::WalkingOptions_ContextualRoutingMode_NO_MODE_SELECTED;
  CHECK(directions::WalkingOptions_ContextualRoutingMode_Parse("UNKNOWN_CONTEXTUAL_ROUTING_MODE",
                                                               &mode));
  CHECK(mode == 0);
  // Two names stand for 0 in this enumeration. The variable is reset so that the second name has
  // to store its own result; in the other direction, the table above shows which of the two comes
  // back for 0.
  mode = directions::WalkingOptions_ContextualRoutingMode_NO_MODE_SELECTED;
  CHECK(directions::WalkingOptions_ContextualRoutingMode_Parse(
      "CONTEXTUAL_ROUTING_MODE_UNSPECIFIED", &mode));
  CHECK(mode == 0);
  directions::NoticeAttribution_Provider provider =
      directions::NoticeAttribution_Provider_NO_ATTRIBUTION_REQUIRED;
  CHECK(directions::NoticeAttribution_Provider_Parse("ZUVO", &provider));
  CHECK(provider == 1);
  // Matching is case-sensitive, and a failed parse leaves the output variable as it was, so
  // provider still holds the 1 from the call before.
  CHECK_FALSE(directions::NoticeAttribution_Provider_Parse("Zuvo", &provider));
  CHECK(provider == 1);
  shared::Priority priority = shared::UNKNOWN_PRIORITY;
  CHECK(shared::Priority_Parse("PRIORITY_CONTROLLED_ACCESS", &priority));
  CHECK(priority == 144);
}

}  // namespace kvt_directions_request_notice_test
