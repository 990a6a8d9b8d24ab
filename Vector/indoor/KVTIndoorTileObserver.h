#pragma once

// Reads indoor building outlines from base map tiles as they come into view and keeps the
// indoor state's buildings in step with the viewport: a tile's buildings are added when the
// tile arrives and removed when it leaves. A building split over several tiles is one object
// (found again by its feature id in a small cache) that gathers the outline of each tile.
//
// Threads: as its base class; the building cache is used under the observer's lock. The
// delegate hears of each finished batch on whichever thread finished it.

#include "Vector/indoor/KVTTileFetchingTileObserver.h"
#include "mapview/indoor/KVTIndoorState.h"

#include <memory>
#include <unordered_map>
#include <vector>

class KVTIndoorTileObserver;

class KVTIndoorTileObserverDelegate {
 public:
  virtual ~KVTIndoorTileObserverDelegate() = default;
  virtual void indoorTileObserverProcessedTileBatch(KVTIndoorTileObserver* observer) = 0;
};

class KVTIndoorTileObserver final : public KVTTileFetchingTileObserver {
 public:
  static constexpr int32_t kStartingZoomLevel = 14;
  static constexpr size_t kTileCacheCapacity = 80;
  static constexpr size_t kTileCacheCapacityTablet = 160;
  static constexpr size_t kBuildingCacheCapacity = 50;

  // Observes base tiles of KVTTileTypeBase from zoom 14.
  static std::shared_ptr<KVTIndoorTileObserver>
  initWithIndoorState(std::shared_ptr<KVTIndoorState> indoorState,
                      std::shared_ptr<KVTTileServiceRegistry> tileServiceRegistry,
                      std::shared_ptr<KVTTileFetcher> tileFetcher,
                      std::shared_ptr<KVTStyleTableService> styleTableService);
  KVTIndoorTileObserver(std::shared_ptr<KVTIndoorState> indoorState,
                        std::shared_ptr<KVTTileServiceRegistry> tileServiceRegistry,
                        std::shared_ptr<KVTTileFetcher> tileFetcher,
                        std::shared_ptr<KVTStyleTableService> styleTableService);

  std::shared_ptr<KVTIndoorTileObserverDelegate> delegate() const;
  // Held weakly.
  void setDelegate(const std::shared_ptr<KVTIndoorTileObserverDelegate>& delegate);

  void clearCaches() override;
  void clearState() override;

 protected:
  std::shared_ptr<void> metadataFromTile(const std::shared_ptr<platform::foundation::Object>& tile,
                                         const KVTTileCoordsPtr& coords) override;
  void addedTileCoords(const KVTTileCoordsPtr& coords,
                       const std::shared_ptr<void>& metadata) override;
  void removedTileCoords(const KVTTileCoordsPtr& coords) override;
  void addRemoveFinished(bool nothingOutstanding) override;

 private:
  using Buildings = KVTIndoorState::Buildings;
  struct IDKey {
    KVTFeatureID id;
    friend bool operator==(const IDKey& a, const IDKey& b) {
      return KVTFeatureIDsAreEqual(a.id, b.id);
    }
  };
  struct IDKeyHash {
    size_t operator()(const IDKey& key) const { return static_cast<size_t>(key.id.fprint); }
  };

  const std::shared_ptr<KVTIndoorState> indoorState_;
  kvt_util::CountLimitedLRUMap<IDKey, std::shared_ptr<KVTCoreIndoorBuilding>, IDKeyHash>
      buildingCache_;
  std::unordered_map<KVTTileCoordsPtr, std::shared_ptr<Buildings>, KVTTileCoordsHash,
                     KVTTileCoordsEqual>
      activeTileBuildings_;
  std::weak_ptr<KVTIndoorTileObserverDelegate> delegate_;
};
