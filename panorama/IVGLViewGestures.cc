// The panorama view's gestures: the recognisers and the notifications that ask for frames, the
// look-around pan with its throw, the pinch's field of view about its focus, taps and double
// taps on navigation targets and annotations, and stopping the orientation animations.

#include "geo/imagery/viewer/render/api/renderer.h"
#include "panorama/IVGLView.h"
#include "panorama/IVGLView_internal.h"
#include "platform/foundation/notification_center.h"
#include "platform/quartzcore/timing_function.h"
#include "platform/quartzcore/transaction.h"
#include "platform/uikit/gesture_pan.h"
#include "platform/uikit/gesture_pinch.h"
#include "platform/uikit/gesture_tap.h"
#include "schemas/photo_places/photo_metadata.schema.platform.h"

#include <algorithm>
#include <cmath>

namespace api = geo_imagery_viewer::api;
namespace qc = platform::quartzcore;
namespace ui = platform::uikit;
using platform::quartzcore::LayerValue;
using platform::quartzcore::Transaction;
using State = platform::uikit::GestureRecognizerState;
using namespace kvt_ivgl_view;

namespace kvt_ivgl_view_gestures {

// The throw: speeds below this (degrees per second) stop; the decay rate per second.
constexpr double kThrowMinSpeed = 0.1;
constexpr double kThrowDecay = 1.8;
constexpr int kThrowKeyframes = 50;
// One step's share of the whole duration. It must stay the reciprocal of kThrowKeyframes: 50 steps
// of 0.02 span the key times from 0 to 1.
constexpr double kThrowStep = 0.02;

}  // namespace kvt_ivgl_view_gestures

using namespace kvt_ivgl_view_gestures;

// The notification observers and the recogniser targets capture the view weakly and lock it on
// each call, so a callback that comes after the view is gone does nothing. A horizontal-only view
// returns after creating the pan recogniser, which is why the methods below test the recogniser
// pointers before they use them.
void IVGLView::setupNotificationListenersAndGestureRecognizers() {
  auto center = platform::foundation::NotificationCenter::defaultCenter();
  std::weak_ptr<IVGLView> weakSelf = self();
  using Handler = void (IVGLView::*)(const platform::foundation::Notification&);
  for (const auto& [name, handler] :
       {std::pair<const char*, Handler>{"kJetloNetworkLoadNotification", &IVGLView::networkdidLoad},
        std::pair<const char*, Handler>{"kJetloJobCompleteNotification", &IVGLView::jobDidRun}}) {
    notificationTokens_.push_back(center->addObserver(
        name, nullptr, [weakSelf, handler](const platform::foundation::Notification& note) {
          if (auto view = weakSelf.lock()) ((*view).*handler)(note);
        }));
  }
  auto action = [weakSelf](void (IVGLView::*handler)(ui::GestureRecognizer&)) {
    return [weakSelf, handler](ui::GestureRecognizer& recognizer) {
      if (auto view = weakSelf.lock()) ((*view).*handler)(recognizer);
    };
  };
  std::weak_ptr<ui::GestureRecognizerDelegate> weakDelegate = self();
  panRecognizer_ = std::make_shared<ui::PanGestureRecognizer>();
  panRecognizer_->addTarget(action(&IVGLView::onPanGesture));
  // As in UIKit, the end of a touch then reaches the view at once instead of being held back until
  // the pan has failed.
  panRecognizer_->setDelaysTouchesEnded(false);
  panRecognizer_->setDelegate(weakDelegate);
  addGestureRecognizer(panRecognizer_);
  if (horizontalPanOnly_) return;
  pinchRecognizer_ = std::make_shared<ui::PinchGestureRecognizer>();
  pinchRecognizer_->addTarget(action(&IVGLView::onPinchGesture));
  pinchRecognizer_->setDelegate(weakDelegate);
  addGestureRecognizer(pinchRecognizer_);
  tapRecognizer_ = std::make_shared<ui::TapGestureRecognizer>();
  tapRecognizer_->addTarget(action(&IVGLView::onTapGesture));
  addGestureRecognizer(tapRecognizer_);
  doubleTapRecognizer_ = std::make_shared<ui::TapGestureRecognizer>();
  doubleTapRecognizer_->setNumberOfTapsRequired(2);
  doubleTapRecognizer_->addTarget(action(&IVGLView::onDoubleTapGesture));
  addGestureRecognizer(doubleTapRecognizer_);
}

// Detaches the recognisers but keeps the pointers and the notification observers, so network and
// job notifications still reach the view afterwards.
void IVGLView::removeGestureRecognizers() {
  if (panRecognizer_) removeGestureRecognizer(panRecognizer_);
  if (pinchRecognizer_) removeGestureRecognizer(pinchRecognizer_);
  if (tapRecognizer_) removeGestureRecognizer(tapRecognizer_);
  if (doubleTapRecognizer_) removeGestureRecognizer(doubleTapRecognizer_);
}

void IVGLView::setGestures(uint64_t gestures) {
  gestures_ = gestures;
  enableRecognizersWithGestures(gestures);
}

// The single tap recogniser has no line here, because one tap can serve navigation or annotations:
// onTapGesture asks navigationGestures() and annotationGestures() itself.
void IVGLView::enableRecognizersWithGestures(uint64_t gestures) {
  if (panRecognizer_) panRecognizer_->setEnabled((gestures & kGesturePan) != 0);
  if (pinchRecognizer_) pinchRecognizer_->setEnabled((gestures & kGesturePinch) != 0);
  if (doubleTapRecognizer_) doubleTapRecognizer_->setEnabled((gestures & kGestureNavigation) != 0);
}

bool IVGLView::shouldRecognizeSimultaneouslyWithGestureRecognizer(ui::GestureRecognizer& a,
                                                                  ui::GestureRecognizer& b) {
  // A horizontal-only view lets other recognisers run beside its own until a pan has begun, and
  // refuses them from then until that pan ends.
  if (horizontalPanOnly_) return !inLookAroundGesture_;
  // Pan and pinch may run together in either order, and other pairs are refused. The pointers are
  // taken as base-class pointers because a and b arrive as base references.
  const ui::GestureRecognizer* pan = panRecognizer_.get();
  const ui::GestureRecognizer* pinch = pinchRecognizer_.get();
  return (&a == pan && &b == pinch) || (&a == pinch && &b == pan);
}

// Horizontal field of view in degrees for a vertical field f: the tangent of the half angle, not
// the angle, grows with the aspect ratio. 60 degrees on 400 x 200 gives about 98.2, not 120. A
// height that is not positive gives f back and avoids the division.
double IVGLView::hfov(double f, double w, double h) const {
  if (!(h > 0)) return f;
  return Degrees(2 * std::atan(std::tan(Radians(f) / 2) * w / h));
}

// Turns the camera by the finger's movement since the previous call, not since the start, because
// each step is added to the heading and tilt displayed at that moment. When the pan ends or is
// cancelled, the release speed goes to createLookaroundThrowAnimation.
void IVGLView::onPanGesture(ui::GestureRecognizer& recognizer) {
  if (pauseInteraction_ || inPanoTransition_) return;
  // Held until the method returns, so the delegate calls below also run with this context current.
  scoped_eaglcontext glScope(EAGLContext_);
  scheduleFrame();
  auto* pan = dynamic_cast<ui::PanGestureRecognizer*>(&recognizer);
  if (pan == nullptr) return;
  // Gesture positions are in points but the camera layer's screen size is in pixels, so distances
  // and speeds are scaled before they are divided by it.
  const double scale = Screen();
  const Point t = pan->translationInView(this);
  const double x = t.x * scale;
  const double y = horizontalPanOnly_ ? 0 : t.y * scale;
  const State state = recognizer.state();
  if (state == State::kBegan) {
    if (auto delegate = delegate_.lock()) delegate->pavoraViewPanDidBegin(*this);
    inLookAroundGesture_ = true;
    // Freezes a running throw at what is displayed, so the drag continues from there.
    stopOrientationAnimations();
    setAnnotationShrink(true);
    // The translation already made when the pan begins becomes the origin; otherwise the first
    // change would jump by that distance.
    gestureLastPoint_ = {x, y};
  } else if (state == State::kEnded || state == State::kCancelled) {
    // A pinch during this pan cancels the throw. The flag is used up here, so the next pan can
    // throw again.
    if (hadPinchDuringPan_) {
      hadPinchDuringPan_ = false;
    } else {
      const Point v = pan->velocityInView(this);
      createLookaroundThrowAnimation({v.x * scale, v.y * scale});
    }
    inLookAroundGesture_ = false;
    setAnnotationShrink(false);
    if (auto delegate = delegate_.lock()) delegate->cameraPanGestureDidEnd(*this);
  } else {
    std::shared_ptr<qc::Layer> shown = iv_currentlyDisplayedLayer(*camera_);
    const double w = shown->valueForKey("screenWidth").toNumber();
    const double h = shown->valueForKey("screenHeight").toNumber();
    const double f = shown->valueForKey("fovY").toNumber();
    const double heading = shown->valueForKey("heading").toNumber();
    const double tilt = shown->valueForKey("tilt").toNumber();
    if (w > 0 && h > 0) {
      Transaction::begin();
      Transaction::setDisableActions(true);
      // Dragging right lowers the heading: with a horizontal field of 98.2 degrees over 400
      // pixels, 40 pixels to the right take off 9.82 degrees.
      camera_->setHeading(clampedHeading(heading + hfov(f, w, h) * (gestureLastPoint_.x - x) / w));
      camera_->setTilt(clampedTilt(tilt - f * (gestureLastPoint_.y - y) / h));
      Transaction::commit();
    }
    gestureLastPoint_ = {x, y};
  }
}

// Takes pixels per second and lets the camera coast on from what is displayed. The path is
// computed up front as keyframes with each key clamped, and the model receives the last key, so
// the camera stays there when the animations are gone. Nothing changes if the screen size is not
// positive, the speed is not finite or both axes are too slow.
void IVGLView::createLookaroundThrowAnimation(Point v) {
  const double w = camera_->screenWidth();
  const double h = camera_->screenHeight();
  const double f = camera_->fovY();
  if (!(w > 0 && h > 0) || !std::isfinite(v.x) || !std::isfinite(v.y)) return;
  // Degrees per second from here on. The signs agree with the drag in onPanGesture, so the throw
  // continues in the finger's direction.
  const double wh = v.x / w * hfov(f, w, h);
  const double wt = horizontalPanOnly_ ? 0 : -v.y * f / h;
  if (std::abs(wh) <= kThrowMinSpeed && std::abs(wt) <= kThrowMinSpeed) return;
  // Time until speed * exp(-kThrowDecay * t) has fallen to kThrowMinSpeed: 10 degrees per second
  // gives ln(100) / 1.8, about 2.56 seconds. A speed already below the minimum needs no time.
  const auto decayTime = [](double speed) {
    return std::abs(speed) > kThrowMinSpeed
               ? std::log(std::abs(speed) / kThrowMinSpeed) / kThrowDecay
               : 0.0;
  };
  // Both axes run for the longer time, so the two animations end together.
  const double duration = std::max(decayTime(wh), decayTime(wt));

  std::shared_ptr<qc::Layer> shown = iv_currentlyDisplayedLayer(*camera_);
  auto headingAnimation = iv_animationWithKeyPath<qc::KeyframeAnimation>("heading", *shown);
  auto tiltAnimation = iv_animationWithKeyPath<qc::KeyframeAnimation>("tilt", *shown);
  // A curve through the fifty keys: linear pieces would change speed in steps as it slows.
  headingAnimation->setCalculationMode(qc::KeyframeAnimation::CalculationMode::kCubic);
  tiltAnimation->setCalculationMode(qc::KeyframeAnimation::CalculationMode::kCubic);
  headingAnimation->setDuration(duration);
  tiltAnimation->setDuration(duration);
  runningPanThrowAnimation_ = true;

  std::vector<double> keyTimes{0};
  std::vector<LayerValue> headings{LayerValue::number(shown->valueForKey("heading").toNumber())};
  std::vector<LayerValue> tilts{LayerValue::number(shown->valueForKey("tilt").toNumber())};
  double hPrev = headings[0].toNumber();
  double tPrev = tilts[0].toNumber();
  for (int k = 1; k <= kThrowKeyframes; ++k) {
    keyTimes.push_back(k == kThrowKeyframes ? 1.0 : k * kThrowStep);
    const double e = k * duration * kThrowStep;
    // Phases the decay in: s is 0 for the first 5 percent of the duration, rises smoothly to 1 at
    // 10 percent and stays there. The throw thus starts at the release speed before it slows
    // exponentially.
    const double u = std::clamp((e - 0.05 * duration) / (0.05 * duration), 0.0, 1.0);
    const double s = u * u * (3 - 2 * u);
    const double g = std::exp(-kThrowDecay * e * s);
    // clampedHeading wraps its result, so from heading 2 a step of 4 degrees comes back as 358,
    // which the next lines turn into -2.
    double next = clampedHeading(hPrev - wh * g * kThrowStep);
    // Keep the path continuous across north: the key values may leave [0, 360).
    if (hPrev - next < -180) next -= 360;
    if (hPrev - next > 180) next += 360;
    hPrev = next;
    tPrev = clampedTilt(tPrev - wt * g * kThrowStep);
    headings.push_back(LayerValue::number(hPrev));
    tilts.push_back(LayerValue::number(tPrev));
  }
  // Copied here and moved for the tilt below; the other order would leave the heading without key
  // times.
  headingAnimation->setKeyTimes(keyTimes);
  headingAnimation->setValues(std::move(headings));
  tiltAnimation->setKeyTimes(std::move(keyTimes));
  tiltAnimation->setValues(std::move(tilts));

  runningPanThrowAnimation_ = true;
  std::weak_ptr<IVGLView> weakSelf = self();
  Transaction::begin();
  // Set before the animations are added because, as in Core Animation, the block waits for
  // animations added after it in the transaction.
  Transaction::setCompletionBlock([weakSelf] {
    if (auto view = weakSelf.lock()) {
      view->runningPanThrowAnimation_ = false;
      view->scheduleFrame();
    }
  });
  // The model takes the end values first. The animations then go in under the property names,
  // where they replace an implicit animation started by these setters, and
  // removeOrientationAnimations finds them by the same keys.
  camera_->setHeading(hPrev);
  camera_->setTilt(tPrev);
  camera_->addAnimation(headingAnimation, "heading");
  camera_->addAnimation(tiltAnimation, "tilt");
  Transaction::commit();
}

// Divides the field at the start of the pinch by the recogniser's scale, so 60 degrees at scale 2
// gives 30. A scale that is zero, negative or not finite gives the start field back.
double IVGLView::FOVForGestureRecognizer(const ui::PinchGestureRecognizer& recognizer) const {
  const double p = recognizer.scale();
  const double theta0 = 2 * std::atan(std::tan(Radians(gestureStartFov_) / 2));
  if (!(p > 0) || !std::isfinite(p)) return gestureStartFov_;
  const double f = Degrees(theta0 / p);
  if (f >= IVGLViewMinFOV && f <= IVGLViewMaxFOV) return f;
  const double limit = Radians(f > IVGLViewMaxFOV ? IVGLViewMaxFOV : IVGLViewMinFOV);
  // c is the scale at which the limit is reached, and only a tenth of the scale past it counts.
  // From 60 degrees at scale 0.6 with a limit of 90, c is 0.667, damped is 0.66 and the result is
  // 90.9 instead of 100.
  const double c = theta0 / limit;
  const double damped = c + (p - c) / 10;
  return Degrees(theta0 / damped);
}

// Heading that keeps the spot under pixel column x in place while the field changes to endFovY.
// The offset from the centre is a share of the width: at the right edge of 400 x 200, going from
// 60 to 30 degrees adds about 20.9, and at the centre nothing changes. The result is not clamped;
// onPinchGesture does that.
double IVGLView::headingForFocusX(double x, double endFovY) const {
  std::shared_ptr<qc::Layer> shown = iv_currentlyDisplayedLayer(*camera_);
  const double w = shown->valueForKey("screenWidth").toNumber();
  const double h = shown->valueForKey("screenHeight").toNumber();
  const double f = shown->valueForKey("fovY").toNumber();
  const double heading = shown->valueForKey("heading").toNumber();
  if (!(w > 0)) return heading;
  const double a = (x - w / 2) / w;
  return heading + a * (hfov(f, w, h) - hfov(endFovY, w, h));
}

double IVGLView::tiltForFocusY(double y, double endFovY) const {
  std::shared_ptr<qc::Layer> shown = iv_currentlyDisplayedLayer(*camera_);
  const double h = shown->valueForKey("screenHeight").toNumber();
  const double f = shown->valueForKey("fovY").toNumber();
  const double tilt = shown->valueForKey("tilt").toNumber();
  if (!(h > 0)) return tilt;
  // Rows count downwards, so the field difference is the other way round than for the heading: at
  // the top edge, going from 60 to 30 degrees raises the tilt by 15.
  const double a = (y - h / 2) / h;
  return tilt + a * (endFovY - f);
}

void IVGLView::onPinchGesture(ui::GestureRecognizer& recognizer) {
  if (pauseInteraction_) return;
  auto* pinch = dynamic_cast<ui::PinchGestureRecognizer*>(&recognizer);
  if (pinch == nullptr) return;
  Point focus = recognizer.locationInView(this);
  if (recognizer.numberOfTouches() >= 2) {
    const Point second = recognizer.locationOfTouch(1, this);
    focus = {(focus.x + second.x) / 2, (focus.y + second.y) / 2};
  }
  const double scale = Screen();
  const double fx = focus.x * scale;
  const double fy = focus.y * scale;
  scheduleFrame();
  const State state = recognizer.state();
  if (state == State::kBegan) {
    gestureStartFov_ = iv_currentlyDisplayedLayer(*camera_)->valueForKey("fovY").toNumber();
    stopOrientationAnimations();
    inPinchGesture_ = true;
    // Set even when no pan is under way; in that case the end of this pinch clears it.
    hadPinchDuringPan_ = true;
    pinchGestureScale_ = 1;
  } else if (state == State::kChanged) {
    const double f = FOVForGestureRecognizer(*pinch);
    // Heading and tilt are worked out before the field is set, because both compare the new field
    // with the one still displayed.
    const double heading = clampedHeading(headingForFocusX(fx, f));
    const double tilt = clampedTilt(tiltForFocusY(fy, f));
    const double modelFov = camera_->fovY();
    // The product of the steps gives the overall change: 60 to 40 to 30 degrees ends at 0.5.
    if (modelFov > 0) pinchGestureScale_ *= f / modelFov;
    Transaction::begin();
    Transaction::setDisableActions(true);
    camera_->setFovY(f);
    camera_->setHeading(heading);
    camera_->setTilt(tilt);
    Transaction::commit();
  } else if (state == State::kEnded || state == State::kCancelled) {
    // While a pan is still running the flag must survive, since the end of that pan reads it to
    // skip its throw.
    if (!inLookAroundGesture_) hadPinchDuringPan_ = false;
    const double phi = iv_currentlyDisplayedLayer(*camera_)->valueForKey("fovY").toNumber();
    if (phi <= IVGLViewMinFOV || phi >= IVGLViewMaxFOV) {
      Transaction::begin();
      Transaction::setAnimationTimingFunction(
          qc::MediaTimingFunction::functionWithName(qc::kMediaTimingFunctionEaseOut));
      // Actions stay enabled here, so a field stretched past a limit can ease back to it instead
      // of jumping.
      camera_->setFovY(std::clamp(phi, IVGLViewMinFOV, IVGLViewMaxFOV));
      Transaction::commit();
    }
    inPinchGesture_ = false;
    if (auto delegate = delegate_.lock()) {
      // Type 1 means the field became narrower, a zoom in; type 0 also covers a pinch that changed
      // nothing.
      delegate->pavoraViewDidPerformPinchGestureWithType(*this, pinchGestureScale_ < 1 ? 1 : 0);
    }
  }
}

// Offers the tap to one taker after another: a navigation arrow, then the annotations, then the
// delegate through onTapPoint. The first that accepts it ends the search. The renderer is asked in
// pixels, while annotations and delegate get points.
void IVGLView::onTapGesture(ui::GestureRecognizer& recognizer) {
  if (pauseInteraction_ || inPanoTransition_) return;
  scheduleFrame();
  if (recognizer.state() != State::kEnded) return;
  const Point p = recognizer.locationInView(this);
  const double scale = Screen();
  const api::ClickResult r = jetloRender_->FindClickTarget(
      cameraProto_, static_cast<float>(p.x * scale), static_cast<float>(p.y * scale),
      api::INTERSECT_ARROWS, renderOptions_);
  const bool navigation = navigationGestures();
  if (r.intersection() != api::INTERSECT_NONE && PhotoIdNamesPhoto(r.id()) && navigation) {
    raiseInteractedWithTarget(api::INTERSECT_ARROWS);
    // An arrow that leads to the photo already shown is still reported and uses up the tap, but
    // starts no transition.
    if (PhotoIdsDiffer(r.id(), renderLayer_->photoA().id)) {
      nextAnnotationChangeType_ = kChangeClickMove;
      performTransitionToPano(r.id());
    }
    return;
  }
  if (annotationGestures() && annotationsManager_) {
    if ((annotationVisibility_ & 3) == 3) {
      nextAnnotationChangeType_ = kChangeTapped;
      if (annotationsManager_->pickAnnotationAtTapPoint(p, cameraProto_, true)) return;
    } else if (annotationsManager_->hasCurrentlySelectedAnnotation()) {
      annotationsManager_->clearSelectedAnnotationWithAnimation(true);
      return;
    }
  }
  if (navigation) onTapPoint(p);
}

// Works like onTapGesture but looks for panorama map and neighbour targets, and needs navigation
// gestures for everything, even for reporting a double tap that hit nothing.
void IVGLView::onDoubleTapGesture(ui::GestureRecognizer& recognizer) {
  if (pauseInteraction_ || inPanoTransition_ || !navigationGestures()) return;
  scheduleFrame();
  if (recognizer.state() != State::kEnded) return;
  const Point p = recognizer.locationInView(this);
  const double scale = Screen();
  const Point q{p.x * scale, p.y * scale};
  const api::ClickResult r = jetloRender_->FindClickTarget(
      cameraProto_, static_cast<float>(q.x), static_cast<float>(q.y),
      api::INTERSECT_PANO_MAP | api::INTERSECT_NEIGHBORS, renderOptions_);
  if (r.intersection() != api::INTERSECT_NONE && PhotoIdNamesPhoto(r.id())) {
    raiseInteractedWithTarget(r.intersection() == api::INTERSECT_NEIGHBORS
                                  ? api::INTERSECT_NEIGHBORS
                                  : api::INTERSECT_PANO_MAP);
    if (PhotoIdsDiffer(r.id(), renderLayer_->photoA().id)) {
      nextAnnotationChangeType_ = kChangeClickMove;
      if (enableTapToGoFeedback_) setTapFeedbackCenter(q);
      performTransitionToPano(r.id());
    }
    return;
  }
  onDoubleTapPoint(p);
}

// Does what a double tap on a target would do, without telling the delegate about the interaction.
// Returns true only when a transition was started, so a target naming the current photo gives
// false.
bool IVGLView::triggerClickTargetAtCenter() {
  const Rect frame = this->frame();
  const double scale = Screen();
  const double x = (frame.origin.x + frame.size.width / 2) * scale;
  const double y = (frame.origin.y + frame.size.height / 2) * scale;
  const api::ClickResult r = jetloRender_->FindClickTarget(
      cameraProto_, static_cast<float>(x), static_cast<float>(y),
      api::INTERSECT_PANO_MAP | api::INTERSECT_NEIGHBORS, renderOptions_);
  if (r.intersection() == api::INTERSECT_NONE || !PhotoIdNamesPhoto(r.id()) ||
      !PhotoIdsDiffer(r.id(), renderLayer_->photoA().id)) {
    return false;
  }
  nextAnnotationChangeType_ = kChangeClickMove;
  performTransitionToPano(r.id());
  return true;
}

void IVGLView::raiseInteractedWithTarget(int kind) {
  if (auto delegate = delegate_.lock()) {
    delegate->pavoraViewInteractedWithTarget(*this, kind, currentImageKey());
  }
}

void IVGLView::onTapPoint(Point point) {
  if (auto delegate = delegate_.lock()) delegate->pavoraViewDidTap(*this, point);
}

void IVGLView::onDoubleTapPoint(Point point) {
  if (auto delegate = delegate_.lock()) delegate->pavoraViewDidDoubleTap(*this, point);
}

// Copies the displayed values into the model before removing the animations. A throw has already
// written its end values to the model, so removing first would make the camera jump there.
void IVGLView::stopOrientationAnimations() {
  Transaction::begin();
  Transaction::setDisableActions(true);
  for (const char* key : {"heading", "tilt", "fovY"}) {
    iv_copyPresentationValueToModelForKey(*camera_, key);
  }
  Transaction::commit();
  removeOrientationAnimations();
}

void IVGLView::removeOrientationAnimations() {
  for (const char* key : {"heading", "tilt", "fovY"}) camera_->removeAnimationForKey(key);
}
