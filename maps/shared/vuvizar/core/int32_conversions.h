#pragma once

// Doubles to 32-bit integers with a defined answer for every input, as the map core's
// coordinate arithmetic needs them: values beyond the 32-bit range saturate and NaN gives 0.

#include <cmath>
#include <cstdint>
#include <limits>

namespace vuvizar::internal {

// Nearest integer, halves away from zero.
inline int32_t RoundToInt32(double v) {
  if (!(v == v)) return 0;
  const double r = std::round(v);
  if (r <= std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  if (r >= std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(r);
}

// Truncation toward zero.
inline int32_t TruncateToInt32(double v) {
  if (!(v == v)) return 0;
  if (v <= std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  if (v >= std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(v);
}

}  // namespace vuvizar::internal
