/*
 * Runs a label's entrance, steady and exit animations and its fallback opacity fade.
 * PrepareForAddition and PrepareForRemoval only choose a kStart state; the next UpdateAnimation
 * creates the timed animations and enters the matching running state. Later updates sample the
 * style's curves and write the values into the uniform states that the per-element accessors
 * return. `animations_` describes what to play and `element_animations_` holds what is playing,
 * both keyed by element index. When the last one ends, the label moves on to its steady state, to
 * kNone or to the end of its removal.
 */
#include "Vector/indoor/render_label.h"

#include "Vector/base/Metal/text_uniform_state.h"
#include "Vector/label_elements/Metal/metal_layered_sprite_uniform_state.h"
#include "Vector/label_elements/animated_values.h"
#include "Vector/label_elements/render_label_element.h"
#include "Vector/text_entities/render_text_group.h"
#include "model/geometry/zoom_range.h"
#include "platform_messages/object_array.h"
#include "platform_messages/scalar_array.h"
#include "renderer/animation3d.h"
#include "renderer/time.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace kvtcore::vector {

namespace {

// A label stays up to two zoom levels below its feature's minimum, so it does not blink out
// while the camera zooms past the boundary; nothing is labelled past zoom 30.
constexpr float kMinZoomSlack = 2;
constexpr float kMaxLabelZoom = 30;
// Curves give rotations in turns; layers turn the other way round from the style's sense.
constexpr float kMinusTwoPi = -6.2831855f;

// The pending and the running state count alike in these three helpers, so a lookup finds the same
// animations before and after the start.
bool IsIn(RenderLabel::AnimationState s) {
  return s == RenderLabel::kStartIn || s == RenderLabel::kIn;
}
bool IsOut(RenderLabel::AnimationState s) {
  return s == RenderLabel::kStartOut || s == RenderLabel::kOut;
}
bool IsSteady(RenderLabel::AnimationState s) {
  return s == RenderLabel::kStartSteadyState || s == RenderLabel::kSteadyState;
}

// The icon layer animations of the phase; null when there are none.
const ZRCObjectArray* IconLayerAnimations(const RenderLabel::LabelAnimation& animation,
                                          RenderLabel::AnimationState state) {
  const KVTx_LQVCIconAnimation* icon = animation.icon.get();
  if (icon == nullptr) return nullptr;
  const ZRCObjectArray* layers = nullptr;
  if (IsIn(state)) {
    layers = icon->animationsInArray();
  } else if (IsOut(state)) {
    layers = icon->animationsOutArray();
  } else if (IsSteady(state)) {
    layers = icon->animationsSteadyStateArray();
  }
  // An empty list becomes null, so a caller that gets a list can rely on at least one layer.
  return layers != nullptr && layers->count() > 0 ? layers : nullptr;
}

const KVTx_LQVCTextElementAnimation*
TextElementAnimation(const RenderLabel::LabelAnimation& animation,
                     RenderLabel::AnimationState state) {
  const KVTx_LQVCTextAnimation* text = animation.text.get();
  if (text == nullptr) return nullptr;
  if (IsIn(state)) return text->hasAnimationIn() ? text->animationIn() : nullptr;
  if (IsOut(state)) return text->hasAnimationOut() ? text->animationOut() : nullptr;
  if (IsSteady(state))
    return text->hasAnimationSteadyState() ? text->animationSteadyState() : nullptr;
  return nullptr;
}

const KVTx_LQVCIconLayerAnimation* LayerAt(const ZRCObjectArray& layers, uint64_t i) {
  // Gives null for an entry of another type, and the callers check for that.
  return dynamic_cast<const KVTx_LQVCIconLayerAnimation*>(layers.objectAtIndex(i));
}

// A curve that is present but has no keyframes counts as absent.
const KVTx_LQVCAnimationCurve* Curve(bool present, const KVTx_LQVCAnimationCurve* curve) {
  if (!present || curve == nullptr) return nullptr;
  const KVTx_ZRCFloatArray* values = curve->valuesArray();
  return values != nullptr && values->count() > 0 ? curve : nullptr;
}

// `curve` must come from Curve(), which has already ruled out a missing or empty value array.
// `absent` is the neutral value of the property, such as 1 for a scale.
float ValueAt(const KVTx_LQVCAnimationCurve* curve, float t, float absent) {
  if (curve == nullptr) return absent;
  const KVTx_ZRCFloatArray& values = *curve->valuesArray();
  return InterpolatedAnimationValue(reinterpret_cast<const float*>(values.rawValues()),
                                    values.count(), t);
}

std::unique_ptr<renderer::Animation3D> CreateAndStartAnimation(int32_t duration_ms, bool repeat,
                                                               const renderer::Time* time) {
  auto animation = std::make_unique<renderer::Animation3D>();
  if (repeat) animation->repeat_count = renderer::Animation3D::kRepeatInfinite;
  // Style durations are in milliseconds and the animation's in seconds, so 1500 becomes 1.5. A
  // duration of 0 or less, even on a repeating animation, takes the finished branch.
  if (duration_ms >= 1) {
    animation->duration = renderer::PlatformCalculateAnimationDuration(duration_ms / 1000.0);
    animation->start_time = time != nullptr ? time->CurrentUpTime() : 0;
  } else {
    // Nothing to play: it ends before its first frame.
    animation->duration = 0;
    animation->finished = true;
  }
  return animation;
}

// Without a clock an animation jumps to its end.
float Progress(renderer::Animation3D& animation, const renderer::Time* time) {
  if (time != nullptr) return animation.Update(time);
  // Marking it finished matters as much as returning 1: otherwise an update without a clock would
  // never complete the state.
  animation.finished = true;
  return 1;
}

}  // namespace

RenderLabel::LabelAnimation::LabelAnimation() = default;
RenderLabel::LabelAnimation::LabelAnimation(ZRCRef<KVTx_LQVCIconAnimation> icon,
                                            ZRCRef<KVTx_LQVCTextAnimation> text)
    : icon(std::move(icon)), text(std::move(text)) {}
RenderLabel::LabelAnimation::LabelAnimation(const LabelAnimation& other) = default;
RenderLabel::LabelAnimation&
RenderLabel::LabelAnimation::operator=(const LabelAnimation& other) = default;
RenderLabel::LabelAnimation::~LabelAnimation() = default;

RenderLabel::RenderLabel(float min_zoom, float max_zoom)
    : min_zoom_(min_zoom), max_zoom_(max_zoom) {}

// Copies the state and the descriptions but not the running animations. A copy taken in kIn
// therefore has nothing to advance, and its first UpdateAnimation goes straight on to the steady
// state or kNone.
RenderLabel::RenderLabel(const RenderLabel& other)
    : clone_invariant_id_(other.clone_invariant_id_), min_zoom_(other.min_zoom_),
      max_zoom_(other.max_zoom_), should_hide_(other.should_hide()), visible_(other.visible_),
      animation_state_(other.animation_state_), perspective_scale_(other.perspective_scale_),
      is_search_result_(other.is_search_result_), logging_type_(other.logging_type_),
      animations_(other.animations_), opacity_(other.opacity_) {}

RenderLabel::~RenderLabel() = default;

void RenderLabel::set_zoom_range(float min_zoom, float max_zoom) {
  min_zoom_ = min_zoom;
  max_zoom_ = max_zoom;
}

void RenderLabel::PrepareForAddition() {
  if (!should_fade_in_on_addition()) {
    opacity_.PrepareForAddition(false);
    return;
  }
  AnimationState state = kNone;
  // An entrance animation wins over a steady one. With neither, the state is kNone and the opacity
  // does the fading.
  if (HasAnimationForState(kIn)) {
    state = kStartIn;
  } else if (HasAnimationForState(kSteadyState)) {
    state = kStartSteadyState;
  }
  SetAnimationState(state);
  // Reads the member after SetAnimationState, so the opacity gets true only when no element
  // animation will bring the label in.
  opacity_.PrepareForAddition(animation_state_ == kNone);
}

void RenderLabel::PrepareForRemoval() {
  // A second call during or after a removal does nothing, so an exit under way is not restarted.
  if (removal_state() != kPresent) return;
  if (should_fade_out_on_removal()) {
    SetAnimationState(HasAnimationForState(kOut) ? kStartOut : kNone);
  }
  // Must follow the state change: with an exit animation pending the argument is false, and the
  // removal then ends through FinishRemoval when that animation is done.
  opacity_.PrepareForRemoval(animation_state_ == kNone);
}

bool RenderLabel::UpdateAlphaAnimationState(const renderer::Time* time) {
  return time != nullptr ? opacity_.Update(*time) : opacity_.Finish();
}

bool RenderLabel::UpdateAnimation(const renderer::Time* time) {
  // The opacity advances first and in every state, so it also progresses while element animations
  // run.
  const bool changed = UpdateAlphaAnimationState(time);
  switch (animation_state_) {
  case kStartIn:
    // The descriptions may have been replaced since the state was chosen. If the entrance is gone
    // the steady animations start at once, and if those are gone too the label comes to rest.
    if (!StartAnimationsForState(kIn, time) && !StartAnimationsForState(kSteadyState, time)) {
      SetAnimationState(kNone);
    }
    return changed || animation_state_ != kNone;
  case kStartOut:
    if (!StartAnimationsForState(kOut, time)) {
      SetAnimationState(kNone);
      // Its opacity was kept for animations that are gone: nothing else would end the removal.
      opacity_.FinishRemoval();
    }
    return changed || animation_state_ != kNone;
  case kStartSteadyState:
    if (!StartAnimationsForState(kSteadyState, time)) SetAnimationState(kNone);
    return changed || animation_state_ != kNone;
  case kIn:
  case kOut:
  case kSteadyState:
    // The result is not needed: even the call that ends the last animation may have changed the
    // state, so the caller is told of a change either way.
    AdvanceElementAnimations(time);
    return true;
  default:
    return changed;
  }
}

bool RenderLabel::AdvanceElementAnimations(const renderer::Time* time) {
  bool all_done = true;
  for (auto& [element, running] : element_animations_) {
    const auto found = animations_.find(element);
    // An element whose description was dropped by SetAnimations is passed over and does not hold
    // up the end of the phase.
    if (found == animations_.end()) continue;
    const std::shared_ptr<LayeredSpriteUniformState> uniform =
        LayeredSpriteUniformStateForElement(element);
    if (const ZRCObjectArray* layers = IconLayerAnimations(found->second, animation_state_)) {
      for (uint64_t i = 0; i < running.layers.size(); ++i) {
        renderer::Animation3D& animation = *running.layers[i];
        if (animation.finished) continue;
        const float t = Progress(animation, time);
        // The current list can be shorter than the one the animations were started from, hence the
        // check on the index. The animation still advances, so it can finish.
        const KVTx_LQVCIconLayerAnimation* layer =
            i < layers->count() ? LayerAt(*layers, i) : nullptr;
        if (uniform != nullptr && layer != nullptr) {
          UpdateIconLayerAnimationProgress(*layer, uniform.get(), i, t);
        }
        // Set even if the animation finished in this very step. Its last value gets applied now,
        // and the change of state follows on the next call, when all are found finished.
        all_done = false;
      }
    }
    if (UpdateTextAnimationProgress(element, false, running.text.get(), time)) all_done = false;
  }
  if (!all_done) return true;
  element_animations_.clear();
  if (animation_state_ == kIn) {
    if (!StartAnimationsForState(kSteadyState, time)) SetAnimationState(kNone);
  } else if (animation_state_ == kOut || animation_state_ == kSteadyState) {
    // An exit that has played out ends the removal here. The steady state can arrive here as well,
    // for instance when its animations have no duration or are updated without a clock.
    SetAnimationState(kNone);
    opacity_.FinishRemoval();
  }
  return false;
}

// Replaces whatever was running with the animations of `state`. It returns false when there are
// none and then leaves the animation state alone, so the caller can try another phase; the
// previous animations are gone in either case.
bool RenderLabel::StartAnimationsForState(AnimationState state, const renderer::Time* time) {
  element_animations_.clear();
  const bool repeat = state == kSteadyState;
  for (const auto& [element, animation] : animations_) {
    ElementAnimations running;
    const std::shared_ptr<LayeredSpriteUniformState> uniform =
        LayeredSpriteUniformStateForElement(element);
    if (const ZRCObjectArray* layers = IconLayerAnimations(animation, state)) {
      for (uint64_t i = 0; i < layers->count(); ++i) {
        const KVTx_LQVCIconLayerAnimation* layer = LayerAt(*layers, i);
        // A layer that cannot be read still gets an entry, one that is finished from the start.
        // This keeps index i of the running list equal to the layer's index in the style.
        running.layers.push_back(
            CreateAndStartAnimation(layer != nullptr ? layer->durationMs() : 0, repeat, time));
        if (uniform != nullptr && layer != nullptr) {
          // Applies the first keyframe at once, so the label is not drawn in its resting pose
          // before the first advance.
          UpdateIconLayerAnimationProgress(*layer, uniform.get(), i, 0);
        }
      }
    }
    if (const KVTx_LQVCTextElementAnimation* text = TextElementAnimation(animation, state)) {
      running.text = CreateAndStartAnimation(text->durationMs(), repeat, time);
      UpdateTextAnimationProgress(*text, element, false, 0);
    }
    if (!running.layers.empty() || running.text != nullptr) {
      element_animations_.emplace(element, std::move(running));
    }
  }
  const bool started = !element_animations_.empty();
  // Switched only after the loop, which is why the lookups above take `state` and not the member.
  if (started) SetAnimationState(state);
  return started;
}

void RenderLabel::UpdateIconLayerAnimationProgress(const KVTx_LQVCIconLayerAnimation& animation,
                                                   LayeredSpriteUniformState* uniform,
                                                   uint64_t layer, float t) const {
  // Each array is checked by its own size because the layer indexes all of them. A negative layer
  // count is raised to 0 first, since the cast would turn it into a huge number.
  if (uniform == nullptr || layer >= static_cast<uint64_t>(std::max(uniform->layer_count(), 0)) ||
      layer >= uniform->layer_uniforms.size() || layer >= uniform->anchors.size() ||
      layer >= uniform->rotations.size() || layer >= uniform->offsets.size() ||
      layer >= uniform->scales.size()) {
    return;
  }
  const auto& a = animation;
  // An opacity curve replaces the target alpha and does not scale it; the target alpha applies
  // only without a curve.
  uniform->layer_uniforms[layer].alpha =
      ValueAt(Curve(a.hasOpacity(), a.opacity()), t, target_alpha());
  // A missing anchor means the centre. The vertical one is flipped, so 0.25 in the style becomes
  // 0.75 here.
  uniform->anchors[layer] = {a.hasAnchorX() ? a.anchorX() : 0.5f,
                             1 - (a.hasAnchorY() ? a.anchorY() : 0.5f)};
  // A quarter turn, 0.25, becomes about -1.57 radians.
  uniform->rotations[layer] = ValueAt(Curve(a.hasRotation(), a.rotation()), t, 0) * kMinusTwoPi;
  // Offsets are fractions of the largest layer, y down in the style and up on screen.
  uniform->offsets[layer] = {
      ValueAt(Curve(a.hasOffsetX(), a.offsetX()), t, 0) * uniform->max_layer_size.x,
      -ValueAt(Curve(a.hasOffsetY(), a.offsetY()), t, 0) * uniform->max_layer_size.y};
  uniform->scales[layer] = {ValueAt(Curve(a.hasScaleX(), a.scaleX()), t, 1),
                            ValueAt(Curve(a.hasScaleY(), a.scaleY()), t, 1)};
  uniform->dirty = true;
}

// Returns true if it applied a value, including the last one, so that the caller waits one more
// call before ending the phase. A missing, finished or no longer described animation gives false.
bool RenderLabel::UpdateTextAnimationProgress(uint64_t element_index, bool outline,
                                              renderer::Animation3D* running,
                                              const renderer::Time* time) {
  const auto found = animations_.find(element_index);
  if (found == animations_.end() || running == nullptr || running->finished) return false;
  const KVTx_LQVCTextElementAnimation* text = TextElementAnimation(found->second, animation_state_);
  if (text == nullptr) return false;
  UpdateTextAnimationProgress(*text, element_index, outline, Progress(*running, time));
  return true;
}

void RenderLabel::UpdateTextAnimationProgress(const KVTx_LQVCTextElementAnimation& animation,
                                              uint64_t element_index, bool outline, float t) const {
  const std::shared_ptr<TextUniformState> uniform = TextUniformStateForElement(element_index);
  const KVTx_base::reffed_ptr<text::RenderTextGroup> group = TextGroupForElement(element_index);
  if (uniform == nullptr || group == nullptr) return;
  const float opacity = ValueAt(Curve(animation.hasOpacity(), animation.opacity()), t, 1);
  const int first = TextOutlineStyleIndexForElement(element_index, outline);
  // An element's text uses two neighbouring styles from `first` on. A negative index is skipped,
  // so with -1 only style 0 is written.
  for (const int index : {first, first + 1}) {
    if (index < 0) continue;
    // Starts from the group's colour and not from the one last written, so the opacity does not
    // compound from frame to frame.
    const uint32_t color = group->ColorForStyleIndex(index);
    // fmax first: a NaN opacity gives a transparent colour rather than an undefined one.
    const float a = std::fmin(std::fmax(opacity * static_cast<float>(color >> 24), 0.0f), 255.0f);
    // Only the alpha byte changes: 0x80112233 at opacity 0.5 gives 128 * 0.5 = 64 and so
    // 0x40112233.
    uniform->SetStyleColor((color & 0x00FFFFFFu) | (static_cast<uint32_t>(a) << 24),
                           static_cast<size_t>(index));
  }
}

// Entrance and steady animations go back to their start state and begin again with the new
// descriptions on the next UpdateAnimation. An exit is not replayed: the removal ends at once.
void RenderLabel::UpdateCurrentAnimationsForStyleChange() {
  switch (animation_state_) {
  case kSteadyState:
    SetAnimationState(kStartSteadyState);
    return;
  case kOut:
    SetAnimationState(kNone);
    opacity_.FinishRemoval();
    return;
  case kIn:
    SetAnimationState(kStartIn);
    return;
  default:
    // A label at rest picks up steady animations that the new style brought, unless it is being
    // removed.
    if (removal_state() == kPresent && animation_state_ != kStartSteadyState &&
        HasAnimationForState(kSteadyState)) {
      SetAnimationState(kStartSteadyState);
    }
  }
}

// With `update_current` false the running animations keep their timing and read their curves from
// the new descriptions from the next advance on.
void RenderLabel::SetAnimations(LabelAnimations animations, bool update_current) {
  animations_ = std::move(animations);
  if (update_current) UpdateCurrentAnimationsForStyleChange();
}

void RenderLabel::SetAnimationState(AnimationState state) {
  // The hook below runs only on a real change. It gets the previous state, and the member already
  // holds the new one.
  if (state == animation_state_) return;
  const AnimationState previous = animation_state_;
  animation_state_ = state;
  UpdateForAnimationStateChange(previous);
}

bool RenderLabel::HasAnimationForState(AnimationState state) const {
  for (const auto& [element, animation] : animations_) {
    if (IconLayerAnimations(animation, state) != nullptr ||
        TextElementAnimation(animation, state) != nullptr) {
      return true;
    }
  }
  return false;
}

RenderLabel::LabelAnimation
RenderLabel::GetAnimationForLabelElement(uint64_t /*element_index*/,
                                         const RenderLabelElement& element) const {
  return LabelAnimation(ZRCRef<KVTx_LQVCIconAnimation>::retain(element.icon_animation()),
                        ZRCRef<KVTx_LQVCTextAnimation>::retain(element.text_animation()));
}

// Asks about the element's own messages and not `animations_`, so it gives an answer before
// SetAnimations has been called.
bool RenderLabel::LabelElementHasAnimationForState(uint64_t element_index,
                                                   const RenderLabelElement& element,
                                                   AnimationState state) const {
  const LabelAnimation animation = GetAnimationForLabelElement(element_index, element);
  return IconLayerAnimations(animation, state) != nullptr ||
         TextElementAnimation(animation, state) != nullptr;
}

bool RenderLabel::should_pixel_align_in_screen_plane() const {
  // A scale of 1.005 still aligns and 1.02 does not. A pending start state already turns alignment
  // off, not just a running animation.
  return std::fabs(perspective_scale_ - 1) < 0.01f && animation_state_ == kNone;
}

// The base label has no uniforms or text group to offer. With these defaults animations are still
// timed and the states still advance, but no values are written.
std::shared_ptr<LayeredSpriteUniformState>
RenderLabel::LayeredSpriteUniformStateForElement(uint64_t /*element_index*/) const {
  return nullptr;
}

std::shared_ptr<TextUniformState>
RenderLabel::TextUniformStateForElement(uint64_t /*element_index*/) const {
  return nullptr;
}

KVTx_base::reffed_ptr<text::RenderTextGroup>
RenderLabel::TextGroupForElement(uint64_t /*element_index*/) const {
  return {};
}

// The default makes styles 0 and 1 the pair that a text animation recolours.
int RenderLabel::TextOutlineStyleIndexForElement(uint64_t /*element_index*/,
                                                 bool /*outline*/) const {
  return 0;
}

// Caches the answer, so a later change to the hide flag, the zoom range or the removal shows only
// after another call. The upper bound is the fixed limit and not `max_zoom_`; a minimum of 15
// lowers the other bound to 13.
void RenderLabel::UpdateVisibility(float camera_zoom) {
  visible_ = removal_state() != kRemoved && !should_hide() &&
             !KVTShouldZoomRestrictLabel(camera_zoom, min_zoom_ - kMinZoomSlack, kMaxLabelZoom);
}

}  // namespace kvtcore::vector
