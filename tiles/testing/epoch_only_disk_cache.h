#pragma once

// A style-table disk cache for tests that knows only an active epoch, so that a style-table
// service made over it starts with that epoch; it holds no table, common data or epoch
// resources, and stores nothing.

#include "tiles/KVTStyleTableDiskCache.h"

#include <cstdint>
#include <functional>
#include <string>

class KVTEpochOnlyDiskCache final : public KVTStyleTableDiskCache {
 public:
  explicit KVTEpochOnlyDiskCache(int32_t epoch) : epoch_(epoch) {}
  void styleTableForURL(const std::string&, DataCompletion c) override;
  void insertStyleTableData(std::string, const std::string&, SuccessCompletion c) override;
  void deleteStyleTableForURL(const std::string&, SuccessCompletion c) override;
  void commonStyleDataForURL(const std::string&, DataCompletion c) override;
  void insertCommonStyleData(std::string, const std::string&, SuccessCompletion c) override;
  void deleteCommonStyleDataForURL(const std::string&, SuccessCompletion c) override;
  void epochResourcesForEpoch(int32_t, DataCompletion c) override;
  void insertEpochResourcesData(std::string, int32_t, SuccessCompletion c) override;
  void deleteEpochResourcesForEpoch(int32_t, SuccessCompletion c) override;
  void storeActiveEpoch(int32_t, ErrorCompletion c) override;
  void loadActiveEpochWithCompletionHandler(EpochCompletion c) override { c(epoch_); }
  void deleteCacheWithCompletionHandler(std::function<void()> c) override;

 private:
  const int32_t epoch_;
};
