// The button's layout: its subviews' frames on each layout pass, its shape and visible area,
// the sizes it infers, its hit area and touch-target hint, and the title constraints with the
// visible-area layout guide.

#include "ui/design/button.h"

#include "platform/coregraphics/path.h"
#include "platform/oslog/system_log.h"
#include "platform/quartzcore/shape_layer.h"
#include "platform/quartzcore/transaction.h"
#include "platform/uikit/accessibility.h"
#include "platform/uikit/color.h"
#include "platform/uikit/device.h"
#include "platform/uikit/image.h"
#include "platform/uikit/image_view.h"
#include "platform/uikit/label.h"
#include "platform/uikit/layout_constraint.h"
#include "ui/design/corner_treatment.h"
#include "ui/design/shadows.h"
#include "ui/design/shaped_shadow_layer.h"
#include "ui/design/typography.h"

#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdio>

using platform::coregraphics::Point;
using platform::coregraphics::Rect;
using platform::coregraphics::Size;
using platform::quartzcore::Transaction;
using platform::uikit::AttributedString;
using platform::uikit::Color;
using platform::uikit::ControlEvent;
using platform::uikit::EdgeInsets;
using platform::uikit::kControlStateDisabled;
using platform::uikit::kControlStateHighlighted;
using platform::uikit::kControlStateNormal;

namespace {

// The smallest touch target, in points, that guidelines accept.
constexpr double kMinimumTouchTarget = 44;

// Shared by all buttons in the process, and atomic so that the test and the set in pointInside are
// one step.
std::atomic<bool> g_touch_target_logged{false};

// Positive insets shrink the rectangle and negative ones enlarge it. Nothing is clamped: a 20
// point width with left and right insets of 16 gives a width of -12.
Rect InsetRect(const Rect& r, const EdgeInsets& insets) {
  return {{r.origin.x + insets.left, r.origin.y + insets.top},
          {r.size.width - insets.left - insets.right, r.size.height - insets.top - insets.bottom}};
}

// Snaps a rectangle outwards to the main screen's pixel grid, so the title never straddles
// pixels and blurs.
Rect AlignedToPixels(const Rect& r) {
  const auto near = [](double a, double b) {
    return std::fabs(a - b) <= 3 * DBL_EPSILON * std::max(std::fabs(a), std::fabs(b));
  };
  double scale = platform::uikit::Screen::mainScreen().scale();
  // The scale is a divisor below, so a screen reporting 0 is treated as one pixel per point.
  if (near(scale, 0)) scale = 1;
  // A rectangle with no place (infinite or NaN parts) stays as it is.
  if (!std::isfinite(r.origin.x + r.origin.y + r.size.width + r.size.height)) return r;
  // Worked at scale 2: x 10.3 floors to 10, and width 20.3 puts the right edge at 30.6. The size
  // is measured from the floored origin, 20.6, and rounds up to 21, so the result ends at 31 and
  // still covers the old edge. Rounding the original width alone would give 20.5 and cut the title
  // off at 30.5.
  const double x = std::floor(r.origin.x * scale) / scale;
  const double y = std::floor(r.origin.y * scale) / scale;
  return {{x, y},
          {std::ceil((r.size.width + r.origin.x - x) * scale) / scale,
           std::ceil((r.size.height + r.origin.y - y) * scale) / scale}};
}

}  // namespace

void kvt_design_internal::ResetTouchTargetLogForTesting() {
  g_touch_target_logged = false;
}

// --- View ---

void KVTx_VKCButton::traitCollectionDidChange(const platform::uikit::TraitCollection* previous) {
  Button::traitCollectionDidChange(previous);
  // The block runs after the platform class has handled the change. It is handed the button by
  // reference, so it has no need to capture it.
  if (traitCollectionDidChangeBlock) traitCollectionDidChangeBlock(*this, previous);
}

void KVTx_VKCButton::willMoveToSuperview(View* new_superview) {
  // The cancelling below runs for whatever the new superview is, null included, and without
  // animation.
  Button::willMoveToSuperview(new_superview);
  // Feedback of the old place must not show in the new one.
  if (ink_view_ != nullptr) ink_view_->cancelAllAnimationsAnimated(false);
  if (ripple_view_ != nullptr) ripple_view_->cancelAllRipplesAnimated(false, nullptr);
}

// The order matters. The platform pass comes first because later steps read the title and image
// frames it leaves; the visible-area shape is settled before the shadow, which depends on whether
// a generator is present; size inference comes last.
void KVTx_VKCButton::layoutSubviews() {
  Button::layoutSubviews();
  updateShadowColor();
  updateBackgroundColor();
  updateBorderColor();
  if (center_visible_area_) {
    const EdgeInsets insets = visibleAreaInsets();
    // A new shape is generated only when the centring insets differ from those last applied, so a
    // pass that changes nothing does not rebuild it. A change of bounds or title size shows up
    // here as changed insets.
    if (!(insets == current_visible_area_insets_)) {
      current_visible_area_insets_ = insets;
      applyVisibleAreaShape(insets);
      if (visible_area_layout_guide_view_ != nullptr) {
        visible_area_layout_guide_view_->setFrame(InsetRect(bounds(), insets));
      }
    }
  }
  // The generated shape follows the corner radius.
  if (shaped_corner_radius_ >= 0 && shaped_corner_radius_ != layer()->cornerRadius() &&
      shapeGenerator() != nullptr) {
    // A recorded radius of -1 means that no visible-area shape is in force, which keeps a
    // generator set through setShapeGenerator from being replaced here. applyVisibleAreaShape
    // records the new radius, so one change of radius regenerates the shape once.
    applyVisibleAreaShape(visibleAreaInsets());
  }
  // With a mediator, the shaped sublayers are laid out only when a generator exists, but the
  // shadow is refreshed on every pass. Without one, the shadow path is set only when there is no
  // generator, since configureLayerWithShapeGenerator clears that path for a generated shape.
  if (shaped_layer_ != nullptr) {
    if (shaped_layer_->shapeGenerator() != nullptr) shaped_layer_->layoutShapedSublayers();
    updateShadow();
  } else if (shapeGenerator() == nullptr) {
    layer()->setShadowPath(boundingPath());
  }
  const Rect b = bounds();
  const Rect moved{{b.origin.x + ink_view_offset_.width, b.origin.y + ink_view_offset_.height},
                   {std::abs(b.size.width), std::abs(b.size.height)}};
  // The offset moves the feedback area and the edge insets then shrink it. With bounds of 100 by
  // 40 at the origin, an offset of 4 across and a left inset of 2, the area starts at x 6 and is
  // 98 wide.
  const Rect feedback{
      {moved.origin.x + ripple_edge_insets_.left, moved.origin.y + ripple_edge_insets_.top},
      {moved.size.width - ripple_edge_insets_.left - ripple_edge_insets_.right,
       moved.size.height - ripple_edge_insets_.top - ripple_edge_insets_.bottom}};
  if (ink_view_->inkStyle() == VKCInkStyleUnbounded && ink_view_->usesLegacyInkRipple) {
    // Unbounded legacy ink spreads from the content's centre, over an area as large as the
    // button.
    const Rect content = contentRectForBounds(b);
    const double content_mid_x = content.origin.x + content.size.width / 2;
    const double content_mid_y = content.origin.y + content.size.height / 2;
    // The origin is the distance from the bounds' centre to the content's centre, plus the ink
    // offset. In bounds 100 wide starting at 0, content centred on 60 gives x 10, so the view
    // spans 10 to 110 and its middle is 60. The ripple insets play no part in this case, and the
    // ripple view keeps its frame.
    ink_view_->setFrame(
        {{content_mid_x - (b.origin.x + b.size.width / 2) + ink_view_offset_.width,
          content_mid_y - (b.origin.y + b.size.height / 2) + ink_view_offset_.height},
         b.size});
  } else {
    ink_view_->setFrame(feedback);
    ripple_view_->setFrame(feedback);
  }
  // The label is realigned on each pass, because the platform's layout may have put it back
  // between pixels.
  titleLabel()->setFrame(AlignedToPixels(titleLabel()->frame()));
  if (shouldInferMinimumAndMaximumSize()) inferMinimumAndMaximumSize();
}
// --- Shape, visible area and sizing ---

bool KVTx_VKCButton::storedVisibleAreaIsZero() const {
  return visible_area_insets_ == EdgeInsets{};
}

// Exactly one of the two holders exists, chosen when the button is made: shadowLayer() is null
// when there is a mediator, so the mediator has to be tested first.
std::shared_ptr<KVTx_VKCShapeGenerating> KVTx_VKCButton::shapeGenerator() const {
  return shaped_layer_ != nullptr ? shaped_layer_->shapeGenerator()
                                  : shadowLayer()->shapeGenerator();
}

void KVTx_VKCButton::setShapeGenerator(std::shared_ptr<KVTx_VKCShapeGenerating> generator) {
  // The generator is dropped, not kept for later. Once the visible area is switched off the button
  // has no generator, and a caller who wants one must set it again.
  if (!storedVisibleAreaIsZero() || center_visible_area_) return;
  configureLayerWithShapeGenerator(std::move(generator));
}

std::shared_ptr<const platform::coregraphics::Path> KVTx_VKCButton::boundingPath() const {
  return layer()->roundedBoundsPath();
}

// The one place where a generator is installed or, with null, removed; setShapeGenerator and the
// visible-area methods all end here. It settles the shadow first, then the shape, then what
// depends on the shape.
void KVTx_VKCButton::configureLayerWithShapeGenerator(
    std::shared_ptr<KVTx_VKCShapeGenerating> generator) {
  if (generator != nullptr) {
    // A generated shape has an outline of its own, so the rounded-bounds path must not go on
    // deciding the shadow.
    layer()->setShadowPath(nullptr);
  } else if (shaped_layer_ != nullptr) {
    auto color = shadowColorForState(state());
    // Opacity, radius, offset and spread come from the collection's shadow for the current
    // elevation; only the colour is the button's own, or the default shadow colour when the state
    // has none. If the collection has no shadow for this elevation, the present one is left as it
    // is.
    if (auto shadow = shadowsCollection()->shadowForElevation(current_elevation_)) {
      KVTx_VKCConfigureShadowForView(
          *this, KVTx_VKCShadow(
                     color != nullptr ? std::const_pointer_cast<Color>(color) : VKCShadowColor(),
                     shadow->opacity(), shadow->radius(), shadow->offset(), shadow->spread()));
    }
  } else {
    layer()->setShadowPath(boundingPath());
  }
  // The generator is moved away here, so any test of it has to come before this point.
  if (shaped_layer_ != nullptr) {
    shaped_layer_->setShapeGenerator(std::move(generator));
  } else {
    shadowLayer()->setShapeGenerator(std::move(generator));
  }
  // The shape's colour sits under the touch feedback.
  if (auto color = shapedColorLayer()) {
    const auto& feedback = enable_ripple_behavior_
                               ? static_cast<const std::shared_ptr<View>&>(ripple_view_)
                               : static_cast<const std::shared_ptr<View>&>(ink_view_);
    color->removeFromSuperlayer();
    layer()->insertSublayerBelow(color, feedback->layer().get());
  }
  updateBackgroundColor();
  // This must follow the installation of the generator, because the ink radius is measured from
  // the shape's path.
  updateInkForShape();
}

std::shared_ptr<KVTx_VKCShapeGenerating>
KVTx_VKCButton::generateShapeWithCornerRadius(double cornerRadius,
                                              const EdgeInsets& visibleAreaInsets) {
  // Each corner is moved inwards on its own, with y growing downwards, hence the negative right
  // and bottom offsets. For insets of 8 top and bottom and 16 left and right, a 100 by 60 button
  // shows a shape of 68 by 44.
  auto generator = KVTx_VKCRectangleShapeGenerator::init();
  generator->setCorners(*KVTx_VKCRoundedCornerTreatment::initWithRadius(cornerRadius));
  generator->setTopLeftCornerOffset({visibleAreaInsets.left, visibleAreaInsets.top});
  generator->setTopRightCornerOffset({-visibleAreaInsets.right, visibleAreaInsets.top});
  generator->setBottomLeftCornerOffset({visibleAreaInsets.left, -visibleAreaInsets.bottom});
  generator->setBottomRightCornerOffset({-visibleAreaInsets.right, -visibleAreaInsets.bottom});
  return generator;
}

void KVTx_VKCButton::applyVisibleAreaShape(const EdgeInsets& insets) {
  const double radius = layer()->cornerRadius();
  // Remembered so that layoutSubviews can tell when the layer's corner radius has moved away from
  // the one used in the shape.
  shaped_corner_radius_ = radius;
  configureLayerWithShapeGenerator(generateShapeWithCornerRadius(radius, insets));
}

void KVTx_VKCButton::updateInkForShape() {
  auto shape = shapedShapeLayer();
  auto path = shape != nullptr ? shape->path() : nullptr;
  const Rect box = path != nullptr ? path->boundingBox() : Rect{};
  // Half the diagonal of the shape's box reaches the corners from its centre, and 10 points are
  // added: a 30 by 40 box gives 50 / 2 + 10 = 35. Masking is then turned off on both feedback
  // layers, so they do not clip to their own bounds.
  ink_view_->setMaxRippleRadius(std::hypot(box.size.height, box.size.width) / 2 + 10);
  ink_view_->layer()->setMasksToBounds(false);
  ripple_view_->layer()->setMasksToBounds(false);
}

EdgeInsets KVTx_VKCButton::visibleAreaInsets() {
  if (!storedVisibleAreaIsZero()) return visible_area_insets_;
  if (!center_visible_area_) return {};
  Size fitting;
  if (layoutTitleWithConstraints()) {
    // What the title's constraints ask for: the title's own size inside the content insets.
    const EdgeInsets c = contentEdgeInsets();
    // Measured at the width the insets leave, so a title that wraps counts with its wrapped
    // height.
    const Size title =
        titleLabel()->sizeThatFits({bounds().size.width - c.left - c.right, DBL_MAX});
    fitting = {title.width + c.left + c.right, title.height + c.top + c.bottom};
  } else {
    // The platform's measurement is called directly, which leaves out this class's minimum and
    // maximum sizes and its extra point for bold text.
    fitting = Button::sizeThatFits({DBL_MAX, DBL_MAX});
  }
  const Rect b = bounds();
  const double v = std::max(b.size.height - fitting.height, 0.0);
  const double h = std::max(b.size.width - fitting.width, 0.0);
  // Rounding up one side and giving the remainder to the other keeps the sum exact. Bounds of 100
  // by 51 with a fitting size of 80 by 36 leave 15 down and 20 across: top 8, bottom 7, left 10,
  // right 10. Content larger than the bounds gives zero insets, not negative ones.
  const double top = std::ceil(v / 2), left = std::ceil(h / 2);
  return {top, left, v - top, h - left};
}

void KVTx_VKCButton::setVisibleAreaInsets(const EdgeInsets& insets) {
  if (insets == visible_area_insets_) return;
  visible_area_insets_ = insets;
  if (!storedVisibleAreaIsZero() || center_visible_area_) {
    applyVisibleAreaShape(insets);
  } else {
    // Without this reset, layoutSubviews would still take the old radius for that of a live
    // visible-area shape.
    shaped_corner_radius_ = -1;
    configureLayerWithShapeGenerator(nullptr);
  }
}

void KVTx_VKCButton::setCenterVisibleArea(bool center) {
  if (center == center_visible_area_) return;
  center_visible_area_ = center;
  // Stored insets outlive centring: when they are not zero, turning centring off falls through and
  // shapes the button by them again.
  if (!center && storedVisibleAreaIsZero()) {
    shaped_corner_radius_ = -1;
    configureLayerWithShapeGenerator(nullptr);
    return;
  }
  applyVisibleAreaShape(visibleAreaInsets());
}

bool KVTx_VKCButton::pointInside(Point point) const {
  if (hit_area_insets_ == EdgeInsets{}) {
    const Size size = bounds().size;
    // The flag is exchanged only after the size test succeeds, so a large enough button does not
    // use up the single log line. Buttons with hit-area insets of their own never get here.
    if ((size.width < kMinimumTouchTarget || size.height < kMinimumTouchTarget) &&
        !g_touch_target_logged.exchange(true)) {
      char line[256];
      std::snprintf(line, sizeof line,
                    "Button touch target does not meet minimum size guidelines of (%0.f, %0.f). "
                    "Button: <KVTx_VKCButton: %p>, Touch Target: {%g, %g}",
                    kMinimumTouchTarget, kMinimumTouchTarget, static_cast<const void*>(this),
                    size.width, size.height);
      // A hint for the developer, not a fault: kept out of a normal run's output.
      platform::oslog::Log(platform::oslog::Level::kDebug, line);
    }
    return Button::pointInside(point);
  }
  const Rect b = bounds();
  // Taking the smaller and larger edge copes with bounds of negative size. With bounds of 30 by 30
  // at the origin and insets of -10, x from -10 up to but not including 40 counts as inside.
  const double x0 = std::min(b.origin.x, b.origin.x + b.size.width) + hit_area_insets_.left;
  const double y0 = std::min(b.origin.y, b.origin.y + b.size.height) + hit_area_insets_.top;
  const double x1 = std::max(b.origin.x, b.origin.x + b.size.width) - hit_area_insets_.right;
  const double y1 = std::max(b.origin.y, b.origin.y + b.size.height) - hit_area_insets_.bottom;
  return point.x >= x0 && point.x < x1 && point.y >= y0 && point.y < y1;
}

Size KVTx_VKCButton::sizeThatFits(Size size) {
  const EdgeInsets& v = visible_area_insets_;
  // The proposal is clamped at zero, so insets wider than the offered size do not ask the platform
  // to fit a negative one.
  Size fitted = Button::sizeThatFits({std::max(size.width - v.left - v.right, 0.0),
                                      std::max(size.height - v.top - v.bottom, 0.0)});
  // Bold text draws the title a little wider than it measures next to an image.
  if (platform::uikit::IsBoldTextEnabled() && imageForState(kControlStateNormal) != nullptr &&
      (titleForState(kControlStateNormal) || attributedTitleForState(kControlStateNormal))) {
    fitted.width += 1;
  }
  // The maximum wins over the minimum.
  if (minimum_size_.height > 0) fitted.height = std::max(fitted.height, minimum_size_.height);
  // With a minimum height of 48 and a maximum of 40, the result is 40. The limits apply before the
  // insets are added back, so insets of 8 at top and bottom then make it 56.
  if (maximum_size_.height > 0) fitted.height = std::min(fitted.height, maximum_size_.height);
  if (minimum_size_.width > 0) fitted.width = std::max(fitted.width, minimum_size_.width);
  if (maximum_size_.width > 0) fitted.width = std::min(fitted.width, maximum_size_.width);
  return {fitted.width + v.left + v.right, fitted.height + v.top + v.bottom};
}

Size KVTx_VKCButton::intrinsicContentSize() {
  last_recorded_intrinsic_content_size_ = sizeThatFits({DBL_MAX, DBL_MAX});
  return last_recorded_intrinsic_content_size_;
}

void KVTx_VKCButton::setInkViewOffset(Size offset) {
  ink_view_offset_ = offset;
  setNeedsLayout();
}

void KVTx_VKCButton::setRippleEdgeInsets(const EdgeInsets& insets) {
  ripple_edge_insets_ = insets;
  setNeedsLayout();
}

void KVTx_VKCButton::setInferMinimumAndMaximumSizeWhenMultiline(bool infer) {
  infer_size_when_multiline_ = infer;
  if (!infer) {
    // This also discards limits given through setMinimumSize and setMaximumSize.
    minimum_size_ = {};
    maximum_size_ = {};
  }
  setNeedsLayout();
  layoutIfNeeded();
}

bool KVTx_VKCButton::shouldInferMinimumAndMaximumSize() const {
  // Any line count but 1 qualifies, including 0, which in the platform's labels means no limit.
  return infer_size_when_multiline_ && titleLabel()->numberOfLines() != 1 &&
         !titleLabel()->text().empty();
}

// With bounds 200 wide, content insets of 16 at the sides and 8 above and below, and no
// visible-area insets, the content is 168 wide. An image 24 wide leaves 144 for the title; if that
// wraps to a height of 40, both limits become 200 by 56. The image's width is read from its
// current frame, so the platform's layout has to have run first.
void KVTx_VKCButton::inferMinimumAndMaximumSize() {
  const EdgeInsets& v = visible_area_insets_;
  const EdgeInsets c = contentEdgeInsets();
  const double content_width =
      std::max(std::max(bounds().size.width - v.left - v.right, 0.0) - c.left - c.right, 0.0);
  const double title_width = imageForState(state()) != nullptr
                                 ? content_width - imageView()->frame().size.width
                                 : content_width;
  const double title_height = titleLabel()->sizeThatFits({title_width, DBL_MAX}).height;
  const Size inferred{content_width + c.left + c.right + v.left + v.right,
                      title_height + c.top + c.bottom + v.top + v.bottom};
  minimum_size_ = inferred;
  maximum_size_ = inferred;
  // No constraint engine caches the intrinsic size here: the next query sees the new limits.
}

// --- Title constraints and the visible-area guide ---

void KVTx_VKCButton::setLayoutTitleWithConstraints(bool layout) {
  using platform::uikit::LayoutAttribute;
  using platform::uikit::LayoutConstraint;
  if (layout == layoutTitleWithConstraints()) return;
  if (!layout) {
    // The constraints must be deactivated while the list still holds them. Emptying the list is
    // also what switches the mode off, since layoutTitleWithConstraints only looks at whether it
    // is empty.
    LayoutConstraint::deactivateConstraints(title_constraints_);
    title_constraints_.clear();
    return;
  }
  // The button must already be owned by a shared pointer, so this cannot be called from a
  // constructor.
  auto self = shared_from_this();
  // updateTitleLabelConstraint addresses the constraints by position, so this order of edges and
  // the indexes there must change together.
  for (LayoutAttribute edge : {LayoutAttribute::kTop, LayoutAttribute::kBottom,
                               LayoutAttribute::kLeading, LayoutAttribute::kTrailing}) {
    title_constraints_.push_back(
        LayoutConstraint::constraintWithItem(titleLabel(), edge, self, edge));
  }
  LayoutConstraint::activateConstraints(title_constraints_);
  updateTitleLabelConstraint();
}

void KVTx_VKCButton::updateTitleLabelConstraint() {
  if (title_constraints_.size() != 4) return;
  const EdgeInsets c = contentEdgeInsets();
  title_constraints_[0]->setConstant(c.top);
  // The constant is added to the button's edge to place the label's edge. Bottom and trailing are
  // therefore negative: a bottom inset of 8 puts the label's bottom 8 points above the button's.
  title_constraints_[1]->setConstant(-c.bottom);
  title_constraints_[2]->setConstant(c.left);
  title_constraints_[3]->setConstant(-c.right);
}

void KVTx_VKCButton::setContentEdgeInsets(const EdgeInsets& insets) {
  // The insets are stored first, because updateTitleLabelConstraint reads them back through
  // contentEdgeInsets().
  Button::setContentEdgeInsets(insets);
  if (layoutTitleWithConstraints()) updateTitleLabelConstraint();
}

std::shared_ptr<platform::uikit::LayoutGuide> KVTx_VKCButton::visibleAreaLayoutGuide() {
  using platform::uikit::LayoutAttribute;
  using platform::uikit::LayoutConstraint;
  if (visible_area_layout_guide_ != nullptr) return visible_area_layout_guide_;
  visible_area_layout_guide_ = platform::uikit::LayoutGuide::create();
  addLayoutGuide(visible_area_layout_guide_);
  // The guide gets its place from this view, whose frame layoutSubviews resets when the centring
  // insets change. The four constraints below then carry the guide along.
  visible_area_layout_guide_view_ = View::initWithFrame(InsetRect(bounds(), visibleAreaInsets()));
  // The view exists only for its frame, so it must not take touches meant for the button.
  visible_area_layout_guide_view_->setUserInteractionEnabled(false);
  insertSubviewAtIndex(visible_area_layout_guide_view_, 0);
  for (LayoutAttribute edge : {LayoutAttribute::kLeft, LayoutAttribute::kRight,
                               LayoutAttribute::kTop, LayoutAttribute::kBottom}) {
    LayoutConstraint::constraintWithItem(visible_area_layout_guide_, edge,
                                         visible_area_layout_guide_view_, edge)
        ->setActive(true);
  }
  return visible_area_layout_guide_;
}
