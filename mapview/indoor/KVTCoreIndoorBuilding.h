#pragma once

// The internal model of an indoor map: a building with its ordered levels, the ground outline
// gathered from the indoor tiles that contain it, and the fingerprint sets that tie levels to
// the buildings enclosing them.
//
// Identity (ids, levels, centre, default level) is fixed at creation; only the outline grows
// (and with it the levels' approximate bounds). Outlines grow from the tile observer's queue
// while the main thread hit-tests them for focus, so `KVTIndoorBounds` guards its rectangle and
// tiles with its own lock; everything else may be read from any thread.
//
// Building and level messages come from tiles, that is from outside: an unparsable id or a
// building without levels gives null, never a crash.

#include "model/geometry/kvt_point2d.h"
#include "model/geometry/rectangle2d.h"
#include "platform/foundation/value.h"
#include "sdk/features/feature_id.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class ZJINDIndoorBuildingProto;
class ZJINDIndoorLevelProto;

namespace kvtcore::model {
class CollidableSet2D;
class Region2D;
class TriangleList2D;
}  // namespace kvtcore::model

namespace maps::indoor {
class IndoorBuildingProto;
class IndoorLevelProto;
}  // namespace maps::indoor

// The not-found level index (the platform's not-found index).
inline constexpr uint64_t kKVTIndoorLevelIndexNotFound = 0x7fffffffffffffffULL;
// The zoom below which a building is not drawn when its message names none.
inline constexpr int32_t kKVTIndoorDefaultMinRenderingZoom = 14;

// --- Fingerprint sets: the `fprint` words of feature ids.

using KVTFprintSet = std::set<uint64_t>;
// Adds the id's fingerprint when the id is valid; answers whether it was.
bool KVTFprintSetAdd(KVTFprintSet& set, KVTFeatureID id);
// False for an invalid id.
bool KVTFprintSetContains(const KVTFprintSet& set, KVTFeatureID id);
// Removes a present fingerprint of a valid id; answers whether it was present.
bool KVTFprintSetRemove(KVTFprintSet& set, KVTFeatureID id);

// --- Outlines

// Where a piece of outline came from. Outlines are read from plain base tiles, which carry no
// request parameters, so zoom, x and y identify the tile.
struct KVTIndoorBoundsTileKey {
  int32_t zoom;
  int32_t x;
  int32_t y;
  friend auto operator<=>(const KVTIndoorBoundsTileKey&, const KVTIndoorBoundsTileKey&) = default;
};

// One building area of one tile, as a set of triangles to hit-test.
class KVTIndoorBoundsArea {
 public:
  explicit KVTIndoorBoundsArea(const kvtcore::model::TriangleList2D& triangles);
  ~KVTIndoorBoundsArea();
  static std::shared_ptr<KVTIndoorBoundsArea>
  initWithTriangleList(const kvtcore::model::TriangleList2D& triangles);

  const kvtcore::model::CollidableSet2D& collidableSet() const { return *collidableSet_; }

 private:
  std::unique_ptr<kvtcore::model::CollidableSet2D> collidableSet_;
};

// The building areas of one tile by the feature's index within the tile. Not locked: the
// owning bounds hold their lock around every use.
class KVTIndoorBoundsTile {
 public:
  static std::shared_ptr<KVTIndoorBoundsTile> init();

  void addTriangleList(const kvtcore::model::TriangleList2D& triangles, int64_t indexInTile);
  bool hasBoundsForIndex(int64_t indexInTile) const;
  // Takes every area of `other`; its area for an index replaces this tile's.
  void mergedWithBoundsTile(const KVTIndoorBoundsTile& other);
  bool containsPoint(KVTPoint2D point) const;
  bool intersectsRegion2D(const kvtcore::model::Region2D& region) const;
  const std::map<int64_t, std::shared_ptr<const KVTIndoorBoundsArea>>& areas() const {
    return areas_;
  }

 private:
  std::map<int64_t, std::shared_ptr<const KVTIndoorBoundsArea>> areas_;
};

// The ground outline of one building, gathered tile by tile.
class KVTIndoorBounds {
 public:
  explicit KVTIndoorBounds(KVTFeatureID buildingID);
  static std::shared_ptr<KVTIndoorBounds> initWithBuildingID(KVTFeatureID buildingID);

  // The first area for a feature index of a tile stays; later ones only widen the rectangle.
  void updateWithTriangleList2D(const kvtcore::model::TriangleList2D& triangles,
                                KVTIndoorBoundsTileKey tileCoords, int64_t indexInTile);
  // Takes the other outline's rectangle and tiles; where both have a tile, the other's areas
  // win index by index.
  void mergeBounds(const KVTIndoorBounds& other);
  bool containsPoint(KVTPoint2D point) const;
  bool intersectsRegion2D(const kvtcore::model::Region2D& region) const;
  // The union of everything added; the invalid rectangle before the first area.
  kvtcore::model::Rectangle2D boundingRect() const;
  KVTFeatureID buildingID() const { return buildingID_; }
  size_t tileCount() const;
  // "KVTIndoorBounds <address>: buildingID=<id>, bounds from <n> tiles".
  std::string description() const;

 private:
  mutable std::mutex mutex_;
  std::map<KVTIndoorBoundsTileKey, std::shared_ptr<KVTIndoorBoundsTile>> boundsTiles_;
  const KVTFeatureID buildingID_;
  kvtcore::model::Rectangle2D boundingRect_;
};

// --- What the internal and public indoor classes share

class KVTCoreIndoorLevelProtocol {
 public:
  virtual ~KVTCoreIndoorLevelProtocol() = default;
  virtual KVTFeatureID indoorID() const = 0;
  virtual int32_t elevation() const = 0;
  virtual int32_t relativeElevation() const = 0;
  virtual kvtcore::model::Rectangle2D approximateBounds() const = 0;
  virtual void setApproximateBounds(const kvtcore::model::Rectangle2D& bounds) = 0;
  virtual int32_t minRenderingZoom() const = 0;
  virtual const platform::foundation::Dictionary& requestParams() const = 0;
  virtual const KVTFprintSet& enclosingBuildingIDs() const = 0;
};

class KVTCoreIndoorBuildingProtocol {
 public:
  virtual ~KVTCoreIndoorBuildingProtocol() = default;
  virtual uint64_t levelIndexForIndoorID(KVTFeatureID id) const = 0;
  virtual void updateWithBoundingPolygon(const kvtcore::model::TriangleList2D& polygon,
                                         KVTIndoorBoundsTileKey tileCoords,
                                         int64_t featureIndexInTile) = 0;
  virtual KVTFeatureID indoorID() const = 0;
  virtual const std::shared_ptr<KVTIndoorBounds>& bounds() const = 0;
  virtual KVTPoint2D center() const = 0;
  virtual int32_t minRenderingZoom() const = 0;
};

// The fields of a level as read from a message, shared by the internal and public levels.
struct KVTIndoorLevelFields {
  KVTFeatureID indoorID;
  KVTFprintSet enclosingBuildingIDs;
  std::string name;
  std::string shortName;
  int32_t elevation = 0;
  int32_t relativeElevation = 0;
};
// The level's fields, or false for an invalid id. A level that names no enclosing building
// belongs to `enclosingBuildingID` (and the omission is logged).
bool KVTIndoorLevelFieldsFromProto(const ZJINDIndoorLevelProto* proto,
                                   KVTFeatureID enclosingBuildingID, KVTIndoorLevelFields* out);
bool KVTIndoorLevelFieldsFromCppProto(const maps::indoor::IndoorLevelProto* proto,
                                      KVTFeatureID enclosingBuildingID, KVTIndoorLevelFields* out);

// The fields of a building as read from a message, with its readable levels in order.
struct KVTIndoorBuildingFields {
  KVTFeatureID indoorID;
  KVTPoint2D center;
  int32_t minRenderingZoom = kKVTIndoorDefaultMinRenderingZoom;
  bool underground = false;
  uint64_t defaultLevelIndex = 0;
  std::vector<KVTIndoorLevelFields> levels;
};
// False for an invalid id or when no level is readable.
bool KVTIndoorBuildingFieldsFromProto(const ZJINDIndoorBuildingProto* proto,
                                      KVTIndoorBuildingFields* out);
bool KVTIndoorBuildingFieldsFromCppProto(const maps::indoor::IndoorBuildingProto* proto,
                                         KVTIndoorBuildingFields* out);

// The default level of a building: the given index while it is within the levels or the
// building is underground; else the first level with the smallest non-negative relative
// elevation (0 when none is at or above ground).
uint64_t KVTIndoorResolvedDefaultLevelIndex(uint64_t index, bool underground,
                                            const std::vector<int32_t>& relativeElevations);
// "<class name> <address>: ", the start of the indoor classes' descriptions.
std::string KVTIndoorDescriptionPrefix(const char* className, const void* object);
// The tile parameters of a level: its id in server form under
// "kKVTMapTileServiceCoordsIndoorLevelID".
platform::foundation::Dictionary KVTIndoorLevelRequestParams(KVTFeatureID levelID);

// --- Internal levels and buildings

class KVTCoreIndoorLevel final : public KVTCoreIndoorLevelProtocol {
  struct Private {};

 public:
  static std::shared_ptr<KVTCoreIndoorLevel>
  initWithIndoorID(KVTFeatureID indoorID, KVTFprintSet enclosingBuildingIDs, std::string name,
                   std::string shortName, int32_t elevation, int32_t relativeElevation,
                   int32_t minRenderingZoom);
  // A level of a building read from a message.
  static std::shared_ptr<KVTCoreIndoorLevel> fromFields(KVTIndoorLevelFields fields,
                                                        int32_t minRenderingZoom);
  static std::shared_ptr<KVTCoreIndoorLevel> levelFromProto(const ZJINDIndoorLevelProto* proto,
                                                            int32_t minRenderingZoom,
                                                            KVTFeatureID enclosingBuildingID);
  static std::shared_ptr<KVTCoreIndoorLevel>
  levelFromCppProto(const maps::indoor::IndoorLevelProto* proto, int32_t minRenderingZoom,
                    KVTFeatureID enclosingBuildingID);
  KVTCoreIndoorLevel(Private, KVTIndoorLevelFields fields, int32_t minRenderingZoom);

  KVTFeatureID indoorID() const override { return indoorID_; }
  const KVTFprintSet& enclosingBuildingIDs() const override { return enclosingBuildingIDs_; }
  int32_t elevation() const override { return elevation_; }
  int32_t relativeElevation() const override { return relativeElevation_; }
  int32_t minRenderingZoom() const override { return minRenderingZoom_; }
  const platform::foundation::Dictionary& requestParams() const override { return requestParams_; }
  const std::string& name() const { return name_; }
  const std::string& shortName() const { return shortName_; }
  // The invalid rectangle until the building's outline is known.
  kvtcore::model::Rectangle2D approximateBounds() const override;
  void setApproximateBounds(const kvtcore::model::Rectangle2D& bounds) override;

  // Equal ids (indoor-id equality); the hash is the id's.
  bool isEqual(const KVTCoreIndoorLevel* other) const;
  uint64_t hash() const;
  // "KVTCoreIndoorLevel <address>: name=<name>, id=<id>".
  std::string description() const;

 private:
  const KVTFeatureID indoorID_;
  const KVTFprintSet enclosingBuildingIDs_;
  const int32_t elevation_;
  const int32_t relativeElevation_;
  const int32_t minRenderingZoom_;
  const platform::foundation::Dictionary requestParams_;
  const std::string name_;
  const std::string shortName_;
  // Written by outline growth on the tile observer's queue, read anywhere.
  mutable std::mutex boundsMutex_;
  kvtcore::model::Rectangle2D approximateBounds_;
};

// What the internal and public buildings share: the same fields, rules and outline growth over
// their own level class.
template <typename Derived, typename Level>
class KVTIndoorBuildingBase : public KVTCoreIndoorBuildingProtocol {
 public:
  using LevelPtr = std::shared_ptr<Level>;

  static std::shared_ptr<Derived> initWithIndoorID(KVTFeatureID indoorID,
                                                   std::vector<LevelPtr> levels, KVTPoint2D center,
                                                   int32_t minRenderingZoom, bool underground,
                                                   uint64_t defaultLevelIndex) {
    return std::make_shared<Derived>(indoorID, std::move(levels), center, minRenderingZoom,
                                     underground, defaultLevelIndex);
  }
  // Null for an unparsable id or a building without readable levels.
  static std::shared_ptr<Derived> buildingFromProto(const ZJINDIndoorBuildingProto* proto) {
    KVTIndoorBuildingFields fields;
    if (!KVTIndoorBuildingFieldsFromProto(proto, &fields)) return nullptr;
    return fromFields(std::move(fields));
  }
  static std::shared_ptr<Derived>
  buildingFromCppProto(const maps::indoor::IndoorBuildingProto* proto) {
    KVTIndoorBuildingFields fields;
    if (!KVTIndoorBuildingFieldsFromCppProto(proto, &fields)) return nullptr;
    return fromFields(std::move(fields));
  }

  // An out-of-range default index falls to the lowest level at or above ground, unless the
  // building is underground (which then has no default level).
  KVTIndoorBuildingBase(KVTFeatureID indoorID, std::vector<LevelPtr> levels, KVTPoint2D center,
                        int32_t minRenderingZoom, bool underground, uint64_t defaultLevelIndex)
      : underground_(underground), minRenderingZoom_(minRenderingZoom),
        bounds_(KVTIndoorBounds::initWithBuildingID(indoorID)), center_(center),
        defaultLevelIndex_(
            KVTIndoorResolvedDefaultLevelIndex(defaultLevelIndex, underground, Elevations(levels))),
        levels_(std::move(levels)), indoorID_(indoorID) {}

  // The index of the level with an equal id; kKVTIndoorLevelIndexNotFound for an invalid or
  // absent id.
  uint64_t levelIndexForIndoorID(KVTFeatureID id) const override {
    if (!KVTFeatureIDIsValid(id)) return kKVTIndoorLevelIndexNotFound;
    for (size_t i = 0; i < levels_.size(); ++i) {
      if (KVTFeatureIDsAreEqual(levels_[i]->indoorID(), id)) return i;
    }
    return kKVTIndoorLevelIndexNotFound;
  }
  // Takes the other building's outline (same id, another object) and hands the new rectangle
  // to every level.
  void mergeBoundsFromBuilding(const KVTCoreIndoorBuildingProtocol& other) {
    if (other.bounds() != nullptr) bounds_->mergeBounds(*other.bounds());
    updateWithBoundingRect(bounds_->boundingRect());
  }
  void updateWithBoundingPolygon(const kvtcore::model::TriangleList2D& polygon,
                                 KVTIndoorBoundsTileKey tileCoords,
                                 int64_t featureIndexInTile) override {
    bounds_->updateWithTriangleList2D(polygon, tileCoords, featureIndexInTile);
    updateWithBoundingRect(bounds_->boundingRect());
  }

  KVTFeatureID indoorID() const override { return indoorID_; }
  const std::shared_ptr<KVTIndoorBounds>& bounds() const override { return bounds_; }
  KVTPoint2D center() const override { return center_; }
  int32_t minRenderingZoom() const override { return minRenderingZoom_; }
  bool isUnderground() const { return underground_; }
  // Out of the levels' range only for an underground building: no default level then.
  uint64_t defaultLevelIndex() const { return defaultLevelIndex_; }
  const std::vector<LevelPtr>& levels() const { return levels_; }
  // The level at the default index, or null.
  LevelPtr defaultLevel() const {
    return defaultLevelIndex_ < levels_.size() ? levels_[defaultLevelIndex_] : nullptr;
  }

  // Equal ids (indoor-id equality); the hash is the id's fingerprint.
  bool isEqual(const Derived* other) const {
    return other != nullptr && KVTFeatureIDsAreEqual(indoorID_, other->indoorID());
  }
  uint64_t hash() const { return indoorID_.fprint; }
  // "<class> <address>: <n> levels, id=<server id>".
  std::string description() const {
    return KVTIndoorDescriptionPrefix(Derived::kClassName, this) + std::to_string(levels_.size()) +
           " levels, id=" + KVTFeatureIDToServerString(indoorID_);
  }

 protected:
  // Every level's approximate bounds become the rectangle.
  void updateWithBoundingRect(const kvtcore::model::Rectangle2D& rect) {
    for (const auto& level : levels_) level->setApproximateBounds(rect);
  }

 private:
  static std::vector<int32_t> Elevations(const std::vector<LevelPtr>& levels) {
    std::vector<int32_t> out;
    out.reserve(levels.size());
    for (const auto& level : levels) out.push_back(level->relativeElevation());
    return out;
  }
  static std::shared_ptr<Derived> fromFields(KVTIndoorBuildingFields fields) {
    std::vector<LevelPtr> levels;
    levels.reserve(fields.levels.size());
    for (auto& level : fields.levels) {
      levels.push_back(Level::fromFields(std::move(level), fields.minRenderingZoom));
    }
    return initWithIndoorID(fields.indoorID, std::move(levels), fields.center,
                            fields.minRenderingZoom, fields.underground, fields.defaultLevelIndex);
  }

  const bool underground_;
  const int32_t minRenderingZoom_;
  const std::shared_ptr<KVTIndoorBounds> bounds_;
  const KVTPoint2D center_;
  const uint64_t defaultLevelIndex_;
  const std::vector<LevelPtr> levels_;
  const KVTFeatureID indoorID_;
};

class KVTCoreIndoorBuilding final
    : public KVTIndoorBuildingBase<KVTCoreIndoorBuilding, KVTCoreIndoorLevel> {
 public:
  static constexpr char kClassName[] = "KVTCoreIndoorBuilding";
  using KVTIndoorBuildingBase::KVTIndoorBuildingBase;
};
