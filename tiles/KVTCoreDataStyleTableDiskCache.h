#pragma once

// The style-table disk cache on three object caches of one cache store ("Objects", or
// "Styles-<map ID>" for a cloud-styled map ID):
//
//   object type 7, "KVTStyleTableServiceERCache", 6 entries: "Epoch <n>" holds the serialised
//     epoch resources of epoch n (version 0); "ActiveEpochKey" a keyed archive of the active
//     epoch's number (version 0);
//   object type 8, "KVTStyleTableServiceTableCache", 6 × the map-style cache size entries: the
//     table bytes under their URL (version 0);
//   object type 11, "KVTStyleTableServiceCommonStyleDataCache", 6 entries: the common style data
//     under its URL with version 1; an entry of another version counts as absent.
//
// The caches are started at creation without waiting; requests made before a start finishes
// queue behind it. Errors have the domain "maps.KVTBase.CacheStorage", code 1 and the reason
// under "Error reason".
//
// Threads: any; no state of its own after creation.

#include "tiles/KVTStyleTableDiskCache.h"

#include <memory>

class KVTCacheStorageDescriptor;
class KVTObjectDataCache;
namespace platform::dispatch {
class Queue;
}  // namespace platform::dispatch

inline constexpr char kKVTCacheStorageErrorDomain[] = "maps.KVTBase.CacheStorage";

class KVTCoreDataStyleTableDiskCache final : public KVTStyleTableDiskCache {
  struct Private {};

 public:
  static std::shared_ptr<KVTCoreDataStyleTableDiskCache>
  initWithCacheStorageDescriptor(std::shared_ptr<KVTCacheStorageDescriptor> descriptor,
                                 int64_t mapStyleCacheSize);
  KVTCoreDataStyleTableDiskCache(Private, std::shared_ptr<KVTCacheStorageDescriptor> descriptor,
                                 int64_t mapStyleCacheSize);

  static platform::foundation::Error errorWithReason(const std::string& reason);

  void styleTableForURL(const std::string& url, DataCompletion completion) override;
  void insertStyleTableData(std::string data, const std::string& url,
                            SuccessCompletion completion) override;
  void deleteStyleTableForURL(const std::string& url, SuccessCompletion completion) override;
  void commonStyleDataForURL(const std::string& url, DataCompletion completion) override;
  void insertCommonStyleData(std::string data, const std::string& url,
                             SuccessCompletion completion) override;
  void deleteCommonStyleDataForURL(const std::string& url, SuccessCompletion completion) override;
  void epochResourcesForEpoch(int32_t epoch, DataCompletion completion) override;
  void insertEpochResourcesData(std::string data, int32_t epoch,
                                SuccessCompletion completion) override;
  void deleteEpochResourcesForEpoch(int32_t epoch, SuccessCompletion completion) override;
  void storeActiveEpoch(int32_t epoch, ErrorCompletion completion) override;
  void loadActiveEpochWithCompletionHandler(EpochCompletion completion) override;
  void deleteCacheWithCompletionHandler(std::function<void()> completion) override;

  const std::shared_ptr<platform::dispatch::Queue>& callbackQueue() const { return callbackQueue_; }
  const std::shared_ptr<KVTObjectDataCache>& epochResourcesCache() const {
    return epochResourcesCache_;
  }
  const std::shared_ptr<KVTObjectDataCache>& styleTableCache() const { return styleTableCache_; }
  const std::shared_ptr<KVTObjectDataCache>& commonStyleDataCache() const {
    return commonStyleDataCache_;
  }

 private:
  const std::shared_ptr<platform::dispatch::Queue> callbackQueue_;
  const std::shared_ptr<KVTObjectDataCache> epochResourcesCache_;
  const std::shared_ptr<KVTObjectDataCache> styleTableCache_;
  const std::shared_ptr<KVTObjectDataCache> commonStyleDataCache_;
};
