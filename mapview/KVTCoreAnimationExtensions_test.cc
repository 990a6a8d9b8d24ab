/*
 * Exercises the animation extensions against real layers, with a virtual media clock wherever
 * timing matters. The cases cover filled-in end values, the run-once blocks, the walk over a
 * group, and the rules for when a follow-along hint is added and how long it lasts. Hints are
 * observed from outside, by counting a layer's animation keys and reading the duration of the
 * animation found there.
 */
#include "mapview/KVTCoreAnimationExtensions.h"
#include "platform/quartzcore/animation.h"
#include "platform/quartzcore/layer.h"
#include "platform/quartzcore/media_time.h"
#include "platform/quartzcore/transaction.h"
#include "platform/quartzcore/vsync.h"

#include <doctest/doctest.h>

namespace kvt_core_animation_extensions_test {

using platform::quartzcore::Animation;
using platform::quartzcore::AnimationGroup;
using platform::quartzcore::BasicAnimation;
using platform::quartzcore::KeyframeAnimation;
using platform::quartzcore::Layer;
using platform::quartzcore::LayerValue;
using platform::quartzcore::PropertyAnimation;
using platform::quartzcore::Transaction;
using platform::quartzcore::Vsync;

// Disabling actions makes the new value take effect without an implicit animation, so the shown
// value does not lag behind the model value. The begin and commit pair confines the setting to
// this one change.
void SetUnanimated(Layer& layer, const char* key, double value) {
  Transaction::begin();
  Transaction::setDisableActions(true);
  layer.setValueForKey(key, LayerValue::number(value));
  Transaction::commit();
}

TEST_CASE("a basic animation's missing ends come from its by value or from the layer") {
  platform::quartzcore::ScopedVirtualMediaClock clock;
  auto layer = Layer::create();
  SetUnanimated(*layer, "zoom", 5);

  auto byAndTo = BasicAnimation::animationWithKeyPath("zoom");
  byAndTo->setByValue(LayerValue::number(10));
  byAndTo->setToValue(LayerValue::number(30));
  KVTPrefillCABasicAnimation(*layer, *byAndTo);
  // The start is worked back from the other two values, 30 - 10 = 20, and the layer's 5 plays no
  // part.
  CHECK(byAndTo->fromValue()->toNumber() == 20);

  auto fromAndBy = BasicAnimation::animationWithKeyPath("zoom");
  fromAndBy->setFromValue(LayerValue::number(2));
  fromAndBy->setByValue(LayerValue::number(3));
  KVTPrefillCABasicAnimation(*layer, *fromAndBy);
  CHECK(fromAndBy->toValue()->toNumber() == 5);

  // While another animation shows 1, the start is what is shown and the end the model value.
  auto running = BasicAnimation::animationWithKeyPath("zoom");
  // The model value stays 5 throughout, because adding an animation changes only what is
  // presented.
  running->setFromValue(LayerValue::number(1));
  running->setToValue(LayerValue::number(3));
  running->setDuration(10);
  layer->addAnimation(running, "running");
  auto bare = BasicAnimation::animationWithKeyPath("zoom");
  // No time is stepped after the running animation is added, so it still shows its start value of
  // 1. The two ends of the filled animation therefore come from different places: 1 from the
  // presentation and 5 from the model.
  KVTPrefillCABasicAnimation(*layer, *bare);
  CHECK(bare->fromValue()->toNumber() == doctest::Approx(1));
  CHECK(bare->toValue()->toNumber() == 5);
}

TEST_CASE("block callbacks replace another delegate and run once") {
  platform::quartzcore::ScopedVirtualMediaClock clock;
  struct Other final : platform::quartzcore::AnimationDelegate {
    void animationDidStop(const Animation&, bool) override { ++stops; }
    int stops = 0;
  };
  auto other = std::make_shared<Other>();
  auto animation = BasicAnimation::animationWithKeyPath("opacity");
  animation->setFromValue(LayerValue::number(0));
  animation->setToValue(LayerValue::number(1));
  animation->setDuration(0.1);
  animation->setDelegate(other);
  // Asking for a block while a foreign delegate is set gives an empty function and leaves that
  // delegate in place.
  CHECK_FALSE(kvt_completionBlock(*animation));
  int starts = 0;
  int completions = 0;
  bool finishedFlag = false;
  // This first setter swaps out the foreign delegate; the completion setter after it finds the
  // block delegate and adds to it.
  kvt_SetStartBlock(*animation, [&] { ++starts; });
  kvt_SetCompletionBlock(*animation, [&](bool finished) {
    ++completions;
    finishedFlag = finished;
  });
  CHECK(animation->delegate() != other);
  CHECK(kvt_startBlock(*animation));

  auto first = Layer::create();
  auto second = Layer::create();
  first->addAnimation(animation, "fade");
  second->addAnimation(animation, "fade");
  // The steps must carry the clock past the 0.1-second duration, or the completion checks below
  // would run too early.
  Vsync::step(12);
  // Both layers report to the same delegate, yet each count stays at 1 because the first notice
  // takes the block out of its field.
  CHECK(starts == 1);
  CHECK(completions == 1);
  CHECK(finishedFlag);
  CHECK(other->stops == 0);
  // The getter is empty again after the run, so a block has to be set anew before the animation
  // can report another end.
  CHECK_FALSE(kvt_completionBlock(*animation));
}

TEST_CASE("a group's property animations are walked in order, nested groups skipped") {
  auto group = AnimationGroup::animation();
  auto basic = BasicAnimation::animationWithKeyPath("a");
  auto keyframe = KeyframeAnimation::animationWithKeyPath("b");
  // The nested group sits between the two property animations, so the expected list shows both
  // that it is skipped and that the walk goes on after it.
  group->setAnimations({basic, AnimationGroup::animation(), keyframe});
  std::vector<std::string> keys;
  kvt_propertyAnimationsWithBlock(*group,
                                  [&](PropertyAnimation& p) { keys.push_back(p.keyPath()); });
  CHECK(keys == std::vector<std::string>{"a", "b"});
}

TEST_CASE("following along: an unanimated change hints once, an animated one not at all") {
  platform::quartzcore::ScopedVirtualMediaClock clock;
  CHECK(kvt_needsDisplayForKey(kKVTFollowAlongKey, false));
  CHECK_FALSE(kvt_needsDisplayForKey("bounds", false));

  auto layer = Layer::create();
  Transaction::begin();
  Transaction::setDisableActions(true);
  // Disabled actions are enough for a hint, whatever duration the transaction has.
  kvt_hintDidChangeValueForDisplayKey(*layer);
  Transaction::commit();
  REQUIRE(layer->animationKeys().size() == 1);
  CHECK(layer->animationForKey(layer->animationKeys()[0])->duration() ==
        doctest::Approx(kKVTFollowAlongHintDuration));

  auto animated = Layer::create();
  Transaction::begin();
  Transaction::setAnimationDuration(0.3);
  // Here actions are enabled and 0.3 is above 0, so neither condition for a hint holds.
  kvt_hintDidChangeValueForDisplayKey(*animated);
  Transaction::commit();
  CHECK(animated->animationKeys().empty());

  auto presented = layer->presentationLayer();
  // A presentation copy is turned away before the transaction settings are looked at.
  kvt_hintDidChangeValueForDisplayKey(*presented);
  CHECK(presented->animationKeys().empty());
}

TEST_CASE("a broken display animation is followed for its plain property members only") {
  platform::quartzcore::ScopedVirtualMediaClock clock;
  auto plain = PropertyAnimation::animationWithKeyPath("cameraZoom");
  plain->setDuration(2);
  auto basic = BasicAnimation::animationWithKeyPath("cameraZoom");
  basic->setDuration(5);
  auto group = AnimationGroup::animation();
  group->setAnimations({plain, basic});
  const std::set<std::string, std::less<>> keys = {"cameraZoom"};

  auto layer = Layer::create();
  // Both members animate a listed key, but only the plain one counts inside a group, so the hint
  // lasts 2 seconds rather than 5.
  kvt_hintBrokenDisplayAnimation(*layer, *group, keys);
  REQUIRE(layer->animationKeys().size() == 1);
  CHECK(layer->animationForKey(layer->animationKeys()[0])->duration() == doctest::Approx(2));

  auto direct = Layer::create();
  // Passed on its own, the same basic animation is accepted, because outside a group the test
  // rules out only groups; the hint takes its 5 seconds.
  kvt_hintBrokenDisplayAnimation(*direct, *basic, keys);
  REQUIRE(direct->animationKeys().size() == 1);
  CHECK(direct->animationForKey(direct->animationKeys()[0])->duration() == doctest::Approx(5));

  auto other = Layer::create();
  // A key outside the set adds no animation at all, not even the short hint.
  kvt_hintBrokenDisplayAnimation(*other, *basic, {"cameraBearing"});
  CHECK(other->animationKeys().empty());

  auto followed = Layer::create();
  kvt_followAlongToAnimation(*followed, nullptr);
  CHECK(followed->animationForKey(followed->animationKeys()[0])->duration() ==
        doctest::Approx(kKVTFollowAlongHintDuration));
}

}  // namespace kvt_core_animation_extensions_test
