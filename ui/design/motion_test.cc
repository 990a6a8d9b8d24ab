/*
 * Runs the motion animator and its helper functions on real layers under a virtual clock and
 * checks the animations that come out. A typical case animates a layer, takes its single animation
 * back out and compares ends, timing and key with hand-computed numbers, then looks at the model
 * value. Cases about on-screen values advance the virtual clock and sample the layer's
 * presentation, while cases about completions run frames, since those blocks are delivered as
 * frames pass. Cases that depend on implicit changes put the layer under a root first.
 */
#include "platform/quartzcore/animation.h"
#include "platform/quartzcore/layer.h"
#include "platform/quartzcore/media_time.h"
#include "platform/quartzcore/timing_function.h"
#include "platform/quartzcore/transaction.h"
#include "platform/uikit/color.h"
#include "ui/design/feedback_test_clock.h"
#include "ui/design/motion_animator.h"
#include "ui/design/motion_timing.h"

#include <doctest/doctest.h>

#include <memory>

using platform::quartzcore::BasicAnimation;
using platform::quartzcore::CurrentMediaTime;
using platform::quartzcore::FillMode;
using platform::quartzcore::Layer;
using platform::quartzcore::LayerValue;
using platform::quartzcore::MediaTimingFunction;
using platform::quartzcore::SpringAnimation;
using platform::quartzcore::Transaction;

namespace {

// The only animation on `layer`.
std::shared_ptr<BasicAnimation> OnlyAnimation(const Layer& layer, std::string* key = nullptr) {
  // Stops the test unless exactly one animation is present, so `front()` is valid. The key is
  // handed out because it shows how the animation was stored: additive ones do not use their key
  // path as the key, others do.
  const auto keys = layer.animationKeys();
  REQUIRE(keys.size() == 1);
  if (key != nullptr) *key = keys.front();
  return std::dynamic_pointer_cast<BasicAnimation>(layer.animationForKey(keys.front()));
}

// A layer in a tree, so that its changes have implicit actions.
std::shared_ptr<Layer> TreeLayer(std::shared_ptr<Layer>& root) {
  // The root goes out through the reference so that the caller keeps it alive as long as the layer
  // under test; as a local it could die on return and leave the layer without a tree.
  root = Layer::create();
  auto layer = Layer::create();
  root->addSublayer(layer);
  return layer;
}

}  // namespace

TEST_CASE("reversing a Bezier swaps and mirrors its control points; other curves stay") {
  // Reversing plays the curve from its far end, so each new point is one minus the opposite old
  // one: (0.4, 0) and (0.2, 1) become (1 - 0.2, 1 - 1) = (0.8, 0) and (1 - 0.4, 1 - 0) = (0.6, 1).
  const auto reversed = VKMMotionCurveReversedBezier(VKMMotionCurveMakeBezier(0.4, 0, 0.2, 1));
  CHECK(reversed.data[0] == doctest::Approx(0.8));
  CHECK(reversed.data[1] == 0);
  CHECK(reversed.data[2] == doctest::Approx(0.6));
  CHECK(reversed.data[3] == 1);
  // The timing-function form must agree with the plain curve form for the same control points.
  auto function =
      KVTx_vkm_reversed(*MediaTimingFunction::functionWithControlPoints(0.4, 0, 0.2, 1));
  CHECK(KVTx_vkm_point1(*function).x == doctest::Approx(0.8));
  CHECK(KVTx_vkm_point2(*function).x == doctest::Approx(0.6));
  // Made without an initial velocity, a spring has 0 in its fourth slot. Its data are not control
  // points, so reversal has to hand them back unchanged.
  const auto spring = VKMMotionCurveMakeSpring(1, 2, 3);
  CHECK(spring.data[3] == 0);
  CHECK(VKMMotionCurveReversedBezier(spring).data == spring.data);
}

TEST_CASE("traits from animation curves and from motion timings") {
  struct Case {
    int64_t curve;
    const char* name;
  };
  // Curve numbers 0 and 3 map to named functions; 4 and -1 lie just outside the range on either
  // side and must give a null curve, not a default one.
  for (const Case& c : {Case{0, platform::quartzcore::kMediaTimingFunctionEaseInEaseOut},
                        Case{3, platform::quartzcore::kMediaTimingFunctionLinear}, Case{4, nullptr},
                        Case{-1, nullptr}}) {
    auto traits = KVTx_VKMAnimationTraits::initWithDelay(0.1, 1, c.curve);
    auto curve = std::dynamic_pointer_cast<KVTx_VKMTimingFunctionCurve>(traits->timingCurve);
    // Comparing the two null tests makes the check work both ways: a curve must exist exactly when
    // the case names one.
    CHECK((curve != nullptr) == (c.name != nullptr));
    if (curve != nullptr) {
      auto named = MediaTimingFunction::functionWithName(c.name);
      CHECK(KVTx_vkm_point1(*curve->function).x == KVTx_vkm_point1(*named).x);
      CHECK(KVTx_vkm_point2(*curve->function).x == KVTx_vkm_point2(*named).x);
    }
  }
  // A default timing yields null for both parts, and traits without a curve do not animate.
  auto zero = KVTx_VKMAnimationTraits::initWithMotionTiming(VKMMotionTiming{});
  CHECK(zero->timingCurve == nullptr);
  CHECK(zero->repetition == nullptr);

  VKMMotionTiming timing;
  timing.curve = VKMMotionCurveMakeSpringWithInitialVelocity(1, 100, 10, 3);
  timing.repetition = {1, 2, true};
  auto traits = KVTx_VKMAnimationTraits::initWithMotionTiming(timing);
  auto copy = traits->copy();
  // The copy has to own its curve: setting its mass to 9 would show up in the original if the two
  // shared one curve object.
  std::static_pointer_cast<KVTx_VKMSpringTimingCurve>(copy->timingCurve)->mass = 9;
  CHECK(std::static_pointer_cast<KVTx_VKMSpringTimingCurve>(traits->timingCurve)->mass == 1);
  CHECK(std::static_pointer_cast<KVTx_VKMRepetition>(traits->repetition)->numberOfRepetitions == 2);
}

TEST_CASE_FIXTURE(FeedbackClock,
                  "an additive key path animates offsets and the model takes the end") {
  auto layer = Layer::create();
  KVTx_VKMMotionAnimator animator;
  animator.animateWithTraits(*KVTx_VKMAnimationTraits::initWithDuration(0.3),
                             {LayerValue::number(0), LayerValue::number(100)}, layer, VKMKeyPathX);
  std::string key;
  auto animation = OnlyAnimation(*layer, &key);
  CHECK(animation->isAdditive());
  CHECK(key != VKMKeyPathX);
  // Offsets are taken from the destination: 0 - 100 = -100 at the start and 100 - 100 = 0 at the
  // end. Added to the model's 100 they show 0, then 100.
  CHECK(animation->fromValue()->toNumber() == -100);
  CHECK(animation->toValue()->toNumber() == 0);
  CHECK(layer->valueForKey(VKMKeyPathX).toNumber() == 100);

  auto faded = Layer::create();
  animator.animateWithTraits(*KVTx_VKMAnimationTraits::initWithDuration(0.3),
                             {LayerValue::number(0), LayerValue::number(1)}, faded,
                             VKMKeyPathOpacity);
  // Opacity is a number but is excluded from additivity by its key path. Stored under that path, a
  // later opacity animation replaces this one rather than running beside it.
  CHECK_FALSE(OnlyAnimation(*faded, &key)->isAdditive());
  CHECK(key == VKMKeyPathOpacity);
}

TEST_CASE_FIXTURE(FeedbackClock, "the delay is scaled with the duration and fills backwards") {
  auto layer = Layer::create();
  KVTx_VKMMotionAnimator animator;
  animator.timeScaleFactor = 2;
  animator.animateWithTraits(*KVTx_VKMAnimationTraits::initWithDelay(0.2, 0.5),
                             {LayerValue::number(0), LayerValue::number(1)}, layer, VKMKeyPathY);
  auto animation = OnlyAnimation(*layer);
  // The factor of 2 stretches both times: the delay 0.2 becomes 0.4 and the duration 0.5 becomes
  // 1.0.
  CHECK(animation->beginTime() == doctest::Approx(CurrentMediaTime() + 0.4));
  // The model already holds the end value during the delay. Without the backwards fill the layer
  // would show 1 for those 0.4 s and then jump back to 0.
  CHECK(animation->fillMode() == FillMode::kBackwards);
  CHECK(animation->duration() == doctest::Approx(1.0));
}

TEST_CASE_FIXTURE(FeedbackClock, "a spring's initial velocity is divided by the distance") {
  struct Case {
    double to, velocity;
  };
  // A velocity of 500 over a distance of 100 gives 5. Over 0.000001 the quotient would be 500
  // million, so a distance this close to zero gives velocity 0 instead.
  for (const Case& c : {Case{100, 5}, Case{0.000001, 0}}) {
    auto layer = Layer::create();
    KVTx_VKMMotionAnimator animator;
    auto traits = KVTx_VKMAnimationTraits::initWithDelay(
        0, 1, KVTx_VKMSpringTimingCurve::initWithMass(1, 100, 10, 500));
    animator.animateWithTraits(*traits, {LayerValue::number(0), LayerValue::number(c.to)}, layer,
                               VKMKeyPathScale);
    auto spring = std::dynamic_pointer_cast<SpringAnimation>(OnlyAnimation(*layer));
    REQUIRE(spring != nullptr);
    CHECK(spring->initialVelocity() == doctest::Approx(c.velocity));
    // The 1 s in the traits does not survive for a spring: the animation lasts until the spring
    // settles, so that it is not cut off while still moving.
    CHECK(spring->duration() == doctest::Approx(spring->settlingDuration()));
  }
  // Damping ratio 0.5 over 1 s: envelope exp(-pi t) falls to 0.1 % after ln(1000) / pi.
  auto generated =
      KVTx_VKMSpringTimingCurveGenerator::initWithDuration(1, 0.5)->springTimingCurve();
  // The generator yields just the coefficients, so they are put into a spring animation to have
  // the settling time computed from them.
  auto spring = SpringAnimation::animationWithKeyPath("opacity");
  spring->setMass(generated->mass);
  spring->setStiffness(generated->tension);
  spring->setDamping(generated->friction);
  // This is about 2.2 s, longer than the requested 1 s: the duration sets the undamped period, not
  // the moment of rest. A decay rate of pi at ratio 0.5 means an angular frequency of 2 pi, one
  // cycle a second.
  CHECK(spring->settlingDuration() == doctest::Approx(std::log(1000.0) / 3.14159265).epsilon(1e-6));
}

TEST_CASE_FIXTURE(FeedbackClock,
                  "implicit changes of a block animate; nested blocks keep their own") {
  std::shared_ptr<Layer> root;
  auto layer = TreeLayer(root);
  auto other = Layer::create();
  std::vector<KVTx_VKMImplicitAction> inner;
  // The inner call runs while the outer one is still collecting, so each list must end up with one
  // action, and the corner radius must not leak into the outer list.
  const auto outer = VKMAnimateImplicitly([&] {
    layer->setOpacity(0.5);
    inner = VKMAnimateImplicitly([&] { other->setCornerRadius(4); });
  });
  REQUIRE(outer.size() == 1);
  CHECK(outer[0].keyPath == "opacity");
  // The action is recorded before the new value lands, so it holds the old opacity 1, not 0.5.
  CHECK(outer[0].initialModelValue.toNumber() == 1);
  REQUIRE(inner.size() == 1);
  CHECK(inner[0].keyPath == "cornerRadius");
  // Catching a change also suppresses its implicit animation; the animator would otherwise add its
  // own on top of the layer's.
  CHECK(layer->animationKeys().empty());

  KVTx_VKMMotionAnimator animator;
  bool done = false;
  animator.animateWithTraits(
      *KVTx_VKMAnimationTraits::initWithDuration(0.2), [&] { layer->setPosition({30, 40}); },
      [&](bool f) { done = f; });
  auto animation = OnlyAnimation(*layer);
  CHECK(animation->isAdditive());
  // The layer starts at the origin, so the offset from the destination is 0 - 30 = -30.
  CHECK(animation->fromValue()->toPoint().x == -30);
  // Running 0.3 s outlasts the 0.2 s animation, which lets its completion arrive.
  RunFramesFor(0.3);
  CHECK(done);

  // A time-scale factor of 0 in the transaction applies at once.
  bool at_once = false;
  // The factor belongs to the transaction, so it is set inside one and ends with it. It takes
  // precedence over the animator's own 1.0, and 0.2 * 0 leaves no duration to animate.
  Transaction::begin();
  KVTx_vkm_setTimeScaleFactor(0);
  animator.animateWithTraits(
      *KVTx_VKMAnimationTraits::initWithDuration(0.2), [&] { layer->setOpacity(0.25); },
      [&](bool f) { at_once = f; });
  Transaction::commit();
  // No frames have run since the commit, so the completion cannot have waited for a later frame.
  CHECK(at_once);
  CHECK(layer->opacity() == 0.25);
}

TEST_CASE_FIXTURE(FeedbackClock, "stopping all animations keeps what is on screen") {
  auto layer = Layer::create();
  KVTx_VKMMotionAnimator animator;
  animator.animateWithTraits(*KVTx_VKMAnimationTraits::initWithDuration(1, 3),
                             {LayerValue::number(0), LayerValue::number(1)}, layer,
                             VKMKeyPathOpacity);
  // Curve 3 is linear, so a quarter of the 1 s duration shows exactly a quarter of the way from 0
  // to 1.
  platform::quartzcore::VirtualMediaClock::advance(0.25);
  // The shown value has to be written to the model before the animation goes; removal alone would
  // make the layer jump to the 1 the model already holds.
  animator.stopAllAnimations();
  CHECK(layer->animationKeys().empty());
  CHECK(layer->opacity() == doctest::Approx(0.25));
}

TEST_CASE_FIXTURE(FeedbackClock, "view-style class methods pick the curve from the options") {
  struct Case {
    uint64_t options;
    const char* curve;
  };
  // Ease-in wins over ease-out; other bits change nothing.
  for (const Case& c : {Case{0, platform::quartzcore::kMediaTimingFunctionEaseInEaseOut},
                        Case{1u << 16, platform::quartzcore::kMediaTimingFunctionEaseIn},
                        Case{1u << 17, platform::quartzcore::kMediaTimingFunctionEaseOut},
                        Case{3u << 16, platform::quartzcore::kMediaTimingFunctionEaseIn},
                        Case{1u << 20, platform::quartzcore::kMediaTimingFunctionEaseInEaseOut}}) {
    CAPTURE(c.options);
    // Each round takes a new tree, so the single-animation check cannot meet an animation left by
    // an earlier option.
    std::shared_ptr<Layer> root;
    auto layer = TreeLayer(root);
    bool done = false;
    KVTx_VKMMotionAnimator::animateWithDuration(
        0.3, 0.1, c.options, [&] { layer->setOpacity(0.5); }, [&](bool f) { done = f; });
    auto animation = OnlyAnimation(*layer);
    const auto expected = MediaTimingFunction::functionWithName(c.curve);
    // Both control points are compared because the standard curves share some: ease-in and
    // ease-in-out have the same first point, ease-out and ease-in-out the same second.
    for (auto point : {KVTx_vkm_point1, KVTx_vkm_point2}) {
      CHECK(point(*animation->timingFunction()).x == point(*expected).x);
      CHECK(point(*animation->timingFunction()).y == point(*expected).y);
    }
    CHECK(animation->beginTime() == doctest::Approx(CurrentMediaTime() + 0.1));
    CHECK(layer->opacity() == 0.5);
    // The delay and duration add up to 0.4 s, so 0.5 s of frames reaches the completion.
    RunFramesFor(0.5);
    CHECK(done);
  }

  // The spring form: the generator's spring for the duration and damping ratio.
  std::shared_ptr<Layer> root;
  auto layer = TreeLayer(root);
  // The arguments are duration, delay, damping ratio, initial velocity and options; a null
  // completion is accepted.
  KVTx_VKMMotionAnimator::animateWithDuration(
      0.5, 0, 0.7, 0, 0, [&] { layer->setPosition({10, 0}); }, nullptr);
  auto spring = std::dynamic_pointer_cast<SpringAnimation>(OnlyAnimation(*layer));
  REQUIRE(spring != nullptr);
  const auto expected =
      KVTx_VKMSpringTimingCurveGenerator::initWithDuration(0.5, 0.7)->springTimingCurve();
  CHECK(spring->stiffness() == doctest::Approx(expected->tension));
  CHECK(spring->damping() == doctest::Approx(expected->friction));
}

TEST_CASE_FIXTURE(FeedbackClock, "transforms animate additively from the first value") {
  using platform::coregraphics::AffineTransform;
  using platform::quartzcore::Transform3D;
  auto layer = Layer::create();
  KVTx_VKMMotionAnimator animator;
  // The last two numbers are the translation, so this moves by 10 along x without scaling.
  const AffineTransform moved{1, 0, 0, 1, 10, 0};
  const AffineTransform doubled = AffineTransform::scale(2, 2);
  animator.animateWithTraits(*KVTx_VKMAnimationTraits::initWithDuration(1, 3),
                             {VKMAnimationValue(moved), VKMAnimationValue(doubled)}, layer,
                             VKMKeyPathTransform);
  auto animation = OnlyAnimation(*layer);
  CHECK(animation->isAdditive());
  // Identity is to a transform what 0 is to a number: an offset that changes nothing, so the end
  // shows the model's doubled transform as it is.
  CHECK(animation->toValue()->toTransform().isIdentity());
  CHECK(layer->transform() == Transform3D::fromAffine(doubled));
  // Added onto the model, the animation shows the first value at its start and the last at its
  // end.
  const auto shown = [&] { return layer->presentationLayer()->transform().affine(); };
  CHECK(shown().tx == doctest::Approx(10));
  CHECK(shown().a == doctest::Approx(1));
  // At 1.5 s the 1 s animation is over, and what shows is the last value: scale 2 and no
  // translation.
  platform::quartzcore::VirtualMediaClock::advance(1.5);
  CHECK(shown().a == doctest::Approx(2));
  CHECK(shown().tx == doctest::Approx(0));
}

TEST_CASE_FIXTURE(FeedbackClock,
                  "interface colours become colour references, decided by the first") {
  using platform::uikit::Color;
  auto layer = Layer::create();
  KVTx_VKMMotionAnimator animator;
  animator.animateWithTraits(*KVTx_VKMAnimationTraits::initWithDuration(1, 3),
                             {VKMAnimationValue(Color::colorWithRed(1, 0, 0, 1)),
                              VKMAnimationValue(Color::colorWithRed(0, 0, 1, 1))},
                             layer, VKMKeyPathBackgroundColor);
  std::string key;
  auto animation = OnlyAnimation(*layer, &key);
  CHECK_FALSE(animation->isAdditive());
  CHECK(key == VKMKeyPathBackgroundColor);
  REQUIRE(layer->backgroundColor() != nullptr);
  CHECK(layer->backgroundColor()->components() == std::vector<double>{0, 0, 1, 1});
  // Halfway through a linear second from red to blue, red has fallen from 1 to 0.5 and blue has
  // risen from 0 to 0.5.
  platform::quartzcore::VirtualMediaClock::advance(0.5);
  const auto halfway = layer->presentationLayer()->backgroundColor();
  REQUIRE(halfway != nullptr);
  CHECK(halfway->components()[0] == doctest::Approx(0.5));
  CHECK(halfway->components()[2] == doctest::Approx(0.5));

  // A list led by a number stays as it is; what is not a number has no value.
  const auto mixed = VKMCoerceUIKitValuesToCoreAnimationValues(
      {VKMAnimationValue(LayerValue::number(1)), VKMAnimationValue(Color::colorWithWhite(0, 1))});
  REQUIRE(mixed.size() == 2);
  CHECK(mixed[0] == LayerValue::number(1));
  // The unsuitable colour keeps its place as an empty value, so the list stays as long as the
  // input and positions still match.
  CHECK(mixed[1].isNone());
}

TEST_CASE_FIXTURE(FeedbackClock,
                  "the shared layer delegate gives no action and catches changes only while a "
                  "block is intercepted") {
  const auto& delegate = KVTx_VKMMotionAnimator::sharedLayerDelegate();
  CHECK(delegate == KVTx_VKMMotionAnimator::sharedLayerDelegate());
  std::shared_ptr<Layer> root;
  auto layer = TreeLayer(root);
  layer->setDelegate(delegate.get());
  // A layer in a tree would normally animate this change implicitly; the delegate's answer is what
  // keeps the animation list empty outside a block too.
  layer->setOpacity(0.5);
  CHECK(layer->animationKeys().empty());

  std::optional<std::shared_ptr<platform::quartzcore::Animation>> answer;
  const auto caught = VKMAnimateImplicitly([&] {
    // Asking the delegate directly separates catching from changing: no property is set here, so
    // the recorded model value stays 0.5. The "contents" request is not an animatable key path and
    // must leave no record.
    answer = delegate->actionForLayer(*layer, VKMKeyPathOpacity);
    delegate->actionForLayer(*layer, "contents");
  });
  // The optional is filled but holds null: the delegate does answer, and its answer is no
  // animation.
  REQUIRE(answer.has_value());
  CHECK(*answer == nullptr);
  REQUIRE(caught.size() == 1);
  CHECK(caught[0].keyPath == VKMKeyPathOpacity);
  CHECK(caught[0].initialModelValue.toNumber() == 0.5);
  CHECK(caught[0].hadPresentationLayer);
  layer->setDelegate(nullptr);
}

TEST_CASE_FIXTURE(FeedbackClock,
                  "the registrar keeps each registration until it completes or is removed") {
  auto first = Layer::create();
  auto second = Layer::create();
  KVTx_VKMAnimationRegistrar registrar;
  int completions = 0;
  auto add = [&](const std::shared_ptr<Layer>& layer, double to) {
    auto animation = BasicAnimation::animationWithKeyPath(VKMKeyPathZ);
    animation->setToValue(LayerValue::number(to));
    animation->setDuration(0.5);
    // Adding `finished` counts just the completions called with true. The key is given, not empty,
    // so no unique one is made and repeated adds collide.
    registrar.addAnimation(animation, layer, "same",
                           [&](bool finished) { completions += finished; });
  };
  auto registered = [&] {
    int count = 0;
    registrar.forEachAnimation([&](Layer&, const BasicAnimation&, const std::string& key) {
      CHECK(key == "same");
      ++count;
    });
    return count;
  };
  add(first, 1);
  add(second, 2);
  CHECK(registered() == 2);
  // The same key on the same layer replaces the running animation, which completes.
  add(first, 3);
  // Replacement completes the old animation at once, before any frame runs. Its registration goes
  // and the new one takes its place, so the count stays at 2 rather than growing to 3.
  CHECK(completions == 1);
  CHECK(registered() == 2);
  registrar.removeAllAnimations();
  CHECK(first->animationKeys().empty());
  CHECK(second->animationKeys().empty());
  // The registry is already empty before any frame runs.
  CHECK(registered() == 0);
  // The 0.1 s is well short of the 0.5 s duration, so the two further completions come from the
  // removal, not from the animations running out: 1 + 2 = 3.
  RunFramesFor(0.1);
  CHECK(completions == 3);
}
