/*
 * Builds the fade and pin-pop messages and hands out process-wide instances of them. The small
 * helpers fill one part of a message each; the public getters put the parts together inside
 * call_once and return a reference to an object that is never deleted, so callers may keep the
 * reference. Only the lifecycle default depends on options, and it reads them just once.
 */
#include "maps/shared/vuvizar/labeler/internal/model/default_label_animations.h"

#include "corelib/base/call_once.h"

namespace vuvizar::labeler {
namespace {

using dive_raved_client::Animation;
using dive_raved_client::AnimationCurve;
using dive_raved_client::IconLayerAnimation;
using dive_raved_client::TransitionAnimation;

// One body for icon composites and text elements: both are a duration and an opacity curve.
template <typename Fade>
void SetDefaultInAnimation(const LabelerOptions& options, Fade& fade) {
  // Presence is tested, not the value: an explicit 0 stays 0 and does not fall back to 500.
  fade.set_duration_ms(options.has_default_in_animation_duration_ms()
                           ? options.default_in_animation_duration_ms()
                           : 500);
  AnimationCurve* curve = fade.mutable_opacity();
  // The order of the values gives the direction: 0 then 1 fades in, while the disappear curve
  // holds 1 then 0.
  curve->add_values(0.0f);
  curve->add_values(1.0f);
}

template <typename Fade>
void SetDefaultOutAnimation(const LabelerOptions& options, Fade& fade) {
  fade.set_duration_ms(options.has_default_out_animation_duration_ms()
                           ? options.default_out_animation_duration_ms()
                           : 300);
  AnimationCurve* curve = fade.mutable_opacity();
  curve->add_values(1.0f);
  curve->add_values(0.0f);
}

// Grows past full size and settles back.
void SetDefaultPinPopScaleCurve(AnimationCurve& curve) {
  for (float v : {0.0f, 0.3f, 0.6f, 0.9f, 1.2f, 1.0f}) curve.add_values(v);
}

// Scales about the middle of the icon's bottom edge, where the pin touches the map.
void SetDefaultPinPopAnimation(IconLayerAnimation& layer) {
  layer.set_duration_ms(100);
  // Both axes get the same curve, so the pin keeps its proportions while it overshoots to 1.2 and
  // returns to 1.
  SetDefaultPinPopScaleCurve(*layer.mutable_scale_x());
  SetDefaultPinPopScaleCurve(*layer.mutable_scale_y());
  layer.set_anchor_x(0.5f);
  layer.set_anchor_y(1.0f);
}

// One pin pop per layer of the selected pin.
constexpr int kPinLayers = 6;

}  // namespace

Animation GetDefaultLifecycleAnimationForTesting(const LabelerOptions& options) {
  Animation animation;
  // The mutable accessors create the nested messages, so the result has both an icon and a text
  // part. The icon fades as one composite; no animations for single layers are added.
  auto* icon = animation.mutable_icon_animation();
  SetDefaultInAnimation(options, *icon->mutable_composite_animation_in());
  SetDefaultOutAnimation(options, *icon->mutable_composite_animation_out());
  auto* text = animation.mutable_text_animation();
  SetDefaultInAnimation(options, *text->mutable_animation_in());
  SetDefaultOutAnimation(options, *text->mutable_animation_out());
  return animation;
}

const Animation& GetDefaultLifecycleAnimation(const LabelerOptions& options) {
  static KVTx_corex::once_flag once;
  static const Animation* animation = nullptr;
  // The lambda runs once per process, so the options of later calls are ignored: after a first
  // call with 120 ms, a call with 900 ms still gets 120. Threads that arrive during the build wait
  // for it, so the pointer is set before it is read below.
  KVTx_corex::call_once(
      once, [&] { animation = new Animation(GetDefaultLifecycleAnimationForTesting(options)); });
  return *animation;
}

const Animation& GetDefaultSelectedLifecycleAnimation() {
  static KVTx_corex::once_flag once;
  static const Animation* animation = nullptr;
  KVTx_corex::call_once(once, [] {
    auto* a = new Animation;
    auto* icon = a->mutable_icon_animation();
    for (int i = 0; i < kPinLayers; ++i) SetDefaultPinPopAnimation(*icon->add_animations_in());
    // The pointer is set only after all layers have been added.
    animation = a;
  });
  return *animation;
}

const TransitionAnimation& GetDefaultSelectedTransitionAnimation() {
  static KVTx_corex::once_flag once;
  static const TransitionAnimation* animation = nullptr;
  KVTx_corex::call_once(once, [] {
    auto* a = new TransitionAnimation;
    auto* icon = a->mutable_icon_animation();
    for (int i = 0; i < kPinLayers; ++i) {
      // Only the destination side gets layers; the source side of the transition stays empty.
      SetDefaultPinPopAnimation(*icon->add_destination_layer_transition());
    }
    animation = a;
  });
  return *animation;
}

}  // namespace vuvizar::labeler
