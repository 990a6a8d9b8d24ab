#pragma once

// kvtcore::vector::AddQuadIndices: the two triangles of a quad (a, b, c, d: two corners of one
// end, then the two of the other, in strip order) as 16-bit indices: (a, b, c) then (c, b, d).
// Indices that do not fit in the buffer are dropped, as the buffer drops any element past its
// capacity.
//
// Thread safety: the buffer's own (one writer while it is filled).

#include "renderer/metal/metal_buffer.h"

#include <cstdint>
#include <memory>

namespace kvtcore::vector {

// Inline: line extrusion appends a quad for every pair of vertices it writes.
inline void
AddQuadIndices(uint16_t a, uint16_t b, uint16_t c, uint16_t d,
               const std::shared_ptr<renderer::MetalTypedBufferObject<uint16_t>>& indices) {
  if (indices == nullptr) return;
  const uint16_t quad[6] = {a, b, c, c, b, d};
  indices->AddElements(quad, 6);
}

}  // namespace kvtcore::vector
