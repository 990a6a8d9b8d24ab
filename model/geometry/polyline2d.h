#pragma once

// kvtcore::model::Polyline2D: a span (polyline_span2d.h) over points of its own. Every way of
// giving it points (from a span, by copy, by assignment) copies or moves them in, forgets the
// cached length and bounds and points the span at the new vector.
//
// Thread safety: as for spans.

#include "model/geometry/polyline_span2d.h"

#include <utility>
#include <vector>

namespace kvtcore::model {

class Polyline2D : public PolylineSpan2D {
 public:
  Polyline2D() = default;
  explicit Polyline2D(std::vector<Point2D> points) : points_(std::move(points)) { Attach(); }
  explicit Polyline2D(const PolylineSpan2D& span) : points_(span.begin(), span.end()) { Attach(); }
  Polyline2D(const Polyline2D& other) : PolylineSpan2D(), points_(other.points_) { Attach(); }
  Polyline2D(Polyline2D&& other) noexcept : PolylineSpan2D(), points_(std::move(other.points_)) {
    Attach();
    other.Attach();
  }
  Polyline2D& operator=(const PolylineSpan2D& span) {
    // The span may view these very points.
    std::vector<Point2D> copy(span.begin(), span.end());
    points_ = std::move(copy);
    Attach();
    return *this;
  }
  Polyline2D& operator=(const Polyline2D& other) {
    if (this != &other) points_ = other.points_;
    Attach();
    return *this;
  }
  Polyline2D& operator=(Polyline2D&& other) noexcept {
    points_ = std::move(other.points_);
    Attach();
    other.Attach();
    return *this;
  }

  const std::vector<Point2D>& points() const { return points_; }

 private:
  void Attach() {
    const Point2D* data = points_.data();
    Reset(data, data, data + points_.size());
  }

  std::vector<Point2D> points_;
};

}  // namespace kvtcore::model
