#include "messages/static_reflection.h"

#include <atomic>

namespace KVTx_proto2 {
namespace static_reflection {
namespace internal_equal {

namespace {

// 0 means "no seed fixed": the process seed, an address, is never 0.
std::atomic<uint64_t> fixed_seed{0};

}  // namespace

uint64_t HashSeed() {
  const uint64_t fixed = fixed_seed.load(std::memory_order_relaxed);
  if (fixed != 0) return fixed;
  return reinterpret_cast<uintptr_t>(KVTx_corex::hash_internal::MixingHashState::kSeed);
}

ScopedHashSeedForTest::ScopedHashSeedForTest(uint64_t seed) {
  const uint64_t previous = fixed_seed.exchange(seed, std::memory_order_relaxed);
  if (previous != 0) previous_ = previous;
}

ScopedHashSeedForTest::~ScopedHashSeedForTest() {
  fixed_seed.store(previous_.value_or(0), std::memory_order_relaxed);
}

}  // namespace internal_equal
}  // namespace static_reflection
}  // namespace KVTx_proto2
