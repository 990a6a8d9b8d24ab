#pragma once

// The values the markup provider's operations take besides shapes and draw styles: colour
// spans of a GL polyline, reveal animation options, one polyline of a multi-zoom overlay and
// the icon that rides on a polyline.

#include "model/geometry/vector2f.h"
#include "model/polyline/KVTPolylineDrawStyle.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>

class KVTPolyline2D;

namespace kvtcore::vector {

// Colours a run of consecutive segments, blending by distance from the start colour to the end
// colour (32-bit colours, alpha in the most significant byte).
struct ColorSpan {
  uint32_t start_color = 0;
  uint32_t end_color = 0;
  int32_t segment_count = 0;
  bool operator==(const ColorSpan&) const = default;
};
static_assert(sizeof(ColorSpan) == 12);

struct MarkupRevealOptions {
  // Seconds; 0 or less means no animation (the line shows whole at once).
  double duration = 0;
  // Seconds before the animation starts.
  double delay = 0;
  // Replace an animation that is running.
  bool restart = false;
  // 1 quadratic ease-in, 2 quadratic ease-out, anything else exponential ease-in-out.
  int32_t easing = 0;
};

struct MarkupPolyline {
  std::shared_ptr<KVTPolyline2D> polyline;
  // Its styleList, sizeList and relativeDrawPriority give per-span styles.
  KVTPolylineDrawStyle::StylePtr style;
  // Vertices that simplification must keep.
  std::set<int32_t> fixedIndices;
  uint32_t startCap = 0;
  uint32_t endCap = 0;
  // Close the line into a loop when its first and last vertices coincide.
  bool loopIfStartAndEndMatch = false;
};

struct MarkupSprite {
  // Icon name; empty means no sprite. Animated sprites append the frame number (1-based).
  std::string name;
  math::Vector2f anchor;
  int32_t frameCount = 0;
  float framesPerSecond = 0;
};

}  // namespace kvtcore::vector
