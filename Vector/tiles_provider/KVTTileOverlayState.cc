#include "Vector/tiles_provider/KVTTileOverlayState.h"

#include "renderer/vector/camera.h"
#include "sdk/parameters/KVTCoreClientParameters.h"
#include "sdk/time/KVTClock.h"
#include "tiles/KVTPaintTileServing.h"
#include "tiles/KVTTileCoordsGenerator.h"
#include "tiles/KVTTileExpirationState.h"
#include "tiles/KVTTileService.h"
#include "tiles/KVTZoomTable.h"
#include "tiles/overlays/KVTTileOverlay.h"

#include <algorithm>
#include <cstdio>

namespace {

// Compares by pointer, not by coordinates: a reloaded tile at the same place counts as a different
// tile, so the old one is removed and the new one added.
bool ContainsIdentical(const std::vector<KVTRenderTilePtr>& tiles, const KVTRenderTile* tile) {
  for (const auto& held : tiles) {
    if (held.get() == tile) return true;
  }
  return false;
}

bool CoordsEqual(const KVTTileCoordsPtr& a, const KVTTileCoordsPtr& b) {
  return a == b || (a != nullptr && b != nullptr && KVTTileCoordsEqual()(a, b));
}

bool HasAnyCopyright(const KVTRenderTile& tile) {
  return !tile.copyrights().empty() || !tile.imageryCopyrights().empty();
}

// The camera zooms whose tile zooms name the parents worth prefetching, from near to far.
constexpr float kPrefetchCameraZooms[] = {13, 10, 6, 4, 2, 1};

}  // namespace

std::shared_ptr<KVTTileOverlayState> KVTTileOverlayState::initWithTileOverlay(
    std::shared_ptr<KVTTileOverlay> overlay, bool isBaseOverlay, bool useFallback,
    bool prefetchParentTiles, const std::vector<StateRef>& statesToTrack) {
  // Must come before construction, as the constructor dereferences the overlay at once.
  if (overlay == nullptr) return nullptr;
  return std::make_shared<KVTTileOverlayState>(std::move(overlay), isBaseOverlay, useFallback,
                                               prefetchParentTiles, statesToTrack);
}

KVTTileOverlayState::KVTTileOverlayState(std::shared_ptr<KVTTileOverlay> overlay,
                                         bool isBaseOverlay, bool useFallback,
                                         bool prefetchParentTiles,
                                         const std::vector<StateRef>& statesToTrack)
    : isBaseOverlay_(isBaseOverlay), useFallback_(useFallback),
      prefetchParentTiles_(prefetchParentTiles), tileOverlay_(std::move(overlay)) {
  // A cast from null gives null, so the pointer stays null both without a service and with a
  // service of another kind.
  paintTileServing_ = dynamic_cast<const KVTPaintTileServing*>(tileOverlay_->tileService().get());
  if (const auto& service = tileOverlay_->tileService()) clock_ = service->timingClock();
  stateTrackers_.reserve(statesToTrack.size() + 2);
  if (const auto& generator = tileOverlay_->tileCoordsGenerator()) {
    stateTrackers_.emplace_back(generator->generatorState());
  }
  stateTrackers_.emplace_back(tileOverlay_->overlayState());
  for (const auto& state : statesToTrack) {
    if (state) stateTrackers_.emplace_back(state);
  }
}

void KVTTileOverlayState::didCreateRenderer(
    kvtcore::renderer::EntityRenderer* renderer,
    std::shared_ptr<KVTEntityResources> entityResources,
    const kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::Camera>& camera) {
  // The tracker follows the state of the camera given here, not of the one later passed to
  // updateTilesForCamera, which dereferences this tracker unchecked.
  cameraStateTracker_ =
      std::make_unique<kvtcore::vector::MutableStateTracker>(camera->mutable_state());
  tileOverlay_->didCreateRenderer(renderer, std::move(entityResources));
}

void KVTTileOverlayState::willDestroyRenderer(kvtcore::renderer::EntityRenderer* renderer) {
  tileOverlay_->willDestroyRenderer(renderer);
  cameraStateTracker_.reset();
  visibleTiles_.clear();
  justAdded_.clear();
  justRemoved_.clear();
  missing_.clear();
  fallbackTiles_.clear();
}

bool KVTTileOverlayState::isFallbackTile(const KVTRenderTile* tile) const {
  return ContainsIdentical(fallbackTiles_, tile);
}

int64_t KVTTileOverlayState::uptimeMillis() const {
  // Without a clock the time stands at 0; tilesHaveExpired then returns early, so no expiry is
  // computed from it.
  return clock_ ? clock_->uptimeMillis() : 0;
}

uint32_t KVTTileOverlayState::updateTilesForCamera(
    const kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::Camera>& camera, bool isNavigation,
    bool baseTilesOnlyPerfMode, bool allowTilePrefetch) {
  // Every tracker must see the token, so no short-circuit here.
  bool changed = cameraStateTracker_->CheckForChange();
  for (auto& tracker : stateTrackers_) changed |= tracker.CheckForChange();
  changed |= isNavigation != lastWasNavigation_ || baseTilesOnlyPerfMode != lastWasBaseOnly_ ||
             allowTilePrefetch != lastAllowedPrefetch_;
  const bool previousAllowedPrefetch = lastAllowedPrefetch_;
  lastWasNavigation_ = isNavigation;
  lastWasBaseOnly_ = baseTilesOnlyPerfMode;
  lastAllowedPrefetch_ = allowTilePrefetch;

  uint32_t result = 0;
  // Evaluated even when something else has changed, and before the tiles are requested, because it
  // also marks expired tiles for refetching.
  const bool expired = tilesHaveExpired();
  justAdded_.clear();
  justRemoved_.clear();
  if (expired || changed) {
    lastTileUpdateTimeMs_ = uptimeMillis();
    missing_.clear();

    std::vector<KVTRenderTilePtr> wanted;
    // In base-only mode any other overlay ends up with nothing wanted and nothing missing, so the
    // steps below remove all its tiles.
    if (!baseTilesOnlyPerfMode || isBaseOverlay_) {
      if (auto tiles = tileOverlay_->tilesForCamera(*camera, isNavigation, &missing_)) {
        wanted = std::move(*tiles);
      }
    }

    std::vector<KVTRenderTilePtr> fallback;
    if (!missing_.empty()) {
      // Old tiles at missing coordinates keep being drawn until their replacement arrives.
      std::vector<bool> covered(missing_.size(), false);
      // Counts missing coordinates, not tiles: two old tiles at one of three missing coordinates
      // give 1, and the other two are still looked up below.
      size_t coveredCount = 0;
      for (const auto& tile : visibleTiles_) {
        const auto coords = tile->coords();
        for (size_t i = 0; i < missing_.size(); ++i) {
          if (CoordsEqual(coords, missing_[i])) {
            fallback.push_back(tile);
            if (!covered[i]) {
              covered[i] = true;
              ++coveredCount;
            }
            break;
          }
        }
      }
      // Old tiles at the exact coordinates are kept regardless of useFallback_; the flag governs
      // just this search for a substitute.
      if (useFallback_ && coveredCount < missing_.size()) {
        for (size_t i = 0; i < missing_.size(); ++i) {
          if (covered[i]) continue;
          if (auto best = tileOverlay_->bestTileForCoords(missing_[i], missing_[i]->zoom())) {
            // One tile may be the best substitute for several missing coordinates, and is listed
            // once.
            if (!ContainsIdentical(fallback, best.get())) fallback.push_back(std::move(best));
          }
        }
      }
    }
    if (!fallback.empty()) {
      fallbackTiles_ = fallback;
      // Fallback tiles go in front, so among newly added tiles they precede the proper ones in
      // visibleTiles_.
      fallback.insert(fallback.end(), wanted.begin(), wanted.end());
      wanted = std::move(fallback);
      result |= KVTTileOverlayStateUpdateFallbackChanged;
    } else if (!fallbackTiles_.empty()) {
      fallbackTiles_.clear();
      result |= KVTTileOverlayStateUpdateFallbackChanged;
    }

    bool copyrightsChanged = false;
    // Removal keeps the visible order of the tiles that stay.
    auto keep = visibleTiles_.begin();
    for (auto it = visibleTiles_.begin(); it != visibleTiles_.end(); ++it) {
      if (ContainsIdentical(wanted, it->get())) {
        if (keep != it) *keep = std::move(*it);
        ++keep;
        continue;
      }
      copyrightsChanged |= HasAnyCopyright(**it);
      justRemoved_.push_back(std::move(*it));
    }
    visibleTiles_.erase(keep, visibleTiles_.end());
    if (!justRemoved_.empty()) result |= KVTTileOverlayStateUpdateVisibleTilesChanged;

    const size_t stayed = visibleTiles_.size();
    for (const auto& tile : wanted) {
      if (ContainsIdentical(visibleTiles_, tile.get())) continue;
      // A tile listed twice in `wanted` must join once: search the newly added part too.
      copyrightsChanged |= HasAnyCopyright(*tile) || tile->copyrightYear() != copyrightYear_;
      visibleTiles_.push_back(tile);
      justAdded_.push_back(tile);
    }
    if (visibleTiles_.size() != stayed) result |= KVTTileOverlayStateUpdateVisibleTilesChanged;

    if (copyrightsChanged) {
      // Rebuilt from scratch over `wanted`, since a text dropped with one tile may still be needed
      // by another. At this point `wanted` holds the same tiles as visibleTiles_. The year
      // restarts at -1 so that the maximum comes from the current tiles alone.
      copyrights_.clear();
      imageryCopyrights_.clear();
      copyrightYear_ = -1;
      for (const auto& tile : wanted) {
        for (auto& c : tile->copyrights()) copyrights_.insert(std::move(c));
        for (auto& c : tile->imageryCopyrights()) imageryCopyrights_.insert(std::move(c));
        copyrightYear_ = std::max(copyrightYear_, tile->copyrightYear());
      }
      result |= KVTTileOverlayStateUpdateCopyrightsChanged;
    }

    // When prefetching has just been switched on, tiles already visible never had their parents
    // requested, so all of them are candidates. Otherwise the newly added ones suffice.
    const auto& candidates =
        previousAllowedPrefetch != allowTilePrefetch ? visibleTiles_ : justAdded_;
    if (allowTilePrefetch && prefetchParentTiles_ && !candidates.empty()) {
      prefetchParents(candidates, isNavigation);
    }
  }

  // Before the client parameters arrive the base map cannot name its tiles: an empty view then
  // means "not yet", not "nothing to draw", and the map must not count as having all its tiles
  // (it would end its start-up and report itself ready with nothing drawn).
  const bool awaitingBaseTiles =
      isBaseOverlay_ && visibleTiles_.empty() && tileOverlay_->tileCoordsGenerator() != nullptr &&
      tileOverlay_->tileCoordsGenerator()->awaitsZoomTables(camera->GetCameraPosition(),
                                                            isNavigation);
  // missing_ survives calls that find no change, so the flag keeps being reported until a later
  // pass clears the list.
  if (!missing_.empty() || tileOverlay_->isExpectingTileReloads() || awaitingBaseTiles) {
    result |= KVTTileOverlayStateUpdateTilesMissing;
  }
  return result;
}

void KVTTileOverlayState::prefetchParents(const std::vector<KVTRenderTilePtr>& candidates,
                                          bool isNavigation) {
  const auto& generator = tileOverlay_->tileCoordsGenerator();
  if (generator == nullptr) return;
  const auto& parameters = generator->clientParameters();
  // Absent parameters count as thick tiles being off, which leaves the navigation table in use
  // during navigation.
  const bool navigationTable =
      isNavigation && !(parameters != nullptr && parameters->enableThickTiles());
  KVTTileCoordsSet parents;
  for (const auto& tile : candidates) {
    const auto coords = tile->coords();
    if (coords == nullptr) continue;
    const auto table = generator->zoomTableForTileCoords(coords.get(), navigationTable);
    if (table == nullptr) continue;
    int32_t zoom = coords->zoom();
    for (const float cameraZoom : kPrefetchCameraZooms) {
      const int32_t parentZoom = table->tileZoomForCameraZoom(cameraZoom);
      // Lowering `zoom` after each hit makes the parents strictly coarser. For a tile at zoom 14
      // and table answers 12, 12, 8, the parents are at 12 and 8. Zoom 0 is never requested, and
      // the set merges parents shared by neighbouring tiles.
      if (parentZoom > 0 && parentZoom < zoom) {
        if (auto parent = coords->coordsForParentZoom(parentZoom)) parents.insert(parent);
        zoom = parentZoom;
      }
    }
  }
  if (parents.empty()) return;
  tileOverlay_->prefetchTiles(std::vector<KVTTileCoordsPtr>(parents.begin(), parents.end()));
}

bool KVTTileOverlayState::tilesHaveExpired() {
  if (clock_ == nullptr) return false;
  const int64_t now = clock_->uptimeMillis();
  // Both the last update and the last test must be at least one interval old. The second condition
  // keeps an idle map from scanning its tiles on every call when nothing has expired.
  if (now - lastTileUpdateTimeMs_ < kKVTTileOverlayStateExpirationIntervalMs ||
      now - lastTileExpirationTestTimeMs_ < kKVTTileOverlayStateExpirationIntervalMs) {
    return false;
  }
  lastTileExpirationTestTimeMs_ = now;
  // The service is used unchecked: the constructor takes clock_ from it, so a clock implies there
  // was a service.
  const auto expirations = tileOverlay_->tileService()->expirations();
  bool marked = false;
  for (const auto& tile : visibleTiles_) {
    const auto state = tile->expirationState();
    if (state == nullptr) continue;
    if (state->hasExpiredForClock(*clock_, expirations.get()) ||
        state->hasPerTileExpiredForClock(*clock_, expirations.get())) {
      // No early exit after the first hit, because every expired tile needs its own mark.
      tile->setShouldRefetch(true);
      marked = true;
    }
  }
  return marked;
}

std::string KVTTileOverlayState::description() const {
  char address[32];
  std::snprintf(address, sizeof(address), "%p", static_cast<const void*>(this));
  return std::string("KVTTileOverlayState ") + address + ": { " + tileOverlay_->description() +
         " }";
}
