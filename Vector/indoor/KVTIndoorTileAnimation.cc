/*
 * Fades the tiles of one indoor floor into those of another and slides one of the two floors while
 * it does. The listener callback only stores a level change; a later frame call takes it out, ends
 * any running fade, asks the overlay for outgoing and incoming tiles and hands both lists to a
 * behaviour added to the renderer. The behaviour turns its clock's progress into alphas and a
 * vertical offset on each Commit. At the end it resets itself first and then runs a completion,
 * which reaches the owner through a weak pointer.
 */
#include "Vector/indoor/KVTIndoorTileAnimation.h"

#include "Vector/indoor/gl_floor_fade_shaders.h"
#include "Vector/render_tiles/KVTUWFRenderTileImpl.h"
#include "Vector/text_entities/kvt_entity_resources.h"
#include "Vector/text_entities/kvt_vector_map_shared_resources.h"
#include "renderer/animation3d.h"
#include "renderer/entity_renderer.h"
#include "renderer/time.h"
#include "renderer/vector/mutable_state.h"
#include "tiles/overlays/KVTVectorTileOverlay.h"

namespace kvtcore::vector {

using KVTx_base::kAdoptReference;
using KVTx_base::reffed_ptr;

namespace {

// The tiles that can fade: render tiles of vector data. Others take no part.
KVTUWFRenderTileImpl* Fading(const std::shared_ptr<KVTRenderTile>& tile) {
  // The cast gives null for an empty pointer as well as for another tile class, so callers test
  // the result before using it.
  return dynamic_cast<KVTUWFRenderTileImpl*>(tile.get());
}

}  // namespace

IndoorTileAnimationBehavior::IndoorTileAnimationBehavior(
    bool movingUp, std::vector<std::shared_ptr<KVTRenderTile>> tilesOut,
    std::vector<std::shared_ptr<KVTRenderTile>> tilesIn,
    std::shared_ptr<KVTEntityResources> entityResources, std::function<void()> completion)
    : moving_up_(movingUp), tiles_out_(std::move(tilesOut)), tiles_in_(std::move(tilesIn)),
      entity_resources_(std::move(entityResources)), completion_(std::move(completion)) {}

IndoorTileAnimationBehavior::~IndoorTileAnimationBehavior() = default;

renderer::RenderUpdateFlags
IndoorTileAnimationBehavior::Initialize(renderer::EntityRenderer* renderer) {
  // Commit does nothing until this object exists, and progress counts from the up time read here,
  // not from construction.
  animation_ = std::make_unique<renderer::Animation3D>();
  animation_->duration = renderer::PlatformCalculateAnimationDuration(kDurationSeconds);
  animation_->start_time = renderer->time()->CurrentUpTime();
  return 1;
}

void IndoorTileAnimationBehavior::SetCrossFade(float x) {
  for (const auto& tile : tiles_out_) {
    if (auto* t = Fading(tile)) t->setFadeAlpha(1 - x);
  }
  for (const auto& tile : tiles_in_) {
    if (auto* t = Fading(tile)) t->setFadeAlpha(x);
  }
  // Under GL the groups of fading tiles draw through the view's shared fade shaders, which
  // carry the alpha; a Metal group keeps its alpha in its own uniforms.
  if (entity_resources_ == nullptr || entity_resources_->isMetalActive()) return;
  if (entity_resources_->resources() == nullptr) return;
  SetGLFloorFadeAlpha(*entity_resources_->resources(), x);
}

renderer::RenderUpdateFlags
IndoorTileAnimationBehavior::Commit(renderer::EntityRenderer* renderer) {
  // Null before Initialize and again after FinishAnimation, so a Commit that comes after the end
  // cannot run the completion twice.
  if (animation_ == nullptr) return 0;
  const float progress = animation_->Update(renderer->time());
  if (animation_->finished) {
    // Keep the completion: finishing drops the behaviour's own state.
    std::function<void()> completion = completion_;
    FinishAnimation(renderer);
    // From here on only the local copy is used, no member: the completion makes the owner drop its
    // reference to this behaviour.
    if (completion) completion();
    return 1;
  }
  SetCrossFade(progress);
  // The first outgoing tile, or the first incoming one if none go out, sets the scale for all
  // tiles. If it is not a fading tile, h is 0 and the floors fade without sliding.
  KVTUWFRenderTileImpl* reference =
      !tiles_out_.empty() ? Fading(tiles_out_.front())
                          : (!tiles_in_.empty() ? Fading(tiles_in_.front()) : nullptr);
  const float h = reference != nullptr ? reference->worldUnitsFromMeters(kSlideMeters) : 0;
  if (moving_up_) {
    // The new floor comes down from above.
    for (const auto& tile : tiles_in_) {
      // Runs from h down to 0: at progress 0.25 the new floor is 0.75 h above its place.
      if (auto* t = Fading(tile)) t->setVerticalOffset(h - progress * h);
    }
  } else {
    // The old floor rises away.
    for (const auto& tile : tiles_out_) {
      // At progress 0.25 the old floor has risen 0.25 h and its alpha is 0.75, so it is fully
      // faded when it reaches h.
      if (auto* t = Fading(tile)) t->setVerticalOffset(progress * h);
    }
  }
  return 1;
}

void IndoorTileAnimationBehavior::FinishAnimation(renderer::EntityRenderer* renderer) {
  // An abort can come at any progress, so the final alphas are set here: incoming tiles 1,
  // outgoing tiles 0.
  SetCrossFade(1);
  for (const auto& tile : tiles_in_) {
    if (auto* t = Fading(tile)) {
      t->setFadeState(FeatureGroup::kFadeStateNone);
      t->setVerticalOffset(0);
    }
  }
  tiles_in_.clear();
  tiles_out_.clear();
  animation_.reset();
  // Dropping the completion is what keeps an abort silent; Commit takes its own copy beforehand.
  completion_ = nullptr;
  if (renderer != nullptr) renderer->RemoveBehavior(reffed_ptr<IndoorTileAnimationBehavior>(this));
}

std::string IndoorTileAnimationBehavior::StringValue() const {
  return "<IndoorTileAnimationBehavior>";
}

}  // namespace kvtcore::vector

// ---------------------------------------------------------------- level animation

using kvtcore::KVTx_base::kAdoptReference;
using kvtcore::KVTx_base::reffed_ptr;
using kvtcore::vector::FeatureGroup;
using kvtcore::vector::IndoorTileAnimationBehavior;
using kvtcore::vector::MutableState;

std::shared_ptr<KVTIndoorTileAnimation>
KVTIndoorTileAnimation::initWithIndoorState(std::shared_ptr<KVTIndoorState> indoorState) {
  auto animation = std::make_shared<KVTIndoorTileAnimation>(Private{}, indoorState);
  // Registering needs a shared pointer to the finished object, so it is done here and not in the
  // constructor.
  if (indoorState != nullptr) indoorState->addActiveLevelChangeListener(animation);
  return animation;
}

KVTIndoorTileAnimation::KVTIndoorTileAnimation(Private, std::shared_ptr<KVTIndoorState> indoorState)
    : indoorState_(std::move(indoorState)),
      animationEndedState_(new MutableState, kAdoptReference) {}

KVTIndoorTileAnimation::~KVTIndoorTileAnimation() = default;

void KVTIndoorTileAnimation::indoorStateDidChangeActiveLevel(KVTIndoorState*, KVTFeatureID level,
                                                             KVTFeatureID fromLevel) {
  // Both ids change under one lock, so a frame never sees halves of two changes. After 1 to 2 and
  // then 2 to 3, it finds 2 to 3, not 1 to 3.
  std::lock_guard lock(mutex_);
  lastLevelChangeTo_ = level;
  lastLevelChangeFrom_ = fromLevel;
}

void KVTIndoorTileAnimation::startAnimationIfNeededWithRenderer(
    kvtcore::renderer::EntityRenderer* renderer,
    const std::shared_ptr<KVTEntityResources>& resources) {
  if (renderer == nullptr) return;
  KVTFeatureID from, to;
  {
    // Reading and resetting in one locked step uses a change up exactly once, even if a check
    // below gives up on it. The lock ends before the calls to the renderer and overlay.
    std::lock_guard lock(mutex_);
    from = std::exchange(lastLevelChangeFrom_, kKVTFeatureIDInvalid);
    to = std::exchange(lastLevelChangeTo_, kKVTFeatureIDInvalid);
  }
  // One valid side is enough to go on. With neither there is no change, and a running animation is
  // left alone.
  if (!KVTFeatureIDIsValid(from) && !KVTFeatureIDIsValid(to)) return;
  // Must come before the new tiles are set: the abort empties the overlay's persistent tiles and
  // animatingTiles_.
  abortAnimationWithRenderer(renderer);

  auto overlay = indoorTileOverlay_.lock();
  if (overlay == nullptr) return;
  std::vector<std::shared_ptr<KVTRenderTile>> tilesOut, tilesIn;
  if (overlay->collectTilesForAnimationFromLevelID(from, to, &tilesOut, &tilesIn) == 0) return;

  const auto fromLevel = indoorState_->findKnownLevelByID(from);
  const auto toLevel = indoorState_->findKnownLevelByID(to);
  // Only the target counts: going from 1 to -1 switches at once, while going from -1 to 0
  // animates.
  if (toLevel != nullptr && toLevel->relativeElevation() < 0) {
    // Below ground the floors switch at once.
    for (const auto& tile : tilesIn) {
      if (auto* t = dynamic_cast<KVTUWFRenderTileImpl*>(tile.get())) {
        t->setFadeState(FeatureGroup::kFadeStateNone);
        t->setVerticalOffset(0);
      }
    }
    return;
  }
  overlay->setPersistentTiles(tilesOut);
  // An unknown level or equal elevations count as not moving up, so then the outgoing floor
  // slides.
  const bool movingUp = fromLevel != nullptr && toLevel != nullptr &&
                        fromLevel->relativeElevation() < toLevel->relativeElevation();
  // This object holds the behaviour and the behaviour holds the completion; a strong pointer in
  // the lambda would close a cycle.
  std::weak_ptr<KVTIndoorTileAnimation> weak = weak_from_this();
  reffed_ptr<IndoorTileAnimationBehavior> behavior(
      new IndoorTileAnimationBehavior(movingUp, tilesOut, tilesIn, resources,
                                      [weak] {
                                        if (auto self = weak.lock()) self->completeAnimation();
                                      }),
      kAdoptReference);
  for (const auto& tile : tilesOut) {
    if (auto* t = dynamic_cast<KVTUWFRenderTileImpl*>(tile.get())) {
      t->setFadeState(FeatureGroup::kFadeStateOut);
    }
  }
  for (const auto& tile : tilesIn) {
    if (auto* t = dynamic_cast<KVTUWFRenderTileImpl*>(tile.get())) {
      t->setFadeState(FeatureGroup::kFadeStateIn);
    }
  }
  // Gives the tiles their starting alphas, old floor 1 and new floor 0, before the first Commit.
  behavior->SetCrossFade(0);
  tileAnimationBehavior_ = behavior;
  renderer->AddBehavior(behavior);
  animatingTiles_ = tilesIn;
  animatingTiles_.insert(animatingTiles_.end(), tilesOut.begin(), tilesOut.end());
}

void KVTIndoorTileAnimation::completeAnimation() {
  if (auto overlay = indoorTileOverlay_.lock()) overlay->setPersistentTiles({});
  // Cleared before the token changes, so code reacting to the new token finds no animation in
  // progress.
  tileAnimationBehavior_ = nullptr;
  animationEndedState_->mutate_state();
  animatingTiles_.clear();
}

void KVTIndoorTileAnimation::abortAnimationWithRenderer(
    kvtcore::renderer::EntityRenderer* renderer) {
  if (tileAnimationBehavior_ == nullptr) return;
  // The completion will not run after this, so the cleanup of completeAnimation is repeated below,
  // without the token.
  tileAnimationBehavior_->FinishAnimation(renderer);
  tileAnimationBehavior_ = nullptr;
  if (auto overlay = indoorTileOverlay_.lock()) overlay->setPersistentTiles({});
  animatingTiles_.clear();
}

reffed_ptr<MutableState> KVTIndoorTileAnimation::animationEndedState() const {
  return animationEndedState_;
}
