#pragma once

// kvtcore::vector::RenderLabel: a placed label as the label renderer draws it. Kinds of label
// derive from it; the indoor and tap code use its feature, taps and ghosting, and the
// placed-label renderer drives callouts through its fade and visibility:
//
// - Opacity: `set_alpha` asks for an opacity, at once or faded. A fade is only requested
//   there; the next `UpdateAnimation` starts it on the given clock (0.5 s to fade in, after
//   `fade_in_delay`; 0.3 s to fade out) and later calls move `alpha` along it.
// - Addition and removal: `PrepareForAddition` starts from transparent and fades in (or shows
//   the label at once when it must not fade); `PrepareForRemoval` fades to transparent and
//   reports `kRemoved` once the fade ends (at once when it must not fade). The owner takes the
//   label's entities away when it sees `kRemoved`.
// - Ghosting halves the opacity the owner asked for, fading there and back.
// - Visibility: a removed label, a label whose `should_hide` is set and a label more than two
//   zoom levels below its feature's minimum zoom are not visible.
//
// Thread safety: built on one thread and driven on the rendering thread. Only `should_hide`
// may be set from another thread (release and acquire ordering).

#include "Vector/render_tiles/labelable_feature.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace kvtcore::model {
class Rectangle2f;
}  // namespace kvtcore::model

namespace kvtcore::renderer {
class Animation3D;
class Time;
}  // namespace kvtcore::renderer

namespace kvtcore::vector {

class RenderLabel {
 public:
  // Where a label is in leaving its owner.
  enum RemovalState : int32_t {
    kPresent = 0,
    kRemoving = 1,  // fading out
    kRemoved = 2,   // its entities may go
  };
  // Where a label is in its opacity fade.
  enum AlphaState : uint32_t {
    kAlphaIdle = 0,
    kAlphaFadeInPending = 1,
    kAlphaFadeOutPending = 2,
    kAlphaFading = 3,
  };

  // Visible from zoom `min_zoom` - 2 up to zoom 30; `max_zoom` is kept for the label kinds.
  explicit RenderLabel(float min_zoom = 0, float max_zoom = 30);
  virtual ~RenderLabel();
  RenderLabel(const RenderLabel&) = delete;
  RenderLabel& operator=(const RenderLabel&) = delete;

  // The feature the label shows, with its z ordering, rank and indoor levels; null for none.
  virtual const LabelableFeature* labelable_feature() const = 0;
  virtual bool IsHitByTap(const model::Rectangle2f& rectangle) const = 0;
  // A ghosted label is drawn at half opacity: it belongs to a floor that is not shown. An idle
  // label fades there (and back) with the addition and removal durations.
  virtual void set_ghosted(bool ghosted);
  // Debug text; label kinds that say more about themselves override it.
  virtual std::string StringValue() const;
  // The identity a label shares with its clones; owners key labels by it.
  virtual const void* clone_invariant_id() const { return this; }

  void PrepareForAddition();
  void PrepareForRemoval();
  void set_alpha(float alpha, bool animated);
  // Moves the fade along the clock; true when the opacity changed. Label kinds with animations
  // of their own extend it.
  virtual bool UpdateAnimation(const renderer::Time* time);
  void UpdateVisibility(float camera_zoom);

  bool should_hide() const { return should_hide_.load(std::memory_order_acquire); }
  void set_should_hide(bool hide) { should_hide_.store(hide, std::memory_order_release); }
  bool should_fade_in_on_addition() const { return should_fade_in_on_addition_; }
  void set_should_fade_in_on_addition(bool fade) { should_fade_in_on_addition_ = fade; }
  bool should_fade_out_on_removal() const { return should_fade_out_on_removal_; }
  void set_should_fade_out_on_removal(bool fade) { should_fade_out_on_removal_ = fade; }
  double fade_in_delay() const { return fade_in_delay_; }
  void set_fade_in_delay(double seconds) { fade_in_delay_ = seconds; }

  // The result of the last UpdateVisibility (true before the first).
  bool visible() const { return visible_; }
  bool ghosted() const { return ghosted_; }
  RemovalState removal_state() const { return removal_state_; }
  AlphaState alpha_state() const { return alpha_state_; }
  // The opacity to draw with now, and the one the owner asked for (before ghosting).
  float alpha() const { return alpha_; }
  float target_alpha() const { return target_alpha_; }
  bool alpha_changed() const { return alpha_changed_; }
  float min_zoom() const { return min_zoom_; }
  float max_zoom() const { return max_zoom_; }

 protected:
  // Starts a requested fade or moves the running one; true when the opacity changed.
  bool UpdateAlphaAnimationState(const renderer::Time* time);

 private:
  const float min_zoom_;
  const float max_zoom_;
  std::atomic<bool> should_hide_{false};
  AlphaState alpha_state_ = kAlphaIdle;
  RemovalState removal_state_ = kPresent;
  bool visible_ = true;
  bool ghosted_ = false;
  bool should_fade_out_on_removal_ = true;
  bool should_fade_in_on_addition_ = true;
  bool alpha_changed_ = false;
  double fade_in_delay_ = 0;
  float target_alpha_ = 1;
  float alpha_ = 1;
  float alpha_from_ = 1;
  float alpha_to_ = 1;
  std::unique_ptr<renderer::Animation3D> alpha_animation_;
};

// The indoor levels of a label's feature; empty for features without levels.
const IndoorLevelIDs& IndoorLevelIDsOf(const LabelableFeature* feature);

}  // namespace kvtcore::vector
