#pragma once

// The bit coder: `BitEncoder` packs bit fields and Elias-gamma codes into bytes through a
// `KVTx_Encoder`; `BitDecoder` reads them back.
//
// Stream bit k is bit (k mod 8) of byte k / 8: bytes in address order, bits from least to
// most significant. A value of n bits is written least significant bit first.
//
// The gamma code of v >= 1, with n = floor(log2 v), is n one-bits, a zero-bit, then the n low
// bits of v: 2n + 1 bits (1 is "0", 2 is "100", 3 is "101", 4 is "11000").

#include "util/coding/coder.h"

#include <array>
#include <cstddef>
#include <cstdint>

class BitEncoder {
 public:
  static constexpr int kMaxGammaBits = 63;
  static constexpr int kMaxVarIntBits = 64;
  static constexpr int kMaxVarInt64Bits = 128;

  // Writes to a growing buffer.
  BitEncoder() = default;
  // Writes to the caller's `n` bytes at `buf` (running out of room there is fatal).
  BitEncoder(void* buf, size_t n) : encoder_(buf, n) {}

  // Appends the low `n` bits of `v`, n <= 32 (64 for the wide form).
  void PutBits(uint32_t v, int n) { PutBits64(v, n); }
  void PutBits64(uint64_t v, int n) {
    v &= mask_[n];
    if (bits_ + n < 64) {
      acc_ |= v << bits_;
      bits_ += n;
      return;
    }
    PutBitsSlow(v, n);
  }

  // Appends the gamma code of `v`, which must be at least 1.
  void PutGamma(uint32_t v);

  // Writes the bits still collected, rounded up to whole bytes with zero bits.
  void Flush();

  // Bits written so far, flushed or not.
  uint64_t bits_encoded() const { return 8 * static_cast<uint64_t>(encoder_.length()) + bits_; }

  // The bytes flushed so far.
  const KVTx_Encoder& encoder() const { return encoder_; }
  KVTx_Encoder* mutable_encoder() { return &encoder_; }

  // Builds the gamma table and checks it by a round trip; runs once at start-up.
  static void Initialize();

  // The low `n` bits of `v` in reverse order (bit 0 becomes bit n - 1); 0 when n is 0.
  static uint32_t ReverseBits(int n, uint32_t v);

  // Writes `n` <= 32 characters '0' or '1', bit 0 of `bits` first, then a NUL.
  static void UnparseLSBFirst(char* out, uint32_t bits, int n);

  // mask_[k] = 2^k - 1 for k = 0..64.
  static const std::array<uint64_t, 65> mask_;
  // floor(log2 i) for i = 1..255; entry 0 is 0.
  static const std::array<uint8_t, 256> log2_table_;
  // For v = 1..255: bits 0-23 the gamma code of v in stream order, bits 24-31 its length.
  static uint32_t gamma_[256];

 private:
  void PutBitsSlow(uint64_t v, int n);
  void PutGammaSlow(uint32_t v);

  KVTx_Encoder encoder_;
  uint64_t acc_ = 0;  // collected bits, the oldest in bit 0
  int bits_ = 0;      // bits in acc_, below 64 between calls
};

class BitDecoder {
 public:
  // For byte b: its count of trailing one-bits plus one (1 for 0x00, 9 for 0xFF).
  static const std::array<uint8_t, 256> unary_decode_table;

  BitDecoder(const void* buf, size_t n) : next_(static_cast<const char*>(buf)), limit_(next_ + n) {}

  // Read the next `n` bits (n <= 32, or 64 for the wide form) as a number whose bit 0 is the
  // first bit read; false when the input ends first.
  bool GetBits(int n, uint32_t* out) {
    if (n <= avail_bits_) {
      *out = static_cast<uint32_t>(buffer_ & BitEncoder::mask_[n]);
      Drop(n);
      return true;
    }
    return GetBitsNoInline(n, out);
  }
  bool GetBits64(int n, uint64_t* out) {
    if (n <= avail_bits_) {
      *out = buffer_ & BitEncoder::mask_[n];
      Drop(n);
      return true;
    }
    return GetBits64NoInline(n, out);
  }

  // Skips `n` bits; a skip past the end stops at the end.
  void SkipBits(int64_t n) {
    if (n <= avail_bits_) {
      if (n > 0) Drop(static_cast<int>(n));
    } else {
      SkipBitsNoInline(n);
    }
  }

  // Reads one gamma code: a value from 1 to 2^32 - 1. False when the input ends first or the
  // code has more than 31 leading one-bits.
  bool GetGamma(uint32_t* out);

  bool GetBitsNoInline(int n, uint32_t* out);
  bool GetBits64NoInline(int n, uint64_t* out);
  void SkipBitsNoInline(int64_t n);

 private:
  void Drop(int n) {
    // A shift by 64 is undefined; dropping the whole buffer empties it.
    buffer_ = n >= 64 ? 0 : buffer_ >> n;
    avail_bits_ -= n;
  }
  // Loads the next bytes into the (empty) buffer; returns how many bits it got.
  int Refill();

  const char* next_;     // next byte to load
  const char* limit_;    // end of the range
  uint64_t buffer_ = 0;  // unread bits, the next in bit 0; bits above avail_bits_ are zero
  int avail_bits_ = 0;
};
