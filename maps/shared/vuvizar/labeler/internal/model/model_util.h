#pragma once

// Zoom windows of label operations (vuvizar::model_util) and fingerprints of map element ids
// (vuvizar::map_element_id). Zooms are camera zoom levels as floats; a base zoom above 0 marks
// the operation's values as relative to its tile's zoom. Pure functions.

#include <cstdint>
#include <optional>
#include <utility>

namespace dive_raved_client {
class MapElementId;
}  // namespace dive_raved_client

namespace vuvizar::model_util {

// 2^30 >> shift, the shift taken modulo 32: the edge of a tile of that zoom in world units.
int32_t TileEdgeLength(int shift);
// Outside [min, max); a negative max has no upper limit.
bool ShouldZoomRestrictLabel(float zoom, float min_zoom, float max_zoom);
// base + (min, or -1 when min is 0) for a relative operation; else min.
float ModelMinZoomForRenderOp(float base, float min);
// 30 when max is 0 (no limit); base + max for a relative operation; else max.
float ModelMaxZoomForRenderOp(float base, float max);
// The two zooms above in quarters, rounded half away from zero: (minimum, maximum).
std::pair<int8_t, int8_t> ModelZoomRangeFourthsForRenderOp(float base, float min, float max);

}  // namespace vuvizar::model_util

namespace vuvizar::map_element_id {

dive_raved_client::MapElementId FromFprint(uint64_t fprint);
// The fingerprint when the id is one and names no namespace; else 0 (or none).
uint64_t GetFprintOrZero(const dive_raved_client::MapElementId& id);
std::optional<uint64_t> GetFprintOrNullopt(const dive_raved_client::MapElementId& id);

}  // namespace vuvizar::map_element_id
