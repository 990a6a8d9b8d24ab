/*
 * Converts between tile-relative zoom offsets and absolute zooms, with 0 and 30 as special values
 * at the two ends. The quarter-level range is built from the two forward conversions.
 */
#include "model/geometry/zoom_range.h"

#include "model/geometry/world_arithmetic.h"

#include <cmath>

int32_t KVTTileEdgeLength(int32_t zoom) {
  // Outside 0..30 the shift count would be negative or the result too large for int32.
  if (zoom < 0 || zoom > 30) return 0;
  return int32_t{1} << (30 - zoom);
}

bool KVTShouldZoomRestrictLabel(float zoom, float min_zoom, float max_zoom) {
  return zoom < min_zoom || (zoom >= max_zoom && max_zoom >= 0);
}

float KVTModelMinZoomForRenderOp(int32_t tile_zoom, float min_additional) {
  // Below tile zoom 1 the offset is taken as the absolute zoom, and 0 stays 0.
  if (tile_zoom < 1) return min_additional;
  return static_cast<float>(tile_zoom) + (min_additional == 0 ? -1.0f : min_additional);
}

float KVTModelMaxZoomForRenderOp(int32_t tile_zoom, float max_additional) {
  if (max_additional == 0) return 30;
  if (tile_zoom < 1) return max_additional;
  return static_cast<float>(tile_zoom) + max_additional;
}

float KVTModelMinZoomExtra(int32_t tile_zoom, float min_zoom) {
  if (min_zoom == 0) return 0;
  if (tile_zoom < 1) return min_zoom;
  return min_zoom - static_cast<float>(tile_zoom);
}

float KVTModelMaxZoomExtra(int32_t tile_zoom, float max_zoom) {
  // 30 goes back to 0, which the forward conversion reads as no maximum.
  if (max_zoom == 30) return 0;
  if (tile_zoom < 1) return max_zoom;
  return max_zoom - static_cast<float>(tile_zoom);
}

KVTZoomRangeFourths KVTModelZoomRangeFourthsForRenderOp(int32_t tile_zoom, float min_additional,
                                                        float max_additional) {
  using kvtcore::model::world_arithmetic::TruncateToInt32;
  const float min_zoom = KVTModelMinZoomForRenderOp(tile_zoom, min_additional);
  const float max_zoom = KVTModelMaxZoomForRenderOp(tile_zoom, max_additional);
  // 14.125 * 4 = 56.5 becomes 57.
  return {TruncateToInt32(std::round(min_zoom * 4)), TruncateToInt32(std::round(max_zoom * 4))};
}
