#include "Vector/base/texture_atlas_layout.h"

namespace kvtcore::vector {

void TextureAtlasLayout::SetTextureCoordinates(TextureAtlasRegion* region) const {
  const float w = static_cast<float>(width_);
  const float h = static_cast<float>(height_);
  // Sums in 64 bits, then one rounding to float, so that shared edges of neighbouring regions
  // get the very same coordinate.
  const int64_t left = region->x, top = region->y;
  const int64_t right = left + region->width, bottom = top + region->height;
  region->top_left_texture_coordinate = {static_cast<float>(left) / w,
                                         static_cast<float>(bottom) / h};
  region->bottom_right_texture_coordinate = {static_cast<float>(right) / w,
                                             static_cast<float>(top) / h};
}

}  // namespace kvtcore::vector
