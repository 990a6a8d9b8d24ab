#pragma once

// kvtcore::vector::FillCover: the convex region one fill is known to paint whole, so that a fill
// drawn before it inside that region can be left out without changing a pixel (a tile's
// full-coverage water under a land area the service clipped to the tile's bounds).
//
// What proves the region painted: the fill's triangles, all wound alike, use every edge either
// once (the boundary) or twice in opposite directions (inside), and the edges used once close
// one loop that turns one way only, once around. Summed over such triangles, the number that
// contain a point is the loop's winding number about it: 1 everywhere inside the loop. The
// rasteriser gives each pixel centre on an inner edge to one of the edge's two triangles, which
// share its vertices, so every pixel inside the loop is painted. Meshes of more than
// kMaxTriangles triangles are not examined: a cover is a polygon clipped to a tile, a few
// triangles, and a coastline's mesh must cost its tile nothing here.
//
// A fill inside the cover must keep clear of the loop by 1/kMarginFraction of the tile's edge,
// so that rounding in the vertex transforms (well below a thousandth of a pixel) cannot move a
// pixel centre across either boundary.
//
// Coordinates are the meshes' world units, exact integers, taken relative to the tile's origin;
// the tests of the triangles and the loop are exact (products in 128 bits), and only the
// margin's distance is compared in doubles. Pure values, safe on any thread.

#include "model/geometry/indexed_triangle_list2d.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace kvtcore::vector {

// The bounding box of the vertices of fills, relative to the tile's origin.
struct FillBounds {
  int64_t min_x = INT64_MAX, min_y = INT64_MAX, max_x = INT64_MIN, max_y = INT64_MIN;

  bool empty() const { return min_x > max_x; }
  void Add(const model::IndexedTriangleList2D& mesh, int64_t origin_x, int64_t origin_y);
};

class FillCover {
 public:
  static constexpr size_t kMaxTriangles = 64;
  static constexpr int64_t kMarginFraction = 256;

  // The loop `mesh` paints whole, when it proves one (see above) and its vertices' box holds
  // the tile's square, given by its origin (southwest corner) and edge in world units.
  static std::optional<FillCover> Of(const model::IndexedTriangleList2D& mesh, int64_t origin_x,
                                     int64_t origin_y, int64_t tile_edge);

  // Whether every point of `bounds` lies inside the loop, at least the margin away from it.
  bool Contains(const FillBounds& bounds) const;

 private:
  struct Point {
    int64_t x, y;
  };
  FillCover(std::vector<Point> loop, int64_t margin) : loop_(std::move(loop)), margin_(margin) {}

  std::vector<Point> loop_;  // counter-clockwise, relative to the tile's origin
  int64_t margin_;
};

}  // namespace kvtcore::vector
