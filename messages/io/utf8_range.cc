#include "messages/io/utf8_range.h"

#include <cstdint>
#include <cstring>

namespace {

// Returns the length of the longest valid prefix of [p, end).
size_t ValidPrefixLength(const unsigned char* const begin, const unsigned char* const end) {
  const unsigned char* p = begin;
  while (p < end) {
    // Most text is ASCII: skip it a word at a time.
    while (end - p >= 8) {
      uint64_t word;
      std::memcpy(&word, p, sizeof(word));
      if ((word & 0x8080808080808080ull) != 0) break;
      p += 8;
    }
    if (p == end) break;
    const unsigned char b1 = *p;
    if (b1 < 0x80) {
      ++p;
      continue;
    }
    const size_t left = static_cast<size_t>(end - p);
    // The second byte's range depends on the lead; the later bytes are plain continuations.
    unsigned char low = 0x80, high = 0xBF;
    size_t length;
    if (b1 >= 0xC2 && b1 <= 0xDF) {
      length = 2;
    } else if (b1 >= 0xE0 && b1 <= 0xEF) {
      length = 3;
      if (b1 == 0xE0) low = 0xA0;
      if (b1 == 0xED) high = 0x9F;
    } else if (b1 >= 0xF0 && b1 <= 0xF4) {
      length = 4;
      if (b1 == 0xF0) low = 0x90;
      if (b1 == 0xF4) high = 0x8F;
    } else {
      break;  // a continuation byte, C0, C1 or F5-FF
    }
    if (left < length) break;
    if (p[1] < low || p[1] > high) break;
    bool ok = true;
    for (size_t i = 2; i < length; ++i) ok &= (p[i] & 0xC0) == 0x80;
    if (!ok) break;
    p += length;
  }
  return static_cast<size_t>(p - begin);
}

}  // namespace

extern "C" int KVTx_utf8_range_IsValid(const char* data, size_t length) {
  if (length == 0) return 1;
  const auto* p = reinterpret_cast<const unsigned char*>(data);
  return ValidPrefixLength(p, p + length) == length ? 1 : 0;
}

extern "C" size_t utf8_range_ValidPrefix(const char* data, size_t length) {
  if (length == 0) return 0;
  const auto* p = reinterpret_cast<const unsigned char*>(data);
  return ValidPrefixLength(p, p + length);
}
