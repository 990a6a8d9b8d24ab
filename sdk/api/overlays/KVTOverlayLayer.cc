#include "sdk/api/overlays/KVTOverlayLayer.h"

#include "mapview/KVTCoreAnimationExtensions.h"
#include "platform/quartzcore/animation.h"
#include "platform/quartzcore/media_time.h"
#include "platform/quartzcore/transaction.h"

using platform::quartzcore::Animation;
using platform::quartzcore::BasicAnimation;

bool KVTOverlayLayer::isEqualToLayer(const KVTOverlayLayer& /*other*/) const {
  return false;
}

void KVTOverlayLayer::executeAnimation(BasicAnimation& /*animation*/) {}

const KVTOverlayLayer::KeySet& KVTOverlayLayer::hintBrokenAnimationKeys() const {
  static const KeySet none;
  return none;
}

bool KVTOverlayLayer::shouldAddActionForKey(std::string_view /*key*/) const {
  return true;
}

std::shared_ptr<Animation> KVTOverlayLayer::actionForKey(std::string_view key) {
  if (std::shared_ptr<Animation> inherited = Layer::actionForKey(key)) return inherited;
  if (superlayer() == nullptr || !shouldAddActionForKey(key)) return nullptr;
  auto animation = BasicAnimation::animationWithKeyPath(std::string(key));
  animation->setDuration(platform::quartzcore::Transaction::animationDuration());
  animation->setFromValue(presentationLayer()->valueForKey(key));
  return animation;
}

void KVTOverlayLayer::addAnimation(const std::shared_ptr<Animation>& animation,
                                   std::string_view key) {
  if (animation == nullptr) return;
  kvt_hintBrokenDisplayAnimation(*this, *animation, hintBrokenAnimationKeys());
  std::shared_ptr<Animation> added = animation;
  if (dynamic_cast<const BasicAnimation*>(animation.get()) != nullptr) {
    auto copy = std::static_pointer_cast<BasicAnimation>(animation->copy());
    KVTPrefillCABasicAnimation(*this, *copy);
    executeAnimation(*copy);
    const double now = platform::quartzcore::CurrentMediaTime();
    if (no_flick_ == nullptr) no_flick_ = std::make_unique<NoFlickWindow>();
    // A short animation may end before the next frame; its redraws must all go through.
    if (animation->duration() < kNoFlickWindow) no_flick_->before = now + kNoFlickWindow;
    no_flick_->after = now + kNoFlickWindow;
    added = copy;
  }
  Layer::addAnimation(added, key);
}

void KVTOverlayLayer::display() {
  const double now = platform::quartzcore::CurrentMediaTime();
  if (now >= noFlickCheckBefore() && now <= noFlickCheckAfter()) {
    // The first frames of an animation present the values the overlay already shows.
    std::shared_ptr<Layer> presented = presentationLayer();
    if (presented != nullptr && isEqual(*presented)) return;
  }
  Layer::display();
}

bool KVTOverlayLayer::isEqual(const Layer& other) const {
  if (&other == this) return true;
  const auto* overlay_layer = dynamic_cast<const KVTOverlayLayer*>(&other);
  return overlay_layer != nullptr && isEqualToLayer(*overlay_layer);
}

void KVTOverlayLayer::initWithLayer(const Layer& model) {
  Layer::initWithLayer(model);
  const auto* source = dynamic_cast<const KVTOverlayLayer*>(&model);
  if (source != nullptr && source->no_flick_ != nullptr) {
    no_flick_ = std::make_unique<NoFlickWindow>(*source->no_flick_);
  }
}
