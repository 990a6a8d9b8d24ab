#pragma once

// An axis-aligned box of N dimensions that can be wrapped into periodic bounds.

#include <array>
#include <vector>

namespace geo_imagery_viewer::math {

template <typename T, int N>
struct Range {
  std::array<T, N> min{};
  std::array<T, N> max{};

  // Empty when min > max in some dimension.
  bool IsEmpty() const;
  // The size along each dimension; zero for an empty range.
  std::array<T, N> Extent() const;
  bool Contains(const std::array<T, N>& point) const;

  // Splits a range that leaves `bounds` into pieces inside them, taking the bounds as periodic
  // in every dimension. A range inside the bounds, and one of zero extent along a dimension, come
  // back unchanged along it. A range wholly below the bounds moves up by whole periods
  // ([-0.3, -0.1] in [0, 1] gives [0.7, 0.9]), as one wholly above moves down.
  std::vector<Range> Wrap(const Range& bounds) const;
  static std::vector<Range> WrapInternal(const std::vector<Range>& ranges, const Range& bounds,
                                         int dimension);
};

using Range2d = Range<double, 2>;

extern template struct Range<double, 2>;

}  // namespace geo_imagery_viewer::math
