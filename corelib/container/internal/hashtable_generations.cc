/*
 * Decides at random when a table should be rehashed just to expose iterators kept across inserts
 * or moves. An insert looks at the reserved growth first and falls back to the draw when there is
 * none, while a move goes straight to the draw.
 */
#include "corelib/container/internal/hashtable_generations.h"

#include "corelib/hash/internal/hash.h"

namespace KVTx_corex::container_internal {
namespace {

// True with probability 16 / (capacity + 1); capacities below 16 always rehash.
bool ShouldRehashForBugDetection(size_t capacity) {
  const uint64_t seed = static_cast<uint64_t>(RandomSeed()) ^
                        reinterpret_cast<uintptr_t>(hash_internal::MixingHashState::kSeed);
  // A capacity of 2^k - 1 keeps the low k bits, a value from 0 to capacity: at 1023, 16 of 1024
  // values pass, and at 15 every value does.
  return (hash_internal::Mix(seed, hash_internal::kMul) & capacity) < 16;
}

}  // namespace

size_t RandomSeed() {
  thread_local size_t counter = 0;
  size_t value = ++counter;
  return value ^ reinterpret_cast<uintptr_t>(&counter);
}

bool CommonFieldsGenerationInfoEnabled::should_rehash_for_bug_detection_on_insert(
    size_t capacity) const {
  // This marker is the largest size_t, so it must be tested before the > 0 check, which would also
  // accept it.
  if (reserved_growth_ == kReservedGrowthJustRanOut) return true;
  if (reserved_growth_ > 0) return false;
  return ShouldRehashForBugDetection(capacity);
}

bool CommonFieldsGenerationInfoEnabled::should_rehash_for_bug_detection_on_move(
    size_t capacity) const {
  return ShouldRehashForBugDetection(capacity);
}

}  // namespace KVTx_corex::container_internal
