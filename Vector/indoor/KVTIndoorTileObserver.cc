/*
 * Turns the building areas of base map tiles into shared building objects and adds them to, or
 * takes them from, the indoor state as tiles come and go. The base class handles the fetching; the
 * hooks here build a tile's list of buildings, pass that list to the state on arrival and hand the
 * same list back on removal. Once nothing is outstanding, the delegate is told.
 */
#include "Vector/indoor/KVTIndoorTileObserver.h"

#include "Vector/base/KVTVectorTile.h"
#include "Vector/tiles/KVTArea.h"
#include "model/geometry/triangle_list2d.h"
#include "schemas/paint_protocol/feature_metadata.schema.platform.h"
#include "sdk/errors/error_reporting.h"
#include "sdk/utils/KVTDeviceUtilities.h"
#include "tiles/KVTRenderOpInfo.h"
#include "tiles/KVTTileType.h"

using platform::foundation::Object;

std::shared_ptr<KVTIndoorTileObserver> KVTIndoorTileObserver::initWithIndoorState(
    std::shared_ptr<KVTIndoorState> indoorState,
    std::shared_ptr<KVTTileServiceRegistry> tileServiceRegistry,
    std::shared_ptr<KVTTileFetcher> tileFetcher,
    std::shared_ptr<KVTStyleTableService> styleTableService) {
  auto observer = std::make_shared<KVTIndoorTileObserver>(
      std::move(indoorState), std::move(tileServiceRegistry), std::move(tileFetcher),
      std::move(styleTableService));
  // Called after make_shared, when the observer is complete and owned by a shared pointer.
  observer->observeNotifications();
  return observer;
}

// The tile cache size depends on the device, 160 tiles on a tablet and 80 elsewhere; the building
// cache holds 50 on both.
KVTIndoorTileObserver::KVTIndoorTileObserver(
    std::shared_ptr<KVTIndoorState> indoorState,
    std::shared_ptr<KVTTileServiceRegistry> tileServiceRegistry,
    std::shared_ptr<KVTTileFetcher> tileFetcher,
    std::shared_ptr<KVTStyleTableService> styleTableService)
    : KVTTileFetchingTileObserver(
          kStartingZoomLevel, KVTIsiPadIdiom() ? kTileCacheCapacityTablet : kTileCacheCapacity,
          /*onlyWantsBaseTiles=*/true, KVTTileTypeBase(), std::move(tileServiceRegistry),
          std::move(styleTableService), std::move(tileFetcher)),
      indoorState_(std::move(indoorState)),
      buildingCache_(kBuildingCacheCapacity, "IndoorBuildingCache") {}

std::shared_ptr<void> KVTIndoorTileObserver::metadataFromTile(const std::shared_ptr<Object>& tile,
                                                              const KVTTileCoordsPtr& coords) {
  const auto* vectorTile = dynamic_cast<const KVTVectorTile*>(tile.get());
  if (vectorTile == nullptr) return nullptr;
  const KVTIndoorBoundsTileKey key{coords->zoom(), coords->x(), coords->y()};
  auto result = std::make_shared<Buildings>();
  // Counts over the whole tile, not per building: areas of buildings A, B and A get 0, 1 and 2, so
  // no two areas of a tile share an index.
  int64_t areaIndex = 0;
  for (const auto& object : vectorTile->features()) {
    const auto* feature = dynamic_cast<const KVTModelFeature*>(object.get());
    if (feature == nullptr || feature->renderOpInfo() == nullptr) continue;
    const LQVRoutevoFeatureMetadata* metadata = feature->renderOpInfo()->featureMetadata();
    if (metadata == nullptr || !metadata->hasIndoorBuildingMetadata()) continue;
    const auto* area = dynamic_cast<const KVTArea*>(feature);
    if (feature->type() != KVTFeatureTypeArea || area == nullptr) {
      // The outline comes from an area's triangles, so any other feature is reported and skipped
      // while the rest of the tile still counts.
      KVTReportErrorInternal(false, __func__, __FILE__, __LINE__, nullptr,
                             "Building metadata from a non-area feature!");
      continue;
    }
    std::shared_ptr<KVTCoreIndoorBuilding> building;
    {
      std::lock_guard lock(monitor());
      // The shared pointer is copied under the lock, because a later insert may evict the entry.
      if (auto* cached = buildingCache_.Find(IDKey{area->serverID()})) building = *cached;
    }
    if (building == nullptr) {
      // Built without holding the lock. Metadata that yields no building is skipped and uses up no
      // area index.
      building = KVTCoreIndoorBuilding::buildingFromProto(metadata->indoorBuildingMetadata());
      if (building == nullptr) continue;
      std::lock_guard lock(monitor());
      buildingCache_.Insert(IDKey{area->serverID()}, building);
    }
    // Building areas of tiles carry only their indexed triangles.
    if (!area->triangleList()->triangles().empty()) {
      building->updateWithBoundingPolygon(*area->triangleList(), key, areaIndex);
    } else {
      building->updateWithBoundingPolygon(
          kvtcore::model::TriangleList2D(*area->indexedTriangleList()), key, areaIndex);
    }
    ++areaIndex;
    // One building can have several areas in a tile. Listing it once means the state adds and
    // removes it once per tile.
    if (std::find(result->begin(), result->end(), building) == result->end()) {
      result->push_back(building);
    }
  }
  // Null stands for a tile without buildings, and addedTileCoords then records nothing.
  if (result->empty()) return nullptr;
  return result;
}

void KVTIndoorTileObserver::addedTileCoords(const KVTTileCoordsPtr& coords,
                                            const std::shared_ptr<void>& metadata) {
  if (metadata == nullptr) return;
  auto buildings = std::static_pointer_cast<Buildings>(metadata);
  indoorState_->addBuildings(*buildings);
  // Kept so that the removal passes exactly the buildings that were added, even if the cache has
  // evicted them since.
  activeTileBuildings_[coords] = std::move(buildings);
}

void KVTIndoorTileObserver::removedTileCoords(const KVTTileCoordsPtr& coords) {
  auto it = activeTileBuildings_.find(coords);
  // Normal for a tile that had no buildings, as it was never recorded.
  if (it == activeTileBuildings_.end()) return;
  indoorState_->removeBuildings(*it->second);
  activeTileBuildings_.erase(it);
}

void KVTIndoorTileObserver::addRemoveFinished(bool nothingOutstanding) {
  if (!nothingOutstanding) return;
  if (auto delegate = delegate_.lock()) delegate->indoorTileObserverProcessedTileBatch(this);
}

void KVTIndoorTileObserver::clearCaches() {
  // One lock spans the base class's caches and the building cache, so both are emptied in one
  // step.
  std::lock_guard lock(monitor());
  KVTTileFetchingTileObserver::clearCaches();
  buildingCache_.Clear();
}

void KVTIndoorTileObserver::clearState() {
  std::lock_guard lock(monitor());
  KVTTileFetchingTileObserver::clearState();
  // The indoor state is not told: its buildings leave with their tiles' removals.
  activeTileBuildings_.clear();
}

// Null when no delegate was set or when it has since been destroyed.
std::shared_ptr<KVTIndoorTileObserverDelegate> KVTIndoorTileObserver::delegate() const {
  std::lock_guard lock(monitor());
  return delegate_.lock();
}

void KVTIndoorTileObserver::setDelegate(
    const std::shared_ptr<KVTIndoorTileObserverDelegate>& delegate) {
  std::lock_guard lock(monitor());
  delegate_ = delegate;
}
