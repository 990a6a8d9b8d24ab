#include "maps/shared/vuvizar/labeler/internal/model/model_util.h"

#include "schemas/dive_raved_client/map_element_id.schema.h"

#include <cmath>

namespace vuvizar::model_util {

int32_t TileEdgeLength(int shift) {
  return static_cast<int32_t>(uint32_t{1} << 30 >> (static_cast<unsigned>(shift) & 31));
}

bool ShouldZoomRestrictLabel(float zoom, float min_zoom, float max_zoom) {
  return zoom < min_zoom || (zoom >= max_zoom && max_zoom >= 0);
}

float ModelMinZoomForRenderOp(float base, float min) {
  if (base > 0) return base + (min != 0 ? min : -1.0f);
  return min;
}

float ModelMaxZoomForRenderOp(float base, float max) {
  if (max == 0) return 30.0f;
  if (base > 0) return base + max;
  return max;
}

std::pair<int8_t, int8_t> ModelZoomRangeFourthsForRenderOp(float base, float min, float max) {
  // lround rounds halves away from zero; zooms come from eighths in 32 bits, so the quarters
  // fit a long, and narrowing to 8 bits wraps (well defined) for zooms no map has.
  return {static_cast<int8_t>(std::lround(ModelMinZoomForRenderOp(base, min) * 4)),
          static_cast<int8_t>(std::lround(ModelMaxZoomForRenderOp(base, max) * 4))};
}

}  // namespace vuvizar::model_util

namespace vuvizar::map_element_id {

dive_raved_client::MapElementId FromFprint(uint64_t fprint) {
  dive_raved_client::MapElementId id;
  id.set_fprint(fprint);
  return id;
}

std::optional<uint64_t> GetFprintOrNullopt(const dive_raved_client::MapElementId& id) {
  if (id.id_type_case() != dive_raved_client::MapElementId::kFprint ||
      id.id_namespace_case() != dive_raved_client::MapElementId::ID_NAMESPACE_NOT_SET) {
    return std::nullopt;
  }
  return id.fprint();
}

uint64_t GetFprintOrZero(const dive_raved_client::MapElementId& id) {
  return GetFprintOrNullopt(id).value_or(0);
}

}  // namespace vuvizar::map_element_id
