/*
 * Mirrors the rows of one object type from an SQL table in dictionary_ and lru_, and keeps the two
 * in step with each other and with the store. Calls that touch this state go through perform() or
 * a sync on the serial work queue, which is why it needs no lock, and results leave through
 * complete(). The two containers change together, because each Row holds an iterator to its own
 * node in lru_. startWithCompletionHandler() has to run first: until it sets coordinator_, loads
 * miss and non-empty stores and deletions by name report false.
 */
#include "tiles/KVTObjectDataCache.h"

#include "platform/coredata/persistent_store_coordinator.h"
#include "sdk/errors/error_reporting.h"
#include "sdk/interfaces/tiles.h"
#include "sdk/utils/system_date_provider.h"
#include "tiles/KVTCacheStorage.h"

using platform::coredata::Connection;
using platform::coredata::Statement;

namespace kvt_object_data_cache {

// Dates are stored as whole milliseconds since the clock's epoch, so finer digits are lost:
// 1.2345678 s becomes 1234.
int64_t Millis(KVTObjectDataCache::Date date) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
}

KVTObjectDataCache::Date FromMillis(int64_t ms) {
  return KVTObjectDataCache::Date(std::chrono::milliseconds(ms));
}

}  // namespace kvt_object_data_cache

std::shared_ptr<KVTObjectDataCache> KVTObjectDataCache::initWithCacheStorageDescriptor(
    std::shared_ptr<KVTCacheStorageDescriptor> descriptor, int32_t objectType,
    std::shared_ptr<platform::dispatch::Queue> callbackQueue, std::string cacheName) {
  if (callbackQueue == nullptr) return nullptr;
  auto cache = std::make_shared<KVTObjectDataCache>(Private{}, std::move(descriptor), objectType,
                                                    std::move(callbackQueue), std::move(cacheName));
  // The observers capture a weak pointer, so a registration does not keep the cache alive, and a
  // notification that arrives after the last owner is gone does nothing.
  std::weak_ptr<KVTObjectDataCache> weak = cache;
  cache->deleteObserver_ = platform::foundation::NotificationCenter::defaultCenter()->addObserver(
      kKVTObjectDataCacheDeleteCachesNotification, nullptr,
      [weak](const platform::foundation::Notification& notification) {
        if (auto strong = weak.lock()) strong->cacheShouldDelete(notification);
      });
  // Passing the descriptor as the sender limits this observer to resets of the cache's own store.
  // The member is read here because the parameter has been moved from.
  if (cache->descriptor_ != nullptr) {
    cache->resetObserver_ = platform::foundation::NotificationCenter::defaultCenter()->addObserver(
        kKVTCacheStorageDidResetNotification, cache->descriptor_.get(),
        [weak](const platform::foundation::Notification&) {
          if (auto strong = weak.lock()) strong->storeWasReset();
        });
  }
  return cache;
}

// Members are initialised in the order the class declares them, so cacheName_ is ready when the
// work queue's label is built from it. The parameter cacheName is already moved from by then.
KVTObjectDataCache::KVTObjectDataCache(Private,
                                       std::shared_ptr<KVTCacheStorageDescriptor> descriptor,
                                       int32_t objectType,
                                       std::shared_ptr<platform::dispatch::Queue> callbackQueue,
                                       std::string cacheName)
    : descriptor_(std::move(descriptor)),
      objectType_(objectType),
      callbackQueue_(std::move(callbackQueue)),
      cacheName_(std::move(cacheName)),
      workQueue_(platform::dispatch::Queue::createSerial("KVTObjectDataCache." + cacheName_)),
      group_(platform::dispatch::Group::create()),
      dateProvider_(KVTSystemDateProvider::systemDateProvider()) {}

KVTObjectDataCache::~KVTObjectDataCache() {
  platform::foundation::NotificationCenter::defaultCenter()->removeObserver(deleteObserver_);
  platform::foundation::NotificationCenter::defaultCenter()->removeObserver(resetObserver_);
}

// The index is dropped in turn on the work queue, so operations queued earlier still run with the
// old ids. Their statements match type and name as well as id, which keeps them off rows that
// reuse an id. The coordinator and the counters stay as they are.
void KVTObjectDataCache::storeWasReset() {
  perform([](KVTObjectDataCache& self) {
    self.dictionary_.clear();
    self.lru_.clear();
  });
}

// Works only on an object owned by a shared_ptr, which the factory ensures. The locked pointer
// keeps the cache alive until work returns, so work may use the reference freely but must not hand
// it to a later callback.
void KVTObjectDataCache::perform(std::function<void(KVTObjectDataCache&)> work) {
  std::weak_ptr<KVTObjectDataCache> weak = weak_from_this();
  workQueue_->async([weak, work = std::move(work)] {
    if (auto strong = weak.lock()) work(*strong);
  });
}

// Going through the group is what lets waitForQueueWithTimeout() wait for completions. An empty
// completion queues nothing.
void KVTObjectDataCache::complete(std::function<void()> completion) {
  if (completion) group_->async(callbackQueue_, std::move(completion));
}

void KVTObjectDataCache::touch(Row& row) {
  // splice relinks the existing node without copying the name, so the iterators held by this row
  // and the others stay valid.
  lru_.splice(lru_.begin(), lru_, row.order);
  row.order = lru_.begin();
}

void KVTObjectDataCache::prune(std::vector<StoredObject>* deletions) {
  const uint64_t maxCount = maxCount_.load();
  // A limit of 0 means unbounded.
  if (maxCount == 0) return;
  while (dictionary_.size() > maxCount) {
    // The name is copied because pop_back() destroys the string in the list. With a limit of 2 and
    // the order c, b, a, the entry a goes and c, b stay.
    const std::string name = lru_.back();
    lru_.pop_back();
    auto it = dictionary_.find(name);
    deletions->push_back({it->second.id, name});
    dictionary_.erase(it);
    ++ejects_;
  }
}

// Deletions run before the writes in one transaction, and the first statement that fails ends it
// with false. A deletion that matches no row is not a failure. Callers must have checked
// coordinator_, which is used here without a test.
bool KVTObjectDataCache::save(const std::vector<StoredObject>& deletions,
                              const std::function<bool(Connection&)>& writes) {
  return coordinator_->performTransaction([&](Connection& c) {
    for (const StoredObject& object : deletions) {
      // `IS`: a nameless row found at the start is deleted too.
      Statement s =
          c.prepare("DELETE FROM KVTCachedObject WHERE id = ?1 AND type = ?2 AND name IS ?3");
      s.bindInt64(1, object.id);
      s.bindInt64(2, objectType_);
      object.name.has_value() ? s.bindText(3, *object.name) : s.bindNull(3);
      if (!s.run()) return false;
    }
    return writes == nullptr || writes(c);
  });
}

void KVTObjectDataCache::startWithCompletionHandler(
    std::function<void(std::optional<std::vector<std::string>>)> completion) {
  perform([completion = std::move(completion)](KVTObjectDataCache& self) {
    std::shared_ptr<KVTCacheStorage> storage =
        self.descriptor_ == nullptr ? nullptr : self.descriptor_->cacheStorage();
    self.coordinator_ = storage == nullptr ? nullptr : storage->persistentStoreCoordinator();
    if (self.coordinator_ == nullptr) {
      KVTReportErrorInternal(false, __func__, __FILE__, __LINE__, "coordinator",
                             "Expected non-nil NSPersistentStoreCoordinator");
      // No value tells the caller that there is no store; a store without usable rows gives an
      // empty list instead.
      self.complete([completion] { if (completion) completion(std::nullopt); });
      return;
    }
    std::vector<CachedObject> rows =
        self.fetchedObjectsWithPredicate(
                "type = ?1", [&self](Statement& s) { s.bindInt64(1, self.objectType_); },
                "updatedDate DESC")
            .value_or(std::vector<CachedObject>{});
    std::vector<StoredObject> deletions;
    std::vector<std::string> names;
    const uint64_t maxCount = self.maxCount_.load();
    for (CachedObject& row : rows) {
      // Rows come newest first, so the first row seen for a name is the one to keep. With a limit
      // of 3 and the rows a, b, older a, c, the older a is marked for deletion and a, b, c are
      // indexed; with a limit of 2, c is marked too.
      if ((maxCount != 0 && self.dictionary_.size() >= maxCount) || !row.name.has_value() ||
          row.name->empty() || self.dictionary_.contains(*row.name)) {
        deletions.push_back({row.id, row.name});
        continue;
      }
      // Appending keeps the newest name at the front, and std::prev(end()) is then the node just
      // added.
      self.lru_.push_back(*row.name);
      self.dictionary_[*row.name] = Row{row.id, row.version,
                                        kvt_object_data_cache::FromMillis(row.updated),
                                        std::prev(self.lru_.end())};
      names.push_back(*row.name);
    }
    // The outcome does not affect the names returned. Rows that could not be deleted stay on disk
    // and are sorted out again at the next start.
    if (!deletions.empty()) self.save(deletions, nullptr);
    self.complete([completion, names = std::move(names)] {
      if (completion) completion(names);
    });
  });
}

std::optional<std::vector<KVTObjectDataCache::CachedObject>>
KVTObjectDataCache::fetchedObjectsWithPredicate(const std::string& predicate,
                                                const std::function<void(Statement&)>& bind,
                                                const std::string& sortDescriptor) {
  if (coordinator_ == nullptr) return std::nullopt;
  std::vector<CachedObject> rows;
  const bool fetched = coordinator_->perform([&](Connection& c) {
    Statement s = c.prepare("SELECT id, name, version, updatedDate FROM KVTCachedObject WHERE " +
                            predicate + " ORDER BY " + sortDescriptor);
    bind(s);
    // The column numbers follow the SELECT list above, so the two must change together. A NULL
    // name stays distinct from an empty one, as the deletion in save() needs it to match the row.
    while (s.step()) {
      rows.push_back(
          {s.columnInt64(0),
           s.columnIsNull(1) ? std::nullopt : std::optional<std::string>(s.columnText(1)),
           static_cast<int32_t>(s.columnInt64(2)), s.columnInt64(3)});
    }
    return true;
  });
  if (!fetched) {
    KVTReportErrorInternal(false, __func__, __FILE__, __LINE__, "fetch",
                           "Core Data fetch failed: %@ %@", cacheName_, predicate);
    return std::nullopt;
  }
  return rows;
}

void KVTObjectDataCache::getDictionaryAsyncForTesting(
    std::function<void(std::map<std::string, IndexEntry>)> completion) {
  perform([completion = std::move(completion)](KVTObjectDataCache& self) {
    // The copy is made on the work queue so that the completion, which runs on another queue,
    // never reads dictionary_ itself.
    std::map<std::string, IndexEntry> index;
    for (const auto& [name, row] : self.dictionary_) index[name] = {row.version, row.updated};
    self.complete([completion, index = std::move(index)] {
      if (completion) completion(index);
    });
  });
}

void KVTObjectDataCache::storeObjectNamesAndData(std::map<std::string, std::string> namesAndData,
                                                 int32_t version,
                                                 std::function<void(bool)> completion) {
  // Nothing to store succeeds at once, even without a store. This path skips the work queue, so
  // its completion can run before those of operations queued earlier.
  if (namesAndData.empty()) {
    complete([completion] { if (completion) completion(true); });
    return;
  }
  perform([namesAndData = std::move(namesAndData), version,
           completion = std::move(completion)](KVTObjectDataCache& self) {
    if (self.coordinator_ == nullptr) {
      self.complete([completion] { if (completion) completion(false); });
      return;
    }
    // One time is taken for the whole batch, and the index gets it back from milliseconds below,
    // so memory and disk hold the same value.
    const int64_t now = kvt_object_data_cache::Millis(self.dateProvider_->currentDate());
    // New rows get their ids inside the transaction; the index learns them only after it
    // committed.
    std::vector<std::pair<std::string, int64_t>> written;
    std::vector<StoredObject> deletions;
    std::vector<std::string> order;
    for (const auto& [name, data] : namesAndData) {
      auto it = self.dictionary_.find(name);
      if (it == self.dictionary_.end()) {
        self.lru_.push_front(name);
        // Id 0 marks a row that the store does not hold yet; the write step and the clean-up after
        // a failed save both rely on it.
        it = self.dictionary_.emplace(name, Row{0, version, {}, self.lru_.begin()}).first;
      } else {
        self.touch(it->second);
      }
      it->second.version = version;
      it->second.updated = kvt_object_data_cache::FromMillis(now);
      // Pruning after each name keeps the index within the limit during the batch. With a limit of
      // 2 and an empty cache, storing a, b, c pushes out a when c arrives, and only b and c are
      // written.
      self.prune(&deletions);
    }
    const bool ok = self.save(deletions, [&](Connection& c) {
      for (const auto& [name, data] : namesAndData) {
        auto it = self.dictionary_.find(name);
        if (it == self.dictionary_.end()) continue;  // pruned in the same save
        int64_t id = it->second.id;
        if (id != 0) {
          Statement update = c.prepare("UPDATE KVTCachedObject SET updatedDate = ?1, version = ?2 "
                                       "WHERE id = ?3 AND type = ?4 AND name = ?5");
          update.bindInt64(1, now);
          update.bindInt64(2, version);
          update.bindInt64(3, id);
          update.bindInt64(4, self.objectType_);
          update.bindText(5, name);
          if (!update.run()) return false;
          // Gone (a store reset, another writer): written anew instead of over whichever
          // object holds the id now.
          if (c.changes() == 0) id = 0;
        }
        // Reached both by new names and by rows whose update matched nothing.
        if (id == 0) {
          Statement insert = c.prepare(
              "INSERT INTO KVTCachedObject (type, name, updatedDate, version) "
              "VALUES (?1, ?2, ?3, ?4)");
          insert.bindInt64(1, self.objectType_);
          insert.bindText(2, name);
          insert.bindInt64(3, now);
          insert.bindInt64(4, version);
          if (!insert.run()) return false;
          id = c.lastInsertRowID();
        }
        // The blob is written in the same transaction as its row, so version and data change
        // together.
        Statement blob = c.prepare(
            "INSERT OR REPLACE INTO KVTCachedObjectBlob (parent, data) VALUES (?1, ?2)");
        blob.bindInt64(1, id);
        blob.bindBlob(2, data);
        if (!blob.run()) return false;
        written.emplace_back(name, id);
      }
      return true;
    });
    if (ok) {
      // Each written name was found in dictionary_ during the save, and no other work runs in
      // between on the serial queue, so this does not create entries.
      for (const auto& [name, id] : written) self.dictionary_[name].id = id;
    } else {
      // Rows the failed save would have created are not in the store: out of the index.
      for (auto it = self.dictionary_.begin(); it != self.dictionary_.end();) {
        if (it->second.id == 0) {
          // The list node has to go first, because its iterator is stored in the row that the next
          // line erases.
          self.lru_.erase(it->second.order);
          it = self.dictionary_.erase(it);
        } else {
          ++it;
        }
      }
    }
    self.complete([completion, ok] { if (completion) completion(ok); });
  });
}

void KVTObjectDataCache::storeObjectDataWithName(std::string name, int32_t version,
                                                 std::string data,
                                                 std::function<void(bool)> completion) {
  std::map<std::string, std::string> one;
  one.emplace(std::move(name), std::move(data));
  storeObjectNamesAndData(std::move(one), version, std::move(completion));
}

void KVTObjectDataCache::loadObjectDataWithName(std::optional<std::string> name,
                                                LoadCompletion completion) {
  perform([name = std::move(name), completion = std::move(completion)](KVTObjectDataCache& self) {
    // Captures by reference, so it may be called only inside this work item. complete() receives
    // its own copy of the completion.
    const auto miss = [&] {
      self.complete([completion] { if (completion) completion(std::nullopt, 0, std::nullopt); });
    };
    // These refusals say nothing about the cache's contents, so they are not counted in misses_
    // and do not lower hitRatio().
    if (self.coordinator_ == nullptr || !name.has_value() ||
        self.deleteObjectDataCachePendings_.load() > 0) {
      miss();
      return;
    }
    auto it = self.dictionary_.find(*name);
    if (it == self.dictionary_.end()) {
      ++self.misses_;
      miss();
      return;
    }
    std::optional<std::string> data;
    self.coordinator_->perform([&](Connection& c) {
      // The id must still be this object: ids of deleted rows are given to new ones.
      Statement s = c.prepare(
          "SELECT b.data FROM KVTCachedObjectBlob b JOIN KVTCachedObject o ON o.id = b.parent "
          "WHERE b.parent = ?1 AND o.type = ?2 AND o.name = ?3");
      s.bindInt64(1, it->second.id);
      s.bindInt64(2, self.objectType_);
      s.bindText(3, *name);
      if (s.step()) data = std::string(s.columnBlob(0));
      return true;
    });
    // A row whose blob is gone is a miss.
    if (!data.has_value()) {
      ++self.misses_;
      miss();
      return;
    }
    ++self.hits_;
    // Only the order in memory changes. updatedDate is not written on a load, so after a restart
    // the order follows the last store of each name, not its last use.
    self.touch(it->second);
    // Version and date are copied into the closure, because the iterator may be invalid by the
    // time the callback queue runs it.
    self.complete([completion, data = std::move(data), version = it->second.version,
                   updated = it->second.updated] {
      if (completion) completion(data, version, updated);
    });
  });
}

void KVTObjectDataCache::deleteObjectDataWithNames(std::vector<std::string> names,
                                                   std::function<void(bool)> completion) {
  perform([names = std::move(names), completion = std::move(completion)](KVTObjectDataCache& self) {
    // Tested before the empty list, so without a store even an empty request reports false.
    if (self.coordinator_ == nullptr) {
      self.complete([completion] { if (completion) completion(false); });
      return;
    }
    if (names.empty()) {
      self.complete([completion] { if (completion) completion(true); });
      return;
    }
    std::vector<StoredObject> deletions;
    for (const std::string& name : names) {
      auto it = self.dictionary_.find(name);
      // Unknown names are skipped and do not make the call fail. A name listed twice is found only
      // the first time.
      if (it == self.dictionary_.end()) continue;
      self.lru_.erase(it->second.order);
      deletions.push_back({it->second.id, name});
      self.dictionary_.erase(it);
    }
    const bool ok = self.save(deletions, nullptr);
    self.complete([completion, ok] { if (completion) completion(ok); });
  });
}

void KVTObjectDataCache::deleteObjectDataWithName(std::string name,
                                                  std::function<void(bool)> completion) {
  deleteObjectDataWithNames({std::move(name)}, std::move(completion));
}

void KVTObjectDataCache::findObjectDataPassingTest(
    Test test, std::function<void(std::vector<std::string>)> completion) {
  perform([test = std::move(test), completion = std::move(completion)](KVTObjectDataCache& self) {
    std::vector<std::string> found;
    uint64_t position = 0;
    const uint64_t count = self.lru_.size();
    // The test runs on the work queue, most recent name first: three entries get positions 0, 1, 2
    // with a count of 3. It must not call count(), hitRatio(), ejectCounter() or
    // waitForQueueWithTimeout(), which wait for this same serial queue and would deadlock. Looking
    // at an entry does not change its place in the order, and a null test finds nothing.
    for (const std::string& name : self.lru_) {
      const Row& row = self.dictionary_.at(name);
      if (test && test(name, row.updated, static_cast<uint32_t>(row.version), position, count)) {
        found.push_back(name);
      }
      ++position;
    }
    self.complete([completion, found = std::move(found)] { if (completion) completion(found); });
  });
}

void KVTObjectDataCache::deleteObjectDataCacheWithCompletionHandler(
    std::function<void()> completion) {
  // Raised at the call, not in the queued work, so loads still waiting ahead of the deletion miss
  // as well.
  deleteObjectDataCachePendings_.fetch_add(1);
  perform([completion = std::move(completion)](KVTObjectDataCache& self) {
    if (self.coordinator_ != nullptr) {
      // Lowering the counter before the index is cleared opens no gap for loads, since they run on
      // this same serial queue.
      self.deleteObjectDataCachePendings_.fetch_sub(1);
      self.dictionary_.clear();
      self.lru_.clear();
      self.coordinator_->performTransaction([&](Connection& c) {
        Statement s = c.prepare("DELETE FROM KVTCachedObject WHERE type = ?1");
        s.bindInt64(1, self.objectType_);
        return s.run();
      });
    }
    self.complete(completion);
  });
}

bool KVTObjectDataCache::waitForQueueWithTimeout(double seconds) {
  // The empty block returns once the work queued before it has run, and by then that work has put
  // its completions in the group. The timeout bounds only the group wait, not this one. Called
  // from inside a completion, the group wait cannot finish early, because that completion is
  // itself still in the group.
  workQueue_->sync([] {});
  return group_->wait(platform::foundation::Clock::now() +
                      std::chrono::duration_cast<platform::foundation::Clock::duration>(
                          std::chrono::duration<double>(seconds)));
}

void KVTObjectDataCache::cacheShouldDelete(const platform::foundation::Notification&) {
  deleteObjectDataCacheWithCompletionHandler(nullptr);
}

void KVTObjectDataCache::deleteObjectDataCaches() {
  // Posted without a sender; the matching observers are registered for any sender, so live caches
  // of all object types react.
  platform::foundation::NotificationCenter::defaultCenter()->postNotification(
      kKVTObjectDataCacheDeleteCachesNotification);
}

void KVTObjectDataCache::setMaxCount(uint64_t maxCount) {
  // Nothing is evicted here. With 10 entries and a new limit of 4, all 10 stay until the next
  // store, which prunes down to 4.
  maxCount_.store(maxCount);
}

void KVTObjectDataCache::setDateProvider(std::shared_ptr<KVTDateProvider> dateProvider) {
  // Stores queued earlier still use the previous provider. The new one must not be null, as a
  // store calls it without a test.
  perform([dateProvider = std::move(dateProvider)](KVTObjectDataCache& self) {
    self.dateProvider_ = dateProvider;
  });
}

uint64_t KVTObjectDataCache::count() {
  uint64_t n = 0;
  // The sync waits for work queued earlier, so the number includes its effect.
  workQueue_->sync([&] { n = dictionary_.size(); });
  return n;
}

float KVTObjectDataCache::hitRatio() {
  float ratio = 0;
  workQueue_->sync([&] {
    // Stays 0 before any counted load, which avoids dividing by zero; 3 hits and 1 miss give 0.75.
    if (hits_ + misses_ > 0) ratio = static_cast<float>(hits_) / static_cast<float>(hits_ + misses_);
  });
  return ratio;
}

void KVTObjectDataCache::resetCounters() {
  // Queued like the loads, so loads requested before the reset are counted first and then wiped.
  perform([](KVTObjectDataCache& self) { self.hits_ = self.misses_ = self.ejects_ = 0; });
}

// Counts entries that prune() pushed out. Rows trimmed while starting and names deleted on request
// are not included.
uint64_t KVTObjectDataCache::ejectCounter() {
  uint64_t n = 0;
  workQueue_->sync([&] { n = ejects_; });
  return n;
}
