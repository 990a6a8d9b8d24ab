#pragma once

// vuvizar::WrappedRegion2D: the base of regions of the periodic world plane. The world is 2^30
// units around: x (east) runs from -2^29 to 2^29 - 1 and x + 2^30 is the same place as x, so a
// region may straddle the antimeridian (the seam). Such a region answers its tests on both
// sides of the seam and describes its outline as segments cut at the seam, using the marks
// -(2^29 + 1) and 2^29 + 1 just outside the world for the cut ends.
//
// Values built once by their constructors; const operations are thread-safe.

#include "geometry/lumen/tvec.h"
#include "maps/shared/vuvizar/core/region.h"

#include <cstddef>

namespace vuvizar {

using WorldPoint = KVTx_lumen::math::TVec2<int>;

// x brought into the world: ((x + 2^29) mod 2^30) - 2^29, so 2^29 becomes -2^29. Defined for
// every 32-bit x.
int WrapX(int x);

inline constexpr int kSeamEast = 536870913;   // 2^29 + 1
inline constexpr int kSeamWest = -536870913;  // -(2^29 + 1)

class WrappedRegion2D : public Region<WorldPoint> {
 public:
  struct Segment {
    WorldPoint start;
    WorldPoint end;
    friend bool operator==(const Segment& a, const Segment& b) {
      return a.start == b.start && a.end == b.end;
    }
  };

  // Boxes (seen through the seam) overlap, and then: one region holds the other's vertex 0,
  // or an own segment meets an edge of `other`.
  bool IntersectsRegion(const Region<WorldPoint>& other) const override;

  virtual size_t NumberOfSegments() const = 0;
  // Callers stay below NumberOfSegments().
  virtual Segment SegmentAtIndex(size_t i) const = 0;
  // The bounds test of IntersectsRegion alone.
  virtual bool IntersectsBoundsOnly(const Bounds<WorldPoint>& bounds) const = 0;

  // Some own segment meets some edge of `other` (PointUtil::SegmentsIntersect); false when
  // this region has no segment or `other` no vertex.
  bool HasEdgeIntersectionsWithRegion(const Region<WorldPoint>& other) const;
};

}  // namespace vuvizar
