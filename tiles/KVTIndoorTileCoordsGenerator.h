#pragma once

// KVTIndoorTileCoordsGenerator: the tiles of the building levels on show. The frustum tiles
// (at the base map's zoom, or finer when the indoor table goes deeper than the base map's
// finest tiles) become one tile per visible level whose footprint they meet, carrying the
// level's request parameters. Each answer also sorts its tiles into `coordsFromIndoor` (levels
// that are not their building's default, or tiles finer than the base map) and
// `coordsFromBase` (the rest), and bumps `coordSetsState()` when it rebuilds them.
//
// The cached answer also goes stale when the indoor state's mutation counter moves.
//
// Threads: as the base generator; the sets and the last answer are read under its monitor.

#include "tiles/KVTTileCoordsGenerator.h"

class KVTIndoorState;

class KVTIndoorTileCoordsGenerator final : public KVTTileCoordsGenerator {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  static std::shared_ptr<KVTIndoorTileCoordsGenerator>
  generatorForClientParameters(std::shared_ptr<KVTCoreClientParameters> clientParameters,
                               std::shared_ptr<KVTIndoorState> indoorState,
                               const KVTTileType* baseTileType);

  KVTIndoorTileCoordsGenerator(Private, std::shared_ptr<KVTCoreClientParameters> clientParameters,
                               std::shared_ptr<KVTIndoorState> indoorState,
                               const KVTTileType* baseTileType);
  ~KVTIndoorTileCoordsGenerator() override;

  // The finest tile zoom of the type's table at the point.
  int32_t maxZoomForPoint(const kvtcore::model::Point2D& point, const KVTTileType* type) const;
  int32_t maxZoomForPoint(const kvtcore::model::Point2D& point) const;

  int32_t zoomLevelForCameraPosition(const kvtcore::vector::CameraPosition& position,
                                     bool isNavigation) const override;
  std::optional<std::vector<KVTTileCoordsPtr>>
  processCoordsList(std::optional<std::vector<KVTTileCoordsPtr>> coords,
                    const kvtcore::vector::Camera& camera, bool isNavigation,
                    const kvtcore::model::WrappedFrustum2D& viewFrustum) override
      EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  bool cachedCoordsValid() override EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  // 480 on iPad, 360 otherwise.
  uint32_t coordsLimit() const override;

  KVTTileCoordsSet coordsFromBase() const;
  KVTTileCoordsSet coordsFromIndoor() const;
  KVTTileCoordsArray lastTileCoords() const;
  kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::MutableState> coordSetsState() const;

 private:
  const std::shared_ptr<KVTIndoorState> indoorState_;
  std::unique_ptr<kvtcore::vector::MutableStateTracker> indoorStateTracker_ GUARDED_BY(mutex_);
  const KVTTileType* const baseTileType_;
  const kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::MutableState> coordSetsState_;
  KVTTileCoordsSet coordsFromBase_ GUARDED_BY(mutex_);
  KVTTileCoordsSet coordsFromIndoor_ GUARDED_BY(mutex_);
  KVTTileCoordsArray lastTileCoords_ GUARDED_BY(mutex_);
};
