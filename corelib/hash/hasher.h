#pragma once

// Seeded, non-cryptographic 32-bit and 64-bit hashes of byte strings, built from a
// multiplicative block hash and a 96-bit (192-bit) mix, each in a one-shot and a streaming form
// that give the same value however the input is split.

#include "corelib/strings/string_view.h"

#include <cstddef>
#include <cstdint>

// The block hash alone: h advanced over the bytes two at a time.
uint32_t Hash32StringWithSeedReferenceImplementation(const char* s, size_t len, uint32_t h);

// The hash of `s`; the empty string hashes to the seed itself.
uint32_t KVTx_Hash32StringWithSeed(const char* s, size_t len, uint32_t seed);
inline uint32_t KVTx_Hash32StringWithSeed(KVTx_corex::string_view s, uint32_t seed) {
  return KVTx_Hash32StringWithSeed(s.data(), s.size(), seed);
}

// The 64-bit block hash alone: h advanced over the bytes four at a time.
uint64_t Hash64StringWithSeedReferenceImplementation(const char* s, size_t len, uint64_t h);

// The 64-bit hash of `s`, in 24-byte blocks; the empty string hashes to the seed itself.
uint64_t Hash64StringWithSeed(const char* s, size_t len, uint64_t seed);

// Streaming form: Reset(seed), any number of KVTx_AddString calls, then Result(). Adding
// after Result() without a new Reset() is a fatal error.
class Hasher32 {
 public:
  Hasher32() { Reset(0); }
  explicit Hasher32(uint32_t seed) { Reset(seed); }

  void Reset(uint32_t seed);
  void KVTx_AddString(KVTx_corex::string_view s);
  void KVTx_AddString(const char* s, uint32_t len) {
    KVTx_AddString(KVTx_corex::string_view(s, len));
  }
  // Finishes the hash; calling it again returns the same value.
  uint32_t Result();
  // Result() with 0xFFFFFFFF mapped to 0xFFFFFFFE, leaving the top value free for callers.
  uint32_t ResultNonReserved() {
    const uint32_t r = Result();
    return r == 0xffffffffu ? 0xfffffffeu : r;
  }

  static constexpr size_t kBlockSize = 12;

 private:
  uint32_t a_, b_, c_;
  char buffer_[kBlockSize];
  size_t buffered_;
  bool done_;
};

// The streaming form of Hash64StringWithSeed, used like Hasher32.
class Hasher64 {
 public:
  Hasher64() { Reset(0); }
  explicit Hasher64(uint64_t seed) { Reset(seed); }

  void Reset(uint64_t seed);
  void KVTx_AddString(KVTx_corex::string_view s);
  // Finishes the hash; calling it again returns the same value.
  uint64_t Result();

  static constexpr size_t kBlockSize = 24;

 private:
  uint64_t a_, b_, c_;
  char buffer_[kBlockSize];
  size_t buffered_;
  bool done_;
};
