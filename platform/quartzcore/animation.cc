#include "platform/quartzcore/animation.h"

namespace platform::quartzcore {

void Animation::setDuration(double duration) { duration_ = duration; }
foundation::Value Animation::valueForKey(std::string_view) const { return {}; }
void Animation::setValueForKey(std::string, foundation::Value) {}
std::optional<double> Animation::progressAt(double) const { return std::nullopt; }
bool Animation::hasEndedAt(double) const { return true; }

std::shared_ptr<PropertyAnimation> PropertyAnimation::animationWithKeyPath(std::string key_path) {
  return std::make_shared<PropertyAnimation>(std::move(key_path));
}
std::shared_ptr<Animation> PropertyAnimation::copy() const {
  return std::make_shared<PropertyAnimation>(*this);
}
std::optional<LayerValue> PropertyAnimation::valueAtProgress(double, const LayerValue&) const {
  return std::nullopt;
}

std::shared_ptr<BasicAnimation> BasicAnimation::animationWithKeyPath(std::string key_path) {
  return std::make_shared<BasicAnimation>(std::move(key_path));
}
std::shared_ptr<Animation> BasicAnimation::copy() const {
  return std::make_shared<BasicAnimation>(*this);
}
std::optional<LayerValue> BasicAnimation::valueAtProgress(double, const LayerValue&) const {
  return std::nullopt;
}

std::shared_ptr<KeyframeAnimation> KeyframeAnimation::animationWithKeyPath(std::string key_path) {
  return std::make_shared<KeyframeAnimation>(std::move(key_path));
}
std::shared_ptr<Animation> KeyframeAnimation::copy() const {
  return std::make_shared<KeyframeAnimation>(*this);
}
std::optional<LayerValue> KeyframeAnimation::valueAtProgress(double, const LayerValue&) const {
  return std::nullopt;
}

std::shared_ptr<AnimationGroup> AnimationGroup::animation() {
  return std::make_shared<AnimationGroup>();
}
std::shared_ptr<Animation> AnimationGroup::copy() const {
  return std::make_shared<AnimationGroup>(*this);
}

bool AnimationTouchesKeyPath(const Animation&, std::string_view) { return false; }

}  // namespace platform::quartzcore
