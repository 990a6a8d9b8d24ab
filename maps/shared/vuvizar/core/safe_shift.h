#pragma once

// Shifts of 32-bit values by any count, for the map core's tile arithmetic: a left shift wraps
// in 32 bits and gives 0 from 32 places on; a right shift is arithmetic and gives the sign
// (0 or -1) from 31 places on. A negative count shifts the other way.

#include <cstdint>

namespace vuvizar::internal {

int32_t ShiftRight(int32_t v, int64_t n);

inline int32_t ShiftLeft(int32_t v, int64_t n) {
  if (n < 0) return ShiftRight(v, -n);
  return n >= 32 ? 0 : static_cast<int32_t>(static_cast<uint32_t>(v) << n);
}

inline int32_t ShiftRight(int32_t v, int64_t n) {
  if (n < 0) return ShiftLeft(v, -n);
  return n >= 31 ? (v < 0 ? -1 : 0) : v >> n;
}

}  // namespace vuvizar::internal
