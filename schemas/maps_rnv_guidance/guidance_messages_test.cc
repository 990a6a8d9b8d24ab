// Trips, steps, the navigation interface's state and the chevron messages: defaults that are
// not presence, closed enums that set values aside, zigzag packed lists, strict UTF-8, and
// the name tables. Expected bytes are written out by hand.

#include "schemas/maps/rnv/nav/api/proto/navigation_state.schema.h"
#include "schemas/maps_rnv_guidance/trip.schema.h"
#include "schemas/maps_rnv_snapping/chevron.schema.h"
#include "schemas/tile_wire_for_test.h"

#include <doctest/doctest.h>

#include <cmath>
#include <cstdint>
#include <string>

namespace {

namespace guidance = maps_rnv_guidance;
namespace nav_api = maps::rnv::nav::api::proto;
using kvt_tile_wire_test::Field;
using kvt_tile_wire_test::Hex;
using kvt_tile_wire_test::VarintField;

TEST_CASE("a step reads 1 in field 11 until set, and keeps refused values after its fields") {
  guidance::StepProto step;
  // The default here is the value 1 and not 0, so a reader cannot take a zero to mean unset.
  CHECK(step.field_11() == guidance::StepProto_Field11_FIELD11_1);
  CHECK(step.SerializeAsString().empty());
  step.set_field_11(guidance::StepProto_Field11_FIELD11_3);
  step.Clear();
  CHECK(step.field_11() == guidance::StepProto_Field11_FIELD11_1);
  CHECK_FALSE(step.has_field_11());

  // 0 and 4 lie just below and just above the values used here, 1 and 3. The same step serves both
  // rounds because each parse clears it first.
  for (uint64_t refused : {0, 4}) {
    CAPTURE(refused);
    // The refused value is put first on the wire, so the order of the output below shows that it
    // has moved behind field 1.
    REQUIRE(step.ParseFromString(VarintField(11, refused) + VarintField(1, 300)));
    CHECK_FALSE(step.has_field_11());
    CHECK(step.field_11() == guidance::StepProto_Field11_FIELD11_1);
    // Known fields first, then the refused value as it came.
    CHECK(step.SerializeAsString() == VarintField(1, 300) + VarintField(11, refused));
  }
}

// Parses `bytes` (one enum field) into a T: whether the value was taken. Either way the bytes
// are written back as they came, a refused value from among the kept bytes.
template <typename T, bool (T::*kHas)() const>
bool Taken(const std::string& bytes) {
  // The presence getter is a template argument, so every instantiation has the same plain function
  // type and can sit in one table whatever the message type.
  T message;
  REQUIRE(message.ParseFromString(bytes));
  CHECK(message.SerializeAsString() == bytes);
  // Since the bytes come back alike in both cases, presence is the one thing that tells a taken
  // value from a refused one.
  return (message.*kHas)();
}

TEST_CASE("closed enums of trips, steps and road priorities take only their values") {
  using Change = guidance::RoadPriorityChange;
  using Trip = guidance::TripProto;
  using Event = guidance::StepGuidanceProto;
  using NavTrip = nav_api::TripProto;
  using NavStep = nav_api::StepProto;
  struct Case {
    const char* name;
    bool (*taken)(const std::string&);
    std::string bytes;
    bool want;
  };
  // Rows sit on either side of a limit, such as 16 and 17, or in a gap: travel modes 5 and 7 are
  // refused although 6 between them is taken. A negative number is refused like one that is too
  // large.
  const Case cases[] = {
      {"priority 16", Taken<Change, &Change::has_field_2>, VarintField(2, 16), true},
      {"priority 17", Taken<Change, &Change::has_field_2>, VarintField(2, 17), false},
      {"nav travel mode 6", Taken<NavTrip, &NavTrip::has_field_1>, VarintField(1, 6), true},
      {"nav travel mode 5", Taken<NavTrip, &NavTrip::has_field_1>, VarintField(1, 5), false},
      {"nav travel mode 7", Taken<NavTrip, &NavTrip::has_field_1>, VarintField(1, 7), false},
      {"nav step 30", Taken<NavStep, &NavStep::has_field_3>, VarintField(3, 30), true},
      {"nav step 31", Taken<NavStep, &NavStep::has_field_3>, VarintField(3, 31), false},
      {"trip source 2", Taken<Trip, &Trip::has_field_13>, VarintField(13, 2), true},
      {"trip source 3", Taken<Trip, &Trip::has_field_13>, VarintField(13, 3), false},
      {"trip order -1", Taken<Trip, &Trip::has_field_12>, VarintField(12, ~uint64_t{0}), false},
      {"event type 4", Taken<Event, &Event::has_field_5>, VarintField(5, 4), false},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    CHECK(c.taken(c.bytes) == c.want);
  }
}

TEST_CASE("compact polylines write zigzag runs, and nothing for an empty list") {
  nav_api::KVTx_CompactPolyline polyline;
  polyline.add_field_2(-1);
  polyline.add_field_2(1);
  // Zigzag maps -1 to 1 and 1 to 2, so the run is two bytes long: tag 12, length 2, then 01 02.
  // Without it, -1 would take ten bytes.
  CHECK(Hex(polyline.SerializeAsString()) == "12 02 01 02");
  nav_api::KVTx_CompactPolyline parsed;
  REQUIRE(parsed.ParseFromString(polyline.SerializeAsString()));
  REQUIRE(parsed.field_2_size() == 2);
  CHECK(parsed.field_2(0) == -1);
  // The empty field 1 wrote neither a tag nor a zero length, so the reader sees no elements.
  CHECK(parsed.field_1_size() == 0);
}

TEST_CASE("a trip whose uuid is not UTF-8 fails the parse") {
  guidance::TripProto trip;
  // E2 82 AC is one whole three-byte character. The same bytes without the last are refused, and
  // so is C0 80, an overlong form of the zero character that UTF-8 forbids.
  CHECK(trip.ParseFromString(Field(18, "3f2a-\xE2\x82\xAC")));
  CHECK(trip.uuid() == "3f2a-\xE2\x82\xAC");
  CHECK_FALSE(trip.ParseFromString(Field(18, "3f2a-\xE2\x82")));
  CHECK_FALSE(trip.ParseFromString(Field(18, "\xC0\x80")));
}

TEST_CASE("chevron messages write present fields, zero and empty records included") {
  maps_rnv_snapping::ChevronPrediction prediction;
  // Merely asking for the mutable record marks it present, which gives the tag and length 0.
  prediction.mutable_field_1();
  CHECK(Hex(prediction.SerializeAsString()) == "0A 00");

  maps_rnv_snapping::ChevronState state;
  state.set_field_1(0);
  // Minus zero compares equal to zero but differs in its sign bit, the final 80 of the
  // little-endian float. The check after parsing uses signbit because == could not tell the two
  // apart.
  state.set_field_6(-0.0f);
  CHECK(Hex(state.SerializeAsString()) == "08 00 35 00 00 00 80");
  maps_rnv_snapping::ChevronState parsed;
  REQUIRE(parsed.ParseFromString(state.SerializeAsString()));
  CHECK(std::signbit(parsed.field_6()));
  CHECK(parsed.has_field_1());
}

TEST_CASE("guidance enumerations have name tables") {
  CHECK(guidance::Priority_Name(48) == "PRIORITY_LOCAL");
  // Priorities are spaced out: 48 has a name, while 50 has none.
  CHECK(guidance::Priority_Name(50).empty());
  CHECK(guidance::TripProto_TripOrderEnum_Name(3) == "DELTA_TO_TARGET_DISTANCE_ORDER");
  CHECK(guidance::StepGuidanceProto_EventTypeEnum_Name(3) == "NOTE");
  guidance::TripProto_SourceEnum source = guidance::TripProto_SourceEnum_ONLINE;
  CHECK(guidance::TripProto_SourceEnum_Parse("OFFLINE", &source));
  CHECK(source == 2);
  // The numbering of travel modes has holes, so 7 has no name although higher numbers such as 9
  // and 11 do.
  CHECK(nav_api::KVTx_TravelMode_Name(7).empty());
  CHECK(nav_api::KVTx_TravelMode_Name(11) == "BIKESHARING");
  nav_api::TravelMode mode = nav_api::DRIVE;
  CHECK(nav_api::TravelMode_Parse("TWO_WHEELER", &mode));
  CHECK(mode == 9);
}

}  // namespace
