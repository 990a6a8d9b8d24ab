/*
 * Completes basic animations that lack an end value, attaches start and completion blocks to
 * animations, and keeps a layer redisplaying by running an animation on the follow-along key. Both
 * blocks live in one delegate object held by the animation, and the four block accessors reach it
 * through the same lookup. The setters install that delegate when it is absent, while the getters
 * only look. The hint functions differ in when they act and which duration they choose, and all of
 * them add the animation through kvt_internalHintDuration.
 */
#include "mapview/KVTCoreAnimationExtensions.h"

#include "platform/quartzcore/animation.h"
#include "platform/quartzcore/layer.h"
#include "platform/quartzcore/transaction.h"

#include <algorithm>

using platform::quartzcore::Animation;
using platform::quartzcore::AnimationGroup;
using platform::quartzcore::BasicAnimation;
using platform::quartzcore::Layer;
using platform::quartzcore::LayerValue;
using platform::quartzcore::PropertyAnimation;
using platform::quartzcore::Transaction;

namespace kvt_core_animation_extensions {

// The delegate that carries an animation's blocks; each block is cleared once it ran.
class KVTBlockAnimationDelegate final : public platform::quartzcore::AnimationDelegate {
 public:
  void animationDidStart(const Animation&) override {
    // The block leaves the field before it is called, so a second start notice finds nothing to
    // run, and a new block set from inside the call is not wiped afterwards. The explicit null is
    // needed because a moved-from std::function has an unspecified value.
    KVTAnimationStartBlock block = std::move(startBlock);
    startBlock = nullptr;
    if (block) block();
  }
  void animationDidStop(const Animation&, bool finished) override {
    KVTAnimationCompletionBlock block = std::move(completionBlock);
    completionBlock = nullptr;
    if (block) block(finished);
  }

  KVTAnimationStartBlock startBlock;
  KVTAnimationCompletionBlock completionBlock;
};

KVTBlockAnimationDelegate* BlockDelegateOf(const Animation& animation) {
  // The cast yields null both for an animation without a delegate and for one whose delegate is of
  // another type.
  return dynamic_cast<KVTBlockAnimationDelegate*>(animation.delegate().get());
}

KVTBlockAnimationDelegate& EnsureBlockDelegate(Animation& animation) {
  // Reusing the delegate lets a start block and a completion block be set one after the other
  // without the second losing the first.
  if (auto* delegate = BlockDelegateOf(animation)) return *delegate;
  auto delegate = std::make_shared<KVTBlockAnimationDelegate>();
  animation.setDelegate(delegate);
  return *delegate;
}

bool IsPropertyAnimation(const Animation& animation) {
  return animation.kind() != Animation::Kind::kGroup;
}

}  // namespace kvt_core_animation_extensions

namespace kcae = kvt_core_animation_extensions;

double KVTAnimationDragCoefficient() {
  return 1.0;
}

void KVTPrefillCABasicAnimation(Layer& layer, BasicAnimation& animation) {
  const std::string& key = animation.keyPath();
  // The start has to be settled before the end, because the end may be computed from it. With only
  // a by value of 3 and a shown value of 1, this step stores 1 as the start and the next one
  // stores 1 + 3 = 4 as the end.
  if (!animation.fromValue().has_value()) {
    if (animation.byValue().has_value() && animation.toValue().has_value()) {
      animation.setFromValue(
          LayerValue::number(animation.toValue()->toNumber() - animation.byValue()->toNumber()));
    } else {
      animation.setFromValue(layer.presentationLayer()->valueForKey(key));
    }
  }
  if (!animation.toValue().has_value()) {
    if (animation.fromValue().has_value() && animation.byValue().has_value()) {
      animation.setToValue(
          LayerValue::number(animation.fromValue()->toNumber() + animation.byValue()->toNumber()));
    } else {
      animation.setToValue(layer.valueForKey(key));
    }
  }
}

KVTAnimationStartBlock kvt_startBlock(const Animation& animation) {
  auto* delegate = kcae::BlockDelegateOf(animation);
  return delegate == nullptr ? nullptr : delegate->startBlock;
}

void kvt_SetStartBlock(Animation& animation, KVTAnimationStartBlock block) {
  kcae::EnsureBlockDelegate(animation).startBlock = std::move(block);
}

KVTAnimationCompletionBlock kvt_completionBlock(const Animation& animation) {
  auto* delegate = kcae::BlockDelegateOf(animation);
  return delegate == nullptr ? nullptr : delegate->completionBlock;
}

void kvt_SetCompletionBlock(Animation& animation, KVTAnimationCompletionBlock block) {
  kcae::EnsureBlockDelegate(animation).completionBlock = std::move(block);
}

void kvt_propertyAnimationsWithBlock(const AnimationGroup& group,
                                     const std::function<void(PropertyAnimation&)>& block) {
  for (const auto& member : group.animations()) {
    // The kind test is what makes the static_cast valid; null members and nested groups are passed
    // over, and nested groups are not descended into.
    if (member != nullptr && kcae::IsPropertyAnimation(*member)) {
      block(static_cast<PropertyAnimation&>(*member));
    }
  }
}

bool kvt_needsDisplayForKey(std::string_view key, bool baseAnswer) {
  return key == kKVTFollowAlongKey || baseAnswer;
}

void kvt_internalHintDuration(Layer& layer, double duration) {
  auto hint = PropertyAnimation::animationWithKeyPath(kKVTFollowAlongKey);
  hint->setDuration(duration);
  layer.addAnimation(hint, "");
}

void kvt_hintDidChangeValueForDisplayKey(Layer& layer) {
  if (layer.isPresentationCopy()) return;
  // The negated comparison also treats a NaN duration as unanimated.
  if (Transaction::disableActions() || !(Transaction::animationDuration() > 0)) {
    kvt_internalHintDuration(layer, kKVTFollowAlongHintDuration);
  }
}

void kvt_followAlongToAnimation(Layer& layer, const Animation* animation) {
  kvt_internalHintDuration(layer, animation == nullptr ? kKVTFollowAlongHintDuration
                                                       : animation->duration());
}

void kvt_hintBrokenDisplayAnimation(Layer& layer, const Animation& animation,
                                    const std::set<std::string, std::less<>>& keys) {
  // Kept apart from the duration, so that a matching animation of 0 seconds still leads to a hint,
  // which then lasts as long as the transaction.
  bool found = false;
  double duration = 0;
  if (kcae::IsPropertyAnimation(animation)) {
    const auto& property = static_cast<const PropertyAnimation&>(animation);
    if (keys.count(property.keyPath()) != 0) {
      found = true;
      duration = animation.duration();
    }
  } else {
    for (const auto& member : static_cast<const AnimationGroup&>(animation).animations()) {
      // Only plain property animations: the others interpolate values the layer displays
      // by itself.
      if (member == nullptr || member->kind() != Animation::Kind::kProperty) continue;
      if (keys.count(static_cast<const PropertyAnimation&>(*member).keyPath()) == 0) continue;
      found = true;
      // The longest matching member wins and the group's own duration is not consulted: matches of
      // 1 and 3 seconds under a 0.3-second transaction give a hint of 3.
      duration = std::max(duration, member->duration());
    }
  }
  if (found) {
    kvt_internalHintDuration(layer, std::max(duration, Transaction::animationDuration()));
  }
}
