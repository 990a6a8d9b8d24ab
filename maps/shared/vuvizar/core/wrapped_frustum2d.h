#pragma once

// vuvizar::WrappedFrustum2D: a view's ground footprint (see frustum2d.h) in the periodic world.
// Its corners are kept with x wrapped into the world; when the footprint's bounding box
// crosses the seam, its outline is also kept as segments cut at the seam (up to eight, one cut
// per edge that changes side), and a point is inside when exactly one of those segments passes
// above it. The first culling pass of label placement asks it which candidates are in view.
//
// A copyable value built once; const operations are thread-safe and allocate nothing.

#include "maps/shared/vuvizar/core/frustum2d.h"
#include "maps/shared/vuvizar/core/wrapped_rectangle2d.h"
#include "maps/shared/vuvizar/core/wrapped_region2d.h"

#include <array>

namespace vuvizar {

class WrappedFrustum2D : public WrappedRegion2D {
 public:
  // Near-left a, near-right b, far-left c, far-right d, in world units (any x).
  WrappedFrustum2D(const WorldPoint& a, const WorldPoint& b, const WorldPoint& c,
                   const WorldPoint& d);

  // All four corners at the origin: it holds no point, not even the origin.
  static WrappedFrustum2D Empty() { return WrappedFrustum2D({}, {}, {}, {}); }

  bool crosses_seam() const { return crosses_seam_; }

  // The bounds of the unwrapped quadrilateral.
  Bounds<WorldPoint> BoundingBox() const override { return unwrapped_.BoundingBox(); }
  WrappedRectangle2D WrappedBoundingBox() const {
    return WrappedRectangle2D(Rectangle<WorldPoint>(unwrapped_.BoundingBox()));
  }
  bool ContainsPoint(const WorldPoint& p) const override;
  // The boxes intersect and every vertex of `other` is inside; a region without vertices is
  // contained.
  bool ContainsRegion(const Region<WorldPoint>& other) const override;
  bool IntersectsBoundsOnly(const Bounds<WorldPoint>& bounds) const override {
    return WrappedBoundingBox().IntersectsBounds(bounds);
  }

  size_t NumberOfVertices() const override { return 4; }
  // Wrapped a, b, d, c; (0, 0) from index 4 on.
  WorldPoint VertexAtIndex(size_t i) const override;
  WorldPoint LastVertex() const override { return wrapped_[2]; }
  size_t NumberOfSegments() const override { return segment_count_; }
  Segment SegmentAtIndex(size_t i) const override;

  // Equal wrapped corners, in order.
  friend bool operator==(const WrappedFrustum2D& a, const WrappedFrustum2D& b) {
    return a.wrapped_ == b.wrapped_;
  }

 private:
  void DefineWrappedSegments();
  // Ends segment `count - 1` where the edge from `a` to `b` (unwrapped) meets the seam and
  // starts segment `count` on the other side of the seam at the same y.
  void SplitAtSeam(const WorldPoint& a, const WorldPoint& b);

  bool crosses_seam_;
  // The constructor's a, b, c, d with x wrapped.
  std::array<WorldPoint, 4> wrapped_;
  Frustum2D unwrapped_;
  int segment_count_ = 4;
  std::array<Segment, 8> segments_{};
};

}  // namespace vuvizar
