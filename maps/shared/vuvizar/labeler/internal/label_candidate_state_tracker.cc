/*
 * Holds what the labeling passes need between calls and packs it into a LabelingJob. Bundles come
 * in through the repository's observer calls, which queue their label ops; selection, hover,
 * restrictions and labeling hints come in through setters that replace the earlier value.
 * GenerateLabelingJob then projects the hints onto the screen for one viewport, sorts the active
 * candidates and hands over the result. Removed bundles are only noted at first and are forgotten
 * in OnLabelingPassDone. The processing stages are held as functions supplied through
 * Dependencies, so a caller can put in its own.
 */
#include "maps/shared/vuvizar/labeler/internal/label_candidate_state_tracker.h"

#include "corelib/log/check.h"
#include "maps/shared/vuvizar/core/projection_callbacks_snapshot.h"
#include "maps/shared/vuvizar/labeler/internal/annotations_applier.h"
#include "maps/shared/vuvizar/labeler/internal/early_filtering.h"
#include "maps/shared/vuvizar/labeler/internal/model/label_candidate_utils.h"
#include "maps/shared/vuvizar/labeler/internal/model/line_label_candidate.h"
#include "maps/shared/vuvizar/labeler/internal/model/vertex_utils.h"
#include "maps/shared/vuvizar/labeler/internal/multiple_representations_splitter.h"
#include "maps/shared/vuvizar/labeler/internal/shallow_zoom_filter.h"
#include "schemas/vuvizar/position.schema.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace vuvizar::labeler {
namespace {

using Vec2f = KVTx_lumen::math::TVec2<float>;
using Vec3d = KVTx_lumen::math::TVec3<double>;

// 180 divided by pi. Decoded polyline points are in radians while the projection takes degrees.
constexpr double kDegreesPerRadian = 57.29577951308232;

// Accepts any two opposite corners: (10, 0) and (4, 5) give the rectangle from (4, 0) to (10, 5),
// so a box with a negative size still has its minimum corner first.
ScreenRectangle RectangleFrom(double x0, double y0, double x1, double y1) {
  const ScreenPoint a(static_cast<float>(x0), static_cast<float>(y0));
  const ScreenPoint b(static_cast<float>(x1), static_cast<float>(y1));
  return ScreenRectangle(ScreenPoint(std::min(a.x, b.x), std::min(a.y, b.y)),
                         ScreenPoint(std::max(a.x, b.x), std::max(a.y, b.y)));
}

// The box lies relative to (x, y). With top left (-5, -5), size 10 by 10 and the point (100, 50)
// it covers (95, 45) to (105, 55).
ScreenRectangle BoxRectangle(const BoundingBox2D& box, double x, double y) {
  const double ox = x + box.top_left().x();
  const double oy = y + box.top_left().y();
  return RectangleFrom(ox, oy, ox + box.size().x(), oy + box.size().y());
}

// An exclusion zone's box: its origin and size about the zone's anchor.
ScreenRectangle BoxRectangle(const dive_raved_client::BoundingBox2D& box, double x, double y) {
  const double ox = x + box.origin().x();
  const double oy = y + box.origin().y();
  return RectangleFrom(ox, oy, ox + box.size().x(), oy + box.size().y());
}

// The segment s-e lengthened by h at both ends, 2h wide.
ScreenPolygon SegmentQuad(const Vec2f& s, const Vec2f& e, float h) {
  // The two points must differ, because the length is a divisor; the caller skips equal ones. For
  // s (0, 0), e (10, 0) and h 2 the direction is (1, 0) and the normal (0, -1), which gives the
  // corners (-2, -2), (-2, 2), (12, 2) and (12, -2) in that order around the quad.
  const float dx = e.x - s.x;
  const float dy = e.y - s.y;
  const float length = std::sqrt(dx * dx + dy * dy);
  const float ux = dx / length;
  const float uy = dy / length;
  const float nx = uy;
  const float ny = -ux;
  return ScreenPolygon({Vec2f(s.x - h * ux + h * nx, s.y - h * uy + h * ny),
                        Vec2f(s.x - h * ux - h * nx, s.y - h * uy - h * ny),
                        Vec2f(e.x + h * ux - h * nx, e.y + h * uy - h * ny),
                        Vec2f(e.x + h * ux + h * nx, e.y + h * uy + h * ny)});
}

}  // namespace

LabelCandidateStateTracker::Dependencies
LabelCandidateStateTracker::GetDefaultDependencies(const StyleTracker* style_tracker,
                                                   const LabelerOptions* options) {
  Dependencies d;
  // Made first, because the resolver, the splitter and the applier below all share this one
  // counter. Separate counters could give two candidates the same id.
  d.label_candidate_id_counter = std::make_shared<IdCounter<LabelCandidateId>>();
  d.placed_label_id_tracker = std::make_unique<PlacedLabelIdTracker>(options);
  d.label_resolver = std::make_unique<LabelResolver>(d.label_candidate_id_counter, options);
  d.create_tile_based_label_candidate_fn = CreateTileBasedLabelCandidate;
  d.create_world_based_label_candidate_fn = CreateWorldBasedLabelCandidate;
  // The shared pointer lives in the lambda's capture, so the splitter lasts as long as the
  // function or any copy of it.
  d.split_multiple_representations =
      [splitter = std::make_shared<MultipleRepresentationsSplitter>(d.label_candidate_id_counter)](
          CandidateList candidates, LabelCandidateBundleRepository& repository) {
        return splitter->SplitMultipleRepresentations(std::move(candidates), repository);
      };
  d.do_initial_label_candidate_culling = DoInitialLabelCandidateCulling;
  d.do_final_label_candidate_culling = DoFinalLabelCandidateCulling;
  // Early filtering asks the applier which candidates an annotation would rescue: both use one.
  auto applier =
      std::make_shared<AnnotationsApplier>(style_tracker, d.label_candidate_id_counter, options);
  // The lambda supplies the applier itself, which keeps it out of the stage's signature: a
  // replacement stage needs no applier.
  d.run_early_filtering =
      [applier](CandidateList candidates, std::span<const AnnotationOpInfo> annotations, float zoom,
                const StyleTracker& tracker, zvk::optional_ref<const SelectedLabel> selected,
                std::optional<LabelCandidateBundleId> selected_bundle, int32_t config_set_id) {
        return RunEarlyFiltering(std::move(candidates), annotations, zoom, tracker, selected,
                                 selected_bundle, *applier, config_set_id);
      };
  d.apply_annotations =
      [applier](CandidateList candidates, std::span<const AnnotationOpInfo> annotations,
                LabelCandidateBundleRepository& repository,
                const KVTx_corex::flat_hash_set<int32_t>& experiment_ids, float zoom,
                int32_t config_set_id, std::vector<int32_t>& experiments_to_log) {
        return applier->ApplyAnnotations(std::move(candidates), annotations, repository,
                                         experiment_ids, zoom, config_set_id, experiments_to_log);
      };
  return d;
}

LabelCandidateStateTracker::LabelCandidateStateTracker(
    const LabelerOptions* options, const StyleTracker* style_tracker,
    BucketRestrictionsTracker* bucket_restrictions_tracker,
    LabelCandidateBundleRepository* label_candidate_bundle_repository)
    : LabelCandidateStateTracker(options, style_tracker, bucket_restrictions_tracker,
                                 label_candidate_bundle_repository,
                                 GetDefaultDependencies(style_tracker, options)) {}

// Moves every stage out of `d`, then checks them in the body. The pointers to the options, the
// style tracker, the restrictions tracker and the repository are not owned and must outlive this
// object; the destructor still calls the repository.
LabelCandidateStateTracker::LabelCandidateStateTracker(
    const LabelerOptions* options, const StyleTracker* style_tracker,
    BucketRestrictionsTracker* bucket_restrictions_tracker,
    LabelCandidateBundleRepository* label_candidate_bundle_repository, Dependencies d)
    : options_(options), style_tracker_(style_tracker), clock_(util::Clock::KVTx_RealClock()),
      label_candidate_id_counter_(std::move(d.label_candidate_id_counter)),
      placed_label_id_tracker_(std::move(d.placed_label_id_tracker)),
      create_tile_based_label_candidate_fn_(std::move(d.create_tile_based_label_candidate_fn)),
      create_world_based_label_candidate_fn_(std::move(d.create_world_based_label_candidate_fn)),
      split_multiple_representations_(std::move(d.split_multiple_representations)),
      do_initial_label_candidate_culling_(std::move(d.do_initial_label_candidate_culling)),
      do_final_label_candidate_culling_(std::move(d.do_final_label_candidate_culling)),
      run_early_filtering_(std::move(d.run_early_filtering)),
      apply_annotations_(std::move(d.apply_annotations)),
      label_family_data_aggregator_(std::move(d.label_family_data_aggregator)),
      label_resolver_(std::move(d.label_resolver)),
      bucket_restrictions_tracker_(bucket_restrictions_tracker),
      label_candidate_bundle_repository_(label_candidate_bundle_repository) {
  CHECK(options_ != nullptr) << "options";
  CHECK(style_tracker_ != nullptr) << "style_tracker";
  CHECK(label_candidate_id_counter_ != nullptr) << "dependencies.label_candidate_id_counter";
  CHECK(placed_label_id_tracker_ != nullptr) << "dependencies.placed_label_id_tracker";
  // Callouts take their ids from the same tracker as placed labels, so the two draw on one source.
  // The lambda holds a raw pointer, so this must follow the null check above, and
  // placed_label_id_tracker_ must not be replaced while the callout tracker can still ask for ids.
  callout_state_tracker_ = std::make_unique<CalloutStateTracker>(
      options_, style_tracker_,
      [ids = placed_label_id_tracker_.get()] { return ids->GetNextUnique(); });
  CHECK(static_cast<bool>(create_tile_based_label_candidate_fn_))
      << "dependencies.create_tile_based_label_candidate_fn";
  CHECK(static_cast<bool>(create_world_based_label_candidate_fn_))
      << "dependencies.create_world_based_label_candidate_fn";
  CHECK(static_cast<bool>(split_multiple_representations_))
      << "dependencies.split_multiple_representations";
  CHECK(static_cast<bool>(do_initial_label_candidate_culling_))
      << "dependencies.do_initial_label_candidate_culling";
  CHECK(static_cast<bool>(do_final_label_candidate_culling_))
      << "dependencies.do_final_label_candidate_culling";
  CHECK(static_cast<bool>(run_early_filtering_)) << "dependencies.run_early_filtering";
  CHECK(static_cast<bool>(apply_annotations_)) << "dependencies.apply_annotations";
  CHECK(label_resolver_ != nullptr) << "dependencies.label_resolver";
  CHECK(bucket_restrictions_tracker_ != nullptr) << "bucket_restrictions_tracker";
  CHECK(label_candidate_bundle_repository_ != nullptr) << "label_candidate_bundle_repository";
  // The filter receives the repository pointer, so it is made after that pointer has been checked.
  label_candidate_filters_.push_back(
      MakeShallowZoomLevelLabelCandidateFilter(options_, label_candidate_bundle_repository_));
  // Last: the tracker hears of bundles only once it is whole. Stored bundles are not replayed.
  label_candidate_bundle_repository_->AddObserver(this);
}

// Without this the repository would keep calling a destroyed observer.
LabelCandidateStateTracker::~LabelCandidateStateTracker() {
  label_candidate_bundle_repository_->RemoveObserver(this);
}

// Queues the bundle's ops for candidate creation. Assigning through try_emplace overwrites an
// existing entry, so a bundle that the repository announces a second time has its ops replaced and
// not doubled.
void LabelCandidateStateTracker::OnLabelCandidateBundleAdded(LabelCandidateBundleId id,
                                                             const LabelCandidateBundle& bundle) {
  pending_tile_label_ops_.try_emplace(id).first->second = bundle.GetTileLabelOps();
  pending_world_label_ops_.try_emplace(id).first->second = bundle.GetWorldLabelOps();
  const LabelCandidates& message = bundle.label_candidates();
  if (message.has_annotation_group()) {
    // The entry points into the bundle's own message and does not copy the group, so it must not
    // be read once the bundle is destroyed. The camera zoom loses its fraction in the cast: 14.5
    // is stored as 14.
    annotation_groups_[id] = AnnotationGroupInfo{&message.annotation_group(),
                                                 static_cast<int32_t>(bundle.GetTileCameraZoom())};
  }
}

// Only records the removal, so the bundle's annotation group stays known until the pass is done.
// The stored pointer does not own the bundle: whoever gets it from RemoveBundle has to keep it
// alive for as long as this entry may be read.
void LabelCandidateStateTracker::OnRemovingLabelCandidateBundle(
    LabelCandidateBundleId id, const LabelCandidateBundle& bundle) {
  removed_bundles_.try_emplace(id, &bundle);
}

void LabelCandidateStateTracker::OnLabelingPassDone() {
  // The ids to erase come from removed_bundles_, so that map is cleared last.
  for (const auto& [id, bundle] : removed_bundles_) annotation_groups_.erase(id);
  removed_bundles_.clear();
}

void LabelCandidateStateTracker::SetHoveredLabel(std::optional<HoveredLabel> label) {
  hovered_label_ = std::move(label);
}

void LabelCandidateStateTracker::SetSelectedLabel(std::optional<SelectedLabel> label) {
  selected_label_ = std::move(label);
  // Both styles belong to the previous selection and must not carry over to the new one. Clearing
  // the selection leaves them empty; a new label starts with the fallback style taken from its own
  // message.
  selected_state_style_.reset();
  selected_label_style_.reset();
  if (selected_label_) {
    selected_label_style_ = GetFallbackSelectedLabelStyleFromSelectedLabelProto(*selected_label_);
  }
}

// Gives nothing without a selected label. With one, the result depends on the styles: a label that
// skips the selected style is returned with no styles set, and any other label needs at least one
// of the two.
std::optional<SelectedStateBundle> LabelCandidateStateTracker::GetSelectedStateBundle() const {
  if (!selected_label_) return std::nullopt;
  SelectedStateBundle bundle;
  bundle.selected_label = *selected_label_;
  bundle.selected_bundle_id = selected_bundle_id_;
  if (selected_label_->skip_selected_style()) return bundle;
  // With neither style present the whole selection is withheld from the job, not just its styling.
  if (!selected_state_style_ && !selected_label_style_) return std::nullopt;
  bundle.selected_state_style = selected_state_style_;
  bundle.selected_label_style = selected_label_style_;
  return bundle;
}

// Tells whether the selected label's fallback is needed, which is so when no other live bundle
// holds a candidate for that label. It walks all candidates of the stored bundles and stops at the
// first match.
bool LabelCandidateStateTracker::ShouldInjectFallback(
    std::optional<LabelCandidateBundleId> fallback_bundle_id) const {
  if (!selected_label_ || !selected_label_->has_fallback_label()) return false;
  for (const auto& [id, bundle] : label_candidate_bundle_repository_->bundles()) {
    // A bundle marked as removed no longer counts as a source. The fallback's own bundle is
    // skipped because its candidate could match the selection and make the fallback seem unneeded.
    // When no fallback id is given the comparison is false for every bundle and none is skipped
    // for it.
    if (removed_bundles_.contains(id) || fallback_bundle_id == id) continue;
    for (const auto& candidate : bundle->label_candidates_list()) {
      if (IsLabelSelected(*selected_label_, selected_bundle_id_, candidate->GetRenderOpInfo())) {
        return false;
      }
    }
  }
  return true;
}

void LabelCandidateStateTracker::SetRestrictions(const RestrictionsUpdate& update) {
  // Replaces the whole list, so an update without restrictions clears it.
  restrictions_.assign(update.restrictions().begin(), update.restrictions().end());
}

// Only ever sets the flag. Ids that match no active candidate are ignored.
void LabelCandidateStateTracker::UpdateActiveLabelCandidatesPendingIconReadyState(
    const KVTx_corex::flat_hash_set<LabelCandidateId>& ids) {
  for (LabelCandidate* candidate : active_label_candidates_) {
    if (ids.contains(candidate->GetId())) candidate->SetPendingIconReady(true);
  }
}

// ---- Labeling hints.

void LabelCandidateStateTracker::SetLabelingHint(LabelingHintBundleId id,
                                                 const dive_raved_client::LabelingHint& hint) {
  // Avoidance polylines: one bad encoding drops the whole half.
  std::vector<WidthAndLatLngAltPolyline> polylines;
  bool polylines_ok = true;
  for (const auto& entry : hint.labeling_avoidance_polyline()) {
    const dive_raved_client::PolyPolyline& pp = entry.polyline();
    // An entry without vertex data is passed over and does not count as a bad encoding.
    if (pp.vertex_data().empty()) continue;
    auto decoded = DecodeAndSplitPolyPolylineIntoLatLngAltPolylines(pp);
    if (!decoded.ok()) {
      polylines_ok = false;
      break;
    }
    for (auto& points : *decoded) {
      polylines.push_back(WidthAndLatLngAltPolyline{entry.width_dp(), std::move(points)});
    }
  }
  // A hint replaces what was stored under its id. If its polylines fail to decode or there are
  // none, the earlier ones are erased as well, while the exclusion zones below are still handled
  // on their own.
  if (polylines_ok && !polylines.empty()) {
    avoidance_polylines_[id] = std::move(polylines);
  } else {
    avoidance_polylines_.erase(id);
  }

  std::vector<dive_raved_client::ExclusionZone> zones;
  for (const auto& zone : hint.exclusion_zones()) {
    // A zone without a position has no anchor, and one without boxes covers nothing, so neither is
    // stored.
    if (zone.has_position() && zone.boxes_size() > 0) zones.push_back(zone);
  }
  // Erasing instead of storing an empty list keeps the rule that an entry always has content,
  // which HasLabelingHint relies on.
  if (zones.empty()) {
    exclusion_zones_.erase(id);
  } else {
    exclusion_zones_[id] = std::move(zones);
  }
}

// True when either half was stored; a hint whose polylines and zones were all dropped counts as
// absent.
bool LabelCandidateStateTracker::HasLabelingHint(LabelingHintBundleId id) const {
  return avoidance_polylines_.contains(id) || exclusion_zones_.contains(id);
}

void LabelCandidateStateTracker::RemoveLabelingHint(LabelingHintBundleId id) {
  avoidance_polylines_.erase(id);
  exclusion_zones_.erase(id);
}

std::vector<ScreenRectangle> LabelCandidateStateTracker::GatherExclusionZones(
    const ViewportUpdate& viewport, const camera::ProjectionCallbacks& projection) const {
  std::vector<ScreenRectangle> out;
  // The viewport's own boxes are already in screen coordinates, hence the anchor (0, 0).
  for (const auto& box : viewport.exclusion_zones()) out.push_back(BoxRectangle(box, 0, 0));
  for (const auto& [id, zones] : exclusion_zones_) {
    for (const dive_raved_client::ExclusionZone& zone : zones) {
      const vuvizar::Position& p = zone.position();
      // Stays empty both when the position has none of the three forms and when the projection
      // gives no pixel; the zone is then skipped as a whole.
      std::optional<Vec2f> anchor;
      if (p.has_lat_long_alt()) {
        const auto& l = p.lat_long_alt();
        // These coordinates are passed on as degrees without conversion, unlike the avoidance
        // polylines' points.
        anchor = projection.ViewPixelFromLatLng(vuvizar::LatLngDegrees{l.latitude(), l.longitude()},
                                                l.altitude());
      } else if (p.has_ecef_point()) {
        const auto& e = p.ecef_point();
        anchor = projection.ViewPixelFromWorldPoint(Vec3d(e.x(), e.y(), e.z()));
      } else if (p.has_mercator_pixel()) {
        const auto& m = p.mercator_pixel();
        // The pixel's y becomes the negated world z and the world y is 0, so pixel (100, 40) maps
        // to (100, 0, -40). The cast comes before the minus, so the negation is done in double.
        anchor = projection.ViewPixelFromWorldPoint(Vec3d(m.x(), 0, -static_cast<double>(m.y())));
      }
      if (!anchor) continue;
      for (const auto& box : zone.boxes()) {
        // Only the anchor is projected. The box is added to it as it stands, so its size on screen
        // does not change with the zoom.
        out.push_back(BoxRectangle(box, anchor->x, anchor->y));
      }
    }
  }
  return out;
}

// Works in two steps for each polyline: it first collects runs of consecutive points inside the
// culling frustum, then turns each pair of neighbours in a run into one quad. A segment with one
// end outside the frustum gives no quad, even if part of it crosses the view.
std::vector<ScreenPolygon> LabelCandidateStateTracker::FindAvoidancePolylineRegionsWithinViewport(
    const camera::ProjectionCallbacks& projection) const {
  std::vector<ScreenPolygon> out;
  for (const auto& [id, polylines] : avoidance_polylines_) {
    for (const WidthAndLatLngAltPolyline& polyline : polylines) {
      // Runs of points in view; a lone visible point makes no segment.
      std::vector<std::vector<Vec3d>> runs(1);
      for (const auto& point : polyline.points) {
        const std::optional<Vec3d> world = projection.WorldPointFromLatLng(
            vuvizar::LatLngDegrees{point.latitude * kDegreesPerRadian,
                                   point.longitude * kDegreesPerRadian},
            point.altitude);
        if (world && projection.WorldPointInCullingFrustum(*world, 0)) {
          runs.back().push_back(*world);
        } else if (!runs.back().empty()) {
          // The last run is the one being filled. For the points in, in, out, in, out, in, in, the
          // first two close a run, the fourth is alone and is cleared so its slot is reused, and
          // the last two form the second run.
          if (runs.back().size() < 2)
            runs.back().clear();
          else
            runs.emplace_back();
        }
      }
      // Half the width goes to each side of the line, so a width of 8 gives h = 4 and a quad 8
      // wide.
      const float h = static_cast<float>(polyline.width) * 0.5f;
      for (const std::vector<Vec3d>& run : runs) {
        // Filters the last run, which no outside point has closed: it may be empty or hold a
        // single point.
        if (run.size() < 2) continue;
        std::optional<Vec2f> s = projection.ViewPixelFromWorldPoint(run.front());
        for (size_t i = 1; i < run.size(); ++i) {
          const std::optional<Vec2f> e = projection.ViewPixelFromWorldPoint(run[i]);
          // Coincident points give no direction and no quad.
          if (s && e && (s->x != e->x || s->y != e->y)) out.push_back(SegmentQuad(*s, *e, h));
          // The end is carried over even when it has no pixel. Both segments that touch such a
          // point are then skipped, and quads resume with the next pair that projects.
          s = e;
        }
      }
    }
  }
  return out;
}

// ---- The job.

LabelingJob LabelCandidateStateTracker::GenerateLabelingJob(int32_t config_set_id,
                                                            const ViewportUpdate& viewport,
                                                            bool text_measurements_cleared,
                                                            bool major_input_change) {
  const auto& size = viewport.camera().screen_size();
  // Explicit viewport bounds win. Otherwise the whole screen is used, so a 256 by 256 screen gives
  // (0, 0) to (256, 256).
  const ScreenRectangle viewport_rectangle =
      viewport.has_viewport_bounds() ? BoxRectangle(viewport.viewport_bounds(), 0, 0)
                                     : RectangleFrom(0, 0, static_cast<float>(size.width()),
                                                     static_cast<float>(size.height()));
  // The viewport's own setting comes first; the option serves as the default for viewports that
  // leave it out.
  const ViewportUpdate_LabelScalingBehavior scaling =
      viewport.has_label_scaling_behavior()
          ? viewport.label_scaling_behavior()
          : static_cast<ViewportUpdate_LabelScalingBehavior>(options_->line_label_scale_mode());
  auto projection =
      std::make_unique<camera::ProjectionCallbacksSnapshot>(viewport.projection_snapshot());
  // Both gathering calls need the projection, so they run before it is moved into the params
  // below.
  std::vector<ScreenRectangle> exclusion_rectangles = GatherExclusionZones(viewport, *projection);
  std::vector<ScreenPolygon> avoidance_regions =
      FindAvoidancePolylineRegionsWithinViewport(*projection);
  // Sorts the member itself, so the tracker's list keeps this order after the call and the job
  // receives its candidates in it.
  std::sort(active_label_candidates_.begin(), active_label_candidates_.end(), LabelPtrComparator());
  const float projection_scale = viewport.projection_snapshot().pixel_ratio();
  LabelingParams params(viewport.zoom(), viewport.camera(), std::move(projection),
                        viewport_rectangle, std::move(exclusion_rectangles),
                        std::move(avoidance_regions), true, scaling,
                        static_cast<LineLabelFlipStrategy>(viewport.line_label_flip_strategy()),
                        style_tracker_, config_set_id, hovered_label_, GetSelectedStateBundle(),
                        options_, projection_scale, text_measurements_cleared, major_input_change);
  // The experiments are handed over once: the exchange leaves an empty list behind, so the next
  // job does not report them again. The active candidates, in contrast, stay with the tracker for
  // later calls.
  return LabelingJob{active_label_candidates_, std::move(params), bucket_restrictions_tracker_,
                     std::exchange(annotation_experiments_to_log_, {})};
}

}  // namespace vuvizar::labeler
