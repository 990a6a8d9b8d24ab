/*
 * Completes requests on the caller's thread, before the method returns. Lookups find nothing,
 * while inserts and deletes report false and drop their arguments. Lookups call their completion
 * unchecked, so it must be callable; the other methods here accept an empty one.
 */
#include "tiles/testing/epoch_only_disk_cache.h"

#include <optional>
#include <utility>

void KVTEpochOnlyDiskCache::styleTableForURL(const std::string&, DataCompletion c) {
  c(std::nullopt, {});
}
void KVTEpochOnlyDiskCache::insertStyleTableData(std::string, const std::string&,
                                                 SuccessCompletion c) {
  if (c) c(false);
}
void KVTEpochOnlyDiskCache::deleteStyleTableForURL(const std::string&, SuccessCompletion c) {
  if (c) c(false);
}
void KVTEpochOnlyDiskCache::commonStyleDataForURL(const std::string&, DataCompletion c) {
  c(std::nullopt, {});
}
void KVTEpochOnlyDiskCache::insertCommonStyleData(std::string, const std::string&,
                                                  SuccessCompletion c) {
  if (c) c(false);
}
void KVTEpochOnlyDiskCache::deleteCommonStyleDataForURL(const std::string&, SuccessCompletion c) {
  if (c) c(false);
}
void KVTEpochOnlyDiskCache::epochResourcesForEpoch(int32_t, DataCompletion c) {
  c(std::nullopt, {});
}
void KVTEpochOnlyDiskCache::insertEpochResourcesData(std::string, int32_t, SuccessCompletion c) {
  if (c) c(false);
}
void KVTEpochOnlyDiskCache::deleteEpochResourcesForEpoch(int32_t, SuccessCompletion c) {
  if (c) c(false);
}
void KVTEpochOnlyDiskCache::storeActiveEpoch(int32_t, ErrorCompletion c) {
  // No error means success to the caller, yet the epoch is dropped: a cache made with 7 still
  // loads 7 after storing 9.
  if (c) c(std::nullopt);
}
void KVTEpochOnlyDiskCache::deleteCacheWithCompletionHandler(std::function<void()> c) {
  if (c) c();
}
