/*
 * Splits a quad, its corners in triangle-strip order, into triangles a-b-c and c-b-d sharing edge
 * b-c.
 */
#include "Vector/Metal/quad_indices.h"

namespace kvtcore::vector {

void AddQuadIndices(uint16_t a, uint16_t b, uint16_t c, uint16_t d,
                    const std::shared_ptr<renderer::MetalTypedBufferObject<uint16_t>>& indices) {
  if (indices == nullptr) return;
  const uint16_t quad[6] = {a, b, c, c, b, d};
  indices->AddElements(quad, 6);
}

}  // namespace kvtcore::vector
