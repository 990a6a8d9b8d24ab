#include "metrics/ravelog/ravelog_counters.h"

#include "corelib/hash/fingerprint.h"
#include "platform_messages/message.h"
#include "platform_messages/object_array.h"
#include "schemas/logging_flags/counters.schema.platform.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <utility>

namespace {

// The shard of the calling thread: threads take the shards in turn on their first increment.
size_t ThreadShard(size_t shards) {
  static std::atomic<size_t> next{0};
  thread_local const size_t shard = next.fetch_add(1, std::memory_order_relaxed);
  return shard % shards;
}

int64_t CountersUptimeMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

std::shared_ptr<KVTx_RVQRavelogCounters> KVTx_RVQRavelogCounters::create() {
  return std::make_shared<KVTx_RVQRavelogCounters>();
}

uint64_t KVTx_RVQRavelogCounters::HashedName(std::string_view name) {
  return FingerprintInterleavedImplementation(name.data(), name.size());
}

KVTx_RVQRavelogCounters::Record& KVTx_RVQRavelogCounters::RecordFor(Aggregate& aggregate,
                                                                    const ZRCBytes* dimension) {
  if (dimension == nullptr) {
    if (!aggregate.undimensioned) {
      aggregate.undimensioned.emplace().uptimeMillis = CountersUptimeMillis();
    }
    return *aggregate.undimensioned;
  }
  // Looked up by the bytes themselves: a key string is made only for a new dimension.
  auto [it, inserted] = aggregate.byDimension.try_emplace(dimension->view());
  if (inserted) it->second.uptimeMillis = CountersUptimeMillis();
  return it->second;
}

void KVTx_RVQRavelogCounters::incrementCounterWithName(std::string_view name,
                                                       const KVTx_ZRCMessage* dimension,
                                                       std::optional<int64_t> bucket,
                                                       int64_t amount) {
  // The caller's message may change between calls: its bytes at this call name the record.
  // They are made before the lock, which then covers the lookups alone.
  const ZRCRef<ZRCBytes> bytes = dimension != nullptr ? dimension->data() : nullptr;
  Shard& shard = shards_[ThreadShard(kShards)];
  KVTx_corex::MutexLock lock(&shard.mutex);
  NameCounts& counts =
      RecordFor(shard.aggregate, bytes.get()).byName.try_emplace(name).first->second;
  // Unsigned, so that an overflowing total wraps instead of being undefined.
  if (bucket) {
    counts.buckets[*bucket] += static_cast<uint64_t>(amount);
  } else {
    counts.hasUnbucketed = true;
    counts.unbucketed += static_cast<uint64_t>(amount);
  }
}

void KVTx_RVQRavelogCounters::Merge(Record& into, Record&& from) {
  if (into.byName.empty()) {
    into = std::move(from);
    return;
  }
  into.uptimeMillis = std::min(into.uptimeMillis, from.uptimeMillis);
  for (auto& [name, counts] : from.byName) {
    NameCounts& total = into.byName[name];
    total.hasUnbucketed |= counts.hasUnbucketed;
    total.unbucketed += counts.unbucketed;
    for (const auto& [key, count] : counts.buckets) total.buckets[key] += count;
  }
}

ZRCRef<KVTx_RXKCCounters> KVTx_RVQRavelogCounters::MakeCounters(const Record& record,
                                                                const std::string* dimension) {
  auto counters = KVTx_RXKCCounters::create();
  counters->setUptimeMillis(record.uptimeMillis);
  if (dimension != nullptr) counters->setDimensionsInstance(*dimension);
  // One counter message per fingerprint (two names of one fingerprint are one counter), its
  // buckets gathered under it.
  KVTx_corex::flat_hash_map<uint64_t, ZRCRef<KVTx_RXKCCounter>> byHashedName;
  const auto addBucket = [](KVTx_RXKCCounter& counter, const int64_t* key, uint64_t count) {
    auto bucket = KVTx_RXKCBucket::create();
    if (key != nullptr) bucket->setKey(*key);
    bucket->setCount(static_cast<int64_t>(count));
    counter.bucketArray()->addObject(ZRCMessageRef(bucket));
  };
  for (const auto& [name, counts] : record.byName) {
    const uint64_t hashedName = HashedName(name);
    auto [it, inserted] = byHashedName.try_emplace(hashedName);
    if (inserted) {
      it->second = KVTx_RXKCCounter::create();
      it->second->setHashedName(hashedName);
      counters->counterArray()->addObject(ZRCMessageRef(it->second));
    }
    if (counts.hasUnbucketed) addBucket(*it->second, nullptr, counts.unbucketed);
    for (const auto& [key, count] : counts.buckets) addBucket(*it->second, &key, count);
  }
  return counters;
}

std::vector<ZRCRef<KVTx_RXKCCounters>> KVTx_RVQRavelogCounters::countersProtosAndReset(bool reset) {
  // Shard by shard: an increment made meanwhile lands either in this report or, whole, in
  // the next one.
  Aggregate total;
  for (Shard& shard : shards_) {
    Aggregate taken;
    {
      KVTx_corex::MutexLock lock(&shard.mutex);
      if (reset) {
        std::swap(taken, shard.aggregate);
      } else {
        taken = shard.aggregate;
      }
    }
    if (taken.undimensioned) {
      if (!total.undimensioned) total.undimensioned.emplace();
      Merge(*total.undimensioned, std::move(*taken.undimensioned));
    }
    for (auto& [dimension, record] : taken.byDimension) {
      Merge(total.byDimension[dimension], std::move(record));
    }
  }
  // The messages are built outside the locks: incrementing threads never wait on them.
  std::vector<ZRCRef<KVTx_RXKCCounters>> result;
  result.reserve(total.byDimension.size() + (total.undimensioned ? 1 : 0));
  if (total.undimensioned) result.push_back(MakeCounters(*total.undimensioned, nullptr));
  for (const auto& [dimension, record] : total.byDimension) {
    result.push_back(MakeCounters(record, &dimension));
  }
  return result;
}
