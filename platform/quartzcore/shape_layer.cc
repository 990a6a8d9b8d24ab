/*
 * Stores a shape's properties and draws its outline. The path, line width and stroke ends go
 * through the layer's keyed values, while the colours and fill rule are plain members, so their
 * setters mark the layer for display themselves and initWithLayer has to copy them. Drawing reads
 * the keyed values through the getters.
 */
#include "platform/quartzcore/shape_layer.h"

#include "platform/coregraphics/bitmap_context.h"
#include "platform/coregraphics/color.h"
#include "platform/coregraphics/color_space.h"
#include "platform/quartzcore/layer_tree.h"

#include <algorithm>
#include <cmath>

namespace platform::quartzcore {

// The shared pointer is allocated once and never destroyed, so layers still alive during static
// destruction can use it. The components are grey 0 and alpha 1.
std::shared_ptr<const coregraphics::Color> ShapeLayer::OpaqueFill() {
  static const auto* const black = new std::shared_ptr<const coregraphics::Color>(
      coregraphics::Color::create(coregraphics::ColorSpace::deviceGray(), {0, 1}));
  return *black;
}

std::shared_ptr<const coregraphics::Path> ShapeLayer::path() const {
  return valueForKey(kShapeLayerKeyPath).toPath();
}

void ShapeLayer::setPath(std::shared_ptr<const coregraphics::Path> path) {
  setValueForKey(kShapeLayerKeyPath, LayerValue::path(std::move(path)));
}

void ShapeLayer::setFillColor(std::shared_ptr<const coregraphics::Color> color) {
  fill_color_ = std::move(color);
  setNeedsDisplay();
}

void ShapeLayer::setStrokeColor(std::shared_ptr<const coregraphics::Color> color) {
  stroke_color_ = std::move(color);
  setNeedsDisplay();
}

double ShapeLayer::lineWidth() const {
  return valueForKey(kShapeLayerKeyLineWidth).toNumber();
}

void ShapeLayer::setLineWidth(double width) {
  // Written as !(width >= 0) so that NaN is rejected as well; a rejected width leaves the old one
  // in place.
  if (!(width >= 0) || !std::isfinite(width)) return;
  setValueForKey(kShapeLayerKeyLineWidth, LayerValue::number(width));
}

void ShapeLayer::setFillRule(coregraphics::PathFillRule rule) {
  fill_rule_ = rule;
  setNeedsDisplay();
}

double ShapeLayer::strokeStart() const {
  return valueForKey(kShapeLayerKeyStrokeStart).toNumber();
}

void ShapeLayer::setStrokeStart(double start) {
  // std::clamp would let NaN through, as its comparisons are false for it. Infinities do clamp:
  // +infinity becomes 1.
  if (std::isnan(start)) return;
  setValueForKey(kShapeLayerKeyStrokeStart, LayerValue::number(std::clamp(start, 0.0, 1.0)));
}

double ShapeLayer::strokeEnd() const {
  return valueForKey(kShapeLayerKeyStrokeEnd).toNumber();
}

void ShapeLayer::setStrokeEnd(double end) {
  if (std::isnan(end)) return;
  setValueForKey(kShapeLayerKeyStrokeEnd, LayerValue::number(std::clamp(end, 0.0, 1.0)));
}

// Without these entries an unset key without a value would read as 0 through toNumber, and a line
// width or stroke end of 0 suppresses the stroke.
LayerValue ShapeLayer::defaultValueForKey(std::string_view key) const {
  if (key == kShapeLayerKeyLineWidth) return LayerValue::number(1);
  if (key == kShapeLayerKeyStrokeStart) return LayerValue::number(0);
  if (key == kShapeLayerKeyStrokeEnd) return LayerValue::number(1);
  return Layer::defaultValueForKey(key);
}

bool ShapeLayer::needsDisplayForKey(std::string_view key) const {
  return key == kShapeLayerKeyPath || key == kShapeLayerKeyLineWidth ||
         key == kShapeLayerKeyStrokeStart || key == kShapeLayerKeyStrokeEnd ||
         Layer::needsDisplayForKey(key);
}

// The stroke comes after the fill because it is centred on the outline: its inner half must cover
// the fill's edge. The base class draws last, even when there is no path.
void ShapeLayer::drawInContext(coregraphics::BitmapContext& context) {
  const std::shared_ptr<const coregraphics::Path> outline = path();
  if (outline != nullptr && !outline->isEmpty()) {
    if (fill_color_ != nullptr) context.fillPath(*outline, fill_rule_, *fill_color_);
    const double width = lineWidth();
    if (stroke_color_ != nullptr && width > 0 && strokeStart() < strokeEnd()) {
      context.strokePath(*outline, width, *stroke_color_);
    }
  }
  Layer::drawInContext(context);
}

void ShapeLayer::initWithLayer(const Layer& model) {
  Layer::initWithLayer(model);
  // The model may be a plain layer, in which case the members keep their defaults. The colours are
  // shared, not cloned, which is fine as they are const.
  if (const auto* shape = dynamic_cast<const ShapeLayer*>(&model)) {
    fill_color_ = shape->fill_color_;
    stroke_color_ = shape->stroke_color_;
    fill_rule_ = shape->fill_rule_;
  }
}

}  // namespace platform::quartzcore
