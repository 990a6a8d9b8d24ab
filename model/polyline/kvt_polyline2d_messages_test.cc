#include "model/polyline/kvt_polyline2d.h"
#include "platform_messages/object_array.h"
#include "platform_messages/scalar_array.h"
#include "platform_messages/zrc_string.h"
#include "schemas/tactile_directions/directions/directions_polyline.schema.platform.h"
#include "schemas/tactile_directions/rnv_directions/tactile_directions.schema.platform.h"

#include <doctest/doctest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kvt_polyline2d_messages_test {

using kvtcore::model::Point2D;
using Points = std::vector<Point2D>;
using Ints = std::vector<int32_t>;

Ints Values(const KVTx_ZRCInt32Array* array) {
  return array == nullptr ? Ints{} : Ints(array->data(), array->data() + array->count());
}

ZRCRef<KVTx_ZRCInt32Array> Array(const Ints& values) {
  return KVTx_ZRCInt32Array::initWithValues(values.data(), values.size());
}

template <typename Message>
ZRCRef<Message> Compact(const Ints& latitudes, const Ints& longitudes) {
  ZRCRef<Message> message = Message::create();
  message->setLatitudeE7DiffArray(Array(latitudes));
  message->setLongitudeE7DiffArray(Array(longitudes));
  return message;
}

// The polyline of absolute coordinates in 1e-7 degree (latitude, longitude pairs).
Points Expected(const std::vector<std::pair<int32_t, int32_t>>& e7) {
  std::vector<KVTCoordinate> coordinates;
  for (const auto& [latitude, longitude] : e7)
    coordinates.push_back({latitude * 1e-7, longitude * 1e-7});
  return KVTPolyline2D::polylineWithCoordinates(coordinates.data(), coordinates.size())->vertices();
}

TEST_CASE("compact polyline messages decode from their wire form") {
  // Packed sint32 (zigzag) arrays: latitudes 515000000, -1000; longitudes 1790000000,
  // 20000000, which crosses the antimeridian to -179 degrees. The directions form adds its
  // tolerance (field 4) and altitudes (field 5), which a flat polyline ignores.
  const std::string lat = "\x0A\x07\x80\x9B\x92\xEB\x03\xCF\x0F";
  const std::string lng = "\x12\x09\x80\xEE\x89\xAB\x0D\x80\xB4\x89\x13";
  std::optional<platform::foundation::Error> error;
  const auto tactile = KVTx_ZJTTDCompactPolyline::parseFromData(lat + lng, &error);
  REQUIRE(tactile != nullptr);
  const auto directions =
      KVTx_RNVDCompactPolylineProto::parseFromData(lat + lng + "\x20\x06\x2A\x02\x0A\x0B", &error);
  REQUIRE(directions != nullptr);

  const Points want = Expected({{515000000, 1790000000}, {514999000, -1790000000}});
  const auto from_tactile = KVTPolyline2D::polylineWithZJTTDCompactPolyline(tactile.get());
  REQUIRE(from_tactile != nullptr);
  CHECK(from_tactile->vertices() == want);
  CHECK(from_tactile->simplificationWorldUnits() == 0);
  const auto from_directions =
      KVTPolyline2D::polylineWithRNVDCompactPolylineProto(directions.get());
  REQUIRE(from_directions != nullptr);
  CHECK(from_directions->vertices() == want);
  CHECK(from_directions->simplificationWorldUnits() == 6);
}

TEST_CASE("a polyline goes to a compact message and back") {
  // Across the antimeridian both ways, and far north and south.
  const std::vector<KVTCoordinate> coordinates = {{37.4, -122.1},  {37.5, -122.0}, {-33.9, 179.9},
                                                  {-33.8, -179.9}, {70.0, 179.95}, {-70.0, 0}};
  const auto polyline =
      KVTPolyline2D::polylineWithCoordinates(coordinates.data(), coordinates.size());
  const ZRCRef<KVTx_ZJTTDCompactPolyline> message = polyline->ZJTTDCompactPolylineValue();
  REQUIRE(message != nullptr);
  // The first vertex absolute, then differences; the step across the antimeridian is short.
  const Ints longitudes = Values(message->longitudeE7DiffArray());
  REQUIRE(longitudes.size() == coordinates.size());
  CHECK(std::abs(longitudes[0] - -1221000000) <= 4);
  CHECK(std::abs(longitudes[3] - 2000000) <= 4);
  CHECK(Values(message->latitudeE7DiffArray()).size() == coordinates.size());
  CHECK(message->altitudeDmDiffArray_Count() == 0);

  // Through the bytes a peer would receive.
  std::optional<platform::foundation::Error> error;
  const auto parsed = KVTx_ZJTTDCompactPolyline::parseFromData(message->data()->view(), &error);
  REQUIRE(parsed != nullptr);
  const auto back = KVTPolyline2D::polylineWithZJTTDCompactPolyline(parsed.get());
  REQUIRE(back != nullptr);
  REQUIRE(back->numberOfVertices() == polyline->numberOfVertices());
  // A world unit is about 3.4e-7 degree: finer than E7 in latitude only far from the equator.
  for (size_t i = 0; i < coordinates.size(); ++i) {
    CAPTURE(i);
    CHECK(std::abs(back->pointAtIndex(i).x() - polyline->pointAtIndex(i).x()) <= 1);
    CHECK(std::abs(back->pointAtIndex(i).y() - polyline->pointAtIndex(i).y()) <= 2);
  }

  CHECK(KVTPolyline2D::init()->ZJTTDCompactPolylineValue() == nullptr);
}

TEST_CASE("several compact messages make one polyline, each restarting its deltas") {
  const auto array = ZRCObjectArray::array();
  array->addObject(Compact<KVTx_ZJTTDCompactPolyline>({100000000, 1000000}, {200000000, 0}));
  // Unequal arrays, an empty message and an object of another class add nothing.
  array->addObject(Compact<KVTx_ZJTTDCompactPolyline>({1, 2}, {3}));
  array->addObject(KVTx_ZJTTDCompactPolyline::create());
  array->addObject(Compact<KVTx_RNVDCompactPolylineProto>({5}, {5}));
  array->addObject(Compact<KVTx_ZJTTDCompactPolyline>({-100000000}, {-200000000}));
  const auto polyline = KVTPolyline2D::polylineWithZJTTDCompactPolylines(array.get());
  REQUIRE(polyline != nullptr);
  CHECK(polyline->vertices() ==
        Expected({{100000000, 200000000}, {101000000, 200000000}, {-100000000, -200000000}}));
  CHECK(polyline->simplificationWorldUnits() == 0);

  // Two messages that each start at the same place meet on one world point: the second is
  // moved off it, as repeated coordinates always are.
  const auto twice = ZRCObjectArray::array();
  twice->addObject(Compact<KVTx_ZJTTDCompactPolyline>({100000000}, {200000000}));
  twice->addObject(Compact<KVTx_ZJTTDCompactPolyline>({100000000}, {200000000}));
  const auto repeated = KVTPolyline2D::polylineWithZJTTDCompactPolylines(twice.get());
  REQUIRE(repeated != nullptr);
  CHECK(repeated->vertices() == Expected({{100000000, 200000000}, {100000000, 200000000}}));
}

TEST_CASE("compact messages without coordinates give no polyline") {
  const auto mismatched = Compact<KVTx_RNVDCompactPolylineProto>({1, 2}, {3});
  mismatched->setSimplificationWorldUnits(4);
  CHECK(KVTPolyline2D::polylineWithRNVDCompactPolylineProto(mismatched.get()) == nullptr);
  CHECK(KVTPolyline2D::polylineWithRNVDCompactPolylineProto(nullptr) == nullptr);
  CHECK(KVTPolyline2D::polylineWithZJTTDCompactPolyline(nullptr) == nullptr);
  CHECK(KVTPolyline2D::polylineWithZJTTDCompactPolyline(
            KVTx_ZJTTDCompactPolyline::create().get()) == nullptr);
  CHECK(KVTPolyline2D::polylineWithZJTTDCompactPolylines(nullptr) == nullptr);
  CHECK(KVTPolyline2D::polylineWithZJTTDCompactPolylines(ZRCObjectArray::array().get()) == nullptr);
  const auto only_bad = ZRCObjectArray::array();
  only_bad->addObject(Compact<KVTx_ZJTTDCompactPolyline>({}, {1}));
  CHECK(KVTPolyline2D::polylineWithZJTTDCompactPolylines(only_bad.get()) == nullptr);

  // One coordinate is a polyline of one point, doubled.
  const auto single = KVTPolyline2D::polylineWithZJTTDCompactPolyline(
      Compact<KVTx_ZJTTDCompactPolyline>({0}, {0}).get());
  REQUIRE(single != nullptr);
  CHECK(single->numberOfVertices() == 2);
}

}  // namespace kvt_polyline2d_messages_test
