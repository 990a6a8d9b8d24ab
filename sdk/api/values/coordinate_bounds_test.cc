/*
 * Checks coordinate bounds across the antimeridian, near the poles and when invalid, chiefly by
 * comparing corners. A west edge greater than the east edge means that the box crosses the
 * antimeridian, so much here turns on whether a box grows eastwards or westwards. The including
 * calls leave their receiver alone and answer a new object or one of the operands, whereas
 * updateIncludingCoordinate changes its bounds in place; the randomised path test uses it as the
 * reference for initWithPath.
 */
#include "sdk/api/values/KVTCoordinateBounds.h"
#include "sdk/api/values/KVTVisibleRegion.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace kvt_coordinate_bounds_test {

using Coordinate = platform::corelocation::LocationCoordinate2D;

// Takes the edges in the order south, west, north, east and keeps them as given: -170 to 170 stays
// 340 degrees wide, where initWithCoordinate would pick the shorter way round.
std::shared_ptr<KVTCoordinateBounds> Bounds(double south, double west, double north, double east) {
  return KVTCoordinateBounds::initWithSouthWest({south, west}, {north, east});
}

void CheckCorners(const KVTCoordinateBounds& b, double south, double west, double north,
                  double east) {
  CHECK(b.southWest().latitude == doctest::Approx(south).epsilon(1e-12));
  CHECK(b.southWest().longitude == doctest::Approx(west).epsilon(1e-12));
  CHECK(b.northEast().latitude == doctest::Approx(north).epsilon(1e-12));
  CHECK(b.northEast().longitude == doctest::Approx(east).epsilon(1e-12));
}

// Anything with count() and coordinateAtIndex(), as a path offers.
struct CoordinateList {
  std::vector<Coordinate> coordinates;
  size_t count() const { return coordinates.size(); }
  Coordinate coordinateAtIndex(size_t i) const { return coordinates[i]; }
};

TEST_CASE("bounds made with init are invalid and answer as empty") {
  auto empty = KVTCoordinateBounds::init();
  CHECK_FALSE(empty->isValid());
  CHECK(empty->center().latitude == -180);
  CHECK(empty->center().longitude == -180);
  CHECK_FALSE(empty->containsCoordinate({0, 0}));
  // Invalid bounds overlap nothing, not even themselves, yet they equal other invalid bounds.
  CHECK_FALSE(empty->intersectsBounds(empty.get()));
  CHECK(empty->isEqual(KVTCoordinateBounds::init().get()));
  auto valid = Bounds(0, 0, 1, 1);
  CHECK(valid->intersectsBounds(valid.get()));
  CHECK_FALSE(valid->isEqual(empty.get()));
}

TEST_CASE("two coordinates are joined the shorter way round") {
  struct Case {
    Coordinate a, b;
    double south, west, north, east;
  };
  // From 170 to -170 is 20 degrees eastwards and 340 westwards, so west is 170 and east -170.
  // Latitudes are sorted on their own: in the second row south comes from b and west from a.
  const Case cases[] = {
      {{0, 170}, {0, -170}, 0, 170, 0, -170},  // 20 degrees across the antimeridian
      {{10, 20}, {-5, 30}, -5, 20, 10, 30},
      {{0, -90}, {0, 90}, 0, -90, 0, 90},  // exactly half a turn: not crossing
  };
  for (const Case& c : cases) {
    CAPTURE(c.a.longitude);
    CAPTURE(c.b.longitude);
    CheckCorners(*KVTCoordinateBounds::initWithCoordinate(c.a, c.b), c.south, c.west, c.north,
                 c.east);
  }
  // One coordinate off the globe makes the result invalid; it is not skipped in favour of the
  // other.
  CHECK_FALSE(KVTCoordinateBounds::initWithCoordinate({91, 0}, {0, 0})->isValid());
}

TEST_CASE("bounds across the antimeridian contain and centre across it") {
  auto b = Bounds(-10, 170, 10, -170);
  struct Case {
    Coordinate c;
    bool contained;
  };
  // With west 170 and east -170, a longitude is inside when it is at least 170 or at most -170,
  // edges included. {11, 175} fails on its latitude alone.
  const Case cases[] = {
      {{0, 175}, true},   {{0, -175}, true}, {{0, 0}, false},
      {{11, 175}, false}, {{0, 170}, true},  {{0, -170}, true},
  };
  for (const Case& c : cases) {
    CAPTURE(c.c.latitude);
    CAPTURE(c.c.longitude);
    CHECK(b->containsCoordinate(c.c) == c.contained);
  }
  // python3 -c "x=(-170+170+360)/2; print(((x+180)%360+360)%360-180)"  -> -180.0
  CHECK(b->center().longitude == -180);
  CHECK(b->center().latitude == 0);
  CHECK(Bounds(0, 10, 20, 30)->center().longitude == 20);
  CHECK(Bounds(0, 10, 20, 30)->center().latitude == 10);
}

TEST_CASE("merging bounds bridges the smaller gap or covers the world") {
  struct Case {
    double w1, e1, w2, e2;
    double west, east;
  };
  // In the fifth row the ranges overlap, so 160 to 175 only moves the west edge from 170 to 160.
  // In the sixth the two ranges close the circle and no gap is left; east then stops an epsilon
  // short of 180, because -180 and 180 are the same meridian and would not describe a full turn.
  const Case cases[] = {
      {-20, -10, 10, 20, -20, 20},      // disjoint: gaps 20 east, 320 west
      {-10, 10, 100, 110, -10, 110},    // eastward gap 90 beats westward 240
      {-10, 10, -110, -100, -110, 10},  // westward gap 90 beats eastward 240
      {0, 10, 5, 20, 0, 20},            // overlapping
      {170, -170, 160, 175, 160, -170},
      {-170, 170, 160, -160, -180, 180 - kKVTCoordinateBoundsEpsilon},
      {0, 10, 0, 10, 0, 10},  // identical ranges stay as they are
  };
  for (const Case& c : cases) {
    CAPTURE(c.w1);
    CAPTURE(c.w2);
    auto receiver = Bounds(0, c.w1, 1, c.e1);
    auto merged = receiver->includingBounds(Bounds(-1, c.w2, 2, c.e2));
    CheckCorners(*merged, -1, c.west, 2, c.east);
    // The receiver must still have its old corners after the merge.
    CheckCorners(*receiver, 0, c.w1, 1, c.e1);
  }
}

TEST_CASE("including something invalid answers the valid side itself") {
  auto valid = Bounds(0, 0, 1, 1);
  auto invalid = KVTCoordinateBounds::init();
  // These compare pointers: when one side adds nothing, the other is returned without a copy. A
  // null argument counts as invalid.
  CHECK(valid->includingCoordinate({-180, -180}) == valid);
  CHECK(valid->includingBounds(invalid) == valid);
  CHECK(invalid->includingBounds(valid) == valid);
  CHECK(valid->includingBounds(nullptr) == valid);
  // Longitude -5 is 5 degrees west of the box and 354 degrees east of it, so the west edge moves.
  auto grown = valid->includingCoordinate({5, -5});
  CheckCorners(*grown, 0, -5, 5, 1);
  CheckCorners(*valid, 0, 0, 1, 1);
}

TEST_CASE("clamping latitudes for camera fitting copies only when needed") {
  auto wide = Bounds(-89, 10, 89, 20);
  // Only the latitudes are cut, to 85 degrees either way; the longitudes pass unchanged.
  CheckCorners(*wide->clampLatitudeCopy(), -85, 10, 85, 20);
  auto inside = Bounds(-10, 10, 10, 20);
  CHECK(inside->clampLatitudeCopy() == inside);
  auto invalid = KVTCoordinateBounds::init();
  CHECK(invalid->clampLatitudeCopy() == invalid);
}

TEST_CASE("the world rectangle moves a crossing east edge one world east") {
  // The world is 2^30 units round with longitude 0 at x = 0, so its eastern edge is at kWorld / 2.
  // The east edge at -170 is placed at -170 + 360 = 190 degrees, past that edge; left in place, it
  // would have put the maximum x below the minimum.
  constexpr int32_t kWorld = int32_t{1} << 30;
  auto crossing = Bounds(-10, 170, 10, -170)->rectangle();
  CHECK(crossing.unwrapped().max_point().x() > crossing.unwrapped().min_point().x());
  CHECK(crossing.unwrapped().max_point().x() > kWorld / 2);
  CHECK(crossing.is_wrapped());
  CHECK(crossing.ContainsPoint(kvtcore::model::Point2D(KVTPoint2DMakeWithLatLong(0, 179))));
  CHECK_FALSE(crossing.ContainsPoint(kvtcore::model::Point2D(KVTPoint2DMakeWithLatLong(0, 0))));
  auto empty = KVTCoordinateBounds::init()->rectangle();
  // Invalid bounds give an inverted rectangle, its minimum above its maximum, so that no point can
  // lie inside.
  CHECK(empty.unwrapped().min_point().x() == kWorld - 1);
  CHECK(empty.unwrapped().max_point().x() == -kWorld);
  CHECK_FALSE(empty.ContainsPoint(kvtcore::model::Point2D(0, 0)));
}

TEST_CASE("a path's bounds follow each step the shorter way") {
  auto path = std::make_shared<CoordinateList>();
  // 170 to -170 is a step of 20 degrees east and -170 to -160 one of 10 more, which makes a box 30
  // degrees wide across the antimeridian.
  path->coordinates = {{0, 170}, {5, -170}, {-3, -160}};
  CheckCorners(*KVTCoordinateBounds::initWithPath(path), -3, 170, 5, -160);
  CHECK_FALSE(KVTCoordinateBounds::initWithPath(std::make_shared<CoordinateList>())->isValid());
  CHECK_FALSE(KVTCoordinateBounds::initWithPath(std::shared_ptr<CoordinateList>())->isValid());
  // Gaps of 169 east and 160 west: the bounds grow westwards over the antimeridian.
  CheckCorners(*Bounds(0, 0, 1, 1)->includingPath(path), -3, 170, 5, 1);
}

TEST_CASE("a path's bounds are those its steps give one by one") {
  // Paths that mostly wander inside what they already cover, now and then leap out (across the
  // antimeridian, to a pole, anywhere), step onto an invalid coordinate, or start on one; each
  // input is many short paths from one seed, so that every early shape of the bounds is met.
  struct Input {
    const char* what;
    Coordinate start;
    double step;     // degrees a small step goes at most
    int leap_every;  // one step in this many leaps anywhere
    int invalid_every;
  };
  const Input inputs[] = {
      {"small steps", {10, 20}, 0.01, 0, 0},
      {"small steps over the antimeridian", {-30, 179.9}, 0.2, 0, 0},
      {"small steps and leaps", {10, 175}, 0.5, 6, 0},
      {"leaps and invalid coordinates", {10, 175}, 2, 4, 5},
      {"starting invalid", {-200, 0}, 1, 5, 7},
  };
  for (const Input& input : inputs) {
    CAPTURE(std::string(input.what));
    // The fixed seed, set again for each input, makes every run walk the same paths, so a failing
    // round can be repeated.
    uint32_t state = 20260103;
    // A linear congruential generator modulo 2^32. The low 8 bits, its least random ones, are
    // dropped, and the other 24 divided by 2^24 give a number from 0 up to but not including 1.
    const auto unit = [&] {
      state = state * 1664525u + 1013904223u;
      return static_cast<double>(state >> 8) / (1u << 24);
    };
    for (int round = 0; round < 300; ++round) {
      CAPTURE(round);
      auto path = std::make_shared<CoordinateList>();
      Coordinate at = input.start;
      // Steps are taken from `valid`, not from `at`, so a path that starts off the globe still
      // needs a proper place to go on from.
      Coordinate valid = KVTLocationCoordinate2DIsValid(at) ? at : Coordinate{10, 175};
      for (int i = 0; i < 24; ++i) {
        path->coordinates.push_back(at);
        // True about once in invalid_every draws: for 5, when unit() is below 0.2. Zero turns it
        // off, and then no number is drawn.
        if (input.invalid_every > 0 && unit() * input.invalid_every < 1) {
          // Latitude 95 is invalid. `valid` is left alone, so the next step starts from the last
          // good place.
          at = {95, valid.longitude};
          continue;
        }
        if (input.leap_every > 0 && unit() * input.leap_every < 1) {
          valid = {unit() * 180 - 90, unit() * 360 - 180};
        } else {
          const double latitude = valid.latitude + (unit() - 0.5) * input.step;
          double longitude = valid.longitude + (unit() - 0.5) * input.step;
          // Brings a step over the antimeridian back into range: 180.05 becomes -179.95.
          if (longitude >= 180) longitude -= 360;
          if (longitude < -180) longitude += 360;
          valid = {std::clamp(latitude, -90.0, 90.0), longitude};
        }
        at = valid;
      }
      auto expected = KVTCoordinateBounds::init();
      // The first coordinate is paired with itself, having no predecessor. Each later one is
      // passed with the one before it, which gives the direction of the step.
      expected->updateIncludingCoordinate(path->coordinates[0], path->coordinates[0]);
      for (size_t i = 1; i < path->coordinates.size(); ++i) {
        expected->updateIncludingCoordinate(path->coordinates[i - 1], path->coordinates[i]);
      }
      const auto bounds = KVTCoordinateBounds::initWithPath(path);
      // Compared exactly, since both ways must give the same corners to the last bit. REQUIRE
      // stops at the first mismatch instead of repeating it over hundreds of rounds.
      REQUIRE(bounds->southWest().latitude == expected->southWest().latitude);
      REQUIRE(bounds->southWest().longitude == expected->southWest().longitude);
      REQUIRE(bounds->northEast().latitude == expected->northEast().latitude);
      REQUIRE(bounds->northEast().longitude == expected->northEast().longitude);
    }
  }
}

TEST_CASE("the bounds of a visible region across the antimeridian stay compact") {
  // Taking the plain minimum and maximum of these longitudes would give -170 to 170, 340 degrees
  // wide instead of 20.
  KVTVisibleRegion region{{-10, 170}, {-10, -170}, {10, 170}, {10, -170}};
  CheckCorners(*KVTCoordinateBounds::initWithRegion(region), -10, 170, 10, -170);
  KVTVisibleRegion plain{{-10, 20}, {-10, 30}, {10, 20}, {10, 30}};
  CheckCorners(*KVTCoordinateBounds::initWithRegion(plain), -10, 20, 10, 30);
  // A camera tilted to the horizon: the far corners see sky.
  KVTVisibleRegion sky{{-10, 20}, {-10, 30}, {-180, -180}, {-180, -180}};
  // The sky corners make the whole result invalid; the bounds are not cut down to the two near
  // corners.
  CHECK_FALSE(KVTCoordinateBounds::initWithRegion(sky)->isValid());
}

TEST_CASE("equal bounds hash alike") {
  auto a = Bounds(1, 2, 3, 4);
  auto b = Bounds(1, 2, 3, 4);
  CHECK(a->isEqual(b.get()));
  CHECK(a->hash() == b->hash());
  CHECK_FALSE(a->isEqual(Bounds(1, 2, 3, 5).get()));
  CHECK_FALSE(a->isEqual(nullptr));
}

}  // namespace kvt_coordinate_bounds_test
