#include "Vector/areas/fill_cover.h"

#include <algorithm>
#include <cmath>

namespace kvtcore::vector {

namespace {

// Twice the signed area of (a, b, c); positive when counter-clockwise. Exact: the coordinates
// are below 2^32 in magnitude.
template <typename P>
__int128 Cross(const P& a, const P& b, const P& c) {
  return static_cast<__int128>(b.x - a.x) * (c.y - a.y) -
         static_cast<__int128>(b.y - a.y) * (c.x - a.x);
}

}  // namespace

void FillBounds::Add(const model::IndexedTriangleList2D& mesh, int64_t origin_x, int64_t origin_y) {
  for (const model::Point2D& p : mesh.vertices()) {
    min_x = std::min(min_x, p.x() - origin_x);
    max_x = std::max(max_x, p.x() - origin_x);
    min_y = std::min(min_y, p.y() - origin_y);
    max_y = std::max(max_y, p.y() - origin_y);
  }
}

std::optional<FillCover> FillCover::Of(const model::IndexedTriangleList2D& mesh, int64_t origin_x,
                                       int64_t origin_y, int64_t tile_edge) {
  const std::vector<int32_t>& indices = mesh.indices();
  const std::vector<model::Point2D>& vertices = mesh.vertices();
  const size_t triangles = indices.size() / 3;
  if (triangles == 0 || triangles > kMaxTriangles || indices.size() % 3 != 0) return std::nullopt;
  // Most small meshes lie well inside the tile: their box settles it before their edges.
  FillBounds box;
  box.Add(mesh, origin_x, origin_y);
  if (box.min_x > 0 || box.min_y > 0 || box.max_x < tile_edge || box.max_y < tile_edge) {
    return std::nullopt;
  }

  struct Edge {
    Point from, to;
    bool inner = false;
  };
  std::vector<Edge> edges;
  edges.reserve(indices.size());
  int winding = 0;
  for (size_t t = 0; t < triangles; ++t) {
    Point corners[3];
    for (int k = 0; k < 3; ++k) {
      const int32_t index = indices[3 * t + k];
      if (index < 0 || static_cast<size_t>(index) >= vertices.size()) return std::nullopt;
      corners[k] = {vertices[index].x() - origin_x, vertices[index].y() - origin_y};
    }
    const __int128 area = Cross(corners[0], corners[1], corners[2]);
    const int sign = area > 0 ? 1 : area < 0 ? -1 : 0;
    if (sign == 0 || (winding != 0 && sign != winding)) return std::nullopt;
    winding = sign;
    for (int k = 0; k < 3; ++k) edges.push_back({corners[k], corners[(k + 1) % 3]});
  }
  const auto same = [](const Point& a, const Point& b) { return a.x == b.x && a.y == b.y; };
  // Inner edges come in opposite pairs; an edge used twice the same way overlaps itself.
  for (size_t i = 0; i < edges.size(); ++i) {
    for (size_t j = i + 1; j < edges.size(); ++j) {
      if (same(edges[i].from, edges[j].from) && same(edges[i].to, edges[j].to)) {
        return std::nullopt;
      }
      if (same(edges[i].from, edges[j].to) && same(edges[i].to, edges[j].from)) {
        if (edges[i].inner || edges[j].inner) return std::nullopt;
        edges[i].inner = edges[j].inner = true;
      }
    }
  }
  std::vector<Edge> boundary;
  for (const Edge& edge : edges) {
    if (!edge.inner) boundary.push_back(edge);
  }
  // The boundary's edges chained from the first: one loop through all of them.
  std::vector<Point> loop;
  loop.reserve(boundary.size());
  Point at = boundary.front().from;
  for (size_t step = 0; step < boundary.size(); ++step) {
    size_t next = boundary.size();
    for (size_t i = 0; i < boundary.size(); ++i) {
      if (!same(boundary[i].from, at)) continue;
      if (next != boundary.size()) return std::nullopt;  // two edges leave one vertex
      next = i;
    }
    if (next == boundary.size()) return std::nullopt;
    loop.push_back(at);
    at = boundary[next].to;
  }
  if (!same(at, boundary.front().from)) return std::nullopt;
  if (winding < 0) std::reverse(loop.begin(), loop.end());

  // Turning one way only, and once around: an edge's direction passes from the lower half of
  // the circle to the upper exactly once.
  const size_t n = loop.size();
  int wraps = 0;
  const auto lower = [](int64_t dx, int64_t dy) { return dy < 0 || (dy == 0 && dx < 0); };
  for (size_t i = 0; i < n; ++i) {
    const Point& a = loop[i];
    const Point& b = loop[(i + 1) % n];
    const Point& c = loop[(i + 2) % n];
    const __int128 turn = Cross(a, b, c);
    if (turn < 0) return std::nullopt;
    const int64_t dx1 = b.x - a.x, dy1 = b.y - a.y, dx2 = c.x - b.x, dy2 = c.y - b.y;
    // A straight continuation, not a turn back along the edge.
    if (turn == 0 && static_cast<__int128>(dx1) * dx2 + static_cast<__int128>(dy1) * dy2 <= 0) {
      return std::nullopt;
    }
    wraps += lower(dx1, dy1) && !lower(dx2, dy2);
  }
  if (wraps != 1) return std::nullopt;
  return FillCover(std::move(loop), tile_edge / kMarginFraction);
}

bool FillCover::Contains(const FillBounds& bounds) const {
  if (bounds.empty()) return false;
  const Point corners[4] = {{bounds.min_x, bounds.min_y},
                            {bounds.max_x, bounds.min_y},
                            {bounds.max_x, bounds.max_y},
                            {bounds.min_x, bounds.max_y}};
  const size_t n = loop_.size();
  for (size_t i = 0; i < n; ++i) {
    const Point& a = loop_[i];
    const Point& b = loop_[(i + 1) % n];
    // The distance from the edge's line is the cross product over the edge's length.
    const double length =
        std::hypot(static_cast<double>(b.x - a.x), static_cast<double>(b.y - a.y));
    for (const Point& c : corners) {
      const __int128 cross = Cross(a, b, c);
      if (cross <= 0 || static_cast<double>(cross) < static_cast<double>(margin_) * length) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace kvtcore::vector
