/*
 * Computes a pinch's scale and velocity from either two fingers or touchless trackpad events. For
 * fingers the scale runs in segments: base_spread_ and base_scale_ record where one started, and a
 * move multiplies base_scale_ by the ratio of the spreads. A landing starts a new segment. Once a
 * trackpad pinch begins, trackpad_ makes the landing and move callbacks return early until reset.
 */
#include "platform/uikit/gesture_pinch.h"

#include "platform/uikit/view.h"

#include <cmath>

namespace platform::uikit {

using S = GestureRecognizerState;
using platform::coregraphics::Point;

double PinchGestureRecognizer::spread() const {
  const auto& touches = trackedTouches();
  if (touches.size() < 2) return 0;
  const Point a = touches[0]->locationInWindow(), b = touches[1]->locationInWindow();
  return std::hypot(a.x - b.x, a.y - b.y);
}

Point PinchGestureRecognizer::locationInView(const View* view) const {
  if (!trackpad_) return GestureRecognizer::locationInView(view);
  return view ? view->convertPointFromView(trackpad_location_, nullptr) : trackpad_location_;
}

void PinchGestureRecognizer::update(double scale, double time) {
  // A last_time_ of 0 means there is no earlier sample. Going from scale 1 to 1.5 in 0.1 s gives 5
  // per second.
  if (time > last_time_ && last_time_ > 0) velocity_ = (scale - scale_) / (time - last_time_);
  scale_ = scale;
  last_time_ = time;
}

void PinchGestureRecognizer::touchesBegan(const TouchList&, const Event& event) {
  if (trackpad_) return;
  // Two fingers (again): the scale goes on from where it is.
  base_spread_ = spread();
  // If the scale was 1.5 when a finger returns at spread 80, a later spread of 120 gives 1.5 * 120
  // / 80 = 2.25.
  base_scale_ = scale_;
  last_time_ = event.timestamp;
}

void PinchGestureRecognizer::touchesMoved(const TouchList&, const Event& event) {
  if (trackpad_) return;
  const double now = spread();
  const bool running = state() == S::kBegan || state() == S::kChanged;
  // Without two separate fingers there is no ratio to take; a running pinch still reports the
  // move, with its scale held.
  if (now <= 0 || base_spread_ <= 0) {
    if (running) setState(S::kChanged);
    return;
  }
  if (rebase_) {
    base_spread_ = now;
    base_scale_ = scale_;
    rebase_ = false;
  }
  // From a spread of 100, 103 still waits; 104 begins the pinch, with a scale of 1.04 rather than
  // 1.
  if (!running && std::fabs(now - base_spread_) <= kHysteresis) return;
  update(base_scale_ * now / base_spread_, event.timestamp);
  setState(running ? S::kChanged : S::kBegan);
}

void PinchGestureRecognizer::touchesEnded(const TouchList& touches, const Event& event) {
  const size_t left = numberOfTouches() - touches.size();
  if (state() == S::kBegan || state() == S::kChanged) {
    if (left == 0) setState(S::kEnded);
  } else if (left == 0) {
    setState(S::kFailed);
  }
  base_spread_ = 0;  // below two fingers the scale holds
  (void)event;
}

void PinchGestureRecognizer::touchesCancelled(const TouchList&, const Event&) {
  setState(state() == S::kPossible ? S::kFailed : S::kCancelled);
}

void PinchGestureRecognizer::transformEvent(const Event& event) {
  trackpad_location_ = event.transformLocation;
  switch (event.transformPhase) {
    case TouchPhase::kBegan:
      trackpad_ = true;
      scale_ = 1;
      velocity_ = 0;
      last_time_ = event.timestamp;
      setState(S::kBegan);
      break;
    case TouchPhase::kMoved:
    case TouchPhase::kStationary:
      if (!trackpad_) return;
      // A scale that is 0, negative or NaN leaves the last one in place, yet the change is still
      // reported.
      if (event.transformScale > 0) update(event.transformScale, event.timestamp);
      setState(S::kChanged);
      break;
    case TouchPhase::kEnded:
    case TouchPhase::kCancelled:
      if (!trackpad_) return;
      setState(event.transformPhase == TouchPhase::kEnded ? S::kEnded : S::kCancelled);
      break;
  }
}

void PinchGestureRecognizer::reset() {
  scale_ = base_scale_ = 1;
  velocity_ = base_spread_ = last_time_ = 0;
  rebase_ = trackpad_ = false;
}

}  // namespace platform::uikit
