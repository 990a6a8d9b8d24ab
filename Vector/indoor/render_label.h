#pragma once

// kvtcore::vector::RenderLabel: a placed label as the label renderer draws it. Kinds of label
// derive from it; the indoor and tap code use its feature, taps and ghosting, and the
// placed-label renderer drives callouts through its fade and visibility:
//
// - Opacity (LabelOpacity): `set_alpha` asks for an opacity, at once or faded. A fade is only
//   requested there; the next `UpdateAnimation` starts it on the given clock (0.5 s to fade in,
//   after `fade_in_delay`; 0.3 s to fade out) and later calls move `alpha` along it.
// - Addition and removal: `PrepareForAddition` starts from transparent and fades in (or shows
//   the label at once when it must not fade); `PrepareForRemoval` fades to transparent and
//   reports `kRemoved` once the fade ends (at once when it must not fade). The owner takes the
//   label's entities away when it sees `kRemoved`.
// - Element animations: a label whose elements carry keyframed animations (icon layers' offset,
//   scale, rotation, anchor and opacity; a text's opacity) plays them instead of the fade: the
//   in-phase ones when added, then the steady-state ones for ever; the out-phase ones when
//   removed, after which the label counts as removed. `animation_state()` says which phase is
//   about to start (kStart...) or running; every change of it is told to
//   `UpdateForAnimationStateChange`. Label kinds hand out the uniforms the animations write
//   (`LayeredSpriteUniformStateForElement`, `TextUniformStateForElement`, `TextGroupForElement`);
//   an element without them is skipped.
// - Ghosting halves the opacity the owner asked for, fading there and back.
// - Visibility: a removed label, a label whose `should_hide` is set and a label more than two
//   zoom levels below its feature's minimum zoom are not visible.
//
// Bad animation descriptions take fallbacks: a layer index past the uniform's layers is
// skipped, an empty curve counts as absent, a duration of 0 ms or less ends at once.
//
// Thread safety: built on one thread and driven on the rendering thread. Only `should_hide`
// may be set from another thread (release and acquire ordering).

#include "Vector/indoor/label_placement_candidate.h"
#include "Vector/label_elements/label_opacity.h"
#include "Vector/render_tiles/labelable_feature.h"
#include "model/tile/logging_type.h"
#include "platform_messages/zrc_object.h"
#include "renderer/reffed_ptr.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class KVTUserEvent3Logging;
class KVTx_LQVCIconAnimation;
class KVTx_LQVCIconLayerAnimation;
class KVTx_LQVCTextAnimation;
class KVTx_LQVCTextElementAnimation;

namespace kvtcore::model {
class Rectangle2f;
}  // namespace kvtcore::model

namespace kvtcore::renderer {
class Animation3D;
class Time;
}  // namespace kvtcore::renderer

namespace kvtcore::vector {

class LayeredSpriteUniformState;
class RenderLabelElement;
class TextUniformState;

namespace text {
class RenderTextGroup;
}  // namespace text

class RenderLabel : public LabelPlacementCandidate {
 public:
  // The platform's "no visual-element type" (-1) as the label stores it.
  static constexpr uint32_t kLoggingTypeNone = static_cast<uint32_t>(KVTx_kZJCSTypeForLoggingNone);
  using RemovalState = LabelOpacity::RemovalState;
  static constexpr RemovalState kPresent = LabelOpacity::kPresent;
  static constexpr RemovalState kRemoving = LabelOpacity::kRemoving;
  static constexpr RemovalState kRemoved = LabelOpacity::kRemoved;
  using AlphaState = LabelOpacity::AlphaState;
  static constexpr AlphaState kAlphaIdle = LabelOpacity::kAlphaIdle;
  static constexpr AlphaState kAlphaFadeInPending = LabelOpacity::kAlphaFadeInPending;
  static constexpr AlphaState kAlphaFadeOutPending = LabelOpacity::kAlphaFadeOutPending;
  static constexpr AlphaState kAlphaFading = LabelOpacity::kAlphaFading;

  // The phase of the element animations. kStart... phases start on the next UpdateAnimation.
  enum AnimationState : uint32_t {
    kNone = 0,
    kStartIn = 1,
    kStartOut = 2,
    kStartSteadyState = 3,
    kIn = 4,
    kOut = 5,
    kSteadyState = 6,  // repeats for ever
  };

  // The animations one element carries; either may be null.
  struct LabelAnimation {
    LabelAnimation();
    LabelAnimation(ZRCRef<KVTx_LQVCIconAnimation> icon, ZRCRef<KVTx_LQVCTextAnimation> text);
    LabelAnimation(const LabelAnimation& other);
    LabelAnimation& operator=(const LabelAnimation& other);
    ~LabelAnimation();

    ZRCRef<KVTx_LQVCIconAnimation> icon;
    ZRCRef<KVTx_LQVCTextAnimation> text;
  };
  // By element index.
  using LabelAnimations = std::unordered_map<uint64_t, LabelAnimation>;

  // Visible from zoom `min_zoom` - 2 up to zoom 30; `max_zoom` is kept for the label kinds.
  explicit RenderLabel(float min_zoom = 0, float max_zoom = 30);
  virtual ~RenderLabel();
  RenderLabel& operator=(const RenderLabel&) = delete;

  // labelable_feature(): the feature the label shows, with its z ordering, rank and indoor
  // levels; null for none.
  virtual bool IsHitByTap(const model::Rectangle2f& rectangle) const = 0;
  // A ghosted label is drawn at half opacity: it belongs to a floor that is not shown. An idle
  // label fades there (and back) with the addition and removal durations.
  virtual void set_ghosted(bool ghosted) { opacity_.set_ghosted(ghosted); }
  // Debug text; label kinds that say more about themselves override it.
  virtual std::string StringValue() const;
  // The identity a label shares with its clones; owners key labels by it.
  virtual const void* clone_invariant_id() const { return clone_invariant_id_; }

  // A label with in-phase (else steady-state) element animations shows at once at its opacity
  // and lets them reveal it; one without fades in.
  virtual void PrepareForAddition();
  // A label with out-phase element animations keeps its opacity while they hide it.
  virtual void PrepareForRemoval();
  void set_alpha(float alpha, bool animated) { opacity_.set_alpha(alpha, animated); }
  // Moves the fade and the element animations along the clock; true when the opacity changed
  // or an element animation runs. Without a clock a fade lands on its end at once.
  virtual bool UpdateAnimation(const renderer::Time* time);
  virtual void UpdateVisibility(float camera_zoom);
  // The result of the last UpdateVisibility (true before the first).
  virtual bool visible() const { return visible_; }

  // Replaces the element animations; with `update_current`, running phases restart with the
  // new descriptions (a running out-phase ends, and with it the removal).
  void SetAnimations(LabelAnimations animations, bool update_current);
  const LabelAnimations& animations() const { return animations_; }
  void SetAnimationState(AnimationState state);
  AnimationState animation_state() const { return animation_state_; }
  // Whether any element has icon layer animations or a text animation for `state`'s phase.
  bool HasAnimationForState(AnimationState state) const;
  // The animations `element` itself carries, by its kind.
  LabelAnimation GetAnimationForLabelElement(uint64_t element_index,
                                             const RenderLabelElement& element) const;
  bool LabelElementHasAnimationForState(uint64_t element_index, const RenderLabelElement& element,
                                        AnimationState state) const;
  // Only a label at its plain size and without element animations snaps to pixels.
  bool should_pixel_align_in_screen_plane() const;
  float perspective_scale() const { return perspective_scale_; }

  // What the element animations write, per element index; none by default.
  virtual std::shared_ptr<LayeredSpriteUniformState>
  LayeredSpriteUniformStateForElement(uint64_t element_index) const;
  virtual std::shared_ptr<TextUniformState>
  TextUniformStateForElement(uint64_t element_index) const;
  virtual KVTx_base::reffed_ptr<text::RenderTextGroup>
  TextGroupForElement(uint64_t element_index) const;
  // The style index of the element's outline; the fill's follows it.
  virtual int TextOutlineStyleIndexForElement(uint64_t element_index, bool outline) const;
  virtual void UpdateForAnimationStateChange(AnimationState previous) {}

  bool should_hide() const { return should_hide_.load(std::memory_order_acquire); }
  void set_should_hide(bool hide) { should_hide_.store(hide, std::memory_order_release); }
  bool should_fade_in_on_addition() const { return opacity_.should_fade_in_on_addition(); }
  void set_should_fade_in_on_addition(bool fade) { opacity_.set_should_fade_in_on_addition(fade); }
  bool should_fade_out_on_removal() const { return opacity_.should_fade_out_on_removal(); }
  void set_should_fade_out_on_removal(bool fade) { opacity_.set_should_fade_out_on_removal(fade); }
  double fade_in_delay() const { return opacity_.fade_in_delay(); }
  void set_fade_in_delay(double seconds) { opacity_.set_fade_in_delay(seconds); }

  bool ghosted() const { return opacity_.ghosted(); }
  RemovalState removal_state() const { return opacity_.removal_state(); }
  AlphaState alpha_state() const { return opacity_.alpha_state(); }
  // The opacity to draw with now, and the one the owner asked for (before ghosting).
  float alpha() const { return opacity_.alpha(); }
  float target_alpha() const { return opacity_.target_alpha(); }
  bool alpha_changed() const { return opacity_.alpha_changed(); }
  const LabelOpacity& opacity() const { return opacity_; }
  LabelOpacity& opacity() { return opacity_; }
  float min_zoom() const { return min_zoom_; }
  float max_zoom() const { return max_zoom_; }
  // The label shows a search result (point labels learn it from their point of interest).
  bool is_search_result() const { return is_search_result_; }
  // The visual-element type impressions of the label are logged with; the "none" type
  // (all bits set) until the label's feature gives its point's type.
  uint32_t logging_type() const { return logging_type_; }
  void set_logging_type(uint32_t type) { logging_type_ = type; }
  // Labels log no impressions of their own: the viewport log describes what is shown.
  virtual void LogVizeduvion(KVTUserEvent3Logging* logger) const {}
  // Labels make no debug entities of their own on either back end.
  void CreateMetalDebugEntities() {}
  void CreateGLDebugEntities() {}

 protected:
  // For the label kinds' clones, which another thread drives: the copy is the same label to its
  // owners (same identity, feature zooms, element animations and phase, visibility, hiding and
  // perspective scale) and keeps the opacity's settings and states at the current opacity, but
  // runs nothing: at the copy's next UpdateAnimation a copied fade stops at the copied opacity
  // (the owner asks the copy for its own) and a copied phase goes on as if its animations had
  // ended.
  RenderLabel(const RenderLabel& other);

  // Starts a requested fade or moves the running one; true when the opacity changed.
  bool UpdateAlphaAnimationState(const renderer::Time* time);
  // Starts every element's animations of `state` (kIn, kOut or kSteadyState) at the clock's now;
  // false when no element has any.
  bool StartAnimationsForState(AnimationState state, const renderer::Time* time);
  // Writes layer `layer` of `uniform` at progress t of `animation`.
  void UpdateIconLayerAnimationProgress(const KVTx_LQVCIconLayerAnimation& animation,
                                        LayeredSpriteUniformState* uniform, uint64_t layer,
                                        float t) const;
  // Advances the element's running text animation; true while it runs.
  bool UpdateTextAnimationProgress(uint64_t element_index, bool outline,
                                   renderer::Animation3D* running, const renderer::Time* time);
  // Writes the element's text colours at progress t of `animation`.
  void UpdateTextAnimationProgress(const KVTx_LQVCTextElementAnimation& animation,
                                   uint64_t element_index, bool outline, float t) const;
  void UpdateCurrentAnimationsForStyleChange();
  // Label kinds whose feature arrives after construction set their zooms then.
  void set_zoom_range(float min_zoom, float max_zoom);
  // Point labels measure it each frame.
  void set_perspective_scale(float scale) { perspective_scale_ = scale; }
  void set_is_search_result(bool is_search_result) { is_search_result_ = is_search_result; }

 private:
  // The running animations of one element: one per icon layer, in array order, and the text's.
  struct ElementAnimations {
    std::vector<std::unique_ptr<renderer::Animation3D>> layers;
    std::unique_ptr<renderer::Animation3D> text;
  };

  void ChangeAnimationState(AnimationState state);
  bool AdvanceElementAnimations(const renderer::Time* time);

  const void* clone_invariant_id_ = this;
  float min_zoom_;
  float max_zoom_;
  std::atomic<bool> should_hide_{false};
  bool visible_ = true;
  AnimationState animation_state_ = kNone;
  float perspective_scale_ = 1;
  bool is_search_result_ = false;
  uint32_t logging_type_ = kLoggingTypeNone;
  LabelAnimations animations_;
  std::unordered_map<uint64_t, ElementAnimations> element_animations_;
  LabelOpacity opacity_;
};

// The indoor levels of a label's feature; empty for features without levels.
const IndoorLevelIDs& IndoorLevelIDsOf(const LabelableFeature* feature);

}  // namespace kvtcore::vector
