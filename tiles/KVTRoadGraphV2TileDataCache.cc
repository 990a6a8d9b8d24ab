/*
 * Puts the snapping component's tile store behind the tile data cache interface by turning each
 * call that needs the store into a block on one serial queue. Such a block captures a strong
 * reference to the cache, does its store work, and hands the result to a second block on the
 * callback queue. Both hops go through one dispatch group, and the second is added while the first
 * still runs, so a wait on the group cannot slip between them. The store pointer arrives with the
 * start and is touched only on the serial queue, while the version bookkeeping and the callback
 * queue are guarded by the mutex. Calls that the store has no part in skip the serial queue and go
 * straight to the answer.
 */
#include "tiles/KVTRoadGraphV2TileDataCache.h"

#include "platform/dispatch/group.h"
#include "platform/dispatch/queue.h"
#include "sdk/errors/error_reporting.h"
#include "sdk/interfaces/tiles.h"
#include "sdk/parameters/KVTCoreClientParameters.h"
#include "sdk/time/KVTClock.h"
#include "tiles/KVTSnaptileManager.h"
#include "tiles/KVTTileType.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <utility>

// Constant initialisation means code running in other static initialisers can use this object
// whatever the order of initialisation.
constinit const platform::foundation::ObjectClass KVTRoadGraphV2TileDataCache::kClass{
    "KVTRoadGraphV2TileDataCache", &platform::foundation::Object::kClass};

namespace {

constexpr int64_t kBytesPerMebibyte = 1'048'576;

// A failing store call may leave its error unset, so the log text needs a fallback.
std::string ErrorText(const std::optional<platform::foundation::Error>& error) {
  return error ? error->localizedDescription() : std::string("(null)");
}

}  // namespace

// The constructor dereferences the clock, so a missing one has to be refused here. Missing client
// parameters are accepted and lead to an expiration period of 0. The Private argument keeps this
// the only way in, although make_shared needs a public constructor.
std::shared_ptr<KVTRoadGraphV2TileDataCache>
KVTRoadGraphV2TileDataCache::initWithRoutingHandlerProvider(
    std::shared_ptr<KVTRoutingHandlerProvider> provider, int32_t maxCacheSizeMb,
    std::shared_ptr<KVTTimingClock> timingClock,
    std::shared_ptr<KVTCoreClientParameters> clientParameters) {
  if (provider == nullptr || timingClock == nullptr) return nullptr;
  return std::make_shared<KVTRoadGraphV2TileDataCache>(Private{}, std::move(provider),
                                                       maxCacheSizeMb, std::move(timingClock),
                                                       std::move(clientParameters));
}

// Members are initialised in the order the header declares them, so timingClock_ is already set
// when lastTrimTimeMs_ reads it; the parameter itself has been moved from by then. Reading the
// time here makes the first trim wait a full interval after creation.
KVTRoadGraphV2TileDataCache::KVTRoadGraphV2TileDataCache(
    Private, std::shared_ptr<KVTRoutingHandlerProvider> provider, int32_t maxCacheSizeMb,
    std::shared_ptr<KVTTimingClock> timingClock,
    std::shared_ptr<KVTCoreClientParameters> clientParameters)
    // A negative bound would ask the store for a negative size; the tightest sane reading is
    // an empty store.
    : maxCacheSizeMb_(std::max(maxCacheSizeMb, 0)), timingClock_(std::move(timingClock)),
      clientParameters_(std::move(clientParameters)),
      workQueue_(platform::dispatch::Queue::createSerial(
          "RoadGraphV2TileDataCacheQueue", platform::foundation::QualityOfService::kUtility)),
      dispatchGroup_(platform::dispatch::Group::create()),
      routingHandlerProvider_(std::move(provider)),
      lastTrimTimeMs_(timingClock_->currentTimeMillis()),
      callbackQueue_(
          platform::dispatch::Queue::global(platform::foundation::QualityOfService::kUtility)) {}

// Blocks run one after another in the order they were queued, so a load queued after a store sees
// that store's result.
void KVTRoadGraphV2TileDataCache::onWorkQueue(std::function<void()> block) {
  dispatchGroup_->async(workQueue_, std::move(block));
}

// Looks the callback queue up at the time of the call, which takes the mutex: callers must not
// hold it.
void KVTRoadGraphV2TileDataCache::answer(std::function<void()> block) {
  if (!block) return;
  dispatchGroup_->async(callbackQueue(), std::move(block));
}

// Control passes from the provider's thread to the work queue, where the manager is installed and
// expired tiles are dropped, and then to the callback queue. Stores queued before the manager is
// installed fail, as nothing holds them back until then.
void KVTRoadGraphV2TileDataCache::startWithCompletionHandler(StartCompletion completion) {
  auto self = std::static_pointer_cast<KVTRoadGraphV2TileDataCache>(shared_from_this());
  // The provider may take its time; holding the group open until it answers lets
  // `waitForQueueWithTimeout` see a start that is still loading.
  dispatchGroup_->enter();
  // The manager comes from outside the kit: a second answer must not leave the group twice.
  auto answered = std::make_shared<std::atomic<bool>>(false);
  routingHandlerProvider_->loadSnaptileManagerWithCompletionHandler(
      [self, answered, completion = std::move(completion)](
          std::shared_ptr<KVTSnaptileManager> manager,
          std::optional<platform::foundation::Error> error) mutable {
        // exchange gives the previous value: false for the first answer, which goes on, and true
        // for a later one, which returns without touching the group or the manager.
        if (answered->exchange(true)) return;
        std::vector<platform::foundation::Error> errors;
        if (error) errors.push_back(std::move(*error));
        self->onWorkQueue([self, manager = std::move(manager), errors = std::move(errors),
                           completion = std::move(completion)]() mutable {
          // Kept even if the expiry below fails, so the cache stays usable after a start that
          // reports failure. A null manager is stored as well.
          self->snaptileManager_ = manager;
          bool success = false;
          if (manager) {
            std::optional<platform::foundation::Error> expiryError;
            // The cut-off is the time at which this block runs, not the time the start was asked
            // for.
            success = manager->expireAllRoadGraphTilesOlderThan(
                self->timingClock_->currentTimeMillis(), &expiryError);
            if (!success) {
              KVTLogInternal(__func__, __FILE__, __LINE__,
                             "%@: failed to expire snaptiles, error: %@", self->className(),
                             ErrorText(expiryError));
              if (expiryError) errors.push_back(std::move(*expiryError));
            }
          }
          if (!completion) return;
          self->answer(
              [success, errors = std::move(errors), completion = std::move(completion)]() mutable {
                // An empty list is turned into no list, so a caller can take the presence of a
                // value to mean at least one error.
                completion(success,
                           errors.empty() ? std::nullopt : std::make_optional(std::move(errors)));
              });
        });
        // Must come after onWorkQueue: the queued block has joined the group by then, so the group
        // never looks finished between the provider's answer and the expiry.
        self->dispatchGroup_->leave();
      });
}

int32_t KVTRoadGraphV2TileDataCache::latestCachedRoadGraphV2DataVersion() const {
  platform::foundation::MutexLock lock(mutex_);
  return latestCachedRoadGraphV2DataVersion_;
}

// The last write wins, with no comparison: storing version 7 after version 9 makes 7 the latest.
void KVTRoadGraphV2TileDataCache::setLatestCachedRoadGraphV2DataVersion(int32_t version) {
  platform::foundation::MutexLock lock(mutex_);
  latestCachedRoadGraphV2DataVersion_ = version;
}

bool KVTRoadGraphV2TileDataCache::hasMetadataForVersion(int32_t dataVersion) const {
  platform::foundation::MutexLock lock(mutex_);
  return dataVersionsWithMetadataAvailable_.contains(dataVersion);
}

// Versions are only ever added, so a version stays known for the life of this object even once its
// tiles have been trimmed or deleted.
void KVTRoadGraphV2TileDataCache::setMetadataAvailableForDataVersion(int32_t dataVersion) {
  platform::foundation::MutexLock lock(mutex_);
  dataVersionsWithMetadataAvailable_.insert(dataVersion);
}

void KVTRoadGraphV2TileDataCache::deleteAllTilesForTestingWithCompletionHandler(
    std::function<void(bool)> completion) {
  auto self = std::static_pointer_cast<KVTRoadGraphV2TileDataCache>(shared_from_this());
  onWorkQueue([self, completion = std::move(completion)]() mutable {
    const bool deleted =
        self->snaptileManager_ && self->snaptileManager_->deleteAllRoadGraphTiles();
    if (completion)
      self->answer([deleted, completion = std::move(completion)] { completion(deleted); });
  });
}

// With a validation time of 1,000,000 ms, a period of 60,000 gives 1,060,000, a period of 0 gives
// 1,000,000, and a negative period gives the largest 64-bit value.
int64_t KVTRoadGraphV2TileDataCache::expirationTimeFor(int64_t validationTime) const {
  const auto expirations =
      clientParameters_ == nullptr ? nullptr : clientParameters_->tileTypeExpirations();
  // Until the server sent expirations every period is 0, as for the other caches.
  const int64_t period =
      expirations == nullptr
          ? 0
          : expirations->expirationPeriodMSForTileType(*KVTTileTypeRoadGraphV2());
  // A negative period means the type never expires; added to the validation time it would
  // instead make the tile expire at the next start.
  if (period < 0) return kKVTRoadGraphV2NeverExpires;
  // The period is not negative here, so the sum can only overflow upwards. A validation time 1,000
  // below the 64-bit maximum plus a period of 60,000 is then taken as never expiring rather than
  // wrapping to a time long past.
  int64_t expiration = 0;
  if (__builtin_add_overflow(validationTime, period, &expiration))
    return kKVTRoadGraphV2NeverExpires;
  return expiration;
}

// Needs a manager, which storeOne checks before calling. With the last trim at 0, a store at
// 14,999 ms returns early and one at 15,000 ms trims.
void KVTRoadGraphV2TileDataCache::trimIfDue() {
  const int64_t now = timingClock_->currentTimeMillis();
  if (now - lastTrimTimeMs_ < kKVTRoadGraphV2TrimIntervalMs) return;
  // Set before the attempt, so a failed trim also waits a full interval before the next try
  // instead of repeating with each store.
  lastTrimTimeMs_ = now;
  std::optional<platform::foundation::Error> error;
  // Widened before multiplying: 2048 mebibytes is already 2,147,483,648 bytes, one more than a
  // 32-bit int can hold.
  if (!snaptileManager_->trimToSizeInBytes(int64_t{maxCacheSizeMb_} * kBytesPerMebibyte, now,
                                           &error)) {
    KVTLogInternal(__func__, __FILE__, __LINE__,
                   "%@: failed to trim cache to %d Mb with error:\n%@", className(),
                   maxCacheSizeMb_, ErrorText(error));
  }
}

// The empty-data check comes first, so an empty tile counts as stored even when there is no
// manager or no coordinates.
bool KVTRoadGraphV2TileDataCache::storeOne(const KVTCacheableTileData& record) {
  const auto& data = record.data();
  // An empty tile is the server saying there is no road graph here: nothing to keep.
  if (!data || data->empty()) return true;
  const auto& coords = record.tileCoords();
  if (snaptileManager_ == nullptr || coords == nullptr) return false;
  const int32_t dataVersion = record.dataVersion();
  std::optional<platform::foundation::Error> error;
  const bool added = snaptileManager_->addRoadGraphTileWithCoords(
      *coords, dataVersion, expirationTimeFor(record.validationTime()), *data, &error);
  // Runs after the add, so the new tile counts towards the size, and runs even if the add failed.
  // A trim that fails is logged but does not change the result of the store.
  trimIfDue();
  if (added) {
    // Asked so that the store has the version's metadata at hand before the version is
    // announced as held; the answer itself is not needed.
    snaptileManager_->hasRoadGraphTileAt(*coords, dataVersion);
    // Versions are recorded only after a successful add, so a rejected tile never makes its
    // version look available.
    setMetadataAvailableForDataVersion(dataVersion);
    setLatestCachedRoadGraphV2DataVersion(dataVersion);
  } else {
    KVTLogInternal(__func__, __FILE__, __LINE__,
                   "%@: failed to add road graph tile (%@) with error:\n%@", className(),
                   coords->stringValue(), ErrorText(error));
  }
  return added;
}

// The completion gets true only if each record succeeded. A null record counts as a failure, and
// an empty list gives true.
void KVTRoadGraphV2TileDataCache::storeCacheableTileDatas(
    std::vector<KVTCacheableTileDataPtr> datas, Completion completion) {
  auto self = std::static_pointer_cast<KVTRoadGraphV2TileDataCache>(shared_from_this());
  onWorkQueue([self, datas = std::move(datas), completion = std::move(completion)]() mutable {
    bool all = true;
    for (const auto& record : datas) {
      // Every record is tried: one failure does not keep the others out of the store.
      if (record == nullptr || !self->storeOne(*record)) all = false;
    }
    if (completion) self->answer([all, completion = std::move(completion)] { completion(all); });
  });
}

void KVTRoadGraphV2TileDataCache::storeTileCoords(KVTTileCoordsPtr coords, int64_t validationTime,
                                                  int32_t dataVersion, std::optional<std::string>,
                                                  std::optional<std::string> data,
                                                  Completion completion) {
  // Answered here because a record is built from the coordinates; the failure still arrives on the
  // callback queue, never inside the caller's own call.
  if (coords == nullptr) {
    if (completion) answer([completion = std::move(completion)] { completion(false); });
    return;
  }
  storeCacheableTileDatas(
      {KVTCacheableTileData::cacheableDataWithCoords(std::move(coords), validationTime, dataVersion,
                                                     std::nullopt, std::move(data))},
      std::move(completion));
}

// Null coordinates and a missing manager are both reported as an ordinary miss.
void KVTRoadGraphV2TileDataCache::loadTileForTileCoords(KVTTileCoordsPtr coords,
                                                        int32_t dataVersion,
                                                        LoadCompletion completion) {
  auto self = std::static_pointer_cast<KVTRoadGraphV2TileDataCache>(shared_from_this());
  onWorkQueue([self, coords = std::move(coords), dataVersion,
               completion = std::move(completion)]() mutable {
    const bool found = self->snaptileManager_ != nullptr && coords != nullptr &&
                       self->snaptileManager_->hasRoadGraphTileAt(*coords, dataVersion);
    // Done even without a completion, and before the answer is queued, so the completion already
    // sees the version as available. The latest cached version is left alone, since only stores
    // move it.
    if (found) self->setMetadataAvailableForDataVersion(dataVersion);
    if (!completion) return;
    self->answer([found, completion = std::move(completion)] {
      if (found) {
        completion(true, std::nullopt, std::nullopt, 0, kKVTRoadGraphV2FoundValidationTime);
      } else {
        completion(false, std::nullopt, std::nullopt, 0, -1);
      }
    });
  });
}

void KVTRoadGraphV2TileDataCache::runWhenStarted(std::function<void()> block) {
  answer(std::move(block));
}

// The predicate is never called: the answer is false with no set of coordinates, whatever the
// store holds.
void KVTRoadGraphV2TileDataCache::checkTileCoordsSet(KVTTileCoordsSet, Predicate,
                                                     CheckCompletion completion) {
  if (!completion) return;
  answer([completion = std::move(completion)] { completion(false, std::nullopt); });
}

// False tells the caller that nothing was deleted.
void KVTRoadGraphV2TileDataCache::deleteTileWithCoords(KVTTileCoordsPtr, Completion completion) {
  if (completion) answer([completion = std::move(completion)] { completion(false); });
}

void KVTRoadGraphV2TileDataCache::deleteTileCoordsSet(KVTTileCoordsSet, Completion completion) {
  if (completion) answer([completion = std::move(completion)] { completion(false); });
}

// This completion carries no result, so the caller cannot tell from it that the tiles are still
// there. An empty function is dropped by answer.
void KVTRoadGraphV2TileDataCache::deleteTileDataCacheWithCompletionHandler(
    std::function<void()> completion) {
  answer(std::move(completion));
}

void KVTRoadGraphV2TileDataCache::deleteTileDataCachesExceptTypes(
    std::set<uint32_t>, std::function<void()> completion) {
  answer(std::move(completion));
}

void KVTRoadGraphV2TileDataCache::setProperty(std::optional<KVTCachePropertyValue>,
                                              const std::string&, Completion completion) {
  if (completion) answer([completion = std::move(completion)] { completion(true); });
}

std::optional<KVTCachePropertyValue>
KVTRoadGraphV2TileDataCache::propertyForKey(const std::string&) {
  return std::nullopt;
}

// Zero, negative and NaN timeouts all fail the comparison and become 0, a check without waiting.
// The cap of 1e9 seconds keeps the conversion in range: even counted in nanoseconds it is 1e18,
// which fits in 64 bits.
bool KVTRoadGraphV2TileDataCache::waitForQueueWithTimeout(double seconds) {
  const auto delay = std::chrono::duration_cast<platform::foundation::Duration>(
      std::chrono::duration<double>(seconds > 0 ? std::min(seconds, 1e9) : 0.0));
  return dispatchGroup_->wait(platform::foundation::DeadlineAfter(delay));
}

// Returns a copy of the pointer, so the queue stays alive for the caller even if another thread
// replaces it right after the lock is released.
std::shared_ptr<platform::dispatch::Queue> KVTRoadGraphV2TileDataCache::callbackQueue() const {
  platform::foundation::MutexLock lock(mutex_);
  return callbackQueue_;
}

// Null is ignored, so answer always has a queue to use. Only answers queued after the change go to
// the new queue.
void KVTRoadGraphV2TileDataCache::setCallbackQueue(
    std::shared_ptr<platform::dispatch::Queue> queue) {
  if (queue == nullptr) return;
  platform::foundation::MutexLock lock(mutex_);
  callbackQueue_ = std::move(queue);
}
