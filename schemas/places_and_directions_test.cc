// The map and imagery parameter groups, places, data-policy and context schemas, and the
// directions family: unset values, verifiers, open enumerations, oneofs, text forms and nesting.

#include "platform_messages/coded_input_stream_error.h"
#include "platform_messages/enum_descriptor.h"
#include "platform_messages/test_bytes_for_test.h"
#include "platform_messages/text_format.h"
#include "platform_messages/unknown_fields.h"
#include "schemas/mobile_protocol/client_parameters.schema.platform.h"
#include "schemas/photo_places/data_policy/retention.schema.platform.h"
#include "schemas/photo_places/data_policy/semantic_annotations.schema.platform.h"
#include "schemas/photo_places/kembrel_image.schema.platform.h"
#include "schemas/photo_places/places/place.schema.platform.h"
#include "schemas/photo_places/places/places_service.schema.platform.h"
#include "schemas/tactile_directions/directions/directions.schema.platform.h"
#include "schemas/tactile_directions/directions/directions_common.schema.platform.h"
#include "schemas/tactile_directions/directions/directions_result_common.schema.platform.h"
#include "schemas/tactile_directions/directions/directions_step.schema.platform.h"
#include "schemas/tactile_directions/directions/traffic.schema.platform.h"
#include "schemas/tactile_directions/directions_request.schema.platform.h"
#include "schemas/tactile_directions/rnv_directions/tactile_directions.schema.platform.h"
#include "schemas/tactile_directions/shared/directions/directions_constants.schema.platform.h"
#include "schemas/testdata/fixture_for_test.h"

#include <doctest/doctest.h>

#include <functional>
#include <set>
#include <string>

namespace {

using zrc_test::Bytes;

// Checks platform message classes through their getters, enum verifiers, parser and writer. A
// table of fresh messages compares unset getters with the schema's values, and a second table
// sweeps each verifier over a window of numbers. The later tests follow unlisted enum numbers
// along two paths, one where the field itself keeps the number and one where the record goes to
// the unknown fields. Oneof switching, text format names and the parser's nesting limit make up
// the rest. Each test creates its own messages.
TEST_CASE("unset fields read the schema's values and report themselves absent") {
  auto satellite = KVTx_RNVSatelliteParametersProto::create();
  auto vector = KVTx_RNVVectorMapsParametersProto::create();
  auto experiments = KVTx_RNVDirectionsExperimentsParametersProto::create();
  auto imagery = KVTx_RNVImageryViewerParametersProto::create();
  auto retention = KVTx_WVCDRetentionSpec::create();
  auto image = PMKImage::create();
  auto options = KVTx_ZJTTDOptions::create();
  auto envelope = KVTx_RNVDOptions::create();
  auto step = KVTx_ZJTTDStep::create();
  auto speed = KVTx_ZJTTDStep_SpeedLimitChange::create();
  auto notice = KVTx_ZJTTDNotice::create();
  // Holds both values as doubles, so that whole numbers, booleans, enum values and fractions fit
  // one table; a 32-bit integer converts to double without loss.
  struct Case {
    const char* field;
    double value, expected;
    bool present;
  };
  // Equally named fields may have different defaults in different messages: an unset
  // includeStepInspection reads 1 in the options and 0 in the envelope. Most of the messages are
  // created once above the table, and the getters here must not make a field present. The two rows
  // with a literal false check the value alone.
  const Case cases[] = {
      {"maxTilesInCache", double(satellite->maxTilesInCache()), 2048,
       satellite->hasMaxTilesInCache()},
      {"magnificationRatio", satellite->magnificationRatio(), 1.5,
       satellite->hasMagnificationRatio()},
      {"magnificationRatioDensityMultiplier", satellite->magnificationRatioDensityMultiplier(), 0,
       satellite->hasMagnificationRatioDensityMultiplier()},
      {"defaultCameraZoom", vector->defaultCameraZoom(), 15.0, vector->hasDefaultCameraZoom()},
      {"drivingTabDefaultCameraZoom", vector->drivingTabDefaultCameraZoom(), -1.0,
       vector->hasDrivingTabDefaultCameraZoom()},
      {"transitTabDefaultCameraZoom", vector->transitTabDefaultCameraZoom(), -1.0,
       vector->hasTransitTabDefaultCameraZoom()},
      {"exploreTabDefaultCameraZoom", vector->exploreTabDefaultCameraZoom(), -1.0,
       vector->hasExploreTabDefaultCameraZoom()},
      {"scaleFactorPercent", double(image->scaleFactorPercent()), 100,
       image->hasScaleFactorPercent()},
      {"desiredRetention", double(retention->desiredRetention()), 0,
       retention->hasDesiredRetention()},
      {"maxTrips", double(options->maxTrips()), 3, options->hasMaxTrips()},
      {"envelope maxTrips", double(envelope->maxTrips()), 3, envelope->hasMaxTrips()},
      {"includeStepInspection", double(options->includeStepInspection()), 1,
       options->hasIncludeStepInspection()},
      {"envelope includeStepInspection", double(envelope->includeStepInspection()), 0,
       envelope->hasIncludeStepInspection()},
      {"detailLevel", double(options->detailLevel()), 2, options->hasDetailLevel()},
      {"turnSide", double(step->turnSide()), 3, step->hasTurnSide()},
      {"speedLimitKph", double(speed->speedLimitKph()), -1, speed->hasSpeedLimitKph()},
      {"severity", double(notice->severity()), 2, notice->hasSeverity()},
      {"incidentType", double(notice->incidentType()), 127, notice->hasIncidentType()},
      {"veType", double(notice->veType()), 100040, notice->hasVeType()},
      {"reportIncidentFabPosition",
       double(KVTx_RNVNavigationSdkParametersProto::create()->reportIncidentFabPosition()), 1,
       false},
      // Enumerations without 0 read their first value.
      {"updateType", double(KVTx_ZJTTUpdateRouteParams::create()->updateType()), 1, false},
  };
  for (const Case& c : cases) {
    CAPTURE(c.field);
    CHECK(c.value == c.expected);
    CHECK_FALSE(c.present);
  }
  CHECK(retention->context() == "*");
  CHECK(experiments->exploreAlongRouteQuery() == "Scenic stops");
  // URL defaults carry a placeholder host; the service sends the real ones.
  CHECK(imagery->geoPhotoMetadataServiceURL() == "https://maps.kvt.invalid/maps/photometa/v1");
  CHECK(vector->paintRequestBaseURL() == "https://maps.kvt.invalid/maps/vt/");
  // The getters above read several values from this message, yet nothing may be written: reading a
  // default must not store it.
  CHECK(satellite->data()->length() == 0);
  CHECK(options->data()->length() == 0);
}

TEST_CASE("verifiers accept exactly the listed numbers") {
  struct Case {
    const char* enumeration;
    bool (*verifier)(int32_t);
    // Both ends are swept too. In the TravelMode row, -1 to 12 covers 14 numbers, and the first
    // and last must be refused.
    int32_t low, high;
    // States the expected answer apart from the verifier, gaps included: TravelMode takes 0 to 4,
    // 6 and 8 to 11, so 5 and 7 must be refused.
    std::function<bool(int32_t)> accepts;
  };
  // A sample of the accepted icon numbers, far fewer than the 155 counted below. The count alone
  // would miss one number swapped for another; the sample catches that for the numbers it lists.
  const std::set<int32_t> icons = {0,   1,    17,   273, 2,   3,    49,  4,   65,  5,  6,
                                   97,  1553, 98,   7,   113, 1809, 114, 8,   129, 9,  10,
                                   161, 11,   12,   193, 194, 3105, 195, 196, 197, 13, 209,
                                   14,  241,  3857, 242, 243, 244,  245, 246, 3937};
  const Case cases[] = {
      {"SemanticType 1090-1130", WVCDSemanticType_IsValidValue, 1090, 1130,
       [](int32_t v) { return v == 1100 || (v >= 1102 && v <= 1119); }},
      {"SemanticType 11990-13300", WVCDSemanticType_IsValidValue, 12000, 12002,
       [](int32_t v) { return v == 12001; }},
      {"RetentionTag", WVCDRetentionTag_IsValidValue, -1, 1001,
       [](int32_t v) {
         // The tags are sparse, so a set states them more plainly than ranges would: 58 and 60 are
         // accepted and 59 is not.
         return std::set<int32_t>{0, 1, 10, 20, 21, 30, 40, 50, 58, 60, 70, 80, 1000}.count(v) != 0;
       }},
      {"ReportIncidentFabPosition",
       RNVNavigationSdkParametersProto_ReportIncidentFabPosition_IsValidValue, -1, 7,
       [](int32_t v) { return v >= 0 && v <= 6 && v != 3; }},
      {"TravelMode", ZJTTSHDTravelMode_IsValidValue, -1, 12,
       [](int32_t v) { return (v >= 0 && v <= 4) || v == 6 || (v >= 8 && v <= 11); }},
      {"DetailLevel", ZJTTDOptions_DetailLevel_IsValidValue, -1, 7,
       [](int32_t v) { return v >= 1 && v <= 6; }},
      {"Filtering", ZJTTDTravelModeOptions_Filtering_IsValidValue, -1, 5,
       [](int32_t v) { return v >= 1 && v <= 4; }},
      {"TimezoneInterpretation", ZJTTSHDTimezoneInterpretation_IsValidValue, -1, 3,
       [](int32_t v) { return v == 1 || v == 2; }},
      {"TransitScoringPreference", ZJTTSHDTransitScoringPreference_IsValidValue, -1, 6,
       [](int32_t v) { return v >= 1 && v <= 5; }},
      {"RerouteType", ZJTTSHDRerouteType_IsValidValue, -1, 5,
       [](int32_t v) { return v >= 1 && v <= 4; }},
      {"UpdateType", ZJTTUpdateRouteParams_UpdateType_IsValidValue, -1, 9,
       [](int32_t v) { return v >= 1 && v <= 8; }},
      {"DelayCategory (exported)", KVTx_ZJTTDTrafficData_DelayCategory_IsValidValue, -1, 4,
       [](int32_t v) { return v >= 0 && v <= 3; }},
      {"BusinessStatus", LQVQW1Place_BusinessStatus_IsValidValue, -1, 5,
       [](int32_t v) { return v >= 0 && v <= 4; }},
  };
  for (const Case& c : cases) {
    CAPTURE(c.enumeration);
    for (int32_t v = c.low; v <= c.high; ++v) {
      CAPTURE(v);
      CHECK(c.verifier(v) == c.accepts(v));
    }
    CHECK_FALSE(c.verifier(INT32_MIN));
    CHECK_FALSE(c.verifier(INT32_MAX));
  }
  CHECK_FALSE(WVCDSemanticType_IsValidValue(1101));
  CHECK_FALSE(WVCDSemanticType_IsValidValue(1120));
  CHECK(WVCDSemanticType_IsValidValue(13200));
  int semantic = 0, icon = 0;
  // Adds 1 for each accepted number, as true converts to 1. The total covers numbers that no
  // window reaches, so adding or removing an enum value in this span changes it.
  for (int32_t v = 0; v <= 13300; ++v) semantic += WVCDSemanticType_IsValidValue(v);
  for (int32_t v = 0; v <= 1048400; ++v) icon += PMKImage_Icon_IsValidValue(v);
  CHECK(semantic == 154);
  CHECK(icon == 155);
  for (int32_t v : icons) CHECK(PMKImage_Icon_IsValidValue(v));
  CHECK(PMKImage_Icon_IsValidValue(1048339));
  CHECK_FALSE(PMKImage_Icon_IsValidValue(1048340));
}

TEST_CASE("a place keeps a business status its enumeration does not list") {
  const std::string bytes = zrc_test::Fixture("place_unlisted_status.bin");
  std::optional<platform::foundation::Error> error;
  auto place = LQVQW1Place::parseFromData(bytes, &error);
  REQUIRE(place);
  // The getter returns a fixed marker for an unlisted number, so it can't tell which one was sent;
  // RawValue gives the 9. Code that copies a status has to use the raw functions or the number is
  // lost.
  CHECK(place->businessStatus() == kZRCUnrecognizedEnumeratorValue);
  CHECK(int32_t(place->businessStatus()) == -72499473);
  CHECK(LQVQW1Place_BusinessStatus_RawValue(place.get()) == 9);
  // A rating count of 0 with explicit presence is present and written.
  CHECK(place->hasUserRatingCount());
  CHECK(place->userRatingCount() == 0);
  // Writes the 9 and not the marker; otherwise a read and write would change the data.
  CHECK(place->data()->view() == bytes);
  SetLQVQW1Place_PriceLevel_RawValue(place.get(), 17);
  CHECK(LQVQW1Place_PriceLevel_RawValue(place.get()) == 17);
  auto fresh = LQVQW1Place::create();
  CHECK_FALSE(fresh->hasUserRatingCount());
  fresh->setBusinessStatus(LQVQW1Place_BusinessStatus_BusinessStatusUnspecified);
  CHECK(fresh->data()->length() == 0);  // implicit presence writes nothing at zero
}

TEST_CASE("setting a nearby restriction's place id clears its circle") {
  auto restriction = LQVQW1SearchNearbyRequest_LocationRestriction::create();
  restriction->setCircle(LQVQW1Circle::create());
  // The case value is the number of the field that is set: 2 for the circle, 3 for the place id, 0
  // for none.
  CHECK(restriction->typeOneOfCase() == 2);
  restriction->setPlaceId("place");
  CHECK(restriction->typeOneOfCase() == 3);
  // 1A is field 3 with a length (3 * 8 + 2 = 26), 05 the length of "place". No circle record comes
  // before it, so the earlier member is gone from the output too.
  CHECK(restriction->data()->view() == Bytes({0x1A, 0x05, 'p', 'l', 'a', 'c', 'e'}));
  LQVQW1SearchNearbyRequest_LocationRestriction_ClearTypeOneOfCase(restriction.get());
  CHECK(restriction->typeOneOfCase() == 0);
  // After the clear the getter gives an empty string, so a caller has to ask the case to tell an
  // unset id from an empty one.
  CHECK(restriction->placeId().empty());
}

TEST_CASE("text forms of their own: plate numbers, a debug link") {
  // The enumerator name runs the 12 together, so the underscore between 1 and 2 can't be worked
  // out from it; the descriptor has to carry the text itself.
  CHECK(ZJTTDDrivingOptions_LicensePlateRestriction_LicensePlateType_EnumDescriptor()
            ->textFormatNameForValue(
                ZJTTDDrivingOptions_LicensePlateRestriction_LicensePlateType_SaoPauloRodizio12) ==
        "SAO_PAULO_RODIZIO_1_2");
  auto directions = KVTx_RNVDDirectionsProto::create();
  directions->setDebugURL("d");
  // Splitting debugURL at each capital would give debug_u_r_l, so the field's own text name must
  // be used. find is enough, as the rest of the output doesn't matter here.
  CHECK(ZRCTextFormatForMessage(directions.get()).find("debug_url: \"d\"") != std::string::npos);
  auto result = KVTx_ZJTTDDirections::create();
  result->setDebugURL("d");
  CHECK(ZRCTextFormatForMessage(result.get()).find("debug_url: \"d\"") != std::string::npos);
}

// Each entry starts with the tag 52 * 8 + 2 = 418, as a varint A2 03, then the length 04; inside,
// 08 marks the key and 10 the value.
TEST_CASE("a tile fetch mode the enumeration does not list stays an unknown field of the group") {
  // tileTypeToMode (52) entries {key 1: 3, mode DirectToPaint} and {key 4, mode 9}.
  const std::string bytes =
      Bytes({0xA2, 0x03, 0x04, 0x08, 0x03, 0x10, 0x03, 0xA2, 0x03, 0x04, 0x08, 0x04, 0x10, 0x09});
  std::optional<platform::foundation::Error> error;
  auto group = KVTx_RNVVectorMapsParametersProto::parseFromData(bytes, &error);
  REQUIRE(group);
  CHECK(group->tileTypeToMode_Count() == 1);
  int32_t mode = 0;
  CHECK(group->tileTypeToMode()->getEnum(&mode, 3));
  CHECK(mode == RNVVectorMapsParametersProto_TileFetchMode_DirectToPaint);
  // A false return means no such key, so code that looks only at the map does not see key 4.
  CHECK_FALSE(group->tileTypeToMode()->getEnum(&mode, 4));
  CHECK(KVTx_ZRCUnknownFields::initFromMessage(group.get())->fields(52).size() == 1);
  CHECK(group->data()->view() == bytes);
}

TEST_CASE("waypoint queries nest through parking to the runtime's depth limit and no further") {
  std::optional<platform::foundation::Error> error;
  // The two fixtures sit on both sides of the limit: 100 levels parse and 101 fail, so a limit
  // moved by one in either direction breaks the test.
  CHECK(KVTx_ZJTTDWaypointQuery::parseFromData(zrc_test::Fixture("waypoint_query_nested_100.bin"),
                                               &error));
  CHECK_FALSE(KVTx_ZJTTDWaypointQuery::parseFromData(
      zrc_test::Fixture("waypoint_query_nested_101.bin"), &error));
  REQUIRE(error);
  CHECK(error->domain() == ZRCCodedInputStreamErrorDomain);
  // The code tells the depth limit apart from damaged bytes, which would also make the parse fail.
  CHECK(error->code() == ZRCCodedInputStreamErrorRecursionDepthExceeded);
}

}  // namespace
