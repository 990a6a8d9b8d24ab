/*
 * Builds labels that run along a polyline, keeps their screen placement up to date and writes them
 * out as placed labels. The creation functions unpack an op or a line candidate set and choose
 * between a point and a line candidate. A line candidate's PrepareLabelingBounds builds its label
 * node when needed and then has the updater refresh screen_bound_info_, which the bounds getters,
 * the anchor and EmitPlacedLabel read, so it has to run before them. Annotate copies the op or
 * set, changes the copy and makes a new candidate over the same polyline.
 */
#include "maps/shared/vuvizar/labeler/internal/model/line_label_candidate.h"

#include "corelib/log/check.h"
#include "corelib/strings/str_cat.h"
#include "maps/shared/vuvizar/core/projection_callbacks.h"
#include "maps/shared/vuvizar/labeler/internal/labeling_params.h"
#include "maps/shared/vuvizar/labeler/internal/model/annotation_apply.h"
#include "maps/shared/vuvizar/labeler/internal/model/candidate_rotation.h"
#include "maps/shared/vuvizar/labeler/internal/model/label_alignment.h"
#include "maps/shared/vuvizar/labeler/internal/model/label_node_builder.h"
#include "maps/shared/vuvizar/labeler/internal/model/label_op_bundle.h"
#include "maps/shared/vuvizar/labeler/internal/model/point_label_candidate.h"
#include "maps/shared/vuvizar/labeler/internal/model/vertex_utils.h"
#include "maps/shared/vuvizar/labeler/internal/placed_label_id_tracker.h"
#include "schemas/dive_raved_client/metadata_extensions.schema.h"
#include "schemas/paint_protocol/spotlight_metadata.schema.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace vuvizar::labeler {
namespace {

// Starts from the first point rather than from zero, so the origin does not leak into the box: (1,
// 5, 0) and (3, 2, 0) give min (1, 2, 0) and max (3, 5, 0). An empty line gives default bounds.
vuvizar::Bounds<Vec3d> WorldBounds(const std::vector<Vec3d>& points) {
  if (points.empty()) return {};
  vuvizar::Bounds<Vec3d> b{points[0], points[0]};
  for (const Vec3d& p : points) {
    b.min = Vec3d(std::min(b.min.x, p.x), std::min(b.min.y, p.y), std::min(b.min.z, p.z));
    b.max = Vec3d(std::max(b.max.x, p.x), std::max(b.max.y, p.y), std::max(b.max.z, p.z));
  }
  return b;
}

// Null when the position is a plain world point, as it is for lines made from an op; lines made
// from a candidate set carry a seed. EmitPlacedLabel chooses the source of the top-left corner by
// this.
const RenderOpInfo::SeedPoint* Seed(const RenderOpInfo& info) {
  return std::get_if<RenderOpInfo::SeedPoint>(&info.position());
}

}  // namespace

// Folds a position into one number. One unit of x adds 1, one of y adds 2017 and one of z adds
// 2017 * 2017, and the fraction is cut off, so the origin gives 8213877508. Nearby points can
// share a code, so it does not identify a position.
uint64_t LabelSortCode(const Vec3d& p) {
  constexpr double c = 2017.0;
  const double v = ((p.x + c) + (p.y + c) * c) + (((p.z + c) * c + c) * c);
  // Past the int64 range (or NaN) the conversion is undefined: such points share the extremes.
  int64_t k = 0;
  if (v >= 9.2233720368547758e18) {
    k = INT64_MAX;
  } else if (v <= -9.2233720368547758e18) {
    k = INT64_MIN;
  } else if (v == v) {
    k = static_cast<int64_t>(v);
  }
  // k >> 63 is -1 for a negative k and 0 otherwise, so the exclusive or turns -5 into 4 and leaves
  // 4 alone. The result never has its top bit set; NaN kept k at 0.
  return static_cast<uint64_t>(k ^ (k >> 63));
}

// Without a primary representation the candidate is its own primary. The bounds come from the
// member world_polyline_, since the parameter has been moved from by then, so world_polyline_ has
// to be declared before world_bounds_ in the class.
LineLabelCandidate::LineLabelCandidate(const LabelerOptions* labeler_options, LabelCandidateId id,
                                       PlacedLabelId placed_label_id, RenderOpInfo render_op_info,
                                       std::vector<Vec3d> world_polyline,
                                       ScreenBoundUpdater updater, LabelNodeBuilder builder,
                                       Options options)
    : LabelCandidate(labeler_options, id, options.primary_representation_id.value_or(id),
                     placed_label_id, std::move(render_op_info), options.annotation_source),
      world_polyline_(std::move(world_polyline)), world_bounds_(WorldBounds(world_polyline_)),
      updater_(std::move(updater)), builder_(std::move(builder)) {}

LineLabelCandidate::~LineLabelCandidate() = default;

// Gives the label a node and a screen placement for this view, and tells whether the placement is
// usable. False comes from a node that could not be built, from a missing projection, or from a
// placement without usable bounds. bounds_changed may be null.
bool LineLabelCandidate::PrepareLabelingBounds(const LabelingParams& params,
                                               std::optional<Alignment> /*preferred*/,
                                               TuningParameters tuning, bool* bounds_changed) {
  const EpochResourcesIdentifier epoch = render_op_info().epoch_resources_identifier().value_or(
      params.style_tracker->GetCurrentEpoch());
  // Line labels are never selected.
  const bool rebuild = label_node_ == nullptr || pending_icon_ready() ||
                       ShouldRecreateLabelNodeFor(epoch, params, false);
  const bool had_node = label_node_ != nullptr;
  if (rebuild) {
    // The builder takes content_is_icon_ by reference to set it, and UpdateCamera,
    // HasBoundsForLabeling and EmitPlacedLabel read it, so the build has to come before the camera
    // update. A failed build leaves label_node_ null, and that alone makes the next call try
    // again.
    label_node_ = builder_(render_op_info(), params, epoch, content_is_icon_);
    if (label_node_ != nullptr) set_animation_class(label_node_->GetAnimationClass());
    NoteLabelNodeBuilt(epoch, params, false);
  }
  if (label_node_ == nullptr) {
    if (bounds_changed != nullptr) *bounds_changed = false;
    SetPendingIconReady(false);
    return false;
  }
  // The old placement is saved before UpdateCamera overwrites screen_bound_info_ in place; without
  // these copies the comparison below would set the new values against themselves.
  const float fraction = screen_bound_info_.fraction;
  const float seed_fraction = screen_bound_info_.seed_fraction;
  const bool flipped = screen_bound_info_.flipped;
  const bool result = params.projection != nullptr &&
                      UpdateCamera(*params.projection, tuning, params.line_label_flip_strategy);
  if (bounds_changed != nullptr) {
    // After a rebuild the answer is whether there was a node before: a first build reports no
    // change, a replaced node reports one even if the label sits where it was.
    if (rebuild) {
      *bounds_changed = had_node;
    } else {
      const bool same = AlmostEqualHelper(fraction, screen_bound_info_.fraction) &&
                        AlmostEqualHelper(seed_fraction, screen_bound_info_.seed_fraction);
      *bounds_changed = !same || flipped != screen_bound_info_.flipped;
    }
  }
  // The ready icon has been taken up by the rebuild above; a flag left set would force a rebuild
  // at every call.
  SetPendingIconReady(false);
  // Kept only for a usable placement, so a view in which the label does not fit leaves the last
  // good direction for the next update to consult.
  if (result) last_flip_ = screen_bound_info_.flipped;
  return result;
}

// Hands the updater the label's size and the view, and has it write into screen_bound_info_. Needs
// a node, since the layout size and font size come from it. tuning can lengthen the room asked for
// along the line, in pixels, without changing the node.
bool LineLabelCandidate::UpdateCamera(const camera::ProjectionCallbacks& projection,
                                      TuningParameters tuning, LineLabelFlipStrategy strategy) {
  if (label_node_ == nullptr) return false;
  const Vec2f size = label_node_->GetLayoutSize();
  // Offsets are stored in eighths, hence 0.125: a stored 24 becomes 3.
  updater_(labeler_options(), world_polyline_, projection, render_op_info(),
           size.x + static_cast<float>(tuning.extra_length_pixels), size.y,
           static_cast<float>(render_op_info().GetLinePosition().orthogonal_offset() * 0.125),
           content_is_icon_, label_node_->GetMaxFontSize(), strategy, last_flip_,
           screen_bound_info_);
  return HasBoundsForLabeling();
}

// A line may be too curvy for text to follow yet still carry an icon, so curviness rules out text
// alone.
bool LineLabelCandidate::HasBoundsForLabeling() const {
  return screen_bound_info_.bounds.has_value() &&
         (content_is_icon_ || !screen_bound_info_.too_curvy);
}

// The pointer leads into this candidate's own screen_bound_info_; the next camera update may
// change or clear what it points at, so it must not be kept across updates. An empty list means no
// placement yet or none found.
std::vector<const LabelCandidate::ScreenRegion*> LineLabelCandidate::Bounds() const {
  if (!screen_bound_info_.bounds) return {};
  return {&*screen_bound_info_.bounds};
}

const LabelCandidate::ScreenRegion* LineLabelCandidate::PrimaryGroupBounds() const {
  return screen_bound_info_.bounds ? &*screen_bound_info_.bounds : nullptr;
}

Rectangle<Vec2f> LineLabelCandidate::BoundingBox() const {
  if (!screen_bound_info_.bounds) return Rectangle<Vec2f>(Vec2f(0, 0), Vec2f(0, 0));
  return Rectangle<Vec2f>(screen_bound_info_.bounds->BoundingBox());
}

LabelCandidate::Vec3d LineLabelCandidate::GetCenterWorldPoint() const {
  return Vec3d((world_bounds_.min.x + world_bounds_.max.x) / 2,
               (world_bounds_.min.y + world_bounds_.max.y) / 2,
               (world_bounds_.min.z + world_bounds_.max.z) / 2);
}

// Finds the label's corner relative to its anchor on the line, x along the line and y across it.
// Serves lines without a seed point; for seeded ones the corner in screen_bound_info_ is used.
Vec2f LineLabelCandidate::ComputeTopLeftScreenAnchored() const {
  const dive_raved_client::PolylineLabelPosition& position = render_op_info().GetLinePosition();
  const bool flipped = screen_bound_info_.flipped;
  int anchor = position.anchor();
  // With 2 the label starts o past the anchor, with 3 it ends o before it; reading the line
  // backwards swaps the two. For width 40 and o 2, x is 2 for anchor 2, and -42 once flipped.
  if (flipped && anchor == 2) {
    anchor = 3;
  } else if (flipped && anchor == 3) {
    anchor = 2;
  }
  const float c = static_cast<float>(position.orthogonal_offset() * 0.125);
  const Vec2f size = label_node_ != nullptr ? label_node_->GetLayoutSize() : Vec2f(0, 0);
  const float o = static_cast<float>(position.anchor_offset() * 0.125);
  float x = o;
  if (anchor == 3) {
    x = -size.x - o;
  } else if (anchor == 1) {
    x = -0.5f * size.x;
  }
  // The offset across the line changes sign with the direction so that the label stays on the same
  // side of it. With c 3 and height 10, y is -2 unflipped and -8 flipped.
  return Vec2f(x, (flipped ? -c : c) - 0.5f * size.y);
}

// Writes the whole line as flat x, y, z triples, in reading direction: a flipped label gets its
// vertices from last to first. EmitPlacedLabel mirrors the seed fraction to match.
void LineLabelCandidate::OutputLineGeometry(LineLabelPosition& position) const {
  const bool doubles = labeler_options().double_line_geometry();
  const size_t n = world_polyline_.size();
  if (doubles) {
    position.mutable_world_points()->Reserve(static_cast<int>(3 * n));
  } else {
    position.mutable_truncated_world_points()->Reserve(static_cast<int>(3 * n));
  }
  for (size_t i = 0; i < n; ++i) {
    const Vec3d& p = world_polyline_[screen_bound_info_.flipped ? n - 1 - i : i];
    for (double v : {p.x, p.y, p.z}) {
      if (doubles) {
        position.add_world_points(v);
      } else {
        position.add_truncated_world_points(static_cast<int32_t>(v));
      }
    }
  }
}

// Writes two points instead of the whole line: the seed and the next vertex in reading direction,
// which together give the icon its direction. The seed comes first, hence seed fraction 0. The
// caller has checked that segment_index is not negative, which the conversion to size_t relies on.
void LineLabelCandidate::EmitLineAlignedIconGeometry(const RenderOpInfo::SeedPoint& seed,
                                                     LineLabelPosition& position) const {
  position.set_seed_fraction(0);
  // Segment i runs from vertex i to vertex i + 1. For segment 2 an unflipped label looks toward
  // vertex 3 and a flipped one toward vertex 2.
  const size_t next =
      static_cast<size_t>(seed.segment_index) + (screen_bound_info_.flipped ? 0 : 1);
  // A vertex past the end falls back to the seed itself, giving two equal points instead of a read
  // beyond the line.
  const Vec3d& along = next < world_polyline_.size() ? world_polyline_[next] : seed.world_position;
  const bool doubles = labeler_options().double_line_geometry();
  for (double v : {seed.world_position.x, seed.world_position.y, seed.world_position.z, along.x,
                   along.y, along.z}) {
    if (doubles) {
      position.add_world_points(v);
    } else {
      position.add_truncated_world_points(static_cast<int32_t>(v));
    }
  }
}

void LineLabelCandidate::EmitPlacedLabel(const PlacedLabelContext& context,
                                         zvk::optional_ref<const SelectedStateBundle>,
                                         PlacedLabel& label) {
  label.set_id(placed_label_id().value());
  LineLabelPosition* position = label.mutable_anchor_line_position();
  const RenderOpInfo::SeedPoint* seed = Seed(render_op_info());
  const dive_raved_client::LineLabelCandidate* entry = render_op_info().line_label_candidate();
  // The two-point form is for icons of kind 1 entries in a candidate set with a seed on a known
  // segment; everything else, text included, gets the full line.
  if (content_is_icon_ && entry != nullptr && entry->kind() == 1 && seed != nullptr &&
      seed->segment_index >= 0) {
    EmitLineAlignedIconGeometry(*seed, *position);
  } else {
    OutputLineGeometry(*position);
    // At most one fraction is written, the seed's first; a negative value means not set. Points of
    // a flipped label were written in reverse, so a seed at 0.25 of the line lies at 0.75 of the
    // written one.
    if (screen_bound_info_.seed_fraction >= 0) {
      position->set_seed_fraction(screen_bound_info_.flipped ? 1 - screen_bound_info_.seed_fraction
                                                             : screen_bound_info_.seed_fraction);
    } else if (screen_bound_info_.fraction >= 0) {
      position->set_screen_line_fraction(screen_bound_info_.fraction);
    }
  }
  // Where the label lies on screen, as a point label tells: drawing gives a line label no box
  // of its own, and without this one what reads the placed labels (assistive technology among
  // them) would find every road name at the view's corner.
  if (screen_bound_info_.bounds) {
    const Rectangle<Vec2f> r = BoundingBox();
    // An inverted box is left out, while one of zero width or height still counts.
    if (!(r.max().x < r.min().x) && !(r.max().y < r.min().y)) {
      SetBoundingBoxFromRectangle(r, *label.mutable_screen_space_bounds());
    }
  }
  if (label_node_ != nullptr) {
    label_node_->SetTopLeft(seed != nullptr ? screen_bound_info_.top_left
                                            : ComputeTopLeftScreenAnchored());
    label_node_->EmitPlacedElements(context, label);
  }
  label.set_label_visibility(
      static_cast<LabelVisibility>(render_op_info().IsCounterfactual() ? 3 : 1));
  if (GetTransitionAnimationIndex() >= 0) {
    label.set_transition_animation_index(GetTransitionAnimationIndex());
  }
  *label.mutable_maps_metadata_container() = GetMapsMetadataContainer();
  label.set_cull_below_zoom(render_op_info().GetZoomRange().min_zoom);
}

// The seed itself when its anchor is 1, else the middle of the box found by the last update, else
// the projected middle of the world bounds. The last step makes an answer possible before the
// first PrepareLabelingBounds.
std::optional<Vec2f>
LineLabelCandidate::GetScreenAnchor(const camera::ProjectionCallbacks& projection) const {
  const RenderOpInfo::SeedPoint* seed = Seed(render_op_info());
  if (seed != nullptr && seed->anchor == 1) {
    return projection.ViewPixelFromWorldPoint(seed->world_position);
  }
  if (screen_bound_info_.bounds) {
    const vuvizar::Bounds<Vec2f> b = screen_bound_info_.bounds->BoundingBox();
    return Vec2f((b.min.x + b.max.x) / 2, (b.min.y + b.max.y) / 2);
  }
  return projection.ViewPixelFromWorldPoint(GetCenterWorldPoint());
}

// Makes the label's variant for the given tag, with an id of its own but this candidate as its
// primary and the same placed label id, so both stand for one placed label. next_id is called
// after the info succeeds, so a failure uses up no id.
KVTx_corex::StatusOr<std::unique_ptr<LabelCandidate>>
LineLabelCandidate::CreateAlternateRepresentation(
    int32_t multi_representation_tag, KVTx_corex::FunctionRef<LabelCandidateId()> next_id) const {
  KVTx_corex::StatusOr<RenderOpInfo> info = AlternateRepresentationInfo(multi_representation_tag);
  if (!info.ok()) return info.status();
  Options options{.primary_representation_id = GetId()};
  return std::unique_ptr<LabelCandidate>(std::make_unique<LineLabelCandidate>(
      &labeler_options(), next_id(), placed_label_id(), *std::move(info), world_polyline_,
      UpdateLineLabelScreenBound, BuildLineLabelNode, std::move(options)));
}

namespace {

// The annotated copy of a line candidate set: the set with only this candidate's entry.
class LineLabelCandidateSetAnnotationsAdapter final : public AnnotationsAdapter {
 public:
  LineLabelCandidateSetAnnotationsAdapter(const dive_raved_client::LineLabelCandidateSet& set,
                                          const dive_raved_client::LineLabelCandidate& entry)
      : set_(set), entry_(entry) {}

  // Has to run before the methods that edit the entry, since they work on copy_. The whole set is
  // copied first and its candidates dropped after, which keeps the set's own fields; this
  // candidate's entry then becomes number 0, the index Entry() and the annotated RenderOpInfo use.
  void Initialize() override {
    copy_ = std::make_shared<dive_raved_client::LineLabelCandidateSet>(set_);
    copy_->clear_candidate();
    *copy_->add_candidate() = entry_;
  }
  void SetRank(int16_t rank) override { Entry().set_rank(rank); }
  KVTx_proto2::RepeatedPtrField<dive_raved_client::LabelElement>*
  GetSubtitleTarget(const AnnotationStyleResolver&) override {
    return nullptr;
  }
  void ApplyBoost(int32_t rank_offset, int32_t zoom_offset) override {
    dive_raved_client::LineLabelCandidate& entry = Entry();
    // The sum is made in 64 bits so that it cannot overflow, then clamped to 0 to 32767, the
    // non-negative range of the int16_t that SetRank takes: 32000 plus 1000 gives 32767, 5 minus
    // 10 gives 0.
    entry.set_rank(
        static_cast<int32_t>(std::clamp<int64_t>(int64_t{entry.rank()} + rank_offset, 0, 32767)));
    // Zooms are held in eighths, so one zoom level is 8: an offset of -1 takes 96, zoom 12, to 88,
    // zoom 11.
    entry.set_min_zoom_eighths(entry.min_zoom_eighths() + 8 * zoom_offset);
  }
  maps_tactile::LoggedFeature& MutableLoggedFeature() override {
    return *Entry()
                .mutable_maps_metadata_container()
                ->MutableExtension(dive_raved_client::MetadataExtensions::logging_metadata)
                ->mutable_feature();
  }
  // Replaces the overall style id only where one was already set, in the set and in the entry, so
  // neither gains an id it did not have. The element is handled on its own, with or without an
  // overall style.
  void ApplyStyleTransforms(const AnnotationStyleResolver& resolver) override {
    const std::optional<StyleId>& overall = resolver.overall_style_id();
    dive_raved_client::LineLabelCandidate& entry = Entry();
    if (overall) {
      const int64_t transformed = resolver.GetTransformedStyleId(*overall).value();
      if (copy_->has_multi_zoom_style_id()) copy_->set_multi_zoom_style_id(transformed);
      if (entry.has_multi_zoom_style_id()) entry.set_multi_zoom_style_id(transformed);
    }
    if (entry.has_element()) resolver.ApplyTransformsAndSubstyles(*entry.mutable_element());
  }

  // Leaves the adapter empty, so it is called once, after all changes. Null when Initialize never
  // ran, which the caller reports as an error.
  std::shared_ptr<dive_raved_client::LineLabelCandidateSet> TakeCopy() { return std::move(copy_); }

 private:
  dive_raved_client::LineLabelCandidate& Entry() { return *copy_->mutable_candidate(0); }

  const dive_raved_client::LineLabelCandidateSet& set_;
  const dive_raved_client::LineLabelCandidate& entry_;
  std::shared_ptr<dive_raved_client::LineLabelCandidateSet> copy_;
};

zvk::optional_ref<const TileCoord> OptionalTile(const std::optional<TileCoord>& tile) {
  return tile ? zvk::optional_ref<const TileCoord>(*tile) : zvk::optional_ref<const TileCoord>();
}

}  // namespace

KVTx_corex::StatusOr<std::unique_ptr<LineLabelCandidate>>
LineLabelCandidate::AnnotateRenderOp(const KVTx_corex::flat_hash_set<AnnotationOpInfo>& annotations,
                                     const StyleTracker& tracker, float zoom, int32_t config_set_id,
                                     IdCounter<LabelCandidateId>& ids, Options options) const {
  const RenderOpInfo& from = render_op_info();
  uint64_t key = 0;
  std::shared_ptr<dive_raved_client::LabelRenderOp> op = AnnotateLabelRenderOp(
      tracker, labeler_options(), *this, annotations, zoom, config_set_id, key);
  if (op == nullptr) return KVTx_corex::UnknownError("Could not create annotated LabelRenderOp");
  AppendDataBoundValues(*op->mutable_data_bound_value(), annotations);
  if (!op->has_line_position()) {
    return KVTx_corex::UnknownError("Cannot create annotated LineLabelCandidate: annotated "
                                    "LabelRenderOp does not have a line_position");
  }
  options.annotation_key = key;
  const LabelCandidateId id = ids.Next();
  RenderOpInfo info(std::move(op), from.SortCode(), from.epoch_resources_identifier(),
                    from.label_candidate_bundle_id(), from.GetLabelCandidateBundleIndex(), id,
                    OptionalTile(from.tile_coord()), from.zoom_cutoff(), from.position(),
                    from.geo_asset_id(), from.overlay_id(), std::nullopt,
                    from.close_label_threshold_padding(), from.label_family_key());
  return std::make_unique<LineLabelCandidate>(
      &labeler_options(), id, placed_label_id(), std::move(info), world_polyline_,
      UpdateLineLabelScreenBound, BuildLineLabelNode, std::move(options));
}

// Serves a label that came from a candidate set. ApplyAnnotations edits the copy through the
// adapter; the result is a set with one entry, so the new info uses candidate index 0 whatever
// this candidate's index was. updater_ and builder_ carry over from this candidate.
KVTx_corex::StatusOr<std::unique_ptr<LineLabelCandidate>>
LineLabelCandidate::AnnotateLineLabelCandidateSet(
    const KVTx_corex::flat_hash_set<AnnotationOpInfo>& annotations, const StyleTracker& tracker,
    float zoom, int32_t config_set_id, IdCounter<LabelCandidateId>& ids, Options options) const {
  const RenderOpInfo& from = render_op_info();
  LineLabelCandidateSetAnnotationsAdapter adapter(*from.line_label_candidate_set(),
                                                  *from.line_label_candidate());
  options.annotation_key = ApplyAnnotations(tracker, labeler_options(), *this, annotations, zoom,
                                            config_set_id, adapter);
  std::shared_ptr<dive_raved_client::LineLabelCandidateSet> set = adapter.TakeCopy();
  if (set == nullptr || set->candidate_size() != 1) {
    return KVTx_corex::UnknownError("Could not create annotated LineLabelCandidateSet");
  }
  AppendDataBoundValues(*set->mutable_candidate(0)->mutable_data_bound_value(), annotations);
  const RenderOpInfo::SeedPoint* seed = std::get_if<RenderOpInfo::SeedPoint>(&from.position());
  const LabelCandidateId id = ids.Next();
  RenderOpInfo info(std::move(set), 0, seed != nullptr ? *seed : RenderOpInfo::SeedPoint{},
                    from.SortCode(), from.epoch_resources_identifier(),
                    from.label_candidate_bundle_id(), from.GetLabelCandidateBundleIndex(), id,
                    OptionalTile(from.tile_coord()), from.zoom_cutoff(), from.geo_asset_id(),
                    from.overlay_id(), from.label_family_key());
  return std::make_unique<LineLabelCandidate>(&labeler_options(), id, placed_label_id(),
                                              std::move(info), world_polyline_, updater_, builder_,
                                              std::move(options));
}

// Picks the route by what the label came from, a render op before a candidate set, and starts from
// an error that stands when it is neither.
KVTx_corex::StatusOr<std::unique_ptr<LabelCandidate>>
LineLabelCandidate::Annotate(const KVTx_corex::flat_hash_set<AnnotationOpInfo>& annotations,
                             const StyleTracker& tracker, float zoom, int32_t config_set_id,
                             uint64_t considered_annotation_hash, uint64_t applied_annotation_hash,
                             IdCounter<LabelCandidateId>& ids) const {
  const RenderOpInfo& from = render_op_info();
  if (!from.HasLinePosition()) return MissingPositionForAnnotation("LineLabelCandidate");
  Options options;
  options.annotation_source =
      AnnotatedCopySource(considered_annotation_hash, applied_annotation_hash);
  KVTx_corex::StatusOr<std::unique_ptr<LineLabelCandidate>> annotated =
      KVTx_corex::InvalidArgumentError(
          "LineLabelCandidate::Annotate(...) requires either dive_raved_client.LabelRenderOp proto "
          "or a dive_raved_client.LineLabelCandidateSet proto; but we have neither!");
  if (from.label_render_op() != nullptr) {
    annotated =
        AnnotateRenderOp(annotations, tracker, zoom, config_set_id, ids, std::move(options));
  } else if (from.line_label_candidate_set() != nullptr && from.line_label_candidate() != nullptr) {
    annotated = AnnotateLineLabelCandidateSet(annotations, tracker, zoom, config_set_id, ids,
                                              std::move(options));
  }
  // The family sort code does not travel through the options or the info, so it is copied by hand
  // once a candidate exists.
  if (!annotated.ok()) return annotated.status();
  (*annotated)->set_label_family_sort_code(label_family_sort_code());
  return std::unique_ptr<LabelCandidate>(std::move(*annotated));
}

std::unique_ptr<LabelNode> BuildLineLabelNode(const RenderOpInfo& info,
                                              const LabelingParams& params,
                                              const EpochResourcesIdentifier& epoch,
                                              bool& is_icon) {
  return BuildLineLabelNodeFromLabelRenderOpInfo(info, params, epoch, is_icon);
}

namespace {

constexpr char kMissingPositionError[] =
    "Failed to create label candidate. Label op is missing point or line position data.";

// Errors of the steps below pass through here so that they name candidate creation.
KVTx_corex::Status PassedOn(KVTx_corex::Status status) {
  status.AddSourceLocation();
  return status;
}

std::vector<std::unique_ptr<LabelCandidate>>
OneCandidate(std::unique_ptr<LabelCandidate> candidate) {
  std::vector<std::unique_ptr<LabelCandidate>> candidates;
  candidates.push_back(std::move(candidate));
  return candidates;
}

zvk::optional_ref<const KVTx_lumen::math::TMat44<double>>
OptionalTransform(const LabelCandidatesData& data) {
  if (!data.local_to_ecef_transform) return {};
  return zvk::optional_ref<const KVTx_lumen::math::TMat44<double>>(*data.local_to_ecef_transform);
}

}  // namespace

KVTx_corex::StatusOr<std::unique_ptr<LabelCandidate>>
CreatePointLabelCandidate(const LabelerOptions* options, LabelCandidateId id,
                          PlacedLabelId placed_label_id, const LabelOpBundle& bundle,
                          const std::optional<TileCoord>& tile, std::optional<int32_t> zoom_cutoff,
                          const Vec3d& world_position,
                          std::optional<KVTx_lumen::math::TQuaternion<double>> rotation) {
  const LabelCandidatesData& data = *bundle.data;
  RenderOpInfo info(bundle.render_op, LabelSortCode(world_position),
                    data.epoch_resources_identifier, data.bundle_id, bundle.index, id,
                    OptionalTile(tile), zoom_cutoff, world_position, data.geo_asset_id,
                    data.overlay_id, rotation, std::nullopt, std::nullopt);
  PointLabelCandidate::Options point_options;
  point_options.label_node_builder = BuildPointLabelNodeFromLabelRenderOpInfo;
  return std::unique_ptr<LabelCandidate>(std::make_unique<PointLabelCandidate>(
      options, id, placed_label_id, std::move(info), std::move(point_options)));
}

KVTx_corex::StatusOr<std::unique_ptr<LabelCandidate>> CreateLineLabelCandidateFromOp(
    const LabelerOptions* options, LabelCandidateId id, PlacedLabelId placed_label_id,
    const LabelOpBundle& bundle, const std::optional<TileCoord>& tile,
    std::optional<int32_t> zoom_cutoff, std::vector<Vec3d> world_polyline) {
  const LabelCandidatesData& data = *bundle.data;
  // The span works on world_polyline, so the midpoint is taken before the vector is moved into the
  // candidate. The lengths are computed first because the halfway point is measured along the
  // line.
  PolylineSpan<Vec3d> span(world_polyline);
  span.CalculateLengthBounds();
  const Vec3d middle = span.Interpolate(0.5f, nullptr, nullptr);
  // The position is a plain point and not a seed, so EmitPlacedLabel computes the top-left corner
  // itself for these labels.
  RenderOpInfo info(bundle.render_op, LabelSortCode(middle), data.epoch_resources_identifier,
                    data.bundle_id, bundle.index, id, OptionalTile(tile), zoom_cutoff, middle,
                    data.geo_asset_id, data.overlay_id, std::nullopt, std::nullopt, std::nullopt);
  return std::unique_ptr<LabelCandidate>(std::make_unique<LineLabelCandidate>(
      options, id, placed_label_id, std::move(info), std::move(world_polyline),
      UpdateLineLabelScreenBound, BuildLineLabelNode, LineLabelCandidate::Options{}));
}

// Makes the candidate for one entry of a line set at the given seed. Kind 0 and kind 2 entries
// become point candidates placed at the seed, kind 2 with a rotation taken from the line there;
// any other kind becomes a line candidate that keeps the whole polyline.
KVTx_corex::StatusOr<std::unique_ptr<LabelCandidate>> CreateOneLineLabelCandidateFromSet(
    const LabelerOptions* options, IdCounter<LabelCandidateId>& ids,
    PlacedLabelIdTracker& placed_label_ids, const LabelCandidatesData& data, int32_t bundle_index,
    std::shared_ptr<const dive_raved_client::LineLabelCandidateSet> set,
    std::vector<Vec3d> world_polyline, int32_t candidate_index, const RenderOpInfo::SeedPoint& seed,
    std::optional<LabelFamilyKey> label_family_key) {
  CHECK(options != nullptr) << "options != nullptr";
  CHECK(set != nullptr) << "set";
  if (world_polyline.size() < 2) return KVTx_corex::InvalidArgumentError(kMissingPositionError);
  if (candidate_index < 0 || candidate_index >= set->candidate_size()) {
    return KVTx_corex::InvalidArgumentError(
        KVTx_corex::StrCat("Invalid candidate_index=", candidate_index,
                           " for candidate list of size: ", set->candidate_size()));
  }
  const LabelCandidateId id = ids.Next();
  const PlacedLabelId placed_label_id = placed_label_ids.GetNext(nullptr);
  const uint64_t sort_code = LabelSortCode(seed.world_position);
  const int32_t kind = set->candidate(candidate_index).kind();
  if (kind == 0 || kind == 2) {
    std::optional<KVTx_lumen::math::TQuaternion<double>> rotation;
    if (kind == 2) {
      // Segment i needs vertices i and i + 1, so for 4 points 0 to 2 are valid. size() - 1 cannot
      // wrap, as at least two points were required above.
      if (seed.segment_index < 0 ||
          static_cast<size_t>(seed.segment_index) >= world_polyline.size() - 1) {
        return KVTx_corex::InvalidArgumentError(
            KVTx_corex::StrCat("Invalid seed_point.segment_index=", seed.segment_index,
                               " for line_vertex_coordinates of size: ", world_polyline.size()));
      }
      rotation = GetSplatRotationAt(world_polyline, seed);
    }
    RenderOpInfo info = RenderOpInfo::CreatePointInfoFromLine(
        *set, candidate_index, sort_code, data.epoch_resources_identifier, data.bundle_id,
        bundle_index, id, OptionalTile(data.tile), data.zoom_cutoff, seed, data.geo_asset_id,
        data.overlay_id, std::move(label_family_key), rotation);
    PointLabelCandidate::Options point_options;
    point_options.label_node_builder = BuildPointLabelNodeFromLabelRenderOpInfo;
    return std::unique_ptr<LabelCandidate>(std::make_unique<PointLabelCandidate>(
        options, id, placed_label_id, std::move(info), std::move(point_options)));
  }
  RenderOpInfo info(std::move(set), candidate_index, seed, sort_code,
                    data.epoch_resources_identifier, data.bundle_id, bundle_index, id,
                    OptionalTile(data.tile), data.zoom_cutoff, data.geo_asset_id, data.overlay_id,
                    std::move(label_family_key));
  // Lines from a set use another updater than lines from an op, and an annotated copy keeps it
  // because updater_ is passed on.
  return std::unique_ptr<LabelCandidate>(std::make_unique<LineLabelCandidate>(
      options, id, placed_label_id, std::move(info), std::move(world_polyline),
      UpdateLineLabelCandidateScreenBound, BuildLineLabelNode, LineLabelCandidate::Options{}));
}

namespace {

// Tile and world ops differ only in how their positions unpack, in the tile and cutoff their
// candidates get, and in whether a line needs two points.
KVTx_corex::StatusOr<std::vector<std::unique_ptr<LabelCandidate>>>
CreateFromOp(const LabelerOptions* options, IdCounter<LabelCandidateId>& ids,
             PlacedLabelIdTracker& placed_label_ids, const LabelOpBundle& bundle,
             bool world_based) {
  if (bundle.render_op == nullptr) {
    return KVTx_corex::InvalidArgumentError("Failed to create label candidate. Missing render op.");
  }
  const dive_raved_client::LabelRenderOp& op = *bundle.render_op;
  const LabelCandidatesData& data = *bundle.data;
  // Ops without a tile unpack as if in tile 0, 0, 0. The candidate's own tile still stays unset,
  // since this value serves unpacking alone.
  const TileCoord unpack_tile = data.tile.value_or(TileCoord(0, 0, 0));
  const LabelerOptions_UnpackerCoordinateFrame frame = options->unpacker_coordinate_frame();
  const std::optional<TileCoord> tile = world_based ? std::nullopt : data.tile;
  const std::optional<int32_t> zoom_cutoff = world_based ? std::nullopt : data.zoom_cutoff;
  // Line labels do not use the rotation, but a malformed one still fails them.
  KVTx_corex::StatusOr<std::optional<KVTx_lumen::math::TQuaternion<double>>> rotation =
      UnpackRotationQuaternion(data.local_to_ecef_transform, op);
  if (!rotation.ok()) return PassedOn(rotation.status());
  // Three states: empty when the op has no point, an error when its point fails to unpack, or the
  // position. The op's own point position is tried before the local one, and any point, even a
  // failed one, shuts out the line.
  std::optional<KVTx_corex::StatusOr<Vec3d>> point;
  if (op.has_point_position()) {
    point = world_based
                ? UnpackWorldBasedPointLabelVertex(op, data.world_based_vertex_encoding, frame)
                : UnpackPointLabelVertex(op, data.vertex_resolution, data.vertex_encoding,
                                         unpack_tile, frame);
  } else if (!op.geometry_description().local_point_xyz().empty()) {
    point = UnpackLocalPointXyzLabelVertex(op, OptionalTransform(data));
  }
  KVTx_corex::StatusOr<std::unique_ptr<LabelCandidate>> candidate =
      KVTx_corex::InvalidArgumentError(kMissingPositionError);
  if (point) {
    if (!point->ok()) return PassedOn(point->status());
    // Ids are taken once unpacking has succeeded, so a broken op uses up none.
    const LabelCandidateId id = ids.Next();
    const PlacedLabelId placed_label_id = placed_label_ids.GetNext(&op);
    candidate = CreatePointLabelCandidate(options, id, placed_label_id, bundle, tile, zoom_cutoff,
                                          **point, *rotation);
  } else if (op.has_line_position()) {
    KVTx_corex::StatusOr<std::vector<Vec3d>> line =
        world_based ? UnpackWorldBasedLineLabelVertices(op, data.world_based_vertex_encoding, frame)
                    : UnpackLineLabelVertices(op, data.vertex_resolution, data.vertex_encoding,
                                              unpack_tile, frame);
    if (!line.ok()) return PassedOn(line.status());
    if (!world_based && line->size() < 2) return candidate.status();
    const LabelCandidateId id = ids.Next();
    const PlacedLabelId placed_label_id = placed_label_ids.GetNext(&op);
    candidate = CreateLineLabelCandidateFromOp(options, id, placed_label_id, bundle, tile,
                                               zoom_cutoff, *std::move(line));
  }
  if (!candidate.ok()) return PassedOn(candidate.status());
  return OneCandidate(*std::move(candidate));
}

}  // namespace

// Makes one candidate for a tile op or, when the bundle has a line set, for the set's entry 0
// seeded at the middle of the line.
KVTx_corex::StatusOr<std::vector<std::unique_ptr<LabelCandidate>>>
CreateTileBasedLabelCandidate(const LabelerOptions* options, IdCounter<LabelCandidateId>& ids,
                              PlacedLabelIdTracker& placed_label_ids, TileLabelOpBundle bundle) {
  CHECK(options != nullptr) << "options != nullptr";
  const LabelOpBundle& b = bundle.bundle;
  if (b.line_label_candidate_set == nullptr) {
    return CreateFromOp(options, ids, placed_label_ids, b, /*world_based=*/false);
  }
  // A line set wins over an op.
  const LabelCandidatesData& data = *b.data;
  KVTx_corex::StatusOr<std::vector<Vec3d>> line =
      UnpackLineLabelVertices(*b.line_label_candidate_set, OptionalTransform(data));
  if (!line.ok()) return PassedOn(line.status());
  if (line->size() < 2) return KVTx_corex::InvalidArgumentError(kMissingPositionError);
  // The span looks into *line, so the whole seed is worked out before the line is moved into the
  // call below.
  PolylineSpan<Vec3d> span(*line);
  span.CalculateLengthBounds();
  RenderOpInfo::SeedPoint middle;
  // For a line of length 100 the seed lies 50 along it; anchor 1 makes a line candidate's
  // GetScreenAnchor project this very point.
  middle.distance_along = span.length() / 2;
  middle.anchor = 1;
  middle.world_position = span.Interpolate(0.5f, nullptr, &middle.segment_index);
  if (middle.segment_index < 0) {
    return KVTx_corex::InvalidArgumentError(
        "Failed to create label candidate - could not create middle seed point.");
  }
  KVTx_corex::StatusOr<std::unique_ptr<LabelCandidate>> candidate =
      CreateOneLineLabelCandidateFromSet(options, ids, placed_label_ids, data, b.index,
                                         b.line_label_candidate_set, *std::move(line), 0, middle,
                                         std::nullopt);
  if (!candidate.ok()) return PassedOn(candidate.status());
  return OneCandidate(*std::move(candidate));
}

KVTx_corex::StatusOr<std::vector<std::unique_ptr<LabelCandidate>>>
CreateWorldBasedLabelCandidate(const LabelerOptions* options, IdCounter<LabelCandidateId>& ids,
                               PlacedLabelIdTracker& placed_label_ids, WorldLabelOpBundle bundle) {
  CHECK(options != nullptr) << "options != nullptr";
  return CreateFromOp(options, ids, placed_label_ids, bundle.bundle, /*world_based=*/true);
}

}  // namespace vuvizar::labeler
