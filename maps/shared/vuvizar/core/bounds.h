#pragma once

// vuvizar::Bounds: the axis-aligned box of a region, its min and max corners (inclusive).
//
// A plain value; FromPoints reads its range once and allocates nothing.

#include <limits>

namespace vuvizar {

template <typename V>
struct Bounds {
  V min;
  V max;

  // The component-wise minimum and maximum of the points in [first, last); (0, 0)-(0, 0) for
  // an empty range. A component is replaced only by a strictly smaller (larger) one.
  template <typename It>
  static Bounds FromPoints(It first, It last) {
    if (first == last) return Bounds{};
    using T = decltype(V{}.x);
    Bounds b{V{std::numeric_limits<T>::max(), std::numeric_limits<T>::max()},
             V{std::numeric_limits<T>::lowest(), std::numeric_limits<T>::lowest()}};
    for (; first != last; ++first) {
      const V& p = *first;
      if (p.x < b.min.x) b.min.x = p.x;
      if (p.y < b.min.y) b.min.y = p.y;
      if (p.x > b.max.x) b.max.x = p.x;
      if (p.y > b.max.y) b.max.y = p.y;
    }
    return b;
  }

  // Boxes that touch overlap.
  bool Overlaps(const Bounds& o) const {
    return min.x <= o.max.x && max.x >= o.min.x && min.y <= o.max.y && max.y >= o.min.y;
  }

  friend bool operator==(const Bounds& a, const Bounds& b) {
    return a.min == b.min && a.max == b.max;
  }
};

}  // namespace vuvizar
