#pragma once

// The shadow layer: a layer that shows its elevation as two shadows drawn under any shape, each
// by a shape-layer sublayer that draws only its own shadow (the bottom, key shadow first, the
// top, ambient shadow above it). With the shadow mask enabled each shadow is clipped away where
// it would show through the shape: the mask is the rectangle reaching twice the spread of
// elevation 24 beyond the bounds, minus the shape (even-odd).
//
// The layer's own shadow path, shadow colour, corner radius and rasterisation flag are kept on
// it as usual and forwarded to both sublayers. It never sets its own shadow opacity, so the
// layer itself casts no shadow unless a client gives it one.
//
// Path changes of the sublayers and masks move in step with a running bounds animation of the
// layer (the pending animation below) and take effect at once otherwise.
//
// Thread safety: main thread, as every layer; the empty shadow metrics may be read anywhere.

#include "platform/coregraphics/geometry.h"
#include "platform/quartzcore/animation.h"
#include "platform/quartzcore/layer.h"
#include "platform/quartzcore/layer_value.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform::coregraphics {
class Path;
}  // namespace platform::coregraphics
namespace platform::quartzcore {
class MediaTimingFunction;
class ShapeLayer;
}  // namespace platform::quartzcore

// A deferred layer action: follows the source layer's running bounds animation.
class KVTx_VKCPendingAnimation {
 public:
  // Not owned.
  std::weak_ptr<platform::quartzcore::Layer> animationSourceLayer;
  std::string keyPath;
  std::optional<platform::quartzcore::LayerValue> fromValue;
  std::optional<platform::quartzcore::LayerValue> toValue;

  // For a shape layer while the source animates "bounds.size" (else "bounds") with a basic
  // animation: adds a copy of that animation with this key path and values to `object` under
  // `key` (an empty to value animates to the object's model value). Nothing otherwise.
  void runActionForKey(std::string_view key, platform::quartzcore::Layer& object) const;
};

class KVTx_VKCShadowLayer : public platform::quartzcore::Layer,
                            public platform::quartzcore::LayerDelegate {
 public:
  // Elevation 0, mask enabled, shadow path marked invalid.
  static std::shared_ptr<KVTx_VKCShadowLayer> init();
  // What decoding from an archive makes: mask disabled, nothing invalid, elevation 0.
  static std::shared_ptr<KVTx_VKCShadowLayer> initWithCoder();
  KVTx_VKCShadowLayer();
  ~KVTx_VKCShadowLayer() override;

  // How far the two shadows reach beyond the shape.
  static platform::coregraphics::Size shadowSpreadForElevation(double elevation);

  double elevation() const { return elevation_; }
  // Applies the metrics of the elevation to the two shadows (offset, radius, opacity).
  void setElevation(double elevation);
  bool isShadowMaskEnabled() const { return shadowMaskEnabled_; }
  void setShadowMaskEnabled(bool enabled);
  bool shadowPathIsInvalid() const { return shadowPathIsInvalid_; }

  void setShadowPath(std::shared_ptr<const platform::coregraphics::Path> path) override;
  void setCornerRadius(double radius) override;
  void setShadowColor(std::shared_ptr<const platform::coregraphics::Color> color) override;
  void setShouldRasterize(bool rasterize) override;

  const std::shared_ptr<platform::quartzcore::ShapeLayer>& topShadow() const { return topShadow_; }
  const std::shared_ptr<platform::quartzcore::ShapeLayer>& bottomShadow() const {
    return bottomShadow_;
  }
  const std::shared_ptr<platform::quartzcore::ShapeLayer>& topShadowMask() const {
    return topShadowMask_;
  }
  const std::shared_ptr<platform::quartzcore::ShapeLayer>& bottomShadowMask() const {
    return bottomShadowMask_;
  }

  // The bounds rounded by the corner radius when it is > 0, else the bounds rectangle.
  std::shared_ptr<const platform::coregraphics::Path> defaultShadowPath() const;
  // The bounds grown by twice the spread of elevation 24 on every side.
  platform::coregraphics::Rect maskRect() const;
  std::shared_ptr<const platform::coregraphics::Path> outerMaskPath() const;
  void configureShadowLayerMaskForLayer(platform::quartzcore::ShapeLayer& mask) const;

  void layoutSublayers() override;
  // Subclasses give the layer its shadow path here; nothing by default.
  virtual void prepareShadowPath() {}

  void animateCornerRadius(double radius,
                           std::shared_ptr<const platform::quartzcore::MediaTimingFunction> timing,
                           double duration);

  // The delegate answer for the shadow sublayers and masks: "path" and "shadowPath" follow the
  // running bounds animation; other keys get the default.
  std::optional<std::shared_ptr<platform::quartzcore::Animation>>
  actionForLayer(platform::quartzcore::Layer& layer, std::string_view key) override;

 protected:
  void initWithLayer(const platform::quartzcore::Layer& model) override;
  std::shared_ptr<platform::quartzcore::Layer> makeLayerOfSameClass() const override;
  void geometryDidChange() override;
  // The flags a layer decoded from an archive starts with: mask disabled, nothing invalid.
  void decodedState() {
    shadowMaskEnabled_ = false;
    shadowPathIsInvalid_ = false;
  }
  // Makes the missing sublayers and masks and applies metrics and masks.
  void commonShadowLayerInit();
  void commonLayoutSublayers();

 private:
  void applyMetrics();
  void rebuildMasks(bool assign);

  bool shadowPathIsInvalid_ = true;
  bool shadowMaskEnabled_ = true;
  double elevation_ = 0;
  platform::coregraphics::Size lastSize_;
  std::shared_ptr<platform::quartzcore::ShapeLayer> topShadow_;
  std::shared_ptr<platform::quartzcore::ShapeLayer> bottomShadow_;
  std::shared_ptr<platform::quartzcore::ShapeLayer> topShadowMask_;
  std::shared_ptr<platform::quartzcore::ShapeLayer> bottomShadowMask_;
};
