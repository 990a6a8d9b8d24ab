/*
 * Turns one LabelCandidates message into label ops that many candidates can share. The constructor
 * copies the message's tile, zoom and encoding facts into `data_`, moves the ops and line sets out
 * of the message, and files them as tile-based or world-based. GetTileLabelOps and
 * GetWorldLabelOps then wrap each op with its index and the address of `data_`, so the bundle has
 * to outlive what they return. Candidates built later are handed back through the Add methods and
 * leave through the Release methods.
 */
#include "maps/shared/vuvizar/labeler/internal/model/label_op_bundle.h"

#include "corelib/log/check.h"
#include "geometry/lumen/transform.h"
#include "maps/shared/vuvizar/core/mercator.h"
#include "maps/shared/vuvizar/labeler/internal/model/label_style_lookup.h"
#include "schemas/dive_raved_client/label_render_op_extensions.schema.h"
#include "schemas/paint_client/client_vector_metadata.schema.h"

#include <algorithm>
#include <utility>

namespace vuvizar::labeler {

using dive_raved_client::LabelGroup;
using dive_raved_client::LabelRenderOp;
using dive_raved_client::LineLabelCandidateSet;

namespace {

// True when the group or one of its elements names its style by id or through the named-style
// extension.
bool RequiresStyleTable(const LabelGroup& group) {
  if (group.has_multi_zoom_style_id() || GetNamedStyleExtension(group) != nullptr) return true;
  return std::any_of(group.element().begin(), group.element().end(), [](const auto& element) {
    return element.has_multi_zoom_style_id() || GetNamedStyleExtension(element) != nullptr;
  });
}

// An op counts through its own style as well as through its primary or secondary group.
bool RequiresStyleTable(const std::vector<std::shared_ptr<const LabelRenderOp>>& ops) {
  return std::any_of(ops.begin(), ops.end(), [](const auto& op) {
    return op->has_multi_zoom_style_id() || GetNamedStyleExtension(*op) != nullptr ||
           RequiresStyleTable(op->primary()) || RequiresStyleTable(op->secondary());
  });
}

// Scale (one value or three), rotation (four) and translation (three); other counts keep the
// identity part.
KVTx_lumen::math::TMat44<double> UnpackTransform(const maps_util::Transform3D& t) {
  KVTx_imp::Transform<double, double, double> transform;
  // The identity quaternion, with the real part last; it stays when the message does not bring
  // exactly four values.
  transform.rotation = {0, 0, 0, 1};
  if (t.scale_size() == 1) {
    // A single value scales all three axes alike.
    transform.scale = {t.scale(0), t.scale(0), t.scale(0)};
  } else if (t.scale_size() == 3) {
    transform.scale = {t.scale(0), t.scale(1), t.scale(2)};
  }
  if (t.rotation_size() == 4) {
    transform.rotation = {t.rotation(0), t.rotation(1), t.rotation(2), t.rotation(3)};
  }
  if (t.translation_size() == 3) {
    transform.translation = {t.translation(0), t.translation(1), t.translation(2)};
  }
  return transform.ToMatrix();
}

}  // namespace

LabelOpBundle::LabelOpBundle(std::shared_ptr<const LabelRenderOp> op,
                             const LabelCandidatesData* data, int32_t index)
    : render_op(std::move(op)), data(data), index(index) {
  // Tests the member, because the parameter was moved from above. It has to come before the
  // extension lookup, which dereferences the op.
  CHECK(render_op != nullptr) << "render_op";
  CHECK(data != nullptr) << "data";
  if (render_op->HasExtension(dive_raved_client::interactivity_metadata_for_label)) {
    // The fingerprint is set only when both the extension and its field are present.
    const auto& metadata =
        render_op->GetExtension(dive_raved_client::interactivity_metadata_for_label);
    if (metadata.has_fprint()) interactivity_fingerprint = metadata.fprint();
  }
}

// Leaves `render_op` unset: a bundle is built around either an op or a line set.
LabelOpBundle::LabelOpBundle(std::shared_ptr<const LineLabelCandidateSet> set,
                             const LabelCandidatesData* data, int32_t index)
    : line_label_candidate_set(std::move(set)), data(data), index(index) {
  CHECK(line_label_candidate_set != nullptr) << "line_label_candidate_set";
  CHECK(data != nullptr) << "data";
}

LabelCandidateBundle::LabelCandidateBundle(LabelCandidates candidates, LabelCandidateBundleId id)
    : label_candidates_(std::move(candidates)) {
  // Refers to the member, not to the parameter, which has been moved from.
  const LabelCandidates& m = label_candidates_;
  data_.bundle_id = id;
  if (m.has_epoch_resources_identifier()) {
    data_.epoch_resources_identifier =
        EpochResourcesIdentifier::FromProto(m.epoch_resources_identifier());
  }
  if (m.has_paint_tile_type()) data_.overlay_id = OverlayId(m.paint_tile_type());
  data_.geo_asset_id = m.geo_asset_id();
  if (m.has_tile() && m.tile().has_zoom()) {
    data_.tile =
        TileCoord(TileCoord::kMercator, m.tile().zoom(), m.tile().x(), m.tile().y(), false);
  }
  // A negative maximum means no cutoff, while 0 is a real one.
  if (m.has_max_tile_zoom() && m.max_tile_zoom() >= 0) data_.zoom_cutoff = m.max_tile_zoom();
  data_.vertex_resolution = m.vertex_resolution();
  data_.vertex_encoding = m.vertex_encoding();
  data_.world_based_vertex_encoding = m.world_based_vertex_encoding();
  if (m.has_local_to_ecef_transform()) {
    data_.local_to_ecef_transform = UnpackTransform(m.local_to_ecef_transform());
  }

  // Taken out of the message: the candidates share them from here on.
  auto* group = label_candidates_.mutable_label_group();
  auto ops = std::move(*group->mutable_label_op());
  auto sets = std::move(*group->mutable_line_label_candidate_set());
  // A moved-from list has no promised content; clearing makes the message's lists definitely
  // empty.
  group->mutable_label_op()->Clear();
  group->mutable_line_label_candidate_set()->Clear();

  // Tile-based wins when the message also has a world-based encoding. Messages that are neither
  // keep no ops at all, and line sets are kept only in the tile-based case.
  const bool tile_based = m.has_tile() && ((m.has_vertex_resolution() && m.has_vertex_encoding()) ||
                                           m.has_local_to_ecef_transform());
  if (tile_based) {
    for (LabelRenderOp& op : ops) {
      tile_label_ops_.push_back(std::make_shared<const LabelRenderOp>(std::move(op)));
    }
    for (LineLabelCandidateSet& set : sets) {
      // Dropped before indices are given out, so empty sets leave no gaps in the numbering.
      if (set.candidate_size() == 0) continue;
      tile_line_sets_.push_back(std::make_shared<const LineLabelCandidateSet>(std::move(set)));
    }
  } else if (m.has_world_based_vertex_encoding()) {
    for (LabelRenderOp& op : ops) {
      world_label_ops_.push_back(std::make_shared<const LabelRenderOp>(std::move(op)));
    }
  }
}

LabelCandidateBundle::~LabelCandidateBundle() = default;

// One numbering runs through both lists: with 3 ops and 2 line sets, the ops get 0 to 2 and the
// sets 3 and 4. The order is fixed, so repeated calls give the same op the same index.
std::vector<TileLabelOpBundle> LabelCandidateBundle::GetTileLabelOps() const {
  std::vector<TileLabelOpBundle> out;
  out.reserve(tile_label_ops_.size() + tile_line_sets_.size());
  int32_t index = 0;
  for (const auto& op : tile_label_ops_) out.emplace_back(op, &data_, index++);
  for (const auto& set : tile_line_sets_) out.emplace_back(set, &data_, index++);
  return out;
}

// Numbering starts at 0 here too; it cannot clash with the tile ops, since the constructor fills
// only one of the two kinds.
std::vector<WorldLabelOpBundle> LabelCandidateBundle::GetWorldLabelOps() const {
  std::vector<WorldLabelOpBundle> out;
  out.reserve(world_label_ops_.size());
  int32_t index = 0;
  for (const auto& op : world_label_ops_) out.emplace_back(op, &data_, index++);
  return out;
}

bool LabelCandidateBundle::UsesStyleTable() const {
  if (RequiresStyleTable(tile_label_ops_) || RequiresStyleTable(world_label_ops_)) return true;
  // Style ids of line candidates themselves do not count, only their elements'.
  return std::any_of(tile_line_sets_.begin(), tile_line_sets_.end(), [](const auto& set) {
    return std::any_of(set->candidate().begin(), set->candidate().end(),
                       [](const auto& c) { return c.element().has_multi_zoom_style_id(); });
  });
}

// A message may name an epoch resource and still need none, when no op or line set was kept from
// it.
bool LabelCandidateBundle::UsesEpochResource() const {
  if (tile_label_ops_.empty() && world_label_ops_.empty() && tile_line_sets_.empty()) {
    return false;
  }
  return label_candidates_.has_epoch_resources_identifier();
}

// Returns 0 without a tile; tile_zoom() tells that case apart by returning nothing.
float LabelCandidateBundle::GetTileCameraZoom() const {
  return data_.tile ? data_.tile->CameraZoom() : 0;
}

std::optional<int32_t> LabelCandidateBundle::tile_zoom() const {
  if (!data_.tile) return std::nullopt;
  return data_.tile->zoom();
}

bool LabelCandidateBundle::has_world_bounds_2d() const {
  return data_.tile && data_.tile->type() == TileCoord::kMercator;
}

std::optional<Rectangle<KVTx_lumen::math::TVec2<int>>>
LabelCandidateBundle::world_bounds_2d() const {
  // Also guards the dereference of the optional tile below.
  if (!has_world_bounds_2d()) return std::nullopt;
  return mercator::GetBound2D(*data_.tile);
}

// The reference stays good while more candidates are added, because the list holds pointers and
// growing it does not move the candidates themselves.
LabelCandidate&
LabelCandidateBundle::AddAnnotatedLabelCandidate(std::unique_ptr<LabelCandidate> candidate) {
  annotated_candidates_.push_back(std::move(candidate));
  return *annotated_candidates_.back();
}

LabelCandidate& LabelCandidateBundle::AddAlternateRepresentationLabelCandidate(
    std::unique_ptr<LabelCandidate> candidate) {
  alternate_representation_candidates_.push_back(std::move(candidate));
  return *alternate_representation_candidates_.back();
}

// Ownership passes to the caller and an empty list stays behind, so a second call returns nothing
// unless candidates were added in between. The other Release methods work the same way.
std::vector<std::unique_ptr<LabelCandidate>>
LabelCandidateBundle::ReleaseAnnotatedLabelCandidates() {
  return std::exchange(annotated_candidates_, {});
}

std::vector<std::unique_ptr<LabelCandidate>>
LabelCandidateBundle::ReleaseAlternateRepresentationLabelCandidates() {
  return std::exchange(alternate_representation_candidates_, {});
}

std::vector<std::unique_ptr<LabelCandidate>>
LabelCandidateBundle::ReleaseSynthesizedLabelCandidates() {
  return std::exchange(synthesized_label_candidates_, {});
}

std::vector<std::unique_ptr<LabelCandidate>> LabelCandidateBundle::ReleaseLabelFamilyMembers() {
  return std::exchange(label_family_members_, {});
}

}  // namespace vuvizar::labeler
