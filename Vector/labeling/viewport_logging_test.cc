#include "Vector/labeling/viewport_logging.h"
#include "platform_messages/extension_value.h"
#include "platform_messages/scalar_array.h"
#include "schemas/paint_client/client_vector_metadata.schema.platform.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"
#include "schemas/paint_protocol/feature_metadata.schema.platform.h"
#include "schemas/paint_protocol/spotlight_metadata.schema.platform.h"
#include "schemas/tactile_directions/entity_details_common.schema.platform.h"
#include "schemas/tactile_directions/logged_feature.schema.platform.h"
#include "schemas/vuvizar/labeler/placed_label.schema.h"

#include <doctest/doctest.h>

#include <optional>
#include <string>

namespace kvt_viewport_logging_test {

using Extensions = KVTx_LQVCMetadataExtensions;
using Container = ZRCRef<KVTx_LQVCMapsMetadataContainer>;

struct Metadata {
  std::optional<int32_t> appearance;
  std::optional<int32_t> entity_class;
  std::optional<int32_t> primary_ve_type;
  std::optional<int32_t> secondary_ve_type;
  const char* entity_feature_id = nullptr;
  std::optional<std::pair<uint64_t, uint64_t>> interactivity;  // cell, fingerprint
};

Container Make(const Metadata& m) {
  auto container = KVTx_LQVCMapsMetadataContainer::create();
  if (m.appearance) {
    auto feature = KVTx_ZJTTLoggedFeature::create();
    feature->setAppearanceArray(KVTx_ZRCEnumArray::arrayWithValidationFunctionRawValue(
        ZJTTLoggedFeature_Appearance_IsValidValue, *m.appearance));
    feature->setIsCounterfactual(true);
    auto logging = KVTLLoggingMetadata::create();
    logging->setFeature(std::move(feature));
    container->setExtension(Extensions::loggingMetadata(), ZRCExtensionValue::ofObject(logging));
  }
  if (m.entity_class || m.entity_feature_id != nullptr) {
    auto entity = KVTx_ZJTTEntity::create();
    if (m.entity_class)
      entity->setEntityClass(static_cast<ZJTTEntity_EntityClass>(*m.entity_class));
    if (m.entity_feature_id != nullptr) entity->setFeatureId(m.entity_feature_id);
    auto metadata = KVTLEntityMetadata::create();
    metadata->setEntity(std::move(entity));
    container->setExtension(Extensions::entityMetadata(), ZRCExtensionValue::ofObject(metadata));
  }
  if (m.primary_ve_type || m.secondary_ve_type) {
    auto visual = KVTx_LQVVisualElementMetadata::create();
    if (m.primary_ve_type) visual->setPrimaryLabelGroupVeType(*m.primary_ve_type);
    if (m.secondary_ve_type) visual->setSecondaryLabelGroupVeType(*m.secondary_ve_type);
    container->setExtension(Extensions::visualElementMetadata(),
                            ZRCExtensionValue::ofObject(visual));
  }
  if (m.interactivity) {
    auto interactivity = KVTx_LQVCInteractivityMetadata::create();
    interactivity->setCellId(m.interactivity->first);
    interactivity->setFprint(m.interactivity->second);
    container->setExtension(Extensions::interactivityMetadata(),
                            ZRCExtensionValue::ofObject(interactivity));
  }
  return container;
}

TEST_CASE("label visibilities 2, 3 and 4 log as 1, 2 and 3, anything else as 0") {
  struct Case {
    int32_t visibility, logged;
  };
  for (const Case& c : {Case{2, 1}, Case{3, 2}, Case{4, 3}, Case{0, 0}, Case{1, 0}, Case{5, 0}}) {
    CAPTURE(c.visibility);
    CHECK(KVTViewportLoggingVisibility(c.visibility) == c.logged);
  }
}

TEST_CASE("visual-element types come from the metadata, later rules winning") {
  struct Case {
    const char* name;
    Metadata metadata;
    int32_t ve_type, secondary;
  };
  const Case cases[] = {
      {"none", {}, -1, -1},
      {"promoted pin", {.appearance = 21}, 5210, 6558},
      {"another appearance", {.appearance = 1}, -1, -1},
      {"entity of class 1", {.entity_class = 1}, 9853, -1},
      {"entity beats the appearance", {.appearance = 21, .entity_class = 1}, 9853, 6558},
      {"explicit types beat both",
       {.appearance = 21, .entity_class = 1, .primary_ve_type = 7, .secondary_ve_type = 8},
       7,
       8},
  };
  vuvizar::labeler::PlacedLabel label;
  label.set_id(42);
  for (const Case& c : cases) {
    CAPTURE(std::string(c.name));
    const auto logged =
        KVTViewportLoggingPlacedLabel::initWithCppPlacedLabel(label, Make(c.metadata));
    CHECK(logged->veType() == c.ve_type);
    CHECK(logged->secondaryVeType() == c.secondary);
    CHECK(logged->isCounterfactual() == c.metadata.appearance.has_value());
    CHECK(logged->identifier() == "42");
  }
}

TEST_CASE("the feature identifier is the first complete one, else one with a fingerprint") {
  struct Case {
    const char* name;
    Metadata metadata;
    KVTFeatureID id;
  };
  const Case cases[] = {
      {"interactivity", {.interactivity = std::pair<uint64_t, uint64_t>{5, 6}}, {5, 6}},
      {"entity completes a fingerprint-only interactivity",
       {.entity_feature_id = "0x7:0x8", .interactivity = std::pair<uint64_t, uint64_t>{0, 6}},
       {7, 8}},
      {"fingerprint only", {.interactivity = std::pair<uint64_t, uint64_t>{0, 6}}, {0, 6}},
      {"nothing usable", {.entity_feature_id = "not an id"}, kKVTFeatureIDInvalid},
  };
  for (const Case& c : cases) {
    CAPTURE(std::string(c.name));
    const KVTFeatureID id = KVTCompleteFeatureIdFromMapsMetadataContainer(Make(c.metadata).get());
    CHECK(id.cellID == c.id.cellID);
    CHECK(id.fprint == c.id.fprint);
  }
}

TEST_CASE("a placed label logs its anchor, its bounds and its secondary group") {
  vuvizar::labeler::PlacedLabel label;
  label.set_id(9);
  label.set_label_visibility(static_cast<vuvizar::labeler::LabelVisibility>(3));
  label.set_has_secondary_group(true);
  label.mutable_anchor_world_position()->set_x(10.9);
  label.mutable_anchor_world_position()->set_y(-3.7);
  auto* bounds = label.mutable_screen_space_bounds();
  bounds->mutable_top_left()->set_x(1);
  bounds->mutable_top_left()->set_y(2);
  bounds->mutable_size()->set_x(30);
  bounds->mutable_size()->set_y(40);

  const auto own = KVTViewportLoggingPlacedLabel::initWithCppPlacedLabel(label, Make({}));
  CHECK(own->location() == kvtcore::model::Point2D(10, -3));
  CHECK(own->boundingBox() == kvtcore::model::Rectangle2f(1, 2, 31, 42));
  CHECK_FALSE(own->boundingBoxNeedsScaling());
  CHECK(own->visibility() == 2);
  CHECK(own->hasSecondaryGroup());

  const auto given = KVTViewportLoggingPlacedLabel::initWithCppPlacedLabel(
      label, Make({}), kvtcore::model::Rectangle2f(0, 0, 5, 5));
  CHECK(given->boundingBoxNeedsScaling());
  CHECK(given->boundingBox() == kvtcore::model::Rectangle2f(0, 0, 5, 5));

  vuvizar::labeler::PlacedLabel anchorless;
  const auto none = KVTViewportLoggingPlacedLabel::initWithCppPlacedLabel(anchorless, Make({}));
  CHECK(none->location() == kvtcore::model::Point2D(KVTPoint2DInvalid));
  CHECK(none->boundingBox() == kvtcore::model::Rectangle2f::InvalidRectangle());
}

}  // namespace kvt_viewport_logging_test
