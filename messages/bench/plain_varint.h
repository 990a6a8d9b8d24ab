#pragma once

// The plain readers' varint and length: bound-checked, byte after byte, with nothing of the
// parser's.

#include <cstdint>

namespace kvt::bench {

// Null at the end of the input or for a varint of more than ten bytes.
inline const char* PlainVarint(const char* p, const char* end, uint64_t* out) {
  if (p < end && static_cast<uint8_t>(*p) < 0x80) {
    *out = static_cast<uint8_t>(*p);
    return p + 1;
  }
  uint64_t result = 0;
  for (int shift = 0; shift < 70 && p < end; shift += 7) {
    const uint8_t b = static_cast<uint8_t>(*p++);
    result |= uint64_t{b & 0x7Fu} << shift;
    if (b < 0x80) {
      *out = result;
      return p;
    }
  }
  return nullptr;
}

// The body of a length-delimited field from its length at p, which must end by `end`; null
// when it does not.
inline const char* PlainLength(const char* p, const char* end, const char** body_end) {
  uint64_t size;
  if (!(p = PlainVarint(p, end, &size))) return nullptr;
  if (size > static_cast<uint64_t>(end - p)) return nullptr;
  *body_end = p + size;
  return p;
}

}  // namespace kvt::bench
