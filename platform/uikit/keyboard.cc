/*
 * Reads a keyboard frame back out of a loosely typed value, taking doubles and whole numbers
 * alike.
 */
#include "platform/uikit/keyboard.h"

#include <cmath>

namespace platform::uikit {

std::optional<coregraphics::Rect> KeyboardFrameFromValue(const foundation::Value& value) {
  const auto* parts = value.getIf<foundation::Array>();
  if (parts == nullptr || parts->size() != 4) return std::nullopt;
  double n[4];
  for (size_t i = 0; i < 4; ++i) {
    const auto& part = (*parts)[i];
    if (const double* d = part.getIf<double>()) {
      n[i] = *d;
    } else if (const int64_t* k = part.getIf<int64_t>()) {
      n[i] = static_cast<double>(*k);
    } else {
      return std::nullopt;
    }
    // NaN and infinity are doubles too, so they pass the type check above and have to be turned
    // away here.
    if (!std::isfinite(n[i])) return std::nullopt;
  }
  return coregraphics::Rect{{n[0], n[1]}, {n[2], n[3]}};
}

}  // namespace platform::uikit
