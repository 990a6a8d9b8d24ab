#pragma once

// kvtcore::vector::BackgroundElement: one background rectangle of a label group, merged with its
// neighbours before it becomes a box entity on either back end. Two are equal when fill, outline
// and corners are; corner radius, shadow and caret do not take part, so boxes that differ only in
// those merge.
//
// Thread safety: a value.

#include "model/geometry/vector2f.h"
#include "model/style/stroke.h"

#include <cstdint>

namespace kvtcore::vector {

struct BackgroundElement {
  math::Vector2f min;
  math::Vector2f max;
  uint32_t fill_color = 0;
  model::Stroke outline;
  float corner_radius = 0;
  math::Vector2f shadow_offset;
  float shadow_blur_radius = 0;
  bool has_caret = false;
  math::Vector2f caret_points[3];
  uint32_t shadow_color = 0;

  friend bool operator==(const BackgroundElement& a, const BackgroundElement& b) {
    return a.fill_color == b.fill_color && a.outline == b.outline && a.min == b.min &&
           a.max == b.max;
  }
};

}  // namespace kvtcore::vector
