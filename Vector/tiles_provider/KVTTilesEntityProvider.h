#pragma once

// KVTTilesEntityProvider: the entity provider that draws the map's tile layers. From the map's
// image mode, vector mode and display settings it decides which tile overlays exist and in which
// order (base, labels, roads, indoor, extra, then overlays the host adds); it owns the tile
// updater behaviour that runs every frame on the rendering thread, one overlay state per overlay,
// the tile observers and the tile label provider. Once per frame it receives the behaviour's
// summary on the main queue and turns it into the map's stability flags, the latched start-up
// milestones, visible copyrights, tappable map features and the last stable geometry snapshot.
//
// Threads: every public call comes on the main thread, which is also the map's rendering thread.
// Changes of behaviour state still go through `updateTileUpdaterBehavior`, performed on the
// rendering thread; a summary of a behaviour the provider no longer holds is ignored. The bind
// counts of the overlays are guarded by their own lock, since the behaviour binds too.
//
// Map modes: the public map types use image / vector modes 0/1 (normal), 1/0 (satellite), 2/1
// (terrain), 1/1 (hybrid) and 0/0 (none). Re-applying the current modes keeps every overlay whose
// tile type is unchanged, so no tile is reloaded.

#include "Vector/base/KVTEntityProvider.h"
#include "Vector/styling/KVTRenderTile.h"
#include "Vector/tiles_provider/KVTModelFeatureEntityUIItem.h"
#include "corelib/base/thread_annotations.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/object.h"
#include "renderer/reffed_ptr.h"
#include "renderer/vector/mutable_state.h"
#include "sdk/features/feature_id.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

class KVTCoreClientParameters;
class KVTGeometrySnapshot;
class KVTIndoorState;
class KVTLabelsEntityProvider;
class KVTTilesProviderMap;
class KVTServerResourceManager;
class KVTStyleTableService;
class KVTTileCounterfactualLogger;
class KVTTileFetcher;
class KVTTileObserver;
class KVTTileOverlay;
class KVTTileOverlayState;
class KVTTileServiceRegistry;
class KVTTileType;
namespace platform::foundation {
class Thread;
}  // namespace platform::foundation
namespace kvtcore::vector {
class BuildingGroupFadeBehavior;
class GeometryAnnotationApplier;
class TileLabelProvider;
class TileUpdaterBehavior;
template <typename T>
class ModelRendererValue;
}  // namespace kvtcore::vector

// What the mode mapping produces. The roads flags are never set by the mapping itself.
class KVTOverlayConfig {
 public:
  bool needIndoor = false;
  bool roadLayerUseLabelsOnly = false;
  bool roadsNeedHybridTiles = false;
  const KVTTileType* baseTileType = nullptr;
  const KVTTileType* roadsTileType = nullptr;
  const KVTTileType* labelsTileType = nullptr;
  const KVTTileType* baseNavZoomTileType = nullptr;
  const KVTTileType* vectorNavZoomTileType = nullptr;
  const KVTTileType* extraOverlayTileType = nullptr;
};

// The per-frame summary the behaviour posts to the provider.
struct KVTTileUpdateSummary {
  bool hadAllTiles = true;
  bool hadNoTiles = false;
  bool hasRequestsInFlight = false;
  bool anyBasemapTileDidRender = false;
  bool allBasemapTilesDidRender = true;
  bool allIdealTilesDidRender = false;
  bool tilesChanged = false;
  // Clickable areas, lines and point features of the visible vector tiles.
  std::vector<std::shared_ptr<platform::foundation::Object>> clickableFeatures;
  bool copyrightsChanged = false;
  std::set<std::string> copyrights;
  std::set<std::string> imageryCopyrights;
  int32_t copyrightYear = -1;
  std::shared_ptr<KVTGeometrySnapshot> geometrySnapshot;
};

class KVTTilesEntityProvider : public platform::foundation::Object,
                               public KVTEntityProvider,
                               public KVTRenderTileConsumer,
                               public KVTModelFeatureEntityUIItemDelegate {
  struct Private {};

 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  using BehaviorRef = kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::TileUpdaterBehavior>;

  // Map flags: bit 1 (2) makes points of interest tappable, bit 2 (4) keeps the base overlay on
  // cached tiles only; no other bit is read.
  static std::shared_ptr<KVTTilesEntityProvider>
  initWithMap(const std::shared_ptr<KVTTilesProviderMap>& map,
              std::shared_ptr<KVTTileServiceRegistry> tileServiceRegistry,
              std::shared_ptr<KVTStyleTableService> styleTableService,
              std::shared_ptr<KVTTileFetcher> tileFetcher,
              std::shared_ptr<KVTCoreClientParameters> clientParameters,
              std::shared_ptr<KVTServerResourceManager> resourceManager,
              std::shared_ptr<KVTTileCounterfactualLogger> tileCounterfactualLogger,
              uint32_t mapFlags, std::shared_ptr<KVTLabelsEntityProvider> labelsEntityProvider);
  KVTTilesEntityProvider(Private);
  ~KVTTilesEntityProvider() override;

  // ----- KVTEntityProvider
  void didCreateRenderer(kvtcore::renderer::EntityRenderer* renderer,
                         std::shared_ptr<KVTEntityResources> resources,
                         kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::Camera> camera) override;
  void willDestroyRenderer(kvtcore::renderer::EntityRenderer* renderer) override;
  bool supportsMetal() const override { return true; }
  void wasBoundToEntityUIHandler(const std::shared_ptr<KVTEntityUIHandler>& handler) override;
  void wasReleasedFromEntityUIHandler(const std::shared_ptr<KVTEntityUIHandler>& handler) override;

  // ----- KVTRenderTileConsumer: the map's screen scale.
  float uiScale() const override;

  // ----- Modes and display settings (each ignores a value equal to the current one)
  // Always rebuilds the overlay set (overlays whose tile type is unchanged stay).
  void setMapImageMode(int32_t imageMode, int32_t vectorMode);
  int32_t mapImageMode() const { return mapImageMode_; }
  int32_t mapVectorMode() const { return mapVectorMode_; }
  void setNavigating(bool navigating);
  bool isNavigating() const { return navigating_; }
  void setNightMode(bool nightMode);
  bool isNightMode() const { return nightMode_; }
  void setDarkMode(bool darkMode);
  bool isDarkMode() const { return darkMode_; }
  void setPreferHighContrastDrivingStyle(bool prefer);
  void setPreferHighDetailNavigationStyle(bool prefer);
  void setFetchOnlyRequiredBaseTiles(bool fetchOnly);
  bool shouldFetchOnlyRequiredBaseTiles() const { return fetchOnlyRequiredBaseTiles_; }
  void setAllowTilePrefetch(bool allow);
  bool allowTilePrefetch() const { return allowTilePrefetch_; }
  void setIndoorState(std::shared_ptr<KVTIndoorState> indoorState);
  const std::shared_ptr<KVTIndoorState>& indoorState() const { return indoorState_; }
  void setBuildingsEnabled(bool enabled);
  bool isBuildingsEnabled() const { return buildingsEnabled_; }
  void setMakePOIsTappable(bool tappable);
  bool shouldMakePOIsTappable() const { return makePOIsTappable_; }
  void setTileServiceRegistry(std::shared_ptr<KVTTileServiceRegistry> registry);
  // The model side of the GL vector-tile performance mode; with a renderer the renderer side
  // follows at its next frame.
  void setGLVectorTilePerformanceMode(uint32_t mode, kvtcore::renderer::EntityRenderer* renderer);
  uint32_t GLVectorTilePerformanceMode() const;

  // ----- Overlays
  void addTileOverlay(const std::shared_ptr<KVTTileOverlay>& overlay);
  void removeTileOverlay(const std::shared_ptr<KVTTileOverlay>& overlay);
  void updateTileOverlays();
  void networkWasLost();
  void networkWasFound();
  void initiateTileOverlayRefresh();
  const std::vector<std::shared_ptr<KVTTileOverlay>>& tileOverlays() const { return tileOverlays_; }
  // The server tile type of the base overlay's service; null without a base overlay.
  const KVTTileType* baseTileType() const;
  // The largest on-screen edge of a raster tile before it is split, in pixels.
  uint32_t maxTileEdgeLength() const;
  int32_t mapStyleForCurrentMode() const;
  static int32_t mapStyleForImageMode(int32_t imageMode, int32_t vectorMode, bool isSharedRenderer,
                                      bool navigating, bool darkMode, bool nightMode,
                                      bool preferHighContrastDrivingStyle,
                                      bool preferHighDetailNavigationStyle, bool enableBicycleNav);
  // `isSharedRenderer` is ignored.
  static KVTOverlayConfig overlayConfigForImageMode(int32_t imageMode, int32_t vectorMode,
                                                    bool isSharedRenderer, bool hasIndoor,
                                                    bool navigating, bool darkMode);

  // ----- Tile observers
  // The observer hears the current base tile type at once; listed twice when added twice.
  void addTileObserver(const std::shared_ptr<KVTTileObserver>& observer);
  void removeTileObserver(const std::shared_ptr<KVTTileObserver>& observer);

  // ----- Behaviour hand-off and binding
  // Performs the block on the rendering thread with the current behaviour (at once when called
  // there); dropped when there is no behaviour.
  void updateTileUpdaterBehavior(std::function<void(BehaviorRef*)> block);
  void bindTileOverlay(const std::shared_ptr<KVTTileOverlay>& overlay);
  void unbindTileOverlay(const std::shared_ptr<KVTTileOverlay>& overlay);

  // ----- Frame results (main thread)
  void tileUpdaterBehaviorDidUpdate(const BehaviorRef& behavior,
                                    const KVTTileUpdateSummary& summary);
  void tileUpdaterBehaviorDidUpdateMapStability();
  // Latches the milestones and stores the flags the map view reads; signals the map on change.
  void ProcessMapStabilityChanges(bool hadAllTiles, bool hadNoTiles, bool hasRequestsInFlight,
                                  bool anyBasemapTileDidRender, bool allBasemapTilesDidRender,
                                  bool allIdealTilesDidRender);

  // ----- Flags the map view reads for its instability reasons
  bool lastTileUpdateHadAllTiles() const { return lastTileUpdateHadAllTiles_; }
  bool lastTileUpdateHadNoTiles() const { return lastTileUpdateHadNoTiles_; }
  bool lastTileUpdateHadRequestsInFlight() const { return lastTileUpdateHadRequestsInFlight_; }
  bool startupFirstBasemapTileDidRender() const { return startupFirstBasemapTileDidRender_; }
  bool startupAllBasemapTilesDidRender() const { return startupAllBasemapTilesDidRender_; }
  bool startupAllIdealTilesDidRender() const { return startupAllIdealTilesDidRender_; }
  bool updatePending() const { return updatePending_; }
  void setUpdatePending(bool pending) { updatePending_ = pending; }

  const std::shared_ptr<KVTCoreClientParameters>& clientParameters() const {
    return clientParameters_;
  }
  const std::shared_ptr<kvtcore::vector::GeometryAnnotationApplier>&
  geometryAnnotationApplier() const {
    return geometryAnnotationApplier_;
  }
  void setGeometryAnnotationApplier(
      std::shared_ptr<kvtcore::vector::GeometryAnnotationApplier> applier) {
    geometryAnnotationApplier_ = std::move(applier);
  }
  const std::shared_ptr<kvtcore::vector::TileLabelProvider>& tileLabelProvider() const {
    return tileLabelProvider_;
  }
  // ----- Tap items of tile features
  using TapItemSet =
      std::set<std::shared_ptr<KVTModelFeatureEntityUIItem>, TappableItemSetOrdering>;
  // Clickable, and not a point of interest while points of interest are not tappable.
  bool isTappableItem(const KVTModelFeatureEntityUIItem& item) const;
  void updateTappableItemsWithNewItems(TapItemSet newItems, TapItemSet* existingItems);
  void removeTappableItems();
  const TapItemSet& tileTapItems() const { return tileTapItems_; }
  const TapItemSet& labelTapItems() const { return labelTapItems_; }
  void entityUIItemPointOfInterestWasTapped(
      KVTModelFeatureEntityUIItem& item,
      const std::shared_ptr<platform::foundation::Object>&) override;
  void entityUIItemLineWasTapped(KVTModelFeatureEntityUIItem& item,
                                 const std::shared_ptr<platform::foundation::Object>&) override;
  void entityUIItemAreaWasTapped(KVTModelFeatureEntityUIItem& item,
                                 const std::shared_ptr<platform::foundation::Object>&) override;
  void entityUIItemCalloutWasTapped(KVTModelFeatureEntityUIItem& item,
                                    const std::shared_ptr<platform::foundation::Object>&) override;

  // The current behaviour (null without a renderer).
  const BehaviorRef& tileUpdaterBehavior() const;
  // Present while an OpenGL renderer exists.
  const kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::BuildingGroupFadeBehavior>&
  buildingGroupFadeBehavior() const {
    return buildingGroupFadeBehavior_;
  }

 private:
  void applyModes();
  void updateGlobalMapStyle();
  void internalAddTileOverlay(const std::shared_ptr<KVTTileOverlay>& overlay, size_t index);
  void internalremoveTileOverlay(const std::shared_ptr<KVTTileOverlay>& overlay);
  std::shared_ptr<KVTTileOverlayState>
  createTileOverlayStateForOverlay(const std::shared_ptr<KVTTileOverlay>& overlay);
  void collectBaseLabelSources();
  // Hands the indoor overlay to the behaviour's floor animation.
  void passIndoorTileOverlayToBehavior();
  void addItemsInTappableItems(const TapItemSet& items);
  void removeItemsInTappableItems(const TapItemSet& items);
  void reportTap(KVTModelFeatureEntityUIItem& item);
  // Rebuilds the label tap items when the labels provider's placed labels changed.
  void updateLabelTapItems();

  std::weak_ptr<KVTTilesProviderMap> map_;
  std::shared_ptr<platform::foundation::Thread> renderingThread_;
  std::shared_ptr<KVTTileServiceRegistry> tileServiceRegistry_;
  std::shared_ptr<KVTStyleTableService> styleTableService_;
  std::shared_ptr<KVTTileFetcher> tileFetcher_;
  std::shared_ptr<KVTLabelsEntityProvider> labelsEntityProvider_;
  std::shared_ptr<KVTTileOverlay> baseTileOverlay_;
  std::shared_ptr<KVTTileOverlay> labelsTileOverlay_;
  bool roadsOverlayUsesLabelsOnly_ = false;
  bool roadsNeedHybridTiles_ = false;
  bool tileServicesCacheOnly_ = false;
  std::shared_ptr<KVTTileOverlay> roadsOverlay_;
  std::shared_ptr<KVTTileOverlay> indoorTileOverlay_;
  std::shared_ptr<KVTTileOverlay> extraOverlay_;
  std::shared_ptr<KVTServerResourceManager> resourceManager_;
  std::shared_ptr<KVTEntityResources> entityResources_;
  kvtcore::renderer::EntityRenderer* cachedRenderer_ = nullptr;
  kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::Camera> cachedBehaviorCamera_;
  BehaviorRef tileUpdaterBehavior_;
  kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::BuildingGroupFadeBehavior>
      buildingGroupFadeBehavior_;
  kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::ModelRendererValue<uint32_t>> performanceMode_;
  std::vector<std::shared_ptr<KVTTileOverlay>> tileOverlays_;
  std::mutex boundTileOverlaysLock_;
  std::map<KVTTileOverlay*, std::pair<std::shared_ptr<KVTTileOverlay>, uint32_t>>
      boundTileOverlays_;  // guarded by boundTileOverlaysLock_
  std::vector<std::shared_ptr<KVTTileObserver>> tileObservers_;
  bool makePOIsTappable_ = false;
  std::weak_ptr<KVTEntityUIHandler> entityUIHandler_;
  TapItemSet tileTapItems_;
  TapItemSet labelTapItems_;
  // Made on the first frame result after a renderer exists; dropped with the renderer.
  std::optional<kvtcore::vector::MutableStateTracker> labelStateTracker_;
  std::shared_ptr<KVTTileCounterfactualLogger> tileCounterfactualLogger_;
  bool fetchOnlyRequiredBaseTiles_ = false;
  bool navigating_ = false;
  bool nightMode_ = false;
  bool darkMode_ = false;
  bool preferHighContrastDrivingStyle_ = false;
  bool allowTilePrefetch_ = true;
  bool preferHighDetailNavigationStyle_ = false;
  bool buildingsEnabled_ = true;
  bool lastTileUpdateHadAllTiles_ = false;
  bool lastTileUpdateHadNoTiles_ = false;
  bool lastTileUpdateHadRequestsInFlight_ = false;
  bool startupFirstBasemapTileDidRender_ = false;
  bool startupAllBasemapTilesDidRender_ = false;
  bool startupAllIdealTilesDidRender_ = false;
  bool updatePending_ = true;
  int32_t mapImageMode_ = -1;
  int32_t mapVectorMode_ = -1;
  std::shared_ptr<KVTIndoorState> indoorState_;
  std::shared_ptr<KVTCoreClientParameters> clientParameters_;
  std::shared_ptr<kvtcore::vector::GeometryAnnotationApplier> geometryAnnotationApplier_;
  std::shared_ptr<kvtcore::vector::TileLabelProvider> tileLabelProvider_;
  platform::foundation::NotificationCenter::Token clientParametersToken_;
};
