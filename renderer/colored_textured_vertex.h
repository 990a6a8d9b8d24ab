#pragma once

// kvtcore::renderer::ColoredTexturedVertex: a vertex of textured, vertex-coloured drawing,
// position, texture coordinate, colour bytes R, G, B, A, then 4 reserved bytes. GL draws it as
// it stands (InterleavedVertexData format kPosition2D | kTextureCoordinate2D | kColor, 24-byte
// stride); the Metal glyph groups build their quads from the same vertices, so it belongs to
// neither back end.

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
