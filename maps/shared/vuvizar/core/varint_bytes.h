#pragma once

// The varints of packed vertex blobs, read from one contiguous run of bytes. Shared by the map
// core's overlay decoders and the tile model's decoders.
//
// Counting comes first: every byte without its top bit ends one varint, so the count of such
// bytes is the number of complete varints. A varint cut short by the end of the run is not
// counted, and a decoder that reads no more varints than the count never reads past the run.
// Reading is bounded as well: nothing at or past `end` is touched.

#include <cstddef>
#include <cstdint>

namespace vuvizar::overlay {

// A plain loop the compiler vectorises.
inline size_t CountVarInts(const uint8_t* data, size_t size) {
  size_t count = 0;
  for (size_t i = 0; i < size; ++i) count += data[i] < 0x80;
  return count;
}

// Base 128, low group first. Five bytes give the 32 bits (the fifth shifted by 28, its bits
// above 3 falling off); continuation bytes after a fifth byte with its top bit set are skipped
// through the first byte without it, or to `end`. Advances *cursor past what it read.
inline uint32_t ReadVarInt32(const uint8_t** cursor, const uint8_t* end) {
  const uint8_t* p = *cursor;
  if (end - p >= 5) {
    uint32_t b = p[0];
    uint32_t v = b;
    if (b < 0x80) {
      *cursor = p + 1;
      return v;
    }
    v -= 0x80;
    b = p[1];
    v += b << 7;
    if (b < 0x80) {
      *cursor = p + 2;
      return v;
    }
    v -= 0x80u << 7;
    b = p[2];
    v += b << 14;
    if (b < 0x80) {
      *cursor = p + 3;
      return v;
    }
    v -= 0x80u << 14;
    b = p[3];
    v += b << 21;
    if (b < 0x80) {
      *cursor = p + 4;
      return v;
    }
    v -= 0x80u << 21;
    b = p[4];
    v += b << 28;
    p += 5;
    if (b >= 0x80) {
      while (p < end && *p++ >= 0x80) {
      }
    }
    *cursor = p;
    return v;
  }
  uint32_t v = 0;
  for (int shift = 0; p < end; shift += 7) {
    const uint32_t b = *p++;
    if (shift <= 28) v |= (b & 0x7f) << shift;
    if (b < 0x80) break;
  }
  *cursor = p;
  return v;
}

// (z >> 1) XOR -(z & 1) on 32 bits: 0, 1, 2, 3 give 0, -1, 1, -2.
inline int32_t ZigZagDecode32(uint32_t z) {
  return static_cast<int32_t>((z >> 1) ^ (0u - (z & 1)));
}

}  // namespace vuvizar::overlay
