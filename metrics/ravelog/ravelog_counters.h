#pragma once

// Counters the kit reports as log events. Callers bump a named counter under a dimension value
// (a message, compared by its serialised bytes) and an optional bucket key; the log writer
// periodically takes every record out with `countersProtosAndReset(true)` and logs them.
//
// Thread safety: every member may be called from any thread at any time. The aggregate is
// split into shards, one lock each, and a thread increments in the shard it was given on its
// first increment, so threads that count at once seldom meet on a lock. An increment holds
// its shard's lock only for hash lookups (a dimension is serialised before, keys are made only
// for new entries), so the counters may sit on hot paths. Names are kept as given and
// fingerprinted only when the records are built.
// Amounts add with wrap-around, never with undefined overflow.

#include "corelib/base/thread_annotations.h"
#include "corelib/container/flat_hash_map.h"
#include "corelib/synchronization/mutex.h"
#include "platform_messages/zrc_object.h"

#include <cstddef>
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
  // One counter's totals: without a bucket key, and per bucket key.
  struct NameCounts {
    bool hasUnbucketed = false;
    uint64_t unbucketed = 0;
    KVTx_corex::flat_hash_map<int64_t, uint64_t> buckets;
  };
  struct Record {
    int64_t uptimeMillis = 0;
    KVTx_corex::flat_hash_map<std::string, NameCounts> byName;
  };
  struct Aggregate {
    // The record of counters logged without a dimension, apart from any dimension whose
    // bytes happen to be empty.
    std::optional<Record> undimensioned;
    KVTx_corex::flat_hash_map<std::string, Record> byDimension;
  };
  // Eight shards cover the threads that count at once in the kit (main, labeling, tile and
  // network queues); each starts a cache line, so that no two locks share one.
  static constexpr size_t kShards = 8;
  struct alignas(64) Shard {
    KVTx_corex::Mutex mutex;
    Aggregate aggregate GUARDED_BY(mutex);
  };

  static ZRCRef<KVTx_RXKCCounters> MakeCounters(const Record& record, const std::string* dimension);
  static Record& RecordFor(Aggregate& aggregate, const ZRCBytes* dimension);
  // Adds `from` into `into`: counts summed, the earlier start kept.
  static void Merge(Record& into, Record&& from);

  Shard shards_[kShards];
};
