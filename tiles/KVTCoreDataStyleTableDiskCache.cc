/*
 * Keeps style tables, common style data and epoch resources in three object caches that share one
 * storage descriptor and one callback queue but have their own object types and limits. The public
 * calls pass a name and data on to one of these caches and turn its answer into the form the
 * caller's completion expects. The number of the active epoch is stored among the epoch resources
 * under a key of its own. Deleting everything spans all three caches and reports once.
 */
#include "tiles/KVTCoreDataStyleTableDiskCache.h"

#include "platform/dispatch/queue.h"
#include "platform/foundation/data.h"
#include "platform/foundation/keyed_archive.h"
#include "tiles/KVTObjectDataCache.h"

#include <algorithm>
#include <atomic>
#include <limits>

namespace kvt_style_table_disk_cache {

// Each cache is created with its own type on the shared descriptor, so these numbers must stay
// distinct.
constexpr int32_t kEpochResourcesObjectType = 7;
constexpr int32_t kStyleTableObjectType = 8;
constexpr int32_t kCommonStyleDataObjectType = 11;
// Epoch resources and common style data: the current epoch, a few before it.
constexpr uint64_t kSmallCacheCount = 6;
// Lives in the same cache as the names from EpochName. Those start with "Epoch " and a space, so
// the two cannot collide.
constexpr char kActiveEpochKey[] = "ActiveEpochKey";
// Common style data is written with this version; an entry without it was never completed.
constexpr int32_t kCommonStyleDataVersion = 1;

// Epoch 12 becomes "Epoch 12". Load, insert and delete all build the name here; a different
// spelling in one of them would miss the entries of the others.
std::string EpochName(int32_t epoch) { return "Epoch " + std::to_string(epoch); }

std::shared_ptr<KVTObjectDataCache> MakeCache(std::shared_ptr<KVTCacheStorageDescriptor> descriptor,
                                              int32_t objectType,
                                              std::shared_ptr<platform::dispatch::Queue> queue,
                                              std::string name, uint64_t maxCount) {
  auto cache = KVTObjectDataCache::initWithCacheStorageDescriptor(
      std::move(descriptor), objectType, std::move(queue), std::move(name));
  // The limit is set before the cache is started, so it is in place from the beginning.
  cache->setMaxCount(maxCount);
  // The names offered to the handler are ignored, because entries are looked up by name when they
  // are asked for.
  cache->startWithCompletionHandler([](const std::optional<std::vector<std::string>>&) {});
  return cache;
}

}  // namespace kvt_style_table_disk_cache

std::shared_ptr<KVTCoreDataStyleTableDiskCache>
KVTCoreDataStyleTableDiskCache::initWithCacheStorageDescriptor(
    std::shared_ptr<KVTCacheStorageDescriptor> descriptor, int64_t mapStyleCacheSize) {
  return std::make_shared<KVTCoreDataStyleTableDiskCache>(Private{}, std::move(descriptor),
                                                          mapStyleCacheSize);
}

// The caches take callbackQueue_ in their initializers, so it has to be declared before them in
// the class: members are initialized in declaration order, whatever the order written here. The
// style table limit is 6 for each map style, so a size of 10 gives 60. A negative size counts as
// 0; converted directly to unsigned it would become a huge limit.
KVTCoreDataStyleTableDiskCache::KVTCoreDataStyleTableDiskCache(
    Private, std::shared_ptr<KVTCacheStorageDescriptor> descriptor, int64_t mapStyleCacheSize)
    : callbackQueue_(
          platform::dispatch::Queue::global(platform::foundation::QualityOfService::kUtility)),
      epochResourcesCache_(kvt_style_table_disk_cache::MakeCache(
          descriptor, kvt_style_table_disk_cache::kEpochResourcesObjectType, callbackQueue_,
          "KVTStyleTableServiceERCache", kvt_style_table_disk_cache::kSmallCacheCount)),
      styleTableCache_(kvt_style_table_disk_cache::MakeCache(
          descriptor, kvt_style_table_disk_cache::kStyleTableObjectType, callbackQueue_,
          "KVTStyleTableServiceTableCache",
          kvt_style_table_disk_cache::kSmallCacheCount *
              static_cast<uint64_t>(std::max<int64_t>(mapStyleCacheSize, 0)))),
      commonStyleDataCache_(kvt_style_table_disk_cache::MakeCache(
          descriptor, kvt_style_table_disk_cache::kCommonStyleDataObjectType, callbackQueue_,
          "KVTStyleTableServiceCommonStyleDataCache",
          kvt_style_table_disk_cache::kSmallCacheCount)) {}

// Every error made here has code 1, so only the reason text tells them apart. The completions call
// this without capturing the object, which keeps them independent of its lifetime.
platform::foundation::Error KVTCoreDataStyleTableDiskCache::errorWithReason(
    const std::string& reason) {
  return platform::foundation::Error(kKVTCacheStorageErrorDomain, 1, {{"Error reason", reason}});
}

void KVTCoreDataStyleTableDiskCache::styleTableForURL(const std::string& url,
                                                      DataCompletion completion) {
  styleTableCache_->loadObjectDataWithName(
      url, [completion = std::move(completion)](std::optional<std::string> data, int32_t,
                                                std::optional<KVTObjectDataCache::Date>) {
        // Data goes through as it came, and the error is nullopt even when nothing was found. A
        // caller recognizes a miss by the missing data, unlike with common style data.
        if (completion) completion(std::move(data), std::nullopt);
      });
}

void KVTCoreDataStyleTableDiskCache::insertStyleTableData(std::string data, const std::string& url,
                                                          SuccessCompletion completion) {
  // Stored with version 0, which styleTableForURL ignores when it reads the entry back.
  styleTableCache_->storeObjectDataWithName(url, 0, std::move(data), std::move(completion));
}

void KVTCoreDataStyleTableDiskCache::deleteStyleTableForURL(const std::string& url,
                                                            SuccessCompletion completion) {
  styleTableCache_->deleteObjectDataWithName(url, std::move(completion));
}

void KVTCoreDataStyleTableDiskCache::commonStyleDataForURL(const std::string& url,
                                                           DataCompletion completion) {
  commonStyleDataCache_->loadObjectDataWithName(
      url, [completion = std::move(completion)](std::optional<std::string> data, int32_t version,
                                                std::optional<KVTObjectDataCache::Date>) {
        if (!completion) return;
        // Bytes alone are not enough: an entry with version 0 is answered with the same error as
        // one that does not exist.
        if (data.has_value() && version == kvt_style_table_disk_cache::kCommonStyleDataVersion) {
          completion(std::move(data), std::nullopt);
        } else {
          completion(std::nullopt, errorWithReason("Common Style Data not found in cache"));
        }
      });
}

void KVTCoreDataStyleTableDiskCache::insertCommonStyleData(std::string data,
                                                           const std::string& url,
                                                           SuccessCompletion completion) {
  // The version goes in together with the data and has to match the one commonStyleDataForURL
  // compares with, or the entry would be reported as not found.
  commonStyleDataCache_->storeObjectDataWithName(
      url, kvt_style_table_disk_cache::kCommonStyleDataVersion, std::move(data),
      std::move(completion));
}

void KVTCoreDataStyleTableDiskCache::deleteCommonStyleDataForURL(const std::string& url,
                                                                 SuccessCompletion completion) {
  commonStyleDataCache_->deleteObjectDataWithName(url, std::move(completion));
}

void KVTCoreDataStyleTableDiskCache::epochResourcesForEpoch(int32_t epoch,
                                                            DataCompletion completion) {
  epochResourcesCache_->loadObjectDataWithName(
      kvt_style_table_disk_cache::EpochName(epoch),
      [completion = std::move(completion)](std::optional<std::string> data, int32_t,
                                           std::optional<KVTObjectDataCache::Date>) {
        // As with style tables, a miss is missing data without an error.
        if (completion) completion(std::move(data), std::nullopt);
      });
}

void KVTCoreDataStyleTableDiskCache::insertEpochResourcesData(std::string data, int32_t epoch,
                                                              SuccessCompletion completion) {
  epochResourcesCache_->storeObjectDataWithName(kvt_style_table_disk_cache::EpochName(epoch), 0,
                                                std::move(data), std::move(completion));
}

void KVTCoreDataStyleTableDiskCache::deleteEpochResourcesForEpoch(int32_t epoch,
                                                                  SuccessCompletion completion) {
  // Removes only the resources. The active epoch entry has another name, so it can go on naming an
  // epoch whose resources are gone.
  epochResourcesCache_->deleteObjectDataWithName(kvt_style_table_disk_cache::EpochName(epoch),
                                                 std::move(completion));
}

void KVTCoreDataStyleTableDiskCache::storeActiveEpoch(int32_t epoch, ErrorCompletion completion) {
  // Widened to 64 bits because loadActiveEpochWithCompletionHandler asks for exactly that type; a
  // value archived as another type would be read as no epoch.
  auto archive = platform::foundation::KeyedArchiver::archivedDataWithRootValue(
      platform::foundation::Value(static_cast<int64_t>(epoch)));
  epochResourcesCache_->storeObjectDataWithName(
      kvt_style_table_disk_cache::kActiveEpochKey, 0, std::string(archive->view()),
      [completion = std::move(completion)](bool success) {
        if (!completion) return;
        // Turns the cache's yes or no into an optional error, where nullopt means success.
        if (success) {
          completion(std::nullopt);
        } else {
          completion(errorWithReason("Cache could not store object"));
        }
      });
}

void KVTCoreDataStyleTableDiskCache::loadActiveEpochWithCompletionHandler(
    EpochCompletion completion) {
  epochResourcesCache_->loadObjectDataWithName(
      kvt_style_table_disk_cache::kActiveEpochKey,
      [completion = std::move(completion)](std::optional<std::string> data, int32_t,
                                           std::optional<KVTObjectDataCache::Date>) {
        if (!completion) return;
        // Stays empty on every path that does not end in a valid number: nothing stored, empty
        // data, bytes that do not decode, another type or a value out of range. The completion
        // runs in all of these cases.
        std::optional<int32_t> epoch;
        if (data.has_value() && !data->empty()) {
          // Receives the decoding error, which is then dropped; the caller learns only that there
          // is no epoch.
          std::optional<platform::foundation::Error> error;
          auto bytes = platform::foundation::Data::create(std::move(*data));
          auto value = platform::foundation::KeyedUnarchiver::unarchivedValue(*bytes, &error);
          // Stored bytes are outside input: anything but an epoch number is no epoch.
          const int64_t* number = value.has_value() ? value->getIf<int64_t>() : nullptr;
          // The range is checked before narrowing. A stored 2147483648 is one above the 32-bit
          // maximum and gives no epoch, where a bare cast would wrap it to -2147483648.
          if (number != nullptr && *number >= std::numeric_limits<int32_t>::min() &&
              *number <= std::numeric_limits<int32_t>::max()) {
            epoch = static_cast<int32_t>(*number);
          }
        }
        completion(epoch);
      });
}

void KVTCoreDataStyleTableDiskCache::deleteCacheWithCompletionHandler(
    std::function<void()> completion) {
  // The count must equal the number of delete calls below. It is shared on the heap because the
  // completions may run after this function has returned, and atomic because they may run at the
  // same time.
  auto remaining = std::make_shared<std::atomic<int>>(3);
  auto done = [remaining, completion = std::move(completion)] {
    // fetch_sub returns the value before the subtraction, so the three calls see 3, 2 and 1, and
    // only the last one runs the completion. The copies of this closure all point to the same
    // counter.
    if (remaining->fetch_sub(1) == 1 && completion) completion();
  };
  epochResourcesCache_->deleteObjectDataCacheWithCompletionHandler(done);
  styleTableCache_->deleteObjectDataCacheWithCompletionHandler(done);
  commonStyleDataCache_->deleteObjectDataCacheWithCompletionHandler(done);
}
