#pragma once

// The integer conventions of world-unit arithmetic, for the geometry code only: sums and
// differences of 32-bit components wrap in two's complement, and floating-point values enter
// the 32-bit world by truncation toward zero with saturation (NaN becomes 0). Written out here
// so that no input, however extreme, reaches signed overflow or an out-of-range conversion.

#include <cstdint>
#include <limits>

namespace kvtcore::model::world_arithmetic {

inline int32_t WrapAdd(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

inline int32_t WrapSub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

inline int32_t WrapNeg(int32_t a) {
  return static_cast<int32_t>(0u - static_cast<uint32_t>(a));
}

// Truncates toward zero; saturates at the 32-bit bounds; NaN gives 0.
template <typename F>
inline int32_t TruncateToInt32(F v) {
  if (!(v == v)) return 0;
  // Both bounds are exact in float and double: -2^31 and 2^31.
  if (v <= static_cast<F>(-2147483648.0)) return std::numeric_limits<int32_t>::min();
  if (v >= static_cast<F>(2147483648.0)) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(v);
}

}  // namespace kvtcore::model::world_arithmetic
