/*
 * Implements the map's own touch recognisers on top of the platform's. A common base keeps a
 * capped list of fingers and calls touchDown or touchUp after each change, so those hooks see the
 * count as it is afterwards; the touch monitor turns that count into delegate events, and the tilt
 * recogniser compares two fingers with where they started. The pinch, double-tap and edge-pan
 * recognisers adjust platform classes instead. The double tap relies on a task from the injected
 * scheduling service to give up when no second tap follows.
 */
#include "mapview/KVTGestureRecognizers.h"

#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/time/AZTaskScheduling.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

using platform::coregraphics::Point;
using platform::uikit::GestureRecognizerState;
using platform::uikit::Touch;

std::shared_ptr<KVTMultiTouchGestureRecognizer>
KVTMultiTouchGestureRecognizer::initWithTarget(Action action, int maximumTouches) {
  return std::make_shared<KVTMultiTouchGestureRecognizer>(std::move(action), maximumTouches);
}

// A negative maximum becomes 0, which tracks nothing. Left negative, it would turn into a huge
// limit in the cast to size_t in touchesBegan.
KVTMultiTouchGestureRecognizer::KVTMultiTouchGestureRecognizer(Action action, int maximumTouches)
    : GestureRecognizer(std::move(action)), maximumTouches_(std::max(maximumTouches, 0)) {}

// Fingers beyond the maximum are dropped and not remembered: with a maximum of 2, a third finger
// stays untracked even after one of the first two lifts. A touch already in the list is not added
// or announced twice.
void KVTMultiTouchGestureRecognizer::touchesBegan(const TouchList& touches, const Event&) {
  for (const auto& touch : touches) {
    if (touches_.size() >= static_cast<size_t>(maximumTouches_)) break;
    if (std::find(touches_.begin(), touches_.end(), touch) != touches_.end()) continue;
    touches_.push_back(touch);
    touchDown(*touch);
  }
}

// Searches afresh for each touch, because touchUp may empty the list, as the tilt recogniser does
// through reset. Fingers after that are simply not found and skipped.
void KVTMultiTouchGestureRecognizer::removeTouches(const TouchList& touches) {
  for (const auto& touch : touches) {
    auto it = std::find(touches_.begin(), touches_.end(), touch);
    if (it == touches_.end()) continue;  // an extra finger never tracked
    touches_.erase(it);
    touchUp(*touch);
  }
}

void KVTMultiTouchGestureRecognizer::touchesEnded(const TouchList& touches, const Event&) {
  removeTouches(touches);
}

void KVTMultiTouchGestureRecognizer::touchesCancelled(const TouchList& touches, const Event&) {
  removeTouches(touches);
}

// Forgets the fingers without calling touchUp for them.
void KVTMultiTouchGestureRecognizer::reset() { touches_.clear(); }

// The mean of the tracked fingers, so (100, 100) and (200, 140) give (150, 120). With none tracked
// the platform's answer is used, which also avoids dividing by zero.
Point KVTTouchMonitor::locationInView(const platform::uikit::View* view) const {
  const auto& tracked = touches();
  if (tracked.empty()) return GestureRecognizer::locationInView(view);
  Point sum{};
  for (const auto& touch : tracked) {
    const Point p = touch->locationInView(view);
    sum.x += p.x;
    sum.y += p.y;
  }
  const double n = static_cast<double>(tracked.size());
  return {sum.x / n, sum.y / n};
}

// The event is stored before the delegate hears of it, so a delegate that reads it back gets the
// current one. kNone is stored but not sent.
void KVTTouchMonitor::report(int event) {
  lastEvent_ = event;
  if (event == kNone) return;
  if (auto delegate = touchMonitorDelegate()) delegate->touchMonitor(*this, event);
}

void KVTTouchMonitor::touchDown(const Touch&) {
  const size_t n = touches().size();
  if (n == 2) return report(kSecondDown);
  if (n == 1) {
    // The monitor's action does nothing; beginning keeps it in the touch sequence.
    setState(GestureRecognizerState::kBegan);
    return report(kFirstDown);
  }
  report(kNone);
}

// The finger is already off the list, so 1 means that two became one. The state is set before the
// report, and the sequence closes as cancelled, not ended.
void KVTTouchMonitor::touchUp(const Touch&) {
  const size_t n = touches().size();
  if (n == 0) {
    setState(GestureRecognizerState::kCancelled);
    return report(kAllUp);
  }
  report(n == 1 ? kBackToOne : kNone);
}

// The second finger fixes both starting points. Fingers too far apart in height fail at once,
// which leaves the touches to other recognisers.
void KVTTiltGestureRecognizer::touchDown(const Touch&) {
  const auto& tracked = touches();
  if (tracked.size() != 2) return;
  startPoints_[0] = tracked[0]->locationInWindow();
  startPoints_[1] = tracked[1]->locationInWindow();
  if (std::fabs(startPoints_[0].y - startPoints_[1].y) > kMaximumVerticalSpread) {
    setState(GestureRecognizerState::kFailed);
    return;
  }
  moveStep();
}

void KVTTiltGestureRecognizer::touchesMoved(const TouchList&, const platform::uikit::Event&) {
  moveStep();
}

void KVTTiltGestureRecognizer::moveStep() {
  const auto& tracked = touches();
  if (tracked.size() != 2) return;
  currentPoints_[0] = tracked[0]->locationInWindow();
  currentPoints_[1] = tracked[1]->locationInWindow();
  // Positive when a finger has moved up. Both must pass the start travel in the same direction, so
  // one resting finger or two moving apart do not begin a tilt.
  const double d0 = startPoints_[0].y - currentPoints_[0].y;
  const double d1 = startPoints_[1].y - currentPoints_[1].y;
  switch (state()) {
    case GestureRecognizerState::kPossible:
      if (std::fabs(d0) > kStartTravel && std::fabs(d1) > kStartTravel && (d0 > 0) == (d1 > 0))
        setState(GestureRecognizerState::kBegan);
      break;
    case GestureRecognizerState::kBegan:
    case GestureRecognizerState::kChanged:
      // Counted from where the fingers went down, start travel included, and negative when they
      // rise: mean heights of 205 and then 190 give -15. The step that begins the gesture leaves
      // it at 0.
      tiltAmount_ = (currentPoints_[0].y + currentPoints_[1].y) / 2 -
                    (startPoints_[0].y + startPoints_[1].y) / 2;
      setState(GestureRecognizerState::kChanged);
      break;
    default:
      break;
  }
}

// One lifted finger finishes the tilt. The state is read and set before reset, which clears the
// amount and also stops tracking the finger that is still down.
void KVTTiltGestureRecognizer::touchUp(const Touch&) {
  const auto s = state();
  const bool running = s == GestureRecognizerState::kBegan || s == GestureRecognizerState::kChanged;
  setState(running ? GestureRecognizerState::kEnded : GestureRecognizerState::kFailed);
  reset();
}

void KVTTiltGestureRecognizer::reset() {
  KVTMultiTouchGestureRecognizer::reset();
  tiltAmount_ = 0;
  startPoints_[0] = startPoints_[1] = currentPoints_[0] = currentPoints_[1] = {};
}

// A transform event without touches comes from a trackpad. The flag is set only for events the
// platform class accepts and stays set until reset, so that a later pinch with fingers is not
// taken for a trackpad one.
bool KVTPinchGestureRecognizer::shouldReceiveEvent(const platform::uikit::Event& event) {
  const bool receive = PinchGestureRecognizer::shouldReceiveEvent(event);
  if (receive && event.type == platform::uikit::EventType::kTransform && event.allTouches.empty())
    trackpadPinchEventReceived_ = true;
  return receive;
}

void KVTPinchGestureRecognizer::reset() {
  PinchGestureRecognizer::reset();
  trackpadPinchEventReceived_ = false;
}

// The recogniser has to be owned by a shared_ptr: the timeout reaches it through weak_from_this,
// which would otherwise be empty, and the timeout would do nothing.
std::shared_ptr<KVTDoubleTapGestureRecognizer>
KVTDoubleTapGestureRecognizer::initWithTarget(Action action,
                                              std::shared_ptr<KVTTimingClock> timingClock) {
  return std::make_shared<KVTDoubleTapGestureRecognizer>(std::move(action),
                                                         std::move(timingClock));
}

KVTDoubleTapGestureRecognizer::KVTDoubleTapGestureRecognizer(
    Action action, std::shared_ptr<KVTTimingClock> timingClock)
    : TapGestureRecognizer(std::move(action)), timingClock_(std::move(timingClock)) {
  setNumberOfTapsRequired(2);
}

KVTDoubleTapGestureRecognizer::~KVTDoubleTapGestureRecognizer() { cancelTimeout(); }

void KVTDoubleTapGestureRecognizer::touchesBegan(const platform::uikit::TouchList& touches,
                                                 const platform::uikit::Event& event) {
  TapGestureRecognizer::touchesBegan(touches, event);
  // The second tap has begun, so the wait must not run out while its finger is down.
  cancelTimeout();
}

void KVTDoubleTapGestureRecognizer::touchesEnded(const platform::uikit::TouchList& touches,
                                                 const platform::uikit::Event& event) {
  TapGestureRecognizer::touchesEnded(touches, event);
  // Still possible: the first tap ended and the second is awaited.
  if (state() == GestureRecognizerState::kPossible && !touches.empty())
    startTimeoutWithTimeInterval(doubleTapTimeoutIntervalForTouch(*touches.front()));
}

// Zero, negative, infinite and NaN answers fall back to the default, as does a delegate of another
// type. NaN is caught by the first comparison, which is false for it.
double KVTDoubleTapGestureRecognizer::doubleTapTimeoutIntervalForTouch(const Touch& touch) {
  auto delegate = std::dynamic_pointer_cast<KVTDoubleTapGestureRecognizerDelegate>(this->delegate());
  if (delegate) {
    const double seconds = delegate->doubleTapTimeoutForTouch(touch);
    if (seconds >= DBL_EPSILON && std::isfinite(seconds)) return seconds;
  }
  return kDefaultTimeout;
}

// Without a clock or a scheduler the wait could not end, so the recogniser fails at once. The task
// holds only a weak pointer and so does not keep the recogniser alive.
void KVTDoubleTapGestureRecognizer::startTimeoutWithTimeInterval(double seconds) {
  if (!timingClock_) return fail();
  cancelTimeout();
  auto scheduling = InjectAZTaskScheduling();
  if (!scheduling) return fail();
  std::weak_ptr<GestureRecognizer> weak = weak_from_this();
  timerTask_ = scheduling->scheduleTaskAfterTimeInterval(seconds, [weak] {
    auto self = std::static_pointer_cast<KVTDoubleTapGestureRecognizer>(weak.lock());
    if (self) self->timeout();
  });
}

void KVTDoubleTapGestureRecognizer::cancelTimeout() {
  if (!timerTask_) return;
  auto task = std::move(timerTask_);
  timerTask_ = nullptr;
  if (auto scheduling = InjectAZTaskScheduling()) scheduling->cancelTask(task);
}

void KVTDoubleTapGestureRecognizer::timeout() {
  // The task is already running, so the handle is dropped first and fail finds nothing to cancel.
  timerTask_ = nullptr;
  fail();
}

void KVTDoubleTapGestureRecognizer::fail() {
  cancelTimeout();
  setState(GestureRecognizerState::kFailed);
}

// A timeout left over from this sequence could otherwise fail the next one.
void KVTDoubleTapGestureRecognizer::reset() {
  TapGestureRecognizer::reset();
  cancelTimeout();
}

std::shared_ptr<KVTScreenLeftEdgePanGestureRecognizer>
KVTScreenLeftEdgePanGestureRecognizer::initWithTarget(Action action) {
  return std::make_shared<KVTScreenLeftEdgePanGestureRecognizer>(std::move(action));
}

// Restricts the platform's edge pan to a single finger coming from the left edge, so callers
// supply only the action.
KVTScreenLeftEdgePanGestureRecognizer::KVTScreenLeftEdgePanGestureRecognizer(Action action)
    : ScreenEdgePanGestureRecognizer(std::move(action)) {
  setMaximumNumberOfTouches(1);
  setEdges(platform::uikit::kRectEdgeLeft);
}
