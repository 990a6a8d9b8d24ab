#include "ui/kits/viewkit/view_utilities.h"

#include "platform/coregraphics/path.h"
#include "platform/quartzcore/layer.h"
#include "platform/uikit/application.h"
#include "platform/uikit/color.h"
#include "platform/uikit/device.h"
#include "platform/uikit/graphics_image_context.h"
#include "platform/uikit/trait_collection.h"
#include "platform/uikit/view.h"
#include "ui/kits/viewkit/configurable_view.h"
#include "ui/kits/viewkit/palettes.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <limits>

namespace {

using platform::coregraphics::Path;
using platform::coregraphics::Point;
using platform::coregraphics::Rect;
using platform::uikit::Color;
using platform::uikit::EdgeInsets;
using platform::uikit::View;

constexpr double kEpsilon = std::numeric_limits<double>::epsilon();
constexpr int64_t kDividerLineTag = 1;
constexpr double kDividerInset = 20;

std::atomic<bool> g_always_small{false};

// The divider's metrics, kept in the container's userInfo.
struct DividerInfo {
  float horizontalInset = 0;
  float dividerHeight = 0;
};

void LayOutDivider(ZJCSConfigurableView& container) {
  const auto* info = std::any_cast<DividerInfo>(&container.userInfo);
  if (info == nullptr) return;
  for (const auto& subview : container.subviews()) {
    if (subview->tag() != kDividerLineTag) continue;
    const double inset = info->horizontalInset;
    subview->setFrame(
        {{inset, 0}, {container.frame().size.width - 2 * inset, info->dividerHeight}});
    return;
  }
}

std::shared_ptr<View> DividerView(double width, const ZJCSDividerStyle& style, bool inset) {
  const Rect frame{{0, 0}, {width, style.thickness}};
  auto container = ZJCSConfigurableView::initWithFrame(frame);
  auto line = View::initWithFrame(frame);
  line->setTag(kDividerLineTag);
  line->setBackgroundColor(style.color);
  container->addSubview(line);
  container->userInfo = DividerInfo{static_cast<float>(inset ? kDividerInset : 0),
                                    static_cast<float>(style.thickness)};
  container->layoutSubviewsFunction = LayOutDivider;
  return container;
}

// How far one side must grow to reach the minimum tap dimension: 0 when it already does or
// is exactly empty.
void TapInsets(double length, double* before, double* after) {
  const double d = std::fabs(length) < kEpsilon ? 0 : ZJCSMinimumTapDimension() - length;
  if (d > 0) {
    *before = -std::ceil(d / 2);
    *after = std::ceil(d / 2) - d;
  } else {
    *before = *after = 0;
  }
}

EdgeInsets TapInsetsForSize(platform::coregraphics::Size size) {
  EdgeInsets insets;
  TapInsets(size.height, &insets.top, &insets.bottom);
  TapInsets(size.width, &insets.left, &insets.right);
  return insets;
}

}  // namespace

bool ZJCSDeviceStyleGetOverrideToAlwaysBeSmall() {
  return g_always_small;
}
void ZJCSDeviceStyleSetOverrideToAlwaysBeSmall(bool always_small) {
  g_always_small = always_small;
}

ZJCSDeviceStyle ZJCSCurrentDeviceStyle() {
  using platform::uikit::InterfaceOrientation;
  if (g_always_small) return ZJCSDeviceStyleSmall;
  if (platform::uikit::Device::currentDevice().userInterfaceIdiom() !=
      platform::uikit::UserInterfaceIdiom::kPad) {
    return ZJCSDeviceStyleSmall;
  }
  const InterfaceOrientation orientation =
      platform::uikit::Application::sharedApplication()->statusBarOrientation();
  return orientation == InterfaceOrientation::kPortrait ||
                 orientation == InterfaceOrientation::kPortraitUpsideDown
             ? ZJCSDeviceStyleLarge
             : ZJCSDeviceStyleMedium;
}

double ZJCSStyle::pdContentForDeviceStyle(int64_t style) {
  return style == 1 ? 80 : style == 2 ? 136 : 72;
}

double ZJCSStyle::pdMainForDeviceStyle(int64_t style) {
  return style == 1 ? 24 : style == 2 ? 80 : 16;
}

double ZJCSDefaultCellDividerThickness() {
  return 1 / platform::uikit::Screen::mainScreen().scale();
}

ZJCSDividerStyle ZJCSDefaultDividerStyle() {
  return {1, ZJCSTerraPalette::sharedInstance()->grey300()};
}

ZJCSDividerStyle ZJCSThickDividerStyle() {
  auto light_traits = platform::uikit::TraitCollection::traitCollectionWithUserInterfaceStyle(
      platform::uikit::UserInterfaceStyle::kLight);
  auto light = std::const_pointer_cast<Color>(
      ZJCSTerraPalette::sharedInstance()->grey100()->resolvedColorWithTraitCollection(
          *light_traits));
  return {8, ZJCSDynamicColor(light, Color::colorWithRed(0, 0, 0, 1))};
}

std::shared_ptr<View> ZJCSCellDividerView() {
  auto view = View::initWithFrame({{0, 0}, {0, ZJCSDefaultCellDividerThickness()}});
  view->setBackgroundColor(ZJCSDefaultDividerStyle().color);
  return view;
}

std::shared_ptr<View> ZJCSFullDividerView(double width) {
  return DividerView(width, ZJCSDefaultDividerStyle(), false);
}
std::shared_ptr<View> ZJCSInsetDividerView(double width) {
  return DividerView(width, ZJCSDefaultDividerStyle(), true);
}
std::shared_ptr<View> ZJCSThickDividerView(double width) {
  return DividerView(width, ZJCSThickDividerStyle(), false);
}

std::shared_ptr<const platform::coregraphics::Image>
ZJCSScreenshotOfViewWithDisplayScale(View& view, double scale) {
  view.layoutIfNeeded();
  auto context = platform::uikit::GraphicsImageContext::begin(view.bounds().size, false, scale);
  if (context == nullptr) return nullptr;
  view.layer()->renderInContext(context->context());
  return context->context().createImage();
}

std::shared_ptr<const platform::coregraphics::Image> ZJCSScreenshotOfView(View& view) {
  return ZJCSScreenshotOfViewWithDisplayScale(view, 1.0);
}

bool ZJCSIsViewHidden(const View* view) {
  return view != nullptr && view->isHidden();
}

bool ZJCSIsViewVisible(const View* view) {
  return view != nullptr && !view->isHidden() && std::fabs(view->alpha()) >= kEpsilon;
}

bool ZJCSIsViewVisibleWithSize(const View* view) {
  if (!ZJCSIsViewVisible(view)) return false;
  const Rect b = view->bounds();
  return std::fabs(b.size.width) * std::fabs(b.size.height) > 0;
}

void ZJCSUpdateHiddenForAlpha(View& view) {
  view.setHidden(std::fabs(view.alpha()) < kEpsilon);
}

bool ZJCSIsViewHittable(const View* view) {
  return view != nullptr && view->isUserInteractionEnabled() && ZJCSIsViewVisibleWithSize(view);
}

EdgeInsets ZJCSFrameInsetsForMinimumTappability(const View* view) {
  if (view == nullptr) return {};
  return TapInsetsForSize(view->bounds().size);
}

Rect ZJCSUpdatedFrameSizeAndPositionForMinimumTapSize(Rect frame) {
  const EdgeInsets i = TapInsetsForSize(frame.size);
  return {{frame.origin.x + i.left, frame.origin.y + i.top},
          {frame.size.width - (i.left + i.right), frame.size.height - (i.top + i.bottom)}};
}

double ZJCSCeilToPixel(double value, double scale) {
  return std::ceil(value * scale) / scale;
}

Rect ZJCSFullSizeFrame(const View& view) {
  return {{0, 0}, view.frame().size};
}

std::shared_ptr<Path> ZJCSPathForBounds(uint64_t corners, Rect bounds, double radius) {
  if (std::fabs(radius) >= kEpsilon && corners == 0) corners = 15;
  auto r = [&](uint64_t bit) { return (corners & bit) != 0 ? radius : 0.0; };
  return ZJCSPathForRoundedBounds(bounds, r(1), r(2), r(4), r(8));
}

std::shared_ptr<Path> ZJCSPathForRoundedBounds(Rect bounds, double topLeft, double topRight,
                                               double bottomLeft, double bottomRight) {
  const double min_x = bounds.origin.x, min_y = bounds.origin.y;
  const double max_x = min_x + bounds.size.width, max_y = min_y + bounds.size.height;
  auto path = Path::create();
  // Each corner is a quadratic curve whose control point is the corner itself.
  if (topLeft > 0) {
    path->moveToPoint(nullptr, {min_x, min_y + topLeft});
    path->addQuadCurveToPoint(nullptr, {min_x, min_y}, {min_x + topLeft, min_y});
  } else {
    path->moveToPoint(nullptr, {min_x, min_y});
  }
  if (topRight > 0) {
    path->addLineToPoint(nullptr, {max_x - topRight, min_y});
    path->addQuadCurveToPoint(nullptr, {max_x, min_y}, {max_x, min_y + topRight});
  } else {
    path->addLineToPoint(nullptr, {max_x, min_y});
  }
  if (bottomRight > 0) {
    path->addLineToPoint(nullptr, {max_x, max_y - bottomRight});
    path->addQuadCurveToPoint(nullptr, {max_x, max_y}, {max_x - bottomRight, max_y});
  } else {
    path->addLineToPoint(nullptr, {max_x, max_y});
  }
  if (bottomLeft > 0) {
    path->addLineToPoint(nullptr, {min_x + bottomLeft, max_y});
    path->addQuadCurveToPoint(nullptr, {min_x, max_y}, {min_x, max_y - bottomLeft});
  } else {
    path->addLineToPoint(nullptr, {min_x, max_y});
  }
  path->closeSubpath();
  return path;
}

void ZJCSSetAnchorPoint(platform::quartzcore::Layer& layer, Point anchor) {
  const Point old_anchor = layer.anchorPoint();
  const platform::coregraphics::Size size = layer.bounds().size;
  const platform::coregraphics::AffineTransform t = layer.affineTransform();
  auto apply = [&](double x, double y) {
    return Point{t.a * x + t.c * y + t.tx, t.b * x + t.d * y + t.ty};
  };
  const Point old_point = apply(old_anchor.x * size.width, old_anchor.y * size.height);
  const Point new_point = apply(anchor.x * size.width, anchor.y * size.height);
  const Point position = layer.position();
  layer.setPosition(
      {position.x - old_point.x + new_point.x, position.y - old_point.y + new_point.y});
  layer.setAnchorPoint(anchor);
}

bool ZJCSViewProperties::isEqual(const ZJCSViewProperties& other) const {
  if (this == &other) return true;
  const bool frames_equal =
      (frame_ == nullptr && other.frame_ == nullptr) ||
      (frame_ != nullptr && other.frame_ != nullptr && frame_->isEqual(*other.frame_));
  // A mutable and an immutable snapshot of the same values are equal: one class inherits
  // from the other.
  return frames_equal && alpha_ == other.alpha_ && hidden_ == other.hidden_;
}

uint64_t ZJCSViewProperties::hash() const {
  return (frame_ != nullptr ? frame_->hash() : 0) ^ (hidden_ ? 1 : 0) ^ ZJCSHashDouble(alpha_);
}

std::string ZJCSViewProperties::description() const {
  char head[96];
  std::snprintf(head, sizeof(head), "<%s: %p> {frame: ", className(),
                static_cast<const void*>(this));
  char tail[64];
  std::snprintf(tail, sizeof(tail), ", alpha: %g, hidden: %d}", alpha_, hidden_ ? 1 : 0);
  return head + (frame_ != nullptr ? frame_->description() : std::string("(null)")) + tail;
}

std::shared_ptr<ZJCSMutableViewProperties> ZJCSViewProperties::mutableCopy() const {
  return std::make_shared<ZJCSMutableViewProperties>(frame_, alpha_, hidden_);
}

std::shared_ptr<ZJCSMutableViewProperties> ZJCSCapturePropertiesFromView(const View& view) {
  return std::make_shared<ZJCSMutableViewProperties>(zjcs_frame(view), view.alpha(),
                                                     view.isHidden());
}

std::unordered_map<std::shared_ptr<View>, std::shared_ptr<ZJCSMutableViewProperties>>
ZJCSCapturePropertiesFromViews(const std::vector<std::shared_ptr<View>>& views) {
  std::unordered_map<std::shared_ptr<View>, std::shared_ptr<ZJCSMutableViewProperties>> captured;
  for (const std::shared_ptr<View>& view : views) {
    if (view != nullptr) captured[view] = ZJCSCapturePropertiesFromView(*view);
  }
  return captured;
}

void ZJCSApplyAnimatablePropertiesToView(View& view, const ZJCSViewProperties& properties) {
  if (properties.frame() != nullptr) zjcs_setFrame(view, *properties.frame());
  view.setAlpha(properties.alpha());
}
