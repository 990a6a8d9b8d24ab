#pragma once

// KVTDASHTileService: the tile service of one tile type in a set of tile services. A request is
// answered from the memory cache, else from the on-disk tile cache and then the offline cache,
// and only then from the server; requests for coordinates already pending are chained onto the
// pending one and answered with it. Server requests join the open batch, which closes on a
// change of zoom (or, for multi-zoom-style types, of zoom table), at the batch size limit, or
// when its transport takes it; a batch travels on the DASH connection at once or, in
// direct-to-paint mode, to the paint service 10 ms after it opened. Replies are paired with the
// batch's requests, decoded, delivered, kept in memory (normal fetches only) and stored on disk.
//
// Statuses (KVTTileRequest.h): at most one of 2 and 3 per request, then exactly one final
// status. A cached tile whose update reason is not 0 is delivered with 2 and refreshed; one
// that expired (reason 9) is never shown, only used as the base of the refresh.
//
// Start-up: the request queue ("TileStart-<type name>", concurrent, utility) is created
// suspended and resumed once both data caches have started and the stored data version,
// epoch, locale, legal country and schema version were checked; in direct-to-paint mode also
// only once a paint template is known. Requests made before wait there in arrival order.
//
// Cache properties: "TileDataVersion", "PaintMajorEpoch", "OrbanoLocale",
// "OrbanoLegalCountry", "ServerSchemaVersion". A change of legal country empties the memory
// and the data cache, a change of locale the data cache; both then post
// kKVTTileServiceCachesWereInvalidated (KVTTileService.h).
//
// Threads: requests from any thread. The service lock guards the pending requests, the open
// batch, the data version and epoch, the start flags and the batch size; it is never held while
// a callback runs (a callback takes only its request's lock). Both data caches answer on the
// completion queue ("TileCompletion-<type name>", concurrent, utility), where replies are also
// handled; every block the service queues, and every delayed paint send, is counted in its
// dispatch group, which `waitForWorkQueueWithTimeout` waits for.

#include "corelib/base/thread_annotations.h"
#include "platform/foundation/mutex.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/object.h"
#include "platform_messages/zrc_object.h"
#include "tiles/KVTPaintTileServing.h"
#include "tiles/KVTTileBatchResponse.h"
#include "tiles/KVTTileDataCache.h"
#include "tiles/KVTTileServices.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class KVTCCachedTile;
class KVTCoreClientParameters;
class KVTDASHConnection;
class KVTPaintService;
class KVTStyleTableService;
class KVTTileMemCache;
class KVTx_LQVPaintRequest;
class KVTx_LQVPaintRequestTemplate;
class KVTx_RNVMapTileProto;
class KVTx_RNVMapTileResponseProto;
template <typename Element>
class ZRCScalarArray;
namespace platform::dispatch {
class Group;
class Queue;
}  // namespace platform::dispatch

// Why a cached tile is fetched again; 0: it is current.
enum KVTTileUpdateReason : int32_t {
  KVTTileUpdateReasonNone = 0,
  KVTTileUpdateReasonTileStoreTile = 1,
  KVTTileUpdateReasonMajorEpoch = 2,
  KVTTileUpdateReasonPerTileExpired = 4,
  KVTTileUpdateReasonStyleEpochStale = 5,
  KVTTileUpdateReasonExperiments = 6,
  KVTTileUpdateReasonDataVersion = 7,
  KVTTileUpdateReasonLegalCountry = 8,
  // Expired: never shown, only the base of a refresh.
  KVTTileUpdateReasonExpired = 9,
};

// Service flag: the type has no paint service, so its batches always travel on the DASH
// connection (beside the flags of KVTTileServiceSizing.h and KVTImageTile.h).
inline constexpr uint32_t kKVTTileServiceFlagNoPaintService = 0x20;

// Posted under tests, on the main queue, once a service's data caches have started.
inline constexpr char kKVTTileServiceCacheWasInitialized[] = "kKVTTileServiceCacheWasInitialized";

// The DASH request id of map tiles.
inline constexpr int32_t kKVTMapTilesDASHRequestID = 108;

// Makes the batch request of a new batch (the network provider's when none is given).
using KVTDASHBatchedTileRequestMaker = std::function<std::shared_ptr<KVTDASHBatchedTileRequest>(
    std::vector<KVTTileRequestPtr> tileRequests, std::shared_ptr<KVTTimingClock> timingClock,
    std::weak_ptr<KVTPaintTileServing> delegate)>;

class KVTDASHTileService : public platform::foundation::Object, public KVTPaintTileServing {
 protected:
  struct Private {};

 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  // What the service is made with. Missing data caches become two separate stub caches.
  // The set's arguments (`hasPaintService` is read only by initWithArguments) and what carries
  // the batches.
  struct Configuration : KVTTileServiceArguments {
    // None when the type has no paint service: its batches travel on the connection.
    std::shared_ptr<KVTPaintService> paintService;
    KVTDASHBatchedTileRequestMaker batchedTileRequestMaker;
  };

  // Null without a tile type, request builder or clock. The data caches' start-up is checked
  // right after, on the completion queue.
  static std::shared_ptr<KVTDASHTileService> initWithConfiguration(Configuration configuration);
  // What a set of tile services makes: the paint service, when the type has one, over the
  // connection's fetcher service.
  static std::shared_ptr<KVTPaintTileServing> initWithArguments(KVTTileServiceArguments arguments);
  // The configuration initWithArguments makes of a set's arguments.
  static Configuration configurationWithArguments(KVTTileServiceArguments arguments);
  KVTDASHTileService(Private, Configuration configuration);
  ~KVTDASHTileService() override;

  // Tile formats: 0 and 20 for vector types; 0, 2, 3 and 5 for image types.
  static ZRCRef<ZRCScalarArray<int32_t>> vectorTileFormats();
  static ZRCRef<ZRCScalarArray<int32_t>> imageTileFormats();
  // +1 per halving down to 128, -1 per doubling up to 128 (256 → 1, 512 → 2, 64 → -1).
  static int32_t zoomShiftForTileEdgeLength(uint32_t tileEdgeLength);
  // The batch size limit when the paint template sets none.
  static constexpr uint64_t kDefaultMaxRequestsPerBatch = 8;

  // ----- KVTTileService
  void requestTile(const KVTTileCoordsPtr& coords, KVTTileCallbackTarget target,
                   KVTTileCallback callback) override;
  void requestTile(const KVTTileCoordsPtr& coords, KVTTileCallbackTarget target,
                   KVTTileCallback callback,
                   std::optional<KVTTileRequestParams> extraRequestParams);
  void prefetchTile(const KVTTileCoordsPtr& coords, int32_t fetchType, KVTTileCallbackTarget target,
                    KVTTileCallback callback) override;
  void prefetchTile(const KVTTileCoordsPtr& coords, int32_t fetchType, KVTTileCallbackTarget target,
                    KVTTileCallback callback,
                    std::optional<KVTTileRequestParams> extraRequestParams);
  void requestCachedTile(const KVTTileCoordsPtr& coords, KVTTileCallbackTarget target,
                         KVTTileCallback callback) override;
  void removeTile(const KVTTileCoordsPtr& coords) override;
  void cancelCallback(const void* target) override;
  void reserveSetInDataCache(const KVTTileCoordsSet& coords, const void* client) override;
  void cancelDataCacheReservationForClient(const void* client) override;
  void deleteTileCaches() override;
  void toggleNetworkFetchingForTesting(bool) override {}
  void invalidateTileEpochsInCachesWithCompletionHandler(std::function<void()> handler) override;
  std::shared_ptr<KVTTimingClock> timingClock() const override { return timingClock_; }
  std::shared_ptr<KVTTileTypeExpirations> expirations() const override;
  int32_t dataVersion() const override;
  int32_t majorEpoch() const override;
  std::string name() const override;
  const KVTTileType* serverTileType() const override { return tileType_; }

  // ----- KVTPaintTileServing
  int32_t DASHRequestID() const override { return kKVTMapTilesDASHRequestID; }
  const ZRCClass* dashRequestResponseProtoClass() const override;
  std::shared_ptr<platform::dispatch::Queue> workQueue() const override { return completionQueue_; }
  bool allowsCellularAccess() const override { return allowsCellularAccess_.load(); }
  void setAllowsCellularAccess(bool allows) { allowsCellularAccess_.store(allows); }
  void stopAddingToRequest(const KVTDASHBatchedTileRequest* request) override;
  int32_t fetchTypeForTileRequests(const std::vector<KVTTileRequestPtr>& tileRequests) override;
  std::shared_ptr<KVTTileRequestBuilder> requestBuilder() const override { return requestBuilder_; }
  void handleServerResponse(ZRCRef<KVTx_ZRCMessage> response,
                            const std::optional<platform::foundation::Error>& error,
                            const std::vector<KVTTileRequestPtr>& tileRequests,
                            int64_t elapsedTime) override;
  bool hasRequestsInFlight() const override;

  // Pairs the reply's tiles with the batch's requests; false when the reply failed as a whole.
  bool processServerResponseProto(const KVTx_RNVMapTileResponseProto& response,
                                  KVTTileBatchResponse& batchResponse);
  // Whether coordinates may join a batch holding `tileRequests`.
  bool canIncludeTileCoords(const KVTTileCoords& coords,
                            const std::vector<KVTTileRequestPtr>& tileRequests) const;

  // ----- further operations
  void reserveSetInMemCache(const KVTTileCoordsSet& coords, const void* client);
  void cancelMemCacheReservationForClient(const void* client);
  void deleteTileMemCaches();
  void deleteOnlineTileCaches() override;
  // Every pending requester gets status 4 once, whatever arrives later.
  void failAllInFlightRequests();
  void checkTileCoordsSet(const KVTTileCoordsSet& coords,
                          KVTOfflineTileDataCache::Predicate predicate,
                          std::function<void(bool)> completion);
  void touchTileForTileCoords(const KVTTileCoordsPtr& coords);
  // Installs another offline cache; null puts back the one set aside.
  void setOfflineTileDataCacheOverride(std::shared_ptr<KVTOfflineTileDataCache> cache);
  // The service's queued work, then both data caches' queues, each within `seconds`.
  bool waitForWorkQueueWithTimeout(double seconds);
  std::optional<std::string> legalCountry() const override;
  bool isDarkLaunch() const override;
  bool requestQueueStarted() const;
  bool hasCacheInitFinished() const;
  uint64_t maxRequestsPerBatch() const;
  ZRCRef<KVTx_LQVPaintRequest> templatePaintRequest() const override;

  const std::shared_ptr<KVTCoreClientParameters>& clientParameters() const override {
    return clientParameters_;
  }
  const std::shared_ptr<KVTTileDataCache>& tileDataCache() const override {
    return tileDataCache_;
  }
  const std::shared_ptr<KVTStyleTableService>& styleTableService() const override {
    return styleTableService_;
  }
  const std::shared_ptr<KVTTileMemCache>& memCache() const { return memCache_; }
  uint32_t serviceFlags() const override { return serviceFlags_; }
  int32_t zoomShift() const override { return zoomShift_; }
  uint32_t tileEdgeLength() const override { return tileEdgeLength_; }
  int32_t textSize() const override { return textSize_; }
  float screenScale() const override { return screenScale_; }
  const ZRCRef<ZRCScalarArray<int32_t>>& tileFormats() const override { return tileFormats_; }

  // ----- hooks of subclasses
  // The paint request template of the type: the first paint parameters' template of its paint
  // tile type; none for types without one.
  virtual ZRCRef<KVTx_LQVPaintRequestTemplate> extractPaintRequestTemplate();
  virtual KVTModelTile tryDecodeCachedTileFromTileData(const std::string& data,
                                                       const std::optional<std::string>& versionID,
                                                       uint32_t decodeOptions,
                                                       const KVTTileCoordsPtr& coords,
                                                       int64_t validationTime);
  virtual bool shouldUpdatePaintRequestForClientParametersUpdated(
      const platform::foundation::Notification& notification);
  virtual void clientParametersUpdated(const platform::foundation::Notification&) {}
  virtual void completeTileDataCacheStartup() {}
  virtual KVTModelTile emptyTileForTileCoords(const KVTTileCoordsPtr& coords,
                                              int64_t validationTime, int32_t dataVersion);
  virtual KVTTileUpdateReason shouldRequestUpdate(const KVTModelTile& tile, int32_t fetchType);
  // True to answer the request itself (with `response` and `error`) instead of the server.
  virtual bool shouldInterceptRequest(const KVTTileRequestPtr&, ZRCRef<KVTx_ZRCMessage>*,
                                      std::optional<platform::foundation::Error>*) {
    return false;
  }

 protected:
  // What every maker does once the service exists: observe the client parameters and check the
  // data caches' start-up on the completion queue.
  static void startService(const std::shared_ptr<KVTDASHTileService>& service);
  // A service needs a tile type, a request builder and a clock.
  static bool isComplete(const Configuration& configuration);

  // The data version and epoch of the service; -1 ignored. The epoch's answer: changed.
  void updateDataVersion(int32_t dataVersion);
  bool updateMajorEpoch(int32_t majorEpoch);

 private:
  struct LoadedTile {
    KVTModelTile tile;
    ZRCRef<KVTCCachedTile> record;
  };

  std::shared_ptr<KVTDASHTileService> self();
  void enqueueRequest(const KVTTileCoordsPtr& coords, std::optional<KVTTileRequestParams> params,
                      int32_t fetchType, KVTTileCallbackTarget target, KVTTileCallback callback,
                      bool allowNetworkFetch);
  void internalRequestTile(const KVTTileCoordsPtr& coords,
                           std::optional<KVTTileRequestParams> params, int32_t fetchType,
                           KVTTileCallbackTarget target, KVTTileCallback callback,
                           bool allowNetworkFetch);
  KVTModelTile tileFromMemCache(const KVTTileCoordsPtr& coords);
  void loadTileFromTileCacheForRequest(const KVTTileRequestPtr& request,
                                       std::function<void(LoadedTile)> completion);
  void loadTileFromCache(const std::shared_ptr<KVTOfflineTileDataCache>& cache,
                         const KVTTileRequestPtr& request,
                         std::function<void(LoadedTile)> completion);
  void handleCachedTile(const KVTTileRequestPtr& request, LoadedTile loaded,
                        bool allowNetworkFetch);
  void goToNetwork(const KVTTileRequestPtr& request, const KVTModelTile& cachedTile,
                   const ZRCRef<KVTCCachedTile>& record, bool alreadyLookedUp);
  void queueServerRequest(const KVTTileRequestPtr& request);
  void updateMemCache(const KVTModelTile& tile, const KVTTileRequestPtr& onBehalfOf);
  void updateMemCache(const KVTModelTile& tile, const KVTTileCoordsPtr& coords);
  KVTTileRequestPtr lookupRequestForCoords(const KVTTileCoordsPtr& coords,
                                           const KVTTileRequestPtr& cacheOnlyRequest,
                                           bool shouldUnregister) EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  void completeRequestsForCoords(const KVTTileCoordsPtr& coords, int32_t status,
                                 const KVTModelTile& tile,
                                 const KVTTileRequestPtr& cacheOnlyRequest);
  void callCallbacks(const KVTTileRequestPtr& request, int32_t status, const KVTModelTile& tile);
  void countTileDelivered(const KVTTileRequestPtr& request, bool unchanged,
                          const std::optional<std::string>& cacheableData);
  void count(const char* counter, int64_t bucket, int64_t amount = 1);

  // Start-up and parameter changes.
  void startupTileDataCaches();
  void
  internalCompleteTileDataCacheStartupWithLocale(const std::string& locale,
                                                 const std::optional<std::string>& legalCountry);
  void updateTemplatePaintRequest();
  void startRequestQueue() EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  bool inDirectToPaintMode() const;
  void updateLocale(const std::string& locale);
  void updateLegalCountry(const std::optional<std::string>& legalCountry);
  void verifyDiskCacheServerSchemaVersion();
  void clientParametersNotification(const platform::foundation::Notification& notification);
  void postCachesInvalidated();

  const std::shared_ptr<KVTDASHConnection> connection_;
  const std::shared_ptr<KVTPaintService> paintService_;
  const KVTDASHBatchedTileRequestMaker batchedTileRequestMaker_;
  const std::shared_ptr<KVTTimingClock> timingClock_;
  const std::shared_ptr<KVTTileDataCache> tileDataCache_;
  mutable platform::foundation::Mutex offlineMutex_;
  std::shared_ptr<KVTOfflineTileDataCache> offlineTileDataCache_ GUARDED_BY(offlineMutex_);
  std::shared_ptr<KVTOfflineTileDataCache>
      overriddenOfflineTileDataCache_ GUARDED_BY(offlineMutex_);
  std::shared_ptr<KVTTileMemCache> memCache_;
  KVTModelTile memCacheNotFoundMarker_;
  const uint32_t serviceFlags_;
  int32_t zoomShift_ = 0;
  const std::shared_ptr<KVTStyleTableService> styleTableService_;
  const std::shared_ptr<KVTCoreClientParameters> clientParameters_;
  const std::shared_ptr<KVTTileRequestBuilder> requestBuilder_;
  const KVTTileType* const tileType_;
  const uint32_t tileEdgeLength_;
  const int32_t textSize_;
  const float screenScale_;
  const ZRCRef<ZRCScalarArray<int32_t>> tileFormats_;
  std::atomic<bool> allowsCellularAccess_{true};

  mutable platform::foundation::Mutex mutex_;
  bool hasCacheInitFinished_ GUARDED_BY(mutex_) = false;
  int32_t dataVersion_ GUARDED_BY(mutex_) = -1;
  int32_t majorEpoch_ GUARDED_BY(mutex_) = -1;
  KVTTileRequestMap requestsInFlight_ GUARDED_BY(mutex_);
  std::vector<KVTTileRequestPtr> cacheRequestsInFlight_ GUARDED_BY(mutex_);
  // The open batch (none when closed); its request list is the batch's own.
  std::shared_ptr<KVTDASHBatchedTileRequest> dashRequest_ GUARDED_BY(mutex_);
  bool initializationComplete_ GUARDED_BY(mutex_) = false;
  bool startQueueStarted_ GUARDED_BY(mutex_) = false;
  uint64_t maxRequestsPerBatch_ GUARDED_BY(mutex_) = kDefaultMaxRequestsPerBatch;
  ZRCRef<KVTx_LQVPaintRequest> templatePaintRequest_ GUARDED_BY(mutex_);
  bool isDarkLaunch_ GUARDED_BY(mutex_) = false;

  std::shared_ptr<platform::dispatch::Queue> startQueue_;
  std::shared_ptr<platform::dispatch::Queue> completionQueue_;
  const std::shared_ptr<platform::dispatch::Group> dispatchGroup_;
  platform::foundation::NotificationCenter::Token parametersToken_;
};
