// Corners, borders, shadows and mask layers: their properties and how rendering draws them.
#include "platform/coregraphics/bitmap_context.h"
#include "platform/coregraphics/color.h"
#include "platform/coregraphics/color_space.h"
#include "platform/coregraphics/image.h"
#include "platform/coregraphics/path.h"
#include "platform/quartzcore/layer.h"
#include "platform/quartzcore/layer_tree.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace platform::quartzcore {
namespace {

// The colour with its alpha multiplied by `factor`.
std::shared_ptr<const coregraphics::Color> WithAlphaScaled(const coregraphics::Color& color,
                                                           double factor) {
  // The vector is a local copy, so the shared colour passed in stays unchanged. Alpha is the last
  // component, which is why `back()` is the one scaled: {1, 0, 0, 0.5} with factor 0.5 gives {1,
  // 0, 0, 0.25}.
  std::vector<double> components = color.components();
  components.back() *= factor;
  return coregraphics::Color::create(color.colorSpace(), std::move(components));
}

}  // namespace

// The colour is built on the first call and then shared. The heap-allocated pointer is never
// deleted, so no destructor runs at exit and late callers still find the colour alive.
std::shared_ptr<const coregraphics::Color> Layer::OpaqueBlack() {
  static const auto* const black = new std::shared_ptr<const coregraphics::Color>(
      coregraphics::Color::create(coregraphics::ColorSpace::deviceGray(), {0, 1}));
  return *black;
}

double Layer::cornerRadius() const {
  return valueForKey(kLayerKeyCornerRadius).toNumber();
}

void Layer::setCornerRadius(double radius) {
  // NaN and infinities leave the previous radius in place. A negative radius is stored as given;
  // the drawing code treats it as square corners by clamping it or testing for `> 0`.
  if (!std::isfinite(radius)) return;
  setValueForKey(kLayerKeyCornerRadius, LayerValue::number(radius));
}

double Layer::borderWidth() const {
  return valueForKey(kLayerKeyBorderWidth).toNumber();
}

void Layer::setBorderWidth(double width) {
  // Written as `!(width >= 0)` so that NaN is refused along with negative widths; the second test
  // drops positive infinity. Zero is accepted and makes renderBorder draw nothing.
  if (!(width >= 0) || !std::isfinite(width)) return;
  setValueForKey(kLayerKeyBorderWidth, LayerValue::number(width));
}

void Layer::setBorderColor(std::shared_ptr<const coregraphics::Color> color) {
  // Colours live in the appearance record, not under a layer key like the widths and radii. Null
  // is accepted and turns the border off, since renderBorder returns early without a colour.
  mutableAppearance().border_color = std::move(color);
  EnsureTransaction();
}

void Layer::setShadowColor(std::shared_ptr<const coregraphics::Color> color) {
  mutableAppearance().shadow_color = std::move(color);
  EnsureTransaction();
}

double Layer::shadowOpacity() const {
  return valueForKey(kLayerKeyShadowOpacity).toNumber();
}

void Layer::setShadowOpacity(double opacity) {
  // NaN has to be caught before the clamp, because `std::clamp` would pass it through. Infinities
  // need no test: they clamp to 0 or 1.
  if (std::isnan(opacity)) return;
  setValueForKey(kLayerKeyShadowOpacity, LayerValue::number(std::clamp(opacity, 0.0, 1.0)));
}

double Layer::shadowRadius() const {
  return valueForKey(kLayerKeyShadowRadius).toNumber();
}

void Layer::setShadowRadius(double radius) {
  if (!std::isfinite(radius)) return;
  setValueForKey(kLayerKeyShadowRadius, LayerValue::number(radius));
}

coregraphics::Size Layer::shadowOffset() const {
  return valueForKey(kLayerKeyShadowOffset).toSize();
}

void Layer::setShadowOffset(coregraphics::Size offset) {
  // One bad component rejects the whole offset, so width and height change together or not at all.
  if (!std::isfinite(offset.width) || !std::isfinite(offset.height)) return;
  setValueForKey(kLayerKeyShadowOffset, LayerValue::size(offset));
}

std::shared_ptr<const coregraphics::Path> Layer::shadowPath() const {
  return valueForKey(kLayerKeyShadowPath).toPath();
}

void Layer::setShadowPath(std::shared_ptr<const coregraphics::Path> path) {
  setValueForKey(kLayerKeyShadowPath, LayerValue::path(std::move(path)));
}

void Layer::setMask(std::shared_ptr<Layer> mask) {
  // A layer cannot mask itself, since clipToMaskLayer renders the mask as a layer of its own. The
  // call is ignored and the current mask stays.
  if (mask.get() == this) return;
  // Passing null to a layer that has no appearance record leaves nothing to clear, so the record
  // is not touched.
  if (appearanceRecord() != nullptr || mask != nullptr) mutableAppearance().mask = std::move(mask);
  EnsureTransaction();
}

// The shadow, the partly rounded background and clip, and the border take their outline from here,
// which keeps their edges in line with each other.
std::shared_ptr<const coregraphics::Path> Layer::roundedBoundsPath() const {
  const coregraphics::Rect b = bounds();
  const double x0 = b.origin.x, y0 = b.origin.y;
  const double x1 = x0 + b.size.width, y1 = y0 + b.size.height;
  // The radius is limited to half the shorter side so that opposite arcs cannot overlap: in 20 x
  // 10 bounds a radius of 8 becomes 5, and a negative one becomes 0.
  const double r = std::clamp(cornerRadius(), 0.0, std::min(b.size.width, b.size.height) / 2);
  auto path = coregraphics::Path::create();
  const unsigned corners = maskedCorners();
  if (r <= 0 || corners == 0) {
    path->addRect(nullptr, b);
    return path;
  }
  if (corners == kLayerAllCorners) {
    path->addRoundedRect(nullptr, b, r, r);
    return path;
  }
  // Clockwise on screen from the top-left corner; a corner outside the mask stays square.
  const double pi = std::numbers::pi;
  // Draws one corner: a quarter arc about (cx, cy) beginning at angle `start`, or a line to the
  // sharp corner (x, y). An arc is joined to the current point by a straight line, which supplies
  // the side between two corners, so the calls must follow the outline in order.
  auto corner = [&](unsigned bit, double cx, double cy, double x, double y, double start) {
    if ((corners & bit) != 0) {
      path->addArc(nullptr, {cx, cy}, r, start, start + pi / 2, false);
    } else {
      path->addLineToPoint(nullptr, {x, y});
    }
  };
  // The outline starts where the first arc begins, or at the corner itself when that is square.
  // For 40 x 20 bounds at the origin with r = 4 and only the top-left corner rounded, it runs from
  // (0, 4) by arc to (4, 0), then to (40, 0), (40, 20), (0, 20) and back.
  path->moveToPoint(nullptr, {x0, (corners & kLayerMinXMinYCorner) != 0 ? y0 + r : y0});
  corner(kLayerMinXMinYCorner, x0 + r, y0 + r, x0, y0, pi);
  corner(kLayerMaxXMinYCorner, x1 - r, y0 + r, x1, y0, -pi / 2);
  corner(kLayerMaxXMaxYCorner, x1 - r, y1 - r, x1, y1, 0);
  corner(kLayerMinXMaxYCorner, x0 + r, y1 - r, x0, y1, pi / 2);
  path->closeSubpath();
  return path;
}

void Layer::clipToMaskLayer(coregraphics::BitmapContext& context) {
  const std::shared_ptr<Layer>& mask = this->mask();
  if (mask == nullptr) return;
  // The mask is drawn into an alpha-only context of the target's size under the same
  // transformation, and what it covers becomes the clip: what it leaves empty hides the layer.
  auto alpha = coregraphics::BitmapContext::create(
      nullptr, context.width(), context.height(), 8, static_cast<size_t>(context.width()), nullptr,
      coregraphics::BitmapInfoWithAlpha(coregraphics::ImageAlphaInfo::kOnly));
  if (alpha == nullptr) return;
  alpha->concatCTM(context.ctm());
  // The mask is placed here because rendering a layer directly leaves out its own transform.
  // Without a transform a shift is enough: a frame origin of (10, 5) and a bounds origin of (2, 0)
  // move the context by (8, 5).
  if (mask->transform().isIdentity()) {
    const auto f = mask->frame();
    const auto mb = mask->bounds();
    alpha->translateCTM(f.origin.x - mb.origin.x, f.origin.y - mb.origin.y);
  } else {
    alpha->concatCTM(mask->transformToSuperlayer());
  }
  mask->renderInContext(*alpha);
  const uint8_t* data = alpha->data();
  // Rows were created exactly `width` bytes long, so the coverage is one unpadded block of width x
  // height bytes. It is copied because the alpha context dies on return. The clip stays on
  // `context` afterwards; no state is saved here.
  context.clipToCoverage(
      std::vector<uint8_t>(data, data + static_cast<size_t>(context.width()) * context.height()));
}

void Layer::renderShadow(coregraphics::BitmapContext& context) {
  const double opacity = shadowOpacity();
  if (!(opacity > 0) || shadowColor() == nullptr) return;
  std::shared_ptr<const coregraphics::Path> path = shadowPath();
  // An explicit path casts a shadow even when the layer has no background. Without one the shadow
  // follows the rounded bounds, and only if a background colour fills them.
  if (path == nullptr) {
    if (backgroundColor() == nullptr) return;
    path = roundedBoundsPath();
  }
  auto color = WithAlphaScaled(*shadowColor(), opacity);
  if (color == nullptr) return;
  context.fillPathShadow(*path, coregraphics::PathFillRule::kWinding, shadowOffset(),
                         shadowRadius(), *color);
}

void Layer::renderBackground(coregraphics::BitmapContext& context) {
  const std::shared_ptr<const coregraphics::Color>& background = backgroundColor();
  if (background == nullptr) return;
  const coregraphics::Rect b = bounds();
  // The path is built only when at least one corner is really rounded; otherwise a plain rectangle
  // gives the same shape.
  if (cornerRadius() > 0 && maskedCorners() != 0) {
    context.fillPath(*roundedBoundsPath(), coregraphics::PathFillRule::kWinding, *background);
  } else {
    context.fillRect(b, *background);
  }
}

void Layer::clipToRoundedBounds(coregraphics::BitmapContext& context) {
  const unsigned corners = maskedCorners();
  // Only a partial set of corners needs the path. With all corners rounded the radius is passed
  // on, and with none it becomes 0, giving a rectangular clip. Like the mask clip, this one
  // remains in force after the call.
  if (cornerRadius() > 0 && corners != kLayerAllCorners && corners != 0) {
    context.clipToPath(*roundedBoundsPath(), coregraphics::PathFillRule::kWinding);
  } else {
    context.clipToRoundedRect(bounds(), corners != 0 ? cornerRadius() : 0);
  }
}

void Layer::renderBorder(coregraphics::BitmapContext& context) {
  const double width = borderWidth();
  if (!(width > 0) || borderColor() == nullptr) return;
  // The stroke lies inside the bounds: the rounded outline is clipped to, and the stroke is
  // twice as wide, so exactly `width` of it shows inside.
  std::shared_ptr<const coregraphics::Path> outline = roundedBoundsPath();
  // The saved state keeps the outline clip from affecting whatever is drawn after the border.
  context.saveGState();
  context.clipToPath(*outline, coregraphics::PathFillRule::kWinding);
  // A stroke is centred on its path: a border of 3 is stroked 6 wide, and the clip removes the
  // outer 3.
  context.strokePath(*outline, 2 * width, *borderColor());
  context.restoreGState();
}

}  // namespace platform::quartzcore
