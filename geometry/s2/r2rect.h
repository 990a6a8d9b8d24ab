#pragma once

// An axis-aligned closed rectangle of the plane: an x interval and a y interval. Empty when
// either is empty; the canonical empty rectangle is [1, 0] x [1, 0].

#include "geometry/s2/r1interval.h"
#include "geometry/s2/s2point.h"

#include <iosfwd>

class KVTx_R2Rect {
 public:
  constexpr KVTx_R2Rect() = default;  // empty
  constexpr KVTx_R2Rect(const R1Interval& x, const R1Interval& y) : x_(x), y_(y) {}
  constexpr KVTx_R2Rect(const R2Point& lo, const R2Point& hi)
      : x_(lo.x(), hi.x()), y_(lo.y(), hi.y()) {}

  static constexpr KVTx_R2Rect Empty() { return KVTx_R2Rect(); }
  // The rectangle of the given size centred on `center`.
  static KVTx_R2Rect FromCenterSize(const R2Point& center, const R2Point& size);
  static KVTx_R2Rect FromPoint(const R2Point& p) { return KVTx_R2Rect(p, p); }
  static KVTx_R2Rect FromPointPair(const R2Point& p1, const R2Point& p2) {
    return KVTx_R2Rect(R1Interval::FromPointPair(p1.x(), p2.x()),
                       R1Interval::FromPointPair(p1.y(), p2.y()));
  }

  constexpr const R1Interval& x() const { return x_; }
  constexpr const R1Interval& y() const { return y_; }
  constexpr R2Point lo() const { return R2Point(x_.lo(), y_.lo()); }
  constexpr R2Point hi() const { return R2Point(x_.hi(), y_.hi()); }
  constexpr bool is_empty() const { return x_.is_empty(); }
  R2Point GetCenter() const { return R2Point(x_.GetCenter(), y_.GetCenter()); }
  R2Point GetSize() const { return R2Point(x_.GetLength(), y_.GetLength()); }

  bool Contains(const R2Point& p) const { return x_.Contains(p.x()) && y_.Contains(p.y()); }
  bool InteriorContains(const R2Point& p) const {
    return x_.InteriorContains(p.x()) && y_.InteriorContains(p.y());
  }
  bool Contains(const KVTx_R2Rect& r) const { return x_.Contains(r.x_) && y_.Contains(r.y_); }
  bool InteriorContains(const KVTx_R2Rect& r) const {
    return x_.InteriorContains(r.x_) && y_.InteriorContains(r.y_);
  }
  bool Intersects(const KVTx_R2Rect& r) const { return x_.Intersects(r.x_) && y_.Intersects(r.y_); }
  bool InteriorIntersects(const KVTx_R2Rect& r) const {
    return x_.InteriorIntersects(r.x_) && y_.InteriorIntersects(r.y_);
  }

  void AddPoint(const R2Point& p) {
    x_.AddPoint(p.x());
    y_.AddPoint(p.y());
  }
  // Per axis: an empty interval of `r` changes nothing, an empty own interval takes r's.
  void AddRect(const KVTx_R2Rect& r) {
    x_.AddInterval(r.x_);
    y_.AddInterval(r.y_);
  }

  // The closest point of the (non-empty) rectangle to `p`.
  R2Point Project(const R2Point& p) const { return R2Point(x_.Project(p.x()), y_.Project(p.y())); }

  // Each axis widened by its margin on both sides (narrowed when negative); the canonical
  // empty rectangle when an axis is or becomes empty.
  KVTx_R2Rect Expanded(const R2Point& margin) const;
  KVTx_R2Rect Expanded(double margin) const { return Expanded(R2Point(margin, margin)); }

  KVTx_R2Rect Union(const KVTx_R2Rect& r) const {
    return KVTx_R2Rect(x_.Union(r.x_), y_.Union(r.y_));
  }
  KVTx_R2Rect Intersection(const KVTx_R2Rect& r) const;

  bool ApproxEquals(const KVTx_R2Rect& r, double max_error) const {
    return x_.ApproxEquals(r.x_, max_error) && y_.ApproxEquals(r.y_, max_error);
  }

  friend constexpr bool operator==(const KVTx_R2Rect& a, const KVTx_R2Rect& b) {
    return a.x_ == b.x_ && a.y_ == b.y_;
  }

 private:
  R1Interval x_;
  R1Interval y_;
};

// "[Lo[x, y], Hi[x, y]]".
std::ostream& operator<<(std::ostream& os, const KVTx_R2Rect& r);
