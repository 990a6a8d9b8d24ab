/*
 * Finds a running animation to follow and gives its duration and timing to a new basic animation
 * of the changed key. The shadow path factory takes the from value when the action is made, while
 * the to value is read only when the action runs. The property therefore has to be set between
 * those two steps for a change to be seen.
 */
#include "ui/kits/viewkit/pending_basic_animation_action.h"

#include "platform/quartzcore/animation.h"
#include "platform/quartzcore/layer.h"

namespace {

using platform::quartzcore::Animation;
using platform::quartzcore::Layer;

std::shared_ptr<Animation> FindSourceAnimation(const Layer& source,
                                               const std::vector<std::string>& search_keys) {
  const std::vector<std::string> running = source.animationKeys();
  for (const std::string& search : search_keys) {
    if (search == "*") {
      // Whatever runs first, and the search ends here even when nothing runs.
      return running.empty() ? nullptr : source.animationForKey(running.front());
    }
    // An exact key wins over a prefixed one that runs earlier: with "bounds.size" and "bounds"
    // both running, "bounds" picks the latter.
    if (auto exact = source.animationForKey(search)) return exact;
    for (const std::string& key : running) {
      if (key.starts_with(search)) {
        if (auto prefixed = source.animationForKey(key)) return prefixed;
        break;
      }
    }
  }
  return nullptr;
}

}  // namespace

void ZJCSPendingBasicAnimationAction::runActionForKey(std::string_view eventKey,
                                                      Layer* object) const {
  if (object == nullptr) return;
  const Layer& source = sourceLayer != nullptr ? *sourceLayer : *object;
  const std::vector<std::string> search_keys = sourceAnimationKeys.empty()
                                                   ? std::vector<std::string>{std::string(eventKey)}
                                                   : sourceAnimationKeys;
  // Looked up before anything is removed or added, because with no source set this may be the
  // event key's own animation, which the new one takes over from. The shared pointer keeps it
  // readable until the end.
  std::shared_ptr<Animation> found = FindSourceAnimation(source, search_keys);
  const std::optional<platform::quartzcore::LayerValue> to =
      toValueBlock ? toValueBlock() : std::nullopt;
  // Tells "asked to follow something" from the fallback to the event key; only the former makes a
  // failed search cancel the animation.
  const bool has_source = sourceLayer != nullptr || !sourceAnimationKeys.empty();
  // Two absent values also compare equal, so a property unset before and after does not animate.
  // An absent value against a present one does.
  if (fromValue == to || (found == nullptr && has_source)) {
    object->removeAnimationForKey(eventKey);
    return;
  }
  auto animation =
      platform::quartzcore::BasicAnimation::animationWithKeyPath(std::string(eventKey));
  animation->setFromValue(fromValue);
  animation->setToValue(to);
  if (duration > 0) {
    animation->setDuration(duration);
  } else if (found != nullptr) {
    animation->setDuration(found->duration());
  }
  if (timingFunction != nullptr) {
    animation->setTimingFunction(timingFunction);
  } else if (found != nullptr) {
    animation->setTimingFunction(found->timingFunction());
  }
  object->addAnimation(animation, eventKey);
}

bool ZJCSIsVKCShadowPathKey(std::string_view key) {
  return key == platform::quartzcore::kLayerKeyShadowPath;
}

std::shared_ptr<ZJCSPendingBasicAnimationAction>
ZJCSVKCShadowPathActionForLayer(const std::shared_ptr<Layer>& layer) {
  auto action = std::make_shared<ZJCSPendingBasicAnimationAction>();
  action->key = platform::quartzcore::kLayerKeyShadowPath;
  if (auto shown = layer->presentationLayer()) {
    auto value = shown->valueForKey(platform::quartzcore::kLayerKeyShadowPath);
    if (!value.isNone()) action->fromValue = value;
  }
  // Evaluated at run time, so it sees a path set after the action was made.
  action->toValueBlock = [layer]() -> std::optional<platform::quartzcore::LayerValue> {
    auto value = layer->valueForKey(platform::quartzcore::kLayerKeyShadowPath);
    // Mapped to an empty optional to match how an unset `fromValue` is represented, so that the
    // comparison in runActionForKey treats the two as equal.
    if (value.isNone()) return std::nullopt;
    return value;
  };
  action->sourceAnimationKeys = {platform::quartzcore::kLayerKeyBounds,
                                 platform::quartzcore::kLayerKeyCornerRadius};
  return action;
}
