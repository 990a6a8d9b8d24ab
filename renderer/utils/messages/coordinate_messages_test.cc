/*
 * Exercises the coordinate message conversions with tables of cases, comparing both the message
 * fields and the coordinates read back from them. Integer fields and values that should pass
 * through untouched are compared exactly, while computed degrees use doctest's relative tolerance.
 * The tables lean on the edges: halves, saturation, NaN, absent fields, the antimeridian and the
 * poles. Where a test has several subcases, doctest runs its body again for each, so data built
 * before them is made anew.
 */
#include "model/geometry/point2d.h"
#include "model/geometry/rectangle2d.h"
#include "model/geometry/wrapped_rectangle2d.h"
#include "renderer/utils/coordinate_rectangle.h"
#include "renderer/utils/messages/coordinate_messages.h"
#include "schemas/mobile_protocol/geometry.schema.platform.h"
#include "schemas/paint_protocol/paint_request.schema.platform.h"
#include "schemas/paint_protocol/point.schema.platform.h"
#include "schemas/tactile_directions/geometry.schema.platform.h"
#include "schemas/tactile_directions/shared/geometry.schema.platform.h"

#include <doctest/doctest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace kvt_utils_coordinate_messages_test {

using kvtcore::model::Point2D;
using kvtcore::model::Rectangle2D;
using kvtcore::model::WrappedRectangle2D;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int32_t kMaxInt = std::numeric_limits<int32_t>::max();
constexpr int32_t kMinInt = std::numeric_limits<int32_t>::min();

// Stricter than the converters' own test: both components must hold the marker, so an answer with
// only one of them marked fails the check.
bool IsInvalid(KVTCoordinate c) {
  return c.latitude == kKVTCoordinateInvalid.latitude &&
         c.longitude == kKVTCoordinateInvalid.longitude;
}

// Scaling -0.0000015 by a million gives -1.5, which rounds away from zero to -2, and 2.5 likewise
// gives 3. NaN maps to the lowest integer on this rounding path. The same expected integers serve
// the plain and the efficient point, since both go through KVTDegreesToE6.
TEST_CASE("map points carry degrees in E6, rounded half away from zero, and read back") {
  struct Case {
    KVTCoordinate c;
    int32_t latitude_e6, longitude_e6;
  };
  const Case cases[] = {
      {{-1.5, 1.5}, -1500000, 1500000},  // adding a half and truncating gave -1499999
      {{37.422, -122.084}, 37422000, -122084000},
      {{-0.0000015, 0.0000025}, -2, 3},
      {{1e300, -1e300}, kMaxInt, kMinInt},  // saturated
      {{kNaN, 0}, kMinInt, 0},
  };
  for (const Case& c : cases) {
    CAPTURE(c.c.latitude);
    CAPTURE(c.c.longitude);
    const ZRCRef<KVTx_RNVMapPointProto> point = KVTMapPointProtoFromCoordinate(c.c);
    CHECK(point->latitudeE6() == c.latitude_e6);
    CHECK(point->longitudeE6() == c.longitude_e6);
    const ZRCRef<KVTx_RNVGeometryProto> geometry = KVTEfficientGeometryProtoFromCoordinate(c.c);
    CHECK(geometry->type() == RNVGeometryProto_GeometryType_EfficientMapPoint);
    CHECK(geometry->efficientMapPoint()->latitude() == c.latitude_e6);
    CHECK(geometry->efficientMapPoint()->longitude() == c.longitude_e6);

    // Back to degrees and again to E6 lands on the same integers.
    const KVTCoordinate back = KVTCoordinateFromMapPointProto(*point);
    // A tolerance is needed because the reader multiplies by 1e-6 while this divides by 1e6, and
    // the two can differ in the last bit.
    CHECK(back.latitude == doctest::Approx(c.latitude_e6 / 1e6));
    const ZRCRef<KVTx_RNVMapPointProto> again = KVTMapPointProtoFromCoordinate(back);
    CHECK(again->latitudeE6() == c.latitude_e6);
    CHECK(again->longitudeE6() == c.longitude_e6);
    const KVTCoordinate from_geometry = KVTCoordinateFromGeometryProto(geometry.get());
    CHECK(from_geometry.latitude == back.latitude);
    CHECK(from_geometry.longitude == back.longitude);
  }
}

// The three points lie at different places, so a converter that read the wrong field would return
// a visibly different coordinate. The message objects are shared by the cases, which only attach
// them.
TEST_CASE("a geometry gives the point its type names, else the invalid coordinate") {
  const ZRCRef<KVTx_RNVMapPointProto> map_point = KVTMapPointProtoFromCoordinate({10, 20});
  const ZRCRef<KVTx_RNVEfficientMapPointProto> efficient = KVTx_RNVEfficientMapPointProto::create();
  efficient->setLatitude(-30000000);
  efficient->setLongitude(40000000);
  const ZRCRef<KVTx_RNVPixelPointProto> pixel = KVTx_RNVPixelPointProto::create();
  pixel->setPixelX(64);  // the world's centre at zoom 0
  pixel->setPixelY(64);
  pixel->setZoomLevel(0);

  struct Case {
    const char* name;
    int type;  // 0: unset
    bool with_map_point, with_efficient, with_pixel;
    KVTCoordinate expected;
  };
  const Case cases[] = {
      {"map point", 1, true, true, true, {10, 20}},
      {"unset type reads as map point", 0, true, false, false, {10, 20}},
      {"efficient map point", 5, true, true, false, {-30, 40}},
      {"pixel point", 4, false, false, true, {0, 0}},
      {"map point missing", 1, false, true, true, kKVTCoordinateInvalid},
      {"efficient point missing", 5, true, false, false, kKVTCoordinateInvalid},
      {"pixel point missing", 4, true, true, false, kKVTCoordinateInvalid},
      {"polyline", 2, true, true, true, kKVTCoordinateInvalid},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    const ZRCRef<KVTx_RNVGeometryProto> g = KVTx_RNVGeometryProto::create();
    // For 0 the setter is left out, which tests the default of an unset type rather than a stored
    // 0.
    if (c.type != 0) g->setType(static_cast<RNVGeometryProto_GeometryType>(c.type));
    if (c.with_map_point) g->setMapPoint(map_point);
    if (c.with_efficient) g->setEfficientMapPoint(efficient);
    if (c.with_pixel) g->setPixelPoint(pixel);
    const KVTCoordinate got = KVTCoordinateFromGeometryProto(g.get());
    // The marker has to match exactly; a real point only within the tolerance, which also works
    // for an expected 0 because doctest adds a scale of 1 to the magnitude.
    if (IsInvalid(c.expected)) {
      CHECK(IsInvalid(got));
    } else {
      CHECK(got.latitude == doctest::Approx(c.expected.latitude));
      CHECK(got.longitude == doctest::Approx(c.expected.longitude));
    }
  }
  CHECK(IsInvalid(KVTCoordinateFromGeometryProto(nullptr)));
}

// At zoom 23 the shift is 0, so only the offset of 2^29 applies and the result is 5 and 7. At zoom
// 24, 23 - 24 wraps to all ones and the mask leaves 31: 2^31 - 2^29 = 1610612736. The lowest zoom
// masks to 23, which shifts 2147483647 to -8388608 as a signed value; less 2^29 that is
// -545259520.
TEST_CASE("a pixel point scales to zoom 23 about the world's centre, wrapping bad zooms") {
  struct Case {
    int32_t x, y, zoom;
    Point2D expected;
  };
  const Case cases[] = {
      {64, 64, 0, {0, 0}},
      {0, 0, 0, {-536870912, 536870912}},  // the north-west corner
      {536870912 + 5, 536870912 - 7, 23, {5, 7}},
      {1, 1, 24, {1610612736, -1610612736}},  // the shift count 31, taken modulo 32
      {kMaxInt, kMinInt, kMinInt, {-545259520, 536870912}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.zoom);
    const ZRCRef<KVTx_RNVPixelPointProto> p = KVTx_RNVPixelPointProto::create();
    p->setPixelX(c.x);
    p->setPixelY(c.y);
    p->setZoomLevel(c.zoom);
    CHECK(KVTModelPointFromPixelPointProto(*p) == c.expected);
  }
}

// Latitude 95 is clamped to 90 and longitude 190 wraps to -170, while -180 stays as it is because
// the range includes its lower end. Writing alters neither component, so the clamping and wrapping
// seen in the shared column happen on reading.
TEST_CASE("lat-lng messages round-trip; the shared form clamps and wraps what it reads") {
  struct Case {
    KVTCoordinate c;
    KVTCoordinate plain, shared;  // read back from each form
  };
  const Case cases[] = {
      {{48.8566, 2.3522}, {48.8566, 2.3522}, {48.8566, 2.3522}},
      {{95, 190}, {95, 190}, {90, -170}},
      {{-91, -180}, {-91, -180}, {-90, -180}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.c.latitude);
    const ZRCRef<KVTx_ZJTTLatLng> plain = KVTLatLngProtoFromCoordinate(c.c);
    const ZRCRef<KVTx_ZJTTSHLatLng> shared = KVTSharedLatLngProtoFromKVTCoordinate(c.c);
    const KVTCoordinate p = KVTCoordinateFromLatLngProto(plain.get());
    const KVTCoordinate s = KVTCoordinateFromSharedLatLngProto(shared.get());
    CHECK(p.latitude == c.plain.latitude);
    CHECK(p.longitude == c.plain.longitude);
    CHECK(s.latitude == c.shared.latitude);
    CHECK(s.longitude == c.shared.longitude);
  }

  SUBCASE("an invalid coordinate has no message, and a missing field no coordinate") {
    CHECK(KVTLatLngProtoFromCoordinate(kKVTCoordinateInvalid) == nullptr);
    CHECK(KVTSharedLatLngProtoFromKVTCoordinate({1, kKVTCoordinateInvalid.longitude}) == nullptr);
    const ZRCRef<KVTx_ZJTTLatLng> half = KVTx_ZJTTLatLng::create();
    half->setLat(1);
    CHECK(IsInvalid(KVTCoordinateFromLatLngProto(half.get())));
    CHECK(IsInvalid(KVTCoordinateFromLatLngProto(nullptr)));
    CHECK(IsInvalid(KVTCoordinateFromSharedLatLngProto(KVTx_ZJTTSHLatLng::create().get())));
    CHECK(IsInvalid(KVTCoordinateFromSharedLatLngProto(nullptr)));
  }
}

// Builds either rectangle class from optional corners; a null pointer leaves that corner unset,
// which is how the missing-corner cases are made.
template <typename Rectangle, typename LatLng>
ZRCRef<Rectangle> RectangleMessage(const KVTCoordinate* lo, const KVTCoordinate* hi) {
  const ZRCRef<Rectangle> r = Rectangle::create();
  // Fills the fields directly rather than through the converters under test, so a mistake there
  // cannot hide itself here.
  auto corner = [](const KVTCoordinate& c) {
    ZRCRef<LatLng> m = LatLng::create();
    m->setLat(c.latitude);
    m->setLng(c.longitude);
    return m;
  };
  if (lo != nullptr) r->setLo(corner(*lo));
  if (hi != nullptr) r->setHi(corner(*hi));
  return r;
}

// When an invalid rectangle is expected only validity is compared, and the early return keeps the
// marker values out of the tolerance checks.
void CheckRectangle(const KVTCoordinateRectangle& got, const KVTCoordinateRectangle& expected) {
  if (!KVTCoordinateRectangleIsValid(expected)) {
    CHECK_FALSE(KVTCoordinateRectangleIsValid(got));
    return;
  }
  CHECK(got.center.latitude == doctest::Approx(expected.center.latitude));
  CHECK(got.center.longitude == doctest::Approx(expected.center.longitude));
  CHECK(got.span.latitude == doctest::Approx(expected.span.latitude));
  CHECK(got.span.longitude == doctest::Approx(expected.span.longitude));
}

// Each pair of corners goes through both forms. From (10, 170) to (20, -170) the plain form covers
// -170 to 170, so centre 0 and span 340. Swapping the corners changes nothing there, but the
// shared form rejects it because the high latitude 10 is below the low latitude 20.
TEST_CASE("lat-lng rectangles become centre and span rectangles") {
  const KVTCoordinate sw{10, 170}, ne{20, -170}, far_north{30, 175};
  struct Case {
    const char* name;
    const KVTCoordinate *lo, *hi;
    KVTCoordinateRectangle plain, shared;
  };
  const Case cases[] = {
      // The plain form takes minima and maxima; the shared one runs east across the seam.
      {"across the antimeridian", &sw, &ne, {{15, 0}, {10, 340}}, {{15, -180}, {10, 20}}},
      {"corners swapped", &ne, &sw, {{15, 0}, {10, 340}}, kKVTCoordinateRectangleInvalid},
      {"east of the low corner", &sw, &far_north, {{20, 172.5}, {20, 5}}, {{20, 172.5}, {20, 5}}},
      {"low corner missing", nullptr, &ne, kKVTCoordinateRectangleInvalid,
       kKVTCoordinateRectangleInvalid},
      {"both corners missing", nullptr, nullptr, kKVTCoordinateRectangleInvalid,
       kKVTCoordinateRectangleInvalid},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    CheckRectangle(
        KVTCoordinateRectangleFromZJTTLatLngRectangle(
            RectangleMessage<KVTx_ZJTTLatLngRectangle, KVTx_ZJTTLatLng>(c.lo, c.hi).get()),
        c.plain);
    CheckRectangle(
        KVTCoordinateRectangleMakeFromZJTTSHLatLngRectangle(
            RectangleMessage<KVTx_ZJTTSHLatLngRectangle, KVTx_ZJTTSHLatLng>(c.lo, c.hi).get()),
        c.shared);
  }
  CHECK_FALSE(
      KVTCoordinateRectangleIsValid(KVTCoordinateRectangleFromZJTTLatLngRectangle(nullptr)));
  CHECK_FALSE(
      KVTCoordinateRectangleIsValid(KVTCoordinateRectangleMakeFromZJTTSHLatLngRectangle(nullptr)));
}

// The third case reaches 95 degrees north and is cut at 90, so what comes back is a smaller
// rectangle. That is why `back` is listed apart from `r`; in the first two cases they are equal.
// The first has its centre on the antimeridian, and its low longitude of -190 wraps to 170.
TEST_CASE("a rectangle survives the shared lat-lng rectangle, clamped at the poles") {
  struct Case {
    KVTCoordinateRectangle r;
    KVTCoordinate lo, hi;
    KVTCoordinateRectangle back;
  };
  const Case cases[] = {
      {{{15, -180}, {10, 20}}, {10, 170}, {20, -170}, {{15, -180}, {10, 20}}},
      {{{-40, 30}, {20, 60}}, {-50, 0}, {-30, 60}, {{-40, 30}, {20, 60}}},
      {{{85, 0}, {20, 10}}, {75, -5}, {90, 5}, {{82.5, 0}, {15, 10}}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.r.center.latitude);
    const ZRCRef<KVTx_ZJTTSHLatLngRectangle> m =
        ZJTTSHLatLngRectangleMakeFromKVTCoordinateRectangle(c.r);
    CHECK(m->lo()->lat() == doctest::Approx(c.lo.latitude));
    CHECK(m->lo()->lng() == doctest::Approx(c.lo.longitude));
    CHECK(m->hi()->lat() == doctest::Approx(c.hi.latitude));
    CHECK(m->hi()->lng() == doctest::Approx(c.hi.longitude));
    CheckRectangle(KVTCoordinateRectangleMakeFromZJTTSHLatLngRectangle(m.get()), c.back);
  }
}

TEST_CASE("map infos truncate a span given in degrees but round one from the world") {
  // -1.5000009 scales to -1500000.9 and is cut to -1500000, where rounding would give -1500001.
  // NaN gives 0 here, unlike the rounding path of the map points, where it gives the lowest
  // integer. Zooms 0 and -3 must both leave the field unset.
  SUBCASE("a latitude and longitude span, truncated towards zero") {
    struct Case {
      int32_t zoom;
      double latitude, longitude, latitude_span, longitude_span;
      int32_t center_latitude_e6, center_longitude_e6, latitude_span_e6, longitude_span_e6;
      bool has_zoom;
    };
    const Case cases[] = {
        {5, -1.5000009, 2.0000009, 0.0000019, 1.5, -1500000, 2000000, 1, 1500000, true},
        {0, 1e300, kNaN, -1e300, 0, kMaxInt, 0, kMinInt, 0, false},
        {-3, 0, 0, 0, 0, 0, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
      CAPTURE(c.latitude);
      const ZRCRef<KVTx_RNVMapInfoProto> info = KVTMapInfoProtoForLatLongSpan(
          c.zoom, c.latitude, c.longitude, c.latitude_span, c.longitude_span);
      CHECK(info->center()->latitudeE6() == c.center_latitude_e6);
      CHECK(info->center()->longitudeE6() == c.center_longitude_e6);
      CHECK(info->latitudeSpan() == c.latitude_span_e6);
      CHECK(info->longitudeSpan() == c.longitude_span_e6);
      CHECK(info->hasZoomLevel() == c.has_zoom);
      if (c.has_zoom) CHECK(info->zoomLevel() == c.zoom);
    }
  }

  // The world rectangle from (-10, 20) to (30, 50); projection rounding moves its corners by
  // less than a world unit (about 3.4e-7 degrees).
  const WrappedRectangle2D world(
      Rectangle2D(Point2D::MakeWithLatLong(-10, 20), Point2D::MakeWithLatLong(30, 50)));

  // Centre and span are expected in degrees, midway between -10 and 30 and between 20 and 50. A
  // world unit is about a third of an E6 step, so one step of tolerance covers the projection's
  // rounding.
  SUBCASE("a world rectangle in E6") {
    const ZRCRef<KVTx_RNVMapInfoProto> info = kvtcore::utils::KVTMapInfoFromBound(world, 12);
    CHECK(std::abs(info->center()->latitudeE6() - 10000000) <= 1);
    CHECK(std::abs(info->center()->longitudeE6() - 35000000) <= 1);
    CHECK(std::abs(info->latitudeSpan() - 40000000) <= 1);
    CHECK(std::abs(info->longitudeSpan() - 30000000) <= 1);
    CHECK(info->zoomLevel() == 12);
    CHECK_FALSE(kvtcore::utils::KVTMapInfoFromBound(world, 0)->hasZoomLevel());
  }

  SUBCASE("a world rectangle as a region description's corners in E7") {
    const ZRCRef<KVTx_LQVRegionDescription> region = KVTRegionDescriptionFromBound(world, 14);
    const KVTx_LQVLatLngRegionRectangle& r = *region->latlngRect();
    // The field is unsigned, so it is cast back to signed before subtracting; -100000000 would
    // otherwise appear as 4194967296. A world unit is about 3.4 steps in E7, hence the tolerance
    // of 4.
    CHECK(std::abs(static_cast<int32_t>(r.lo()->latE7()) - -100000000) <= 4);
    CHECK(std::abs(static_cast<int32_t>(r.lo()->lngE7()) - 200000000) <= 4);
    CHECK(std::abs(static_cast<int32_t>(r.hi()->latE7()) - 300000000) <= 4);
    CHECK(std::abs(static_cast<int32_t>(r.hi()->lngE7()) - 500000000) <= 4);
    CHECK(r.zoom() == 14);
    CHECK_FALSE(KVTRegionDescriptionFromBound(world, -1)->latlngRect()->hasZoom());
  }
}

}  // namespace kvt_utils_coordinate_messages_test
