#include "corelib/strings/ascii.h"

namespace KVTx_corex {
namespace ascii_internal {
namespace {

// Flips bit 0x20 of the bytes in [lo, lo + 25]; written without branches so that the loop
// vectorises.
inline void FlipCase(char* dst, const char* src, size_t n, unsigned char lo) {
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(src[i]);
    const unsigned char in_range = static_cast<unsigned char>(c - lo) < 26 ? 0x20 : 0;
    dst[i] = static_cast<char>(c ^ in_range);
  }
}

}  // namespace

void AsciiStrToLower(char* dst, const char* src, size_t n) {
  FlipCase(dst, src, n, 'A');
}
void AsciiStrToUpper(char* dst, const char* src, size_t n) {
  FlipCase(dst, src, n, 'a');
}

}  // namespace ascii_internal

void AsciiStrToLower(std::string* s) {
  ascii_internal::AsciiStrToLower(s->data(), s->data(), s->size());
}

void AsciiStrToUpper(std::string* s) {
  ascii_internal::AsciiStrToUpper(s->data(), s->data(), s->size());
}

string_view StripLeadingAsciiWhitespace(string_view str) {
  size_t i = 0;
  while (i < str.size() && ascii_isspace(static_cast<unsigned char>(str[i]))) ++i;
  return str.substr(i);
}

string_view StripTrailingAsciiWhitespace(string_view str) {
  size_t n = str.size();
  while (n > 0 && ascii_isspace(static_cast<unsigned char>(str[n - 1]))) --n;
  return str.substr(0, n);
}

string_view StripAsciiWhitespace(string_view str) {
  return StripTrailingAsciiWhitespace(StripLeadingAsciiWhitespace(str));
}

void RemoveExtraAsciiWhitespace(std::string* str) {
  const string_view stripped = StripAsciiWhitespace(*str);
  if (stripped.empty()) {
    str->clear();
    return;
  }
  const char* input_it = stripped.data();
  const char* const input_end = stripped.data() + stripped.size();
  char* output_it = str->data();
  bool is_ws = false;
  for (; input_it < input_end; ++input_it) {
    if (is_ws) {
      // Only the last character of a run of white space is kept: while the run lasts, the
      // output position is not advanced past it.
      is_ws = ascii_isspace(static_cast<unsigned char>(*input_it));
      if (is_ws) --output_it;
    } else {
      is_ws = ascii_isspace(static_cast<unsigned char>(*input_it));
    }
    *output_it = *input_it;
    ++output_it;
  }
  str->erase(static_cast<size_t>(output_it - str->data()));
}

}  // namespace KVTx_corex
