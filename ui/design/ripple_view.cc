/*
 * Draws ripples as circular shape layers that grow from the touch to the middle of the view and
 * fade out on release. The view makes a new layer for each touch-down, remembers the newest as the
 * active one, and sends fades and touch-ups to it; a layer removes itself when its touch-up fade
 * ends. The layer reports its progress to the view, which passes it on to the view's delegate. The
 * stateful view adds selected, highlighted and dragged flags, picks a colour for their
 * combination, and decides from them and the touch position when a ripple starts, fades or ends.
 * The recorded touch-down time ties these steps together, since the fades of touch-up and cancel
 * are timed from it.
 */
#include "ui/design/ripple_view.h"

#include "platform/coregraphics/path.h"
#include "platform/dispatch/group.h"
#include "platform/dispatch/queue.h"
#include "platform/quartzcore/animation.h"
#include "platform/quartzcore/layer_value.h"
#include "platform/quartzcore/media_time.h"
#include "platform/quartzcore/timing_function.h"
#include "platform/quartzcore/transaction.h"
#include "platform/uikit/color.h"
#include "platform/uikit/trait_collection.h"
#include "ui/design/feedback_animations.h"
#include "ui/design/ink_view.h"

#include <algorithm>
#include <cmath>
#include <limits>

using platform::coregraphics::Point;
using platform::coregraphics::Rect;
using platform::quartzcore::Transaction;
using platform::uikit::Color;

namespace {

Point Mid(const Rect& r) {
  return {r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2};
}

constexpr double kTouchDownDuration = 0.225;
constexpr double kFadeDuration = 0.075;
// Serves both as the length of the touch-up fade and as its delay after the touch-down. It is
// shorter than the growth of 0.225 s, so the fade of a quick tap overlaps the last 0.075 s of
// growth.
constexpr double kTouchUpDuration = 0.15;

}  // namespace

// --- Ripple layer ---

double KVTx_VKCRippleLayer::calculateRadius() const {
  // A positive maximum is the radius itself and not a cap: 30 gives 30 whatever the bounds are.
  // Zero or less selects the computed radius.
  if (maximumRadius > 0) return maximumRadius;
  const Point mid = Mid(bounds());
  // With bounds that start at the origin this is half the diagonal plus a margin of 10, so the
  // circle reaches past the corners. For 100 x 40 it is hypot(50, 20) + 10 = 63.85.
  return std::hypot(mid.x, mid.y) + 10;
}

void KVTx_VKCRippleLayer::setPathFromRadii(double radius) {
  const Point mid = Mid(bounds());
  setPath(kvt_design::OvalPath({{mid.x - radius, mid.y - radius}, {2 * radius, 2 * radius}}));
}

void KVTx_VKCRippleLayer::calculateRadiusAndSetPath() {
  setPathFromRadii(calculateRadius());
}

// Recomputes the path and position at once and does not wait for a layout pass, so the bounds must
// be up to date before the call. The view's layout code sets the frame first for this reason.
void KVTx_VKCRippleLayer::setNeedsLayout() {
  ShapeLayer::setNeedsLayout();
  calculateRadiusAndSetPath();
  setPosition(Mid(bounds()));
}

void KVTx_VKCRippleLayer::startRippleAtPoint(Point point, bool animated,
                                             std::function<void()> completion) {
  using platform::quartzcore::BasicAnimation;
  using platform::quartzcore::LayerValue;
  using platform::quartzcore::MediaTimingFunction;
  if (auto delegate = rippleLayerDelegate.lock()) {
    delegate->rippleLayerTouchDownAnimationDidBegin(*this);
  }
  const double r = calculateRadius();
  // Path, opacity and position get their final values before any animation is added. The
  // animations only cover them for a while, so the layer shows the full circle when they end.
  setPathFromRadii(r);
  setOpacity(1);
  const Rect b = bounds();
  setPosition(Mid(b));
  if (!animated) {
    // Without animation the completion runs inside this call, before the delegate hears of the
    // end. The start time is not recorded on this path.
    if (completion) completion();
    if (auto delegate = rippleLayerDelegate.lock()) {
      delegate->rippleLayerTouchDownAnimationDidEnd(*this);
    }
    return;
  }
  // Stays true until the completion block below runs. endRippleAnimated and the view's cancel read
  // it to tell a growing ripple from a finished one.
  start_animation_active_ = true;
  auto ease = MediaTimingFunction::functionWithName(
      platform::quartzcore::kMediaTimingFunctionEaseInEaseOut);
  auto scale = BasicAnimation::animationWithKeyPath("transform.scale");
  // The starting circle is 0.6 of the longer side across, written as a share of the final radius.
  // For 100 x 40 that is a radius of 100 * 0.6 * 0.5 = 30, and 30 / 63.85 gives a scale of about
  // 0.47.
  scale->setFromValue(LayerValue::number(std::max(b.size.width, b.size.height) * 0.6 * 0.5 / r));
  scale->setToValue(LayerValue::number(1));
  scale->setTimingFunction(ease);
  // Carries the centre from the touch to the middle. The layer's own position is the middle
  // already, so dropping the animation at its end causes no jump.
  auto position = kvt_design::LinePositionAnimation(point, Mid(b));
  position->setTimingFunction(ease);
  position->setFillMode(platform::quartzcore::FillMode::kRemoved);
  position->setRemovedOnCompletion(true);
  auto opacity = BasicAnimation::animationWithKeyPath("opacity");
  opacity->setFromValue(LayerValue::number(0));
  opacity->setToValue(LayerValue::number(1));
  // Shorter than the group's 0.225 s: the ripple is fully opaque after the first third of its
  // growth.
  opacity->setDuration(kFadeDuration);
  opacity->setTimingFunction(
      MediaTimingFunction::functionWithName(platform::quartzcore::kMediaTimingFunctionLinear));

  std::weak_ptr<KVTx_VKCRippleLayer> weak =
      std::static_pointer_cast<KVTx_VKCRippleLayer>(shared_from_this());
  Transaction::begin();
  auto group = platform::quartzcore::AnimationGroup::animation();
  group->setAnimations({scale, position, opacity});
  group->setDuration(kTouchDownDuration);
  // Set before the animation is added, because a transaction's block waits for the animations
  // added after it. It holds the layer weakly, so a removed layer can be freed; the caller's
  // completion runs even then. The flag is cleared first, so a completion that ends the ripple
  // finds its growth finished.
  Transaction::setCompletionBlock([weak, completion = std::move(completion)] {
    auto layer = weak.lock();
    if (layer != nullptr) layer->start_animation_active_ = false;
    if (completion) completion();
    if (layer == nullptr) return;
    if (auto delegate = layer->rippleLayerDelegate.lock()) {
      delegate->rippleLayerTouchDownAnimationDidEnd(*layer);
    }
  });
  addAnimation(group, "");
  // The zero point for the timing of touch-up and cancel.
  rippleTouchDownStartTime = platform::quartzcore::CurrentMediaTime();
  Transaction::commit();
}

// Callers should alternate out and in: the values they pass are fixed at 0 and 1 and do not start
// from the opacity on screen. The inside and outside flags of the touch code see to that.
void KVTx_VKCRippleLayer::fade(double from, double to, bool animated,
                               std::function<void()> completion) {
  Transaction::begin();
  // A zero duration would otherwise take the transaction's default.
  if (!animated) Transaction::setAnimationDuration(0);
  Transaction::setCompletionBlock([completion = std::move(completion)] {
    if (completion) completion();
  });
  addAnimation(kvt_design::KeptOpacityAnimation(from, to, animated ? kFadeDuration : 0), "");
  Transaction::commit();
}

void KVTx_VKCRippleLayer::fadeInRippleAnimated(bool animated, std::function<void()> completion) {
  fade(0, 1, animated, std::move(completion));
}

void KVTx_VKCRippleLayer::fadeOutRippleAnimated(bool animated, std::function<void()> completion) {
  fade(1, 0, animated, std::move(completion));
}

// Adds the last fade and removes the layer when it ends. With a touch-down at 10.0, a release at
// 10.1 finds the ripple growing, so the fade runs from 10.15 to 10.30. A release at 11.0 gets a
// fade from 10.0 to 10.15, which is already over.
void KVTx_VKCRippleLayer::endRippleAnimated(bool animated, std::function<void()> completion) {
  // Read before the delegate is told, so nothing done in that callback can change the timing.
  const bool touch_down_running = start_animation_active_;
  if (auto delegate = rippleLayerDelegate.lock()) {
    delegate->rippleLayerTouchUpAnimationDidBegin(*this);
  }
  std::weak_ptr<KVTx_VKCRippleLayer> weak =
      std::static_pointer_cast<KVTx_VKCRippleLayer>(shared_from_this());
  Transaction::begin();
  if (!animated) Transaction::setAnimationDuration(0);
  Transaction::setCompletionBlock([weak, completion = std::move(completion)] {
    if (completion) completion();
    auto layer = weak.lock();
    if (layer == nullptr) return;
    if (auto delegate = layer->rippleLayerDelegate.lock()) {
      delegate->rippleLayerTouchUpAnimationDidEnd(*layer);
    }
    // Removal comes last, so the completion and the delegate still find the layer in the tree.
    layer->removeFromSuperlayer();
  });
  auto fade_out = kvt_design::KeptOpacityAnimation(1, 0, animated ? kTouchUpDuration : 0);
  // A ripple released while it still grows fades right after its touch-down; one released long
  // after starts its fade in the past and is gone at once.
  const double begin = rippleTouchDownStartTime + (touch_down_running ? kTouchUpDuration : 0);
  // A begin time of 0 would mean "now"; a never-animated ripple ends now anyway.
  if (begin > 0) fade_out->setBeginTime(kvt_design::LayerTimeFromMediaTime(*this, begin));
  addAnimation(fade_out, "");
  Transaction::commit();
}

// --- Ripple view ---

std::shared_ptr<KVTx_VKCRippleView> KVTx_VKCRippleView::initWithFrame(const Rect& frame) {
  auto view = std::make_shared<KVTx_VKCRippleView>(frame);
  view->commonVKCRippleViewInit();
  return view;
}

std::shared_ptr<KVTx_VKCRippleView> KVTx_VKCRippleView::initWithCoder() {
  return initWithFrame({});
}

KVTx_VKCRippleView::KVTx_VKCRippleView(const Rect& frame) : KVTx_VKCFeedbackView(frame) {}

std::shared_ptr<const Color> KVTx_VKCRippleView::defaultRippleColor() {
  // Made once on first use and deliberately not freed, so no destructor runs at exit while other
  // code may still use the colour.
  static const auto* color = new std::shared_ptr<const Color>(Color::colorWithWhite(0, 0.12));
  return *color;
}

// Kept out of the constructor so that the plain and the stateful factory run the same steps. A
// view built without a factory misses them.
void KVTx_VKCRippleView::commonVKCRippleViewInit() {
  uses_superview_shadow_layer_as_mask_ = true;
  prepareOverlay();
  rippleColor = defaultRippleColor();
  ripple_style_ = VKCRippleStyleBounded;
}

std::shared_ptr<KVTx_VKCRippleView>
KVTx_VKCRippleView::injectedRippleViewForView(platform::uikit::View& view) {
  return injectedViewForView(view);
}

void KVTx_VKCRippleView::setUsesSuperviewShadowLayerAsMask(bool uses) {
  uses_superview_shadow_layer_as_mask_ = uses;
  // The layout pass calls updateRippleStyle when there are ripples, which is where the shadow path
  // is picked up.
  if (uses) setNeedsLayout();
}

std::shared_ptr<KVTx_VKCRippleLayer> KVTx_VKCRippleView::activeRippleLayer() const {
  // The member is not cleared when a ripple removes itself; an empty sublayer list is what tells
  // that the last one is gone.
  if (layer()->sublayers().empty()) return nullptr;
  return active_ripple_layer_;
}

void KVTx_VKCRippleView::setActiveRippleLayer(std::shared_ptr<KVTx_VKCRippleLayer> layer) {
  active_ripple_layer_ = std::move(layer);
  setActiveRippleColor(rippleColor);
}

void KVTx_VKCRippleView::setActiveRippleColor(std::shared_ptr<const Color> color) {
  // Kept apart from rippleColor, which is meant for the next ripple, so that layout can repaint
  // the showing ripple in its own colour.
  active_ripple_color_ = std::move(color);
  if (auto active = activeRippleLayer()) {
    active->setFillColor(FeedbackFillColor(active_ripple_color_));
  }
}

void KVTx_VKCRippleView::setRippleStyle(VKCRippleStyle style) {
  ripple_style_ = style;
  updateRippleStyle();
}

void KVTx_VKCRippleView::setColorForRippleLayer(KVTx_VKCRippleLayer& layer) {
  // Resolved against the view's traits, so dynamic colours follow light and dark.
  if (rippleColor == nullptr) {
    layer.setFillColor(nullptr);
    return;
  }
  layer.setFillColor(rippleColor->resolvedColorWithTraitCollection(*traitCollection())->CGColor());
}

void KVTx_VKCRippleView::updateRippleStyle() {
  auto own = layer();
  const bool bounded = ripple_style_ == VKCRippleStyleBounded;
  own->setMasksToBounds(bounded);
  // An unbounded ripple may spill over the edges, so both the clipping and a mask from an earlier
  // bounded style have to go.
  if (!bounded) {
    own->setMask(nullptr);
    return;
  }
  auto superview = this->superview();
  // Clipping to bounds cuts a plain rectangle. The superview's shadow path adds its real outline,
  // such as rounded corners. It is read at each call, so a changed path takes effect at the next
  // touch-down or layout.
  if (uses_superview_shadow_layer_as_mask_ && superview != nullptr &&
      superview->layer()->shadowPath() != nullptr) {
    makeMaskLayer()->setPath(superview->layer()->shadowPath());
    own->setMask(maskLayer());
  }
}

void KVTx_VKCRippleView::beginRippleTouchDownAtPoint(Point point, bool animated,
                                                     std::function<void()> completion) {
  // Each touch gets its own layer, so older ripples can finish their fades undisturbed.
  auto ripple = KVTx_VKCRippleLayer::init();
  ripple->rippleLayerDelegate = std::static_pointer_cast<KVTx_VKCRippleView>(shared_from_this());
  updateRippleStyle();
  setColorForRippleLayer(*ripple);
  // Frame and maximum radius have to be set before the start, which computes the circle and its
  // first scale from them.
  ripple->setFrame(bounds());
  if (ripple_style_ == VKCRippleStyleUnbounded) ripple->maximumRadius = maximumRadius;
  layer()->addSublayer(ripple);
  ripple->startRippleAtPoint(point, animated, std::move(completion));
  // Must follow addSublayer: with no sublayers activeRippleLayer() returns null and the colour
  // would not be applied. A completion or delegate call made inside the start above still sees the
  // previous active layer.
  setActiveRippleLayer(ripple);
}

// Ends the active ripple only. With none, the completion runs inside the call, so callers can rely
// on it either way.
void KVTx_VKCRippleView::beginRippleTouchUpAnimated(bool animated,
                                                    std::function<void()> completion) {
  if (auto active = activeRippleLayer()) {
    active->endRippleAnimated(animated, std::move(completion));
  } else if (completion) {
    completion();
  }
}

void KVTx_VKCRippleView::fadeInRippleAnimated(bool animated, std::function<void()> completion) {
  if (auto active = activeRippleLayer()) {
    active->fadeInRippleAnimated(animated, std::move(completion));
  } else if (completion) {
    completion();
  }
}

void KVTx_VKCRippleView::fadeOutRippleAnimated(bool animated, std::function<void()> completion) {
  if (auto active = activeRippleLayer()) {
    active->fadeOutRippleAnimated(animated, std::move(completion));
  } else if (completion) {
    completion();
  }
}

void KVTx_VKCRippleView::cancelAllRipplesAnimated(bool animated, std::function<void()> completion) {
  std::vector<std::shared_ptr<KVTx_VKCRippleLayer>> ripples;
  // A copy, since removing ripples changes the layer's own list during the loops below.
  const auto sublayers = layer()->sublayers();
  for (const auto& sublayer : sublayers) {
    if (auto ripple = std::dynamic_pointer_cast<KVTx_VKCRippleLayer>(sublayer)) {
      ripples.push_back(ripple);
    }
  }
  if (!animated) {
    // Removed directly, without endRippleAnimated, so the delegate gets no touch-up calls on this
    // path.
    for (const auto& ripple : ripples) ripple->removeFromSuperlayer();
    if (completion) completion();
    return;
  }
  // Every ripple fades together with the newest one.
  double latest = std::numeric_limits<double>::min();
  for (const auto& ripple : ripples) latest = std::max(latest, ripple->rippleTouchDownStartTime);
  // With touch-downs at 10.0 and 10.5 this is 10.65. The older ripple has finished growing and is
  // given 10.65 as its start, to which endRippleAnimated adds nothing. The newer one still grows
  // and keeps 10.5, to which 0.15 is added, so both fade from 10.65.
  const double fade_start = sublayers.empty() ? kTouchUpDuration : latest + kTouchUpDuration;
  auto group = platform::dispatch::Group::create();
  for (const auto& ripple : ripples) {
    // From here on the field holds the start of the fade and no longer the time of the touch-down.
    if (!ripple->isStartAnimationActive()) ripple->rippleTouchDownStartTime = fade_start;
    // Entered before the ripple is ended, so that the matching leave cannot come first.
    group->enter();
    ripple->endRippleAnimated(true, [group] { group->leave(); });
  }
  // The completion goes through the main queue even when there were no ripples, so on the animated
  // path it does not run inside this call.
  group->notify(platform::dispatch::Queue::main(), [completion = std::move(completion)] {
    if (completion) completion();
  });
}

// This and the next three pass a layer's progress on without the layer. When ripples overlap, the
// delegate may see a second begin before the first end.
void KVTx_VKCRippleView::rippleLayerTouchDownAnimationDidBegin(KVTx_VKCRippleLayer&) {
  tellDelegate(rippleViewDelegate, &VKCRippleViewDelegate::rippleTouchDownAnimationDidBegin);
}

void KVTx_VKCRippleView::rippleLayerTouchDownAnimationDidEnd(KVTx_VKCRippleLayer&) {
  tellDelegate(rippleViewDelegate, &VKCRippleViewDelegate::rippleTouchDownAnimationDidEnd);
}

void KVTx_VKCRippleView::rippleLayerTouchUpAnimationDidBegin(KVTx_VKCRippleLayer&) {
  tellDelegate(rippleViewDelegate, &VKCRippleViewDelegate::rippleTouchUpAnimationDidBegin);
}

void KVTx_VKCRippleView::rippleLayerTouchUpAnimationDidEnd(KVTx_VKCRippleLayer&) {
  tellDelegate(rippleViewDelegate, &VKCRippleViewDelegate::rippleTouchUpAnimationDidEnd);
}

void KVTx_VKCRippleView::layoutSubviews() {
  View::layoutSubviews();
  if (auto active = activeRippleLayer()) {
    active->setFillColor(FeedbackFillColor(active_ripple_color_));
  }
}

void KVTx_VKCRippleView::layoutSublayersOfLayer(platform::quartzcore::Layer& layer) {
  View::layoutSublayersOfLayer(layer);
  // Sublayers of other layers are left alone; the frame below is meant for direct children of the
  // view's own layer.
  if (&layer != this->layer().get()) return;
  if (!layer.sublayers().empty()) updateRippleStyle();
  const Rect b = bounds();
  // Starts at zero whatever the origin of the bounds, and turns negative sizes positive: -100 x 40
  // becomes 100 x 40.
  const Rect standard{{0, 0}, {std::abs(b.size.width), std::abs(b.size.height)}};
  for (const auto& sublayer : layer.sublayers()) {
    sublayer->setFrame(standard);
    // After setFrame, so that a ripple layer rebuilds its circle from the new size.
    sublayer->setNeedsLayout();
  }
}

// --- Stateful ripple view ---

std::shared_ptr<KVTx_VKCStatefulRippleView>
KVTx_VKCStatefulRippleView::initWithFrame(const Rect& frame) {
  auto view = std::make_shared<KVTx_VKCStatefulRippleView>(frame);
  view->commonVKCRippleViewInit();
  view->commonVKCStatefulRippleViewInit();
  return view;
}

std::shared_ptr<KVTx_VKCStatefulRippleView> KVTx_VKCStatefulRippleView::initWithCoder() {
  return initWithFrame({});
}

void KVTx_VKCStatefulRippleView::commonVKCStatefulRippleViewInit() {
  // A repeated call must not overwrite colours that were set through setRippleColor.
  if (has_ripple_colors_) return;
  has_ripple_colors_ = true;
  auto selection = [](double alpha) { return Color::colorWithRed(0.384, 0, 0.933, alpha); };
  // Keyed by the sum of the state flags: 1 highlighted, 2 selected, 4 dragged. The sum of all
  // three, 7, has no entry and is left to the fallback.
  ripple_colors_ = {
      {0, Color::colorWithWhite(0, 0.12)},
      {1, Color::colorWithWhite(0, 0.12)},
      {2, selection(0.08)},
      {3, selection(0.12)},
      {4, Color::colorWithWhite(0, 0.08)},
      {5, Color::colorWithWhite(0, 0.08)},
      {6, selection(0.08)},
  };
}

int KVTx_VKCStatefulRippleView::state() const {
  return (selected_ ? VKCRippleStateSelected : 0) |
         (ripple_highlighted_ ? VKCRippleStateHighlighted : 0) |
         (dragged_ ? VKCRippleStateDragged : 0);
}

void KVTx_VKCStatefulRippleView::setRippleColor(std::shared_ptr<const Color> color, int state) {
  if (color != nullptr) {
    ripple_colors_[state] = std::move(color);
  } else {
    // A null colour removes the entry, so the state falls back to a more general one instead of
    // having no colour.
    ripple_colors_.erase(state);
  }
  // Changes the colour for the next ripple; one already showing keeps its own.
  updateRippleColor();
}

std::shared_ptr<const Color> KVTx_VKCStatefulRippleView::rippleColorForState(int state) const {
  auto entry = [this](int s) -> std::shared_ptr<const Color> {
    auto it = ripple_colors_.find(s);
    return it != ripple_colors_.end() ? it->second : nullptr;
  };
  auto color = entry(state);
  // Dragged outranks selected: if 6 (dragged and selected) has no entry, the colour of 4 is used
  // and not that of 2. The normal colour is the last resort in each branch, and null comes back
  // only when that is missing too.
  if ((state & VKCRippleStateDragged) != 0 && color == nullptr) {
    color = entry(VKCRippleStateDragged);
    return color != nullptr ? color : entry(VKCRippleStateNormal);
  }
  if (color != nullptr) return color;
  if ((state & VKCRippleStateSelected) != 0) {
    color = entry(VKCRippleStateSelected);
    return color != nullptr ? color : entry(VKCRippleStateNormal);
  }
  return entry(VKCRippleStateNormal);
}

void KVTx_VKCStatefulRippleView::updateRippleColor() {
  rippleColor = rippleColorForState(state());
}

void KVTx_VKCStatefulRippleView::updateActiveRippleColor() {
  setActiveRippleColor(rippleColorForState(state()));
}

void KVTx_VKCStatefulRippleView::setSelected(bool selected) {
  if (!allows_selection_ || tapWentOutsideOfBounds) return;
  // The same value is ignored only while a ripple shows. Selecting a selected view whose ripple is
  // gone brings the ripple back.
  if (selected == selected_ && activeRippleLayer() != nullptr) return;
  selected_ = selected;
  followHeldState(selected);
}

void KVTx_VKCStatefulRippleView::setRippleHighlighted(bool highlighted) {
  if (highlighted == ripple_highlighted_) return;
  ripple_highlighted_ = highlighted;
  if (highlighted) {
    // Set when a drag left and came back. The existing ripple has then been faded in by
    // touchesMoved, so a second one must not start.
    if (!tapWentInsideOfBounds) {
      updateRippleColor();
      // Animated only while a touch is held; a highlight set from code shows the full ripple at
      // once.
      beginRippleTouchDownAtPoint(lastTouch, didReceiveTouch, nullptr);
    }
    return;
  }
  // A selectable view keeps its ripple until it is selected; a drag or a tap that left the view
  // ends it elsewhere.
  if (allows_selection_ && !selected_) return;
  // After a drag out, touchesEnded ends the ripple without animation, and the end of a drag
  // cancels it in followHeldState.
  if (dragged_ || tapWentOutsideOfBounds) return;
  updateRippleColor();
  beginRippleTouchUpAnimated(true, nullptr);
}

void KVTx_VKCStatefulRippleView::setDragged(bool dragged) {
  if (dragged == dragged_) return;
  dragged_ = dragged;
  followHeldState(dragged);
}

// Shared by selection and dragging, whose ripple stays as long as the state does. Switching on
// recolours the showing ripple or puts up a full one without animation; switching off cancels all
// ripples. The caller must store its flag first, because the colour is looked up from state().
void KVTx_VKCStatefulRippleView::followHeldState(bool on) {
  if (on) {
    if (activeRippleLayer() != nullptr) {
      updateActiveRippleColor();
    } else {
      updateRippleColor();
      beginRippleTouchDownAtPoint(lastTouch, false, nullptr);
    }
  } else {
    updateRippleColor();
    cancelAllRipplesAnimated(true, nullptr);
  }
}

void KVTx_VKCStatefulRippleView::setAllowsSelection(bool allows) {
  // Has to come before the flag changes, as setSelected does nothing once selection is not
  // allowed.
  if (!allows && selected_) setSelected(false);
  allows_selection_ = allows;
}

bool KVTx_VKCStatefulRippleView::pointInsideSuperview(Point point) const {
  auto superview = this->superview();
  // Without a superview there is no area to be inside of, so the touch counts as outside.
  if (superview == nullptr) return false;
  return superview->pointInside(convertPointToView(point, superview.get()));
}

void KVTx_VKCStatefulRippleView::touchesBegan(const std::vector<Point>& locations) {
  if (locations.empty()) return;
  lastTouch = locations.front();
  // A further finger during a touch moves lastTouch but must not reset the flags, or a drag
  // already outside would be forgotten.
  if (!didReceiveTouch) {
    didReceiveTouch = true;
    tapWentInsideOfBounds = false;
    tapWentOutsideOfBounds = false;
  }
}

void KVTx_VKCStatefulRippleView::touchesMoved(const std::vector<Point>& locations) {
  if (locations.empty()) return;
  const bool inside = pointInsideSuperview(locations.front());
  if (inside && tapWentOutsideOfBounds) {
    // Tells setRippleHighlighted that the faded-in ripple is the one to keep. It stays set until
    // the next touch begins.
    tapWentInsideOfBounds = true;
    tapWentOutsideOfBounds = false;
    fadeInRippleAnimated(true, nullptr);
  } else if (!inside && !tapWentOutsideOfBounds) {
    tapWentOutsideOfBounds = true;
    fadeOutRippleAnimated(true, nullptr);
  }
}

void KVTx_VKCStatefulRippleView::touchesEnded(const std::vector<Point>& locations) {
  (void)locations;
  didReceiveTouch = false;
  // The ripple is invisible by now, so it is dropped without a fade. A touch that ends inside is
  // left to setRippleHighlighted(false), which knows about selection.
  if (tapWentOutsideOfBounds) beginRippleTouchUpAnimated(false, nullptr);
}

void KVTx_VKCStatefulRippleView::touchesCancelled(const std::vector<Point>& locations) {
  (void)locations;
  didReceiveTouch = false;
  // No highlight change is awaited here, so even a selectable view's active ripple fades out.
  beginRippleTouchUpAnimated(true, nullptr);
}
