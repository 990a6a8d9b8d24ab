/*
 * Lays out a label pinned to one world point and writes it out once placed. PrepareLabelingBounds
 * rebuilds the label node when its inputs change, and UpdateCamera then projects the node's
 * rectangles into the screen bounds that the accessors hand out. Drape can move the world point
 * between passes and marks the node for an update. For a label with a secondary group,
 * SelectFirstCandidate begins a search and TryAlternateSecondaryPosition steps through the
 * alignments, both working on the same list and three indices. EmitPlacedLabel reads the resulting
 * state, and without a node it writes no elements.
 */
#include "maps/shared/vuvizar/labeler/internal/model/point_label_candidate.h"

#include "corelib/log/check.h"
#include "geometry/s2/s1angle.h"
#include "maps/shared/vuvizar/core/ecef_frames.h"
#include "maps/shared/vuvizar/core/projection_callbacks.h"
#include "maps/shared/vuvizar/labeler/internal/labeling_params.h"
#include "maps/shared/vuvizar/labeler/internal/model/annotation_apply.h"
#include "maps/shared/vuvizar/labeler/internal/model/drape_point_key.h"
#include "maps/shared/vuvizar/labeler/internal/model/label_candidate_utils.h"
#include "maps/shared/vuvizar/labeler/internal/model/label_node_builder.h"
#include "maps/shared/vuvizar/labeler/internal/model/measurement_cache.h"
#include "maps/shared/vuvizar/labeler/internal/model/point_label_bounds.h"
#include "schemas/dive_raved_client/label_render_op_extensions.schema.h"
#include "schemas/dive_raved_client/metadata_extensions.schema.h"
#include "schemas/paint_client/client_vector_metadata.schema.h"
#include "schemas/paint_protocol/camera.schema.h"
#include "schemas/paint_protocol/spotlight_metadata.schema.h"
#include "schemas/stored_tiles/client_vector_ops_metadata.schema.h"
#include "schemas/tactile_directions/logged_feature.schema.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace vuvizar::labeler {
namespace {

using dive_raved_client::LabelRenderOp;

// The first match wins, so the order of the tests is the rule: a promoted search result is classed
// as a search result because promotion is tested later. The class feeds both the hysteresis key
// and the category code, so moving a test changes both. Without a render op only promotion and the
// tile coordinate decide.
LabelCandidateClassification Classify(const LabelerOptions& options, const RenderOpInfo& info) {
  const LabelRenderOp* op = info.label_render_op().get();
  if (op == nullptr) {
    if (info.IsPromoted()) return kPromoted;
    return info.tile_coord() ? kBaseTile : kWorld;
  }
  // Bit 0 of the attributes is not enough by itself; it counts only with the option set or for a
  // promoted label.
  if ((options.required_ops_exclusive() || info.IsPromoted()) && (op->attributes() & 0x01) != 0) {
    return kExclusive;
  }
  if (op->HasExtension(dive_raved_client::incident_metadata)) return kIncident;
  const LabelInteractivityMetadata& interactivity = op->GetExtension(interactivity_metadata);
  if (interactivity.feature_case() == LabelInteractivityMetadata::kPersonalPlaceMetadata) {
    return kPersonalPlace;
  }
  if (interactivity.is_search_result() ||
      op->GetExtension(dive_raved_client::interactivity_metadata_for_label).is_search_result() ||
      op->HasExtension(dive_raved_client::categorical_search_metadata)) {
    return kHighlightableSearchResult;
  }
  if (op->HasExtension(dive_raved_client::major_event_metadata)) return kMajorEvent;
  if (info.IsPromoted()) return kPromoted;
  if (interactivity.feature_case() == LabelInteractivityMetadata::kPlacemarkMetadata) {
    return kPlacemark;
  }
  if (interactivity.is_landmark()) return kFlaggedPoint;
  return info.tile_coord() ? kBaseTile : kWorld;
}

float Bearing(const maps_shared::geom::Camera& camera) {
  return camera.rotation().heading();
}

}  // namespace

// A candidate given no primary representation becomes its own primary. The class, the identity key
// and the drape state are derived here from the stored info.
PointLabelCandidate::PointLabelCandidate(const LabelerOptions* labeler_options, LabelCandidateId id,
                                         PlacedLabelId placed_label_id, RenderOpInfo render_op_info,
                                         Options options)
    : LabelCandidate(labeler_options, id, options.primary_representation_id.value_or(id),
                     placed_label_id, std::move(render_op_info), options.annotation_source),
      current_secondary_alignment_(kInitialAlignment),
      label_node_builder_(std::move(options.label_node_builder)),
      annotation_key_(options.annotation_key) {
  // The base checked the options; the parameter was moved into it.
  const RenderOpInfo& info = LabelCandidate::render_op_info();
  classification_ = Classify(*labeler_options, info);
  if (labeler_options->identity_key_mode() != 0 && info.label_render_op()) {
    identity_key_ = GetIdentityKey(*info.label_render_op(), *labeler_options);
  }
  drape_state_ = CreateDrapeState(labeler_options, info);
}

PointLabelCandidate::~PointLabelCandidate() = default;

namespace {

namespace ecef = maps_util::coordinates::three_dim::KVTx_lumen;

// CreateDrapeState and DeriveDrapePointGeometry both convert by this test: map points are turned
// to Y-up before they are keyed, and draped heights are turned from Z-up into the label's frame.
// The two must agree, or a draped label would land in the wrong frame.
bool IsYUpFrame(const LabelerOptions& options) {
  return options.unpacker_coordinate_frame() ==
         LabelerOptions_UnpackerCoordinateFrame_UNPACKER_COORDINATE_FRAME_2;
}

}  // namespace

// Null means there is nothing to drape: no options, op or world point, no snapping or projection
// strategy, or no usable key. Drape reports success for such a label at once.
std::unique_ptr<DrapeState> PointLabelCandidate::CreateDrapeState(const LabelerOptions* options,
                                                                  const RenderOpInfo& info) {
  const LabelRenderOp* op = info.label_render_op().get();
  if (options == nullptr || op == nullptr) return nullptr;
  const std::optional<Vec3d> p = info.WorldPointPosition();
  if (!p) return nullptr;
  // Parameters that are present but carry strategy 0 count as absent, here and for projection
  // below.
  const bool snaps =
      op->has_geometry_snap_parameters() && op->geometry_snap_parameters().strategy() != 0;
  const bool projects = op->has_geometry_projection_parameters() &&
                        op->geometry_projection_parameters().strategy() != 0;
  if (!snaps && !projects) return nullptr;

  std::optional<DrapePointKey> key;
  if (op->has_point_position()) {
    // A map point: its Mercator position names the place.
    key = DrapePointKeyForWorldPoint(IsYUpFrame(*options) ? *p : ecef::ZUpToYUp(*p));
  } else {
    const dive_raved_client::GeometryDescription& geometry = op->geometry_description();
    // ECEF coordinates serve only when the option allows them, and then win over a local point.
    // They give a key without altitude, while a local point's key includes it; the key type keeps
    // a missing altitude distinct from an altitude of 0.
    const bool from_ecef = options->ecef_drape_keys() && !geometry.ecef_point_xyz().empty();
    if (!from_ecef && geometry.local_point_xyz().empty()) return nullptr;
    key = DrapePointKeyForEcefPoint(*p, /*with_altitude=*/!from_ecef);
  }
  if (!key) return nullptr;
  // The place alone does not identify an answer: keys also compare the bundle and the snap and
  // projection settings, so these must be filled in before the key is stored for cache lookups.
  SetDrapeModifiers(*op, info.label_candidate_bundle_id(), *key);
  auto state = std::make_unique<DrapeState>();
  state->key = *key;
  // Drape overwrites the point in the render op info, so the starting point is kept here for an
  // answer that says the label is not draped.
  state->undraped_world_point = *p;
  return state;
}

// False means only that the cache has no answer yet, so the call can be repeated later. True means
// the answer is settled, whether or not the label moved.
bool PointLabelCandidate::Drape(const DrapePointCache& cache) {
  if (drape_state_ == nullptr) return true;
  const DrapePoint* answer = cache.Get(drape_state_->key);
  if (answer == nullptr) return false;
  const float* height = std::get_if<float>(answer);
  const Vec3d* point = std::get_if<Vec3d>(answer);
  // A host answer that is not a number would put the label nowhere: it stays where it is.
  if ((height != nullptr && !std::isfinite(*height)) ||
      (point != nullptr &&
       !(std::isfinite(point->x) && std::isfinite(point->y) && std::isfinite(point->z)))) {
    drape_state_->label_node_needs_update = false;
    return true;
  }
  // An answer of not draped, like a world point, is recorded as height 0.
  const float value = height != nullptr ? *height : 0.0f;
  // A world-point answer has no height to compare: a new point always moves the label, or
  // a redraped label would stay where the first answer put it.
  const bool new_point = point != nullptr && render_op_info().WorldPointPosition() != *point;
  // The comparison is with the height last applied, not the last one seen, so small changes cannot
  // add up unnoticed. With tolerance 0.5 and 12.0 applied, 12.4 is ignored and 12.0 stays
  // recorded; a later 12.6 differs by 0.6 and moves the label. The first answer has nothing to
  // compare with and is applied.
  if (drape_state_->last_drape_value && !new_point &&
      static_cast<double>(std::fabs(*drape_state_->last_drape_value - value)) <=
          labeler_options().drape_tolerance()) {
    drape_state_->label_node_needs_update = false;
    return true;
  }
  // The alternative held by the answer picks the overload: back to the undraped point, a height
  // over the key's latitude and longitude, or the world point as given.
  const Vec3d moved = std::visit(
      [this](const auto& geometry) { return DeriveDrapePointGeometry(geometry); }, *answer);
  mutable_render_op_info().SetWorldPointPosition(moved);
  drape_state_->last_drape_value = value;
  drape_state_->label_node_needs_update = true;
  return true;
}

LabelCandidate::Vec3d PointLabelCandidate::DeriveDrapePointGeometry(std::monostate) const {
  return drape_state_->undraped_world_point;
}

// Latitude and longitude come from the key in units of 1e-7 degree: 473000000 is 47.3 degrees, or
// about 0.8255 radians. The position therefore has the key's precision, not that of the original
// point.
LabelCandidate::Vec3d PointLabelCandidate::DeriveDrapePointGeometry(float altitude) const {
  const ecef::Wgs84Point w{drape_state_->key.lat_e7 * 1e-7 * std::numbers::pi / 180,
                           drape_state_->key.lng_e7 * 1e-7 * std::numbers::pi / 180, altitude};
  const Vec3d p = ecef::Wgs84ToEcef(w);
  return IsYUpFrame(labeler_options()) ? ecef::ZUpToYUp(p) : p;
}

LabelCandidate::Vec3d
PointLabelCandidate::DeriveDrapePointGeometry(const Vec3d& world_point) const {
  return world_point;
}

// Feature id 0 counts as none. HysteresisCachePrimaryKey still returns a key in that case, built
// on the placed label id, so this has to be asked first to know whether that key may be used.
bool PointLabelCandidate::HasValidHysteresisKey() const {
  if (render_op_info().feature_id().second != 0) return true;
  return IsMultiRepresentation();
}

PrimaryHysteresisCacheKey PointLabelCandidate::HysteresisCachePrimaryKey() const {
  const uint64_t f = render_op_info().feature_id().second;
  if (f != 0) {
    // The kind is part of the key so that fingerprint 7 and placed label id 7 stay two different
    // entries.
    return {f, classification_, PrimaryHysteresisCacheKey::kFingerprint,
            render_op_info().IsRequired()};
  }
  return {placed_label_id().value(), classification_, PrimaryHysteresisCacheKey::kPlacedLabelId,
          render_op_info().IsRequired()};
}

// Decides whether the node must be rebuilt, rebuilds it, and then projects its bounds. The result
// is false when the builder gives no node or the projection fails. label_node_changed may be null.
bool PointLabelCandidate::PrepareLabelingBounds(const LabelingParams& params,
                                                std::optional<Alignment> preferred,
                                                TuningParameters /*tuning*/,
                                                bool* label_node_changed) {
  const EpochResourcesIdentifier epoch = render_op_info().epoch_resources_identifier().value_or(
      params.style_tracker->GetCurrentEpoch());
  const bool selected = IsLabelSelected(
      params.selected_state ? zvk::optional_ref<const SelectedStateBundle>(*params.selected_state)
                            : zvk::optional_ref<const SelectedStateBundle>(),
      render_op_info());
  bool rebuild = false;
  bool changed = false;
  // A first build leaves changed false, since there was no earlier node to differ from; the flip
  // test further down can still raise the flag.
  if (label_node_ == nullptr) {
    rebuild = true;
  } else if (pending_icon_ready()) {
    rebuild = true;
    changed = true;
  } else {
    rebuild = changed = ShouldRecreateLabelNodeFor(epoch, params, selected);
    // A label the last drape moved is laid out again where it now stands.
    if (!rebuild) rebuild = changed = ShouldUpdateLabelNodeForDraping();
  }
  if (rebuild) {
    current_secondary_alignment_ = Alignment(0);
    if (HasSecondaryGroup()) {
      std::vector<Alignment> list =
          GetSecondaryGroupAlignments(render_op_info(), *params.style_tracker, params, preferred,
                                      params.config_set_id, epoch, params.zoom);
      // Indices into the old list mean nothing in a different one, so the search starts over. An
      // equal list keeps them, and the label does not jump back to its first alignment on every
      // rebuild.
      if (list != secondary_alignments_) {
        current_alignment_index_ = initial_alignment_index_ = next_alignment_index_ = 0;
      }
      secondary_alignments_ = std::move(list);
      if (!secondary_alignments_.empty()) {
        // The index is clamped to the list, so initial index 5 with three alignments takes the
        // last one, 2. The test for an empty list must come first, because size() - 1 would wrap
        // around.
        current_secondary_alignment_ = secondary_alignments_.at(
            std::min(initial_alignment_index_, secondary_alignments_.size() - 1));
      }
    }
    // An empty builder is a programming error: std::function throws.
    label_node_ = label_node_builder_(render_op_info(), params, epoch, HasSecondaryGroup(),
                                      current_secondary_alignment_);
    if (label_node_ != nullptr) {
      set_animation_class(label_node_->GetAnimationClass());
      // A new node knows nothing of an earlier SetSecondaryGroupVisible, so the candidate's own
      // flag is handed on.
      label_node_->set_secondary_group_visible(secondary_group_visible_);
    }
    NoteLabelNodeBuilt(epoch, params, selected);
  }
  // This must come before UpdateFlipStatus, which only ever raises the flag; set afterwards, it
  // would wipe out a change caused by a flip alone.
  if (label_node_changed != nullptr) *label_node_changed = changed && label_node_ != nullptr;
  UpdateFlipStatus(params, label_node_changed);
  // Cleared only after the rebuild decision above has read it; cleared earlier, the arrived icon
  // would not cause a rebuild.
  SetPendingIconReady(false);
  // UpdateCamera, reached through Reproject, reads this behavior to choose the scale, so it is set
  // first.
  set_label_scaling_behavior(params.label_scaling_behavior);
  if (label_node_ == nullptr) return false;
  return Reproject(params);
}

// Decides whether the text would read upside down and needs half a turn. Labels with a 3-D
// orientation, without world alignment or unable to flip return early and keep the flag they had.
void PointLabelCandidate::UpdateFlipStatus(const LabelingParams& params, bool* changed) {
  if (label_node_ == nullptr || render_op_info().orientation() || !IsRotationWorldAligned() ||
      !render_op_info().CanFlip()) {
    return;
  }
  const float rotation = static_cast<float>(render_op_info().GetPointPosition().rotation()) / 10.0f;
  const double a = rotation * std::numbers::pi / 180 -
                   static_cast<double>(Bearing(params.camera)) * std::numbers::pi / 180;
  // Normalizing brings the angle into half a turn either way, so 350 degrees counts as -10 and is
  // not flipped. A rotation of 1200 tenths at heading 0 gives 120 degrees and flips; at heading 60
  // it gives 60 and does not.
  const double n = KVTx_S1Angle::Radians(a).Normalized().radians();
  const bool flipped = std::fabs(n) > std::numbers::pi / 2;
  if (changed != nullptr && flipped != is_flipped_) *changed = true;
  is_flipped_ = flipped;
}

bool PointLabelCandidate::IsRotationWorldAligned() const {
  return render_op_info().GetPointPosition().has_rotation() ||
         render_op_info().orientation().has_value() ||
         (label_node_ != nullptr && label_node_->world_aligned());
}

// The node must exist. World-aligned labels ignore bearing, because projecting them from the
// ground already accounts for the camera; the others have it subtracted from their rotation.
std::optional<Polygon<Vec2f>>
PointLabelCandidate::ScreenPolygon(const Rectangle<Vec2f>& rect, Vec2f anchor, float scale,
                                   float bearing,
                                   const camera::ProjectionCallbacks& projection) const {
  const dive_raved_client::AbsoluteLabelPosition& position = render_op_info().GetPointPosition();
  if (label_node_->world_aligned()) {
    return ShiftAndScaleScreenBounds(CalculateSplattedBounds(rect, anchor, GetCenterWorldPoint(),
                                                             position, projection, is_flipped_),
                                     anchor, scale);
  }
  return ShiftAndScaleScreenBounds(RotateScreenBoundsIfNeeded(rect, position, bearing, is_flipped_),
                                   anchor, scale);
}

// Recomputes the screen bounds for a camera from the existing node, without a new layout. When
// there is no node or the anchor cannot be projected it returns false before touching the bounds,
// so the return value is what tells of that failure.
bool PointLabelCandidate::UpdateCamera(const maps_shared::geom::Camera& camera,
                                       const camera::ProjectionCallbacks& projection) {
  if (label_node_ == nullptr) return false;
  const Vec3d world = GetCenterWorldPoint();
  const std::optional<Vec2f> anchor = projection.ViewPixelFromWorldPoint(world);
  if (!anchor) return false;
  float scale = 1;
  if (label_scaling_behavior() == 1) scale = projection.GetPerspectiveScale(world);
  if (render_op_info().orientation()) {
    return UpdateAbsolutelyRotatedBounds(camera, projection, *anchor, scale);
  }
  const float bearing = Bearing(camera);
  primary_group_bounds_ =
      ScreenPolygon(label_node_->GetPrimaryGroupBounds(), *anchor, scale, bearing, projection);
  // A hidden group keeps whatever bounds it had, which is why the accessors test visibility before
  // handing them out.
  if (HasSecondaryGroup() && secondary_group_visible_) {
    secondary_group_bounds_ =
        ScreenPolygon(label_node_->GetSecondaryGroupBounds(), *anchor, scale, bearing, projection);
  }
  return true;
}

// Clears both bounds first, so a failure leaves no primary outline from an earlier camera, unlike
// the early returns of UpdateCamera.
bool PointLabelCandidate::UpdateAbsolutelyRotatedBounds(
    const maps_shared::geom::Camera& camera, const camera::ProjectionCallbacks& projection,
    Vec2f anchor, float scale) {
  primary_group_bounds_.reset();
  secondary_group_bounds_.reset();
  if (label_node_ == nullptr || !render_op_info().orientation()) return false;
  const Quatd& q = *render_op_info().orientation();
  const Vec3d w = GetCenterWorldPoint();
  const Vec2f centre(static_cast<float>(camera.screen_size().width()) * 0.5f,
                     static_cast<float>(camera.screen_size().height()) * 0.5f);
  // The plane passes through the label's point and faces along the view ray at the screen centre.
  // The rectangle is first laid on it as if it faced the camera, and only then turned by the
  // orientation.
  const plane_util::Plane plane =
      plane_util::PlaneFromNormalAndPoint(RayThroughScreenPoint(projection, centre).direction, w);
  // With a camera looking along (0, 0, -1), an unturned label faces (0, 0, 1): the product is -1
  // and it is drawn. After half a turn about x the product is 1 and it is not.
  const Vec3d facing = q.Rotate(Vec3d(0, 0, 1));
  // Not less than zero: the label's face points away from the camera (or is edge-on).
  if (!(KVTx_lumen::math::Dot(facing, plane.normal) < 0)) return false;
  // The rectangle is scaled and moved to the anchor beforehand, because the rays are cast through
  // absolute pixels.
  primary_group_bounds_ = CalculateAbsolutelyRotatedBounds(
      ShiftAndScaleScreenBounds(label_node_->GetPrimaryGroupBounds(), anchor, scale), plane,
      projection, w, q);
  if (!primary_group_bounds_) return false;
  if (HasSecondaryGroup() && secondary_group_visible_) {
    // If this fails the method still returns true; HasBoundsForLabeling then reports that the
    // visible secondary group lacks bounds.
    secondary_group_bounds_ = CalculateAbsolutelyRotatedBounds(
        ShiftAndScaleScreenBounds(label_node_->GetSecondaryGroupBounds(), anchor, scale), plane,
        projection, w, q);
  }
  return true;
}

bool PointLabelCandidate::HasBoundsForLabeling() const {
  if (!primary_group_bounds_) return false;
  if (HasSecondaryGroup() && secondary_group_visible_) return secondary_group_bounds_.has_value();
  return true;
}

// The pointers lead into this candidate's own bounds and must not be kept past the next camera
// update, which replaces them.
std::vector<const LabelCandidate::ScreenRegion*> PointLabelCandidate::Bounds() const {
  std::vector<const ScreenRegion*> out;
  if (primary_group_bounds_) out.push_back(&*primary_group_bounds_);
  if (secondary_group_visible_ && secondary_group_bounds_) out.push_back(&*secondary_group_bounds_);
  return out;
}

const LabelCandidate::ScreenRegion* PointLabelCandidate::PrimaryGroupBounds() const {
  return primary_group_bounds_ ? &*primary_group_bounds_ : nullptr;
}

const LabelCandidate::ScreenRegion* PointLabelCandidate::SecondaryGroupBounds() const {
  return secondary_group_visible_ && secondary_group_bounds_ ? &*secondary_group_bounds_ : nullptr;
}

// Without primary bounds the result is a zero rectangle at the origin, even if the secondary group
// has bounds.
Rectangle<Vec2f> PointLabelCandidate::BoundingBox() const {
  if (!primary_group_bounds_) return Rectangle<Vec2f>(Vec2f(0, 0), Vec2f(0, 0));
  const vuvizar::Bounds<Vec2f> p = primary_group_bounds_->BoundingBox();
  if (!secondary_group_visible_ || !secondary_group_bounds_) return Rectangle<Vec2f>(p);
  const vuvizar::Bounds<Vec2f> s = secondary_group_bounds_->BoundingBox();
  // Two opposite corners of both boxes are enough to span them: (0, 0)-(10, 5) and (12, 2)-(20, 8)
  // together give (0, 0)-(20, 8).
  const Vec2f corners[4] = {p.min, p.max, s.min, s.max};
  return Rectangle<Vec2f>(
      vuvizar::Bounds<Vec2f>::FromPoints(std::begin(corners), std::end(corners)));
}

std::optional<Alignment> PointLabelCandidate::GetCurrentSecondaryAlignment() const {
  if (!HasSecondaryGroup() || !secondary_group_visible_ ||
      current_alignment_index_ >= secondary_alignments_.size()) {
    return std::nullopt;
  }
  return secondary_alignments_[current_alignment_index_];
}

// Changes the flag only, here and in the node. Bounds for a group that becomes visible may be
// absent or out of date until the next UpdateCamera.
void PointLabelCandidate::SetSecondaryGroupVisible(bool visible) {
  secondary_group_visible_ = visible;
  if (label_node_ != nullptr) label_node_->set_secondary_group_visible(visible);
}

bool PointLabelCandidate::Reproject(const LabelingParams& params) {
  if (params.projection == nullptr) return false;
  return UpdateCamera(params.camera, *params.projection);
}

// The index must lie within the list; the callers check it. Neither the current index nor the
// screen bounds change here, so callers update the index and reproject themselves.
void PointLabelCandidate::MoveSecondaryGroupTo(size_t index) {
  current_secondary_alignment_ = secondary_alignments_[index];
  if (label_node_ != nullptr)
    label_node_->UpdateSecondaryGroupPosition(current_secondary_alignment_);
}

// Starts a search for a place for the secondary group from the alignment in use, or from the first
// one if the group is hidden. With keep_current_position the search state is left alone and only
// the projection is redone.
bool PointLabelCandidate::SelectFirstCandidate(const LabelingParams& params,
                                               bool keep_current_position) {
  if (!keep_current_position) {
    initial_alignment_index_ = secondary_group_visible_ ? current_alignment_index_ : 0;
    next_alignment_index_ = 0;
    // The search state survives rebuilds; a shorter list must not leave it past the end.
    if (HasSecondaryGroup() && initial_alignment_index_ < secondary_alignments_.size()) {
      MoveSecondaryGroupTo(initial_alignment_index_);
    }
  }
  return Reproject(params);
}

// Answers for TryAlternateSecondaryPosition without advancing the search, so both must skip the
// initial index in the same way.
bool PointLabelCandidate::HasAnotherAlternateSecondaryPosition() const {
  if (!HasSecondaryGroup() || !secondary_group_visible_) return false;
  size_t n = next_alignment_index_;
  if (n == initial_alignment_index_) ++n;
  return n < secondary_alignments_.size();
}

bool PointLabelCandidate::TryAlternateSecondaryPosition(const LabelingParams& params) {
  if (!HasSecondaryGroup() || !secondary_group_visible_) return false;
  size_t n = next_alignment_index_;
  // The initial alignment was already tried by SelectFirstCandidate and is skipped. With four
  // alignments and initial index 2, successive calls try 0, 1 and 3, then return false.
  if (n == initial_alignment_index_) next_alignment_index_ = ++n;
  if (n >= secondary_alignments_.size()) return false;
  current_alignment_index_ = n;
  next_alignment_index_ = n + 1;
  MoveSecondaryGroupTo(n);
  return Reproject(params);
}

// Goes back to the alignment the search began with. The next index is left as it is, so this does
// not restart the search; SelectFirstCandidate does.
void PointLabelCandidate::ResetToInitialSecondaryAlignment(const LabelingParams& params) {
  if (!HasSecondaryGroup() || secondary_alignments_.empty() ||
      current_alignment_index_ == initial_alignment_index_ ||
      initial_alignment_index_ >= secondary_alignments_.size()) {
    return;
  }
  MoveSecondaryGroupTo(initial_alignment_index_);
  current_alignment_index_ = initial_alignment_index_;
  Reproject(params);
}

// A label without a position gives the origin here, whereas GetScreenAnchor reports that it has
// none.
LabelCandidate::Vec3d PointLabelCandidate::GetCenterWorldPoint() const {
  return render_op_info().WorldPointPosition().value_or(Vec3d(0, 0, 0));
}

std::optional<Vec2f>
PointLabelCandidate::GetScreenAnchor(const camera::ProjectionCallbacks& projection) const {
  const std::optional<Vec3d> p = render_op_info().WorldPointPosition();
  if (!p) return std::nullopt;
  return projection.ViewPixelFromWorldPoint(*p);
}

// The sources are asked in a fixed order: the rank option, the identity domain, selection, logged
// appearance, then the class. A selected transit vehicle is thus 7 rather than 8, and a selected
// promoted label is 8 rather than 2. EmitPlacedLabel writes the code as the draw order, so
// changing a number changes how labels are ordered.
int32_t PointLabelCandidate::LabelCategoryCode(
    zvk::optional_ref<const SelectedStateBundle> selected) const {
  if (labeler_options().rank_as_category_code()) return render_op_info().Rank();
  const LabelRenderOp* op = render_op_info().label_render_op().get();
  bool s = IsLabelSelected(selected, render_op_info());
  if (!s && op != nullptr) s = IsSelectedTransitVehicle(*op);
  if (identity_key_) {
    switch (identity_key_->domain) {
    case LabelIdentityKey::Domain::kFriend:
      return s ? 11 : 10;
    case LabelIdentityKey::Domain::kTransitVehicle:
      return s ? 7 : 6;
    case LabelIdentityKey::Domain::kPanoramaPointOfView:
      return 12;
    case LabelIdentityKey::Domain::kBlueDotCallout:
      return 9;
    case LabelIdentityKey::Domain::kEditMapIcon:
      return 8;
    default:
      break;
    }
  }
  if (s) return 8;
  if (op != nullptr && op->HasExtension(dive_raved_client::logging_metadata_for_label)) {
    const auto& appearances =
        op->GetExtension(dive_raved_client::logging_metadata_for_label).feature().appearance();
    if (std::find(appearances.begin(), appearances.end(), 48) != appearances.end()) return 5;
  }
  // Without the option a personal place falls through to the switch and gets 5.
  if (classification_ == kPersonalPlace && labeler_options().personal_place_category_code()) {
    return 3;
  }
  switch (classification_) {
  case kIncident:
    return 1;
  case kHighlightableSearchResult:
    return 4;
  case kPromoted:
    return 2;
  case kPersonalPlace:
  case kPlacemark:
  case kFlaggedPoint:
  case kExclusive:
    return 5;
  default:
    return 0;
  }
}

// Writes the candidate's present state into the label. It computes no bounds, so they should be up
// to date before the call.
void PointLabelCandidate::EmitPlacedLabel(const PlacedLabelContext& context,
                                          zvk::optional_ref<const SelectedStateBundle> selected,
                                          PlacedLabel& label) {
  label.set_id(placed_label_id().value());
  const Vec3d center = GetCenterWorldPoint();
  WorldPoint* anchor = label.mutable_anchor_world_position();
  anchor->set_x(center.x);
  anchor->set_y(center.y);
  anchor->set_z(center.z);
  const Rectangle<Vec2f> r = BoundingBox();
  // Only an inverted box is left out; one of zero size is still written.
  if (!(r.max().x < r.min().x) && !(r.max().y < r.min().y)) {
    SetBoundingBoxFromRectangle(r, *label.mutable_screen_space_bounds());
  }
  if (render_op_info().orientation()) {
    const Quatd& q = *render_op_info().orientation();
    auto* quaternion = anchor->mutable_rotation()->mutable_quaternion();
    quaternion->Add(static_cast<float>(q.x));
    quaternion->Add(static_cast<float>(q.y));
    quaternion->Add(static_cast<float>(q.z));
    quaternion->Add(static_cast<float>(q.w));
  } else if (IsRotationWorldAligned() && !IsLabelSelected(selected, render_op_info())) {
    // The bearing is not subtracted here, unlike for the screen bounds. A rotation of 450 tenths
    // is written as 45 degrees, or as 225 when flipped.
    float rotation = static_cast<float>(render_op_info().GetPointPosition().rotation()) / 10.0f;
    if (is_flipped_) rotation += 180;
    label.set_rotation_angle(rotation);
  }
  label.set_has_secondary_group(HasSecondaryGroup());
  // Counterfactual is tested first, so such a label gets 3 even when its secondary group is
  // hidden.
  if (render_op_info().IsCounterfactual()) {
    label.set_label_visibility(static_cast<LabelVisibility>(3));
  } else if (HasSecondaryGroup() && !secondary_group_visible_) {
    label.set_label_visibility(static_cast<LabelVisibility>(2));
  } else {
    label.set_label_visibility(static_cast<LabelVisibility>(1));
  }
  dive_raved_client::MapsMetadataContainer* container = label.mutable_maps_metadata_container();
  *container = GetMapsMetadataContainer();
  if (container->HasExtension(
          dive_raved_client::MetadataExtensions::label_interactivity_metadata)) {
    auto* metadata = container->MutableExtension(
        dive_raved_client::MetadataExtensions::label_interactivity_metadata);
    if (metadata->has_translation_animation()) {
      // Has to follow the assignment of the whole container, which would overwrite the id.
      metadata->mutable_translation_animation()->set_animation_id(GetId().value());
    }
  }
  // Cleared before the node adds its own, so that a label object used again does not carry tap
  // areas from an earlier emission.
  label.clear_tap_collision_bounds();
  label.clear_tap_collision_groups();
  if (label_node_ != nullptr) {
    label_node_->SetPrimaryGroupTapCollisionBounds(
        labeler_options().tap_collision_bounds_per_element(), label);
    if (HasSecondaryGroup() && secondary_group_visible_) {
      label_node_->SetSecondaryGroupTapCollisionBounds(
          labeler_options().tap_collision_bounds_per_element(), label);
    }
  }
  const RenderOpInfo::ZOrder z = render_op_info().RenderingZOrder();
  label.set_z_grade(z.z_grade);
  label.set_z_within_grade(z.z_within_grade);
  label.set_rank(render_op_info().Rank());
  if (label_node_ != nullptr) label_node_->EmitPlacedElements(context, label);
  // A negative index means no transition animation, and the field is left untouched.
  if (GetTransitionAnimationIndex() >= 0) {
    label.set_transition_animation_index(GetTransitionAnimationIndex());
  }
  label.set_representation_preference_value(render_op_info().RepresentationPreferenceValue());
  label.set_draw_order(LabelCategoryCode(selected));
  label.set_cull_below_zoom(render_op_info().GetZoomRange().min_zoom);
}

// The new candidate names this one as its primary, shares its placed label id and builds its node
// with a copy of the same builder. An id is drawn only once the representation is known to exist,
// so a failure uses none up.
KVTx_corex::StatusOr<std::unique_ptr<LabelCandidate>>
PointLabelCandidate::CreateAlternateRepresentation(
    int32_t multi_representation_tag, KVTx_corex::FunctionRef<LabelCandidateId()> next_id) const {
  KVTx_corex::StatusOr<RenderOpInfo> info = AlternateRepresentationInfo(multi_representation_tag);
  if (!info.ok()) return info.status();
  Options options{.primary_representation_id = GetId(), .label_node_builder = label_node_builder_};
  return std::unique_ptr<LabelCandidate>(std::make_unique<PointLabelCandidate>(
      &labeler_options(), next_id(), placed_label_id(), *std::move(info), std::move(options)));
}

// Builds a separate candidate around an annotated op and leaves this one unchanged. It fails when
// there is no point position, when no annotated op can be made, or when the wanted representation
// cannot be created.
KVTx_corex::StatusOr<std::unique_ptr<LabelCandidate>>
PointLabelCandidate::Annotate(const KVTx_corex::flat_hash_set<AnnotationOpInfo>& annotations,
                              const StyleTracker& style_tracker, float zoom, int32_t config_set_id,
                              uint64_t considered_annotation_hash, uint64_t applied_annotation_hash,
                              IdCounter<LabelCandidateId>& ids) const {
  if (!render_op_info().HasPointPosition()) {
    return MissingPositionForAnnotation("PointLabelCandidate");
  }
  uint64_t key = 0;
  std::shared_ptr<dive_raved_client::LabelRenderOp> annotated = AnnotateLabelRenderOp(
      style_tracker, labeler_options(), *this, annotations, zoom, config_set_id, key);
  if (annotated == nullptr) {
    return KVTx_corex::UnknownError("Could not create annotated LabelRenderOp");
  }
  // Must happen before the op is moved into the new info, after which the pointer is empty.
  AppendDataBoundValues(*annotated->mutable_data_bound_value(), annotations);
  const LabelCandidateId id = ids.Next();
  const RenderOpInfo& from = render_op_info();
  RenderOpInfo info(std::move(annotated), from.SortCode(), from.epoch_resources_identifier(),
                    from.label_candidate_bundle_id(), from.GetLabelCandidateBundleIndex(), id,
                    from.tile_coord() ? zvk::optional_ref<const TileCoord>(*from.tile_coord())
                                      : zvk::optional_ref<const TileCoord>(),
                    from.zoom_cutoff(), from.position(), from.geo_asset_id(), from.overlay_id(),
                    from.orientation(), from.close_label_threshold_padding(),
                    from.label_family_key());
  const int32_t tag = from.MultiRepresentationTag();
  if (tag != 0 && tag != kModelNonMultiRepresentationalTag) {
    // The info above is built from the op without a representation, so the source's tag is applied
    // again. A tag of 0 or the non-representational one leaves it as built.
    KVTx_corex::StatusOr<RenderOpInfo> representation = info.CreateAlternateRepresentation(tag);
    if (!representation.ok()) return representation.status();
    info = *std::move(representation);
  }
  Options options;
  options.annotation_source =
      AnnotatedCopySource(considered_annotation_hash, applied_annotation_hash);
  options.annotation_key = key;
  // The copy stays under the source's primary; without this it would become its own primary under
  // its new id.
  if (IsMultiRepresentation()) options.primary_representation_id = GetPrimaryRepresentationId();
  options.label_node_builder = BuildPointLabelNodeFromLabelRenderOpInfo;
  auto candidate = std::make_unique<PointLabelCandidate>(&labeler_options(), id, placed_label_id(),
                                                         std::move(info), std::move(options));
  // The constructor does not take this code, so it is copied by hand to keep the copy sorted like
  // its source.
  candidate->set_label_family_sort_code(label_family_sort_code());
  return std::unique_ptr<LabelCandidate>(std::move(candidate));
}

}  // namespace vuvizar::labeler
