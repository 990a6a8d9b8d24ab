/*
 * Runs one completion block after a set of layer animations and manually tracked tokens has ended,
 * and carries animation parameters down to nested code. Each animation added or token handed out
 * is held in a list and leaves it on stopping or completing. Whenever both lists are empty the
 * completion is called, and a single failure along the way stays recorded. Separately, a
 * main-thread stack holds the parameters in force while a block runs, and the animate function
 * combines that stack with a transaction and a view animation.
 */
#include "ui/kits/animation/animation_coordinator.h"

#include "platform/foundation/thread.h"
#include "platform/quartzcore/layer.h"
#include "platform/quartzcore/media_time.h"
#include "platform/quartzcore/timing_function.h"
#include "platform/quartzcore/transaction.h"
#include "platform/uikit/view.h"
#include "ui/kits/viewkit/rect.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

using platform::quartzcore::Animation;
using platform::quartzcore::MediaTimingFunction;

// Forwards in list order, so a delegate the animation already had hears each event before the
// coordinator that was appended after it.
void AZAnimationDelegateGroup::animationDidStart(const Animation& animation) {
  for (const auto& delegate : delegates_) {
    if (delegate != nullptr) delegate->animationDidStart(animation);
  }
}

void AZAnimationDelegateGroup::animationDidStop(const Animation& animation, bool finished) {
  // A copy: a delegate may drop the last reference to this group's animation.
  const auto delegates = delegates_;
  for (const auto& delegate : delegates) {
    if (delegate != nullptr) delegate->animationDidStop(animation, finished);
  }
}

// Passes itself by reference, because the coordinator recognises a token by its address and not by
// its key. Two tokens with the same key are therefore tracked separately.
void ZJCSAnimationCoordinatorToken::completed(bool finished) {
  coordinator_->animationWithToken(*this, finished);
}

std::string ZJCSAnimationCoordinatorToken::description() const {
  char text[64];
  std::snprintf(text, sizeof(text), "%p", static_cast<const void*>(this));
  return "<ZJCSAnimationCoordinatorToken: " + std::string(text) + "> {key: " + key_ + "}";
}

void ZJCSAnimationCoordinator::addAnimation(const std::shared_ptr<Animation>& animation,
                                            platform::quartzcore::Layer* layer,
                                            const std::string& key) {
  // With an empty key, no animation or no layer nothing is added or tracked, so the completion
  // does not wait for it.
  if (key.empty() || animation == nullptr || layer == nullptr) return;
  auto group = std::make_shared<AZAnimationDelegateGroup>();
  if (animation->delegate() != nullptr) group->delegates().push_back(animation->delegate());
  group->delegates().push_back(shared_from_this());
  // The delegate must be in place before the layer takes its copy, or the running animation would
  // not report back here.
  animation->setDelegate(group);
  layer->addAnimation(animation, key);
  // The layer runs a copy: that copy is what stops.
  if (auto added = layer->animationForKey(key)) animations_.push_back(std::move(added));
}

std::shared_ptr<ZJCSAnimationCoordinatorToken>
ZJCSAnimationCoordinator::trackAnimationWithKey(std::string key) {
  // The token is given this coordinator and the coordinator keeps the token, so the wait lasts
  // until the token is completed.
  auto token = ZJCSAnimationCoordinatorToken::initWithKey(std::move(key), shared_from_this());
  tokens_.push_back(token);
  return token;
}

void ZJCSAnimationCoordinator::animationWithToken(const ZJCSAnimationCoordinatorToken& token,
                                                  bool finished) {
  auto it = std::find_if(tokens_.begin(), tokens_.end(),
                         [&](const auto& t) { return t.get() == &token; });
  // A token already completed is no longer in the list, so completing it again changes nothing,
  // not even the failure flag.
  if (it == tokens_.end()) return;
  if (!finished) failed_ = true;
  // Keeps this coordinator alive through the finish even when the token held the last reference.
  auto self = shared_from_this();
  // Erasing may destroy the token, so the parameter must not be used after this.
  tokens_.erase(it);
  finishIfNotWaiting();
}

void ZJCSAnimationCoordinator::animationDidStop(const Animation& animation, bool finished) {
  if (!finished) {
    // An animation removed on completion has no later removal to explain an unfinished stop, so it
    // counts as a failure at once.
    if (animation.isRemovedOnCompletion()) {
      failed_ = true;
    } else {
      // An animation that stays on its layer stops unfinished when removed later; it still ran
      // its course when its whole active time has passed. This stand-in's animations neither
      // autoreverse nor carry a repeat duration.
      const double elapsed = platform::quartzcore::CurrentMediaTime() - animation.beginTime();
      const float repeats = static_cast<float>(animation.repeatCount());
      // A 0.3 s animation with repeat count 0 has 0.3 s of active time; with repeat count 2 it has
      // 0.9 s.
      const double active = animation.duration() * (static_cast<double>(repeats) + 1);
      // Written as a negation so that a NaN counts as failed too. An infinite repeat count gives
      // an active time that is never exceeded, so removing such an animation is a failure.
      if (!(elapsed > active)) failed_ = true;
    }
  }
  auto self = shared_from_this();
  // Matches by address, which is why the layer's copy is the one stored when adding.
  auto it = std::find_if(animations_.begin(), animations_.end(),
                         [&](const auto& a) { return a.get() == &animation; });
  if (it != animations_.end()) animations_.erase(it);
  finishIfNotWaiting();
}

void ZJCSAnimationCoordinator::finishIfNotWaiting() {
  // Runs after each removal, so the completion can fire as soon as both lists are empty. Work that
  // belongs to the same completion must be added before the last pending item ends.
  if (animations_.empty() && tokens_.empty()) finish();
}

void ZJCSAnimationCoordinator::finish() {
  // Called once and then let go: the block often holds layers whose held animations delegate
  // back to this coordinator, a cycle that would otherwise keep them all alive.
  auto completion = std::move(completion_);
  // A moved-from std::function has an unspecified value, so it is emptied explicitly. A later or
  // nested finish then finds no block to call.
  completion_ = nullptr;
  if (completion) completion(finished());
}

namespace {

bool SameTimingFunction(const MediaTimingFunction* a, const MediaTimingFunction* b) {
  // Two absent functions are equal; an absent and a present one are not.
  if (a == nullptr || b == nullptr) return a == b;
  for (int i = 1; i <= 2; ++i) {
    // Compares only control points 1 and 2, exactly, without a tolerance.
    double ax, ay, bx, by;
    a->getControlPoint(i, &ax, &ay);
    b->getControlPoint(i, &bx, &by);
    if (ax != bx || ay != by) return false;
  }
  return true;
}

uint64_t TimingFunctionHash(const MediaTimingFunction* f) {
  if (f == nullptr) return 0;
  uint64_t h = 0;
  for (int i = 1; i <= 2; ++i) {
    double x, y;
    f->getControlPoint(i, &x, &y);
    // The shift keeps x and y from being interchangeable, and the factor 31 does the same for the
    // two points. It reads the same points as the equality test, so equal functions are meant to
    // hash alike.
    h = h * 31 + (ZJCSHashDouble(x) ^ (ZJCSHashDouble(y) << 1));
  }
  return h;
}

// Innermost last; only touched on the main thread.
std::vector<ZJCSAnimationParameters>& CurrentParametersStack() {
  // Allocated once and never freed, so it outlives static destruction at process exit.
  static auto* stack = new std::vector<ZJCSAnimationParameters>();
  return *stack;
}

}  // namespace

bool ZJCSAnimationParameters::isEqual(const ZJCSAnimationParameters& other) const {
  if (this == &other) return true;
  return duration == other.duration && delay == other.delay && options == other.options &&
         SameTimingFunction(timingFunction.get(), other.timingFunction.get());
}

// Covers the same four values as isEqual(). A field added to one must be added to the other, or
// equal parameters could hash differently.
uint64_t ZJCSAnimationParameters::hash() const {
  return ZJCSHashDouble(duration) ^ ZJCSHashDouble(delay) ^
         TimingFunctionHash(timingFunction.get()) ^ (options * 2654435761ULL);
}

std::string ZJCSAnimationParameters::description() const {
  char function[96] = "(null)";
  if (timingFunction != nullptr) {
    double x1, y1, x2, y2;
    timingFunction->getControlPoint(1, &x1, &y1);
    timingFunction->getControlPoint(2, &x2, &y2);
    std::snprintf(function, sizeof(function), "(%g, %g, %g, %g)", x1, y1, x2, y2);
  }
  char text[256];
  std::snprintf(text, sizeof(text),
                "<ZJCSAnimationParameters: %p> { duration: %g, delay: %g, timingFunction: %s, "
                "options: %ld }",
                static_cast<const void*>(this), duration, delay, function,
                static_cast<long>(options));
  return text;
}

std::shared_ptr<ZJCSAnimationParameters> ZJCSAnimationParameters::currentAnimationParameters() {
  // Checked before the stack is touched, since the stack has no lock. Other threads get null, just
  // as when no parameters are in force.
  if (!platform::foundation::Thread::isMainThread()) return nullptr;
  const auto& stack = CurrentParametersStack();
  if (stack.empty()) return nullptr;
  return ZJCSAnimationParameters::initWithParameters(stack.back());
}

void zjcs_executeWithAnimationParameters(const std::shared_ptr<const ZJCSAnimationParameters>& p,
                                         const std::function<void()>& block) {
  // Without parameters nothing is pushed, so the block still sees those of an enclosing call.
  if (p == nullptr) {
    if (block) block();
    return;
  }
  // Pushes a copy, so later changes to the caller's object do not reach the block. Nested calls
  // see the innermost entry, and the pop brings the outer one back.
  CurrentParametersStack().push_back(*p);
  if (block) block();
  CurrentParametersStack().pop_back();
}

void zjcs_animateWithParameters(const std::shared_ptr<const ZJCSAnimationParameters>& p,
                                const std::function<void()>& animations,
                                std::function<void(bool)> completion) {
  using platform::quartzcore::Transaction;
  // Without parameters the changes apply directly and the completion is called with true before
  // this function returns.
  if (p == nullptr) {
    if (animations) animations();
    if (completion) completion(true);
    return;
  }
  // Capturing by reference is sound because the block runs before this call returns, and moving
  // the completion out is fine because it runs once.
  zjcs_executeWithAnimationParameters(p, [&] {
    Transaction::begin();
    // Set between begin and commit and ahead of the view animation, so the timing function covers
    // the animations created in this transaction.
    Transaction::setAnimationTimingFunction(p->timingFunction);
    // Only the low 32 bits of the options are passed on, and an empty animations function is
    // replaced by one that does nothing.
    platform::uikit::View::animateWithDuration(
        p->duration, p->delay, static_cast<uint32_t>(p->options), animations ? animations : [] {},
        std::move(completion));
    Transaction::commit();
  });
}
