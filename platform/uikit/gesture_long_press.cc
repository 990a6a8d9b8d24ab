/*
 * Turns touches and media time into a long press: first the required quick taps, if set, then a
 * hold. starts_ maps the fingers of the current sequence to their landing points, while taps_done_
 * and last_lift_ carry over from one sequence to the next until reset. Touch callbacks update
 * these fields; mediaTimeDidAdvance decides from them when the hold begins or a wait has run out,
 * so time must be advanced even when no finger moves.
 */
#include "platform/uikit/gesture_long_press.h"

#include "platform/uikit/gesture_tap.h"

#include <cmath>

namespace platform::uikit {

using S = GestureRecognizerState;

bool LongPressGestureRecognizer::running() const {
  return state() == S::kBegan || state() == S::kChanged;
}

void LongPressGestureRecognizer::touchesBegan(const TouchList& touches, const Event& event) {
  if (running()) return;
  if (taps_done_ > 0 && starts_.empty() &&
      event.timestamp - last_lift_ > TapGestureRecognizer::kMaximumTapInterval)
    return setState(S::kFailed);
  if (starts_.empty()) {
    down_since_ = event.timestamp;
    most_touches_ = 0;
  }
  for (const auto& touch : touches) starts_[touch.get()] = touch->locationInWindow();
  most_touches_ = std::max(most_touches_, numberOfTouches());
  if (most_touches_ > static_cast<size_t>(touches_required_)) return setState(S::kFailed);
  // The press is timed from the moment all its fingers are down.
  if (numberOfTouches() == static_cast<size_t>(touches_required_)) down_since_ = event.timestamp;
  // Checked at once so that a minimum duration of 0 begins on landing rather than at the next time
  // step.
  mediaTimeDidAdvance(event.timestamp);
}

void LongPressGestureRecognizer::touchesMoved(const TouchList& touches, const Event&) {
  if (running()) return setState(S::kChanged);
  for (const auto& touch : touches) {
    auto it = starts_.find(touch.get());
    if (it == starts_.end()) continue;
    const auto p = touch->locationInWindow();
    // Distance is measured from the landing point, not along the path: a move of (6, 8) is exactly
    // 10 points and still allowed.
    if (std::hypot(p.x - it->second.x, p.y - it->second.y) > allowable_movement_)
      return setState(S::kFailed);
  }
}

void LongPressGestureRecognizer::touchesEnded(const TouchList& touches, const Event& event) {
  for (const auto& touch : touches) starts_.erase(touch.get());
  if (running()) {
    // Fingers that landed after the begin are not in starts_, so they do not keep the press alive.
    if (starts_.empty()) setState(S::kEnded);
    return;
  }
  if (state() != S::kPossible || !starts_.empty()) return;
  // Lifted before the press was long enough: a tap of the taps before, or a failure.
  if (taps_done_ < taps_required_ && most_touches_ == static_cast<size_t>(touches_required_) &&
      event.timestamp - down_since_ <= TapGestureRecognizer::kMaximumTapDuration) {
    // With one tap required, this first short touch counts and the next sequence must be the hold;
    // another short touch falls through to failure.
    ++taps_done_;
    last_lift_ = event.timestamp;
    return;
  }
  setState(S::kFailed);
}

void LongPressGestureRecognizer::touchesCancelled(const TouchList&, const Event&) {
  setState(running() ? S::kCancelled : S::kFailed);
}

void LongPressGestureRecognizer::mediaTimeDidAdvance(double now) {
  if (state() != S::kPossible) return;
  if (awaitsFurtherTouches()) {
    if (now - last_lift_ > TapGestureRecognizer::kMaximumTapInterval) setState(S::kFailed);
    return;
  }
  if (taps_done_ < taps_required_) {
    if (!starts_.empty() && now - down_since_ > TapGestureRecognizer::kMaximumTapDuration)
      setState(S::kFailed);
    return;
  }
  if (numberOfTouches() == static_cast<size_t>(touches_required_) &&
      now - down_since_ >= minimum_duration_)
    setState(S::kBegan);
}

bool LongPressGestureRecognizer::awaitsFurtherTouches() const {
  return starts_.empty() && taps_done_ > 0 && taps_done_ <= taps_required_;
}

void LongPressGestureRecognizer::reset() {
  // down_since_ and last_lift_ may stay stale: the first is set again when a sequence starts, the
  // second is read only while taps_done_ is above 0.
  taps_done_ = 0;
  most_touches_ = 0;
  starts_.clear();
}

}  // namespace platform::uikit
