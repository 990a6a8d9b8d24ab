#pragma once

// Decimal text of integers written straight into a caller's buffer: forwards, padded to a
// width, or backwards ending at a given address, and the length the text will have. Nothing
// here allocates, writes a terminating NUL, or checks the buffer: the caller reserves room
// first (the longest text of the type, sign included).
//
// Text form: the shortest decimal digits, a leading '-' for negative values, no plus sign.
// The most negative value of each signed type is written correctly.

#include "corelib/numeric/int128.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace KVTx_plenko {
namespace write_int_internal {

using KVTx_corex::int128;
using KVTx_corex::uint128;

// Writes the two digits of `value` (below 100) and returns the address after them.
inline char* WriteDec2Impl(uint32_t value, char* out) {
  static constexpr char kTwoDigits[201] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  std::memcpy(out, kTwoDigits + 2 * value, 2);
  return out + 2;
}

// The text starting at `out`; returns the address after its last character.
char* WriteDec(uint32_t value, char* out);
char* WriteDec(uint64_t value, char* out);
char* WriteDec(uint128 value, char* out);
char* WriteDec(int32_t value, char* out);
char* WriteDec(int64_t value, char* out);
char* WriteDec(int128 value, char* out);

// As above, padded with leading '0' to at least `width` characters (a minus sign counts).
char* WriteDec(uint32_t value, char* out, size_t width);
char* WriteDec(uint64_t value, char* out, size_t width);
char* WriteDec(uint128 value, char* out, size_t width);
char* WriteDec(int32_t value, char* out, size_t width);
char* WriteDec(int64_t value, char* out, size_t width);
char* WriteDec(int128 value, char* out, size_t width);

// The text ending just before `end`; returns the address of its first character.
char* WriteDecBackward(uint32_t value, char* end);
char* WriteDecBackward(uint64_t value, char* end);
char* WriteDecBackward(uint128 value, char* end);
char* WriteDecBackward(int32_t value, char* end);
char* WriteDecBackward(int64_t value, char* end);
char* WriteDecBackward(int128 value, char* end);

// The number of characters WriteDec(value, out) writes.
size_t StringifiedSize(uint32_t value);
size_t StringifiedSize(uint64_t value);
size_t StringifiedSize(uint128 value);
size_t StringifiedSize(int32_t value);
size_t StringifiedSize(int64_t value);
size_t StringifiedSize(int128 value);

}  // namespace write_int_internal
}  // namespace KVTx_plenko
