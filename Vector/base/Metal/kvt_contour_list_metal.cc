/*
 * Turns a contour list's fill into two Metal buffers, one of vertices and one of 16-bit indices.
 * One function triangulates the list into a single piece and hands it to the other, which also
 * serves callers that already have a piece. The outputs are either both set or both null.
 */
#include "Vector/base/kvt_contour_list.h"
#include "renderer/metal/kvt_metal_shared_resources.h"
#include "renderer/metal/metal_buffer.h"

#include <vector>

namespace kvtcore::vector {

void KVTContourList::GetMetalTriangleMesh(
    const std::shared_ptr<platform::metal::Device>& device,
    std::shared_ptr<renderer::MetalTypedBufferObject<renderer::SimpleVertex>>* vertices,
    std::shared_ptr<renderer::MetalTypedBufferObject<uint16_t>>* indices) const {
  // Cleared before triangulating, so a failure leaves null and not an earlier mesh.
  vertices->reset();
  indices->reset();
  KVTFillPiece piece;
  if (!TriangulateAsOnePiece(&piece, "GetMetalTriangleMesh")) return;
  MakeMetalTriangleMesh(device, piece, vertices, indices);
}

void KVTContourList::MakeMetalTriangleMesh(
    const std::shared_ptr<platform::metal::Device>& device, const KVTFillPiece& piece,
    std::shared_ptr<renderer::MetalTypedBufferObject<renderer::SimpleVertex>>* vertices,
    std::shared_ptr<renderer::MetalTypedBufferObject<uint16_t>>* indices) {
  vertices->reset();
  indices->reset();
  // No triangles means no buffers, even if the piece has vertices.
  if (piece.indices.empty()) return;
  std::vector<renderer::SimpleVertex> simple;
  simple.reserve(piece.vertices.size());
  // Keeps the vertex order, because the indices refer to positions in it.
  for (const math::Vector2f& p : piece.vertices) simple.push_back({p.x, p.y});
  *vertices = std::make_shared<renderer::MetalTypedBufferObject<renderer::SimpleVertex>>(
      device, simple.data(), simple.size(), "PolygonVertices");
  *indices = std::make_shared<renderer::MetalTypedBufferObject<uint16_t>>(
      device, piece.indices.data(), piece.indices.size(), "PolygonIndices");
}

}  // namespace kvtcore::vector
