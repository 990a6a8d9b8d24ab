#pragma once

// A 64-bit fingerprint of a byte string made of two seeded 32-bit hashes (hasher.h). The values
// 0 and 1 never occur, so callers may use them as markers.

#include <cstddef>
#include <cstdint>

// The two hashes of the fingerprint are seeded with these.
inline constexpr uint32_t kFingerprintSeed0 = 0xabc;
inline constexpr uint32_t kFingerprintSeed1 = 0xdef;

// Joins the two hashes, moving the reserved values 0 and 1 out of the way.
inline uint64_t CombineFingerprintHalves(uint32_t hi, uint32_t lo) {
  uint64_t result = (uint64_t{hi} << 32) | lo;
  if (result <= 1) result = lo | uint64_t{0x130f9bef94a0a928};
  return result;
}

// Two passes, one per hash.
uint64_t FingerprintReferenceImplementation(const char* s, size_t len);
// One pass computing both hashes block by block; the same value as the reference.
uint64_t FingerprintInterleavedImplementation(const char* s, size_t len);
