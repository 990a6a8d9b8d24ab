/*
 * Checks the durations, curves and layer counts of the default animations, and that the shared
 * getters return the same object on each call. The fade content is tested through the function
 * that builds a new message per call, because the shared lifecycle default is fixed by whoever
 * asks for it first in the process.
 */
#include "maps/shared/vuvizar/labeler/internal/model/default_label_animations.h"

#include <doctest/doctest.h>

#include <vector>

namespace vuvizar::labeler {
namespace {

// Copies the curve into a vector, so that one comparison covers its length, order and values.
std::vector<float> Values(const dive_raved_client::AnimationCurve& curve) {
  return std::vector<float>(curve.values().begin(), curve.values().end());
}

TEST_CASE("texts and icons fade in and out over the options' durations or 500 and 300 ms") {
  LabelerOptions defaults;
  const dive_raved_client::Animation a = GetDefaultLifecycleAnimationForTesting(defaults);
  CHECK(a.text_animation().animation_in().duration_ms() == 500);
  CHECK(a.text_animation().animation_out().duration_ms() == 300);
  CHECK(a.icon_animation().composite_animation_in().duration_ms() == 500);
  CHECK(a.icon_animation().composite_animation_out().duration_ms() == 300);
  CHECK(Values(a.text_animation().animation_in().opacity()) == std::vector<float>{0, 1});
  CHECK(Values(a.icon_animation().composite_animation_out().opacity()) == std::vector<float>{1, 0});
  CHECK_FALSE(a.has_version());
  CHECK(a.icon_animation().animations_in_size() == 0);

  // Presence decides, not the value.
  LabelerOptions zero;
  // An explicit 0 must be kept; a test for a non-zero value would wrongly give 500.
  zero.set_default_in_animation_duration_ms(0);
  zero.set_default_out_animation_duration_ms(40);
  const dive_raved_client::Animation b = GetDefaultLifecycleAnimationForTesting(zero);
  CHECK(b.text_animation().animation_in().duration_ms() == 0);
  CHECK(b.icon_animation().composite_animation_out().duration_ms() == 40);
}

TEST_CASE("the shared lifecycle default keeps the options of its first caller") {
  LabelerOptions first;
  first.set_default_in_animation_duration_ms(120);
  LabelerOptions second;
  second.set_default_in_animation_duration_ms(900);
  // This has to be the first call of GetDefaultLifecycleAnimation in the test process. An earlier
  // call elsewhere would fix the durations, and the check for 120 would fail.
  const dive_raved_client::Animation& a = GetDefaultLifecycleAnimation(first);
  const dive_raved_client::Animation& b = GetDefaultLifecycleAnimation(second);
  // Equal addresses show that the second call built nothing new.
  CHECK(&a == &b);
  CHECK(b.text_animation().animation_in().duration_ms() == 120);
}

TEST_CASE("the selected pin pops on each of its six layers") {
  const auto check_pop = [](const dive_raved_client::IconLayerAnimation& layer) {
    CHECK(layer.duration_ms() == 100);
    CHECK(layer.anchor_x() == 0.5f);
    CHECK(layer.anchor_y() == 1.0f);
    const std::vector<float> curve{0.0f, 0.3f, 0.6f, 0.9f, 1.2f, 1.0f};
    // Exact comparison of floats works here because the values are stored and read back without
    // arithmetic.
    CHECK(Values(layer.scale_x()) == curve);
    CHECK(Values(layer.scale_y()) == curve);
    CHECK_FALSE(layer.has_opacity());
  };
  const dive_raved_client::Animation& selected = GetDefaultSelectedLifecycleAnimation();
  // The count is required before the loop, since an empty list would let the loop pass without
  // checking anything.
  REQUIRE(selected.icon_animation().animations_in_size() == 6);
  for (const auto& layer : selected.icon_animation().animations_in()) check_pop(layer);
  CHECK_FALSE(selected.has_text_animation());
  CHECK(&selected == &GetDefaultSelectedLifecycleAnimation());

  const dive_raved_client::TransitionAnimation& transition =
      GetDefaultSelectedTransitionAnimation();
  REQUIRE(transition.icon_animation().destination_layer_transition_size() == 6);
  for (const auto& layer : transition.icon_animation().destination_layer_transition()) {
    check_pop(layer);
  }
  // Only the layers of the destination pop; the source must have none.
  CHECK(transition.icon_animation().source_layer_transition_size() == 0);
}

}  // namespace
}  // namespace vuvizar::labeler
