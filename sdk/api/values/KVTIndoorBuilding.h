#pragma once

// The public indoor values: the building that has focus with its levels in order and its
// default level, and each level's name and short name. The map view makes them from the
// internal indoor model when the focused building changes. They follow the internal classes'
// rules and protocols, so code that reads indoor data accepts either.
//
// Immutable after creation apart from the levels' approximate bounds and the building's
// outline, which are safe to update from any thread.

#include "mapview/indoor/KVTCoreIndoorBuilding.h"

#include <memory>
#include <string>
#include <vector>

class KVTIndoorLevel final : public KVTCoreIndoorLevelProtocol {
  struct Private {};

 public:
  static std::shared_ptr<KVTIndoorLevel>
  initWithIndoorID(KVTFeatureID indoorID, KVTFprintSet enclosingBuildingIDs, std::string name,
                   std::string shortName, int32_t elevation, int32_t relativeElevation,
                   int32_t minRenderingZoom);
  // Null for null.
  static std::shared_ptr<KVTIndoorLevel> levelFromCoreLevel(const KVTCoreIndoorLevel* level);
  static std::shared_ptr<KVTIndoorLevel> fromFields(KVTIndoorLevelFields fields,
                                                    int32_t minRenderingZoom);
  static std::shared_ptr<KVTIndoorLevel> levelFromProto(const ZJINDIndoorLevelProto* proto,
                                                        int32_t minRenderingZoom,
                                                        KVTFeatureID enclosingBuildingID);
  static std::shared_ptr<KVTIndoorLevel>
  levelFromCppProto(const maps::indoor::IndoorLevelProto* proto, int32_t minRenderingZoom,
                    KVTFeatureID enclosingBuildingID);
  KVTIndoorLevel(Private, KVTIndoorLevelFields fields, int32_t minRenderingZoom);

  KVTFeatureID indoorID() const override { return core_->indoorID(); }
  const KVTFprintSet& enclosingBuildingIDs() const override {
    return core_->enclosingBuildingIDs();
  }
  int32_t elevation() const override { return core_->elevation(); }
  int32_t relativeElevation() const override { return core_->relativeElevation(); }
  int32_t minRenderingZoom() const override { return core_->minRenderingZoom(); }
  const platform::foundation::Dictionary& requestParams() const override {
    return core_->requestParams();
  }
  const std::string& name() const { return core_->name(); }
  const std::string& shortName() const { return core_->shortName(); }
  kvtcore::model::Rectangle2D approximateBounds() const override {
    return core_->approximateBounds();
  }
  void setApproximateBounds(const kvtcore::model::Rectangle2D& bounds) override {
    core_->setApproximateBounds(bounds);
  }

  bool isEqual(const KVTIndoorLevel* other) const;
  uint64_t hash() const;
  // "KVTIndoorLevel <address>: name=<name>, id=<id>".
  std::string description() const;

 private:
  // The same fields and rules as the internal level; the public class only changes the name.
  const std::shared_ptr<KVTCoreIndoorLevel> core_;
};

class KVTIndoorBuilding final : public KVTIndoorBuildingBase<KVTIndoorBuilding, KVTIndoorLevel> {
 public:
  static constexpr char kClassName[] = "KVTIndoorBuilding";
  using KVTIndoorBuildingBase::KVTIndoorBuildingBase;
  using KVTIndoorBuildingBase::updateWithBoundingRect;

  // Null for null; otherwise the same building with public levels.
  static std::shared_ptr<KVTIndoorBuilding>
  buildingFromCoreBuilding(const KVTCoreIndoorBuilding* building);
};
