// What the service schemas' classes read when a field is unset, which numbers their verifiers
// accept, and the text forms that do not follow from the value names.

#include "platform_messages/enum_descriptor.h"
#include "platform_messages/text_format.h"
#include "schemas/logging_flags/click_tracking_cgi.schema.platform.h"
#include "schemas/logging_flags/tagging_field_options.schema.platform.h"
#include "schemas/mobile_protocol/geometry.schema.platform.h"
#include "schemas/mobile_protocol/reverse_geocode.schema.platform.h"
#include "schemas/mobile_protocol/tile.schema.platform.h"
#include "schemas/paint_protocol/layer_description.schema.platform.h"
#include "schemas/paint_protocol/paint_parameters.schema.platform.h"
#include "schemas/paint_protocol/paint_request.schema.platform.h"
#include "schemas/paint_protocol/tile_coordinate.schema.platform.h"
#include "schemas/photo_places/log_source.schema.platform.h"
#include "schemas/photo_places/photo_metadata.schema.platform.h"
#include "schemas/photo_places/request_context.schema.platform.h"
#include "schemas/tactile_directions/directions/directions_common.schema.platform.h"
#include "schemas/tactile_directions/entity_details_common.schema.platform.h"
#include "schemas/tactile_directions/logged_feature.schema.platform.h"
#include "schemas/tactile_directions/logging_params.schema.platform.h"
#include "schemas/tactile_directions/report_data_problem_request.schema.platform.h"

#include <doctest/doctest.h>

#include <functional>
#include <set>
#include <string>

namespace {

TEST_CASE("unset fields read their schema defaults and report themselves absent") {
  // Every value is widened to double so that integer, enumeration and floating fields share one
  // table. A double holds every int32 exactly, 2147483647 included, so == is exact for them.
  struct Case {
    const char* field;
    double value;
    double expected;
    bool present;
  };
  auto clickTracking = KVTx_LOGClickTrackingCGI::create();
  auto rotation = GPSRotation::create();
  auto coordinate = ZJUTileCoordinateProto::create();
  auto paintTemplate = KVTx_LQVPaintRequestTemplate::create();
  auto styler = KVTx_LQVStylerDescription::create();
  auto replyHeader = KVTx_RNVMapTileResponseHeader::create();
  auto requestHeader = KVTx_RNVMapTileRequestHeader::create();
  auto paintDescription = KVTx_RNVMapTilePaintDescriptionProto::create();
  auto tile = KVTx_RNVMapTileProto::create();
  auto resultType = KVTx_RNVReverseGeocodeResultTypeEnum::create();
  auto geometry = KVTx_RNVGeometryProto::create();
  auto distance = KVTx_ZJTTDDistance::create();
  auto feature = KVTx_ZJTTLoggedFeature::create();
  auto context = GPSRequestContext::create();
  auto entity = KVTx_ZJTTEntity::create();
  auto vector = KVTx_LQVVectorOptions::create();
  auto rectangle = KVTx_LQVLatLngRegionRectangle::create();
  // The initialisers run left to right, so each presence query comes after the read of its field
  // and also shows that reading does not set it.
  const Case cases[] = {
      {"veIndex", double(clickTracking->veIndex()), -1, clickTracking->hasVeIndex()},
      {"tilt", rotation->tilt(), 90.0, rotation->hasTilt()},
      {"tileSize", double(coordinate->tileSize()), 256, coordinate->hasTileSize()},
      {"expireSeconds", double(paintTemplate->expireSeconds()), -1,
       paintTemplate->hasExpireSeconds()},
      {"styler type", double(styler->type()), 37, styler->hasType()},
      {"responseCode", double(replyHeader->responseCode()), 100, replyHeader->hasResponseCode()},
      {"fetchType", double(requestHeader->fetchType()), 1, requestHeader->hasFetchType()},
      {"dpiRatio", requestHeader->dpiRatio(), 1.0, requestHeader->hasDpiRatio()},
      {"expirationInMinutes", double(paintDescription->expirationInMinutes()), 60,
       paintDescription->hasExpirationInMinutes()},
      {"basePertileEpoch", double(tile->basePertileEpoch()), -1, tile->hasBasePertileEpoch()},
      {"result type", double(resultType->type()), 1, resultType->hasType()},
      {"geometry type", double(geometry->type()), 1, geometry->hasType()},
      {"units", double(distance->units()), 2, distance->hasUnits()},
      {"visibility", double(feature->visibility()), 1, feature->hasVisibility()},
      {"source", double(context->source()), 1, context->hasSource()},
      {"HTTPResponseFormat", double(context->HTTPResponseFormat()), 2,
       context->hasHTTPResponseFormat()},
      {"maxRpcDeadlineSeconds", context->maxRpcDeadlineSeconds(), 100.0,
       context->hasMaxRpcDeadlineSeconds()},
      {"pinnableZoomBound", double(entity->pinnableZoomBound()), 2147483647,
       entity->hasPinnableZoomBound()},
      {"fractionalBlurDenominator", double(vector->fractionalBlurDenominator()), 2,
       vector->hasFractionalBlurDenominator()},
      {"maxZoom", double(rectangle->maxZoom()), 17, rectangle->hasMaxZoom()},
  };
  for (const Case& c : cases) {
    // Names the row, so that a schema default that has changed is reported by its field.
    CAPTURE(c.field);
    CHECK(c.value == c.expected);
    CHECK_FALSE(c.present);
  }
  // Defaults are not written.
  CHECK(clickTracking->data()->length() == 0);
  // Three fields of the context were read above, and the message still has no bytes.
  CHECK(context->data()->length() == 0);
}

TEST_CASE("verifiers accept exactly the listed numbers and those accepted beyond them") {
  struct Case {
    const char* enumeration;
    bool (*verifier)(int32_t);
    int32_t low, high;  // the numbers checked
    // The whole rule for the range: the verifier must agree with it in both directions.
    std::function<bool(int32_t)> accepts;
  };
  // The gaps in the log sources between -1 and 2761. There are 25 of them.
  const std::set<int32_t> missingSources = {113,  141,  142,  148,  239,  269,  298, 324, 348,
                                            380,  381,  435,  542,  592,  620,  629, 839, 864,
                                            1169, 1594, 1595, 1738, 2382, 2498, 2655};
  // 0 to 67 without 1, 19 and 47. The order of the list has no effect, as it goes into a set.
  const std::set<int32_t> tileTypes = {
      0,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 33, 12, 13, 14, 66, 15, 16, 17, 18, 20, 21,
      22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44,
      45, 46, 48, 49, 50, 53, 55, 59, 51, 52, 58, 54, 56, 67, 57, 60, 65, 61, 64, 62, 63};
  // Each range reaches past both ends of what its rule accepts, so a verifier that is too wide by
  // one fails as well. The lambdas that use the two sets hold them by reference, which works
  // because the table lives in the same scope.
  const Case cases[] = {
      {"LSELogSource", LSELogSource_IsValidValue, -3, 2800,
       [&](int32_t v) { return v >= -1 && v <= 2761 && !missingSources.count(v); }},
      {"Appearance", ZJTTLoggedFeature_Appearance_IsValidValue, -1, 60,
       [](int32_t v) { return (v >= 1 && v <= 6) || (v >= 9 && v <= 58); }},
      {"TagEffect", LOGTaggingFieldOptions_TagEffect_IsValidValue, -1, 8,
       [](int32_t v) { return v >= 0 && v <= 6; }},
      {"TileTypeEnum", RNVMapTileProto_TileTypeEnum_IsValidValue, -1, 70,
       [&](int32_t v) { return tileTypes.count(v) != 0; }},
      {"PaintRequestTemplateTileType", LQVPaintRequestTemplateTileType_IsValidValue, -1, 63,
       [](int32_t v) { return v >= 0 && v <= 61 && v != 28; }},
      {"GeoProduct", ZJTTGeoProduct_IsValidValue, -1, 100, [](int32_t v) { return v == 0; }},
      {"MapSource", LQVPaintStyleOptions_MapSource_IsValidValue, -1, 20300,
       [](int32_t v) { return v == 0; }},
  };
  for (const Case& c : cases) {
    CAPTURE(c.enumeration);
    int accepted = 0;
    for (int32_t v = c.low; v <= c.high; ++v) {
      // Captured inside the loop so that a failure names the number that disagreed.
      CAPTURE(v);
      CHECK(c.verifier(v) == c.accepts(v));
      accepted += c.verifier(v);
    }
    // Both extremes lie outside every range above, and a verifier built on an offset or unsigned
    // comparison could take them by wrapping round.
    CHECK_FALSE(c.verifier(INT32_MIN));
    CHECK_FALSE(c.verifier(INT32_MAX));
    // Only the log-source row has a total: -1 to 2761 is 2763 numbers, less the 25 gaps gives
    // 2738. The row is picked out by comparing function pointers, so it may move within the table.
    if (c.verifier == LSELogSource_IsValidValue) CHECK(accepted == 2738);
  }
}

TEST_CASE("value names with text forms of their own print and parse by those forms") {
  KVTx_ZRCEnumDescriptor* appearance = ZJTTLoggedFeature_Appearance_EnumDescriptor();
  // A trailing number becomes a word of its own: AdTier1 gives AD_TIER_1.
  CHECK(appearance->textFormatNameForValue(ZJTTLoggedFeature_Appearance_AdTier1) == "AD_TIER_1");
  CHECK(appearance->textFormatNameForValue(ZJTTLoggedFeature_Appearance_Deprecated18) ==
        "DEPRECATED_18");
  CHECK(appearance->textFormatNameForValue(ZJTTLoggedFeature_Appearance_PrimaryResult) ==
        "PRIMARY_RESULT");
  // 0 is not an accepted appearance, so the check of the result cannot pass on this initial value.
  int32_t value = 0;
  CHECK(appearance->getValueForEnumTextFormatName(&value, "AD_TIER_2"));
  CHECK(value == ZJTTLoggedFeature_Appearance_AdTier2);
  KVTx_ZRCEnumDescriptor* entryPoint =
      ZJTTLoggingContext_ClientState_EntryPointType_EnumDescriptor();
  // A run of capitals stays one word; splitting before each capital would give U_R_L.
  CHECK(entryPoint->textFormatNameForValue(ZJTTLoggingContext_ClientState_EntryPointType_URL) ==
        "URL");
  // Here 3P and URL run together in the name and still come apart, a split that the capitals and
  // digits alone do not settle.
  CHECK(entryPoint->textFormatNameForValue(
            ZJTTLoggingContext_ClientState_EntryPointType_FixAnAddress3PURL) ==
        "FIX_AN_ADDRESS_3P_URL");

  auto feature = KVTx_ZJTTLoggedFeature::create();
  // The repeated field prints under its schema name, appearance, without the Array of the
  // accessor, and its value by the text form.
  feature->appearanceArray()->addValue(ZJTTLoggedFeature_Appearance_AdTier1);
  CHECK(ZRCTextFormatForMessage(feature.get()) == "appearance: AD_TIER_1\n");
  auto clickTracking = KVTx_LOGClickTrackingCGI::create();
  // The accessor's capitals are lowered in the field name: doNotLogURL prints as do_not_log_url.
  clickTracking->setDoNotLogURL(true);
  CHECK(ZRCTextFormatForMessage(clickTracking.get()) == "do_not_log_url: true\n");
}

}  // namespace
