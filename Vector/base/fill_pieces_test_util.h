#pragma once

// For tests of fills made in pieces (KVTFillPiece): twice the area a fill's triangles cover,
// counted once for each triangle, so that a triangle two pieces both hold, or two triangles that
// overlap, count twice; and whether every piece is one that 16-bit indices reach.

#include "Vector/base/kvt_contour_list.h"

#include <cmath>
#include <vector>

namespace kvt_vector_testing {

// Exact for integer coordinates within 2^24 and areas within 2^53.
inline double TwiceFillArea(const std::vector<kvtcore::vector::KVTFillPiece>& pieces) {
  double area = 0;
  for (const kvtcore::vector::KVTFillPiece& piece : pieces) {
    const auto& v = piece.vertices;
    const auto& i = piece.indices;
    for (size_t t = 0; t + 2 < i.size(); t += 3) {
      const auto &a = v.at(i[t]), &b = v.at(i[t + 1]), &c = v.at(i[t + 2]);
      area += std::abs((static_cast<double>(b.x) - a.x) * (static_cast<double>(c.y) - a.y) -
                       (static_cast<double>(b.y) - a.y) * (static_cast<double>(c.x) - a.x));
    }
  }
  return area;
}

// Each piece has whole triangles and indices that name its vertices, at most 65,535 of them: no
// index is the all-ones one, which Metal reads as the end of a primitive.
inline bool PiecesFit16Bits(const std::vector<kvtcore::vector::KVTFillPiece>& pieces) {
  for (const kvtcore::vector::KVTFillPiece& piece : pieces) {
    if (piece.vertices.size() > 65535 || piece.indices.size() % 3 != 0) return false;
    for (uint16_t index : piece.indices) {
      if (index >= piece.vertices.size()) return false;
    }
  }
  return true;
}

}  // namespace kvt_vector_testing
