/*
 * Gathers the painted regions of one or more RPC answers into a flat list and pairs them by
 * position with the request's tiles to fill a map-tile response.
 * KVTMapTileResponseFromPaintResponses drives this: it starts from code 0, walks the answers and
 * returns early with another code when one of them ends the conversion. Tiles are added after that
 * walk, so an early return leaves the tile array empty. The pairing converts region by region onto
 * copies of the request tiles. No state is kept here between calls; the analytics logger and the
 * navigation parameters are looked up when needed.
 */
#include "network/dash/paint/paint_response_conversion.h"

#include "network/dash/paint/KVTPaintRPCService.h"
#include "platform/foundation/data.h"
#include "platform/foundation/error.h"
#include "platform_messages/extension_value.h"
#include "platform_messages/message.h"
#include "platform_messages/object_array.h"
#include "platform_messages/zrc_string.h"
#include "schemas/client_parameters/navigation_parameters.schema.platform.h"
#include "schemas/mobile_protocol/tile.schema.platform.h"
#include "schemas/paint_protocol/map_copyrights.schema.platform.h"
#include "schemas/paint_protocol/painted_region.schema.platform.h"
#include "sdk/ServiceRegistry/Source/KVTMapSessionID.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/errors/error_reporting.h"
#include "sdk/logging/analytics_logging.h"
#include "sdk/parameters/KVTParameterGroups.h"
#include "tiles/KVTMapTileInfo.h"
#include "ui/kits/viewkit/date_helpers.h"

#include <set>
#include <string>

namespace kvt_paint_response_conversion {

constexpr int32_t kSatelliteTileType = 3;
constexpr int32_t kRoadGraphV2TileType = 33;
constexpr uint32_t kAnyTileEdition = 0xFFFFFFFFu;
constexpr int32_t kResponseCodeEpochUnavailable = 4;
constexpr int32_t kResponseCodeGeneralError = 100;

constexpr int64_t kRoadGraphV2ServerResponseStatus = 3595;
constexpr int64_t kRoadGraphV2ServerResponseStatus404 = 3596;
constexpr int64_t kRoadGraphV2TileRequestResponseCountMismatch = 3598;
constexpr int64_t kRoadGraphV2TileResponseDeserializationError = 3599;

// Adds one to the given bucket of the counter, or does nothing when no logger is bound. The logger
// takes the bucket first and the counter last, the reverse of this function; both are int64_t, so
// the compiler would not notice a swap.
void CountRoadGraph(int64_t counter, int64_t bucket) {
  if (const auto logger = InjectKVTAnalyticsLogging(KVTMapSessionIDMake())) {
    logger->incrementBucket(bucket, 1, nullptr, counter);
  }
}

// A missing parameter group or missing parameters count as false, so a road-graph 404 then becomes
// not-found tiles instead of ending the conversion.
bool NotFoundMeansEpochUnavailable() {
  const auto group = InjectKVTNavigation2Parameters(KVTMapSessionIDMake());
  if (group == nullptr) return false;
  const auto parameters = group->navigation2Parameters();
  return parameters != nullptr && parameters->irnvRgv2NotFoundResponseMarkedAsEpochUnavailable();
}

void SetResponseCode(KVTx_RNVMapTileResponseProto& response, int32_t code) {
  response.header()->setResponseCode(static_cast<RNVMapTileResponseHeader_ResponseCode>(code));
}

// The year of today in the shared Gregorian calendar of the view kit's date helpers.
int32_t CurrentLocalYear() {
  return ZJCSDateUtil::currentDayComponentsWithClock(nullptr).year;
}

// The copyright block and the image bytes, when the region's structured data carries map
// copyrights; none otherwise (a set that does not parse is no copyrights).
std::optional<std::string> ImageDataWithCopyrights(const KVTx_RNVMapTileProto& tile,
                                                   const KVTx_LQVPaintedRegion& region) {
  // The region was read without the copyright extension known: its set is read again with it.
  const ZRCRef<ZRCBytes> bytes = region.structuredData()->data();
  // The reference held in bytes keeps the serialised set alive while the parser reads its view.
  ZRCRef<KVTx_ZRCMessage> set =
      ZRCParseMessageFromData(region.structuredData()->messageClass(), bytes->view(),
                              KVTx_LQVMapCopyrightsRoot::extensionRegistry(), nullptr);
  const KVTx_ZRCExtensionDescriptor* extension = KVTx_LQVMapCopyrights::messageSetExtension();
  // The null check comes first because a set that failed to parse has no extensions to ask for.
  if (set == nullptr || !set->hasExtension(extension)) return std::nullopt;
  const auto* copyrights = set->getExtension(extension).objectAs<KVTx_LQVMapCopyrights>();
  if (copyrights == nullptr) return std::nullopt;
  // The set drops repeats across layers and sorts by byte value: layers {B, A} and {A} give A, B.
  std::set<std::string> unique;
  const ZRCObjectArray* layers = copyrights->layerCopyrightArray();
  for (uint64_t i = 0; i < layers->count(); ++i) {
    const ZRCObjectArray* strings =
        layers->objectAtIndexAs<KVTx_LQVLayerCopyrights>(i)->copyrightArray();
    for (uint64_t j = 0; j < strings->count(); ++j) {
      unique.emplace(strings->objectAtIndexAs<ZRCString>(j)->view());
    }
  }
  const std::vector<std::string> list(unique.begin(), unique.end());
  std::string data;
  if (static_cast<int32_t>(tile.tileType()) == kSatelliteTileType) {
    KVTMapTileInfoAppendCopyrightData({}, list, CurrentLocalYear(), &data);
  } else {
    KVTMapTileInfoAppendCopyrightData(list, {}, CurrentLocalYear(), &data);
  }
  // The image bytes must follow the block, since a reader takes the block off the front and treats
  // the rest as the image.
  data.append(region.data_p());
  return data;
}

}  // namespace kvt_paint_response_conversion

ZRCRef<KVTx_RNVMapTileDataProto>
KVTMapTileDataProtoFromPaintedRegion(const ZRCRef<KVTx_RNVMapTileProto>& tile,
                                     const ZRCRef<KVTx_LQVPaintedRegion>& region) {
  using namespace kvt_paint_response_conversion;
  if (tile == nullptr || region == nullptr) return nullptr;
  const int32_t status = region->status();
  // Just these five statuses drop the tile. Any other value, including one this switch does not
  // know, goes on and still yields an entry.
  switch (status) {
  case LQVPaintedRegion_Status_StatusBadRequest:
  case LQVPaintedRegion_Status_StatusServerError:
  case LQVPaintedRegion_Status_StatusIvserverAmbiguousResponse:
  case LQVPaintedRegion_Status_StatusServiceUnavailable:
  case LQVPaintedRegion_Status_StatusInvalidEpoch:
    KVTLogInternal(__func__, __FILE__, __LINE__, "Failed to decode tile with status %d", status);
    return nullptr;
  default:
    break;
  }
  // The version, epoch and label below are written to this copy, so the caller's request tile
  // stays as it was. leak() hands over the reference that copy() returned and adopt() takes it
  // without adding another.
  ZRCRef<KVTx_RNVMapTileProto> tileCopy =
      ZRCRef<KVTx_RNVMapTileProto>::adopt(static_cast<KVTx_RNVMapTileProto*>(tile->copy().leak()));
  ZRCRef<KVTx_RNVMapTileDataProto> result = KVTx_RNVMapTileDataProto::create();
  // Unchanged data means the receiver's bytes still hold: the entry gets neither bytes nor a
  // label, even if the region carries some.
  if (status != LQVPaintedRegion_Status_StatusOkDataUnchanged) {
    std::optional<std::string> data;
    if (status == LQVPaintedRegion_Status_StatusOk) {
      if (region->hasData_p()) data = std::string(region->data_p());
      if (region->hasStructuredData() && region->contentType().starts_with("image/")) {
        // The returned string already ends with the region's bytes, so it replaces data rather
        // than being added to it.
        if (auto withCopyrights = ImageDataWithCopyrights(*tileCopy, *region)) {
          data = std::move(withCopyrights);
        }
      }
    }
    // An empty string is still set as tile data, so such an entry has both empty bytes and the
    // label, while a not-found one has the label alone.
    if (data.has_value()) result->setTileData(*data);
    // Not found, empty and unknown statuses: a tile without bytes, which the tile services
    // show as the "?" placeholder.
    if (!data.has_value() || data->empty()) tileCopy->setAlternatePaintfeLabel("?");
  }
  if (region->hasVersionId()) {
    tileCopy->versionId()->setVersionId(region->versionId());
  } else {
    // The copy may have brought a version along from the request tile; clearing it keeps an old
    // version from being reported for this region.
    tileCopy->setVersionId(nullptr);
  }
  tileCopy->setPaintEpoch(region->majorEpoch());
  result->setMapTile(tileCopy);
  return result;
}

void KVTBuildTileProtosFromRegionList(KVTx_RNVMapTileResponseProto& response,
                                      const std::vector<ZRCRef<KVTx_RNVMapTileProto>>& requestTiles,
                                      const std::vector<ZRCRef<KVTx_LQVPaintedRegion>>& regions,
                                      size_t count) {
  // Clamping keeps both indexes in range whatever count the caller passes: count 5 with 3 tiles
  // and 2 regions converts 2 pairs.
  count = std::min({count, requestTiles.size(), regions.size()});
  for (size_t i = 0; i < count; ++i) {
    // A null entry is skipped without a gap, so positions in the tile array can differ from those
    // in the request; the tile inside the entry identifies it.
    if (ZRCRef<KVTx_RNVMapTileDataProto> entry =
            KVTMapTileDataProtoFromPaintedRegion(requestTiles[i], regions[i])) {
      response.mapTileArray()->addObject(std::move(entry));
    }
  }
}

ZRCRef<KVTx_RNVMapTileResponseProto> KVTMapTileResponseFromPaintResponses(
    const ZRCRef<KVTx_RNVMapTileRequestProto>& request,
    const std::vector<std::shared_ptr<KVTPaintRPCServiceResponse>>& responses) {
  using namespace kvt_paint_response_conversion;
  ZRCRef<KVTx_RNVMapTileResponseProto> response = KVTx_RNVMapTileResponseProto::create();
  SetResponseCode(*response, 0);
  response->header()->setTileEdition(kAnyTileEdition);

  std::vector<ZRCRef<KVTx_RNVMapTileProto>> requestTiles;
  // A null request leaves the tile list empty, which then matches nothing but an empty region
  // list.
  if (request != nullptr) {
    const ZRCObjectArray* tiles = request->mapTileArray();
    requestTiles.reserve(tiles->count());
    for (uint64_t i = 0; i < tiles->count(); ++i) {
      requestTiles.push_back(
          ZRCRef<KVTx_RNVMapTileProto>::retain(tiles->objectAtIndexAs<KVTx_RNVMapTileProto>(i)));
    }
  }
  // The first tile's type speaks for the whole batch. The empty check must stay in front of
  // front().
  const bool roadGraph =
      !requestTiles.empty() &&
      static_cast<int32_t>(requestTiles.front()->tileType()) == kRoadGraphV2TileType;

  std::vector<ZRCRef<KVTx_LQVPaintedRegion>> regions;
  for (const std::shared_ptr<KVTPaintRPCServiceResponse>& paintResponse : responses) {
    // A null answer adds no regions but still counts in responses.size() below. Alone, for 3
    // tiles, it ends as 0 regions against 3 and code 100.
    if (paintResponse == nullptr) continue;
    if (paintResponse->error().has_value()) {
      const int64_t code = paintResponse->error()->code();
      if (roadGraph) CountRoadGraph(kRoadGraphV2ServerResponseStatus, code);
      if (code != 404) {
        SetResponseCode(*response, kResponseCodeGeneralError);
        return response;
      }
      if (roadGraph) {
        CountRoadGraph(kRoadGraphV2ServerResponseStatus404, 0);
        // Returning here also gives up regions already gathered from earlier answers.
        if (NotFoundMeansEpochUnavailable()) {
          SetResponseCode(*response, kResponseCodeEpochUnavailable);
          return response;
        }
      }
      ZRCRef<KVTx_LQVPaintedRegion> notFound = KVTx_LQVPaintedRegion::create();
      notFound->setStatus(LQVPaintedRegion_Status_StatusNotFound);
      // One answer for the whole batch: every tile of it was not found.
      const size_t copies = responses.size() == 1 ? requestTiles.size() : 1;
      // With 3 tiles, a lone 404 adds 3 entries; as one of two answers it adds 1. The entries
      // share one region object, which works because the conversion only reads regions.
      regions.insert(regions.end(), copies, notFound);
      continue;
    }
    if (roadGraph) CountRoadGraph(kRoadGraphV2ServerResponseStatus, 200);
    const std::shared_ptr<platform::foundation::Data>& body = paintResponse->data();
    std::optional<platform::foundation::Error> parseError;
    // A missing body is parsed as zero bytes, which is a valid message with no regions, so it
    // shows up as a count mismatch rather than a parse error.
    ZRCRef<KVTx_LQVPaintedRegionList> list = KVTx_LQVPaintedRegionList::parseFromData(
        body != nullptr ? body->view() : std::string_view(), &parseError);
    if (list == nullptr) {
      if (roadGraph) CountRoadGraph(kRoadGraphV2TileResponseDeserializationError, 0);
      SetResponseCode(*response, kResponseCodeGeneralError);
      return response;
    }
    const ZRCObjectArray* listed = list->regionArray();
    for (uint64_t i = 0; i < listed->count(); ++i) {
      // The list is released at the end of this pass of the loop; the extra reference keeps the
      // region alive until the pairing.
      regions.push_back(
          ZRCRef<KVTx_LQVPaintedRegion>::retain(listed->objectAtIndexAs<KVTx_LQVPaintedRegion>(i)));
    }
  }

  // Regions carry no tile coordinates here, so position is the sole link to a tile. With unequal
  // counts a pairing could put bytes on the wrong tile, so none is attempted.
  if (regions.size() == requestTiles.size()) {
    KVTBuildTileProtosFromRegionList(*response, requestTiles, regions, regions.size());
  } else {
    if (roadGraph) CountRoadGraph(kRoadGraphV2TileRequestResponseCountMismatch, 0);
    SetResponseCode(*response, kResponseCodeGeneralError);
  }
  return response;
}

// Wrapping the answer in a one-element vector makes a 404 stand for every tile of the request.
ZRCRef<KVTx_RNVMapTileResponseProto>
KVTMapTileResponseFromPaintResponse(const ZRCRef<KVTx_RNVMapTileRequestProto>& request,
                                    const std::shared_ptr<KVTPaintRPCServiceResponse>& response) {
  return KVTMapTileResponseFromPaintResponses(
      request, std::vector<std::shared_ptr<KVTPaintRPCServiceResponse>>{response});
}
