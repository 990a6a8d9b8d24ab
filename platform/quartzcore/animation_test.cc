/*
 * Checks the numbers that animations produce, with no layer and no running clock: each test builds
 * an animation, asks it for its progress at a given time or its value at a given progress, and
 * compares the answer with a figure worked out by hand. The two steps are tested apart, so the
 * value tests pass a progress directly and set no duration. The last tests cover copies of groups
 * and the interpolation of plain layer values.
 */
#include "platform/quartzcore/animation.h"

#include "platform/quartzcore/timing_function.h"

#include <doctest/doctest.h>

#include <cmath>
#include <optional>

namespace kvt_quartzcore_animation_test {

using platform::quartzcore::AnimationGroup;
using platform::quartzcore::BasicAnimation;
using platform::quartzcore::FillMode;
using platform::quartzcore::KeyframeAnimation;
using platform::quartzcore::LayerValue;
using platform::quartzcore::MediaTimingFunction;

// Wraps a number as an optional, so that a table row can write {} for an end that is not set.
std::optional<LayerValue> N(double v) { return LayerValue::number(v); }

TEST_CASE("basic animations complete missing ends from the others and the value below") {
  struct Case {
    const char* name;
    std::optional<LayerValue> from, to, by;
    bool additive;
    double progress;
    double expected;
  };
  // Far from the ends in the rows, so it shows when the value below takes part: from 0 alone at
  // 0.25 gives 0 + 0.25 * 100 = 25, and to 0 alone gives 100 - 0.25 * 100 = 75.
  const LayerValue underlying = LayerValue::number(100);
  const Case cases[] = {
      {"from and to", N(10), N(30), {}, false, 0.5, 20},
      {"by and to start at to minus by", {}, N(30), N(10), false, 0, 20},
      {"from and by end at from plus by", N(10), {}, N(5), false, 1, 15},
      {"only from ends at the value below", N(0), {}, {}, false, 0.25, 25},
      {"only to starts at the value below", {}, N(0), {}, false, 0.25, 75},
      {"only by runs from the value below", {}, {}, N(8), false, 0.5, 104},
      {"additive adds relative values later", N(0), N(10), {}, true, 0.5, 5},
  };
  for (const auto& c : cases) {
    CAPTURE(c.name);
    auto animation = BasicAnimation::animationWithKeyPath("k");
    animation->setFromValue(c.from);
    animation->setToValue(c.to);
    animation->setByValue(c.by);
    // The flag does not change what valueAtProgress returns: the additive row expects 5, not 105,
    // because adding the value below is left to the caller.
    animation->setAdditive(c.additive);
    auto value = animation->valueAtProgress(c.progress, underlying);
    REQUIRE(value.has_value());
    CHECK(value->toNumber() == doctest::Approx(c.expected));
  }
  // With none of the three ends set there is nothing to move between, so the result is empty and
  // not the value below.
  CHECK_FALSE(BasicAnimation::animationWithKeyPath("k")->valueAtProgress(0.5, underlying));
}

TEST_CASE("progress follows begin time, duration, fill mode and timing function") {
  auto animation = BasicAnimation::animationWithKeyPath("k");
  animation->setBeginTime(10);
  animation->setDuration(2);
  // The default fill mode shows nothing outside the run. 11 is one second into a run of two, hence
  // 0.5, while 10 + 2 = 12 already lies outside: the end time itself counts as ended.
  CHECK_FALSE(animation->progressAt(9.5));
  CHECK(*animation->progressAt(11) == doctest::Approx(0.5));
  CHECK_FALSE(animation->progressAt(12));
  CHECK(animation->hasEndedAt(12));
  CHECK_FALSE(animation->hasEndedAt(11.99));

  animation->setFillMode(FillMode::kBoth);
  // Filling holds progress at the nearer end: 0 before the begin and 1 after the end, compared
  // exactly because no interpolation is involved.
  CHECK(*animation->progressAt(9.5) == 0);
  CHECK(*animation->progressAt(13) == 1);

  animation->setTimingFunction(MediaTimingFunction::functionWithName("easeIn"));
  CHECK(*animation->progressAt(11) < 0.45);  // easing in lags behind linear time
  auto ease = MediaTimingFunction::functionWithName("easeInEaseOut");
  // This curve is symmetric about its middle, so half the time gives half the progress. NaN maps
  // to the start of the curve and so cannot spread into the animated values.
  CHECK(ease->evaluate(0.5) == doctest::Approx(0.5).epsilon(1e-6));
  CHECK(ease->evaluate(0) == doctest::Approx(0));
  CHECK(ease->evaluate(1) == doctest::Approx(1));
  CHECK(ease->evaluate(NAN) == doctest::Approx(0));
  CHECK(MediaTimingFunction::functionWithName("bouncy") == nullptr);

  // A NaN duration replaces the earlier 2 with 0; it is not ignored, as a NaN repeat count is.
  animation->setDuration(NAN);
  CHECK(animation->duration() == 0);
}

TEST_CASE("keyframes interpolate between key times, or hold them in discrete mode") {
  auto animation = KeyframeAnimation::animationWithKeyPath("k");
  animation->setValues({LayerValue::number(0), LayerValue::number(10), LayerValue::number(40)});
  const LayerValue none;
  // Three values without key times sit at 0, 0.5 and 1. So 0.25 is halfway from 0 to 10, and 0.75
  // halfway from 10 to 40.
  CHECK(animation->valueAtProgress(0.25, none)->toNumber() == doctest::Approx(5));
  CHECK(animation->valueAtProgress(0.75, none)->toNumber() == doctest::Approx(25));
  animation->setKeyTimes({0, 0.8, 1});
  // 0.9 is halfway between the key times 0.8 and 1, so the last segment again gives 25.
  CHECK(animation->valueAtProgress(0.9, none)->toNumber() == doctest::Approx(25));
  animation->setKeyTimes({0, 1});  // wrong length: ignored, equal spacing again
  CHECK(animation->valueAtProgress(0.75, none)->toNumber() == doctest::Approx(25));
  animation->setCalculationMode(KeyframeAnimation::CalculationMode::kDiscrete);
  // The key at 0.5 holds its 10 until the next key at 1, where the last value takes over.
  CHECK(animation->valueAtProgress(0.75, none)->toNumber() == 10);
  CHECK(animation->valueAtProgress(1, none)->toNumber() == 40);
}

TEST_CASE("cubic keyframes pass through every key on a smooth curve") {
  auto animation = KeyframeAnimation::animationWithKeyPath("k");
  animation->setCalculationMode(KeyframeAnimation::CalculationMode::kCubic);
  animation->setValues({LayerValue::number(0), LayerValue::number(1), LayerValue::number(0)});
  const LayerValue none;
  struct Case {
    double progress, value;
  };
  // Slopes: 2 at the start (the first chord), 0 at the peak (its neighbours' chord), -2 at
  // the end; linear mode would give 0.5 at a quarter.
  for (const Case& c :
       {Case{0, 0}, Case{0.25, 0.625}, Case{0.5, 1}, Case{0.75, 0.625}, Case{1, 0}}) {
    CAPTURE(c.progress);
    // At 0.25 the curve is halfway through a segment 0.5 long: the two values give 0.5 * 0 + 0.5 *
    // 1, and the start slope adds 0.125 * 0.5 * 2, in all 0.625.
    CHECK(animation->valueAtProgress(c.progress, none)->toNumber() == doctest::Approx(c.value));
  }
  // Uneven key times: the slope at a key follows its neighbours' chord over their key times.
  animation->setValues({LayerValue::number(0), LayerValue::number(10), LayerValue::number(40)});
  animation->setKeyTimes({0, 0.5, 1});
  const double below = animation->valueAtProgress(0.5 - 1e-6, none)->toNumber();
  const double above = animation->valueAtProgress(0.5 + 1e-6, none)->toNumber();
  // Measures the slope just before and just after the middle key. Both must be (40 - 0) / (1 - 0)
  // = 40; linear mode would have a kink there, with 20 on the left and 60 on the right.
  CHECK((10 - below) / 1e-6 == doctest::Approx(40).epsilon(1e-3));
  CHECK((above - 10) / 1e-6 == doctest::Approx(40).epsilon(1e-3));
  // Points are curved per component; a neighbour of another kind falls back to linear.
  animation->setValues(
      {LayerValue::point({0, 0}), LayerValue::point({1, 2}), LayerValue::point({0, 0})});
  const auto p = animation->valueAtProgress(0.25, none)->toPoint();
  // x runs 0, 1, 0 like the numbers above and y is twice that, so the results are 0.625 and 1.25.
  CHECK(p.x == doctest::Approx(0.625));
  CHECK(p.y == doctest::Approx(1.25));
  animation->setValues({LayerValue::number(0), LayerValue::number(1), LayerValue::point({0, 0})});
  // The first segment joins two numbers, but the point after it can give no slope at the second
  // key, so the whole segment is linear: 0.5 and not 0.625.
  CHECK(animation->valueAtProgress(0.25, none)->toNumber() == doctest::Approx(0.5));
}

TEST_CASE("copies are independent, also the members of groups") {
  auto member = BasicAnimation::animationWithKeyPath("k");
  auto group = AnimationGroup::animation();
  group->setAnimations({member});
  group->setValueForKey("modes", uint64_t{3});
  auto copy = std::static_pointer_cast<AnimationGroup>(group->copy());
  // Changed after the copy was made: a copy that shared its members with the group would now
  // report "other".
  member->setKeyPath("other");
  CHECK(std::static_pointer_cast<BasicAnimation>(copy->animations()[0])->keyPath() == "k");
  CHECK(copy->valueForKey("modes") == platform::foundation::Value(uint64_t{3}));
  CHECK(AnimationTouchesKeyPath(*copy, "k"));
  CHECK_FALSE(AnimationTouchesKeyPath(*copy, "other"));
}

TEST_CASE("layer values interpolate per component and only within one kind") {
  const auto a = LayerValue::rect({{0, 0}, {10, 20}});
  const auto b = LayerValue::rect({{10, 10}, {30, 40}});
  // Each component moves on its own: x from 0 to 10 gives 5, height from 20 to 40 gives 30.
  const auto mid = Interpolate(a, b, 0.5).toRect();
  CHECK(mid.origin.x == 5);
  CHECK(mid.size.height == 30);
  // Values of different kinds cannot be mixed, so the first one holds until the fraction reaches 1
  // and then the second replaces it.
  CHECK(Interpolate(a, LayerValue::number(1), 0.5) == a);
  CHECK(Interpolate(a, LayerValue::number(1), 1) == LayerValue::number(1));
  // Reading a value as another kind gives zeros and does not fail.
  CHECK(LayerValue::number(3).toPoint().x == 0);
}

}  // namespace kvt_quartzcore_animation_test
