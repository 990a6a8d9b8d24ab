#pragma once

// The public indoor values: the building that has focus with its levels in order and its
// default level, and each level's name and short name. The map view makes them from the
// internal indoor model when the focused building changes. They follow the internal classes'
// rules and protocols, so code that reads indoor data accepts either.
//
// Immutable after creation apart from the levels' approximate bounds and the building's
// outline, which are safe to update from any thread.

#include "mapview/KVTCoreIndoorBuilding.h"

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

class KVTIndoorBuilding final : public KVTCoreIndoorBuildingProtocol {
  struct Private {};

 public:
  // An out-of-range default index falls to the lowest level at or above ground, unless the
  // building is underground (which then has no default level).
  static std::shared_ptr<KVTIndoorBuilding>
  initWithIndoorID(KVTFeatureID indoorID, std::vector<std::shared_ptr<KVTIndoorLevel>> levels,
                   KVTPoint2D center, int32_t minRenderingZoom, bool underground,
                   uint64_t defaultLevelIndex);
  // Null for null.
  static std::shared_ptr<KVTIndoorBuilding>
  buildingFromCoreBuilding(const KVTCoreIndoorBuilding* building);
  // Null for an unparsable id or a building without levels.
  static std::shared_ptr<KVTIndoorBuilding>
  buildingFromProto(const ZJINDIndoorBuildingProto* proto);
  static std::shared_ptr<KVTIndoorBuilding>
  buildingFromCppProto(const maps::indoor::IndoorBuildingProto* proto);
  KVTIndoorBuilding(Private, KVTFeatureID indoorID,
                    std::vector<std::shared_ptr<KVTIndoorLevel>> levels, KVTPoint2D center,
                    int32_t minRenderingZoom, bool underground, uint64_t defaultLevelIndex);

  uint64_t levelIndexForIndoorID(KVTFeatureID id) const override;
  void mergeBoundsFromBuilding(const KVTCoreIndoorBuildingProtocol& other);
  void updateWithBoundingPolygon(const kvtcore::model::TriangleList2D& polygon,
                                 KVTIndoorBoundsTileKey tileCoords,
                                 int64_t featureIndexInTile) override;
  // Every level's approximate bounds become the rectangle.
  void updateWithBoundingRect(const kvtcore::model::Rectangle2D& rect);

  KVTFeatureID indoorID() const override { return indoorID_; }
  const std::shared_ptr<KVTIndoorBounds>& bounds() const override { return bounds_; }
  KVTPoint2D center() const override { return center_; }
  int32_t minRenderingZoom() const override { return minRenderingZoom_; }
  bool isUnderground() const { return underground_; }
  uint64_t defaultLevelIndex() const { return defaultLevelIndex_; }
  const std::vector<std::shared_ptr<KVTIndoorLevel>>& levels() const { return levels_; }

  bool isEqual(const KVTIndoorBuilding* other) const;
  uint64_t hash() const;
  // "KVTIndoorBuilding <address>: <n> levels, id=<server id>".
  std::string description() const;

 private:
  const bool underground_;
  const int32_t minRenderingZoom_;
  const std::shared_ptr<KVTIndoorBounds> bounds_;
  const KVTPoint2D center_;
  const uint64_t defaultLevelIndex_;
  const std::vector<std::shared_ptr<KVTIndoorLevel>> levels_;
  const KVTFeatureID indoorID_;
};
