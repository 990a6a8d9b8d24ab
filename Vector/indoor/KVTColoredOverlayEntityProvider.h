#pragma once

// KVTColoredOverlayEntityProvider lays one flat colour over the whole map view in a chosen
// render pass, optionally only where the stencil buffer marks it (the indoor-inverse stencil),
// and fades it in and out. The map view uses one as its indoor dimmer (0x7f000000, pass 20,
// stencil check on), enabled while the active indoor level lies below ground.
//
// Threads: the provider's methods run on the main thread under its lock; the behaviour runs on
// the rendering thread (also the main thread); the target state crosses over only through the
// model/renderer value pair. The behaviour's completion (after a fade-out) takes the
// provider's lock through a weak reference.

#include "Vector/base/KVTEntityProvider.h"
#include "Vector/base/KVTMapEntityProviders.h"
#include "Vector/base/model_renderer_value.h"
#include "renderer/behavior.h"
#include "renderer/pass_id.h"
#include "renderer/reffed_ptr.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

class KVTVectorMapSharedResources;

namespace kvtcore::renderer {
class Animation3D;
class BaseEntity;
}  // namespace kvtcore::renderer

namespace kvtcore::vector {

class ColoredOverlayFade;

// Draws the overlay quad and fades it towards the target state the main thread pushes.
class ColoredOverlayBehavior final : public renderer::Behavior {
 public:
  // A fade over the whole range (0 to 1 or back) lasts this long.
  static constexpr double kFullFadeSeconds = 0.2;

  ColoredOverlayBehavior(renderer::KVTPassID pass, KVTx_base::reffed_ptr<Camera> camera,
                         std::shared_ptr<KVTVectorMapSharedResources> sharedResources,
                         bool stencilCheck, uint32_t color, bool animated);

  // Builds the full-view quad for the renderer's back end and adds it.
  renderer::RenderUpdateFlags Initialize(renderer::EntityRenderer* renderer) override;
  // Removes the quad; 0 without one.
  renderer::RenderUpdateFlags Cleanup(renderer::EntityRenderer* renderer) override;
  renderer::RenderUpdateFlags Commit(renderer::EntityRenderer* renderer) override;
  std::string StringValue() const override;
  bool SupportsMetal() const override { return true; }

  // Metal: the premultiplied colour scaled by `alpha`; GL: the shader's alpha factor.
  void SetAlpha(float alpha);
  // The present alpha factor. Kept as set rather than read back from the Metal colour's alpha
  // byte: that byte carries the colour's own alpha too (127 for the dimmer), and a fade that
  // started from it would jump and end early.
  float Alpha() const;
  // The uniform colour bytes R, G, B, A (low byte first); 0 under GL or before Initialize.
  uint32_t MetalUniformColor() const;

  ModelRendererValue<bool>* targetState() const { return target_state_.get(); }
  bool currentState() const { return current_state_; }
  bool fading() const { return fade_ != nullptr; }
  void set_completion(std::function<void()> completion) { completion_ = std::move(completion); }

 private:
  ~ColoredOverlayBehavior() override;

  const renderer::KVTPassID pass_;
  KVTx_base::reffed_ptr<Camera> camera_;
  std::shared_ptr<KVTVectorMapSharedResources> shared_resources_;
  const bool stencil_check_;
  const uint32_t color_;
  const bool animated_;
  KVTx_base::reffed_ptr<renderer::BaseEntity> entity_;
  // The back end's handle on the quad's colour; null before Initialize.
  std::unique_ptr<ColoredOverlayFade> fade_color_;
  KVTx_base::reffed_ptr<ModelRendererValue<bool>> target_state_;
  bool current_state_;
  renderer::EntityRenderer* renderer_ = nullptr;
  std::unique_ptr<renderer::Animation3D> fade_;
  float alpha_ = 0;
  float fade_start_alpha_ = 0;
  float fade_target_alpha_ = 0;
  std::function<void()> completion_;
};

}  // namespace kvtcore::vector

class KVTColoredOverlayEntityProvider final
    : public KVTDimmingEntityProvider,
      public std::enable_shared_from_this<KVTColoredOverlayEntityProvider> {
  struct Private {};

 public:
  // Disabled until enableOverlay.
  static std::shared_ptr<KVTColoredOverlayEntityProvider>
  initWithColor(uint32_t color, kvtcore::renderer::KVTPassID passID, bool stencilCheck);
  KVTColoredOverlayEntityProvider(Private, uint32_t color, kvtcore::renderer::KVTPassID passID,
                                  bool stencilCheck);

  void enableOverlay(bool enabled, bool animated) override;
  bool isEnabled() const;

  void didCreateRenderer(kvtcore::renderer::EntityRenderer* renderer,
                         std::shared_ptr<KVTEntityResources> resources,
                         kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::Camera> camera) override;
  void willDestroyRenderer(kvtcore::renderer::EntityRenderer* renderer) override;
  void didResumeRenderer(kvtcore::renderer::EntityRenderer* renderer) override;
  bool supportsMetal() const override { return true; }

  // The behaviour while the overlay shows or fades; null otherwise.
  kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::ColoredOverlayBehavior> behavior() const;

 private:
  void updateBehaviorAnimated(bool animated);

  mutable std::recursive_mutex mutex_;
  bool enabled_ = false;
  const uint32_t color_;
  const kvtcore::renderer::KVTPassID passID_;
  kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::Camera> behaviorCamera_;
  kvtcore::renderer::EntityRenderer* renderer_ = nullptr;
  kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::ColoredOverlayBehavior> coloredOverlayBehavior_;
  std::shared_ptr<KVTVectorMapSharedResources> sharedResources_;
  const bool stencilCheck_;
};
