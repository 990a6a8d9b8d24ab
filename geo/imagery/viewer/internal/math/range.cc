/*
 * Splits a box that leaves periodic bounds into boxes inside them, one dimension at a time. Wrap()
 * starts WrapInternal() at dimension 0, and each level hands its pieces on to the next dimension,
 * so a box across a corner of 2D bounds comes back as four.
 */
#include "geo/imagery/viewer/internal/math/range.h"

#include <cmath>

namespace geo_imagery_viewer::math {

template <typename T, int N>
bool Range<T, N>::IsEmpty() const {
  for (int k = 0; k < N; ++k) {
    if (min[k] > max[k]) return true;
  }
  return false;
}

template <typename T, int N>
std::array<T, N> Range<T, N>::Extent() const {
  std::array<T, N> e{};
  // Without this an inverted dimension would give a negative size.
  if (IsEmpty()) return e;
  for (int k = 0; k < N; ++k) e[k] = max[k] - min[k];
  return e;
}

template <typename T, int N>
bool Range<T, N>::Contains(const std::array<T, N>& p) const {
  for (int k = 0; k < N; ++k) {
    if (p[k] < min[k] || p[k] > max[k]) return false;
  }
  return true;
}

template <typename T, int N>
std::vector<Range<T, N>> Range<T, N>::Wrap(const Range& bounds) const {
  return WrapInternal({*this}, bounds, 0);
}

template <typename T, int N>
std::vector<Range<T, N>> Range<T, N>::WrapInternal(const std::vector<Range>& ranges,
                                                   const Range& bounds, int k) {
  if (k >= N) return ranges;
  std::vector<Range> out;
  for (const Range& r : ranges) {
    if (bounds.Contains(r.min) && bounds.Contains(r.max)) {
      out.push_back(r);
      continue;
    }
    // Extent() is zero in all dimensions for an empty range, so an empty range passes through here
    // too.
    if (r.Extent()[k] == 0) {
      out.push_back(r);
      continue;
    }
    T lo = r.min[k];
    T hi = r.max[k];
    const T bmin = bounds.min[k];
    const T bmax = bounds.max[k];
    const T s = bounds.Extent()[k];
    // The move comes before the cuts because a moved range may still cross the upper bound: [1.8,
    // 2.3] in [0, 1] becomes [0.8, 1.3], then [0, 0.3] and [0.8, 1]. Testing s keeps a zero period
    // out of the division.
    if ((lo > bmax || hi < bmin) && s > 0) {
      // A non-negative remainder, so that ranges below the bounds move up by whole periods.
      T moved = bmin + (lo - bmin - s * std::floor((lo - bmin) / s));
      hi += moved - lo;
      lo = moved;
    }
    auto piece = [&](T a, T b) {
      Range p = r;
      p.min[k] = a;
      p.max[k] = b;
      out.push_back(p);
    };
    // [-0.2, 0.3] in [0, 1] gives the piece [0.8, 1] here and goes on as [0, 0.3].
    if (lo < bmin) {
      piece(bmax - (bmin - lo), bmax);
      lo = bmin;
    }
    if (hi > bmax) {
      piece(bmin, bmin + (hi - bmax));
      hi = bmax;
    }
    piece(lo, hi);
  }
  return WrapInternal(out, bounds, k + 1);
}

// The members are defined in this .cc, so another T or N needs its own instantiation here.
template struct Range<double, 2>;

}  // namespace geo_imagery_viewer::math
