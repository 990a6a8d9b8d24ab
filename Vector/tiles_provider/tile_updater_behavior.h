#pragma once

// kvtcore::vector::TileUpdaterBehavior: the renderer behaviour through which map tiles reach the
// screen (priority 75). Each frame it asks every tile overlay state which render tiles should be
// visible, removes the tiles that left from the renderer and from the tile label provider, adds
// the tiles that came (animated the first time a tile is shown), places every tile in the world
// relative to the camera, lets every visible tile update its entities, tells the tile observers
// which coordinates entered and left the viewport, and posts one summary per frame to the
// provider on the main queue. Under an indoor state it also starts the floor cross-fade when the
// active level changes, keeps sliding floors placed, and hands the camera zoom to the building
// fade.
//
// Ownership: render tiles belong to their overlays; the behaviour holds them only while an
// overlay state lists them or they wait for removal. A tile's entities are in the renderer from
// its `addToRenderer` until its `removeFromRenderer`.
//
// Threads: `Initialize`, `Cleanup`, `Commit` and every mutator below run on the rendering thread
// (the provider routes its changes there). Observer notifications go to each observer's own
// serial queue with copies of the coordinate sets and the frustum; the summary goes to the main
// queue and keeps the behaviour alive until delivered.

#include "Vector/tiles_provider/KVTTilesEntityProvider.h"
#include "model/geometry/frustum2d.h"
#include "model/geometry/wrapped_frustum2d.h"
#include "renderer/behavior.h"
#include "renderer/reffed_ptr.h"
#include "renderer/vector/mutable_state.h"
#include "sdk/features/feature_id.h"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class KVTEntityResources;
class KVTIndoorState;
class KVTIndoorTileAnimation;
class KVTIndoorVectorTileOverlay;
class KVTRenderTile;
class KVTTileCounterfactualLogger;
class KVTTileCoords;
class KVTTileObserver;
class KVTTileOverlay;
class KVTTileOverlayState;
class KVTTileType;

namespace kvtcore::vector {

class BuildingGroupFadeBehavior;
class Camera;
class GeometryAnnotationApplier;
class TileLabelProvider;
template <typename T>
class ModelRendererValue;

class TileUpdaterBehavior : public renderer::Behavior {
 public:
  using SummaryHandler = std::function<void(const KVTx_base::reffed_ptr<TileUpdaterBehavior>&,
                                            const KVTTileUpdateSummary&)>;

  TileUpdaterBehavior(std::weak_ptr<KVTTilesEntityProvider> provider,
                      renderer::EntityRenderer* renderer,
                      std::shared_ptr<KVTEntityResources> entityResources,
                      KVTx_base::reffed_ptr<Camera> camera,
                      KVTx_base::reffed_ptr<BuildingGroupFadeBehavior> buildingFadeBehavior,
                      KVTx_base::reffed_ptr<ModelRendererValue<uint32_t>> performanceMode,
                      std::shared_ptr<TileLabelProvider> tileLabelProvider,
                      std::shared_ptr<GeometryAnnotationApplier> geometryAnnotationApplier,
                      std::shared_ptr<KVTTileCounterfactualLogger> tileCounterfactualLogger);

  // Whether the camera, looking straight down, sees only ground inside the tile's square, a
  // 256th of its edge in from every side (its ground corners, world units as the frustum
  // rounds them, well within a pixel).
  static bool ViewInsideTile(const Camera& camera, const KVTTileCoords& coords);

  renderer::RenderUpdateFlags Initialize(renderer::EntityRenderer* renderer) override;
  renderer::RenderUpdateFlags Cleanup(renderer::EntityRenderer* renderer) override;
  renderer::RenderUpdateFlags Commit(renderer::EntityRenderer* renderer) override;
  std::string StringValue() const override { return "<TileUpdaterBehavior>"; }
  bool SupportsMetal() const override { return true; }

  // ----- Set through the provider (rendering thread)
  void SetIsNavigation(bool navigation) { is_navigation_ = navigation; }
  void SetBaseTilesOnlyPerfMode(bool baseOnly) { base_tiles_only_perf_mode_ = baseOnly; }
  void SetAllowTilePrefetch(bool allow) { allow_tile_prefetch_ = allow; }
  // Inserts at `index` (clamped to the end); prepared at once when the behaviour is initialised.
  void InsertOverlayState(std::shared_ptr<KVTTileOverlayState> state, size_t index);
  void RemoveStateForTileOverlay(const KVTTileOverlay* overlay);
  // `isNew`: the observer is also owed the initial viewport.
  void AddTileObserver(std::shared_ptr<KVTTileObserver> observer, bool isNew);
  void RemoveTileObserver(const std::shared_ptr<KVTTileObserver>& observer);
  void UpdateObservedTileTypes();
  // With a state: a floor animation listening to it, and the building fade enabled; without:
  // neither.
  void SetIndoorState(std::shared_ptr<KVTIndoorState> indoorState);
  // The overlay whose tiles the floor animation cross-fades; kept until the next indoor state.
  void SetIndoorTileOverlay(const std::shared_ptr<KVTIndoorVectorTileOverlay>& overlay);
  void MutateOverlaySetState() { overlay_set_state_->mutate_state(); }
  // Where summaries go; by default they are posted to the provider on the main queue.
  void SetSummaryHandler(SummaryHandler handler) { summary_handler_ = std::move(handler); }

  // ----- Read by the provider and tests
  bool initialized() const { return initialized_; }
  const std::vector<std::shared_ptr<KVTTileOverlayState>>& overlay_states() const {
    return overlay_states_;
  }
  const KVTFeatureID& focused_indoor_level_id() const { return focused_indoor_level_id_; }
  // Null without an indoor state.
  const std::shared_ptr<KVTIndoorTileAnimation>& indoor_tile_animation() const {
    return indoor_tile_animation_;
  }

  // Places a tile in the world relative to the camera (x shifted by one world width when only
  // the shifted copy meets a frustum half).
  void UpdateAndTransformTile(KVTRenderTile& tile);

 protected:
  ~TileUpdaterBehavior() override;

 private:
  void RemoveTileFromRenderer(const std::shared_ptr<KVTRenderTile>& tile);
  void NotifyTileObservers(KVTTileOverlayState& state);
  void NotifyTileObserversAboutRemovedTilesFromOverlayState(KVTTileOverlayState& state);
  bool ObserverAccepts(const KVTTileObserver& observer, const KVTTileOverlayState& state) const;
  void UpdateFocusedIndoorLevelID();
  void EnsureFrustum();
  // Tells each visible tile with a mask whether it needs it this frame (setMaskNeeded).
  void UpdateTileMasks();

  std::weak_ptr<KVTTilesEntityProvider> provider_;
  renderer::EntityRenderer* renderer_;
  std::shared_ptr<KVTEntityResources> entity_resources_;
  KVTx_base::reffed_ptr<Camera> camera_;
  KVTx_base::reffed_ptr<BuildingGroupFadeBehavior> building_fade_behavior_;
  KVTx_base::reffed_ptr<ModelRendererValue<uint32_t>> performance_mode_;
  bool initialized_ = false;
  bool is_navigation_ = false;
  bool base_tiles_only_perf_mode_ = false;
  bool allow_tile_prefetch_ = true;
  MutableStateTracker camera_state_tracker_;
  std::vector<std::shared_ptr<KVTTileOverlayState>> overlay_states_;
  KVTx_base::reffed_ptr<MutableState> overlay_set_state_;
  std::optional<std::vector<std::shared_ptr<KVTRenderTile>>> pending_tile_removals_;
  std::vector<std::shared_ptr<KVTTileObserver>> tile_observers_;
  std::vector<std::shared_ptr<KVTTileObserver>> new_tile_observers_;
  std::set<const KVTTileType*> observed_tile_types_;
  std::shared_ptr<TileLabelProvider> tile_label_provider_;
  MutableStateTracker overlay_set_tracker_;
  std::unique_ptr<model::WrappedFrustum2D> cached_frustum_;
  std::vector<model::Frustum2D> frustum_halves_;
  std::shared_ptr<KVTIndoorState> indoor_state_;
  std::unique_ptr<MutableStateTracker> indoor_state_tracker_;
  KVTFeatureID focused_indoor_level_id_ = kKVTFeatureIDInvalid;
  std::shared_ptr<KVTIndoorTileAnimation> indoor_tile_animation_;
  std::unique_ptr<MutableStateTracker> indoor_animation_ended_tracker_;
  bool metadata_containers_changed_ = false;
  std::shared_ptr<GeometryAnnotationApplier> geometry_annotation_applier_;
  std::shared_ptr<KVTTileCounterfactualLogger> tile_counterfactual_logger_;
  SummaryHandler summary_handler_;
};

}  // namespace kvtcore::vector
