/*
 * Turns groups of pending tile requests into wire messages, either a batched map tile request or a
 * paint request derived from one. The map tile path builds one tile message per request and then a
 * shared header. The paint path runs that same path first, undoes the zoom shift, copies the
 * service's template and turns each tile into a region, then compares cached tiles with the
 * current conditions and adds parameters from the first request's coordinates. The vector builder
 * calls the base methods and extends their results, so its additions reach both kinds of request.
 * A null paint request means there was no template or no tile to convert.
 */
#include "tiles/KVTTileRequestBuilder.h"

#include "platform_messages/object_array.h"
#include "platform_messages/scalar_array.h"
#include "schemas/logging_flags/counters_dimensions.schema.platform.h"
#include "schemas/mobile_protocol/client_parameters.schema.platform.h"
#include "schemas/mobile_protocol/tile.schema.platform.h"
#include "schemas/paint_protocol/layer_description.schema.platform.h"
#include "schemas/paint_protocol/paint_parameters.schema.platform.h"
#include "schemas/paint_protocol/paint_request.schema.platform.h"
#include "schemas/paint_protocol/spotlight_description.schema.platform.h"
#include "schemas/paint_protocol/tile_coordinate.schema.platform.h"
#include "schemas/stored_tiles/vuvizar_dimensions.schema.platform.h"
#include "sdk/ServiceRegistry/Source/KVTMapSessionID.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/logging/analytics_logging.h"
#include "sdk/parameters/KVTCoreClientParameters.h"
#include "tiles/KVTImageTile.h"
#include "tiles/KVTPaintExperiments.h"
#include "tiles/KVTPaintTileServing.h"
#include "tiles/KVTStyleTableService.h"
#include "tiles/KVTTile.h"
#include "tiles/KVTTileServiceSizing.h"
#include "tiles/KVTTileType.h"

namespace kvt_tile_request_builder {

// These two counters are what tells the mismatch reasons apart in the log;
// LogEpochDetectionDisabled fills in the other dimensions the same way for both.
constexpr int64_t kExperimentIdMismatchCounter = 1928;
constexpr int64_t kLegalCountryMismatchCounter = 1929;
constexpr int32_t kMapTileTypeRoadGraphV2 = 33;
constexpr int32_t kTileOptionIncludeRoadGraphV2Metadata = 19;

// Returns null for absent parameters, an unknown key or a value that is not a string. The result
// points into the given parameters and must not outlive them.
const std::string* StringParam(const std::optional<KVTTileRequestParams>& params,
                               std::string_view key) {
  if (!params.has_value()) return nullptr;
  auto it = params->find(key);
  return it == params->end() ? nullptr : it->second.getIf<std::string>();
}

// Message-valued parameters travel as their serialised bytes; bytes that do not parse are
// dropped like an unknown key.
template <typename T>
ZRCRef<T> MessageParam(const std::optional<KVTTileRequestParams>& params, std::string_view key) {
  // Each failed step gives null, so callers need a single check: no parameters, no such key, a
  // value that is not data, a null data pointer, or bytes the parser rejects. The parse error
  // itself is discarded.
  if (!params.has_value()) return nullptr;
  auto it = params->find(key);
  if (it == params->end()) return nullptr;
  const auto* data = it->second.getIf<std::shared_ptr<platform::foundation::Data>>();
  if (data == nullptr || *data == nullptr) return nullptr;
  std::optional<platform::foundation::Error> error;
  return T::parseFromData((*data)->view(), &error);
}

void LogEpochDetectionDisabled(const KVTTileType& tileType, int64_t counter) {
  auto logger = InjectKVTAnalyticsLogging(SRLMakeKVTMapSessionIDForInjection());
  // Logging is optional here: without an injected logger the event is dropped and the caller
  // carries on.
  if (logger == nullptr) return;
  auto dimensions = KVTx_RnvRavelogCountersDimensions::create();
  auto* pipe = dimensions->vuvizarDimensions()->pipeInfo();
  if (tileType.paintLayerID().has_value()) pipe->setPipeName(*tileType.paintLayerID());
  pipe->setPipeSubtype(SMCVuvIzarDimensions_PipeSubType_PipeSubtype2D);
  logger->incrementBucket(1, 1, dimensions.get(), counter);
}

}  // namespace kvt_tile_request_builder

namespace trb = kvt_tile_request_builder;

// Captures the service's experiments, legal country and dark-launch state at the moment of the
// request. The experiments are copied by initWithTileCoords, so later parameter updates do not
// reach the request.
KVTTileRequestPtr KVTTileRequestBuilder::tileRequestForTileService(
    KVTPaintTileServing& tileService, const KVTTileCoordsPtr& tileCoords,
    std::optional<KVTTileRequestParams> extraRequestParams, int32_t fetchType,
    KVTTileCallbackTarget target, KVTTileCallback callback) {
  return KVTTileRequest::initWithTileCoords(
      tileCoords, std::move(extraRequestParams), paintParameterExperiments(tileService),
      tileService.legalCountry(), fetchType, std::move(target), std::move(callback),
      tileService.isDarkLaunch());
}

ZRCRef<KVTx_RNVMapTileRequestProto> KVTTileRequestBuilder::requestProtoBufForTileService(
    KVTPaintTileServing& tileService, const std::vector<KVTTileRequestPtr>& tileRequests,
    int32_t fetchType) {
  auto request = KVTx_RNVMapTileRequestProto::create();
  // Tiles are added in request order, which the paint path relies on when it pairs regions with
  // requests by index.
  for (const KVTTileRequestPtr& tileRequest : tileRequests) {
    std::optional<std::string> versionID;
    // A request that carries a cached tile sends that tile's version, so the server can compare it
    // with its own. Otherwise versionID stays empty and the tile goes out without one.
    if (const KVTTile* cached = KVTTileFromObject(tileRequest->cachedTile().get())) {
      versionID = cached->versionID();
    }
    auto tile = tileRequestTileProtoForTileService(tileService, *tileRequest->tileCoords(),
                                                   tileRequest->extraRequestParams(), versionID);
    if (tile != nullptr) request->mapTileArray()->addObject(std::move(tile));
  }
  // The first request's data version stands for the whole batch, and an empty batch passes -1. The
  // header is built even when there are no tiles.
  const int32_t dataVersion = tileRequests.empty() ? -1 : tileRequests.front()->dataVersion();
  request->setHeader(tileRequestHeaderForTileService(tileService, fetchType, dataVersion));
  return request;
}

ZRCRef<KVTx_RNVMapTileProto> KVTTileRequestBuilder::tileRequestTileProtoForTileService(
    KVTPaintTileServing& tileService, const KVTTileCoords& tileCoords,
    const std::optional<KVTTileRequestParams>& /*extraRequestParams*/,
    const std::optional<std::string>& versionID) {
  auto tile = KVTx_RNVMapTileProto::create();
  tile->setTileIndexX(tileCoords.x());
  tile->setTileIndexY(tileCoords.y());
  // The wire zoom includes the service's shift: zoom 10 with a shift of 1 is sent as 11.
  // paintRequestProtoBufForTileService subtracts the same shift again, so the two places must
  // change together.
  tile->setZoomLevel(tileCoords.zoom() + tileService.zoomShift());
  const KVTTileType* type = tileService.serverTileType();
  const int32_t mapTileType = type == nullptr ? 0 : type->mapTileType();
  // A service without a server tile type, or with a type number the enum does not know, falls back
  // to 0 rather than casting an undeclared value.
  tile->setTileType(static_cast<RNVMapTileProto_TileTypeEnum>(
      RNVMapTileProto_TileTypeEnum_IsValidValue(mapTileType) ? mapTileType : 0));
  tile->setTileVariant(type == nullptr ? 0 : type->tileVariant());
  // Always present: the server may then answer an unchanged tile without bytes.
  KVTx_RNVMapTileProto_VersionId* version = tile->versionId();
  version->setSupportsTileHash(true);
  if (versionID.has_value()) version->setVersionId(*versionID);
  // The spotlight and indoor level are read from the parameters held by the coordinates, so they
  // differ per tile within a batch.
  const auto& params = tileCoords.requestParams();
  if (auto spotlight = trb::MessageParam<KVTx_KVTLSpotlightDescription>(
          params, kKVTMapTileServiceCoordsSpotlightDescription)) {
    tile->setSpotlightDescription(std::move(spotlight));
  }
  if (const std::string* level = trb::StringParam(params, kKVTMapTileServiceCoordsIndoorLevelID)) {
    tile->setIndoorLevelId(*level);
  }
  return tile;
}

ZRCRef<KVTx_RNVMapTileRequestHeader>
KVTTileRequestBuilder::tileRequestHeaderForTileService(KVTPaintTileServing& tileService,
                                                       int32_t fetchType, int32_t /*dataVersion*/) {
  auto header = KVTx_RNVMapTileRequestHeader::create();
  header->setTileSize(tileService.tileEdgeLength());
  if (auto formats = tileService.tileFormats()) {
    for (uint64_t i = 0; i < formats->count(); ++i) {
      header->tileFormatArray()->addRawValue(formats->valueAtIndex(i));
    }
  }
  header->setTextSize(static_cast<RNVMapTileRequestHeader_TextSize>(tileService.textSize()));
  header->setFetchType(static_cast<RNVMapTileRequestHeader_FetchType>(fetchType));
  const float scale = tileService.screenScale();
  // The density enum has just two steps here, while the ratio set further down keeps the exact
  // scale. A scale of 1.5 gives Low plus a ratio of 1.5, a scale of 2 gives VeryHigh plus a ratio
  // of 2, and a scale of 1 gives Low with no ratio.
  header->setScreenPixelDensity(scale >= 2
                                    ? RNVClientPropertiesRequestProto_ScreenPixelDensity_VeryHigh
                                    : RNVClientPropertiesRequestProto_ScreenPixelDensity_Low);
  // Read from the service's current parameters, not from the requests in the batch, which may have
  // been created under earlier ones.
  if (auto experiments = paintParameterExperiments(tileService)) {
    for (uint64_t i = 0; i < experiments->count(); ++i) {
      auto experiment = KVTx_RNVMapTileRequestHeader_MapTileRequestExperiment::create();
      experiment->setExperimentId(experiments->valueAtIndex(i));
      header->experimentArray()->addObject(std::move(experiment));
    }
  }
  const uint32_t flags = tileService.serviceFlags();
  // The flag suppresses only the exact ratio; the coarse density above is still sent.
  if ((flags & kKVTTileServiceFlagNoDeviceDensity) == 0 && scale > 1) header->setDpiRatio(scale);
  KVTx_ZRCEnumArray* options = header->tileOptionArray();
  options->addRawValue(RNVMapTileRequestHeader_TileOption_CheckPerTile);
  options->addRawValue(RNVMapTileRequestHeader_TileOption_TactileStyle);
  if ((flags & kKVTTileServiceFlagExtractMapCopyrights) != 0) {
    options->addRawValue(RNVMapTileRequestHeader_TileOption_IncludeCopyrights);
  }
  return header;
}

ZRCRef<KVTx_LQVPaintRequest> KVTTileRequestBuilder::paintRequestProtoBufForTileService(
    KVTPaintTileServing& tileService, const std::vector<KVTTileRequestPtr>& tileRequests,
    int32_t fetchType) {
  // The reference is held for the whole method because templateExperiments below points into this
  // message.
  const ZRCRef<KVTx_LQVPaintRequest> templateRequest = tileService.templatePaintRequest();
  if (templateRequest == nullptr) return nullptr;
  // The whole map tile request is built first, so what a subclass adds to tiles or header is
  // already present when it is converted.
  auto mapTileRequest = requestProtoBufForTileService(tileService, tileRequests, fetchType);
  // Paint regions are addressed at the requested zoom, not the DASH wire zoom.
  if (const int32_t shift = tileService.zoomShift(); shift != 0) {
    // Must run before the conversion, since regions copy the zoom level from these tiles. A tile
    // sent as 11 under a shift of 1 goes back to 10 here.
    for (uint64_t i = 0; i < mapTileRequest->mapTileArray_Count(); ++i) {
      auto* tile = mapTileRequest->mapTileArray()->objectAtIndexAs<KVTx_RNVMapTileProto>(i);
      tile->setZoomLevel(tile->zoomLevel() - shift);
    }
  }
  auto paintRequest =
      KVTBatchedPaintRequestFromDASHBatchedTileRequest(*mapTileRequest, templateRequest.get());
  // Also the outcome for an empty batch. Returning here leaves the requests' experiments and legal
  // country as they were.
  if (paintRequest == nullptr) return nullptr;
  makeTileTypeSpecificUpdatesOn(*paintRequest);

  const std::optional<std::string> legalCountry = tileService.legalCountry();
  // An empty experiment list is treated as none, so the stamping and the comparison below see null
  // in both cases.
  const KVTx_ZRCInt32Array* templateExperiments = templateRequest->experimentIdArray_Count() == 0
                                                      ? nullptr
                                                      : templateRequest->experimentIdArray();
  for (size_t i = 0; i < tileRequests.size(); ++i) {
    const KVTTileRequestPtr& tileRequest = tileRequests[i];
    // Stamped on each request, cached tile or not, so that the request records the conditions this
    // paint request was made under.
    tileRequest->setPaintExperiments(templateExperiments);
    tileRequest->setLegalCountry(legalCountry);
    const KVTTile* cached = KVTTileFromObject(tileRequest->cachedTile().get());
    if (cached == nullptr) continue;
    const bool sameExperiments = KVTPaintTemplateExperimentsMatchCache(
        cached->paintExperiments().get(), templateExperiments);
    // A missing country and an empty one count as the same, so a cached tile without a country
    // matches a service without one.
    const bool sameCountry =
        cached->legalCountry().value_or(std::string()) == legalCountry.value_or(std::string());
    // Either mismatch is enough: a tile cached under the same experiments but for another country
    // still goes on to lose unchanged detection.
    if (sameExperiments && sameCountry) continue;
    // The server may only answer "unchanged" for a tile made under the same conditions.
    if (i < paintRequest->regionArray_Count()) {
      // Region i is taken to belong to request i. That pairing relies on each request having
      // contributed one tile and on the template bringing no regions of its own.
      auto* region = paintRequest->regionArray()->objectAtIndexAs<KVTx_LQVRegionDescription>(i);
      // A region without a client version has nothing the server could call unchanged, so its
      // setting is left alone.
      if (!region->clientTileVersionId().empty()) region->setEnableUnchangedEpochDetection(false);
    }
  }

  // Pipe metadata, the extra layer and the traffic time apply to the whole paint request, so they
  // are read from the first request only. Requests that differ in these must not share a batch.
  if (!tileRequests.empty()) {
    const auto& params = tileRequests.front()->tileCoords()->requestParams();
    if (auto pipe =
            trb::MessageParam<KVTx_LQVPipeMetadata>(params, kKVTTileCoordsPipeMetadataKey)) {
      paintRequest->setPipeMetadata(std::move(pipe));
    }
    // Added before the traffic search below, so a traffic layer that arrives through this
    // parameter can be found there as well.
    if (auto layer = trb::MessageParam<KVTx_LQVLayerDescription>(
            params, kKVTTileCoordsLayerDescriptionKey)) {
      paintRequest->layerArray()->addObject(std::move(layer));
    }
    const std::string* seconds = trb::StringParam(params, kKVTMapTileServiceCoordsSecondsIntoWeek);
    const auto& trafficLayerID = KVTTileTypeTrafficV2()->paintLayerID();
    // A missing or empty time leaves the traffic layer as the template has it.
    if (seconds != nullptr && !seconds->empty() && trafficLayerID.has_value()) {
      KVTx_LQVLayerDescription* traffic =
          KVTFindLayerWithMatcherBlock(*paintRequest, [&](const KVTx_LQVLayerDescription& layer) {
            // Both type and identifier must match, since several auxiliary layers can sit in one
            // request.
            return layer.type() == LQVLayerDescription_Type_TypeAux &&
                   layer.id_p() == *trafficLayerID;
          });
      // Without a traffic layer in the request the time is dropped; no layer is created to hold
      // it.
      if (traffic != nullptr) {
        auto parameter = KVTx_LQVLayerDescription_AuxiliaryParameter::create();
        parameter->setKey(kKVTMapTileServiceCoordsSecondsIntoWeek);
        parameter->setValue(*seconds);
        traffic->auxParamArray()->addObject(std::move(parameter));
      }
    }
  }
  return paintRequest;
}

// Returns null for a service without parameters, without a paint group, or with an empty
// experiment list, so callers treat all three as no experiments.
ZRCRef<KVTx_ZRCInt32Array>
KVTTileRequestBuilder::paintParameterExperiments(const KVTPaintTileServing& service) {
  auto parameters = service.clientParameters();
  auto paint = parameters == nullptr ? nullptr : parameters->paintParameters();
  if (paint == nullptr || paint->experimentIdArray_Count() == 0) return nullptr;
  // Retained: the array lives in the parameter group, which a later update may replace.
  return ZRCRef<KVTx_ZRCInt32Array>::retain(paint->experimentIdArray());
}

// Does nothing here. paintRequestProtoBufForTileService calls it once the regions are in place and
// before the first request's pipe metadata and layers are added, so those additions are not
// visible at this point.
void KVTTileRequestBuilder::makeTileTypeSpecificUpdatesOn(KVTx_LQVPaintRequest& /*paintRequest*/) {}

void KVTTileRequestBuilder::logDisableEpochDetectionForLegalCountryMismatch(
    const KVTTileType& tileType) {
  trb::LogEpochDetectionDisabled(tileType, trb::kLegalCountryMismatchCounter);
}

void KVTTileRequestBuilder::logDisableEpochDetectionForExperimentIdMismatch(
    const KVTTileType& tileType) {
  trb::LogEpochDetectionDisabled(tileType, trb::kExperimentIdMismatchCounter);
}

ZRCRef<KVTx_RNVMapTileProto> KVTVectorTileRequestBuilder::tileRequestTileProtoForTileService(
    KVTPaintTileServing& tileService, const KVTTileCoords& tileCoords,
    const std::optional<KVTTileRequestParams>& extraRequestParams,
    const std::optional<std::string>& versionID) {
  // The base fills in coordinates, type and version first; only the legend set is added here, and
  // only for types that use global styles.
  auto tile = KVTTileRequestBuilder::tileRequestTileProtoForTileService(
      tileService, tileCoords, extraRequestParams, versionID);
  const KVTTileType* type = tileService.serverTileType();
  if (tile != nullptr && type != nullptr && type->useGlobalStyles()) tile->setLegendSet("Roadmap");
  return tile;
}

ZRCRef<KVTx_RNVMapTileRequestHeader> KVTVectorTileRequestBuilder::tileRequestHeaderForTileService(
    KVTPaintTileServing& tileService, int32_t fetchType, int32_t dataVersion) {
  // The base header already holds the options for all tile types, and the vector ones are appended
  // after them.
  auto header =
      KVTTileRequestBuilder::tileRequestHeaderForTileService(tileService, fetchType, dataVersion);
  header->setSetEnable3DBuildingMeshes(true);
  KVTx_ZRCEnumArray* options = header->tileOptionArray();
  const KVTTileType* type = tileService.serverTileType();
  // Overdraw needs geometry that reaches past the tile's edge, so clipping is turned off just for
  // types that ask for it.
  if (type != nullptr && type->requestsOverdraw()) {
    options->addRawValue(RNVMapTileRequestHeader_TileOption_DisableGeometryClipping);
  }
  for (int32_t option : {RNVMapTileRequestHeader_TileOption_IncludeNonTransitFullFeatureIds,
                         RNVMapTileRequestHeader_TileOption_DisableIndoorBlanking,
                         RNVMapTileRequestHeader_TileOption_DisableZoom14LegacyRoadWidths,
                         RNVMapTileRequestHeader_TileOption_UseImportanceBasedRasterization,
                         RNVMapTileRequestHeader_TileOption_UseAllVector,
                         RNVMapTileRequestHeader_TileOption_UseServerLabelPlacement,
                         RNVMapTileRequestHeader_TileOption_MultipleUwfTileResolutions}) {
    options->addRawValue(option);
  }
  if (type != nullptr && type->useGlobalStyles()) {
    if (auto styles = tileService.styleTableService()) {
      const int32_t epoch = styles->activeEpoch();
      // Epoch -1 leaves out both the legend style option and the epoch. Epoch 0 asks for legend
      // style ids but names no epoch. Any other value, say 7, sends the option and paint epoch 7.
      if (epoch != -1) {
        options->addRawValue(RNVMapTileRequestHeader_TileOption_UseLegendStyleIds);
        if (epoch != 0) header->setPaintEpoch(epoch);
      }
    }
  }
  auto parameters = tileService.clientParameters();
  // Each missing level counts as the feature being off, so the option is sent only when the
  // parameter group exists and enables it.
  auto vectorMaps = parameters == nullptr ? nullptr : parameters->vectorMapsParams();
  if (vectorMaps != nullptr && vectorMaps->enableInlineLegendStyles()) {
    options->addRawValue(RNVMapTileRequestHeader_TileOption_SupportsInlineLegendStyles);
  }
  return header;
}

// The first tile creates the paint request from the template and later tiles only add a region, so
// three tiles give one copy of the template plus three regions. With no tiles the result is null.
ZRCRef<KVTx_LQVPaintRequest>
KVTBatchedPaintRequestFromDASHBatchedTileRequest(const KVTx_RNVMapTileRequestProto& mapTileRequest,
                                                 const KVTx_LQVPaintRequest* templatePaintRequest) {
  ZRCRef<KVTx_LQVPaintRequest> paintRequest;
  for (uint64_t i = 0; i < mapTileRequest.mapTileArray_Count(); ++i) {
    const auto* tile = mapTileRequest.mapTileArray()->objectAtIndexAs<KVTx_RNVMapTileProto>(i);
    if (i == 0) {
      // Indoor and road-graph settings come from the first tile alone: a batch shares one zoom
      // and one layer set.
      paintRequest = KVTPaintRequestFromMapTileProto(
          *tile, mapTileRequest.hasHeader() ? mapTileRequest.header() : nullptr,
          templatePaintRequest);
      if (paintRequest == nullptr) return nullptr;
    } else {
      paintRequest->regionArray()->addObject(KVTRegionDescriptionWithRequest(nullptr, *tile));
    }
  }
  return paintRequest;
}

ZRCRef<KVTx_LQVPaintRequest>
KVTPaintRequestFromMapTileProto(const KVTx_RNVMapTileProto& mapTile,
                                const KVTx_RNVMapTileRequestHeader* header,
                                const KVTx_LQVPaintRequest* templatePaintRequest) {
  if (templatePaintRequest == nullptr) return nullptr;
  // Works on a copy, so that the regions and settings of one batch are not added to the service's
  // template.
  ZRCRef<KVTx_LQVPaintRequest> paintRequest = templatePaintRequest->copy();
  // The settings edit layers the template already has, so a template lacking the matching layer
  // gets no level or epoch from them.
  if (mapTile.hasIndoorLevelId()) KVTSetIndoorRequestSettings(*paintRequest, mapTile);
  if (mapTile.tileType() == trb::kMapTileTypeRoadGraphV2) {
    KVTSetRoadGraphV2RequestSettings(*paintRequest, header);
  }
  paintRequest->regionArray()->addObject(KVTRegionDescriptionWithRequest(nullptr, mapTile));
  return paintRequest;
}

void KVTSetIndoorRequestSettings(KVTx_LQVPaintRequest& paintRequest,
                                 const KVTx_RNVMapTileProto& mapTile) {
  const auto& indoorLayerID = KVTTileTypeIndoor()->paintLayerID();
  if (!indoorLayerID.has_value()) return;
  KVTx_LQVLayerDescription* layer =
      KVTFindLayerWithMatcherBlock(paintRequest, [&](const KVTx_LQVLayerDescription& candidate) {
        return candidate.type() == LQVLayerDescription_Type_TypeAux &&
               candidate.id_p() == *indoorLayerID;
      });
  // The level can only travel on an indoor layer that is already in the request; without one it is
  // dropped and the request still goes out.
  if (layer == nullptr) return;
  auto parameter = KVTx_LQVLayerDescription_AuxiliaryParameter::create();
  parameter->setKey("lv");
  parameter->setValue(mapTile.indoorLevelId());
  layer->auxParamArray()->addObject(std::move(parameter));
}

void KVTSetRoadGraphV2RequestSettings(KVTx_LQVPaintRequest& paintRequest,
                                      const KVTx_RNVMapTileRequestHeader* header) {
  // Both the metadata switch and the layer epoch come from the header, so there is nothing to set
  // without one.
  if (header == nullptr) return;
  const KVTx_ZRCEnumArray* options = header->tileOptionArray();
  for (uint64_t i = 0; i < header->tileOptionArray_Count(); ++i) {
    if (options->rawValueAtIndex(i) == trb::kTileOptionIncludeRoadGraphV2Metadata) {
      paintRequest.roadGraphTileOptions()->setIncludeMetadata(true);
      // One occurrence decides the switch, so the rest of the list need not be read.
      break;
    }
  }
  KVTx_LQVLayerDescription* layer =
      KVTFindLayerWithMatcherBlock(paintRequest, [](const KVTx_LQVLayerDescription& candidate) {
        return candidate.type() == LQVLayerDescription_Type_TypeRoadGraph;
      });
  // Carries over the paint epoch that the vector header sets only for an active epoch other than 0
  // and -1. This runs whether or not the metadata option was found.
  if (layer != nullptr) layer->setEpoch(header->paintEpoch());
}

ZRCRef<KVTx_LQVRegionDescription>
KVTRegionDescriptionWithRequest(const void* /*ignored*/, const KVTx_RNVMapTileProto& mapTile) {
  auto region = KVTx_LQVRegionDescription::create();
  ZJUTileCoordinateProto* tile = region->tile();
  tile->setZoom(mapTile.zoomLevel());
  tile->setX(mapTile.tileIndexX());
  tile->setY(mapTile.tileIndexY());
  // The outer check is not enough: the tile builder creates the version message for each tile to
  // announce hash support, even when there is no cached version to put in it.
  const bool hasVersion = mapTile.hasVersionId() && mapTile.versionId()->hasVersionId();
  // Set to an empty value when there is no version, which is what the mismatch check in
  // paintRequestProtoBufForTileService tests for.
  region->setClientTileVersionId(hasVersion ? mapTile.versionId()->versionId()
                                            : std::string_view());
  return region;
}

// Returns the first match in layer order, or null. The layer still belongs to the request, and
// callers edit it in place through this pointer, so it must not be kept beyond the request's life.
KVTx_LQVLayerDescription*
KVTFindLayerWithMatcherBlock(const KVTx_LQVPaintRequest& paintRequest,
                             const std::function<bool(const KVTx_LQVLayerDescription&)>& matcher) {
  for (uint64_t i = 0; i < paintRequest.layerArray_Count(); ++i) {
    auto* layer = paintRequest.layerArray()->objectAtIndexAs<KVTx_LQVLayerDescription>(i);
    if (matcher(*layer)) return layer;
  }
  return nullptr;
}
