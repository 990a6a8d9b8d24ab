/*
 * Checks paths of coordinates: their text encoding, copying and editing, lengths, and the circles,
 * rectangles and bounds made from them. Most inputs are short literal lists turned into mutable
 * paths by PathOf, with expected numbers worked out independently. Factories given unusable input
 * return null, so results are tested for null before they are read. Reading a coordinate that does
 * not exist gives (-180, -180) instead, a pair that the circle factory refuses as a centre.
 */
#include "platform/foundation/kvt_exception.h"
#include "sdk/api/values/KVTCoordinateBounds.h"
#include "sdk/api/values/KVTPath.h"

#include <doctest/doctest.h>

#include <cmath>
#include <string>
#include <vector>

namespace path_test {

using Coordinate = platform::corelocation::LocationCoordinate2D;

std::shared_ptr<KVTMutablePath> PathOf(std::vector<Coordinate> coords) {
  return KVTMutablePath::pathWithVector(std::move(coords));
}

TEST_CASE("encoded paths round-trip and refuse text cut inside a value") {
  const auto path = PathOf({{0, 0}, {0.1, -0.1}});
  // 0.1 degrees is 10000 steps of 1e-5, zig-zagged to 20000. Its five-bit groups, lowest first,
  // are 0, 17 and 19. Adding 63, and 32 more while groups follow, gives 95, 112 and 82, which is
  // "_pR". -10000 zig-zags to 19999 and gives "~oR" the same way.
  CHECK(path->encodedPath() == "??_pR~oR");

  const auto decoded = KVTPath::pathFromEncodedPath("??_pR~oR");
  REQUIRE(decoded != nullptr);
  REQUIRE(decoded->count() == 2);
  CHECK(decoded->coordinateAtIndex(1).latitude == doctest::Approx(0.1));
  CHECK(decoded->coordinateAtIndex(1).longitude == doctest::Approx(-0.1));

  struct Case {
    const char* text;
    bool decodes;
    size_t count;
  };
  const Case cases[] = {
      {"", true, 0},
      {"??", true, 1},
      {"?", false, 0},               // a latitude without its longitude
      {"??_pR~o", false, 0},         // cut inside the last value's continuation groups
      {"~~~~~~~~~~~~~~", false, 0},  // continuation characters only
      {"\x01\x02", true, 1},         // codes below the alphabet still end a value
  };
  for (const Case& c : cases) {
    CAPTURE(std::string(c.text));
    const auto p = KVTPath::pathFromEncodedPath(c.text);
    // Null means the text is malformed. Empty text is valid and gives a path with no points, so
    // callers must not treat the two alike.
    CHECK((p != nullptr) == c.decodes);
    if (p) CHECK(p->count() == c.count);
  }
}

TEST_CASE("encoding rounds to 1e-5 degrees with halves away from zero") {
  // This is -0.4 of a step, which rounds to 0 and leaves no trace of the sign.
  CHECK(PathOf({{-0.000004, 0}})->encodedPath() == "??");
  // 1.5 hundred-thousandths round to 2, zig-zagged to 4: the character 63 + 4.
  CHECK(PathOf({{0.000015, 0}})->encodedPath() == "C?");
  // -1 zig-zags to 1, and 63 + 1 is the code of "@".
  CHECK(KVTPath::polylineEncodedSigned(-1) == "@");
  // 32 does not fit in five bits: the low group 0 is written with the continuation bit as 95, "_",
  // then the group 1 as 64, "@".
  CHECK(KVTPath::polylineEncodedUnsigned(32) == "_@");
}

TEST_CASE("the decoded class follows the class asked") {
  const auto mutable_path = KVTMutablePath::pathFromEncodedPath("??");
  REQUIRE(mutable_path != nullptr);
  mutable_path->addLatitude(1, 1);
  CHECK(mutable_path->count() == 2);
  CHECK(KVTPath::pathFromEncodedPath("??")->className() == "KVTPath");
  CHECK(mutable_path->pathOffsetByLatitude(1, 2)->className() == "KVTMutablePath");
}

TEST_CASE("copies: immutable paths are their own copy, mutable ones copy out") {
  const auto immutable = KVTPath::pathWithVector({{1, 2}});
  // Compares pointers: copying an immutable path returns the same object, which is sound only
  // because its coordinates cannot change.
  CHECK(immutable->copy() == immutable);
  const auto mutable_copy = immutable->mutableCopy();
  mutable_copy->addLatitude(3, 4);
  CHECK(immutable->count() == 1);
  // A mutable path has to hand out a separate object, or clearing it below would empty the copy
  // too.
  const auto frozen = mutable_copy->copy();
  CHECK(frozen->className() == "KVTPath");
  mutable_copy->removeAllCoordinates();
  CHECK(frozen->count() == 2);
}

TEST_CASE("edits past the end") {
  const auto path = KVTMutablePath::path();
  // Reading outside the path does not throw; it yields the invalid coordinate.
  CHECK(path->coordinateAtIndex(0).latitude == -180);
  CHECK(path->coordinateAtIndex(0).longitude == -180);

  // Writing at index 3 of an empty path grows it to four points and fills indices 0 to 2 with (0,
  // 0).
  path->replaceCoordinateAtIndex(3, {5, 6});
  REQUIRE(path->count() == 4);
  for (size_t i = 0; i < 3; ++i) {
    CHECK(path->coordinateAtIndex(i).latitude == 0);
    CHECK(path->coordinateAtIndex(i).longitude == 0);
  }
  CHECK(path->coordinateAtIndex(3).latitude == 5);

  path->insertCoordinate({7, 7}, 9);  // past the end: placed at the index
  // Four points were there, so placing one at index 9 also creates indices 4 to 8.
  CHECK(path->count() == 10);
  path->insertCoordinate({8, 8}, 0);
  CHECK(path->coordinateAtIndex(0).latitude == 8);
  // Removing past the end changes nothing, and neither does removing the last point of an empty
  // path below.
  path->removeCoordinateAtIndex(100);
  CHECK(path->count() == 11);
  path->removeLastCoordinate();
  CHECK(path->count() == 10);
  path->removeAllCoordinates();
  path->removeLastCoordinate();
  CHECK(path->count() == 0);

  // A wild index is a misuse, not a request for gigabytes of (0, 0).
  CHECK_THROWS_AS(path->replaceCoordinateAtIndex(size_t{1} << 40, {1, 1}), KVTException);
  // The index is refused before the path grows, so a caller that catches the exception still has
  // the old contents.
  CHECK(path->count() == 0);
}

TEST_CASE("lengths of the three kinds") {
  // Expected values: python3, e.g. 2*asin(sqrt(hav)) * 6371009 for the great circle.
  struct Case {
    const char* what;
    std::vector<Coordinate> coords;
    KVTLengthKind kind;
    double length;
  };
  // Projected lengths count the whole world as 2 wide, so a degree of longitude is 1/180. From 179
  // to -179 is 2 degrees, 2/180 = 0.0111, not 358. A kind the code does not know has length 0.
  const Case cases[] = {
      {"empty", {}, kKVTLengthGeodesic, 0},
      {"one coordinate", {{1, 1}}, kKVTLengthRhumb, 0},
      {"one degree of equator", {{0, 0}, {0, 1}}, kKVTLengthGeodesic, 111195.08372419141},
      {"two legs", {{0, 0}, {0, 1}, {1, 1}}, kKVTLengthGeodesic, 222390.16744838282},
      {"rhumb diagonal", {{0, 0}, {1, 1}}, kKVTLengthRhumb, 157249.60357258568},
      {"rhumb across the antimeridian", {{0, 179}, {0, -179}}, kKVTLengthRhumb, 222390.16744838282},
      {"projected diagonal", {{0, 0}, {1, 1}}, kKVTLengthProjected, 0.007856941472611956},
      {"projected across the antimeridian",
       {{0, 179}, {0, -179}},
       kKVTLengthProjected,
       0.011111111111111072},
      {"unknown kind", {{0, 0}, {1, 1}}, 3, 0},
  };
  for (const Case& c : cases) {
    CAPTURE(std::string(c.what));
    // Approx adds 1 to the magnitude before applying epsilon, so this allows about 0.1 mm on the
    // 111 km row and still leaves room around an expected 0.
    CHECK(PathOf(c.coords)->lengthOfKind(c.kind) == doctest::Approx(c.length).epsilon(1e-9));
  }
}

TEST_CASE("length caches refill after an edit") {
  const auto path = PathOf({{0, 0}, {0, 1}});
  // This first call fills the cache. Without it the check after the edit would pass even if the
  // edit left old lengths behind.
  CHECK(path->lengthOfKind(kKVTLengthGeodesic) == doctest::Approx(111195.08372419141));
  path->addLatitude(1, 1);
  CHECK(path->lengthOfKind(kKVTLengthGeodesic) == doctest::Approx(222390.16744838282));
  // There is one cumulative entry per coordinate, not per segment: three for two legs.
  CHECK(path->cumulativeLengthsOfKind(kKVTLengthGeodesic).size() == 3);
}

TEST_CASE("segment counts for lengths along the path") {
  const auto path = PathOf({{0, 0}, {0, 1}, {0, 2}});
  const double leg = path->lengthOfKind(kKVTLengthGeodesic) / 2;
  CHECK(path->segmentsForLength(0, kKVTLengthGeodesic) == 0);
  CHECK(path->segmentsForLength(-1, kKVTLengthGeodesic) == 0);
  // NaN fails every ordered comparison, so it needs an answer of its own; it counts as no length.
  CHECK(path->segmentsForLength(NAN, kKVTLengthGeodesic) == 0);
  CHECK(path->segmentsForLength(leg * 1.5, kKVTLengthGeodesic) == doctest::Approx(1.5));
  // A length beyond the path's end is capped at the number of segments.
  CHECK(path->segmentsForLength(leg * 10, kKVTLengthGeodesic) == 2);
  CHECK(path->segmentsForLength(leg, 7) == 0);

  // Projected along a meridian: half the straight map length sits below half the latitude
  // span, so the fraction follows the Mercator ordinate (python3: (merc(5°) - 0) / merc(10°)).
  const auto meridian = PathOf({{0, 0}, {10, 0}});
  const double half = meridian->lengthOfKind(kKVTLengthProjected) / 2;
  CHECK(meridian->segmentsForLength(half, kKVTLengthProjected) ==
        doctest::Approx(0.4980876313109555));
}

TEST_CASE("circle rings") {
  struct Case {
    double radius;
    size_t points;
  };
  // Counts include the closing point, which repeats the first: 48, 96 and 192 steps plus one.
  // Larger circles get more steps.
  const Case cases[] = {{0, 49}, {1000, 49}, {3000000, 97}, {5000000, 193}};
  for (const Case& c : cases) {
    CAPTURE(c.radius);
    const auto ring = KVTPath::circlePathWithCenter({0, 0}, c.radius);
    REQUIRE(ring != nullptr);
    CHECK(ring->count() == c.points);
    CHECK(ring->coordinateAtIndex(0).latitude ==
          doctest::Approx(ring->coordinateAtIndex(c.points - 1).latitude));
    CHECK(ring->coordinateAtIndex(0).longitude ==
          doctest::Approx(ring->coordinateAtIndex(c.points - 1).longitude));
  }
  // Radius 0 draws 3 cm: the first point is due north by 0.03 / R radians.
  const auto tiny = KVTPath::circlePathWithCenter({0, 0}, 0);
  CHECK(tiny->coordinateAtIndex(0).latitude == doctest::Approx(0.03 / 6371009 * 57.29577951308232));
  // A quarter of the way round is due east.
  const auto ring = KVTPath::circlePathWithCenter({10, 20}, 1000);
  // A 1000 m ring has 48 steps, so index 12 is 90 degrees from the start.
  CHECK(ring->coordinateAtIndex(12).latitude == doctest::Approx(10).epsilon(1e-5));
  CHECK(ring->coordinateAtIndex(12).longitude > 20);
  // Near the antimeridian the ring's longitudes stay in [-180, 180].
  const auto wrapped = KVTPath::circlePathWithCenter({0, 179.9999}, 1000);
  for (const Coordinate& c : wrapped->coords()) CHECK(std::fabs(c.longitude) <= 180);

  // Negative, NaN and infinite radii are refused, as are centres that are not valid coordinates.
  // Zero is accepted.
  CHECK(KVTPath::circlePathWithCenter({0, 0}, -1) == nullptr);
  CHECK(KVTPath::circlePathWithCenter({0, 0}, NAN) == nullptr);
  CHECK(KVTPath::circlePathWithCenter({0, 0}, INFINITY) == nullptr);
  CHECK(KVTPath::circlePathWithCenter({-180, -180}, 10) == nullptr);
  CHECK(KVTPath::circlePathWithCenter({NAN, 0}, 10) == nullptr);
}

TEST_CASE("a circle centred on a pole rings the pole as one just off it does") {
  for (double pole : {90.0, -90.0}) {
    CAPTURE(pole);
    // The centre moves about 11 m off the pole, where directions are still well defined, which
    // gives a reference for the order and longitudes of the points.
    const double off = pole > 0 ? pole - 1e-4 : pole + 1e-4;
    const auto at = KVTPath::circlePathWithCenter({pole, 30}, 500000);
    const auto near = KVTPath::circlePathWithCenter({off, 30}, 500000);
    REQUIRE(at != nullptr);
    REQUIRE(near != nullptr);
    REQUIRE(at->count() == near->count());
    // python3: 500000 / 6371009 * 180 / math.pi degrees from the pole.
    const double latitude = pole > 0 ? 85.50339 : -85.50339;
    for (size_t i = 0; i < at->count(); ++i) {
      CAPTURE(i);
      const Coordinate a = at->coordinateAtIndex(i), b = near->coordinateAtIndex(i);
      CHECK(a.latitude == doctest::Approx(latitude).epsilon(1e-6));
      CHECK(std::fabs(a.longitude) <= 180);
      // Folds the difference into [-180, 180], so 179.999 against -179.999 counts as -0.002 rather
      // than 359.998.
      const double turn = std::remainder(a.longitude - b.longitude, 360.0);
      // Moving the centre by 1e-4 degrees turns points 4.5 degrees away by at most about 0.0013
      // degrees, well inside this limit.
      CHECK(std::fabs(turn) < 0.01);
    }
  }
}

TEST_CASE("a path of a million points encodes and decodes") {
  std::vector<Coordinate> coords(1000000);
  for (size_t i = 0; i < coords.size(); ++i) {
    // The remainders keep the values in range and make both coordinates jump back now and then, so
    // the encoder meets large differences as well as small ones.
    coords[i] = {std::fmod(i * 0.001, 80.0), std::fmod(i * 0.0017, 360.0) - 180};
  }
  const auto path = PathOf(coords);
  const auto back = KVTPath::pathFromEncodedPath(path->encodedPath());
  REQUIRE(back != nullptr);
  REQUIRE(back->count() == coords.size());
  // Encoding stores differences between neighbours, so the last point would show any rounding
  // error that built up along the way.
  CHECK(back->coordinateAtIndex(999999).latitude ==
        doctest::Approx(coords[999999].latitude).epsilon(1e-5));
  CHECK(path->lengthOfKind(kKVTLengthRhumb) > 0);
}

}  // namespace path_test

namespace path_test {

TEST_CASE("rectangles and bounds of paths") {
  // West is 170 and east is -170, so the box is 20 degrees wide and crosses the antimeridian.
  const auto bounds = KVTCoordinateBounds::initWithSouthWest({-1, 170}, {2, -170});
  const auto ring = KVTPath::rectanglePathWithBounds(bounds.get());
  REQUIRE(ring != nullptr);
  REQUIRE(ring->count() == 5);
  // The ring starts at the south-east corner, runs north-east, north-west, south-west, and closes
  // on its start.
  const Coordinate expected[] = {{-1, -170}, {2, -170}, {2, 170}, {-1, 170}, {-1, -170}};
  for (size_t i = 0; i < 5; ++i) {
    CHECK(ring->coordinateAtIndex(i).latitude == expected[i].latitude);
    CHECK(ring->coordinateAtIndex(i).longitude == expected[i].longitude);
  }
  // New bounds hold no area and are invalid, so they give no ring, just like a null pointer.
  CHECK(KVTPath::rectanglePathWithBounds(KVTCoordinateBounds::init().get()) == nullptr);
  CHECK(KVTPath::rectanglePathWithBounds(nullptr) == nullptr);

  // The path's bounds go the short way across the antimeridian.
  const auto across = PathOf({{0, 179}, {1, -179}})->bounds();
  CHECK(across->southWest().longitude == 179);
  CHECK(across->northEast().longitude == -179);
  // An empty path still returns a bounds object, so callers have to ask isValid rather than test
  // for null.
  CHECK_FALSE(KVTPath::path()->bounds()->isValid());
}

}  // namespace path_test
