/*
 * Pins down the float segment tests, the affine point transform and the integer power with small
 * inputs whose answers can be worked out by hand. The intersection table runs each pair of
 * segments through the four flag combinations, while the other cases call their function directly.
 * Points are compared exactly, which holds because the coordinates chosen give exact float
 * results.
 */
#include "model/geometry/math_util.h"
#include "model/geometry/segments2f.h"

#include <doctest/doctest.h>

#include <cmath>

namespace kvtcore::math {
namespace {

TEST_CASE("float segment intersection with the collinear and exclusive flags") {
  struct Case {
    Vector2f a, b, c, d;
    // The answers for (ignore_collinear, exclusive) = (f, f), (f, t), (t, f), (t, t).
    bool answers[4];
  };
  // In the row where ends meet, u is 0 and t is 1, which the closed range accepts and the open one
  // refuses. In the last row u = 50 / 40 = 1.25, past the end of a-b, so no flag makes it a hit.
  const Case cases[] = {
      {{0, 0}, {10, 10}, {0, 10}, {10, 0}, {true, true, true, true}},     // crossing
      {{0, 0}, {10, 0}, {10, 0}, {10, 5}, {true, false, true, false}},    // ends meet
      {{0, 0}, {10, 0}, {5, 0}, {15, 0}, {true, true, false, false}},     // collinear overlap
      {{0, 0}, {10, 0}, {11, 0}, {15, 0}, {false, false, false, false}},  // collinear apart
      {{0, 0}, {10, 0}, {0, 0}, {20, 0}, {true, true, false, false}},     // same start, parallel
      {{0, 0}, {10, 0}, {0, 1}, {10, 1}, {false, false, false, false}},   // parallel
      {{3, 3}, {3, 3}, {4, 4}, {4, 4}, {false, false, false, false}},     // two points
      {{0, 0}, {10, 0}, {5, 5}, {5, 1}, {false, false, false, false}},    // short of it
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    for (int flags = 0; flags < 4; ++flags) {
      CAPTURE(i);
      CAPTURE(flags);
      // The high bit of `flags` is ignore_collinear and the low bit exclusive, which matches the
      // order of `answers`.
      CHECK(SegmentsIntersect(c.a, c.b, c.c, c.d, flags >= 2, flags % 2 == 1) == c.answers[flags]);
    }
  }
}

TEST_CASE("float line and segment intersection") {
  Vector2f point{-1, -1};
  // Here den = 40 and t = 20 / 40 = 0.5, halfway along c-d, which is (5, 0).
  CHECK(LineAndSegmentIntersect({0, 0}, {10, 0}, {4, -2}, {6, 2}, &point, false));
  CHECK(point == Vector2f{5, 0});
  // The reset to (-1, -1) shows that a miss leaves `point` unwritten.
  point = {-1, -1};
  CHECK_FALSE(LineAndSegmentIntersect({0, 0}, {10, 0}, {5, 5}, {5, 10}, &point, false));
  CHECK(point == Vector2f{-1, -1});
  // t is -1, outside the segment; only the unbounded form accepts it, giving y = 5 - 5 = 0.
  CHECK(LineAndSegmentIntersect({0, 0}, {10, 0}, {5, 5}, {5, 10}, &point, true));
  CHECK(point == Vector2f{5, 0});
  // Here den is 0, so the answer comes from the orientation of c, and c itself is reported.
  CHECK(LineAndSegmentIntersect({0, 0}, {10, 0}, {2, 0}, {7, 0}, &point, false));  // on it
  CHECK(point == Vector2f{2, 0});
  CHECK_FALSE(LineAndSegmentIntersect({0, 0}, {10, 0}, {2, 3}, {7, 3}, &point, false));
  CHECK(LineAndSegmentIntersect({0, 0}, {10, 0}, {4, -2}, {6, 2}, nullptr, false));
  // A NaN parameter is a miss unless the line is unbounded.
  CHECK_FALSE(LineAndSegmentIntersect({0, 0}, {1, 0}, {std::nanf(""), -1}, {2, 3}, &point, false));
}

TEST_CASE("float upward crossings") {
  CHECK(CrossesAbove({0, 10}, {10, 10}, {5, 5}));
  CHECK(CrossesAbove({0, 10}, {10, 10}, {0, 5}));         // the smaller end is included
  CHECK_FALSE(CrossesAbove({0, 10}, {10, 10}, {10, 5}));  // the larger end is not
  CHECK_FALSE(CrossesAbove({0, 0}, {10, 10}, {5, 5}));    // through p, not above it
  // The edge runs leftwards, which flips the final comparison: g = 50 < h = 60, as the edge passes
  // x = 5 at height 5, above 4.
  CHECK(CrossesAbove({10, 10}, {0, 0}, {5, 4}));
  // Both ends fall on the same side of the half-open x test, so a vertical edge never counts.
  CHECK_FALSE(CrossesAbove({5, 0}, {5, 10}, {5, -1}));  // vertical
  CHECK_FALSE(CrossesAbove({0, 10}, {10, 10}, {std::nanf(""), 5}));
}

TEST_CASE("affine transform of a point") {
  // Each inner group is a column, so the translation stands in the third one.
  const Matrix3f identity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
  const Matrix3f shifted = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {7, -3, 1, 0}}};
  // Columns (2, 1), (-1, 3), translation (5, 6); the last row is ignored.
  const Matrix3f general = {{{2, 1, 9, 0}, {-1, 3, 9, 0}, {5, 6, 9, 0}}};
  CHECK(MakeTransformedVec2f(identity, 1.5f, -2) == Vector2f{1.5f, -2});
  CHECK(MakeTransformedVec2f(shifted, 1.5f, -2) == Vector2f{8.5f, -5});
  // x = 2 * 1 - 1 * 2 + 5 = 5 and y = 1 * 1 + 3 * 2 + 6 = 13.
  CHECK(MakeTransformedVec2f(general, 1, 2) == Vector2f{5, 13});
}

TEST_CASE("integer powers wrap in 32 bits") {
  struct Case {
    int base, exponent, power;
  };
  // 10^10 less 2 * 2^32 is 1410065408, and 2^31 wraps to the smallest int.
  const Case cases[] = {
      {10, 0, 1},           {10, 2, 100}, {3, 4, 81}, {-2, 3, -8}, {2, 31, -2147483647 - 1},
      {10, 10, 1410065408}, {-1, -1, -1}, {0, 0, 1}};
  for (const Case& c : cases) {
    CAPTURE(c.base);
    CAPTURE(c.exponent);
    CHECK(MathUtil::IPow<int>(c.base, c.exponent) == c.power);
  }
}

}  // namespace
}  // namespace kvtcore::math
