#pragma once

// kvtcore::vector::TextureAtlasRegion: where a sub-image sits in an atlas image, in pixels
// (rows counted from the start of the image's memory), and the texture coordinates a layout
// gave it. A plain value, copied freely.
//
// Two regions are equal when their rectangles are; the texture coordinates take no part, since
// a layout recomputes them when its atlas grows.

#include "model/geometry/vector2f.h"

#include <cstdint>

namespace kvtcore::vector {

struct TextureAtlasRegion {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  // (u, v) of the top-left and bottom-right corners as the layout computes them (see
  // TextureAtlasLayout::SetTextureCoordinates); zero for a region that is only constructed.
  math::Vector2f top_left_texture_coordinate;
  math::Vector2f bottom_right_texture_coordinate;

  friend bool operator==(const TextureAtlasRegion& a, const TextureAtlasRegion& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
  }
};

}  // namespace kvtcore::vector
