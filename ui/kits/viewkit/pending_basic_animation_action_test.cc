/*
 * Runs pending actions on real layers and inspects the animation left under the event key. The
 * shadow path cases go through the factory in the order the action needs: make it, change the
 * path, run it. The last case fills in an action by hand to reach the paths without a source, with
 * "*" and without a layer.
 */
#include "platform/coregraphics/path.h"
#include "platform/quartzcore/animation.h"
#include "platform/quartzcore/layer.h"
#include "platform/quartzcore/timing_function.h"
#include "ui/kits/viewkit/pending_basic_animation_action.h"

#include <doctest/doctest.h>

namespace kvt_ui_pending_basic_animation_action_test {

using platform::coregraphics::Path;
using platform::quartzcore::Animation;
using platform::quartzcore::BasicAnimation;
using platform::quartzcore::Layer;
using platform::quartzcore::LayerValue;
using platform::quartzcore::MediaTimingFunction;

std::shared_ptr<const Path> RectPath(double width) {
  auto path = Path::create();
  path->addRect(nullptr, {{0, 0}, {width, 40}});
  return path;
}

std::shared_ptr<BasicAnimation> Running(const char* key, double duration) {
  auto animation = BasicAnimation::animationWithKeyPath(key);
  animation->setDuration(duration);
  animation->setTimingFunction(
      MediaTimingFunction::functionWithName(platform::quartzcore::kMediaTimingFunctionEaseOut));
  return animation;
}

std::shared_ptr<BasicAnimation> ShadowPathAnimation(const Layer& layer) {
  auto animation = layer.animationForKey("shadowPath");
  // The kind is checked first because the static cast below is valid only for a basic animation.
  if (animation == nullptr || animation->kind() != Animation::Kind::kBasic) return nullptr;
  return std::static_pointer_cast<BasicAnimation>(animation);
}

TEST_CASE("the shadow path follows a running bounds animation and jumps without one") {
  auto layer = Layer::create();
  layer->setShadowPath(RectPath(100));
  struct Case {
    const char* running_key;  // nullptr: nothing runs
    bool animates;
  };
  // "bounds.size" is found through the prefix "bounds"; "position" matches neither followed key,
  // so it counts the same as nothing running.
  const Case cases[] = {
      {"bounds", true},    {"bounds.size", true}, {"cornerRadius", true},
      {"position", false}, {nullptr, false},
  };
  for (const Case& c : cases) {
    CAPTURE(c.running_key);
    layer->removeAllAnimations();
    // Its duration of 9 cannot be mistaken for the followed 0.4. The run must replace it when
    // something is followed and remove it otherwise.
    layer->addAnimation(Running("shadowPath", 9), "shadowPath");  // a stale one
    if (c.running_key != nullptr) layer->addAnimation(Running(c.running_key, 0.4), c.running_key);
    // Made while the path is still 100 wide, since the from value is taken here and not at the
    // run.
    auto action = ZJCSVKCShadowPathActionForLayer(layer);
    CHECK(action->key == "shadowPath");
    layer->setShadowPath(RectPath(200));
    action->runActionForKey("shadowPath", layer.get());
    auto animation = ShadowPathAnimation(*layer);
    if (!c.animates) {
      CHECK(animation == nullptr);
    } else {
      REQUIRE(animation != nullptr);
      CHECK(animation->duration() == doctest::Approx(0.4));
      CHECK(animation->timingFunction() != nullptr);
      // Compares pointers: the new animation carries the followed one's timing function object
      // itself.
      CHECK(animation->timingFunction() == layer->animationForKey(c.running_key)->timingFunction());
      REQUIRE(animation->toValue().has_value());
      CHECK(*animation->toValue() == LayerValue::path(layer->shadowPath()));
    }
    // Back to the starting width, so that the next case again changes 100 to 200 instead of
    // setting an equal path.
    layer->setShadowPath(RectPath(100));
  }
}

TEST_CASE("setting the same shadow path again adds no animation") {
  auto layer = Layer::create();
  layer->setShadowPath(RectPath(100));
  // With a bounds animation to follow, only the equality of the from and to values can stop the
  // action from animating.
  layer->addAnimation(Running("bounds", 0.4), "bounds");
  auto action = ZJCSVKCShadowPathActionForLayer(layer);
  action->runActionForKey("shadowPath", layer.get());
  CHECK(ShadowPathAnimation(*layer) == nullptr);
}

TEST_CASE("an action that follows nothing animates its own key with the default duration") {
  auto layer = Layer::create();
  ZJCSPendingBasicAnimationAction action;
  action.fromValue = LayerValue::number(0);
  action.toValueBlock = [] { return LayerValue::number(1); };
  action.runActionForKey("opacity", layer.get());
  auto animation = layer->animationForKey("opacity");
  REQUIRE(animation != nullptr);
  // The action has no duration and the search for "opacity" found nothing, so the animation's own
  // default remains.
  CHECK(animation->duration() == doctest::Approx(0.25));

  // doctest runs the whole case again for each subcase, so each one starts with a new layer that
  // already has the "opacity" animation added above.
  SUBCASE("\"*\" with nothing running ends the search with nothing") {
    layer->removeAllAnimations();
    // The "*" ends the search before "opacity" is tried, and naming keys at all makes an empty
    // result remove instead of animate.
    action.sourceAnimationKeys = {"*", "opacity"};
    layer->addAnimation(Running("opacity", 1), "unrelated");
    layer->removeAnimationForKey("unrelated");
    action.runActionForKey("opacity", layer.get());
    CHECK(layer->animationForKey("opacity") == nullptr);
  }
  SUBCASE("\"*\" takes the first running animation, whatever its key") {
    layer->removeAllAnimations();
    action.sourceAnimationKeys = {"*"};
    // The key "move" differs from the key path "position", and neither resembles "opacity", so
    // only "*" can have led to the 0.7.
    layer->addAnimation(Running("position", 0.7), "move");
    action.runActionForKey("opacity", layer.get());
    REQUIRE(layer->animationForKey("opacity") != nullptr);
    CHECK(layer->animationForKey("opacity")->duration() == doctest::Approx(0.7));
  }
  SUBCASE("no layer, no action") {
    action.runActionForKey("opacity", nullptr);
  }
}

}  // namespace kvt_ui_pending_basic_animation_action_test
