#include "Vector/labeling/viewport_logging.h"

#include "model/geometry/kvt_point2d.h"
#include "platform_messages/scalar_array.h"
#include "schemas/paint_client/client_vector_metadata.schema.platform.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"
#include "schemas/paint_protocol/feature_metadata.schema.platform.h"
#include "schemas/paint_protocol/spotlight_metadata.schema.platform.h"
#include "schemas/tactile_directions/entity_details_common.schema.platform.h"
#include "schemas/tactile_directions/logged_feature.schema.platform.h"
#include "schemas/vuvizar/labeler/placed_label.schema.h"

#include <optional>

namespace {

using Extensions = KVTx_LQVCMetadataExtensions;

// A logged feature shown as a promoted pin, and what it logs.
constexpr int32_t kPromotedPinAppearance = 21;
constexpr int32_t kPromotedPinVeType = 5210;
constexpr int32_t kPromotedPinSecondaryVeType = 6558;
// An entity of this class, and what its label logs.
constexpr int32_t kEntityClassWithVeType = 1;
constexpr int32_t kEntityVeType = 9853;

template <typename T>
T* ExtensionOf(const KVTx_ZRCMessage* message, const KVTx_ZRCExtensionDescriptor* extension) {
  if (message == nullptr || !message->hasExtension(extension)) return nullptr;
  return message->getExtension(extension).objectAs<T>();
}

}  // namespace

int32_t KVTViewportLoggingVisibility(int32_t labelVisibility) {
  switch (labelVisibility) {
  case 2:
    return 1;
  case 3:
    return 2;
  case 4:
    return 3;
  default:
    return 0;
  }
}

KVTFeatureID
KVTCompleteFeatureIdFromMapsMetadataContainer(const KVTx_LQVCMapsMetadataContainer* container) {
  std::optional<KVTFeatureID> fingerprint_only;
  auto consider = [&](KVTFeatureID id) {
    if (!KVTFeatureIDIsValid(id) || !KVTFeatureIDHasFprint(id)) return false;
    if (KVTFeatureIDHasCellID(id)) return true;
    if (!fingerprint_only.has_value()) fingerprint_only = id;
    return false;
  };
  if (const auto* interactivity = ExtensionOf<KVTx_LQVCInteractivityMetadata>(
          container, Extensions::interactivityMetadata());
      interactivity != nullptr && interactivity->hasCellId() && interactivity->hasFprint()) {
    const KVTFeatureID id = KVTFeatureIDMake(interactivity->cellId(), interactivity->fprint());
    if (consider(id)) return id;
  }
  if (const auto* api = ExtensionOf<KVTx_LQVCMobileMapsApiMetadata>(
          container, Extensions::mobileMapsApiMetadata());
      api != nullptr && api->hasFeatureId()) {
    const KVTFeatureID id = KVTFeatureIDMakeFromString(api->featureId());
    if (consider(id)) return id;
  }
  if (const auto* entity = ExtensionOf<KVTLEntityMetadata>(container, Extensions::entityMetadata());
      entity != nullptr && entity->hasEntity() && entity->entity()->hasFeatureId()) {
    const KVTFeatureID id = KVTFeatureIDMakeFromString(entity->entity()->featureId());
    if (consider(id)) return id;
  }
  return fingerprint_only.value_or(kKVTFeatureIDInvalid);
}

std::shared_ptr<KVTViewportLoggingPlacedLabel>
KVTViewportLoggingPlacedLabel::initWithCppPlacedLabel(
    const vuvizar::labeler::PlacedLabel& label, ZRCRef<KVTx_LQVCMapsMetadataContainer> container,
    const kvtcore::model::Rectangle2f& boundingBox) {
  return std::make_shared<KVTViewportLoggingPlacedLabel>(label, std::move(container), boundingBox,
                                                         true);
}

std::shared_ptr<KVTViewportLoggingPlacedLabel>
KVTViewportLoggingPlacedLabel::initWithCppPlacedLabel(
    const vuvizar::labeler::PlacedLabel& label, ZRCRef<KVTx_LQVCMapsMetadataContainer> container) {
  kvtcore::model::Rectangle2f box = kvtcore::model::Rectangle2f::InvalidRectangle();
  if (label.has_screen_space_bounds()) {
    const auto& bounds = label.screen_space_bounds();
    const float x = bounds.top_left().x(), y = bounds.top_left().y();
    box = kvtcore::model::Rectangle2f(x, y, x + bounds.size().x(), y + bounds.size().y());
  }
  return std::make_shared<KVTViewportLoggingPlacedLabel>(label, std::move(container), box, false);
}

KVTViewportLoggingPlacedLabel::KVTViewportLoggingPlacedLabel(
    const vuvizar::labeler::PlacedLabel& label, ZRCRef<KVTx_LQVCMapsMetadataContainer> container,
    const kvtcore::model::Rectangle2f& boundingBox, bool boundingBoxNeedsScaling)
    : container_(std::move(container)), identifier_(std::to_string(label.id())),
      featureID_(KVTCompleteFeatureIdFromMapsMetadataContainer(container_.get())),
      boundingBox_(boundingBox), boundingBoxNeedsScaling_(boundingBoxNeedsScaling),
      visibility_(KVTViewportLoggingVisibility(static_cast<int32_t>(label.label_visibility()))),
      hasSecondaryGroup_(label.has_secondary_group()) {
  if (label.has_anchor_world_position()) {
    location_ = kvtcore::model::Point2D(static_cast<int32_t>(label.anchor_world_position().x()),
                                        static_cast<int32_t>(label.anchor_world_position().y()));
  } else if (label.has_anchor_line_position()) {
    location_ = kvtcore::model::Point2D(0, 0);
  } else {
    location_ = kvtcore::model::Point2D(KVTPoint2DInvalid);
  }
  commonInit();
}

KVTViewportLoggingPlacedLabel::~KVTViewportLoggingPlacedLabel() = default;

void KVTViewportLoggingPlacedLabel::commonInit() {
  const KVTx_LQVCMapsMetadataContainer* container = container_.get();
  const auto* logging = ExtensionOf<KVTLLoggingMetadata>(container, Extensions::loggingMetadata());
  const KVTx_ZJTTLoggedFeature* feature =
      logging != nullptr && logging->hasFeature() ? logging->feature() : nullptr;
  isCounterfactual_ = feature != nullptr && feature->isCounterfactual();
  veType_ = secondaryVeType_ = kKVTViewportLoggingTypeNone;
  if (feature != nullptr && feature->appearanceArray() != nullptr) {
    const KVTx_ZRCEnumArray& appearances = *feature->appearanceArray();
    for (uint64_t i = 0; i < appearances.count(); ++i) {
      if (appearances.rawValueAtIndex(i) != kPromotedPinAppearance) continue;
      veType_ = kPromotedPinVeType;
      secondaryVeType_ = kPromotedPinSecondaryVeType;
      break;
    }
  }
  if (const auto* entity = ExtensionOf<KVTLEntityMetadata>(container, Extensions::entityMetadata());
      entity != nullptr && entity->hasEntity() &&
      static_cast<int32_t>(entity->entity()->entityClass()) == kEntityClassWithVeType) {
    veType_ = kEntityVeType;
  }
  if (const auto* visual = ExtensionOf<KVTx_LQVVisualElementMetadata>(
          container, Extensions::visualElementMetadata())) {
    if (visual->hasPrimaryLabelGroupVeType()) veType_ = visual->primaryLabelGroupVeType();
    if (visual->hasSecondaryLabelGroupVeType()) {
      secondaryVeType_ = visual->secondaryLabelGroupVeType();
    }
  }
  if (auto* instruction =
          ExtensionOf<KVTx_ZRCMessage>(container, Extensions::poiLoggingInstruction())) {
    poiLoggingInstruction_ = ZRCRef<KVTx_ZRCMessage>::retain(instruction);
  }
}
