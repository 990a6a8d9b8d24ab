/*
 * Folds x coordinates into one world width and decides whether a region that may straddle the seam
 * meets another one. The box test comes first, then one vertex of each region, and the pairwise
 * edge test, which costs segments times vertices, runs last.
 */
#include "maps/shared/vuvizar/core/wrapped_region2d.h"

#include "maps/shared/vuvizar/core/point_util.h"

#include <cstdint>

namespace vuvizar {

int WrapX(int x) {
  constexpr int64_t kWorld = int64_t{1} << 30, kHalf = int64_t{1} << 29;
  // The 64-bit sum cannot overflow near INT_MAX. The remainder keeps the sign of its dividend,
  // hence the correction below: x = -2^29 - 1 gives -1, then 2^30 - 1, and returns 2^29 - 1.
  int64_t v = (int64_t{x} + kHalf) % kWorld;
  if (v < 0) v += kWorld;
  return static_cast<int>(v - kHalf);
}

bool WrappedRegion2D::IntersectsRegion(const Region<WorldPoint>& other) const {
  if (!IntersectsBoundsOnly(other.BoundingBox())) return false;
  if (ContainsPoint(other.VertexAtIndex(0))) return true;
  if (other.ContainsPoint(VertexAtIndex(0))) return true;
  return HasEdgeIntersectionsWithRegion(other);
}

bool WrappedRegion2D::HasEdgeIntersectionsWithRegion(const Region<WorldPoint>& other) const {
  const size_t segments = NumberOfSegments(), vertices = other.NumberOfVertices();
  if (segments == 0 || vertices == 0) return false;
  for (size_t i = 0; i < segments; ++i) {
    const Segment s = SegmentAtIndex(i);
    // Starting at the last vertex makes the first edge tested the one that closes the outline.
    WorldPoint previous = other.LastVertex();
    for (size_t j = 0; j < vertices; ++j) {
      const WorldPoint current = other.VertexAtIndex(j);
      if (PointUtil<WorldPoint>::SegmentsIntersect(s.start, s.end, previous, current)) {
        return true;
      }
      previous = current;
    }
  }
  return false;
}

}  // namespace vuvizar
