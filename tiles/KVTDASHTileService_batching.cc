// The DASH tile service's batches and replies: queueing server requests into the open batch,
// handing batches to the DASH connection or the paint service, and pairing, decoding, delivering
// and storing the tiles of a reply.

#include "platform/dispatch/group.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/string_format.h"
#include "platform/oslog/system_log.h"
#include "platform_messages/object_array.h"
#include "schemas/mobile_protocol/tile.schema.platform.h"
#include "schemas/stored_tiles/cached_tile.schema.platform.h"
#include "sdk/ServiceRegistry/Source/KVTMapSessionID.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/errors/error_reporting.h"
#include "sdk/interfaces/network.h"
#include "sdk/interfaces/tiles.h"
#include "sdk/logging/analytics_logging.h"
#include "sdk/logging/counter_names.h"
#include "sdk/parameters/KVTCoreClientParameters.h"
#include "sdk/time/AZTaskScheduling.h"
#include "sdk/time/KVTClock.h"
#include "sdk/utils/int32_array.h"
#include "tiles/KVTCacheableTileData.h"
#include "tiles/KVTDASHTileService.h"
#include "tiles/KVTTileDecodeOptions.h"
#include "tiles/KVTTileExpirationState.h"
#include "tiles/KVTTileMemCache.h"
#include "tiles/KVTTilePayload.h"
#include "tiles/KVTTileTimeline.h"
#include "tiles/KVTTileType.h"
#include "tiles/KVTVectorTileDecoding.h"

#include <algorithm>
#include <utility>

using platform::foundation::MutexLock;

namespace kvt_dash_tile_service_batching {

// The delay between opening a batch and handing it to the paint service, so that the requests
// of one frame travel together.
constexpr int64_t kPaintSendDelayMs = 10;

// Outcome buckets of "RoadGraphLoadTileStatus".
enum RoadGraphOutcome : int64_t { kTile = 0, kForcedToFail = 1, kFailure = 2, kNoTile = 3 };

// The header's tile edition, or -1 without one.
int32_t dataVersionFromResponseProto(const KVTx_RNVMapTileResponseHeader& header) {
  // The -1 is the value updateDataVersion ignores, so a reply without an edition leaves the stored
  // data version as it was.
  return header.hasTileEdition() ? static_cast<int32_t>(header.tileEdition()) : -1;
}

// Rebuilds coordinates from what the server sent, used to find the matching request in the batch.
// The decoded tile is built with the request's own coordinates, not with these.
KVTTileCoordsPtr tileCoordsFromTileProto(const KVTx_RNVMapTileProto& tile) {
  std::optional<KVTTileRequestParams> params;
  // The parameter map is created on first use, so a plain tile carries no map at all instead of an
  // empty one. A tile with both an indoor level and a spotlight description gets both keys in one
  // map.
  if (tile.hasIndoorLevelId()) {
    if (!params) params.emplace();
    (*params)[kKVTMapTileServiceCoordsIndoorLevelID] = std::string(tile.indoorLevelId());
  }
  if (tile.hasSpotlightDescription()) {
    if (!params) params.emplace();
    (*params)[kKVTMapTileServiceCoordsSpotlightDescription] =
        std::string(tile.spotlightDescription()->data()->view());
  }
  return KVTTileCoords::initWithZoom(tile.zoomLevel(), tile.tileIndexX(), tile.tileIndexY())
      ->coordsWithRequestParams(std::move(params));
}

}  // namespace kvt_dash_tile_service_batching

namespace kdb = kvt_dash_tile_service_batching;

// Must agree with the cast in handleServerResponse, which treats a reply of another class as a
// failed batch.
const ZRCClass* KVTDASHTileService::dashRequestResponseProtoClass() const {
  return &KVTx_RNVMapTileResponseProto::kZRCClass;
}

// Comparing with the first request is enough, because queueServerRequest puts each later one
// through this same test before appending it. With a batch opened at zoom 14, another zoom 14 tile
// may join and a zoom 15 tile may not.
bool KVTDASHTileService::canIncludeTileCoords(
    const KVTTileCoords& coords, const std::vector<KVTTileRequestPtr>& tileRequests) const {
  if (tileRequests.empty()) return true;
  const KVTTileCoords& first = *tileRequests.front()->tileCoords();
  if (first.zoom() != coords.zoom()) return false;
  // From here on the zooms are equal. The zoom table is a further condition only for
  // multi-zoom-style types, and when the parameters, the quad tree or the styles type is missing,
  // equal zoom alone decides.
  if (!tileType_->wantsMultiZoomStyles() || clientParameters_ == nullptr) return true;
  auto quadTree = clientParameters_->zoomTableQuadTree();
  if (quadTree == nullptr) return true;
  const KVTTileType* styles = tileType_->multiZoomStylesTileType();
  if (styles == nullptr) return true;
  // The table is looked up at each tile's centre, so two tiles of the same zoom in different
  // regions can still need separate batches.
  return quadTree->zoomTableForCenterOfTileCoords(&first, *styles) ==
         quadTree->zoomTableForCenterOfTileCoords(&coords, *styles);
}

// Expects a request already registered in requestsInFlight_; one that is not is reported and
// dropped. The batch is chosen or opened under the lock and handed to its transport after the lock
// is released. Only the call that opened a batch sends it; later calls just append to its list.
void KVTDASHTileService::queueServerRequest(const KVTTileRequestPtr& request) {
  // Before the batch can leave: its answer must not be reported ahead of the request.
  KVTReportTileTimeline(KVTTileTimelineStage::kRequested, *request->tileCoords());
  std::shared_ptr<KVTDASHBatchedTileRequest> created;
  bool noBatch = false;
  {
    MutexLock lock(mutex_);
    if (requestsInFlight_.find(request->tileCoords()) == requestsInFlight_.end()) {
      KVTReportErrorInternal(false, __func__, __FILE__, __LINE__, nullptr,
                             "Should have already been in flight, KVTDASHTileService: %@",
                             tileType_->name());
      return;
    }
    // The open batch's list is the batch request's own: what is appended here is what the
    // transport sends, and a batch closed by its transport takes nothing more.
    if (dashRequest_ != nullptr &&
        !canIncludeTileCoords(*request->tileCoords(), dashRequest_->tileRequests())) {
      // Clearing the pointer closes the batch without cancelling it: the call that opened it holds
      // its own reference and still sends it.
      dashRequest_ = nullptr;
    }
    // Stands for a new batch, whose list holds just this request. With the default limit of 8, the
    // eighth request makes 8 >= 8 and closes the batch, so the ninth opens another.
    size_t batchSize = 1;
    if (dashRequest_ == nullptr) {
      // The batch gets only a weak reference, so a batch still under way does not keep the service
      // alive through it.
      std::weak_ptr<KVTPaintTileServing> delegate = self();
      std::vector<KVTTileRequestPtr> first{request};
      dashRequest_ = batchedTileRequestMaker_
                         ? batchedTileRequestMaker_(std::move(first), timingClock_, delegate)
                         : KVTDASHBatchedTileRequest::initWithTileRequests(std::move(first),
                                                                           timingClock_, delegate);
      // Kept in a local because dashRequest_ may be cleared a few lines below, when the limit is
      // 1, or by another thread once the lock is released.
      created = dashRequest_;
      noBatch = created == nullptr;
    } else {
      dashRequest_->addTileRequest(request);
      batchSize = dashRequest_->tileRequests().size();
    }
    if (batchSize >= maxRequestsPerBatch_) dashRequest_ = nullptr;
  }
  // Handled after the lock is released, since completing the request runs callbacks and these must
  // not run under the service lock.
  if (noBatch) {
    // Nothing can carry the batch, so no server will ever answer it.
    completeRequestsForCoords(request->tileCoords(), KVTTileCallbackStatusFailure, nullptr,
                              nullptr);
    return;
  }
  // The request joined a batch that an earlier call opened, and that call does the sending.
  if (created == nullptr) return;
  // A type without paint service (flag 0x20) has nobody to take its batches on the paint path;
  // left there they would never be answered, so they travel on the DASH connection.
  const bool toPaint = inDirectToPaintMode() && paintService_ != nullptr &&
                       (serviceFlags_ & kKVTTileServiceFlagNoPaintService) == 0;
  if (!toPaint) {
    if (connection_ != nullptr) connection_->sendRequest(created->connectionRequest());
    return;
  }
  // Counts the delayed send as pending work for waitForWorkQueueWithTimeout. The block must leave
  // the group on each path, also when the service is already gone, or the wait would run into its
  // timeout. That is why it captures the group itself and not through the service.
  dispatchGroup_->enter();
  auto group = dispatchGroup_;
  std::weak_ptr<KVTDASHTileService> weak = self();
  auto send = [weak, created, group] {
    if (auto strong = weak.lock()) {
      if (strong->tileType_ != nullptr) {
        strong->paintService_->sendRequest(created, strong->tileType_->mapTileType(), strong);
      }
    }
    group->leave();
  };
  // An injected scheduler takes precedence over the queue's own timer; both are given the same
  // delay and the same queue.
  if (auto scheduling = InjectAZTaskScheduling()) {
    scheduling->dispatchAfter(kdb::kPaintSendDelayMs, completionQueue_, std::move(send));
  } else {
    completionQueue_->after(std::chrono::milliseconds(kdb::kPaintSendDelayMs), std::move(send));
  }
}

// Compares by identity, so a late call cannot close the wrong batch. If batch A was closed at its
// size limit and B is now open, A's transport finds a different pointer here and B keeps accepting
// requests.
void KVTDASHTileService::stopAddingToRequest(const KVTDASHBatchedTileRequest* request) {
  MutexLock lock(mutex_);
  if (request == nullptr || dashRequest_.get() != request) return;
  dashRequest_ = nullptr;
}

int32_t
KVTDASHTileService::fetchTypeForTileRequests(const std::vector<KVTTileRequestPtr>& tileRequests) {
  MutexLock lock(mutex_);
  // The smallest value among the requests decides for the batch. The start value is also the upper
  // bound and the answer for an empty list.
  int32_t fetchType = KVTTileFetchTypePrefetchArea;
  for (const auto& request : tileRequests) {
    fetchType = std::min(fetchType, request->aggregateFetchType());
  }
  return fetchType;
}

// Returns early for an unchanged version, so replies repeating it cause no property write. The
// field and the cache property are set under one lock, so two replies handled at once cannot leave
// them with different versions.
void KVTDASHTileService::updateDataVersion(int32_t version) {
  if (version == -1) return;
  MutexLock lock(mutex_);
  if (version == dataVersion_) return;
  dataVersion_ = version;
  tileDataCache_->setProperty(KVTCachePropertyValue(platform::foundation::Value(version)),
                              "TileDataVersion");
}

bool KVTDASHTileService::updateMajorEpoch(int32_t epoch) {
  if (epoch == -1) return false;
  MutexLock lock(mutex_);
  // Only a real change writes the property and answers true.
  if (epoch == majorEpoch_) return false;
  majorEpoch_ = epoch;
  tileDataCache_->setProperty(KVTCachePropertyValue(platform::foundation::Value(epoch)),
                              "PaintMajorEpoch");
  return true;
}

// False means that the reply failed as a whole and no slot was filled. True says only that the
// reply was readable: single tiles may still have failed, each in its own slot.
bool KVTDASHTileService::processServerResponseProto(const KVTx_RNVMapTileResponseProto& response,
                                                    KVTTileBatchResponse& batchResponse) {
  const KVTx_RNVMapTileResponseHeader* header = response.header();
  // A reply without a header gets the non-zero code 100, so it fails at the check below and the
  // header is not dereferenced after it.
  const int32_t code = response.hasHeader() ? static_cast<int32_t>(header->responseCode()) : 100;
  if (code != 0) {
    // The batch's tiles fail and are asked for again as the map needs them: a designed retry,
    // logged where a run that works prints nothing.
    platform::oslog::Log(platform::oslog::Level::kDebug,
                         platform::foundation::StringWithFormat("Request failed: %d", code));
    return false;
  }
  updateDataVersion(kdb::dataVersionFromResponseProto(*header));
  // Taken once, so that all tiles of one reply share the same validation time.
  const int64_t validationTime = timingClock_->currentTimeMillis();
  const uint32_t options = KVTTileDecodeOptionsForWireData();
  int32_t paintEpoch = -1;
  const ZRCObjectArray* entries = response.mapTileArray();
  for (uint64_t i = 0; entries != nullptr && i < entries->count(); ++i) {
    const auto* entry = dynamic_cast<const KVTx_RNVMapTileDataProto*>(entries->objectAtIndex(i));
    // A skipped entry fills no slot; its request is failed by completeRemainingRequests after the
    // loop.
    if (entry == nullptr || !entry->hasMapTile()) continue;
    const KVTx_RNVMapTileProto* mapTile = entry->mapTile();
    const KVTTileCoordsPtr wire = kdb::tileCoordsFromTileProto(*mapTile);
    // Receives the request's position in the batch, which is needed later to put the outcome in
    // the right slot.
    size_t index = kKVTTileBatchNotFoundIndex;
    KVTTileRequestPtr request = batchResponse.tileRequestForWireTileCoords(*wire, &index);
    if (request == nullptr) {
      KVTReportErrorInternal(false, __func__, __FILE__, __LINE__, nullptr,
                             "Unexpected tile in response: %@", wire->stringValue());
      continue;
    }
    if (paintEpoch == -1 && mapTile->hasPaintEpoch()) paintEpoch = mapTile->paintEpoch();

    const bool hasVersionID = mapTile->hasVersionId() && mapTile->versionId()->hasVersionId();
    std::optional<std::string> bytes;
    bool unchanged = false;
    // Three cases. Tile data in the reply is used as it is. No data but a version ID, without an
    // alternate label and with a cached tile at hand, means the cached copy is still current, so
    // its stored bytes are used again. Otherwise bytes stays unset and the slot becomes a failure.
    if (entry->hasTileData() && !entry->tileData().empty()) {
      bytes = std::string(entry->tileData());
    } else if (hasVersionID && !mapTile->hasAlternatePaintfeLabel() &&
               request->cachedTile() != nullptr) {
      unchanged = true;
      if (request->cachedTileProto() != nullptr) {
        bytes = std::string(request->cachedTileProto()->wireTile());
      }
    }
    KVTModelTile tile;
    std::optional<std::string> cacheable;
    if (bytes) {
      KVTReportTileTimeline(KVTTileTimelineStage::kReceived, *request->tileCoords());
      std::vector<int32_t> experiments;
      if (const auto& ids = request->paintExperiments()) {
        for (uint64_t k = 0; k < ids->count(); ++k) experiments.push_back(ids->valueAtIndex(k));
      }
      // The bytes are wrapped in a cacheable record together with version, experiments and legal
      // country. The record is serialised for the disk cache, and the tile is decoded from that
      // same record, so what is shown and what is stored come from one source.
      if (hasVersionID) {
        auto record = KVTCacheableTileProto(*bytes, mapTile, *tileType_, header, experiments,
                                            request->legalCountry().value_or(""), validationTime);
        if (record != nullptr) {
          cacheable = std::string(record->data()->view());
          if (auto inflated = KVTInflateTile(*record, options)) {
            tile = KVTModelTileFromTileProto(*inflated, request->tileCoords(), serviceFlags_,
                                             tileType_, options, clientParameters_);
          }
        }
      } else {
        cacheable = KVTGenerateLegacyData(*entry, *tileType_, 256, header);
        tile = KVTModelTileFromLegacyData(*cacheable, mapTile, options, serviceFlags_, tileType_,
                                          request->tileCoords(), clientParameters_);
        // The legacy decoder is not given the reply's validation time, so it is set on the
        // finished tile.
        if (KVTTile* model = KVTTileFromObject(tile.get())) {
          model->refreshValidationTime(validationTime);
        }
      }
    }
    (void)unchanged;
    if (tile != nullptr) {
      KVTReportTileTimeline(KVTTileTimelineStage::kDecoded, *request->tileCoords());
    }
    // Success depends on the decoded tile and not on received bytes: data that could not be
    // decoded ends as a failure and is not stored.
    batchResponse.completeTileRequest(
        tile != nullptr ? KVTTileResponse::responseWithTile(tile, std::move(cacheable))
                        : KVTTileResponse::failure(),
        index);
  }
  // Covers requests the reply did not mention. If a batch of 8 gets 6 matching tiles, the other
  // two fail here instead of staying unanswered.
  batchResponse.completeRemainingRequests(KVTTileResponse::failure());
  // The epoch is that of the first matched tile carrying one; -1 means that none did.
  if (paintEpoch != -1 && paintEpoch != majorEpoch()) updateMajorEpoch(paintEpoch);
  return true;
}

// Turns one reply into an outcome for each request of the batch. Slots are filled first, by
// decoding or by failing them all; then the loop walks requests and slots in parallel, completes
// each request once and collects the records to store.
void KVTDASHTileService::handleServerResponse(
    ZRCRef<KVTx_ZRCMessage> response, const std::optional<platform::foundation::Error>& error,
    const std::vector<KVTTileRequestPtr>& tileRequests, int64_t elapsedTime) {
  auto batch = KVTTileBatchResponse::initWithTileType(tileType_, zoomShift_, tileRequests);
  bool batchFailed = false;
  bool darkLaunch = false;
  if (error.has_value()) {
    batch.failEverything();
    batchFailed = true;
  } else {
    // One dark launch request is enough to make the whole batch dark: each tile that arrived is
    // then delivered and stored as an empty one.
    darkLaunch = std::any_of(tileRequests.begin(), tileRequests.end(),
                             [](const KVTTileRequestPtr& r) { return r->isDarkLaunch(); });
    const auto* reply = dynamic_cast<const KVTx_RNVMapTileResponseProto*>(response.get());
    if (reply == nullptr || !processServerResponseProto(*reply, batch)) {
      batch.failEverything();
      batchFailed = true;
    }
  }
  const bool roadGraph = tileType_ == KVTTileTypeRoadGraphV2();
  const auto roadGraphCount = [&](int64_t bucket) {
    if (roadGraph) count("RoadGraphLoadTileStatus", bucket);
  };
  std::vector<KVTCacheableTileDataPtr> records;
  const auto& responses = batch.responses();
  for (size_t i = 0; i < tileRequests.size(); ++i) {
    const KVTTileRequestPtr& request = tileRequests[i];
    const KVTTileCoordsPtr& coords = request->tileCoords();
    const KVTTileResponsePtr& slot =
        i < responses.size() ? responses[i] : KVTTileResponse::failure();
    // Checked before the slot, so a forced failure wins even when the server sent a good tile,
    // which is then neither delivered nor stored.
    if (request->forcedToFail()) {
      roadGraphCount(kdb::kForcedToFail);
      completeRequestsForCoords(coords, KVTTileCallbackStatusFailure, nullptr, nullptr);
      continue;
    }
    if (slot == KVTTileResponse::failure()) {
      roadGraphCount(kdb::kFailure);
      // Only a reply that was readable as a whole says something about a single tile. After a
      // transport error or a non-zero response code the tile may well exist, so it is not marked
      // as not found.
      if (!batchFailed && memCache_ != nullptr) memCache_->markKeyAsNotFound(coords);
      completeRequestsForCoords(coords, KVTTileCallbackStatusFailure, nullptr, nullptr);
      continue;
    }
    KVTModelTile tile = slot->tile();
    KVTTile* model = KVTTileFromObject(tile.get());
    if (tile == nullptr || model == nullptr) {
      roadGraphCount(kdb::kNoTile);
      completeRequestsForCoords(coords, KVTTileCallbackStatusFailure, nullptr, nullptr);
      continue;
    }
    roadGraphCount(kdb::kTile);
    // Read from the server's tile before the dark launch replacement, so the empty tile takes over
    // its time; -1 when the tile has no expiration state.
    const int64_t validationTime =
        model->expirationState() == nullptr ? -1 : model->expirationState()->validationTime();
    if (darkLaunch) {
      tile = emptyTileForTileCoords(coords, validationTime, model->dataVersion());
      // The model must follow the replaced tile, or the checks below would still describe the
      // server's tile.
      model = KVTTileFromObject(tile.get());
    }
    int32_t aggregate;
    {
      MutexLock lock(mutex_);
      // The aggregate fetch type is read under the service lock, as in fetchTypeForTileRequests,
      // and copied so that the lock is free again before the cache update and the callbacks.
      aggregate = request->aggregateFetchType();
    }
    // Done before the request is completed, so that a request made from a callback can already
    // find the tile in memory. Prefetched tiles go to disk only.
    if (aggregate == KVTTileFetchTypeNormal) updateMemCache(tile, coords);
    bool unchanged = false;
    // Judged by version ID, so a tile sent again in full with the same version also counts as
    // unchanged. The has_value test keeps two tiles without a version from comparing equal. The
    // result only selects the counters.
    if (const KVTTile* cached = KVTTileFromObject(request->cachedTile().get())) {
      unchanged = model != nullptr && cached->versionID().has_value() &&
                  cached->versionID() == model->versionID();
    }
    // Requesters are answered before anything is stored, so they do not wait for the disk cache.
    completeRequestsForCoords(coords, KVTTileCallbackStatusSuccess, tile, nullptr);
    if (darkLaunch || model == nullptr) {
      records.push_back(KVTCacheableTileData::emptyCacheableDataWithCoords(coords, validationTime));
    } else {
      records.push_back(KVTCacheableTileData::cacheableDataWithCoords(
          coords, validationTime, model->dataVersion(), model->versionID(), slot->cacheableData()));
    }
    countTileDelivered(request, unchanged, slot->cacheableData());
    // The elapsed time belongs to the whole batch and is logged once for each tile delivered: a
    // batch with 5 good tiles logs the same time 5 times.
    if (tileType_->ravelogLatencyCounter() > 0) {
      if (auto logger = InjectKVTAnalyticsLogging(SRLMakeKVTMapSessionIDForInjection())) {
        const char* name = KVTRavelogCounterName(tileType_->ravelogLatencyCounter());
        if (name != nullptr) logger->logElapsedTime(elapsedTime, name, 1, nullptr);
      }
    }
  }
  // The batch's records go to the disk cache in a single call, which is left out when no request
  // succeeded.
  if (!records.empty()) tileDataCache_->storeCacheableTileDatas(std::move(records), nullptr);
}

void KVTDASHTileService::countTileDelivered(const KVTTileRequestPtr& request, bool unchanged,
                                            const std::optional<std::string>& cacheableData) {
  const bool paint = request->mode() == 3;
  const int64_t bucket = tileType_->paintTileType();
  int64_t size = cacheableData ? static_cast<int64_t>(cacheableData->size()) : 0;
  // For an unchanged tile the size is that of the stored wire tile, not of the record around it.
  // If the record has 5000 bytes and its wire tile 4800, then 4800 is counted.
  if (unchanged && request->cachedTileProto() != nullptr) {
    size = static_cast<int64_t>(request->cachedTileProto()->wireTile().size());
  }
  const char* counter =
      paint ? (unchanged ? "TilesFetchedFromPaintUnchanged" : "TilesFetchedFromPaint")
            : (unchanged ? "TilesFetchedFromRnvServerUnchanged" : "TilesFetchedFromRnvServer");
  const char* sizeCounter =
      paint ? (unchanged ? "TilesFetchedFromPaintUnchangedSize" : "TilesFetchedFromPaintSize")
            : (unchanged ? "TilesFetchedFromRnvServerUnchangedSize"
                         : "TilesFetchedFromRnvServerSize");
  // The first counter adds one tile, the second adds its bytes, both in the bucket of the paint
  // tile type, so dividing them gives the average size for that type.
  count(counter, bucket);
  count(sizeCounter, bucket, size);
}
