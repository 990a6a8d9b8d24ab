/*
 * Implements what the recognisers share: state changes, actions, enabling and touch locations,
 * plus the View methods that attach them. A subclass asks for a state through setState; with an
 * arena the request is passed on, otherwise the transitions are applied here and the actions run
 * at once. A recogniser must be owned by a shared_ptr, because firing actions and disabling take a
 * reference to it. Locations are held in window coordinates and converted on request.
 */
#include "platform/uikit/gesture_recognizer.h"

#include "platform/uikit/gesture_arena.h"
#include "platform/uikit/view.h"

#include <algorithm>

namespace platform::uikit {

using platform::coregraphics::Point;

Point Touch::locationInView(const View* view) const {
  return view ? view->convertPointFromView(location_, nullptr) : location_;
}

GestureRecognizer::~GestureRecognizer() = default;

void GestureRecognizer::setState(GestureRecognizerState state) {
  if (auto arena = arena_.lock()) {
    arena->requestState(*this, state);
    return;
  }
  // Not (yet) in an arena: a recogniser driven directly, as in a unit of its own. The same
  // transitions hold, with nothing to compete against.
  using S = GestureRecognizerState;
  const S from = state_;
  const bool running = from == S::kBegan || from == S::kChanged;
  bool valid = false;
  // A discrete recogniser such as a tap goes straight from possible to ended. Possible cannot be
  // requested, and a request that does not fit the current state is dropped silently.
  switch (state) {
    case S::kPossible: valid = false; break;
    case S::kBegan: valid = from == S::kPossible; break;
    case S::kChanged: valid = running; break;
    case S::kEnded: valid = running || from == S::kPossible; break;
    case S::kCancelled: valid = running; break;
    case S::kFailed: valid = from == S::kPossible; break;
  }
  if (!valid) return;
  // The delegate is asked only on leaving possible, so the end of a running pan does not ask
  // again.
  if (state == S::kBegan || (state == S::kEnded && from == S::kPossible)) {
    if (auto d = delegate(); d && !d->gestureRecognizerShouldBegin(*this)) {
      state_ = S::kFailed;
      return;
    }
  }
  state_ = state;
  if (state != S::kFailed) fireActions();
}

GestureRecognizer::ActionToken GestureRecognizer::addTarget(Action action) {
  if (!action) return 0;
  const ActionToken token = next_token_++;
  actions_.emplace_back(token, std::move(action));
  return token;
}

void GestureRecognizer::removeTarget(ActionToken token) {
  std::erase_if(actions_, [token](const auto& entry) { return entry.first == token; });
}

void GestureRecognizer::fireActions() {
  // An action may add or remove targets; run those present when the change happened.
  auto actions = actions_;
  // An action may release the last other reference; this one keeps the object alive for the rest
  // of the loop.
  auto keep = shared_from_this();
  for (auto& [token, action] : actions) action(*this);
}

void GestureRecognizer::setEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  if (enabled) return;
  using S = GestureRecognizerState;
  auto keep = shared_from_this();
  if (state_ == S::kBegan || state_ == S::kChanged) {
    // Set directly, not through setState, so the arena has no say in the cancel.
    state_ = S::kCancelled;
    fireActions();
  } else if (state_ == S::kPossible) {
    state_ = S::kFailed;
  }
  // The arena is told while state_ still shows the outcome; only afterwards is it put back to
  // possible.
  if (auto arena = arena_.lock()) arena->forget(*this);
  touches_.clear();
  pending_ = S::kPossible;
  state_ = S::kPossible;
  reset();
}

void GestureRecognizer::requireGestureRecognizerToFail(
    const std::shared_ptr<GestureRecognizer>& other) {
  // A recogniser waiting for its own failure could never act, so that request is ignored, as is
  // null.
  if (!other || other.get() == this) return;
  required_to_fail_.push_back(other);
}

Point GestureRecognizer::locationInView(const View* view) const {
  const Point p = centroidInWindow();
  return view ? view->convertPointFromView(p, nullptr) : p;
}

Point GestureRecognizer::centroidInWindow() const {
  Point p = last_location_;
  if (!touches_.empty()) {
    p = {};
    for (const auto& touch : touches_) {
      p.x += touch->locationInWindow().x;
      p.y += touch->locationInWindow().y;
    }
    p.x /= static_cast<double>(touches_.size());
    p.y /= static_cast<double>(touches_.size());
  }
  return p;
}

Point GestureRecognizer::locationOfTouch(size_t index, const View* view) const {
  // An index past the last touch gives the centroid instead of failing.
  if (index >= touches_.size()) return locationInView(view);
  return touches_[index]->locationInView(view);
}

void View::addGestureRecognizer(std::shared_ptr<GestureRecognizer> recognizer) {
  if (!recognizer) return;
  if (auto old = recognizer->view()) {
    if (old.get() == this) return;
    // Detaching comes first: removal ends by clearing the recogniser's view, which would wipe out
    // an attachment made before it.
    old->removeGestureRecognizer(recognizer);
  }
  gesture_recognizers_.push_back(recognizer);
  recognizer->attachToView(weak_from_this());
}

void View::removeGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer) {
  if (!recognizer) return;
  auto it = std::find(gesture_recognizers_.begin(), gesture_recognizers_.end(), recognizer);
  // Returning here leaves a recogniser that belongs to another view attached there.
  if (it == gesture_recognizers_.end()) return;
  gesture_recognizers_.erase(it);
  recognizer->attachToView({});
}

}  // namespace platform::uikit
