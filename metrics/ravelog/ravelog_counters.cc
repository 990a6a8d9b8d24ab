#include "metrics/ravelog/ravelog_counters.h"

#include "corelib/hash/fingerprint.h"
#include "platform_messages/message.h"
#include "platform_messages/object_array.h"
#include "schemas/logging_flags/counters.schema.platform.h"

#include <chrono>

namespace {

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

KVTx_RVQRavelogCounters::Record&
KVTx_RVQRavelogCounters::RecordFor(const ZRCBytes* dimension) {
  if (dimension == nullptr) {
    if (!undimensioned_) undimensioned_.emplace().uptimeMillis = CountersUptimeMillis();
    return *undimensioned_;
  }
  // Looked up by the bytes themselves: a key string is made only for a new dimension.
  auto [it, inserted] = byDimension_.try_emplace(dimension->view());
  if (inserted) it->second.uptimeMillis = CountersUptimeMillis();
  return it->second;
}

void KVTx_RVQRavelogCounters::incrementCounterWithName(std::string_view name,
                                                       const KVTx_ZRCMessage* dimension,
                                                       std::optional<int64_t> bucket,
                                                       int64_t amount) {
  const CounterKey key{HashedName(name), bucket.value_or(0), bucket.has_value()};
  // The caller's message may change between calls: its bytes at this call name the record.
  // They are made before the lock, which then covers the lookups alone.
  const ZRCRef<ZRCBytes> bytes = dimension != nullptr ? dimension->data() : nullptr;
  KVTx_corex::MutexLock lock(&mutex_);
  // Unsigned, so that an overflowing total wraps instead of being undefined.
  RecordFor(bytes.get()).counts[key] += static_cast<uint64_t>(amount);
}

ZRCRef<KVTx_RXKCCounters> KVTx_RVQRavelogCounters::MakeCounters(const Record& record,
                                                                const std::string* dimension) {
  auto counters = KVTx_RXKCCounters::create();
  counters->setUptimeMillis(record.uptimeMillis);
  if (dimension != nullptr) counters->setDimensionsInstance(*dimension);
  // One counter message per name, its buckets gathered under it.
  KVTx_corex::flat_hash_map<uint64_t, ZRCRef<KVTx_RXKCCounter>> byName;
  for (const auto& [key, count] : record.counts) {
    auto [it, inserted] = byName.try_emplace(key.hashedName);
    if (inserted) {
      it->second = KVTx_RXKCCounter::create();
      it->second->setHashedName(key.hashedName);
      counters->counterArray()->addObject(ZRCMessageRef(it->second));
    }
    auto bucket = KVTx_RXKCBucket::create();
    if (key.hasBucket) bucket->setKey(key.bucket);
    bucket->setCount(static_cast<int64_t>(count));
    it->second->bucketArray()->addObject(ZRCMessageRef(bucket));
  }
  return counters;
}

std::vector<ZRCRef<KVTx_RXKCCounters>> KVTx_RVQRavelogCounters::countersProtosAndReset(bool reset) {
  std::optional<Record> undimensioned;
  KVTx_corex::flat_hash_map<std::string, Record> byDimension;
  {
    KVTx_corex::MutexLock lock(&mutex_);
    if (reset) {
      undimensioned.swap(undimensioned_);
      byDimension.swap(byDimension_);
    } else {
      undimensioned = undimensioned_;
      byDimension = byDimension_;
    }
  }
  // The messages are built outside the lock: incrementing threads never wait on them.
  std::vector<ZRCRef<KVTx_RXKCCounters>> result;
  result.reserve(byDimension.size() + (undimensioned ? 1 : 0));
  if (undimensioned) result.push_back(MakeCounters(*undimensioned, nullptr));
  for (const auto& [dimension, record] : byDimension) {
    result.push_back(MakeCounters(record, &dimension));
  }
  return result;
}
