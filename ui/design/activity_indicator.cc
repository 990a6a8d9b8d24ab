/*
 * Drives the arc as a chain of animation steps, each one a layer transaction whose completion
 * block chooses the next. Starting, entering a window or coming to the foreground leads to
 * addAnimations, which begins a cycle or a progress animation according to mode_. When a step
 * ends, strokeRotationCycleFinishedFromState compares the step just done with the mode now wanted,
 * and starts another cycle, a progress animation, a morph between the modes or a pending stop
 * transition. animation_in_progress_ keeps two steps from overlapping, and animations_added_ tells
 * late completion blocks whether the chain is still alive. The positions of the steps fit together
 * through cycle_count_, last_progress_ and min_stroke_difference_, so a change to the angles of
 * one step must be matched in the others.
 */
#include "ui/design/activity_indicator.h"

#include "platform/coregraphics/color.h"
#include "platform/coregraphics/path.h"
#include "platform/quartzcore/layer.h"
#include "platform/quartzcore/layer_value.h"
#include "platform/quartzcore/shape_layer.h"
#include "platform/quartzcore/transaction.h"
#include "platform/uikit/application.h"
#include "platform/uikit/color.h"
#include "ui/kits/viewkit/palettes.h"
#include "ui/kits/viewkit/strings.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

using platform::coregraphics::Rect;
using platform::coregraphics::Size;
using platform::quartzcore::Layer;
using platform::quartzcore::LayerValue;
using platform::quartzcore::ShapeLayer;
using platform::quartzcore::Transaction;
using platform::uikit::Color;

namespace {

constexpr double kPi = std::numbers::pi;
constexpr char kRotationKey[] = "transform.rotation.z";
// Also the radius used when a non-finite one is set. Staying above 0 keeps the division in
// updatePath valid.
constexpr double kMinimumRadius = 5;
// After five cycles the arc is back at the top: a cycle starts 1.6 turns after the one before it,
// and 5 * 1.6 is 8 whole turns.
constexpr int64_t kCycles = 5;
// Tells strokeRotationCycleFinishedFromState which step has just ended, and so where the arc now
// lies.
enum FinishKind {
  kCycleDone = 0,
  kToDeterminateDone = 1,
  kProgressDone = 2,
  kToIndeterminateDone = 3
};

VKMMotionTiming Timing(double delay, double duration, VKMMotionCurve curve) {
  VKMMotionTiming timing;
  timing.delay = delay;
  timing.duration = duration;
  timing.curve = curve;
  return timing;
}

VKMMotionCurve Standard() {
  return VKMMotionCurveMakeBezier(0.4, 0, 0.2, 1);
}
VKMMotionCurve Linear() {
  return VKMMotionCurveMakeBezier(0, 0, 1, 1);
}

std::vector<VKMAnimationValue> Numbers(double from, double to) {
  return {LayerValue::number(from), LayerValue::number(to)};
}

std::string Localized(const char* key) {
  return ZJCSStrings::localizedStringForKey(key, kVektoActivityIndicatorBundleName);
}

}  // namespace

// --- Motion ---

VKCActivityIndicatorMotionSpecIndeterminate
KVTx_VKCActivityIndicatorMotionSpec::loopIndeterminate() {
  const double cycle = pointCycleDuration;
  // In field order: outer rotation, inner rotation, stroke start, stroke end. The end moves during
  // the whole cycle while the start waits for the second half, about 0.67 s of 1.33 s, so the arc
  // first grows and then shrinks.
  return {Timing(0, cycle, Linear()), Timing(0, cycle, Linear()),
          Timing(cycle / 2, cycle / 2, Standard()), Timing(0, cycle, Standard())};
}

VKCActivityIndicatorMotionSpecTransitionToDeterminate
KVTx_VKCActivityIndicatorMotionSpec::willChangeToDeterminate() {
  // The durations of 1 s are nominal; addTransitionToDeterminateCycle stretches or shortens them
  // with a time scale factor.
  return {Timing(0, 1, Linear()), Timing(0, 1, Standard())};
}

VKCActivityIndicatorMotionSpecTransitionToIndeterminate
KVTx_VKCActivityIndicatorMotionSpec::willChangeToIndeterminate() {
  // Just the curves count here. addTransitionToIndeterminateCycle fills in delays and durations,
  // since they depend on how far the arc has to travel.
  return {Timing(0, 0, Standard()), Timing(0, 0, Standard())};
}

VKCActivityIndicatorMotionSpecProgress KVTx_VKCActivityIndicatorMotionSpec::willChangeProgress() {
  return {Timing(0, pointCycleDuration / 2, Standard())};
}

// --- Creation ---

std::shared_ptr<KVTx_VKCActivityIndicator>
KVTx_VKCActivityIndicator::initWithFrame(const Rect& frame) {
  // Set-up is a second step because commonInit calls weakSelf, and shared_from_this needs a
  // shared_ptr that already owns the object. Inside the constructor there is none yet.
  auto indicator = std::make_shared<KVTx_VKCActivityIndicator>(frame);
  indicator->commonInit();
  return indicator;
}

std::shared_ptr<KVTx_VKCActivityIndicator> KVTx_VKCActivityIndicator::initWithCoder() {
  return initWithFrame({});
}

KVTx_VKCActivityIndicator::KVTx_VKCActivityIndicator(const Rect& frame) : View(frame) {}

// The observer blocks hold weak references, so the registrations do not keep the indicator alive
// and its destruction can end them.
KVTx_VKCActivityIndicator::~KVTx_VKCActivityIndicator() {
  auto center = platform::foundation::NotificationCenter::defaultCenter();
  for (const auto& token : observers_) center->removeObserver(token);
}

const std::vector<std::shared_ptr<const Color>>& KVTx_VKCActivityIndicator::defaultCycleColors() {
  // Allocated once and never freed, so the returned reference stays valid until the process ends,
  // even during static destruction.
  static const auto* colors = new std::vector<std::shared_ptr<const Color>>{
      KVTx_VKCPalette::bluePalette()->tint500(), KVTx_VKCPalette::redPalette()->tint500(),
      KVTx_VKCPalette::yellowPalette()->tint500(), KVTx_VKCPalette::greenPalette()->tint500()};
  return *colors;
}

std::weak_ptr<KVTx_VKCActivityIndicator> KVTx_VKCActivityIndicator::weakSelf() {
  return std::static_pointer_cast<KVTx_VKCActivityIndicator>(shared_from_this());
}

void KVTx_VKCActivityIndicator::commonInit() {
  // The notifications below report changes alone, so the state at creation has to be read here.
  if (auto application = platform::uikit::Application::sharedApplication()) {
    backgrounded_ =
        application->applicationState() == platform::uikit::ApplicationState::kBackground;
  }
  auto center = platform::foundation::NotificationCenter::defaultCenter();
  auto weak = weakSelf();
  observers_.push_back(
      center->addObserver(platform::uikit::kApplicationWillEnterForegroundNotification, nullptr,
                          [weak](const platform::foundation::Notification&) {
                            if (auto self = weak.lock()) self->applicationStateChanged(false);
                          }));
  observers_.push_back(
      center->addObserver(platform::uikit::kApplicationDidEnterBackgroundNotification, nullptr,
                          [weak](const platform::foundation::Notification&) {
                            if (auto self = weak.lock()) self->applicationStateChanged(true);
                          }));
  // The arc turns clockwise in every language.
  setSemanticContentAttribute(platform::uikit::SemanticContentAttribute::kSpatial);
  animator_.additive = false;
  cycleStartIndex = 0;
  mode_ = VKCActivityIndicatorModeIndeterminate;
  radius_ = 12;
  stroke_width_ = 2.5;
  cycleColorsIndex = 0;
  cycle_colors_ = defaultCycleColors();
  setAccessibilityLabel(Localized("VektoActivityIndicatorAccessibilityLabel"));

  track_layer_ = ShapeLayer::create();
  track_layer_->setHidden(true);
  outer_rotation_layer_ = Layer::create();
  stroke_layer_ = ShapeLayer::create();
  for (const auto& shape : {track_layer_, stroke_layer_}) {
    shape->setFillColor(nullptr);
    shape->setLineWidth(stroke_width_);
    shape->setStrokeStart(0);
    shape->setStrokeEnd(0);
  }
  // The stroke layer sits inside the outer layer, so both rotations add up on the arc. The track
  // layer hangs directly on the view's layer and takes no part in the turning.
  layer()->addSublayer(track_layer_);
  layer()->addSublayer(outer_rotation_layer_);
  outer_rotation_layer_->addSublayer(stroke_layer_);
}

// animating_ stays set in the background, which is how the return knows to resume. Resuming starts
// afresh: from cycleStartIndex in indeterminate mode, or growing from 0 to the progress in
// determinate mode.
void KVTx_VKCActivityIndicator::applicationStateChanged(bool background) {
  backgrounded_ = background;
  if (!animating_) return;
  if (background) {
    removeAnimations();
  } else if (window() != nullptr) {
    addAnimations();
  }
}

// --- Appearance ---

void KVTx_VKCActivityIndicator::setRadius(double radius) {
  // The finite test has to come first: every comparison with NaN is false, so std::max would
  // return the NaN.
  radius_ = std::isfinite(radius) ? std::max(radius, kMinimumRadius) : kMinimumRadius;
  updatePath();
}

void KVTx_VKCActivityIndicator::setStrokeWidth(double width) {
  // An invalid width leaves the old one in place.
  if (!std::isfinite(width) || width < 0) return;
  stroke_width_ = width;
  // updatePath reads the width back from the stroke layer, so the layer must have it before that
  // call.
  stroke_layer_->setLineWidth(width);
  track_layer_->setLineWidth(width);
  updatePath();
}

void KVTx_VKCActivityIndicator::setTrackEnabled(bool enabled) {
  track_enabled_ = enabled;
  track_layer_->setHidden(!enabled);
}

void KVTx_VKCActivityIndicator::setCycleColors(std::vector<std::shared_ptr<const Color>> colors) {
  // Nulls go first, so a list of nothing but nulls counts as empty and gets the defaults. front()
  // below therefore has an element to return.
  std::erase(colors, nullptr);
  cycle_colors_ = colors.empty() ? defaultCycleColors() : std::move(colors);
  setStrokeColor(cycle_colors_.front());
}

// The colour goes to the layers and is not remembered: the next layout or finished cycle replaces
// it with the one at cycleColorsIndex. Null is ignored. A colour without a CGColor clears the
// arc's stroke colour and leaves the track's as it was.
void KVTx_VKCActivityIndicator::setStrokeColor(const std::shared_ptr<const Color>& color) {
  if (color == nullptr) return;
  auto cg = color->CGColor();
  stroke_layer_->setStrokeColor(cg);
  if (cg == nullptr) return;
  auto components = cg->components();
  // The last component of a Core Graphics colour is its alpha. The track takes the same colour at
  // 30 %, whatever alpha the arc's colour has.
  if (!components.empty()) components.back() = 0.3;
  track_layer_->setStrokeColor(platform::coregraphics::Color::create(cg->colorSpace(), components));
}

void KVTx_VKCActivityIndicator::resetStrokeColor() {
  cycleColorsIndex = 0;
  updateStrokeColor();
}

void KVTx_VKCActivityIndicator::updateStrokeColor() {
  // cycleColorsIndex is public and is not adjusted when a shorter list is set, so it can point
  // past the end. The first default colour is used then.
  setStrokeColor(cycleColorsIndex < cycle_colors_.size() ? cycle_colors_[cycleColorsIndex]
                                                         : defaultCycleColors().front());
}

// Rebuilds the circle and the minimum arc from the stroke layer's position and line width. It has
// to run again after either of them or the radius changes.
void KVTx_VKCActivityIndicator::updatePath() {
  const double line = stroke_layer_->lineWidth();
  const auto center = stroke_layer_->position();
  auto path = platform::coregraphics::Path::create();
  // Half the line width is taken off so that the outer edge of the stroke lies at radius_: 12 with
  // a 2.5 line gives a path radius of 10.75. The path runs clockwise from the top, which makes
  // stroke fraction 0 the top and 0.25 the right-hand side.
  path->addArc(nullptr, center, std::max(radius_ - line / 2, 0.0), -kPi / 2, 3 * kPi / 2, false);
  Transaction::begin();
  Transaction::setDisableActions(true);
  stroke_layer_->setPath(path);
  track_layer_->setPath(path);
  Transaction::commit();
  // With the defaults this is 2.5 / (2 * pi * 12), about 0.033 of the circle. It keeps a short arc
  // visible where start and end would otherwise meet.
  min_stroke_difference_ = line / (2 * kPi * radius_);
}

Size KVTx_VKCActivityIndicator::intrinsicContentSize() const {
  const double side = 2 * radius_ + stroke_width_;
  return {side, side};
}

Size KVTx_VKCActivityIndicator::sizeThatFits(Size size) {
  (void)size;
  return intrinsicContentSize();
}

void KVTx_VKCActivityIndicator::layoutSubviews() {
  View::layoutSubviews();
  // Without this the new bounds and positions would animate implicitly, and the circle would drift
  // into place on each layout.
  Transaction::begin();
  Transaction::setDisableActions(true);
  const Rect b = bounds();
  const Rect f = frame();
  outer_rotation_layer_->setBounds(b);
  outer_rotation_layer_->setPosition({f.size.width / 2, f.size.height / 2});
  stroke_layer_->setBounds(outer_rotation_layer_->bounds());
  stroke_layer_->setPosition(outer_rotation_layer_->position());
  track_layer_->setBounds(b);
  track_layer_->setPosition({f.size.width / 2, f.size.height / 2});
  Transaction::commit();
  // The centre of the path is the position set just above, so this cannot move ahead of it.
  updatePath();
  // commonInit puts no colour on the layers; layout supplies it even if the indicator has not been
  // started.
  updateStrokeColor();
}

void KVTx_VKCActivityIndicator::setHidden(bool hidden) {
  View::setHidden(hidden);
  // Showing the view again does not restart it, because stopAnimating clears animating_. The
  // caller has to start it.
  if (hidden) stopAnimating();
}

void KVTx_VKCActivityIndicator::willMoveToWindow(platform::uikit::Window* newWindow) {
  View::willMoveToWindow(newWindow);
  // The decision uses the argument because window() still returns the old window at this point.
  // Leaving a window keeps animating_, so entering the next one resumes.
  if (newWindow != nullptr) {
    if (animating_ && !backgrounded_) addAnimations();
  } else {
    removeAnimations();
  }
}

void KVTx_VKCActivityIndicator::traitCollectionDidChange(
    const platform::uikit::TraitCollection* previous) {
  View::traitCollectionDidChange(previous);
  if (traitCollectionDidChangeBlock) traitCollectionDidChangeBlock(*this, previous);
}

std::string KVTx_VKCActivityIndicator::accessibilityValue() const {
  if (!animating_) return Localized("VektoActivityIndicatorProgressHaltedAccessibilityValue");
  if (mode_ == VKCActivityIndicatorModeIndeterminate) {
    return Localized("VektoActivityIndicatorInProgressAccessibilityValue");
  }
  // The format comes from a resource file: its number placeholder is replaced, never handed to
  // a formatting function.
  std::string text = Localized("VektoActivityIndicatorProgressCompletedAccessibilityValue");
  // The cast cuts off the fraction, so a progress of 0.999 is read as 99.
  const std::string percent = std::to_string(static_cast<int>(progress_ * 100.0f));
  // The first kind of placeholder found is replaced, once. A text without one is returned
  // unchanged.
  for (const char* placeholder : {"%d", "%ld", "%@"}) {
    if (auto at = text.find(placeholder); at != std::string::npos) {
      return text.replace(at, std::string_view(placeholder).size(), percent);
    }
  }
  return text;
}

// --- Delegate ---

void KVTx_VKCActivityIndicator::tellAnimationDidFinish() {
  if (auto d = delegate.lock()) d->activityIndicatorAnimationDidFinish(*this);
}

void KVTx_VKCActivityIndicator::tellModeTransitionDidFinish() {
  if (auto d = delegate.lock()) d->activityIndicatorModeTransitionDidFinish(*this);
}

// --- Starting and stopping ---

void KVTx_VKCActivityIndicator::startAnimating() {
  // A stop is still playing out. Its finish is reported now, and removeAllAnimations clears the
  // state that its completion block tests, so the delegate is not told a second time.
  if (animating_out_) {
    tellAnimationDidFinish();
    removeAllAnimations();
  }
  if (animating_) return;
  animating_ = true;
  // Without a window or in the background just the flag is set; willMoveToWindow or
  // applicationStateChanged adds the animations later.
  if (window() != nullptr && !backgrounded_) addAnimations();
}

void KVTx_VKCActivityIndicator::stopAnimating() {
  if (!animating_) return;
  // Cleared before the line has thinned out, so isAnimating is already false while the arc is
  // still visible.
  animating_ = false;
  animateOut();
}

void KVTx_VKCActivityIndicator::stopAnimatingImmediately() {
  if (!animating_) return;
  animating_ = false;
  removeAnimations();
  // Reported before the method returns, unlike stopAnimating, which reports after its short
  // animation.
  tellAnimationDidFinish();
}

void KVTx_VKCActivityIndicator::setStrokeEnds(double start, double end) {
  Transaction::begin();
  Transaction::setDisableActions(true);
  stroke_layer_->setStrokeStart(start);
  stroke_layer_->setStrokeEnd(end);
  Transaction::commit();
}

void KVTx_VKCActivityIndicator::addAnimations() {
  // Start, window change, foreground and the end of a start transition can all lead here; the flag
  // makes repeated calls harmless to a running chain.
  if (animations_added_) return;
  animations_added_ = true;
  cycle_count_ = cycleStartIndex;
  Transaction::begin();
  Transaction::setDisableActions(true);
  stroke_layer_->setStrokeStart(0);
  stroke_layer_->setStrokeEnd(0.001);
  // animateOut leaves the line width at 0, so a restart has to put it back.
  stroke_layer_->setLineWidth(stroke_width_);
  track_layer_->setLineWidth(stroke_width_);
  resetStrokeColor();
  Transaction::commit();
  // Must follow the restored line width: a width of 0 would make the minimum arc 0 as well.
  updatePath();
  if (mode_ == VKCActivityIndicatorModeDeterminate) {
    addProgressAnimation();
  } else {
    addStrokeRotationCycle();
  }
}

void KVTx_VKCActivityIndicator::removeAnimations() {
  if (!animations_added_) return;
  removeAllAnimations();
  // The layer keeps its last stroke values once the animations are gone, so the arc has to be
  // emptied explicitly.
  setStrokeEnds(0, 0);
}

void KVTx_VKCActivityIndicator::removeAllAnimations() {
  animations_added_ = false;
  // Clearing these disarms completion blocks still to come: the one in animateOut tests
  // animating_out_, the one in startStopTransition compares stop_transition_.
  animating_out_ = false;
  stop_transition_ = nullptr;
  // Removed animations report their end; with nothing added the finishing step stops there.
  stroke_layer_->removeAllAnimations();
  outer_rotation_layer_->removeAllAnimations();
  animation_in_progress_ = false;
  current_progress_ = 0;
  last_progress_ = 0;
  cycle_count_ = 0;
}

void KVTx_VKCActivityIndicator::animateOut() {
  animating_out_ = true;
  auto weak = weakSelf();
  Transaction::begin();
  Transaction::setAnimationDuration(0.1);
  Transaction::setCompletionBlock([weak] {
    auto self = weak.lock();
    if (self == nullptr || !self->animating_out_) return;
    self->removeAllAnimations();
    self->tellAnimationDidFinish();
  });
  // Actions are left enabled here, so setting the width animates it implicitly to 0 over the 0.1 s
  // above, while the current cycle goes on turning.
  stroke_layer_->setLineWidth(0);
  track_layer_->setLineWidth(0);
  Transaction::commit();
}

std::shared_ptr<KVTx_VKCActivityIndicatorTransition>
KVTx_VKCActivityIndicatorTransition::initWithAnimation(
    std::function<void(double start, double end)> animation) {
  auto transition = std::make_shared<KVTx_VKCActivityIndicatorTransition>();
  transition->animation = std::move(animation);
  return transition;
}

void KVTx_VKCActivityIndicator::startAnimatingWithTransition(
    const std::shared_ptr<KVTx_VKCActivityIndicatorTransition>& transition, int64_t startIndex) {
  if (transition == nullptr || animating_ || mode_ != VKCActivityIndicatorModeIndeterminate) return;
  if (animating_out_) {
    tellAnimationDidFinish();
    removeAllAnimations();
  }
  animating_ = true;
  // Off screen the transition is passed over, its start index and callbacks included, and ordinary
  // cycles begin once the view can animate.
  if (window() == nullptr || backgrounded_) return;
  // Stored as well as counted, because addAnimations copies cycleStartIndex into cycle_count_ when
  // the transition ends.
  cycleStartIndex = startIndex;
  cycle_count_ = startIndex;
  // Holds back mode changes and other steps until the completion block clears it.
  animation_in_progress_ = true;
  // The angle at which cycle startIndex begins, inner plus outer rotation. Index 1 gives 1.2 pi,
  // so start is 0.6 and end about 0.633 with the default sizes; the first cycle then takes over at
  // the same spot.
  const double turn = std::fmod(static_cast<double>(startIndex) * (kPi + kPi / 5), 2 * kPi);
  const double start = turn / (2 * kPi);
  double end = start + min_stroke_difference_;
  if (end > 1) end -= 1;
  auto weak = weakSelf();
  Transaction::begin();
  Transaction::setAnimationDuration(transition->duration);
  Transaction::setDisableActions(true);
  Transaction::setCompletionBlock([weak, startIndex, completion = transition->completion] {
    if (auto self = weak.lock()) {
      // Must come before addAnimations, as addStrokeRotationCycle returns at once while the flag
      // is set.
      self->animation_in_progress_ = false;
      self->addAnimations();
      const size_t n = self->cycle_colors_.size();
      // addAnimations has reset the colour to the first one, so the colour for the start index is
      // chosen after it. Index 4 with four colours gives the first again.
      self->cycleColorsIndex = n > 0 ? static_cast<size_t>(startIndex) % n : 0;
      Transaction::begin();
      Transaction::setDisableActions(true);
      self->updateStrokeColor();
      Transaction::commit();
    }
    if (completion) completion();
  });
  // Called inside the transaction, so the completion block waits for the animations it adds.
  // Implicit ones are switched off here.
  if (transition->animation) transition->animation(start, end);
  Transaction::commit();
}

void KVTx_VKCActivityIndicator::stopAnimatingWithTransition(
    const std::shared_ptr<KVTx_VKCActivityIndicatorTransition>& transition) {
  if (transition == nullptr || !animating_ || mode_ != VKCActivityIndicatorModeIndeterminate) {
    return;
  }
  animating_ = false;
  animating_out_ = true;
  // Nothing moves yet: strokeRotationCycleFinishedFromState finds the transition when the current
  // step ends and runs it instead of another step.
  stop_transition_ = transition;
}

void KVTx_VKCActivityIndicator::startStopTransition() {
  auto transition = stop_transition_;
  // The presentation layer holds the values on screen during an animation, which the model layer
  // need not match.
  auto shown = stroke_layer_->presentationLayer();
  const float inner = static_cast<float>(shown->valueForKey(kRotationKey).toNumber());
  const float outer = static_cast<float>(
      outer_rotation_layer_->presentationLayer()->valueForKey(kRotationKey).toNumber());
  // Both rotations together as a fraction of a turn. At the end of cycle 0 they are 1.5 pi and 0.2
  // pi, which gives 0.85; with a stroke start of 0.75 that makes 1.6, wrapped below to 0.6, the
  // place where cycle 1 would begin.
  const double a =
      std::fmod(static_cast<double>(inner) + static_cast<double>(outer), 2 * kPi) / (2 * kPi);
  double start = shown->valueForKey("strokeStart").toNumber() + a;
  double end = shown->valueForKey("strokeEnd").toNumber() + a;
  // The ends wrap separately, so end can come out smaller than start. The callback has to read
  // that as an arc crossing the top.
  if (start > 1) start -= 1;
  if (end > 1) end -= 1;
  setStrokeEnds(0, 0);
  auto weak = weakSelf();
  Transaction::begin();
  Transaction::setAnimationDuration(transition->duration);
  Transaction::setDisableActions(true);
  Transaction::setCompletionBlock([weak, transition] {
    // This callback may restart the indicator. startAnimating then reports the finish and clears
    // stop_transition_, so the test below prevents a second report.
    if (transition->completion) transition->completion();
    auto self = weak.lock();
    if (self == nullptr || self->stop_transition_ != transition) return;
    self->tellAnimationDidFinish();
    self->removeAllAnimations();
  });
  if (transition->animation) transition->animation(start, end);
  Transaction::commit();
}

// --- Mode and progress ---

void KVTx_VKCActivityIndicator::setIndicatorMode(VKCActivityIndicatorMode mode) {
  if (mode == mode_) return;
  mode_ = mode;
  // Three cases: a stopped indicator reports the switch at once; one at rest on its progress
  // morphs now; one with a step in flight just has mode_ recorded, and the end of that step acts
  // on it.
  if (!animating_) {
    tellModeTransitionDidFinish();
  } else if (!animation_in_progress_) {
    if (mode == VKCActivityIndicatorModeIndeterminate) {
      addTransitionToIndeterminateCycle();
    } else {
      addTransitionToDeterminateCycle();
    }
  }
}

void KVTx_VKCActivityIndicator::setIndicatorMode(VKCActivityIndicatorMode mode, bool animated) {
  (void)animated;
  setIndicatorMode(mode);
}

void KVTx_VKCActivityIndicator::setProgress(float progress) {
  setProgress(progress, true);
}

void KVTx_VKCActivityIndicator::setProgress(float progress, bool animated) {
  // NaN counts as 0, since clamping would not catch it.
  progress_ = std::isnan(progress) ? 0.0f : std::clamp(progress, 0.0f, 1.0f);
  // The value is kept for later: the morph to determinate mode ends at progress_.
  if (mode_ != VKCActivityIndicatorModeDeterminate) return;
  if (static_cast<double>(progress_) == current_progress_) return;
  if (!animated) {
    // With a step in flight nothing starts here; its end compares progress_ with current_progress_
    // and catches up.
    setProgressWithoutAnimation();
  } else if (animating_ && !animation_in_progress_) {
    addProgressAnimation();
  }
}

void KVTx_VKCActivityIndicator::setProgressWithoutAnimation() {
  const double target = std::max(min_stroke_difference_, static_cast<double>(progress_));
  removeAllAnimations();
  animation_in_progress_ = false;
  // Set after removeAllAnimations, which zeroes both this and last_progress_.
  current_progress_ = target;
  setStrokeEnds(0, target);
  last_progress_ = target;
}

double KVTx_VKCActivityIndicator::normalizedRotationForCycle(int64_t cycle) {
  // A cycle covers 3.2 half turns: 1.5 from the inner rotation, 1.5 from the stroke start moving
  // 0.75 of the circle, and 0.2 from the outer rotation. Cycles 0 to 4 therefore start at 0, 0.6,
  // 0.2, 0.8 and 0.4.
  const double turns = static_cast<double>(cycle) * 3.2 * 0.5;
  return turns - std::floor(turns);
}

// --- Animation steps ---

void KVTx_VKCActivityIndicator::addStrokeRotationCycle() {
  if (animation_in_progress_) return;
  animation_in_progress_ = true;
  const double c = static_cast<double>(cycle_count_);
  const double d = min_stroke_difference_;
  const auto motion = KVTx_VKCActivityIndicatorMotionSpec::loopIndeterminate();
  auto weak = weakSelf();
  Transaction::begin();
  Transaction::setCompletionBlock([weak] {
    if (auto self = weak.lock()) self->strokeRotationCycleFinishedFromState(kCycleDone);
  });
  animator_.animateWithTiming(motion.outerRotation, outer_rotation_layer_,
                              Numbers(c * kPi / 5, (c + 1) * kPi / 5), kRotationKey);
  // The inner turn ends at c * pi + 1.5 pi and the stroke start has moved a further 1.5 pi,
  // together (c + 3) * pi. That is the same direction as (c + 1) * pi, where the next cycle starts
  // with its stroke start back at 0, so no jump shows. Changing 0.75 or 3/2 alone would break
  // this.
  animator_.animateWithTiming(motion.innerRotation, stroke_layer_,
                              Numbers(c * kPi, c * kPi + 3 * kPi / 2), kRotationKey);
  animator_.animateWithTiming(motion.strokeStart, stroke_layer_, Numbers(0, 0.75), "strokeStart");
  animator_.animateWithTiming(motion.strokeEnd, stroke_layer_, Numbers(d, d + 0.75), "strokeEnd");
  Transaction::commit();
}

void KVTx_VKCActivityIndicator::addProgressAnimation() {
  if (animation_in_progress_) return;
  animation_in_progress_ = true;
  // A progress of 0 still shows the minimum arc.
  const double target = std::max(min_stroke_difference_, static_cast<double>(progress_));
  // Records the goal at the start, so that a progress set meanwhile shows up as a difference when
  // the step ends.
  current_progress_ = target;
  auto weak = weakSelf();
  Transaction::begin();
  Transaction::setDisableActions(true);
  Transaction::setCompletionBlock([weak] {
    if (auto self = weak.lock()) self->strokeRotationCycleFinishedFromState(kProgressDone);
  });
  // Determinate arcs are measured from the top, so rotation left over from the cycles has to go.
  outer_rotation_layer_->setValueForKey(kRotationKey, LayerValue::number(0));
  stroke_layer_->setValueForKey(kRotationKey, LayerValue::number(0));
  stroke_layer_->setStrokeStart(0);
  animator_.animateWithTiming(KVTx_VKCActivityIndicatorMotionSpec::willChangeProgress().strokeEnd,
                              stroke_layer_, Numbers(last_progress_, target), "strokeEnd");
  Transaction::commit();
  last_progress_ = target;
}

void KVTx_VKCActivityIndicator::addTransitionToDeterminateCycle() {
  if (animation_in_progress_) return;
  const double d = min_stroke_difference_;
  // Cycle 0 starts at the top, so there is nothing to turn back. With current_progress_ at 0, the
  // finishing step sees a goal above it and starts the progress animation from 0.
  if (cycle_count_ == 0) {
    stroke_layer_->removeAllAnimations();
    outer_rotation_layer_->removeAllAnimations();
    current_progress_ = 0;
    last_progress_ = 0;
    strokeRotationCycleFinishedFromState(kToDeterminateDone);
    tellModeTransitionDidFinish();
    return;
  }
  animation_in_progress_ = true;
  const double c = static_cast<double>(cycle_count_);
  const double r = normalizedRotationForCycle(cycle_count_);
  const double target = std::max(d, static_cast<double>(progress_));
  current_progress_ = target;
  // The pace is that of the cycles, 1.6 turns in 4/3 s. From cycle 1 (r = 0.6) to a progress of
  // 0.5 the way is 0.4 + 0.5 turns, which takes 0.75 s; the lower limit is 1/6 s.
  const auto motion = KVTx_VKCActivityIndicatorMotionSpec::willChangeToDeterminate();
  auto weak = weakSelf();
  Transaction::begin();
  Transaction::setDisableActions(true);
  Transaction::setCompletionBlock([weak] {
    if (auto self = weak.lock()) {
      self->strokeRotationCycleFinishedFromState(kToDeterminateDone);
      self->tellModeTransitionDidFinish();
    }
  });
  // The 1 s timings last as long as the way back to the top needs.
  KVTx_vkm_setTimeScaleFactor(std::max(4.0 / 3.0 * (1 - r + target) * 2 / 3.2, 1.0 / 6.0));
  // The outer rotation is held while the inner one makes up the rest. For cycle 1 that is 0.2 pi +
  // pi + 0.8 pi, exactly one turn, so the arc ends at the top.
  outer_rotation_layer_->setValueForKey(kRotationKey, LayerValue::number(c * kPi / 5));
  animator_.animateWithTiming(motion.innerRotation, stroke_layer_,
                              Numbers(c * kPi, c * kPi + 2 * kPi * (1 - r)), kRotationKey);
  stroke_layer_->setStrokeStart(0);
  animator_.animateWithTiming(motion.strokeEnd, stroke_layer_, Numbers(d, target), "strokeEnd");
  Transaction::commit();
  last_progress_ = target;
}

void KVTx_VKCActivityIndicator::addTransitionToIndeterminateCycle() {
  if (animation_in_progress_) return;
  const double d = min_stroke_difference_;
  const double m = std::max(last_progress_ - d, 0.0);
  int64_t pick = 0;
  double best = std::numeric_limits<double>::infinity();
  // Looks for the cycle whose start lies nearest at or beyond the end of the arc, less the minimum
  // arc. A progress of 0.5 gives m = 0.467 and picks cycle 1, at 0.6. Beyond 0.8 no start
  // qualifies and pick stays 0.
  for (int64_t i = 0; i < kCycles; ++i) {
    const double r = normalizedRotationForCycle(i);
    if (r >= m && r - m < best) best = r - m, pick = i;
  }
  // A minimum arc at the top already has the shape in which cycle 0 starts, so no morph is needed.
  if (pick == 0 && last_progress_ <= d) {
    cycle_count_ = 0;
    strokeRotationCycleFinishedFromState(kToIndeterminateDone);
    tellModeTransitionDidFinish();
    return;
  }
  animation_in_progress_ = true;
  // The cycle that follows starts from this count, at the place where the morph leaves the arc.
  cycle_count_ = pick;
  double rotation = normalizedRotationForCycle(pick);
  // Cycle 0 is reached by going forward to the full circle, not back to 0.
  if (rotation <= 0.001) rotation = 1;
  const double p = current_progress_;
  const double total = 4.0 / 3.0 * 2 * (rotation + p) / 3.2;
  const double e = rotation - p + d;
  // The time is shared out by distance, with at least 1/6 s for each part. Going from 0.5 to cycle
  // 1 with the default sizes, the end moves 0.133 in about 0.17 s, then the start follows over 0.6
  // in 0.75 s.
  const double first = std::max(rotation * total / (rotation + e), 1.0 / 6.0);
  const double second = std::max(e * total / (rotation + e), 1.0 / 6.0);
  auto motion = KVTx_VKCActivityIndicatorMotionSpec::willChangeToIndeterminate();
  // The start waits until the end has arrived, so the arc first grows to its goal and then shrinks
  // towards it.
  motion.strokeStart.delay = second;
  motion.strokeStart.duration = first;
  motion.strokeEnd.delay = 0;
  motion.strokeEnd.duration = second;
  auto weak = weakSelf();
  Transaction::begin();
  Transaction::setDisableActions(true);
  Transaction::setCompletionBlock([weak] {
    if (auto self = weak.lock()) {
      self->strokeRotationCycleFinishedFromState(kToIndeterminateDone);
      self->tellModeTransitionDidFinish();
    }
  });
  outer_rotation_layer_->setValueForKey(kRotationKey, LayerValue::number(0));
  stroke_layer_->setValueForKey(kRotationKey, LayerValue::number(0));
  animator_.animateWithTiming(motion.strokeStart, stroke_layer_, Numbers(0, rotation),
                              "strokeStart");
  animator_.animateWithTiming(motion.strokeEnd, stroke_layer_, Numbers(p, rotation + d),
                              "strokeEnd");
  Transaction::commit();
}

void KVTx_VKCActivityIndicator::strokeRotationCycleFinishedFromState(int kind) {
  // Cleared first, because each step started below returns at once while it is set.
  animation_in_progress_ = false;
  if (!animations_added_) return;
  if (stop_transition_ != nullptr) {
    startStopTransition();
    return;
  }
  // Morphs and progress animations change neither the colour nor the count; a completed cycle
  // does.
  if (kind == kCycleDone) {
    if (!cycle_colors_.empty()) {
      cycleColorsIndex = (cycleColorsIndex + 1) % cycle_colors_.size();
      updateStrokeColor();
    }
    cycle_count_ = (cycle_count_ + 1) % kCycles;
  }
  // After these two the arc lies where a cycle starts; after the others it starts at the top. If
  // the mode was switched back during a morph, this selects the opposite morph next.
  const bool cycle_like = kind == kCycleDone || kind == kToIndeterminateDone;
  if (mode_ == VKCActivityIndicatorModeIndeterminate) {
    if (cycle_like) {
      addStrokeRotationCycle();
    } else {
      addTransitionToIndeterminateCycle();
    }
  } else if (cycle_like) {
    addTransitionToDeterminateCycle();
  } else if (std::max(min_stroke_difference_, static_cast<double>(progress_)) !=
             current_progress_) {
    // The progress changed while the step ran. If it did not, the chain ends here and the arc
    // rests until setProgress or setIndicatorMode starts a new step.
    addProgressAnimation();
  }
}
