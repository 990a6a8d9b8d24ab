#pragma once

// Counters the kit reports as log events. Callers bump a named counter under a dimension value
// (a message, compared by its serialised bytes) and an optional bucket key; the log writer
// periodically takes every record out with `countersProtosAndReset(true)` and logs them.
//
// Thread safety: every member may be called from any thread at any time. One lock guards the
// aggregate; increments hold it only for hash lookups (a dimension is serialised before, and a
// key allocated only for a new one), so the counters may sit on hot paths.
// Amounts add with wrap-around, never with undefined overflow.

#include "corelib/base/thread_annotations.h"
#include "corelib/container/flat_hash_map.h"
#include "corelib/synchronization/mutex.h"
#include "platform_messages/zrc_object.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class KVTx_RXKCCounters;
class ZRCBytes;
class KVTx_ZRCMessage;

class KVTx_RVQRavelogCounters final {
 public:
  static std::shared_ptr<KVTx_RVQRavelogCounters> create();

  // Adds `amount` to the counter `name` (known by its fingerprint) in the record of
  // `dimension` (nullptr: the record without dimension), in bucket `bucket` (nullopt: the
  // bucket without key).
  void incrementCounterWithName(std::string_view name, const KVTx_ZRCMessage* dimension,
                                std::optional<int64_t> bucket, int64_t amount);

  // One record per dimension value seen since the last reset, each counter once with its
  // buckets. With `reset` the aggregate is emptied in the same step, so no increment is lost
  // or reported twice.
  std::vector<ZRCRef<KVTx_RXKCCounters>> countersProtosAndReset(bool reset);

  // The value counters are known by: the fingerprint of the name's bytes.
  static uint64_t HashedName(std::string_view name);

 private:
  struct CounterKey {
    uint64_t hashedName;
    int64_t bucket;
    bool hasBucket;
    bool operator==(const CounterKey&) const = default;
    template <typename H>
    friend H CorexHashValue(H h, const CounterKey& key) {
      return H::combine(std::move(h), key.hashedName, key.bucket, key.hasBucket);
    }
  };
  struct Record {
    int64_t uptimeMillis = 0;
    KVTx_corex::flat_hash_map<CounterKey, uint64_t> counts;
  };

  static ZRCRef<KVTx_RXKCCounters> MakeCounters(const Record& record, const std::string* dimension);
  Record& RecordFor(const ZRCBytes* dimension) EXCLUSIVE_LOCKS_REQUIRED(mutex_);

  KVTx_corex::Mutex mutex_;
  // The record of counters logged without a dimension, apart from any dimension whose bytes
  // happen to be empty.
  std::optional<Record> undimensioned_ GUARDED_BY(mutex_);
  KVTx_corex::flat_hash_map<std::string, Record> byDimension_ GUARDED_BY(mutex_);
};
