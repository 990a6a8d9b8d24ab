/*
 * Turns the states of one long-press recogniser into calls on a ripple view. The controller owns
 * the recogniser and its own ripple view but holds the touched view and the delegate weakly, so
 * callbacks lock both and cope with either being gone. A gesture picks its ripple view when it
 * begins, and the later states act on that same view. What the delegate answers is sampled in
 * setDelegate and steers both the insertion and the start of a gesture.
 */
#include "ui/design/ripple_touch_controller.h"

#include "platform/uikit/gesture_long_press.h"
#include "platform/uikit/view.h"
#include "ui/design/ripple_view.h"

using platform::coregraphics::Point;
using platform::uikit::GestureRecognizer;
using State = platform::uikit::GestureRecognizerState;

// A factory and not a constructor, because the handler and the recogniser's delegate need a shared
// pointer to the controller. The handler captures it weakly: a strong capture would form a cycle
// of controller, recogniser and handler, and the destructor would not run.
std::shared_ptr<KVTx_VKCRippleTouchController> KVTx_VKCRippleTouchController::init() {
  auto controller = std::make_shared<KVTx_VKCRippleTouchController>();
  std::weak_ptr<KVTx_VKCRippleTouchController> weak = controller;
  controller->gesture_recognizer_ = std::make_shared<platform::uikit::LongPressGestureRecognizer>(
      [weak](GestureRecognizer& recognizer) {
        if (auto c = weak.lock()) c->handleRippleGesture(recognizer);
      });
  // Zero lets the gesture begin at touch-down. The two settings below leave the view its own touch
  // handling, so a control under the ripple keeps working.
  controller->gesture_recognizer_->setMinimumPressDuration(0);
  controller->gesture_recognizer_->setDelegate(controller);
  controller->gesture_recognizer_->setCancelsTouchesInView(false);
  controller->gesture_recognizer_->setDelaysTouchesEnded(false);
  controller->shouldProcessRippleWithScrollViewGestures = true;
  return controller;
}

std::shared_ptr<KVTx_VKCRippleTouchController>
KVTx_VKCRippleTouchController::initWithView(const std::shared_ptr<platform::uikit::View>& view,
                                            bool deferred) {
  auto controller = init();
  controller->deferred_ = deferred;
  if (deferred) {
    controller->attachGestureRecognizerToView(view);
  } else {
    // The ripple view goes in before the caller can set a delegate, so it becomes a plain subview.
    // A delegate that wants to insert it needs `deferred`.
    controller->configureRippleWithView(view);
  }
  return controller;
}

KVTx_VKCRippleTouchController::~KVTx_VKCRippleTouchController() {
  if (auto owner = view_.lock()) owner->removeGestureRecognizer(gesture_recognizer_);
  // gestureRecognizer() hands out shared pointers, so the recogniser may outlive the controller.
  if (gesture_recognizer_ != nullptr) gesture_recognizer_->setDelegate({});
}

std::shared_ptr<KVTx_VKCRippleView> KVTx_VKCRippleTouchController::rippleView() {
  if (ripple_view_ == nullptr) ripple_view_ = KVTx_VKCRippleView::initWithFrame({});
  return ripple_view_;
}

void KVTx_VKCRippleTouchController::setDelegate(
    std::weak_ptr<VKCRippleTouchControllerDelegate> delegate) {
  delegate_ = std::move(delegate);
  flags_ = {};
  if (auto d = delegate_.lock()) {
    // The order must match the fields of DelegateFlags; all are bools, so a swap would compile.
    // The flags stay set if the delegate dies later: touches are then refused, no ripple view is
    // supplied, and insertion falls back to a plain subview.
    flags_ = {d->answersShouldProcess(), d->answersDidProcess(), d->answersInsertRippleView(),
              d->suppliesRippleViews()};
  }
}

void KVTx_VKCRippleTouchController::addRippleToView(
    const std::shared_ptr<platform::uikit::View>& view) {
  // Attaching comes first because the insertion takes its parent from view_, which this call sets.
  // A null view only detaches the recogniser.
  attachGestureRecognizerToView(view);
  if (view != nullptr) insertRippleViewIntoView(*view);
}

void KVTx_VKCRippleTouchController::attachGestureRecognizerToView(
    const std::shared_ptr<platform::uikit::View>& view) {
  if (auto previous = view_.lock()) previous->removeGestureRecognizer(gesture_recognizer_);
  view_ = view;
  if (view != nullptr) view->addGestureRecognizer(gesture_recognizer_);
}

void KVTx_VKCRippleTouchController::insertRippleViewIntoView(platform::uikit::View& view) {
  if (flags_.supplies) return;
  auto ripple = rippleView();
  auto owner = view_.lock();
  auto d = delegate_.lock();
  // The parent is the attached view; the `view` argument only gives the size.
  if (flags_.insert && d != nullptr && owner != nullptr) {
    d->rippleTouchControllerInsertRippleView(*this, *ripple, *owner);
  } else if (owner != nullptr) {
    owner->addSubview(ripple);
  }
  // Set after the insertion, so it replaces any frame the delegate chose.
  ripple->setFrame(view.bounds());
}

void KVTx_VKCRippleTouchController::handleRippleGesture(GestureRecognizer& recognizer) {
  auto owner = view_.lock();
  if (owner == nullptr) return;
  const Point p = recognizer.locationInView(owner.get());
  auto d = delegate_.lock();
  switch (recognizer.state()) {
  case State::kBegan: {
    if (flags_.supplies) {
      gesture_ripple_view_ =
          d != nullptr ? d->rippleTouchControllerRippleViewAtTouchLocation(*this, p) : nullptr;
      // With no ripple view for this touch, the null pointer makes the later states of the gesture
      // do nothing.
      if (gesture_ripple_view_ == nullptr) return;
    } else {
      gesture_ripple_view_ = rippleView();
      if (deferred_ && gesture_ripple_view_->superview() != owner) insertRippleViewIntoView(*owner);
    }
    // The location is asked for again in the ripple view's own coordinates, as a supplied view
    // need not share the owner's origin; the delegate gets `p`, in the owner's.
    gesture_ripple_view_->beginRippleTouchDownAtPoint(
        recognizer.locationInView(gesture_ripple_view_.get()), true, nullptr);
    if (flags_.didProcess && d != nullptr) {
      d->rippleTouchControllerDidProcessRippleView(*this, *gesture_ripple_view_, p);
    }
    break;
  }
  case State::kChanged: {
    if (gesture_ripple_view_ == nullptr) break;
    const bool inside = owner->pointInside(p);
    // The flag lets a fade start only when the touch crosses the edge, not at each move on the
    // same side.
    if (inside && tapWentOutsideOfBounds) {
      tapWentOutsideOfBounds = false;
      gesture_ripple_view_->fadeInRippleAnimated(true, nullptr);
    } else if (!inside && !tapWentOutsideOfBounds) {
      tapWentOutsideOfBounds = true;
      gesture_ripple_view_->fadeOutRippleAnimated(true, nullptr);
    }
    break;
  }
  case State::kEnded:
    if (gesture_ripple_view_ != nullptr)
      gesture_ripple_view_->beginRippleTouchUpAnimated(true, nullptr);
    break;
  case State::kCancelled:
  case State::kFailed:
    // Takes down all ripples of the view, whereas a normal end releases just the active one.
    if (gesture_ripple_view_ != nullptr)
      gesture_ripple_view_->cancelAllRipplesAnimated(true, nullptr);
    break;
  default:
    break;
  }
}

bool KVTx_VKCRippleTouchController::gestureRecognizerShouldBegin(GestureRecognizer& recognizer) {
  if (!flags_.shouldProcess) return true;
  auto d = delegate_.lock();
  // A delegate that has gone away answers no.
  if (d == nullptr) return false;
  auto owner = view_.lock();
  return d->rippleTouchControllerShouldProcessRippleTouchesAtTouchLocation(
      *this, recognizer.locationInView(owner.get()));
}

bool KVTx_VKCRippleTouchController::shouldRequireFailureOfGestureRecognizer(
    GestureRecognizer& recognizer, GestureRecognizer& other) {
  (void)recognizer, (void)other;
  // The view kit has no scroll views yet, so no recogniser is a scroll view's.
  return false;
}
