/*
 * Turns the angle of the line through the first two tracked fingers into a running rotation. Each
 * move adds the turn since the previous angle, so a finger landing or lifting only renews the
 * baseline and leaves the total alone.
 */
#include "platform/uikit/gesture_rotation.h"

#include <cmath>
#include <numbers>

namespace platform::uikit {

using S = GestureRecognizerState;
using platform::coregraphics::Point;

bool RotationGestureRecognizer::angle(double* out) const {
  const auto& touches = trackedTouches();
  if (touches.size() < 2) return false;
  const Point a = touches[0]->locationInWindow(), b = touches[1]->locationInWindow();
  // Two fingers on the same point define no direction.
  if (a.x == b.x && a.y == b.y) return false;
  *out = std::atan2(b.y - a.y, b.x - a.x);
  return true;
}

void RotationGestureRecognizer::touchesBegan(const TouchList&, const Event& event) {
  have_angle_ = angle(&last_angle_);
  last_time_ = event.timestamp;
}

void RotationGestureRecognizer::touchesMoved(const TouchList&, const Event& event) {
  const bool running = state() == S::kBegan || state() == S::kChanged;
  double now = 0;
  if (!angle(&now)) {
    if (running) setState(S::kChanged);
    return;
  }
  if (!have_angle_) {
    last_angle_ = now;
    have_angle_ = true;
    return;
  }
  // The turn since the last event, taken the short way round.
  double turn = std::remainder(now - last_angle_, 2 * std::numbers::pi);
  // From 179° to -179° the raw difference is -358°, which the remainder folds to a turn of 2°.
  const double total = rotation_ + turn;
  // Small turns add up while waiting: 0.6° twice makes 1.2°, which passes the threshold and begins
  // with all 1.2° reported.
  if (!running && std::fabs(total) <= kHysteresis) {
    rotation_ = total;
    last_angle_ = now;
    return;
  }
  if (event.timestamp > last_time_) velocity_ = turn / (event.timestamp - last_time_);
  rotation_ = total;
  last_angle_ = now;
  last_time_ = event.timestamp;
  setState(running ? S::kChanged : S::kBegan);
}

void RotationGestureRecognizer::touchesEnded(const TouchList& touches, const Event&) {
  // The lifting touches are still in the tracked list here.
  const size_t left = numberOfTouches() - touches.size();
  if (state() == S::kBegan || state() == S::kChanged) {
    if (left == 0) setState(S::kEnded);
  } else if (left == 0) {
    setState(S::kFailed);
  }
  // The first two fingers may now be a different pair.
  have_angle_ = false;
}

void RotationGestureRecognizer::touchesCancelled(const TouchList&, const Event&) {
  setState(state() == S::kPossible ? S::kFailed : S::kCancelled);
}

void RotationGestureRecognizer::reset() {
  rotation_ = velocity_ = last_angle_ = last_time_ = 0;
  have_angle_ = false;
}

}  // namespace platform::uikit
