#pragma once

// kvtcore::vector::SaturatingInt16: a float as the 16-bit integer the Metal uniform blocks carry
// their zoom fields in. Zooms come from cameras that hosts drive, so NaN gives 0 and values out
// of range stop at the type's ends instead of wrapping.

#include <algorithm>
#include <cstdint>

namespace kvtcore::vector {

inline int16_t SaturatingInt16(float value) {
  if (!(value == value)) return 0;
  return static_cast<int16_t>(std::clamp(value, -32768.0f, 32767.0f));
}

}  // namespace kvtcore::vector
