#pragma once

// KVTObjectDataCache: named byte blobs of one object type (style tables, server resources) in a
// shared on-disk store ("Objects"), each with a version and an update date, an index of all the
// type's rows in memory (no blob data: data is read only for a load), a most-recently-used
// order and an optional bound on the number of entries (the least recently used goes first).
//
// Every operation runs on the cache's serial work queue and holds only a weak reference to the
// cache: a cache released before its work runs does nothing and calls no completion.
// Completions run on the callback queue, inside the cache's dispatch group. A store save is one
// transaction, so a save is on disk whole or not at all.
//
// Posting "kKVTObjectDataCacheDeleteCaches" (`deleteObjectDataCaches()`) empties every cache.
//
// The store file has other writers (other object types, another process) and may be wiped and
// made afresh under the cache; both hand freed row ids to new rows. So every statement names its
// row by id, type and name, and a row that is no longer the cache's is a miss, not another
// object's bytes; a store reset also drops the index.
//
// Threads: any thread may call; index, order and counters live on the work queue.

#include "platform/dispatch/group.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/notification_center.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class KVTCacheStorageDescriptor;
class KVTDateProvider;
namespace platform::coredata {
class Connection;
class Statement;
class PersistentStoreCoordinator;
}

inline constexpr char kKVTObjectDataCacheDeleteCachesNotification[] =
    "kKVTObjectDataCacheDeleteCaches";

class KVTObjectDataCache : public std::enable_shared_from_this<KVTObjectDataCache> {
  struct Private {};

 public:
  using Date = std::chrono::system_clock::time_point;
  using LoadCompletion =
      std::function<void(std::optional<std::string> data, int32_t version, std::optional<Date>)>;
  // (name, update date, version, position from the most recent, total count) → keep the name.
  using Test = std::function<bool(const std::string& name, Date updated, uint32_t version,
                                  uint64_t position, uint64_t count)>;

  // Null without a callback queue. The store is not opened here.
  static std::shared_ptr<KVTObjectDataCache>
  initWithCacheStorageDescriptor(std::shared_ptr<KVTCacheStorageDescriptor> descriptor,
                                 int32_t objectType,
                                 std::shared_ptr<platform::dispatch::Queue> callbackQueue,
                                 std::string cacheName);
  KVTObjectDataCache(Private, std::shared_ptr<KVTCacheStorageDescriptor> descriptor,
                     int32_t objectType, std::shared_ptr<platform::dispatch::Queue> callbackQueue,
                     std::string cacheName);
  ~KVTObjectDataCache();

  // Opens the store and loads the index (newest first, trimmed to maxCount, duplicates and
  // nameless rows deleted); the indexed names, or none when the store could not be opened.
  void startWithCompletionHandler(
      std::function<void(std::optional<std::vector<std::string>>)> completion);

  void storeObjectNamesAndData(std::map<std::string, std::string> namesAndData, int32_t version,
                               std::function<void(bool)> completion);
  void storeObjectDataWithName(std::string name, int32_t version, std::string data,
                               std::function<void(bool)> completion);
  // (none, 0, none) when the name is unknown, while a whole-cache deletion is pending, or
  // without a store.
  void loadObjectDataWithName(std::optional<std::string> name, LoadCompletion completion);
  void deleteObjectDataWithNames(std::vector<std::string> names,
                                 std::function<void(bool)> completion);
  void deleteObjectDataWithName(std::string name, std::function<void(bool)> completion);
  void findObjectDataPassingTest(Test test,
                                 std::function<void(std::vector<std::string>)> completion);
  void deleteObjectDataCacheWithCompletionHandler(std::function<void()> completion);
  // Runs the queued work, then waits up to `seconds` for the completions.
  bool waitForQueueWithTimeout(double seconds);
  static void deleteObjectDataCaches();
  // The store was wiped under the cache (also told by kKVTCacheStorageDidResetNotification for
  // its descriptor): the index of rows that are gone is dropped.
  void storeWasReset();

  void setMaxCount(uint64_t maxCount);
  void setDateProvider(std::shared_ptr<KVTDateProvider> dateProvider);
  const std::shared_ptr<platform::dispatch::Queue>& callbackQueue() const { return callbackQueue_; }
  const std::string& cacheName() const { return cacheName_; }
  int32_t objectType() const { return objectType_; }
  // Read on the work queue.
  uint64_t count();
  float hitRatio();
  void resetCounters();
  uint64_t ejectCounter();
  // A copy of the index (name to version and update date), on the callback queue.
  struct IndexEntry {
    int32_t version = 0;
    Date updated;
  };
  void
  getDictionaryAsyncForTesting(std::function<void(std::map<std::string, IndexEntry>)> completion);

 private:
  // Every object data cache deletes all its objects when told to, without a completion.
  void cacheShouldDelete(const platform::foundation::Notification& notification);
  struct Row {
    int64_t id = 0;
    int32_t version = 0;
    Date updated;
    std::list<std::string>::iterator order;
  };

  // Queues `work` with a weak reference to the cache.
  void perform(std::function<void(KVTObjectDataCache&)> work);
  void complete(std::function<void()> completion);
  // Moves the name to the front of the order.
  void touch(Row& row);
  // Drops least recently used rows beyond maxCount, deleting them inside `deletions`.
  // A stored row to delete. Ids of deleted rows are given to new rows (after a store reset, or
  // by another writer of the file), so every statement by id also names the type and name.
  struct StoredObject {
    int64_t id;
    std::optional<std::string> name;
  };
  void prune(std::vector<StoredObject>* deletions);
  // A row of the store, without its blob.
  struct CachedObject {
    int64_t id;
    std::optional<std::string> name;
    int32_t version;
    int64_t updated;
  };
  // The rows matching `predicate` (an SQL condition of this file's own, its values bound by
  // `bind`) in `sortDescriptor` order; none without a store or when the fetch fails (reported).
  std::optional<std::vector<CachedObject>>
  fetchedObjectsWithPredicate(const std::string& predicate,
                              const std::function<void(platform::coredata::Statement&)>& bind,
                              const std::string& sortDescriptor);
  bool save(const std::vector<StoredObject>& deletions,
            const std::function<bool(platform::coredata::Connection&)>& writes);

  const std::shared_ptr<KVTCacheStorageDescriptor> descriptor_;
  const int32_t objectType_;
  const std::shared_ptr<platform::dispatch::Queue> callbackQueue_;
  const std::string cacheName_;
  const std::shared_ptr<platform::dispatch::Queue> workQueue_;
  const std::shared_ptr<platform::dispatch::Group> group_;
  platform::foundation::NotificationCenter::Token deleteObserver_;
  platform::foundation::NotificationCenter::Token resetObserver_;
  std::atomic<int32_t> deleteObjectDataCachePendings_{0};
  std::atomic<uint64_t> maxCount_{0};

  // Work queue only.
  std::shared_ptr<KVTDateProvider> dateProvider_;
  std::shared_ptr<platform::coredata::PersistentStoreCoordinator> coordinator_;
  std::unordered_map<std::string, Row> dictionary_;
  std::list<std::string> lru_;  // most recent first
  uint64_t hits_ = 0;
  uint64_t misses_ = 0;
  uint64_t ejects_ = 0;
};
