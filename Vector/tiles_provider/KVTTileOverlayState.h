#pragma once

// KVTTileOverlayState: the tile updater behaviour's record of one tile overlay. It knows which
// render tiles of the overlay are visible now, which were added and removed by the last update,
// which wanted coordinates are still missing, which tiles stand in for missing ones (fallback),
// and which copyrights the visible tiles carry. It asks the overlay again only when the camera,
// a watched state or a mode flag changed, or tiles expired; between those it costs the tracker
// comparisons and, at most every 10,001 ms, an expiration scan.
//
// Update result bits: 1 the visible set changed; 2 coordinates are missing or the overlay
// expects reloads; 4 the copyrights were recomputed; 8 fallback tiles are shown now or were
// dropped in this update.
//
// Membership is decided by tile identity, never equality: an overlay may hold two equal tiles
// for one coordinate while a refetch replaces the old one.
//
// Threads: rendering thread only.

#include "Vector/styling/KVTRenderTile.h"
#include "renderer/reffed_ptr.h"
#include "renderer/vector/mutable_state.h"
#include "tiles/KVTTileCoords.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

class KVTEntityResources;
class KVTPaintTileServing;
class KVTTimingClock;
class KVTTileOverlay;
namespace kvtcore::renderer {
class EntityRenderer;
}  // namespace kvtcore::renderer
namespace kvtcore::vector {
class Camera;
}  // namespace kvtcore::vector

// The same alias as the overlays use.
using KVTRenderTilePtr = std::shared_ptr<KVTRenderTile>;

enum KVTTileOverlayStateUpdate : uint32_t {
  KVTTileOverlayStateUpdateVisibleTilesChanged = 1,
  KVTTileOverlayStateUpdateTilesMissing = 2,
  KVTTileOverlayStateUpdateCopyrightsChanged = 4,
  KVTTileOverlayStateUpdateFallbackChanged = 8,
  // Never set here; the behaviour folds it into its no-tiles flag.
  KVTTileOverlayStateUpdateNoTiles = 16,
};

// Expiration is tested at most this often, and never this soon after a tile update.
inline constexpr int64_t kKVTTileOverlayStateExpirationIntervalMs = 10001;

class KVTTileOverlayState {
 public:
  using StateRef = kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::MutableState>;

  // `statesToTrack` are watched besides the generator's and the overlay's states.
  static std::shared_ptr<KVTTileOverlayState>
  initWithTileOverlay(std::shared_ptr<KVTTileOverlay> overlay, bool isBaseOverlay, bool useFallback,
                      bool prefetchParentTiles, const std::vector<StateRef>& statesToTrack);
  KVTTileOverlayState(std::shared_ptr<KVTTileOverlay> overlay, bool isBaseOverlay, bool useFallback,
                      bool prefetchParentTiles, const std::vector<StateRef>& statesToTrack);

  void didCreateRenderer(kvtcore::renderer::EntityRenderer* renderer,
                         std::shared_ptr<KVTEntityResources> entityResources,
                         const kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::Camera>& camera);
  void willDestroyRenderer(kvtcore::renderer::EntityRenderer* renderer);

  // Only between didCreateRenderer and willDestroyRenderer.
  uint32_t
  updateTilesForCamera(const kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::Camera>& camera,
                       bool isNavigation, bool baseTilesOnlyPerfMode, bool allowTilePrefetch);
  // Marks expired visible tiles for refetch; true when it marked any.
  bool tilesHaveExpired();

  bool isBaseOverlay() const { return isBaseOverlay_; }
  const std::shared_ptr<KVTTileOverlay>& tileOverlay() const { return tileOverlay_; }
  // The overlay's tile service when it batches paint requests, else null; looked up once, as
  // the frame asks it every time.
  const KVTPaintTileServing* paintTileServing() const { return paintTileServing_; }
  const std::vector<KVTRenderTilePtr>& visibleTiles() const { return visibleTiles_; }
  const std::vector<KVTRenderTilePtr>& visibleTilesJustAdded() const { return justAdded_; }
  const std::vector<KVTRenderTilePtr>& visibleTilesJustRemoved() const { return justRemoved_; }
  // Empty when no fallback is shown.
  const std::vector<KVTRenderTilePtr>& fallbackTiles() const { return fallbackTiles_; }
  bool isFallbackTile(const KVTRenderTile* tile) const;
  const std::vector<KVTTileCoordsPtr>& missingTileCoordinates() const { return missing_; }
  const std::set<std::string>& copyrights() const { return copyrights_; }
  const std::set<std::string>& imageryCopyrights() const { return imageryCopyrights_; }
  int32_t copyrightYear() const { return copyrightYear_; }
  // "KVTTileOverlayState 0x...: { <overlay> }".
  std::string description() const;

 private:
  int64_t uptimeMillis() const;
  void prefetchParents(const std::vector<KVTRenderTilePtr>& candidates, bool isNavigation);

  std::unique_ptr<kvtcore::vector::MutableStateTracker> cameraStateTracker_;
  std::vector<kvtcore::vector::MutableStateTracker> stateTrackers_;
  bool lastWasNavigation_ = false;
  bool lastWasBaseOnly_ = false;
  bool lastAllowedPrefetch_ = false;
  std::vector<KVTRenderTilePtr> visibleTiles_;
  std::vector<KVTRenderTilePtr> justAdded_;
  std::vector<KVTRenderTilePtr> justRemoved_;
  std::vector<KVTTileCoordsPtr> missing_;
  const bool isBaseOverlay_;
  const bool useFallback_;
  const bool prefetchParentTiles_;
  std::set<std::string> copyrights_;
  std::set<std::string> imageryCopyrights_;
  int32_t copyrightYear_ = -1;
  int64_t lastTileUpdateTimeMs_ = 0;
  int64_t lastTileExpirationTestTimeMs_ = 0;
  const std::shared_ptr<KVTTileOverlay> tileOverlay_;
  std::vector<KVTRenderTilePtr> fallbackTiles_;
  const KVTPaintTileServing* paintTileServing_ = nullptr;  // owned by the overlay
  // The service's clock, taken once: a service keeps its clock for life, and the frame reads it
  // for every overlay.
  std::shared_ptr<KVTTimingClock> clock_;
};
