/*
 * Routes search tiles to two places: the requester's callback and the search layer. The builder
 * makes each request and sets itself as its delegate; on delivery the request runs the normal
 * callback and then calls the builder, which unpacks vector tiles for its own delegate. Both
 * delegate links are weak, so a released builder or search layer ends the forwarding without an
 * error. The builder also adjusts the header and paint request its base class makes.
 */
#include "tiles/KVTSearchTileRequest.h"

#include "Vector/base/KVTVectorTile.h"
#include "platform_messages/scalar_array.h"
#include "schemas/mobile_protocol/client_parameters.schema.platform.h"
#include "schemas/mobile_protocol/tile.schema.platform.h"
#include "schemas/paint_protocol/paint_request.schema.platform.h"
#include "schemas/stored_tiles/cached_tile.schema.platform.h"
#include "sdk/parameters/KVTCoreClientParameters.h"
#include "tiles/KVTPaintTileServing.h"

std::shared_ptr<KVTSearchTileRequest> KVTSearchTileRequest::initWithTileCoords(
    KVTTileCoordsPtr coords, std::optional<KVTTileRequestParams> extraRequestParams,
    ZRCRef<KVTx_ZRCInt32Array> paintExperiments, std::optional<std::string> legalCountry,
    int32_t fetchType, KVTTileCallbackTarget target, KVTTileCallback callback, bool isDarkLaunch) {
  auto request = std::make_shared<KVTSearchTileRequest>(
      Private{}, std::move(coords), std::move(extraRequestParams),
      copyPaintExperiments(paintExperiments.get()), std::move(legalCountry), fetchType,
      isDarkLaunch);
  // The callback is set after construction because the constructor takes only the tile's
  // parameters.
  request->setCallback(std::move(target), std::move(callback));
  return request;
}

void KVTSearchTileRequest::invokeCallbackWithTileService(KVTTileService* service, int32_t status,
                                                         const KVTModelTile& tile) {
  KVTTileRequest::invokeCallbackWithTileService(service, status, tile);
  // The search layer wants every search tile, also those whose requester has gone.
  if (auto receiver = delegate()) {
    receiver->searchTileRequest(*this, status, service, tile);
  }
}

KVTTileRequestPtr KVTSearchTileRequestBuilder::tileRequestForTileService(
    KVTPaintTileServing& tileService, const KVTTileCoordsPtr& tileCoords,
    std::optional<KVTTileRequestParams> extraRequestParams, int32_t fetchType,
    KVTTileCallbackTarget target, KVTTileCallback callback) {
  auto request = KVTSearchTileRequest::initWithTileCoords(
      tileCoords, std::move(extraRequestParams), paintParameterExperiments(tileService),
      tileService.legalCountry(), fetchType, std::move(target), std::move(callback),
      tileService.isDarkLaunch());
  // Uses weak_from_this, which yields an empty pointer when no std::shared_ptr owns the builder;
  // the request would then deliver to its requester only. It is set before the request is
  // returned, as delivery may happen on another thread.
  request->setDelegate(weak_from_this());
  return request;
}

ZRCRef<KVTx_RNVMapTileRequestHeader> KVTSearchTileRequestBuilder::tileRequestHeaderForTileService(
    KVTPaintTileServing& tileService, int32_t fetchType, int32_t dataVersion) {
  auto header = KVTVectorTileRequestBuilder::tileRequestHeaderForTileService(tileService, fetchType,
                                                                             dataVersion);
  auto parameters = tileService.clientParameters();
  auto vectorMaps = parameters == nullptr ? nullptr : parameters->vectorMapsParams();
  // Missing client or vector-maps parameters count as "not disabled", so the option is left out
  // only on an explicit true.
  if (vectorMaps == nullptr || !vectorMaps->disableSpotlightTactileStyler()) {
    header->tileOptionArray()->addRawValue(RNVMapTileRequestHeader_TileOption_UseFullSpotlight);
  }
  return header;
}

ZRCRef<KVTx_LQVPaintRequest> KVTSearchTileRequestBuilder::paintRequestProtoBufForTileService(
    KVTPaintTileServing& tileService, const std::vector<KVTTileRequestPtr>& tileRequests,
    int32_t fetchType) {
  auto paintRequest = KVTVectorTileRequestBuilder::paintRequestProtoBufForTileService(
      tileService, tileRequests, fetchType);
  // A null request from the base class is passed on as it is. With the setting off, the base
  // class's label placement options stay untouched.
  if (paintRequest != nullptr && enablePartialZoomPlacement_) {
    KVTx_LQVLabelPlacementOptions* options = paintRequest->labelPlacementOptions();
    options->setPerformPartialZoomPlacement(true);
    options->setPartialZoomPlacementRate(
        LQVLabelPlacementOptions_PartialZoomPlacementRate_PartialZoomPlacementRateEighthZoom);
  }
  return paintRequest;
}

void KVTSearchTileRequestBuilder::searchTileRequest(KVTSearchTileRequest& /*request*/,
                                                    int32_t /*status*/,
                                                    KVTTileService* /*tileService*/,
                                                    const KVTModelTile& tile) {
  // The cast also gives null for a null tile, so a delivery without a tile ends here whatever its
  // status.
  const auto* vectorTile = dynamic_cast<const KVTVectorTile*>(tile.get());
  if (vectorTile == nullptr) return;
  auto receiver = delegate();
  if (receiver == nullptr) return;
  receiver->searchRequestBuilder(*this, vectorTile->features());
  // The factory runs only once a receiver is known to exist, so no candidates are made for nobody.
  // Features are handed over first, candidates second.
  if (const KVTLabelCandidatesFactory& factory = vectorTile->labelCandidatesFactory()) {
    receiver->searchRequestBuilder(*this, factory());
  }
}
