#pragma once

// The boolean entropy decoder every syntax element of a lossy frame goes through.
//
// The window holds up to 64 bits; the next undecoded bits sit at bit position `bits` and above.
// `range` keeps the current range minus one. Reading past the data never fails by itself: the
// first time the data runs out a byte of zeros is shifted in and `exhausted` is set, and later
// reads reuse the window. Parsers test `exhausted` at fixed points.

#include <bit>
#include <cstddef>
#include <cstdint>

namespace kvt_webp {

struct BoolDecoder {
  uint64_t value;
  uint32_t range;  // 127 to 254 between bits
  int32_t bits;    // negative: refill before the next bit
  const uint8_t* next;
  const uint8_t* end;
  const uint8_t* bulk_end;  // next must lie below it for a 7-byte load
  int32_t exhausted;
};

void VP8BitReaderSetBuffer(BoolDecoder* reader, const uint8_t* start, size_t size);
void VP8InitBitReader(BoolDecoder* reader, const uint8_t* start, size_t size);
void VP8LoadFinalBytes(BoolDecoder* reader);
// Moves the reader's positions by `offset` bytes; a reader without data is left alone.
void VP8RemapBitReader(BoolDecoder* reader, ptrdiff_t offset);

inline void VP8LoadNewBytes(BoolDecoder* reader) {
  if (reader->next < reader->bulk_end) {
    uint64_t bytes = 0;
    for (int i = 0; i < 7; ++i) bytes = bytes << 8 | reader->next[i];
    reader->next += 7;
    reader->value = reader->value << 56 | bytes;
    reader->bits += 56;
  } else {
    VP8LoadFinalBytes(reader);
  }
}

// Decides one bool with probability `prob` (1 to 255) of being 0; leaves the range the bool
// leaves (not minus one, 1 to 255) in *new_range, for the caller to renormalise.
inline int VP8DecideBit(BoolDecoder* reader, int prob, uint32_t* new_range) {
  if (reader->bits < 0) VP8LoadNewBytes(reader);
  const uint32_t range = reader->range;
  const uint32_t split = (range * static_cast<uint32_t>(prob)) >> 8;
  const uint64_t top = reader->value >> reader->bits;
  if (top > split) {
    *new_range = range - split;
    reader->value -= static_cast<uint64_t>(split + 1) << reader->bits;
    return 1;
  }
  *new_range = split + 1;
  return 0;
}

// One bool, renormalised with a count of leading zeros.
inline int VP8GetBit(BoolDecoder* reader, int prob) {
  uint32_t range;
  const int bit = VP8DecideBit(reader, prob, &range);
  const int shift = 7 - (31 - std::countl_zero(range));
  reader->bits -= shift;
  reader->range = (range << shift) - 1;
  return bit;
}

// `count` bits with even odds, most significant first; 0 for count <= 0.
uint32_t VP8GetValue(BoolDecoder* reader, int count);
// A `count`-bit magnitude, then a sign bit (1: negative).
int32_t VP8GetSignedValue(BoolDecoder* reader, int count);

}  // namespace kvt_webp
