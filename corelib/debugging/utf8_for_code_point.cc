/*
 * Encodes a code point by picking the shortest UTF-8 form whose range holds it.
 */
#include "corelib/debugging/utf8_for_code_point.h"

namespace KVTx_corex {
namespace debugging_internal {

Utf8ForCodePoint::Utf8ForCodePoint(uint64_t code_point) {
  if (code_point <= 0x7F) {
    bytes[0] = static_cast<char>(code_point);
    length = 1;
  } else if (code_point <= 0x7FF) {
    // For U+00E9, 0xE9 >> 6 is 3, giving 0xC3, and the low six bits, 0x29, give 0xA9.
    bytes[0] = static_cast<char>(0xC0 | (code_point >> 6));
    bytes[1] = static_cast<char>(0x80 | (code_point & 0x3F));
    length = 2;
  } else if (code_point >= 0xD800 && code_point <= 0xDFFF) {
    // Tested before the three-byte range, which would otherwise accept surrogates. Values past the
    // last branch keep the default length of 0.
    length = 0;
  } else if (code_point <= 0xFFFF) {
    bytes[0] = static_cast<char>(0xE0 | (code_point >> 12));
    bytes[1] = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    bytes[2] = static_cast<char>(0x80 | (code_point & 0x3F));
    length = 3;
  } else if (code_point <= 0x10FFFF) {
    bytes[0] = static_cast<char>(0xF0 | (code_point >> 18));
    bytes[1] = static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    bytes[2] = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    bytes[3] = static_cast<char>(0x80 | (code_point & 0x3F));
    length = 4;
  }
}

}  // namespace debugging_internal
}  // namespace KVTx_corex
