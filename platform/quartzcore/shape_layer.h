#pragma once

// Shape layers: a layer that draws a path, filled by a fill rule in its fill colour and then
// stroked in its stroke colour, in the layer's own coordinates, when a tree is rendered.
// The path ("path"), line width ("lineWidth") and stroke ends ("strokeStart", "strokeEnd") are
// keyed values, so they animate like the layer's own; paths of the same element kinds animate
// point by point.
//
// Thread safety: main thread only, as every layer.

#include "platform/coregraphics/path.h"
#include "platform/quartzcore/layer.h"

#include <memory>

namespace platform::quartzcore {

inline constexpr char kShapeLayerKeyPath[] = "path";
inline constexpr char kShapeLayerKeyLineWidth[] = "lineWidth";
inline constexpr char kShapeLayerKeyStrokeStart[] = "strokeStart";
inline constexpr char kShapeLayerKeyStrokeEnd[] = "strokeEnd";

class ShapeLayer : public Layer {
 public:
  static std::shared_ptr<ShapeLayer> create() { return std::make_shared<ShapeLayer>(); }

  // Null draws nothing.
  std::shared_ptr<const coregraphics::Path> path() const;
  void setPath(std::shared_ptr<const coregraphics::Path> path);
  // Opaque black by default; null fills nothing.
  const std::shared_ptr<const coregraphics::Color>& fillColor() const { return fill_color_; }
  void setFillColor(std::shared_ptr<const coregraphics::Color> color);
  // Null (no stroke) by default.
  const std::shared_ptr<const coregraphics::Color>& strokeColor() const { return stroke_color_; }
  void setStrokeColor(std::shared_ptr<const coregraphics::Color> color);
  // 1 by default; negative and non-finite widths are ignored.
  double lineWidth() const;
  void setLineWidth(double width);
  coregraphics::PathFillRule fillRule() const { return fill_rule_; }
  void setFillRule(coregraphics::PathFillRule rule);
  // The part of the outline stroked, as fractions of its length: 0 and 1 by default, each
  // clamped into [0, 1]. This renderer strokes the whole outline whenever start < end and
  // nothing otherwise.
  double strokeStart() const;
  void setStrokeStart(double start);
  double strokeEnd() const;
  void setStrokeEnd(double end);

  LayerValue defaultValueForKey(std::string_view key) const override;
  bool needsDisplayForKey(std::string_view key) const override;
  void drawInContext(coregraphics::BitmapContext& context) override;

 protected:
  void initWithLayer(const Layer& model) override;
  std::shared_ptr<Layer> makeLayerOfSameClass() const override { return create(); }

 private:
  std::shared_ptr<const coregraphics::Color> fill_color_ = OpaqueFill();
  std::shared_ptr<const coregraphics::Color> stroke_color_;
  coregraphics::PathFillRule fill_rule_ = coregraphics::PathFillRule::kWinding;

  static std::shared_ptr<const coregraphics::Color> OpaqueFill();
};

}  // namespace platform::quartzcore
