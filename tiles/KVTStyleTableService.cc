/*
 * Finds, builds and caches style tables by map style, and tracks which paint epoch is active. A
 * table request resolves epoch resources, takes the style's URL from them, then tries memory,
 * disk, the resource loader and the network in that order. Requests for the same URL share one
 * fetch through the inflight lists, and completeKey removes and answers a whole list at once.
 * mutex_ guards the epochs, the pending URLs and those lists, and is released before handlers run
 * or notifications go out. Asynchronous steps hold the service weakly, so releasing it ends them.
 */
#include "tiles/KVTStyleTableService.h"

#include "model/style/KVTLazyMultiZoomStyleTable.h"
#include "model/style/KVTStyleTable.h"
#include "model/style/KVTStyleTransformTable.h"
#include "network/fetcher/KVTx_HBXSessionFetcher.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/data.h"
#include "platform/foundation/urlsession/url_request.h"
#include "platform/foundation/urlsession/url_session_configuration.h"
#include "platform/uikit/application.h"
#include "platform_messages/object_array.h"
#include "schemas/logging_flags/counters_dimensions.schema.platform.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"
#include "schemas/paint_protocol/paint_parameters.schema.platform.h"
#include "schemas/stored_tiles/vuvizar_dimensions.schema.platform.h"
#include "sdk/ServiceRegistry/Source/KVTMapSessionID.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/apiparams/KVTAPIClientParameters.h"
#include "sdk/errors/error_reporting.h"
#include "sdk/interfaces/network.h"
#include "sdk/logging/analytics_logging.h"
#include "sdk/logging/analytics_timer.h"
#include "sdk/parameters/KVTCoreClientParameters.h"
#include "sdk/resources/KVTLRUCache.h"
#include "tiles/KVTEpochResourcesModifier.h"
#include "tiles/KVTObjectDataCache.h"
#include "tiles/KVTSTSUI3Logger.h"
#include "tiles/KVTStyleTableDiskCache.h"
#include "tiles/KVTStyleTableServiceRequests.h"
#include "tiles/KVTTile.h"
#include "tiles/KVTTileType.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <utility>

namespace kvt_style_table_service {

constexpr int32_t kPaintParametersGroupType = 37;
constexpr int32_t kStyleTableTries = 3;
constexpr double kStyleTableRequestTimeoutSeconds = 90;
// Analytics counters: disk writes of resources, the three disk look-ups, and the refetches of
// server parameters for a missing epoch.
constexpr int64_t kDiskCacheWriteResourceTimeCounter = 855;
constexpr int64_t kStyleTableFetchTimeCounter = 4002;
constexpr int64_t kCommonStyleDataFetchTimeCounter = 662;
constexpr int64_t kEpochResourcesFetchTimeCounter = 915;
constexpr int64_t kPaintParametersRequestsCounter = 1908;

// A style table or common style data request: the answer is bounded, decoded, by the build's
// KVT_STYLE_TABLE_MAX_BYTES.
platform::foundation::URLRequest StyleRequest(const std::string& url) {
  auto request = platform::foundation::URLRequest::withURLString(url);
  request.setMaximumBodyBytes(KVT_STYLE_TABLE_MAX_BYTES);
  return request;
}

// The completion of a disk write, logging the write's time.
KVTStyleTableDiskCache::SuccessCompletion TimedWrite() {
  // The clock starts when this function is called, so the logged time includes any wait inside the
  // disk cache. The returned closure shares ownership of the timer, and it ignores the success
  // flag, so failed writes are timed as well.
  auto timer = KVTAnalyticsTimer::initWithCounter(kDiskCacheWriteResourceTimeCounter, 1);
  timer->start();
  return [timer](bool) { timer->stopAndLogTime(); };
}

// Returns a shared pointer because the timer is captured by a std::function completion, which has
// to be copyable, and must live until the look-up answers.
std::shared_ptr<KVTAnalyticsTimer> StartFetchTimer(int64_t counter) {
  auto timer = KVTAnalyticsTimer::initWithCounter(counter, 1);
  timer->start();
  return timer;
}

// Logs a disk look-up with whether it found something; the source is always the online disk.
void LogFetch(KVTAnalyticsTimer& timer, bool found) {
  auto dimensions = KVTx_RnvRavelogCountersDimensions::create();
  SMCVuvIzarDimensions* vuvizar = dimensions->vuvizarDimensions();
  vuvizar->setFetchStatus(static_cast<SMCVuvIzarDimensions_FetchStatus>(found ? 1 : 2));
  vuvizar->setFetchSource(static_cast<SMCVuvIzarDimensions_FetchSource>(2));
  timer.stopAndLogTimeWithDimensions(dimensions.get());
}

// The LRU holds objects; a finished table rides in one.
class CachedTable final : public platform::foundation::Object {
 public:
  // The cache stores plain Objects, so readers get the table back with a dynamic_pointer_cast to
  // this type and treat a failed cast as a miss.
  explicit CachedTable(std::shared_ptr<KVTStyleTable> table) : table(std::move(table)) {}
  const std::shared_ptr<KVTStyleTable> table;
};

void Log(const std::string& message) {
  // The message goes in as an argument and not as the format, so a percent sign inside a URL is
  // not read as a conversion. The function and line reported are those of this helper, so the
  // message itself has to tell which step failed.
  KVTReportErrorInternal(false, __func__, __FILE__, __LINE__, "styleTable", "%@", message);
}

}  // namespace kvt_style_table_service

constinit const platform::foundation::ObjectClass KVTStyleTableService::kClass{
    "KVTStyleTableService", &platform::foundation::Object::kClass};

// What one table build gathers from its two fetches before the table is made.
struct KVTStyleTableService::Fetch {
  // The two fetches can finish on different threads, so each writes its results under this mutex
  // and the build reads them under it too.
  platform::foundation::Mutex mutex;
  // Number of fetches still running, set to 1 or 2 before either starts. It is atomic so that
  // exactly one finisher sees the count reach zero and starts the build.
  std::atomic<int> remaining{0};
  std::shared_ptr<const KVTLazyMultiZoomStyleTable> lazy GUARDED_BY(mutex);
  std::shared_ptr<const KVTStyleTransformTable> transformTable GUARDED_BY(mutex);
  ZRCRef<KVTx_LQVCAnnotationAttributeData> attributeData GUARDED_BY(mutex);
  // The raw bytes are kept beside the parsed transforms and attributes because the table takes all
  // three.
  std::optional<std::string> commonStyleData GUARDED_BY(mutex);
};

// Observers and the disk read are set up here and not in the constructor, because they need a weak
// pointer to the service and none exists until make_shared has returned.
std::shared_ptr<KVTStyleTableService> KVTStyleTableService::initWithFetcherService(
    std::shared_ptr<KVTSessionFetcherService> fetcherService,
    std::shared_ptr<KVTCoreClientParameters> clientParameters,
    std::shared_ptr<KVTStyleTableDiskCache> styleTableDiskCache,
    std::vector<int32_t> preloadMapStyles, int64_t mapStyleCacheSize,
    std::shared_ptr<KVTEpochResourcesModifier> epochResourcesModifier,
    std::shared_ptr<platform::foundation::Object> userEvent3Logger) {
  auto service = std::make_shared<KVTStyleTableService>(
      Private{}, std::move(fetcherService), std::move(clientParameters),
      std::move(styleTableDiskCache), std::move(preloadMapStyles), mapStyleCacheSize,
      std::move(epochResourcesModifier));
  if (userEvent3Logger != nullptr) {
    service->logger_ = KVTSTSUI3Logger::initWithOwner(service, std::move(userEvent3Logger));
  }
  // The callbacks below hold only this weak pointer. A strong one stored in observers_ would make
  // the service own itself, and its destructor would never run.
  const std::weak_ptr<KVTStyleTableService> weak = service;
  auto center = platform::foundation::NotificationCenter::defaultCenter();
  service->observers_.push_back(center->addObserver(
      kKVTClientParametersUpdated, service->clientParameters_.get(),
      [weak](const platform::foundation::Notification& notification) {
        if (auto self = weak.lock()) self->clientParametersNotification(notification);
      }));
  service->observers_.push_back(
      center->addObserver(kKVTObjectDataCacheDeleteCachesNotification, nullptr,
                          [weak](const platform::foundation::Notification& notification) {
                            if (auto self = weak.lock()) self->cachesWillClear(notification);
                          }));
  service->observers_.push_back(
      center->addObserver(platform::uikit::kApplicationDidReceiveMemoryWarningNotification, nullptr,
                          [weak](const platform::foundation::Notification& notification) {
                            if (auto self = weak.lock())
                              self->didReceiveMemoryWarning(notification);
                          }));
  // Style resources are loaded after the stored epoch has been read, whether or not one was found.
  // Without a disk cache nothing is loaded here, and the first load comes from a client parameters
  // notification or from beginMapStylePreload.
  if (service->styleTableDiskCache_ != nullptr) {
    service->styleTableDiskCache_->loadActiveEpochWithCompletionHandler(
        [weak](std::optional<int32_t> epoch) {
          auto self = weak.lock();
          if (self == nullptr) return;
          {
            platform::foundation::MutexLock lock(self->mutex_);
            // The read is asynchronous, so a load may have activated an epoch in the meantime. The
            // stored number is older than that one and is taken only while activeEpoch_ is still
            // 0.
            if (epoch.has_value() && self->activeEpoch_ == 0) self->activeEpoch_ = *epoch;
          }
          self->workQueue_->async([weak] {
            if (auto self = weak.lock()) self->loadStyleResourcesInternal();
          });
        });
  }
  return service;
}

// The cache size is raised to at least 1 before the cast to unsigned: 0 and -5 both give one
// entry, where a plain cast would turn -5 into a huge limit.
KVTStyleTableService::KVTStyleTableService(
    Private, std::shared_ptr<KVTSessionFetcherService> fetcherService,
    std::shared_ptr<KVTCoreClientParameters> clientParameters,
    std::shared_ptr<KVTStyleTableDiskCache> styleTableDiskCache,
    std::vector<int32_t> preloadMapStyles, int64_t mapStyleCacheSize,
    std::shared_ptr<KVTEpochResourcesModifier> epochResourcesModifier)
    : fetcherService_(std::move(fetcherService)), clientParameters_(std::move(clientParameters)),
      preloadMapStyles_(std::move(preloadMapStyles)),
      epochResourcesModifier_(std::move(epochResourcesModifier)),
      styleTableDiskCache_(std::move(styleTableDiskCache)),
      workQueue_(platform::dispatch::Queue::createConcurrent(
          "com.orbano.Maps.StyleTableQueue", platform::foundation::QualityOfService::kUtility)),
      styleTableMemCache_(
          KVTLRUCache<std::string, std::shared_ptr<platform::foundation::Object>>::
              initWithMaxEntries(static_cast<uint64_t>(std::max<int64_t>(mapStyleCacheSize, 1)),
                                 "KVTStyleTableServiceLRU")) {}

KVTStyleTableService::~KVTStyleTableService() {
  auto center = platform::foundation::NotificationCenter::defaultCenter();
  // Removes the registrations made in initWithFetcherService, so the notification center does not
  // keep callbacks for a service that is gone.
  for (const auto& token : observers_) center->removeObserver(token);
}

// Needs the service to be owned by a shared_ptr, which the factory ensures. It must not be called
// from the constructor or destructor, where shared_from_this has no owner to share.
std::shared_ptr<KVTStyleTableService> KVTStyleTableService::strongSelf() {
  return std::static_pointer_cast<KVTStyleTableService>(shared_from_this());
}

// ----- Epochs

int32_t KVTStyleTableService::activeEpoch() const {
  platform::foundation::MutexLock lock(mutex_);
  return activeEpoch_;
}

// The caller must hold mutex_, since activeEpoch_ is written here without locking. The number is
// also stored for the next launch. clearCachesWithCompletionHandler writes 0 to the field
// directly, so that reset does not go through this store.
void KVTStyleTableService::setActiveEpoch(int32_t epoch) {
  activeEpoch_ = epoch;
  if (styleTableDiskCache_ != nullptr) styleTableDiskCache_->storeActiveEpoch(epoch, nullptr);
}

// Answers 0, meaning no settled epoch, while a different epoch is loading. With active 7 and
// loading 8 the answer is 0; once 8 is activated it is 8. It takes mutex_ itself, so it must not
// be called with the lock held.
int32_t KVTStyleTableService::stableActiveEpoch() const {
  platform::foundation::MutexLock lock(mutex_);
  if (loadingEpoch_ != 0 && loadingEpoch_ != activeEpoch_) return 0;
  return activeEpoch_;
}

// With no settled epoch nothing counts as stale, so tiles are not thrown out during a switch. When
// 8 is settled, a tile of epoch 7 is stale and one of epoch 8 is not.
bool KVTStyleTableService::isTileEpochStaleInternal(int32_t epoch) const {
  const int32_t stable = stableActiveEpoch();
  return stable != 0 && stable != epoch;
}

// Tiles that are not styled tiles, or that do not use the global styles, do not depend on the
// epoch and are never reported as stale.
bool KVTStyleTableService::isTileEpochStale(const KVTTile& tile) const {
  const auto* styled = dynamic_cast<const KVTStyledTile*>(&tile);
  return styled != nullptr && styled->usesGlobalStyles() &&
         isTileEpochStaleInternal(tile.majorEpoch());
}

bool KVTStyleTableService::isTileEpochStale(int32_t epoch, const KVTTileType& tileType) const {
  return tileType.useGlobalStyles() && isTileEpochStaleInternal(epoch);
}

// True only when a modifier exists and is not ready. Without a modifier, resources can be used as
// they arrive.
bool KVTStyleTableService::modifierNeedsLoad() const {
  return epochResourcesModifier_ != nullptr && !epochResourcesModifier_->isReady();
}

// Returns null when there are no parameters, when they carry no epoch resources, or while the
// modifier is not ready. Callers therefore cannot pick up unmodified resources by mistake and
// treat null as "not yet".
ZRCRef<KVTx_LQVEpochResources> KVTStyleTableService::epochResourcesFromPaintParameters(
    const KVTx_LQVPaintParameterResponse* paintParameters) const {
  if (paintParameters == nullptr || !paintParameters->hasEpochResources()) return nullptr;
  KVTx_LQVEpochResources* resources = paintParameters->epochResources();
  if (epochResourcesModifier_ == nullptr) {
    // The resources are a part of the response message, so the result is retained to stay usable
    // after the caller lets go of the response.
    return ZRCRef<KVTx_LQVEpochResources>::retain(resources);
  }
  if (!epochResourcesModifier_->isReady()) return nullptr;
  // The parameters' own message is shared: the modifier rewrites a copy.
  ZRCRef<KVTx_ZRCMessage> copy = resources->copy();
  auto modified = ZRCRef<KVTx_LQVEpochResources>::retain(
      dynamic_cast<KVTx_LQVEpochResources*>(copy.get()));
  if (modified != nullptr) epochResourcesModifier_->modifyEpochResources(*modified);
  return modified;
}

// Derived anew from the client parameters on each call, so two calls can return different epochs
// when the parameters change between them. Code that needs one consistent epoch should keep the
// returned reference.
ZRCRef<KVTx_LQVEpochResources> KVTStyleTableService::currentEpochResources() const {
  if (clientParameters_ == nullptr) return nullptr;
  return epochResourcesFromPaintParameters(clientParameters_->paintParameters().get());
}

// Makes the epoch of the current parameters the loading one, preloads its tables and common style
// data, and answers requests waiting for epoch resources. When resources are not available yet it
// returns before touching any state, so those requests stay queued for a later call.
void KVTStyleTableService::loadStyleResourcesInternal() {
  ZRCRef<KVTx_LQVEpochResources> resources = currentEpochResources();
  if (resources == nullptr || modifierNeedsLoad()) return;
  const int32_t epoch = resources->currentPaintEpoch();
  if (styleTableDiskCache_ != nullptr) {
    // What is written is the form after the modifier has run. loadEpochResource reads it back
    // without applying the modifier again, which is why clientParametersNotification deletes this
    // entry when the modifier changes.
    auto bytes = resources->data();
    styleTableDiskCache_->insertEpochResourcesData(std::string(bytes->view()), epoch,
                                                   kvt_style_table_service::TimedWrite());
  }
  // A set, because several map styles can share one URL: two preload styles mapped to the same
  // table give one entry and one fetch.
  std::set<std::string> pending;
  bool activated = false;
  {
    platform::foundation::MutexLock lock(mutex_);
    // The loading epoch and its pending URLs are replaced under one lock, so a table arriving from
    // another thread is not counted against the wrong epoch.
    loadingEpoch_ = epoch;
    // Until beginMapStylePreload has been called no URL is collected, so pending stays empty and
    // the epoch becomes active at once.
    if (emitStyleTablePreload_) {
      const ZRCObjectArray* mappings = resources->styleTableMappingArray();
      for (uint64_t i = 0; mappings != nullptr && i < mappings->count(); ++i) {
        const auto* mapping = mappings->objectAtIndexAs<KVTx_LQVStyleTableMapping>(i);
        const int32_t style = static_cast<int32_t>(mapping->mapStyle());
        // Only styles listed in preloadMapStyles_ hold back the epoch. The tables of other styles
        // are fetched when somebody asks for them.
        if (!mapping->URL().empty() &&
            std::find(preloadMapStyles_.begin(), preloadMapStyles_.end(), style) !=
                preloadMapStyles_.end()) {
          pending.emplace(mapping->URL());
        }
      }
    }
    // Stored before any fetch starts, since even a quick disk answer must find its URL here. The
    // local copy drives the loop below, because the member shrinks as tables arrive.
    styleTableURLsPending_ = pending;
    if (pending.empty()) {
      setActiveEpoch(epoch);
      activated = true;
    }
  }
  // Overlays made before any epoch was active (also before the stored one was read back) hold
  // their network fetches until they hear of one; with nothing to preload no table arrival
  // would ever tell them.
  if (activated) postActiveEpochUpdate();
  const int32_t format = static_cast<int32_t>(resources->styleTableFormat());
  // Runs outside the lock because fetchStyleTableData takes mutex_ itself. The handler only logs:
  // the progress of the epoch is recorded in the data form of completeKey. A URL whose fetch fails
  // stays pending until a later fetch of it brings bytes.
  for (const std::string& url : pending) {
    fetchStyleTableData(url, format, [epoch, url](std::optional<std::string> data, int32_t) {
      if (!data.has_value() || data->empty()) {
        kvt_style_table_service::Log("A StyleTable fetch/validation failed for epoch " +
                                     std::to_string(epoch) + ", " + url);
      }
    });
  }
  // Fetched ahead so that the bytes are on disk when a table is built. It is not among the pending
  // URLs, so a failure here does not delay the epoch.
  if (resources->hasCommonStyleDataURL() && !resources->commonStyleDataURL().empty()) {
    const std::string url(resources->commonStyleDataURL());
    fetchCommonStyleDataWithHandler(
        url, [epoch, url](std::optional<std::string>,
                          std::optional<platform::foundation::Error> error) {
          if (error.has_value()) {
            kvt_style_table_service::Log("Common style data fetch/validation failed for epoch " +
                                         std::to_string(epoch) + ", " + url);
          }
        });
  }
  // The waiting requests are taken out under the lock and answered after it, so a handler may call
  // back into the service, and requests added meanwhile go into a fresh list.
  std::vector<std::shared_ptr<KVTSTSEpochResourcesRequest>> waiting;
  {
    platform::foundation::MutexLock lock(mutex_);
    waiting.swap(inflightEpochResourceRequests_);
  }
  if (waiting.empty()) return;
  // Waiters get the resources current at this moment, whatever epoch they asked for.
  // loadStyleTableForMapStyle compares the epoch itself and drops a mismatch.
  ZRCRef<KVTx_LQVEpochResources> current = currentEpochResources();
  for (const auto& request : waiting) request->complete(current);
}

// The caller must hold mutex_. The result tells whether observers should be notified: a table
// outside the pending set still gives true while some epoch is loading, since an overlay may be
// waiting for it.
bool KVTStyleTableService::updatePendingStyleTableURLsForLoadedURL(const std::string& url) {
  if (!styleTableURLsPending_.has_value() || styleTableURLsPending_->erase(url) == 0) {
    return loadingEpoch_ != 0;
  }
  const bool noneLeft = styleTableURLsPending_->empty();
  // With an active epoch the switch waits for the last table; without one the first table is
  // enough. Pending {a, b}, active 7, loading 8: a returns false and b activates 8. With active 0,
  // a activates 8 at once, and b activates it again and clears the set.
  if (!noneLeft && activeEpoch_ != 0) return false;
  setActiveEpoch(loadingEpoch_);
  if (noneLeft) styleTableURLsPending_.reset();
  return true;
}

// The decision is made under the lock and the notification sent after it, because observers may
// ask for activeEpoch(), which takes the same mutex.
void KVTStyleTableService::loadedDataForURLString(const std::string& url) {
  bool post;
  {
    platform::foundation::MutexLock lock(mutex_);
    post = updatePendingStyleTableURLsForLoadedURL(url);
  }
  if (post) postActiveEpochUpdate();
}

// Must be called without mutex_ held. The notification carries no epoch, only the service, so
// observers read the number from it.
void KVTStyleTableService::postActiveEpochUpdate() {
  platform::foundation::NotificationCenter::defaultCenter()->postNotification(
      kKVTStyleTableServiceActiveEpochUpdate, strongSelf());
}

// ----- Tables

void KVTStyleTableService::loadStyleTableForMapStyle(
    int32_t mapStyle, int32_t epoch, std::shared_ptr<platform::dispatch::Queue> callbackQueue,
    TableHandler handler) {
  // Fast path: epoch 0 means any epoch and matches whatever is current. Another epoch, or no
  // current resources, goes through loadEpochResource.
  ZRCRef<KVTx_LQVEpochResources> current = currentEpochResources();
  if (current != nullptr && (epoch == 0 || epoch == current->currentPaintEpoch())) {
    fetchStyleTableWithEpochResources(std::move(current), mapStyle, std::move(callbackQueue),
                                      std::move(handler));
    return;
  }
  const std::weak_ptr<KVTStyleTableService> weak = strongSelf();
  loadEpochResource(epoch, [weak, epoch, mapStyle, callbackQueue = std::move(callbackQueue),
                            handler = std::move(handler)](
                               ZRCRef<KVTx_LQVEpochResources> resources) mutable {
    auto self = weak.lock();
    if (self == nullptr) return;
    // Resources can arrive for an epoch other than the one requested, because waiters are answered
    // with the current ones. If 7 was asked for and 8 came, they are dropped and the handler gets
    // no table, not one with the wrong style.
    if (resources != nullptr && epoch != 0 && resources->currentPaintEpoch() != epoch) {
      resources = nullptr;
    }
    self->fetchStyleTableWithEpochResources(std::move(resources), mapStyle,
                                            std::move(callbackQueue), std::move(handler));
  });
}

// Accepts null resources, which end in a null table. The handler is wrapped in a request on every
// path, so a failure is delivered through the same callback queue mechanism as a finished table.
void KVTStyleTableService::fetchStyleTableWithEpochResources(
    ZRCRef<KVTx_LQVEpochResources> resources, int32_t mapStyle,
    std::shared_ptr<platform::dispatch::Queue> callbackQueue, TableHandler handler) {
  std::optional<std::string> url;
  if (resources != nullptr) url = KVTGetStyleURL(mapStyle, resources->styleTableMappingArray());
  if (!url.has_value() || url->empty()) {
    // Only missing resources are logged as such. Resources that merely have no URL for this style
    // also give a null table, but without this event.
    if (resources == nullptr) logAutomatedVEType(KVTSTSUI3Logger::kNoEpochResources);
    KVTSTSTableRequest::initWithQueue(std::move(callbackQueue), std::move(handler))
        ->complete(nullptr);
    return;
  }
  // Stays false on a cache hit and when another request for this URL is already running. Only the
  // request that opened the list goes on to fetch.
  bool startFetch = false;
  if (checkStyleTableMemoryCacheForKey(*url, std::move(callbackQueue), std::move(handler),
                                       &startFetch) ||
      !startFetch) {
    return;
  }
  std::optional<std::string> commonURL;
  if (resources->hasCommonStyleDataURL() && !resources->commonStyleDataURL().empty()) {
    commonURL = std::string(resources->commonStyleDataURL());
  }
  ZRCRef<KVTx_LQVLabelRankParameters> labelRanks;
  if (resources->hasLabelRankParameters()) {
    labelRanks = ZRCRef<KVTx_LQVLabelRankParameters>::retain(resources->labelRankParameters());
  }
  const int32_t format = static_cast<int32_t>(resources->styleTableFormat());
  auto fetch = std::make_shared<Fetch>();
  // Must be set before the first fetch begins, as a fetch may answer at once. If it counted only
  // one of two, the table would be built before the common style data arrived.
  fetch->remaining = commonURL.has_value() ? 2 : 1;
  const std::weak_ptr<KVTStyleTableService> weak = strongSelf();
  // Each fetch calls this exactly once, on success and on failure; a missed call would leave the
  // waiting requests unanswered. fetch_sub returns the old value, so with two fetches the first
  // caller sees 2 and leaves, and the second sees 1 and builds.
  auto finishOne = [weak, fetch, url = *url, mapStyle, labelRanks] {
    if (fetch->remaining.fetch_sub(1) != 1) return;
    auto self = weak.lock();
    if (self == nullptr) return;
    // Building is moved to the work queue so that it does not occupy the thread on which the last
    // fetch answered.
    self->workQueue_->async([weak, fetch, url, mapStyle, labelRanks] {
      auto self = weak.lock();
      if (self == nullptr) return;
      std::shared_ptr<KVTStyleTable> table;
      platform::foundation::MutexLock lock(fetch->mutex);
      // Table bytes are required, whereas the common style data is optional: if that failed, its
      // fields are empty and the table is still built. Without a lazy table the null result is
      // passed on to every waiting request.
      if (fetch->lazy != nullptr) {
        table = KVTStyleTable::initWithLazyStyleTable(fetch->lazy, mapStyle, labelRanks.get(),
                                                      fetch->transformTable,
                                                      fetch->attributeData.get(),
                                                      fetch->commonStyleData);
      }
      self->completeKey(url, std::move(table));
    });
  };
  // The bytes are parsed before the fetch mutex is taken, so the lock covers only the assignment.
  // finishOne comes after the result is stored, because the build may start as soon as it runs.
  fetchStyleTableData(*url, format,
                      [weak, fetch, url = *url, finishOne](std::optional<std::string> data,
                                                          int32_t format) {
                        if (auto self = weak.lock()) {
                          auto lazy = self->handleFetchedStyleTable(url, std::move(data), format);
                          platform::foundation::MutexLock lock(fetch->mutex);
                          fetch->lazy = std::move(lazy);
                        }
                        finishOne();
                      });
  if (commonURL.has_value()) {
    fetchCommonStyleDataWithHandler(
        *commonURL, [weak, fetch, url = *commonURL, finishOne](
                        std::optional<std::string> data,
                        std::optional<platform::foundation::Error> error) {
          if (auto self = weak.lock()) {
            std::shared_ptr<const KVTStyleTransformTable> transforms;
            ZRCRef<KVTx_LQVCAnnotationAttributeData> attributes;
            // Parsing reads the bytes by reference and has to come before they are moved into the
            // fetch.
            self->handleFetchedCommonStyleData(url, data, error, &transforms, &attributes);
            platform::foundation::MutexLock lock(fetch->mutex);
            fetch->commonStyleData = std::move(data);
            fetch->transformTable = std::move(transforms);
            fetch->attributeData = std::move(attributes);
          }
          finishOne();
        });
  }
}

// Turns bytes into a lazy table, or returns null. When the earlier steps brought nothing, the
// resource loader gets one more chance. A parse failure removes the disk entry, so the next fetch
// of this URL goes past the disk.
std::shared_ptr<const KVTLazyMultiZoomStyleTable>
KVTStyleTableService::handleFetchedStyleTable(const std::string& url,
                                              std::optional<std::string> data, int32_t format) {
  if (!data.has_value() || data->empty()) data = checkResourceLoaderForStyleTableData(url);
  if (!data.has_value() || data->empty()) return nullptr;
  std::optional<platform::foundation::Error> error;
  auto lazy = KVTLazyMultiZoomStyleTable::tableFromData(*data, format, &error);
  if (lazy == nullptr && styleTableDiskCache_ != nullptr) {
    // Bytes that do not make a table would fail every later launch too.
    styleTableDiskCache_->deleteStyleTableForURL(url, nullptr);
  }
  return lazy;
}

// Fills the two outputs only as far as the bytes allow. On an error, missing bytes or a failed
// parse both keep the null the caller gave them, and the table is built without them.
void KVTStyleTableService::handleFetchedCommonStyleData(
    const std::string& url, const std::optional<std::string>& data,
    const std::optional<platform::foundation::Error>& error,
    std::shared_ptr<const KVTStyleTransformTable>* transformTable,
    ZRCRef<KVTx_LQVCAnnotationAttributeData>* attributeData) {
  if (error.has_value() || !data.has_value()) return;
  std::optional<platform::foundation::Error> parseError;
  auto common = KVTx_LQVCCommonStyleData::parseFromData(*data, &parseError);
  // Unparseable bytes are removed from disk, since otherwise the disk look-up would keep finding
  // them and the network would not be asked again.
  if (common == nullptr) {
    if (styleTableDiskCache_ != nullptr) {
      styleTableDiskCache_->deleteCommonStyleDataForURL(url, nullptr);
    }
    return;
  }
  std::vector<const KVTx_LQVCStyleTransforms_Transform*> transforms;
  const ZRCObjectArray* array = common->transformArray();
  for (uint64_t i = 0; array != nullptr && i < array->count(); ++i) {
    // An element of another type gives null and is skipped, so one odd entry does not cost the
    // remaining transforms.
    if (const auto* t = array->objectAtIndexAs<KVTx_LQVCStyleTransforms_Transform>(i)) {
      transforms.push_back(t);
    }
  }
  *transformTable = KVTStyleTransformTable::initWithTransforms(transforms);
  if (common->hasAttributeData()) {
    *attributeData = ZRCRef<KVTx_LQVCAnnotationAttributeData>::retain(common->attributeData());
  }
}

// Answers from memory and returns true, or queues the request and returns false. On a hit
// startFetch is left untouched, so the caller has to initialize it to false.
bool KVTStyleTableService::checkStyleTableMemoryCacheForKey(
    const std::string& key, std::shared_ptr<platform::dispatch::Queue> callbackQueue,
    TableHandler handler, bool* startFetch) {
  auto request = KVTSTSTableRequest::initWithQueue(std::move(callbackQueue), std::move(handler));
  std::shared_ptr<KVTStyleTable> table;
  {
    // Look-up and queueing happen under one lock, and completeKey stores the table and takes the
    // list under the same one. A request therefore sees the finished table or is on the list when
    // it is answered, and cannot fall between the two.
    platform::foundation::MutexLock lock(mutex_);
    if (auto cached = std::dynamic_pointer_cast<kvt_style_table_service::CachedTable>(
            styleTableMemCache_->objectForKey(key))) {
      table = cached->table;
    } else {
      auto& list = inflightTableRequests_[key];
      list.push_back(std::move(request));
      // A list that was there already has a fetch running that answers this request too.
      *startFetch = list.size() == 1;
      return false;
    }
  }
  // Runs after the lock is released, as do the other completions in this class, because the
  // handler is the caller's code.
  request->complete(std::move(table));
  return true;
}

// Ends a table build. A null table is not cached but still clears the list, so the next request
// for this URL starts a new fetch and does not wait on one that has ended.
void KVTStyleTableService::completeKey(const std::string& url,
                                       std::shared_ptr<KVTStyleTable> table) {
  std::vector<std::shared_ptr<KVTSTSTableRequest>> requests;
  {
    platform::foundation::MutexLock lock(mutex_);
    if (table != nullptr) {
      styleTableMemCache_->setObject(std::make_shared<kvt_style_table_service::CachedTable>(table),
                                     url);
    }
    // The list may be missing, because clearing the caches takes it away and answers its requests
    // while the fetch goes on. A late table then goes only into the memory cache.
    if (auto found = inflightTableRequests_.find(url); found != inflightTableRequests_.end()) {
      requests = std::move(found->second);
      inflightTableRequests_.erase(found);
    }
  }
  for (const auto& request : requests) request->complete(table);
}

// ----- Table bytes

void KVTStyleTableService::fetchStyleTableData(const std::string& url, int32_t format,
                                               DataHandler handler) {
  {
    platform::foundation::MutexLock lock(mutex_);
    auto& list = inflightDataRequests_[url];
    list.push_back(KVTSTSDataRequest::initWithFormat(format, std::move(handler)));
    // The first request for a URL runs the fetch; later ones just wait in its list. Each keeps its
    // own format, which is handed back with the shared bytes.
    if (list.size() > 1) return;
  }
  if (styleTableDiskCache_ == nullptr) {
    requestStyleTable(url, kvt_style_table_service::kStyleTableTries);
    return;
  }
  const std::weak_ptr<KVTStyleTableService> weak = strongSelf();
  auto timer = kvt_style_table_service::StartFetchTimer(
      kvt_style_table_service::kStyleTableFetchTimeCounter);
  styleTableDiskCache_->styleTableForURL(
      url, [weak, url, timer](std::optional<std::string> data,
                              std::optional<platform::foundation::Error>) {
        // Logged before the service is looked up, so the time is recorded even if the service was
        // released during the read. Empty bytes count as not found, as they do in the branch
        // below.
        kvt_style_table_service::LogFetch(*timer, data.has_value() && !data->empty());
        auto self = weak.lock();
        if (self == nullptr) return;
        // Bytes from disk are passed on without being written back. Those from the loader or the
        // server are stored first, so that the next launch finds them on disk.
        if (data.has_value() && !data->empty()) {
          self->completeKey(url, std::move(data));
          return;
        }
        self->logAutomatedVEType(KVTSTSUI3Logger::kStyleTableNotInDiskCache);
        if (auto loaded = self->checkResourceLoaderForStyleTableData(url)) {
          self->storeTableURLString(url, *loaded);
          self->completeKey(url, std::move(loaded));
        } else {
          self->requestStyleTable(url, kvt_style_table_service::kStyleTableTries);
        }
      });
}

// Also serves common style data, as both are looked up by URL. Empty bytes are turned into no
// value, so a caller needs to test only for presence.
std::optional<std::string>
KVTStyleTableService::checkResourceLoaderForStyleTableData(const std::string& url) {
  std::shared_ptr<KVTStyleTableServiceResourceLoader> loader;
  {
    platform::foundation::MutexLock lock(mutex_);
    loader = resourceLoader_;
  }
  // The loader pointer was copied under the lock and is used outside it. setResourceLoader may
  // replace the loader meanwhile, and the copy keeps the old one alive until its call returns.
  if (loader == nullptr) return std::nullopt;
  auto data = loader->styleTableForURLString(url);
  if (data.has_value() && data->empty()) return std::nullopt;
  return data;
}

ZRCRef<KVTx_LQVEpochResources> KVTStyleTableService::checkResourceLoaderForEpochResource(
    int32_t epoch) {
  std::shared_ptr<KVTStyleTableServiceResourceLoader> loader;
  {
    platform::foundation::MutexLock lock(mutex_);
    loader = resourceLoader_;
  }
  if (loader == nullptr) return nullptr;
  auto resources = loader->epochResourcesForEpoch(epoch);
  // Resources from the loader are stored under the requested epoch, so a later request for it is
  // answered from disk.
  if (resources != nullptr && styleTableDiskCache_ != nullptr) {
    styleTableDiskCache_->insertEpochResourcesData(std::string(resources->data()->view()), epoch,
                                                   kvt_style_table_service::TimedWrite());
  }
  return resources;
}

void KVTStyleTableService::requestStyleTable(const std::string& url, int32_t triesRemaining) {
  std::shared_ptr<KVTx_HBXSessionFetcher> fetcher;
  if (fetcherService_ != nullptr) {
    fetcher = fetcherService_->fetcherWithRequest(kvt_style_table_service::StyleRequest(url));
  }
  // With no fetcher to be had, another try would change nothing, so the waiting requests are
  // answered with no data at once.
  if (fetcher == nullptr) {
    handleServerReply(url, std::nullopt);
    return;
  }
  auto configuration = platform::foundation::URLSessionConfiguration::ephemeralSessionConfiguration();
  configuration->setTimeoutIntervalForRequest(
      kvt_style_table_service::kStyleTableRequestTimeoutSeconds);
  fetcher->setConfiguration(std::move(configuration));
  // The chain holds the service weakly: a released service ends it.
  const std::weak_ptr<KVTStyleTableService> weak = strongSelf();
  fetcher->beginFetchWithCompletionHandler(
      [weak, url, triesRemaining](std::shared_ptr<platform::foundation::Data> data,
                                  std::optional<platform::foundation::Error> error) {
        auto self = weak.lock();
        if (self == nullptr) return;
        if (error.has_value()) {
          kvt_style_table_service::Log("Error requesting StyleTable (" + url +
                                       "): " + error->localizedDescription());
          // Bytes that came along with an error may be incomplete. Dropping them makes the reply
          // count as empty, so it is retried and not stored.
          data = nullptr;
        }
        const bool none = data == nullptr || data->length() == 0;
        // The count includes the current try. Starting from 3, empty replies lead to calls with 2
        // and then 1, and there 1 - 1 > 0 is false, so the third reply is final. Each retry asks
        // for a new fetcher and keeps the same inflight list waiting.
        if (none && triesRemaining - 1 > 0) {
          self->logAutomatedVEType(KVTSTSUI3Logger::kStyleTableRetry);
          self->requestStyleTable(url, triesRemaining - 1);
          return;
        }
        self->logAutomatedVEType(none ? KVTSTSUI3Logger::kStyleTableFailed
                                      : KVTSTSUI3Logger::kStyleTableReceived);
        std::optional<std::string> bytes;
        if (data != nullptr) bytes = std::string(data->view());
        self->handleServerReply(url, std::move(bytes));
      });
}

// Non-empty bytes are stored before the requests are answered. A handler that finds them unusable
// deletes the disk entry, and that delete has to be issued after this write to have an effect.
void KVTStyleTableService::handleServerReply(const std::string& url,
                                             std::optional<std::string> data) {
  if (data.has_value() && !data->empty()) storeTableURLString(url, *data);
  completeKey(url, std::move(data));
}

void KVTStyleTableService::storeTableURLString(const std::string& url, const std::string& data) {
  if (styleTableDiskCache_ == nullptr) return;
  styleTableDiskCache_->insertStyleTableData(data, url, kvt_style_table_service::TimedWrite());
}

// Ends a byte fetch for all requests on this URL. It shares its name with the overload that
// completes finished tables; the type of the second argument selects between them, and each works
// on its own inflight map.
void KVTStyleTableService::completeKey(const std::string& url, std::optional<std::string> data) {
  std::vector<std::shared_ptr<KVTSTSDataRequest>> requests;
  {
    platform::foundation::MutexLock lock(mutex_);
    if (auto found = inflightDataRequests_.find(url); found != inflightDataRequests_.end()) {
      requests = std::move(found->second);
      inflightDataRequests_.erase(found);
    }
  }
  // The epoch is updated before the handlers run, so a handler that asks for the active epoch sees
  // the effect of this table. Empty or missing bytes leave the URL pending.
  if (data.has_value() && !data->empty()) loadedDataForURLString(url);
  // Handlers are given either real bytes or no value, and not an empty string.
  if (data.has_value() && data->empty()) data.reset();
  for (const auto& request : requests) request->complete(data);
}

// ----- Common style data

void KVTStyleTableService::fetchCommonStyleDataWithHandler(const std::string& url,
                                                           CommonStyleDataHandler handler) {
  {
    // Works like fetchStyleTableData, with a list of its own. The two kinds of fetch do not share
    // a list even if their URLs are equal.
    platform::foundation::MutexLock lock(mutex_);
    auto& list = inflightCommonStyleDataRequests_[url];
    list.push_back(KVTSTSCommonStyleDataRequest::initWithHandler(std::move(handler)));
    if (list.size() > 1) return;
  }
  if (styleTableDiskCache_ == nullptr) {
    requestCommonStyleData(url);
    return;
  }
  const std::weak_ptr<KVTStyleTableService> weak = strongSelf();
  auto timer = kvt_style_table_service::StartFetchTimer(
      kvt_style_table_service::kCommonStyleDataFetchTimeCounter);
  styleTableDiskCache_->commonStyleDataForURL(
      url, [weak, url, timer](std::optional<std::string> data,
                              std::optional<platform::foundation::Error> error) {
        // The disk cache reports missing common style data as an error, so here the error and not
        // the bytes tells a hit from a miss.
        kvt_style_table_service::LogFetch(*timer, !error.has_value());
        auto self = weak.lock();
        if (self == nullptr) return;
        if (!error.has_value()) {
          self->completeCommonStyleDataKey(url, std::move(data), std::nullopt);
        } else if (auto loaded = self->checkResourceLoaderForStyleTableData(url)) {
          self->storeCommonStyleDataWithName(url, *loaded);
          self->completeCommonStyleDataKey(url, std::move(loaded), std::nullopt);
        } else {
          self->requestCommonStyleData(url);
        }
      });
}

// Makes a single attempt, unlike the table request: a table can still be built without this data.
void KVTStyleTableService::requestCommonStyleData(const std::string& url) {
  std::shared_ptr<KVTx_HBXSessionFetcher> fetcher;
  if (fetcherService_ != nullptr) {
    fetcher = fetcherService_->fetcherWithRequest(kvt_style_table_service::StyleRequest(url));
  }
  if (fetcher == nullptr) {
    // The error matters here. Handlers take no error to mean that the fetch succeeded, and the
    // preload handler logs only when there is one.
    completeCommonStyleDataKey(
        url, std::nullopt,
        platform::foundation::Error(platform::foundation::kURLErrorDomain, -1));
    return;
  }
  fetcher->setConfiguration(
      platform::foundation::URLSessionConfiguration::defaultSessionConfiguration());
  const std::weak_ptr<KVTStyleTableService> weak = strongSelf();
  fetcher->beginFetchWithCompletionHandler(
      [weak, url](std::shared_ptr<platform::foundation::Data> data,
                  std::optional<platform::foundation::Error> error) {
        auto self = weak.lock();
        if (self == nullptr) return;
        std::optional<std::string> bytes;
        if (data != nullptr) bytes = std::string(data->view());
        // After an error nothing is written to disk, though the bytes are still passed on together
        // with it. handleFetchedCommonStyleData checks the error first and ignores them.
        if (error.has_value()) {
          kvt_style_table_service::Log("Error requesting CommonStyleData (" + url +
                                       "): " + error->localizedDescription());
        } else if (bytes.has_value()) {
          self->storeCommonStyleDataWithName(url, *bytes);
        }
        self->completeCommonStyleDataKey(url, std::move(bytes), std::move(error));
      });
}

void KVTStyleTableService::storeCommonStyleDataWithName(const std::string& url,
                                                        const std::string& data) {
  if (styleTableDiskCache_ == nullptr) return;
  styleTableDiskCache_->insertCommonStyleData(data, url, kvt_style_table_service::TimedWrite());
}

// Every waiting request gets the same bytes and error. The list is removed first, so a request
// made from within a handler starts a new fetch.
void KVTStyleTableService::completeCommonStyleDataKey(
    const std::string& url, std::optional<std::string> data,
    std::optional<platform::foundation::Error> error) {
  std::vector<std::shared_ptr<KVTSTSCommonStyleDataRequest>> requests;
  {
    platform::foundation::MutexLock lock(mutex_);
    if (auto found = inflightCommonStyleDataRequests_.find(url);
        found != inflightCommonStyleDataRequests_.end()) {
      requests = std::move(found->second);
      inflightCommonStyleDataRequests_.erase(found);
    }
  }
  for (const auto& request : requests) request->complete(data, error);
}

// ----- Epoch resources of other epochs

void KVTStyleTableService::loadEpochResource(int32_t epoch, EpochResourcesHandler handler) {
  // Tries the disk, then the resource loader, then waits for the server parameters. The closure
  // moves the handler out when it runs, so it may be called only once, either directly or from the
  // disk completion.
  const std::weak_ptr<KVTStyleTableService> weak = strongSelf();
  auto withResources = [weak, epoch, handler = std::move(handler)](
                           ZRCRef<KVTx_LQVEpochResources> resources) mutable {
    auto self = weak.lock();
    if (self == nullptr) return;
    if (resources == nullptr) resources = self->checkResourceLoaderForEpochResource(epoch);
    // Found resources are not handed out while the modifier is not ready. They are dropped, and
    // the request waits for a load that happens after the modifier is set up.
    if (resources != nullptr && !self->modifierNeedsLoad()) {
      handler(std::move(resources));
      return;
    }
    // The wait starts on the main queue, whichever thread the disk cache answered on.
    platform::dispatch::Queue::main()->async([weak, epoch, handler = std::move(handler)]() mutable {
      if (auto self = weak.lock()) self->waitForCurrentEpochResources(epoch, std::move(handler));
    });
  };
  if (styleTableDiskCache_ == nullptr) {
    withResources(nullptr);
    return;
  }
  auto timer = kvt_style_table_service::StartFetchTimer(
      kvt_style_table_service::kEpochResourcesFetchTimeCounter);
  styleTableDiskCache_->epochResourcesForEpoch(
      epoch,
      [weak, epoch, timer, withResources = std::move(withResources)](
          std::optional<std::string> data, std::optional<platform::foundation::Error>) mutable {
        kvt_style_table_service::LogFetch(*timer, data.has_value() && !data->empty());
        ZRCRef<KVTx_LQVEpochResources> resources;
        if (data.has_value() && !data->empty()) {
          std::optional<platform::foundation::Error> error;
          resources = KVTx_LQVEpochResources::parseFromData(*data, &error);
          auto self = weak.lock();
          // Stored bytes that no longer parse are deleted and treated as a miss, so the look-up
          // goes on to the loader and the parameters.
          if (resources == nullptr && self != nullptr) {
            self->styleTableDiskCache_->deleteEpochResourcesForEpoch(epoch, nullptr);
          }
        }
        withResources(std::move(resources));
      });
}

void KVTStyleTableService::waitForCurrentEpochResources(int32_t epoch,
                                                        EpochResourcesHandler handler) {
  // Checked again because the parameters may have changed while the disk was read or the main
  // queue was busy. Queueing without this check could mean waiting for a load that has already
  // happened.
  ZRCRef<KVTx_LQVEpochResources> current = currentEpochResources();
  if (current != nullptr && (epoch == 0 || epoch == current->currentPaintEpoch())) {
    handler(std::move(current));
    return;
  }
  // Only the request that finds the list empty asks for a refetch. Later ones share its result,
  // since loadStyleResourcesInternal answers the whole list, so many tiles missing an epoch cause
  // one server request.
  bool first;
  {
    platform::foundation::MutexLock lock(mutex_);
    first = inflightEpochResourceRequests_.empty();
    inflightEpochResourceRequests_.push_back(
        KVTSTSEpochResourcesRequest::initWithHandler(std::move(handler)));
  }
  // If parameters have never been fetched and the modifier is not what is missing, no refetch is
  // sent. The request stays queued until a load finds usable resources.
  if (first && clientParameters_ != nullptr &&
      (clientParameters_->haveParamsEverBeenFetched() || modifierNeedsLoad())) {
    clientParameters_->refetchClientParametersExpectingPaintEpoch(epoch, std::nullopt);
    if (auto logger = InjectKVTAnalyticsLogging(SRLMakeKVTMapSessionIDForInjection())) {
      logger->incrementBucket(0, 1, nullptr,
                              kvt_style_table_service::kPaintParametersRequestsCounter);
    }
  }
}

// ----- Reloads and clearing

void KVTStyleTableService::clientParametersNotification(
    const platform::foundation::Notification& notification) {
  // Becomes true when this notification changed the modifier's setup. That alone is enough for a
  // reload, even if the paint parameters are the same as before.
  bool changed = false;
  if (epochResourcesModifier_ != nullptr) {
    if (auto api = std::dynamic_pointer_cast<KVTAPIClientParameters>(clientParameters_)) {
      changed = epochResourcesModifier_->initializeIfNeededWithClientParameters(*api);
    }
  }
  // The stored resources of the current epoch were written under the previous modifier setup. The
  // deletion is issued before the reload is queued, so it cannot remove the version that the
  // reload writes.
  if (changed && styleTableDiskCache_ != nullptr && clientParameters_ != nullptr) {
    if (auto paint = clientParameters_->paintParameters(); paint && paint->hasEpochResources()) {
      styleTableDiskCache_->deleteEpochResourcesForEpoch(
          paint->epochResources()->currentPaintEpoch(), nullptr);
    }
  }
  // Updates of other parameter groups are ignored unless the modifier changed, so they do not
  // restart preloading.
  if (changed || KVTClientParametersGroupTypeUpdated(
                     notification, kvt_style_table_service::kPaintParametersGroupType)) {
    const std::weak_ptr<KVTStyleTableService> weak = strongSelf();
    workQueue_->async([weak] {
      if (auto self = weak.lock()) self->loadStyleResourcesInternal();
    });
  }
}

// The result tells whether a reload was scheduled, not that it has finished: the load runs later
// on the work queue.
bool KVTStyleTableService::reloadStyleResourcesIfNeeded() {
  auto api = std::dynamic_pointer_cast<KVTAPIClientParameters>(clientParameters_);
  if (epochResourcesModifier_ == nullptr || api == nullptr ||
      !epochResourcesModifier_->requiresReloadGivenClientParameters(*api)) {
    return false;
  }
  const std::weak_ptr<KVTStyleTableService> weak = strongSelf();
  workQueue_->async([weak] {
    if (auto self = weak.lock()) self->loadStyleResourcesInternal();
  });
  return true;
}

// Switches on preloading and loads again, because an earlier load activated its epoch without
// collecting any URLs. The flag is tested and set under one lock, so of several concurrent callers
// only one starts the load.
void KVTStyleTableService::beginMapStylePreload() {
  bool start = false;
  {
    platform::foundation::MutexLock lock(mutex_);
    beginMapStylePreloadCalled_ = true;
    start = !emitStyleTablePreload_;
    emitStyleTablePreload_ = true;
  }
  if (!start) return;
  const std::weak_ptr<KVTStyleTableService> weak = strongSelf();
  workQueue_->async([weak] {
    if (auto self = weak.lock()) self->loadStyleResourcesInternal();
  });
}

// Affects look-ups made from now on; requests that were already answered or sent to the server are
// not tried again with the new loader.
void KVTStyleTableService::setResourceLoader(
    std::shared_ptr<KVTStyleTableServiceResourceLoader> loader) {
  platform::foundation::MutexLock lock(mutex_);
  resourceLoader_ = std::move(loader);
}

// Clears disk and memory, forgets the epochs and answers the table, byte and common style data
// requests with nothing. The completion may be empty.
void KVTStyleTableService::clearCachesWithCompletionHandler(std::function<void()> completion) {
  // Captured by value, so the completion can still be queued if the service is released while the
  // disk is being cleared.
  auto workQueue = workQueue_;
  auto finished = [workQueue, completion = std::move(completion)] {
    if (completion) workQueue->async(completion);
  };
  if (styleTableDiskCache_ != nullptr) {
    styleTableDiskCache_->deleteCacheWithCompletionHandler(std::move(finished));
  }
  std::map<std::string, std::vector<std::shared_ptr<KVTSTSTableRequest>>> tables;
  std::map<std::string, std::vector<std::shared_ptr<KVTSTSDataRequest>>> data;
  std::map<std::string, std::vector<std::shared_ptr<KVTSTSCommonStyleDataRequest>>> common;
  {
    // Everything is reset under one lock, so no other thread sees, for example, an old epoch with
    // an empty cache. With loadingEpoch_ at 0, bytes that arrive late from a running fetch do not
    // activate an epoch or post an update.
    platform::foundation::MutexLock lock(mutex_);
    styleTableMemCache_->removeAllObjects();
    activeEpoch_ = 0;
    loadingEpoch_ = 0;
    styleTableURLsPending_.reset();
    tables.swap(inflightTableRequests_);
    data.swap(inflightDataRequests_);
    common.swap(inflightCommonStyleDataRequests_);
  }
  // Table requests are answered before byte requests. The byte handlers may still finish a table
  // build, which then finds that its list has already been taken.
  for (auto& [url, list] : tables) {
    for (auto& request : list) request->complete(nullptr);
  }
  for (auto& [url, list] : data) {
    for (auto& request : list) request->complete(std::nullopt);
  }
  for (auto& [url, list] : common) {
    for (auto& request : list) request->complete(std::nullopt, std::nullopt);
  }
  // With a disk cache, finished was moved into its completion and runs from there. Only without
  // one is it still valid here, so it runs exactly once.
  if (styleTableDiskCache_ == nullptr) finished();
}

// Reloads after the disk has been emptied. Starting the load earlier could let the clearing remove
// the epoch resources that the load has just written.
void KVTStyleTableService::clearAndResetWithCompletionHandler(std::function<void()> completion) {
  const std::weak_ptr<KVTStyleTableService> weak = strongSelf();
  clearCachesWithCompletionHandler([weak, completion = std::move(completion)] {
    auto self = weak.lock();
    if (self == nullptr) return;
    self->workQueue_->async([weak] {
      if (auto self = weak.lock()) self->loadStyleResourcesInternal();
    });
    // Tells observers that the earlier epoch no longer holds. The reload was only queued, so they
    // may read 0 here and hear of the new epoch through a later notification.
    self->postActiveEpochUpdate();
    if (completion) completion();
  });
}

void KVTStyleTableService::cachesWillClear(const platform::foundation::Notification&) {
  clearAndResetWithCompletionHandler(nullptr);
}

void KVTStyleTableService::didReceiveMemoryWarning(const platform::foundation::Notification&) {
  platform::foundation::MutexLock lock(mutex_);
  // Removes only entries that are not reserved. The epochs, the inflight lists and the disk are
  // left alone, so dropped tables can be rebuilt without the network.
  styleTableMemCache_->removeAllUnreservedObjects();
}

// The logger exists only if the factory was given an event logger, so events are silently skipped
// without one.
void KVTStyleTableService::logAutomatedVEType(int32_t type) const {
  if (logger_ != nullptr) logger_->logAutomatedVEType(type);
}

// Lists the tables held in memory as URL, colon and style count, joined by semicolons: two tables
// with 12 and 9 styles give "urlA:12;urlB:9". An empty cache gives an empty string.
std::string KVTStyleTableService::styleTablesSummaryForFeedback() const {
  platform::foundation::MutexLock lock(mutex_);
  std::string summary;
  for (const std::string& url : styleTableMemCache_->allKeys()) {
    auto cached = std::dynamic_pointer_cast<kvt_style_table_service::CachedTable>(
        styleTableMemCache_->findObjectForKey(url));
    if (cached == nullptr) continue;
    if (!summary.empty()) summary += ";";
    summary += url + ":" + std::to_string(cached->table->styleCount());
  }
  return summary;
}

// The address tells several instances apart in a log. The modifier's details are added after a
// space only when there are some, so the text has no trailing blank.
std::string KVTStyleTableService::description() const {
  char address[32];
  std::snprintf(address, sizeof(address), "%p", static_cast<const void*>(this));
  std::string text = "KVTStyleTableService " + std::string(address);
  if (epochResourcesModifier_ != nullptr) {
    const std::string details = epochResourcesModifier_->descriptionDetails();
    if (!details.empty()) text += " " + details;
  }
  return text;
}
