#include "corelib/random/internal/pool_urbg.h"

#include "corelib/base/call_once.h"
#include "corelib/random/internal/seed_material.h"
#include "corelib/random/seed_gen_exception.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

namespace KVTx_corex {
namespace random_internal {

void RandenPoolEntry::Init(std::span<const uint32_t> data) {
  base_internal::SpinLockHolder l(&mu_);
  std::copy(data.begin(), data.end(), state_);
  next_ = kStateWords;
}

void RandenPoolEntry::Fill(uint8_t* out, size_t bytes) {
  base_internal::SpinLockHolder l(&mu_);
  while (bytes > 0) {
    if (next_ >= kStateWords) {
      // The capacity words are never handed out.
      next_ = kCapacityWords;
      impl_.Generate(state_);
    }
    const size_t remaining = (kStateWords - next_) * sizeof(uint32_t);
    const size_t to_copy = std::min(bytes, remaining);
    std::memcpy(out, &state_[next_], to_copy);
    out += to_copy;
    bytes -= to_copy;
    next_ += (to_copy + sizeof(uint32_t) - 1) / sizeof(uint32_t);
  }
}

namespace pool_internal {
namespace {

constinit once_flag pool_once;
// Published once by the initialiser and never freed: the pool lives as long as the process.
constinit RandenPoolEntry* shared_pools[kPoolSize] = {};
constinit std::atomic<uint32_t> pool_sequence{0};

// Runs once. Without entropy it leaves the pool empty instead of throwing: an exception out
// of the once-initialiser would leave its control word "running" and hang every later caller.
void InitPoolURBG() {
  static constexpr size_t kSeedSize = RandenPoolEntry::kStateWords;
  uint32_t seed_material[kPoolSize * kSeedSize];
  if (!ReadSeedMaterialFromOSEntropy(std::span<uint32_t>(seed_material))) return;
  for (size_t i = 0; i < kPoolSize; ++i) {
    shared_pools[i] = new RandenPoolEntry();
    shared_pools[i]->Init(std::span<const uint32_t>(&seed_material[i * kSeedSize], kSeedSize));
  }
}

RandenPoolEntry* GetPoolForCurrentThread() {
  call_once(pool_once, InitPoolURBG);
  if (KVTX_PREDICT_FALSE(shared_pools[0] == nullptr)) ThrowSeedGenException();
  return shared_pools[GetPoolID()];
}

}  // namespace

size_t GetPoolID() {
  thread_local size_t my_pool_id = kPoolSize;
  if (KVTX_PREDICT_FALSE(my_pool_id == kPoolSize)) {
    my_pool_id = pool_sequence.fetch_add(1, std::memory_order_relaxed) % kPoolSize;
  }
  return my_pool_id;
}

}  // namespace pool_internal

void GetEntropyFromRandenPool(void* dest, size_t bytes) {
  RandenPoolEntry* const pool = pool_internal::GetPoolForCurrentThread();
  pool->Fill(static_cast<uint8_t*>(dest), bytes);
}

}  // namespace random_internal
}  // namespace KVTx_corex
