#pragma once

// kvtcore::model::WrappedFrustum2D: a camera footprint (see frustum2d.h) in the periodic world.
// When its bounding box crosses the antimeridian it carries a wrapped outline of six segments
// split at the world edges, computed once at construction into fixed slots, so that point and
// region tests work on both sides of the seam without allocating.
//
// Vertices follow the outline order a, b, d, c of the constructor arguments with x wrapped into
// the world square. A footprint wider than the world, or with a corner exactly on the seam, gets
// no special treatment.
//
// A value (assignable); const operations are thread-safe. The shared empty frustum is created
// once, on first use from any thread, and never destroyed.

#include "model/geometry/frustum2d.h"
#include "model/geometry/wrapped_rectangle2d.h"
#include "model/geometry/wrapped_region2d.h"

#include <array>

namespace kvtcore::model {

class WrappedFrustum2D : public WrappedRegion2D {
 public:
  // Two opposite edges given in the same direction, (a, b) and (c, d), in plain world units.
  WrappedFrustum2D(const Point2D& a, const Point2D& b, const Point2D& c, const Point2D& d);

  static WrappedFrustum2D MakeFromKVTPoints(KVTPoint2D a, KVTPoint2D b, KVTPoint2D c,
                                            KVTPoint2D d) {
    return WrappedFrustum2D(a, b, c, d);
  }
  // All four corners at the origin; holds no point. The same object on every call.
  static const WrappedFrustum2D& EmptyWrappedFrustum2D();

  bool is_wrapped() const { return is_wrapped_; }

  // Built again from the plain corners, so that it compares equal to this one.
  std::unique_ptr<WrappedFrustum2D> Clone() const;
  std::unique_ptr<Region2D> UnwrappedRegion() const override;

  // 6 when wrapped, else 4.
  size_t NumberOfSegments() const override { return is_wrapped_ ? 6 : 4; }
  Segment2D SegmentAtIndex(size_t i) const override;
  size_t NumberOfVertices() const override { return 4; }
  // (0, 0) above 3.
  Point2D VertexAtIndex(size_t i) const override;
  Point2D LastVertex() const override { return wrapped_corners_[2]; }

  WrappedRectangle2D BoundingBox() const override {
    return WrappedRectangle2D(unwrapped_.BoundingBox());
  }
  Rectangle2D UnwrappedBoundingBox() const { return unwrapped_.BoundingBox(); }

  bool ContainsPoint(const Point2D& p) const override;
  // Every vertex of `other` is inside (edges are not tested).
  bool ContainsRegion2D(const Region2D& other) const override;

  // "[%s, %s, %s, %s]" of the vertices.
  std::string StringValue() const override;
  // Compares the wrapped corners.
  friend bool operator==(const WrappedFrustum2D& a, const WrappedFrustum2D& b) {
    return a.wrapped_corners_ == b.wrapped_corners_;
  }

 private:
  void BuildWrappedOutline();
  // Ends slot k at the world edge that the plain edge p->q crosses and starts slot k + 1 at the
  // opposite edge, at the same y.
  void SplitEdge(const Point2D& p, const Point2D& q, size_t k);

  bool is_wrapped_;
  // The constructor arguments a, b, c, d (argument order), x wrapped.
  std::array<Point2D, 4> wrapped_corners_;
  Frustum2D unwrapped_;
  // Slots 0..5 hold the wrapped outline when is_wrapped_; the spare slots take the writes of
  // an outline that toggles sides more than twice.
  std::array<Segment2D, 8> segments_;
};

}  // namespace kvtcore::model
