/*
 * Turns code points, or wide characters that may be halves of a UTF-16 pair, into UTF-8 bytes.
 * Both functions pick the length by range, smallest first, so each branch relies on the earlier
 * ones having returned. Neither writes a terminator; the caller advances by the returned length.
 */
#include "corelib/strings/internal/utf8.h"

#include <limits>

namespace KVTx_corex {
namespace strings_internal {

size_t EncodeUTF8Char(char* buffer, char32_t utf8_char) {
  if (utf8_char <= 0x7F) {
    *buffer = static_cast<char>(utf8_char);
    return 1;
  }
  if (utf8_char <= 0x7FF) {
    buffer[1] = static_cast<char>(0x80 | (utf8_char & 0x3F));
    utf8_char >>= 6;
    buffer[0] = static_cast<char>(0xC0 | utf8_char);
    return 2;
  }
  if (utf8_char <= 0xFFFF) {
    // Filled from the last byte back, six bits at a time, so what remains fits the lead byte.
    // U+20AC gives 0xAC, then 0x82, then 0xE2.
    buffer[2] = static_cast<char>(0x80 | (utf8_char & 0x3F));
    utf8_char >>= 6;
    buffer[1] = static_cast<char>(0x80 | (utf8_char & 0x3F));
    utf8_char >>= 6;
    buffer[0] = static_cast<char>(0xE0 | utf8_char);
    return 3;
  }
  buffer[3] = static_cast<char>(0x80 | (utf8_char & 0x3F));
  utf8_char >>= 6;
  buffer[2] = static_cast<char>(0x80 | (utf8_char & 0x3F));
  utf8_char >>= 6;
  buffer[1] = static_cast<char>(0x80 | (utf8_char & 0x3F));
  utf8_char >>= 6;
  buffer[0] = static_cast<char>(0xF0 | utf8_char);
  return 4;
}

size_t WideToUtf8(wchar_t wc, char* buf, ShiftState& s) {
  constexpr size_t kError = std::numeric_limits<size_t>::max();
  const uint32_t v = static_cast<uint32_t>(wc);
  if (v <= 0x7F) {
    buf[0] = static_cast<char>(v);
    s = ShiftState();
    return 1;
  }
  if (v <= 0x7FF) {
    buf[0] = static_cast<char>(0xC0 | (v >> 6));
    buf[1] = static_cast<char>(0x80 | (v & 0x3F));
    s = ShiftState();
    return 2;
  }
  if (v <= 0xD7FF || (v >= 0xE000 && v <= 0xFFFF)) {
    buf[0] = static_cast<char>(0xE0 | (v >> 12));
    buf[1] = static_cast<char>(0x80 | ((v >> 6) & 0x3F));
    buf[2] = static_cast<char>(0x80 | (v & 0x3F));
    s = ShiftState();
    return 3;
  }
  if (v <= 0xDBFF) {
    // High surrogate: its ten payload bits hold the top of the code point minus 0x10000.
    const uint32_t high_bits = ((v >> 6) & 0xF) + 1;
    // The + 1 above restores the 0x10000 that UTF-16 subtracts. 0xD83D gives high_bits 1 and the
    // bytes 0xF0 0x9F; its two lowest bits, 01, wait in s.bits.
    buf[0] = static_cast<char>(0xF0 | (high_bits >> 2));
    buf[1] = static_cast<char>(0x80 | ((high_bits & 0x3) << 4) | ((v >> 2) & 0xF));
    s.saw_high_surrogate = true;
    s.bits = static_cast<uint8_t>(v & 0x3);
    return 2;
  }
  if (v <= 0xDFFF) {
    if (!s.saw_high_surrogate) return kError;
    // Continues the example: 0xDE00 with saved bits 01 gives 0x98 0x80, completing U+1F600. The
    // caller must place these right after the first two bytes.
    buf[0] = static_cast<char>(0x80 | ((s.bits & 0x3) << 4) | ((v >> 6) & 0xF));
    buf[1] = static_cast<char>(0x80 | (v & 0x3F));
    s = ShiftState();
    return 2;
  }
  if (v <= 0x10FFFF) {
    buf[0] = static_cast<char>(0xF0 | (v >> 18));
    buf[1] = static_cast<char>(0x80 | ((v >> 12) & 0x3F));
    buf[2] = static_cast<char>(0x80 | ((v >> 6) & 0x3F));
    buf[3] = static_cast<char>(0x80 | (v & 0x3F));
    s = ShiftState();
    return 4;
  }
  s = ShiftState();
  return kError;
}

}  // namespace strings_internal
}  // namespace KVTx_corex
