/*
 * Shows, hides and fades a single-colour quad over the map view. The provider keeps the wanted
 * on/off state, which outlives a renderer, and updateBehaviorAnimated() turns it into a behaviour.
 * An animated change is pushed as a new target into the living behaviour, whose Commit() carries
 * it out over the following frames; a change without animation removes or replaces the behaviour
 * at once. When a fade-out finishes, the behaviour leaves the renderer and its completion makes
 * the provider drop its reference.
 */
#include "Vector/indoor/KVTColoredOverlayEntityProvider.h"

#include "Vector/indoor/Metal/metal_colored_overlay_quad.h"
#include "Vector/indoor/colored_overlay_quad.h"
#include "Vector/indoor/gl_colored_overlay_quad.h"
#include "Vector/text_entities/kvt_entity_resources.h"
#include "Vector/text_entities/kvt_vector_map_shared_resources.h"
#include "renderer/animation3d.h"
#include "renderer/base_entity.h"
#include "renderer/entity_renderer.h"
#include "renderer/time.h"
#include "renderer/vector/camera.h"

#include <algorithm>
#include <cmath>

namespace kvtcore::vector {

using KVTx_base::kAdoptReference;
using KVTx_base::reffed_ptr;

// The target begins as true, since a behaviour is made only for an overlay that is to show. For an
// animated one current_state_ begins as false, and this mismatch is what makes Commit() start the
// fade-in.
ColoredOverlayBehavior::ColoredOverlayBehavior(
    renderer::KVTPassID pass, reffed_ptr<Camera> camera,
    std::shared_ptr<KVTVectorMapSharedResources> sharedResources, bool stencilCheck, uint32_t color,
    bool animated)
    : renderer::Behavior("ColoredOverlayBehavior", 0, 0), pass_(pass), camera_(std::move(camera)),
      shared_resources_(std::move(sharedResources)), stencil_check_(stencilCheck), color_(color),
      animated_(animated), target_state_(new ModelRendererValue<bool>(
                                             "ColoredOverlayBehavior::new_target_state_", 0, true),
                                         kAdoptReference),
      // An animated overlay starts off and fades in towards the target.
      current_state_(!animated) {}

ColoredOverlayBehavior::~ColoredOverlayBehavior() = default;

renderer::RenderUpdateFlags ColoredOverlayBehavior::Initialize(renderer::EntityRenderer* renderer) {
  renderer_ = renderer;
  // The quad is built with the starting alpha, so an animated overlay does not flash at full
  // strength before its first fade step.
  const float initialAlpha = animated_ ? 0 : 1;
  alpha_ = initialAlpha;
  ColoredOverlayQuad quad = renderer->IsOpenGL()
                                ? MakeGLColoredOverlayQuad(shared_resources_.get(), pass_, color_,
                                                           stencil_check_, initialAlpha)
                                : MakeMetalColoredOverlayQuad(shared_resources_.get(), pass_,
                                                              color_, stencil_check_, initialAlpha);
  entity_ = std::move(quad.entity);
  fade_color_ = std::move(quad.fade);
  renderer->AddEntity(this, entity_);
  return 1;
}

renderer::RenderUpdateFlags ColoredOverlayBehavior::Cleanup(renderer::EntityRenderer* renderer) {
  if (entity_ == nullptr) return 0;
  renderer->RemoveEntity(this, entity_);
  entity_ = nullptr;
  return 1;
}

void ColoredOverlayBehavior::SetAlpha(float alpha) {
  alpha_ = alpha;
  if (fade_color_ != nullptr) fade_color_->SetAlpha(alpha);
}

float ColoredOverlayBehavior::Alpha() const {
  return alpha_;
}

uint32_t ColoredOverlayBehavior::MetalUniformColor() const {
  return fade_color_ != nullptr ? fade_color_->UniformColor() : 0;
}

// A changed target starts a new fade from the present alpha, so reversing midway does not jump.
// While a fade exists, each call moves alpha along and reports an update.
renderer::RenderUpdateFlags ColoredOverlayBehavior::Commit(renderer::EntityRenderer* renderer) {
  renderer::RenderUpdateFlags flags = 0;
  const bool target = target_state_->rendererValue();
  if (target != current_state_) {
    current_state_ = target;
    fade_start_alpha_ = Alpha();
    fade_target_alpha_ = target ? 1 : 0;
    // Only the share of a full fade still to go: a fade-in stopped halfway fades out in half
    // the time.
    const float share = std::clamp(
        (fade_start_alpha_ - fade_target_alpha_) / (1 - 2 * fade_target_alpha_), 0.0f, 1.0f);
    // The share is 1 - start for target 1 and start for target 0: a fade-out from 0.5 lasts 0.1
    // seconds, a fade-in from 0.25 lasts 0.15. The clamp covers an alpha set outside 0 to 1
    // through SetAlpha().
    const double duration = kFullFadeSeconds * share;
    if (duration > 0) {
      fade_ = std::make_unique<renderer::Animation3D>();
      fade_->duration = duration;
      fade_->start_time = renderer->time()->CurrentUpTime();
    } else {
      fade_.reset();
      SetAlpha(fade_target_alpha_);
      flags = 1;
    }
  }
  if (fade_ != nullptr) {
    const float progress = fade_->Update(renderer->time());
    SetAlpha(fade_start_alpha_ + (fade_target_alpha_ - fade_start_alpha_) * progress);
    flags = 1;
    if (fade_->finished) {
      fade_.reset();
      if (!current_state_) {
        // Keeps this object alive to the end of the block: the renderer and the provider's
        // completion may both let go of it, and completion_ is still read after the removal.
        reffed_ptr<ColoredOverlayBehavior> self(this);
        renderer->RemoveBehavior(self);
        if (completion_) completion_();
      }
    }
  }
  return flags;
}

std::string ColoredOverlayBehavior::StringValue() const {
  return "<ColoredOverlayBehavior>";
}

}  // namespace kvtcore::vector

// ---------------------------------------------------------------- provider

using kvtcore::KVTx_base::reffed_ptr;
using kvtcore::vector::ColoredOverlayBehavior;

std::shared_ptr<KVTColoredOverlayEntityProvider>
KVTColoredOverlayEntityProvider::initWithColor(uint32_t color, kvtcore::renderer::KVTPassID passID,
                                               bool stencilCheck) {
  return std::make_shared<KVTColoredOverlayEntityProvider>(Private{}, color, passID, stencilCheck);
}

KVTColoredOverlayEntityProvider::KVTColoredOverlayEntityProvider(
    Private, uint32_t color, kvtcore::renderer::KVTPassID passID, bool stencilCheck)
    : color_(color), passID_(passID), stencilCheck_(stencilCheck) {}

void KVTColoredOverlayEntityProvider::enableOverlay(bool enabled, bool animated) {
  std::lock_guard lock(mutex_);
  // Repeating the present state neither restarts a fade nor cuts one short. Without a renderer a
  // change is only recorded, and didCreateRenderer() acts on it later.
  if (enabled == enabled_) return;
  enabled_ = enabled;
  updateBehaviorAnimated(animated);
}

bool KVTColoredOverlayEntityProvider::isEnabled() const {
  std::lock_guard lock(mutex_);
  return enabled_;
}

void KVTColoredOverlayEntityProvider::didCreateRenderer(
    kvtcore::renderer::EntityRenderer* renderer, std::shared_ptr<KVTEntityResources> resources,
    reffed_ptr<kvtcore::vector::Camera> camera) {
  if (renderer == nullptr) return;
  std::lock_guard lock(mutex_);
  renderer_ = renderer;
  behaviorCamera_ = std::move(camera);
  sharedResources_ = resources != nullptr ? resources->sharedResources() : nullptr;
  updateBehaviorAnimated(false);
}

void KVTColoredOverlayEntityProvider::didResumeRenderer(kvtcore::renderer::EntityRenderer*) {
  std::lock_guard lock(mutex_);
  updateBehaviorAnimated(true);
}

// enabled_ is kept, so the next didCreateRenderer() brings an enabled overlay back at full alpha,
// without a fade. renderer_ is a plain pointer and has to be cleared before the renderer goes
// away.
void KVTColoredOverlayEntityProvider::willDestroyRenderer(kvtcore::renderer::EntityRenderer*) {
  std::lock_guard lock(mutex_);
  coloredOverlayBehavior_ = nullptr;
  renderer_ = nullptr;
  sharedResources_ = nullptr;
  behaviorCamera_ = nullptr;
}

reffed_ptr<ColoredOverlayBehavior> KVTColoredOverlayEntityProvider::behavior() const {
  std::lock_guard lock(mutex_);
  return coloredOverlayBehavior_;
}

// Called with mutex_ held. Brings the behaviour in line with enabled_; does nothing until there is
// a renderer.
void KVTColoredOverlayEntityProvider::updateBehaviorAnimated(bool animated) {
  if (renderer_ == nullptr) return;
  if (coloredOverlayBehavior_ != nullptr) {
    if (animated) {
      // The behaviour fades on its own towards the pushed target.
      coloredOverlayBehavior_->targetState()->setModelValue(enabled_);
      coloredOverlayBehavior_->targetState()->UpdateRendererValue(renderer_);
      return;
    }
    // Without animation the old behaviour is taken out even in the middle of a fade, and a new one
    // is made below if the overlay is enabled.
    renderer_->RemoveBehavior(coloredOverlayBehavior_);
    coloredOverlayBehavior_ = nullptr;
  }
  if (!enabled_) return;
  reffed_ptr<ColoredOverlayBehavior> behavior(
      new ColoredOverlayBehavior(passID_, behaviorCamera_, sharedResources_, stencilCheck_, color_,
                                 animated),
      kvtcore::KVTx_base::kAdoptReference);
  // The provider owns the behaviour, which owns this callback, so a strong reference here would
  // form a cycle and keep both alive.
  std::weak_ptr<KVTColoredOverlayEntityProvider> weak = weak_from_this();
  // Used only for comparison, never dereferenced, so a behaviour that has since been replaced
  // cannot clear its successor.
  ColoredOverlayBehavior* raw = behavior.get();
  behavior->set_completion([weak, raw] {
    auto provider = weak.lock();
    if (provider == nullptr) return;
    std::lock_guard lock(provider->mutex_);
    // Only the behaviour that finished fading out is forgotten.
    if (provider->coloredOverlayBehavior_.get() == raw) provider->coloredOverlayBehavior_ = nullptr;
  });
  coloredOverlayBehavior_ = behavior;
  renderer_->AddBehavior(behavior);
}
