/*
 * Turns a one-finger press into ink on a view. The recogniser follows the touch in window
 * coordinates and reports its states to the controller through the action set in initWithView. On
 * began the controller settles which ink view to use and queues the spread on the main queue.
 * should_respond_to_touch_ links the two steps: a move, an end or a cancel that comes before the
 * queued spread clears it, and the spread then does nothing. Without a delegate that supplies ink
 * views, addInkView has to be called first, since added_ink_view_ stays null until then.
 */
#include "ui/design/ink_touch_controller.h"

#include "platform/dispatch/queue.h"
#include "platform/uikit/view.h"
#include "ui/design/ink_view.h"

#include <chrono>

using platform::coregraphics::Point;
using platform::coregraphics::Rect;
using platform::uikit::Event;
using platform::uikit::GestureRecognizer;
using platform::uikit::TouchList;
using State = platform::uikit::GestureRecognizerState;

namespace {

// Used when delaysInkSpread is set. During this time a move, a lift or a cancel can still stop the
// ink from showing.
constexpr auto kInkSpreadDelay = std::chrono::milliseconds(100);

}  // namespace

// --- Recogniser ---

KVTx_VKCInkGestureRecognizer::KVTx_VKCInkGestureRecognizer(Action action)
    : GestureRecognizer(std::move(action)) {
  // Ink only accompanies a touch: the view must go on receiving its touches, and their end must
  // not be held back.
  setCancelsTouchesInView(false);
  setDelaysTouchesEnded(false);
}

// The start is stored in window coordinates. A null view returns it as it is; otherwise the null
// source view in the conversion stands for the window.
Point KVTx_VKCInkGestureRecognizer::touchStartLocationInView(
    const platform::uikit::View* view) const {
  if (view == nullptr) return touchStartLocation;
  return view->convertPointFromView(touchStartLocation, nullptr);
}

Rect KVTx_VKCInkGestureRecognizer::effectiveTargetBounds() const {
  if (targetBounds) return *targetBounds;
  auto owner = view();
  return owner != nullptr ? owner->bounds() : Rect{};
}

bool KVTx_VKCInkGestureRecognizer::isTouchWithinTargetBounds() const {
  auto owner = view();
  Rect target = effectiveTargetBounds();
  // The bounds are in the owner's coordinates and the touch is in the window's, so they must be
  // converted before comparing. With a dragCancelDistance of 20, a target from x = 100 to 150
  // accepts 80 to 170, both ends included.
  if (owner != nullptr) target = owner->convertRectToView(target, nullptr);
  const double d = dragCancelDistance;
  return touchCurrentLocation.x >= target.origin.x - d &&
         touchCurrentLocation.x <= target.origin.x + target.size.width + d &&
         touchCurrentLocation.y >= target.origin.y - d &&
         touchCurrentLocation.y <= target.origin.y + target.size.height + d;
}

void KVTx_VKCInkGestureRecognizer::touchesBegan(const TouchList& touches, const Event& event) {
  (void)event;
  // Ink follows one finger; a second one means a gesture of another kind.
  if (touches.size() == 1 && numberOfTouches() <= 1) {
    touchStartLocation = touchCurrentLocation = touches.front()->locationInWindow();
    setState(State::kBegan);
  } else {
    setState(State::kCancelled);
  }
}

void KVTx_VKCInkGestureRecognizer::touchesMoved(const TouchList& touches, const Event& event) {
  (void)event;
  // The check for an empty list must come before front(), which needs at least one touch.
  if (state() == State::kFailed || touches.empty()) return;
  touchCurrentLocation = touches.front()->locationInWindow();
  // With cancelOnDragOut off, the position is not tested and the gesture goes on wherever the
  // finger moves.
  setState(!cancelOnDragOut || isTouchWithinTargetBounds() ? State::kChanged : State::kCancelled);
}

void KVTx_VKCInkGestureRecognizer::touchesEnded(const TouchList& touches, const Event& event) {
  (void)touches, (void)event;
  setState(State::kEnded);
}

void KVTx_VKCInkGestureRecognizer::touchesCancelled(const TouchList& touches, const Event& event) {
  (void)touches, (void)event;
  setState(State::kCancelled);
}

// --- Controller ---

std::shared_ptr<KVTx_VKCInkTouchController>
KVTx_VKCInkTouchController::initWithView(const std::shared_ptr<platform::uikit::View>& view) {
  auto controller = std::make_shared<KVTx_VKCInkTouchController>();
  // The controller owns the recogniser and the recogniser holds this action, so a strong pointer
  // in the lambda would keep both alive for good.
  std::weak_ptr<KVTx_VKCInkTouchController> weak = controller;
  controller->gesture_recognizer_ =
      std::make_shared<KVTx_VKCInkGestureRecognizer>([weak](GestureRecognizer& recognizer) {
        if (auto c = weak.lock()) {
          c->handleInkGesture(static_cast<KVTx_VKCInkGestureRecognizer&>(recognizer));
        }
      });
  controller->gesture_recognizer_->setDelegate(controller);
  controller->view_ = view;
  // A null view still gives a controller with a recogniser, but with no default ink view, and
  // addInkView then does nothing.
  if (view != nullptr) {
    view->addGestureRecognizer(controller->gesture_recognizer_);
    controller->defaultInkView = KVTx_VKCInkView::initWithFrame(view->bounds());
    controller->defaultInkView->setInkColor(KVTx_VKCInkView::defaultInkColor());
    controller->defaultInkView->setAutoresizingMask(platform::uikit::kAutoresizingFlexibleWidth |
                                                    platform::uikit::kAutoresizingFlexibleHeight);
  }
  return controller;
}

KVTx_VKCInkTouchController::~KVTx_VKCInkTouchController() {
  if (auto owner = view_.lock()) owner->removeGestureRecognizer(gesture_recognizer_);
  // The recogniser may outlive the controller if something else holds it, so its delegate is
  // cleared.
  if (gesture_recognizer_ != nullptr) gesture_recognizer_->setDelegate({});
}

void KVTx_VKCInkTouchController::addInkView() {
  auto d = delegate.lock();
  if (d != nullptr && d->suppliesInkViews()) return;
  auto owner = view_.lock();
  if (owner == nullptr || defaultInkView == nullptr) return;
  added_ink_view_ = defaultInkView;
  // The delegate may place the ink view itself and return true. On false, or with no delegate, it
  // goes on top of the owner's subviews.
  if (d == nullptr || !d->inkTouchControllerInsertInkView(*this, *added_ink_view_, *owner)) {
    owner->addSubview(added_ink_view_);
  }
}

void KVTx_VKCInkTouchController::cancelInkTouchProcessing() {
  if (added_ink_view_ != nullptr) added_ink_view_->cancelAllAnimationsAnimated(true);
}

std::shared_ptr<KVTx_VKCInkView>
KVTx_VKCInkTouchController::inkViewAtTouchLocation(Point location) {
  auto d = delegate.lock();
  if (d != nullptr && d->suppliesInkViews()) {
    return d->inkTouchControllerInkViewAtTouchLocation(*this, location);
  }
  auto owner = view_.lock();
  if (added_ink_view_ == nullptr || owner == nullptr) return nullptr;
  // The location is in the owner's coordinates, while pointInside expects the ink view's own.
  const Point inside = added_ink_view_->convertPointFromView(location, owner.get());
  return added_ink_view_->pointInside(inside) ? added_ink_view_ : nullptr;
}

void KVTx_VKCInkTouchController::cancelInkGestureWithRecognizer(
    platform::uikit::GestureRecognizer& recognizer) {
  // A recogniser that is turned off cancels its gesture.
  recognizer.setEnabled(false);
  // Turning it on again at once leaves the recogniser ready for the next touch.
  recognizer.setEnabled(true);
}

void KVTx_VKCInkTouchController::handleInkGesture(KVTx_VKCInkGestureRecognizer& recognizer) {
  auto owner = view_.lock();
  const Point p = recognizer.locationInView(owner.get());
  switch (recognizer.state()) {
  case State::kBegan: {
    auto d = delegate.lock();
    if (d != nullptr && d->suppliesInkViews()) {
      added_ink_view_ = d->inkTouchControllerInkViewAtTouchLocation(*this, p);
      if (added_ink_view_ == nullptr) {
        // Disabling cancels the recogniser for this touch.
        cancelInkGestureWithRecognizer(recognizer);
        return;
      }
      // Kept in the owner's coordinates, as isTouchWithinTargetBounds expects, so dragging out is
      // measured against the supplied ink view and not the whole owner.
      recognizer.targetBounds =
          added_ink_view_->convertRectToView(added_ink_view_->bounds(), owner.get());
    }
    // Must be set before the spread is queued, because touchBeganAtPoint does nothing without it.
    should_respond_to_touch_ = true;
    std::weak_ptr<KVTx_VKCInkTouchController> weak = shared_from_this();
    auto spread = [weak, p] {
      auto c = weak.lock();
      if (c == nullptr) return;
      // The ink starts where the finger is when the spread runs, while the delegate is later given
      // p, the location at began.
      const Point in_ink = c->gesture_recognizer_->locationInView(c->added_ink_view_.get());
      c->touchBeganAtPoint(in_ink, p);
    };
    if (delaysInkSpread) {
      platform::dispatch::Queue::main()->after(kInkSpreadDelay, spread);
    } else {
      platform::dispatch::Queue::main()->async(spread);
    }
    break;
  }
  case State::kChanged:
    // While the spread is pending, any change of position drops it: after began at (10, 10), a
    // report at (10, 10) keeps it and one at (11, 10) does not. Once the spread has run the flag
    // is already false, and moves have no effect here.
    if (should_respond_to_touch_ && (p.x != previous_location_.x || p.y != previous_location_.y)) {
      should_respond_to_touch_ = false;
    }
    break;
  case State::kEnded:
    if (added_ink_view_ != nullptr) added_ink_view_->startTouchEndedAnimationAtPoint(p, nullptr);
    should_respond_to_touch_ = false;
    break;
  case State::kCancelled:
  case State::kFailed:
    if (added_ink_view_ != nullptr) added_ink_view_->cancelAllAnimationsAnimated(true);
    should_respond_to_touch_ = false;
    break;
  default:
    break;
  }
  // Began stores its location here for the first move to be compared with. The zero point is not
  // mistaken for a touch, because the comparison is made only while the flag is set.
  previous_location_ = should_respond_to_touch_ ? p : Point{0, 0};
}

void KVTx_VKCInkTouchController::touchBeganAtPoint(Point inInkView, Point touchLocation) {
  if (!should_respond_to_touch_) return;
  if (added_ink_view_ != nullptr) {
    added_ink_view_->startTouchBeganAnimationAtPoint(inInkView, nullptr);
    if (auto d = delegate.lock()) {
      d->inkTouchControllerDidProcessInkView(*this, *added_ink_view_, touchLocation);
    }
  }
  // One touch spreads once: clearing the flag makes a further queued call return early.
  should_respond_to_touch_ = false;
}

bool KVTx_VKCInkTouchController::gestureRecognizerShouldBegin(GestureRecognizer& recognizer) {
  auto d = delegate.lock();
  if (d == nullptr) return true;
  auto owner = view_.lock();
  // The delegate can leave the question open by returning an empty optional, which counts as yes,
  // as does having no delegate.
  return d
      ->inkTouchControllerShouldProcessInkTouchesAtTouchLocation(
          *this, recognizer.locationInView(owner.get()))
      .value_or(true);
}

bool KVTx_VKCInkTouchController::shouldRequireFailureOfGestureRecognizer(
    GestureRecognizer& recognizer, GestureRecognizer& other) {
  (void)recognizer, (void)other;
  // The view kit has no scroll views yet, so no recogniser is a scroll view's.
  return false;
}
