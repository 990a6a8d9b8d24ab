/*
 * Reads building and level messages into plain field structs, makes levels from them, and gathers
 * a building's ground outline for hit-testing. The two message forms have a reader each; both
 * follow the same rules and fill the same structs, so a rule changed in one has to change in the
 * other. Outline pieces go down from the bounds to a tile and to an area by feature index, and hit
 * tests take the same path after a check against the overall rectangle. Only the bounds object
 * locks; its tiles rely on that lock.
 */
#include "mapview/indoor/KVTCoreIndoorBuilding.h"

#include "model/geometry/collidable_set2d.h"
#include "model/geometry/region2d.h"
#include "model/geometry/triangle_list2d.h"
#include "platform_messages/object_array.h"
#include "schemas/paint_protocol/indoor.schema.h"
#include "schemas/paint_protocol/indoor.schema.platform.h"
#include "schemas/paint_protocol/point.schema.h"
#include "sdk/errors/error_reporting.h"
#include "sdk/features/feature_id.h"

#include <cstdio>
#include <limits>

using kvtcore::model::Rectangle2D;
using kvtcore::model::Region2D;
using kvtcore::model::TriangleList2D;

namespace {

constexpr char kLevelIDParam[] = "kKVTMapTileServiceCoordsIndoorLevelID";

std::string AddressText(const void* p) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%p", p);
  return buffer;
}

// Runs after the message's own list has been read, since only an empty set takes the fallback.
// Entries with invalid ids never enter the set, so a level that names nothing but those counts as
// naming none. If the fallback id is invalid too, the set stays empty.
void AddEnclosingOrFallback(KVTIndoorLevelFields* out, KVTFeatureID enclosingBuildingID) {
  if (!out->enclosingBuildingIDs.empty()) return;
  KVTLogInternal(__func__, __FILE__, __LINE__,
                 "Encountered indoor level with missing enclosing_building field: %@",
                 KVTFeatureIDToString(out->indoorID));
  KVTFprintSetAdd(out->enclosingBuildingIDs, enclosingBuildingID);
}

}  // namespace

// ---------------------------------------------------------------- fingerprint sets

bool KVTFprintSetAdd(KVTFprintSet& set, KVTFeatureID id) {
  if (!KVTIndoorIDIsValid(id)) return false;
  set.insert(id.fprint);
  // Also true when the fingerprint was already in the set: the answer is about the id, not about
  // whether the set grew.
  return true;
}

bool KVTFprintSetContains(const KVTFprintSet& set, KVTFeatureID id) {
  return KVTIndoorIDIsValid(id) && set.count(id.fprint) != 0;
}

bool KVTFprintSetRemove(KVTFprintSet& set, KVTFeatureID id) {
  return KVTIndoorIDIsValid(id) && set.erase(id.fprint) != 0;
}

// ---------------------------------------------------------------- outlines

KVTIndoorBoundsArea::KVTIndoorBoundsArea(const TriangleList2D& triangles)
    : collidableSet_(std::make_unique<kvtcore::model::CollidableSet2D>(/*owns_members=*/true)) {
  triangles.AddToCollidableSet(collidableSet_.get());
}

// Defined here because the header only forward-declares CollidableSet2D, and the unique_ptr needs
// the complete type to delete it.
KVTIndoorBoundsArea::~KVTIndoorBoundsArea() = default;

std::shared_ptr<KVTIndoorBoundsArea>
KVTIndoorBoundsArea::initWithTriangleList(const TriangleList2D& triangles) {
  return std::make_shared<KVTIndoorBoundsArea>(triangles);
}

std::shared_ptr<KVTIndoorBoundsTile> KVTIndoorBoundsTile::init() {
  return std::make_shared<KVTIndoorBoundsTile>();
}

void KVTIndoorBoundsTile::addTriangleList(const TriangleList2D& triangles, int64_t indexInTile) {
  // emplace leaves an area already stored under the index in place, unlike the merge below, which
  // overwrites it.
  areas_.emplace(indexInTile, KVTIndoorBoundsArea::initWithTriangleList(triangles));
}

bool KVTIndoorBoundsTile::hasBoundsForIndex(int64_t indexInTile) const {
  return areas_.count(indexInTile) != 0;
}

void KVTIndoorBoundsTile::mergedWithBoundsTile(const KVTIndoorBoundsTile& other) {
  // Only the pointers are copied. Areas are held as const, so tiles of two outlines can point to
  // the same one.
  for (const auto& [index, area] : other.areas_) areas_[index] = area;
}

bool KVTIndoorBoundsTile::containsPoint(KVTPoint2D point) const {
  for (const auto& [index, area] : areas_) {
    if (area->collidableSet().ContainsPoint(point)) return true;
  }
  return false;
}

bool KVTIndoorBoundsTile::intersectsRegion2D(const Region2D& region) const {
  for (const auto& [index, area] : areas_) {
    if (area->collidableSet().IntersectsRegion2D(region)) return true;
  }
  return false;
}

KVTIndoorBounds::KVTIndoorBounds(KVTFeatureID buildingID)
    : buildingID_(buildingID), boundingRect_(Rectangle2D::InvalidRectangle()) {}

std::shared_ptr<KVTIndoorBounds> KVTIndoorBounds::initWithBuildingID(KVTFeatureID buildingID) {
  return std::make_shared<KVTIndoorBounds>(buildingID);
}

void KVTIndoorBounds::updateWithTriangleList2D(const TriangleList2D& triangles,
                                               KVTIndoorBoundsTileKey tileCoords,
                                               int64_t indexInTile) {
  std::lock_guard lock(mutex_);
  // The rectangle grows even if the area is then turned down as a duplicate, so it can be wider
  // than the stored areas. Hit tests use it only to rule things out, which stays correct as long
  // as it covers every stored area.
  boundingRect_ = boundingRect_.UnionWithRectangle(triangles.BoundingRectangle());
  // operator[] puts a null pointer in for a new key. The next line fills it under the same lock,
  // so the hit tests can dereference each tile without a check.
  auto& tile = boundsTiles_[tileCoords];
  if (tile == nullptr) tile = KVTIndoorBoundsTile::init();
  // The check comes first because addTriangleList would build the whole area before emplace found
  // the index taken.
  if (!tile->hasBoundsForIndex(indexInTile)) tile->addTriangleList(triangles, indexInTile);
}

void KVTIndoorBounds::mergeBounds(const KVTIndoorBounds& other) {
  if (&other == this) return;
  // Copy the other outline under its own lock first: holding both locks at once could deadlock
  // against a merge in the other direction. Tiles are copied rather than shared, so that each
  // outline's lock guards all of its tiles.
  Rectangle2D otherRect = Rectangle2D::InvalidRectangle();
  std::map<KVTIndoorBoundsTileKey, KVTIndoorBoundsTile> otherTiles;
  {
    std::lock_guard lock(other.mutex_);
    otherRect = other.boundingRect_;
    // Copying a tile copies its map of area pointers, not the triangles, so the time under the
    // other lock stays short.
    for (const auto& [key, tile] : other.boundsTiles_) otherTiles.emplace(key, *tile);
  }
  std::lock_guard lock(mutex_);
  boundingRect_ = boundingRect_.UnionWithRectangle(otherRect);
  for (auto& [key, tile] : otherTiles) {
    // A key new to this outline gives a null entry, which then takes the copied tile whole.
    auto& mine = boundsTiles_[key];
    if (mine == nullptr) {
      mine = std::make_shared<KVTIndoorBoundsTile>(std::move(tile));
    } else {
      // Here the other outline's area replaces ours for the same index, whereas
      // updateWithTriangleList2D keeps the first one.
      mine->mergedWithBoundsTile(tile);
    }
  }
}

bool KVTIndoorBounds::containsPoint(KVTPoint2D point) const {
  std::lock_guard lock(mutex_);
  // A point outside the rectangle cannot lie in an area, so the walk over the tiles is skipped.
  if (!boundingRect_.ContainsPoint(point)) return false;
  for (const auto& [key, tile] : boundsTiles_) {
    if (tile->containsPoint(point)) return true;
  }
  return false;
}

bool KVTIndoorBounds::intersectsRegion2D(const Region2D& region) const {
  std::lock_guard lock(mutex_);
  // Overlapping boxes are necessary but not enough: a slanted region can miss the outline although
  // its box touches it, so the areas still decide.
  if (!boundingRect_.IntersectsRectangle2D(region.BoundingBox())) return false;
  for (const auto& [key, tile] : boundsTiles_) {
    if (tile->intersectsRegion2D(region)) return true;
  }
  return false;
}

Rectangle2D KVTIndoorBounds::boundingRect() const {
  std::lock_guard lock(mutex_);
  return boundingRect_;
}

size_t KVTIndoorBounds::tileCount() const {
  std::lock_guard lock(mutex_);
  return boundsTiles_.size();
}

std::string KVTIndoorBounds::description() const {
  // tileCount() takes the lock itself. std::mutex is not recursive, so this must not be called
  // with mutex_ held.
  return KVTIndoorDescriptionPrefix("KVTIndoorBounds", this) +
         "buildingID=" + KVTFeatureIDToString(buildingID_) + ", bounds from " +
         std::to_string(tileCount()) + " tiles";
}

// ---------------------------------------------------------------- message fields

bool KVTIndoorLevelFieldsFromProto(const ZJINDIndoorLevelProto* proto,
                                   KVTFeatureID enclosingBuildingID, KVTIndoorLevelFields* out) {
  if (proto == nullptr) return false;
  out->indoorID = KVTFeatureIDMakeFromString(proto->id_p());
  // On a false return `out` may already be partly written, here with the invalid id. Callers must
  // drop it, as the factories and the building readers do.
  if (!KVTIndoorIDIsValid(out->indoorID)) return false;
  out->enclosingBuildingIDs.clear();
  const ZRCObjectArray* enclosing = proto->enclosingBuildingArray();
  // A missing array is treated like an empty one, which leads to the fallback below.
  for (uint64_t i = 0; enclosing != nullptr && i < enclosing->count(); ++i) {
    const auto* text = enclosing->objectAtIndexAs<ZRCString>(i);
    if (text != nullptr) {
      KVTFprintSetAdd(out->enclosingBuildingIDs, KVTFeatureIDMakeFromString(text->view()));
    }
  }
  AddEnclosingOrFallback(out, enclosingBuildingID);
  out->name = std::string(proto->name());
  out->shortName = std::string(proto->shortName());
  out->elevation = proto->averageElevationMeters();
  // The number is stored unscaled. The default-level rule looks only at its sign and order, so the
  // unit does not matter there.
  out->relativeElevation = proto->numberE3();
  return true;
}

bool KVTIndoorLevelFieldsFromCppProto(const maps::indoor::IndoorLevelProto* proto,
                                      KVTFeatureID enclosingBuildingID, KVTIndoorLevelFields* out) {
  if (proto == nullptr) return false;
  out->indoorID = KVTFeatureIDMakeFromString(proto->id());
  if (!KVTIndoorIDIsValid(out->indoorID)) return false;
  out->enclosingBuildingIDs.clear();
  for (int i = 0; i < proto->enclosing_building_size(); ++i) {
    KVTFprintSetAdd(out->enclosingBuildingIDs,
                    KVTFeatureIDMakeFromString(proto->enclosing_building(i)));
  }
  // As in the other reader, this must follow the loop: called earlier, it would find the set empty
  // and add the fallback to every level.
  AddEnclosingOrFallback(out, enclosingBuildingID);
  out->name = proto->name();
  out->shortName = proto->short_name();
  out->elevation = proto->average_elevation_meters();
  out->relativeElevation = proto->number_e3();
  return true;
}

bool KVTIndoorBuildingFieldsFromProto(const ZJINDIndoorBuildingProto* proto,
                                      KVTIndoorBuildingFields* out) {
  if (proto == nullptr) return false;
  out->indoorID = KVTFeatureIDMakeFromString(proto->id_p());
  if (!KVTIndoorIDIsValid(out->indoorID)) return false;
  // Presence is tested, not the value: a zoom of 0 in the message is kept, and only an absent one
  // becomes 14.
  out->minRenderingZoom =
      proto->hasMinRenderingZoom() ? proto->minRenderingZoom() : kKVTIndoorDefaultMinRenderingZoom;
  const GSPointProto* center = proto->center();
  // A missing centre does not fail the building; it is placed at latitude 0, longitude 0.
  out->center = center != nullptr
                    ? KVTPoint2DMakeWithLatLongE7(static_cast<int32_t>(center->latE7()),
                                                  static_cast<int32_t>(center->lngE7()))
                    : KVTPoint2DMakeWithLatLongE7(0, 0);
  out->underground = proto->underground();
  // A negative index widens to a huge one, which the default-level rule treats as out of range.
  out->defaultLevelIndex = static_cast<uint64_t>(static_cast<int64_t>(proto->defaultLevelIndex()));
  out->levels.clear();
  const ZRCObjectArray* array = proto->levelArray();
  for (uint64_t i = 0; array != nullptr && i < array->count(); ++i) {
    // A fresh struct for each level, since a failed read can leave fields behind and a successful
    // one is moved from.
    KVTIndoorLevelFields level;
    if (KVTIndoorLevelFieldsFromProto(array->objectAtIndexAs<ZJINDIndoorLevelProto>(i),
                                      out->indoorID, &level)) {
      out->levels.push_back(std::move(level));
    }
  }
  // Unreadable levels are left out one by one, and the building fails only when none remains.
  // `out` is filled by then all the same, so the result has to be checked.
  return !out->levels.empty();
}

bool KVTIndoorBuildingFieldsFromCppProto(const maps::indoor::IndoorBuildingProto* proto,
                                         KVTIndoorBuildingFields* out) {
  if (proto == nullptr) return false;
  out->indoorID = KVTFeatureIDMakeFromString(proto->id());
  if (!KVTIndoorIDIsValid(out->indoorID)) return false;
  out->minRenderingZoom = proto->has_min_rendering_zoom() ? proto->min_rendering_zoom()
                                                          : kKVTIndoorDefaultMinRenderingZoom;
  out->center = KVTPoint2DMakeWithLatLongE7(static_cast<int32_t>(proto->center().lat_e7()),
                                            static_cast<int32_t>(proto->center().lng_e7()));
  out->underground = proto->underground();
  // The inner cast keeps the sign and the outer one wraps it: -1 becomes 18446744073709551615,
  // beyond any level count.
  out->defaultLevelIndex =
      static_cast<uint64_t>(static_cast<int64_t>(proto->default_level_index()));
  out->levels.clear();
  for (int i = 0; i < proto->level_size(); ++i) {
    KVTIndoorLevelFields level;
    if (KVTIndoorLevelFieldsFromCppProto(&proto->level(i), out->indoorID, &level)) {
      out->levels.push_back(std::move(level));
    }
  }
  return !out->levels.empty();
}

uint64_t KVTIndoorResolvedDefaultLevelIndex(uint64_t index, bool underground,
                                            const std::vector<int32_t>& relativeElevations) {
  // An index in range is kept whatever that level's elevation. An underground building also keeps
  // one out of range, and defaultLevel() then gives null.
  if (index < relativeElevations.size() || underground) return index;
  uint64_t best = 0;
  int32_t bestElevation = std::numeric_limits<int32_t>::max();
  bool found = false;
  for (size_t i = 0; i < relativeElevations.size(); ++i) {
    const int32_t e = relativeElevations[i];
    // The strict comparison lets the first of equal levels win. For elevations {-1000, 2000, 0, 0}
    // and index 9, the loop skips -1000, takes 2000 at 1, then 0 at 2, and leaves the 0 at 3, so
    // the result is 2. `found` lets the first candidate in even if its elevation equals the
    // starting maximum.
    if (e >= 0 && (!found || e < bestElevation)) {
      best = i;
      bestElevation = e;
      found = true;
    }
  }
  // Still 0 when every level is below ground, and also for an empty list, where 0 is itself out of
  // range and defaultLevel() gives null.
  return best;
}

std::string KVTIndoorDescriptionPrefix(const char* className, const void* object) {
  return std::string(className) + " " + AddressText(object) + ": ";
}

platform::foundation::Dictionary KVTIndoorLevelRequestParams(KVTFeatureID levelID) {
  return {{kLevelIDParam, KVTFeatureIDToServerString(levelID)}};
}

// ---------------------------------------------------------------- levels

KVTCoreIndoorLevel::KVTCoreIndoorLevel(Private, KVTIndoorLevelFields fields,
                                       int32_t minRenderingZoom)
    : indoorID_(fields.indoorID), enclosingBuildingIDs_(std::move(fields.enclosingBuildingIDs)),
      elevation_(fields.elevation), relativeElevation_(fields.relativeElevation),
      minRenderingZoom_(minRenderingZoom),
      requestParams_(KVTIndoorLevelRequestParams(fields.indoorID)), name_(std::move(fields.name)),
      shortName_(std::move(fields.shortName)), approximateBounds_(Rectangle2D::InvalidRectangle()) {
}

std::shared_ptr<KVTCoreIndoorLevel>
KVTCoreIndoorLevel::initWithIndoorID(KVTFeatureID indoorID, KVTFprintSet enclosingBuildingIDs,
                                     std::string name, std::string shortName, int32_t elevation,
                                     int32_t relativeElevation, int32_t minRenderingZoom) {
  // std::make_shared needs a public constructor. The Private tag, a name only the class can use,
  // reserves that constructor for the factories.
  return std::make_shared<KVTCoreIndoorLevel>(
      Private{},
      KVTIndoorLevelFields{indoorID, std::move(enclosingBuildingIDs), std::move(name),
                           std::move(shortName), elevation, relativeElevation},
      minRenderingZoom);
}

// Takes fields a reader has already accepted and checks nothing again. The building base passes
// its own minimum zoom, since the level fields carry none.
std::shared_ptr<KVTCoreIndoorLevel> KVTCoreIndoorLevel::fromFields(KVTIndoorLevelFields fields,
                                                                   int32_t minRenderingZoom) {
  return std::make_shared<KVTCoreIndoorLevel>(Private{}, std::move(fields), minRenderingZoom);
}

std::shared_ptr<KVTCoreIndoorLevel>
KVTCoreIndoorLevel::levelFromProto(const ZJINDIndoorLevelProto* proto, int32_t minRenderingZoom,
                                   KVTFeatureID enclosingBuildingID) {
  KVTIndoorLevelFields fields;
  // The enclosing building's id serves only as the fallback for a level that names none; it does
  // not override what the message says.
  if (!KVTIndoorLevelFieldsFromProto(proto, enclosingBuildingID, &fields)) return nullptr;
  return std::make_shared<KVTCoreIndoorLevel>(Private{}, std::move(fields), minRenderingZoom);
}

std::shared_ptr<KVTCoreIndoorLevel>
KVTCoreIndoorLevel::levelFromCppProto(const maps::indoor::IndoorLevelProto* proto,
                                      int32_t minRenderingZoom, KVTFeatureID enclosingBuildingID) {
  KVTIndoorLevelFields fields;
  if (!KVTIndoorLevelFieldsFromCppProto(proto, enclosingBuildingID, &fields)) return nullptr;
  return std::make_shared<KVTCoreIndoorLevel>(Private{}, std::move(fields), minRenderingZoom);
}

Rectangle2D KVTCoreIndoorLevel::approximateBounds() const {
  std::lock_guard lock(boundsMutex_);
  // The copy is made before the lock is released, so a reader never sees a half-written rectangle.
  return approximateBounds_;
}

void KVTCoreIndoorLevel::setApproximateBounds(const Rectangle2D& bounds) {
  std::lock_guard lock(boundsMutex_);
  // Replaces the rectangle without a union: the caller passes the whole outline's rectangle each
  // time it grows.
  approximateBounds_ = bounds;
}

bool KVTCoreIndoorLevel::isEqual(const KVTCoreIndoorLevel* other) const {
  // Only ids count, so two objects for one level are equal even when their names or bounds differ.
  return other != nullptr && KVTIndoorIDsAreEqual(indoorID_, other->indoorID_);
}

uint64_t KVTCoreIndoorLevel::hash() const {
  // Must stay in step with isEqual: levels that compare equal have to hash alike, or hashed
  // containers would miss them.
  return KVTIndoorIDHash(indoorID_);
}

std::string KVTCoreIndoorLevel::description() const {
  // Reads only fields fixed at creation, so it needs no lock.
  return KVTIndoorDescriptionPrefix("KVTCoreIndoorLevel", this) + "name=" + name_ +
         ", id=" + KVTFeatureIDToString(indoorID_);
}
