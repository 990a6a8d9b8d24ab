#pragma once

// KVTTileDataCacheImpl: the tiles of one tile type on disk, in the shared store "Tiles", so that
// a tile fetched once is found again after a restart without a request. It keeps an index of all
// its rows in memory (by coordinates, and most recently used first; no tile bytes: those are
// read only by a load), bounds itself by entry count and bytes, expires tiles without version id
// by validation time, never ejects reserved coordinates, and keeps a few named properties.
//
// Life: created → started (`startWithCompletionHandler`: the store is opened and the index
// loaded on the work queue) → in use. Work queued before the start, and everything after a failed
// start, finds no store: loads miss, stores and deletions answer false, nothing is written.
//
// A row holds no tile bytes once saved (a load reads them from the store and hands them on), so a
// memory warning finds nothing to release.
//
// Changes are kept in memory until the next save; a save writes them in one transaction, so the
// store holds whole saves only, also when the process is killed during one. A save that fails
// (a full or read-only disk) keeps no tile bytes: those tiles leave the index. Touches are saved by
// the next save. Deletions in bulk save every 250 rows.
//
// Several writers on one store file (the caches of other tile types, a second cache of the same
// type, another process): every cache reads and writes only the rows of its own type, by row id,
// and keeps no row of the file open between saves. A row another writer deleted is dropped from
// the index at the next save that touches it; two rows for the same coordinates (two writers
// storing the same tile) are reduced to the most recent at the next start.
//
// Threads: any thread may call. Index, order, sizes, counters, expiry and reservations live on the
// work queue; the in-memory properties under their own lock; completions run on the callback
// queue inside the cache's dispatch group (the epoch invalidation's on the work queue).

#include "platform/foundation/data.h"
#include "platform/foundation/mutex.h"
#include "platform/foundation/notification_center.h"
#include "sdk/resources/KVTReservations.h"
#include "tiles/KVTCachePropertyTable.h"
#include "tiles/KVTTileDataCache.h"
#include "tiles/KVTTileDataCacheCallbacks.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class KVTCacheStorageDescriptor;
class KVTCoreClientParameters;
class KVTTimingClock;
namespace platform::coredata {
class Connection;
class PersistentStoreCoordinator;
class Statement;
}
namespace platform::dispatch {
class Group;
}

// The deletions a bulk deletion writes per save.
inline constexpr size_t kKVTTileDataCacheDeletionBatchSize = 250;

class KVTTileDataCacheImpl final : public KVTTileDataCache,
                                   public std::enable_shared_from_this<KVTTileDataCacheImpl> {
  struct Private {};

 public:
  // `maxCount`, `maxSize`: 0 for no bound. `timingClock` may be null: then nothing is touched
  // with a date and nothing expires. The store is not opened here.
  static std::shared_ptr<KVTTileDataCacheImpl> initWithCacheStorageDescriptor(
      std::shared_ptr<KVTCacheStorageDescriptor> descriptor, uint32_t tileType, uint64_t maxCount,
      uint64_t maxSize, std::shared_ptr<KVTTimingClock> timingClock,
      std::shared_ptr<KVTCoreClientParameters> clientParameters);
  KVTTileDataCacheImpl(Private, std::shared_ptr<KVTCacheStorageDescriptor> descriptor,
                       uint32_t tileType, uint64_t maxCount, uint64_t maxSize,
                       std::shared_ptr<KVTTimingClock> timingClock,
                       std::shared_ptr<KVTCoreClientParameters> clientParameters);
  ~KVTTileDataCacheImpl() override;

  // Opens the store and loads the index: the most recently touched rows that fit the bounds and
  // have not expired (reserved ones always), the rest deleted.
  void startWithCompletionHandler(std::function<void(bool success)> completion);
  // Dispatches `block` to the callback queue once everything queued before it has run.
  void runWhenStarted(std::function<void()> block) override;

  // ----- KVTOfflineTileDataCache
  void checkTileCoordsSet(KVTTileCoordsSet coords, Predicate predicate,
                          CheckCompletion completion) override;
  void loadTileForTileCoords(KVTTileCoordsPtr coords, int32_t dataVersion,
                             LoadCompletion completion) override;
  void deleteTileWithCoords(KVTTileCoordsPtr coords, Completion completion) override;
  void deleteTileCoordsSet(KVTTileCoordsSet coords, Completion completion) override;
  void deleteTileDataCacheWithCompletionHandler(std::function<void()> completion) override;
  bool waitForQueueWithTimeout(double seconds) override;
  std::shared_ptr<platform::dispatch::Queue> callbackQueue() const override;
  void setCallbackQueue(std::shared_ptr<platform::dispatch::Queue> queue) override;

  // ----- KVTTileDataCache
  void setExpirationPeriodMS(int64_t period) override;
  void touchTileForTileCoords(KVTTileCoordsPtr coords) override;
  void reserveTileCoordsSet(KVTTileCoordsSet coords, const void* client) override;
  void cancelReservationForClient(const void* client) override;
  void setReservationsAreInitialized() override {}
  void storeCacheableTileDatas(std::vector<KVTCacheableTileDataPtr> datas,
                               Completion completion) override;
  void storeTileCoords(KVTTileCoordsPtr coords, int64_t validationTime, int32_t dataVersion,
                       std::optional<std::string> versionID, std::optional<std::string> data,
                       Completion completion) override;
  std::optional<KVTCachePropertyValue> propertyForKey(const std::string& key) override;
  void setProperty(std::optional<KVTCachePropertyValue> value, const std::string& key,
                   Completion completion = nullptr) override;
  bool offersDeleteTileDataCachesExceptTypes() const override { return true; }
  void deleteTileDataCachesExceptTypes(std::set<uint32_t> keptTypes,
                                       std::function<void()> completion) override;
  void invalidateTileEpochsInCachesWithCompletionHandler(std::function<void()> completion) override;
  // The store was wiped under the cache (also told by kKVTCacheStorageDidResetNotification for
  // its descriptor): the index of rows that are gone is dropped.
  void storeWasReset();

  // ----- Diagnostics
  // Runs `block` on the work queue, again every 10 ms while it answers true; false when the
  // cache is gone.
  bool blockWorkQueueWhile(const std::function<bool()>& block);
  void resetCounters();
  // hits / (hits + misses); 0 before any lookup.
  float hitRatio();
  uint64_t count();
  uint64_t cacheSize();
  uint64_t hitCounter();
  uint64_t missCounter();
  uint64_t ejectCounter();
  // The tile type's name, or "(%d)" for a type the registry does not know.
  std::string name() const;
  // "KVTTileDataCache 0x…: <name> <n> tiles".
  std::string description();

  uint32_t tileType() const { return tileType_; }
  uint64_t maxCount() const { return maxCount_; }
  uint64_t maxSize() const { return maxSize_; }
  bool tuning() const { return tuning_.load(); }
  void setTuning(bool tuning) { tuning_.store(tuning); }
  const std::shared_ptr<KVTCacheStorageDescriptor>& cacheStorageDescriptor() const {
    return descriptor_;
  }

 private:
  // Coordinates without request parameters, the index key.
  struct Key {
    int32_t zoom = 0;
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    size_t operator()(const Key& k) const;
  };
  enum class BlobChange : uint8_t { kNone, kWrite, kDelete };
  // One stored tile. Its bytes stay on disk; `plain`/`proto` hold bytes written since the last
  // save (a row is a "fault" again once they are gone).
  struct Row {
    Key key;
    int64_t id = 0;  // 0 until the row has been saved
    std::optional<int64_t> touched;
    int64_t validationTime = 0;
    uint32_t size = 0;
    std::optional<std::string> versionID;
    BlobChange plainChange = BlobChange::kNone;
    BlobChange protoChange = BlobChange::kNone;
    std::string plain;
    std::string proto;
  };
  using Order = std::list<Row>;  // most recently used first
  // A stored row to delete. Ids of deleted rows may be given to new rows (by any writer of the
  // file), so every statement by id also names the row's type and coordinates.
  struct StoredRow {
    int64_t id;
    int64_t type;
    Key key;
  };

  // A stored property; `dirty` with no `value` is a deletion to save.
  struct PropertyRow {
    int64_t id = 0;  // 0 until saved
    bool dirty = false;
    std::shared_ptr<platform::foundation::Data> value;  // the bytes to save
  };

  // Runs `work(*this)` on the work queue unless the cache is gone by then; `work` is any
  // callable, wrapped once (a load is one allocation, not a wrapper around a wrapper).
  template <typename Work>
  void perform(Work&& work);
  void complete(std::function<void()> completion);
  static std::optional<Key> keyFor(const KVTTileCoordsPtr& coords);
  bool isReserved(const Key& key) const;

  void loadIndex();
  void loadProperties();
  void touch(Order::iterator row);
  // Drops the row from index and order and queues its deletion (no size change).
  void forget(Order::iterator row);
  bool prune();
  bool shouldTilesExpire() const;
  void removeExpiredTilesIfNecessary();
  void removeExpiredTilesImmediate();
  // Queues deletions of stored rows, saving after every batch.
  void deleteTilesInArray(const std::vector<StoredRow>& rows);
  // The rows matching `where` (fixed SQL on KVTCachedTile; ?1... bound by `bind`).
  std::vector<StoredRow>
  fetchedTilesWithPredicate(const std::string& where,
                            const std::function<void(platform::coredata::Statement&)>& bind);
  // Writes every pending change in one transaction; on failure they stay pending.
  bool save();
  // Binds this cache's tile type and the key's zoom, x and y to parameters first .. first + 3.
  void bindTile(platform::coredata::Statement& s, int first, const Key& key) const;
  // `inserted`: rows given an id, with the id they had before.
  bool writeChanges(platform::coredata::Connection& c,
                    std::vector<std::pair<Row*, int64_t>>* inserted, std::vector<Key>* vanished,
                    std::vector<std::string>* insertedProperties);
  // The stored bytes of the row's current blob, or none when it has none.
  std::optional<std::string> readData(const Row& row);
  void storeRecord(const KVTCacheableTileData& record, int64_t* minValidation, bool* failed);

  const std::shared_ptr<KVTCacheStorageDescriptor> descriptor_;
  const uint32_t tileType_;
  const uint64_t maxCount_;
  const uint64_t maxSize_;
  const std::shared_ptr<KVTTimingClock> timingClock_;
  const std::shared_ptr<KVTCoreClientParameters> clientParameters_;
  const std::shared_ptr<platform::dispatch::Queue> workQueue_;
  std::atomic<int32_t> deleteTileDataCachePendings_{0};
  std::atomic<bool> tuning_{false};
  platform::foundation::NotificationCenter::Token resetObserver_;

  KVTTileDataCacheCallbacks callbacks_;
  KVTCachePropertyTable properties_;

  // Work queue only.
  std::shared_ptr<platform::coredata::PersistentStoreCoordinator> coordinator_;
  Order lruSet_;
  std::unordered_map<Key, Order::iterator, KeyHash> tiles_;
  uint64_t cacheSize_ = 0;
  int64_t expirationPeriodMS_ = -1;
  int64_t nextValidationTimeMS_ = -1;
  KVTReservations<std::string> reservations_;
  std::map<std::string, PropertyRow> propertyObjects_;
  std::vector<StoredRow> deletedRows_;  // saved rows deleted since the last save
  std::unordered_set<Row*> dirtyRows_;   // rows changed since the last save
  uint64_t hitCounter_ = 0;
  uint64_t missCounter_ = 0;
  uint64_t ejectCounter_ = 0;
};
