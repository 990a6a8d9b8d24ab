/*
 * Turns bytes into Base64 text with a caller-chosen alphabet, with or without padding. The string
 * form computes the exact length, sizes the string and hands its buffer to the raw-buffer form,
 * which encodes groups of three bytes and then a tail of one or two.
 */
#include "corelib/strings/internal/escaping.h"

#include "corelib/base/raw_logging.h"

#include <limits>

namespace KVTx_corex {
namespace strings_internal {

constinit const char kBase64Chars[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constinit const char kWebSafeBase64Chars[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// A tail of one byte needs two characters and a tail of two needs three; padding fills either up
// to four. Five bytes give 4 + 3 = 7 characters, or 8 with padding.
size_t CalculateBase64EscapedLenInternal(size_t input_len, bool do_padding) {
  // Four output characters per three input bytes must still fit a size_t.
  constexpr size_t kMaxSize = (std::numeric_limits<size_t>::max() - 1) / 4 * 3;
  if (input_len > kMaxSize) {
    raw_log_internal::RawLog(LogSeverity::kFatal, "third_party/corex/strings/internal/escaping", 43,
                             "Check %s failed: %s", "input_len <= kMaxSize",
                             "CalculateBase64EscapedLenInternal() overflow");
  }
  size_t len = (input_len / 3) * 4;
  if (input_len % 3 == 1) {
    len += do_padding ? 4 : 2;
  } else if (input_len % 3 == 2) {
    len += do_padding ? 4 : 3;
  }
  return len;
}

// Empty input also returns 0, the same value as a buffer that is too small. On a late failure,
// part of the text may already be in dest.
size_t Base64EscapeInternal(const unsigned char* src, size_t szsrc, char* dest, size_t szdest,
                            const char* base64, bool do_padding) {
  static const char kPad64 = '=';
  // Checks room for the unpadded text, so the group loop needs no checks of its own. The products
  // are taken in 128 bits so that they cannot wrap.
  if (static_cast<unsigned __int128>(szsrc) * 4 > static_cast<unsigned __int128>(szdest) * 3) {
    return 0;
  }
  char* cur_dest = dest;
  const unsigned char* cur_src = src;
  const unsigned char* const limit_src = src + szsrc;

  // Whole groups of three bytes: 24 bits, four characters of six bits each.
  while (limit_src - cur_src >= 3) {
    const uint32_t in = (uint32_t{cur_src[0]} << 16) | (uint32_t{cur_src[1]} << 8) | cur_src[2];
    cur_dest[0] = base64[in >> 18];
    cur_dest[1] = base64[(in >> 12) & 0x3F];
    cur_dest[2] = base64[(in >> 6) & 0x3F];
    cur_dest[3] = base64[in & 0x3F];
    cur_dest += 4;
    cur_src += 3;
  }

  szdest -= static_cast<size_t>(cur_dest - dest);
  switch (limit_src - cur_src) {
  case 0:
    break;
  case 1: {
    if (szdest < 2) return 0;
    const uint32_t in = cur_src[0];
    cur_dest[0] = base64[in >> 2];
    // The two bits left over become the high bits of a character, with zeros below: the byte "M"
    // (77) gives 19 and 16, so "TQ==".
    cur_dest[1] = base64[(in & 0x3) << 4];
    cur_dest += 2;
    szdest -= 2;
    if (do_padding) {
      if (szdest < 2) return 0;
      cur_dest[0] = kPad64;
      cur_dest[1] = kPad64;
      cur_dest += 2;
    }
    break;
  }
  case 2: {
    if (szdest < 3) return 0;
    const uint32_t in = (uint32_t{cur_src[0]} << 8) | cur_src[1];
    // Sixteen bits split into 6, 6 and 4, the last shifted up by two: "Ma" gives "TWE=".
    cur_dest[0] = base64[in >> 10];
    cur_dest[1] = base64[(in >> 4) & 0x3F];
    cur_dest[2] = base64[(in & 0xF) << 2];
    cur_dest += 3;
    szdest -= 3;
    if (do_padding) {
      if (szdest < 1) return 0;
      cur_dest[0] = kPad64;
      cur_dest += 1;
    }
    break;
  }
  }
  return static_cast<size_t>(cur_dest - dest);
}

// src must not point into *dest, because the string is resized and overwritten while src is read.
void Base64EscapeInternal(const unsigned char* src, size_t szsrc, std::string* dest,
                          bool do_padding, const char* base64_chars) {
  const size_t calc_escaped_size = CalculateBase64EscapedLenInternal(szsrc, do_padding);
  // The new characters hold no defined value until the encoder writes them; the erase below then
  // cuts the string to the length really written.
  dest->__resize_default_init(calc_escaped_size);
  const size_t escaped_len =
      Base64EscapeInternal(src, szsrc, dest->data(), dest->size(), base64_chars, do_padding);
  dest->erase(escaped_len);
}

}  // namespace strings_internal
}  // namespace KVTx_corex
