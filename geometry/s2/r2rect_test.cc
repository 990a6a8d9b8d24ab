/*
 * Checks KVTx_R2Rect against small rectangles whose results can be worked out by hand. Corners are
 * exact binary fractions wherever operator== is used on computed results, so no tolerance is
 * needed there. Empty rectangles run through the cases as arguments, as receivers and as results.
 */
#include "geometry/s2/r2rect.h"

#include <doctest/doctest.h>

#include <sstream>

namespace {

// Corners are passed on unsorted, so x0 <= x1 and y0 <= y1 must hold for a non-empty rectangle.
KVTx_R2Rect Rect(double x0, double y0, double x1, double y1) {
  return KVTx_R2Rect(R2Point(x0, y0), R2Point(x1, y1));
}

TEST_CASE("adding a rectangle grows per axis and ignores empty arguments") {
  KVTx_R2Rect r = Rect(0, 0, 1, 1);
  r.AddRect(KVTx_R2Rect::Empty());
  CHECK(r == Rect(0, 0, 1, 1));
  // x stretches from 1 to 3; y drops to -1 but keeps its upper end 1, since 0.5 lies below it.
  r.AddRect(Rect(2, -1, 3, 0.5));
  CHECK(r == Rect(0, -1, 3, 1));

  KVTx_R2Rect empty;
  CHECK(empty.is_empty());
  empty.AddRect(Rect(5, 6, 7, 8));
  CHECK(empty == Rect(5, 6, 7, 8));

  KVTx_R2Rect grown;
  grown.AddPoint(R2Point(2, 3));
  CHECK(grown == Rect(2, 3, 2, 3));
  grown.AddPoint(R2Point(-1, 4));
  CHECK(grown == Rect(-1, 3, 2, 4));
}

TEST_CASE("containment and intersection, closed and interior") {
  const KVTx_R2Rect r = Rect(0, 0, 4, 4);
  // The empty rectangle counts as contained, even in the interior, yet intersects nothing. An
  // equal rectangle is contained but not in the interior, because the ends touch.
  const struct {
    KVTx_R2Rect other;
    bool contains, interior_contains, intersects, interior_intersects;
  } kCases[] = {
      {Rect(1, 1, 2, 2), true, true, true, true},
      {Rect(0, 0, 4, 4), true, false, true, true},
      {Rect(4, 0, 5, 4), false, false, true, false},  // shares an edge
      {Rect(3, 3, 5, 5), false, false, true, true},
      {Rect(5, 5, 6, 6), false, false, false, false},
      {KVTx_R2Rect::Empty(), true, true, false, false},
  };
  for (const auto& c : kCases) {
    CAPTURE(c.other);
    CHECK(r.Contains(c.other) == c.contains);
    CHECK(r.InteriorContains(c.other) == c.interior_contains);
    CHECK(r.Intersects(c.other) == c.intersects);
    CHECK(r.InteriorIntersects(c.other) == c.interior_intersects);
  }
  CHECK(r.Contains(R2Point(4, 0)));
  CHECK_FALSE(r.InteriorContains(R2Point(4, 1)));
}

TEST_CASE("expanding, union, intersection and projection") {
  const KVTx_R2Rect r = KVTx_R2Rect::FromCenterSize(R2Point(1, 2), R2Point(2, 4));
  CHECK(r == Rect(0, 0, 2, 4));
  CHECK(r.Expanded(1) == Rect(-1, -1, 3, 5));
  CHECK(r.Expanded(R2Point(-0.5, -1)) == Rect(0.5, 1, 1.5, 3));
  CHECK(r.Expanded(-1.5).is_empty());     // the x axis narrows past a point
  // x [0, 2] becomes [1.5, 0.5] while y is still valid at [1.5, 2.5]; a low end of 1 instead of
  // 1.5 shows that the whole result was replaced.
  CHECK(r.Expanded(-1.5).x().lo() == 1);  // canonical empty
  CHECK(KVTx_R2Rect::Empty().Expanded(10).is_empty());

  CHECK(r.Union(Rect(5, 5, 6, 6)) == Rect(0, 0, 6, 6));
  CHECK(r.Union(KVTx_R2Rect::Empty()) == r);
  CHECK(r.Intersection(Rect(1, 1, 5, 5)) == Rect(1, 1, 2, 4));
  CHECK(r.Intersection(Rect(3, 0, 5, 5)).is_empty());
  // Here x overlaps in [0, 1] and y alone misses.
  CHECK(r.Intersection(Rect(0, 5, 1, 6)) == KVTx_R2Rect::Empty());

  CHECK(r.Project(R2Point(-3, 2)) == R2Point(0, 2));
  CHECK(r.Project(R2Point(1, 9)) == R2Point(1, 4));
  CHECK(r.Project(R2Point(1, 1)) == R2Point(1, 1));
}

TEST_CASE("approximate equality of rectangles") {
  CHECK(Rect(0, 0, 1, 1).ApproxEquals(Rect(0.01, -0.01, 1.01, 1), 0.02));
  CHECK_FALSE(Rect(0, 0, 1, 1).ApproxEquals(Rect(0.05, 0, 1, 1), 0.02));
  // Against an empty interval the other side may be at most 2 * 0.02 = 0.04 long, so 0.03 passes
  // and 0.05 does not.
  CHECK(KVTx_R2Rect::Empty().ApproxEquals(Rect(0, 0, 0.03, 0.03), 0.02));
  CHECK_FALSE(KVTx_R2Rect::Empty().ApproxEquals(Rect(0, 0, 0.05, 0.05), 0.02));
}

TEST_CASE("rectangles print their corners") {
  std::ostringstream out;
  out << Rect(1, 2, 3.5, 4);
  CHECK(out.str() == "[Lo[1, 2], Hi[3.5, 4]]");
}

}  // namespace
