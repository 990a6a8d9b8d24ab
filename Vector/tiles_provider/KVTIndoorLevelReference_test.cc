/*
 * Checks what identifies a floor reference and what survives each conversion. Equality looks at
 * the identifier alone, so the round-trip cases compare elevation and name separately; isEqual
 * would still hold if either were lost. The archive must return all three fields, whereas messages
 * and indoor levels yield a reference without a name.
 */
#include "Vector/tiles_provider/KVTIndoorLevelReference.h"
#include "mapview/indoor/KVTCoreIndoorBuilding.h"
#include "schemas/mobile_protocol/indoor_level.schema.platform.h"
#include "schemas/paint_protocol/indoor.schema.platform.h"
#include "schemas/tactile_directions/common.schema.platform.h"

#include <doctest/doctest.h>

namespace kvt_indoor_level_reference_test {

using platform::foundation::KeyedArchiver;
using platform::foundation::KeyedUnarchiver;

TEST_CASE("level references are equal by identifier alone") {
  const KVTFeatureID id{0x12, 0x34};
  auto a = KVTIndoorLevelReference::initWithLevelID(id, 1000, "1");
  auto b = KVTIndoorLevelReference::initWithLevelID(id, -2000, "Basement");
  // Differs from the first reference only in the last part of the identifier, with the same
  // elevation and name, so nothing else can explain the inequality.
  auto c = KVTIndoorLevelReference::initWithLevelID({0x12, 0x35}, 1000, "1");
  CHECK(a->isEqual(b.get()));
  CHECK(a->hash() == b->hash());
  CHECK_FALSE(a->isEqual(c.get()));
  CHECK_FALSE(a->isEqual(nullptr));
}

TEST_CASE("a level reference survives an archive and converts to the level messages") {
  // A negative elevation that is not a whole floor tests both the sign and the fraction on the way
  // through.
  auto level = KVTIndoorLevelReference::initWithLevelID({0x12, 0x34}, -1500, "B1");
  std::optional<platform::foundation::Error> error;
  auto data = KeyedArchiver::archivedDataWithRootObject(*level, &error);
  REQUIRE(data);
  auto back = KeyedUnarchiver::unarchivedObjectOfClass<KVTIndoorLevelReference>(*data, &error);
  REQUIRE(back);
  CHECK(back->isEqual(level.get()));
  CHECK(back->relativeElevation() == -1500);
  CHECK(back->levelName() == std::optional<std::string>("B1"));

  // -1.5 is exact in a float, so no tolerance is needed.
  CHECK(level->toBuildingLevelProto()->levelNumber() == -1.5f);
  CHECK(level->toLevelProto()->numberE3() == -1500);
  auto reference = level->toIndoorLevelReferenceProto();
  // Goes out in the server form of the identifier and must parse back to the same level.
  auto parsed = KVTIndoorLevelReference::referenceWithProto(reference.get());
  REQUIRE(parsed);
  CHECK(parsed->isEqual(level.get()));
  CHECK(parsed->relativeElevation() == -1500);
  CHECK_FALSE(parsed->levelName().has_value());
  CHECK(KVTIndoorLevelReference::referenceWithProto(nullptr) == nullptr);
}

TEST_CASE("a reference to an indoor level takes its identifier and elevation but no name") {
  // The level has names, so their absence from the reference shows that they were left out. The
  // different numbers 500 and 1500 show which one becomes the elevation.
  auto level =
      KVTCoreIndoorLevel::initWithIndoorID({0x12, 0x34}, {}, "Mezzanine", "M", 500, 1500, 16);
  auto reference = KVTIndoorLevelReference::referenceWithIndoorLevel(level.get());
  REQUIRE(reference);
  CHECK(KVTFeatureIDsAreEqual(reference->levelID(), KVTFeatureID{0x12, 0x34}));
  CHECK(reference->relativeElevation() == 1500);
  CHECK_FALSE(reference->levelName().has_value());
  CHECK(KVTIndoorLevelReference::referenceWithIndoorLevel(nullptr) == nullptr);
}

}  // namespace kvt_indoor_level_reference_test
