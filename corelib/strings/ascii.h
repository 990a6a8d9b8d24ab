#pragma once

// ASCII-only character classes and case mapping. Every function works on bytes and ignores the
// locale: bytes 0x80 to 0xFF are never letters, digits or spaces.

#include "corelib/strings/string_view.h"

#include <array>
#include <string>

namespace KVTx_corex {
namespace ascii_internal {

// One byte of class bits per character.
inline constexpr unsigned char kLetter = 0x01;
inline constexpr unsigned char kLetterOrDigit = 0x04;
inline constexpr unsigned char kSpace = 0x08;  // \t \n \v \f \r and ' '
inline constexpr unsigned char kPunct = 0x10;
inline constexpr unsigned char kBlank = 0x20;  // \t and ' '
inline constexpr unsigned char kControl = 0x40;
inline constexpr unsigned char kHexDigit = 0x80;

constexpr bool InRange(int c, int lo, int hi) {
  return c >= lo && c <= hi;
}

constexpr std::array<unsigned char, 256> MakePropertyBits() {
  std::array<unsigned char, 256> t{};
  for (int c = 0; c < 256; ++c) {
    unsigned char bits = 0;
    const bool letter = InRange(c, 'A', 'Z') || InRange(c, 'a', 'z');
    const bool digit = InRange(c, '0', '9');
    if (letter) bits |= kLetter;
    if (letter || digit) bits |= kLetterOrDigit;
    if (InRange(c, 0x09, 0x0D) || c == ' ') bits |= kSpace;
    if (InRange(c, 0x21, 0x2F) || InRange(c, 0x3A, 0x40) || InRange(c, 0x5B, 0x60) ||
        InRange(c, 0x7B, 0x7E)) {
      bits |= kPunct;
    }
    if (c == '\t' || c == ' ') bits |= kBlank;
    if (InRange(c, 0x00, 0x1F) || c == 0x7F) bits |= kControl;
    if (digit || InRange(c, 'A', 'F') || InRange(c, 'a', 'f')) bits |= kHexDigit;
    t[static_cast<size_t>(c)] = bits;
  }
  return t;
}

constexpr std::array<char, 256> MakeCaseMap(int from_lo, int from_hi, int delta) {
  std::array<char, 256> t{};
  for (int c = 0; c < 256; ++c) {
    t[static_cast<size_t>(c)] = static_cast<char>(InRange(c, from_lo, from_hi) ? c + delta : c);
  }
  return t;
}

// Indexed by the byte value.
inline constexpr std::array<unsigned char, 256> kPropertyBits = MakePropertyBits();
inline constexpr std::array<char, 256> kToLower = MakeCaseMap('A', 'Z', 'a' - 'A');
inline constexpr std::array<char, 256> kToUpper = MakeCaseMap('a', 'z', 'A' - 'a');

// Copies `n` bytes from src to dst, changing the case of ASCII letters only. src and dst may
// be the same buffer.
void AsciiStrToLower(char* dst, const char* src, size_t n);
void AsciiStrToUpper(char* dst, const char* src, size_t n);

}  // namespace ascii_internal

inline bool ascii_isalpha(unsigned char c) {
  return (ascii_internal::kPropertyBits[c] & ascii_internal::kLetter) != 0;
}
inline bool ascii_isalnum(unsigned char c) {
  return (ascii_internal::kPropertyBits[c] & ascii_internal::kLetterOrDigit) != 0;
}
inline bool ascii_isspace(unsigned char c) {
  return (ascii_internal::kPropertyBits[c] & ascii_internal::kSpace) != 0;
}
inline bool ascii_ispunct(unsigned char c) {
  return (ascii_internal::kPropertyBits[c] & ascii_internal::kPunct) != 0;
}
inline bool ascii_isblank(unsigned char c) {
  return (ascii_internal::kPropertyBits[c] & ascii_internal::kBlank) != 0;
}
inline bool ascii_iscntrl(unsigned char c) {
  return (ascii_internal::kPropertyBits[c] & ascii_internal::kControl) != 0;
}
inline bool ascii_isxdigit(unsigned char c) {
  return (ascii_internal::kPropertyBits[c] & ascii_internal::kHexDigit) != 0;
}
inline bool ascii_isdigit(unsigned char c) {
  return c >= '0' && c <= '9';
}
inline bool ascii_isprint(unsigned char c) {
  return c >= 32 && c < 127;
}
inline bool ascii_isupper(unsigned char c) {
  return c >= 'A' && c <= 'Z';
}
inline bool ascii_islower(unsigned char c) {
  return c >= 'a' && c <= 'z';
}
inline char ascii_tolower(unsigned char c) {
  return ascii_internal::kToLower[c];
}
inline char ascii_toupper(unsigned char c) {
  return ascii_internal::kToUpper[c];
}

void AsciiStrToLower(std::string* s);
void AsciiStrToUpper(std::string* s);

// The view without leading, trailing or surrounding ASCII white space.
string_view StripLeadingAsciiWhitespace(string_view str);
string_view StripTrailingAsciiWhitespace(string_view str);
string_view StripAsciiWhitespace(string_view str);

// Strips leading and trailing white space and replaces each inner run of white space by the
// run's last character.
void RemoveExtraAsciiWhitespace(std::string* str);

}  // namespace KVTx_corex
