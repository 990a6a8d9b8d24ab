#pragma once

// A point of two coordinates of one type, x then y, passed by value. World-unit points are
// Point2<int>.

namespace geometry3d {

template <typename T>
struct Point2 {
  T x{};
  T y{};

  friend bool operator==(const Point2&, const Point2&) = default;
};

}  // namespace geometry3d
