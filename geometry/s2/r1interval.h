#pragma once

// A closed interval [lo, hi] of the real line; empty when lo > hi. The canonical empty
// interval is [1, 0].

#include <algorithm>
#include <cmath>

class R1Interval {
 public:
  constexpr R1Interval() : lo_(1), hi_(0) {}
  constexpr R1Interval(double lo, double hi) : lo_(lo), hi_(hi) {}

  static constexpr R1Interval Empty() { return R1Interval(); }
  static constexpr R1Interval FromPoint(double p) { return R1Interval(p, p); }
  // The smallest interval holding both points, in either order.
  static constexpr R1Interval FromPointPair(double p1, double p2) {
    return p1 <= p2 ? R1Interval(p1, p2) : R1Interval(p2, p1);
  }

  constexpr double lo() const { return lo_; }
  constexpr double hi() const { return hi_; }
  constexpr double operator[](int i) const { return i == 0 ? lo_ : hi_; }
  constexpr bool is_empty() const { return lo_ > hi_; }
  constexpr double GetCenter() const { return 0.5 * (lo_ + hi_); }
  // Negative for an empty interval.
  constexpr double GetLength() const { return hi_ - lo_; }

  constexpr bool Contains(double p) const { return p >= lo_ && p <= hi_; }
  constexpr bool InteriorContains(double p) const { return p > lo_ && p < hi_; }
  constexpr bool Contains(const R1Interval& y) const {
    return y.is_empty() || (y.lo_ >= lo_ && y.hi_ <= hi_);
  }
  constexpr bool InteriorContains(const R1Interval& y) const {
    return y.is_empty() || (y.lo_ > lo_ && y.hi_ < hi_);
  }
  constexpr bool Intersects(const R1Interval& y) const {
    return lo_ <= y.lo_ ? y.lo_ <= hi_ && y.lo_ <= y.hi_ : lo_ <= y.hi_ && lo_ <= hi_;
  }
  constexpr bool InteriorIntersects(const R1Interval& y) const {
    return y.lo_ < hi_ && lo_ < y.hi_ && lo_ < hi_ && y.lo_ <= y.hi_;
  }

  void AddPoint(double p) {
    if (is_empty()) {
      lo_ = hi_ = p;
    } else if (p < lo_) {
      lo_ = p;
    } else if (p > hi_) {
      hi_ = p;
    }
  }
  void AddInterval(const R1Interval& y) {
    if (y.is_empty()) return;
    if (is_empty()) {
      *this = y;
      return;
    }
    lo_ = std::min(lo_, y.lo_);
    hi_ = std::max(hi_, y.hi_);
  }

  // The closest point of the (non-empty) interval to `p`.
  constexpr double Project(double p) const { return std::max(lo_, std::min(hi_, p)); }

  // Widened by `margin` at both ends (narrowed when negative); empty stays empty and an
  // interval narrowed past a point becomes the canonical empty one.
  constexpr R1Interval Expanded(double margin) const {
    if (is_empty()) return *this;
    const R1Interval r(lo_ - margin, hi_ + margin);
    return r.is_empty() ? Empty() : r;
  }
  constexpr R1Interval Union(const R1Interval& y) const {
    if (is_empty()) return y;
    if (y.is_empty()) return *this;
    return R1Interval(std::min(lo_, y.lo_), std::max(hi_, y.hi_));
  }
  constexpr R1Interval Intersection(const R1Interval& y) const {
    return R1Interval(std::max(lo_, y.lo_), std::min(hi_, y.hi_));
  }

  // Each end within max_error; an empty interval matches one of length at most 2 max_error.
  bool ApproxEquals(const R1Interval& y, double max_error) const {
    if (is_empty()) return y.GetLength() <= 2 * max_error;
    if (y.is_empty()) return GetLength() <= 2 * max_error;
    return std::fabs(y.lo_ - lo_) <= max_error && std::fabs(y.hi_ - hi_) <= max_error;
  }

  // All empty intervals are equal.
  friend constexpr bool operator==(const R1Interval& a, const R1Interval& b) {
    return (a.lo_ == b.lo_ && a.hi_ == b.hi_) || (a.is_empty() && b.is_empty());
  }

 private:
  double lo_;
  double hi_;
};
