#pragma once

// Outlines other than the bounds rectangle. The outline from a shape generator is filled with
// the shaped background colour and stroked with the shaped border colour (by a colour layer),
// casts the two elevation shadows and is offered, inset by the border, as a clipping path (the
// shape layer, never added to the tree).
//
// - The shaped shadow layer does this as a shadow-layer subclass; each layout asks the
//   generator for a fresh outline of the current size.
// - The shape mediator does the same for a layer whose class its owner cannot choose, with the
//   shadow path kept on that layer; the owner calls layoutShapedSublayers from its layout.
// - The shaped view is a view whose layer is a shaped shadow layer.
//
// Without an outline (no generator, or an empty path) the layer shows the colours and border
// itself. Colours set while the layer's delegate is a view are stored resolved against that
// view's traits, so they are no longer dynamic.
//
// Thread safety: main thread, as every layer and view.

#include "platform/coregraphics/affine_transform.h"
#include "platform/coregraphics/geometry.h"
#include "platform/uikit/view.h"
#include "ui/design/shadow_layer.h"

#include <memory>
#include <optional>
#include <string_view>

namespace platform::coregraphics {
class Path;
}  // namespace platform::coregraphics
namespace platform::quartzcore {
class ShapeLayer;
}  // namespace platform::quartzcore
namespace platform::uikit {
class Color;
}  // namespace platform::uikit

class KVTx_VKCShapeGenerating;

namespace kvt_design_internal {

// What the shaped shadow layer and the mediator share, working on the layer they shape.
class ShapedOutline {
 public:
  std::shared_ptr<const platform::uikit::Color> backgroundColor;
  std::shared_ptr<const platform::uikit::Color> borderColor;
  double borderWidth = 0;
  std::shared_ptr<KVTx_VKCShapeGenerating> generator;
  std::shared_ptr<platform::quartzcore::ShapeLayer> colorLayer;
  std::shared_ptr<platform::quartzcore::ShapeLayer> shapeLayer;

  std::shared_ptr<const platform::coregraphics::Path> path() const;
  bool hasOutline() const;
  void setShapeGenerator(platform::quartzcore::Layer& host,
                         std::shared_ptr<KVTx_VKCShapeGenerating> generator);
  void prepareShadowPath(platform::quartzcore::Layer& host);
  void setPath(platform::quartzcore::Layer& host,
               std::shared_ptr<const platform::coregraphics::Path> path);
  void setBackgroundColor(platform::quartzcore::Layer& host,
                          std::shared_ptr<const platform::uikit::Color> color);
  void setBorderColor(platform::quartzcore::Layer& host,
                      std::shared_ptr<const platform::uikit::Color> color);
  void setBorderWidth(platform::quartzcore::Layer& host, double width);
  void generateColorPathGivenLineWidth(platform::quartzcore::Layer& host);
  platform::coregraphics::AffineTransform
  generateTransformInsetByValue(const platform::quartzcore::Layer& host, double value) const;
  // The colour layer centred on the host's bounds.
  void layOutColorLayer(const platform::quartzcore::Layer& host);

 private:
  std::shared_ptr<const platform::uikit::Color>
  Resolved(const platform::quartzcore::Layer& host,
           std::shared_ptr<const platform::uikit::Color> color) const;
};

}  // namespace kvt_design_internal

class KVTx_VKCShapedShadowLayer : public KVTx_VKCShadowLayer {
 public:
  static std::shared_ptr<KVTx_VKCShapedShadowLayer> init();
  static std::shared_ptr<KVTx_VKCShapedShadowLayer> initWithCoder();
  KVTx_VKCShapedShadowLayer() = default;
  ~KVTx_VKCShapedShadowLayer() override;

  const std::shared_ptr<const platform::uikit::Color>& shapedBackgroundColor() const {
    return outline_.backgroundColor;
  }
  void setShapedBackgroundColor(std::shared_ptr<const platform::uikit::Color> color);
  const std::shared_ptr<const platform::uikit::Color>& shapedBorderColor() const {
    return outline_.borderColor;
  }
  void setShapedBorderColor(std::shared_ptr<const platform::uikit::Color> color);
  double shapedBorderWidth() const { return outline_.borderWidth; }
  void setShapedBorderWidth(double width);
  const std::shared_ptr<KVTx_VKCShapeGenerating>& shapeGenerator() const {
    return outline_.generator;
  }
  // Applies the generator's outline for the bounds' size at once (none without a generator).
  void setShapeGenerator(std::shared_ptr<KVTx_VKCShapeGenerating> generator);
  // Fills and strokes the outline, above the two shadows. Empty in a presentation copy.
  const std::shared_ptr<platform::quartzcore::ShapeLayer>& colorLayer() const {
    return outline_.colorLayer;
  }
  // The inside of the border; never in the tree.
  const std::shared_ptr<platform::quartzcore::ShapeLayer>& shapeLayer() const {
    return outline_.shapeLayer;
  }

  std::shared_ptr<const platform::coregraphics::Path> path() const { return outline_.path(); }
  void setPath(std::shared_ptr<const platform::coregraphics::Path> path);
  void generateColorPathGivenLineWidth();
  platform::coregraphics::AffineTransform generateTransformInsetByValue(double value) const;

  void prepareShadowPath() override;
  void layoutSublayers() override;
  // With a view as delegate and view animations disabled, nothing animates.
  std::optional<std::shared_ptr<platform::quartzcore::Animation>>
  actionForLayer(platform::quartzcore::Layer& layer, std::string_view key) override;

 protected:
  void initWithLayer(const platform::quartzcore::Layer& model) override;
  std::shared_ptr<platform::quartzcore::Layer> makeLayerOfSameClass() const override;

 private:
  void commonVKCShapedShadowLayerInit();

  kvt_design_internal::ShapedOutline outline_;
};

class KVTx_VKCShapeMediator {
 public:
  // Clears the layer's background and puts the colour layer beneath its other sublayers.
  static std::shared_ptr<KVTx_VKCShapeMediator>
  initWithViewLayer(const std::shared_ptr<platform::quartzcore::Layer>& layer);

  std::shared_ptr<platform::quartzcore::Layer> viewLayer() const { return viewLayer_.lock(); }
  const std::shared_ptr<const platform::uikit::Color>& shapedBackgroundColor() const {
    return outline_.backgroundColor;
  }
  void setShapedBackgroundColor(std::shared_ptr<const platform::uikit::Color> color);
  const std::shared_ptr<const platform::uikit::Color>& shapedBorderColor() const {
    return outline_.borderColor;
  }
  void setShapedBorderColor(std::shared_ptr<const platform::uikit::Color> color);
  double shapedBorderWidth() const { return outline_.borderWidth; }
  void setShapedBorderWidth(double width);
  const std::shared_ptr<KVTx_VKCShapeGenerating>& shapeGenerator() const {
    return outline_.generator;
  }
  void setShapeGenerator(std::shared_ptr<KVTx_VKCShapeGenerating> generator);
  const std::shared_ptr<platform::quartzcore::ShapeLayer>& colorLayer() const {
    return outline_.colorLayer;
  }
  const std::shared_ptr<platform::quartzcore::ShapeLayer>& shapeLayer() const {
    return outline_.shapeLayer;
  }
  std::shared_ptr<const platform::coregraphics::Path> path() const { return outline_.path(); }
  void setPath(std::shared_ptr<const platform::coregraphics::Path> path);
  void prepareShadowPath();
  void layoutShapedSublayers();
  void generateColorPathGivenLineWidth();
  platform::coregraphics::AffineTransform generateTransformInsetByValue(double value) const;

 private:
  std::weak_ptr<platform::quartzcore::Layer> viewLayer_;
  kvt_design_internal::ShapedOutline outline_;
};

class KVTx_VKCShapedView : public platform::uikit::View {
 public:
  static std::shared_ptr<KVTx_VKCShapedView>
  initWithFrame(const platform::coregraphics::Rect& frame,
                std::shared_ptr<KVTx_VKCShapeGenerating> generator = nullptr);
  explicit KVTx_VKCShapedView(const platform::coregraphics::Rect& frame);

  KVTx_VKCShapedShadowLayer& shapedLayer() const;
  double elevation() const { return shapedLayer().elevation(); }
  void setElevation(double elevation) { shapedLayer().setElevation(elevation); }
  std::shared_ptr<KVTx_VKCShapeGenerating> shapeGenerator() const {
    return shapedLayer().shapeGenerator();
  }
  void setShapeGenerator(std::shared_ptr<KVTx_VKCShapeGenerating> generator) {
    shapedLayer().setShapeGenerator(std::move(generator));
  }
  std::shared_ptr<const platform::uikit::Color> shapedBorderColor() const {
    return shapedLayer().shapedBorderColor();
  }
  void setShapedBorderColor(std::shared_ptr<const platform::uikit::Color> color) {
    shapedLayer().setShapedBorderColor(std::move(color));
  }
  double shapedBorderWidth() const { return shapedLayer().shapedBorderWidth(); }
  void setShapedBorderWidth(double width) { shapedLayer().setShapedBorderWidth(width); }
  // The layer's shaped background colour.
  std::shared_ptr<const platform::uikit::Color> shapedViewBackgroundColor() const {
    return shapedLayer().shapedBackgroundColor();
  }
  void setShapedViewBackgroundColor(std::shared_ptr<const platform::uikit::Color> color) {
    shapedLayer().setShapedBackgroundColor(std::move(color));
  }
};
