/*
 * Computes the seeded 32-bit and 64-bit string hashes by cutting the input into blocks of 12 or 24
 * bytes. Each block is first reduced to one word by a multiplicative hash seeded with c, and the
 * three words a, b and c are then mixed; c is the result. The one-shot functions and the streaming
 * classes share HashAndMix, so they agree as long as both cut the input at the same offsets. The
 * streaming form therefore buffers an incomplete block until later input fills it or Result()
 * closes it.
 */
#include "corelib/hash/hasher.h"

#include "corelib/base/raw_logging.h"

#include <algorithm>
#include <cstring>

namespace {

// The multipliers are used in turn by group index, the data eight places ahead of the state, so
// one step never uses the same entry for both. All are odd, which makes each multiplication
// reversible modulo 2^32.
constexpr uint32_t kPrimes[16] = {0x10001, 0x10003, 0x10007, 0x1000F, 0x10015, 0x1001B,
                                  0x1002B, 0x1002D, 0x10033, 0x1003F, 0x10049, 0x10051,
                                  0x1005D, 0x10061, 0x1006F, 0x10073};

// The starting value of b for non-empty input; changing it changes the hashes, so one-shot and
// streaming must both take it from here.
constexpr uint32_t kInitialB = 0x12F905FF;

constexpr uint64_t kPrimes64[16] = {0x10000000F, 0x10000003D, 0x10000004B, 0x100000051,
                                    0x10000005B, 0x10000005D, 0x1000000A3, 0x1000000B5,
                                    0x1000000C9, 0x1000000D9, 0x1000000F3, 0x1000000F7,
                                    0x1000000FD, 0x100000109, 0x10000010B, 0x100000111};

constexpr uint64_t kInitialB64 = 0x2C2CA38CD0CC731B;

// Nine steps, each subtracting two words from the third and xoring in a shifted copy of one of
// them. Each step can be undone, so no information in the three words is lost. The order matters,
// because later steps read words that earlier ones changed.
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

// The 192-bit mix: twelve steps of the same form on 64-bit words.
inline void Mix(uint64_t& a, uint64_t& b, uint64_t& c) {
  a -= b;
  a -= c;
  a ^= (c >> 43);
  b -= c;
  b -= a;
  b ^= (a << 9);
  c -= a;
  c -= b;
  c ^= (b >> 8);
  a -= b;
  a -= c;
  a ^= (c >> 38);
  b -= c;
  b -= a;
  b ^= (a << 23);
  c -= a;
  c -= b;
  c ^= (b >> 5);
  a -= b;
  a -= c;
  a ^= (c >> 35);
  b -= c;
  b -= a;
  b ^= (a << 49);
  c -= a;
  c -= b;
  c ^= (b >> 11);
  a -= b;
  a -= c;
  a ^= (c >> 12);
  b -= c;
  b -= a;
  b ^= (a << 18);
  c -= a;
  c -= b;
  c ^= (b >> 22);
}

// Hashes and mixes one block of 1 to 12 bytes into (a, b, c).
inline void HashAndMix(const char* block, size_t n, uint32_t& a, uint32_t& b, uint32_t& c) {
  // The old `a` is overwritten unread; only b and c carry over from block to block. This is why
  // OneShot may start `a` at 0 while Reset uses another value.
  a = Hash32StringWithSeedReferenceImplementation(block, n, c);
  Mix(a, b, c);
}

// The same with 1 to 24 bytes and 64-bit words.
inline void HashAndMix(const char* block, size_t n, uint64_t& a, uint64_t& b, uint64_t& c) {
  a = Hash64StringWithSeedReferenceImplementation(block, n, c);
  Mix(a, b, c);
}

// The one-shot hash: whole blocks while more than one block remains, then the last 1 to
// kBlock bytes as the final block.
template <size_t kBlock, typename Word>
Word OneShot(const char* s, size_t len, Word b, Word seed) {
  // Returning the seed unmixed matches Result(), which mixes nothing when no byte was added.
  if (len == 0) return seed;
  Word a = 0, c = seed;
  // The comparison is strict so that the final block is never empty: with 12-byte blocks, 24 bytes
  // give 12 and 12, and 25 give 12, 12 and 1.
  while (len > kBlock) {
    HashAndMix(s, kBlock, a, b, c);
    s += kBlock;
    len -= kBlock;
  }
  HashAndMix(s, len, a, b, c);
  return c;
}

// The streaming step shared by both hashers: fill the partial block, hash whole blocks
// straight from the input, keep the rest.
template <size_t kBlock, typename Word>
void AddToBlocks(const char* p, size_t n, char* buffer, size_t& buffered, Word& a, Word& b,
                 Word& c) {
  if (n == 0) return;
  if (buffered != 0) {
    // With 7 bytes buffered and 10 arriving, a 12-byte block takes 5, is hashed, and leaves 5 to
    // be buffered again.
    const size_t take = std::min(n, kBlock - buffered);
    std::memcpy(buffer + buffered, p, take);
    buffered += take;
    p += take;
    n -= take;
    if (buffered < kBlock) return;
    HashAndMix(buffer, kBlock, a, b, c);
    buffered = 0;
  }
  // A full block can be hashed at once even if it turns out to be the last, because the final
  // block gets the same treatment as the others.
  while (n >= kBlock) {
    HashAndMix(p, kBlock, a, b, c);
    p += kBlock;
    n -= kBlock;
  }
  if (n != 0) std::memcpy(buffer, p, n);
  buffered = n;  // the buffer was empty here
}

// The death tests match the text this produces, so the format and its arguments must change
// together with them.
void FailAddAfterResult(int line) {
  KVTx_corex::raw_log_internal::RawLog(KVTx_corex::LogSeverity::kFatal, "hasher", line,
                                       "Check %s failed: %s", "!done_",
                                       "Can not call AddString after Result.");
}

}  // namespace

uint32_t Hash32StringWithSeedReferenceImplementation(const char* s, size_t len, uint32_t h) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
  size_t k = 0;
  for (; 2 * k + 1 < len; ++k) {
    // Built byte by byte, low byte first, so the value does not depend on the machine's byte order
    // or on alignment: "abc" gives 0x6261 and then 0x63.
    const uint32_t v = p[2 * k] | (uint32_t{p[2 * k + 1]} << 8);
    h = (h * kPrimes[k & 15]) ^ (v * kPrimes[(k + 8) & 15]);
  }
  if (2 * k < len) {  // an odd last byte pairs with zero
    const uint32_t v = p[2 * k];
    h = (h * kPrimes[k & 15]) ^ (v * kPrimes[(k + 8) & 15]);
  }
  return h;
}

uint64_t Hash64StringWithSeedReferenceImplementation(const char* s, size_t len, uint64_t h) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
  for (size_t k = 0; 4 * k < len; ++k) {
    // A short last group is padded with zero bytes.
    uint64_t v = 0;
    // Six bytes make one group of 4 and one of 2.
    const size_t n = std::min<size_t>(4, len - 4 * k);
    for (size_t i = 0; i != n; ++i) v |= uint64_t{p[4 * k + i]} << (8 * i);
    h = (h * kPrimes64[k & 15]) ^ (v * kPrimes64[(k + 8) & 15]);
  }
  return h;
}

uint32_t KVTx_Hash32StringWithSeed(const char* s, size_t len, uint32_t seed) {
  return OneShot<Hasher32::kBlockSize>(s, len, kInitialB, seed);
}

uint64_t Hash64StringWithSeed(const char* s, size_t len, uint64_t seed) {
  return OneShot<Hasher64::kBlockSize>(s, len, kInitialB64, seed);
}

void Hasher32::Reset(uint32_t seed) {
  // This word is overwritten before it is first read; b_ and c_ are the ones that set the result.
  a_ = kInitialB;
  b_ = kInitialB;
  c_ = seed;
  buffered_ = 0;
  done_ = false;
}

void Hasher32::KVTx_AddString(KVTx_corex::string_view s) {
  if (KVTX_PREDICT_FALSE(done_)) FailAddAfterResult(58);
  AddToBlocks<kBlockSize>(s.data(), s.size(), buffer_, buffered_, a_, b_, c_);
}

uint32_t Hasher32::Result() {
  if (!done_) {
    // Nothing is buffered when the input was empty or ended on a block boundary, and hashing an
    // extra empty block would break agreement with the one-shot form.
    if (buffered_ != 0) HashAndMix(buffer_, buffered_, a_, b_, c_);
    buffered_ = 0;
    // Keeps a second call from closing the hash again and makes later additions fail.
    done_ = true;
  }
  return c_;
}

void Hasher64::Reset(uint64_t seed) {
  a_ = kInitialB64;
  // b_ must equal the value Hash64StringWithSeed passes to OneShot.
  b_ = kInitialB64;
  c_ = seed;
  buffered_ = 0;
  done_ = false;
}

void Hasher64::KVTx_AddString(KVTx_corex::string_view s) {
  if (KVTX_PREDICT_FALSE(done_)) FailAddAfterResult(111);
  AddToBlocks<kBlockSize>(s.data(), s.size(), buffer_, buffered_, a_, b_, c_);
}

uint64_t Hasher64::Result() {
  if (!done_) {
    if (buffered_ != 0) HashAndMix(buffer_, buffered_, a_, b_, c_);
    buffered_ = 0;
    done_ = true;
  }
  return c_;
}
