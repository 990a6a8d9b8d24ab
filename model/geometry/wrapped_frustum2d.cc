/*
 * Keeps a four-cornered footprint in two forms, plain corners for geometry and corners with x
 * wrapped for reporting and equality. The constructor decides whether the plain bounding box
 * crosses the seam and, if so, walks the outline once and cuts the crossing edges into segments_.
 * Point tests then use the plain frustum or the cut outline, depending on is_wrapped_.
 */
#include "model/geometry/wrapped_frustum2d.h"

#include "model/geometry/contains_every_vertex.h"
#include "model/geometry/point_util2d.h"
#include "model/geometry/string_printf.h"
#include "model/geometry/world_arithmetic.h"

namespace kvtcore::model {

namespace {

using world_arithmetic::TruncateToInt32;
using world_arithmetic::WrapSub;

constexpr int32_t kHalfWorld = 536870912;
// One unit beyond the world square on either side.
constexpr int32_t kSplitEast = kHalfWorld + 1;
constexpr int32_t kSplitWest = -kHalfWorld - 1;

}  // namespace

WrappedFrustum2D::WrappedFrustum2D(const Point2D& a, const Point2D& b, const Point2D& c,
                                   const Point2D& d)
    : wrapped_corners_{a.wrapXToWorldBounds(), b.wrapXToWorldBounds(), c.wrapXToWorldBounds(),
                       d.wrapXToWorldBounds()},
      unwrapped_(a, b, c, d), segments_{} {
  // Set in the body because is_wrapped_ is declared before unwrapped_: an initializer would read
  // the frustum before it was built.
  is_wrapped_ = WrappedRectangle2D(unwrapped_.BoundingBox()).is_wrapped();
  if (is_wrapped_) BuildWrappedOutline();
}

const WrappedFrustum2D& WrappedFrustum2D::EmptyWrappedFrustum2D() {
  // The heap object is never deleted, so references to it stay valid even while other statics are
  // being destroyed.
  static const WrappedFrustum2D* const empty =
      new WrappedFrustum2D(Point2D(), Point2D(), Point2D(), Point2D());
  return *empty;
}

// Four edges with two of them cut make six segments. If corners 1 and 2 lie outside, edge 0-1
// fills the end of slot 0 and the start of slot 1, edge 1-2 is slot 2, edge 2-3 is cut across
// slots 3 and 4, and slot 5 closes the outline.
void WrappedFrustum2D::BuildWrappedOutline() {
  Point2D plain[4], wrapped[4];
  bool inside[4];
  for (size_t j = 0; j < 4; ++j) {
    plain[j] = unwrapped_.VertexAtIndex(j);
    wrapped[j] = VertexAtIndex(j);
    inside[j] = plain[j] == wrapped[j];  // wrapping left the corner where it was
  }
  size_t open = 0;  // the slot whose start is set and whose end is not
  segments_[0].start = wrapped[0];
  bool status = inside[0];
  for (size_t j = 1; j < 4; ++j) {
    if (inside[j] != status) {
      SplitEdge(plain[j - 1], plain[j], open);
      ++open;
      status = inside[j];
    }
    segments_[open].end = wrapped[j];
    ++open;
    segments_[open].start = wrapped[j];
  }
  // Fewer than two crossings so far: the closing edge crosses too.
  if (open < 5) {
    SplitEdge(plain[3], plain[0], open);
    ++open;
  }
  segments_[5].end = wrapped[0];
}

void WrappedFrustum2D::SplitEdge(const Point2D& p, const Point2D& q, size_t k) {
  const int32_t edge_x = (p.x() > kHalfWorld || q.x() >= kSplitEast) ? kSplitEast : kSplitWest;
  // Running from 10 units inside the east edge to 12 beyond it, the cut is 11 units along out of
  // 22, so t = 0.5; with y going from 0 to 20 the cut lies at y = 10.
  const double t =
      (static_cast<double>(edge_x) - p.x()) / static_cast<double>(WrapSub(q.x(), p.x()));
  const int32_t y = TruncateToInt32(p.y() + t * static_cast<double>(WrapSub(q.y(), p.y())));
  // Direction alone picks the sides: an edge running west leaves the wrapped world at its west
  // side and comes back in at the east, whichever seam edge_x stood for.
  if (q.x() < p.x()) {  // running west
    segments_[k].end = Point2D(kSplitWest, y);
    segments_[k + 1].start = Point2D(kSplitEast, y);
  } else {
    segments_[k].end = Point2D(kSplitEast, y);
    segments_[k + 1].start = Point2D(kSplitWest, y);
  }
}

std::unique_ptr<WrappedFrustum2D> WrappedFrustum2D::Clone() const {
  // The plain corners are kept as a, b, d, c.
  return std::make_unique<WrappedFrustum2D>(
      unwrapped_.VertexAtIndex(0), unwrapped_.VertexAtIndex(1), unwrapped_.VertexAtIndex(3),
      unwrapped_.VertexAtIndex(2));
}

std::unique_ptr<Region2D> WrappedFrustum2D::UnwrappedRegion() const {
  return std::make_unique<Frustum2D>(unwrapped_);
}

Segment2D WrappedFrustum2D::SegmentAtIndex(size_t i) const {
  if (is_wrapped_) return i < segments_.size() ? segments_[i] : Segment2D();
  return {VertexAtIndex(i), VertexAtIndex((i + 1) % 4)};
}

// The corners are stored as a, b, c, d, but the outline must run a, b, d, c. With a = (0, 0), b =
// (10, 0), c = (0, 10), d = (10, 10), the stored order would cross itself.
Point2D WrappedFrustum2D::VertexAtIndex(size_t i) const {
  switch (i) {
  case 0:
    return wrapped_corners_[0];
  case 1:
    return wrapped_corners_[1];
  case 2:
    return wrapped_corners_[3];
  case 3:
    return wrapped_corners_[2];
  default:
    return Point2D();
  }
}

bool WrappedFrustum2D::ContainsPoint(const Point2D& p) const {
  if (!is_wrapped_) return unwrapped_.ContainsPoint(p);
  int crossings = 0;
  // Stops at six so that the spare slots never count.
  for (size_t i = 0; i < 6; ++i) {
    crossings += PointUtil2D::CrossesAbove(segments_[i].start, segments_[i].end, p);
  }
  return crossings == 1;
}

bool WrappedFrustum2D::ContainsRegion2D(const Region2D& other) const {
  if (!BoundingBox().IntersectsRectangle2D(other.BoundingBox())) return false;
  return ContainsEveryVertex(*this, other);
}

std::string WrappedFrustum2D::StringValue() const {
  // The temporary strings live until the full expression ends, so the c_str() pointers stay valid
  // throughout the call.
  return utils::kvtutils::StringPrintf("[%s, %s, %s, %s]", VertexAtIndex(0).StringValue().c_str(),
                                       VertexAtIndex(1).StringValue().c_str(),
                                       VertexAtIndex(2).StringValue().c_str(),
                                       VertexAtIndex(3).StringValue().c_str());
}

}  // namespace kvtcore::model
