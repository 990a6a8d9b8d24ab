/*
 * Runs once per frame to bring the renderer in line with the tiles each overlay wants to show.
 * Commit asks every overlay state for its visible tiles, removes, adds and places them, and tells
 * tile observers, the label provider and the annotation applier what changed. It ends by handing a
 * summary to a handler or, through the main queue, to the tiles provider. Overlays can come and go
 * between frames; a removed overlay's tiles wait in pending_tile_removals_ until the next Commit
 * or Cleanup. The cached frustum and the trackers carry over between frames, so a still camera
 * costs less work.
 */
#include "Vector/tiles_provider/tile_updater_behavior.h"

#include "Vector/base/model_renderer_value.h"
#include "Vector/indoor/KVTIndoorTileAnimation.h"
#include "Vector/indoor/building_group_fade_behavior.h"
#include "Vector/render_tiles/KVTUWFRenderTileImpl.h"
#include "Vector/styling/geometry_annotation_applier.h"
#include "Vector/tiles/KVTModelFeature.h"
#include "Vector/tiles_provider/KVTGeometrySnapshot.h"
#include "Vector/tiles_provider/KVTRavUDTimerAccuracy.h"
#include "Vector/tiles_provider/KVTTileOverlayState.h"
#include "Vector/tiles_provider/tile_label_provider.h"
#include "mapview/indoor/KVTIndoorState.h"
#include "metrics/counterfactual/tile_counterfactual_logger.h"
#include "platform/dispatch/queue.h"
#include "renderer/entity_renderer.h"
#include "renderer/math/matrix4f.h"
#include "renderer/vector/camera.h"
#include "tiles/KVTPaintTileServing.h"
#include "tiles/KVTTileService.h"
#include "tiles/KVTTileTimeline.h"
#include "tiles/overlays/KVTTileOverlay.h"
#include "tiles/overlays/KVTVectorTileOverlay.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <utility>

namespace kvtcore::vector {

namespace {

// Map units once around the world: 1,073,741,824. It is 64-bit so that the shifted bounds are
// summed without int32 overflow.
constexpr int64_t kWorldWidth = int64_t{1} << 30;

// Compares addresses, so a different tile object with the same coordinates does not count as held.
bool ContainsIdentical(const std::vector<std::shared_ptr<KVTRenderTile>>& tiles,
                       const KVTRenderTile* tile) {
  for (const auto& held : tiles) {
    if (held.get() == tile) return true;
  }
  return false;
}

// Null for an overlay without a tile service. The result is compared by address against the types
// that observers handle.
const KVTTileType* ServerTileType(const KVTTileOverlayState& state) {
  const auto& service = state.tileOverlay()->tileService();
  return service ? service->serverTileType() : nullptr;
}

// Allocated once and never destroyed, so an observer task that runs late, even during process
// exit, can still read it.
const KVTTileCoordsSet& EmptyCoordsSet() {
  static const auto* empty = new KVTTileCoordsSet();
  return *empty;
}

// The set is shared and const because the tasks of several observers read the same one on their
// own queues after the caller has returned. Tiles without coordinates are left out.
std::shared_ptr<const KVTTileCoordsSet>
CoordsOf(const std::vector<std::shared_ptr<KVTRenderTile>>& tiles) {
  auto set = std::make_shared<KVTTileCoordsSet>();
  for (const auto& tile : tiles) {
    if (auto coords = tile->coords()) set->insert(std::move(coords));
  }
  return set;
}

}  // namespace

// The camera tracker reads camera_ and the overlay tracker reads overlay_set_state_, not the
// moved-from parameters. Members are initialized in declaration order, so the class must declare
// those two before their trackers.
TileUpdaterBehavior::TileUpdaterBehavior(
    std::weak_ptr<KVTTilesEntityProvider> provider, renderer::EntityRenderer* renderer,
    std::shared_ptr<KVTEntityResources> entityResources, KVTx_base::reffed_ptr<Camera> camera,
    KVTx_base::reffed_ptr<BuildingGroupFadeBehavior> buildingFadeBehavior,
    KVTx_base::reffed_ptr<ModelRendererValue<uint32_t>> performanceMode,
    std::shared_ptr<TileLabelProvider> tileLabelProvider,
    std::shared_ptr<GeometryAnnotationApplier> geometryAnnotationApplier,
    std::shared_ptr<KVTTileCounterfactualLogger> tileCounterfactualLogger)
    : renderer::Behavior("TileUpdaterBehavior", 75, 0), provider_(std::move(provider)),
      renderer_(renderer), entity_resources_(std::move(entityResources)),
      camera_(std::move(camera)), building_fade_behavior_(std::move(buildingFadeBehavior)),
      performance_mode_(std::move(performanceMode)),
      camera_state_tracker_(camera_->mutable_state()),
      overlay_set_state_(new MutableState(), KVTx_base::kAdoptReference),
      tile_label_provider_(std::move(tileLabelProvider)), overlay_set_tracker_(overlay_set_state_),
      geometry_annotation_applier_(std::move(geometryAnnotationApplier)),
      tile_counterfactual_logger_(std::move(tileCounterfactualLogger)) {}

TileUpdaterBehavior::~TileUpdaterBehavior() = default;

// Catches up on overlays inserted before the renderer existed: InsertOverlayState only stores
// those, and they are bound and given the renderer here. Once initialized_ is set, it does both
// itself.
renderer::RenderUpdateFlags TileUpdaterBehavior::Initialize(renderer::EntityRenderer* renderer) {
  auto provider = provider_.lock();
  for (const auto& state : overlay_states_) {
    if (provider) provider->bindTileOverlay(state->tileOverlay());
    state->didCreateRenderer(renderer, entity_resources_, camera_);
  }
  initialized_ = true;
  return 0;
}

// Undoes Initialize but keeps overlay_states_, so a later Initialize can bind the same overlays
// again. Each state's tiles leave the renderer and its observers are told before the state itself
// lets go of the renderer.
renderer::RenderUpdateFlags TileUpdaterBehavior::Cleanup(renderer::EntityRenderer* renderer) {
  if (indoor_tile_animation_) indoor_tile_animation_->abortAnimationWithRenderer(renderer);
  // These tiles belong to overlays already erased from overlay_states_, so the loop below would
  // not reach them. Their observers were told when the overlay was removed.
  if (pending_tile_removals_) {
    for (const auto& tile : *pending_tile_removals_) RemoveTileFromRenderer(tile);
    pending_tile_removals_.reset();
  }
  auto provider = provider_.lock();
  for (const auto& state : overlay_states_) {
    for (const auto& tile : state->visibleTiles()) RemoveTileFromRenderer(tile);
    NotifyTileObserversAboutRemovedTilesFromOverlayState(*state);
    if (provider) provider->unbindTileOverlay(state->tileOverlay());
    state->willDestroyRenderer(renderer);
  }
  initialized_ = false;
  return 1;
}

void TileUpdaterBehavior::InsertOverlayState(std::shared_ptr<KVTTileOverlayState> state,
                                             size_t index) {
  if (state == nullptr) return;
  // An index past the end appends: with two overlays, index 10 becomes 2.
  index = std::min(index, overlay_states_.size());
  overlay_states_.insert(overlay_states_.begin() + static_cast<ptrdiff_t>(index), state);
  if (initialized_) {
    if (auto provider = provider_.lock()) provider->bindTileOverlay(state->tileOverlay());
    state->didCreateRenderer(renderer_, entity_resources_, camera_);
  }
  // Makes the next Commit collect the allowlisted label sources again, as the new overlay may
  // bring its own.
  overlay_set_state_->mutate_state();
}

void TileUpdaterBehavior::RemoveStateForTileOverlay(const KVTTileOverlay* overlay) {
  auto it = std::find_if(overlay_states_.begin(), overlay_states_.end(),
                         [&](const auto& s) { return s->tileOverlay().get() == overlay; });
  if (it == overlay_states_.end()) return;
  // Holds the state past the erase, which may drop the last other reference; the steps below still
  // use its tiles and overlay.
  std::shared_ptr<KVTTileOverlayState> state = *it;
  overlay_states_.erase(it);
  overlay_set_state_->mutate_state();
  NotifyTileObserversAboutRemovedTilesFromOverlayState(*state);
  // The tiles leave the renderer in the next frame, together with that frame's changes.
  if (!state->visibleTiles().empty()) {
    // Appends to what is already waiting, since several overlays can be removed between two
    // frames.
    if (!pending_tile_removals_) pending_tile_removals_.emplace();
    pending_tile_removals_->insert(pending_tile_removals_->end(), state->visibleTiles().begin(),
                                   state->visibleTiles().end());
  }
  if (initialized_) {
    state->willDestroyRenderer(renderer_);
    if (auto provider = provider_.lock()) provider->unbindTileOverlay(state->tileOverlay());
  }
}

// A new observer goes into both lists: the first earns it one report of the tiles already in view,
// the second the changes from then on.
void TileUpdaterBehavior::AddTileObserver(std::shared_ptr<KVTTileObserver> observer, bool isNew) {
  if (observer == nullptr) return;
  if (isNew) new_tile_observers_.push_back(observer);
  tile_observers_.push_back(std::move(observer));
}

void TileUpdaterBehavior::RemoveTileObserver(const std::shared_ptr<KVTTileObserver>& observer) {
  std::erase(tile_observers_, observer);
  std::erase(new_tile_observers_, observer);
}

// Adding or removing an observer does not touch this set. Until it is rebuilt here, overlays of a
// type that only a newly added observer handles are skipped by both notify methods.
void TileUpdaterBehavior::UpdateObservedTileTypes() {
  observed_tile_types_.clear();
  for (const auto& observer : tile_observers_) {
    observed_tile_types_.insert(observer->tileTypeHandled());
  }
}

void TileUpdaterBehavior::SetIndoorState(std::shared_ptr<KVTIndoorState> indoorState) {
  // A cross-fade of the old state would otherwise finish without anyone to release its floor.
  if (indoor_tile_animation_) indoor_tile_animation_->abortAnimationWithRenderer(renderer_);
  indoor_state_ = std::move(indoorState);
  if (indoor_state_) {
    indoor_state_tracker_ = std::make_unique<MutableStateTracker>(indoor_state_->mutationState());
    indoor_tile_animation_ = KVTIndoorTileAnimation::initWithIndoorState(indoor_state_);
    indoor_animation_ended_tracker_ =
        std::make_unique<MutableStateTracker>(indoor_tile_animation_->animationEndedState());
  } else {
    indoor_state_tracker_.reset();
    indoor_tile_animation_.reset();
    indoor_animation_ended_tracker_.reset();
  }
  if (building_fade_behavior_) building_fade_behavior_->set_enabled(indoor_state_ != nullptr);
  // Refreshes the level at once, so it does not keep naming a floor of the previous state; without
  // a state it becomes invalid.
  UpdateFocusedIndoorLevelID();
}

void TileUpdaterBehavior::SetIndoorTileOverlay(
    const std::shared_ptr<KVTIndoorVectorTileOverlay>& overlay) {
  if (indoor_tile_animation_) indoor_tile_animation_->setIndoorTileOverlay(overlay);
}

// Without an indoor state or a focused building the ID is kKVTFeatureIDInvalid.
// UpdateAndTransformTile passes the value on to the tiles.
void TileUpdaterBehavior::UpdateFocusedIndoorLevelID() {
  const auto building = indoor_state_ ? indoor_state_->focusedBuilding() : nullptr;
  focused_indoor_level_id_ =
      building ? indoor_state_->activeLevelIDForBuilding(building.get()) : kKVTFeatureIDInvalid;
}

// Both conditions must hold: an observer that wants base tiles only is refused on any other
// overlay, even when the tile type matches.
bool TileUpdaterBehavior::ObserverAccepts(const KVTTileObserver& observer,
                                          const KVTTileOverlayState& state) const {
  return (state.isBaseOverlay() || !observer.onlyWantsBaseTiles()) &&
         observer.tileTypeHandled() == ServerTileType(state);
}

void TileUpdaterBehavior::NotifyTileObservers(KVTTileOverlayState& state) {
  if (tile_observers_.empty()) return;
  const KVTTileType* type = ServerTileType(state);
  // Leaves before the coordinate sets and the frustum are built when no observer handles this
  // type.
  if (!observed_tile_types_.contains(type)) return;
  const auto added = CoordsOf(state.visibleTilesJustAdded());
  const auto removed = CoordsOf(state.visibleTilesJustRemoved());
  const model::WrappedFrustum2D frustum = camera_->GetFrustumProjection();
  if (!new_tile_observers_.empty()) {
    // Holds the visible tiles that were not just added, because the loop over all observers
    // reports those. With A, B and C visible and C just added, a new observer first gets A and B,
    // then C.
    auto initial = std::make_shared<KVTTileCoordsSet>();
    for (const auto& tile : state.visibleTiles()) {
      auto coords = tile->coords();
      if (coords && !added->contains(coords)) initial->insert(std::move(coords));
    }
    for (const auto& observer : new_tile_observers_) {
      if (!ObserverAccepts(*observer, state)) continue;
      // The task runs later on the observer's own queue, so it captures by value: shared pointers
      // keep the observer and the set alive, and the frustum is a copy from this frame.
      observer->dispatchQueue()->async([observer, initial, type, frustum] {
        observer->viewportTilesAdded(*initial, EmptyCoordsSet(), type, frustum);
      });
    }
    new_tile_observers_.clear();
  }
  for (const auto& observer : tile_observers_) {
    if (!ObserverAccepts(*observer, state)) continue;
    observer->dispatchQueue()->async([observer, added, removed, type, frustum] {
      observer->viewportTilesAdded(*added, *removed, type, frustum);
    });
  }
}

// Reports every visible tile of a departing overlay as removed. It reads visibleTiles(), so it has
// to run while the state still lists them.
void TileUpdaterBehavior::NotifyTileObserversAboutRemovedTilesFromOverlayState(
    KVTTileOverlayState& state) {
  if (tile_observers_.empty() || state.visibleTiles().empty()) return;
  const KVTTileType* type = ServerTileType(state);
  if (!observed_tile_types_.contains(type)) return;
  const auto removed = CoordsOf(state.visibleTiles());
  const model::WrappedFrustum2D frustum = camera_->GetFrustumProjection();
  for (const auto& observer : tile_observers_) {
    if (!ObserverAccepts(*observer, state)) continue;
    observer->dispatchQueue()->async([observer, removed, type, frustum] {
      observer->viewportTilesAdded(EmptyCoordsSet(), *removed, type, frustum);
    });
  }
}

// Reverses what Commit does when it shows a tile. A tile that was held back as a fallback was
// never given to the label provider; RemoveTile then finds no batch and queues no removal.
void TileUpdaterBehavior::RemoveTileFromRenderer(const std::shared_ptr<KVTRenderTile>& tile) {
  tile->removeFromRenderer(renderer_, this, false);
  if (tile->contributesLabels() && tile_label_provider_) tile_label_provider_->RemoveTile(tile);
  if (geometry_annotation_applier_) {
    if (auto object = std::dynamic_pointer_cast<platform::foundation::Object>(tile)) {
      geometry_annotation_applier_->TileBecameNotVisible(object);
    }
  }
}

// Builds the frustum and its two halves on first use and keeps them until Commit sees the camera
// move. Frames in which no tile needs placing skip this work.
void TileUpdaterBehavior::EnsureFrustum() {
  if (cached_frustum_) return;
  cached_frustum_ = std::make_unique<model::WrappedFrustum2D>(camera_->GetFrustumProjection());
  // The corners are copied by value because each call returns a region that ends with its
  // statement.
  const model::Point2D p0 = cached_frustum_->UnwrappedRegion()->VertexAtIndex(0);
  const model::Point2D p1 = cached_frustum_->UnwrappedRegion()->VertexAtIndex(1);
  const model::Point2D p2 = cached_frustum_->UnwrappedRegion()->VertexAtIndex(2);
  const model::Point2D p3 = cached_frustum_->UnwrappedRegion()->VertexAtIndex(3);
  // Integer midpoints, halved as floats and truncated.
  const auto mid = [](const model::Point2D& a, const model::Point2D& b) {
    // Adding as floats avoids int32 overflow. Floats are exact for every integer only up to
    // 16,777,216, so midpoints of larger coordinates can be slightly off.
    return model::Point2D(
        static_cast<int32_t>((static_cast<float>(a.x()) + static_cast<float>(b.x())) / 2.0f),
        static_cast<int32_t>((static_cast<float>(a.y()) + static_cast<float>(b.y())) / 2.0f));
  };
  const model::Point2D m03 = mid(p0, p3);
  const model::Point2D m12 = mid(p1, p2);
  frustum_halves_.clear();
  // Splits the quadrilateral across the edges p0-p3 and p1-p2. Each half names one crossing edge
  // and then the opposite one in the same direction, so m03 pairs with p0 and m12 with p1.
  frustum_halves_.emplace_back(p0, p1, m03, m12);
  frustum_halves_.emplace_back(m03, m12, p3, p2);
}

// Moves a tile into camera space: relative to the look-at target and divided by the eye height.
// With bounds from x = 1000 to 1512, a target at x = 744 and an eye height of 256, the scale is
// 512 / 256 = 2 and the shift (1000 - 744) / 256 = 1, so local x from 0 to 1 lands on 1 to 3.
void TileUpdaterBehavior::UpdateAndTransformTile(KVTRenderTile& tile) {
  const auto coords = tile.coords();
  if (coords == nullptr) return;
  EnsureFrustum();
  const model::Rectangle2D bounds = coords->bound2D();
  int64_t offset = 0;
  // Only a view that crosses the world's edge can need a shifted copy. A tile at x = -500,000,000
  // is then also tried at 573,741,824, one world width further on.
  if (cached_frustum_->is_wrapped()) {
    // The first offset whose copy of the tile meets a half wins; a tile in view unshifted keeps 0.
    static constexpr int64_t kOffsets[] = {0, kWorldWidth, -kWorldWidth};
    bool found = false;
    // All three offsets are tried on one half before the next half is looked at. If nothing meets,
    // the offset stays 0.
    for (const auto& half : frustum_halves_) {
      for (const int64_t dx : kOffsets) {
        const model::Rectangle2D shifted(
            model::Point2D(static_cast<int32_t>(bounds.min_point().x() + dx),
                           bounds.min_point().y()),
            model::Point2D(static_cast<int32_t>(bounds.max_point().x() + dx),
                           bounds.max_point().y()));
        if (half.IntersectsRegion2D(shifted)) {
          offset = dx;
          found = true;
          break;
        }
      }
      if (found) break;
    }
  }
  const double s = 1.0 / camera_->eye_offset().z;
  const model::Point2D& o = camera_->look_at_target();
  const double width = static_cast<double>(bounds.max_point().x()) - bounds.min_point().x();
  math::Matrix4f transform = math::Matrix4f::Identity();
  transform.columns[0][0] = transform.columns[1][1] = transform.columns[2][2] =
      static_cast<float>(s * width);
  // The target is subtracted in double before the cast. Near 1,000,000,000 neighbouring floats are
  // 64 units apart, so subtracting as floats would make tiles jump at close zoom.
  transform.columns[3][0] =
      static_cast<float>(s * (static_cast<double>(bounds.min_point().x()) + offset - o.x()));
  transform.columns[3][1] =
      static_cast<float>(s * (static_cast<double>(bounds.min_point().y()) - o.y()));
  // These tiles also take the zoom, performance mode and focused level, so every call that places
  // such a tile refreshes its content settings as well.
  if (auto* vector = dynamic_cast<KVTUWFRenderTileImpl*>(&tile)) {
    vector->updateRenderer(
        renderer_, this, entity_resources_, camera_->GetCameraPosition().zoom,
        performance_mode_ ? static_cast<int32_t>(performance_mode_->rendererValue()) : 0,
        focused_indoor_level_id_, is_navigation_);
  }
  tile.applyTransform(transform, camera_.get());
}

// A tile mask cuts off what its tile draws past the tile's edges, where other tiles draw. A
// tile alone in view (no other visible tile of any overlay, so no other stencil test reads
// what its mask would write) whose square holds the view draws past its edges only outside
// the view: it needs no mask.
void TileUpdaterBehavior::UpdateTileMasks() {
  std::vector<KVTUWFRenderTileImpl*> masked;
  size_t visible = 0;
  for (const auto& state : overlay_states_) {
    for (const auto& tile : state->visibleTiles()) {
      // Counts tiles without a mask too: one masked tile under one unmasked tile makes two, and
      // the mask stays on.
      ++visible;
      auto* vector = dynamic_cast<KVTUWFRenderTileImpl*>(tile.get());
      if (vector != nullptr && vector->tileMaskEntity() != nullptr) masked.push_back(vector);
    }
  }
  const bool alone = visible == 1 && masked.size() == 1 && masked[0]->coords() != nullptr &&
                     ViewInsideTile(*camera_, *masked[0]->coords());
  // Set in both directions, so a tile that lost its mask while alone gets it back when another
  // tile appears or the view reaches its edge.
  for (KVTUWFRenderTileImpl* tile : masked) tile->setMaskNeeded(!alone, entity_resources_);
}

// The tile is a convex square, so if all four corners of the view lie inside it, the whole view
// does. Each corner must also keep a margin from the edges, and a doubtful case answers false,
// which keeps the mask.
bool TileUpdaterBehavior::ViewInsideTile(const Camera& camera, const KVTTileCoords& coords) {
  // Tilted, the frustum is clipped short of the horizon: it is not the whole view's ground.
  if (camera.GetCameraPosition().viewing_angle != 0) return false;
  const model::WrappedFrustum2D frustum = camera.GetFrustumProjection();
  if (frustum.is_wrapped()) return false;
  const model::Rectangle2D bounds = coords.bound2D();
  // A 256th of the tile's width: a tile 65,536 units wide needs corners at least 256 units inside
  // its edges.
  const int64_t margin =
      (static_cast<int64_t>(bounds.max_point().x()) - bounds.min_point().x()) / 256;
  const std::unique_ptr<model::Region2D> region = frustum.UnwrappedRegion();
  for (size_t i = 0; i < 4; ++i) {
    const model::Point2D p = region->VertexAtIndex(i);
    if (p.x() < bounds.min_point().x() + margin || p.x() > bounds.max_point().x() - margin ||
        p.y() < bounds.min_point().y() + margin || p.y() > bounds.max_point().y() - margin) {
      return false;
    }
  }
  // A tile narrower than 256 units has a margin of 0 after integer division and is refused even if
  // the corners fit.
  return margin > 0;
}

// The frame's update, in an order that matters. Changes to indoor state and camera are read first,
// as they decide what must be placed again; tiles are then removed, added and placed for each
// overlay; label sources, masks and per-tile updates follow once the visible set is final; the
// summary goes out last.
renderer::RenderUpdateFlags TileUpdaterBehavior::Commit(renderer::EntityRenderer* renderer) {
  bool indoorChanged = false;
  if (indoor_state_tracker_ && indoor_state_tracker_->CheckForChange()) {
    UpdateFocusedIndoorLevelID();
    if (indoor_tile_animation_) {
      indoor_tile_animation_->startAnimationIfNeededWithRenderer(renderer, entity_resources_);
    }
    indoorChanged = true;
  }
  // The new floor's tiles rest in place once the cross-fade is over.
  const bool animationEnded =
      indoor_animation_ended_tracker_ && indoor_animation_ended_tracker_->CheckForChange();
  // The check uses up the change, so the result is kept for the several decisions below.
  const bool cameraChanged = camera_state_tracker_.CheckForChange();
  if (cameraChanged) {
    // Must come before any tile is placed in this frame, or EnsureFrustum would keep the old view.
    cached_frustum_.reset();
    frustum_halves_.clear();
    if (building_fade_behavior_) {
      building_fade_behavior_->set_zoom(camera_->GetCameraPosition().zoom);
    }
  }

  KVTTileUpdateSummary summary;
  if (pending_tile_removals_) {
    for (const auto& tile : *pending_tile_removals_) RemoveTileFromRenderer(tile);
    pending_tile_removals_.reset();
    // Set by hand because the overlays concerned are gone and no state in the loop below will
    // report their change.
    summary.tilesChanged = true;
    summary.copyrightsChanged = true;
  }
  bool fallbackChanged = false;
  const float cameraZoom = camera_->GetCameraPosition().zoom;
  std::vector<std::shared_ptr<const KVTTileCoords>> firstShown;

  for (const auto& state : overlay_states_) {
    const uint32_t update = state->updateTilesForCamera(
        camera_, is_navigation_, base_tiles_only_perf_mode_, allow_tile_prefetch_);
    if (update & KVTTileOverlayStateUpdateTilesMissing) {
      summary.hadAllTiles = false;
      if (state->isBaseOverlay()) summary.allBasemapTilesDidRender = false;
    }
    if (update & KVTTileOverlayStateUpdateVisibleTilesChanged) {
      // Removals come before additions, so tiles that leave give up their place in the renderer
      // and label provider before their replacements arrive.
      for (const auto& tile : state->visibleTilesJustRemoved()) RemoveTileFromRenderer(tile);
      for (const auto& tile : state->visibleTilesJustAdded()) {
        if (state->isBaseOverlay()) summary.anyBasemapTileDidRender = true;
        // A fallback tile is drawn but its labels are held back; the fallbackChanged pass below
        // adds it if it stops being a fallback.
        if (tile->contributesLabels() && tile_label_provider_ &&
            !state->isFallbackTile(tile.get())) {
          tile_label_provider_->AddTile(tile);
        }
        if (geometry_annotation_applier_) {
          if (auto object = std::dynamic_pointer_cast<platform::foundation::Object>(tile)) {
            geometry_annotation_applier_->TileBecameVisible(object);
          }
        }
        // Read once before the tile is added, so the timeline and addToRenderer get the same
        // answer.
        const bool firstShowing = !tile->hasBeenDisplayed();
        if (firstShowing && KVTTileTimelineIsListening()) {
          if (auto coords = tile->coords()) firstShown.push_back(std::move(coords));
        }
        tile->addToRenderer(renderer, this, firstShowing);
        if (tile->hasMapsMetadataContainers()) metadata_containers_changed_ = true;
        // A tile just added is placed whether or not the camera moved, since it has no transform
        // for this view yet.
        UpdateAndTransformTile(*tile);
      }
      NotifyTileObservers(*state);
      summary.tilesChanged = true;
    }
    const auto& visible = state->visibleTiles();
    // The type of the first visible tile decides for the whole overlay; tiles that are not
    // counterfactual tiles are then dropped one by one.
    if (tile_counterfactual_logger_ && !visible.empty() &&
        dynamic_cast<KVTVectorRenderTile*>(visible.front().get()) != nullptr) {
      std::vector<std::shared_ptr<KVTCounterfactualTile>> tiles;
      tiles.reserve(visible.size());
      for (const auto& tile : visible) {
        if (auto c = std::dynamic_pointer_cast<KVTCounterfactualTile>(tile)) tiles.push_back(c);
      }
      tile_counterfactual_logger_->logCounterfactualsFromRenderTiles(tiles, cameraZoom);
    }
    // Under a still camera the older tiles keep their transform. Just-added tiles are skipped, as
    // they were placed above.
    if (cameraChanged || animationEnded) {
      const auto& added = state->visibleTilesJustAdded();
      for (const auto& tile : visible) {
        if (!ContainsIdentical(added, tile.get())) UpdateAndTransformTile(*tile);
      }
    }
    // These flags are joined over all overlays, so one overlay that reports a change is enough.
    summary.copyrightsChanged |= (update & KVTTileOverlayStateUpdateCopyrightsChanged) != 0;
    fallbackChanged |= (update & KVTTileOverlayStateUpdateFallbackChanged) != 0;
    summary.hadNoTiles |= (update & KVTTileOverlayStateUpdateNoTiles) != 0;
  }

  if (!firstShown.empty()) {
    // The time is taken when the callback runs after the frame is drawn, not now, and all tiles
    // first shown in it share that one time.
    renderer->AfterNextDrawnFrame([shown = std::move(firstShown)] {
      const auto now = std::chrono::system_clock::now();
      for (const auto& coords : shown) {
        KVTReportTileTimeline(KVTTileTimelineStage::kFirstDrawn, *coords, now);
      }
    });
  }

  if (fallbackChanged && tile_label_provider_) {
    // Tiles that were held back as fallbacks may now be the real thing.
    for (const auto& state : overlay_states_) {
      for (const auto& tile : state->visibleTiles()) {
        if (tile->contributesLabels() && !state->isFallbackTile(tile.get())) {
          // Tiles that already have a batch come through here again. AddTile makes no second batch
          // for them, though it does move the provider's state.
          tile_label_provider_->AddTile(tile);
        }
      }
    }
  }

  // Floors that slide need placing every frame even under a still camera.
  if (!cameraChanged && indoor_tile_animation_ && indoor_tile_animation_->animationInProgress()) {
    // Skipped when the camera moved, because the loop above has then placed every visible tile
    // already.
    for (const auto& tile : indoor_tile_animation_->animatingTiles()) UpdateAndTransformTile(*tile);
  }

  // The tracker is asked before indoorChanged, so its change is used up even when both hold. The
  // other way round, the next frame would collect the same sources again.
  if ((overlay_set_tracker_.CheckForChange() || indoorChanged) && tile_label_provider_) {
    LabelSourceSet sources;
    for (const auto& state : overlay_states_) state->tileOverlay()->collectLabelSources(&sources);
    tile_label_provider_->SetAllowlistedLabelSources(std::move(sources));
  }

  // The need for a mask depends on the view and on the set of visible tiles, so it is judged again
  // when either changes, after all overlays are up to date.
  if (cameraChanged || summary.tilesChanged) UpdateTileMasks();

  // The platform has no reduce-motion setting to read here.
  const bool reduceMotion = false;
  // Reads and clears the flag in one step. A new tile with containers sets it, and the snapshot
  // then gathers the containers of all visible tiles, not only of the new ones.
  const bool containersChanged = std::exchange(metadata_containers_changed_, false);
  KVTGeometrySnapshot::MetadataContainers containers;

  renderer::RenderUpdateFlags result = 0;
  for (const auto& state : overlay_states_) {
    for (const auto& tile : state->visibleTiles()) {
      if (containersChanged) {
        auto shown = tile->mapsMetadataContainers();
        containers.insert(containers.end(), std::make_move_iterator(shown.begin()),
                          std::make_move_iterator(shown.end()));
      }
      // Each tile's request flags are joined, so one tile that asks for more work is enough to
      // pass that on to the renderer.
      result |= tile->updateWithRenderer(renderer, this, camera_.get(), true, reduceMotion);
    }
    const KVTPaintTileServing* paint = state->paintTileServing();
    if (paint != nullptr && paint->hasRequestsInFlight()) {
      summary.hasRequestsInFlight = true;
      // A base tile still being fetched for painting counts as not rendered, even when the overlay
      // reported no missing tiles.
      if (state->isBaseOverlay()) summary.allBasemapTilesDidRender = false;
    }
  }

  if (containersChanged) {
    summary.geometrySnapshot =
        KVTGeometrySnapshot::initWithBatchLoggingElements({}, std::move(containers));
  }
  // Both parts are needed: with every tile present but one paint request in flight this is false,
  // and the label provider is told to expect more candidates.
  summary.allIdealTilesDidRender = summary.hadAllTiles && !summary.hasRequestsInFlight;
  if (tile_label_provider_) {
    tile_label_provider_->set_expecting_additional_labeling_candidates(
        !summary.allIdealTilesDidRender);
  }

  // One overlay's change rebuilds the whole list from all overlays, because the summary carries
  // the full set and not a difference. The latest year wins.
  if (summary.copyrightsChanged) {
    for (const auto& state : overlay_states_) {
      summary.copyrights.insert(state->copyrights().begin(), state->copyrights().end());
      summary.imageryCopyrights.insert(state->imageryCopyrights().begin(),
                                       state->imageryCopyrights().end());
      summary.copyrightYear = std::max(summary.copyrightYear, state->copyrightYear());
    }
  }

  if (summary.tilesChanged) {
    for (const auto& state : overlay_states_) {
      for (const auto& tile : state->visibleTiles()) {
        const auto* vector = dynamic_cast<const KVTUWFRenderTile*>(tile.get());
        if (vector == nullptr) continue;
        for (const uint32_t type :
             {KVTFeatureTypeArea, KVTFeatureTypeLine, KVTFeatureTypePointGeometry}) {
          for (auto& feature : vector->getFeaturesForFeatureType(type)) {
            // A clickability of 0 marks a feature that takes no taps, so it stays out of the list.
            if (feature == nullptr || feature->clickability() == 0) continue;
            if (auto object = std::dynamic_pointer_cast<platform::foundation::Object>(feature)) {
              summary.clickableFeatures.push_back(std::move(object));
            }
          }
        }
      }
    }
  }

  // A counted reference, so the behavior lives until the queued task has run.
  KVTx_base::reffed_ptr<TileUpdaterBehavior> self(this);
  if (KVTShouldEnableRavUDTimerAccuracyImprovements()) {
    if (auto provider = provider_.lock()) {
      // Runs before the summary is delivered; the last branch below moves the summary away, after
      // which it must not be read.
      provider->ProcessMapStabilityChanges(
          summary.hadAllTiles, summary.hadNoTiles, summary.hasRequestsInFlight,
          summary.anyBasemapTileDidRender, summary.allBasemapTilesDidRender,
          summary.allIdealTilesDidRender);
    }
  }
  if (summary_handler_) {
    summary_handler_(self, summary);
  } else {
    std::weak_ptr<KVTTilesEntityProvider> provider = provider_;
    // Without a handler the summary travels to the main queue. The provider is held weakly, so a
    // waiting task does not keep it alive and does nothing if it is gone.
    platform::dispatch::Queue::main()->async([self, provider, summary = std::move(summary)] {
      if (auto p = provider.lock()) p->tileUpdaterBehaviorDidUpdate(self, summary);
    });
  }
  return result;
}

}  // namespace kvtcore::vector
