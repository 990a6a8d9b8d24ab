/*
 * Tracks the centroid of the fingers and derives a pan's translation and velocity from it, with an
 * edge variant that limits where and which way the pan may start. The translation is the centroid
 * minus start_ plus offset_; when fingers join or leave a pan that goes on, both are rewritten so
 * that the sum stays the same. samples_ feeds only the velocity and is cleared then, since the
 * centroid jumps without any finger moving. Callbacks expect the tracked list to hold new fingers
 * already and lifted ones still, which centroidWithout relies on.
 */
#include "platform/uikit/gesture_pan.h"

#include "platform/uikit/view.h"

#include <algorithm>
#include <cmath>

namespace platform::uikit {

using S = GestureRecognizerState;
using platform::coregraphics::Point;

namespace {
// A window-space vector in `view`'s coordinates (views here only translate).
Point VectorInView(Point v, const View* view) {
  if (!view) return v;
  // Converting the origin too cancels the view's position: for a view at (50, 20), (0, 0) gives
  // (-50, -20) and (30, 0) gives (-20, -20), a difference of (30, 0).
  const Point a = view->convertPointFromView({0, 0}, nullptr);
  const Point b = view->convertPointFromView(v, nullptr);
  return {b.x - a.x, b.y - a.y};
}
}  // namespace

Point PanGestureRecognizer::centroid() const { return locationInView(nullptr); }

Point PanGestureRecognizer::translationInView(const View* view) const {
  const Point c = centroid();
  return VectorInView({c.x - start_.x + offset_.x, c.y - start_.y + offset_.y}, view);
}

void PanGestureRecognizer::setTranslation(Point translation, const View* view) {
  if (!std::isfinite(translation.x) || !std::isfinite(translation.y)) return;
  // Views here only translate, so a vector is the same in window and view coordinates.
  (void)view;
  // Later movement adds to the given value, so setting (0, 0) in each action yields the step since
  // the last one.
  start_ = centroid();
  offset_ = translation;
}

Point PanGestureRecognizer::velocityInView(const View* view) const {
  return VectorInView(velocity_, view);
}

void PanGestureRecognizer::sample(double time) {
  samples_.emplace_back(time, centroid());
  // Two samples stay, however old, so a slow drag still has a velocity: times 1.0, 1.05 and 1.2
  // leave 1.05 and 1.2.
  while (samples_.size() > 2 && samples_.front().first < time - kVelocityWindow)
    samples_.pop_front();
  const auto& [t0, p0] = samples_.front();
  const auto& [t1, p1] = samples_.back();
  // Two samples at the same time would divide by zero; the previous velocity stands instead.
  if (t1 > t0) velocity_ = {(p1.x - p0.x) / (t1 - t0), (p1.y - p0.y) / (t1 - t0)};
}

bool PanGestureRecognizer::movementBegins(Point delta) const {
  return std::hypot(delta.x, delta.y) > kHysteresis;
}

Point PanGestureRecognizer::centroidWithout(const TouchList& touches) const {
  Point c{};
  size_t n = 0;
  for (const auto& touch : trackedTouches()) {
    if (std::find(touches.begin(), touches.end(), touch) != touches.end()) continue;
    c.x += touch->locationInWindow().x;
    c.y += touch->locationInWindow().y;
    ++n;
  }
  if (n == 0) return centroid();
  return {c.x / static_cast<double>(n), c.y / static_cast<double>(n)};
}

void PanGestureRecognizer::touchesBegan(const TouchList& touches, const Event& event) {
  if (state() == S::kPossible && numberOfTouches() > maximum_touches_) return setState(S::kFailed);
  // Re-base: the translation so far (with the fingers that were down) is kept, measured from
  // the new centroid on.
  const Point old = centroidWithout(touches);
  // One finger dragged from x 100 to 130 has moved 30. A second one landing at 230 puts the
  // centroid at 180; start_ becomes 180 and offset_ 30, so the translation stays 30.
  const Point before{old.x - start_.x + offset_.x, old.y - start_.y + offset_.y};
  start_ = centroid();
  offset_ = tracking_ ? before : Point{};
  tracking_ = true;
  samples_.clear();
  sample(event.timestamp);
}

void PanGestureRecognizer::touchesMoved(const TouchList&, const Event& event) {
  sample(event.timestamp);
  if (state() == S::kPossible) {
    // Movement made with too few fingers is not lost: it can begin the pan once enough are down.
    if (numberOfTouches() < minimum_touches_ || numberOfTouches() > maximum_touches_) return;
    if (movementBegins(translationInView(nullptr))) setState(S::kBegan);
  } else if (state() == S::kBegan || state() == S::kChanged) {
    setState(S::kChanged);
  }
}

void PanGestureRecognizer::touchesEnded(const TouchList& touches, const Event& event) {
  // The lifted fingers count for the last sample; then the rest re-base.
  sample(event.timestamp);
  const size_t left = numberOfTouches() - touches.size();
  if (state() == S::kBegan || state() == S::kChanged) {
    if (left < minimum_touches_) return setState(S::kEnded);
  } else if (left == 0) {
    return setState(S::kFailed);
  }
  // Must be read before start_ is overwritten, as it is computed from start_.
  const Point before = translationInView(nullptr);
  start_ = centroidWithout(touches);
  offset_ = before;
  samples_.clear();
}

void PanGestureRecognizer::touchesCancelled(const TouchList&, const Event&) {
  setState(state() == S::kPossible ? S::kFailed : S::kCancelled);
}

void PanGestureRecognizer::reset() {
  start_ = offset_ = velocity_ = {};
  samples_.clear();
  tracking_ = false;
}

void ScreenEdgePanGestureRecognizer::touchesBegan(const TouchList& touches, const Event& event) {
  // True for the first landing only; fingers that join later keep the edges already found.
  if (numberOfTouches() == touches.size() && !touches.empty()) {
    const Point p = touches.front()->locationInWindow();
    const auto size = event.windowSize;
    landed_ = 0;
    if (p.y <= kEdgeRegion) landed_ |= kRectEdgeTop;
    if (p.x <= kEdgeRegion) landed_ |= kRectEdgeLeft;
    if (p.y >= size.height - kEdgeRegion) landed_ |= kRectEdgeBottom;
    if (p.x >= size.width - kEdgeRegion) landed_ |= kRectEdgeRight;
    // A landing at (5, 5) sets top and left, 1 + 2 = 3; with edges_ at 2 the mask leaves 2. While
    // edges_ is 0, each first landing fails here.
    landed_ &= edges_;
    if (!landed_) return setState(S::kFailed);
  }
  PanGestureRecognizer::touchesBegan(touches, event);
}

bool ScreenEdgePanGestureRecognizer::movementBegins(Point d) const {
  if (!PanGestureRecognizer::movementBegins(d)) return false;
  // Equal x and y movement counts as vertical. From the left edge (12, 5) begins the pan; (5, 12)
  // does not, but the pan stays possible and the next move is judged afresh.
  const bool across_x = std::fabs(d.x) > std::fabs(d.y);
  return ((landed_ & kRectEdgeLeft) && across_x && d.x > 0) ||
         ((landed_ & kRectEdgeRight) && across_x && d.x < 0) ||
         ((landed_ & kRectEdgeTop) && !across_x && d.y > 0) ||
         ((landed_ & kRectEdgeBottom) && !across_x && d.y < 0);
}

void ScreenEdgePanGestureRecognizer::reset() {
  PanGestureRecognizer::reset();
  landed_ = 0;
}

}  // namespace platform::uikit
