/*
 * Gathers a label's metadata into one container and derives the key that identifies the label.
 * ExtensionCopier carries a fixed list of op extensions into a MapsMetadataContainer, either as a
 * copy with an optional second op merged over it, or as a move that clears them from the op.
 * FillMapsMetadataContainer builds on the copy and then adds the display text and asset id.
 * GetIdentityKey reads the op and its container directly, and IsUnique classifies the key it
 * returns.
 */
#include "maps/shared/vuvizar/labeler/internal/model/label_metadata.h"

#include "maps/shared/vuvizar/labeler/internal/model/render_op_info.h"
#include "schemas/dive_raved_client/label_render_op_extensions.schema.h"
#include "schemas/dive_raved_client/metadata_extensions.schema.h"
#include "schemas/dive_raved_client/render_op_metadata.schema.h"
#include "schemas/paint_client/client_vector_metadata.schema.h"
#include "schemas/rnv/webview/common/draw_metadata.schema.h"
#include "schemas/stored_tiles/client_vector_ops_metadata.schema.h"
#include "schemas/stored_tiles/cvo_feature_metadata.schema.h"
#include "schemas/vuvizar/labeler/labeler_messages.schema.h"
#include "schemas/vuvizar/labeler/placed_label_metadata.schema.h"

namespace vuvizar {
namespace {

using dive_raved_client::LabelRenderOp;
using dive_raved_client::MapsMetadataContainer;
using Ext = dive_raved_client::MetadataExtensions;
namespace drc = dive_raved_client;

// Lives for a single call and holds only references and raw pointers, so the ops and the container
// must outlive it. The source and the clear target may be the same op, which is why values are
// read before anything is cleared.
class ExtensionCopier {
 public:
  ExtensionCopier(const LabelRenderOp& source, MapsMetadataContainer& destination,
                  const LabelRenderOp* merge_source, LabelRenderOp* clear_target)
      : source_(source), destination_(destination), merge_source_(merge_source),
        clear_target_(clear_target) {}

  // Each line pairs an op extension with its place in the container. An extension that is not
  // listed stays on the op and does not reach the container through this class, so a new one needs
  // a line here.
  void CopyExtensions() {
    Copy(drc::waypoint_metadata, Ext::waypoint_metadata);
    Copy(drc::access_point_metadata, Ext::access_point_metadata);
    Copy(drc::trip_metadata_for_label, Ext::trip_metadata);
    Copy(drc::ad_metadata, Ext::ad_metadata);
    Copy(drc::entity_metadata_for_label, Ext::entity_metadata);
    Copy(drc::hotel_metadata_for_label, Ext::hotel_metadata);
    Copy(drc::spotlight_item_metadata, Ext::spotlight_item_metadata);
    Copy(drc::via_metadata, Ext::via_metadata);
    Copy(drc::incident_metadata, Ext::incident_metadata);
    Copy(drc::imagery_metadata, Ext::imagery_metadata);
    Copy(drc::logging_metadata_for_label, Ext::logging_metadata);
    Copy(drc::visual_element_metadata, Ext::visual_element_metadata);
    Copy(drc::promoted_place_logging_metadata, Ext::promoted_place_logging_metadata);
    Copy(drc::promoted_place_navigation_logging_metadata,
         Ext::promoted_place_navigation_logging_metadata);
    Copy(drc::major_event_metadata, Ext::major_event_metadata);
    Copy(drc::categorical_search_metadata, Ext::categorical_search_metadata);
    Copy(drc::air_quality_metadata, Ext::air_quality_metadata);
    Copy(drc::accessibility_metadata, Ext::accessibility_metadata);
    Copy(drc::mobile_maps_api_metadata, Ext::mobile_maps_api_metadata);
    Copy(drc::interactivity_metadata_for_label, Ext::interactivity_metadata);
    Copy(drc::indoor_relation_label_metadata, Ext::indoor_relation_metadata);
    Copy(drc::static_realtime_metadata, Ext::static_realtime_metadata);
    Copy(drc::ev_station_metadata, Ext::ev_station_metadata);
    // An enum extension is a plain value with no message to mutate or merge, so it needs the
    // separate helper.
    CopyEnum(drc::feature_type_category_for_label, Ext::feature_type_category);
    Copy(drc::label_density_restriction, Ext::label_density_restriction);
    Copy(drc::label_density_restrictions, Ext::label_density_restrictions);
    Copy(drc::annotation_application_info, Ext::annotation_application_info);
    Copy(drc::label_render_op_debug_info, Ext::render_op_debug_info);
    Copy(drc::batch_logging_instruction, Ext::batch_logging_instruction);
    Copy(drc::annotation_content_extensions, Ext::annotation_content_extensions);
    Copy(drc::transit_station_entrance_metadata, Ext::transit_station_entrance_metadata);
    // Not the same extension as interactivity_metadata_for_label above: this one goes to
    // label_interactivity_metadata, while FillMapsMetadataContainer looks at
    // interactivity_metadata for the display name.
    Copy(labeler::interactivity_metadata, Ext::label_interactivity_metadata);
    Copy(rnv::webview::common::DrawMetadata::label_render_op_extension, Ext::draw_metadata);
    Copy(drc::zodovoviz_tags_for_label, Ext::sdk_feature_type_info);
    Copy(labeler::callout_extra_options, Ext::callout_extra_options);
  }

 private:
  // The source value replaces what the container held, then the merge source is laid over it: its
  // set singular fields win and its repeated fields are appended. For example, source {a: 1, b: 2}
  // and merge source {b: 3} give {a: 1, b: 3}. If neither op has the extension, the container
  // keeps its own value.
  template <typename From, typename To>
  void Copy(const From& from, const To& to) {
    bool applied = false;
    if (source_.HasExtension(from)) {
      *destination_.MutableExtension(to) = source_.GetExtension(from);
      applied = true;
    }
    // When only the merge source has the extension, it is merged into whatever the container
    // already holds and does not replace it.
    if (merge_source_ != nullptr && merge_source_->HasExtension(from)) {
      destination_.MutableExtension(to)->MergeFrom(merge_source_->GetExtension(from));
      applied = true;
    }
    // Has to stay last: in a move the clear target is the source itself, and clearing earlier
    // would lose the value.
    if (applied && clear_target_ != nullptr) clear_target_->ClearExtension(from);
  }

  template <typename From, typename To>
  void CopyEnum(const From& from, const To& to) {
    // Enums cannot be combined, so one op supplies the value; the merge source is asked first, in
    // line with its fields winning in Copy.
    const LabelRenderOp* holder = nullptr;
    if (merge_source_ != nullptr && merge_source_->HasExtension(from)) {
      holder = merge_source_;
    } else if (source_.HasExtension(from)) {
      holder = &source_;
    }
    if (holder == nullptr) return;
    destination_.SetExtension(to, holder->GetExtension(from));
    if (clear_target_ != nullptr) clear_target_->ClearExtension(from);
  }

  const LabelRenderOp& source_;
  MapsMetadataContainer& destination_;
  const LabelRenderOp* merge_source_;
  LabelRenderOp* clear_target_;
};

}  // namespace

// Leaves both ops unchanged. A null merge_op means there is nothing to lay over the first op.
void CopyExtensionsToMapsMetadataContainer(const LabelRenderOp& op, const LabelRenderOp* merge_op,
                                           MapsMetadataContainer& container) {
  ExtensionCopier(op, container, merge_op, nullptr).CopyExtensions();
}

// The container is a field of the same op, so clearing the op's extensions does not touch what was
// just stored in it. Afterwards the op itself no longer has the moved extensions: GetIdentityKey
// and IdentifierMatchesLabel read several of them from the op and would see them as absent.
void MoveExtensionsToMapsMetadataContainer(LabelRenderOp& op) {
  // This creates the container if the op had none, so the op ends up with one even when there is
  // nothing to move.
  MapsMetadataContainer* container = op.mutable_maps_metadata_container();
  ExtensionCopier(op, *container, nullptr, &op).CopyExtensions();
}

}  // namespace vuvizar

namespace vuvizar::labeler {
namespace {

using Domain = LabelIdentityKey::Domain;

// The break goes before the element's own text: "Main" followed by "St" with a line break gives
// "Main\nSt". A break on the first element therefore yields a leading newline.
std::string
ConcatenateLabelGroupText(zvk::AnySpan<const dive_raved_client::LabelElement> elements) {
  std::string text;
  for (const dive_raved_client::LabelElement& element : elements) {
    // A line break counts even for an element without text.
    if (element.line_break()) text += "\n";
    text += element.text();
  }
  return text;
}

}  // namespace

std::unique_ptr<dive_raved_client::MapsMetadataContainer>
FillMapsMetadataContainer(const LabelerOptions& options, const RenderOpInfo& info) {
  // Works on its own copy, so the container held by the info stays as it was.
  auto container =
      std::make_unique<dive_raved_client::MapsMetadataContainer>(info.GetMapsMetadataContainer());
  // Without an op the container starts from the info's metadata alone; with one, the
  // representation op is laid over it when present.
  if (info.label_render_op()) {
    CopyExtensionsToMapsMetadataContainer(*info.label_render_op(), info.representation_op(),
                                          *container);
  }
  const auto& metadata_id = dive_raved_client::MetadataExtensions::interactivity_metadata;
  // Must be read after the copy above, since the op or the representation op may be what brings
  // this extension in.
  const bool has_metadata = container->HasExtension(metadata_id);
  // Text is left out in two cases: the option asks for it on interactive labels only and this one
  // has no interactivity metadata, or a display name is already set and must not be overwritten.
  const bool skip_text = (options.text_metadata_only_when_interactive() && !has_metadata) ||
                         (has_metadata && container->GetExtension(metadata_id).has_display_name());
  if (!skip_text) {
    std::string text = ConcatenateLabelGroupText(info.GetPrimaryElements());
    const auto secondary = info.GetSecondaryElements();
    if (!secondary.empty()) {
      const std::string text2 = ConcatenateLabelGroupText(secondary);
      // The separator is added only between two non-empty parts: "A" and "B" give "A\nB", while an
      // empty primary text and "B" give just "B".
      if (!text.empty() && !text2.empty()) text += "\n";
      text += text2;
    }
    // The check keeps a label without text from gaining an empty interactivity extension, because
    // MutableExtension creates it on access.
    if (!text.empty()) container->MutableExtension(metadata_id)->set_display_name(text);
  }
  // Independent of skip_text: an asset id is stored even when the text was left out, and creates
  // the extension if needed.
  if (!info.geo_asset_id().empty()) {
    container->MutableExtension(metadata_id)->set_geo_asset_id(info.geo_asset_id());
  }
  return container;
}

// The order of the checks is the priority: the first source that applies decides the domain, and
// an op with several gets only one key. Moving a check changes the keys of such ops. The result is
// empty when no source applies.
std::optional<LabelIdentityKey> GetIdentityKey(const dive_raved_client::LabelRenderOp& op,
                                               const LabelerOptions& options) {
  using Lim = LabelInteractivityMetadata;
  // Reading an absent extension gives the default message, whose feature case is unset, so the
  // checks on it fall through without a presence test.
  const Lim& lim = op.GetExtension(interactivity_metadata);
  const dive_raved_client::MapsMetadataContainer& container = op.maps_metadata_container();
  auto key = [](Domain domain, uint64_t id, std::string text = {}) {
    return LabelIdentityKey{domain, id, std::move(text)};
  };
  if (lim.feature_case() == Lim::kFriendLabelMetadata &&
      lim.friend_label_metadata().has_friend_id()) {
    return key(Domain::kFriend, lim.friend_label_metadata().friend_id());
  }
  // The case alone is not enough, because a flag can be present and false; such an op goes on to
  // the later checks.
  if (lim.feature_case() == Lim::kIsBlueDotCallout && lim.is_blue_dot_callout()) {
    // There is no id to tell these labels apart, so they all share the key with id 0.
    return key(Domain::kBlueDotCallout, 0);
  }
  const auto& vehicle_id = dive_raved_client::MetadataExtensions::transit_vehicle_metadata;
  if (container.HasExtension(vehicle_id) &&
      container.GetExtension(vehicle_id).has_vehicle_token()) {
    // The token is a string, so it travels in the text part and the numeric id stays 0.
    return key(Domain::kTransitVehicle, 0, container.GetExtension(vehicle_id).vehicle_token());
  }
  if (lim.feature_case() == Lim::kIsArWalkingCircleLabel && lim.is_ar_walking_circle_label()) {
    return key(Domain::kArWalkingCircle, 0);
  }
  if (lim.feature_case() == Lim::kIsPavoraPointOfView && lim.is_pavora_point_of_view()) {
    return key(Domain::kPanoramaPointOfView, 0);
  }
  if (lim.feature_case() == Lim::kPolylineTraversalSpriteId) {
    return key(Domain::kPolylineTraversalSprite, lim.polyline_traversal_sprite_id());
  }
  // Repeated labels have no identity of their own beyond the ones above.
  if (op.attributes() & 0x20) return std::nullopt;
  // Fingerprint and placemark keys are given only to ops with a point position; other ops skip to
  // the container checks below. The fingerprint comes first, so a placemark that has one is keyed
  // by it.
  if (op.has_point_position()) {
    const auto& metadata = op.GetExtension(dive_raved_client::interactivity_metadata_for_label);
    if (metadata.has_fprint()) return key(Domain::kFeatureFprint, metadata.fprint());
    // Only with the option on does a waypoint source become a key; with it off, such an op may
    // still get one from the container metadata below.
    if (options.placemark_identity_keys() && lim.feature_case() == Lim::kPlacemarkMetadata &&
        lim.placemark_metadata().has_waypoint_source()) {
      return key(Domain::kPlacemark, lim.placemark_metadata().waypoint_source());
    }
  }
  const auto& cvo_id = vuvizar::cvo_feature_metadata;
  if (container.HasExtension(cvo_id)) {
    const auto& cvo = container.GetExtension(cvo_id);
    // Both parts are required because both go into the key: the same identifier under two
    // registrations gives two different keys.
    if (cvo.has_cvo_registration_id() && cvo.has_identifier()) {
      return key(Domain::kClientVectorOpFeature, cvo.cvo_registration_id(), cvo.identifier());
    }
  }
  const auto& edit_id = dive_raved_client::MetadataExtensions::edit_map_icon_metadata;
  if (container.HasExtension(edit_id) && container.GetExtension(edit_id).has_icon_id()) {
    return key(Domain::kEditMapIcon, 0, container.GetExtension(edit_id).icon_id());
  }
  return std::nullopt;
}

// For the domains that fall to the default, such as feature fingerprints, placemarks and edit
// icons, an equal key is not taken as proof of a single label. A new domain is also treated as not
// unique until it is listed here.
bool IsUnique(const LabelIdentityKey& key) {
  switch (key.domain) {
  case Domain::kClientVectorOpFeature:
  case Domain::kFriend:
  case Domain::kTransitVehicle:
  case Domain::kBlueDotCallout:
  case Domain::kArWalkingCircle:
    return true;
  default:
    return false;
  }
}

// The float field wins when both are set: 1.5 there and 2 in icon_scale give 1.5. An explicit 0 is
// returned as it is; 1 applies only when neither field is set.
float GetIconScale(const dive_raved_client::IconStyle& style) {
  if (style.has_icon_scale_float()) return style.icon_scale_float();
  if (style.has_icon_scale()) return static_cast<float>(style.icon_scale());
  return 1.0f;
}

}  // namespace vuvizar::labeler
