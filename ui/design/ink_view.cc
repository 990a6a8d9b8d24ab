/*
 * Draws touch ink in one of two ways: through the view's legacy backing layer, or as a new
 * sublayer for a touch-down. In the second way the view configures the layer and starts it, the
 * layer reports its start, spread end and fade end back through its delegate, and the view turns
 * those reports into completion blocks and calls to its own delegate. A layer removes itself once
 * its fade is over. The active layer pointer ties reports to the newest ink, and the running flag,
 * kept under the lock, holds back animated touch-downs during a spread.
 */
#include "ui/design/ink_view.h"

#include "platform/coregraphics/path.h"
#include "platform/quartzcore/animation.h"
#include "platform/quartzcore/layer_value.h"
#include "platform/quartzcore/media_time.h"
#include "platform/quartzcore/timing_function.h"
#include "platform/quartzcore/transaction.h"
#include "platform/uikit/color.h"
#include "ui/design/feedback_animations.h"
#include "ui/design/shadow_layer.h"

#include <algorithm>
#include <cmath>

using platform::coregraphics::Point;
using platform::coregraphics::Rect;
using platform::quartzcore::Animation;
using platform::quartzcore::CurrentMediaTime;
using platform::quartzcore::FillMode;
using platform::quartzcore::LayerValue;
using platform::quartzcore::Transaction;
using platform::uikit::Color;

namespace {

constexpr double kSpreadDuration = 0.333;
// Also the length of the opacity ramps in startInkAtPoint and changeAnimationAtPoint, so changing
// it alters both.
constexpr double kSpreadDelay = 0.083;
constexpr double kFadeDuration = 0.15;
// A fade-out asked for while the spread still runs waits until most of it is over.
constexpr double kEndDelayWhileSpreading = 0.25;

// Ignores the origin, so the result is right only in coordinates that start at the rectangle's
// corner: 200 x 100 gives (100, 50).
Point Center(const Rect& b) {
  return {b.size.width / 2, b.size.height / 2};
}

}  // namespace

// --- Ink layer ---

KVTx_VKCInkLayer::KVTx_VKCInkLayer() : inkColor(Color::colorWithWhite(0, 0.08)) {}

// Copies the ink settings when the model is an ink layer; from another layer type the defaults
// stay. The delegate is not copied, so the copy does not report to the view, and it starts with no
// spread running.
void KVTx_VKCInkLayer::initWithLayer(const Layer& model) {
  ShapeLayer::initWithLayer(model);
  if (const auto* source = dynamic_cast<const KVTx_VKCInkLayer*>(&model)) {
    endAnimationDelay = source->endAnimationDelay;
    finalRadius = source->finalRadius;
    maxRippleRadius = source->maxRippleRadius;
    inkColor = source->inkColor;
  }
  start_animation_active_ = false;
}

// Half the diagonal reaches the corners from the centre, and the 10 points are a margin. Bounds of
// 200 x 100 give 223.6 / 2 + 10, about 121.8.
void KVTx_VKCInkLayer::setRadiiWithRect(const Rect& rect) {
  finalRadius = std::hypot(rect.size.height, rect.size.width) * 0.5 + 10;
}

// Recomputes the radius at the request for layout, not in the layout pass, so finalRadius reflects
// the bounds as they are at this call.
void KVTx_VKCInkLayer::setNeedsLayout() {
  ShapeLayer::setNeedsLayout();
  setRadiiWithRect(bounds());
}

// The circle is built around the layer's centre; the touch point only sets where the layer starts
// before it moves to the centre. The delegate hears of the start before this returns, animated or
// not.
void KVTx_VKCInkLayer::startInkAtPoint(Point point, bool animated) {
  const double r = maxRippleRadius > 0 ? maxRippleRadius : finalRadius;
  const Rect b = bounds();
  const Point center = Center(b);
  setPath(kvt_design::OvalPath({{center.x - r, center.y - r}, {2 * r, 2 * r}}));
  setFillColor(FeedbackFillColor(inkColor));
  if (!animated) {
    setOpacity(1);
    setPosition(center);
  } else {
    // The model opacity stays 0 during and after the spread: the ink is visible only through the
    // kept animations, so removing them would hide it.
    setOpacity(0);
    setPosition(point);
    start_animation_active_ = true;
    auto curve =
        platform::quartzcore::MediaTimingFunction::functionWithControlPoints(0.4, 0, 0.2, 1);
    // The shorter side sets the starting size: 100 points gives 0.33, 44 gives 0.147 and is raised
    // to 0.2, and 240 gives 0.8 and is cut to 0.6.
    const double start_scale = std::clamp(std::min(b.size.width, b.size.height) / 300, 0.2, 0.6);

    auto scale = platform::quartzcore::BasicAnimation::animationWithKeyPath("transform.scale");
    scale->setFromValue(LayerValue::number(start_scale));
    scale->setToValue(LayerValue::number(1));
    auto position = kvt_design::LinePositionAnimation(point, center);
    for (const std::shared_ptr<Animation>& moving :
         {std::shared_ptr<Animation>(scale), std::shared_ptr<Animation>(position)}) {
      moving->setDuration(kSpreadDuration);
      moving->setBeginTime(kSpreadDelay);
      moving->setTimingFunction(curve);
      moving->setFillMode(FillMode::kForwards);
      moving->setRemovedOnCompletion(false);
    }
    // The fade-in runs from 0.083 s to 0.166 s, so the ink is fully opaque well before the group
    // ends at 0.333 s.
    auto opacity = kvt_design::KeptOpacityAnimation(0, 1, kSpreadDelay);
    opacity->setBeginTime(kSpreadDelay);

    // The group ends before its delayed members do: the ink keeps the state of that moment.
    auto group = platform::quartzcore::AnimationGroup::animation();
    group->setAnimations({scale, position, opacity});
    group->setDuration(kSpreadDuration);
    group->setFillMode(FillMode::kForwards);
    group->setRemovedOnCompletion(false);
    // Weak, so a pending animation does not keep a discarded layer alive; if the layer is gone,
    // nothing is reported.
    std::weak_ptr<KVTx_VKCInkLayer> weak =
        std::static_pointer_cast<KVTx_VKCInkLayer>(shared_from_this());
    // The completion block must be set before the animation is added, because it covers only
    // animations added after it in the same transaction.
    Transaction::begin();
    Transaction::setCompletionBlock([weak] {
      auto layer = weak.lock();
      if (layer == nullptr) return;
      layer->start_animation_active_ = false;
      if (auto delegate = layer->animationDelegate.lock()) {
        delegate->inkLayerStartAnimationDidFinish(*layer);
      }
    });
    addAnimation(group, "");
    Transaction::commit();
  }
  if (auto delegate = animationDelegate.lock()) delegate->inkLayerAnimationDidStart(*this);
}

// Fades the ink out, or hides it at once, then tells the delegate and leaves the superlayer, in
// that order on both paths.
void KVTx_VKCInkLayer::endInkAtPoint(Point point, bool animated) {
  if (start_animation_active_) endAnimationDelay = kEndDelayWhileSpreading;
  const bool inside = kvt_design::RectContainsPoint(bounds(), point);
  // Keeps the layer alive to the end of this call, since removeFromSuperlayer may drop the last
  // other reference to it.
  auto self = std::static_pointer_cast<KVTx_VKCInkLayer>(shared_from_this());
  if (!animated) {
    setOpacity(0);
    if (auto delegate = animationDelegate.lock()) delegate->inkLayerAnimationDidEnd(*this);
    removeFromSuperlayer();
    return;
  }
  std::weak_ptr<KVTx_VKCInkLayer> weak = self;
  Transaction::begin();
  Transaction::setCompletionBlock([weak] {
    auto layer = weak.lock();
    if (layer == nullptr) return;
    if (auto delegate = layer->animationDelegate.lock()) delegate->inkLayerAnimationDidEnd(*layer);
    layer->removeFromSuperlayer();
  });
  // A touch that ends outside fades from 0 to 0, so the ink does not show again after
  // changeAnimationAtPoint has hidden it.
  auto fade = kvt_design::KeptOpacityAnimation(inside ? 1 : 0, 0, kFadeDuration);
  // Begin times are read in the layer's own time, so the media time plus the delay has to be
  // converted first.
  fade->setBeginTime(
      kvt_design::LayerTimeFromMediaTime(*this, CurrentMediaTime() + endAnimationDelay));
  addAnimation(fade, "");
  Transaction::commit();
}

// Fades to 1 inside the bounds and to 0 outside. Starting from the presentation layer's opacity
// avoids a jump when an earlier fade is half done, and during a spread the change waits 0.417 s.
void KVTx_VKCInkLayer::changeAnimationAtPoint(Point point) {
  const bool inside = kvt_design::RectContainsPoint(bounds(), point);
  const double delay = start_animation_active_ ? 0.417 : 0;
  auto change = kvt_design::KeptOpacityAnimation(presentationLayer()->opacity(), inside ? 1 : 0,
                                                 kSpreadDelay);
  change->setBeginTime(kvt_design::LayerTimeFromMediaTime(*this, CurrentMediaTime() + delay));
  addAnimation(change, "");
}

// --- Ink view ---

std::shared_ptr<KVTx_VKCInkView> KVTx_VKCInkView::initWithFrame(const Rect& frame) {
  // Setup is a second step because it calls shared_from_this, which throws in a constructor,
  // before a shared_ptr owns the view.
  auto view = std::make_shared<KVTx_VKCInkView>(frame);
  view->commonVKCInkViewInit();
  return view;
}

std::shared_ptr<KVTx_VKCInkView> KVTx_VKCInkView::initWithCoder() {
  return initWithFrame({{0, 0}, {0, 0}});
}

KVTx_VKCInkView::KVTx_VKCInkView(const Rect& frame)
    : KVTx_VKCFeedbackView(frame, KVTx_VKCLegacyInkLayer::init()) {}

std::shared_ptr<const Color> KVTx_VKCInkView::defaultInkColor() {
  // Held through a pointer that is never freed, so the colour stays valid even while statics are
  // destroyed at exit.
  static const auto* color = new std::shared_ptr<const Color>(Color::colorWithWhite(0, 0.14));
  return *color;
}

void KVTx_VKCInkView::commonVKCInkViewInit() {
  prepareOverlay();
  setBackgroundColor(Color::clearColor());
  setInkColor(defaultInkColor());
  usesLegacyInkRipple = true;
  makeMaskLayer();
  inkLayer()->animationDelegate = std::static_pointer_cast<KVTx_VKCInkView>(shared_from_this());
}

std::shared_ptr<KVTx_VKCInkView>
KVTx_VKCInkView::injectedInkViewForView(platform::uikit::View& view) {
  return injectedViewForView(view);
}

// The unchecked cast relies on the constructor, which passes a legacy ink layer as the backing
// layer.
std::shared_ptr<KVTx_VKCLegacyInkLayer> KVTx_VKCInkView::inkLayer() const {
  return std::static_pointer_cast<KVTx_VKCLegacyInkLayer>(layer());
}

bool KVTx_VKCInkView::isActiveInkLayerAnimationRunning() const {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return active_ink_layer_animation_running_;
}

// Clipping changes at once; the mask is chosen in layoutSubviews, which reads the stored style.
void KVTx_VKCInkView::setInkStyle(VKCInkStyle style) {
  ink_style_ = style;
  if (style == VKCInkStyleBounded || style == VKCInkStyleUnbounded) {
    const bool bounded = style == VKCInkStyleBounded;
    inkLayer()->setMasksToBounds(bounded);
    inkLayer()->setBounded(bounded);
  }
}

std::shared_ptr<const Color> KVTx_VKCInkView::inkColor() const {
  return inkLayer()->inkColor();
}

void KVTx_VKCInkView::setInkColor(std::shared_ptr<const Color> color) {
  // The legacy layer holds the colour for both kinds of ink: a new ink layer takes it from there
  // at touch-down.
  inkLayer()->setInkColor(color != nullptr ? std::move(color) : defaultInkColor());
}

bool KVTx_VKCInkView::usesCustomInkCenter() const {
  return inkLayer()->useCustomInkCenter();
}
void KVTx_VKCInkView::setUsesCustomInkCenter(bool uses) {
  inkLayer()->setUseCustomInkCenter(uses);
}
Point KVTx_VKCInkView::customInkCenter() const {
  return inkLayer()->customInkCenter();
}
void KVTx_VKCInkView::setCustomInkCenter(Point center) {
  inkLayer()->setCustomInkCenter(center);
}

bool KVTx_VKCInkView::shouldIgnoreMaxRippleRadius() const {
  return !usesLegacyInkRipple && ink_style_ == VKCInkStyleBounded;
}

double KVTx_VKCInkView::maxRippleRadius() const {
  // The 0 makes startInkAtPoint fall back to finalRadius, which covers the whole bounds.
  return shouldIgnoreMaxRippleRadius() ? 0 : inkLayer()->maxRippleRadius();
}

void KVTx_VKCInkView::setMaxRippleRadius(double radius) {
  inkLayer()->setMaxRippleRadius(radius);
  setNeedsLayout();
}

void KVTx_VKCInkView::startTouchBeganAnimationAtPoint(Point point,
                                                      std::function<void()> completion) {
  startTouchBeganAtPoint(point, true, std::move(completion));
}

void KVTx_VKCInkView::startTouchEndedAnimationAtPoint(Point point,
                                                      std::function<void()> completion) {
  startTouchEndAtPoint(point, true, std::move(completion));
}

void KVTx_VKCInkView::startTouchBeganAtPoint(Point point, bool animated,
                                             std::function<void()> completion) {
  if (usesLegacyInkRipple) {
    inkLayer()->spreadFromPoint(point, std::move(completion));
    return;
  }
  {
    // Test and set happen under one lock. An ignored call's completion is neither stored nor run,
    // and an unanimated call goes ahead even during a spread.
    std::lock_guard<std::recursive_mutex> hold(lock_);
    // One spread at a time: a quick second touch would only restart the same ink.
    if (animated && active_ink_layer_animation_running_) return;
    active_ink_layer_animation_running_ = true;
  }
  // The block and active_ink_layer_ must both be set before startInkAtPoint, which calls
  // inkLayerAnimationDidStart synchronously; that callback compares the layer and runs the block.
  // The frame must be set by then too, as the circle is sized from the bounds.
  startInkRippleCompletionBlock = std::move(completion);
  auto ink = KVTx_VKCInkLayer::init();
  ink->inkColor = inkColor();
  ink->maxRippleRadius = maxRippleRadius();
  ink->animationDelegate = std::static_pointer_cast<KVTx_VKCInkView>(shared_from_this());
  ink->setOpacity(0);
  ink->setFrame(bounds());
  active_ink_layer_ = ink;
  layer()->addSublayer(ink);
  ink->startInkAtPoint(point, animated);
}

void KVTx_VKCInkView::startTouchEndAtPoint(Point point, bool animated,
                                           std::function<void()> completion) {
  if (usesLegacyInkRipple) {
    inkLayer()->evaporateWithCompletion(std::move(completion));
    return;
  }
  // Stored before the call below, because an unanimated end reports back before it returns. With
  // no active layer the block is just kept.
  endInkRippleCompletionBlock = std::move(completion);
  if (active_ink_layer_ != nullptr) active_ink_layer_->endInkAtPoint(point, animated);
}

void KVTx_VKCInkView::cancelAllAnimationsAnimated(bool animated) {
  if (usesLegacyInkRipple) {
    inkLayer()->resetAllInk(animated);
    return;
  }
  // Iterates over a copy, since removeFromSuperlayer changes the layer's own list. Older inks that
  // are still fading are included, not just the active one.
  const auto sublayers = layer()->sublayers();
  for (const auto& sublayer : sublayers) {
    auto ink = std::dynamic_pointer_cast<KVTx_VKCInkLayer>(sublayer);
    if (ink == nullptr) continue;
    if (animated) {
      ink->endAnimationAtPoint({0, 0});
    } else {
      // This path sends no end report, so neither the end block nor the delegate is called for it.
      ink->removeFromSuperlayer();
    }
  }
}

void KVTx_VKCInkView::legacyInkLayerAnimationDidStart(KVTx_VKCLegacyInkLayer&) {
  tellDelegate(animationDelegate, &VKCInkViewDelegate::inkAnimationDidStart);
}

void KVTx_VKCInkView::legacyInkLayerAnimationDidEnd(KVTx_VKCLegacyInkLayer&) {
  tellDelegate(animationDelegate, &VKCInkViewDelegate::inkAnimationDidEnd);
}

void KVTx_VKCInkView::inkLayerAnimationDidStart(KVTx_VKCInkLayer& layer) {
  // Only the newest ink runs the block, while the delegate hears of every ink layer's start.
  if (&layer == active_ink_layer_.get() && startInkRippleCompletionBlock) {
    startInkRippleCompletionBlock();
  }
  tellDelegate(animationDelegate, &VKCInkViewDelegate::inkAnimationDidStart);
}

void KVTx_VKCInkView::inkLayerStartAnimationDidFinish(KVTx_VKCInkLayer& layer) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  // An older ink that finishes late must not clear the flag while the newest is still spreading.
  if (&layer == active_ink_layer_.get()) active_ink_layer_animation_running_ = false;
}

void KVTx_VKCInkView::inkLayerAnimationDidEnd(KVTx_VKCInkLayer& layer) {
  // If a later touch has replaced the active ink, the older one's fade does not run the block that
  // belongs to the newer.
  if (&layer == active_ink_layer_.get() && endInkRippleCompletionBlock) {
    endInkRippleCompletionBlock();
  }
  tellDelegate(animationDelegate, &VKCInkViewDelegate::inkAnimationDidEnd);
}

void KVTx_VKCInkView::layoutSubviews() {
  View::layoutSubviews();
  auto own = layer();
  // Unbounded ink drops its mask; bounded ink takes the superview's shadow path. Bounded ink
  // without such a path keeps the mask it already has.
  if (ink_style_ == VKCInkStyleUnbounded) {
    own->setMask(nullptr);
  } else if (auto superview = this->superview();
             superview != nullptr && superview->layer()->shadowPath() != nullptr) {
    maskLayer()->setPath(superview->layer()->shadowPath());
    own->setMask(maskLayer());
  }
  const Rect b = bounds();
  const Rect local{{0, 0}, b.size};
  // A zero origin keeps layer coordinates starting at the corner, as Center expects.
  own->setBounds(local);
  // Reapplied to live inks, so a colour set during a touch reaches them at the next layout. Their
  // paths are not rebuilt here and keep the radius from their start.
  auto fill = FeedbackFillColor(inkColor());
  for (const auto& sublayer : own->sublayers()) {
    if (auto ink = std::dynamic_pointer_cast<KVTx_VKCInkLayer>(sublayer)) {
      ink->setBounds(local);
      ink->setFillColor(fill);
    }
  }
}
