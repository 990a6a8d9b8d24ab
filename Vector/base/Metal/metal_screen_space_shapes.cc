/*
 * Turns lists of 2D points into Metal vertices of one colour, then into buffers for circles or
 * complete entities for lines. The circle functions stop at the buffers and leave the draw setup
 * to the caller. Both line functions go through ColoredLineStripEntity, which sets buffer,
 * pipeline, primitive type and draw range for a single pass. Nothing is kept between calls.
 */
#include "Vector/base/Metal/metal_screen_space_shapes.h"

#include "Vector/base/screen_space_shapes.h"
#include "renderer/metal/metal_render_state.h"

namespace kvtcore::vector {
namespace {

// Gives one vertex per point, in the same order, so indices and draw counts made for the points
// hold for the vertices. With `flip_y`, (3, 4) becomes (3, -4).
std::vector<MetalColoredVertex> Colored(const std::vector<math::Vector2f>& points,
                                        const std::array<uint8_t, 4>& color, bool flip_y) {
  std::vector<MetalColoredVertex> vertices;
  vertices.reserve(points.size());
  for (const math::Vector2f& p : points) vertices.push_back({p.x, flip_y ? -p.y : p.y, color, 0});
  return vertices;
}

}  // namespace

void CreateCircleFillColoredVerticesAndIndices(
    const KVTMetalSharedResources& resources, const std::array<uint8_t, 4>& color,
    const std::string& name, std::shared_ptr<MetalColoredVertices>* vertices_out,
    std::shared_ptr<renderer::MetalIndexBuffer>* indices_out) {
  const std::vector<MetalColoredVertex> vertices = Colored(CircleFillPoints(), color, false);
  const std::vector<uint16_t> indices = CircleFillIndices();
  // Either output may be null, and its buffer is then not made. The indices count positions in the
  // CircleFillPoints list, so the two buffers belong together.
  if (vertices_out != nullptr) {
    *vertices_out = std::make_shared<MetalColoredVertices>(resources.device(), vertices.data(),
                                                           vertices.size(), name);
  }
  if (indices_out != nullptr) {
    *indices_out = std::make_shared<renderer::MetalIndexBuffer>(resources.device(), indices.data(),
                                                                indices.size(), name);
  }
}

std::shared_ptr<MetalColoredVertices>
CreateCircleOutlineColoredVertices(const KVTMetalSharedResources& resources,
                                   const std::array<uint8_t, 4>& color, const std::string& name) {
  std::vector<math::Vector2f> points = CircleOutlinePoints();
  // A line strip does not join its last point to its first, so the start is repeated to close the
  // circle.
  points.push_back({1, 0});
  const std::vector<MetalColoredVertex> vertices = Colored(points, color, false);
  return std::make_shared<MetalColoredVertices>(resources.device(), vertices.data(),
                                                vertices.size(), name);
}

namespace {

// A coloured line strip through `points`; at least two.
KVTx_base::reffed_ptr<renderer::MetalEntity>
ColoredLineStripEntity(const KVTMetalSharedResources& resources,
                       const std::vector<math::Vector2f>& points, bool flip_y,
                       const std::array<uint8_t, 4>& color, const std::string& name,
                       renderer::KVTPassID pass) {
  const std::vector<MetalColoredVertex> vertices = Colored(points, color, flip_y);
  auto buffer = std::make_shared<MetalColoredVertices>(resources.device(), vertices.data(),
                                                       vertices.size(), name);
  KVTx_base::reffed_ptr<renderer::MetalEntity> entity(new renderer::MetalEntity,
                                                      KVTx_base::kAdoptReference);
  entity->SetRenderState(std::make_shared<renderer::MetalBufferRenderState>(buffer, 0, 0), pass);
  // Without a pipeline the entity is still returned, with its buffer, primitive type and range set
  // but no pipeline for this pass.
  if (auto pipeline = resources.coloredBlendPipelineRenderState()) {
    entity->SetRenderState(std::move(pipeline), pass);
  }
  entity->SetPrimitiveType(platform::metal::PrimitiveType::kLineStrip, pass);
  // Counts points, which equals the number of vertices: 5 for the square.
  entity->SetDrawRange({0, points.size()}, pass);
  return entity;
}

}  // namespace

KVTx_base::reffed_ptr<renderer::MetalEntity>
CreateScreenPlaneLineMetalEntity(const KVTMetalSharedResources& resources,
                                 const std::vector<math::Vector2f>& points, bool flip_y,
                                 const std::array<uint8_t, 4>& color, const std::string& name,
                                 renderer::KVTPassID pass) {
  // One point has no segment to draw; returning here also avoids making a buffer for nothing.
  if (points.size() < 2) return nullptr;
  auto entity = ColoredLineStripEntity(resources, points, flip_y, color, name, pass);
  entity->SetDrawsInScreenPlane(true);
  return entity;
}

KVTx_base::reffed_ptr<renderer::MetalEntity>
CreateSquareOutlineMetalEntity(const KVTMetalSharedResources& resources, const std::string& name,
                               const std::array<uint8_t, 4>& color, renderer::KVTPassID pass) {
  // Four edges need five points, the first one given again at the end.
  return ColoredLineStripEntity(resources, {{0, 0}, {0, 1}, {1, 1}, {1, 0}, {0, 0}}, false, color,
                                name, pass);
}

}  // namespace kvtcore::vector
