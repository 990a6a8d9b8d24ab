#pragma once

// KVTPointFeature: one drawn point of a vector tile or of client vector operations, with its
// render-op info and style. Point groups draw it; tap testing reads its position and radius;
// the client styler sets its style, revision, clickability override and radius.
//
// Threads: see KVTModelFeature.h.

#include "Vector/tiles/KVTModelFeature.h"
#include "model/geometry/point2d.h"

#include <memory>

class KVTWireContext;
class KVTx_LQVCPointRenderOp;

class KVTPointFeature final : public platform::foundation::Object, public KVTModelFeatureBase {
  struct Private {};

 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  static std::shared_ptr<KVTPointFeature>
  initWithRenderOpInfo(std::shared_ptr<const KVTRenderOpInfo> renderOpInfo,
                       kvtcore::model::Point2D position, KVTModelFeatureStylePtr style);
  // The point of a tile's point operation; a missing position reads as the zero point.
  static std::shared_ptr<KVTPointFeature> unpackedPointWithProto(const KVTx_LQVCPointRenderOp& op,
                                                                 const KVTWireContext& context);
  static std::shared_ptr<const KVTRenderOpInfo>
  unpackedRenderOpInfoWithProto(const KVTx_LQVCPointRenderOp& op, const KVTWireContext& context);
  static KVTModelFeatureStylePtr unpackedStyleWithProto(const KVTx_LQVCPointRenderOp& op,
                                                        const KVTWireContext& context);

  KVTPointFeature(Private, std::shared_ptr<const KVTRenderOpInfo> renderOpInfo,
                  kvtcore::model::Point2D position, KVTModelFeatureStylePtr style);
  ~KVTPointFeature() override;

  uint32_t type() const override { return KVTFeatureTypePointGeometry; }
  int16_t rank() const override { return 0; }
  // 2 while a restyle makes the point clickable, else 0.
  uint64_t clickability() const override {
    return overriddenStyleIsClickable_ ? kKVTFeatureClickableByOverride : 0;
  }
  bool implements(KVTModelFeatureMethod) const override { return true; }
  void setOverriddenStyleIsClickable(bool clickable) override {
    overriddenStyleIsClickable_ = clickable;
  }
  bool overriddenStyleIsClickable() const { return overriddenStyleIsClickable_; }

  const kvtcore::model::Point2D& position() const { return position_; }
  double clickRadius() const { return clickRadius_; }
  void setClickRadius(double radius) { clickRadius_ = radius; }

 private:
  const kvtcore::model::Point2D position_;
  bool overriddenStyleIsClickable_ = false;
  double clickRadius_ = 0;
};
