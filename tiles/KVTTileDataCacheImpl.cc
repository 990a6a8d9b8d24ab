/*
 * Keeps an in-memory index of the stored tiles of one type and answers lookups, stores and
 * deletions from it, backed by the rows of a persistent store. lruSet_ owns the rows, most
 * recently used first, while tiles_ and dirtyRows_ point into it, so a row must leave both before
 * its node is erased. Index changes run through perform() on one serial work queue. The start must
 * come first, because it sets coordinator_, without which loads miss and stores fail. Methods that
 * sync on the work queue, such as count(), must not be called from it.
 */
#include "tiles/KVTTileDataCacheImpl.h"

#include "platform/coredata/persistent_store_coordinator.h"
#include "platform/dispatch/group.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/string_format.h"
#include "schemas/stored_tiles/cached_tile.schema.platform.h"
#include "sdk/ServiceRegistry/Source/KVTMapSessionID.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/errors/error_reporting.h"
#include "sdk/interfaces/tiles.h"
#include "sdk/logging/analytics_logging.h"
#include "sdk/time/KVTClock.h"
#include "sdk/time/KVTTimeConversions.h"
#include "tiles/KVTCacheStorage.h"
#include "tiles/KVTTileDataCacheImpl_internal.h"
#include "tiles/KVTTileDecodeOptions.h"
#include "tiles/KVTTileType.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>
#include <thread>

using platform::coredata::Connection;
using platform::coredata::Statement;

namespace kvt_tile_data_cache {

// The analytics counter of the bytes a cache holds when it starts.
constexpr int64_t kDiskCacheSizeOnStartupCounter = 858;

// The reservation key of a tile: its zoom, x and y as 12 bytes (short enough to stay inline).
std::string ReservationKey(int32_t zoom, int32_t x, int32_t y) {
  // The bytes are in the machine's own order, so a key serves for comparison within this process.
  // reserveTileCoordsSet() and isReserved() both build their keys here, which is what makes them
  // match.
  std::string key(12, '\0');
  std::memcpy(key.data(), &zoom, 4);
  std::memcpy(key.data() + 4, &x, 4);
  std::memcpy(key.data() + 8, &y, 4);
  return key;
}

}  // namespace kvt_tile_data_cache

size_t KVTTileDataCacheImpl::KeyHash::operator()(const Key& k) const {
  // The casts to 32 bits keep a negative coordinate from filling the upper half with sign bits.
  // Multiplying before each XOR makes the order count, so x=1, y=2 and x=2, y=1 mix differently,
  // and the last shift folds high bits into the low ones.
  uint64_t h = static_cast<uint32_t>(k.x);
  h = h * 0x9E3779B97F4A7C15ull ^ static_cast<uint32_t>(k.y);
  h = h * 0x9E3779B97F4A7C15ull ^ static_cast<uint32_t>(k.zoom);
  return static_cast<size_t>(h ^ (h >> 29));
}

std::shared_ptr<KVTTileDataCacheImpl> KVTTileDataCacheImpl::initWithCacheStorageDescriptor(
    std::shared_ptr<KVTCacheStorageDescriptor> descriptor, uint32_t tileType, uint64_t maxCount,
    uint64_t maxSize, std::shared_ptr<KVTTimingClock> timingClock,
    std::shared_ptr<KVTCoreClientParameters> clientParameters) {
  auto cache = std::make_shared<KVTTileDataCacheImpl>(Private{}, std::move(descriptor), tileType,
                                                      maxCount, maxSize, std::move(timingClock),
                                                      std::move(clientParameters));
  if (cache->descriptor_ != nullptr) {
    // The observer is added after construction because the block needs a weak pointer to the
    // finished shared object. A strong one would let the notification center keep the cache alive,
    // and the destructor that removes the observer would not run.
    std::weak_ptr<KVTTileDataCacheImpl> weak = cache;
    cache->resetObserver_ = platform::foundation::NotificationCenter::defaultCenter()->addObserver(
        kKVTCacheStorageDidResetNotification, cache->descriptor_.get(),
        [weak](const platform::foundation::Notification&) {
          if (auto strong = weak.lock()) strong->storeWasReset();
        });
  }
  return cache;
}

KVTTileDataCacheImpl::KVTTileDataCacheImpl(
    Private, std::shared_ptr<KVTCacheStorageDescriptor> descriptor, uint32_t tileType,
    uint64_t maxCount, uint64_t maxSize, std::shared_ptr<KVTTimingClock> timingClock,
    std::shared_ptr<KVTCoreClientParameters> clientParameters)
    : descriptor_(std::move(descriptor)), tileType_(tileType), maxCount_(maxCount),
      maxSize_(maxSize), timingClock_(std::move(timingClock)),
      clientParameters_(std::move(clientParameters)),
      workQueue_(platform::dispatch::Queue::createSerial(
          "KVTTileDataCache." + std::to_string(tileType),
          platform::foundation::QualityOfService::kUtility)) {}

KVTTileDataCacheImpl::~KVTTileDataCacheImpl() {
  // A notification that arrives during destruction does no harm to the members: the block's weak
  // pointer no longer locks, so storeWasReset() is not called.
  platform::foundation::NotificationCenter::defaultCenter()->removeObserver(resetObserver_);
}

void KVTTileDataCacheImpl::storeWasReset() {
  perform([](KVTTileDataCacheImpl& self) {
    // dirtyRows_ holds addresses of nodes in lruSet_, so it is emptied before the list. The ids in
    // deletedRows_ name rows that went with the reset and need no deletion.
    self.dirtyRows_.clear();
    self.deletedRows_.clear();
    self.tiles_.clear();
    self.lruSet_.clear();
    self.cacheSize_ = 0;
    // Stored property rows are gone; values set since the last save are written anew.
    for (auto it = self.propertyObjects_.begin(); it != self.propertyObjects_.end();) {
      // Id 0 stands for a row not yet in the store. A property with id 7 and an unsaved value
      // stays with id 0, while one already saved, or one waiting to be removed (dirty with a null
      // value), is dropped.
      it->second.id = 0;
      it = it->second.dirty && it->second.value != nullptr ? std::next(it)
                                                           : self.propertyObjects_.erase(it);
    }
  });
}

// ----- Plumbing

template <typename Work>
void KVTTileDataCacheImpl::perform(Work&& work) {
  // The weak pointer keeps queued work from prolonging the cache's life; once the cache is gone,
  // the work is skipped together with any completion it carries. While the work runs, the strong
  // pointer holds the cache. weak_from_this() needs a cache owned by a shared_ptr, so this cannot
  // be used in the constructor.
  workQueue_->async([weak = weak_from_this(), work = std::forward<Work>(work)]() mutable {
    if (auto strong = weak.lock()) work(*strong);
  });
}

void KVTTileDataCacheImpl::complete(std::function<void()> completion) {
  callbacks_.answer(std::move(completion));
}

std::shared_ptr<platform::dispatch::Queue> KVTTileDataCacheImpl::callbackQueue() const {
  return callbacks_.callbackQueue();
}

void KVTTileDataCacheImpl::setCallbackQueue(std::shared_ptr<platform::dispatch::Queue> queue) {
  callbacks_.setCallbackQueue(std::move(queue));
}

std::optional<KVTTileDataCacheImpl::Key> KVTTileDataCacheImpl::keyFor(
    const KVTTileCoordsPtr& coords) {
  // A tile with request parameters is a variant the store cannot name: never cached.
  if (coords == nullptr || coords->requestParams().has_value()) return std::nullopt;
  // The data version is not part of the key, so storing the same zoom, x and y under another
  // version updates or replaces the one row.
  return Key{coords->zoom(), coords->x(), coords->y()};
}

bool KVTTileDataCacheImpl::isReserved(const Key& key) const {
  // The first test spares building a key string for each row when nothing is reserved, which
  // matters in the loops of loadIndex() and prune().
  return reservations_.hasReservations() &&
         reservations_.isReserved(kvt_tile_data_cache::ReservationKey(key.zoom, key.x, key.y));
}

void KVTTileDataCacheImpl::touch(Order::iterator row) {
  // With a clock the new time is marked for writing and waits for a later save, so a lookup costs
  // no write of its own. Without a clock the use shows in the list order alone and the row does
  // not become dirty.
  if (timingClock_ != nullptr) {
    row->touched = timingClock_->currentTimeMillis();
    dirtyRows_.insert(&*row);
  }
  // Splicing moves the node without copying it, so the iterators in tiles_ and the addresses in
  // dirtyRows_ stay valid.
  lruSet_.splice(lruSet_.begin(), lruSet_, row);
}

void KVTTileDataCacheImpl::forget(Order::iterator row) {
  // cacheSize_ is left to the caller, which subtracts the row's size before calling. A row with id
  // 0 has nothing in the store to delete. The list node goes last because the lines before it
  // still read the row's key and address.
  if (row->id != 0) deletedRows_.push_back({row->id, tileType_, row->key});
  dirtyRows_.erase(&*row);
  tiles_.erase(row->key);
  lruSet_.erase(row);
}

// ----- Start

void KVTTileDataCacheImpl::startWithCompletionHandler(std::function<void(bool)> completion) {
  perform([completion = std::move(completion)](KVTTileDataCacheImpl& self) {
    std::shared_ptr<KVTCacheStorage> storage =
        self.descriptor_ == nullptr ? nullptr : self.descriptor_->cacheStorage();
    // Until this is set, deletions by coordinates and property writes also answer false. Setting
    // it on the work queue means that work queued after the start sees the loaded index.
    self.coordinator_ = storage == nullptr ? nullptr : storage->persistentStoreCoordinator();
    if (self.coordinator_ == nullptr) {
      KVTReportErrorInternal(false, __func__, __FILE__, __LINE__, "coordinator",
                             "Expected non-nil NSPersistentStoreCoordinator");
      self.complete([completion] { if (completion) completion(false); });
      return;
    }
    // The index is loaded before the logging below, which reports cacheSize_ as summed up by
    // loadIndex().
    self.loadIndex();
    self.loadProperties();
    if (auto logger = InjectKVTAnalyticsLogging(SRLMakeKVTMapSessionIDForInjection())) {
      logger->incrementBucket(self.tileType_, static_cast<int64_t>(self.cacheSize_), nullptr,
                              kvt_tile_data_cache::kDiskCacheSizeOnStartupCounter);
    }
    self.complete([completion] { if (completion) completion(true); });
  });
}

void KVTTileDataCacheImpl::loadIndex() {
  struct Found {
    int64_t id;
    Key key;
    std::optional<int64_t> touched;
    int64_t validationTime;
    uint32_t size;
    std::optional<std::string> versionID;
  };
  std::vector<Found> rows;
  // The rows are copied out here, and what to keep is decided after the store's turn has ended.
  // The descending order puts the most recently used first, so the limits fall on the oldest.
  const bool fetched = coordinator_->perform([&](Connection& c) {
    Statement s = c.prepare(
        "SELECT id, zoom, xCoord, yCoord, touched, validationTime, size, versionID "
        "FROM KVTCachedTile WHERE type = ?1 ORDER BY touched DESC");
    s.bindInt64(1, tileType_);
    while (s.step()) {
      // Stored numbers are outside input: sizes beyond 32 bits or below 0 count as 0.
      const int64_t size = s.columnInt64(6);
      // Checking the range before the cast avoids wrapping: a stored size of 5000000000 becomes 0,
      // not 705032704. Missing touched times and version ids stay distinct from 0 and from empty
      // text.
      rows.push_back({s.columnInt64(0),
                      Key{static_cast<int32_t>(s.columnInt64(1)),
                          static_cast<int32_t>(s.columnInt64(2)),
                          static_cast<int32_t>(s.columnInt64(3))},
                      s.columnIsNull(4) ? std::nullopt : std::optional<int64_t>(s.columnInt64(4)),
                      s.columnInt64(5),
                      size < 0 || size > std::numeric_limits<uint32_t>::max()
                          ? 0u
                          : static_cast<uint32_t>(size),
                      s.columnIsNull(7) ? std::nullopt
                                        : std::optional<std::string>(s.columnText(7))});
    }
    return true;
  });
  if (!fetched) {
    KVTReportErrorInternal(false, __func__, __FILE__, __LINE__, "fetch",
                           "Core Data fetch failed: %@ %@", "tiles",
                           platform::foundation::StringWithFormat("type == %d", tileType_));
    return;
  }
  const int64_t now = timingClock_ == nullptr ? 0 : timingClock_->currentTimeMillis();
  // Without a clock `now` is 0 and would be meaningless as a limit, so every row counts as
  // unexpired.
  const bool keepExpired = timingClock_ == nullptr || !shouldTilesExpire();
  std::optional<int64_t> smallest;
  std::vector<StoredRow> deletions;
  for (Found& found : rows) {
    // The test asks whether one more row would fit, hence >= for the count where prune() uses >.
    // With maxSize_ 100 and sizes 60, 50 and 30, the 60 is kept, the 50 is dropped (110) and the
    // 30 is kept (90). A limit of 0 means no limit.
    const bool overLimit = (maxCount_ != 0 && tiles_.size() >= maxCount_) ||
                           (maxSize_ != 0 && cacheSize_ + found.size > maxSize_);
    // With a period of 1000 and a time of 5000, a validation time of 4000 stays and 3999 goes.
    // Reservations lift the size and count limits but not expiry. Of two rows with the same key,
    // the first one kept wins, which is the later touched.
    const bool keep = (keepExpired || found.validationTime >= now - expirationPeriodMS_) &&
                      (!overLimit || isReserved(found.key)) && !tiles_.contains(found.key);
    if (!keep) {
      deletions.push_back({found.id, tileType_, found.key});
      continue;
    }
    // Appending keeps the order of the query, so the list starts with the most recently used row
    // in front.
    Row& row = lruSet_.emplace_back();
    row.key = found.key;
    row.id = found.id;
    row.touched = found.touched;
    row.validationTime = found.validationTime;
    row.size = found.size;
    row.versionID = std::move(found.versionID);
    tiles_.emplace(found.key, std::prev(lruSet_.end()));
    cacheSize_ += found.size;
    smallest = std::min(smallest.value_or(found.validationTime), found.validationTime);
  }
  if (smallest.has_value()) nextValidationTimeMS_ = *smallest;
  // These rows never entered the index, so they are deleted directly instead of passing through
  // forget() and deletedRows_.
  if (!deletions.empty()) deleteTilesInArray(deletions);
}

void KVTTileDataCacheImpl::loadProperties() {
  struct Found {
    int64_t id;
    std::string name;
    std::shared_ptr<platform::foundation::Data> value;
  };
  std::vector<Found> rows;
  const bool fetched = coordinator_->perform([&](Connection& c) {
    Statement s = c.prepare("SELECT id, name, value FROM KVTCacheProperty WHERE type = ?1");
    s.bindInt64(1, tileType_);
    while (s.step()) {
      rows.push_back({s.columnInt64(0), std::string(s.columnText(1)),
                      s.columnIsNull(2) ? nullptr
                                        : platform::foundation::Data::create(
                                              std::string(s.columnBlob(2)))});
    }
    return true;
  });
  if (!fetched) {
    KVTReportErrorInternal(false, __func__, __FILE__, __LINE__, "fetch",
                           "Core Data fetch failed: %@ %@", "properties",
                           platform::foundation::StringWithFormat("type == %d", tileType_));
    return;
  }
  propertyObjects_.clear();
  const KVTCachePropertyValueTransformer transformer;
  for (const Found& found : rows) {
    // The id is kept even when the value cannot be read back, so that a later setProperty() for
    // this name works on the existing row.
    propertyObjects_[found.name].id = found.id;
    if (auto value = transformer.reverseTransformedValue(found.value.get())) {
      properties_.addStoredProperty(found.name, std::move(*value));
    }
  }
}

void KVTTileDataCacheImpl::runWhenStarted(std::function<void()> block) {
  // The serial queue gives the meaning of "started": the block is answered after a start queued
  // earlier has finished, whether that start succeeded or not.
  perform([block = std::move(block)](KVTTileDataCacheImpl& self) { self.complete(block); });
}

// ----- Expiry and bounds

bool KVTTileDataCacheImpl::shouldTilesExpire() const {
  return KVTTimeMsIsValid(expirationPeriodMS_);
}

void KVTTileDataCacheImpl::removeExpiredTilesIfNecessary() {
  if (timingClock_ == nullptr || tiles_.empty() || !shouldTilesExpire()) return;
  // With a period of 1000 and a time of 5000 the threshold is 4000. A bound of 4500 ends the call
  // without a scan; a bound of 3900 leads to one.
  const int64_t threshold = timingClock_->currentTimeMillis() - expirationPeriodMS_;
  // Nothing can have expired before the oldest validation time of a tile that can.
  if (KVTTimeMsIsValid(nextValidationTimeMS_) && nextValidationTimeMS_ > threshold) return;
  std::optional<int64_t> smallest;
  std::vector<StoredRow> deletions;
  for (auto it = lruSet_.begin(); it != lruSet_.end();) {
    // The loop steps on before the row is examined, because forget() erases the node and would
    // leave `it` invalid.
    auto row = it++;
    if (row->validationTime < threshold) {
      // Tiles with a version id are checked with the server instead of expiring.
      if (kvt_tile_data_cache::HasText(row->versionID)) continue;
      // The size is unsigned, so the subtraction is capped: taking 25 from 10 gives 0 instead of
      // wrapping to a huge number that would look over the limit.
      cacheSize_ -= std::min<uint64_t>(cacheSize_, row->size);
      if (row->id != 0) deletions.push_back({row->id, tileType_, row->key});
      // The deletion has just been noted for deleteTilesInArray(). Clearing the id keeps forget()
      // from adding the same row to deletedRows_ as well.
      row->id = 0;
      forget(row);
      continue;
    }
    smallest = std::min(smallest.value_or(row->validationTime), row->validationTime);
  }
  // The survivor with the oldest time becomes the new bound; -1 says that there is none to go by.
  nextValidationTimeMS_ = smallest.value_or(-1);
  if (!deletions.empty()) deleteTilesInArray(deletions);
}

void KVTTileDataCacheImpl::removeExpiredTilesImmediate() {
  // Dropping the bound makes the next check scan the rows instead of returning early.
  nextValidationTimeMS_ = -1;
  removeExpiredTilesIfNecessary();
}

bool KVTTileDataCacheImpl::prune() {
  bool ejected = false;
  // Rows exactly at a limit are within it. This is tested again before each candidate, so removal
  // stops as soon as both limits hold.
  const auto overLimit = [&] {
    return (maxCount_ != 0 && tiles_.size() > maxCount_) ||
           (maxSize_ != 0 && cacheSize_ > maxSize_);
  };
  // From the least recently used towards the front; `it` is the row after the candidate, which
  // stays valid when the candidate goes. Reserved rows are stepped over, so when every older row
  // is reserved even the row just stored may go.
  for (auto it = lruSet_.end(); it != lruSet_.begin() && overLimit();) {
    // Take rows A, B, C, D from front to back, with a count limit of 2 and D reserved. D is
    // stepped over, C and B are removed, and the loop ends with A and D. If too many rows are
    // reserved, the cache stays over its limit.
    const auto row = std::prev(it);
    if (isReserved(row->key)) {
      it = row;
      continue;
    }
    cacheSize_ -= std::min<uint64_t>(cacheSize_, row->size);
    // Only rows pushed out by a limit count as ejected; expired and deleted ones do not.
    ++ejectCounter_;
    ejected = true;
    forget(row);
  }
  return ejected;
}

void KVTTileDataCacheImpl::setExpirationPeriodMS(int64_t period) {
  perform([period](KVTTileDataCacheImpl& self) {
    // A period that is not valid turns expiry off and leaves the tiles alone. A new valid one is
    // applied at once, since a shorter period can make tiles expire that were fresh a moment ago.
    if (self.expirationPeriodMS_ == period) return;
    self.expirationPeriodMS_ = period;
    if (self.shouldTilesExpire()) self.removeExpiredTilesImmediate();
  });
}

// ----- Lookups

void KVTTileDataCacheImpl::loadTileForTileCoords(KVTTileCoordsPtr coords, int32_t /*dataVersion*/,
                                                 LoadCompletion completion) {
  const std::optional<Key> key = keyFor(coords);
  if (!key.has_value()) {
    // A tile that can never be cached is answered without queueing, so this answer may overtake
    // earlier lookups. Its last argument is 0, while a miss found on the work queue passes -1.
    complete([completion] {
      if (completion) completion(false, std::nullopt, std::nullopt, 0, 0);
    });
    return;
  }
  perform([key = *key, completion = std::move(completion)](KVTTileDataCacheImpl& self) mutable {
    const auto miss = [&] {
      self.complete([completion] {
        if (completion) completion(false, std::nullopt, std::nullopt, 0, -1);
      });
    };
    // A pending deletion of the whole cache makes lookups queued ahead of it miss too, without
    // reading bytes that are about to go. Neither case here counts as a miss in the statistics.
    if (self.coordinator_ == nullptr || self.deleteTileDataCachePendings_.load() > 0) {
      miss();
      return;
    }
    if (self.shouldTilesExpire()) self.removeExpiredTilesIfNecessary();
    auto it = self.tiles_.find(key);
    if (it == self.tiles_.end()) {
      ++self.missCounter_;
      miss();
      return;
    }
    const Order::iterator row = it->second;
    std::optional<std::string> data;
    // Without a completion the bytes are not read, and the call still refreshes the tile and
    // counts a hit.
    if (completion) {
      data = self.readData(*row);
      // Bytes that should be there and are not (a damaged or foreign store) are no tile: the
      // caller fetches it again and the store replaces the row.
      if (!data.has_value() && row->size > 0) {
        ++self.missCounter_;
        miss();
        return;
      }
    }
    self.touch(row);
    ++self.hitCounter_;
    if (!completion) return;
    // The version id and validation time are copied now because the row may change or disappear
    // before the callback queue runs this. Moving the completion is possible here because `miss`
    // is not used again.
    self.complete([completion = std::move(completion), data = std::move(data),
                   versionID = row->versionID, validationTime = row->validationTime]() mutable {
      completion(true, std::move(data), std::move(versionID), KVTTileDecodeOptionsForWireData(),
                 validationTime);
    });
  });
}

void KVTTileDataCacheImpl::checkTileCoordsSet(KVTTileCoordsSet coords, Predicate predicate,
                                              CheckCompletion completion) {
  perform([coords = std::move(coords), predicate = std::move(predicate),
           completion = std::move(completion)](KVTTileDataCacheImpl& self) {
    KVTTileCoordsSet missing;
    // With a and c in the index and b not, the answer is true with the set {b}. A null or
    // uncacheable entry counts as missing. The tiles found are neither touched nor counted as
    // hits.
    for (const KVTTileCoordsPtr& c : coords) {
      const std::optional<Key> key = keyFor(c);
      auto it = key.has_value() ? self.tiles_.find(*key) : self.tiles_.end();
      if (it == self.tiles_.end()) {
        missing.insert(c);
        continue;
      }
      // The predicate runs on the work queue, so it must not call count() or another method that
      // syncs on that queue. Its first refusal ends the check with false and no set. Expiry is not
      // applied here; the predicate gets the validation time to judge by.
      if (predicate && !predicate(*c, it->second->validationTime)) {
        self.complete([completion] { if (completion) completion(false, std::nullopt); });
        return;
      }
    }
    self.complete([completion, missing = std::move(missing)]() mutable {
      if (!completion) return;
      if (missing.empty()) {
        completion(true, std::nullopt);
      } else {
        completion(true, std::move(missing));
      }
    });
  });
}

void KVTTileDataCacheImpl::touchTileForTileCoords(KVTTileCoordsPtr coords) {
  const std::optional<Key> key = keyFor(coords);
  if (!key.has_value()) return;
  perform([key = *key](KVTTileDataCacheImpl& self) {
    auto it = self.tiles_.find(key);
    // This refreshes the tile's place and time without counting a hit and without a save; a tile
    // not in the index is ignored.
    if (it != self.tiles_.end()) self.touch(it->second);
  });
}

void KVTTileDataCacheImpl::reserveTileCoordsSet(KVTTileCoordsSet coords, const void* client) {
  KVTReservations<std::string>::KeySet keys;
  for (const KVTTileCoordsPtr& c : coords) {
    if (const std::optional<Key> key = keyFor(c)) {
      keys.insert(kvt_tile_data_cache::ReservationKey(key->zoom, key->x, key->y));
    }
  }
  // A reservation shields tiles from the count and size limits, not from expiry or explicit
  // deletion. One made before the start is queued ahead of it and so already guards rows while the
  // index loads.
  perform([keys = std::move(keys), client](KVTTileDataCacheImpl& self) {
    self.reservations_.reserveSet(keys, client);
  });
}

void KVTTileDataCacheImpl::cancelReservationForClient(const void* client) {
  perform([client](KVTTileDataCacheImpl& self) {
    // Nothing is removed here; rows that exceed a limit once the reservation ends go when the next
    // tile is stored and prune() runs.
    self.reservations_.cancelReservationForClient(client);
  });
}

// ----- Storing

void KVTTileDataCacheImpl::storeTileCoords(KVTTileCoordsPtr coords, int64_t validationTime,
                                           int32_t dataVersion,
                                           std::optional<std::string> versionID,
                                           std::optional<std::string> data, Completion completion) {
  storeCacheableTileDatas({KVTCacheableTileData::cacheableDataWithCoords(
                              std::move(coords), validationTime, dataVersion,
                              std::move(versionID), std::move(data))},
                          std::move(completion));
}

void KVTTileDataCacheImpl::storeRecord(const KVTCacheableTileData& record, int64_t* minValidation,
                                       bool* failed) {
  *minValidation = std::min(*minValidation, record.validationTime());
  const std::optional<Key> key = keyFor(record.tileCoords());
  if (!key.has_value()) return;
  const bool recordHasVersion = kvt_tile_data_cache::HasText(record.versionID());

  Order::iterator row = lruSet_.end();
  if (auto it = tiles_.find(*key); it != tiles_.end()) {
    const bool rowHasVersion = kvt_tile_data_cache::HasText(it->second->versionID);
    // An empty marker takes over the row of either kind, since it clears the bytes and the version
    // id anyway.
    if (record.isEmptyCacheMarker() || rowHasVersion == recordHasVersion) {
      row = it->second;
    } else {
      // Between a plain and a versioned tile the row is replaced, not converted: the new row
      // and the old one's deletion go in the same save.
      cacheSize_ -= std::min<uint64_t>(cacheSize_, it->second->size);
      forget(it->second);
    }
  } else if (recordHasVersion && !record.data().has_value()) {
    *failed = true;
    return;
  }
  if (row == lruSet_.end()) {
    lruSet_.emplace_front().key = *key;
    row = lruSet_.begin();
    tiles_.emplace(*key, row);
  }

  row->validationTime = record.validationTime();
  // The old size comes off first and whatever size the row ends with is added below. With 1000 in
  // total and a row of 300, new bytes of 500 give 1200, while a versioned record without bytes
  // keeps the 300 and the total of 1000.
  cacheSize_ -= std::min<uint64_t>(cacheSize_, row->size);
  if (record.isEmptyCacheMarker()) {
    row->size = 0;
    row->versionID.reset();
    row->plainChange = row->protoChange = BlobChange::kDelete;
    row->plain.clear();
    row->proto.clear();
  } else {
    row->versionID = record.versionID();
    const std::string& data = record.data().has_value() ? *record.data() : std::string();
    // Writing one kind of bytes always deletes the other, so a row does not end up with both. A
    // versioned record with empty bytes leaves the existing ones in place and renews only the
    // version id and time.
    if (recordHasVersion && !data.empty()) {
      row->size = static_cast<uint32_t>(std::min<size_t>(data.size(), UINT32_MAX));
      row->proto = data;
      row->protoChange = BlobChange::kWrite;
      row->plainChange = BlobChange::kDelete;
      row->plain.clear();
    } else if (!recordHasVersion) {
      row->size = static_cast<uint32_t>(std::min<size_t>(data.size(), UINT32_MAX));
      row->plain = data;
      row->plainChange = BlobChange::kWrite;
      row->protoChange = BlobChange::kDelete;
      row->proto.clear();
    } else if (row->id == 0 && row->protoChange == BlobChange::kNone) {
      // A new versioned row with empty bytes still gets its (empty) record.
      row->protoChange = BlobChange::kWrite;
    }
  }
  cacheSize_ += row->size;
  // touch() marks the row dirty only when there is a clock, so the change is recorded here
  // regardless.
  dirtyRows_.insert(&*row);
  touch(row);
  // The row is already in front, so prune() reaches it last. Expiry goes first because it may free
  // enough room to spare fresh tiles. Either call can remove the row, so `row` must not be used
  // after them.
  if (shouldTilesExpire()) removeExpiredTilesIfNecessary();
  prune();
}

void KVTTileDataCacheImpl::storeCacheableTileDatas(std::vector<KVTCacheableTileDataPtr> datas,
                                                   Completion completion) {
  // A lone record that can never be cached fails at once.
  if (datas.size() == 1 && datas[0] != nullptr && !keyFor(datas[0]->tileCoords()).has_value()) {
    complete([completion] { if (completion) completion(false); });
    return;
  }
  perform([datas = std::move(datas), completion = std::move(completion)](KVTTileDataCacheImpl& self) {
    if (self.coordinator_ == nullptr) {
      self.complete([completion] { if (completion) completion(false); });
      return;
    }
    int64_t minValidation = std::numeric_limits<int64_t>::max();
    for (const KVTCacheableTileDataPtr& record : datas) {
      if (record == nullptr) continue;
      bool failed = false;
      self.storeRecord(*record, &minValidation, &failed);
      if (failed) {
        // The records before it stay pending and go with the next save.
        self.complete([completion] { if (completion) completion(false); });
        return;
      }
    }
    // With a bound of 4500 and records of 4200 and 4700 the bound drops to 4200, so that the next
    // expiry check does not overlook the older one.
    if (!KVTTimeMsIsValid(self.nextValidationTimeMS_) || self.nextValidationTimeMS_ > minValidation) {
      self.nextValidationTimeMS_ = minValidation;
    }
    // One save covers the whole batch, along with changes left pending by earlier calls, such as
    // touched times.
    const bool saved = self.save();
    self.complete([completion, saved] { if (completion) completion(saved); });
  });
}

// ----- Deleting

void KVTTileDataCacheImpl::deleteTileWithCoords(KVTTileCoordsPtr coords, Completion completion) {
  KVTTileCoordsSet one;
  if (coords != nullptr) one.insert(std::move(coords));
  deleteTileCoordsSet(std::move(one), std::move(completion));
}

void KVTTileDataCacheImpl::deleteTileCoordsSet(KVTTileCoordsSet coords, Completion completion) {
  perform([coords = std::move(coords), completion = std::move(completion)](KVTTileDataCacheImpl& self) {
    if (self.coordinator_ == nullptr) {
      self.complete([completion] { if (completion) completion(false); });
      return;
    }
    bool deleted = false;
    for (const KVTTileCoordsPtr& c : coords) {
      const std::optional<Key> key = keyFor(c);
      auto it = key.has_value() ? self.tiles_.find(*key) : self.tiles_.end();
      if (it == self.tiles_.end()) continue;
      self.cacheSize_ -= std::min<uint64_t>(self.cacheSize_, it->second->size);
      self.forget(it->second);
      deleted = true;
    }
    // If none of the tiles were in the index there is nothing to write, and the answer is true
    // without a save. A null coordinate passed to deleteTileWithCoords() arrives as an empty set
    // and ends here too.
    const bool ok = !deleted || self.save();
    self.complete([completion, ok] { if (completion) completion(ok); });
  });
}

void KVTTileDataCacheImpl::deleteTileDataCacheWithCompletionHandler(std::function<void()> completion) {
  // The count rises on the caller's thread, before the work is queued, so that lookups already
  // waiting see it. It falls once the deletion runs, from where later lookups find the emptied
  // index.
  deleteTileDataCachePendings_.fetch_add(1);
  perform([completion = std::move(completion)](KVTTileDataCacheImpl& self) {
    self.deleteTileDataCachePendings_.fetch_sub(1);
    self.dirtyRows_.clear();
    self.tiles_.clear();
    self.lruSet_.clear();
    self.cacheSize_ = 0;
    if (self.coordinator_ != nullptr) {
      // The rows come from the store and not from the index, so rows the index does not hold are
      // deleted as well. The list of pending deletions can then be dropped, as these rows cover
      // it.
      const std::vector<StoredRow> rows = self.fetchedTilesWithPredicate(
          "type = ?1", [&](Statement& s) { s.bindInt64(1, self.tileType_); });
      self.deletedRows_.clear();
      self.deleteTilesInArray(rows);
    }
    self.complete(completion);
  });
}

void KVTTileDataCacheImpl::deleteTileDataCachesExceptTypes(std::set<uint32_t> keptTypes,
                                                           std::function<void()> completion) {
  // An empty set of kept types deletes nothing; it is not taken to mean that all types should go.
  if (keptTypes.empty()) {
    complete(std::move(completion));
    return;
  }
  perform([keptTypes = std::move(keptTypes), completion = std::move(completion)](KVTTileDataCacheImpl& self) {
    if (self.coordinator_ != nullptr) {
      // The text names only placeholders, one per kept type; the types are bound.
      std::string where = "type != ?1";
      // Kept types 3, 5 and 9 give "type != ?1 AND type != ?2 AND type != ?3", with 3, 5 and 9
      // bound in that order. The number of placeholders must equal the number of values bound
      // below.
      for (size_t i = 2; i <= keptTypes.size(); ++i) where += " AND type != ?" + std::to_string(i);
      const std::vector<StoredRow> rows = self.fetchedTilesWithPredicate(where, [&](Statement& s) {
        int index = 1;
        for (const uint32_t type : keptTypes) s.bindInt64(index++, type);
      });
      self.deleteTilesInArray(rows);
    }
    self.complete(completion);
  });
}

void KVTTileDataCacheImpl::invalidateTileEpochsInCachesWithCompletionHandler(
    std::function<void()> completion) {
  perform([completion = std::move(completion)](KVTTileDataCacheImpl& self) {
    // Without a store there is nothing to lower, but the caller still waits for its answer.
    if (self.coordinator_ == nullptr) {
      if (completion) completion();
      return;
    }
    for (Row& row : self.lruSet_) {
      // Plain tiles are passed over, because the bytes of versioned rows are what gets parsed as a
      // record here. Rows whose bytes are absent, empty or unparsable stay as they are.
      if (!kvt_tile_data_cache::HasText(row.versionID)) continue;
      std::optional<std::string> data = self.readData(row);
      if (!data.has_value() || data->empty()) continue;
      std::optional<platform::foundation::Error> error;
      auto record = KVTCCachedTile::parseFromData(*data, &error);
      if (record == nullptr) continue;
      auto metadata = record->tileMetadata();
      // An epoch of 7 becomes 6. The row is changed in place without touch(), so its position and
      // touched time do not move.
      metadata->setMajorEpoch(metadata->majorEpoch() - 1);
      row.proto = std::string(record->data()->view());
      row.protoChange = BlobChange::kWrite;
      self.dirtyRows_.insert(&row);
    }
    self.save();
    if (completion) completion();
  });
}

bool KVTTileDataCacheImpl::waitForQueueWithTimeout(double seconds) {
  // The order matters: work still queued may dispatch answers, so the queue is drained first and
  // the group waited on after. The time limit applies to that second wait.
  workQueue_->sync([] {});
  return callbacks_.waitForAnswers(seconds);
}

// ----- Properties

std::optional<KVTCachePropertyValue> KVTTileDataCacheImpl::propertyForKey(const std::string& key) {
  return properties_.propertyForKey(key);
}

void KVTTileDataCacheImpl::setProperty(std::optional<KVTCachePropertyValue> value,
                                       const std::string& key, Completion completion) {
  // The value is set on the caller's thread before the write is queued, so a propertyForKey()
  // right after this call does not have to wait for the store. It stays set even if the completion
  // gets false.
  properties_.setProperty(value, key);
  perform([value = std::move(value), key, completion = std::move(completion)](KVTTileDataCacheImpl& self) {
    if (self.coordinator_ == nullptr || !self.coordinator_->hasPersistentStores()) {
      self.complete([completion] { if (completion) completion(false); });
      return;
    }
    std::shared_ptr<platform::foundation::Data> bytes =
        KVTCachePropertyValueTransformer().transformedValue(value);
    auto it = self.propertyObjects_.find(key);
    // Removing a property that has no stored row just drops the entry. With a stored row the entry
    // stays, dirty and with a null value, so that the save still knows which row to remove.
    if (bytes == nullptr && (it == self.propertyObjects_.end() || it->second.id == 0)) {
      if (it != self.propertyObjects_.end()) self.propertyObjects_.erase(it);
    } else {
      PropertyRow& property = self.propertyObjects_[key];
      property.value = std::move(bytes);
      property.dirty = true;
    }
    const bool saved = self.save();
    self.complete([completion, saved] { if (completion) completion(saved); });
  });
}

// ----- Diagnostics

bool KVTTileDataCacheImpl::blockWorkQueueWhile(const std::function<bool()>& block) {
  if (!block) return true;
  // The caller is held as well until `block` returns false, so the condition has to be changed
  // from another thread. The capture by reference is sound because sync() does not return before
  // the loop ends.
  workQueue_->sync([&] {
    while (block()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  });
  return true;
}

void KVTTileDataCacheImpl::resetCounters() {
  perform([](KVTTileDataCacheImpl& self) {
    // The reset takes its turn in the queue, so lookups queued earlier are still counted and then
    // cleared.
    self.hitCounter_ = self.missCounter_ = self.ejectCounter_ = 0;
  });
}

float KVTTileDataCacheImpl::hitRatio() {
  float ratio = 0;
  workQueue_->sync([&] {
    // Both counters are read in one turn of the queue, so they belong together. 3 hits and 1 miss
    // give 0.75; without lookups the ratio stays 0 and nothing is divided by zero.
    const uint64_t lookups = hitCounter_ + missCounter_;
    if (lookups > 0) ratio = static_cast<float>(hitCounter_) / static_cast<float>(lookups);
  });
  return ratio;
}

uint64_t KVTTileDataCacheImpl::count() {
  uint64_t n = 0;
  // Going through the queue also means waiting for all work queued before, so the number includes
  // stores already requested.
  workQueue_->sync([&] { n = tiles_.size(); });
  return n;
}

uint64_t KVTTileDataCacheImpl::cacheSize() {
  uint64_t n = 0;
  workQueue_->sync([&] { n = cacheSize_; });
  return n;
}

uint64_t KVTTileDataCacheImpl::hitCounter() {
  uint64_t n = 0;
  workQueue_->sync([&] { n = hitCounter_; });
  return n;
}

uint64_t KVTTileDataCacheImpl::missCounter() {
  uint64_t n = 0;
  workQueue_->sync([&] { n = missCounter_; });
  return n;
}

uint64_t KVTTileDataCacheImpl::ejectCounter() {
  uint64_t n = 0;
  workQueue_->sync([&] { n = ejectCounter_; });
  return n;
}

std::string KVTTileDataCacheImpl::name() const {
  // A type without an entry is shown by its number in brackets, for example (12).
  if (const KVTTileType* type = KVTTileType::tileTypeByTileFlags(tileType_)) return type->name();
  return platform::foundation::StringWithFormat("(%d)", static_cast<int>(tileType_));
}

std::string KVTTileDataCacheImpl::description() {
  // count() syncs on the work queue, so this text must not be built from work running there.
  return platform::foundation::StringWithFormat("%s %p: %s %lu tiles", "KVTTileDataCache",
                                                static_cast<const void*>(this), name(),
                                                static_cast<unsigned long>(count()));
}
