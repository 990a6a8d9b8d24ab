/*
 * Turns a label operation from a tile, or one injected by the client, into a point of interest,
 * and derives changed copies from existing points. Unpacking gathers everything in a Properties
 * value, alternate representations last, because they build on the point's finished attributes and
 * zoom. The constructor then derives the deduping key, the attribute list and the required flag.
 * Copies and merges start from another point's Properties, pass through the same constructor and
 * afterwards take over the few values kept outside Properties. The queries at the end read
 * attribute bits, extensions or operation metadata, any of which may be absent.
 */
#include "model/tile/KVTPointOfInterest.h"

#include "model/geometry/string_printf.h"
#include "model/geometry/zoom_range.h"
#include "model/style/KVTModelFeatureStyle.h"
#include "model/style/KVTStyleTable.h"
#include "model/tile/KVTAlternateLabelRepresentation.h"
#include "model/tile/KVTPointOfInterestExtensions.h"
#include "model/tile/KVTPointOfInterestFunctions.h"
#include "model/tile/label_unpacking.h"
#include "platform_messages/object_array.h"
#include "platform_messages/scalar_array.h"
#include "schemas/paint_client/client_vector_metadata.schema.platform.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"
#include "schemas/paint_client/client_vector_tile_extensions.schema.platform.h"
#include "schemas/paint_client/legend_named_style_client_extensions.schema.platform.h"
#include "schemas/paint_protocol/feature_metadata.schema.platform.h"
#include "schemas/paint_protocol/incident_metadata.schema.platform.h"
#include "schemas/paint_protocol/spotlight_metadata.schema.platform.h"
#include "schemas/photo_places/imagery_coverage_metadata.schema.platform.h"
#include "schemas/photo_places/omni_maps_data.schema.platform.h"
#include "schemas/photo_places/place_identifier.schema.platform.h"
#include "schemas/stored_tiles/client_vector_ops_metadata.schema.platform.h"
#include "schemas/stored_tiles/labeler.schema.platform.h"
#include "schemas/tactile_directions/entity_details_common.schema.platform.h"
#include "schemas/tactile_directions/logged_feature.schema.platform.h"
#include "schemas/tactile_directions/shared/maps_place_identifier.schema.platform.h"
#include "tiles/KVTRenderOpInfo.h"
#include "tiles/KVTTileCoords.h"
#include "tiles/KVTWireContext.h"

#include <map>
#include <utility>

namespace kvt_point_of_interest_internal {

using kvtcore::model::LabelGroup;
using Tile = KVTx_LQVCClientVectorTileExtensionsRoot;
using Legend = KVTx_LQVCLegendNamedStyleClientExtensionsRoot;

// The spotlight pin's title and subtitle styles, used for secondary label groups.
constexpr int32_t kLegendStyleSpotlightPinTextTitle = 146;
constexpr int32_t kLegendStyleSpotlightPinTextSubtitle = 147;
// The interactivity's feature case that carries placemark metadata.
constexpr uint32_t kFeatureCasePlacemarkMetadata = 2;

// The operation's value of a message extension, or null when it does not carry it.
template <typename T>
ZRCRef<T> ExtensionOf(const KVTx_ZRCMessage& message,
                      const KVTx_ZRCExtensionDescriptor* extension) {
  // T is not checked against the descriptor, so the caller has to name the type the extension
  // really holds. The result has its own reference and can outlive the message.
  if (!message.hasExtension(extension)) return nullptr;
  return ZRCRef<T>::retain(message.getExtension(extension).objectAs<T>());
}

// Null stands for an empty list. The array is touched only when the count is above zero.
ZRCRef<ZRCObjectArray> NonEmptyCopy(uint64_t count, const ZRCObjectArray* array) {
  return count > 0 ? array->copy() : nullptr;
}

// Each step may be missing: no info, no feature metadata, no entity metadata. The result is
// borrowed from info and must not be used after info is gone.
const KVTLEntityMetadata* EntityMetadataOf(const KVTRenderOpInfo* info) {
  if (info == nullptr || info->featureMetadata() == nullptr ||
      !info->featureMetadata()->hasEntityMetadata()) {
    return nullptr;
  }
  return info->featureMetadata()->entityMetadata();
}

// Builds on EntityMetadataOf, so a null info is fine here too and the result is borrowed in the
// same way.
const KVTx_ZJTTEntity* EntityOf(const KVTRenderOpInfo* info) {
  const KVTLEntityMetadata* metadata = EntityMetadataOf(info);
  return metadata != nullptr && metadata->hasEntity() ? metadata->entity() : nullptr;
}

// A display name that is present but empty counts as missing, and the name generated from the
// label groups is used.
std::string DisplayName(const KVTx_LQVCInteractivityMetadata* interactivity,
                        const std::string& generated) {
  if (interactivity != nullptr && interactivity->hasDisplayName() &&
      !interactivity->displayName().empty()) {
    return std::string(interactivity->displayName());
  }
  return generated;
}

// The sources of one representation's name, kept until every representation has been read, because
// one may take its name from another that comes later. The point itself is entered under tag 0.
struct NamedRepresentation {
  ZRCRef<KVTx_LQVCInteractivityMetadata> interactivity;
  std::string generated_name;
};
using NamesByTag = std::map<int32_t, NamedRepresentation>;

// If tag 3 infers its name from tag 0, the result is tag 0's display name, or tag 0's generated
// name when there is none. If the tag it refers to has no entry, the result is empty; tag 3's own
// name is not used instead.
std::string DisplayNameOfTag(const NamesByTag& names, int32_t tag) {
  auto it = names.find(tag);
  if (it != names.end() && it->second.interactivity != nullptr &&
      it->second.interactivity->hasInferDisplayNamesFromRepresentation()) {
    // Only one step: the representation named there is taken as it is.
    it = names.find(it->second.interactivity->inferDisplayNamesFromRepresentation());
  }
  if (it == names.end()) return std::string();
  return DisplayName(it->second.interactivity.get(), it->second.generated_name);
}

LabelGroup SecondaryGroup(const KVTx_LQVCLabelGroup& group, const KVTWireContext& context,
                          const KVTPointOfInterest::StylePtr& style,
                          kvtcore::model::Alignment::FullAlignment full_alignment) {
  return kvtcore::model::MakeLabelGroupWithLabelGroup(
      group, context, style,
      KVTModelFeatureStyle::styleWithNamedStyle(kLegendStyleSpotlightPinTextTitle),
      KVTModelFeatureStyle::styleWithNamedStyle(kLegendStyleSpotlightPinTextSubtitle),
      full_alignment);
}

// The operation merged with a representation's extensions holder, as far as a representation
// reads it: the style fields and the four extensions below. Merging a copy of the whole
// operation instead would copy every representation once per representation, quadratic in
// the size of what the service sent.
ZRCRef<KVTx_LQVCLabelRenderOp> MergedWithHolder(const KVTx_LQVCLabelRenderOp& op,
                                                const KVTx_LQVCLabelRenderOp& holder) {
  // Starts from an empty operation, so whatever is not copied below is missing from the result. A
  // caller that needs another field or extension of op has to add it here first.
  ZRCRef<KVTx_LQVCLabelRenderOp> merged = KVTx_LQVCLabelRenderOp::create();
  if (op.hasMultiZoomStyleId()) merged->setMultiZoomStyleId(op.multiZoomStyleId());
  if (op.hasMultiZoomStyleIndex()) merged->setMultiZoomStyleIndex(op.multiZoomStyleIndex());
  for (const KVTx_ZRCExtensionDescriptor* extension :
       {Legend::legendNamedStyleForLabel(), Tile::interactivityMetadataForLabel(),
        Tile::visualElementMetadata(), Tile::loggingMetadataForLabel()}) {
    if (!op.hasExtension(extension)) continue;
    // Copied: the merge below changes the value it merges into.
    const auto* value = static_cast<const KVTx_ZRCMessage*>(op.getExtension(extension).object());
    merged->setExtension(extension, ZRCExtensionValue::ofObject(value->copy()));
  }
  // Merged last, so that where both carry a field the holder's value replaces the operation's.
  merged->mergeFrom(holder);
  return merged;
}

// One alternate representation of the operation, or null when it cannot be placed. Records
// the representation's interactivity and generated name under its tag.
std::shared_ptr<KVTAlternateLabelRepresentation> UnpackRepresentation(
    const KVTx_LQVCLabelRenderOp& op, const KVTx_LQVCLabelRenderOp_LabelRepresentation& r,
    const KVTWireContext& context, const KVTRenderOpInfo& info, int32_t source_tile_zoom,
    int32_t point_attributes, bool client_injected, NamesByTag& names) {
  // Placement instructions are looked up by tag, so a representation without a tag, or an
  // operation without instructions, cannot be placed.
  if (!r.hasRepresentationTag() || op.representationPlacementInstructionArray_Count() == 0) {
    return nullptr;
  }
  const int32_t tag = r.representationTag();
  // -1 marks a minimum that was not found; it is tested right after the lookup.
  float min_zoom = -1;
  float max_zoom = 30;
  int32_t preference = kKVTNoRepresentationPreference;
  KVTModelPlacementInstructionsForRepresentation(
      tag, op.representationPlacementInstructionArray(), source_tile_zoom, &min_zoom, &max_zoom,
      &preference, info.minZoomExtra(), info.maxZoomExtra());
  // Leaves before names is written, so a representation that cannot be placed adds no entry that
  // others could infer their names from.
  if (min_zoom == -1) return nullptr;

  const int16_t rank = static_cast<int16_t>(kvtcore::model::ValidatedModelRank(r.rank(), context));
  KVTPointOfInterest::StylePtr style = KVTModelFeatureStyle::defaultStyle();
  int32_t ve_type = -1;
  int32_t secondary_ve_type = -1;
  ZRCRef<KVTx_LQVCInteractivityMetadata> interactivity;
  // Style, interactivity and visual-element types are read only with a holder. Without one the
  // representation keeps the default style, both types stay -1, and its name comes from its label
  // groups.
  if (r.hasExtensionsHolder()) {
    const KVTx_LQVCLabelRenderOp& holder = *r.extensionsHolder();
    const ZRCRef<KVTx_LQVCLabelRenderOp> merged = MergedWithHolder(op, holder);
    // Set after the merge, so the representation's own style id takes precedence over those of the
    // holder and the operation.
    if (r.hasMultiZoomStyleId()) merged->setMultiZoomStyleId(r.multiZoomStyleId());
    // The holder is tried alone first. The merged operation, with what it inherits from op, is
    // consulted only if that gives no valid style.
    style = kvtcore::model::UnpackStyleWithProtoRenderOp(holder, Legend::legendNamedStyleForLabel(),
                                                         nullptr);
    if (!style->isValid()) {
      style = kvtcore::model::UnpackStyleWithProtoRenderOp(
          *merged, Legend::legendNamedStyleForLabel(), nullptr);
    }
    interactivity =
        ExtensionOf<KVTx_LQVCInteractivityMetadata>(*merged, Tile::interactivityMetadataForLabel());
    // Null is passed for the entity metadata, unlike for the point itself, so a representation's
    // types rest on its merged visual-element and logging metadata.
    KVTDetermineVeTypesForLabel(
        ExtensionOf<KVTx_LQVVisualElementMetadata>(*merged, Tile::visualElementMetadata()).get(),
        ExtensionOf<KVTLLoggingMetadata>(*merged, Tile::loggingMetadataForLabel()).get(), nullptr,
        client_injected, &ve_type, &secondary_ve_type);
  }

  // The alignment argument is 0 for both groups of a representation, even when the operation is
  // client-injected.
  LabelGroup primary = kvtcore::model::MakeLabelGroupWithLabelGroup(
      *r.primary(), context, style, KVTModelFeatureStyle::invalidStyle(),
      KVTModelFeatureStyle::invalidStyle(), 0);
  LabelGroup secondary =
      r.hasSecondary() ? SecondaryGroup(*r.secondary(), context, style, 0) : LabelGroup();
  // Has to come before the groups are moved into the representation below, since the generated
  // name is read from them. Assigning means that a later representation with the same tag replaces
  // the earlier entry.
  names[tag] = {std::move(interactivity),
                kvtcore::model::GenerateNameFromLabelGroups(primary, secondary)};

  // The point's attributes serve as the defaults that the representation's own may override, so
  // they must be complete before representations are unpacked.
  const int32_t attributes =
      KVTModelOverrideDefaultRepresentationPOIAttributes(point_attributes, r.attributes());
  // The name is left empty here. The caller sets it once the names of all tags are known.
  return KVTAlternateLabelRepresentation::initWithRepresentationTag(
      tag, std::move(primary), std::move(secondary), std::move(style), rank, std::string(),
      preference, min_zoom, max_zoom,
      r.annotationAttributeArray_Count() > 0 ? r.annotationAttributeArray() : nullptr, true,
      attributes, ve_type, secondary_ve_type);
}

}  // namespace kvt_point_of_interest_internal

using namespace kvt_point_of_interest_internal;

// Fills Properties step by step, and several steps read what earlier ones stored: the label groups
// need the style and the alignment, the zoom range needs the source zoom and the operation info,
// and the alternates need the final attributes.
std::shared_ptr<KVTPointOfInterest>
KVTPointOfInterest::unpackedPOIWithProto(const KVTx_LQVCLabelRenderOp& op,
                                         const KVTWireContext& context, bool isClientInjected) {
  namespace m = kvtcore::model;
  Properties p;
  // Retained, not copied: the point shares op with the caller, so a change made to op afterwards
  // would show through the point. The cast only satisfies retain's parameter type.
  p.renderOp = ZRCRef<KVTx_LQVCLabelRenderOp>::retain(const_cast<KVTx_LQVCLabelRenderOp*>(&op));
  p.clientInjected = isClientInjected;

  const ZRCRef<KVTx_ZJRLLabelInteractivityMetadata> labeler =
      ExtensionOf<KVTx_ZJRLLabelInteractivityMetadata>(
          op, ZJRLClientVectorOpsMetadataRoot::interactivityMetadata());
  // Assigned once here; the steps below only add bits, so their order among themselves does not
  // matter.
  p.attributes = m::ConvertProtoAttributesToPOIAttributes(op.attributes());
  if (labeler != nullptr) {
    if (labeler->isSearchResult()) p.attributes |= kKVTPOIAttributeSearchResult;
    if (labeler->isLandmark()) p.attributes |= kKVTPOIAttributeLandmark;
    if (labeler->isRouteFixture()) p.attributes |= kKVTPOIAttributeRouteFixture;
    p.isPlaceholder = labeler->isPlaceholder();
    p.placeholderId = labeler->placeholderId();
  }

  p.renderOpInfo = context.renderOpInfoFromProtoRenderOp(
      op, &KVTWireContext::pointOfInterestExtensionMappings());
  // Refers to the object held by p.renderOpInfo, so it stays valid until p is moved away on the
  // last line.
  const KVTRenderOpInfo& info = *p.renderOpInfo;
  ZRCRef<KVTLLoggingMetadata> logging =
      ExtensionOf<KVTLLoggingMetadata>(op, Tile::loggingMetadataForLabel());
  ZRCRef<KVTx_ZJRLPlacemarkMetadata> placemark;
  if (labeler != nullptr && labeler->featureOneOfCase() == kFeatureCasePlacemarkMetadata) {
    placemark = ZRCRef<KVTx_ZJRLPlacemarkMetadata>::retain(labeler->placemarkMetadata());
  }

  p.absolutePositions.push_back(
      m::MakeAbsolutePositionWithLabelPosition(*op.pointPosition(), context));
  // The location is that of the first absolute position, which is why the position is added before
  // this line.
  p.location = p.absolutePositions.front().position.point();
  p.style = m::UnpackStyleWithProtoRenderOp(op, Legend::legendNamedStyleForLabel(),
                                            context.styleTable().get());
  p.layoutStyle = p.style;
  if (op.hasPointPosition() && op.pointPosition()->hasAnchorPoint()) {
    p.primaryRelativePosition =
        m::MakeAlignmentWithAbsoluteLabelPositionAnchorPoint(op.pointPosition()->anchorPoint());
  }
  // Packs both attachments into one number: horizontal 1 and vertical 2 give 1 + 4 * 2 = 9. It
  // reads primaryRelativePosition and so must follow the block above. Labels that are not
  // client-injected use 0.
  const m::Alignment::FullAlignment full_alignment =
      isClientInjected ? p.primaryRelativePosition.horizontal_attachment() +
                             4 * p.primaryRelativePosition.vertical_attachment()
                       : 0;
  p.primaryLabelGroup = m::MakeLabelGroupWithLabelGroup(
      *op.primary(), context, p.style, KVTModelFeatureStyle::invalidStyle(),
      KVTModelFeatureStyle::invalidStyle(), full_alignment);
  // There are three outcomes: no secondary group gives one zero alignment, a secondary group with
  // a position or justification gives the alignment made from them, and a secondary group with
  // neither leaves the list empty.
  if (op.hasSecondary()) {
    p.secondaryLabelGroup = SecondaryGroup(*op.secondary(), context, p.style, full_alignment);
    if (op.hasSecondaryRelativePosition() || op.secondary()->hasJustification()) {
      p.relativePositions.push_back(m::MakeAlignmentWithLabelTiePointPosition(
          op.secondaryRelativePosition(), op.secondary()->justification()));
    }
  } else {
    p.relativePositions.push_back(m::Alignment(0, 0, 0));
  }

  // -1 means that no tile zoom is known, either because the client injected the label or because
  // the context has no tile coordinates. The constructor relies on this value when it decides
  // whether the point is required.
  p.sourceTileZoom =
      isClientInjected || context.tileCoords() == nullptr ? -1 : context.tileCoords()->zoom();
  // Tag 0 is the point itself, here as well as in the name table and in representationTag. Without
  // instructions the range follows from the source zoom and the extra zooms, and there is no
  // preference.
  if (op.representationPlacementInstructionArray_Count() > 0) {
    KVTModelPlacementInstructionsForRepresentation(
        0, op.representationPlacementInstructionArray(), p.sourceTileZoom, &p.minZoomLevel,
        &p.maxZoomLevel, &p.preferenceValue, info.minZoomExtra(), info.maxZoomExtra());
  } else {
    p.minZoomLevel = KVTModelMinZoomForRenderOp(p.sourceTileZoom, info.minZoomExtra());
    p.maxZoomLevel = KVTModelMaxZoomForRenderOp(p.sourceTileZoom, info.maxZoomExtra());
    p.preferenceValue = kKVTNoRepresentationPreference;
  }

  p.rank = static_cast<int16_t>(m::ValidatedModelRank(op.rank(), context));
  const ZRCRef<KVTx_LQVCInteractivityMetadata> interactivity =
      ExtensionOf<KVTx_LQVCInteractivityMetadata>(op, Tile::interactivityMetadataForLabel());
  // This ID decides below whether the point is clickable, and later serves as its deduping key.
  p.serverID = m::MakeFeatureIDFromInteractivityMetadata(interactivity.get());
  ZRCRef<KVTx_LQVCategoricalSearchMetadata> categorical =
      ExtensionOf<KVTx_LQVCategoricalSearchMetadata>(op, Tile::categoricalSearchMetadata());

  ZRCRef<GSPOMOmniMapsData> omni;
  if (interactivity != nullptr && interactivity->hasOmnimapsData()) {
    omni = ZRCRef<GSPOMOmniMapsData>::retain(interactivity->omnimapsData());
    p.attributes |= kKVTPOIAttributeClickable;
  }
  const LQVRoutevoFeatureMetadata* feature = info.featureMetadata();
  const KVTx_ZJTTEntity* entity = EntityOf(&info);
  // Each level is checked for presence before the next is read; an identifier that is present but
  // empty does not count.
  const bool has_location_mid =
      entity != nullptr && entity->hasMapsPlaceIdentifier() &&
      entity->mapsPlaceIdentifier()->hasPlaceIdentifier() &&
      !entity->mapsPlaceIdentifier()->placeIdentifier()->locationMid().empty();
  // Any one of these makes the point clickable: a valid feature ID, incident or ad metadata, or a
  // location identifier. Omni maps data above and imagery metadata below set the same bit on their
  // own.
  if (KVTFeatureIDIsValid(p.serverID) ||
      (feature != nullptr && (feature->hasIncidentMetadata() || feature->hasAdMetadata())) ||
      has_location_mid) {
    p.attributes |= kKVTPOIAttributeClickable;
  }
  if (interactivity != nullptr) {
    // The labeler metadata may have set this bit already. Either source is enough, and neither can
    // clear it.
    if (interactivity->isSearchResult()) p.attributes |= kKVTPOIAttributeSearchResult;
    if (interactivity->suitableForDepartureBoard()) {
      p.attributes |= kKVTPOIAttributeSuitableForDepartureBoard;
    }
  }
  ZRCRef<ZIDImageryCoverageMetadata> imagery =
      ExtensionOf<ZIDImageryCoverageMetadata>(op, Tile::imageryMetadata());
  if (imagery != nullptr) p.attributes |= kKVTPOIAttributeClickable;

  ZRCRef<KVTx_LQVAccessibilityMetadata> accessibility =
      ExtensionOf<KVTx_LQVAccessibilityMetadata>(op, Tile::accessibilityMetadata());
  if (op.styleTransformTagArray_Count() > 0) {
    // The tags go into a set, so a tag sent twice is kept once.
    op.styleTransformTagArray()->enumerateValuesWithBlock(
        [&](int32_t tag, uint64_t, bool*) { p.styleTransformTags.insert(tag); });
  }
  p.annotationAttributes =
      NonEmptyCopy(op.annotationAttributeArray_Count(), op.annotationAttributeArray());

  // Reads logging, so it has to stay ahead of the move into the extensions below.
  KVTDetermineVeTypesForLabel(
      ExtensionOf<KVTx_LQVVisualElementMetadata>(op, Tile::visualElementMetadata()).get(),
      logging.get(), EntityMetadataOf(&info), isClientInjected, &p.veType, &p.secondaryVeType);

  // Takes over the metadata references; logging, imagery, omni, placemark, accessibility and
  // categorical must not be used after this call.
  p.extensions = KVTPointOfInterestExtensions::initWithLoggingMetadata(
      std::move(logging), std::move(imagery), std::move(omni), std::move(placemark),
      ExtensionOf<KVTx_LQVCBatchLoggingInstruction>(op, Tile::batchLoggingInstruction()),
      std::move(accessibility), std::move(categorical));

  const std::string generated =
      m::GenerateNameFromLabelGroups(p.primaryLabelGroup, p.secondaryLabelGroup);
  // Without alternates there is no other tag to infer a name from, so the table is skipped.
  if (op.alternateRepresentationArray_Count() == 0) {
    p.name = DisplayName(interactivity.get(), generated);
  } else {
    NamesByTag names;
    // Copied, not moved, as the first entry. With it in place a representation can infer its name
    // from the point, and the point can infer its own from a representation.
    names[0] = {interactivity, generated};
    const ZRCObjectArray* representations = op.alternateRepresentationArray();
    for (uint64_t i = 0; i < representations->count(); ++i) {
      auto representation = UnpackRepresentation(
          op, *representations->objectAtIndexAs<KVTx_LQVCLabelRenderOp_LabelRepresentation>(i),
          context, info, p.sourceTileZoom, p.attributes, isClientInjected, names);
      // Representations that cannot be placed are dropped without failing the point.
      if (representation != nullptr)
        p.alternateRepresentations.push_back(std::move(representation));
    }
    // Names are settled after the loop, since a tag may refer to a representation later in the
    // array: if tag 1 infers from tag 2, tag 2 has no entry yet while tag 1 is being unpacked.
    p.name = DisplayNameOfTag(names, 0);
    for (const auto& representation : p.alternateRepresentations) {
      representation->setName(DisplayNameOfTag(names, representation->representationTag()));
    }
  }

  p.dataBoundValues = NonEmptyCopy(op.dataBoundValueArray_Count(), op.dataBoundValueArray());
  p.hideIconWhenPinned = !p.extensions->hasSpotlitPinAppearance();
  // Depends on the representations that were kept, not on those that were sent: if none could be
  // placed, the tag is -1 just as if the operation had none.
  p.representationTag = p.alternateRepresentations.empty() ? -1 : 0;
  p.isPinnable = true;
  return initWithProperties(std::move(p));
}

// Unpacking, copying and merging all end here, so each new point gets its derived values from the
// constructor.
std::shared_ptr<KVTPointOfInterest> KVTPointOfInterest::initWithProperties(Properties properties) {
  return std::make_shared<KVTPointOfInterest>(Private(), std::move(properties));
}

// constinit requires initialisation at compile time, so other static initialisers can use the
// class object whatever order they run in.
constinit const platform::foundation::ObjectClass KVTPointOfInterest::kClass{
    "KVTPointOfInterest", &platform::foundation::Object::kClass};

// Puts defaults in for missing values first, then computes what depends on them. The Private
// argument limits construction to the class's own factories.
KVTPointOfInterest::KVTPointOfInterest(Private, Properties properties) : p_(std::move(properties)) {
  if (p_.maxZoomLevel == -1) p_.maxZoomLevel = 30;
  if (p_.style == nullptr) p_.style = KVTModelFeatureStyle::invalidStyle();
  // Comes after the style's own fallback, so that a point with neither style gets the invalid
  // style for both instead of null.
  if (p_.layoutStyle == nullptr) p_.layoutStyle = p_.style;

  const KVTRenderOpInfo* info = p_.renderOpInfo.get();
  const LQVRoutevoFeatureMetadata* feature = info != nullptr ? info->featureMetadata() : nullptr;
  const KVTx_ZJTTEntity* entity = EntityOf(info);
  // The first source that applies gives the key. This case comes before the plain feature ID to
  // keep a counterfactual promoted point apart from the ordinary point of the same place: for
  // fingerprint 42 the keys are "promoted+42" and "42".
  if (isPromoted() && isCounterfactual()) {
    dedupingKey_ = kvtcore::utils::kvtutils::StringPrintf(
        "promoted+%llu", static_cast<unsigned long long>(p_.serverID.fprint));
  } else if (KVTFeatureIDIsValid(p_.serverID)) {
    dedupingKey_ = kvtcore::utils::kvtutils::StringPrintf(
        "%llu", static_cast<unsigned long long>(p_.serverID.fprint));
  } else if (feature != nullptr && feature->hasIncidentMetadata() &&
             feature->incidentMetadata()->hasIncidentId()) {
    dedupingKey_ = kvtcore::utils::kvtutils::StringPrintf(
        "%llu", static_cast<unsigned long long>(feature->incidentMetadata()->incidentId()));
  } else if (entity != nullptr && entity->hasQuery()) {
    dedupingKey_ = std::string(entity->query());
  } else {
    // Points with none of these sources share this one constant, so finding it on two points does
    // not mean that they are the same place.
    dedupingKey_ = KVTPointOfInterestInvalidDedupingKey;
  }

  // Flattens the message objects into plain pairs once, so that readers need not go through the
  // array. The vector exists even when there are no attributes; it is then empty.
  auto attributes = std::make_shared<std::vector<kvtcore::vector::KVTAnnotationAttribute>>();
  if (p_.annotationAttributes != nullptr) {
    const uint64_t count = p_.annotationAttributes->count();
    attributes->reserve(count);
    for (uint64_t i = 0; i < count; ++i) {
      const auto* a = p_.annotationAttributes->objectAtIndexAs<KVTx_LQVCAnnotationAttribute>(i);
      attributes->push_back({a->namespaceId(), a->attributeId()});
    }
  }
  annotationAttributesVector_ = std::move(attributes);

  // The point's own required bit counts if it has a minimum zoom or came from no known tile zoom.
  // With minimum -1 and source zoom 14 it does not count, and then a single alternate with the bit
  // is enough.
  if ((p_.attributes & kKVTPOIAttributeRequired) != 0 &&
      (p_.minZoomLevel != -1 || p_.sourceTileZoom == -1)) {
    isMultiRepresentationalCandidateRequired_ = true;
  } else {
    for (const auto& representation : p_.alternateRepresentations) {
      if ((representation->attributes() & kKVTPOIAttributeRequired) != 0) {
        isMultiRepresentationalCandidateRequired_ = true;
        break;
      }
    }
  }
}

KVTPointOfInterest::~KVTPointOfInterest() = default;

// These values lie outside Properties, so copying p_ alone would lose them. Whatever is added to
// the class outside Properties and should survive a copy belongs here too.
void KVTPointOfInterest::CopySettablePropertiesFrom(const KVTPointOfInterest& poi) {
  isMultiRepresentationalCandidateRequired_ = poi.isMultiRepresentationalCandidateRequired_;
  clientStylerRevisionNum_ = poi.clientStylerRevisionNum_;
  overrideStyleTable_ = poi.overrideStyleTable_;
}

std::shared_ptr<KVTPointOfInterest> KVTPointOfInterest::createFromPOI(const KVTPointOfInterest& poi,
                                                                      int16_t rank) {
  Properties p = poi.p_;
  p.rank = rank;
  auto copy = initWithProperties(std::move(p));
  // Runs after construction, so the source's required flag replaces the one the constructor has
  // just computed.
  copy->CopySettablePropertiesFrom(poi);
  return copy;
}

// The copy goes through the constructor, so the deduping key is worked out afresh from the new
// server ID.
std::shared_ptr<KVTPointOfInterest>
KVTPointOfInterest::createFromPOI(const KVTPointOfInterest& poi, int16_t rank,
                                  KVTFeatureID serverID, float minZoomLevel, int32_t attributes) {
  Properties p = poi.p_;
  p.rank = rank;
  p.serverID = serverID;
  p.minZoomLevel = minZoomLevel;
  p.attributes = attributes;
  auto copy = initWithProperties(std::move(p));
  copy->CopySettablePropertiesFrom(poi);
  return copy;
}

// Gives the point as one of its representations shows it. What is not assigned below, such as
// location, server ID, extensions and operation info, stays as it is in poi.
std::shared_ptr<KVTPointOfInterest>
KVTPointOfInterest::mergePOI(const KVTPointOfInterest& poi,
                             const KVTAlternateLabelRepresentation& representation) {
  Properties p = poi.p_;
  p.primaryLabelGroup = representation.primaryLabelGroup();
  p.secondaryLabelGroup = representation.secondaryLabelGroup();
  p.style = representation.style();
  // Has to be set along with the style: the constructor fills in a layout style only when it is
  // null, so poi's old one would otherwise remain.
  p.layoutStyle = representation.style();
  // Shares the representation's array by reference; the factory of the representation made that
  // copy for itself.
  p.annotationAttributes = ZRCRef<ZRCObjectArray>::retain(representation.annotationAttributes());
  p.rank = representation.rank();
  p.minZoomLevel = representation.minZoomLevel();
  p.maxZoomLevel = representation.maxZoomLevel();
  p.attributes = representation.attributes();
  p.name = representation.name();
  p.veType = representation.veType();
  p.secondaryVeType = representation.secondaryVeType();
  p.representationTag = representation.representationTag();
  p.preferenceValue = representation.preferenceValue();
  p.isPinnable = representation.isPinnable();
  // The result stands for a single representation, so the constructor's scan for required
  // alternates finds nothing and the flag it computes rests on the representation's attributes.
  p.alternateRepresentations.clear();
  auto merged = initWithProperties(std::move(p));
  // Saved before the next line overwrites it with poi's value. The two are then combined, so the
  // result is required if either poi or the chosen representation is.
  const bool computed = merged->isMultiRepresentationalCandidateRequired_;
  merged->CopySettablePropertiesFrom(poi);
  merged->isMultiRepresentationalCandidateRequired_ |= computed;
  return merged;
}

// Replaces content and placement while keeping poi's styles, name, location and alternates. The
// name is not generated again from the new label groups.
std::shared_ptr<KVTPointOfInterest> KVTPointOfInterest::mergePOI(
    const KVTPointOfInterest& poi, std::shared_ptr<const KVTPointOfInterestExtensions> extensions,
    LabelGroup primaryLabelGroup, LabelGroup secondaryLabelGroup,
    std::set<int32_t> styleTransformTags,
    ZRCRef<KVTx_LQVCAnnotationContentExtensions> annotationContentExtensions, int16_t rank,
    float minZoom, float maxZoom, int32_t attributes, bool isPlaceholder, uint64_t placeholderId,
    ZRCRef<ZRCObjectArray> dataBoundValues) {
  Properties p = poi.p_;
  p.extensions = std::move(extensions);
  p.primaryLabelGroup = std::move(primaryLabelGroup);
  p.secondaryLabelGroup = std::move(secondaryLabelGroup);
  p.styleTransformTags = std::move(styleTransformTags);
  // Without new content extensions the result keeps sharing poi's operation info. With them a new
  // info is built, because poi still holds the old object; its other fields are carried over, or
  // are null, empty or 0 when poi has no info.
  if (annotationContentExtensions != nullptr) {
    const KVTRenderOpInfo* info = poi.p_.renderOpInfo.get();
    p.renderOpInfo = KVTRenderOpInfo::initWithFeatureMetadata(
        info ? ZRCRef<LQVRoutevoFeatureMetadata>::retain(info->featureMetadata()) : nullptr,
        info ? ZRCRef<KVTx_LQVCategoricalSearchMetadata>::retain(info->categoricalSearchMetadata())
             : nullptr,
        info ? info->mapsAPIMetadata() : std::optional<KVTMapsAPIMetadata>(),
        info ? info->zGrade() : 0, info ? info->zWithinGrade() : 0, info ? info->minZoomExtra() : 0,
        info ? info->maxZoomExtra() : 0, std::move(annotationContentExtensions));
  }
  p.rank = rank;
  p.minZoomLevel = minZoom;
  p.maxZoomLevel = maxZoom;
  p.attributes = attributes;
  p.isPlaceholder = isPlaceholder;
  p.placeholderId = placeholderId;
  p.dataBoundValues = std::move(dataBoundValues);
  auto merged = initWithProperties(std::move(p));
  merged->CopySettablePropertiesFrom(poi);
  return merged;
}

bool KVTPointOfInterest::isRequiredWithClobbering() const {
  return (p_.attributes & kvtcore::model::kPOIAttributeRequiredWithClobbering) != 0;
}
bool KVTPointOfInterest::isRequiredWithoutClobbering() const {
  return (p_.attributes & kvtcore::model::kPOIAttributeRequiredWithoutClobbering) != 0;
}
bool KVTPointOfInterest::isSecondaryLabelOptional() const {
  return (p_.attributes & kvtcore::model::kPOIAttributeSecondaryLabelOptional) != 0;
}
bool KVTPointOfInterest::hidesLabelWhenTilted() const {
  return (p_.attributes & kvtcore::model::kPOIAttributeHideWhenTilted) != 0;
}
// The bit is a prohibition, so the test is the reverse of the ones above: a point without it can
// flip.
bool KVTPointOfInterest::canFlip() const {
  return (p_.attributes & kvtcore::model::kPOIAttributeDoNotFlip) == 0;
}

// Extensions may be null, as a point can be built from Properties that carry none; this and the
// similar queries then answer false.
bool KVTPointOfInterest::isSpotlitPin() const {
  return p_.extensions != nullptr && p_.extensions->hasSpotlitPinAppearance();
}
bool KVTPointOfInterest::isSearchLocation() const {
  return p_.extensions != nullptr && p_.extensions->hasSearchLocationAppearance();
}

// The constructor calls this and isCounterfactual() to choose the deduping key, so both may read
// p_ but none of the members that are derived later.
bool KVTPointOfInterest::isPromoted() const {
  if (p_.extensions == nullptr) return false;
  if (p_.extensions->hasLoggedFeatureAppearance(ZJTTLoggedFeature_Appearance_PromotedPoi))
    return true;
  for (int32_t appearance : {ZJTTLoggedFeature_Appearance_PromotedAggregator,
                             ZJTTLoggedFeature_Appearance_PromotedManufacturer,
                             ZJTTLoggedFeature_Appearance_PromotedLogolessFirstParty,
                             ZJTTLoggedFeature_Appearance_PromotedShopping,
                             ZJTTLoggedFeature_Appearance_PromotedKeywordAd}) {
    if (p_.extensions->hasLoggedFeatureAppearance(appearance)) return true;
  }
  return false;
}

bool KVTPointOfInterest::isRecentlyViewed() const {
  return p_.extensions != nullptr && p_.extensions->hasLoggedFeaturePersonalAppearance(
                                         ZJTTLoggedFeature_PersonalAppearance_RecentlyViewedPlace);
}

// Needs logging metadata that carries a feature; if either is missing the answer is false.
bool KVTPointOfInterest::isCounterfactual() const {
  const KVTLLoggingMetadata* logging =
      p_.extensions != nullptr ? p_.extensions->loggingMetadata() : nullptr;
  return logging != nullptr && logging->hasFeature() && logging->feature()->isCounterfactual();
}

bool KVTPointOfInterest::isPlacemark() const {
  return p_.extensions != nullptr && p_.extensions->placemarkMetadata() != nullptr;
}

bool KVTPointOfInterest::isIncident() const {
  const LQVRoutevoFeatureMetadata* feature =
      p_.renderOpInfo != nullptr ? p_.renderOpInfo->featureMetadata() : nullptr;
  return feature != nullptr && feature->hasIncidentMetadata();
}

bool KVTPointOfInterest::isAd() const {
  const LQVRoutevoFeatureMetadata* feature =
      p_.renderOpInfo != nullptr ? p_.renderOpInfo->featureMetadata() : nullptr;
  return feature != nullptr && feature->hasAdMetadata();
}

// No value means that there is no entity. For an entity without a query the result is still a
// value, so testing the optional does not tell whether a query was sent.
std::optional<std::string> KVTPointOfInterest::query() const {
  const KVTx_ZJTTEntity* entity = EntityOf(p_.renderOpInfo.get());
  if (entity == nullptr) return std::nullopt;
  return std::string(entity->query());
}

// Prefers a server ID that already has its cell ID, then the entity's ID parsed from text. Failing
// both, it returns the server ID as it is, which may lack the cell part or be invalid.
KVTFeatureID KVTPointOfInterest::fullFeatureID() const {
  if (KVTFeatureIDHasCellID(p_.serverID)) return p_.serverID;
  const KVTx_ZJTTEntity* entity = EntityOf(p_.renderOpInfo.get());
  if (entity != nullptr && !entity->featureId().empty()) {
    return KVTFeatureIDMakeFromString(entity->featureId());
  }
  return p_.serverID;
}

// Borrowed from the operation info, so the pointer is good only while this point or another holder
// keeps that info alive.
KVTx_ZJTTSHPLMapsPlaceIdentifier* KVTPointOfInterest::mapsPlaceIdentifier() const {
  const KVTx_ZJTTEntity* entity = EntityOf(p_.renderOpInfo.get());
  return entity != nullptr && entity->hasMapsPlaceIdentifier() ? entity->mapsPlaceIdentifier()
                                                               : nullptr;
}

bool KVTPointOfInterest::isSelected() const {
  return p_.styleTransformTags.count(LQVCStyleTransforms_Tag_TransformSelected) > 0;
}

bool KVTPointOfInterest::isPaintInjectionSearchResult() const {
  return p_.extensions != nullptr && p_.extensions->categoricalSearchMetadata() != nullptr;
}

// 0 can mean a missing score, no search metadata or a real score of 0;
// isPaintInjectionSearchResult() singles out the case without metadata.
double KVTPointOfInterest::paintInjectionSearchResultScore() const {
  const KVTx_LQVCategoricalSearchMetadata* metadata =
      p_.extensions != nullptr ? p_.extensions->categoricalSearchMetadata() : nullptr;
  return metadata != nullptr && metadata->hasScore() ? metadata->score() : 0;
}

KVTx_LQVCBatchLoggingInstruction* KVTPointOfInterest::batchLoggingInstruction() const {
  return p_.extensions != nullptr ? p_.extensions->batchLoggingInstruction() : nullptr;
}

std::string KVTPointOfInterest::description() const {
  using kvtcore::utils::kvtutils::StringPrintf;
  // Falls back to the primary label's text, so that a point without a name can still be recognised
  // in a log.
  const std::string& text = p_.name.empty() ? p_.primaryLabelGroup.text() : p_.name;
  std::string shown;
  for (char c : text) {
    // Line breaks in the label are written as a backslash and an n, which keeps the description on
    // one line.
    if (c == '\n') {
      shown += "\\n";
    } else {
      shown += c;
    }
  }
  // The leading space belongs to the optional part, so a point without text or a valid ID prints
  // as the class name and address alone.
  const std::string name_part = shown.empty() ? std::string() : " " + shown;
  const std::string id_part =
      KVTFeatureIDIsValid(p_.serverID) ? " [ID:" + KVTFeatureIDToString(p_.serverID) + "]" : "";
  return StringPrintf("<%s[%p]:%s%s>", "KVTPointOfInterest", static_cast<const void*>(this),
                      name_part.c_str(), id_part.c_str());
}
