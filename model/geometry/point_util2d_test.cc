#include "model/geometry/point_util2d.h"

#include <doctest/doctest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace kvtcore::model {
namespace {

TEST_CASE("segment intersection: crossings, touching ends, collinear and degenerate segments") {
  struct Case {
    Point2D a, b, c, d;
    bool intersects;
  };
  const Case cases[] = {
      {{0, 0}, {10, 10}, {0, 10}, {10, 0}, true},  // crossing
      {{0, 0}, {10, 0}, {10, 0}, {20, 5}, true},   // touching at one end
      {{0, 0}, {10, 0}, {5, 0}, {5, 5}, true},     // an end on the other segment
      {{0, 0}, {10, 0}, {5, 1}, {5, 5}, false},    // an end just off it
      {{0, 0}, {10, 0}, {5, 0}, {15, 0}, true},    // collinear, overlapping
      {{0, 0}, {10, 0}, {11, 0}, {15, 0}, false},  // collinear, apart
      {{0, 0}, {10, 0}, {0, 1}, {10, 1}, false},   // parallel, distinct
      {{3, 0}, {3, 0}, {0, 0}, {10, 0}, true},     // a point on the other segment
      {{0, 0}, {10, 0}, {12, 0}, {12, 0}, false},  // a point beyond it
      {{4, 4}, {4, 4}, {4, 4}, {4, 4}, true},      // the same point twice
      {{4, 4}, {4, 4}, {5, 5}, {5, 5}, false},     // two different points
      {{0, 0}, {10, 0}, {0, 0}, {-5, 0}, true},    // collinear, sharing a
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    CAPTURE(i);
    CHECK(PointUtil2D::SegmentsIntersect(c.a, c.b, c.c, c.d) == c.intersects);
    CHECK(PointUtil2D::SegmentsIntersect(c.c, c.d, c.a, c.b) == c.intersects);
    CHECK(PointUtil2D::SegmentsIntersect(c.b, c.a, c.d, c.c) == c.intersects);
  }
}

TEST_CASE("line and segment intersection") {
  struct Case {
    Point2D a, b, c, d;
    bool unbounded;
    bool hit;
    Point2D point;
    double ratio;
  };
  const Case cases[] = {
      {{0, 0}, {10, 0}, {5, -5}, {5, 5}, false, true, {5, 0}, 0.5},
      // The line through a and b is infinite: a crossing beyond b counts.
      {{0, 0}, {1, 0}, {5, -5}, {5, 15}, false, true, {5, 0}, 0.25},
      {{0, 0}, {10, 0}, {5, 5}, {5, 10}, false, false, {}, 0},  // beyond d
      {{0, 0}, {10, 0}, {5, 5}, {5, 10}, true, true, {5, 0}, -1},
      {{0, 0}, {10, 0}, {5, -10}, {5, -5}, true, true, {5, 0}, 2},
      {{0, 0}, {10, 0}, {2, 0}, {7, 0}, false, true, {2, 0}, 0},          // lying on the line: c
      {{0, 0}, {10, 0}, {2, 3}, {7, 3}, false, false, {}, 0},             // parallel
      {{0, 0}, {9, 3}, {0, 10}, {9, 0}, false, true, {6, 2}, 10.0 / 13},  // (6.9, 2.3) truncated
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    CAPTURE(i);
    Point2D point(-1, -1);
    double ratio = -99;
    REQUIRE(PointUtil2D::LineAndSegmentIntersect(c.a, c.b, c.c, c.d, &point, &ratio, c.unbounded) ==
            c.hit);
    if (c.hit) {
      CHECK(point == c.point);
      CHECK(ratio == doctest::Approx(c.ratio));
      CHECK(
          PointUtil2D::LineAndSegmentIntersect(c.a, c.b, c.c, c.d, nullptr, nullptr, c.unbounded));
    } else {
      CHECK(point == Point2D(-1, -1));
      CHECK(ratio == -99);
    }
  }
  CHECK(PointUtil2D::SegmentsIntersectionRatio({0, 0}, {10, 0}, {5, 5}, {5, 10}) == -1);
  CHECK(std::isinf(PointUtil2D::SegmentsIntersectionRatio({0, 0}, {10, 0}, {2, 3}, {7, 3})));
  CHECK(std::isnan(PointUtil2D::SegmentsIntersectionRatio({0, 0}, {10, 0}, {2, 0}, {7, 0})));
}

TEST_CASE("bearings of vectors and signed bearing differences") {
  CHECK(PointUtil2D::GetBearing(0, 1) == 0);
  CHECK(PointUtil2D::GetBearing(1, 0) == 90);
  CHECK(PointUtil2D::GetBearing(0, -1) == 180);
  CHECK(PointUtil2D::GetBearing(-1, 0) == 270);
  CHECK(PointUtil2D::GetBearing(1, 1) == doctest::Approx(45));

  struct Case {
    double from, to, difference;
  };
  const Case cases[] = {
      {350, 10, 20}, {10, 350, -20},      {0, 180, 180}, {0, -180, -180},
      {720, 10, 10}, {0, 36e10 + 30, 30},  // reduced at once instead of in a billion steps
  };
  for (const Case& c : cases) {
    CAPTURE(c.to);
    CHECK(PointUtil2D::SignedBearingDifference(c.from, c.to) == c.difference);
  }
  // Infinite and NaN bearings end at once.
  CHECK(
      std::isnan(PointUtil2D::SignedBearingDifference(0, std::numeric_limits<double>::infinity())));
  CHECK(std::isnan(PointUtil2D::SignedBearingDifference(std::nan(""), 0)));
}

TEST_CASE("distances along points go the short way across the antimeridian") {
  const std::vector<Point2D> run = {{536870000, 0}, {-536870000, 0}, {-536870000, 1000}};
  std::vector<double> units, meters;
  PointUtil2D::ComputeDistancesAlongPoints(run.data(), run.data() + run.size(), &units, &meters);
  REQUIRE(units.size() == 3);
  CHECK(units[0] == 0);
  CHECK(units[1] == 1824);
  CHECK(units[2] == 2824);
  REQUIRE(meters.size() == 3);
  const double per_meter = 26.823269606248914;  // at the equator
  CHECK(meters[1] == doctest::Approx(1824 / per_meter));
  CHECK(meters[2] > meters[1]);

  // Metres alone take the per-step metres; entries past the run stay as they were.
  std::vector<float> meters_only = {7, 7, 7, 7};
  PointUtil2D::ComputeDistancesAlongPoints<float>(run.data(), run.data() + 2, nullptr,
                                                  &meters_only);
  REQUIRE(meters_only.size() == 2);
  CHECK(meters_only[0] == 7);  // entry 0 is never written
  CHECK(meters_only[1] == doctest::Approx(1824 / per_meter));
}

}  // namespace
}  // namespace kvtcore::model
