#pragma once

// What the area group's shared logic and its GL and Metal fills (area_group.cc,
// gl_area_group.cc, Metal/metal_area_group.cc) have in common: the 16-bit subset limit, the
// style and mesh questions every fill asks of an area, and the cutting of areas too large
// for one subset. The questions asked once per area are inline, so that the fill loops of
// both back ends inline them.
//
// Internal to the area group: nothing outside Vector/areas/ includes it.

#include "Vector/tiles/KVTArea.h"
#include "model/style/KVTModelStyle.h"
#include "renderer/narrow_indices.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace kvtcore::vector {
namespace area_group_internal {

// 16-bit indices: a subset, and every piece of an area, stays below this many vertices (all of
// which 16-bit indices then name) and indices.
constexpr int64_t kSubsetLimit = renderer::kMaxNarrowIndexedVertices + 1;

inline bool FillRule(const KVTModelStyle* style) {
  if (style == nullptr || style->fillOff()) return false;
  if (style->texture() != nullptr) return true;
  return !style->fillColors().empty() && (style->fillColors()[0] >> 24) != 0;
}

// Whether the style has a stroke that shows; an area with outline edges is then outlined.
inline bool StrokesVisibly(const KVTModelStyle* style) {
  if (style == nullptr || style->strokeOff() || style->strokes().empty()) return false;
  return std::any_of(style->strokes().begin(), style->strokes().end(), [](const auto& stroke) {
    return (stroke.color() >> 24) != 0 || (stroke.end_color() >> 24) != 0;
  });
}

inline bool HasOutlineEdges(const KVTArea& area) {
  return area.hasStrokes() && !area.edgesIndices()->empty();
}

// The area's fill vertices and indices: a mesh without vertices fills nothing.
inline int64_t FillVertexCount(const KVTArea& area) {
  return static_cast<int64_t>(area.indexedTriangleList()->vertices().size());
}
inline int64_t FillIndexCount(const KVTArea& area) {
  const auto* triangles = area.indexedTriangleList();
  return triangles->vertices().empty() ? 0 : static_cast<int64_t>(triangles->indices().size());
}

// Whether the area's fill is too large for 16-bit indices.
inline bool NeedsPieces(const KVTArea& area) {
  return FillVertexCount(area) >= kSubsetLimit || FillIndexCount(area) >= kSubsetLimit;
}

// An area too large for 16-bit indices, cut into pieces of whole triangles, each with its own
// vertices and remapped indices, so that each piece fills as an area of its own. Small areas
// come back as they are. Indices that name no vertex are dropped with their triangle.
std::vector<std::shared_ptr<KVTArea>> FillPieces(const std::shared_ptr<KVTArea>& area);

inline void StraightBytes(uint32_t argb, uint8_t out[4]) {
  out[0] = static_cast<uint8_t>(argb >> 16);
  out[1] = static_cast<uint8_t>(argb >> 8);
  out[2] = static_cast<uint8_t>(argb);
  out[3] = static_cast<uint8_t>(argb >> 24);
}

}  // namespace area_group_internal
}  // namespace kvtcore::vector
