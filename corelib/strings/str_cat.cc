#include "corelib/strings/str_cat.h"

#include "corelib/strings/internal/resize_uninitialized.h"

#include <cstring>

namespace KVTx_corex {
namespace {

// Copies a piece and returns the position after it. Empty pieces may have a null pointer,
// which memcpy must not see.
inline char* Append(char* out, string_view piece) {
  if (!piece.empty()) std::memcpy(out, piece.data(), piece.size());
  return out + piece.size();
}

}  // namespace

namespace strings_internal {

size_t FormatHex(const Hex& hex, char* buffer) {
  const uint64_t value = hex.value;
  const size_t digits = static_cast<size_t>((64 - __builtin_clzll(value | 1) + 3) / 4);
  const size_t width = hex.width > digits ? hex.width : digits;
  char* const end = buffer + width;
  char* p = end;
  uint64_t v = value;
  for (size_t i = 0; i < digits; ++i) {
    *--p = numbers_internal::kHexChar[v & 0xF];
    v >>= 4;
  }
  if (p > buffer) std::memset(buffer, hex.fill, static_cast<size_t>(p - buffer));
  return width;
}

size_t FormatDec(const Dec& dec, char* buffer) {
  char digits[numbers_internal::kFastToBufferSize];
  const size_t num_digits =
      static_cast<size_t>(numbers_internal::FastIntToBuffer(dec.value, digits) - digits);
  const size_t text_len = num_digits + (dec.neg ? 1 : 0);
  const size_t pad = dec.width > text_len ? dec.width - text_len : 0;
  char* out = buffer;
  if (dec.fill == '0') {
    // Zeros go between the sign and the digits.
    if (dec.neg) *out++ = '-';
    std::memset(out, '0', pad);
    out += pad;
  } else {
    std::memset(out, dec.fill, pad);
    out += pad;
    if (dec.neg) *out++ = '-';
  }
  std::memcpy(out, digits, num_digits);
  return static_cast<size_t>(out + num_digits - buffer);
}

std::string CatPieces(std::initializer_list<string_view> pieces) {
  size_t total = 0;
  for (string_view piece : pieces) total += piece.size();
  std::string result;
  STLStringResizeUninitialized(&result, total);
  char* out = result.data();
  for (string_view piece : pieces) out = Append(out, piece);
  return result;
}

void AppendPieces(std::string* dest, std::initializer_list<string_view> pieces) {
  size_t total = 0;
  for (string_view piece : pieces) total += piece.size();
  if (total == 0) return;
  const size_t old_size = dest->size();
  STLStringResizeUninitializedAmortized(dest, old_size + total);
  char* out = dest->data() + old_size;
  for (string_view piece : pieces) out = Append(out, piece);
}

}  // namespace strings_internal

std::string StrCat(const AlphaNum& a, const AlphaNum& b) {
  std::string result;
  strings_internal::STLStringResizeUninitialized(&result, a.size() + b.size());
  char* out = result.data();
  out = Append(out, a.Piece());
  Append(out, b.Piece());
  return result;
}

std::string StrCat(const AlphaNum& a, const AlphaNum& b, const AlphaNum& c) {
  std::string result;
  strings_internal::STLStringResizeUninitialized(&result, a.size() + b.size() + c.size());
  char* out = result.data();
  out = Append(out, a.Piece());
  out = Append(out, b.Piece());
  Append(out, c.Piece());
  return result;
}

std::string StrCat(const AlphaNum& a, const AlphaNum& b, const AlphaNum& c, const AlphaNum& d) {
  std::string result;
  strings_internal::STLStringResizeUninitialized(&result,
                                                 a.size() + b.size() + c.size() + d.size());
  char* out = result.data();
  out = Append(out, a.Piece());
  out = Append(out, b.Piece());
  out = Append(out, c.Piece());
  Append(out, d.Piece());
  return result;
}

void StrAppend(std::string* dest, const AlphaNum& a) {
  if (a.size() == 0) return;
  dest->append(a.data(), a.size());
}

void StrAppend(std::string* dest, const AlphaNum& a, const AlphaNum& b) {
  strings_internal::AppendPieces(dest, {a.Piece(), b.Piece()});
}

void StrAppend(std::string* dest, const AlphaNum& a, const AlphaNum& b, const AlphaNum& c) {
  strings_internal::AppendPieces(dest, {a.Piece(), b.Piece(), c.Piece()});
}

void StrAppend(std::string* dest, const AlphaNum& a, const AlphaNum& b, const AlphaNum& c,
               const AlphaNum& d) {
  strings_internal::AppendPieces(dest, {a.Piece(), b.Piece(), c.Piece(), d.Piece()});
}

}  // namespace KVTx_corex
