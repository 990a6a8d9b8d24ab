#pragma once

// Locale-free conversion of decimal or hexadecimal text to the nearest double or float,
// correctly rounded (ties to even) for inputs of any length, without allocation.
//
// Unlike strtod, results out of range are reported, not turned into infinities: an overflow
// gives the largest finite value and an underflow zero, both with std::errc::result_out_of_range.

#include <system_error>

namespace KVTx_corex {

// Which forms are accepted. General accepts an optional exponent, scientific requires one,
// fixed refuses one; hex expects hexadecimal digits without a "0x" prefix (the other formats
// accept hexadecimal after a "0x" prefix).
enum class chars_format {
  scientific = 1,
  fixed = 2,
  hex = 4,
  general = fixed | scientific,
};

struct from_chars_result {
  const char* ptr;
  std::errc ec;
};

// Parses [first, last). A leading "-" is accepted ("+" is not). On an invalid argument ptr is
// `first` and `value` is unchanged; otherwise ptr is past the parsed text and `value` is set,
// also when the result is out of range.
from_chars_result from_chars(const char* first, const char* last, double& value,
                             chars_format fmt = chars_format::general);
from_chars_result from_chars(const char* first, const char* last, float& value,
                             chars_format fmt = chars_format::general);

constexpr chars_format operator&(chars_format lhs, chars_format rhs) {
  return static_cast<chars_format>(static_cast<int>(lhs) & static_cast<int>(rhs));
}
constexpr chars_format operator|(chars_format lhs, chars_format rhs) {
  return static_cast<chars_format>(static_cast<int>(lhs) | static_cast<int>(rhs));
}
constexpr chars_format operator^(chars_format lhs, chars_format rhs) {
  return static_cast<chars_format>(static_cast<int>(lhs) ^ static_cast<int>(rhs));
}
constexpr chars_format operator~(chars_format arg) {
  return static_cast<chars_format>(~static_cast<int>(arg));
}
inline chars_format& operator&=(chars_format& lhs, chars_format rhs) {
  return lhs = lhs & rhs;
}
inline chars_format& operator|=(chars_format& lhs, chars_format rhs) {
  return lhs = lhs | rhs;
}
inline chars_format& operator^=(chars_format& lhs, chars_format rhs) {
  return lhs = lhs ^ rhs;
}

}  // namespace KVTx_corex
