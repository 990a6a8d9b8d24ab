#pragma once

// The floor switch of an indoor building: when the active level changes, the old floor's tiles
// fade out and the new floor's fade in over 0.3 s while one of the two slides vertically (the
// new floor comes down from above when going up; the old one rises away when going down). A
// switch to a level below ground happens at once, without an animation.
//
// KVTIndoorTileAnimation listens to the indoor state and, asked by the tile updater every frame,
// starts the animation of the last pending change: changes between two frames overwrite each
// other, and a new change aborts a running animation first. It is idle (no behaviour) or
// running (behaviour in the renderer, the old floor's tiles kept alive by the overlay); it
// returns to idle through completion (which advances `animationEndedState`) or abort (which
// does not).
//
// Threads: the pending change is written by the listener callback (main queue) and read by the
// frame under the object's lock; everything else runs on the rendering thread (the main
// thread).

#include "mapview/indoor/KVTIndoorState.h"
#include "renderer/behavior.h"
#include "renderer/reffed_ptr.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class KVTEntityResources;
class KVTIndoorVectorTileOverlay;
class KVTRenderTile;

namespace kvtcore::renderer {
class Animation3D;
}  // namespace kvtcore::renderer

namespace kvtcore::vector {

class MutableState;

// Runs one cross-fade frame by frame; removes itself when done. Visible for its tests; only
// KVTIndoorTileAnimation makes one.
class IndoorTileAnimationBehavior final : public renderer::Behavior {
 public:
  // The animation's length before the platform's adjustment.
  static constexpr double kDurationSeconds = 0.30000001192092896;
  // How far a floor slides.
  static constexpr float kSlideMeters = 100;

  IndoorTileAnimationBehavior(bool movingUp, std::vector<std::shared_ptr<KVTRenderTile>> tilesOut,
                              std::vector<std::shared_ptr<KVTRenderTile>> tilesIn,
                              std::shared_ptr<KVTEntityResources> entityResources,
                              std::function<void()> completion);

  // Starts the animation on the renderer's clock.
  renderer::RenderUpdateFlags Initialize(renderer::EntityRenderer* renderer) override;
  renderer::RenderUpdateFlags Commit(renderer::EntityRenderer* renderer) override;
  std::string StringValue() const override;
  bool SupportsMetal() const override { return true; }

  // Outgoing tiles get 1 - x, incoming x; under GL the view's shared fade shaders too.
  void SetCrossFade(float x);
  // Shows the new floor in place and leaves the renderer; no completion.
  void FinishAnimation(renderer::EntityRenderer* renderer);

 private:
  ~IndoorTileAnimationBehavior() override;

  const bool moving_up_;
  std::vector<std::shared_ptr<KVTRenderTile>> tiles_out_;
  std::vector<std::shared_ptr<KVTRenderTile>> tiles_in_;
  std::shared_ptr<KVTEntityResources> entity_resources_;
  std::function<void()> completion_;
  std::unique_ptr<renderer::Animation3D> animation_;
};

}  // namespace kvtcore::vector

class KVTIndoorTileAnimation final : public KVTIndoorStateListener,
                                     public std::enable_shared_from_this<KVTIndoorTileAnimation> {
  struct Private {};

 public:
  // Registers with the state as an active-level listener.
  static std::shared_ptr<KVTIndoorTileAnimation>
  initWithIndoorState(std::shared_ptr<KVTIndoorState> indoorState);
  KVTIndoorTileAnimation(Private, std::shared_ptr<KVTIndoorState> indoorState);
  ~KVTIndoorTileAnimation() override;

  void indoorStateDidChangeActiveLevel(KVTIndoorState* state, KVTFeatureID level,
                                       KVTFeatureID fromLevel) override;
  void startAnimationIfNeededWithRenderer(kvtcore::renderer::EntityRenderer* renderer,
                                          const std::shared_ptr<KVTEntityResources>& resources);
  void abortAnimationWithRenderer(kvtcore::renderer::EntityRenderer* renderer);

  bool animationInProgress() const { return tileAnimationBehavior_ != nullptr; }
  // The incoming tiles followed by the outgoing ones while running; empty when idle.
  const std::vector<std::shared_ptr<KVTRenderTile>>& animatingTiles() const {
    return animatingTiles_;
  }
  // Its token changes each time an animation completes.
  kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::MutableState> animationEndedState() const;
  std::shared_ptr<KVTIndoorVectorTileOverlay> indoorTileOverlay() const {
    return indoorTileOverlay_.lock();
  }
  void setIndoorTileOverlay(const std::shared_ptr<KVTIndoorVectorTileOverlay>& overlay) {
    indoorTileOverlay_ = overlay;
  }

 private:
  void completeAnimation();

  kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::IndoorTileAnimationBehavior>
      tileAnimationBehavior_;
  const std::shared_ptr<KVTIndoorState> indoorState_;
  mutable std::mutex mutex_;
  KVTFeatureID lastLevelChangeFrom_ = kKVTFeatureIDInvalid;
  KVTFeatureID lastLevelChangeTo_ = kKVTFeatureIDInvalid;
  std::vector<std::shared_ptr<KVTRenderTile>> animatingTiles_;
  std::weak_ptr<KVTIndoorVectorTileOverlay> indoorTileOverlay_;
  kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::MutableState> animationEndedState_;
};
