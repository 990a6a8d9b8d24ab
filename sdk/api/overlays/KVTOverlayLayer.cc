/*
 * Turns property changes of a layer into basic animations and drops redraws that would show
 * nothing new just after one starts. A change reaches actionForKey, which may answer with an
 * animation; addAnimation completes a copy of it and records a time window for the layer. display
 * then reads that window and, inside it, compares the layer with its presented copy before passing
 * the redraw on. Subclasses steer this through the virtual hooks, whose defaults here animate
 * implicitly and treat two layers as different.
 */
#include "sdk/api/overlays/KVTOverlayLayer.h"

#include "mapview/KVTCoreAnimationExtensions.h"
#include "platform/quartzcore/animation.h"
#include "platform/quartzcore/media_time.h"
#include "platform/quartzcore/transaction.h"

using platform::quartzcore::Animation;
using platform::quartzcore::BasicAnimation;

KVTOverlayLayer::~KVTOverlayLayer() {
  // The table is keyed by address, so a leftover entry would be picked up by a later layer
  // allocated at the same place.
  if (hasNoFlickWindow()) noFlickWindows().erase(this);
}

KVTOverlayLayer::NoFlickWindows& KVTOverlayLayer::noFlickWindows() {
  // Never destroyed, so layers that die during static teardown can still erase their entries.
  static auto* const windows = new NoFlickWindows();
  return *windows;
}

KVTOverlayLayer::NoFlickWindow& KVTOverlayLayer::mutableNoFlickWindow() {
  // The flag and the entry are made together; the getters' at() would throw for a flag without an
  // entry.
  subclass_flags_ |= kHasNoFlickWindowFlag;
  return noFlickWindows()[this];
}

double KVTOverlayLayer::noFlickCheckBefore() const {
  return hasNoFlickWindow() ? noFlickWindows().at(this).before : 0;
}

double KVTOverlayLayer::noFlickCheckAfter() const {
  return hasNoFlickWindow() ? noFlickWindows().at(this).after : 0;
}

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
    // Filling in values and executeAnimation change the animation, so they work on a copy and the
    // caller's object stays as it was.
    auto copy = std::static_pointer_cast<BasicAnimation>(animation->copy());
    KVTPrefillCABasicAnimation(*this, *copy);
    executeAnimation(*copy);
    const double now = platform::quartzcore::CurrentMediaTime();
    NoFlickWindow& window = mutableNoFlickWindow();
    // A short animation may end before the next frame; its redraws must all go through.
    if (animation->duration() < kNoFlickWindow) window.before = now + kNoFlickWindow;
    // A long animation added at 10.00 leaves before at 0 and sets after to 10.05, so a redraw at
    // 10.02 is compared. A short one sets both to 10.05, so the redraw at 10.02 goes straight
    // through.
    window.after = now + kNoFlickWindow;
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
  if (source != nullptr && source->hasNoFlickWindow()) {
    const NoFlickWindow window = noFlickWindows().at(source);
    mutableNoFlickWindow() = window;
  }
}
