/*
 * Turns the labels of a map viewport into elements for logging, each carrying an identifier,
 * feature ID, location, box, visibility and types. Placed labels, in C++ or platform message form,
 * are reduced to one constructor that reads the metadata container's extensions once and stores
 * the results, while point-of-interest elements hold the model object and read from it on each
 * call. Two snapshot classes walk a label snapshot in their constructors, filter what is worth
 * logging, and publish the finished lists as shared const vectors. Missing metadata gives empty
 * references or default values, so one incomplete label does not stop the rest.
 */
#include "Vector/labeling/viewport_logging.h"

#include "Vector/indoor/render_label.h"
#include "Vector/labeling/placed_label_snapshot.h"
#include "Vector/render_tiles/labelable_feature.h"
#include "Vector/tiles/KVTLine.h"
#include "model/geometry/kvt_point2d.h"
#include "model/tile/KVTPointOfInterest.h"
#include "model/tile/KVTPointOfInterestExtensions.h"
#include "network/experiment_flags.h"
#include "platform_messages/scalar_array.h"
#include "schemas/paint_client/client_vector_metadata.schema.platform.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"
#include "schemas/paint_protocol/feature_metadata.schema.platform.h"
#include "schemas/paint_protocol/incident_metadata.schema.platform.h"
#include "schemas/paint_protocol/spotlight_metadata.schema.platform.h"
#include "schemas/stored_tiles/labeler.schema.platform.h"
#include "schemas/tactile_directions/entity_details_common.schema.platform.h"
#include "schemas/tactile_directions/logged_feature.schema.platform.h"
#include "schemas/vuvizar/labeler/placed_label.schema.h"
#include "sdk/ServiceRegistry/Source/KVTMapSessionID.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/parameters/KVTFlagSets.h"
#include "tiles/KVTRenderOpInfo.h"

#include <optional>
#include <utility>

namespace {

using Extensions = KVTx_LQVCMetadataExtensions;

// A logged feature shown as a promoted pin, and what it logs.
constexpr int32_t kPromotedPinAppearance = 21;
// Starting values only: a placed label's entity class or visual element metadata can still replace
// them in commonInit.
constexpr int32_t kPromotedPinVeType = 5210;
constexpr int32_t kPromotedPinSecondaryVeType = 6558;
// An entity of this class, and what its label logs.
constexpr int32_t kEntityClassWithVeType = 1;
constexpr int32_t kEntityVeType = 9853;

// Folds a null message and an absent extension into one null result, so callers can test it within
// an if initializer. The pointer is not retained here; code that keeps it beyond the message's
// lifetime has to wrap it in a ZRCRef, as commonInit does.
template <typename T>
T* ExtensionOf(const KVTx_ZRCMessage* message, const KVTx_ZRCExtensionDescriptor* extension) {
  if (message == nullptr || !message->hasExtension(extension)) return nullptr;
  return message->getExtension(extension).objectAs<T>();
}

// Adds a reference and widens the type to the base message, which lets accessors for different
// metadata share one return type. Null becomes an empty reference.
template <typename T>
ZRCRef<KVTx_ZRCMessage> Retained(T* message) {
  return message == nullptr ? ZRCRef<KVTx_ZRCMessage>() : ZRCRef<KVTx_ZRCMessage>::retain(message);
}

// A point label without a feature identifier is still worth logging when it names an incident
// or a search entity.
bool IdentifiesIncidentOrQuery(const KVTx_LQVCMapsMetadataContainer* container) {
  // The extension alone is not enough: an incident without an ID falls through to the entity test
  // below.
  if (const auto* incident =
          ExtensionOf<ZJRTCIncidentMetadata>(container, Extensions::incidentMetadata());
      incident != nullptr && incident->hasIncidentId()) {
    return true;
  }
  const auto* entity = ExtensionOf<KVTLEntityMetadata>(container, Extensions::entityMetadata());
  return entity != nullptr && entity->hasEntity() && entity->entity()->hasQuery();
}

// Missing flags or a missing flag count as disabled. The session is looked up on each call, so the
// snapshot factory calls this once and passes the answer in, keeping one setting for the whole
// pass.
bool RoadLabelFprintsEnabled() {
  const auto flags = InjectKVTRouteLoggingFlags(SRLMakeKVTMapSessionIDForInjection());
  if (flags == nullptr) return false;
  const auto flag = flags->enableRoadLabelFprintsInViewportLoggingFlag();
  return flag != nullptr && flag->isEnabled();
}

// The model marks a missing key with a sentinel value. The legacy snapshot drops points of
// interest that carry it, and identifier() replaces it with a fixed text.
bool HasUsableDedupingKey(const KVTPointOfInterest& poi) {
  return poi.dedupingKey() != KVTPointOfInterestInvalidDedupingKey;
}

}  // namespace

KVTViewportLoggingElement::~KVTViewportLoggingElement() = default;
// Metadata is optional for an element: these defaults return empty references, and the
// point-of-interest element supplies its own versions.
ZRCRef<KVTx_ZRCMessage> KVTViewportLoggingElement::loggingMetadata() const {
  return {};
}
ZRCRef<KVTx_ZRCMessage> KVTViewportLoggingElement::adMetadata() const {
  return {};
}
ZRCRef<KVTx_ZRCMessage> KVTViewportLoggingElement::visualElementMetadata() const {
  return {};
}
KVTViewportLoggingSnapshot::~KVTViewportLoggingSnapshot() = default;

// Maps the labeler's visibility to the logged scale: 2 becomes 1, 3 becomes 2 and 4 becomes 3.
// Everything else, including 1 and unknown values, logs as 0. The legacy snapshot writes values of
// the logged scale directly and must not pass them through here.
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

// Looks for the most complete ID in a fixed order: interactivity, maps API, then entity metadata.
// The first one with both cell and fingerprint wins. For example, if interactivity gives
// fingerprint 7 without a usable cell and the API string gives both parts, the API's ID is
// returned; if no source has both, the ID with fingerprint 7 is.
KVTFeatureID
KVTCompleteFeatureIdFromMapsMetadataContainer(const KVTx_LQVCMapsMetadataContainer* container) {
  std::optional<KVTFeatureID> fingerprint_only;
  // Returns true only for a complete ID, which ends the search. As a side effect it remembers the
  // first fingerprint-only ID, and later ones do not replace it. An ID without a fingerprint is
  // dropped even if it has a cell.
  auto consider = [&](KVTFeatureID id) {
    if (!KVTFeatureIDIsValid(id) || !KVTFeatureIDHasFprint(id)) return false;
    if (KVTFeatureIDHasCellID(id)) return true;
    if (!fingerprint_only.has_value()) fingerprint_only = id;
    return false;
  };
  // Both fields must be set before an ID is built from them; with only one present, the search
  // moves on to the next source.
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
  // A null container also ends here, since each lookup above returns null for it, and yields the
  // invalid ID.
  return fingerprint_only.value_or(kKVTFeatureIDInvalid);
}

std::shared_ptr<KVTViewportLoggingPlacedLabel>
KVTViewportLoggingPlacedLabel::initWithCppPlacedLabel(
    const vuvizar::labeler::PlacedLabel& label, ZRCRef<KVTx_LQVCMapsMetadataContainer> container,
    const kvtcore::model::Rectangle2f& boundingBox) {
  // A box supplied by the caller is flagged as still needing scaling, unlike one taken from the
  // label's own screen bounds in the overload below.
  return std::make_shared<KVTViewportLoggingPlacedLabel>(label, std::move(container), boundingBox,
                                                         true);
}

std::shared_ptr<KVTViewportLoggingPlacedLabel>
KVTViewportLoggingPlacedLabel::initWithCppPlacedLabel(
    const vuvizar::labeler::PlacedLabel& label, ZRCRef<KVTx_LQVCMapsMetadataContainer> container) {
  // Stays invalid when the label has no bounds, so a missing box can be told apart from an empty
  // one at the origin.
  kvtcore::model::Rectangle2f box = kvtcore::model::Rectangle2f::InvalidRectangle();
  if (label.has_screen_space_bounds()) {
    const auto& bounds = label.screen_space_bounds();
    const float x = bounds.top_left().x(), y = bounds.top_left().y();
    // The message stores a corner and a size while the rectangle takes two corners: top left (10,
    // 20) with size (30, 5) becomes (10, 20, 40, 25).
    box = kvtcore::model::Rectangle2f(x, y, x + bounds.size().x(), y + bounds.size().y());
  }
  return std::make_shared<KVTViewportLoggingPlacedLabel>(label, std::move(container), box, false);
}

namespace {

// The cast drops any fraction toward zero, so 12.9 becomes 12 and -3.7 becomes -3. Coordinates
// must fit in 32 bits.
kvtcore::model::Point2D LoggedLocation(const vuvizar::labeler::PlacedLabel& label) {
  if (label.has_anchor_world_position()) {
    return kvtcore::model::Point2D(static_cast<int32_t>(label.anchor_world_position().x()),
                                   static_cast<int32_t>(label.anchor_world_position().y()));
  }
  // A label anchored on a line logs the origin, which keeps it distinct from a label with no
  // anchor at all, which logs the invalid point.
  if (label.has_anchor_line_position()) return kvtcore::model::Point2D(0, 0);
  return kvtcore::model::Point2D(KVTPoint2DInvalid);
}

// The platform form places its anchor only at a world point.
kvtcore::model::Point2D LoggedLocation(const ZJRLPlacedLabel& label) {
  // Fetched before the checks but dereferenced only after them: an unset anchor case or a null
  // point both give the invalid location.
  const ZJRLWorldPoint* anchor = label.anchorWorldPosition();
  if (label.anchorPlacementOneOfCase() == 0 || anchor == nullptr) {
    return kvtcore::model::Point2D(KVTPoint2DInvalid);
  }
  return kvtcore::model::Point2D(static_cast<int32_t>(anchor->x()),
                                 static_cast<int32_t>(anchor->y()));
}

// Common end of both platform-form factories. The container is retained because the message only
// lends a pointer, and the element keeps it as a member.
std::shared_ptr<KVTViewportLoggingPlacedLabel>
LoggedPlacedLabel(const ZJRLPlacedLabel& label, const kvtcore::model::Rectangle2f& boundingBox,
                  bool boundingBoxNeedsScaling) {
  KVTx_LQVCMapsMetadataContainer* container = label.mapsMetadataContainer();
  return std::make_shared<KVTViewportLoggingPlacedLabel>(
      label.id_p(), LoggedLocation(label), static_cast<int32_t>(label.labelVisibility()),
      label.hasSecondaryGroup(),
      container != nullptr ? ZRCRef<KVTx_LQVCMapsMetadataContainer>::retain(container)
                           : ZRCRef<KVTx_LQVCMapsMetadataContainer>(),
      boundingBox, boundingBoxNeedsScaling);
}

}  // namespace

std::shared_ptr<KVTViewportLoggingPlacedLabel>
KVTViewportLoggingPlacedLabel::initWithPlacedLabel(const ZJRLPlacedLabel& label,
                                                   const kvtcore::model::Rectangle2f& boundingBox) {
  return LoggedPlacedLabel(label, boundingBox, true);
}

std::shared_ptr<KVTViewportLoggingPlacedLabel>
KVTViewportLoggingPlacedLabel::initWithPlacedLabel(const ZJRLPlacedLabel& label) {
  kvtcore::model::Rectangle2f box = kvtcore::model::Rectangle2f::InvalidRectangle();
  // Both the corner and the size must be present to build a box; otherwise the rectangle stays
  // invalid, as in the C++ form.
  const ZJRLBoundingBox2D* bounds =
      label.hasScreenSpaceBounds() ? label.screenSpaceBounds() : nullptr;
  if (bounds != nullptr && bounds->topLeft() != nullptr && bounds->size() != nullptr) {
    const float x = bounds->topLeft()->x(), y = bounds->topLeft()->y();
    box = kvtcore::model::Rectangle2f(x, y, x + bounds->size()->x(), y + bounds->size()->y());
  }
  return LoggedPlacedLabel(label, box, false);
}

// Only unpacks the message into plain values and delegates, so both label forms share the same
// metadata handling.
KVTViewportLoggingPlacedLabel::KVTViewportLoggingPlacedLabel(
    const vuvizar::labeler::PlacedLabel& label, ZRCRef<KVTx_LQVCMapsMetadataContainer> container,
    const kvtcore::model::Rectangle2f& boundingBox, bool boundingBoxNeedsScaling)
    : KVTViewportLoggingPlacedLabel(label.id(), LoggedLocation(label),
                                    static_cast<int32_t>(label.label_visibility()),
                                    label.has_secondary_group(), std::move(container), boundingBox,
                                    boundingBoxNeedsScaling) {}

// featureID_ is computed from container_, not from the parameter, which has been moved from by
// then. Members initialize in their declaration order, not the order of this list, so container_
// must stay declared before featureID_.
KVTViewportLoggingPlacedLabel::KVTViewportLoggingPlacedLabel(
    uint64_t labelID, kvtcore::model::Point2D location, int32_t labelVisibility,
    bool hasSecondaryGroup, ZRCRef<KVTx_LQVCMapsMetadataContainer> container,
    const kvtcore::model::Rectangle2f& boundingBox, bool boundingBoxNeedsScaling)
    : container_(std::move(container)), identifier_(std::to_string(labelID)),
      featureID_(KVTCompleteFeatureIdFromMapsMetadataContainer(container_.get())),
      location_(location), boundingBox_(boundingBox),
      boundingBoxNeedsScaling_(boundingBoxNeedsScaling),
      visibility_(KVTViewportLoggingVisibility(labelVisibility)),
      hasSecondaryGroup_(hasSecondaryGroup) {
  commonInit();
}

KVTViewportLoggingPlacedLabel::~KVTViewportLoggingPlacedLabel() = default;

ZRCRef<KVTx_ZRCMessage> KVTViewportLoggingPlacedLabel::poiLoggingInstruction() const {
  return poiLoggingInstruction_;
}

// Needs container_ to be set already. The types are built in layers where later sources win: none,
// promoted pin, entity class, then visual element metadata. A promoted pin with entity class 1
// ends with 9853 and 6558; if its visual element metadata also sets a primary type of 42, the
// result is 42 and 6558. Reordering these blocks changes what is logged.
void KVTViewportLoggingPlacedLabel::commonInit() {
  const KVTx_LQVCMapsMetadataContainer* container = container_.get();
  const auto* logging = ExtensionOf<KVTLLoggingMetadata>(container, Extensions::loggingMetadata());
  const KVTx_ZJTTLoggedFeature* feature =
      logging != nullptr && logging->hasFeature() ? logging->feature() : nullptr;
  isCounterfactual_ = feature != nullptr && feature->isCounterfactual();
  veType_ = secondaryVeType_ = KVTx_kZJCSTypeForLoggingNone;
  if (feature != nullptr && feature->appearanceArray() != nullptr) {
    const KVTx_ZRCEnumArray& appearances = *feature->appearanceArray();
    // One matching appearance is enough, wherever it stands in the array, and repeats have no
    // further effect.
    for (uint64_t i = 0; i < appearances.count(); ++i) {
      if (appearances.rawValueAtIndex(i) != kPromotedPinAppearance) continue;
      veType_ = kPromotedPinVeType;
      secondaryVeType_ = kPromotedPinSecondaryVeType;
      break;
    }
  }
  // Replaces the primary type only, so a secondary type set by the pin appearance survives.
  if (const auto* entity = ExtensionOf<KVTLEntityMetadata>(container, Extensions::entityMetadata());
      entity != nullptr && entity->hasEntity() &&
      static_cast<int32_t>(entity->entity()->entityClass()) == kEntityClassWithVeType) {
    veType_ = kEntityVeType;
  }
  if (const auto* visual = ExtensionOf<KVTx_LQVVisualElementMetadata>(
          container, Extensions::visualElementMetadata())) {
    // Each type is overridden only if its own field is set; an unset field leaves the value from
    // the earlier layers.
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

// ----- KVTViewportLoggingPointOfInterest

std::shared_ptr<KVTViewportLoggingPointOfInterest>
KVTViewportLoggingPointOfInterest::initWithPointOfInterest(
    std::shared_ptr<const KVTPointOfInterest> pointOfInterest,
    const kvtcore::model::Rectangle2f& boundingBox, int32_t visibility, bool hasSecondaryGroup) {
  // The accessors dereference the object without checking, so null is refused here. Code calling
  // the constructor directly must ensure a non-null object itself.
  if (pointOfInterest == nullptr) return nullptr;
  return std::make_shared<KVTViewportLoggingPointOfInterest>(
      std::move(pointOfInterest), boundingBox, visibility, hasSecondaryGroup);
}

// The visibility is stored as given, so callers pass a value already on the logged scale.
KVTViewportLoggingPointOfInterest::KVTViewportLoggingPointOfInterest(
    std::shared_ptr<const KVTPointOfInterest> pointOfInterest,
    const kvtcore::model::Rectangle2f& boundingBox, int32_t visibility, bool hasSecondaryGroup)
    : pointOfInterest_(std::move(pointOfInterest)), boundingBox_(boundingBox),
      visibility_(visibility), hasSecondaryGroup_(hasSecondaryGroup) {}

KVTViewportLoggingPointOfInterest::~KVTViewportLoggingPointOfInterest() = default;

// The fallback text matters for elements created outside the legacy snapshot, which filters out
// unusable keys before it builds any.
std::string KVTViewportLoggingPointOfInterest::identifier() const {
  return HasUsableDedupingKey(*pointOfInterest_) ? pointOfInterest_->dedupingKey() : "None";
}
KVTFeatureID KVTViewportLoggingPointOfInterest::featureID() const {
  return pointOfInterest_->fullFeatureID();
}
bool KVTViewportLoggingPointOfInterest::isCounterfactual() const {
  return pointOfInterest_->isCounterfactual();
}
int32_t KVTViewportLoggingPointOfInterest::veType() const {
  return pointOfInterest_->veType();
}
int32_t KVTViewportLoggingPointOfInterest::secondaryVeType() const {
  return pointOfInterest_->secondaryVeType();
}
kvtcore::model::Point2D KVTViewportLoggingPointOfInterest::location() const {
  const KVTPoint2D p = pointOfInterest_->location();
  return kvtcore::model::Point2D(p.x, p.y);
}
// Two absences are covered: no extensions object at all, and extensions whose instruction is null,
// which Retained turns into an empty reference.
ZRCRef<KVTx_ZRCMessage> KVTViewportLoggingPointOfInterest::poiLoggingInstruction() const {
  const auto& extensions = pointOfInterest_->extensions();
  return extensions == nullptr ? ZRCRef<KVTx_ZRCMessage>()
                               : Retained(extensions->poiLoggingInstruction());
}
ZRCRef<KVTx_ZRCMessage> KVTViewportLoggingPointOfInterest::loggingMetadata() const {
  const auto& extensions = pointOfInterest_->extensions();
  return extensions == nullptr ? ZRCRef<KVTx_ZRCMessage>()
                               : Retained(extensions->loggingMetadata());
}
// Comes from the render operation's feature metadata rather than the extensions. Each link in the
// chain may be missing, and an unset field gives an empty reference instead of a message.
ZRCRef<KVTx_ZRCMessage> KVTViewportLoggingPointOfInterest::adMetadata() const {
  const auto& info = pointOfInterest_->renderOpInfo();
  const auto* metadata = info == nullptr ? nullptr : info->featureMetadata();
  return metadata != nullptr && metadata->hasAdMetadata() ? Retained(metadata->adMetadata())
                                                          : ZRCRef<KVTx_ZRCMessage>();
}
ZRCRef<KVTx_ZRCMessage> KVTViewportLoggingPointOfInterest::visualElementMetadata() const {
  const auto& info = pointOfInterest_->renderOpInfo();
  const auto* metadata = info == nullptr ? nullptr : info->featureMetadata();
  return metadata != nullptr && metadata->hasVisualElementMetadata()
             ? Retained(metadata->visualElementMetadata())
             : ZRCRef<KVTx_ZRCMessage>();
}

// ----- KVTViewportBatchLoggingPlacedLabel

constinit const platform::foundation::ObjectClass KVTViewportBatchLoggingPlacedLabel::kClass{
    "KVTViewportBatchLoggingPlacedLabel", &platform::foundation::Object::kClass};

std::shared_ptr<KVTViewportBatchLoggingPlacedLabel>
KVTViewportBatchLoggingPlacedLabel::initWithMapsMetadataContainer(
    const KVTx_LQVCMapsMetadataContainer* container) {
  // A container without the extension still produces an element, with an empty instruction. The
  // snapshot constructor tests for the extension first to avoid adding such elements.
  auto* instruction = ExtensionOf<KVTx_LQVCBatchLoggingInstruction>(
      container, Extensions::batchLoggingInstruction());
  return std::make_shared<KVTViewportBatchLoggingPlacedLabel>(
      instruction == nullptr ? ZRCRef<KVTx_LQVCBatchLoggingInstruction>()
                             : ZRCRef<KVTx_LQVCBatchLoggingInstruction>::retain(instruction));
}

KVTViewportBatchLoggingPlacedLabel::KVTViewportBatchLoggingPlacedLabel(
    ZRCRef<KVTx_LQVCBatchLoggingInstruction> instruction)
    : batchLoggingInstruction_(std::move(instruction)) {}

KVTViewportBatchLoggingPlacedLabel::~KVTViewportBatchLoggingPlacedLabel() = default;

// ----- KVTViewportLoggingPlacedLabelSnapshot

std::shared_ptr<KVTViewportLoggingPlacedLabelSnapshot>
KVTViewportLoggingPlacedLabelSnapshot::initWithLabelSnapshot(
    const kvtcore::vector::LabelSnapshotInternals& snapshot) {
  return std::make_shared<KVTViewportLoggingPlacedLabelSnapshot>(snapshot,
                                                                 RoadLabelFprintsEnabled());
}

// Makes three passes: visible labels for elements and road fingerprints, non-placed labels for
// further elements, and visible labels again for batch instructions. Elements therefore list
// visible labels ahead of non-placed ones.
KVTViewportLoggingPlacedLabelSnapshot::KVTViewportLoggingPlacedLabelSnapshot(
    const kvtcore::vector::LabelSnapshotInternals& snapshot, bool roadLabelFprintsEnabled) {
  Elements elements;
  Fprints fprints;
  BatchLoggingElements batch;
  const auto& visible = snapshot.infoForVisibleLabels();
  for (const auto& info : visible) {
    const KVTx_LQVCMapsMetadataContainer* metadata = info.metadata.get();
    // Only point labels have a position; line labels log their road's fingerprint instead.
    if (KVTPoint2DIsValid(info.position.point())) {
      // Metadata is checked before the label lookup: a point label with neither a valid feature ID
      // nor an incident or query is dropped.
      if (!KVTFeatureIDIsValid(KVTCompleteFeatureIdFromMapsMetadataContainer(metadata)) &&
          !IdentifiesIncidentOrQuery(metadata)) {
        continue;
      }
      // The visible entry holds metadata and bounds, but the anchor and visibility come from the
      // placed label with the same ID. An entry with no match, or whose match has no world anchor,
      // is skipped.
      const vuvizar::labeler::PlacedLabel* found = snapshot.placed_labels().find(info.label_id);
      if (found == nullptr || !found->has_anchor_world_position()) continue;
      elements.push_back(KVTViewportLoggingPlacedLabel::initWithCppPlacedLabel(
          *found, info.metadata, info.screen_bounds));
    } else if (roadLabelFprintsEnabled) {
      if (const auto* interactivity = ExtensionOf<KVTx_LQVCInteractivityMetadata>(
              metadata, Extensions::interactivityMetadata())) {
        // Nothing removes duplicates, so two visible labels with the same fingerprint add it
        // twice.
        fprints.push_back(std::to_string(interactivity->fprint()));
      }
    }
  }
  for (const auto& label : snapshot.non_placed_labels()) {
    // These labels skip the identity test used for visible ones; a world anchor and readable
    // metadata are enough.
    if (!label.has_anchor_world_position()) continue;
    std::optional<platform::foundation::Error> error;
    auto container = kvtcore::vector::ParsePlacedLabelMetadata(label, &error);
    // A parse failure costs only this label, and the loop carries on with the next.
    if (error.has_value() || container == nullptr) continue;
    elements.push_back(KVTViewportLoggingPlacedLabel::initWithCppPlacedLabel(label, container));
  }
  // Kept apart from the first loop because that one skips unidentified point labels and makes no
  // element for line labels, yet their batch instructions still have to be collected.
  for (const auto& info : visible) {
    const KVTx_LQVCMapsMetadataContainer* metadata = info.metadata.get();
    if (metadata == nullptr || !metadata->hasExtension(Extensions::batchLoggingInstruction())) {
      continue;
    }
    batch.push_back(KVTViewportBatchLoggingPlacedLabel::initWithMapsMetadataContainer(metadata));
  }
  // The lists are filled as locals and then frozen behind pointers to const, so readers can share
  // them without copying.
  viewportLoggingElements_ = std::make_shared<const Elements>(std::move(elements));
  roadLabelFprints_ = std::make_shared<const Fprints>(std::move(fprints));
  batchLoggingElements_ = std::make_shared<const BatchLoggingElements>(std::move(batch));
}

// ----- KVTViewportLoggingLegacySnapshot

std::shared_ptr<KVTViewportLoggingLegacySnapshot>
KVTViewportLoggingLegacySnapshot::initWithLabelSnapshot(
    const kvtcore::vector::LabelSnapshotInternals* snapshot) {
  return std::make_shared<KVTViewportLoggingLegacySnapshot>(snapshot);
}

KVTViewportLoggingLegacySnapshot::KVTViewportLoggingLegacySnapshot(
    const kvtcore::vector::LabelSnapshotInternals* snapshot) {
  // Unlike the placed-label snapshot, this one accepts null; it then returns before either list is
  // created, leaving both members at their initial values.
  if (snapshot == nullptr) return;
  constexpr int32_t kPlaced = 1;
  constexpr int32_t kOverlapped = 5;
  BatchLoggingElements batch;
  Elements elements;
  const auto& results = snapshot->feature_labeling_results();
  for (const auto& feature : snapshot->features()) {
    if (feature == nullptr) continue;
    const auto result = results.find(feature);
    // A feature without a labeling result has no known outcome, so it is neither batched nor
    // logged.
    if (result == results.end()) continue;
    const auto& object = feature->model_object;
    auto poi = std::dynamic_pointer_cast<const KVTPointOfInterest>(object);
    // Batch entries are the model objects themselves. This runs before the deduping key test, so a
    // placed point of interest without a usable key is still batched, as are placed line labels.
    if (result->second.result == kPlaced &&
        (poi != nullptr || std::dynamic_pointer_cast<const KVTLineLabel>(object) != nullptr)) {
      batch.push_back(object);
    }
    if (poi == nullptr || !HasUsableDedupingKey(*poi)) continue;
    // An overlapped label was on screen but hidden; a counterfactual one was placed only to be
    // logged.
    int32_t visibility = 0;
    // An overlapped feature logs 3 even if it is counterfactual, because this test comes first. A
    // placed counterfactual one logs 2. Ordinary placed features get no element from this loop;
    // the next one builds elements from the snapshot's labels.
    if (result->second.result == kOverlapped) {
      visibility = 3;
    } else if (result->second.result == kPlaced && feature->is_counterfactual) {
      visibility = 2;
    } else {
      continue;
    }
    // Read before poi is moved into the factory below, after which the pointer is empty. With no
    // label at hand, the group is inferred from the model's own data.
    const bool secondary = !poi->secondaryLabelGroup().empty();
    elements.push_back(KVTViewportLoggingPointOfInterest::initWithPointOfInterest(
        std::move(poi), result->second.box, visibility, secondary));
  }
  for (const auto& label : snapshot->labels()) {
    const kvtcore::vector::LabelableFeature* feature =
        label != nullptr ? label->labelable_feature() : nullptr;
    // A label with no feature behind it has no model object to log.
    if (feature == nullptr) continue;
    auto poi = std::dynamic_pointer_cast<const KVTPointOfInterest>(feature->model_object);
    if (poi == nullptr || !HasUsableDedupingKey(*poi)) continue;
    const bool secondary = label->HasSecondaryGroup();
    // Logs 1 when the label has a secondary group that is currently hidden, and 0 when the group
    // is shown or does not exist.
    const int32_t visibility = secondary && !label->IsSecondaryGroupVisible() ? 1 : 0;
    elements.push_back(KVTViewportLoggingPointOfInterest::initWithPointOfInterest(
        std::move(poi), label->BoundingBox(), visibility, secondary));
  }
  // Reached for any non-null snapshot, so one without qualifying features still gets two lists,
  // both empty.
  batchLoggingElements_ = std::make_shared<const BatchLoggingElements>(std::move(batch));
  viewportLoggingElements_ = std::make_shared<const Elements>(std::move(elements));
}
