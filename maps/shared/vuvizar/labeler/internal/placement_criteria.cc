/*
 * Decides whether and how each label candidate is tried in a sub-pass, and keeps the memory those
 * decisions draw on. Results recorded during a pass become the previous pass when
 * PrepareForNextPass swaps the tables, and the hysteresis rules read them from there to favour
 * what was already shown. Later sub-passes also read results of the current pass, so a result must
 * be recorded before the next sub-pass asks about that candidate. Density reservations are kept
 * apart from this rollover and last until they are released or cleared.
 */
#include "maps/shared/vuvizar/labeler/internal/placement_criteria.h"

#include "maps/shared/vuvizar/core/projection_callbacks.h"
#include "maps/shared/vuvizar/labeler/internal/labeling_params.h"
#include "maps/shared/vuvizar/labeler/internal/model/label_candidate_utils.h"
#include "maps/shared/vuvizar/labeler/internal/model/label_style_lookup.h"
#include "schemas/paint_protocol/camera.schema.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace vuvizar::labeler {

// Compares exactly, without tolerance, so the smallest change sets a flag. The opposed flags
// exclude each other: going from zoom 14 to 15 sets only zoomed_in, and equal zooms set neither.
CameraPositionDifferenceAttribute CompareCameraPositions(const maps_shared::geom::Camera& previous,
                                                         float previous_zoom,
                                                         const maps_shared::geom::Camera& current,
                                                         float current_zoom) {
  CameraPositionDifferenceAttribute d;
  d.location_changed = previous.location().longitude() != current.location().longitude() ||
                       previous.location().latitude() != current.location().latitude();
  d.zoomed_out = previous_zoom > current_zoom;
  d.zoomed_in = previous_zoom < current_zoom;
  d.tilt_decreased = previous.rotation().tilt() > current.rotation().tilt();
  d.tilt_increased = previous.rotation().tilt() < current.rotation().tilt();
  d.rotation_changed = previous.rotation().heading() != current.rotation().heading();
  d.look_ahead_changed = previous.look_ahead().x() != current.look_ahead().x() ||
                         previous.look_ahead().y() != current.look_ahead().y();
  return d;
}

LabelCharacteristics GetCharacteristics(const LabelCandidate& candidate) {
  LabelCharacteristics c;
  c.representation_preference = candidate.GetRenderOpInfo().RepresentationPreferenceValue();
  c.has_secondary_group = candidate.HasSecondaryGroup();
  // A hidden group leaves the alignment empty while has_secondary_group stays true. The retain
  // sub-pass uses that difference to tell a hidden group from a label that has none.
  if (c.has_secondary_group && candidate.IsSecondaryGroupVisible()) {
    c.secondary_alignment = candidate.GetCurrentSecondaryAlignment();
  }
  return c;
}

// ---- PlacementResultTracker ----

void PlacementResultTracker::PrepareForNextPass() {
  // The tables of the pass before last are refilled rather than rebuilt: a busy view sets a
  // result for thousands of labels every pass, and growing the tables anew cost more than the
  // placement itself. An empty inner cache answers like an absent key; keys unused for a whole
  // pass are dropped, so the cache stays bounded by two passes.
  if (hysteresis_enabled_) {
    std::swap(previous_hysteresis_cache_, current_hysteresis_cache_);
    // This must run before the clearing below, or every key would look unused. After the swap
    // these are the tables of the pass before last, so an inner cache that is empty here was not
    // refilled in that pass.
    KVTx_corex::erase_if(current_hysteresis_cache_,
                         [](const auto& entry) { return entry.second.empty(); });
    for (auto& [key, inner] : current_hysteresis_cache_) inner.clear();
  }
  std::swap(previous_results_, current_results_);
  current_results_.clear();
  current_results_.reserve(previous_results_.size());
  // A moved-from map has no guaranteed content, so the clear on the next line gives the new pass a
  // defined empty start.
  previous_repeats_ = std::move(current_repeats_);
  current_repeats_.clear();
  close_label_bounds_.clear();
}

CandidateLabelingResult
PlacementResultTracker::GetCurrResultForExactCandidate(const LabelCandidate& candidate) const {
  const auto it = current_results_.find(candidate.GetId());
  return it == current_results_.end() ? kNoResult : it->second.result;
}

// The table by candidate id takes every result, while the cache entry is shared by candidates with
// equal keys. If one of them is placed and a second then gets kOverlapsLabel, the second reads
// back kOverlapsLabel by id, but the cache still says kPlaced. The characteristics are read at the
// time of the call, so recording kPlaced again after the secondary group changes refreshes them.
void PlacementResultTracker::SetResultForCandidate(const LabelCandidate& candidate,
                                                   CandidateLabelingResult result) {
  current_results_[candidate.GetId()].result = result;
  if (!UsesCache(candidate)) return;
  auto& inner = current_hysteresis_cache_[candidate.HysteresisCachePrimaryKey()];
  const auto [it, inserted] = inner.try_emplace(candidate.HysteresisCacheSecondaryKey());
  if (inserted || result == kPlaced || result == kPreferredRepresentationPlaced) {
    it->second = Entry{result, GetCharacteristics(candidate)};
  }
}

// Creates the entry if there is none, with kNoResult as its result; a result set earlier is kept.
void PlacementResultTracker::SetBoundingBoxForCandidate(const LabelCandidate& candidate,
                                                        const Rectangle<Vec2f>& box) {
  current_results_[candidate.GetId()].bounding_box = box;
}

CandidateLabelingResult
PlacementResultTracker::GetPrevResultForCandidate(const LabelCandidate& candidate) const {
  // A known id ends the search even when its stored result is kNoResult. The cache is asked only
  // for ids that the previous pass did not record.
  if (const auto it = previous_results_.find(candidate.GetId()); it != previous_results_.end()) {
    return it->second.result;
  }
  if (!UsesCache(candidate)) return kNoResult;
  const auto outer = previous_hysteresis_cache_.find(candidate.HysteresisCachePrimaryKey());
  if (outer == previous_hysteresis_cache_.end()) return kNoResult;
  const auto inner = outer->second.find(candidate.HysteresisCacheSecondaryKey());
  return inner == outer->second.end() ? kNoResult : inner->second.result;
}

// Looks for a different representation of the same label, which is why the candidate's own
// secondary key is skipped. The first placed one met supplies the preference, in the map's
// unspecified order. On false, preference_out is left as it was.
bool PlacementResultTracker::WasRelatedRepresentationPlacedInPrevPass(
    const LabelCandidate& candidate, int32_t& preference_out) const {
  if (!UsesCache(candidate)) return false;
  const auto outer = previous_hysteresis_cache_.find(candidate.HysteresisCachePrimaryKey());
  if (outer == previous_hysteresis_cache_.end()) return false;
  const SecondaryHysteresisCacheKey own = candidate.HysteresisCacheSecondaryKey();
  for (const auto& [key, entry] : outer->second) {
    if (key == own || entry.result != kPlaced) continue;
    preference_out = entry.characteristics.representation_preference;
    return true;
  }
  return false;
}

std::optional<LabelCharacteristics>
PlacementResultTracker::GetCharacteristicsForSimilarLabelPlacedInPrevPass(
    const LabelCandidate& candidate) const {
  if (const auto it = previous_results_.find(candidate.GetId());
      it != previous_results_.end() && it->second.result == kPlaced) {
    // The same candidate object id was placed, so its present state is read directly and no cache
    // is needed.
    return GetCharacteristics(candidate);
  }
  if (!UsesCache(candidate)) return std::nullopt;
  const auto outer = previous_hysteresis_cache_.find(candidate.HysteresisCachePrimaryKey());
  if (outer == previous_hysteresis_cache_.end()) return std::nullopt;
  // Unlike WasRelatedRepresentationPlacedInPrevPass, the candidate's own representation counts
  // here too, so a rebuilt candidate finds its former placement.
  for (const auto& [key, entry] : outer->second) {
    if (entry.result == kPlaced) return entry.characteristics;
  }
  return std::nullopt;
}

// Groups instances by the second part of the feature id and stores primary representation ids in a
// set. Adding 7, 9 and 7 again gives a count of 2.
void PlacementResultTracker::AddRepeatedLabelToRepeatTracker(const LabelCandidate& candidate) {
  current_repeats_[candidate.GetRenderOpInfo().feature_id().second].insert(
      candidate.GetPrimaryRepresentationId());
}

size_t
PlacementResultTracker::GetCurrentlyPlacedRepeatCount(const LabelCandidate& candidate) const {
  const auto it = current_repeats_.find(candidate.GetRenderOpInfo().feature_id().second);
  return it == current_repeats_.end() ? 0 : it->second.size();
}

bool PlacementResultTracker::WasRepeatedLabelPlacedInPrevPass(
    const LabelCandidate& candidate) const {
  const auto it = previous_repeats_.find(candidate.GetRenderOpInfo().feature_id().second);
  return it != previous_repeats_.end() && !it->second.empty();
}

std::optional<std::pair<float, float>>
GetCloseLabelThresholdPadding(const LabelingParams& params, const LabelCandidate& candidate) {
  const RenderOpInfo& info = candidate.GetRenderOpInfo();
  if (params.style_tracker != nullptr) {
    // An op without an epoch of its own is styled with the tracker's current one.
    const EpochResourcesIdentifier epoch =
        info.epoch_resources_identifier().value_or(params.style_tracker->GetCurrentEpoch());
    const dive_raved_client::LabelStyle* style = GetOverallLabelStyle(
        *params.style_tracker, std::nullopt, info.label_candidate_bundle_id(), params.config_set_id,
        epoch, params.zoom, info.feature_id().second, false, info);
    if (style != nullptr && style->has_min_pixels_between_repeats_eighths()) {
      // The style stores eighths of a pixel: a value of 20 gives 2.5 pixels, used for both axes.
      const float p = static_cast<float>(style->min_pixels_between_repeats_eighths() * 0.125);
      return std::pair{p, p};
    }
  }
  return info.close_label_threshold_padding();
}

// Only the stored box is padded, and the later test uses the candidate's bare box, so the padding
// is the full gap and not half of it. With padding 4, a box from x 10 to 20 is stored as 6 to 24,
// and a box starting at 23 at the same height is too close.
void PlacementResultTracker::MaybeAddCloseLabelThresholdBounds(const LabelingParams& params,
                                                               const LabelCandidate& candidate) {
  const dive_raved_client::MapElementId* id = candidate.GetRenderOpInfo().map_element_id();
  if (id == nullptr) return;
  const std::optional<std::pair<float, float>> padding =
      GetCloseLabelThresholdPadding(params, candidate);
  if (!padding) return;
  const std::vector<const LabelCandidate::ScreenRegion*> regions = candidate.Bounds();
  // Leaving before the map is indexed avoids creating an entry for a label without regions.
  if (regions.empty()) return;
  std::vector<Bounds<Vec2f>>& boxes = close_label_bounds_[*id];
  for (const LabelCandidate::ScreenRegion* region : regions) {
    if (region == nullptr) continue;
    const Bounds<Vec2f> b = region->BoundingBox();
    boxes.push_back({Vec2f(b.min.x - padding->first, b.min.y - padding->second),
                     Vec2f(b.max.x + padding->first, b.max.y + padding->second)});
  }
}

bool PlacementResultTracker::ViolatesCloseLabelThreshold(const LabelingParams& params,
                                                         const LabelCandidate& candidate) const {
  if (!candidate.HasBoundsForLabeling()) return false;
  const dive_raved_client::MapElementId* id = candidate.GetRenderOpInfo().map_element_id();
  if (id == nullptr) return false;
  const auto it = close_label_bounds_.find(*id);
  if (it == close_label_bounds_.end()) return false;
  // The padding serves only as a switch here: a candidate with none is not held apart. The
  // distance itself is already in the stored boxes, so it is that of the label placed earlier.
  if (!GetCloseLabelThresholdPadding(params, candidate)) return false;
  for (const LabelCandidate::ScreenRegion* region : candidate.Bounds()) {
    if (region == nullptr) continue;
    const Bounds<Vec2f> box = region->BoundingBox();
    for (const Bounds<Vec2f>& stored : it->second) {
      if (stored.Overlaps(box)) return true;
    }
  }
  return false;
}

// ---- PlacementInstructionProvider ----

CandidatePlacementCriteria PlacementInstructionProvider::GetCandidatePlacementCriteria(
    const LabelCandidate& candidate, LabelingSubPass sub_pass, HysteresisCoverageMode coverage,
    const CameraPositionDifferenceAttribute& difference, bool is_required, bool dedupe_repeats) {
  using Mode = CandidatePlacementMode;
  // A final mode is handed out once per candidate. Nothing in this class empties the set, so a
  // provider serves a single pass.
  if (decided_candidates_.contains(candidate.GetId())) return {};
  switch (sub_pass) {
  case LabelingSubPass::kRequiredPrimary:
    // Not marked as decided, so that kRequiredSecondary can still add the secondary group.
    return {is_required ? Mode::kPrimaryOnly : Mode::kNone, std::nullopt};
  case LabelingSubPass::kRequiredSecondary:
    if (is_required && candidate.HasSecondaryGroup() &&
        result_tracker_->GetCurrResultForExactCandidate(candidate) == kPlaced) {
      decided_candidates_.insert(candidate.GetId());
      return {Mode::kAddSecondary, std::nullopt};
    }
    return {};
  case LabelingSubPass::kRemaining:
    if (is_required) return {};
    decided_candidates_.insert(candidate.GetId());
    return {Mode::kFull, std::nullopt};
  case LabelingSubPass::kHysteresisRetain:
  case LabelingSubPass::kHysteresisFill: {
    if (is_required) return {};
    const CandidatePlacementCriteria c = GetCandidatePlacementCriteriaForHysteresis(
        candidate, sub_pass, coverage, difference, dedupe_repeats);
    if (sub_pass == LabelingSubPass::kHysteresisFill && c.mode == Mode::kNone) {
      // Marks the label as held so that the next pass's retain sub-pass leaves it to the fill
      // sub-pass again. A result that is already there, such as kOverlapsLabel, tells more and is
      // kept.
      if (result_tracker_->GetCurrResultForExactCandidate(candidate) == kNoResult) {
        result_tracker_->SetResultForCandidate(candidate, kHeldByHysteresis);
      }
      return {};
    }
    // kPrimaryOnly and kKeepSecondaryAlignment stay undecided, so the fill sub-pass can still add
    // a secondary group that is not visible.
    if (c.mode == Mode::kFull || c.mode == Mode::kAddSecondary) {
      decided_candidates_.insert(candidate.GetId());
    }
    return c;
  }
  }
  return {};
}

// Retain gives labels a first try by what the previous pass recorded; fill then takes those
// without a result, as far as the coverage allows, and completes placed labels whose secondary
// group is hidden. It changes no state itself: recording and marking are left to
// GetCandidatePlacementCriteria.
CandidatePlacementCriteria PlacementInstructionProvider::GetCandidatePlacementCriteriaForHysteresis(
    const LabelCandidate& candidate, LabelingSubPass sub_pass, HysteresisCoverageMode coverage,
    const CameraPositionDifferenceAttribute& difference, bool dedupe_repeats) const {
  using Mode = CandidatePlacementMode;
  const PlacementResultTracker& tracker = *result_tracker_;
  if (sub_pass == LabelingSubPass::kHysteresisFill) {
    const CandidateLabelingResult r = tracker.GetCurrResultForExactCandidate(candidate);
    if (r == kNoResult) {
      switch (coverage) {
      case HysteresisCoverageMode::kZoomOutCoverage:
      case HysteresisCoverageMode::kZoomInCoverage:
        return {
            DoesCandidateRespectRepresentationPrecedence(candidate, coverage, tracker, difference)
                ? Mode::kFull
                : Mode::kNone,
            std::nullopt};
      case HysteresisCoverageMode::kFullCoverage:
        return {Mode::kFull, std::nullopt};
      case HysteresisCoverageMode::kNoCoverage:
        return {};
      }
      return {};
    }
    if (r == kPlaced && candidate.HasSecondaryGroup() && !candidate.IsSecondaryGroupVisible()) {
      return {Mode::kAddSecondary, std::nullopt};
    }
    return {};
  }
  if (sub_pass != LabelingSubPass::kHysteresisRetain) return {};
  // Promoted labels skip the checks on the previous result, so even one that lost last time is
  // tried now, starting from its earlier secondary alignment if there was one.
  if (candidate.GetRenderOpInfo().IsPromoted()) {
    const std::optional<LabelCharacteristics> s =
        tracker.GetCharacteristicsForSimilarLabelPlacedInPrevPass(candidate);
    return {Mode::kFull, s ? s->secondary_alignment : std::nullopt};
  }
  const CandidateLabelingResult p = tracker.GetPrevResultForCandidate(candidate);
  // Labels that lost or were held last time wait for the fill sub-pass, so they cannot take space
  // from labels still showing. Other results, including kNoResult for a new label, go on to be
  // tried.
  if (p == kOverlapsLabel || p == kPreferredRepresentationPlaced || p == kHeldByHysteresis) {
    return {};
  }
  // An instance that was not placed waits if some instance of the same feature was, which gives
  // the one already shown the first chance.
  if (p != kPlaced && dedupe_repeats && IsRepeatedLabelAndEligibleForDeduping(candidate) &&
      tracker.WasRepeatedLabelPlacedInPrevPass(candidate)) {
    return {};
  }
  const std::optional<LabelCharacteristics> s =
      tracker.GetCharacteristicsForSimilarLabelPlacedInPrevPass(candidate);
  // Without a secondary group both now and then there is no earlier arrangement to preserve.
  if (!candidate.HasSecondaryGroup() || !s || !s->has_secondary_group) {
    return {Mode::kFull, std::nullopt};
  }
  if (s->secondary_alignment) return {Mode::kKeepSecondaryAlignment, s->secondary_alignment};
  // The group existed but was hidden last time. If it is optional, only the primary part is tried
  // now and the group may follow in the fill sub-pass; otherwise both are tried together.
  return {candidate.IsSecondaryGroupOptional() ? Mode::kPrimaryOnly : Mode::kFull, std::nullopt};
}

// The order of the tests matters, since full coverage wins over the zoom modes: zooming in while
// rotating gives full coverage. On an untilted map a pure pan gives no coverage, whereas with tilt
// it gives full coverage.
HysteresisCoverageMode PlacementInstructionProvider::DetermineHysteresisCoverage(
    bool force_full_coverage, const CameraPositionDifferenceAttribute& d,
    const maps_shared::geom::Camera& current) {
  if (force_full_coverage) return HysteresisCoverageMode::kFullCoverage;
  const bool tilted =
      current.has_rotation() && current.rotation().has_tilt() && current.rotation().tilt() != 0;
  if (tilted &&
      (d.location_changed || d.zoomed_in || d.zoomed_out || d.tilt_decreased || d.tilt_increased)) {
    return HysteresisCoverageMode::kFullCoverage;
  }
  // The tilt test is needed for a camera that has just become flat: going from 45 to 0 makes
  // tilted false above, yet the view has changed.
  if (d.rotation_changed || d.tilt_decreased) return HysteresisCoverageMode::kFullCoverage;
  if (d.zoomed_in) return HysteresisCoverageMode::kZoomInCoverage;
  if (d.zoomed_out) return HysteresisCoverageMode::kZoomOutCoverage;
  return HysteresisCoverageMode::kNoCoverage;
}

bool PlacementInstructionProvider::DoesCandidateRespectRepresentationPrecedence(
    const LabelCandidate& candidate, HysteresisCoverageMode coverage,
    const PlacementResultTracker& tracker, const CameraPositionDifferenceAttribute& d) {
  int32_t q = 0;
  if (candidate.IsMultiRepresentation() &&
      tracker.WasRelatedRepresentationPlacedInPrevPass(candidate, q)) {
    const int32_t own = candidate.GetRenderOpInfo().RepresentationPreferenceValue();
    // Zooming in moves towards higher preference values and zooming out towards lower ones. If the
    // related representation had 2, a candidate with 3 passes only when zooming in and one with 1
    // only when zooming out; an equal value never passes.
    if (d.zoomed_in) return own > q;
    if (d.zoomed_out) return own < q;
    return false;
  }
  // With no related representation shown before, a label may fill in while zooming in, but is held
  // back while zooming out.
  return coverage == HysteresisCoverageMode::kZoomInCoverage;
}

// ---- BucketRestrictionsTracker ----

bool BucketRestrictionsTracker::DoesLabelPassBucketRestrictions(
    const LabelCandidate& candidate) const {
  if (!candidate.GetRenderOpInfo().HasDensityRestrictions()) return true;
  // The reserved test is needed as well, because IsLabelReservable refuses a label that already
  // holds a place. A holder thus passes even when its bucket is full.
  return IsLabelReserved(candidate) || IsLabelReservable(candidate);
}

bool BucketRestrictionsTracker::IsLabelReserved(const LabelCandidate& candidate) const {
  const RenderOpInfo& info = candidate.GetRenderOpInfo();
  if (!info.HasDensityRestrictions()) return false;
  // The label must hold a place in every one of its buckets; a single missing one means it is not
  // reserved.
  for (const DensityRestrictionBucket& bucket : info.DensityRestrictionBuckets()) {
    const auto it = reserved_labels_.find(bucket.bucket_id);
    if (it == reserved_labels_.end() || !it->second.contains(candidate.GetId())) return false;
  }
  return true;
}

// All buckets must have room, as one refusal rejects the label. With a limit of 2, a bucket
// holding one other label accepts it and a bucket holding two refuses. A world position is
// required, which ClearReservedLabelsOutsideOfViewport later needs to judge whether the label is
// still in view.
bool BucketRestrictionsTracker::IsLabelReservable(const LabelCandidate& candidate) const {
  const RenderOpInfo& info = candidate.GetRenderOpInfo();
  if (!info.WorldPointPosition() || !info.HasDensityRestrictions()) return false;
  for (const DensityRestrictionBucket& bucket : info.DensityRestrictionBuckets()) {
    if (bucket.bucket_id == 0) return false;
    const auto it = reserved_labels_.find(bucket.bucket_id);
    if (it == reserved_labels_.end()) {
      if (bucket.max_labels < 1) return false;
      continue;
    }
    // Must come before the cast below, which would turn a negative limit into a huge one.
    if (bucket.max_labels < 0) return false;
    if (it->second.size() >= static_cast<size_t>(bucket.max_labels) ||
        it->second.contains(candidate.GetId())) {
      return false;
    }
  }
  return true;
}

void BucketRestrictionsTracker::ReserveLabel(const LabelCandidate& candidate) {
  // Checking all buckets before inserting keeps a reservation from being made in only some of
  // them. For a label already reserved this does nothing.
  if (!IsLabelReservable(candidate)) return;
  for (const DensityRestrictionBucket& bucket :
       candidate.GetRenderOpInfo().DensityRestrictionBuckets()) {
    reserved_labels_[bucket.bucket_id].insert(candidate.GetId());
  }
}

// Searches all buckets instead of the candidate's own list, so it does not depend on that list
// being the same as when the label was reserved.
void BucketRestrictionsTracker::ReleaseLabel(const LabelCandidate& candidate) {
  for (auto it = reserved_labels_.begin(); it != reserved_labels_.end();) {
    it->second.erase(candidate.GetId());
    if (it->second.empty()) {
      // Stepping the iterator first matters, since erasing invalidates the one passed in. Dropping
      // empty sets keeps the map limited to buckets in use.
      reserved_labels_.erase(it++);
    } else {
      ++it;
    }
  }
}

// Works in two steps: it first collects the ids to drop, then erases them, so no set changes while
// it is being walked. The span must hold every candidate whose reservation should survive, because
// an id not found in it is dropped.
void BucketRestrictionsTracker::ClearReservedLabelsOutsideOfViewport(
    std::span<LabelCandidate* const> candidates, const camera::ProjectionCallbacks& projection,
    const Rectangle<Vec2f>& viewport) {
  KVTx_corex::flat_hash_set<LabelCandidateId> decided;
  KVTx_corex::flat_hash_set<LabelCandidateId> dropped;
  for (const auto& [bucket, ids] : reserved_labels_) {
    for (LabelCandidateId id : ids) {
      // A label can sit in several buckets; this spares it a repeated search and projection.
      if (!decided.insert(id).second) continue;
      const auto found = std::find_if(candidates.begin(), candidates.end(),
                                      [id](const LabelCandidate* c) { return c->GetId() == id; });
      if (found == candidates.end()) {
        dropped.insert(id);
        continue;
      }
      const std::optional<LabelCandidate::Vec3d> world =
          (*found)->GetRenderOpInfo().WorldPointPosition();
      const std::optional<Vec2f> p =
          world ? projection.ViewPixelFromWorldPoint(*world) : std::nullopt;
      // A missing world position or a failed projection counts as outside the viewport.
      if (!p || !viewport.ContainsPoint(*p)) dropped.insert(id);
    }
  }
  if (dropped.empty()) return;
  for (auto it = reserved_labels_.begin(); it != reserved_labels_.end();) {
    for (LabelCandidateId id : dropped) it->second.erase(id);
    if (it->second.empty()) {
      reserved_labels_.erase(it++);
    } else {
      ++it;
    }
  }
}

}  // namespace vuvizar::labeler
