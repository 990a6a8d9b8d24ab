/*
 * Keeps size limits, insets and centring in tables keyed by shape and mode, and copies the entries
 * for the current pair into the base button when the shape, the mode or such an entry changes. A
 * mode change updates these values first and then hands over to the mode animator, which calls
 * back for the resize when animated. Image and title are placed by hand only in expanded mode.
 * Expanding and collapsing the whole button is independent of the mode: it scales and fades
 * layers, and a finishing step then sets the lasting values.
 */
#include "ui/design/floating_button.h"

#include "platform/quartzcore/animation.h"
#include "platform/quartzcore/layer_value.h"
#include "platform/quartzcore/media_time.h"
#include "platform/quartzcore/timing_function.h"
#include "platform/quartzcore/transaction.h"
#include "platform/uikit/accessibility.h"
#include "platform/uikit/image.h"
#include "platform/uikit/image_view.h"
#include "platform/uikit/label.h"
#include "platform/uikit/string_drawing.h"
#include "ui/design/layout_direction.h"

#include <algorithm>
#include <cmath>
#include <set>

using platform::coregraphics::Point;
using platform::coregraphics::Rect;
using platform::coregraphics::Size;
using platform::quartzcore::BasicAnimation;
using platform::quartzcore::FillMode;
using platform::quartzcore::LayerValue;
using platform::quartzcore::MediaTimingFunction;
using platform::quartzcore::Transaction;
using platform::quartzcore::Transform3D;
using platform::uikit::EdgeInsets;
using platform::uikit::View;

namespace {

// Animation keys belong to one layer, so the button's layer and the image's layer can both use the
// transform key.
constexpr char kTransformKey[] = "kVKCFloatingButtonTransformKey";
constexpr char kOpacityKey[] = "kVKCFloatingButtonOpacityKey";
// Space of the expanded pill on the image's side and on the title's side.
constexpr double kImageSideMargin = 16;
constexpr double kTitleSideMargin = 24;

// Applies the scale after t by multiplying the first matrix column by sx and the second by sy. The
// translation in m41 and m42 is therefore scaled too: an m41 of 5 with sx 2 becomes 10.
Transform3D ConcatScale(Transform3D t, double sx, double sy) {
  t.m11 *= sx, t.m21 *= sx, t.m31 *= sx, t.m41 *= sx;
  t.m12 *= sy, t.m22 *= sy, t.m32 *= sy, t.m42 *= sy;
  return t;
}

}  // namespace

// --- Mode animator ---

std::shared_ptr<KVTx_VKCFloatingButtonModeAnimator>
KVTx_VKCFloatingButtonModeAnimator::initWithTitleLabel(
    std::shared_ptr<platform::uikit::Label> label, std::shared_ptr<View> container) {
  auto animator = std::make_shared<KVTx_VKCFloatingButtonModeAnimator>();
  animator->titleLabel = std::move(label);
  animator->titleLabelContainerView = std::move(container);
  return animator;
}

// When animated, a layout animation, in which the delegate resizes the button, runs alongside a
// slide and a shorter fade of the title. Expanding fades the label itself in; collapsing fades out
// a snapshot of it. When not animated, both callbacks run before the method returns and the
// delegate is not called.
void KVTx_VKCFloatingButtonModeAnimator::modeDidChange(VKCFloatingButtonMode mode, bool animated,
                                                       std::function<void()> alongside,
                                                       std::function<void(bool)> completion) {
  if (!animated) {
    // An earlier animated change may have left clipping on.
    titleLabelContainerView->setClipsToBounds(false);
    if (alongside) alongside();
    if (completion) completion(true);
    return;
  }
  // Keeps the title within the container while the size changes; the completion turns clipping off
  // again.
  titleLabelContainerView->setClipsToBounds(true);
  const bool expanding = mode == VKCFloatingButtonModeExpanded;
  std::shared_ptr<View> fading;
  std::shared_ptr<View> snapshot;
  double total, fade_delay, fade_duration;
  if (expanding) {
    titleLabel->setAlpha(0);
    fading = titleLabel;
    // The fade-in ends at 0.083 + 0.067 = 0.15 seconds, before the layout animation ends at 0.2.
    total = 0.2, fade_delay = 0.083, fade_duration = 0.067;
  } else {
    // The title as it shows now is left behind to fade.
    snapshot = titleLabel->snapshotViewAfterScreenUpdates(false);
    snapshot->setFrame(titleLabel->frame());
    titleLabelContainerView->addSubview(snapshot);
    fading = snapshot;
    // The snapshot is gone after 0.016 + 0.033 = 0.049 seconds, early in the 0.167 of the layout
    // animation.
    total = 0.167, fade_delay = 0.016, fade_duration = 0.033;
  }
  // Must be read before the layout changes, because the slide is computed from the difference
  // between the old and new frames.
  const Rect before = titleLabel->frame();
  // The completion holds this reference, so the animator outlives a button that is released during
  // the animation and can still clean up its views.
  auto self = shared_from_this();
  View::animateWithDuration(
      total, 0, platform::uikit::kViewAnimationOptionNone,
      [&] {
        // Remembers which animations the title already had, so that only those added by the layout
        // commit are stripped below.
        const auto keys = titleLabel->layer()->animationKeys();
        const std::set<std::string> present(keys.begin(), keys.end());
        if (auto d = delegate.lock()) d->floatingButtonModeAnimatorCommitLayoutChanges(*this, mode);
        // The title must not slide or stretch on its own.
        for (const auto& key : titleLabel->layer()->animationKeys()) {
          if (!present.contains(key)) titleLabel->layer()->removeAnimationForKey(key);
        }
        // Runs after the stripping, so animations that the caller's block gives the title are
        // kept.
        if (alongside) alongside();
      },
      [self, snapshot, completion](bool finished) {
        if (snapshot != nullptr) snapshot->removeFromSuperview();
        self->titleLabelContainerView->setClipsToBounds(false);
        if (completion) completion(finished);
      });
  const Rect after = titleLabel->frame();
  // How far the title's vertical middle moved. From y 10 to y 14 at height 20 the middle goes from
  // 20 to 24, so dy is 4: an expanding title slides from -4 to 0, and a collapsing snapshot from 0
  // to 4.
  const double dy =
      (after.origin.y + after.size.height / 2) - (before.origin.y + before.size.height / 2);
  auto slide = BasicAnimation::animationWithKeyPath("position.y");
  // Additive values are offsets from the layer's position, so the slide needs no absolute
  // coordinates.
  slide->setAdditive(true);
  slide->setTimingFunction(MediaTimingFunction::functionWithName(
      platform::quartzcore::kMediaTimingFunctionEaseInEaseOut));
  slide->setDuration(total);
  slide->setFromValue(LayerValue::number(expanding ? -dy : 0));
  slide->setToValue(LayerValue::number(expanding ? 0 : dy));
  fading->layer()->addAnimation(slide, "position.y.fix");
  // Has no completion of its own: the clean-up belongs to the layout animation, which lasts longer
  // than this fade.
  View::animateWithDuration(
      fade_duration, fade_delay, platform::uikit::kViewAnimationOptionCurveLinear,
      [&] { fading->setAlpha(expanding ? 1 : 0); }, nullptr);
}

// --- Creation ---

std::shared_ptr<KVTx_VKCFloatingButton>
KVTx_VKCFloatingButton::floatingButtonWithShape(VKCFloatingButtonShape shape) {
  return initWithFrameShape({}, shape);
}

std::shared_ptr<KVTx_VKCFloatingButton> KVTx_VKCFloatingButton::initWithFrame(const Rect& frame) {
  return initWithFrameShape(frame, VKCFloatingButtonShapeDefault);
}

std::shared_ptr<KVTx_VKCFloatingButton>
KVTx_VKCFloatingButton::initWithFrameShape(const Rect& frame, VKCFloatingButtonShape shape) {
  auto button = std::make_shared<KVTx_VKCFloatingButton>(frame);
  button->commonVKCButtonInit(classDefaults());
  // The order matters. The shape must be stored and the tables filled by
  // commonVKCFloatingButtonInit before updateShapeAndAllowResize looks anything up in them.
  button->shape_ = shape;
  button->commonVKCFloatingButtonInit();
  button->updateShapeAndAllowResize(false);
  return button;
}

std::shared_ptr<KVTx_VKCFloatingButton>
KVTx_VKCFloatingButton::initWithCoder(const KVTx_VKCButtonCoding& decoded, int64_t shape) {
  auto button = std::make_shared<KVTx_VKCFloatingButton>(Rect{});
  button->commonVKCButtonInit(classDefaults());
  button->applyDecoded(decoded);
  // Only the mini value is recognised; every other decoded number becomes the default shape.
  button->shape_ = shape == VKCFloatingButtonShapeMini ? VKCFloatingButtonShapeMini
                                                       : VKCFloatingButtonShapeDefault;
  button->commonVKCFloatingButtonInit();
  button->updateShapeAndAllowResize(false);
  return button;
}

KVTx_VKCButtonDefaults& KVTx_VKCFloatingButton::classDefaults() {
  // Created on the first call and never freed, so the reference stays valid until the process
  // ends. It is one shared object: a change made through it is seen by later calls.
  static auto* defaults = new KVTx_VKCButtonDefaults{nullptr, nullptr, 6, 12, nullptr};
  return *defaults;
}

void KVTx_VKCFloatingButton::commonVKCFloatingButtonInit() {
  image_title_space_ = 8;
  title_label_container_view_ = View::initWithFrame(bounds());
  title_label_container_view_->setAutoresizingMask(platform::uikit::kAutoresizingFlexibleWidth |
                                                   platform::uikit::kAutoresizingFlexibleHeight);
  // The container covers the whole button and would otherwise be found by hit testing in its
  // place.
  title_label_container_view_->setUserInteractionEnabled(false);
  // The container has to go in while the label is still a direct subview, because the label marks
  // the position. Moving the label into the container then takes it out of the button's own
  // subviews.
  insertSubviewBelowSubview(title_label_container_view_, titleLabel().get());
  title_label_container_view_->addSubview(titleLabel());
  const auto d = VKCFloatingButtonShapeDefault, m = VKCFloatingButtonShapeMini;
  const auto normal = VKCFloatingButtonModeNormal, expanded = VKCFloatingButtonModeExpanded;
  // A 0 means no limit in that direction, as intrinsicContentSize applies only values above 0. The
  // default expanded button is thus at least 48 high and at most 328 wide, with its other two
  // limits open. The mini shape has no expanded entry and so no limits in that mode.
  minimum_sizes_ = {{d, {{normal, {56, 56}}, {expanded, {0, 48}}}}, {m, {{normal, {40, 40}}}}};
  maximum_sizes_ = {{d, {{normal, {56, 56}}, {expanded, {328, 0}}}}, {m, {{normal, {40, 40}}}}};
  content_insets_ = {{m, {{normal, {8, 8, 8, 8}}}}};
  // Negative insets enlarge a rectangle: 40 by 40 with -4 on each side becomes 48 by 48.
  hit_area_insets_ = {{m, {{normal, {-4, -4, -4, -4}}}}};
  center_visible_area_.clear();
}

// --- Tables ---

template <typename Value>
Value KVTx_VKCFloatingButton::entry(const Table<Value>& table, VKCFloatingButtonMode mode) const {
  // A missing shape or mode gives a zero size, zero insets or false. Using find keeps such a
  // lookup from adding an entry.
  auto shape = table.find(shape_);
  if (shape == table.end()) return Value{};
  auto found = shape->second.find(mode);
  return found != shape->second.end() ? found->second : Value{};
}

template <typename Value>
void KVTx_VKCFloatingButton::store(Table<Value>& table, Value value, VKCFloatingButtonShape shape,
                                   VKCFloatingButtonMode mode, bool allowResize) {
  // Creates the entry if needed. One for another shape or mode is only stored, and takes effect
  // when setShape or setMode makes that pair current.
  table[shape][mode] = value;
  if (shape == shape_ && mode == mode_) updateShapeAndAllowResize(allowResize);
}

void KVTx_VKCFloatingButton::setMinimumSize(Size size, VKCFloatingButtonShape shape,
                                            VKCFloatingButtonMode mode) {
  store(minimum_sizes_, size, shape, mode, true);
}
void KVTx_VKCFloatingButton::setMaximumSize(Size size, VKCFloatingButtonShape shape,
                                            VKCFloatingButtonMode mode) {
  store(maximum_sizes_, size, shape, mode, true);
}
void KVTx_VKCFloatingButton::setContentEdgeInsets(const EdgeInsets& insets,
                                                  VKCFloatingButtonShape shape,
                                                  VKCFloatingButtonMode mode) {
  store(content_insets_, insets, shape, mode, true);
}
void KVTx_VKCFloatingButton::setHitAreaInsets(const EdgeInsets& insets,
                                              VKCFloatingButtonShape shape,
                                              VKCFloatingButtonMode mode) {
  store(hit_area_insets_, insets, shape, mode, false);
}
void KVTx_VKCFloatingButton::setCenterVisibleArea(bool center, VKCFloatingButtonShape shape,
                                                  VKCFloatingButtonMode mode) {
  store(center_visible_area_, center, shape, mode, false);
}

// This and the getters below answer for the current shape; only the mode can be chosen.
Size KVTx_VKCFloatingButton::minimumSizeForMode(VKCFloatingButtonMode mode) const {
  return entry(minimum_sizes_, mode);
}
Size KVTx_VKCFloatingButton::maximumSizeForMode(VKCFloatingButtonMode mode) const {
  return entry(maximum_sizes_, mode);
}
EdgeInsets KVTx_VKCFloatingButton::contentEdgeInsetsForMode(VKCFloatingButtonMode mode) const {
  return entry(content_insets_, mode);
}
EdgeInsets KVTx_VKCFloatingButton::hitAreaInsetsForMode(VKCFloatingButtonMode mode) const {
  return entry(hit_area_insets_, mode);
}
bool KVTx_VKCFloatingButton::centerVisibleAreaForMode(VKCFloatingButtonMode mode) const {
  return entry(center_visible_area_, mode);
}

// Copies the current entries into the base button. The setters are qualified with the base class
// because this class's setters of the same names take a shape and a mode, write the tables and
// call back into this method.
void KVTx_VKCFloatingButton::updateShapeAndAllowResize(bool allowResize) {
  bool changed = false;
  if (const Size minimum = minimumSizeForMode(mode_); !(minimum == minimumSize())) {
    KVTx_VKCButton::setMinimumSize(minimum);
    changed = true;
  }
  if (const Size maximum = maximumSizeForMode(mode_); !(maximum == maximumSize())) {
    KVTx_VKCButton::setMaximumSize(maximum);
    changed = true;
  }
  KVTx_VKCButton::setContentEdgeInsets(contentEdgeInsetsForMode(mode_));
  KVTx_VKCButton::setHitAreaInsets(hitAreaInsetsForMode(mode_));
  KVTx_VKCButton::setCenterVisibleArea(centerVisibleAreaForMode(mode_));
  // Only a changed size limit sets the flag; new insets or centring alone do not request a layout
  // from here.
  if (allowResize && changed) setNeedsLayout();
}

void KVTx_VKCFloatingButton::setShape(VKCFloatingButtonShape shape) {
  if (shape == shape_) return;
  shape_ = shape;
  updateShapeAndAllowResize(true);
}

void KVTx_VKCFloatingButton::setMode(VKCFloatingButtonMode mode) {
  setMode(mode, false, nullptr, nullptr);
}

void KVTx_VKCFloatingButton::setMode(VKCFloatingButtonMode mode, bool animated) {
  setMode(mode, animated, nullptr, nullptr);
}

void KVTx_VKCFloatingButton::setMode(VKCFloatingButtonMode mode, bool animated,
                                     std::function<void()> alongside,
                                     std::function<void(bool)> completion) {
  // Nothing changes, but both callbacks still run at once, so a caller waiting for the completion
  // is not left hanging.
  if (mode == mode_) {
    if (alongside) alongside();
    if (completion) completion(true);
    return;
  }
  // Stored first, because the table lookups and the intrinsic size depend on it. When the animator
  // calls back, the button already measures itself in the new mode.
  mode_ = mode;
  updateShapeAndAllowResize(true);
  // Made on the first real mode change and then reused. The animator refers back to the button
  // weakly, so the two do not keep each other alive.
  if (mode_animator_ == nullptr) {
    mode_animator_ = KVTx_VKCFloatingButtonModeAnimator::initWithTitleLabel(
        titleLabel(), title_label_container_view_);
    mode_animator_->delegate = std::static_pointer_cast<KVTx_VKCFloatingButton>(shared_from_this());
  }
  mode_animator_->modeDidChange(mode, animated, std::move(alongside), std::move(completion));
}

void KVTx_VKCFloatingButton::floatingButtonModeAnimatorCommitLayoutChanges(
    KVTx_VKCFloatingButtonModeAnimator& animator, VKCFloatingButtonMode mode) {
  (void)animator, (void)mode;
  // Takes the new mode's size through sizeThatFits. The animator calls this inside its animation
  // block, so the resize is animated.
  sizeToFit();
}

// --- Size and layout ---

Size KVTx_VKCFloatingButton::titleFittingSize() const {
  // Measures the text in the label's font without giving a width limit; layoutSubviews later cuts
  // the result down to the space available.
  const std::string text = currentTitle();
  if (text.empty()) return {0, 0};
  platform::uikit::TextAttributes attributes;
  attributes.font = titleLabel()->font();
  return platform::uikit::BoundingSizeOfText(text, attributes);
}

Size KVTx_VKCFloatingButton::imageFittingSize() const {
  auto image = imageView()->image();
  return image != nullptr ? image->size() : Size{0, 0};
}

Size KVTx_VKCFloatingButton::sizeThatFits(Size size) {
  (void)size;
  // The offered size is ignored: the button's size follows from its mode, content and limits.
  return intrinsicContentSize();
}

Size KVTx_VKCFloatingButton::intrinsicContentSize() {
  Size size{0, 0};
  if (mode_ == VKCFloatingButtonModeNormal) {
    size = intrinsicContentSizeForModeNormal();
  } else if (mode_ == VKCFloatingButtonModeExpanded) {
    size = intrinsicContentSizeForModeExpanded();
  }
  const Size minimum = minimumSize(), maximum = maximumSize();
  // The minimum is applied before the maximum, so the maximum wins if the two conflict: a minimum
  // of 56 with a maximum of 40 gives 40.
  if (minimum.height > 0) size.height = std::max(size.height, minimum.height);
  if (maximum.height > 0) size.height = std::min(size.height, maximum.height);
  if (minimum.width > 0) size.width = std::max(size.width, minimum.width);
  if (maximum.width > 0) size.width = std::min(size.width, maximum.width);
  return size;
}

Size KVTx_VKCFloatingButton::intrinsicContentSizeForModeNormal() const {
  const double side = shape_ == VKCFloatingButtonShapeMini ? miniDimension : defaultDimension;
  return {side, side};
}

Size KVTx_VKCFloatingButton::intrinsicContentSizeForModeExpanded() const {
  const Size title = titleFittingSize();
  const Size image = imageFittingSize();
  const EdgeInsets insets = contentEdgeInsets();
  // The gap and both margins count even when the title or image is empty. A 60 by 20 title and a
  // 24 by 24 image without insets need 60 + 24 + 8 + 16 + 24 = 132 by 24; the default shape's
  // minimum then raises the height to 48.
  return {title.width + image.width + image_title_space_ + kImageSideMargin + kTitleSideMargin +
              insets.left + insets.right,
          std::max(title.height, image.height) + insets.top + insets.bottom};
}

// Gives the area left for image, gap and title. For bounds of 132 by 48 with a leading image and
// no insets it starts at x 16 and is 92 wide, which is 24 + 8 + 60.
Rect KVTx_VKCFloatingButton::insetBoundsForBounds(const Rect& bounds) const {
  const bool leading = image_location_ == VKCFloatingButtonImageLocationLeading;
  const double left = leading ? kImageSideMargin : kTitleSideMargin;
  const double right = leading ? kTitleSideMargin : kImageSideMargin;
  const EdgeInsets c = contentEdgeInsets();
  return {
      {bounds.origin.x + left + c.left, bounds.origin.y + c.top},
      {bounds.size.width - left - right - c.left - c.right, bounds.size.height - c.top - c.bottom}};
}

void KVTx_VKCFloatingButton::layoutSubviews() {
  const Rect b = bounds();
  const EdgeInsets visible = visibleAreaInsets();
  // Half the visible height gives fully round ends: 56 high without visible insets makes a radius
  // of 28.
  layer()->setCornerRadius((b.size.height - visible.top - visible.bottom) / 2);
  KVTx_VKCButton::layoutSubviews();
  // In normal mode the base button's layout stands. In expanded mode the code below replaces the
  // frames it gave the image and title.
  if (mode_ != VKCFloatingButtonModeExpanded) return;
  const Rect r = insetBoundsForBounds(b);
  const double image_width = imageView()->frame().size.width;
  // What the image and the gap leave for the title: 92 - 24 - 8 = 60. On a narrow button this can
  // be negative, so the clamp below raises its upper bound to 0; std::clamp requires a high bound
  // no lower than the low one.
  const double title_space = r.size.width - image_width - image_title_space_;
  const Size fitting = titleFittingSize();
  const Size title{std::clamp(fitting.width, 0.0, std::max(title_space, 0.0)),
                   std::clamp(fitting.height, 0.0, std::max(r.size.height, 0.0))};
  const bool ltr =
      effectiveUserInterfaceLayoutDirection() == platform::uikit::LayoutDirection::kLeftToRight;
  const bool trailing = image_location_ == VKCFloatingButtonImageLocationTrailing;
  // True for a trailing image read left to right and for a leading image read right to left.
  const bool image_right = ltr == trailing;
  const double mid_y = r.origin.y + r.size.height / 2;
  const double right = r.origin.x + r.size.width;
  double image_x, title_x;
  if (!image_right) {
    image_x = r.origin.x + image_width / 2;
    // The title starts where its space starts, right after the gap, and any slack falls at the far
    // end. With the area from 16 to 108 and a space of 60, that edge is 48: the image ends at 40
    // and the gap adds 8.
    title_x = (right - title_space) + title.width / 2;
  } else {
    image_x = right - image_width / 2;
    // Mirrored: the title's right edge meets the gap, so it again sits next to the image.
    title_x = r.origin.x + title_space - title.width / 2;
  }
  const Size image_size = imageView()->frame().size;
  // Only the position changes; the size stays as the base layout left it.
  imageView()->setFrame(
      {{image_x - image_size.width / 2, mid_y - image_size.height / 2}, image_size});
  // The label lives in the container, which covers the button.
  titleLabel()->setFrame({{title_x - title.width / 2, mid_y - title.height / 2}, title});
}

std::shared_ptr<View> KVTx_VKCFloatingButton::hitTest(Point point) {
  // While a screen reader runs, the button takes a touch only if it has the reader's focus.
  // Returning null lets the search go on to other views.
  if (platform::uikit::IsScreenReaderRunning() &&
      platform::uikit::FocusedAccessibilityElement() != this) {
    return nullptr;
  }
  return KVTx_VKCButton::hitTest(point);
}

// --- Expand and collapse ---

Transform3D KVTx_VKCFloatingButton::collapseTransform() {
  // Tiny but not 0, since a scale of 0 could not be multiplied back.
  return ConcatScale(Transform3D::identity(), 1.0 / 4096, 1.0 / 4096);
}

// Builds one of the animations of transformTo. It stays on the layer when it ends, so its last
// value holds until the finishing step removes it by key.
std::shared_ptr<BasicAnimation> KVTx_VKCFloatingButton::animationWithKeypath(
    const std::string& keyPath, LayerValue toValue, std::optional<LayerValue> fromValue,
    std::shared_ptr<const MediaTimingFunction> timingFunction, FillMode fillMode, double duration,
    double beginOffset) {
  auto animation = BasicAnimation::animationWithKeyPath(keyPath);
  animation->setToValue(std::move(toValue));
  if (fromValue) animation->setFromValue(std::move(*fromValue));
  animation->setTimingFunction(std::move(timingFunction));
  animation->setFillMode(fillMode);
  animation->setDuration(duration);
  animation->setRemovedOnCompletion(false);
  // An offset that is practically 0 leaves the begin time unset. Otherwise the begin time is
  // absolute on the media clock, so 0.09 means 0.09 seconds from now.
  if (std::fabs(beginOffset) > 0x1p-52) {
    animation->setBeginTime(platform::quartzcore::CurrentMediaTime() + beginOffset);
  }
  return animation;
}

Transform3D KVTx_VKCFloatingButton::expandTransform() {
  return ConcatScale(Transform3D::identity(), 4096, 4096);
}

void KVTx_VKCFloatingButton::expand(bool animated, std::function<void()> completion) {
  transformTo(true, animated, std::move(completion));
}

void KVTx_VKCFloatingButton::collapse(bool animated, std::function<void()> completion) {
  transformTo(false, animated, std::move(completion));
}

// The animations only change what is shown. The lasting transform and opacity are set in `finish`,
// which runs at once when not animated and otherwise as the transaction's completion block, so
// both ways end in the same state.
void KVTx_VKCFloatingButton::transformTo(bool expanding, bool animated,
                                         std::function<void()> completion) {
  // A power of two, so 1/4096 followed by 4096 restores the scale without rounding. The factor
  // multiplies the current transform instead of replacing it, which assumes that collapse and
  // expand alternate.
  const double factor = expanding ? 4096 : 1.0 / 4096;
  // Held weakly so that a running animation does not keep the button alive; the caller's
  // completion runs even if the button is gone.
  std::weak_ptr<KVTx_VKCFloatingButton> weak =
      std::static_pointer_cast<KVTx_VKCFloatingButton>(shared_from_this());
  auto finish = [weak, factor, expanding, completion = std::move(completion)] {
    if (auto button = weak.lock()) {
      auto layer = button->layer();
      // The lasting values are set before the animations are removed, so that removing them does
      // not uncover the old scale or opacity.
      layer->setTransform(ConcatScale(layer->transform(), factor, factor));
      layer->setOpacity(expanding ? 1 : 0);
      auto image_layer = button->imageView()->layer();
      image_layer->setTransform(ConcatScale(image_layer->transform(), factor, factor));
      layer->removeAnimationForKey(kTransformKey);
      layer->removeAnimationForKey(kOpacityKey);
      image_layer->removeAnimationForKey(kTransformKey);
    }
    if (completion) completion();
  };
  if (!animated) {
    finish();
    return;
  }
  // The renderer here does not animate transforms: the scale runs as "transform.scale" numbers,
  // and the finishing step sets the transform itself.
  auto linear =
      MediaTimingFunction::functionWithName(platform::quartzcore::kMediaTimingFunctionLinear);
  Transaction::begin();
  Transaction::setDisableActions(true);
  // Set before the animations are added, because the block waits for those added after it in this
  // transaction.
  Transaction::setCompletionBlock(finish);
  if (expanding) {
    auto curve = MediaTimingFunction::functionWithControlPoints(0, 0, 0.2, 1);
    layer()->addAnimation(animationWithKeypath("transform.scale", LayerValue::number(1),
                                               LayerValue::number(1.0 / 4096), curve,
                                               FillMode::kForwards, 0.27, 0),
                          kTransformKey);
    // Starts 0.09 seconds late and ends with the button's own scale, at 0.09 + 0.18 = 0.27.
    // Filling both ways keeps the image at scale 0 until it starts.
    imageView()->layer()->addAnimation(
        animationWithKeypath("transform.scale", LayerValue::number(1), LayerValue::number(0), curve,
                             FillMode::kBoth, 0.18, 0.09),
        kTransformKey);
    // Starts from the layer's own opacity, which is what shows during the 0.03 seconds of delay,
    // so no backward fill is needed.
    layer()->addAnimation(animationWithKeypath("opacity", LayerValue::number(1),
                                               LayerValue::number(layer()->opacity()), linear,
                                               FillMode::kForwards, 0.015, 0.03),
                          kOpacityKey);
  } else {
    auto curve = MediaTimingFunction::functionWithControlPoints(0.4, 0, 1, 1);
    layer()->addAnimation(animationWithKeypath("transform.scale", LayerValue::number(1.0 / 4096),
                                               LayerValue::number(1), curve, FillMode::kForwards,
                                               0.18, 0),
                          kTransformKey);
    // The image shrinks faster than the button, in 0.135 seconds against 0.18.
    imageView()->layer()->addAnimation(
        animationWithKeypath("transform.scale", LayerValue::number(1.0 / 4096),
                             LayerValue::number(1), curve, FillMode::kForwards, 0.135, 0),
        kTransformKey);
    // Fades only near the end, from 0.15 to 0.165 seconds, when the button has nearly finished
    // shrinking.
    layer()->addAnimation(animationWithKeypath("opacity", LayerValue::number(0),
                                               LayerValue::number(layer()->opacity()), linear,
                                               FillMode::kForwards, 0.015, 0.15),
                          kOpacityKey);
  }
  Transaction::commit();
}
