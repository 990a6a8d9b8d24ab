#pragma once

// A process-wide pool of eight Randen generators, seeded once from the operating system, from
// which callers draw entropy bytes. Threads are spread over the generators round-robin on
// their first draw, so that they rarely wait for each other.

#include "corelib/base/spinlock.h"
#include "corelib/base/thread_annotations.h"
#include "corelib/random/internal/randen.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace KVTx_corex {
namespace random_internal {

// Fills `dest` with `bytes` bytes from the pool. Raises SeedGenException when the pool cannot
// be seeded on first use.
void GetEntropyFromRandenPool(void* dest, size_t bytes);

// One generator of the pool.
class alignas(64) RandenPoolEntry {
 public:
  static constexpr size_t kStateWords = Randen::kStateBytes / sizeof(uint32_t);
  static constexpr size_t kCapacityWords = Randen::kCapacityBytes / sizeof(uint32_t);

  RandenPoolEntry() : mu_(base_internal::kScheduleCooperativeAndKernel) {}

  // Takes the 64 seed words as the state and marks it used up, so that the first draw
  // permutes the seeded state before any of it is handed out.
  void Init(std::span<const uint32_t> data);

  // Copies `bytes` bytes out of the state, permuting it whenever it is used up. Every draw
  // takes whole words: the rest of a partly used word is never handed out.
  void Fill(uint8_t* out, size_t bytes);

  // The index of the next unused state word; kStateWords means used up. For tests.
  size_t next_word() {
    base_internal::SpinLockHolder l(&mu_);
    return next_;
  }

 private:
  alignas(16) uint32_t state_[kStateWords] GUARDED_BY(mu_) = {};
  base_internal::SpinLock mu_;
  const Randen impl_;
  size_t next_ GUARDED_BY(mu_) = kStateWords;
};

namespace pool_internal {

inline constexpr size_t kPoolSize = 8;

// The pool generator of the calling thread, assigned on its first call.
size_t GetPoolID();

}  // namespace pool_internal
}  // namespace random_internal
}  // namespace KVTx_corex
