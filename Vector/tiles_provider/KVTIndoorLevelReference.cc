/*
 * Converts a floor reference between its in-memory form, a keyed archive and three protocol
 * messages. The factories that take text, a level or a message all end in initWithLevelID, as does
 * decoding. Archives use KVTFeatureIDToString for the identifier, while messages use
 * KVTFeatureIDToServerString; both forms are read back with KVTFeatureIDMakeFromString. Only the
 * archive carries the level name, so a trip through a message loses it.
 */
#include "Vector/tiles_provider/KVTIndoorLevelReference.h"

#include "mapview/indoor/KVTCoreIndoorBuilding.h"
#include "model/tile/KVTPointOfInterestFunctions.h"
#include "schemas/mobile_protocol/indoor_level.schema.platform.h"
#include "schemas/paint_protocol/indoor.schema.platform.h"
#include "schemas/tactile_directions/common.schema.platform.h"
#include "sdk/utils/KVTEquality.h"

#include <cstdio>

namespace {

// These keys are the stored format, shared by encodeWithCoder and initWithCoder; changing one
// leaves existing archives without a value under the new key.
constexpr char kSavedIndoorID[] = "SavedIndoorID";
constexpr char kSavedRelativeElevation[] = "SavedRelativeElevation";
constexpr char kSavedLevelName[] = "SavedLevelName";

}  // namespace

// Being constinit, the class record is ready before any dynamic initialisation runs, so other
// static objects can refer to it in any order.
constinit const platform::foundation::ObjectClass KVTIndoorLevelReference::kClass{
    "KVTIndoorLevelReference",
    &platform::foundation::Object::kClass,
    {},
    &KVTIndoorLevelReference::initWithCoder};

std::shared_ptr<KVTIndoorLevelReference>
KVTIndoorLevelReference::initWithLevelID(KVTFeatureID levelID, int32_t relativeElevation,
                                         std::optional<std::string> levelName) {
  return std::make_shared<KVTIndoorLevelReference>(levelID, relativeElevation,
                                                   std::move(levelName));
}

std::shared_ptr<KVTIndoorLevelReference> KVTIndoorLevelReference::referenceWithLevelIDString(
    std::string_view levelID, int32_t relativeElevation, std::optional<std::string> levelName) {
  return initWithLevelID(KVTFeatureIDMakeFromString(levelID), relativeElevation,
                         std::move(levelName));
}

std::shared_ptr<KVTIndoorLevelReference>
KVTIndoorLevelReference::referenceWithIndoorLevel(const KVTCoreIndoorLevelProtocol* level) {
  if (level == nullptr) return nullptr;
  return initWithLevelID(level->indoorID(), level->relativeElevation(), std::nullopt);
}

std::shared_ptr<KVTIndoorLevelReference>
KVTIndoorLevelReference::referenceWithProto(const ZJINDIndoorLevelReference* proto) {
  if (proto == nullptr) return nullptr;
  return referenceWithLevelIDString(proto->featureId(), proto->numberE3(), std::nullopt);
}

bool KVTIndoorLevelReference::isEqual(const platform::foundation::Object* other) const {
  if (other == this) return true;
  if (other == nullptr || !KVTAreSameOrInheritedClasses(this, other)) return false;
  const auto* reference = dynamic_cast<const KVTIndoorLevelReference*>(other);
  // The fields compared here must stay the same as those hashed in hash(), or equal references
  // could land in different buckets of a hash table.
  return reference != nullptr && KVTIndoorIDsAreEqual(levelID_, reference->levelID_);
}

size_t KVTIndoorLevelReference::hash() const {
  return static_cast<size_t>(KVTIndoorIDHash(levelID_));
}

std::string KVTIndoorLevelReference::description() const {
  char head[64];
  // The prefix, a 64-bit pointer and the separator fit well within 64 bytes; the identifier and
  // name have no fixed length, so they are appended as strings.
  std::snprintf(head, sizeof(head), "KVTIndoorLevelReference %p: ", static_cast<const void*>(this));
  return std::string(head) + KVTFeatureIDToServerString(levelID_) + " / " +
         std::to_string(relativeElevation_) + " (" + levelName_.value_or("(null)") + ")";
}

void KVTIndoorLevelReference::encodeWithCoder(platform::foundation::KeyedArchiver& coder) const {
  coder.encodeString(KVTFeatureIDToString(levelID_), kSavedIndoorID);
  coder.encodeInt64(relativeElevation_, kSavedRelativeElevation);
  // An absent name writes no key, which keeps it distinct from an empty name after decoding.
  if (levelName_) coder.encodeString(*levelName_, kSavedLevelName);
}

std::shared_ptr<platform::foundation::Object>
KVTIndoorLevelReference::initWithCoder(platform::foundation::KeyedUnarchiver& coder) {
  const auto id = coder.decodeString(kSavedIndoorID);
  // Read at full width so that the range check comes before narrowing: 2147483648 would otherwise
  // turn into -2147483648 and pass for a real elevation.
  const int64_t elevation = coder.decodeInt64(kSavedRelativeElevation);
  // An archive from outside may hold any number; one out of range names no level.
  if (elevation < INT32_MIN || elevation > INT32_MAX) return nullptr;
  // A missing identifier does not fail the decoding; an empty string is parsed in its place. A
  // missing name stays absent.
  return initWithLevelID(KVTFeatureIDMakeFromString(id.value_or("")),
                         static_cast<int32_t>(elevation), coder.decodeString(kSavedLevelName));
}

ZRCRef<KVTx_RNVLevelProto> KVTIndoorLevelReference::toLevelProto() const {
  auto proto = KVTx_RNVLevelProto::create();
  proto->setId_p(KVTFeatureIDToServerString(levelID_));
  proto->setNumberE3(relativeElevation_);
  return proto;
}

ZRCRef<KVTx_ZJTTBuildingLevel> KVTIndoorLevelReference::toBuildingLevelProto() const {
  auto proto = KVTx_ZJTTBuildingLevel::create();
  proto->setFeatureId(KVTFeatureIDToServerString(levelID_));
  // The conversion to float comes before the division, so -1500 gives -1.5 where integer division
  // would give -1. This message takes floors, while the other two keep thousandths.
  proto->setLevelNumber(static_cast<float>(relativeElevation_) / 1000.0f);
  return proto;
}

ZRCRef<ZJINDIndoorLevelReference> KVTIndoorLevelReference::toIndoorLevelReferenceProto() const {
  auto proto = ZJINDIndoorLevelReference::create();
  proto->setFeatureId(KVTFeatureIDToServerString(levelID_));
  proto->setNumberE3(relativeElevation_);
  return proto;
}
