// Wire forms of the service schemas that readers and peers rely on: packed zigzag runs, groups
// with their own field numbers, required fields that may be missing.

#include "platform_messages/test_bytes_for_test.h"
#include "schemas/mobile_protocol/clickable_area.schema.platform.h"
#include "schemas/paint_protocol/point.schema.platform.h"
#include "schemas/tactile_directions/directions/directions_polyline.schema.platform.h"

#include <doctest/doctest.h>

#include <string>

namespace {

using zrc_test::Bytes;

TEST_CASE("schema messages write the hand-encoded forms and read them back") {
  auto polyline = KVTx_ZJTTDCompactPolyline::create();
  polyline->latitudeE7DiffArray()->addValue(100);
  polyline->latitudeE7DiffArray()->addValue(-1);
  auto area = KVTx_RNVClickableAreaProto::create();
  area->clickableIcon()->setWidth(5);
  // A point south of the equator and west of the meridian keeps its 32-bit patterns.
  auto point = GSPointProto::create();
  point->setLatE7(static_cast<uint32_t>(-338567890));
  point->setLngE7(static_cast<uint32_t>(-1512150000));
  struct Case {
    const char* what;
    const KVTx_ZRCMessage* message;
    std::string bytes;
    ZRCRef<KVTx_ZRCMessage> (*parse)(std::string_view);
  };
  const Case cases[] = {
      {"polyline {100, -1}", polyline.get(), Bytes({0x0A, 0x03, 0xC8, 0x01, 0x01}),
       [](std::string_view b) -> ZRCRef<KVTx_ZRCMessage> {
         return KVTx_ZJTTDCompactPolyline::parseFromData(b, nullptr);
       }},
      {"clickableIcon {width 5}", area.get(), Bytes({0x1B, 0x80, 0x02, 0x05, 0x1C}),
       [](std::string_view b) -> ZRCRef<KVTx_ZRCMessage> {
         return KVTx_RNVClickableAreaProto::parseFromData(b, nullptr);
       }},
      {"point south and west", point.get(),
       Bytes({0x0D, 0x2E, 0xDD, 0xD1, 0xEB, 0x15, 0x10, 0x6C, 0xDE, 0xA5}),
       [](std::string_view b) -> ZRCRef<KVTx_ZRCMessage> {
         return GSPointProto::parseFromData(b, nullptr);
       }},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    CHECK(c.message->data()->view() == c.bytes);
    ZRCRef<KVTx_ZRCMessage> parsed = c.parse(c.bytes);
    REQUIRE(parsed);
    CHECK(parsed->isEqual(*c.message));
  }
  auto parsedPoint = GSPointProto::parseFromData(cases[2].bytes, nullptr);
  CHECK(static_cast<int32_t>(parsedPoint->latE7()) == -338567890);
  // A clickable area without its required type still parses and writes; it is not initialised.
  CHECK_FALSE(area->isInitialized());
}

TEST_CASE("a rectangle without its high corner round-trips and reports itself uninitialised") {
  // lo {latE7 1, lngE7 2}; no hi.
  const std::string bytes =
      Bytes({0x0A, 0x0A, 0x0D, 0x01, 0x00, 0x00, 0x00, 0x15, 0x02, 0x00, 0x00, 0x00});
  std::optional<platform::foundation::Error> error;
  auto rectangle = GSRectProto::parseFromData(bytes, &error);
  REQUIRE(rectangle);
  CHECK(rectangle->hasLo());
  CHECK_FALSE(rectangle->hasHi());
  CHECK(rectangle->lo()->lngE7() == 2u);
  CHECK_FALSE(rectangle->isInitialized());
  CHECK(rectangle->data()->view() == bytes);
  // A corner without lngE7 is uninitialised too.
  auto corner = GSPointProto::parseFromData(Bytes({0x0D, 0x01, 0x00, 0x00, 0x00}), &error);
  REQUIRE(corner);
  CHECK_FALSE(corner->isInitialized());
}

}  // namespace
