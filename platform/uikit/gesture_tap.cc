/*
 * Counts taps by remembering where each finger landed; an empty starts_ means no finger is down
 * and so separates one tap from the next. Touches and clock steps check the limits as they arrive
 * and fail the recogniser at the first one broken.
 */
#include "platform/uikit/gesture_tap.h"

#include <cmath>

namespace platform::uikit {

using S = GestureRecognizerState;

void TapGestureRecognizer::touchesBegan(const TouchList& touches, const Event& event) {
  if (taps_done_ > 0 && starts_.empty() && event.timestamp - last_lift_ > kMaximumTapInterval)
    return setState(S::kFailed);
  if (starts_.empty()) {
    tap_began_ = event.timestamp;
    most_touches_ = 0;
  }
  for (const auto& touch : touches) starts_[touch.get()] = touch->locationInWindow();
  most_touches_ = std::max(most_touches_, numberOfTouches());
  // Too many fingers fail at once; too few can only be told at the last lift.
  if (most_touches_ > static_cast<size_t>(touches_required_)) setState(S::kFailed);
}

void TapGestureRecognizer::touchesMoved(const TouchList& touches, const Event&) {
  for (const auto& touch : touches) {
    auto it = starts_.find(touch.get());
    if (it == starts_.end()) continue;
    const auto p = touch->locationInWindow();
    // Measured from the landing point, not along the path.
    if (std::hypot(p.x - it->second.x, p.y - it->second.y) > kAllowableMovement)
      return setState(S::kFailed);
  }
}

void TapGestureRecognizer::touchesEnded(const TouchList& touches, const Event& event) {
  // A lift can bring a new position, so it passes the movement check first, which may fail the
  // recogniser.
  touchesMoved(touches, event);
  if (state() != S::kPossible) return;
  for (const auto& touch : touches) starts_.erase(touch.get());
  if (!starts_.empty()) return;  // the tap ends when its last finger lifts
  if (most_touches_ != static_cast<size_t>(touches_required_)) return setState(S::kFailed);
  last_lift_ = event.timestamp;
  // With two taps required, the first lift counts 1 and stays possible; the second ends it.
  if (++taps_done_ >= taps_required_) setState(S::kEnded);
}

void TapGestureRecognizer::touchesCancelled(const TouchList&, const Event&) {
  setState(S::kFailed);
}

void TapGestureRecognizer::mediaTimeDidAdvance(double now) {
  if (state() != S::kPossible) return;
  if (!starts_.empty() && now - tap_began_ > kMaximumTapDuration) return setState(S::kFailed);
  if (awaitsFurtherTouches() && now - last_lift_ > kMaximumTapInterval) setState(S::kFailed);
}

bool TapGestureRecognizer::awaitsFurtherTouches() const {
  return starts_.empty() && taps_done_ > 0 && taps_done_ < taps_required_;
}

void TapGestureRecognizer::reset() {
  taps_done_ = 0;
  most_touches_ = 0;
  starts_.clear();
}

}  // namespace platform::uikit
