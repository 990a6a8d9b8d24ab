#pragma once

// kvtcore::model::Point3D: a world point (see point2d.h) with a height: x and y in world units
// as in Point2D, z the height above the ground in the same units. A plain value.

#include "model/geometry/point2d.h"

#include <cstdint>

namespace kvtcore::model {

class Point3D {
 public:
  constexpr Point3D() = default;
  constexpr Point3D(int32_t x, int32_t y, int32_t z) : x_(x), y_(y), z_(z) {}
  // The ground point at height `z`.
  constexpr Point3D(const Point2D& p, int32_t z) : x_(p.x()), y_(p.y()), z_(z) {}

  constexpr int32_t x() const { return x_; }
  constexpr int32_t y() const { return y_; }
  constexpr int32_t z() const { return z_; }
  constexpr Point2D point2d() const { return Point2D(x_, y_); }

  friend constexpr bool operator==(const Point3D& a, const Point3D& b) {
    return a.x_ == b.x_ && a.y_ == b.y_ && a.z_ == b.z_;
  }

 private:
  int32_t x_ = 0;
  int32_t y_ = 0;
  int32_t z_ = 0;
};

}  // namespace kvtcore::model
