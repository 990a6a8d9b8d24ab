#include "platform/uikit/edge_insets.h"

#include <cstdio>
#include <cstdlib>

namespace platform::uikit {
namespace {

// The fewest significant digits that read back as the same double, so that whole values
// print without a fraction and equal insets always give equal text.
std::string ShortestText(double value) {
  char text[40];
  for (int digits = 1; digits <= 17; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    if (std::strtod(text, nullptr) == value) break;
  }
  return text;
}

}  // namespace

std::string StringFromEdgeInsets(const EdgeInsets& insets) {
  return "{" + ShortestText(insets.top) + ", " + ShortestText(insets.left) + ", " +
         ShortestText(insets.bottom) + ", " + ShortestText(insets.right) + "}";
}

}  // namespace platform::uikit
