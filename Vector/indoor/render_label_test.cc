/*
 * Drives labels through addition, removal, ghosting, hiding, copying and element animations on a
 * clock moved by hand, and checks the opacity, phase and uniforms that result. Plain labels cover
 * fades and visibility, while a second kind owns real uniforms for its element 0 and records its
 * phase changes. Preparing a label only requests a fade or phase: the next UpdateAnimation starts
 * it at the clock's current time, so the tests update once before moving time on. The update that
 * reaches an end still reports the fade or phase as running and a later one closes it, which is
 * why many sequences hold one more update than the durations suggest.
 */
#include "Vector/base/Metal/text_uniform_state.h"
#include "Vector/indoor/render_label.h"
#include "Vector/label_elements/Metal/metal_layered_sprite_uniform_state.h"
#include "Vector/label_elements/render_label_elements.h"
#include "Vector/text_entities/render_text_group.h"
#include "model/geometry/rectangle2f.h"
#include "platform_messages/object_array.h"
#include "platform_messages/scalar_array.h"
#include "renderer/time.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"

#include <doctest/doctest.h>

#include <numbers>
#include <vector>

namespace render_label_test {

using kvtcore::vector::RenderLabel;

// A clock in seconds that stands still until a test writes `now`, so several updates can share one
// instant. Starting at 100 rather than 0 keeps elapsed time distinct from absolute time.
class FakeTime : public kvtcore::renderer::Time {
 public:
  double CurrentUpTime() const override { return now; }
  double now = 100;
};

// The least a concrete label needs: no bounds, feature or hits. It leaves the element hooks at
// their defaults, so just the fade and visibility logic is exercised.
class Label final : public RenderLabel {
 public:
  explicit Label(float min_zoom = 0) : RenderLabel(min_zoom, 22) {}
  std::vector<std::shared_ptr<kvtcore::model::Region2f>> Bounds() const override { return {}; }
  const kvtcore::vector::LabelableFeature* labelable_feature() const override { return nullptr; }
  bool IsHitByTap(const kvtcore::model::Rectangle2f&) const override { return false; }
};

// Opacity after an update at each time, from a label prepared at time 100.
struct Step {
  // Absolute clock time in seconds, not the time since the previous step.
  double now;
  float alpha;
};

// Updates once per step and compares the opacity after that update. The clock is left at the last
// step, so a following call or update continues from there; steps should therefore run forward in
// time.
void Play(RenderLabel& label, FakeTime& time, std::initializer_list<Step> steps) {
  for (const Step& step : steps) {
    time.now = step.now;
    label.UpdateAnimation(&time);
    CAPTURE(step.now);
    CHECK(label.alpha() == doctest::Approx(step.alpha));
  }
}

TEST_CASE("an added label fades in over half a second after its delay; unfaded it shows at once") {
  FakeTime time;
  Label label;
  label.set_fade_in_delay(1);
  label.PrepareForAddition();
  CHECK(label.alpha() == 0);
  // The update at 100 starts the fade, and the delay of 1 s holds it at 0 until 101. At 101.25 it
  // is 0.25 / 0.5 = half-way, and at 101.5 it is at its end.
  Play(label, time, {{100, 0}, {101, 0}, {101.25, 0.5}, {101.5, 1}});
  CHECK(label.alpha_state() == RenderLabel::kAlphaFading);
  // Needed to leave kAlphaFading: the update at 101.5 reached full opacity but did not yet make
  // the label idle.
  Play(label, time, {{101.6, 1}});
  CHECK(label.alpha_state() == RenderLabel::kAlphaIdle);

  Label shown;
  shown.set_should_fade_in_on_addition(false);
  // Set before the preparation, which must show the label at the opacity its owner asked for and
  // not at 1.
  shown.set_alpha(0.75f, false);
  shown.PrepareForAddition();
  CHECK(shown.alpha() == 0.75f);
  // False because neither the opacity changed nor an element animation runs, so this label needs
  // no further frames.
  CHECK_FALSE(shown.UpdateAnimation(&time));
}

TEST_CASE("a removed label fades out for 0.3 s before it counts as removed; unfaded at once") {
  FakeTime time;
  Label label;
  label.PrepareForAddition();
  // An unanimated request replaces the fade-in that the addition left pending; without it the
  // removal would start from opacity 0 and there would be no fade to observe.
  label.set_alpha(1, false);
  label.PrepareForRemoval();
  CHECK(label.removal_state() == RenderLabel::kRemoving);
  // The owner's opacity survives the fade, for a later addition.
  CHECK(label.target_alpha() == 1);
  // The removal fade runs from 1 to 0, so 0.15 of 0.3 s gives 0.5. The last time is 100 plus the
  // float 0.3 widened to double, which is slightly more than 0.3; a plain 100.3 would fall a hair
  // short of that.
  Play(label, time, {{100, 1}, {100.15, 0.5}, {100.30000001192092896, 0}});
  CHECK(label.removal_state() == RenderLabel::kRemoving);
  Play(label, time, {{100.4, 0}});
  CHECK(label.removal_state() == RenderLabel::kRemoved);
  // While leaving, the owner's requests are only recorded.
  label.set_alpha(0.5f, false);
  CHECK(label.alpha() == 0);
  CHECK(label.target_alpha() == 0.5f);

  Label abrupt;
  // With no fade to wait for, the preparation itself settles both the state and the opacity, and
  // no UpdateAnimation is needed.
  abrupt.set_should_fade_out_on_removal(false);
  abrupt.PrepareForRemoval();
  CHECK(abrupt.removal_state() == RenderLabel::kRemoved);
  CHECK(abrupt.alpha() == 0);
}

TEST_CASE("ghosting an opaque label fades it to half its opacity and back") {
  FakeTime time;
  Label label;
  label.set_ghosted(true);
  // The pending state is the fade-in one although the opacity is about to drop: it does not tell
  // the direction of the change.
  CHECK(label.alpha_state() == RenderLabel::kAlphaFadeInPending);
  // From 1 to 0.5 over 0.5 s, so 0.25 s in gives 0.75. The step at 100.6 lets the label go idle
  // before ghosting is lifted.
  Play(label, time, {{100, 1}, {100.25, 0.75}, {100.5, 0.5}, {100.6, 0.5}});
  label.set_ghosted(false);
  Play(label, time, {{101, 0.5}, {101.5, 1}});
  // Ghosting during a fade halves where the fade ends.
  label.set_alpha(0.8f, true);
  // The end becomes 0.8 / 2 = 0.4. Both requests come before the next update, so a single fade
  // runs from 1 at 102 to 0.4 at 102.5.
  label.set_ghosted(true);
  Play(label, time, {{102, 1}, {102.5, 0.4f}});
}

TEST_CASE("a label is visible from two zooms below its minimum up to zoom 30 unless hidden") {
  struct Case {
    float zoom;
    bool hide;
    bool visible;
  };
  // With a minimum of 12 the lower bound is 12 - 2 = 10, itself visible, while 30 is already out.
  // Zoom 29.9 passes although the label's own maximum is 22, as that one plays no part here. Zoom
  // 14 is well inside and fails through hiding alone.
  for (const Case c : {Case{10, false, true}, Case{9.99f, false, false}, Case{29.9f, false, true},
                       Case{30, false, false}, Case{14, true, false}}) {
    Label label(12);
    // Must precede UpdateVisibility: visible() returns the result of the last update and does not
    // look at the flag itself.
    label.set_should_hide(c.hide);
    label.UpdateVisibility(c.zoom);
    CAPTURE(c.zoom);
    CHECK(label.visible() == c.visible);
  }
  Label removed(12);
  removed.set_should_fade_out_on_removal(false);
  removed.PrepareForRemoval();
  // Zoom 14 is within range and nothing hides the label, so its removal is the one reason left for
  // being invisible.
  removed.UpdateVisibility(14);
  CHECK_FALSE(removed.visible());
}

TEST_CASE("a copied label is the same label to its owners but stops the fade it copied") {
  FakeTime time;
  Label label(12);
  label.set_fade_in_delay(0.25);
  label.set_should_fade_out_on_removal(false);
  label.set_should_hide(true);
  // Makes the label invisible before it is copied, so that the copy's visible() can be told from
  // the initial true.
  label.UpdateVisibility(9);
  label.set_ghosted(true);
  label.PrepareForAddition();
  // The delay moves the start to 100.25 and ghosting the end to 0.5. At 100.5 the fade is 0.25 /
  // 0.5 = half-way, giving 0.25.
  Play(label, time, {{100, 0}, {100.5, 0.25f}});  // half-way to the ghosted 0.5

  const Label copy(label);
  // The copy keeps the original's address as its identity, which is how owners that key labels by
  // it find the same label.
  CHECK(copy.clone_invariant_id() == &label);
  CHECK(copy.min_zoom() == 12);
  CHECK(copy.max_zoom() == 22);
  CHECK(copy.should_hide());
  CHECK_FALSE(copy.visible());
  CHECK(copy.ghosted());
  CHECK(copy.fade_in_delay() == 0.25);
  CHECK_FALSE(copy.should_fade_out_on_removal());
  CHECK(copy.alpha_state() == RenderLabel::kAlphaFading);
  CHECK(copy.alpha() == doctest::Approx(0.25f));
  // The owner's request of 1, not the halved 0.5 the fade was heading for.
  CHECK(copy.target_alpha() == 1);
  // The copy has no fade of its own: its next update ends the fade where it was, while the
  // original fades on; a new request fades the copy from there.
  Label moved(copy);
  Play(moved, time, {{100.55, 0.25f}});
  CHECK(moved.alpha_state() == RenderLabel::kAlphaIdle);
  // The original is 0.3 s into its 0.5 s fade, so 0.6 * 0.5 = 0.3.
  Play(label, time, {{100.55, 0.3f}});
  moved.set_alpha(1, true);
  // The copied settings apply to the new fade too: it is requested at 100.6, waits the 0.25 s
  // delay until 100.85 and runs from 0.25 to the ghosted 0.5. At 101.1 it is half-way, 0.25 +
  // 0.125 = 0.375, and at 101.35 it ends.
  Play(moved, time, {{100.6, 0.25f}, {101.1, 0.375f}, {101.35, 0.5f}});
}

// Element animations: a label whose element 0 is an icon of two layers with a text, writing
// into its own uniforms, and remembering every phase change.
class AnimatedLabel final : public RenderLabel {
 public:
  using GroupRef = kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::text::RenderTextGroup>;

  AnimatedLabel() : RenderLabel(0, 22) {
    // Unequal width and height, so that an offset scaled by the wrong one would show.
    layers->max_layer_size = {40, 20};
    // Cleared so that a test can see an animation's write set it again.
    layers->dirty = false;
  }
  std::vector<std::shared_ptr<kvtcore::model::Region2f>> Bounds() const override { return {}; }
  const kvtcore::vector::LabelableFeature* labelable_feature() const override { return nullptr; }
  bool IsHitByTap(const kvtcore::model::Rectangle2f&) const override { return false; }
  std::shared_ptr<kvtcore::vector::LayeredSpriteUniformState>
  LayeredSpriteUniformStateForElement(uint64_t element) const override {
    return element == 0 ? layers : nullptr;
  }
  std::shared_ptr<kvtcore::vector::TextUniformState>
  TextUniformStateForElement(uint64_t element) const override {
    return element == 0 ? text_uniform : nullptr;
  }
  GroupRef TextGroupForElement(uint64_t element) const override {
    return element == 0 ? group : nullptr;
  }
  void UpdateForAnimationStateChange(AnimationState previous) override {
    // The hook runs after the change, so animation_state() is already the new phase and each entry
    // reads as from and to.
    changes.push_back({previous, animation_state()});
  }
  using RenderLabel::UpdateCurrentAnimationsForStyleChange;

  // Copying the label copies the pointer, so a copy writes into the same layers, text uniform and
  // group as its original. Tests with copies therefore compare phases and removal states, not
  // uniforms.
  std::shared_ptr<kvtcore::vector::LayeredSpriteUniformState> layers =
      std::make_shared<kvtcore::vector::LayeredSpriteUniformState>(2);
  std::shared_ptr<kvtcore::vector::TextUniformState> text_uniform =
      std::make_shared<kvtcore::vector::TextUniformState>();
  // No texts: every style colour reads opaque white.
  GroupRef group = GroupRef(new kvtcore::vector::text::RenderTextGroup(nullptr),
                            kvtcore::KVTx_base::kAdoptReference);
  std::vector<std::pair<AnimationState, AnimationState>> changes;
};

// An empty list still gives a curve object, one without values, which is not the same input as a
// curve that was never set.
ZRCRef<KVTx_LQVCAnimationCurve> Curve(std::initializer_list<float> keyframes) {
  auto values = KVTx_ZRCFloatArray::array();
  for (float k : keyframes) values->addValue(k);
  auto curve = KVTx_LQVCAnimationCurve::create();
  curve->setValuesArray(std::move(values));
  return curve;
}

// Opacity runs from 0 to 1, so a layer's alpha reads directly as the animation's progress.
ZRCRef<KVTx_LQVCIconLayerAnimation> Layer(int32_t ms) {
  auto layer = KVTx_LQVCIconLayerAnimation::create();
  layer->setDurationMs(ms);
  layer->setOpacity(Curve({0, 1}));
  return layer;
}

// Position in the array is the layer index: the first animation drives layer 0, the second layer
// 1.
ZRCRef<ZRCObjectArray> Layers(std::initializer_list<ZRCRef<KVTx_LQVCIconLayerAnimation>> layers) {
  auto array = ZRCObjectArray::array();
  for (const auto& layer : layers) array->addObject(layer);
  return array;
}

ZRCRef<KVTx_LQVCTextElementAnimation> TextFade(int32_t ms, std::initializer_list<float> curve) {
  auto text = KVTx_LQVCTextElementAnimation::create();
  text->setDurationMs(ms);
  text->setOpacity(Curve(curve));
  return text;
}

using State = RenderLabel::AnimationState;

TEST_CASE("in-phase icon animations reveal an added label, then its steady state repeats") {
  FakeTime time;
  AnimatedLabel label;
  auto icon = KVTx_LQVCIconAnimation::create();
  icon->setAnimationsInArray(Layers({Layer(200), Layer(200)}));
  icon->setAnimationsSteadyStateArray(Layers({Layer(100)}));
  // Comes before PrepareForAddition, which looks at the animations to choose between starting a
  // phase and an ordinary fade.
  label.SetAnimations({{0, RenderLabel::LabelAnimation(icon, nullptr)}}, false);
  label.PrepareForAddition();
  // The animations reveal it: no fade, the label is at its opacity from the first frame.
  CHECK(label.alpha() == 1);
  CHECK(label.animation_state() == RenderLabel::kStartIn);
  CHECK(label.UpdateAnimation(&time));
  CHECK(label.animation_state() == RenderLabel::kIn);
  // The layer is at progress 0 while the label's own opacity is 1: the hiding is done in the
  // uniforms.
  CHECK(label.layers->layer_uniforms[1].alpha == 0);
  CHECK_FALSE(label.should_pixel_align_in_screen_plane());
  // 0.05 of 0.2 s is a quarter, hence an alpha of 0.25.
  time.now += 0.05;
  label.UpdateAnimation(&time);
  CHECK(label.layers->layer_uniforms[0].alpha == doctest::Approx(0.25f));
  CHECK(label.layers->dirty);
  time.now += 0.2;  // both layers end in this frame; the next one starts the steady state
  label.UpdateAnimation(&time);
  CHECK(label.animation_state() == RenderLabel::kIn);
  label.UpdateAnimation(&time);
  CHECK(label.animation_state() == RenderLabel::kSteadyState);
  // The steady state began at 100.25 with a period of 0.1 s, so 10.025 s later it is 100.25 cycles
  // in, and the whole cycles drop out.
  time.now += 10.025;  // a quarter into a later cycle
  label.UpdateAnimation(&time);
  CHECK(label.animation_state() == RenderLabel::kSteadyState);
  CHECK(label.layers->layer_uniforms[0].alpha == doctest::Approx(0.25f));

  // Without out-phase animations a removal stops the steady state and fades out.
  label.PrepareForRemoval();
  CHECK(label.animation_state() == RenderLabel::kNone);
  CHECK(label.alpha_state() == RenderLabel::kAlphaFadeOutPending);
  // kStartSteadyState does not appear: when the in-phase is over, the same update starts the
  // steady state directly.
  const std::vector<std::pair<State, State>> expected = {
      {RenderLabel::kNone, RenderLabel::kStartIn},
      {RenderLabel::kStartIn, RenderLabel::kIn},
      {RenderLabel::kIn, RenderLabel::kSteadyState},
      {RenderLabel::kSteadyState, RenderLabel::kNone}};
  CHECK(label.changes == expected);
}

TEST_CASE("out-phase text animations keep a removed label's opacity and then let it go") {
  FakeTime time;
  AnimatedLabel label;
  auto text = KVTx_LQVCTextAnimation::create();
  text->setAnimationOut(TextFade(100, {1, 0}));
  label.SetAnimations({{0, RenderLabel::LabelAnimation(nullptr, text)}}, false);
  label.PrepareForAddition();  // no in-phase or steady animation: an ordinary fade
  CHECK(label.alpha() == 0);
  // The step at 100.6 closes the fade, so the removal begins from an idle label at opacity 1.
  Play(label, time, {{100, 0}, {100.5, 1}, {100.6, 1}});
  label.PrepareForRemoval();
  CHECK(label.alpha() == 1);
  CHECK(label.removal_state() == RenderLabel::kRemoving);
  label.UpdateAnimation(&time);
  CHECK(label.animation_state() == RenderLabel::kOut);
  // Half of 100 ms on a curve from 1 to 0 gives 0.5, and 255 * 0.5 = 127.5 is stored as 127.
  time.now += 0.05;
  label.UpdateAnimation(&time);
  // Both styles of the text (outline 0, fill 1) at half their own opaque alpha, truncated.
  CHECK(label.text_uniform->Style(0).alpha == 127);
  CHECK(label.text_uniform->Style(1).alpha == 127);
  CHECK(label.removal_state() == RenderLabel::kRemoving);
  time.now += 0.1;
  // This update lands on the end of the curve, 0.15 s after the start; the next one leaves the
  // phase and completes the removal.
  label.UpdateAnimation(&time);
  label.UpdateAnimation(&time);
  CHECK(label.animation_state() == RenderLabel::kNone);
  CHECK(label.removal_state() == RenderLabel::kRemoved);
}

TEST_CASE("a copied label shares the element animations and their phase, not their progress") {
  FakeTime time;
  AnimatedLabel label;
  auto icon = KVTx_LQVCIconAnimation::create();
  icon->setAnimationsInArray(Layers({Layer(200)}));
  icon->setAnimationsSteadyStateArray(Layers({Layer(100)}));
  icon->setAnimationsOutArray(Layers({Layer(200)}));
  label.SetAnimations({{0, RenderLabel::LabelAnimation(icon, nullptr)}}, false);
  label.PrepareForAddition();
  label.UpdateAnimation(&time);
  CHECK(label.animation_state() == RenderLabel::kIn);

  // Mid-way through the in-phase, the copy goes straight on to the steady state.
  AnimatedLabel copy(label);
  CHECK(copy.animations().at(0).icon.get() == icon.get());
  CHECK(copy.animation_state() == RenderLabel::kIn);
  // Half of the original's 200 ms. The copy has no running animations to wait for, so it moves on
  // while the original stays in its in-phase.
  time.now += 0.1;
  copy.UpdateAnimation(&time);
  copy.UpdateAnimation(&time);
  CHECK(copy.animation_state() == RenderLabel::kSteadyState);
  label.UpdateAnimation(&time);
  CHECK(label.animation_state() == RenderLabel::kIn);

  // Mid-way through the out-phase, the copy's removal ends at its next update.
  label.PrepareForRemoval();
  label.UpdateAnimation(&time);
  CHECK(label.animation_state() == RenderLabel::kOut);
  AnimatedLabel leaving(label);
  CHECK(leaving.removal_state() == RenderLabel::kRemoving);
  CHECK(leaving.alpha() == 1);
  leaving.UpdateAnimation(&time);
  CHECK(leaving.removal_state() == RenderLabel::kRemoved);
  // The clock has not moved since the original's out-phase started, so its removal is still under
  // way when the copy's is over.
  label.UpdateAnimation(&time);
  CHECK(label.removal_state() == RenderLabel::kRemoving);
}

TEST_CASE("a layer's animation writes its anchor, rotation, offset and scale; bad layers are "
          "skipped") {
  FakeTime time;
  AnimatedLabel label;
  auto layer = KVTx_LQVCIconLayerAnimation::create();
  layer->setDurationMs(100);
  layer->setAnchorX(0.25f);
  // Stored as 1 - 0.75 = 0.25, since y is flipped; the x anchor is kept as it is.
  layer->setAnchorY(0.75f);
  layer->setRotation(Curve({0, 0.5f}));  // half a turn at the end
  layer->setOffsetX(Curve({0, 1}));
  layer->setOffsetY(Curve({0, 1}));
  layer->setScaleX(Curve({1, 3}));
  layer->setScaleY(Curve({}));  // empty: absent
  auto icon = KVTx_LQVCIconAnimation::create();
  // Three layers for a uniform of two: the third is skipped.
  icon->setAnimationsInArray(Layers({layer, layer, Layer(100)}));
  label.SetAnimations({{0, RenderLabel::LabelAnimation(icon, nullptr)}}, false);
  label.PrepareForAddition();
  label.UpdateAnimation(&time);
  // Half-way through 100 ms. The rotation is a quarter turn, pi / 2, with its sign reversed; the
  // offsets are 0.5 * 40 = 20 and 0.5 * 20 = 10, the latter negated; the x scale lies midway
  // between 1 and 3, and the y scale stays 1.
  time.now += 0.05;
  label.UpdateAnimation(&time);
  const auto& layers = *label.layers;
  CHECK(layers.anchors[1] == kvtcore::math::Vector2f(0.25f, 0.25f));
  CHECK(layers.rotations[1] == doctest::Approx(-std::numbers::pi / 2));
  // Fractions of the largest layer, y up on screen.
  CHECK(layers.offsets[1] == kvtcore::math::Vector2f(20, -10));
  CHECK(layers.scales[1] == kvtcore::math::Vector2f(2, 1));
  // Without an opacity curve the layer takes the label's opacity.
  CHECK(layers.layer_uniforms[1].alpha == 1);
}

TEST_CASE("a style change restarts running phases; an ended out-phase ends the removal") {
  FakeTime time;
  auto steady = KVTx_LQVCIconAnimation::create();
  steady->setAnimationsSteadyStateArray(Layers({Layer(100)}));
  auto out = KVTx_LQVCIconAnimation::create();
  out->setAnimationsOutArray(Layers({Layer(100)}));

  AnimatedLabel label;
  label.SetAnimations({{0, RenderLabel::LabelAnimation(steady, nullptr)}}, false);
  label.PrepareForAddition();
  label.UpdateAnimation(&time);
  REQUIRE(label.animation_state() == RenderLabel::kSteadyState);
  // Steps back to the start phase without touching the clock; the next UpdateAnimation would start
  // the animations afresh.
  label.UpdateCurrentAnimationsForStyleChange();
  CHECK(label.animation_state() == RenderLabel::kStartSteadyState);

  AnimatedLabel leaving;
  leaving.SetAnimations({{0, RenderLabel::LabelAnimation(out, nullptr)}}, false);
  // Shows the label at once, so no fade is pending when the removal begins.
  leaving.set_should_fade_in_on_addition(false);
  leaving.PrepareForAddition();
  leaving.PrepareForRemoval();
  leaving.UpdateAnimation(&time);
  REQUIRE(leaving.animation_state() == RenderLabel::kOut);
  // With `update_current` set, the running out-phase ends within this call, and the removal with
  // it, without waiting for an update.
  leaving.SetAnimations({}, true);
  CHECK(leaving.animation_state() == RenderLabel::kNone);
  CHECK(leaving.removal_state() == RenderLabel::kRemoved);

  // Animations replaced before the out-phase started: nothing is left to end the removal, so
  // the label goes at its next update instead of staying for good.
  AnimatedLabel replaced;
  replaced.SetAnimations({{0, RenderLabel::LabelAnimation(out, nullptr)}}, false);
  replaced.PrepareForRemoval();
  REQUIRE(replaced.animation_state() == RenderLabel::kStartOut);
  // Without `update_current` the phase stays at kStartOut, so it falls to the next update to find
  // that there is nothing to start.
  replaced.SetAnimations({}, false);
  replaced.UpdateAnimation(&time);
  CHECK(replaced.removal_state() == RenderLabel::kRemoved);
}

TEST_CASE("an element's own animations count for the phases they describe, by its kind") {
  auto icon = KVTx_LQVCIconAnimation::create();
  icon->setAnimationsInArray(Layers({Layer(100)}));
  auto text = KVTx_LQVCTextAnimation::create();
  text->setAnimationOut(TextFade(100, {1, 0}));
  const kvtcore::vector::RenderLabelElementPendingTextBox box(1, "Quay", nullptr, nullptr, nullptr,
                                                              icon, text);
  const kvtcore::vector::RenderLabelElementPendingIcon pending(1, nullptr, icon, 0);
  // Has no animations set on it, so each answer below can come from the element alone.
  const AnimatedLabel label;
  // A start phase counts as the phase it leads to. The box answers for in through its icon and for
  // out through its text; the pending icon has no text, so out is false there. kNone matches
  // nothing.
  struct Case {
    const kvtcore::vector::RenderLabelElement* element;
    State state;
    bool has;
  } cases[] = {
      {&box, RenderLabel::kStartIn, true},      {&box, RenderLabel::kOut, true},
      {&box, RenderLabel::kSteadyState, false}, {&pending, RenderLabel::kIn, true},
      {&pending, RenderLabel::kOut, false},     {&box, RenderLabel::kNone, false},
  };
  for (const Case& c : cases) {
    CAPTURE(c.element->StringValue());
    CAPTURE(c.state);
    CHECK(label.LabelElementHasAnimationForState(0, *c.element, c.state) == c.has);
  }
}

TEST_CASE("element animations of 0 ms end at once; without a clock they jump to their end") {
  auto icon = KVTx_LQVCIconAnimation::create();
  icon->setAnimationsInArray(Layers({Layer(0)}));
  for (const bool clock : {true, false}) {
    CAPTURE(clock);
    FakeTime time;
    AnimatedLabel label;
    label.SetAnimations({{0, RenderLabel::LabelAnimation(icon, nullptr)}}, false);
    label.PrepareForAddition();
    const kvtcore::renderer::Time* now = clock ? &time : nullptr;
    // The first update starts the phase and reaches its end; the second finds it over and, with no
    // steady state described, goes to kNone.
    label.UpdateAnimation(now);
    label.UpdateAnimation(now);
    CHECK(label.animation_state() == RenderLabel::kNone);
  }
}

}  // namespace render_label_test
