/*
 * Checks KVTPolyline2D from construction through decoding, simplification and lookups by distance
 * to archiving. Most inputs lie on the x axis in world units, so that expected lengths and
 * positions can be read straight off the vertices. Values in metres are made by dividing world
 * units by the scale at the equator. Results that depend on rounding to world units or on that
 * scale are mostly compared with a tolerance, the others exactly.
 */
#include "model/polyline/kvt_polyline2d.h"
#include "platform/foundation/keyed_archive.h"
#include "platform/foundation/kvt_exception.h"
#include "renderer/report_recorder_test_util.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using kvtcore::model::Point2D;
using kvtcore::model::Rectangle2D;
using Points = std::vector<Point2D>;

// Vertices along the equator, `units` world units apart.
Points Equator(std::initializer_list<int32_t> xs) {
  Points points;
  for (int32_t x : xs) points.emplace_back(x, 0);
  return points;
}

TEST_CASE("construction doubles a lone vertex and separates repeated coordinates") {
  // The doubled vertex gives even a single point one segment, of length 0. First and last vertex
  // are then equal, which is why it counts as a loop.
  const auto single = KVTPolyline2D::initWithVector({Point2D(5, 6)});
  CHECK(single->vertices() == Points{{5, 6}, {5, 6}});
  CHECK(single->isLoop());
  CHECK(single->length() == 0);
  CHECK(single->bound2D() == Rectangle2D(5, 6, 5, 6));

  const KVTCoordinate same[] = {{10, 20}, {10, 20}};
  const auto doubled = KVTPolyline2D::polylineWithCoordinates(same, 2);
  REQUIRE(doubled->numberOfVertices() == 2);
  // With no later coordinate to move towards, the repeated one goes 8 units along x and keeps its
  // y.
  CHECK(doubled->pointAtIndex(1).x() - doubled->pointAtIndex(0).x() == 8);
  CHECK(doubled->pointAtIndex(1).y() == doubled->pointAtIndex(0).y());
  // A repeated coordinate with a next one moves 8 units towards it.
  const KVTCoordinate towards[] = {{0, 0}, {0, 0}, {0.001, 0}};
  const auto moved = KVTPolyline2D::polylineWithCoordinates(towards, 3);
  // The next coordinate lies due north, so the whole move is in y.
  CHECK(moved->pointAtIndex(1) == Point2D(0, 8));

  // An empty polyline answers queries with fixed values instead of failing: the origin for a
  // vertex, FLT_MAX for a distance and the invalid rectangle for a bound.
  const auto empty = KVTPolyline2D::init();
  CHECK(empty->numberOfSegments() == 0);
  CHECK(empty->lastVertex() == Point2D(0, 0));
  CHECK(empty->pointAtIndex(3) == Point2D(0, 0));
  CHECK(empty->distanceFromPoint({1, 1}) == FLT_MAX);
  CHECK(empty->bound2DForPolylineSpanStartingAt(0, 10) == Rectangle2D::InvalidRectangle());
}

TEST_CASE("E7 deltas decode across the antimeridian and encode back") {
  const std::vector<KVTCoordinate> coordinates =
      KVTPolyline2D::coordinatesWithLatE7DiffArray({0, 0}, {1790000000, 20000000});
  // The second longitude is 179 + 2 = 181 degrees, which wraps to -179.
  REQUIRE(coordinates.size() == 2);
  CHECK(coordinates[0].longitude == doctest::Approx(179.0));
  CHECK(coordinates[1].longitude == doctest::Approx(-179.0));
  // -180 is kept as 180: the range is (-180, 180].
  CHECK(KVTPolyline2D::coordinatesWithLatE7DiffArray({1}, {-1800000000})[0].longitude == 180);
  // Arrays of unequal length are refused whole, not cut to the shorter one: no coordinates here,
  // and a null polyline below.
  CHECK(KVTPolyline2D::coordinatesWithLatE7DiffArray({1, 2}, {3}).empty());
  CHECK(KVTPolyline2D::polylineWithLatE7DiffArray({1, 2}, {3}, 0) == nullptr);
  CHECK(KVTPolyline2D::polylineWithLatE7DiffArray({}, {}, 0) == nullptr);

  const std::vector<int32_t> latitudes = {515000000, -1000, 2500};
  const std::vector<int32_t> longitudes = {1790000000, 20000000, -30000};
  const auto polyline = KVTPolyline2D::polylineWithLatE7DiffArray(latitudes, longitudes, 2.5);
  REQUIRE(polyline != nullptr);
  CHECK(polyline->simplificationWorldUnits() == 2.5);
  // The second longitude has wrapped to -1790000000. Its plain difference from 1790000000 would be
  // -3580000000, which does not fit int32_t, so the encoder must give the short step of about
  // 20000000.
  const auto [lat_back, lng_back] = polyline->latLngE7DiffArrays();
  REQUIRE(lat_back.size() == 3);
  // World units are about 3.4 E7 units wide: the round trip holds to that.
  for (size_t i = 0; i < 3; ++i) {
    CAPTURE(i);
    CHECK(std::abs(lat_back[i] - latitudes[i]) <= 4);
    CHECK(std::abs(lng_back[i] - longitudes[i]) <= 4);
  }
}

TEST_CASE("simplification keeps the vertices farther than the tolerance") {
  // The middle vertex is 0 units off the line from 0 to 100 and is dropped. The polyline's own
  // tolerance stays 3 and does not become the error of 1 passed in.
  const auto straight = KVTPolyline2D::initWithVector(Equator({0, 50, 100}), 3);
  const auto simplified = straight->simplifyWithMaxError(1);
  CHECK(simplified->vertices() == Equator({0, 100}));
  CHECK(simplified->simplificationWorldUnits() == 3);
  const auto bent = KVTPolyline2D::initWithVector({{0, 0}, {50, 1}, {100, 0}});
  // Compares pointers: with an error of 0 the same object comes back, not an equal copy.
  CHECK(bent->simplifyWithMaxError(0).get() == bent.get());
  // The zigzag keeps its peaks above 10 units and drops the small one.
  const auto zigzag = KVTPolyline2D::initWithVector(
      {{0, 0}, {10, 30}, {20, 0}, {30, 5}, {40, 0}, {50, 40}, {60, 0}});
  // The vertex (30, 5) is 5 units off the line from (20, 0) to (40, 0), within the error of 10.
  CHECK(zigzag->simplifyWithMaxError(10)->vertices() ==
        Points{{0, 0}, {10, 30}, {20, 0}, {40, 0}, {50, 40}, {60, 0}});
  // The end index is exclusive: 1 to 3 takes vertices 1 and 2.
  CHECK(zigzag->polylineSliceWithStart(1, 3)->vertices() == Points{{10, 30}, {20, 0}});
  // Index 99 is past the seven vertices and is left out without an error.
  CHECK(zigzag->polylineSubsequenceWithIndices({0, 6, 99})->vertices() == Points{{0, 0}, {60, 0}});
  CHECK(zigzag->invert()->vertices().front() == Point2D(60, 0));
}

TEST_CASE("distances along the line and the lookups by distance") {
  const auto line = KVTPolyline2D::initWithVector(Equator({0, 100, 300, 600}));
  CHECK(line->length() == 600);
  // All vertices have y 0, so this one scale converts between metres and world units for the whole
  // line.
  const double per_meter = KVTPoint2DWorldUnitsPerMeter(0);
  CHECK(line->metersAlongPolylineToVertexIndex(3) == doctest::Approx(600 / per_meter));
  // Indices out of range are clamped to the first and last vertex.
  CHECK(line->metersAlongPolylineToVertexIndex(-4) == 0);
  CHECK(line->metersAlongPolylineToVertexIndex(9) == line->metersAlongPolylineToVertexIndex(3));

  struct Case {
    double value;
    size_t by_distance;
  };
  // Vertices stand at 0, 100, 300 and 600. A distance exactly on a vertex gives that vertex (100
  // gives 1), one just short gives the vertex before (99.9 gives 0), and values beyond either end
  // are clamped.
  const Case cases[] = {{-5, 0}, {0, 0}, {99.9, 0}, {100, 1}, {450, 2}, {600, 3}, {1e9, 3}};
  for (const Case& c : cases) {
    CAPTURE(c.value);
    CHECK(line->vertexIndexNotExceedingDistance(c.value) == c.by_distance);
    CHECK(line->vertexIndexNotExceedingMeters(c.value / per_meter) == c.by_distance);
  }
  CHECK(line->vertexIndexNotExceedingMeters(450 / per_meter, 1) == 2);
  // The second argument is where the search starts, and the result is not below it: 10 metres is
  // less than 300 units here, before vertex 3, yet the answer is 3.
  CHECK(line->vertexIndexNotExceedingMeters(10, 3) == 3);

  CHECK(line->distanceFromMeters(450 / per_meter) == doctest::Approx(450).epsilon(1e-6));
  CHECK(line->metersFromDistanceInWorldUnits(450) == doctest::Approx(450 / per_meter));
  // A quarter of 600 is 150, between the vertices at 100 and 300. A fraction above 1 gives the
  // last vertex.
  CHECK(line->interpolatedPointAtFractionAlongPolyline(0.25f) == Point2D(150, 0));
  CHECK(line->interpolatedPointAtFractionAlongPolyline(2) == Point2D(600, 0));
  // Starts at a value no lookup on this line can return, so that the check shows the index was
  // written.
  size_t index = 99;
  CHECK(line->interpolatedPointAtMetersAlongPolyline(450 / per_meter, &index) == Point2D(450, 0));
  CHECK(index == 2);
  CHECK(line->distanceFromPoint({250, 40}) == 40);

  // From 50 to 350: the stretch's points and the vertices between.
  CHECK(line->bound2DForPolylineSpanStartingAt(50 / per_meter, 300 / per_meter) ==
        Rectangle2D(50, 0, 350, 0));
  // The second argument is a length, not an end. Starting at 50, 50 units reach the corner (100,
  // 0) and the other 50 climb to (100, 50).
  const auto bent = KVTPolyline2D::initWithVector({{0, 0}, {100, 0}, {100, 100}, {0, 100}});
  CHECK(bent->bound2DForPolylineSpanStartingAt(50 / per_meter, 100 / per_meter) ==
        Rectangle2D(50, 0, 100, 50));
  CHECK(bent->bound2DForPolylineSpanStartingAt(10 / per_meter, 20 / per_meter) ==
        Rectangle2D(10, 0, 30, 0));  // within one segment

  // Made only now, so that reports from the earlier lookups are not recorded. The first message
  // comes from the explicit -1, the second from length() of the empty polyline.
  kvtcore::renderer::ReportRecorder reports;
  CHECK(line->distanceAlongPolylineToVertexIndex(-1) == 0);
  CHECK(KVTPolyline2D::init()->length() == 0);
  CHECK(reports.messages() ==
        std::vector<std::string>{"Unexpected out of bounds condition. vertexIndex: -1",
                                 "Unexpected out of bounds condition. vertexIndex: -1"});
}

TEST_CASE("bounds and distances measured on first use agree whichever threads ask at once") {
  // Far from the equator, so that every segment has its own metre scale.
  Points points;
  // The y values cycle through 300000000 to 300030000 in steps of 5000, which gives the bound
  // expected at the end.
  for (int32_t i = 0; i < 2000; ++i) points.emplace_back(i * 1000, 300000000 + (i % 7) * 5000);
  // Measured on this thread alone; its results are the standard for the object the threads share.
  const auto reference = KVTPolyline2D::initWithVector(points);
  std::vector<double> expected;
  for (size_t i = 0; i < points.size(); ++i) {
    expected.push_back(reference->metersAlongPolylineToVertexIndex(static_cast<ptrdiff_t>(i)));
  }
  REQUIRE(expected.back() > expected.front());

  // A fresh object, not yet asked for a bound or a distance, so that its first measurement happens
  // while the threads run.
  const auto shared = KVTPolyline2D::initWithVector(points);
  std::vector<std::vector<double>> seen(4);
  std::vector<Rectangle2D> bounds(seen.size());
  std::vector<std::thread> threads;
  for (size_t t = 0; t < seen.size(); ++t) {
    // Each thread writes only to its own element of seen and bounds. Both vectors have their full
    // size beforehand, so these references stay valid.
    threads.emplace_back([&shared, &out = seen[t], &bound = bounds[t], n = points.size()] {
      bound = shared->bound2D();
      // Goes from the last vertex down, so that a thread's first request already needs the whole
      // line.
      for (size_t i = n; i-- > 0;) {
        out.push_back(shared->metersAlongPolylineToVertexIndex(static_cast<ptrdiff_t>(i)));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (std::vector<double>& out : seen) {
    std::reverse(out.begin(), out.end());
    // Compared exactly, without a tolerance: the order of the requests must not change even the
    // last bit of a distance.
    CHECK(out == expected);
  }
  for (const Rectangle2D& bound : bounds) CHECK(bound == reference->bound2D());
  CHECK(reference->bound2D() == Rectangle2D(0, 300000000, 1999000, 300030000));
  CHECK(shared->length() == reference->length());
}

TEST_CASE("segments out of range raise a range exception") {
  const auto line = KVTPolyline2D::initWithVector(Equator({0, 30, 70}));
  CHECK(line->segmentLengthAtIndex(1) == 40);
  // Along positive x the bearing is 90: degrees, with east at 90. KVTPolyline2f::bearingForVector
  // gives 0 for the same direction, in radians.
  CHECK(line->bearingForSegment(0) == doctest::Approx(90));
  try {
    // Three vertices make segments 0 and 1, so 2 is the first invalid index. The reason names 3,
    // one more than the index passed in.
    line->segmentLengthAtIndex(2);
    // FAIL throws a type of its own, which the KVTException handler does not catch.
    FAIL("no exception");
  } catch (const KVTException& e) {
    CHECK(e.name() == kRangeException);
    CHECK(e.reason() == "index (3) out of range (2)");
  }
  CHECK_THROWS_AS(line->bearingForSegment(7), KVTException);
}

TEST_CASE("equality, hashing, text and archives") {
  const auto a = KVTPolyline2D::initWithVector(Equator({0, 10}), 1.0);
  // Tolerances are compared loosely: a difference of 0.005 is still equal, one of 0.02 is not.
  // Vertices must match exactly.
  CHECK(a->isEqual(KVTPolyline2D::initWithVector(Equator({0, 10}), 1.005).get()));
  CHECK_FALSE(a->isEqual(KVTPolyline2D::initWithVector(Equator({0, 10}), 1.02).get()));
  CHECK_FALSE(a->isEqual(KVTPolyline2D::initWithVector(Equator({0, 11}), 1.0).get()));
  CHECK(a->hash() == a->copy()->hash());
  CHECK(a->stringValue() == "{(0, 0), (10, 0)}");
  // Only the start is compared, because the address after it differs from run to run.
  CHECK(a->description().rfind("KVTPolyline2D 0x", 0) == 0);
  std::vector<KVTCoordinate> seen;
  a->enumerateCoordinatesUsingBlock([&](KVTCoordinate c, bool* stop) {
    seen.push_back(c);
    *stop = true;
  });
  // The line has two vertices; setting stop during the first call prevents the second.
  CHECK(seen.size() == 1);

  std::optional<platform::foundation::Error> error;
  const auto original =
      KVTPolyline2D::initWithVector({{-5, 7}, {2147483647, -2147483647 - 1}}, 4.5);
  const auto data =
      platform::foundation::KeyedArchiver::archivedDataWithRootObject(*original, &error);
  REQUIRE(data != nullptr);
  const auto back =
      platform::foundation::KeyedUnarchiver::unarchivedObjectOfClass<KVTPolyline2D>(*data, &error);
  REQUIRE(back != nullptr);
  CHECK(back->isEqual(original.get()));
  CHECK(back->simplificationWorldUnits() == 4.5);
}

// Writes a polyline's keys with any bytes, under the polyline's class name.
class ArchivedBytes : public platform::foundation::Object, public platform::foundation::Coding {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }
  explicit ArchivedBytes(std::string bytes) : bytes_(std::move(bytes)) {}
  void encodeWithCoder(platform::foundation::KeyedArchiver& coder) const override {
    // Only the vertex bytes are written, with no tolerance, so the reader must fall back to 0.
    coder.encodeBytes(bytes_.data(), bytes_.size(), "polylineData");
  }

 private:
  std::string bytes_;
};
// The archive records this name, so the unarchiver builds a KVTPolyline2D from what this class
// wrote.
constinit const platform::foundation::ObjectClass ArchivedBytes::kClass{
    "KVTPolyline2D", &platform::foundation::Object::kClass};

TEST_CASE("archived vertex bytes are read as whole vertices") {
  struct Case {
    // A std::string with an explicit length, because the bytes contain zeros that would end a C
    // string.
    std::string bytes;
    Points expected;
  };
  const Case cases[] = {
      {std::string("\x01\0\0\0\x02\0\0\0\x03\0\0\0", 12), {{1, 2}, {1, 2}}},
      {std::string("\x01\0\0", 3), {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.bytes.size());
    std::optional<platform::foundation::Error> error;
    const auto data = platform::foundation::KeyedArchiver::archivedDataWithRootObject(
        ArchivedBytes(c.bytes), &error);
    REQUIRE(data != nullptr);
    const auto polyline =
        platform::foundation::KeyedUnarchiver::unarchivedObjectOfClass<KVTPolyline2D>(*data,
                                                                                      &error);
    // Bytes too short for one vertex give an empty polyline, not null. Of 12 bytes, the first 8
    // make one vertex, which is then doubled, and the last 4 are ignored.
    REQUIRE(polyline != nullptr);
    CHECK(polyline->vertices() == c.expected);
    CHECK(polyline->simplificationWorldUnits() == 0);
  }
}

}  // namespace
