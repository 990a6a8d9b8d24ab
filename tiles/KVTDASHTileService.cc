// The DASH tile service's request and cache paths and cache deletion. Start-up and parameter
// changes are in KVTDASHTileService_startup.cc, batching and replies in
// KVTDASHTileService_batching.cc.

#include "tiles/KVTDASHTileService.h"

#include "platform/dispatch/group.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/string_format.h"
#include "platform_messages/object_array.h"
#include "platform_messages/scalar_array.h"
#include "schemas/mobile_protocol/client_parameters.schema.platform.h"
#include "schemas/paint_protocol/paint_parameters.schema.platform.h"
#include "schemas/stored_tiles/cached_tile.schema.platform.h"
#include "sdk/ServiceRegistry/Source/KVTMapSessionID.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/device/KVTScreenInfo.h"
#include "sdk/errors/error_reporting.h"
#include "sdk/fileio/KVTDispatchQueues.h"
#include "sdk/interfaces/network.h"
#include "sdk/interfaces/tiles.h"
#include "sdk/logging/analytics_logging.h"
#include "sdk/parameters/KVTClientParameters.h"
#include "sdk/parameters/KVTCoreClientParameters.h"
#include "sdk/time/KVTClock.h"
#include "tiles/KVTPaintExperiments.h"
#include "tiles/KVTStubTileDataCache.h"
#include "tiles/KVTStyleTableService.h"
#include "tiles/KVTTileExpirationState.h"
#include "tiles/KVTTileMemCache.h"
#include "tiles/KVTTilePayload.h"
#include "tiles/KVTTileRequestBuilder.h"
#include "tiles/KVTTileServiceSizing.h"
#include "tiles/KVTTileTimeline.h"
#include "tiles/KVTTileType.h"
#include "tiles/KVTVectorTileDecoding.h"
#include "ui/kits/viewkit/shared_helpers.h"

#include <chrono>
#include <exception>
#include <utility>

using platform::foundation::MutexLock;

// Serves map tiles from a chain of sources. A request is queued on startQueue_, which stays
// suspended after construction, then registered under mutex_ and tried against the memory cache,
// the online data cache, the offline data cache and, when the caller allows it, the network.
// Network requests for the same coordinates join one pending entry, so a single fetch answers them
// together; cache-only requests are kept in a separate list. A cached tile that needs an update is
// usually shown first and then refreshed. Callbacks run outside mutex_, and queued work holds the
// service weakly.
constinit const platform::foundation::ObjectClass KVTDASHTileService::kClass{
    "KVTDASHTileService", &platform::foundation::Object::kClass};

namespace kvt_dash_tile_service {

// Treats a missing string and an empty one as the same value. For example, nullopt against ""
// gives true, "US" against nullopt gives false, and two non-empty strings are compared by content.
bool StringsEqualOrBothEmpty(const std::optional<std::string>& a,
                             const std::optional<std::string>& b) {
  const bool aEmpty = !a || a->empty();
  const bool bEmpty = !b || b->empty();
  // Once either side is empty the answer is settled here, so the dereferences below can't touch a
  // missing optional.
  if (aEmpty || bEmpty) return aEmpty == bEmpty;
  return *a == *b;
}

}  // namespace kvt_dash_tile_service

namespace kds = kvt_dash_tile_service;

// ----- construction

std::shared_ptr<KVTDASHTileService>
KVTDASHTileService::initWithConfiguration(Configuration configuration) {
  // The constructor dereferences tileType_ to name its queues, so an incomplete configuration must
  // be turned away before the object is built. Callers get null and have to check for it.
  if (!isComplete(configuration)) return nullptr;
  auto service = std::make_shared<KVTDASHTileService>(Private{}, std::move(configuration));
  // Has to follow make_shared: the observer and the start-up block need a weak reference, which
  // exists only once a shared_ptr owns the service.
  startService(service);
  return service;
}

bool KVTDASHTileService::isComplete(const Configuration& configuration) {
  return configuration.tileType != nullptr && configuration.requestBuilder != nullptr &&
         configuration.timingClock != nullptr;
}

// Both callbacks set up here capture a weak reference. A strong one in the observer would make the
// notification center keep the service alive, and the destructor that removes the observer would
// then not run.
void KVTDASHTileService::startService(const std::shared_ptr<KVTDASHTileService>& service) {
  std::weak_ptr<KVTDASHTileService> weak = service;
  // Without client parameters there is no object to watch, and parametersToken_ keeps its initial
  // value.
  if (service->clientParameters_ != nullptr) {
    service->parametersToken_ =
        platform::foundation::NotificationCenter::defaultCenter()->addObserver(
            kKVTClientParametersUpdated, service->clientParameters_.get(),
            [weak](const platform::foundation::Notification& notification) {
              if (auto strong = weak.lock()) strong->clientParametersNotification(notification);
            });
  }
  // Deferred past construction: the creator may sit on any thread, with no run loop to ask,
  // and a subclass's hooks answer only once it is complete.
  service->dispatchGroup_->async(service->completionQueue_, [weak] {
    if (auto strong = weak.lock()) strong->startupTileDataCaches();
  });
}

KVTDASHTileService::Configuration
KVTDASHTileService::configurationWithArguments(KVTTileServiceArguments arguments) {
  Configuration c;
  if (arguments.hasPaintService && arguments.connection != nullptr) {
    // The paint service must be built before the move below, which empties the connection and
    // clock that it reads.
    c.paintService = KVTPaintService::initWithFetcherService(
        arguments.connection->fetcherService(), arguments.timingClock, arguments.clientParameters);
  }
  // Assigns only the base part of the configuration, so the paintService set above is kept.
  static_cast<KVTTileServiceArguments&>(c) = std::move(arguments);
  return c;
}

std::shared_ptr<KVTPaintTileServing>
KVTDASHTileService::initWithArguments(KVTTileServiceArguments arguments) {
  return initWithConfiguration(configurationWithArguments(std::move(arguments)));
}

// The Private tag lets make_shared reach the constructor while keeping creation inside the class.
// Absent data caches are replaced by stubs, so the rest of the code can call both caches without
// null checks; the memory cache gets no stub and is tested before each use.
KVTDASHTileService::KVTDASHTileService(Private, Configuration c)
    : connection_(std::move(c.connection)), paintService_(std::move(c.paintService)),
      batchedTileRequestMaker_(std::move(c.batchedTileRequestMaker)),
      timingClock_(std::move(c.timingClock)),
      tileDataCache_(c.tileDataCache != nullptr ? std::move(c.tileDataCache)
                                                : std::make_shared<KVTStubTileDataCache>()),
      offlineTileDataCache_(c.offlineTileDataCache != nullptr
                                ? std::move(c.offlineTileDataCache)
                                : std::make_shared<KVTStubTileDataCache>()),
      serviceFlags_(c.serviceFlags), styleTableService_(std::move(c.styleTableService)),
      clientParameters_(std::move(c.clientParameters)),
      requestBuilder_(std::move(c.requestBuilder)), tileType_(c.tileType),
      tileEdgeLength_(c.tileEdgeLength), textSize_(c.textSize),
      screenScale_(static_cast<float>(KVTMainScreenScale())),
      tileFormats_(c.imageTileFormats ? imageTileFormats() : vectorTileFormats()),
      maxRequestsPerBatch_(KVTx_ZJCSIsTesting() ? 1 : kDefaultMaxRequestsPerBatch),
      dispatchGroup_(platform::dispatch::Group::create()) {
  // A size of zero means no memory cache. The marker then stays null as well, so comparisons with
  // it must first rule out a null tile.
  if (c.memCacheSize != 0) {
    memCacheNotFoundMarker_ = KVTNotFoundMarkerTile::init();
    memCache_ = KVTTileMemCache::initWithMaxCount(c.memCacheSize, true, memCacheNotFoundMarker_);
  }
  startQueue_ = KVTDispatchQueueCreate(
      platform::foundation::StringWithFormat("TileStart-%@", tileType_->name()),
      KVTDispatchQueueAttributes::kConcurrent);
  // Requests made from now on pile up in the queue until it is resumed, so none of them looks at
  // the data caches before start-up has let it.
  startQueue_->suspend();
  completionQueue_ = KVTDispatchQueueCreate(
      platform::foundation::StringWithFormat("TileCompletion-%@", tileType_->name()),
      KVTDispatchQueueAttributes::kConcurrent);
  // Cache replies arrive on completionQueue_, which isn't suspended, so they don't depend on
  // startQueue_ running.
  tileDataCache_->setCallbackQueue(completionQueue_);
  {
    MutexLock lock(offlineMutex_);
    offlineTileDataCache_->setCallbackQueue(completionQueue_);
  }
  if (c.needsZoomShift) zoomShift_ = zoomShiftForTileEdgeLength(tileEdgeLength_);
}

KVTDASHTileService::~KVTDASHTileService() {
  platform::foundation::NotificationCenter::defaultCenter()->removeObserver(parametersToken_);
  bool started;
  {
    // The flag is copied out so that the queue is resumed without mutex_ held.
    MutexLock lock(mutex_);
    started = startQueueStarted_;
  }
  // Blocks waiting in a never-resumed queue must still run (and find the service gone).
  if (!started) startQueue_->resume();
}

// Needs a live shared_ptr owner, so it must not be called from the constructor or the destructor,
// where shared_from_this throws.
std::shared_ptr<KVTDASHTileService> KVTDASHTileService::self() {
  return std::static_pointer_cast<KVTDASHTileService>(shared_from_this());
}

ZRCRef<ZRCScalarArray<int32_t>> KVTDASHTileService::vectorTileFormats() {
  auto formats = ZRCScalarArray<int32_t>::array();
  formats->addValue(0);
  formats->addValue(20);
  return formats;
}

ZRCRef<ZRCScalarArray<int32_t>> KVTDASHTileService::imageTileFormats() {
  auto formats = ZRCScalarArray<int32_t>::array();
  for (int32_t format : {0, 2, 3, 5}) formats->addValue(format);
  return formats;
}

int32_t KVTDASHTileService::zoomShiftForTileEdgeLength(uint32_t tileEdgeLength) {
  return KVTZoomShiftForTileEdgeLength(tileEdgeLength);
}

// ----- properties

std::shared_ptr<KVTTileTypeExpirations> KVTDASHTileService::expirations() const {
  // Null when there are no client parameters. shouldRequestUpdate hands the result on as a plain
  // pointer, null included.
  return clientParameters_ == nullptr ? nullptr : clientParameters_->tileTypeExpirations();
}

int32_t KVTDASHTileService::dataVersion() const {
  // The version and the epoch are reset by cache deletion on other threads, hence the lock. A
  // value of -1 means unknown and switches off the matching comparison in shouldRequestUpdate.
  MutexLock lock(mutex_);
  return dataVersion_;
}

int32_t KVTDASHTileService::majorEpoch() const {
  MutexLock lock(mutex_);
  return majorEpoch_;
}

std::string KVTDASHTileService::name() const {
  return tileType_->name();
}

std::optional<std::string> KVTDASHTileService::legalCountry() const {
  // No connection means no country, which shouldRequestUpdate treats as equal to an empty one on
  // the tile.
  return connection_ == nullptr ? std::nullopt : connection_->legalCountry();
}

bool KVTDASHTileService::isDarkLaunch() const {
  MutexLock lock(mutex_);
  return isDarkLaunch_;
}

bool KVTDASHTileService::requestQueueStarted() const {
  MutexLock lock(mutex_);
  return startQueueStarted_;
}

bool KVTDASHTileService::hasCacheInitFinished() const {
  MutexLock lock(mutex_);
  return hasCacheInitFinished_;
}

uint64_t KVTDASHTileService::maxRequestsPerBatch() const {
  MutexLock lock(mutex_);
  return maxRequestsPerBatch_;
}

ZRCRef<KVTx_LQVPaintRequest> KVTDASHTileService::templatePaintRequest() const {
  MutexLock lock(mutex_);
  return templatePaintRequest_;
}

bool KVTDASHTileService::inDirectToPaintMode() const {
  return KVTTileTypeNoChangeSupportMode(*tileType_, clientParameters_.get()) == 3;
}

void KVTDASHTileService::count(const char* counter, int64_t bucket, int64_t amount) {
  // The logger is looked up on each call, and the count is dropped when there is none.
  if (auto logger = InjectKVTAnalyticsLogging(SRLMakeKVTMapSessionIDForInjection())) {
    logger->logCounterIncrement(counter, bucket, amount, nullptr);
  }
}

// ----- requests

void KVTDASHTileService::requestTile(const KVTTileCoordsPtr& coords, KVTTileCallbackTarget target,
                                     KVTTileCallback callback) {
  // The final true allows a network fetch. The callback may run more than once: a stale tile can
  // be delivered first, with a status saying that a server request is being made, and the final
  // answer comes later.
  enqueueRequest(coords, std::nullopt, KVTTileFetchTypeNormal, std::move(target),
                 std::move(callback), true);
}

void KVTDASHTileService::requestTile(const KVTTileCoordsPtr& coords, KVTTileCallbackTarget target,
                                     KVTTileCallback callback,
                                     std::optional<KVTTileRequestParams> extraRequestParams) {
  enqueueRequest(coords, std::move(extraRequestParams), KVTTileFetchTypeNormal, std::move(target),
                 std::move(callback), true);
}

void KVTDASHTileService::prefetchTile(const KVTTileCoordsPtr& coords, int32_t fetchType,
                                      KVTTileCallbackTarget target, KVTTileCallback callback) {
  // Takes the same path as requestTile. The fetch type makes the difference: unless it is
  // KVTTileFetchTypeNormal, the per-tile expiry check is skipped.
  enqueueRequest(coords, std::nullopt, fetchType, std::move(target), std::move(callback), true);
}

void KVTDASHTileService::prefetchTile(const KVTTileCoordsPtr& coords, int32_t fetchType,
                                      KVTTileCallbackTarget target, KVTTileCallback callback,
                                      std::optional<KVTTileRequestParams> extraRequestParams) {
  enqueueRequest(coords, std::move(extraRequestParams), fetchType, std::move(target),
                 std::move(callback), true);
}

void KVTDASHTileService::requestCachedTile(const KVTTileCoordsPtr& coords,
                                           KVTTileCallbackTarget target, KVTTileCallback callback) {
  // The final false keeps the request off the network. If no usable cached tile exists, it ends
  // with a failure status, or with not-found when the memory cache holds the marker.
  enqueueRequest(coords, std::nullopt, KVTTileFetchTypeNormal, std::move(target),
                 std::move(callback), false);
}

// Common entry for the request methods. It returns at once and leaves the work to startQueue_.
// Null coordinates are dropped with no callback.
void KVTDASHTileService::enqueueRequest(const KVTTileCoordsPtr& coords,
                                        std::optional<KVTTileRequestParams> params,
                                        int32_t fetchType, KVTTileCallbackTarget target,
                                        KVTTileCallback callback, bool allowNetworkFetch) {
  if (coords == nullptr) return;
  // Queued requests don't keep the service alive. If it is gone when the block runs, the request
  // ends there without a callback.
  std::weak_ptr<KVTDASHTileService> weak = self();
  dispatchGroup_->async(startQueue_, [weak, coords, params = std::move(params), fetchType,
                                      target = std::move(target), callback = std::move(callback),
                                      allowNetworkFetch]() mutable {
    if (auto strong = weak.lock()) {
      strong->internalRequestTile(coords, std::move(params), fetchType, std::move(target),
                                  std::move(callback), allowNetworkFetch);
    }
  });
}

// Runs on a concurrent queue, so several calls for the same coordinates can overlap. The request
// is registered first and the caches are read afterwards, which lets a later call join a request
// that is still loading.
void KVTDASHTileService::internalRequestTile(const KVTTileCoordsPtr& coords,
                                             std::optional<KVTTileRequestParams> params,
                                             int32_t fetchType, KVTTileCallbackTarget target,
                                             KVTTileCallback callback, bool allowNetworkFetch) {
  auto request = requestBuilder_->tileRequestForTileService(
      *this, coords, std::move(params), fetchType, std::move(target), std::move(callback));
  if (request == nullptr) return;
  bool wasInFlight = false;
  KVTTileRequestPtr cacheOnly;
  {
    // The lookup and the insertion share one hold of the lock. If they were split, two threads
    // could both miss the entry, and the second request would be neither registered nor chained.
    MutexLock lock(mutex_);
    if (allowNetworkFetch) {
      auto it = requestsInFlight_.find(coords);
      if (it != requestsInFlight_.end()) {
        // Only the first request for given coordinates goes on to load. With requests A, B and C
        // for one tile, A sits in the map, and B and C hang from it and are answered when A is.
        it->second->addDuplicate(request);
        wasInFlight = true;
      } else {
        requestsInFlight_.emplace(coords, request);
      }
    } else {
      // Cache-only requests are listed one by one and not joined to a network request, since they
      // have to finish without waiting for the server.
      cacheRequestsInFlight_.push_back(request);
      cacheOnly = request;
    }
  }
  if (tileType_ == KVTTileTypeRoadGraphV2()) {
    count("RoadGraphV2TileRequestByFetchType", fetchType);
  }

  const KVTModelTile memTile = tileFromMemCache(coords);
  // The null test matters: without a memory cache both the tile and the marker are null, and a
  // bare comparison would report every tile as not found.
  if (memTile != nullptr && memTile == memCacheNotFoundMarker_) {
    // Finishes the whole chain for these coordinates, including an earlier request that is still
    // pending, because the marker answers them all.
    completeRequestsForCoords(coords, KVTTileCallbackStatusNotFound, nullptr, cacheOnly);
    return;
  }
  if (memTile != nullptr) {
    // This duplicate gets the tile in memory straight away and stays in the chain for the final
    // answer. Loading again here would start a second fetch for the same tile.
    if (wasInFlight) {
      // The pending request answers the rest of the chain.
      request->invokeCallbackWithTileService(
          this, KVTTileCallbackStatusStaleTileMakingServerRequest, memTile);
      return;
    }
    count("TilesFetchedFromMemoryCache", tileType_->paintTileType());
    int32_t fetchTypeNow;
    {
      // Read under the lock because other threads add duplicates to this request while holding it.
      MutexLock lock(mutex_);
      fetchTypeNow = request->aggregateFetchType();
    }
    // For a network request, any reason other than None means a fetch. A cache-only request never
    // goes on, whatever the reason.
    const KVTTileUpdateReason reason = shouldRequestUpdate(memTile, fetchTypeNow);
    const bool toNetwork = reason != KVTTileUpdateReasonNone && allowNetworkFetch;
    if (!toNetwork)
      count("TilesFetchedFromMemoryCacheNoUpdateRequired", tileType_->paintTileType());
    KVTTileRequestPtr found;
    {
      MutexLock lock(mutex_);
      // The entry is removed only if this is the last answer. When a fetch follows it stays in the
      // map, so that new requests keep joining it and the reply can find it.
      found = lookupRequestForCoords(coords, cacheOnly, !toNetwork);
    }
    // An expired tile is not shown at all, unlike a tile that is out of date for another reason,
    // which is shown while the fetch goes on.
    if (reason != KVTTileUpdateReasonExpired && found != nullptr) {
      callCallbacks(found,
                    toNetwork ? KVTTileCallbackStatusStaleTileMakingServerRequest
                              : KVTTileCallbackStatusSuccess,
                    memTile);
    }
    if (!toNetwork && reason != KVTTileUpdateReasonExpired) return;
    if (!toNetwork) {
      // An expired tile of a cache-only request: nothing to show and nothing to fetch.
      if (found != nullptr) callCallbacks(found, KVTTileCallbackStatusFailure, nullptr);
      return;
    }
  } else if (wasInFlight) {
    return;  // the duplicate waits for the pending request
  }
  std::weak_ptr<KVTDASHTileService> weak = self();
  // Also reached when the memory tile needs an update. The data cache is read in that case too,
  // because its stored record goes along with the server request.
  loadTileFromTileCacheForRequest(request, [weak, request, allowNetworkFetch](LoadedTile loaded) {
    if (auto strong = weak.lock()) {
      strong->handleCachedTile(request, std::move(loaded), allowNetworkFetch);
    }
  });
}

KVTModelTile KVTDASHTileService::tileFromMemCache(const KVTTileCoordsPtr& coords) {
  if (memCache_ == nullptr) return nullptr;
  KVTModelTile tile = memCache_->objectForKey(coords);
  // A memory hit also touches the entry in the data cache, which would otherwise not learn that
  // the tile is in use. The marker isn't a real tile and is left out.
  if (tile != nullptr && tile != memCacheNotFoundMarker_)
    tileDataCache_->touchTileForTileCoords(coords);
  return tile;
}

void KVTDASHTileService::loadTileFromTileCacheForRequest(
    const KVTTileRequestPtr& request, std::function<void(LoadedTile)> completion) {
  std::weak_ptr<KVTDASHTileService> weak = self();
  // The offline cache is asked only after the online one has yielded no tile, whether because it
  // had none or because its data couldn't be decoded.
  loadTileFromCache(tileDataCache_, request,
                    [weak, request, completion = std::move(completion)](LoadedTile loaded) {
                      auto strong = weak.lock();
                      if (strong == nullptr) return;
                      if (loaded.tile != nullptr) {
                        completion(std::move(loaded));
                        return;
                      }
                      std::shared_ptr<KVTOfflineTileDataCache> offline;
                      {
                        // The pointer is read at the time of the miss, so an override set while
                        // the online lookup was running takes effect. The lock is released before
                        // the cache is called.
                        MutexLock lock(strong->offlineMutex_);
                        offline = strong->offlineTileDataCache_;
                      }
                      strong->loadTileFromCache(offline, request, completion);
                    });
}

// Turns a cache reply into a LoadedTile. Non-empty data is decoded; an entry that was found but
// holds no data becomes an empty tile; anything else leaves the tile null, which the callers read
// as a miss.
void KVTDASHTileService::loadTileFromCache(const std::shared_ptr<KVTOfflineTileDataCache>& cache,
                                           const KVTTileRequestPtr& request,
                                           std::function<void(LoadedTile)> completion) {
  std::weak_ptr<KVTDASHTileService> weak = self();
  std::weak_ptr<KVTOfflineTileDataCache> weakCache = cache;
  cache->loadTileForTileCoords(
      request->tileCoords(), request->dataVersion(),
      [weak, weakCache, request, completion = std::move(completion)](
          bool found, std::optional<std::string> data, std::optional<std::string> versionID,
          uint32_t decodeOptions, int64_t validationTime) {
        auto strong = weak.lock();
        if (strong == nullptr) return;
        LoadedTile loaded;
        const KVTTileCoordsPtr& coords = request->tileCoords();
        if (data && !data->empty()) {
          loaded.tile = strong->tryDecodeCachedTileFromTileData(*data, versionID, decodeOptions,
                                                                coords, validationTime);
          if (loaded.tile != nullptr) {
            strong->updateMemCache(loaded.tile, request);
            // A version ID marks data stored as a KVTCCachedTile record. It is parsed again here
            // because decoding returns only the tile, while goToNetwork needs the record too. Data
            // without a version ID is in the legacy form and leaves the record null.
            if (versionID && !versionID->empty()) {
              std::optional<platform::foundation::Error> error;
              loaded.record = KVTCCachedTile::parseFromData(*data, &error);
            }
          } else {
            KVTLogInternal(__func__, __FILE__, __LINE__,
                           "Got tile data from cache that couldn't be decoded; coords %@, %@::%@",
                           coords->stringValue(), strong->className(), strong->tileType_->name());
            // Removes the undecodable entry from the cache it came from, so that it doesn't fail
            // again on each load. The tile stays null, and the request carries on as for a miss.
            if (auto owner = weakCache.lock()) owner->deleteTileWithCoords(coords, nullptr);
          }
        } else if (found) {
          // The data version of -1 keeps this tile from being judged outdated by version, since
          // shouldRequestUpdate skips that comparison for -1.
          loaded.tile = strong->emptyTileForTileCoords(coords, validationTime, -1);
          strong->updateMemCache(loaded.tile, request);
        }
        completion(std::move(loaded));
      });
}

// Decides what happens once both data caches have been tried: fail, deliver the tile, or deliver
// it and fetch a newer one. It runs for each loaded request, including those already given a tile
// from memory.
void KVTDASHTileService::handleCachedTile(const KVTTileRequestPtr& request, LoadedTile loaded,
                                          bool allowNetworkFetch) {
  const KVTTileCoordsPtr& coords = request->tileCoords();
  // Null selects the map of network requests in lookupRequestForCoords; a request selects the
  // cache-only list.
  const KVTTileRequestPtr cacheOnly = allowNetworkFetch ? nullptr : request;
  if (loaded.tile == nullptr) {
    if (!allowNetworkFetch) {
      completeRequestsForCoords(coords, KVTTileCallbackStatusFailure, nullptr, cacheOnly);
      return;
    }
    // No lookup has been made on this path, so goToNetwork is told to do it.
    goToNetwork(request, nullptr, nullptr, false);
    return;
  }
  const int64_t bucket = tileType_->paintTileType();
  count("TilesFetchedFromDiskCache", bucket);
  int32_t fetchTypeNow;
  {
    MutexLock lock(mutex_);
    fetchTypeNow = request->aggregateFetchType();
  }
  const KVTTileUpdateReason reason = shouldRequestUpdate(loaded.tile, fetchTypeNow);
  const bool toNetwork = reason != KVTTileUpdateReasonNone && allowNetworkFetch;
  if (toNetwork) {
    switch (reason) {
    case KVTTileUpdateReasonMajorEpoch:
    case KVTTileUpdateReasonStyleEpochStale:
      count("TilesFetchedFromCacheNeedUpdateDataVersion", bucket);
      break;
    case KVTTileUpdateReasonPerTileExpired:
      count("TilesFetchedFromCacheNeedUpdatePertile", bucket);
      break;
    case KVTTileUpdateReasonExperiments:
      count("TilesFetchedFromCacheNeedUpdateExperimentIds", bucket);
      break;
    case KVTTileUpdateReasonDataVersion:
      count("TilesFetchedFromCacheNeedUpdateTileEdition", bucket);
      break;
    case KVTTileUpdateReasonLegalCountry:
      count("TilesFetchedFromCacheNeedUpdateLegalCountryOrLocale", bucket);
      break;
    case KVTTileUpdateReasonExpired:
      count("TilesExpiredFromDiskCache", bucket);
      break;
    // Reasons without a counter of their own, such as KVTTileUpdateReasonTileStoreTile, end up
    // here and still go to the network.
    default:
      break;
    }
  } else {
    count("TilesFetchedFromDiskCacheNoUpdateRequired", bucket);
  }
  KVTTileRequestPtr found;
  {
    MutexLock lock(mutex_);
    found = lookupRequestForCoords(coords, cacheOnly, !toNetwork);
  }
  // The request may have been taken out of the pending set while the cache was being read; there
  // is then nobody left to answer.
  if (found == nullptr) return;
  // The request can be marked as failed while its cache load is under way. It then gets a failure
  // in place of the tile, and no server request is made.
  if (found->forcedToFail()) {
    // When a fetch was planned, the lookup above left the entry in the map, so it is removed now.
    // In the other case it is already gone, and a second lookup would report an error.
    if (toNetwork) {
      MutexLock lock(mutex_);
      lookupRequestForCoords(coords, cacheOnly, true);
    }
    callCallbacks(found, KVTTileCallbackStatusFailure, nullptr);
    return;
  }
  // Expired tiles are withheld. A network request then just waits for the server, while a
  // cache-only request has nothing more to wait for and fails.
  if (reason != KVTTileUpdateReasonExpired) {
    callCallbacks(found,
                  toNetwork ? KVTTileCallbackStatusStaleTileMakingServerRequest
                            : KVTTileCallbackStatusSuccess,
                  loaded.tile);
  } else if (!allowNetworkFetch) {
    callCallbacks(found, KVTTileCallbackStatusFailure, nullptr);
  }
  if (toNetwork) goToNetwork(found, loaded.tile, loaded.record, true);
}

// Announces the fetch to the chain, then either answers it locally or queues it for the server.
// The entry stays registered throughout, so requests arriving in the meantime join it.
void KVTDASHTileService::goToNetwork(const KVTTileRequestPtr& request,
                                     const KVTModelTile& cachedTile,
                                     const ZRCRef<KVTCCachedTile>& record, bool alreadyLookedUp) {
  KVTTileRequestPtr found = request;
  if (!alreadyLookedUp) {
    MutexLock lock(mutex_);
    found = lookupRequestForCoords(request->tileCoords(), nullptr, false);
  }
  if (found == nullptr) return;
  callCallbacks(found, KVTTileCallbackStatusMakingServerRequest, nullptr);
  ZRCRef<KVTx_ZRCMessage> response;
  std::optional<platform::foundation::Error> error;
  // An intercepted request takes the normal response path as a batch of one, so its completion is
  // handled just like a server reply, and it never reaches the queue.
  if (shouldInterceptRequest(found, &response, &error)) {
    handleServerResponse(std::move(response), error, {found}, 0);
    return;
  }
  const KVTTile* tile = KVTTileFromObject(cachedTile.get());
  // The cached tile is attached only if it carries a version ID. Otherwise the request goes out as
  // though nothing had been cached.
  if (tile != nullptr && tile->versionID().has_value()) {
    found->setCachedTile(cachedTile);
    found->setCachedTileProto(record);
  }
  queueServerRequest(found);
}

void KVTDASHTileService::updateMemCache(const KVTModelTile& tile,
                                        const KVTTileRequestPtr& onBehalfOf) {
  // Prefetches never fill the memory cache.
  int32_t fetchType;
  {
    // The type is read from the request at this moment, under the lock, since duplicates may have
    // joined after the load began.
    MutexLock lock(mutex_);
    fetchType = onBehalfOf->aggregateFetchType();
  }
  if (fetchType != KVTTileFetchTypeNormal) return;
  updateMemCache(tile, onBehalfOf->tileCoords());
}

void KVTDASHTileService::updateMemCache(const KVTModelTile& tile, const KVTTileCoordsPtr& coords) {
  if (memCache_ == nullptr || tile == nullptr) return;
  const KVTTile* model = KVTTileFromObject(tile.get());
  // Tile store tiles are kept out of memory. shouldRequestUpdate always asks for a replacement for
  // them, so a memory hit could never spare a fetch.
  if (model != nullptr && model->isTileStoreTile()) return;
  memCache_->setObject(tile, coords);
}

// Returns the first reason that applies, so the order of the checks counts. Full expiry comes
// ahead of the other staleness checks because callers withhold an expired tile but show one that
// is merely outdated; a later position would let an expired tile be shown under a milder reason.
KVTTileUpdateReason KVTDASHTileService::shouldRequestUpdate(const KVTModelTile& tileObject,
                                                            int32_t fetchType) {
  const KVTTile* tile = KVTTileFromObject(tileObject.get());
  if (tile == nullptr) return KVTTileUpdateReasonNone;
  if (tile->isTileStoreTile()) return KVTTileUpdateReasonTileStoreTile;
  const auto expirations = this->expirations();
  const auto& state = tile->expirationState();
  if (state != nullptr && state->hasExpiredForClock(*timingClock_, expirations.get())) {
    return KVTTileUpdateReasonExpired;
  }
  const bool direct = clientParameters_ != nullptr && clientParameters_->useDirectToPaint();
  int32_t serviceEpoch;
  int32_t serviceVersion;
  ZRCRef<KVTx_LQVPaintRequest> paintTemplate;
  {
    // Copies the three values in one hold of the lock, so they belong together even if a parameter
    // change comes in during the checks.
    MutexLock lock(mutex_);
    serviceEpoch = majorEpoch_;
    serviceVersion = dataVersion_;
    paintTemplate = templatePaintRequest_;
  }
  // Direct-to-paint tiles are compared by major epoch, others by data version below. In both
  // checks -1 on either side means unknown and counts as a match: service version 12 against tile
  // version 11 asks for an update, 12 against -1 does not.
  if (direct && serviceEpoch != -1 && tile->majorEpoch() != -1 &&
      serviceEpoch != tile->majorEpoch()) {
    return KVTTileUpdateReasonMajorEpoch;
  }
  if (!direct && serviceVersion != -1 && tile->dataVersion() != -1 &&
      serviceVersion != tile->dataVersion()) {
    return KVTTileUpdateReasonDataVersion;
  }
  if (!KVTPaintTemplateExperimentsMatchCache(
          tile->paintExperiments().get(),
          paintTemplate == nullptr ? nullptr : paintTemplate->experimentIdArray())) {
    return KVTTileUpdateReasonExperiments;
  }
  if (!kds::StringsEqualOrBothEmpty(tile->legalCountry(), legalCountry())) {
    return KVTTileUpdateReasonLegalCountry;
  }
  // Only a normal fetch refreshes a tile for its own expiry; a prefetch accepts the cached copy.
  if (fetchType == KVTTileFetchTypeNormal && state != nullptr &&
      state->hasPerTileExpiredForClock(*timingClock_, expirations.get())) {
    return KVTTileUpdateReasonPerTileExpired;
  }
  // The style epoch matters only for vector tiles, so other kinds of tile skip this check.
  if (styleTableService_ != nullptr && dynamic_cast<const KVTVectorTile*>(tileObject.get()) &&
      styleTableService_->isTileEpochStale(*tile)) {
    return KVTTileUpdateReasonStyleEpochStale;
  }
  return KVTTileUpdateReasonNone;
}

// Returns null for any failure to decode, exceptions included, so that one bad entry ends as a
// cache miss and doesn't throw through the cache's callback.
KVTModelTile KVTDASHTileService::tryDecodeCachedTileFromTileData(
    const std::string& data, const std::optional<std::string>& versionID, uint32_t decodeOptions,
    const KVTTileCoordsPtr& coords, int64_t validationTime) {
  KVTModelTile tile;
  try {
    // The version ID decides the format: with one, the data is a record that has to be parsed and
    // inflated; without one, it is a legacy tile.
    if (versionID && !versionID->empty()) {
      std::optional<platform::foundation::Error> error;
      auto record = KVTCCachedTile::parseFromData(data, &error);
      if (record == nullptr) return nullptr;
      auto inflated = KVTInflateTile(*record, decodeOptions);
      if (inflated == nullptr) return nullptr;
      tile = KVTModelTileFromTileProto(*inflated, coords, serviceFlags_, tileType_, decodeOptions,
                                       clientParameters_);
    } else {
      tile = KVTModelTileFromLegacyData(data, nullptr, decodeOptions, serviceFlags_, tileType_,
                                        coords, clientParameters_);
    }
  } catch (const std::exception& e) {
    KVTReportErrorInternal(false, __func__, __FILE__, __LINE__, nullptr,
                           "%@ failed to decode tile %@, %s", className(), coords->stringValue(),
                           e.what());
    return nullptr;
  }
  // The time kept by the cache replaces whatever the decoded tile carries, so that expiry is
  // measured from the last validation and not from the decoding.
  if (KVTTile* model = KVTTileFromObject(tile.get())) model->refreshValidationTime(validationTime);
  if (tile != nullptr) KVTReportTileTimeline(KVTTileTimelineStage::kDecoded, *coords);
  return tile;
}

// Stamps the tile with the service's current epoch, experiments and country, so the matching
// checks in shouldRequestUpdate pass until one of these changes. majorEpoch and
// templatePaintRequest take mutex_ themselves, so don't call this with the lock held.
KVTModelTile KVTDASHTileService::emptyTileForTileCoords(const KVTTileCoordsPtr& coords,
                                                        int64_t validationTime,
                                                        int32_t dataVersion) {
  KVTVectorTile::Contents contents;
  contents.coords = coords;
  contents.dataVersion = dataVersion;
  contents.tileType = tileType_;
  // A negative time means that none is known, and the tile then counts as validated now.
  contents.validationTime = validationTime < 0 ? timingClock_->currentTimeMillis() : validationTime;
  contents.majorEpoch = majorEpoch();
  contents.paintExperiments = KVTCurrentPaintExperiments(templatePaintRequest().get());
  contents.legalCountry = legalCountry();
  return KVTVectorTile::initWithContents(std::move(contents));
}

// ----- pending requests

KVTTileRequestPtr
KVTDASHTileService::lookupRequestForCoords(const KVTTileCoordsPtr& coords,
                                           const KVTTileRequestPtr& cacheOnlyRequest,
                                           bool shouldUnregister) {
  // Must be called with mutex_ held. A cache-only request is matched by identity, since several
  // may be pending for the same coordinates, and it is removed whatever shouldUnregister says.
  if (cacheOnlyRequest != nullptr) {
    for (auto it = cacheRequestsInFlight_.begin(); it != cacheRequestsInFlight_.end(); ++it) {
      if (*it == cacheOnlyRequest) {
        cacheRequestsInFlight_.erase(it);
        return cacheOnlyRequest;
      }
    }
  } else if (auto it = requestsInFlight_.find(coords); it != requestsInFlight_.end()) {
    KVTTileRequestPtr request = it->second;
    if (shouldUnregister) requestsInFlight_.erase(it);
    return request;
  }
  // Reached when the request has already left its container. The null result tells callers to
  // stop, which keeps a finished request from being answered twice.
  KVTReportErrorInternal(false, __func__, __FILE__, __LINE__, nullptr,
                         "Coords %@, wasn't listed as inFlight, KVTDASHTileService: %@",
                         coords->stringValue(), tileType_->name());
  return nullptr;
}

void KVTDASHTileService::completeRequestsForCoords(const KVTTileCoordsPtr& coords, int32_t status,
                                                   const KVTModelTile& tile,
                                                   const KVTTileRequestPtr& cacheOnlyRequest) {
  KVTTileRequestPtr request;
  {
    MutexLock lock(mutex_);
    // A status that announces a server request isn't final, so the entry stays registered for the
    // reply. Any other status removes it.
    request = lookupRequestForCoords(coords, cacheOnlyRequest,
                                     !KVTIsTileCallbackStatusMakingServerRequest(status));
  }
  if (request != nullptr) callCallbacks(request, status, tile);
}

void KVTDASHTileService::callCallbacks(const KVTTileRequestPtr& request, int32_t status,
                                       const KVTModelTile& tile) {
  // Duplicates join the chain under the service lock, from other threads: walk a snapshot.
  std::vector<KVTTileRequestPtr> chain;
  {
    MutexLock lock(mutex_);
    for (KVTTileRequestPtr r = request; r != nullptr; r = r->nextDuplicate()) chain.push_back(r);
  }
  // The lock is free by now, so a callback may call back into the service. A duplicate that joins
  // after the snapshot isn't told of this status.
  for (const auto& r : chain) r->invokeCallbackWithTileService(this, status, tile);
}

bool KVTDASHTileService::hasRequestsInFlight() const {
  MutexLock lock(mutex_);
  return !requestsInFlight_.empty() || !cacheRequestsInFlight_.empty();
}

void KVTDASHTileService::cancelCallback(const void* target) {
  // Both containers are handled in one hold of the lock, so a request can't be registered between
  // the two passes.
  MutexLock lock(mutex_);
  KVTCancelRequestsInArray(cacheRequestsInFlight_, target, false);
  KVTCancelRequestsInMap(requestsInFlight_, target, true);
}

// The requests are gathered under the lock and called after it is released, so that a callback can
// make new requests. The saved callback is used here, not the ordinary one that callCallbacks
// invokes.
void KVTDASHTileService::failAllInFlightRequests() {
  std::vector<KVTTileRequestPtr> failed;
  {
    MutexLock lock(mutex_);
    KVTCollectForceFailRequestsInArray(&failed, cacheRequestsInFlight_, false);
    KVTCollectForceFailRequestsInMap(&failed, requestsInFlight_, true);
  }
  for (const auto& request : failed) {
    request->invokeSavedCallbackWithTileService(this, KVTTileCallbackStatusFailure, nullptr);
  }
}

// ----- caches

void KVTDASHTileService::reserveSetInDataCache(const KVTTileCoordsSet& coords, const void* client) {
  // The client pointer is only passed through as an identifier and is never dereferenced here.
  tileDataCache_->reserveTileCoordsSet(coords, client);
}

void KVTDASHTileService::cancelDataCacheReservationForClient(const void* client) {
  tileDataCache_->cancelReservationForClient(client);
}

void KVTDASHTileService::reserveSetInMemCache(const KVTTileCoordsSet& coords, const void* client) {
  // Without a memory cache, reservations and their cancellation do nothing.
  if (memCache_ != nullptr) memCache_->reserveSet(coords, client);
}

void KVTDASHTileService::cancelMemCacheReservationForClient(const void* client) {
  if (memCache_ != nullptr) memCache_->cancelReservationForClient(client);
}

void KVTDASHTileService::touchTileForTileCoords(const KVTTileCoordsPtr& coords) {
  tileDataCache_->touchTileForTileCoords(coords);
}

void KVTDASHTileService::deleteTileMemCaches() {
  if (memCache_ != nullptr) memCache_->removeAllObjects();
}

void KVTDASHTileService::removeTile(const KVTTileCoordsPtr& coords) {
  if (coords == nullptr) return;
  if (memCache_ != nullptr) memCache_->removeObjectForKey(coords);
  // The offline cache can be swapped by an override, so a reference is taken under offlineMutex_
  // and used after the lock is released. The copy keeps the cache alive if it is replaced in the
  // meantime.
  std::shared_ptr<KVTOfflineTileDataCache> offline;
  {
    MutexLock lock(offlineMutex_);
    offline = offlineTileDataCache_;
  }
  offline->deleteTileWithCoords(coords, nullptr);
  tileDataCache_->deleteTileWithCoords(coords, nullptr);
}

void KVTDASHTileService::postCachesInvalidated() {
  platform::foundation::NotificationCenter::defaultCenter()->postNotification(
      kKVTTileServiceCachesWereInvalidated, shared_from_this());
}

// The two data caches are emptied one after the other, and the notification is posted only when
// the second has finished. The version, the epoch and the memory cache are reset without waiting
// for either.
void KVTDASHTileService::deleteTileCaches() {
  std::weak_ptr<KVTDASHTileService> weak = self();
  tileDataCache_->deleteTileDataCacheWithCompletionHandler([weak] {
    auto strong = weak.lock();
    if (strong == nullptr) return;
    std::shared_ptr<KVTOfflineTileDataCache> offline;
    {
      MutexLock lock(strong->offlineMutex_);
      offline = strong->offlineTileDataCache_;
    }
    offline->deleteTileDataCacheWithCompletionHandler([weak] {
      if (auto again = weak.lock()) again->postCachesInvalidated();
    });
  });
  {
    MutexLock lock(mutex_);
    // Back to unknown, so tiles aren't judged against the old version or epoch until new values
    // arrive.
    dataVersion_ = -1;
    majorEpoch_ = -1;
  }
  deleteTileMemCaches();
}

// Leaves the offline cache alone, so the notification needs to wait for only one deletion.
void KVTDASHTileService::deleteOnlineTileCaches() {
  std::weak_ptr<KVTDASHTileService> weak = self();
  tileDataCache_->deleteTileDataCacheWithCompletionHandler([weak] {
    if (auto strong = weak.lock()) strong->postCachesInvalidated();
  });
  {
    MutexLock lock(mutex_);
    dataVersion_ = -1;
    majorEpoch_ = -1;
  }
  deleteTileMemCaches();
}

void KVTDASHTileService::invalidateTileEpochsInCachesWithCompletionHandler(
    std::function<void()> handler) {
  // Affects the online data cache only; the memory and offline caches keep their tiles.
  tileDataCache_->invalidateTileEpochsInCachesWithCompletionHandler(std::move(handler));
}

// Reports whether all the tiles exist in some cache and satisfy the predicate. Each cache is asked
// only about what the previous ones lacked: with A in memory and B and C not, the online cache is
// asked about B and C, and if it lacks C, the offline cache is asked about C alone.
void KVTDASHTileService::checkTileCoordsSet(const KVTTileCoordsSet& coords,
                                            KVTOfflineTileDataCache::Predicate predicate,
                                            std::function<void(bool)> completion) {
  std::weak_ptr<KVTDASHTileService> weak = self();
  dispatchGroup_->async(startQueue_, [weak, coords, predicate = std::move(predicate),
                                      completion = std::move(completion)] {
    auto strong = weak.lock();
    if (strong == nullptr) return;
    KVTTileCoordsSet missing;
    for (const auto& c : coords) {
      KVTModelTile tile = strong->tileFromMemCache(c);
      const KVTTile* model = KVTTileFromObject(tile.get());
      // The not-found marker counts as missing, so the data caches still get to answer for that
      // tile.
      if (model == nullptr || tile == strong->memCacheNotFoundMarker_) {
        missing.insert(c);
        continue;
      }
      // The predicate gets -1 when the tile has no expiration state.
      const int64_t validation =
          model->expirationState() == nullptr ? -1 : model->expirationState()->validationTime();
      // One rejected tile settles the result, so the remaining tiles and the data caches are not
      // consulted.
      if (!predicate(*c, validation)) {
        if (completion) completion(false);
        return;
      }
    }
    // Also true for an empty input set, which passes without the predicate being called.
    if (missing.empty()) {
      if (completion) completion(true);
      return;
    }
    std::shared_ptr<KVTOfflineTileDataCache> offline;
    {
      MutexLock lock(strong->offlineMutex_);
      offline = strong->offlineTileDataCache_;
    }
    strong->tileDataCache_->checkTileCoordsSet(
        std::move(missing), predicate,
        [offline, predicate, completion](bool passed, std::optional<KVTTileCoordsSet> left) {
          // Ends here on a rejection or when nothing is left over. The offline cache is needed
          // only if the tiles seen so far passed and some are still missing.
          if (!passed || !left || left->empty()) {
            if (completion) completion(passed);
            return;
          }
          offline->checkTileCoordsSet(
              std::move(*left), predicate,
              [completion](bool ok, std::optional<KVTTileCoordsSet> stillMissing) {
                // This is the last source, so a tile still missing here makes the answer false.
                if (completion) completion(ok && (!stillMissing || stillMissing->empty()));
              });
        });
  });
}

void KVTDASHTileService::setOfflineTileDataCacheOverride(
    std::shared_ptr<KVTOfflineTileDataCache> cache) {
  MutexLock lock(offlineMutex_);
  if (cache != nullptr) {
    // Only the first override saves the original. With original A, setting B and then C keeps A
    // saved, and passing null brings A back, not B. Null with no override in place changes
    // nothing.
    if (overriddenOfflineTileDataCache_ == nullptr) {
      overriddenOfflineTileDataCache_ = offlineTileDataCache_;
    }
    // The new cache gets its queue before it is published, so its replies arrive on the same queue
    // as those of the cache it replaces.
    cache->setCallbackQueue(completionQueue_);
    offlineTileDataCache_ = std::move(cache);
  } else if (overriddenOfflineTileDataCache_ != nullptr) {
    offlineTileDataCache_ = std::move(overriddenOfflineTileDataCache_);
    overriddenOfflineTileDataCache_ = nullptr;
  }
}

// Waits for the service's own blocks first and for the caches afterwards, since those blocks may
// start cache work. The limit applies to each stage separately, so 2 seconds can add up to about
// 6.
bool KVTDASHTileService::waitForWorkQueueWithTimeout(double seconds) {
  const auto deadline = platform::foundation::DeadlineAfter(
      std::chrono::duration_cast<platform::foundation::Duration>(
          std::chrono::duration<double>(seconds < 0 ? 0 : seconds)));
  // Requests held in the suspended startQueue_ count as unfinished work, so with any of them
  // waiting this returns false once the time is up.
  if (!dispatchGroup_->wait(deadline)) return false;
  std::shared_ptr<KVTOfflineTileDataCache> offline;
  {
    MutexLock lock(offlineMutex_);
    offline = offlineTileDataCache_;
  }
  // If the online cache runs out of time, the offline one isn't waited for.
  return tileDataCache_->waitForQueueWithTimeout(seconds) &&
         offline->waitForQueueWithTimeout(seconds);
}
