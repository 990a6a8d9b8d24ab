/*
 * Turns the renderer's placed labels into a record of what the map shows and works out what
 * changed since the snapshot before. The constructor shares the label messages, builds an info per
 * label through InfoForPlacedLabel, copies the infos of changed labels into a second set and then
 * derives the placeholder transitions. Metadata travels as serialized bytes that are parsed into a
 * platform message, where the interactivity extension is looked up. The order of these steps
 * matters: the changed infos and the first two placeholder passes read the id index that is filled
 * while the visible infos are built.
 */
#include "Vector/labeling/placed_label_snapshot.h"

#include "Vector/labels/placed_label.h"
#include "schemas/paint_client/client_vector_metadata.schema.platform.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"
#include "schemas/stored_tiles/client_vector_ops_metadata.schema.platform.h"
#include "schemas/stored_tiles/labeler.schema.h"
#include "sdk/errors/error_reporting.h"

#include <string>
#include <utility>

namespace kvtcore::vector {

namespace {

// A fresh platform copy of the label's metadata, read with every client-vector extension. A
// copy that fails to read is reported and used as far as it got.
ZRCRef<KVTx_LQVCMapsMetadataContainer> ConvertMetadata(const vuvizar::labeler::PlacedLabel& m) {
  std::optional<platform::foundation::Error> error;
  auto converted = ParsePlacedLabelMetadata(m, &error);
  if (error.has_value()) {
    const std::string message =
        "Unable to convert LQVCMapsMetadataContainer with error " + error->localizedDescription();
    // The text goes in as the argument of "%s", so a percent sign in the localized description is
    // not read as a format directive.
    KVTReportErrorInternal(false, __func__, __FILE__, __LINE__, nullptr, "%s", message.c_str());
  }
  // When parsing yields no object at all, an empty message takes its place, so the info still
  // carries metadata.
  if (converted == nullptr) converted = KVTx_LQVCMapsMetadataContainer::create();
  return converted;
}

// The label-interactivity extension of the metadata, or null.
const KVTx_ZJRLLabelInteractivityMetadata*
Interactivity(const KVTx_LQVCMapsMetadataContainer* metadata) {
  const KVTx_ZRCExtensionDescriptor* extension =
      KVTx_LQVCMetadataExtensions::labelInteractivityMetadata();
  // Presence is tested first so that a missing extension comes back as null and is not mistaken
  // for one whose fields hold their defaults, such as placeholder id 0.
  if (metadata == nullptr || !metadata->hasExtension(extension)) return nullptr;
  return metadata->getExtension(extension).objectAs<KVTx_ZJRLLabelInteractivityMetadata>();
}

}  // namespace

ZRCRef<KVTx_LQVCMapsMetadataContainer>
ParsePlacedLabelMetadata(const vuvizar::labeler::PlacedLabel& label,
                         std::optional<platform::foundation::Error>* error) {
  // The label's metadata and the platform message are different C++ types, so the content crosses
  // over as bytes. The registry passed to the parser is what lets it recognise the extensions.
  const std::string bytes = label.maps_metadata_container().SerializeAsString();
  return KVTx_LQVCMapsMetadataContainer::parseFromData(
      bytes, KVTx_LQVCClientVectorMetadataRoot::extensionRegistry(), error);
}

LabelSnapshot::LabelSnapshotInfo PlacedLabelSnapshot::InfoForPlacedLabel(const PlacedLabel& label) {
  const vuvizar::labeler::PlacedLabel& m = label.message();
  LabelSnapshotInfo info;
  info.metadata = ConvertMetadata(m);
  info.screen_bounds = label.screen_bounds();
  // Drawing sets a label's screen bounds; until it is drawn (and on a back end that draws no
  // placed labels) the box placement gave it stands in, or the label would have no frame.
  const model::Rectangle2f& drawn = info.screen_bounds;
  // All four coordinates must be exactly zero; a single non-zero one counts as drawn and keeps the
  // label's own bounds.
  const bool undrawn = drawn.min_point().x == 0 && drawn.min_point().y == 0 &&
                       drawn.max_point().x == 0 && drawn.max_point().y == 0;
  if (undrawn && m.has_screen_space_bounds()) {
    const auto& box = m.screen_space_bounds();
    const float x = box.top_left().x(), y = box.top_left().y();
    // Placement gives a corner and a size, while the rectangle takes two corners: top left (100,
    // 60) with size (40, 12) becomes (100, 60) to (140, 72).
    info.screen_bounds = model::Rectangle2f(x, y, x + box.size().x(), y + box.size().y());
  }
  info.label_id = m.id();
  if (const auto* interactivity = Interactivity(info.metadata.get())) {
    const int32_t tag = interactivity->representationTag();
    // A tag that is absent or unknown to the enum is dropped, and the info keeps its default.
    if (interactivity->hasRepresentationTag() && LQVCLabelRepresentationTag_IsValidValue(tag)) {
      info.representation_tag = tag;
    }
  }
  // A line label gets the invalid point as a marker, so readers must test for it before using
  // position as a coordinate.
  info.position = label.is_line_label() ? model::Point2D(KVTPoint2DInvalid) : label.position();
  info.element_boxes.reserve(m.tap_collision_bounds_size());
  // These boxes come from the tap collision bounds, not from the bounds of the label's elements.
  for (const auto& box : m.tap_collision_bounds()) {
    const float x = box.top_left().x(), y = box.top_left().y();
    info.element_boxes.emplace_back(x, y, x + box.size().x(), y + box.size().y());
  }
  if (m.has_anchor_world_position()) {
    // The casts drop the fraction towards zero: 10.75 becomes 10.
    info.world_anchor = model::Point2D(static_cast<int32_t>(m.anchor_world_position().x()),
                                       static_cast<int32_t>(m.anchor_world_position().y()));
  }
  // Left unset when the message has no angle, so readers can tell that from a rotation of zero.
  if (m.has_rotation_angle()) info.rotation = m.rotation_angle();
  info.element_bounds = label.element_bounds();
  info.z_grade = m.z_grade();
  info.z_within_grade = m.z_within_grade();
  // Keeps the low 16 bits: a rank of 0x10005 becomes 5.
  info.rank = static_cast<int16_t>(m.rank());
  for (const auto& element : m.elements()) info.has_icon = info.has_icon || element.has_icon();
  info.splatted = m.is_splatted();
  return info;
}

PlacedLabelSnapshot::PlacedLabelSnapshot(
    const std::shared_ptr<const PlacedLabelSnapshot>& previous,
    KVTx_corex::flat_hash_set<uint64_t> new_or_updated_label_ids, PlacedLabelSet non_placed_labels,
    const PlacedLabelRenderer::LabelMap& placed_labels,
    const std::vector<std::shared_ptr<RenderLabel>>& callouts, int32_t point_label_scaling_behavior)
    : callouts_(callouts), new_or_updated_label_ids_(std::move(new_or_updated_label_ids)),
      non_placed_labels_(std::move(non_placed_labels)),
      point_label_scaling_behavior_(point_label_scaling_behavior) {
  placed_labels_.reserve(placed_labels.size());
  for (const auto& [id, label] : placed_labels) {
    // The message is shared with the renderer's label, so it stays alive here after the renderer
    // drops that label.
    placed_labels_.emplace(label->message().id(), label->shared_message());
  }
  // Each placed label's info, kept by id for the changed ones and the placeholders below.
  KVTx_corex::flat_hash_map<uint64_t, const LabelSnapshotInfo*> info_by_id;
  // Room is reserved before the first insert because info_by_id stores the addresses of this set's
  // elements, and growing the set later could move them.
  visible_infos_.reserve(placed_labels.size());
  for (const auto& [id, label] : placed_labels) {
    auto [it, inserted] = visible_infos_.insert(InfoForPlacedLabel(*label));
    info_by_id.emplace(id, &*it);
  }
  // An id whose label is not placed is skipped, so the changed set can be smaller than the id set.
  for (const uint64_t id : new_or_updated_label_ids_) {
    if (auto it = info_by_id.find(id); it != info_by_id.end()) changed_infos_.insert(*it->second);
  }

  // The three passes below share this set, and the first to claim a placeholder id decides its
  // kind: added or updated wins over unchanged, and both win over gone.
  KVTx_corex::flat_hash_set<uint64_t> handled;
  for (const uint64_t id : new_or_updated_label_ids_) {
    auto it = info_by_id.find(id);
    if (it == info_by_id.end()) continue;
    const auto* interactivity = Interactivity(it->second->metadata.get());
    // Id 0 is skipped without being marked as handled, so the next pass still reports it as
    // unchanged.
    if (interactivity == nullptr || interactivity->placeholderId() == 0) continue;
    if (handled.insert(interactivity->placeholderId()).second) {
      placeholder_updates_.push_back(
          {interactivity->placeholderId(), PlaceholderUpdate::kAddedOrUpdated});
    }
  }
  for (const auto& [id, info] : info_by_id) {
    const auto* interactivity = Interactivity(info->metadata.get());
    if (interactivity == nullptr) continue;
    if (handled.insert(interactivity->placeholderId()).second) {
      placeholder_updates_.push_back(
          {interactivity->placeholderId(), PlaceholderUpdate::kUnchanged});
    }
  }
  if (previous != nullptr) {
    for (const PlaceholderUpdate& update : previous->placeholder_updates_) {
      // An entry already reported as gone is not carried over, which keeps a vanished placeholder
      // from being reported again in each later snapshot.
      if (update.kind == PlaceholderUpdate::kGone) continue;
      if (handled.insert(update.placeholder_id).second) {
        placeholder_updates_.push_back({update.placeholder_id, PlaceholderUpdate::kGone});
      }
    }
  }
}

PlacedLabelSnapshot::~PlacedLabelSnapshot() = default;

}  // namespace kvtcore::vector
