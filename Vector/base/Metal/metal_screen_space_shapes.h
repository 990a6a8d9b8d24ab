#pragma once

// Small Metal geometry of coloured vertices (ColoredVertex of renderer/metal/shaders/ABI.md):
// the unit circle filled (its centre, 100 rim points from (1, 0) and (1, 0) again, 100
// triangles) or as an outline (101 points, closed), and a line strip drawn in the screen plane
// (placed labels' debug lines), and the unit square's outline (a closed line strip from (0, 0)
// up, not in the screen plane). The caller places them by the entity transform.
//
// Thread safety: builders; the rendering thread or a tile-building queue.

#include "model/geometry/vector2f.h"
#include "renderer/metal/kvt_metal_shared_resources.h"
#include "renderer/metal/metal_buffer.h"
#include "renderer/metal/metal_entity.h"
#include "renderer/pass_id.h"
#include "renderer/reffed_ptr.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kvtcore::vector {

// 16 bytes: position, colour bytes R, G, B, A, 4 unused.
struct MetalColoredVertex {
  float x = 0;
  float y = 0;
  std::array<uint8_t, 4> color = {};
  uint32_t unused = 0;
};
static_assert(sizeof(MetalColoredVertex) == 16);

using MetalColoredVertices = renderer::MetalTypedBufferObject<MetalColoredVertex>;

// The filled unit circle: 102 vertices, 300 16-bit indices, every vertex in `color`.
void CreateCircleFillColoredVerticesAndIndices(
    const KVTMetalSharedResources& resources, const std::array<uint8_t, 4>& color,
    const std::string& name, std::shared_ptr<MetalColoredVertices>* vertices_out,
    std::shared_ptr<renderer::MetalIndexBuffer>* indices_out);
// The unit circle's outline, 101 vertices from (1, 0) round to (1, 0).
std::shared_ptr<MetalColoredVertices>
CreateCircleOutlineColoredVertices(const KVTMetalSharedResources& resources,
                                   const std::array<uint8_t, 4>& color, const std::string& name);
// A line strip through `points` (y negated with `flip_y`), drawn in the screen plane with the
// coloured blend pipeline; null for fewer than two points.
KVTx_base::reffed_ptr<renderer::MetalEntity>
CreateScreenPlaneLineMetalEntity(const KVTMetalSharedResources& resources,
                                 const std::vector<math::Vector2f>& points, bool flip_y,
                                 const std::array<uint8_t, 4>& color, const std::string& name,
                                 renderer::KVTPassID pass);

// The outline of the unit square through (0, 0), (0, 1), (1, 1), (1, 0) and back, in `color`.
KVTx_base::reffed_ptr<renderer::MetalEntity>
CreateSquareOutlineMetalEntity(const KVTMetalSharedResources& resources, const std::string& name,
                               const std::array<uint8_t, 4>& color, renderer::KVTPassID pass);

}  // namespace kvtcore::vector
