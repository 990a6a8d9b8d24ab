#pragma once

// A sequence lock over an array of 64-bit atomic words: one writer at a time (the caller
// serialises writers), readers copy optimistically and retry or fall back when a write was in
// progress. The counter doubles as the modification count: it grows by 2 per write.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace KVTx_corex {
namespace flags_internal {

class SequenceLock {
 public:
  constexpr SequenceLock() : counter_(kUninitialized) {}

  // Makes the words readable.
  void MarkInitialized() { counter_.store(0, std::memory_order_release); }

  // Copies `size` bytes into `dst`; false when the words are not initialised or a write
  // overlapped the copy (then `dst` holds garbage).
  bool TryRead(void* dst, const std::atomic<uint64_t>* src, size_t size) const {
    const int64_t seq_before = counter_.load(std::memory_order_acquire);
    if (seq_before & 1) return false;  // also the uninitialised -1
    char* out = static_cast<char*>(dst);
    size_t i = 0;
    for (; i + sizeof(uint64_t) <= size; i += sizeof(uint64_t)) {
      const uint64_t word = src[i / sizeof(uint64_t)].load(std::memory_order_relaxed);
      std::memcpy(out + i, &word, sizeof(word));
    }
    if (i < size) {
      const uint64_t word = src[i / sizeof(uint64_t)].load(std::memory_order_relaxed);
      std::memcpy(out + i, &word, size - i);
    }
    std::atomic_thread_fence(std::memory_order_acquire);
    return counter_.load(std::memory_order_relaxed) == seq_before;
  }

  // Copies `size` bytes from `src` into the words; a trailing partial word is zero-padded.
  // Callers hold the lock that serialises writers.
  void Write(std::atomic<uint64_t>* dst, const void* src, size_t size) {
    const int64_t seq = counter_.load(std::memory_order_relaxed);
    counter_.store(seq + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    const char* in = static_cast<const char*>(src);
    for (size_t i = 0; i < size; i += sizeof(uint64_t)) {
      uint64_t word = 0;
      std::memcpy(&word, in + i, size - i < sizeof(word) ? size - i : sizeof(word));
      dst[i / sizeof(uint64_t)].store(word, std::memory_order_relaxed);
    }
    counter_.store(seq + 2, std::memory_order_release);
  }

  // For values stored without this lock's protocol. Callers serialise writers.
  void IncrementModificationCount() {
    counter_.store(counter_.load(std::memory_order_relaxed) + 2, std::memory_order_relaxed);
  }

  int64_t ModificationCount() const { return counter_.load(std::memory_order_relaxed) / 2; }

 private:
  static constexpr int64_t kUninitialized = -1;
  std::atomic<int64_t> counter_;
};

}  // namespace flags_internal
}  // namespace KVTx_corex
