#pragma once

// How many vertices one draw of 16-bit indices may name. The Metal device ends a primitive at
// the all-ones index of a draw's index type (0xFFFF for 16 bits, 0xFFFFFFFF for 32), whatever
// the primitive: a triangle or line that names it is not drawn. So no real vertex of a draw
// takes that index: a draw of 16-bit indices names vertices 0 to 65,534 at most, and geometry
// of more is cut into draws of that many or indexed with 32 bits. Code that both back ends share
// keeps the same bound (GL leaves restart off and would draw the vertex), so that the two cut
// their geometry alike. No draw comes near 2^32 vertices, so 32-bit indices never reach
// theirs.
//
// Thread safety: constants.

#include <cstdint>

namespace kvtcore::renderer {

// The all-ones 16-bit index: never a real vertex's.
inline constexpr uint16_t kNarrowRestartIndex = 0xFFFF;

// The most vertices a draw of 16-bit indices names.
inline constexpr uint64_t kMaxNarrowIndexedVertices = kNarrowRestartIndex;

// Whether `vertex_count` vertices, numbered from 0, can all be named by 16-bit indices.
constexpr bool FitsNarrowIndices(uint64_t vertex_count) {
  return vertex_count <= kMaxNarrowIndexedVertices;
}

}  // namespace kvtcore::renderer
