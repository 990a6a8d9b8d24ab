/*
 * Turns indoor data from three sources (plain fields, protos and internal model objects) into the
 * public level and building values. The level factories all end in one constructor, which packs
 * the fields into an internal level held in core_, and the accessors read from there. A building
 * is converted level by level through levelFromCoreLevel, so the null rule for levels applies
 * inside buildings too.
 */
#include "sdk/api/values/KVTIndoorBuilding.h"

#include "model/geometry/triangle_list2d.h"
#include "sdk/features/feature_id.h"
#include "platform_messages/object_array.h"
#include "schemas/paint_protocol/indoor.schema.h"
#include "schemas/paint_protocol/indoor.schema.platform.h"

using kvtcore::model::Rectangle2D;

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
  // make_shared calls the constructor from outside the class, so the constructor is public and
  // takes the private tag type instead.
  return std::make_shared<KVTIndoorLevel>(
      Private{},
      KVTIndoorLevelFields{indoorID, std::move(enclosingBuildingIDs), std::move(name),
                           std::move(shortName), elevation, relativeElevation},
      minRenderingZoom);
}

std::shared_ptr<KVTIndoorLevel>
KVTIndoorLevel::levelFromCoreLevel(const KVTCoreIndoorLevel* level) {
  if (level == nullptr) return nullptr;
  // Approximate bounds are not among these arguments, so a value set on the source level is not
  // carried over here.
  return initWithIndoorID(level->indoorID(), level->enclosingBuildingIDs(), level->name(),
                          level->shortName(), level->elevation(), level->relativeElevation(),
                          level->minRenderingZoom());
}

std::shared_ptr<KVTIndoorLevel> KVTIndoorLevel::fromFields(KVTIndoorLevelFields fields,
                                                           int32_t minRenderingZoom) {
  return std::make_shared<KVTIndoorLevel>(Private{}, std::move(fields), minRenderingZoom);
}

std::shared_ptr<KVTIndoorLevel> KVTIndoorLevel::levelFromProto(const ZJINDIndoorLevelProto* proto,
                                                               int32_t minRenderingZoom,
                                                               KVTFeatureID enclosingBuildingID) {
  KVTIndoorLevelFields fields;
  // The proto supplies the fields, while the zoom comes from the caller. If the fields can't be
  // read the result is null, so callers must check it.
  if (!KVTIndoorLevelFieldsFromProto(proto, enclosingBuildingID, &fields)) return nullptr;
  return std::make_shared<KVTIndoorLevel>(Private{}, std::move(fields), minRenderingZoom);
}

std::shared_ptr<KVTIndoorLevel>
KVTIndoorLevel::levelFromCppProto(const maps::indoor::IndoorLevelProto* proto,
                                  int32_t minRenderingZoom, KVTFeatureID enclosingBuildingID) {
  KVTIndoorLevelFields fields;
  if (!KVTIndoorLevelFieldsFromCppProto(proto, enclosingBuildingID, &fields)) return nullptr;
  return std::make_shared<KVTIndoorLevel>(Private{}, std::move(fields), minRenderingZoom);
}

bool KVTIndoorLevel::isEqual(const KVTIndoorLevel* other) const {
  // Identity is the indoor ID alone: two levels with one ID but different names or elevations are
  // equal. hash() uses the same ID, and the two must stay in step for levels to work as keys.
  return other != nullptr && KVTIndoorIDsAreEqual(indoorID(), other->indoorID());
}

uint64_t KVTIndoorLevel::hash() const {
  return KVTIndoorIDHash(indoorID());
}

std::string KVTIndoorLevel::description() const {
  return KVTIndoorDescriptionPrefix("KVTIndoorLevel", this) + "name=" + name() +
         ", id=" + KVTFeatureIDToString(indoorID());
}

// ---------------------------------------------------------------- buildings

std::shared_ptr<KVTIndoorBuilding>
KVTIndoorBuilding::buildingFromCoreBuilding(const KVTCoreIndoorBuilding* building) {
  if (building == nullptr) return nullptr;
  std::vector<std::shared_ptr<KVTIndoorLevel>> levels;
  // Levels are added in source order because the default level index is passed on unchanged: with
  // three levels and index 1, the second is still the default. A null level yields no entry.
  for (const auto& level : building->levels()) {
    if (auto converted = KVTIndoorLevel::levelFromCoreLevel(level.get())) {
      levels.push_back(std::move(converted));
    }
  }
  return initWithIndoorID(building->indoorID(), std::move(levels), building->center(),
                          building->minRenderingZoom(), building->isUnderground(),
                          building->defaultLevelIndex());
}
