/*
 * Runs 64-byte blocks through four lanes that start alike, folds the lanes into r, then mixes in
 * what remains 32 bytes at a time.
 */
#include "corelib/hash/internal/low_level_hash.h"

#include "corelib/hash/internal/hash.h"

namespace KVTx_corex {
namespace hash_internal {

uint64_t LowLevelHashLenGt32(const void* data, size_t len, uint64_t seed) {
  const unsigned char* ptr = static_cast<const unsigned char*>(data);
  // Must be taken before ptr advances; a len below 32 would place it before the data.
  const unsigned char* const last_32 = ptr + len - 32;
  uint64_t a = len ^ seed ^ kStaticRandomData[0];
  uint64_t b = a;
  uint64_t c = a;
  uint64_t d = a;
  uint64_t r = a;
  size_t remaining = len;

  // The strict test leaves 1 to 64 bytes for the steps below. With len 100 one block runs and 36
  // bytes remain: the next step reads bytes 64 to 95 and the tail bytes 68 to 99.
  while (remaining > 64) {
    const uint64_t x0 = Load64(ptr);
    const uint64_t x1 = Load64(ptr + 8);
    const uint64_t x2 = Load64(ptr + 16);
    const uint64_t x3 = Load64(ptr + 24);
    const uint64_t x4 = Load64(ptr + 32);
    const uint64_t x5 = Load64(ptr + 40);
    const uint64_t x6 = Load64(ptr + 48);
    const uint64_t x7 = Load64(ptr + 56);
    a = Mix(a ^ x7, x6 ^ kStaticRandomData[4]);
    b = Mix(b ^ x5, x4 ^ kStaticRandomData[3]);
    c = Mix(c ^ x3, x2 ^ kStaticRandomData[2]);
    d = Mix(d ^ x1, x0 ^ kStaticRandomData[1]);
    // The lanes carry the state between blocks; r is rebuilt each time and only its last value is
    // used.
    r = c ^ d ^ (a + b);
    ptr += 64;
    remaining -= 64;
  }

  if (remaining > 32) {
    const uint64_t x0 = Load64(ptr);
    const uint64_t x1 = Load64(ptr + 8);
    const uint64_t x2 = Load64(ptr + 16);
    const uint64_t x3 = Load64(ptr + 24);
    r = Mix(r ^ x1, x0 ^ kStaticRandomData[1]) ^ Mix(r ^ x3, x2 ^ kStaticRandomData[2]);
  }

  // The last 32 bytes of the input always enter, even when they overlap bytes already
  // consumed: that keeps the tail branch-free.
  const uint64_t y0 = Load64(last_32);
  const uint64_t y1 = Load64(last_32 + 8);
  const uint64_t y2 = Load64(last_32 + 16);
  const uint64_t y3 = Load64(last_32 + 24);
  return Mix(r ^ y1, y0 ^ kStaticRandomData[1]) ^ Mix(r ^ y3, y2 ^ kStaticRandomData[2]);
}

}  // namespace hash_internal
}  // namespace KVTx_corex
