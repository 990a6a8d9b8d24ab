#pragma once

// Edge insets of the interface kit: how far each edge of a rectangle moves inwards (outwards
// when negative), in points or pixels as the caller uses them, and their text form.
//
// Thread safety: plain values and a stateless function.

#include <string>

namespace platform::uikit {

struct EdgeInsets {
  double top = 0;
  double left = 0;
  double bottom = 0;
  double right = 0;
  bool operator==(const EdgeInsets&) const = default;
};

inline constexpr EdgeInsets kEdgeInsetsZero{};

// "{top, left, bottom, right}", each the shortest text that reads back as the same double
// ("{1, 2, 3, 4}", "{0.5, 0, 0, 0}").
std::string StringFromEdgeInsets(const EdgeInsets& insets);

}  // namespace platform::uikit
