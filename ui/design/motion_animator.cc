/*
 * Turns property changes on layers into explicit animations, either from a list of values or by
 * running a block and recording which animatable properties it touches. In both cases the model
 * value goes straight to its destination and the animation covers the way there, so nothing needs
 * restoring when it ends. Traits yield an animation object or null, null meaning the change is
 * applied at once; the animator fills in its end points, makes them relative if additive, and
 * hands it to the registrar, which tracks it until its transaction completes. Interception works
 * through a process-wide context stack without a lock, so those calls belong on one thread.
 */
#include "ui/design/motion_animator.h"

#include "platform/quartzcore/animation.h"
#include "platform/quartzcore/layer.h"
#include "platform/quartzcore/media_time.h"
#include "platform/quartzcore/transaction.h"
#include "platform/uikit/color.h"

#include <algorithm>
#include <cmath>
#include <set>

using platform::quartzcore::BasicAnimation;
using platform::quartzcore::Layer;
using platform::quartzcore::LayerValue;
using platform::quartzcore::SpringAnimation;
using platform::quartzcore::Transaction;

namespace {

// Key of the time scale within a transaction's own values; the getter and the setter below must
// agree on it.
constexpr char kTimeScaleFactorKey[] = "vkm_timeScaleFactor";

// Gatekeeper for interception: a change to a key outside this set is not recorded and finds its
// action as usual. The transparent comparator lets a string_view be looked up without building a
// string, and the set is never destroyed, so it stays usable during process exit.
const std::set<std::string, std::less<>>& AllAnimatableKeyPaths() {
  static const auto* paths = new std::set<std::string, std::less<>>{VKMKeyPathAnchorPoint,
                                                                    VKMKeyPathBackgroundColor,
                                                                    VKMKeyPathBounds,
                                                                    VKMKeyPathBorderWidth,
                                                                    VKMKeyPathBorderColor,
                                                                    VKMKeyPathCornerRadius,
                                                                    VKMKeyPathHeight,
                                                                    VKMKeyPathOpacity,
                                                                    VKMKeyPathPosition,
                                                                    VKMKeyPathRotation,
                                                                    VKMKeyPathScale,
                                                                    VKMKeyPathShadowColor,
                                                                    VKMKeyPathShadowOffset,
                                                                    VKMKeyPathShadowOpacity,
                                                                    VKMKeyPathShadowRadius,
                                                                    VKMKeyPathStrokeStart,
                                                                    VKMKeyPathStrokeEnd,
                                                                    VKMKeyPathTransform,
                                                                    VKMKeyPathWidth,
                                                                    VKMKeyPathX,
                                                                    VKMKeyPathY,
                                                                    VKMKeyPathZ};
  return *paths;
}

// Exceptions that the value's kind would not reveal: opacity is a number and the anchor point a
// point, both of which VKMCanAnimationBeAdditive would otherwise accept.
bool IsAnimationKeyPathAlwaysNonAdditive(std::string_view path) {
  return path == VKMKeyPathAnchorPoint || path == VKMKeyPathBackgroundColor ||
         path == VKMKeyPathOpacity;
}

// The contexts of the running VKMAnimateImplicitly calls, innermost last; null while none runs.
std::vector<KVTx_VKMActionContext>* sActionContext = nullptr;

// Catches an animatable change while an interception runs; false lets the change look for its
// action as usual.
bool ActionForKey(Layer& layer, std::string_view key) {
  if (sActionContext == nullptr || sActionContext->empty() ||
      !AllAnimatableKeyPaths().contains(key))
    return false;
  // The key is copied into a string because the recorded action outlives this call, while the view
  // need not.
  sActionContext->back().addActionForLayer(layer.shared_from_this(), std::string(key));
  return true;
}

// Writes a model value without setting off an implicit animation. The nested transaction confines
// the disabled actions to this one write, leaving the caller's transaction as it was.
void CommitToModel(Layer& layer, const std::string& keyPath, const LayerValue& value) {
  Transaction::begin();
  Transaction::setDisableActions(true);
  layer.setValueForKey(keyPath, value);
  Transaction::commit();
}

}  // namespace

// Snapshots both the model value and the value on screen; they differ while an earlier animation
// is still running. It has to run before the change reaches the layer, otherwise the start would
// equal the destination. The layer must not be null, and it is moved from only after both reads.
KVTx_VKMImplicitAction KVTx_VKMImplicitAction::initWithLayer(std::shared_ptr<Layer> layer,
                                                             std::string keyPath) {
  KVTx_VKMImplicitAction action;
  action.initialModelValue = layer->valueForKey(keyPath);
  // Every layer can present itself here.
  action.hadPresentationLayer = true;
  action.initialPresentationValue = layer->presentationLayer()->valueForKey(keyPath);
  action.layer = std::move(layer);
  action.keyPath = std::move(keyPath);
  return action;
}

void KVTx_VKMActionContext::addActionForLayer(std::shared_ptr<Layer> layer, std::string keyPath) {
  actions_.push_back(KVTx_VKMImplicitAction::initWithLayer(std::move(layer), std::move(keyPath)));
}

// Runs the block once and returns the changes it made to animatable properties, in order. Calls
// may nest: changes made inside an inner call land in the inner context only, so the outer call
// does not get them. The changes themselves are made on the layers, not held back.
std::vector<KVTx_VKMImplicitAction> VKMAnimateImplicitly(const std::function<void()>& block) {
  if (!block) return {};
  // The stack exists exactly while a call is running, so the hook is pushed by the outermost call
  // alone and popped again when the last context goes.
  if (sActionContext == nullptr) {
    sActionContext = new std::vector<KVTx_VKMActionContext>();
    // Only the innermost context collects: the hook always reads the stack's top.
    platform::quartzcore::PushLayerActionHook(ActionForKey);
  }
  sActionContext->emplace_back();
  block();
  // Copied out before the pop, which destroys the context that owns the list.
  std::vector<KVTx_VKMImplicitAction> caught = sActionContext->back().interceptedActions();
  sActionContext->pop_back();
  if (sActionContext->empty()) {
    platform::quartzcore::PopLayerActionHook();
    delete sActionContext;
    sActionContext = nullptr;
  }
  return caught;
}

std::optional<std::shared_ptr<platform::quartzcore::Animation>>
KVTx_VKMLayerDelegate::actionForLayer(Layer& layer, std::string_view key) {
  // Asking the layer for its own action would ask this delegate again: there is never one.
  ActionForKey(layer, key);
  // An engaged optional holding null, as opposed to nullopt: the delegate does give an answer, and
  // the answer is that there is no animation.
  return std::shared_ptr<platform::quartzcore::Animation>();
}

const std::shared_ptr<KVTx_VKMLayerDelegate>& KVTx_VKMMotionAnimator::sharedLayerDelegate() {
  static const auto* delegate =
      new std::shared_ptr<KVTx_VKMLayerDelegate>(std::make_shared<KVTx_VKMLayerDelegate>());
  return *delegate;
}

// Additive animations need values that can be expressed as an offset from the destination.
// Colours, rects and empty values fall through to false and are animated with absolute end points
// instead.
bool VKMCanAnimationBeAdditive(std::string_view keyPath, const LayerValue& toValue) {
  if (IsAnimationKeyPathAlwaysNonAdditive(keyPath)) return false;
  switch (toValue.kind()) {
  case LayerValue::Kind::kNumber:
  case LayerValue::Kind::kPoint:
  case LayerValue::Kind::kSize:
  case LayerValue::Kind::kTransform:
    return true;
  default:
    return false;
  }
}

// Builds an animation that carries only timing; the key path stays empty until addAnimation sets
// it. Null tells the callers to apply the change immediately, and results from a missing curve, an
// unrecognised curve type, or a timing-function duration that scales to exactly 0. A duration of
// 0.3 with factor 2 gives 0.6.
std::shared_ptr<BasicAnimation> VKMAnimationFromTraits(const KVTx_VKMAnimationTraits& traits,
                                                       double factor) {
  const auto& curve = traits.timingCurve;
  if (curve == nullptr) return nullptr;
  if (auto* function = dynamic_cast<const KVTx_VKMTimingFunctionCurve*>(curve.get())) {
    const double duration = traits.duration * factor;
    if (duration == 0) return nullptr;
    auto animation = BasicAnimation::animationWithKeyPath("");
    animation->setTimingFunction(function->function);
    animation->setDuration(duration);
    return animation;
  }
  std::shared_ptr<KVTx_VKMSpringTimingCurve> spring;
  // A generator is resolved into a concrete spring first, so both kinds of spring traits share the
  // setup below.
  if (auto* generator = dynamic_cast<const KVTx_VKMSpringTimingCurveGenerator*>(curve.get())) {
    spring = generator->springTimingCurve();
  } else {
    spring = std::dynamic_pointer_cast<KVTx_VKMSpringTimingCurve>(curve);
  }
  if (spring == nullptr) return nullptr;
  auto animation = SpringAnimation::animationWithKeyPath("");
  animation->setMass(spring->mass);
  animation->setStiffness(spring->tension);
  animation->setDamping(spring->friction);
  // A spring runs on its own clock: the time scale does not apply.
  animation->setDuration(traits.duration);
  return animation;
}

// Rewrites absolute end points as offsets from the destination for additive animations, and
// settles velocity and duration for springs. Needs from, to and the additive flag to be set
// already. A number going from 10 to 30 becomes -20 to 0: added to a model value of 30, it shows
// 10 at the start and 30 at the end.
void VKMConfigureAnimation(BasicAnimation& animation, const KVTx_VKMAnimationTraits& traits) {
  auto* spring_animation = dynamic_cast<SpringAnimation*>(&animation);
  auto* spring_curve = dynamic_cast<const KVTx_VKMSpringTimingCurve*>(traits.timingCurve.get());
  const bool spring = spring_animation != nullptr && spring_curve != nullptr;
  // A plain animation that is not additive keeps its absolute end points and its duration.
  if (!animation.isAdditive() && !spring) return;
  const LayerValue to = animation.toValue().value_or(LayerValue());
  const LayerValue from = animation.fromValue().value_or(LayerValue());
  double displacement = 0;
  if (to.kind() == LayerValue::Kind::kNumber && from.kind() == LayerValue::Kind::kNumber) {
    const double delta = to.toNumber() - from.toNumber();
    if (animation.isAdditive()) {
      animation.setFromValue(LayerValue::number(-delta));
      animation.setToValue(LayerValue::number(0));
    }
    // Signed travel towards the destination, computed even when the end points stay absolute,
    // since a spring needs it for its velocity.
    displacement = delta;
  } else if ((to.kind() == LayerValue::Kind::kPoint || to.kind() == LayerValue::Kind::kSize) &&
             from.kind() == to.kind()) {
    const bool point = to.kind() == LayerValue::Kind::kPoint;
    const double dx =
        point ? from.toPoint().x - to.toPoint().x : from.toSize().width - to.toSize().width;
    const double dy =
        point ? from.toPoint().y - to.toPoint().y : from.toSize().height - to.toSize().height;
    if (animation.isAdditive()) {
      animation.setFromValue(point ? LayerValue::point({dx, dy}) : LayerValue::size({dx, dy}));
      animation.setToValue(point ? LayerValue::point({0, 0}) : LayerValue::size({0, 0}));
    }
    // The axis with the larger travel decides, and the minus turns from-minus-to back into travel.
    // From (0, 0) to (30, -40), dx is -30 and dy is 40, so the displacement is -40.
    displacement = -(std::fabs(dx) > std::fabs(dy) ? dx : dy);
  } else if (to.kind() == LayerValue::Kind::kRect && from.kind() == LayerValue::Kind::kRect) {
    const auto a = from.toRect(), b = to.toRect();
    const double d[4] = {a.origin.x - b.origin.x, a.origin.y - b.origin.y,
                         a.size.width - b.size.width, a.size.height - b.size.height};
    if (animation.isAdditive()) {
      animation.setFromValue(LayerValue::rect({{d[0], d[1]}, {d[2], d[3]}}));
      animation.setToValue(LayerValue::rect({}));
    }
    // The same choice over four components; the comparison is strict, so on a tie the earlier
    // component stays.
    double largest = d[0];
    for (double v : {d[1], d[2], d[3]}) {
      if (std::fabs(v) > std::fabs(largest)) largest = v;
    }
    displacement = -largest;
  } else if (to.kind() == LayerValue::Kind::kTransform &&
             from.kind() == LayerValue::Kind::kTransform) {
    // Added onto the destination, from · to⁻¹ shows `from` and the identity shows `to`.
    if (animation.isAdditive()) {
      animation.setFromValue(
          LayerValue::transform(from.toTransform().concat(to.toTransform().inverted())));
      animation.setToValue(LayerValue::transform(platform::quartzcore::Transform3D::identity()));
    }
  }
  if (spring) {
    // Initial velocity is given in value units per second but the animation wants it relative to
    // the distance: 500 over a displacement of 250 becomes 2. The threshold avoids dividing by
    // almost nothing, and it also skips transforms, whose displacement stays 0.
    if (std::fabs(displacement) > 1e-5) {
      spring_animation->setInitialVelocity(spring_curve->initialVelocity / displacement);
    }
    // Comes after the velocity because the settling time depends on it; this replaces the duration
    // taken from the traits.
    spring_animation->setDuration(spring_animation->settlingDuration());
  }
}

// Gives one output per input, in the same positions, so the first and last values still match what
// the caller passed. The first value sets the expected type.
std::vector<LayerValue>
VKMCoerceUIKitValuesToCoreAnimationValues(const std::vector<VKMAnimationValue>& values) {
  std::vector<LayerValue> coerced;
  coerced.reserve(values.size());
  const size_t kind = values.empty() ? 0 : values.front().index();
  for (const auto& value : values) {
    // A value of another type than the first becomes an empty value rather than being dropped,
    // which would shift those after it.
    if (value.index() != kind) {
      coerced.emplace_back();
    } else if (const auto* layer_value = std::get_if<LayerValue>(&value)) {
      coerced.push_back(*layer_value);
    } else if (const auto* color =
                   std::get_if<std::shared_ptr<const platform::uikit::Color>>(&value)) {
      coerced.push_back(*color != nullptr ? LayerValue::color((*color)->CGColor()) : LayerValue());
    } else {
      coerced.push_back(LayerValue::transform(platform::quartzcore::Transform3D::fromAffine(
          std::get<platform::coregraphics::AffineTransform>(value))));
    }
  }
  return coerced;
}

double VKMSimulatorAnimationDragCoefficient() {
  return 1.0;
}

// Reads the override from the current transaction; nullopt when none is set or the stored value is
// not a double, which lets the animator fall back to its own factor.
std::optional<double> KVTx_vkm_timeScaleFactor() {
  const auto value = Transaction::valueForKey(kTimeScaleFactorKey);
  if (const double* number = value.getIf<double>()) return *number;
  return std::nullopt;
}

// Stored on the transaction, not on an animator, so it reaches whichever animator reads it within
// that transaction.
void KVTx_vkm_setTimeScaleFactor(double factor) {
  Transaction::setValueForKey(kTimeScaleFactorKey, platform::foundation::Value(factor));
}

// --- Registrar ---

std::shared_ptr<const KVTx_VKMRegisteredAnimation>
KVTx_VKMRegisteredAnimation::initWithKey(std::string key,
                                         std::shared_ptr<BasicAnimation> animation) {
  return std::make_shared<const KVTx_VKMRegisteredAnimation>(std::move(key), std::move(animation));
}

// Adds the animation to the layer and keeps a record of it until the transaction completes. A
// given key replaces an animation running under the same key; an empty one asks for a fresh key,
// so that animations can run side by side.
void KVTx_VKMAnimationRegistrar::addAnimation(const std::shared_ptr<BasicAnimation>& animation,
                                              const std::shared_ptr<Layer>& layer, std::string key,
                                              std::function<void(bool)> completion) {
  if (key.empty()) {
    // The counter separates keys within this registrar, and the object's address separates
    // registrars that animate the same layer.
    key = "vkm-" + std::to_string(next_key_++) + "-" +
          std::to_string(reinterpret_cast<uintptr_t>(this));
  }
  auto registered = KVTx_VKMRegisteredAnimation::initWithKey(key, animation);
  registered_->push_back({layer, registered});
  // Held weakly because the completion can arrive after the registrar is gone, as with the
  // temporary animators used by animateWithDuration.
  std::weak_ptr<std::vector<Entry>> entries = registered_;
  Transaction::begin();
  // The completion block must be set before the animation is added: a transaction's completion
  // covers only animations added after it.
  Transaction::setCompletionBlock([entries, registered, completion = std::move(completion)] {
    if (auto live = entries.lock()) {
      // Matches the record itself, not its key. When a second opacity animation replaces the first
      // under the same key, the first one's completion then leaves the second one's record alone.
      std::erase_if(*live, [&](const Entry& e) { return e.registered == registered; });
    }
    if (completion) completion(true);
  });
  layer->addAnimation(animation, key);
  Transaction::commit();
}

void KVTx_VKMAnimationRegistrar::forEachAnimation(
    const std::function<void(Layer&, const BasicAnimation&, const std::string&)>& block) const {
  // Iterates over a copy, since the block may start or stop animations and so change the list.
  // Entries whose layer has died are skipped.
  const auto entries = *registered_;
  for (const auto& entry : entries) {
    if (auto layer = entry.layer.lock()) {
      block(*layer, *entry.registered->animation, entry.registered->key);
    }
  }
}

// Freezes the tracked layers at what is on screen by copying the presented value of each animated
// key path into the model. The animations themselves stay in place until removeAllAnimations.
void KVTx_VKMAnimationRegistrar::commitCurrentAnimationValuesToAllLayers() {
  const auto entries = *registered_;
  for (const auto& entry : entries) {
    auto layer = entry.layer.lock();
    if (layer == nullptr) continue;
    const std::string& keyPath = entry.registered->animation->keyPath();
    CommitToModel(*layer, keyPath, layer->presentationLayer()->valueForKey(keyPath));
  }
}

void KVTx_VKMAnimationRegistrar::removeAllAnimations() {
  // The list is emptied before any animation is removed, so a completion triggered by a removal
  // finds no record left to erase. The explicit clear is needed because a moved-from vector has no
  // guaranteed contents.
  const auto entries = std::move(*registered_);
  registered_->clear();
  for (const auto& entry : entries) {
    if (auto layer = entry.layer.lock()) layer->removeAnimationForKey(entry.registered->key);
  }
}

// --- Animator ---

double KVTx_VKMMotionAnimator::computedTimeScaleFactor() const {
  // A factor on the transaction replaces the animator's own instead of multiplying it: with 2 on
  // the animator and 0.5 on the transaction the result is 0.5. A result of 0 makes both
  // animateWithTraits overloads skip animating.
  return KVTx_vkm_timeScaleFactor().value_or(timeScaleFactor) *
         VKMSimulatorAnimationDragCoefficient();
}

// The order matters: once the animations are gone the layers show their model values, which are
// already the destinations, so committing afterwards would make them jump to the end.
void KVTx_VKMMotionAnimator::stopAllAnimations() {
  registrar_.commitCurrentAnimationValuesToAllLayers();
  registrar_.removeAllAnimations();
}

// Shared last step of both animateWithTraits overloads: completes a timing-only animation and
// registers it. The start value comes from a callback because which one is right, model or
// presented, depends on whether the animation turns out additive.
void KVTx_VKMMotionAnimator::addAnimation(const std::shared_ptr<BasicAnimation>& animation,
                                          const std::shared_ptr<Layer>& layer,
                                          const std::string& keyPath,
                                          const KVTx_VKMAnimationTraits& traits, double factor,
                                          const LayerValue& destination,
                                          const std::function<LayerValue(bool)>& initialValue,
                                          std::function<void(bool)> completion) {
  animation->setKeyPath(keyPath);
  animation->setToValue(destination);
  const bool is_additive = additive && VKMCanAnimationBeAdditive(keyPath, destination);
  animation->setAdditive(is_additive);
  // An additive animation starts from the model value even when continuing from the current state,
  // because earlier additive animations keep contributing their offsets. With the model at 100, a
  // running offset of -40 and a new destination of 200, the layer shows 200 - 100 - 40 = 60,
  // exactly as before.
  animation->setFromValue(initialValue(beginFromCurrentState && !is_additive));
  VKMConfigureAnimation(*animation, traits);
  const double now = platform::quartzcore::CurrentMediaTime();
  if (traits.delay == 0) {
    animation->setBeginTime(now);
  } else {
    animation->setBeginTime(now + traits.delay * factor);
    // The model already holds the destination, so without backwards fill the layer would show the
    // end value during the delay and then snap back to the start. The delay is scaled too: 0.5
    // with factor 2 waits one second.
    animation->setFillMode(platform::quartzcore::FillMode::kBackwards);
  }
  // Additive animations get a unique key and stack up; others use the key path, so a new one takes
  // the place of its predecessor.
  registrar_.addAnimation(animation, layer, is_additive ? std::string() : keyPath,
                          std::move(completion));
}

// Animates one key path from the first value to the last; values in between do not affect the
// result. With beginFromCurrentState the first value is ignored in favour of the layer's own.
void KVTx_VKMMotionAnimator::animateWithTraits(const KVTx_VKMAnimationTraits& traits,
                                               std::vector<VKMAnimationValue> given,
                                               const std::shared_ptr<Layer>& layer,
                                               const std::string& keyPath,
                                               std::function<void(bool)> completion) {
  if (layer == nullptr || given.empty()) {
    if (completion) completion(true);
    return;
  }
  // Reversing comes first, so the resting value changes as well: 0, 1 reversed ends with the model
  // at 0.
  if (shouldReverseValues) std::reverse(given.begin(), given.end());
  const std::vector<LayerValue> values = VKMCoerceUIKitValuesToCoreAnimationValues(given);
  const LayerValue last = values.back();
  const double factor = computedTimeScaleFactor();
  auto animation = factor == 0 ? nullptr : VKMAnimationFromTraits(traits, factor);
  if (animation == nullptr) {
    // Without an animation the change still takes effect, and the completion runs before this call
    // returns. Tracers are not called on this path.
    CommitToModel(*layer, keyPath, last);
    if (completion) completion(true);
    return;
  }
  const LayerValue first = values.front();
  auto initial = [&](bool wantsPresentation) {
    if (!beginFromCurrentState) return first;
    return wantsPresentation ? layer->presentationLayer()->valueForKey(keyPath)
                             : layer->valueForKey(keyPath);
  };
  // Has to come before the model is written: the start value may be read from the layer in here,
  // and after the commit it would equal the destination.
  addAnimation(animation, layer, keyPath, traits, factor, last, initial, std::move(completion));
  CommitToModel(*layer, keyPath, last);
  for (const auto& tracer : tracers_) tracer(*layer, *animation);
}

// Animates whatever the block changes. The interception run already leaves the layers at their
// destinations, so unlike the overload for values this one does not write to the model afterwards.
void KVTx_VKMMotionAnimator::animateWithTraits(const KVTx_VKMAnimationTraits& traits,
                                               const std::function<void()>& animations,
                                               std::function<void(bool)> completion) {
  if (!animations) return;
  const auto actions = VKMAnimateImplicitly(animations);
  const double factor = computedTimeScaleFactor();
  auto prototype = factor == 0 ? nullptr : VKMAnimationFromTraits(traits, factor);
  if (prototype == nullptr) {
    // Here the block runs a second time, outside interception and with actions disabled, so it has
    // to tolerate being run twice.
    Transaction::begin();
    Transaction::setDisableActions(true);
    animations();
    Transaction::commit();
    if (completion) completion(true);
    return;
  }
  Transaction::begin();
  // One completion for the whole group, set before any animation is added. The individual
  // animations below get none, otherwise it would run once for each changed property.
  if (completion) Transaction::setCompletionBlock([completion] { completion(true); });
  for (const auto& action : actions) {
    // Each change needs its own copy, as the key path, end points and begin time are written into
    // the object.
    auto animation = std::static_pointer_cast<BasicAnimation>(prototype->copy());
    // The block has finished, so the layer now holds the destination; the recorded action supplies
    // only the start.
    const LayerValue destination = action.layer->valueForKey(action.keyPath);
    auto initial = [&action](bool wantsPresentation) {
      return wantsPresentation && action.hadPresentationLayer ? action.initialPresentationValue
                                                              : action.initialModelValue;
    };
    addAnimation(animation, action.layer, action.keyPath, traits, factor, destination, initial,
                 nullptr);
    for (const auto& tracer : tracers_) tracer(*action.layer, *animation);
  }
  Transaction::commit();
}

void KVTx_VKMMotionAnimator::animateWithTiming(const VKMMotionTiming& timing,
                                               const std::function<void()>& animations,
                                               std::function<void()> completion) {
  // An empty completion is passed on as null, not wrapped: a wrapper would pass the null checks
  // further down and then fail when calling the empty function.
  animateWithTraits(*KVTx_VKMAnimationTraits::initWithMotionTiming(timing), animations,
                    completion ? std::function<void(bool)>([completion](bool) { completion(); })
                               : nullptr);
}

void KVTx_VKMMotionAnimator::animateWithTiming(const VKMMotionTiming& timing,
                                               const std::shared_ptr<Layer>& layer,
                                               std::vector<VKMAnimationValue> values,
                                               const std::string& keyPath,
                                               std::function<void()> completion) {
  animateWithTraits(
      *KVTx_VKMAnimationTraits::initWithMotionTiming(timing), std::move(values), layer, keyPath,
      completion ? std::function<void(bool)>([completion](bool) { completion(); }) : nullptr);
}

// --- View-style entry points ---

void KVTx_VKMMotionAnimator::animateWithDuration(double duration,
                                                 const std::function<void()>& animations,
                                                 std::function<void(bool)> completion) {
  animateWithDuration(duration, 0, 0, animations, std::move(completion));
}

void KVTx_VKMMotionAnimator::animateWithDuration(double duration, double delay, uint64_t options,
                                                 const std::function<void()>& animations,
                                                 std::function<void(bool)> completion) {
  // Bit positions of the ease-in and ease-out curve options in UIKit. The other option bits are
  // ignored, and with neither bit set the curve from initWithDuration stays.
  constexpr uint64_t kCurveEaseIn = 1u << 16;
  constexpr uint64_t kCurveEaseOut = 1u << 17;
  auto traits = KVTx_VKMAnimationTraits::initWithDuration(duration);
  traits->delay = delay;
  // Ease-in wins when both bits are set (the value of the linear curve).
  if ((options & kCurveEaseIn) != 0) {
    traits->timingCurve = KVTx_VKMAnimationTraits::timingCurveForAnimationCurve(1);
  } else if ((options & kCurveEaseOut) != 0) {
    traits->timingCurve = KVTx_VKMAnimationTraits::timingCurveForAnimationCurve(2);
  }
  // Uses a throwaway animator with default settings, so the caller has no animator on which to
  // call stopAllAnimations later.
  KVTx_VKMMotionAnimator().animateWithTraits(*traits, animations, std::move(completion));
}

void KVTx_VKMMotionAnimator::animateWithDuration(double duration, double delay, double dampingRatio,
                                                 double initialVelocity, uint64_t options,
                                                 const std::function<void()>& animations,
                                                 std::function<void(bool)> completion) {
  (void)options;
  auto traits = KVTx_VKMAnimationTraits::initWithDuration(duration);
  traits->delay = delay;
  // The generator is resolved here because VKMConfigureAnimation looks for a concrete spring curve
  // in the traits before applying the initial velocity and the settling duration.
  traits->timingCurve =
      KVTx_VKMSpringTimingCurveGenerator::initWithDuration(duration, dampingRatio, initialVelocity)
          ->springTimingCurve();
  KVTx_VKMMotionAnimator().animateWithTraits(*traits, animations, std::move(completion));
}
