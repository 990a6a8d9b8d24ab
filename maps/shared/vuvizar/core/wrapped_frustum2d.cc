/*
 * Keeps a quadrilateral both as given and with its corners' x wrapped, and tests points against
 * the given shape when its box stays clear of the seam, or against an outline cut at the seam when
 * it does not. The constructor builds that outline once by walking the edges and comparing the two
 * forms.
 */
#include "maps/shared/vuvizar/core/wrapped_frustum2d.h"

#include "maps/shared/vuvizar/core/point_util.h"

#include <cmath>
#include <limits>

namespace vuvizar {

namespace {

constexpr int kHalfWorld = 536870912;

// Truncation toward zero, saturating; NaN gives 0.
int TruncateToInt(double v) {
  // NaN fails both range checks below, and casting it or an out-of-range value to int is
  // undefined.
  if (!(v == v)) return 0;
  if (v <= std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  if (v >= std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  return static_cast<int>(v);
}

}  // namespace

WrappedFrustum2D::WrappedFrustum2D(const WorldPoint& a, const WorldPoint& b, const WorldPoint& c,
                                   const WorldPoint& d)
    : wrapped_{{{WrapX(a.x), a.y}, {WrapX(b.x), b.y}, {WrapX(c.x), c.y}, {WrapX(d.x), d.y}}},
      unwrapped_(a, b, c, d) {
  // Reads unwrapped_, so it has to run after the initializer list.
  crosses_seam_ = WrappedBoundingBox().crosses_seam();
  if (crosses_seam_) DefineWrappedSegments();
}

WorldPoint WrappedFrustum2D::VertexAtIndex(size_t i) const {
  static constexpr size_t kOutline[4] = {0, 1, 3, 2};
  return i < 4 ? wrapped_[kOutline[i]] : WorldPoint{};
}

WrappedRegion2D::Segment WrappedFrustum2D::SegmentAtIndex(size_t i) const {
  if (crosses_seam_) return i < segments_.size() ? segments_[i] : Segment{};
  return {VertexAtIndex(i), VertexAtIndex((i + 1) % 4)};
}

void WrappedFrustum2D::DefineWrappedSegments() {
  auto moved = [&](size_t k) { return VertexAtIndex(k) != unwrapped_.VertexAtIndex(k); };
  segment_count_ = 0;
  segments_[0].start = VertexAtIndex(0);
  segment_count_ = 1;
  for (size_t step = 1; step <= 4; ++step) {
    const size_t p = step - 1, k = step % 4;
    // Only x is wrapped, so ends that disagree here have different x, and SplitAtSeam never
    // divides by zero.
    if (moved(p) != moved(k)) {
      SplitAtSeam(unwrapped_.VertexAtIndex(p), unwrapped_.VertexAtIndex(k));
      ++segment_count_;
    }
    segments_[segment_count_ - 1].end = VertexAtIndex(k);
    // At k = 0 the outline has closed, so no further segment is opened.
    if (k != 0) segments_[segment_count_++].start = VertexAtIndex(k);
  }
}

void WrappedFrustum2D::SplitAtSeam(const WorldPoint& a, const WorldPoint& b) {
  const int seam = (a.x > kHalfWorld || b.x > kHalfWorld) ? kSeamEast : kSeamWest;
  const double y = a.y + (static_cast<double>(seam) - a.x) / (static_cast<double>(b.x) - a.x) *
                             (static_cast<double>(b.y) - a.y);
  // From (530000000, 0) to (636870912, 1000) the edge meets the seam at y = 64.29, cut at 64.
  const int cut_y = TruncateToInt(y);
  // A westward edge leaves by the west mark and re-enters at the east one.
  const bool westward = b.x < a.x;
  segments_[segment_count_ - 1].end = {westward ? kSeamWest : kSeamEast, cut_y};
  segments_[segment_count_].start = {westward ? kSeamEast : kSeamWest, cut_y};
}

bool WrappedFrustum2D::ContainsPoint(const WorldPoint& p) const {
  const WorldPoint q{WrapX(p.x), p.y};
  if (!crosses_seam_) return unwrapped_.ContainsPoint(q);
  // Two crossings mean the point lies below the shape, none that it is above or beside it.
  int crossings = 0;
  for (int i = 0; i < segment_count_; ++i) {
    if (PointUtil<WorldPoint>::CrossesAbove(segments_[i].start, segments_[i].end, q)) {
      ++crossings;
    }
  }
  return crossings == 1;
}

bool WrappedFrustum2D::ContainsRegion(const Region<WorldPoint>& other) const {
  if (!WrappedBoundingBox().IntersectsBounds(other.BoundingBox())) return false;
  const size_t n = other.NumberOfVertices();
  for (size_t i = 0; i < n; ++i) {
    if (!ContainsPoint(other.VertexAtIndex(i))) return false;
  }
  return true;
}

}  // namespace vuvizar
