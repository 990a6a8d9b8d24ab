#pragma once

// kvtcore::model::PolylineSpan2D: a light view of consecutive world points owned by somebody
// else (a polyline's vertices, a stretch of them), with its length and bounding rectangle
// computed on first use and kept. Whoever makes a span keeps the points alive and unchanged
// while it is used. Polyline2D (polyline2d.h) is the owning form.
//
// Lengths here are straight Euclidean world-unit distances (no shortest way around the
// world), except where a function says it measures the shorter way.
//
// Thread safety: the caches are filled on first use without locking; a span is used by one
// thread at a time.

#include "model/geometry/point2d.h"
#include "model/geometry/rectangle2d.h"

#include <cstddef>
#include <string>
#include <vector>

namespace kvtcore::model {

class PolylineSpan2D;

namespace internal {

template <typename Span>
class PolylineSpan2D {
 public:
  PolylineSpan2D() = default;
  // The points [first, last) of an array that starts at `base`.
  PolylineSpan2D(const Point2D* base, const Point2D* first, const Point2D* last)
      : base_(base), first_(first), last_(last) {}

  const Point2D* begin() const { return first_; }
  const Point2D* end() const { return last_; }
  size_t size() const { return static_cast<size_t>(last_ - first_); }
  bool empty() const { return first_ == last_; }
  const Point2D& operator[](size_t i) const { return first_[i]; }
  // The start of the underlying array.
  const Point2D* base() const { return base_; }

  // The tightest rectangle around the points. A rectangle without width or height does not
  // count as computed, so such a span recomputes it on every call.
  Rectangle2D Bounds() const;
  // The sum of the segments' Euclidean lengths; a length of 0 is recomputed on every call.
  float Length() const;
  // The span has points and the first equals the last.
  bool IsLoop() const { return !empty() && first_[0] == last_[-1]; }
  // The point at `fraction` (clamped to [0, 1]) of the length; a joint belongs to the segment
  // that ends there. Offsets along a segment are truncated toward zero. With `angle`, also the
  // direction of that segment in radians in [0, 2 pi), counter-clockwise from east (0 for an
  // empty or one-point span or a zero-length segment). The zero point for an empty span.
  Point2D Interpolate(float fraction, float* angle = nullptr) const;
  // The squared distance to the nearest segment (to the one point of a one-point span); the
  // most negative float for an empty span.
  float DistanceSquared(const Point2D& point) const;
  float Distance(const Point2D& point) const;
  // Per point, the distance along the span from its first point, each segment measured the
  // shorter way around the world: in world units, and in metres.
  std::vector<float> DistancesAlongPoints() const;
  std::vector<float> MetersAlongPoints() const;
  // "{" + the points' "(x, y)" separated by ", " + "}".
  std::string StringValue() const;

  template <typename Sink>
  friend void CorexStringify(Sink& sink, const Span& span) {
    sink.Append(span.StringValue());
  }

 protected:
  // Points the span at new points and forgets the caches.
  void Reset(const Point2D* base, const Point2D* first, const Point2D* last) {
    base_ = base;
    first_ = first;
    last_ = last;
    cached_length_ = 0;
    cached_bounds_ = Rectangle2D();
  }

 private:
  const Point2D* base_ = nullptr;
  const Point2D* first_ = nullptr;
  const Point2D* last_ = nullptr;
  mutable float cached_length_ = 0;
  mutable Rectangle2D cached_bounds_;
};

extern template class PolylineSpan2D<kvtcore::model::PolylineSpan2D>;

}  // namespace internal

class PolylineSpan2D : public internal::PolylineSpan2D<PolylineSpan2D> {
 public:
  using internal::PolylineSpan2D<PolylineSpan2D>::PolylineSpan2D;
  PolylineSpan2D(const Point2D* first, const Point2D* last)
      : internal::PolylineSpan2D<PolylineSpan2D>(first, first, last) {}
  explicit PolylineSpan2D(const std::vector<Point2D>& points)
      : PolylineSpan2D(points.data(), points.data() + points.size()) {}
};

}  // namespace kvtcore::model
