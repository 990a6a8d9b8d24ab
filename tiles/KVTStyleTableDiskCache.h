#pragma once

// What the style-table service keeps on disk so that a restarted kit can style tiles before the
// network answers: the epoch resources of each epoch, the style-table bytes and the common style
// data by URL, and the number of the active epoch.
//
// Every operation is asynchronous; completions run on the cache's callback queue. A missing
// table or epoch answers no bytes and no error; missing common style data answers no bytes and
// the error "Common Style Data not found in cache".
//
// Threads: any.

#include "platform/foundation/error.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class KVTStyleTableDiskCache {
 public:
  using DataCompletion = std::function<void(std::optional<std::string> data,
                                            std::optional<platform::foundation::Error> error)>;
  using SuccessCompletion = std::function<void(bool success)>;
  using EpochCompletion = std::function<void(std::optional<int32_t> epoch)>;
  using ErrorCompletion = std::function<void(std::optional<platform::foundation::Error> error)>;

  virtual ~KVTStyleTableDiskCache() = default;

  virtual void styleTableForURL(const std::string& url, DataCompletion completion) = 0;
  virtual void insertStyleTableData(std::string data, const std::string& url,
                                    SuccessCompletion completion) = 0;
  virtual void deleteStyleTableForURL(const std::string& url, SuccessCompletion completion) = 0;
  virtual void commonStyleDataForURL(const std::string& url, DataCompletion completion) = 0;
  virtual void insertCommonStyleData(std::string data, const std::string& url,
                                     SuccessCompletion completion) = 0;
  virtual void deleteCommonStyleDataForURL(const std::string& url,
                                           SuccessCompletion completion) = 0;
  virtual void epochResourcesForEpoch(int32_t epoch, DataCompletion completion) = 0;
  // The completion may be empty.
  virtual void insertEpochResourcesData(std::string data, int32_t epoch,
                                        SuccessCompletion completion) = 0;
  virtual void deleteEpochResourcesForEpoch(int32_t epoch, SuccessCompletion completion) = 0;
  // No error on success, "Cache could not store object" on failure; the completion may be empty.
  virtual void storeActiveEpoch(int32_t epoch, ErrorCompletion completion) = 0;
  // None when nothing (or nothing readable) is stored.
  virtual void loadActiveEpochWithCompletionHandler(EpochCompletion completion) = 0;
  // Empties the three stores; the completion (may be empty) runs once all three are done.
  virtual void deleteCacheWithCompletionHandler(std::function<void()> completion) = 0;
};
