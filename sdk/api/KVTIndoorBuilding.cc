/*
 * Builds the public indoor level and building values from plain fields, internal model objects or
 * either form of the protocol message, and keeps the building's outline and its levels' rectangles
 * in step. The message factories first parse into a fields struct and give null if that fails,
 * then convert the levels, handing each the building's zoom and id. Levels delegate their data to
 * an internal level object, while a building holds its own fields. Outline changes go to the
 * shared bounds object first, and the resulting rectangle is then pushed to the levels.
 */
#include "sdk/api/KVTIndoorBuilding.h"

#include "model/geometry/triangle_list2d.h"
#include "model/tile/KVTPointOfInterestFunctions.h"
#include "platform_messages/object_array.h"
#include "schemas/paint_protocol/indoor.schema.h"
#include "schemas/paint_protocol/indoor.schema.platform.h"

#include <cstdio>

using kvtcore::model::Rectangle2D;

namespace {

std::string AddressText(const void* p) {
  // snprintf cuts the text at the buffer's size, so a long pointer format cannot overrun it.
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%p", p);
  return buffer;
}

// Entry i is the elevation of level i, so an index into the result is also a level index. The
// building's constructor calls this while its levels argument is still full: defaultLevelIndex_ is
// declared before levels_, and members initialize in declaration order. Swapping those two
// declarations would read a moved-from list. The pointers are dereferenced unchecked, so the list
// must hold no nulls.
std::vector<int32_t> RelativeElevations(const std::vector<std::shared_ptr<KVTIndoorLevel>>& l) {
  std::vector<int32_t> out;
  out.reserve(l.size());
  for (const auto& level : l) out.push_back(level->relativeElevation());
  return out;
}

}  // namespace

// ---------------------------------------------------------------- levels

KVTIndoorLevel::KVTIndoorLevel(Private, KVTIndoorLevelFields fields, int32_t minRenderingZoom)
    : core_(KVTCoreIndoorLevel::initWithIndoorID(
          fields.indoorID, std::move(fields.enclosingBuildingIDs), std::move(fields.name),
          std::move(fields.shortName), fields.elevation, fields.relativeElevation,
          minRenderingZoom)) {}

std::shared_ptr<KVTIndoorLevel>
KVTIndoorLevel::initWithIndoorID(KVTFeatureID indoorID, KVTFprintSet enclosingBuildingIDs,
                                 std::string name, std::string shortName, int32_t elevation,
                                 int32_t relativeElevation, int32_t minRenderingZoom) {
  // make_shared needs a public constructor; the Private argument keeps outside code from naming it
  // and so steers callers to the factories.
  return std::make_shared<KVTIndoorLevel>(
      Private{},
      KVTIndoorLevelFields{indoorID, std::move(enclosingBuildingIDs), std::move(name),
                           std::move(shortName), elevation, relativeElevation},
      minRenderingZoom);
}

std::shared_ptr<KVTIndoorLevel>
KVTIndoorLevel::levelFromCoreLevel(const KVTCoreIndoorLevel* level) {
  if (level == nullptr) return nullptr;
  // Approximate bounds are not among the arguments, so the new level does not take over those of
  // the internal one.
  return initWithIndoorID(level->indoorID(), level->enclosingBuildingIDs(), level->name(),
                          level->shortName(), level->elevation(), level->relativeElevation(),
                          level->minRenderingZoom());
}

std::shared_ptr<KVTIndoorLevel> KVTIndoorLevel::levelFromProto(const ZJINDIndoorLevelProto* proto,
                                                               int32_t minRenderingZoom,
                                                               KVTFeatureID enclosingBuildingID) {
  KVTIndoorLevelFields fields;
  // A failed parse ends here, and the building factory then leaves this level out. The zoom comes
  // from the caller, because the parsed fields do not include one.
  if (!KVTIndoorLevelFieldsFromProto(proto, enclosingBuildingID, &fields)) return nullptr;
  return std::make_shared<KVTIndoorLevel>(Private{}, std::move(fields), minRenderingZoom);
}

std::shared_ptr<KVTIndoorLevel>
KVTIndoorLevel::levelFromCppProto(const maps::indoor::IndoorLevelProto* proto,
                                  int32_t minRenderingZoom, KVTFeatureID enclosingBuildingID) {
  KVTIndoorLevelFields fields;
  // Same contract as levelFromProto, for the C++ message class.
  if (!KVTIndoorLevelFieldsFromCppProto(proto, enclosingBuildingID, &fields)) return nullptr;
  return std::make_shared<KVTIndoorLevel>(Private{}, std::move(fields), minRenderingZoom);
}

bool KVTIndoorLevel::isEqual(const KVTIndoorLevel* other) const {
  // Identity is the indoor id alone: two levels with one id are equal even if their names or
  // elevations differ.
  return other != nullptr && KVTIndoorIDsAreEqual(indoorID(), other->indoorID());
}

uint64_t KVTIndoorLevel::hash() const {
  // Uses just the id, as isEqual does; adding another field would let equal levels hash
  // differently.
  return KVTIndoorIDHash(indoorID());
}

std::string KVTIndoorLevel::description() const {
  return "KVTIndoorLevel " + AddressText(this) + ": name=" + name() +
         ", id=" + KVTFeatureIDToString(indoorID());
}

// ---------------------------------------------------------------- buildings

KVTIndoorBuilding::KVTIndoorBuilding(Private, KVTFeatureID indoorID,
                                     std::vector<std::shared_ptr<KVTIndoorLevel>> levels,
                                     KVTPoint2D center, int32_t minRenderingZoom, bool underground,
                                     uint64_t defaultLevelIndex)
    : underground_(underground), minRenderingZoom_(minRenderingZoom),
      bounds_(KVTIndoorBounds::initWithBuildingID(indoorID)), center_(center),
      defaultLevelIndex_(KVTIndoorResolvedDefaultLevelIndex(defaultLevelIndex, underground,
                                                            RelativeElevations(levels))),
      levels_(std::move(levels)), indoorID_(indoorID) {}

std::shared_ptr<KVTIndoorBuilding> KVTIndoorBuilding::initWithIndoorID(
    KVTFeatureID indoorID, std::vector<std::shared_ptr<KVTIndoorLevel>> levels, KVTPoint2D center,
    int32_t minRenderingZoom, bool underground, uint64_t defaultLevelIndex) {
  // The default index passed in may be out of range; the constructor resolves it against the
  // levels' relative elevations.
  return std::make_shared<KVTIndoorBuilding>(Private{}, indoorID, std::move(levels), center,
                                             minRenderingZoom, underground, defaultLevelIndex);
}

std::shared_ptr<KVTIndoorBuilding>
KVTIndoorBuilding::buildingFromCoreBuilding(const KVTCoreIndoorBuilding* building) {
  // Unlike the message factories, this one accepts a building without levels. The outline is not
  // copied either; mergeBoundsFromBuilding can bring it over afterwards.
  if (building == nullptr) return nullptr;
  std::vector<std::shared_ptr<KVTIndoorLevel>> levels;
  for (const auto& level : building->levels()) {
    // A null entry is skipped, which keeps the list free of nulls for the code that dereferences
    // it unchecked.
    if (auto converted = KVTIndoorLevel::levelFromCoreLevel(level.get())) {
      levels.push_back(std::move(converted));
    }
  }
  return initWithIndoorID(building->indoorID(), std::move(levels), building->center(),
                          building->minRenderingZoom(), building->isUnderground(),
                          building->defaultLevelIndex());
}

std::shared_ptr<KVTIndoorBuilding>
KVTIndoorBuilding::buildingFromProto(const ZJINDIndoorBuildingProto* proto) {
  KVTIndoorBuildingFields fields;
  // The parse comes first because the levels need the zoom and id it fills in.
  if (!KVTIndoorBuildingFieldsFromProto(proto, &fields)) return nullptr;
  std::vector<std::shared_ptr<KVTIndoorLevel>> levels;
  const ZRCObjectArray* array = proto->levelArray();
  // A message without a level array skips the loop and ends in the empty check below.
  for (uint64_t i = 0; array != nullptr && i < array->count(); ++i) {
    auto level = KVTIndoorLevel::levelFromProto(array->objectAtIndexAs<ZJINDIndoorLevelProto>(i),
                                                fields.minRenderingZoom, fields.indoorID);
    if (level != nullptr) levels.push_back(std::move(level));
  }
  // Reached both when the message has no levels and when none of them could be parsed.
  if (levels.empty()) return nullptr;
  return initWithIndoorID(fields.indoorID, std::move(levels), fields.center,
                          fields.minRenderingZoom, fields.underground, fields.defaultLevelIndex);
}

std::shared_ptr<KVTIndoorBuilding>
KVTIndoorBuilding::buildingFromCppProto(const maps::indoor::IndoorBuildingProto* proto) {
  KVTIndoorBuildingFields fields;
  if (!KVTIndoorBuildingFieldsFromCppProto(proto, &fields)) return nullptr;
  std::vector<std::shared_ptr<KVTIndoorLevel>> levels;
  // The C++ message counts with int, and its level list needs no null check, unlike the array
  // above.
  for (int i = 0; i < proto->level_size(); ++i) {
    auto level = KVTIndoorLevel::levelFromCppProto(&proto->level(i), fields.minRenderingZoom,
                                                   fields.indoorID);
    if (level != nullptr) levels.push_back(std::move(level));
  }
  // Same rule as buildingFromProto: no usable level, no building.
  if (levels.empty()) return nullptr;
  return initWithIndoorID(fields.indoorID, std::move(levels), fields.center,
                          fields.minRenderingZoom, fields.underground, fields.defaultLevelIndex);
}

uint64_t KVTIndoorBuilding::levelIndexForIndoorID(KVTFeatureID id) const {
  // An invalid id is refused before the search, so it cannot match a level whose own id is
  // invalid.
  if (!KVTIndoorIDIsValid(id)) return kKVTIndoorLevelIndexNotFound;
  for (size_t i = 0; i < levels_.size(); ++i) {
    // The first match wins: with ids 7, 9, 9, looking up 9 gives index 1.
    if (KVTIndoorIDsAreEqual(levels_[i]->indoorID(), id)) return i;
  }
  return kKVTIndoorLevelIndexNotFound;
}

void KVTIndoorBuilding::updateWithBoundingRect(const Rectangle2D& rect) {
  // The levels share one rectangle, that of the whole building, and each call replaces the
  // previous one. The list itself is const, but the levels it points to can still change.
  for (const auto& level : levels_) level->setApproximateBounds(rect);
}

void KVTIndoorBuilding::mergeBoundsFromBuilding(const KVTCoreIndoorBuildingProtocol& other) {
  // The other building may have no bounds; this building's own rectangle is then pushed to the
  // levels again.
  if (other.bounds() != nullptr) bounds_->mergeBounds(*other.bounds());
  // Must follow the merge, or the levels would keep the rectangle from before it.
  updateWithBoundingRect(bounds_->boundingRect());
}

void KVTIndoorBuilding::updateWithBoundingPolygon(const kvtcore::model::TriangleList2D& polygon,
                                                  KVTIndoorBoundsTileKey tileCoords,
                                                  int64_t featureIndexInTile) {
  bounds_->updateWithTriangleList2D(polygon, tileCoords, featureIndexInTile);
  // Reads the rectangle back from the bounds object instead of using the polygon's, so the levels
  // follow the accumulated outline and not just this tile's part.
  updateWithBoundingRect(bounds_->boundingRect());
}

bool KVTIndoorBuilding::isEqual(const KVTIndoorBuilding* other) const {
  // As with levels, the id alone decides; levels, center and outline play no part.
  return other != nullptr && KVTIndoorIDsAreEqual(indoorID_, other->indoorID_);
}

uint64_t KVTIndoorBuilding::hash() const {
  // Must stay based on the same id that isEqual compares.
  return KVTIndoorIDHash(indoorID_);
}

std::string KVTIndoorBuilding::description() const {
  // Prints the id in its server form, whereas a level's description uses KVTFeatureIDToString.
  return "KVTIndoorBuilding " + AddressText(this) + ": " + std::to_string(levels_.size()) +
         " levels, id=" + KVTFeatureIDToServerString(indoorID_);
}
