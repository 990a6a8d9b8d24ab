/*
 * Answers the overlap and containment questions for float regions, ending the overlap test with
 * edge midpoints, in both directions. Those come last because they matter only when neither the
 * first vertices nor a proper crossing has shown an overlap.
 */
#include "model/geometry/region2f.h"

#include "model/geometry/contains_every_vertex.h"
#include "model/geometry/rectangle2f.h"
#include "model/geometry/segments2f.h"

namespace kvtcore::model {

using math::Vector2f;

bool Region2f::IntersectsRegion(const Region2f& other) const {
  if (!BoundingBox().IntersectsRectangle(other.BoundingBox())) return false;
  if (NumberOfVertices() == 0 || other.NumberOfVertices() == 0) return false;
  if (ContainsPoint(other.VertexAtIndex(0))) return true;
  if (other.ContainsPoint(VertexAtIndex(0))) return true;
  if (HasEdgeIntersectionsWithRegion(other)) return true;
  // Take rectangles spanning x 0 to 4 and 2 to 6, both y 0 to 2. Their edges only touch or run
  // together, yet the second's left edge has its midpoint (2, 1) inside the first.
  if (ContainsAnyMidPoint(other)) return true;
  return other.ContainsAnyMidPoint(*this);
}

Vector2f Region2f::LastVertex() const {
  const size_t n = NumberOfVertices();
  return n == 0 ? Vector2f() : VertexAtIndex(n - 1);
}

bool Region2f::ContainsRegion(const Region2f& other) const {
  if (!BoundingBox().IntersectsRectangle(other.BoundingBox())) return false;
  if (!ContainsEveryVertex(*this, other)) return false;
  // Edges that merely touch don't count here, so a shared stretch of border doesn't by itself rule
  // out containment.
  return !HasEdgeIntersectionsWithRegion(other);
}

bool Region2f::HasEdgeIntersectionsWithRegion(const Region2f& other) const {
  const size_t n = NumberOfVertices();
  const size_t m = other.NumberOfVertices();
  if (n == 0 || m == 0) return false;
  const Vector2f other_last = other.LastVertex();
  Vector2f a = LastVertex();
  for (size_t i = 0; i < n; ++i) {
    const Vector2f b = VertexAtIndex(i);
    Vector2f c = other_last;
    for (size_t j = 0; j < m; ++j) {
      const Vector2f d = other.VertexAtIndex(j);
      if (math::SegmentsIntersect(a, b, c, d, /*ignore_collinear=*/true, /*exclusive=*/true)) {
        return true;
      }
      c = d;
    }
    a = b;
  }
  return false;
}

bool Region2f::ContainsAnyMidPoint(const Region2f& other) const {
  const size_t n = other.NumberOfVertices();
  // Also keeps i % n below from dividing by zero.
  if (n == 0) return false;
  Vector2f a = other.VertexAtIndex(0);
  // Running to n inclusive takes in the closing edge: with four vertices, i = 4 wraps to vertex 0.
  for (size_t i = 1; i <= n; ++i) {
    const Vector2f b = other.VertexAtIndex(i % n);
    const float hx = 0.5f * (b.x - a.x);
    const float hy = 0.5f * (b.y - a.y);
    if (ContainsPoint(Vector2f{a.x + hx, a.y + hy})) return true;
    a = b;
  }
  return false;
}

}  // namespace kvtcore::model
