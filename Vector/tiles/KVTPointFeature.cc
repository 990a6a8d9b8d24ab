/*
 * Builds a point feature from a point render operation: render-op info and style are unpacked
 * through the wire context, the position is decoded from the operation's bytes, and all three go
 * to one factory that makes the shared object. Style and render-op info then live in the base
 * class, while the position stays here and is fixed for the feature's life.
 */
#include "Vector/tiles/KVTPointFeature.h"

#include "model/tile/label_unpacking.h"
#include "model/tile/vertex_decoder.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"
#include "schemas/paint_client/legend_named_style_client_extensions.schema.platform.h"
#include "tiles/KVTWireContext.h"

constinit const platform::foundation::ObjectClass KVTPointFeature::kClass{
    "KVTPointFeature", &platform::foundation::Object::kClass};

KVTPointFeature::KVTPointFeature(Private, std::shared_ptr<const KVTRenderOpInfo> renderOpInfo,
                                 kvtcore::model::Point2D position, KVTModelFeatureStylePtr style)
    : KVTModelFeatureBase(std::move(renderOpInfo), std::move(style)), position_(position) {}

KVTPointFeature::~KVTPointFeature() = default;

std::shared_ptr<KVTPointFeature>
KVTPointFeature::initWithRenderOpInfo(std::shared_ptr<const KVTRenderOpInfo> renderOpInfo,
                                      kvtcore::model::Point2D position,
                                      KVTModelFeatureStylePtr style) {
  // The constructor is public because make_shared must reach it; the Private tag, which only the
  // class can name, steers other code to this factory.
  return std::make_shared<KVTPointFeature>(Private{}, std::move(renderOpInfo), position,
                                           std::move(style));
}

std::shared_ptr<const KVTRenderOpInfo>
KVTPointFeature::unpackedRenderOpInfoWithProto(const KVTx_LQVCPointRenderOp& op,
                                               const KVTWireContext& context) {
  return context.renderOpInfoFromProtoRenderOp(op);
}

KVTModelFeatureStylePtr KVTPointFeature::unpackedStyleWithProto(const KVTx_LQVCPointRenderOp& op,
                                                                const KVTWireContext& context) {
  return kvtcore::model::UnpackStyleWithProtoRenderOp(
      op, KVTx_LQVCLegendNamedStyleClientExtensionsRoot::legendNamedStyleForPoint(),
      context.styleTable().get());
}

std::shared_ptr<KVTPointFeature>
KVTPointFeature::unpackedPointWithProto(const KVTx_LQVCPointRenderOp& op,
                                        const KVTWireContext& context) {
  // The view borrows the operation's bytes and is needed only for the decoding call below. Without
  // a position it stays a null pointer with size 0.
  std::string_view data;
  if (op.hasPosition()) data = op.position()->pointData();
  return initWithRenderOpInfo(
      unpackedRenderOpInfoWithProto(op, context),
      kvtcore::model::MakePoint2DFromUWFData(data.data(), data.size(), context),
      unpackedStyleWithProto(op, context));
}
