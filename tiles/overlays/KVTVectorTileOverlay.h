#pragma once

// The overlays of vector tiles: each turns a decoded vector tile into a vector render tile
// (Vector/styling/KVTRenderTile.h) once it knows the style table the tile needs: its embedded
// table, or the global table of the overlay's map style and the tile's epoch from the style-table
// service.
//
//   KVTVectorTileOverlay        the base map ("vector") and vector overlays ("overlay"). While
//                               the style-table service has no active epoch and the overlay has
//                               no client styler, it asks the tile service's caches only; the
//                               misses wait and go to the network on the first frame after
//                               "KVTStyleTableServiceActiveEpochUpdate".
//   KVTHybridVectorTileOverlay  roads and labels over imagery ("hybrid"), optionally labels only.
//   KVTIndoorVectorTileOverlay  the focused building's levels ("indoor"): base and indoor tiles in
//                               one overlay, one label source per visible level, level flags.
//
// A tile whose global table is missing is dropped from the tile service when its epoch is the
// active one (it cannot be styled), and kept otherwise (the table of another epoch may come).
//
// Threads: as the base overlay. Global tables load with callbacks on the utility global queue,
// where the render tile is completed; completion reads the consumer and the style flags without
// the overlay lock. The indoor overlay's coordinate sets and label sources are guarded by the
// overlay lock; its persistent tiles are set and read on the rendering thread.

#include "model/geometry/kvt_coordinate.h"
#include "platform_messages/zrc_object.h"
#include "sdk/features/feature_id.h"
#include "tiles/overlays/KVTTileOverlay.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

class KVTIndoorState;
class KVTTileServiceRegistry;
class KVTx_LQVPipeMetadata;
class KVTIndoorTileCoordsGenerator;
class KVTStyleTable;
class KVTStyleTableInternals;
class KVTStyleTableService;
class KVTVectorTile;

namespace platform::dispatch {
class Queue;
}  // namespace platform::dispatch
namespace kvtcore::vector {
class MutableStateTracker;
}  // namespace kvtcore::vector

class KVTVectorTileOverlay : public KVTTileOverlay {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  static std::shared_ptr<KVTVectorTileOverlay>
  initWithName(std::string name, std::shared_ptr<KVTTileService> tileService,
               std::shared_ptr<KVTStyleTableService> styleTableService,
               std::shared_ptr<KVTTileCoordsGenerator> tileCoordsGenerator,
               std::shared_ptr<KVTTileFetcher> tileFetcher,
               std::shared_ptr<KVTServerResourceManager> resourceManager,
               std::shared_ptr<kvtcore::vector::GeometryAnnotationApplier> applier,
               std::shared_ptr<KVTMapClientStyler> mapClientStyler, bool contributesLabels);
  // A "vector" overlay.
  static std::shared_ptr<KVTVectorTileOverlay> vectorTileOverlayWithTileService(
      std::shared_ptr<KVTTileService> tileService,
      std::shared_ptr<KVTStyleTableService> styleTableService,
      std::shared_ptr<KVTTileCoordsGenerator> tileCoordsGenerator,
      std::shared_ptr<KVTTileFetcher> tileFetcher,
      std::shared_ptr<KVTServerResourceManager> resourceManager,
      std::shared_ptr<kvtcore::vector::GeometryAnnotationApplier> applier,
      std::shared_ptr<KVTMapClientStyler> mapClientStyler, bool contributesLabels);
  // An "overlay" overlay in overlay mode, without a styler.
  static std::shared_ptr<KVTVectorTileOverlay> overlayvectorTileOverlayWithTileService(
      std::shared_ptr<KVTTileService> tileService,
      std::shared_ptr<KVTStyleTableService> styleTableService,
      std::shared_ptr<KVTTileCoordsGenerator> tileCoordsGenerator,
      std::shared_ptr<KVTTileFetcher> tileFetcher,
      std::shared_ptr<KVTServerResourceManager> resourceManager,
      std::shared_ptr<kvtcore::vector::GeometryAnnotationApplier> applier, bool contributesLabels);

  KVTVectorTileOverlay(Private, std::string name, std::shared_ptr<KVTTileService> tileService,
                       std::shared_ptr<KVTStyleTableService> styleTableService,
                       std::shared_ptr<KVTTileCoordsGenerator> tileCoordsGenerator,
                       std::shared_ptr<KVTTileFetcher> tileFetcher,
                       std::shared_ptr<KVTServerResourceManager> resourceManager,
                       std::shared_ptr<kvtcore::vector::GeometryAnnotationApplier> applier,
                       std::shared_ptr<KVTMapClientStyler> mapClientStyler, bool contributesLabels);
  ~KVTVectorTileOverlay() override;

  void buildRenderTileFromModelTile(const KVTModelTile& tile, const KVTTileCoordsPtr& coords,
                                    BuildHandler handler) override;
  bool renderTileStillUsable(const KVTRenderTilePtr& renderTile) override;
  virtual uint32_t tileFlagsForTileCoords(const KVTTileCoordsPtr& coords,
                                          KVTFeatureID filterIndoorLevelID) {
    return 0;
  }
  // The filter option and level for the coordinates (plain vector overlays: 1 and unchanged).
  virtual void indoorFilteringOptionsForTileCoords(const KVTTileCoordsPtr& coords,
                                                   int32_t* filterOption,
                                                   KVTFeatureID* filterIndoorID);
  virtual void completeRenderTileFromVectorTile(const std::shared_ptr<KVTVectorTile>& vectorTile,
                                                const KVTTileCoordsPtr& coords,
                                                std::shared_ptr<KVTStyleTableInternals> styleTable,
                                                const BuildHandler& handler);
  // Without a style-table service the handler gets none at once.
  virtual void
  loadStyleTablesForMapStyle(int32_t mapStyle, int32_t epoch,
                             std::shared_ptr<platform::dispatch::Queue> callbackQueue,
                             std::function<void(std::shared_ptr<KVTStyleTable>)> handler);
  void updateBlockNetworkFetchesPendingStyleTables();
  void handleStyleTableServiceActiveEpochUpdate();

  const std::shared_ptr<KVTStyleTableService>& styleTableService() const {
    return styleTableService_;
  }
  bool overlayMode = false;

 protected:
  void start() override;
  // The style-table service's active epoch; 0 without one (or without a service).
  virtual int32_t activeStyleEpoch() const;
  // The render-tile flags every vector overlay shares (labels, buildings, growth).
  uint32_t commonFlags() const;
  // The client parameters' zoom table decides the zooms of types without one-to-one tables.
  void zoomsForTile(const KVTVectorTile& tile, const KVTTileCoordsPtr& coords,
                    int32_t* nextMultiZoom, int32_t* tileMaxZoom) const;

 private:
  const std::shared_ptr<KVTStyleTableService> styleTableService_;
  platform::foundation::NotificationCenter::Token epochToken_;
};

class KVTHybridVectorTileOverlay final : public KVTVectorTileOverlay {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  // A "hybrid" overlay, without annotation applier or styler.
  static std::shared_ptr<KVTHybridVectorTileOverlay> hybridRoadsvectorTileOverlayWithTileService(
      std::shared_ptr<KVTTileService> tileService,
      std::shared_ptr<KVTStyleTableService> styleTableService,
      std::shared_ptr<KVTTileCoordsGenerator> tileCoordsGenerator,
      std::shared_ptr<KVTTileFetcher> tileFetcher,
      std::shared_ptr<KVTServerResourceManager> resourceManager, bool contributesLabels,
      bool useLabelsOnly);

  using KVTVectorTileOverlay::KVTVectorTileOverlay;

  void completeRenderTileFromVectorTile(const std::shared_ptr<KVTVectorTile>& vectorTile,
                                        const KVTTileCoordsPtr& coords,
                                        std::shared_ptr<KVTStyleTableInternals> styleTable,
                                        const BuildHandler& handler) override;

  bool useLabelsOnly = false;
};

class KVTIndoorVectorTileOverlay final : public KVTVectorTileOverlay {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  // An "indoor" overlay that contributes labels, in overlay mode, filtering indoor features.
  static std::shared_ptr<KVTIndoorVectorTileOverlay>
  indoorVectorTileOverlayWithIndoorState(std::shared_ptr<KVTIndoorState> indoorState,
                                         std::shared_ptr<KVTTileService> baseTileService,
                                         std::shared_ptr<KVTTileService> indoorTileService,
                                         std::shared_ptr<KVTStyleTableService> styleTableService,
                                         std::shared_ptr<KVTTileFetcher> tileFetcher,
                                         std::shared_ptr<KVTServerResourceManager> resourceManager,
                                         std::shared_ptr<KVTCoreClientParameters> clientParameters);
  static std::shared_ptr<KVTIndoorVectorTileOverlay>
  initWithName(std::string name, std::shared_ptr<KVTTileService> baseTileService,
               std::shared_ptr<KVTTileService> overlayTileService,
               std::shared_ptr<KVTStyleTableService> styleTableService,
               std::shared_ptr<KVTIndoorTileCoordsGenerator> tileCoordsGenerator,
               std::shared_ptr<KVTTileFetcher> tileFetcher,
               std::shared_ptr<KVTServerResourceManager> resourceManager, bool contributesLabels,
               std::shared_ptr<KVTIndoorState> indoorState);

  KVTIndoorVectorTileOverlay(Private, std::string name,
                             std::shared_ptr<KVTTileService> baseTileService,
                             std::shared_ptr<KVTTileService> overlayTileService,
                             std::shared_ptr<KVTStyleTableService> styleTableService,
                             std::shared_ptr<KVTIndoorTileCoordsGenerator> tileCoordsGenerator,
                             std::shared_ptr<KVTTileFetcher> tileFetcher,
                             std::shared_ptr<KVTServerResourceManager> resourceManager,
                             bool contributesLabels, std::shared_ptr<KVTIndoorState> indoorState);
  ~KVTIndoorVectorTileOverlay() override;

  std::shared_ptr<std::vector<KVTRenderTilePtr>>
  tilesForCamera(const kvtcore::vector::Camera& camera, bool isNavigation,
                 std::vector<KVTTileCoordsPtr>* missing) override;
  std::shared_ptr<KVTTileService> tileServiceForTileCoords(const KVTTileCoordsPtr& coords) override;
  int32_t scrubTileParamsForTileService(const KVTTileService* service) override;
  void didGenerateTileCoordsWithGenerator(KVTTileCoordsGenerator& generator) override;
  void indoorFilteringOptionsForTileCoords(const KVTTileCoordsPtr& coords, int32_t* filterOption,
                                           KVTFeatureID* filterIndoorID) override;
  uint32_t tileFlagsForTileCoords(const KVTTileCoordsPtr& coords,
                                  KVTFeatureID filterIndoorLevelID) override;
  std::shared_ptr<kvtcore::vector::LabelSource>
  labelSourceForTileCoords(const KVTTileCoordsPtr& coords) override;
  void collectLabelSources(kvtcore::vector::LabelSourceSet* sources) override;

  // The indoor level whose footprint in a cached tile of the last camera holds the point; the
  // invalid id when none does.
  KVTFeatureID levelIDForCoordinate(const KVTCoordinate& coordinate);
  std::shared_ptr<kvtcore::vector::LabelSource> labelSourceWithLevelID(KVTFeatureID levelID);
  void updateLabelSources();
  // The tiles of `fromLevelID` (out) and their twins on `toLevelID` (in); how many in all.
  size_t collectTilesForAnimationFromLevelID(KVTFeatureID fromLevelID, KVTFeatureID toLevelID,
                                             std::vector<KVTRenderTilePtr>* tilesOut,
                                             std::vector<KVTRenderTilePtr>* tilesIn);
  const std::vector<KVTRenderTilePtr>& persistentTiles() const { return persistentTiles_; }
  void setPersistentTiles(std::vector<KVTRenderTilePtr> tiles);
  const std::shared_ptr<KVTTileService>& overlayTileService() const { return overlayTileService_; }

 private:
  struct FeatureIDHash {
    size_t operator()(const KVTFeatureID& id) const { return id.cellID * 31 + id.fprint; }
  };
  struct FeatureIDEqual {
    bool operator()(const KVTFeatureID& a, const KVTFeatureID& b) const;
  };

  const std::shared_ptr<KVTIndoorState> indoorState_;
  const std::shared_ptr<KVTTileService> overlayTileService_;
  const std::shared_ptr<KVTIndoorTileCoordsGenerator> indoorGenerator_;
  std::unique_ptr<kvtcore::vector::MutableStateTracker> indoorStateTracker_;
  std::unique_ptr<kvtcore::vector::MutableStateTracker>
      tileCoordsStateTracker_ GUARDED_BY(monitor_);
  std::unordered_map<KVTFeatureID, std::shared_ptr<kvtcore::vector::LabelSource>, FeatureIDHash,
                     FeatureIDEqual>
      levelIDToLabelSource_ GUARDED_BY(monitor_);
  KVTTileCoordsSet lastBaseCoords_ GUARDED_BY(monitor_);
  KVTTileCoordsSet lastOverlayCoords_ GUARDED_BY(monitor_);
  std::vector<KVTRenderTilePtr> persistentTiles_;
};

// A "vector" overlay without a styler for a tile type: its tile service from the registry, a
// generator with the type's zoom table and the client parameters, and, with pipe metadata, that
// metadata in every coordinate's request parameters. Null without a tile service for the type.
std::shared_ptr<KVTVectorTileOverlay>
KVTMakeTileOverlay(KVTTileServiceRegistry& registry, const KVTTileType* tileType,
                   std::shared_ptr<KVTCoreClientParameters> clientParameters,
                   std::shared_ptr<KVTStyleTableService> styleTableService,
                   std::shared_ptr<KVTTileFetcher> tileFetcher,
                   std::shared_ptr<KVTServerResourceManager> resourceManager,
                   std::shared_ptr<kvtcore::vector::GeometryAnnotationApplier> applier,
                   const KVTx_LQVPipeMetadata* pipeMetadata, bool contributesLabels);

// The same inputs as properties.
class KVTTileOverlayBuilder {
 public:
  std::shared_ptr<KVTVectorTileOverlay> build() const;

  std::shared_ptr<KVTTileServiceRegistry> tileServiceRegistry;
  const KVTTileType* tileType = nullptr;
  std::shared_ptr<KVTCoreClientParameters> clientParameters;
  std::shared_ptr<KVTStyleTableService> styleTableService;
  std::shared_ptr<KVTTileFetcher> tileFetcher;
  std::shared_ptr<KVTServerResourceManager> serverResourceManager;
  std::shared_ptr<kvtcore::vector::GeometryAnnotationApplier> geometryAnnotationApplier;
  // Kept as a copy.
  void setPipeMetadata(const KVTx_LQVPipeMetadata* metadata);
  const ZRCRef<KVTx_LQVPipeMetadata>& pipeMetadata() const { return pipeMetadata_; }
  bool hasContributesLabels = true;

 private:
  ZRCRef<KVTx_LQVPipeMetadata> pipeMetadata_;
};
