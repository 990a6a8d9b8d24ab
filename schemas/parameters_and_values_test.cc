// Client-parameter groups and the common value types: what an empty group reads, how map fields
// and tri-state switches behave, and the wire forms of latitude-longitude pairs and options.

#include "platform_messages/enum_descriptor.h"
#include "platform_messages/test_bytes_for_test.h"
#include "schemas/client_parameters/enable_feature_parameters.schema.platform.h"
#include "schemas/client_parameters/enabled_state.schema.platform.h"
#include "schemas/client_parameters/map_core_parameters.schema.platform.h"
#include "schemas/client_parameters/maps_api_parameters.schema.platform.h"
#include "schemas/mobile_protocol/navigation_parameters.schema.platform.h"
#include "schemas/mobile_protocol/tactile_photo.schema.platform.h"
#include "schemas/paint_protocol/camera.schema.platform.h"
#include "schemas/paint_protocol/panorama_viewer.schema.platform.h"
#include "schemas/photo_places/common_types/latlng.schema.platform.h"
#include "schemas/photo_places/common_types/serving_latlng.schema.platform.h"

#include <doctest/doctest.h>

#include <string>

namespace {

using zrc_test::Bytes;

// Nothing is set or parsed before the reads, so a value here can only be a declared default. Many
// of those defaults are not zero, such as -1 for glideMemoryCacheSize or 360 for the update
// interval, and callers that skip the presence check depend on them.
TEST_CASE("empty parameter groups and options read their declared defaults, none present") {
  auto features = KVTx_RNVCPEnableFeatureParametersProto::create();
  auto navigation = KVTx_RNVNavigationParametersProto::create();
  auto filter = KVTx_RNVNavigationParametersProto_GaussianMixtureFilterParametersProto::create();
  auto indoor = KVTx_RNVCPIndoorParameters::create();
  auto render = QWRenderOptions::create();
  auto tap = QWRenderOptions_TapFeedback::create();
  auto photoRequest = KVTx_RNVTactilePhotoRequestProto::create();
  // Values are widened to double so that booleans, integers, enums and floating-point fields fit
  // one table. The expected numbers are whole and small, so the conversion is exact and comparing
  // with == is sound.
  struct Case {
    const char* field;
    double value;
    double expected;
    bool present;
  };
  // The values and presence flags are read while this table is built, before the first check runs.
  const Case cases[] = {
      {"tovuLogin", double(features->tovuLogin()), 1, features->hasTovuLogin()},
      {"rasterMaps", double(features->rasterMaps()), 0, features->hasRasterMaps()},
      {"glideMemoryCacheSize", double(features->glideMemoryCacheSize()), -1,
       features->hasGlideMemoryCacheSize()},
      {"clientParametersUpdateIntervalMins", double(features->clientParametersUpdateIntervalMins()),
       360, features->hasClientParametersUpdateIntervalMins()},
      {"customMapDoubleTapDurationMs", features->customMapDoubleTapDurationMs(), 350.0,
       features->hasCustomMapDoubleTapDurationMs()},
      {"hmmStayOnRouteLikelihoodWeight", navigation->hmmStayOnRouteLikelihoodWeight(), 20.0,
       navigation->hasHmmStayOnRouteLikelihoodWeight()},
      {"hmmSwitchToAlternateLikelihoodWeight", navigation->hmmSwitchToAlternateLikelihoodWeight(),
       5.0, navigation->hasHmmSwitchToAlternateLikelihoodWeight()},
      {"positionMinimumAccuracyMeters", filter->positionMinimumAccuracyMeters(), 3.0,
       filter->hasPositionMinimumAccuracyMeters()},
      {"bearingMinimumAccuracyDeg", filter->bearingMinimumAccuracyDeg(), 7.0,
       filter->hasBearingMinimumAccuracyDeg()},
      {"gpsAccuracyThresholdMeters", double(navigation->gpsAccuracyThresholdMeters()), 96,
       navigation->hasGpsAccuracyThresholdMeters()},
      {"expandedFloorPickerHeight", double(indoor->expandedFloorPickerHeight()), 216,
       indoor->hasExpandedFloorPickerHeight()},
      {"collapsedFloorPickerHeight", double(indoor->collapsedFloorPickerHeight()), 120,
       indoor->hasCollapsedFloorPickerHeight()},
      {"transitEntrancesOnTheGoCalloutMinZoom",
       double(indoor->transitEntrancesOnTheGoCalloutMinZoom()), 16,
       indoor->hasTransitEntrancesOnTheGoCalloutMinZoom()},
      {"photoAOpacity", render->photoAOpacity(), 1.0, render->hasPhotoAOpacity()},
      {"photoBHiResFetchDisabled", double(render->photoBHiResFetchDisabled()), 1,
       render->hasPhotoBHiResFetchDisabled()},
      {"displayDensity", render->displayDensity(), 1.0, render->hasDisplayDensity()},
      {"positionsInWorldSpace", double(tap->positionsInWorldSpace()), 1,
       tap->hasPositionsInWorldSpace()},
      {"maxRadiusPx", tap->maxRadiusPx(), 175.0, tap->hasMaxRadiusPx()},
      {"photo request type", double(photoRequest->type()), 2, photoRequest->hasType()},
  };
  for (const Case& c : cases) {
    CAPTURE(c.field);
    CHECK(c.value == c.expected);
    CHECK_FALSE(c.present);
  }
  // Reading defaults must not store them: after the reads above the group still serializes to zero
  // bytes.
  CHECK(features->data()->length() == 0);
  CHECK(navigation->eventTrackFeedbackUploadURL() ==
        "https://maps.kvt.invalid/feedback/navigation/uploadsensordata");
}

// Map entries travel as repeated key and value messages. Tag 0x42 is field 8 with a length, and
// each entry is 8 bytes: 3 for the key "m" and 5 for the value, which itself wraps mapId.
TEST_CASE("a repeated map identifier keeps the last configuration") {
  // mapIdConfig (8): {key "m", value {mapId "a"}} then {key "m", value {mapId "b"}}.
  const std::string bytes = Bytes({0x42, 0x08, 0x0A, 0x01, 'm', 0x12, 0x03, 0x0A, 0x01, 'a',
                                   0x42, 0x08, 0x0A, 0x01, 'm', 0x12, 0x03, 0x0A, 0x01, 'b'});
  std::optional<platform::foundation::Error> error;
  auto parameters = KVTx_RNVCPMapsApiParameters::parseFromData(bytes, &error);
  REQUIRE(parameters);
  // Two entries came in and one remains, so the second replaced the first and was not kept beside
  // it.
  CHECK(parameters->mapIdConfig_Count() == 1);
  auto* config =
      parameters->mapIdConfig()->objectForKeyAs<KVTx_RNVCPMapsApiParameters_MapIdConfig>("m");
  REQUIRE(config != nullptr);
  CHECK(config->mapId() == "b");
}

// Two names share the number 0. Going from number to name gives the unknown-state name, while the
// disabled name still resolves to 0, so a round trip from name to number and back can return a
// different name.
TEST_CASE("the enabled state names 0 by its first name") {
  KVTx_ZRCEnumDescriptor* state = RNVCPEnabledState_EnumDescriptor();
  CHECK(state->enumNameForValue(0) == "RNVCPEnabledState_UnknownEnabledState");
  // Starting from -1 tells a lookup that wrote 0 apart from one that wrote nothing.
  int32_t value = -1;
  CHECK(state->getValueForEnumName(&value, "RNVCPEnabledState_Disabled"));
  CHECK(value == 0);
}

// Both pairs are set to zero and differ only in how presence is tracked. With implicit presence a
// zero cannot be told from an unset field, so it is dropped; with explicit presence the setter
// call itself is recorded.
TEST_CASE("latitude-longitude pairs: implicit presence writes nothing at the origin, explicit "
          "presence writes both") {
  auto implicit = KVTx_WVTLatLng::create();
  implicit->setLatitude(0);
  implicit->setLongitude(0);
  CHECK(implicit->data()->length() == 0);
  auto explicitPair = GSPGEOMLatLng::create();
  explicitPair->setLat(0);
  explicitPair->setLng(0);
  // Each coordinate takes 9 bytes, a one-byte tag and an eight-byte value, so two zeros still cost
  // 18.
  CHECK(explicitPair->data()->length() == 18);
  CHECK(explicitPair->hasLat());
}

TEST_CASE("setting one thumbnail creation method clears the other") {
  auto options = KVTx_RNVTactilePhotoOptions::create();
  // Writing through the accessor is enough to select this member of the oneof; no separate setter
  // for the size is needed.
  options->thumbnailSize()->setWidth(64);
  CHECK(options->thumbnailCreationMethodsOneOfCase() == 11);
  options->setFetchBaseURL(true);
  // The cleared size reads as 0. This read comes before the last two checks on purpose of order:
  // they confirm that merely reading the inactive member does not switch the oneof back.
  CHECK(options->thumbnailSize()->width() == 0);
  CHECK(options->fetchBaseURL());
  CHECK(options->thumbnailCreationMethodsOneOfCase() == 16);
}

}  // namespace
