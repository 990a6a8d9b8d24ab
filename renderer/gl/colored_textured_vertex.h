#pragma once

// kvtcore::renderer::ColoredTexturedVertex: the GL vertex of textured, vertex-coloured drawing
// (InterleavedVertexData format kPosition2D | kTextureCoordinate2D | kColor, 24-byte stride):
// position, texture coordinate, colour bytes R, G, B, A, then 4 reserved bytes.

#include <cstdint>

namespace kvtcore::renderer {

struct ColoredTexturedVertex {
  float x = 0;
  float y = 0;
  float u = 0;
  float v = 0;
  uint8_t rgba[4] = {0, 0, 0, 0};
  uint32_t reserved = 0;
};
static_assert(sizeof(ColoredTexturedVertex) == 24);

}  // namespace kvtcore::renderer
