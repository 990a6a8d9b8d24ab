/*
 * Decodes Punycode in place in the output buffer: the ASCII part is copied first, then each delta
 * yields one code point and the position where it is inserted. Positions count code points while
 * the buffer holds UTF-8, so a length sequence translates between them. The output is terminated
 * again after every insertion, but a null return can leave a partial result behind.
 */
#include "corelib/debugging/decode_rust_punycode.h"

#include "corelib/debugging/bounded_utf8_length_sequence.h"
#include "corelib/debugging/utf8_for_code_point.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace KVTx_corex {
namespace debugging_internal {
namespace {

// Bootstring parameters of Punycode.
constexpr uint32_t kBase = 36;
constexpr uint32_t kTMin = 1;
constexpr uint32_t kTMax = 26;
constexpr uint32_t kSkew = 38;
constexpr uint32_t kDamp = 700;
constexpr uint32_t kInitialBias = 72;
constexpr uint32_t kInitialN = 128;

// Deltas stay far below overflow; no real identifier comes near this.
constexpr uint32_t kMaxI = uint32_t{1} << 30;

// Code points a single identifier may hold; each one's UTF-8 length is tracked.
constexpr uint32_t kMaxChars = 256;

bool IsPunycodeChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Letters of either case give 0 to 25 and decimal digits 26 to 35; '_' passes IsPunycodeChar but
// is refused here.
bool DigitValue(char c, uint32_t* value) {
  if (c >= 'a' && c <= 'z') {
    *value = static_cast<uint32_t>(c - 'a');
  } else if (c >= 'A' && c <= 'Z') {
    *value = static_cast<uint32_t>(c - 'A');
  } else if (c >= '0' && c <= '9') {
    *value = static_cast<uint32_t>(c - '0') + 26;
  } else {
    return false;
  }
  return true;
}

// Derives the next bias from the size of the last delta, so that thresholds follow the deltas'
// magnitude. The caller passes the count after the insertion, hence `num_points` is at least 1 and
// the division is defined.
uint32_t Adapt(uint32_t delta, uint32_t num_points, bool first_time) {
  delta /= first_time ? kDamp : 2;
  delta += delta / num_points;
  uint32_t k = 0;
  while (delta > ((kBase - kTMin) * kTMax) / 2) {
    delta /= kBase - kTMin;
    k += kBase;
  }
  return k + ((kBase - kTMin + 1) * delta) / (delta + kSkew);
}

}  // namespace

char* DecodeRustPunycode(DecodeRustPunycodeOptions options) {
  const char* in = options.punycode_begin;
  const char* const in_end = options.punycode_end;
  char* const out_begin = options.out_begin;
  char* const out_end = options.out_end;
  if (out_begin == out_end) return nullptr;
  *out_begin = '\0';

  const char* last_underscore = nullptr;
  for (const char* p = in; p != in_end; ++p) {
    if (!IsPunycodeChar(*p)) return nullptr;
    if (*p == '_') last_underscore = p;
  }

  // The ASCII part before the last '_' is copied as it stands.
  char* out = out_begin;
  uint32_t num_chars = 0;
  if (last_underscore != nullptr) {
    if (last_underscore == in) return nullptr;
    const size_t basic = static_cast<size_t>(last_underscore - in);
    // Equality fails too, because the terminator needs one more byte.
    if (basic >= static_cast<size_t>(out_end - out)) return nullptr;
    std::memcpy(out, in, basic);
    out += basic;
    *out = '\0';
    // Clamping keeps the count in range; a longer ASCII part is still accepted if no delta
    // follows, otherwise the loop rejects it at once.
    num_chars = basic > kMaxChars ? kMaxChars : static_cast<uint32_t>(basic);
    in = last_underscore + 1;
  }

  // Zero-initialised entries read as length 1: the ASCII part needs no entries of its own.
  BoundedUtf8LengthSequence<kMaxChars> utf8_lengths;
  uint32_t n = kInitialN;
  uint32_t i = 0;
  uint32_t bias = kInitialBias;
  while (in != in_end) {
    if (num_chars >= kMaxChars) return nullptr;

    // One variable-length delta.
    const uint32_t old_i = i;
    uint32_t w = 1;
    for (uint32_t k = kBase;; k += kBase) {
      if (in == in_end) return nullptr;
      uint32_t digit;
      if (!DigitValue(*in++, &digit)) return nullptr;
      // Tested by division before multiplying, so `i` stays at or below kMaxI and the 32-bit sum
      // cannot wrap.
      if (digit > (kMaxI - i) / w) return nullptr;
      i += digit * w;
      const uint32_t t = k <= bias ? kTMin : (k >= bias + kTMax ? kTMax : k - bias);
      // A digit below its threshold ends the delta.
      if (digit < t) break;
      if (w > kMaxI / (kBase - t)) return nullptr;
      w *= kBase - t;
    }

    ++num_chars;
    bias = Adapt(i - old_i, num_chars, old_i == 0);
    // One number carries both code point step and position. For "bcher_kva" the digits 10, 21, 0
    // give i = 10 + 21 * 35 = 745; with 6 characters, n becomes 128 + 124 = 252 (ü) and i becomes
    // 1, producing "bücher".
    n += i / num_chars;
    i %= num_chars;

    const Utf8ForCodePoint utf8(n);
    if (!utf8.ok()) return nullptr;
    if (utf8.length >= static_cast<size_t>(out_end - out)) return nullptr;
    // `i` is below num_chars, which is at most 256, so the sequence never has to clamp the index.
    const uint32_t offset = utf8_lengths.InsertAndReturnSumOfPredecessors(i, utf8.length);
    char* const at = out_begin + offset;
    // The tail overlaps its destination, so memcpy would not do.
    std::memmove(at + utf8.length, at, static_cast<size_t>(out - at));
    std::memcpy(at, utf8.bytes, utf8.length);
    out += utf8.length;
    *out = '\0';
    // The next delta counts from just after the inserted character.
    ++i;
  }
  return out;
}

}  // namespace debugging_internal
}  // namespace KVTx_corex
