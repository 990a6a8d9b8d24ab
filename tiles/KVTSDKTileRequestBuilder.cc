/*
 * Extends the vector tile request builder so that map-tile and paint requests carry styler
 * descriptions. Both overrides let the base class build the request first and then add to the
 * result, and both take their stylers from addStylerDescriptions, so the two kinds of request name
 * the same styling. The map-tile path also links each tile to a paint description and, for a set
 * with a map style or map ID, edits the header's options and epoch.
 */
#include "tiles/KVTSDKTileRequestBuilder.h"

#include "platform_messages/object_array.h"
#include "platform_messages/scalar_array.h"
#include "schemas/mobile_protocol/tile.schema.platform.h"
#include "schemas/paint_protocol/layer_description.schema.platform.h"
#include "schemas/paint_protocol/paint_request.schema.platform.h"
#include "sdk/api/values/KVTMapStyle.h"

#include <vector>

std::shared_ptr<KVTSDKTileRequestBuilder>
KVTSDKTileRequestBuilder::initWithMapID(std::shared_ptr<const KVTMapID> mapID,
                                        std::shared_ptr<const KVTMapStyle> mapStyle) {
  return std::make_shared<KVTSDKTileRequestBuilder>(std::move(mapID), std::move(mapStyle));
}

KVTSDKTileRequestBuilder::KVTSDKTileRequestBuilder(std::shared_ptr<const KVTMapID> mapID,
                                                   std::shared_ptr<const KVTMapStyle> mapStyle)
    : mapID_(std::move(mapID)), mapStyle_(std::move(mapStyle)) {}

ZRCRef<KVTx_LQVStylerDescription>
KVTSDKTileRequestBuilder::stylerDescriptionWithType(int32_t type, std::string_view key,
                                                    const std::optional<std::string>& value) {
  auto styler = KVTx_LQVStylerDescription::create();
  styler->setType(static_cast<LQVStylerDescription_StylerType>(type));
  auto parameter = KVTx_LQVStylerDescription_Parameter::create();
  parameter->setKey(key);
  // Without a value the parameter is sent with its key alone, as the "smartmaps" styler does.
  if (value.has_value()) parameter->setValue(*value);
  styler->paramArray()->addObject(std::move(parameter));
  return styler;
}

void KVTSDKTileRequestBuilder::addStylerDescriptions(ZRCObjectArray& stylers) const {
  stylers.addObject(
      stylerDescriptionWithType(LQVStylerDescription_StylerType_StylerApi, "smartmaps", {}));
  // A map ID on its own adds no styler here; it only affects the header of the map-tile request.
  if (mapStyle_ != nullptr) {
    stylers.addObject(stylerDescriptionWithType(LQVStylerDescription_StylerType_StylerCustomMapApi,
                                                "styles", mapStyle_->paintFEString()));
  }
}

ZRCRef<KVTx_RNVMapTileRequestProto> KVTSDKTileRequestBuilder::requestProtoBufForTileService(
    KVTPaintTileServing& tileService, const std::vector<KVTTileRequestPtr>& tileRequests,
    int32_t fetchType) {
  // The base request already builds every tile and the header through this chain's overrides.
  auto request = KVTVectorTileRequestBuilder::requestProtoBufForTileService(
      tileService, tileRequests, fetchType);
  // Index 0 refers to the description appended at the end of this method, which relies on the base
  // request leaving the paint description array empty. The header edits in between do not depend
  // on this step.
  for (uint64_t i = 0; i < request->mapTileArray_Count(); ++i) {
    request->mapTileArray()->objectAtIndexAs<KVTx_RNVMapTileProto>(i)->setPaintDescriptionIndex(0);
  }
  KVTx_RNVMapTileRequestHeader* header = request->header();
  if (mapStyle_ != nullptr || mapID_ != nullptr) {
    // A custom style is not one of the global tables' epochs: ask for fully styled tiles.
    KVTx_ZRCEnumArray* options = header->tileOptionArray();
    // The options are copied out, cleared and added back, so the remaining ones keep their order:
    // [A, UseLegendStyleIds, B] becomes [A, B]. Reading has to finish before removeAll empties the
    // array.
    std::vector<int32_t> kept;
    for (uint64_t i = 0; i < header->tileOptionArray_Count(); ++i) {
      const int32_t option = options->rawValueAtIndex(i);
      if (option != RNVMapTileRequestHeader_TileOption_UseLegendStyleIds) kept.push_back(option);
    }
    options->removeAll();
    for (int32_t option : kept) options->addRawValue(option);
    header->setPaintEpoch(0);
  }
  // Added whether or not there is a map style, because the tiles above already point at it; a
  // plain map's description holds just the "smartmaps" styler.
  auto description = KVTx_RNVMapTilePaintDescriptionProto::create();
  addStylerDescriptions(*description->stylerDescriptionArray());
  request->paintDescriptionArray()->addObject(std::move(description));
  return request;
}

ZRCRef<KVTx_LQVPaintRequest> KVTSDKTileRequestBuilder::paintRequestProtoBufForTileService(
    KVTPaintTileServing& tileService, const std::vector<KVTTileRequestPtr>& tileRequests,
    int32_t fetchType) {
  auto paintRequest = KVTVectorTileRequestBuilder::paintRequestProtoBufForTileService(
      tileService, tileRequests, fetchType);
  // A null paint request from the base is passed on unchanged.
  if (paintRequest != nullptr) addStylerDescriptions(*paintRequest->styleOptions()->stylerArray());
  return paintRequest;
}
