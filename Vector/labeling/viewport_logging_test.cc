/*
 * Maps metadata and labels are built by hand, turned into viewport-logging records, and the
 * records compared with worked-out values. One helper turns a short list of optional fields into a
 * metadata container, which is either passed beside a label, set on the platform form of one, or
 * serialized into an engine label. The first cases check single records and the rules for their
 * visibility, types and feature identifier. The later ones build whole snapshots, placed-label and
 * legacy, and check which labels reach which list. There a null list and an empty one are told
 * apart, since null means the list was not gathered.
 */
#include "Vector/indoor/render_label.h"
#include "Vector/labeling/feature_labeler_snapshot.h"
#include "Vector/labeling/placed_label_snapshot.h"
#include "Vector/labeling/viewport_logging.h"
#include "Vector/labels/placed_label_renderer.h"
#include "model/tile/KVTPointOfInterest.h"
#include "platform_messages/extension_value.h"
#include "platform_messages/scalar_array.h"
#include "schemas/paint_client/client_vector_metadata.schema.platform.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"
#include "schemas/paint_protocol/feature_metadata.schema.platform.h"
#include "schemas/paint_protocol/incident_metadata.schema.platform.h"
#include "schemas/paint_protocol/spotlight_metadata.schema.platform.h"
#include "schemas/stored_tiles/labeler.schema.platform.h"
#include "schemas/tactile_directions/entity_details_common.schema.platform.h"
#include "schemas/tactile_directions/logged_feature.schema.platform.h"
#include "schemas/vuvizar/labeler/labeler_messages.schema.h"
#include "schemas/vuvizar/labeler/placed_label.schema.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace kvt_viewport_logging_test {

using Extensions = KVTx_LQVCMetadataExtensions;
using Container = ZRCRef<KVTx_LQVCMapsMetadataContainer>;

// What Make() puts into a container: a field left unset adds nothing, so a default Metadata gives
// a container with no extensions. The test tables fill it with designated initializers, which must
// follow the order of declaration, so reordering these fields breaks them.
struct Metadata {
  std::optional<int32_t> appearance;
  std::optional<int32_t> entity_class;
  std::optional<int32_t> primary_ve_type;
  std::optional<int32_t> secondary_ve_type;
  // The textual form, cell and fingerprint in hexadecimal joined by a colon: "0x7:0x8" reads as
  // cell 7, fingerprint 8. Text that does not parse may be given on purpose, to test the invalid
  // identifier.
  const char* entity_feature_id = nullptr;
  std::optional<std::pair<uint64_t, uint64_t>> interactivity;  // cell, fingerprint
  std::optional<uint64_t> incident;
  bool batch_logging = false;
};

// Each group of fields becomes one extension, built bottom up: the inner message is filled, moved
// into its wrapper, and the wrapper set on the container.
Container Make(const Metadata& m) {
  auto container = KVTx_LQVCMapsMetadataContainer::create();
  if (m.appearance) {
    auto feature = KVTx_ZJTTLoggedFeature::create();
    // Appearance is a repeated enum, so even a single value has to go in as an array, together
    // with the function that validates its raw values.
    feature->setAppearanceArray(KVTx_ZRCEnumArray::arrayWithValidationFunctionRawValue(
        ZJTTLoggedFeature_Appearance_IsValidValue, *m.appearance));
    // Tied to the appearance, so a test can expect a counterfactual record exactly when it set an
    // appearance.
    feature->setIsCounterfactual(true);
    auto logging = KVTLLoggingMetadata::create();
    logging->setFeature(std::move(feature));
    container->setExtension(Extensions::loggingMetadata(), ZRCExtensionValue::ofObject(logging));
  }
  // Class and feature id share one entity and so one extension. Setting the extension once for
  // each field would let the second replace the first.
  if (m.entity_class || m.entity_feature_id != nullptr) {
    auto entity = KVTx_ZJTTEntity::create();
    if (m.entity_class)
      entity->setEntityClass(static_cast<ZJTTEntity_EntityClass>(*m.entity_class));
    if (m.entity_feature_id != nullptr) entity->setFeatureId(m.entity_feature_id);
    auto metadata = KVTLEntityMetadata::create();
    metadata->setEntity(std::move(entity));
    container->setExtension(Extensions::entityMetadata(), ZRCExtensionValue::ofObject(metadata));
  }
  // Each type is set only when given, so a test can override the primary type and leave the
  // secondary one to the earlier rules.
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
  if (m.incident) {
    auto incident = ZJRTCIncidentMetadata::create();
    incident->setIncidentId(*m.incident);
    container->setExtension(Extensions::incidentMetadata(), ZRCExtensionValue::ofObject(incident));
  }
  // An empty instruction is enough, because the tests look only at whether one is present.
  if (m.batch_logging) {
    container->setExtension(
        Extensions::batchLoggingInstruction(),
        ZRCExtensionValue::ofObject(KVTx_LQVCBatchLoggingInstruction::create()));
  }
  return container;
}

TEST_CASE("label visibilities 2, 3 and 4 log as 1, 2 and 3, anything else as 0") {
  struct Case {
    int32_t visibility, logged;
  };
  // 1 and 5 lie just outside the mapped range 2 to 4, so they catch a plain subtraction of one
  // that lacks bounds: 5 would then log as 4 instead of 0.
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
  // The rules override field by field. With appearance 21 and class 1, the appearance first gives
  // 5210 and 6558, then the class replaces only the primary type, which leaves 9853 with 6558.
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
  // One label serves every case, since the metadata is passed beside it and not read from it. Its
  // id comes back as decimal text, "42".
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
  // In the second case the interactivity is looked at first but has cell 0, so it is incomplete
  // and the search goes on to the entity, which gives {7, 8}. In the third nothing else is there,
  // so the fingerprint-only {0, 6} is used after all.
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
    // The container from Make() is a temporary that lives until the end of this statement. That is
    // long enough for the raw pointer, as the identifier is returned by value.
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
  // Fractions on both sides of zero show that the anchor is truncated towards zero and not
  // floored: 10.9 becomes 10 and -3.7 becomes -3, where flooring would give -4.
  label.mutable_anchor_world_position()->set_x(10.9);
  label.mutable_anchor_world_position()->set_y(-3.7);
  // Bounds are stored as corner and size, while the logged rectangle is made from its edges: 1 +
  // 30 = 31 and 2 + 40 = 42.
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

  // The label still has its own bounds here, so this shows that a box passed in takes precedence
  // and is marked as needing scaling.
  const auto given = KVTViewportLoggingPlacedLabel::initWithCppPlacedLabel(
      label, Make({}), kvtcore::model::Rectangle2f(0, 0, 5, 5));
  CHECK(given->boundingBoxNeedsScaling());
  CHECK(given->boundingBox() == kvtcore::model::Rectangle2f(0, 0, 5, 5));

  // A default label has neither anchor nor bounds. Both must come out as the invalid values, not
  // as a point or box at zero, which could be a real position.
  vuvizar::labeler::PlacedLabel anchorless;
  const auto none = KVTViewportLoggingPlacedLabel::initWithCppPlacedLabel(anchorless, Make({}));
  CHECK(none->location() == kvtcore::model::Point2D(KVTPoint2DInvalid));
  CHECK(none->boundingBox() == kvtcore::model::Rectangle2f::InvalidRectangle());
}

TEST_CASE("the platform form of a placed label logs as the engine's form does") {
  const Container metadata =
      Make({.appearance = 21, .interactivity = std::pair<uint64_t, uint64_t>{4, 8}});
  // The values repeat those of the engine-form test, apart from visibility 4, which logs as 3, and
  // the metadata.
  auto platform = ZJRLPlacedLabel::create();
  platform->setId_p(9);
  platform->setLabelVisibility(static_cast<ZJRLLabelVisibility>(4));
  platform->setHasSecondaryGroup(true);
  auto anchor = ZJRLWorldPoint::create();
  anchor->setX(10.9);
  anchor->setY(-3.7);
  platform->setAnchorWorldPosition(std::move(anchor));
  // The platform form carries its container, so the initializers below take none.
  platform->setMapsMetadataContainer(metadata);
  auto bounds = ZJRLBoundingBox2D::create();
  auto corner = ZJRLVector2D::create();
  corner->setX(1);
  corner->setY(2);
  auto size = ZJRLVector2D::create();
  size->setX(30);
  size->setY(40);
  bounds->setTopLeft(std::move(corner));
  bounds->setSize(std::move(size));
  platform->setScreenSpaceBounds(std::move(bounds));

  const auto own = KVTViewportLoggingPlacedLabel::initWithPlacedLabel(*platform);
  const kvtcore::model::Rectangle2f box(0, 0, 5, 5);
  const auto given = KVTViewportLoggingPlacedLabel::initWithPlacedLabel(*platform, box);
  // The two records may differ only in their box and its scaling flag, so everything else is
  // checked for both in one loop.
  for (const auto& logged : {own, given}) {
    CHECK(logged->identifier() == "9");
    CHECK(logged->location() == kvtcore::model::Point2D(10, -3));
    CHECK(logged->visibility() == 3);
    CHECK(logged->hasSecondaryGroup());
    // Compares addresses: the record shares the label's container and does not copy it.
    CHECK(logged->mapsMetadataContainer().get() == metadata.get());
    CHECK(logged->featureID().cellID == 4);
    CHECK(logged->featureID().fprint == 8);
    CHECK(logged->veType() == 5210);
    CHECK(logged->isCounterfactual());
  }
  CHECK(own->boundingBox() == kvtcore::model::Rectangle2f(1, 2, 31, 42));
  CHECK_FALSE(own->boundingBoxNeedsScaling());
  CHECK(given->boundingBox() == box);
  CHECK(given->boundingBoxNeedsScaling());

  // No metadata container is set either, so this also covers building a record without one: the
  // feature identifier stays invalid.
  const auto anchorless =
      KVTViewportLoggingPlacedLabel::initWithPlacedLabel(*ZJRLPlacedLabel::create());
  CHECK(anchorless->location() == kvtcore::model::Point2D(KVTPoint2DInvalid));
  CHECK(anchorless->boundingBox() == kvtcore::model::Rectangle2f::InvalidRectangle());
  CHECK_FALSE(KVTFeatureIDIsValid(anchorless->featureID()));
}

// A label of the engine whose metadata is `m`: a point at world (x, 5) or, without x, a line.
vuvizar::labeler::PlacedLabel EngineLabel(uint64_t id, std::optional<int32_t> x,
                                          const Metadata& m) {
  vuvizar::labeler::PlacedLabel label;
  label.set_id(id);
  if (x) {
    label.mutable_anchor_world_position()->set_x(*x);
    label.mutable_anchor_world_position()->set_y(5);
  } else {
    // A line anchor in place of a world position is what keeps a label out of the viewport
    // elements and lets it supply a road fingerprint.
    auto* line = label.mutable_anchor_line_position();
    for (int32_t v : {0, 0, 0, 1000, 0, 0}) line->add_truncated_world_points(v);
    line->set_screen_line_fraction(0.5f);
  }
  // Make() gives the platform form of the metadata and the engine label holds its own message
  // type, so the data crosses as serialized bytes. A failed parse stops the test here, before it
  // could go on with incomplete metadata.
  REQUIRE(label.mutable_maps_metadata_container()->ParseFromString(
      std::string(Make(m)->data()->view())));
  return label;
}

// Sorted, so that callers do not depend on the order in which the snapshot walks its labels. The
// order is that of text, where "10" comes before "2". The element list must not be null.
std::vector<std::string> Identifiers(const KVTViewportLoggingSnapshot& snapshot) {
  std::vector<std::string> out;
  for (const auto& element : *snapshot.viewportLoggingElements()) {
    out.push_back(element->identifier());
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST_CASE("a placed-label snapshot logs identified point labels, road fingerprints and batches") {
  kvtcore::vector::PlacedLabelRenderer renderer;
  vuvizar::labeler::PlacedLabelUpdate update;
  *update.add_placed_labels() = EngineLabel(1, 10, {.interactivity = std::pair{3u, 4u}});
  // Neither a feature identifier nor an incident or a search entity: not worth logging.
  *update.add_placed_labels() = EngineLabel(2, 20, {.primary_ve_type = 8});
  *update.add_placed_labels() = EngineLabel(3, 30, {.incident = 12});
  *update.add_placed_labels() =
      EngineLabel(4, std::nullopt, {.interactivity = std::pair{5u, 77u}, .batch_logging = true});
  renderer.UpdatePlacedLabels(std::move(update));

  // Unplaced labels follow the same split: 5 has a point and is logged, 6 lies on a line and is
  // not.
  kvtcore::vector::PlacedLabelSet unplaced;
  unplaced.insert(EngineLabel(5, 50, {.entity_feature_id = "0x1:0x2"}));
  unplaced.insert(EngineLabel(6, std::nullopt, {.entity_feature_id = "0x1:0x3"}));
  // Metadata whose point-of-interest logging instruction does not read.
  vuvizar::labeler::PlacedLabel broken = EngineLabel(7, 70, {});
  // The outer container has to parse, so that the failure comes only when the nested instruction
  // is read. Building the records must survive that, and label 7 must appear in no list.
  REQUIRE(broken.mutable_maps_metadata_container()->ParseFromString(
      std::string("\x8a\x87\xaf\x5f\x02\xff\xff", 7)));
  unplaced.insert(broken);

  const kvtcore::vector::PlacedLabelSnapshot snapshot(nullptr, {}, std::move(unplaced),
                                                      renderer.GetCurrentLabelMap(), {}, 0);
  // The constructor takes the fingerprint switch directly, so both settings can be tested without
  // a session and its flags.
  for (const bool fprints : {false, true}) {
    CAPTURE(fprints);
    const KVTViewportLoggingPlacedLabelSnapshot logged(snapshot, fprints);
    // 1 gets in by its interactivity, 3 by its incident and 5 by its entity's feature id. 2 and 7
    // have nothing that identifies them, and 4 and 6 are lines.
    CHECK(Identifiers(logged) == std::vector<std::string>{"1", "3", "5"});
    // "77" is the fingerprint of label 4 in decimal. Label 6 is also a line with a fingerprint,
    // but it is unplaced and adds nothing.
    CHECK(*logged.roadLabelFprints() ==
          (fprints ? std::vector<std::string>{"77"} : std::vector<std::string>{}));
    // The instruction comes from label 4, which is no viewport element: the lists are filled by
    // separate rules.
    REQUIRE(logged.batchLoggingElements()->size() == 1);
    const auto* batch = dynamic_cast<const KVTViewportBatchLoggingPlacedLabel*>(
        logged.batchLoggingElements()->front().get());
    REQUIRE(batch != nullptr);
    CHECK(batch->batchLoggingInstruction() != nullptr);
    for (const auto& element : *logged.viewportLoggingElements()) {
      // Placed labels carry the snapshot's box in points; unplaced ones their own bounds.
      CHECK(element->boundingBoxNeedsScaling() == (element->identifier() != "5"));
    }
  }
}

// Wraps a model object as the feature labeler sees it. The counterfactual flag belongs to the
// feature, not to the model object.
std::shared_ptr<kvtcore::vector::LabelableFeature>
FeatureOf(std::shared_ptr<platform::foundation::Object> object, bool counterfactual = false) {
  kvtcore::vector::LabelableFeatureValues values;
  values.model_object = std::move(object);
  values.is_counterfactual = counterfactual;
  return std::make_shared<kvtcore::vector::LabelableFeature>(std::move(values));
}

// A point of interest deduped by `fprint`, or by nothing for 0.
std::shared_ptr<platform::foundation::Object> Poi(uint64_t fprint) {
  KVTPointOfInterest::Properties p;
  // The fingerprint is what the record later shows as its identifier, so Poi(12) logs as "12". For
  // 0 no server id is set, which leaves the point without a key.
  if (fprint != 0) p.serverID = KVTFeatureIDMake(1, fprint);
  return KVTPointOfInterest::initWithProperties(std::move(p));
}

// A placed label of the feature labeler: one screen rectangle, maybe a secondary group.
class PlacedLabel final : public kvtcore::vector::RenderLabel {
 public:
  PlacedLabel(std::shared_ptr<kvtcore::vector::LabelableFeature> feature,
              kvtcore::model::Rectangle2f box, bool secondary, bool secondary_visible)
      : feature_(std::move(feature)), box_(box), secondary_(secondary),
        secondary_visible_(secondary_visible) {}
  // The pointer is borrowed: the label shares ownership of the feature, so it stays valid as long
  // as the label does.
  const kvtcore::vector::LabelableFeature* labelable_feature() const override {
    return feature_.get();
  }
  std::vector<std::shared_ptr<kvtcore::model::Region2f>> Bounds() const override {
    return {std::make_shared<kvtcore::model::Rectangle2f>(box_)};
  }
  bool HasSecondaryGroup() const override { return secondary_; }
  bool IsSecondaryGroupVisible() const override { return secondary_visible_; }
  bool IsHitByTap(const kvtcore::model::Rectangle2f&) const override { return false; }

 private:
  const std::shared_ptr<kvtcore::vector::LabelableFeature> feature_;
  const kvtcore::model::Rectangle2f box_;
  const bool secondary_;
  const bool secondary_visible_;
};

TEST_CASE("the legacy records log shown and hidden points of interest and batch the placed") {
  using Snapshot = kvtcore::vector::FeatureLabelerSnapshot;
  const auto placed = FeatureOf(Poi(11));
  const auto counterfactual = FeatureOf(Poi(12), /*counterfactual=*/true);
  const auto overlapped = FeatureOf(Poi(13));
  const auto keyless = FeatureOf(Poi(0));
  // A plain object that is no point of interest. It has the same result as two of the points, so
  // only its class can keep it out of the lists.
  const auto other = FeatureOf(std::make_shared<platform::foundation::Object>());
  const kvtcore::model::Rectangle2f box(1, 2, 3, 4);
  const kvtcore::model::Rectangle2f label_box(5, 6, 7, 8);
  // Point 11 has both a result and a placed label but is logged once, from the label: box 5, 6, 7,
  // 8 and visibility 1. Result 1 logs the counterfactual 12 with visibility 2, and result 5 logs
  // 13 with visibility 3. The keyless point is left out, although it too has both a result and a
  // label.
  const Snapshot snapshot({placed, counterfactual, overlapped, keyless, other},
                          {{placed, {1, box}},
                           {counterfactual, {1, box}},
                           {overlapped, {5, box}},
                           {keyless, {5, box}},
                           {other, {1, box}}},
                          {std::make_shared<PlacedLabel>(placed, label_box, true, false),
                           std::make_shared<PlacedLabel>(keyless, label_box, false, false)},
                          {}, 0);
  // Read through the interface every snapshot of labels answers.
  const kvtcore::vector::LabelSnapshotInternals& internals = snapshot;

  const auto logged = KVTViewportLoggingLegacySnapshot::initWithLabelSnapshot(&internals);
  REQUIRE(logged->batchLoggingElements() != nullptr);
  // Shared pointers compare by address, so this checks that the list holds the very model objects,
  // in the order of the features. Point 13, with result 5, is not batched.
  CHECK(*logged->batchLoggingElements() == KVTViewportLoggingSnapshot::BatchLoggingElements{
                                               placed->model_object, counterfactual->model_object});
  // Flattened to tuples so that one comparison covers identifier, visibility and box. The list is
  // not sorted, so the order counts as well: features first, then placed labels.
  std::vector<std::tuple<std::string, int32_t, kvtcore::model::Rectangle2f>> elements;
  for (const auto& element : *logged->viewportLoggingElements()) {
    elements.emplace_back(element->identifier(), element->visibility(), element->boundingBox());
  }
  // Features log their result's box; a placed label its own, and 1 while its secondary group
  // is hidden.
  CHECK(elements == std::vector<std::tuple<std::string, int32_t, kvtcore::model::Rectangle2f>>{
                        {"12", 2, box}, {"13", 3, box}, {"11", 1, label_box}});
  // Null and not empty: the legacy records do not gather road fingerprints at all.
  CHECK(logged->roadLabelFprints() == nullptr);
}

TEST_CASE("a point of interest without a deduping key is logged as None") {
  // The cast is valid because Poi() makes a KVTPointOfInterest and only returns it under its base
  // type.
  const auto element = KVTViewportLoggingPointOfInterest::initWithPointOfInterest(
      std::static_pointer_cast<const KVTPointOfInterest>(Poi(0)), {}, 0, false);
  CHECK(element->identifier() == "None");
  CHECK(element->boundingBoxNeedsScaling());
}

TEST_CASE("without a label snapshot the legacy records hold no lists") {
  // The call still returns an object, so a reader has to check each list for null and not the
  // snapshot.
  const auto none = KVTViewportLoggingLegacySnapshot::initWithLabelSnapshot(nullptr);
  CHECK(none->batchLoggingElements() == nullptr);
  CHECK(none->viewportLoggingElements() == nullptr);
  CHECK(none->roadLabelFprints() == nullptr);
}

}  // namespace kvt_viewport_logging_test
