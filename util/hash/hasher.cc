/*
 * Computes a seeded 32-bit hash, in one call or over input that arrives in pieces. Both ways cut
 * the bytes into blocks of kBlockSize, pass each to HashAndMix and return c, so they agree however
 * the pieces fall. The state c brings the seed in, seeds the hash of each block and ends as the
 * result. A Hasher32 takes strings until Result closes it, and Reset opens it again.
 */
#include "util/hash/hasher.h"

#include "corelib/base/raw_logging.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kPrimes[16] = {0x10001, 0x10003, 0x10007, 0x1000F, 0x10015, 0x1001B,
                                  0x1002B, 0x1002D, 0x10033, 0x1003F, 0x10049, 0x10051,
                                  0x1005D, 0x10061, 0x1006F, 0x10073};

constexpr uint32_t kInitialB = 0x12F905FF;

inline void Mix(uint32_t& a, uint32_t& b, uint32_t& c) {
  a -= b;
  a -= c;
  a ^= (c >> 13);
  b -= c;
  b -= a;
  b ^= (a << 8);
  c -= a;
  c -= b;
  c ^= (b >> 13);
  a -= b;
  a -= c;
  a ^= (c >> 12);
  b -= c;
  b -= a;
  b ^= (a << 16);
  c -= a;
  c -= b;
  c ^= (b >> 5);
  a -= b;
  a -= c;
  a ^= (c >> 3);
  b -= c;
  b -= a;
  b ^= (a << 10);
  c -= a;
  c -= b;
  c ^= (b >> 15);
}

// Hashes and mixes one block of 1 to 12 bytes into (a, b, c).
inline void HashAndMix(const char* block, size_t n, uint32_t& a, uint32_t& b, uint32_t& c) {
  // Overwrites a without reading it, so starting from 0 in the one-shot function and from
  // kInitialB in Reset gives the same hash.
  a = Hash32StringWithSeedReferenceImplementation(block, n, c);
  Mix(a, b, c);
}

}  // namespace

uint32_t Hash32StringWithSeedReferenceImplementation(const char* s, size_t len, uint32_t h) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
  size_t k = 0;
  // Three bytes take one pass for bytes 0 and 1, then leave k at 1 for the tail step on byte 2.
  for (; 2 * k + 1 < len; ++k) {
    const uint32_t v = p[2 * k] | (uint32_t{p[2 * k + 1]} << 8);
    h = (h * kPrimes[k & 15]) ^ (v * kPrimes[(k + 8) & 15]);
  }
  if (2 * k < len) {  // an odd last byte pairs with zero
    const uint32_t v = p[2 * k];
    h = (h * kPrimes[k & 15]) ^ (v * kPrimes[(k + 8) & 15]);
  }
  return h;
}

uint32_t KVTx_Hash32StringWithSeed(const char* s, size_t len, uint32_t seed) {
  if (len == 0) return seed;
  uint32_t a = 0, b = kInitialB, c = seed;
  // Strictly greater, so the call after the loop has at least one byte left: 24 bytes in 12-byte
  // blocks loop once, not twice.
  while (len > Hasher32::kBlockSize) {
    HashAndMix(s, Hasher32::kBlockSize, a, b, c);
    s += Hasher32::kBlockSize;
    len -= Hasher32::kBlockSize;
  }
  HashAndMix(s, len, a, b, c);
  return c;
}

void Hasher32::Reset(uint32_t seed) {
  a_ = kInitialB;
  b_ = kInitialB;
  c_ = seed;
  buffered_ = 0;
  done_ = false;
}

void Hasher32::HashBlock(const char* block, size_t n) {
  HashAndMix(block, n, a_, b_, c_);
}

void Hasher32::KVTx_AddString(KVTx_corex::string_view s) {
  if (KVTX_PREDICT_FALSE(done_)) {
    KVTx_corex::raw_log_internal::RawLog(KVTx_corex::LogSeverity::kFatal, "hasher", 58,
                                         "Check %s failed: %s", "!done_",
                                         "Can not call AddString after Result.");
  }
  const char* p = s.data();
  size_t n = s.size();
  if (n == 0) return;
  if (buffered_ != 0) {
    // With 12-byte blocks, 10 bytes buffered and 5 arriving, 2 complete the block and 3 end up in
    // the buffer.
    const size_t take = std::min(n, kBlockSize - buffered_);
    std::memcpy(buffer_ + buffered_, p, take);
    buffered_ += take;
    p += take;
    n -= take;
    if (buffered_ < kBlockSize) return;
    HashBlock(buffer_, kBlockSize);
    buffered_ = 0;
  }
  // Whole blocks straight from the input.
  while (n >= kBlockSize) {
    HashBlock(p, kBlockSize);
    p += kBlockSize;
    n -= kBlockSize;
  }
  if (n != 0) std::memcpy(buffer_, p, n);
  buffered_ = n;  // the buffer was empty here
}

uint32_t Hasher32::Result() {
  if (!done_) {
    // An empty buffer means either no input, whose hash is the seed, or input that ended on a
    // block boundary and is already mixed.
    if (buffered_ != 0) HashBlock(buffer_, buffered_);
    buffered_ = 0;
    done_ = true;
  }
  return c_;
}
