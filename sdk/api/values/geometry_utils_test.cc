/*
 * Checks the spherical geometry functions on small figures near the equator, the poles and the
 * antimeridian, where the right answer can be worked out by hand or with a separate formula.
 * Coordinates are written as latitude, then longitude, in degrees, and distances are in metres
 * unless a radius of 1 turns them into radians. Most groups also feed in degenerate input, such as
 * empty paths, a single coordinate or values that are not numbers. The last test splits a path
 * into styled spans, measured with the same distance function.
 */
#include "platform/uikit/color.h"
#include "sdk/api/values/KVTGeometryUtils.h"
#include "sdk/api/values/KVTPath.h"
#include "sdk/api/values/KVTStrokeStyle.h"

#include <doctest/doctest.h>

#include <cmath>
#include <string>
#include <vector>

namespace geometry_utils_test {

using Coordinate = platform::corelocation::LocationCoordinate2D;
// The sphere's radius in metres. One degree of a great circle is kR * kDegree, about 111195 m,
// which is the scale behind the distances and tolerances below.
constexpr double kR = 6371009;
constexpr double kDegree = 0.017453292519943295;

std::shared_ptr<KVTPath> PathOf(std::vector<Coordinate> coords) {
  return KVTPath::pathWithVector(std::move(coords));
}

TEST_CASE("distances, lengths and areas on the sphere") {
  // python3: 2*asin(sqrt(hav)) * 6371009 and the tangent-sum area times 6371009**2.
  CHECK(KVTGeometryDistance({0, 0}, {0, 1}) == doctest::Approx(111195.08372419141));
  // On a sphere of radius 1 the distance is the angle itself, so one degree of longitude at the
  // equator gives kDegree.
  CHECK(KVTGeometryDistanceRadius({0, 0}, {0, 1}, 1) == doctest::Approx(kDegree));
  CHECK(KVTGeometryLength(PathOf({{0, 0}, {0, 1}, {1, 1}}).get()) ==
        doctest::Approx(222390.16744838282));
  // A path needs two coordinates to have a length; one coordinate, or no path at all, gives 0.
  CHECK(KVTGeometryLength(PathOf({{3, 4}}).get()) == 0);
  CHECK(KVTGeometryLength(nullptr) == 0);

  // The ring runs east, north and then west, counterclockwise seen from above, which makes its
  // signed area positive. The last side back to the start is implied, not listed.
  const std::vector<Coordinate> square = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
  CHECK(KVTGeometrySignedArea(PathOf(square).get()) ==
        doctest::Approx(12364032685.733906).epsilon(1e-9));
  const std::vector<Coordinate> reversed(square.rbegin(), square.rend());
  CHECK(KVTGeometrySignedArea(PathOf(reversed).get()) ==
        doctest::Approx(-12364032685.733906).epsilon(1e-9));
  // The unsigned area drops the sign that the reversed order gives.
  CHECK(KVTGeometryArea(PathOf(reversed).get()) ==
        doctest::Approx(12364032685.733906).epsilon(1e-9));
  // Area grows with the square of the radius, so the expected value for radius 1 is the metric one
  // divided by kR twice.
  CHECK(KVTGeometryAreaRadius(PathOf(square).get(), 1) ==
        doctest::Approx(12364032685.733906 / (kR * kR)).epsilon(1e-9));
  CHECK(KVTGeometryArea(PathOf({{0, 0}, {1, 1}}).get()) == 0);
}

TEST_CASE("headings, offsets and interpolation") {
  struct Case {
    Coordinate from, to;
    double heading;
  };
  // Headings run clockwise from north over a full circle, so due west is 270 and not -90.
  const Case cases[] = {
      {{0, 0}, {0, -1}, 270}, {{0, 0}, {1, 0}, 0}, {{0, 0}, {0, 1}, 90}, {{0, 0}, {-1, 0}, 180}};
  for (const Case& c : cases) {
    CAPTURE(c.heading);
    CHECK(KVTGeometryHeading(c.from, c.to) == doctest::Approx(c.heading));
  }

  // Two degrees of arc east of 179 lands at -179, wrapped, not 181.
  const Coordinate east = KVTGeometryOffset({0, 179}, 2 * kDegree * kR, 90);
  CHECK(east.latitude == doctest::Approx(0));
  CHECK(east.longitude == doctest::Approx(-179));
  // With radius 1 the distance argument is an angle in radians, so kDegree moves the point exactly
  // one degree north.
  const Coordinate north = KVTGeometryOffsetRadius({0, 0}, kDegree, 0, 1);
  CHECK(north.latitude == doctest::Approx(1));

  const Coordinate mid = KVTGeometryInterpolate({0, 0}, {0, 10}, 0.5);
  CHECK(mid.latitude == doctest::Approx(0));
  CHECK(mid.longitude == doctest::Approx(5));
  // Along the great circle, the midpoint of two points at 60 N lies north of 60.
  CHECK(KVTGeometryInterpolate({60, 0}, {60, 90}, 0.5).latitude > 60);
}

TEST_CASE("points on a path within the tolerance") {
  const auto path = PathOf({{0, 0}, {0, 1}, {1, 1}});
  struct Case {
    const char* what;
    Coordinate point;
    bool geodesic;
    bool on;
  };
  // 0.0000001 degrees is about 1.1 cm and 0.00001 degrees about 1.1 m, so the default tolerance
  // must lie between them. The point beyond the leg lies on its great circle but about 111 km past
  // its end, which shows that distance is measured to the segment and not to the whole circle.
  const Case cases[] = {
      {"a vertex", {0, 1}, true, true},
      {"1 cm off the first leg", {0.0000001, 0.5}, true, true},
      {"1 m off the first leg", {0.00001, 0.5}, true, false},
      {"1 cm off the first leg, rhumb", {0.0000001, 0.5}, false, true},
      {"beyond the end of a leg", {0, 2}, true, false},
      {"on the second leg, rhumb", {0.5, 1}, false, true},
      {"not a number", {NAN, 0.5}, true, false},
  };
  for (const Case& c : cases) {
    CAPTURE(std::string(c.what));
    CHECK(KVTGeometryIsLocationOnPath(c.point, path.get(), c.geodesic) == c.on);
  }
  CHECK_FALSE(KVTGeometryIsLocationOnPath({0, 0}, KVTPath::path().get(), true));
  const auto single = PathOf({{0, 0}});
  // A path of one coordinate acts as a point with the same default tolerance.
  CHECK(KVTGeometryIsLocationOnPath({0.0000001, 0}, single.get(), true));
  CHECK_FALSE(KVTGeometryIsLocationOnPath({0.00001, 0}, single.get(), true));
  // The point about 1.1 m away that the table refuses is accepted once the tolerance is 2.
  CHECK(KVTGeometryIsLocationOnPathTolerance({0.00001, 0.5}, path.get(), true, 2));
}

TEST_CASE("points inside closed rings") {
  const auto square = PathOf({{0, 0}, {0, 10}, {10, 10}, {10, 0}});
  // This ring is 20 degrees wide and crosses the antimeridian. Comparing raw longitudes would read
  // it as 340 degrees wide and put longitude 0 inside.
  const auto across = PathOf({{0, 170}, {0, -170}, {10, -170}, {10, 170}});
  struct Case {
    const char* what;
    const KVTPath* ring;
    Coordinate point;
    bool inside;
  };
  const Case cases[] = {
      {"centre", square.get(), {5, 5}, true},
      {"east of it", square.get(), {5, 15}, false},
      {"a vertex", square.get(), {0, 0}, true},
      {"across the antimeridian, east side", across.get(), {5, 179}, true},
      {"across the antimeridian, west side", across.get(), {5, -179}, true},
      {"the other side of the world", across.get(), {5, 0}, false},
      {"south pole", square.get(), {-90, 5}, false},
  };
  for (const Case& c : cases) {
    CAPTURE(std::string(c.what));
    // The sample points are chosen so that great-circle and rhumb edges must agree, hence one
    // expected value for both.
    CHECK(KVTGeometryContainsLocation(c.point, c.ring, true) == c.inside);
    CHECK(KVTGeometryContainsLocation(c.point, c.ring, false) == c.inside);
  }
  CHECK_FALSE(KVTGeometryContainsLocation({0, 0}, KVTPath::path().get(), true));
}

TEST_CASE("great-circle densification") {
  std::vector<Coordinate> out;
  // Ten degrees at the equator in steps of 0.0349 rad: five points between the ends.
  KVTGeodesicInterpolate(out, {0, 0}, {0, 10}, 100);
  CHECK(out.size() == 5);
  for (const Coordinate& c : out) CHECK(c.latitude == doctest::Approx(0));

  // Emptied between cases so that points left by one case cannot be counted in the next.
  out.clear();
  KVTGeodesicInterpolate(out, {0, 0}, {0, 1}, 100);  // closer than the first step
  CHECK(out.empty());
  // From the pole to a point half a degree away there is nothing to add, whatever the longitudes
  // are.
  KVTGeodesicInterpolate(out, {90, 0}, {89.5, 10}, 100);
  CHECK(out.empty());
  // From pole to pole, points one degree away from each end are expected.
  KVTGeodesicInterpolate(out, {90, 0}, {-90, 10}, 100);
  REQUIRE(out.size() == 2);
  CHECK(out[0].latitude == doctest::Approx(89));
  CHECK(out[1].latitude == doctest::Approx(-89));

  out.clear();
  KVTGeodesicInterpolate(out, {0, 0}, {0, 180}, 100);  // antipodes: through the equator
  CHECK(!out.empty());
  // The default tolerance of Approx near 0 is about 0.00001; the tighter one keeps the points
  // closely on the equator.
  for (const Coordinate& c : out) CHECK(c.latitude == doctest::Approx(0).epsilon(1e-9));

  out.clear();
  KVTGeodesicInterpolate(out, {NAN, 0}, {0, 10}, 100);
  KVTGeodesicInterpolate(out, {0, 0}, {0, 10}, 0);
  // One check covers both calls above: neither an end that is not a number nor a final argument of
  // 0 may add a point.
  CHECK(out.empty());
}

TEST_CASE("style spans repeat the pattern along the path") {
  using platform::uikit::Color;
  const auto red = KVTStrokeStyle::solidColor(Color::colorWithRed(1, 0, 0, 1));
  const auto blue = KVTStrokeStyle::solidColor(Color::colorWithRed(0, 0, 1, 1));
  const auto path = PathOf({{0, 0}, {0, 1}, {0, 2}, {0, 3}});
  // The path has three equal legs, so lengths written as multiples of this one translate directly
  // into the segment counts below.
  const double leg = KVTGeometryDistance({0, 0}, {0, 1});

  const auto spans = KVTStyleSpans(path.get(), {red, blue}, {leg * 1.5, leg}, kKVTLengthGeodesic);
  REQUIRE(spans.has_value());
  REQUIRE(spans->size() == 3);
  CHECK((*spans)[0]->style() == red);
  // Spans count path segments, not metres. Over three legs the pattern gives red 1.5, blue 1, and
  // then red again, cut to the 0.5 that is left.
  CHECK((*spans)[0]->segments() == doctest::Approx(1.5));
  CHECK((*spans)[1]->style() == blue);
  CHECK((*spans)[1]->segments() == doctest::Approx(1));
  CHECK((*spans)[2]->style() == red);
  CHECK((*spans)[2]->segments() == doctest::Approx(0.5));

  // Two styles over three lengths line up again after twice the lengths' sum (6 legs): an
  // offset of -2 legs is 4 legs into the pattern, where the fifth step (red) ends first.
  const auto offset =
      KVTStyleSpansOffset(path.get(), {red, blue}, {leg, leg, leg}, kKVTLengthGeodesic, -2 * leg);
  REQUIRE(offset.has_value());
  REQUIRE(!offset->empty());
  // The six steps alternate red and blue. Wrapping after three legs instead of six would land one
  // leg in, on blue, so this check tells the two apart.
  CHECK((*offset)[0]->style() == red);
  CHECK((*offset)[0]->segments() == doctest::Approx(1));

  struct Refused {
    const char* what;
    std::vector<std::shared_ptr<KVTStrokeStyle>> styles;
    std::vector<double> lengths;
  };
  // Each row must give no value at all, not an empty list. The last one would need over 300
  // billion spans for a path of about 334 km.
  const Refused refused[] = {
      {"no styles", {}, {1}},
      {"no lengths", {red}, {}},
      {"lengths summing to 0", {red}, {1, -1}},
      {"a length that is not a number", {red}, {NAN}},
      {"a pattern far finer than the path", {red}, {1e-6}},
  };
  for (const Refused& r : refused) {
    CAPTURE(std::string(r.what));
    CHECK_FALSE(KVTStyleSpans(path.get(), r.styles, r.lengths, kKVTLengthGeodesic).has_value());
  }
  // One length longer than the path styles all of it.
  const auto past = KVTStyleSpansOffset(path.get(), {red}, {leg * 10}, kKVTLengthGeodesic, 0);
  REQUIRE(past.has_value());
  CHECK(past->size() == 1);
}

}  // namespace geometry_utils_test
