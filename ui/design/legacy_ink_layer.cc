/*
 * Draws touch ink as pairs of ripples: a background tint that fades in and out, and a foreground
 * circle that grows. The ink layer configures a pair in spreadFromPoint, keeps it in two arrays
 * and later exits the newest pair or all of them. Ripples add themselves to a container layer, run
 * keyframe animations and report their end back to the ink layer, which detaches and erases them.
 * Its own delegate hears one start when ink first appears and one end when both arrays are empty.
 */
#include "ui/design/legacy_ink_layer.h"

#include "platform/coregraphics/color.h"
#include "platform/coregraphics/color_space.h"
#include "platform/coregraphics/path.h"
#include "platform/quartzcore/layer_value.h"
#include "platform/quartzcore/timing_function.h"
#include "platform/quartzcore/transaction.h"
#include "platform/uikit/color.h"
#include "ui/design/feedback_animations.h"

#include <algorithm>
#include <cmath>
#include <random>

using platform::coregraphics::Point;
using platform::coregraphics::Rect;
using platform::quartzcore::Animation;
using platform::quartzcore::AnimationDelegate;
using platform::quartzcore::FillMode;
using platform::quartzcore::KeyframeAnimation;
using platform::quartzcore::Layer;
using platform::quartzcore::LayerValue;
using platform::quartzcore::MediaTimingFunction;
using platform::quartzcore::ShapeLayer;
using platform::quartzcore::Transaction;

namespace {

// A layer holds one animation per key, so an exit animation added under the same key replaces the
// one from touch-down.
constexpr char kForegroundOpacityAnim[] = "foregroundOpacityAnim";
constexpr char kForegroundPositionAnim[] = "foregroundPositionAnim";
constexpr char kForegroundScaleAnim[] = "foregroundScaleAnim";
constexpr char kBackgroundOpacityAnim[] = "backgroundOpacityAnim";

// Values and times run in parallel, with times from 0 to 1. Because the animation fills forwards
// and is not removed, its last value stays on screen after the end; the layer's own property is
// not changed, so a circle faded to 0 would otherwise reappear until it is detached. The linear
// timing is a default that callers may replace.
std::shared_ptr<KeyframeAnimation> KeptKeyframes(const char* key, const std::vector<double>& values,
                                                 const std::vector<double>& times) {
  auto animation = KeyframeAnimation::animationWithKeyPath(key);
  std::vector<LayerValue> numbers;
  numbers.reserve(values.size());
  for (double v : values) numbers.push_back(LayerValue::number(v));
  animation->setValues(std::move(numbers));
  animation->setKeyTimes(times);
  animation->setTimingFunction(
      MediaTimingFunction::functionWithName(platform::quartzcore::kMediaTimingFunctionLinear));
  animation->setFillMode(FillMode::kForwards);
  animation->setRemovedOnCompletion(false);
  return animation;
}

Point Plus(Point a, Point b) {
  return {a.x + b.x, a.y + b.y};
}

Point Midpoint(const Rect& r) {
  return {r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2};
}

// Reaches the ripple weakly: ripples keep their finished animations, which hold their delegate.
class RippleStopReporter : public AnimationDelegate {
 public:
  explicit RippleStopReporter(std::weak_ptr<KVTx_VKCLegacyInkLayerRipple> ripple)
      : ripple_(std::move(ripple)) {}
  void animationDidStop(const Animation& animation, bool finished) override {
    if (auto ripple = ripple_.lock()) ripple->animationDidStop(animation, finished);
  }

 private:
  std::weak_ptr<KVTx_VKCLegacyInkLayerRipple> ripple_;
};

// Runs `completion` unless the ripple was cancelled by then; a ripple that is gone was not.
template <typename Ripple>
std::function<void()> UnlessCancelled(const std::shared_ptr<Ripple>& ripple,
                                      std::function<void()> completion) {
  // The state is read when the block runs, not when it is made, so a ripple cancelled in the
  // middle of its spread still suppresses the completion given at touch-down. The weak pointer
  // keeps a pending block from prolonging the ripple's life.
  std::weak_ptr<Ripple> weak = ripple;
  return [weak, completion = std::move(completion)] {
    auto held = weak.lock();
    if (held != nullptr && held->rippleState == VKCLegacyInkRippleStateCancelled) return;
    completion();
  };
}

}  // namespace

// --- Ripple ---

KVTx_VKCLegacyInkLayerRipple::KVTx_VKCLegacyInkLayerRipple() = default;
KVTx_VKCLegacyInkLayerRipple::~KVTx_VKCLegacyInkLayerRipple() = default;

// Color and radius are read here once, so later changes to those fields do not show until this
// runs again. A radius of 50 gives a circle in a 100 by 100 frame; a null color leaves it
// unfilled.
void KVTx_VKCLegacyInkLayerRipple::setupRipple() {
  setFillColor(color != nullptr ? color->CGColor() : nullptr);
  const Rect square{{0, 0}, {2 * radius, 2 * radius}};
  setFrame(square);
  setPath(kvt_design::OvalPath(square));
}

void KVTx_VKCLegacyInkLayerRipple::enter() {
  if (auto delegate = animationDelegate.lock()) delegate->animationDidStart(*this);
  rippleState = VKCLegacyInkRippleStateSpreading;
  if (auto ink = inkLayer.lock()) ink->addSublayer(shared_from_this());
  // A ripple that enters again after its animations were removed can report its stop once more.
  animationCleared = false;
}

void KVTx_VKCLegacyInkLayerRipple::exit() {
  // A cancelled state survives the exit. Overwriting it would let UnlessCancelled run the
  // completion it is meant to drop.
  if (rippleState != VKCLegacyInkRippleStateCancelled) {
    rippleState = VKCLegacyInkRippleStateEvaporating;
  }
}

std::shared_ptr<KeyframeAnimation>
KVTx_VKCLegacyInkLayerRipple::opacityAnimWithValues(const std::vector<double>& values,
                                                    const std::vector<double>& times) {
  return KeptKeyframes("opacity", values, times);
}

std::shared_ptr<KeyframeAnimation>
KVTx_VKCLegacyInkLayerRipple::scaleAnimWithValues(const std::vector<double>& values,
                                                  const std::vector<double>& times) {
  return KeptKeyframes("transform.scale", values, times);
}

std::shared_ptr<KeyframeAnimation> KVTx_VKCLegacyInkLayerRipple::positionAnimWithPath(
    Point from, Point to, double duration, std::shared_ptr<const MediaTimingFunction> timing) {
  auto animation = kvt_design::LinePositionAnimation(from, to);
  animation->setDuration(duration);
  animation->setTimingFunction(std::move(timing));
  return animation;
}

std::shared_ptr<const MediaTimingFunction> KVTx_VKCLegacyInkLayerRipple::logDecelerateEasing() {
  // A cubic curve that starts fast and slows down towards the end.
  return MediaTimingFunction::functionWithControlPoints(0.157, 0.72, 0.386, 0.987);
}

void KVTx_VKCLegacyInkLayerRipple::animationDidStop(const Animation& animation, bool finished) {
  // Animations that are removed report a stop as well. The flag drops those reports, so the
  // delegate is not told again about a ripple it is already taking away.
  if (animationCleared) return;
  if (auto delegate = animationDelegate.lock())
    delegate->animationDidStop(&animation, *this, finished);
}

std::shared_ptr<AnimationDelegate> KVTx_VKCLegacyInkLayerRipple::stopReporter() {
  // shared_from_this needs the ripple to be owned by a shared_ptr, as the init functions make it.
  return std::make_shared<RippleStopReporter>(
      std::static_pointer_cast<KVTx_VKCLegacyInkLayerRipple>(shared_from_this()));
}

void KVTx_VKCLegacyInkLayerRipple::exitWithoutAnimation() {
  removeAllAnimations();
  auto self = std::static_pointer_cast<KVTx_VKCLegacyInkLayerRipple>(shared_from_this());
  std::weak_ptr<KVTx_VKCLegacyInkLayerRipple> weak = self;
  Transaction::begin();
  // Without this the change of opacity below would run as an implicit fade instead of taking
  // effect at once.
  Transaction::setDisableActions(true);
  Transaction::setCompletionBlock([weak] {
    auto ripple = weak.lock();
    if (ripple == nullptr) return;
    ripple->removeFromSuperlayer();
    if (auto delegate = ripple->animationDelegate.lock()) {
      // The delegate is called directly, with no animation to name, so this end does not depend on
      // a report from a stop reporter.
      delegate->animationDidStop(nullptr, *ripple, true);
    }
  });
  setOpacity(0);
  Transaction::commit();
}

// What to add to a point in the target's coordinates to get the container's. With the target at
// (0, 0) and the container at (-20, -10) the offset is (20, 10), so a touch at (5, 5) lands at
// (25, 15).
Point KVTx_VKCLegacyInkLayerRipple::inkOffset() const {
  Point ink_origin{0, 0};
  if (auto ink = inkLayer.lock()) ink_origin = ink->frame().origin;
  return {targetFrame.origin.x - ink_origin.x, targetFrame.origin.y - ink_origin.y};
}

double KVTx_VKCLegacyInkLayerRipple::presentedNumber(const char* key) {
  return kvt_design::PresentedNumber(*this, key);
}

// --- Foreground ripple ---

std::shared_ptr<KVTx_VKCLegacyInkLayerForegroundRipple>
KVTx_VKCLegacyInkLayerForegroundRipple::init() {
  return std::make_shared<KVTx_VKCLegacyInkLayerForegroundRipple>();
}

void KVTx_VKCLegacyInkLayerForegroundRipple::setupRipple() {
  // A slightly different size per touch keeps repeated taps from looking stamped.
  static std::mt19937 engine;
  std::uniform_int_distribution<int> draw(0, 10000);
  // Replaces the radius given by the ink layer with one from 315 to 350: a draw of 0 gives 350 *
  // 0.9 = 315, a draw of 5000 gives 332.5. It has to come before the base setup, which makes the
  // path from it.
  radius = 350 * (0.9 + 0.1 * draw(engine) / 10000.0);
  KVTx_VKCLegacyInkLayerRipple::setupRipple();
}

Point KVTx_VKCLegacyInkLayerForegroundRipple::inkCenter() const {
  return useCustomInkCenter ? customInkCenter : Midpoint(targetFrame);
}

void KVTx_VKCLegacyInkLayerForegroundRipple::enterWithCompletion(std::function<void()> completion) {
  enter();
  if (bounded) {
    // Invisible while the touch is down; only the background tint shows.
    foregroundOpacityAnim = opacityAnimWithValues({0}, {0});
    foregroundScaleAnim = scaleAnimWithValues({0}, {0});
  } else {
    foregroundOpacityAnim = opacityAnimWithValues({0, 1}, {0, 1});
    foregroundOpacityAnim->setDuration(0.12);
    // Time grows with the square root of the radius: 324 gives sqrt(324 / 1024) = 0.5625 s. The
    // position uses the same time, so the circle reaches its centre just as it reaches full size.
    const double spread = std::sqrt(std::max(0.0, radius) / 1024);
    foregroundScaleAnim = scaleAnimWithValues({0, 1}, {0, 1});
    foregroundScaleAnim->setDuration(spread);
    const Point offset = inkOffset();
    foregroundPositionAnim = positionAnimWithPath(
        Plus(point, offset), Plus(inkCenter(), offset), spread,
        MediaTimingFunction::functionWithName(platform::quartzcore::kMediaTimingFunctionLinear));
    // Added ahead of the transaction in commitAnimations, so the completion waits for opacity and
    // scale, not for this animation.
    addAnimation(foregroundPositionAnim, kForegroundPositionAnim);
  }
  commitAnimations(std::move(completion), false);
}

void KVTx_VKCLegacyInkLayerForegroundRipple::exit(bool animated) {
  // Set before the exit, so that a spread still under way drops its completion. The overload with
  // a completion does not cancel, and there the earlier completion still runs.
  rippleState = VKCLegacyInkRippleStateCancelled;
  exit(animated, nullptr);
}

void KVTx_VKCLegacyInkLayerForegroundRipple::exit(bool animated, std::function<void()> completion) {
  KVTx_VKCLegacyInkLayerRipple::exit();
  if (!animated) {
    exitWithoutAnimation();
    return;
  }
  const Point offset = inkOffset();
  const Point center = Plus(inkCenter(), offset);
  double opacity_duration = 0;
  double scale_duration = 0;
  // Bounded ink was held invisible at touch-down, so its whole visible course plays here with
  // fixed times. Unbounded ink carries on from what is already on screen.
  if (bounded) {
    opacity_duration = 0.4;
    foregroundOpacityAnim = opacityAnimWithValues({1, 0}, {0, 1});
    const Point from = Plus(point, offset);
    // The circle drifts 30 percent of the way to the centre: from (10, 20) towards (110, 70) it
    // stops at (40, 35).
    const Point to{from.x + 0.3 * (center.x - from.x), from.y + 0.3 * (center.y - from.y)};
    foregroundPositionAnim = positionAnimWithPath(from, to, 0.3, logDecelerateEasing());
    scale_duration = 0.8;
    foregroundScaleAnim = scaleAnimWithValues({0, 1}, {0, 1});
  } else {
    // Starting from the values on screen avoids a jump when the touch ends before the spread does.
    const double opacity = presentedNumber("opacity");
    const double scale = presentedNumber("transform.scale");
    // Fainter ink goes sooner: an opacity of 1 takes about 0.63 s, 0.5 about 0.47 s.
    opacity_duration = opacity / 3 + 0.3;
    foregroundOpacityAnim = opacityAnimWithValues({opacity, 0}, {0, 1});
    // The less the circle has grown, the longer it needs: at a radius of 324, scale 1 gives 0.3 s
    // and scale 0 about 0.57 s. The lower limit of 0 keeps a scale above 1 from putting a negative
    // number under the root.
    scale_duration = std::sqrt(std::max(0.0, radius * (1 - scale)) / 4424) + 0.3;
    // The spread made at touch-down runs again, now at the evaporation's pace.
    if (foregroundPositionAnim == nullptr) {
      foregroundPositionAnim = positionAnimWithPath(Plus(point, offset), center, 0, nullptr);
    }
    foregroundPositionAnim->setDuration(scale_duration);
    foregroundScaleAnim = scaleAnimWithValues({scale, 1}, {0, 1});
  }
  // Durations, easing and delegate are set before the commit, because a layer copies an animation
  // when it is added. Just one animation gets the reporter, so the end is told once: for bounded
  // ink the scale, with 0.8 against 0.4 s; for fully spread unbounded ink the opacity, with 0.63
  // against 0.3 s. On a tie it is the opacity.
  foregroundOpacityAnim->setDuration(opacity_duration);
  foregroundScaleAnim->setDuration(scale_duration);
  foregroundPositionAnim->setTimingFunction(logDecelerateEasing());
  foregroundScaleAnim->setTimingFunction(logDecelerateEasing());
  // The longer animation reports the end of the ripple.
  (opacity_duration < scale_duration ? foregroundScaleAnim : foregroundOpacityAnim)
      ->setDelegate(stopReporter());
  commitAnimations(std::move(completion), true);
}

void KVTx_VKCLegacyInkLayerForegroundRipple::commitAnimations(std::function<void()> completion,
                                                              bool withPosition) {
  Transaction::begin();
  if (completion) {
    // Set before the animations are added, since a transaction's completion block waits for those
    // added after it.
    Transaction::setCompletionBlock(UnlessCancelled(
        std::static_pointer_cast<KVTx_VKCLegacyInkLayerForegroundRipple>(shared_from_this()),
        std::move(completion)));
  }
  addAnimation(foregroundOpacityAnim, kForegroundOpacityAnim);
  if (withPosition) addAnimation(foregroundPositionAnim, kForegroundPositionAnim);
  addAnimation(foregroundScaleAnim, kForegroundScaleAnim);
  Transaction::commit();
}

void KVTx_VKCLegacyInkLayerForegroundRipple::removeAllAnimations() {
  // Cleared first: the removal tells the reporter, and a removed ripple reports nothing more.
  animationCleared = true;
  ShapeLayer::removeAllAnimations();
  foregroundOpacityAnim = nullptr;
  // An unbounded exit reuses this animation's path if there is one; clearing it makes a later exit
  // build a new path.
  foregroundPositionAnim = nullptr;
  foregroundScaleAnim = nullptr;
}

// --- Background ripple ---

std::shared_ptr<KVTx_VKCLegacyInkLayerBackgroundRipple>
KVTx_VKCLegacyInkLayerBackgroundRipple::init() {
  return std::make_shared<KVTx_VKCLegacyInkLayerBackgroundRipple>();
}

void KVTx_VKCLegacyInkLayerBackgroundRipple::enter() {
  KVTx_VKCLegacyInkLayerRipple::enter();
  // No reporter is attached to the fade-in, so its end does not remove the tint while the touch is
  // still down.
  backgroundOpacityAnim = opacityAnimWithValues({0, 1}, {0, 1});
  backgroundOpacityAnim->setDuration(0.6);
  addAnimation(backgroundOpacityAnim, kBackgroundOpacityAnim);
}

void KVTx_VKCLegacyInkLayerBackgroundRipple::exit(bool animated) {
  KVTx_VKCLegacyInkLayerRipple::exit();
  if (!animated) {
    exitWithoutAnimation();
    return;
  }
  // The touch may end during the 0.6 s fade-in, so the exit starts from the opacity on screen.
  const double current = presentedNumber("opacity");
  if (bounded) {
    // The tint first rises to full, then fades out over 0.48 s.
    const double rise = (1 - current) * 0.12;
    // At an opacity of 0.5 the rise takes 0.06 s of 0.54 s, which puts the middle key time at
    // about 0.11. At full opacity the rise is 0 and only the fade remains.
    const double total = rise + 0.48;
    backgroundOpacityAnim = opacityAnimWithValues({current, 1, 0}, {0, rise / total, 1});
    backgroundOpacityAnim->setDuration(total);
  } else {
    backgroundOpacityAnim = opacityAnimWithValues({current, 0}, {0, 1});
    backgroundOpacityAnim->setDuration(0.48);
  }
  backgroundOpacityAnim->setDelegate(stopReporter());
  addAnimation(backgroundOpacityAnim, kBackgroundOpacityAnim);
}

void KVTx_VKCLegacyInkLayerBackgroundRipple::removeAllAnimations() {
  // Raised before the removal, as in the foreground ripple, so that the stops it causes go
  // unreported.
  animationCleared = true;
  ShapeLayer::removeAllAnimations();
  backgroundOpacityAnim = nullptr;
}

// --- Legacy ink layer ---

std::shared_ptr<KVTx_VKCLegacyInkLayer> KVTx_VKCLegacyInkLayer::init() {
  auto layer = std::make_shared<KVTx_VKCLegacyInkLayer>();
  // Clips the ink to the layer's edges; spreadFromPoint also tests this setting before it takes
  // over the superlayer's shadow path as a mask.
  layer->setMasksToBounds(true);
  layer->commonVKCLegacyInkLayerInit();
  return layer;
}

std::shared_ptr<KVTx_VKCLegacyInkLayer> KVTx_VKCLegacyInkLayer::initWithCoder() {
  auto layer = std::make_shared<KVTx_VKCLegacyInkLayer>();
  // Looping over a copy of the list keeps the loop valid while sublayers detach themselves from
  // the layer.
  auto decoded = layer->sublayers();
  for (auto& sublayer : decoded) sublayer->removeFromSuperlayer();
  layer->commonVKCLegacyInkLayerInit();
  return layer;
}

KVTx_VKCLegacyInkLayer::KVTx_VKCLegacyInkLayer() = default;

std::shared_ptr<const platform::uikit::Color> KVTx_VKCLegacyInkLayer::defaultInkColor() {
  // Black at 8 percent opacity, made once, shared by all layers and never destroyed.
  static const auto* color = new std::shared_ptr<const platform::uikit::Color>(
      platform::uikit::Color::colorWithWhite(0, 0.08));
  return *color;
}

// Both factories call this before they hand the layer out, because layout and ripples rely on the
// container made here.
void KVTx_VKCLegacyInkLayer::commonVKCLegacyInkLayerInit() {
  bounded_ = true;
  ink_color_ = defaultInkColor();
  composite_ripple_ = ShapeLayer::create();
  // The container only holds the ripples; it draws nothing itself.
  composite_ripple_->setFillColor(nullptr);
  foreground_ripples_.clear();
  background_ripples_.clear();
  addSublayer(composite_ripple_);
}

void KVTx_VKCLegacyInkLayer::setInkColor(std::shared_ptr<const platform::uikit::Color> color) {
  // A ripple takes its color when it is made, so a change shows from the next touch on and leaves
  // running ripples as they are.
  ink_color_ = std::move(color);
}

// A positive maximum wins. Otherwise it is half the diagonal, the smallest radius that reaches the
// corners from the centre: bounds of 60 by 80 give 50.
double KVTx_VKCLegacyInkLayer::inkRadius() const {
  if (max_ripple_radius_ > 0) return max_ripple_radius_;
  const Rect b = bounds();
  return std::hypot(b.size.width, b.size.height) / 2;
}

void KVTx_VKCLegacyInkLayer::layoutSublayers() {
  Layer::layoutSublayers();
  const double r = inkRadius();
  const Rect b = bounds();
  Transaction::begin();
  // The circle is placed, not animated: it follows the layer's size at once.
  Transaction::setDisableActions(true);
  // Centres the container, which may reach past the layer: for 60 by 80 bounds and r = 50 it is
  // 100 by 100 at (-20, -10). This shifted origin is what inkOffset makes up for.
  composite_ripple_->setFrame(
      {{(b.size.width - 2 * r) / 2, (b.size.height - 2 * r) / 2}, {2 * r, 2 * r}});
  auto mask = ShapeLayer::create();
  mask->setPath(kvt_design::OvalPath({{0, 0}, {2 * r, 2 * r}}));
  // Clips the ripples to the circle, which matters for foreground ripples, whose own radius can be
  // far larger than r.
  composite_ripple_->setMask(mask);
  Transaction::commit();
}

template <typename Ripple>
void KVTx_VKCLegacyInkLayer::setUpRipple(Ripple& ripple, Point point) {
  // Has to run before the ripple's setupRipple, which reads the color and radius. The target is
  // the layer's bounds, so points are in this layer's coordinates. Ripples refer to the container
  // and to this layer weakly, so the arrays can own them without a cycle.
  ripple.inkLayer = composite_ripple_;
  ripple.targetFrame = bounds();
  ripple.point = point;
  ripple.color = ink_color_;
  ripple.radius = inkRadius();
  ripple.bounded = bounded_;
  ripple.animationDelegate = std::static_pointer_cast<KVTx_VKCLegacyInkLayer>(shared_from_this());
}

void KVTx_VKCLegacyInkLayer::spreadFromPoint(Point point, std::function<void()> completion) {
  auto super = superlayer();
  // The superlayer's shadow path gives its visible outline, for instance rounded corners, and the
  // ink is cut to that shape. If there is none, or the layer does not clip, a mask left from an
  // earlier touch is taken off.
  if (masksToBounds() && super != nullptr && super->shadowPath() != nullptr) {
    auto mask = ShapeLayer::create();
    mask->setPath(super->shadowPath());
    // A mask works through its alpha, so the fill has to be opaque; its shade of gray makes no
    // difference.
    mask->setFillColor(platform::coregraphics::Color::create(
        platform::coregraphics::ColorSpace::deviceGray(), {1, 1}));
    setMask(mask);
  } else {
    setMask(nullptr);
  }
  auto background = KVTx_VKCLegacyInkLayerBackgroundRipple::init();
  setUpRipple(*background, point);
  background->setupRipple();
  auto foreground = KVTx_VKCLegacyInkLayerForegroundRipple::init();
  setUpRipple(*foreground, point);
  foreground->useCustomInkCenter = use_custom_ink_center_;
  foreground->customInkCenter = custom_ink_center_;
  foreground->setupRipple();

  // The background enters first and so lies beneath the foreground in the container.
  background->enter();
  background_ripples_.push_back(background);
  foreground->enterWithCompletion(std::move(completion));
  foreground_ripples_.push_back(foreground);
}

void KVTx_VKCLegacyInkLayer::evaporateWithCompletion(std::function<void()> completion) {
  resetBottomInk(true, std::move(completion));
}

void KVTx_VKCLegacyInkLayer::evaporateToPoint(Point point, std::function<void()> completion) {
  resetBottomInk(true, point, std::move(completion));
}

void KVTx_VKCLegacyInkLayer::resetBottomInk(bool animated, std::function<void()> completion) {
  // Held here: a ripple that exits at once leaves the arrays while it is being told.
  auto foreground = foreground_ripples_.empty() ? nullptr : foreground_ripples_.back();
  auto background = background_ripples_.empty() ? nullptr : background_ripples_.back();
  if (foreground != nullptr) foreground->exit(animated, std::move(completion));
  if (background != nullptr) background->exit(animated);
}

void KVTx_VKCLegacyInkLayer::resetBottomInk(bool animated, Point point,
                                            std::function<void()> completion) {
  // Changed before the exit, which reads the point when it works out the drift of bounded ink.
  if (!foreground_ripples_.empty()) foreground_ripples_.back()->point = point;
  resetBottomInk(animated, std::move(completion));
}

void KVTx_VKCLegacyInkLayer::resetAllInk(bool animated) {
  // Copies, because a ripple that ends is erased from the arrays in animationDidStop, and that
  // would invalidate a loop running over them.
  const auto foreground = foreground_ripples_;
  const auto background = background_ripples_;
  // This overload also cancels the foreground ripples, so completions of spreads still under way
  // do not run.
  for (const auto& ripple : foreground) ripple->exit(animated);
  for (const auto& ripple : background) ripple->exit(animated);
}

void KVTx_VKCLegacyInkLayer::enterAllInks() {
  const auto foreground = foreground_ripples_;
  const auto background = background_ripples_;
  // With a null completion commitAnimations sets no completion block.
  for (const auto& ripple : foreground) ripple->enterWithCompletion(nullptr);
  for (const auto& ripple : background) ripple->enter();
}

void KVTx_VKCLegacyInkLayer::animationDidStart(KVTx_VKCLegacyInkLayerRipple& ripple) {
  (void)ripple;
  // Each ripple reports its start, but only the first one since the ink was last empty is passed
  // on.
  if (animating_) return;
  animating_ = true;
  if (auto delegate = animationDelegate.lock()) delegate->legacyInkLayerAnimationDidStart(*this);
}

void KVTx_VKCLegacyInkLayer::animationDidStop(const Animation* animation,
                                              KVTx_VKCLegacyInkLayerRipple& ripple, bool finished) {
  (void)animation, (void)finished;
  // The container and the arrays may be the last owners of the ripple, and it is still used after
  // they let go.
  auto held = ripple.shared_from_this();
  ripple.removeFromSuperlayer();
  ripple.removeAllAnimations();
  // The base reference does not tell which kind of ripple ended, so both arrays are searched by
  // address; the one without it stays as it is.
  std::erase_if(foreground_ripples_, [&](const auto& r) { return r.get() == &ripple; });
  std::erase_if(background_ripples_, [&](const auto& r) { return r.get() == &ripple; });
  if (animating_ && foreground_ripples_.empty() && background_ripples_.empty()) {
    // Reset before the delegate is told, so that ink started from within that call is announced as
    // a new start.
    animating_ = false;
    if (auto delegate = animationDelegate.lock()) delegate->legacyInkLayerAnimationDidEnd(*this);
  }
}
