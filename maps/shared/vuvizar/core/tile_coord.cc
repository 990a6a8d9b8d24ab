/*
 * Moves tile addresses between zooms by shifting x and y one bit per zoom level, and compares,
 * hashes and wraps them. From zoom 5 to 3, x = 13 becomes 3; back at zoom 5 the corner is 12.
 */
#include "maps/shared/vuvizar/core/tile_coord.h"

#include "maps/shared/vuvizar/core/safe_shift.h"

namespace vuvizar {

using internal::ShiftLeft;
using internal::ShiftRight;

TileCoord TileCoord::CoordsForParentZoom(int32_t zoom) const {
  if (zoom >= zoom_) return *this;
  // Subtracted in 64 bits, since two int32 zooms can differ by more than an int32 holds.
  const int64_t d = int64_t{zoom_} - zoom;
  return TileCoord(type_, zoom, ShiftRight(x_, d), ShiftRight(y_, d), false);
}

TileCoord TileCoord::CornerCoordForDescendantZoom(int32_t zoom) const {
  if (zoom <= zoom_) return *this;
  const int64_t d = int64_t{zoom} - zoom_;
  return TileCoord(type_, zoom, ShiftLeft(x_, d), ShiftLeft(y_, d), false);
}

bool TileCoord::Overlaps(const TileCoord& other) const {
  if (type_ != other.type_) return false;
  const TileCoord& deep = zoom_ >= other.zoom_ ? *this : other;
  const TileCoord& shallow = zoom_ >= other.zoom_ ? other : *this;
  const int64_t d = int64_t{deep.zoom_} - shallow.zoom_;
  return ShiftRight(deep.x_, d) == shallow.x_ && ShiftRight(deep.y_, d) == shallow.y_;
}

int32_t TileCoord::Hash() const {
  // Unsigned, because signed overflow would be undefined.
  uint32_t h = static_cast<uint32_t>(zoom_);
  h = h * 31 + static_cast<uint32_t>(x_);
  h = h * 31 + static_cast<uint32_t>(y_);
  h = h * 31 + static_cast<uint32_t>(type_);
  h = h * 31 + (flag_ ? 1u : 0u);
  return static_cast<int32_t>(h);
}

TileCoord TileCoord::normalized() const {
  // 2^zoom columns; a zoom below 0 has one column, one too deep for 64 bits as many as fit.
  const int64_t columns = zoom_ <= 0 ? 1 : int64_t{1} << (zoom_ > 62 ? 62 : zoom_);
  // The remainder keeps the sign of x, hence the second step: at zoom 2, x = -1 gives -1, then 3.
  const int64_t x = ((x_ % columns) + columns) % columns;
  return TileCoord(type_, zoom_, static_cast<int32_t>(x), y_, false);
}

}  // namespace vuvizar
