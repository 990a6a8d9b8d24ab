/*
 * Turns a list of coloured points into map dots: label render operations that share one inline
 * style table and go to the client vector ops provider as a single batch. The batch is replaced as
 * a whole, never edited: setting points, creating a renderer or resuming one removes the old batch
 * and builds a new one from the stored points. Each dot is configured through
 * KVTPointOfInterestBuilder, with an icon loaded by name and cached as a data URI. A point with an
 * unusable position or no icon is left out, and the rest are still drawn.
 */
#include "Vector/poi/KVTPointsEntityProviderImpl.h"

#include "Vector/labeling/KVTClientVectorOpsEntityProviderImpl.h"
#include "Vector/poi/KVTInlineLabelStyles.h"
#include "Vector/poi/KVTPointOfInterestBuilder.h"
#include "Vector/strokes/kit_bundle_image.h"
#include "model/geometry/kvt_coordinate.h"
#include "model/style/KVTStyleTable.h"
#include "platform/uikit/image.h"
#include "platform_messages/extension_value.h"
#include "platform_messages/object_array.h"
#include "renderer/utils/view_utils.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"
#include "schemas/paint_client/client_vector_tile_extensions.schema.platform.h"
#include "schemas/paint_protocol/feature_metadata.schema.platform.h"

#include <cmath>

namespace kvt_points_provider {

constexpr uint8_t kScaleDownFactor = 4;
constexpr int64_t kProjectionFlat = 2;
constexpr uint8_t kFirstLetterKind = 5;
constexpr uint8_t kLastLetterKind = 29;

// Label passes of the dots' operations (only the first, the lines', is read).
kvtcore::vector::ClientVectorOpsPassConfiguration PointsPassConfiguration() {
  return {{33, 21, 26, 24, 23}};
}

// Both bounds are inclusive: longitude 180 passes, 180.5 does not. NaN and infinities fail.
bool HasUsablePosition(const kvtcore::vector::ColoredPoint& point) {
  return std::isfinite(point.latitude) && std::isfinite(point.longitude) &&
         std::fabs(point.latitude) <= 90 && std::fabs(point.longitude) <= 180;
}

}  // namespace kvt_points_provider

using namespace kvt_points_provider;

std::shared_ptr<KVTPointsEntityProviderImpl>
KVTPointsEntityProviderImpl::initWithMap(ClientVectorOpsProvider clientVectorOps,
                                         const std::shared_ptr<KVTCoreClientParameters>&) {
  return std::make_shared<KVTPointsEntityProviderImpl>(std::move(clientVectorOps));
}

// The provider is locked at each use, so it may go away before this object does.
KVTPointsEntityProviderImpl::KVTPointsEntityProviderImpl(ClientVectorOpsProvider clientVectorOps)
    : client_vector_ops_(std::move(clientVectorOps)) {}

KVTPointsEntityProviderImpl::~KVTPointsEntityProviderImpl() = default;

void KVTPointsEntityProviderImpl::setPoints(std::vector<kvtcore::vector::ColoredPoint> points) {
  points_ = std::move(points);
  updatePoints();
}

void KVTPointsEntityProviderImpl::updatePoints() {
  updatePointLabels();
}

// Safe to repeat: the handle is cleared even when the provider is already gone, and a null handle
// means there is nothing to remove.
void KVTPointsEntityProviderImpl::deletePointLabels() {
  if (point_label_cvos_ == nullptr) return;
  if (auto provider = client_vector_ops_.lock()) provider->removeClientVectorOps(point_label_cvos_);
  point_label_cvos_ = nullptr;
}

void KVTPointsEntityProviderImpl::updatePointLabels() {
  // Runs before the empty check, so that setting an empty list still takes the old dots off the
  // map.
  deletePointLabels();
  if (points_.empty()) return;
  ZRCRef<KVTx_LQVCClientVectorOps> ops = KVTDefaultClientInjectedClientVectorOps();
  ZRCRef<KVTx_LQVCMultiZoomStyleTable> table = KVTx_LQVCMultiZoomStyleTable::create();
  // Taken before the move below, after which `table` can no longer be used. The operations name
  // their styles by index into this table, so it has to travel in the same batch as the labels.
  KVTx_LQVCMultiZoomStyleTable& shared = *table;
  ops->multiZoomStyleTableArray()->addObject(std::move(table));
  ZRCObjectArray* labels = ops->labelGroup()->labelOpArray();
  for (const kvtcore::vector::ColoredPoint& point : points_) {
    if (ZRCRef<KVTx_LQVCLabelRenderOp> label = labelForPoint(point, false, shared)) {
      labels->addObject(std::move(label));
    }
  }
  // Reached with no labels when every point was skipped; the handle then stays null and nothing is
  // added.
  if (labels->count() == 0) return;
  auto provider = client_vector_ops_.lock();
  if (provider == nullptr) return;
  provider->addClientVectorOps(ops, {}, PointsPassConfiguration());
  // Stored only once the provider has been given the batch. It must be the same object, since
  // removal passes it back.
  point_label_cvos_ = std::move(ops);
}

// Null for a point that can't be drawn. Otherwise the styles the dot needs are appended to
// `inlineStyleTable`.
ZRCRef<KVTx_LQVCLabelRenderOp>
KVTPointsEntityProviderImpl::labelForPoint(const kvtcore::vector::ColoredPoint& point,
                                           bool includeAltitude,
                                           KVTx_LQVCMultiZoomStyleTable& inlineStyleTable) {
  if (!HasUsablePosition(point)) return nullptr;
  const std::optional<std::string> url = imageURLForPoint(point);
  if (!url) return nullptr;
  ZRCRef<KVTx_LQVCLabelRenderOp> op = POIBuilderForPoint(point, *url, includeAltitude)
                                          ->labelRenderOpWithInlineStyleTable(inlineStyleTable);
  if (op != nullptr) {
    // A dot has no text: assistive technologies read it by the name of its image.
    auto accessibility = KVTx_LQVAccessibilityMetadata::create();
    // The name can't be empty here, because imageURLForPoint has already turned away kinds without
    // one.
    accessibility->setLabelAccessibilityDescription(iconNameForKind(point.iconKind));
    op->setExtension(KVTx_LQVCClientVectorTileExtensionsRoot::accessibilityMetadata(),
                     ZRCExtensionValue::ofObject(std::move(accessibility)));
  }
  return op;
}

std::shared_ptr<KVTPointOfInterestBuilder>
KVTPointsEntityProviderImpl::POIBuilderForPoint(const kvtcore::vector::ColoredPoint& point,
                                                const std::string& imageURL,
                                                bool /*includeAltitude*/) const {
  auto builder = KVTPointOfInterestBuilder::initWithPointOfInterestClass(
      nullptr, KVTStyleTable::emptyStyleTable());
  builder->setLocation(KVTPoint2DMakeWithCoordinate({point.latitude, point.longitude}));
  builder->setIconURL(imageURL);
  builder->setIconScaleDownFactor(kScaleDownFactor);
  builder->setProjection(kProjectionFlat);
  builder->setMinZoom(point.minZoom);
  // Dots are not tap targets.
  builder->disableAttribute(kKVTPOIBuilderAttributeInteractive);
  // A required dot is one the labeler weighs like any map label instead of showing it over
  // them: rank 0 and collision code 0 (neither collision mode), so it is placed, without
  // overlap, only where no label it meets outranks it. Ordinary dots keep collision code 3 and
  // always show, overlapping what they must.
  if (point.required == 1) {
    builder->setLabelingRank(0);
    // The builder starts at 0x3010; without the interactive bit that is 0x3000, and clearing
    // 0x1000 leaves 0x2000, with neither collision bit set.
    builder->disableAttribute(kKVTPOIBuilderAttributeCollisionB);
  }
  return builder;
}

std::string KVTPointsEntityProviderImpl::iconNameForKind(uint8_t kind) {
  switch (kind) {
  case 1:
    return "measle_blank";
  case 2:
    return "measle_blank_small";
  case 3:
    return "measle_blank_tiny";
  case 4:
    return "measle_dot";
  default:
    break;
  }
  if (kind < kFirstLetterKind || kind > kLastLetterKind) return {};
  // Kind 5 is the letter A: the character of code kind + 60.
  return std::string("measle_") + static_cast<char>(kind + 60);
}

// The first request for a name loads and encodes its image; later points with the same icon reuse
// the string.
std::optional<std::string>
KVTPointsEntityProviderImpl::imageURLForPoint(const kvtcore::vector::ColoredPoint& point) {
  const std::string name = iconNameForKind(point.iconKind);
  if (name.empty()) return std::nullopt;
  auto cached = icon_name_to_encoded_url_.find(name);
  if (cached == icon_name_to_encoded_url_.end()) {
    std::string uri;
    if (auto image = kvtcore::vector::LoadImageForName(name)) {
      uri = kvtcore::utils::kvtutils::ConvertImageToDataURI(*image).value_or("");
    }
    // A failed load or conversion is cached too, as an empty string, so later calls return none
    // without trying again.
    cached = icon_name_to_encoded_url_.emplace(name, std::move(uri)).first;
  }
  if (cached->second.empty()) return std::nullopt;
  return cached->second;
}

// The points may have been set before there was a renderer, so the batch is built again here. The
// rebuild removes the previous one first, so repeated calls don't double the dots.
void KVTPointsEntityProviderImpl::didCreateRenderer(
    kvtcore::renderer::EntityRenderer* renderer, std::shared_ptr<KVTEntityResources>,
    kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::Camera>) {
  if (renderer == nullptr) return;
  updatePoints();
}

void KVTPointsEntityProviderImpl::didResumeRenderer(kvtcore::renderer::EntityRenderer*) {
  updatePoints();
}

// Only the batch goes; the points are kept, so the next create or resume can bring the dots back.
void KVTPointsEntityProviderImpl::willDestroyRenderer(kvtcore::renderer::EntityRenderer*) {
  deletePointLabels();
}
