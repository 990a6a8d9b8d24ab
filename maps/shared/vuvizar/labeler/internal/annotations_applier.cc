/*
 * Sorts a pass's annotations by target and replaces each targeted candidate with an annotated
 * copy, building a new copy only when the hashes kept on the old one no longer allow reuse.
 * ApplyAnnotations compares viewport and epoch with those it stored earlier, takes the old copies
 * out of their bundles, then walks the candidates and gives reused or new copies back to a bundle.
 * IsTargetedByAnyAnnotation and HasBoostingAnnotation answer yes or no over the same sorted lists,
 * through the shared lookup helpers, and build nothing.
 */
#include "maps/shared/vuvizar/labeler/internal/annotations_applier.h"

#include "corelib/container/flat_hash_map.h"
#include "corelib/log/check.h"
#include "maps/shared/vuvizar/labeler/internal/label_candidate_bundle_repository.h"
#include "maps/shared/vuvizar/labeler/internal/model/label_candidate.h"
#include "maps/shared/vuvizar/labeler/internal/model/label_style_lookup.h"
#include "maps/shared/vuvizar/labeler/internal/model/render_op_info.h"
#include "maps/shared/vuvizar/labeler/internal/model/style_tracker.h"

#include <cmath>
#include <utility>
#include <variant>

namespace vuvizar::labeler {
namespace {

using dive_raved_client::AnnotationAttribute;
using dive_raved_client::RenderOpAnnotation;

const std::vector<AnnotationOpInfo>* Find(const AnnotationsByFeature& map, uint64_t key) {
  const auto it = map.find(key);
  return it == map.end() ? nullptr : &it->second;
}

const std::vector<AnnotationOpInfo>* Find(const AnnotationsByPlace& map, const std::string& key) {
  // GatherTargetedAnnotations files nothing under an empty place id, so a label without one can
  // stop before the lookup.
  if (key.empty()) return nullptr;
  const auto it = map.find(key);
  return it == map.end() ? nullptr : &it->second;
}

// Matches `pred` over the op's and the style's attributes; never when both are empty.
template <typename Pred>
bool AnyPredicateMatches(const RenderOpInfo& info, const EpochResourcesIdentifier& epoch,
                         const StyleTracker& tracker, std::span<const AnnotationOpInfo> list,
                         Pred pred) {
  if (list.empty()) return false;
  // Stands in for the attributes of a label whose style does not resolve. Being static, it
  // outlives the reference bound to it below.
  static const std::vector<AnnotationAttribute> kNone;
  const std::optional<StyleId> style =
      GetOverallLabelStyleId(tracker, std::nullopt, epoch, false, info);
  const std::vector<AnnotationAttribute>& style_attributes =
      style ? tracker.GetStyleAnnotationAttributes(epoch, *style) : kNone;
  const std::vector<AnnotationAttribute>& op_attributes = info.GetAnnotationAttributes();
  if (style_attributes.empty() && op_attributes.empty()) return false;
  for (const AnnotationOpInfo& entry : list) {
    // The caller's test runs first, so attributes are matched only for entries that already pass
    // it.
    if (pred(entry) && AttributesMatchAnnotationPredicate(op_attributes, style_attributes,
                                                          entry.annotation->target().predicate())) {
      return true;
    }
  }
  return false;
}

// The boost amount is not itself a number of zoom levels: the epoch's resources turn it into an
// offset. A missing offset, zero and a negative one all count as no boost.
bool IsBoostingAnnotation(const RenderOpAnnotation& annotation, const StyleTracker& tracker,
                          const EpochResourcesIdentifier& epoch) {
  if (!annotation.content().has_label_boost()) return false;
  const auto& boost = annotation.content().label_boost();
  if (!boost.has_boost_amount()) return false;
  const std::optional<int32_t> offset =
      GetZoomOffsetForBoostAmount(tracker, epoch, boost.boost_amount());
  return offset && *offset > 0;
}

}  // namespace

// Files each annotation under one kind of target, trying feature fingerprint, then place id, then
// predicate. One that carries both a fingerprint and a place id is therefore found by fingerprint
// alone.
TargetedAnnotations GatherTargetedAnnotations(std::span<const AnnotationOpInfo> annotations,
                                              float zoom) {
  TargetedAnnotations targeted;
  KVTx_corex::flat_hash_set<uint64_t> seen_ids;
  for (const AnnotationOpInfo& entry : annotations) {
    const RenderOpAnnotation& a = *entry.annotation;
    // Id 0 means no id, so such entries never count as repeats. The id is recorded before the
    // target is looked at, so a first entry that ends up dropped still shuts out later ones with
    // its id.
    if (a.fprint() != 0 && !seen_ids.insert(a.fprint()).second) continue;
    const auto& target = a.target();
    if (target.fprint() != 0) {
      targeted.by_feature[target.fprint()].push_back(entry);
    } else if (!target.mid().empty()) {
      targeted.by_place[target.mid()].push_back(entry);
    } else if (target.has_predicate()) {
      // The zoom window is tested here for predicate entries only. Feature and place entries are
      // filed whatever their window, which is why IsTargetedByAnyAnnotation has to test it again.
      if (!RestrictAnnotation(entry, zoom)) targeted.by_predicate.push_back(entry);
    }
  }
  return targeted;
}

// Gives an annotated copy (a reused or a new one) to the bundle of its operation.
LabelCandidate* ReusePreviousAnnotatedCandidate(std::unique_ptr<LabelCandidate> candidate,
                                                LabelCandidateBundleRepository& repository) {
  // Read before the move below, which gives the candidate away.
  const LabelCandidateBundleId bundle_id = candidate->GetRenderOpInfo().label_candidate_bundle_id();
  LabelCandidateBundle* bundle = repository.GetBundle(bundle_id);
  // The bundle is the copy's only owner, so a copy whose bundle has left the repository cannot be
  // placed and the process stops here.
  CHECK(bundle != nullptr)
      << "LabelCandidateBundle missing for LabelCandidate while annotating labels. bundle_id = "
      << bundle_id.value();
  // The returned pointer refers to an object the bundle now owns. It holds until the bundle's
  // annotated list is released and the copy destroyed.
  return &bundle->AddAnnotatedLabelCandidate(std::move(candidate));
}

bool IsTargetedByAnyAnnotation(const RenderOpInfo& info, const TargetedAnnotations& targeted,
                               const StyleTracker& tracker, float zoom) {
  const StyleReference& reference = info.style_reference();
  if (std::holds_alternative<StyleIndex>(reference)) return false;
  // A style id is looked up together with an epoch, so without one the label's style attributes
  // cannot be found.
  if (std::holds_alternative<StyleId>(reference) && !info.epoch_resources_identifier()) {
    return false;
  }
  const auto in_force = [zoom](const AnnotationOpInfo& e) { return !RestrictAnnotation(e, zoom); };
  for (const auto* list : {Find(targeted.by_feature, info.feature_id().second),
                           Find(targeted.by_place, info.place_id())}) {
    if (list == nullptr) continue;
    for (const AnnotationOpInfo& entry : *list) {
      if (in_force(entry)) return true;
    }
  }
  // A label with a style id has its own epoch by now, so the fallback to the current epoch serves
  // only labels that name their style neither by index nor by id.
  const EpochResourcesIdentifier epoch =
      info.epoch_resources_identifier().value_or(tracker.GetCurrentEpoch());
  return AnyPredicateMatches(info, epoch, tracker, targeted.by_predicate, in_force);
}

AnnotationsApplier::AnnotationsApplier(
    const StyleTracker* style_tracker,
    std::shared_ptr<IdCounter<LabelCandidateId>> label_candidate_id_counter,
    const LabelerOptions* labeler_options)
    : style_tracker_(style_tracker),
      label_candidate_id_counter_(std::move(label_candidate_id_counter)),
      labeler_options_(labeler_options) {
  CHECK(style_tracker_ != nullptr) << "style_tracker";
  CHECK(label_candidate_id_counter_ != nullptr) << "label_candidate_id_counter";
  CHECK(labeler_options_ != nullptr) << "labeler_options";
  // Must follow the null check on the tracker. With the epoch recorded here, the first
  // ApplyAnnotations call already counts as the same epoch unless the tracker has moved on since
  // construction.
  last_epoch_ = style_tracker_->GetCurrentEpoch();
}

AnnotationsApplier::~AnnotationsApplier() = default;

bool AnnotationsApplier::HasBoostingAnnotation(const LabelCandidate& candidate,
                                               const TargetedAnnotations& targeted) const {
  const RenderOpInfo& info = candidate.GetRenderOpInfo();
  // Boost amounts are resolved in the label's own epoch; unlike IsTargetedByAnyAnnotation, this
  // does not fall back to the current one.
  if (!info.epoch_resources_identifier()) return false;
  const EpochResourcesIdentifier& epoch = *info.epoch_resources_identifier();
  const auto boosting = [&](const AnnotationOpInfo& e) {
    return IsBoostingAnnotation(*e.annotation, *style_tracker_, epoch);
  };
  for (const auto* list : {Find(targeted.by_feature, info.feature_id().second),
                           Find(targeted.by_place, info.place_id())}) {
    if (list == nullptr) continue;
    for (const AnnotationOpInfo& entry : *list) {
      if (boosting(entry)) return true;
    }
  }
  return AnyPredicateMatches(info, epoch, *style_tracker_, targeted.by_predicate, boosting);
}

// The first call returns false because nothing is stored yet. Since the values are stored either
// way, a second call within one pass would compare the pass with itself and report it stable.
bool AnnotationsApplier::CheckAndUpdateAnnotationStateStability(
    const KVTx_corex::flat_hash_set<int32_t>& experiment_ids, float zoom, int32_t config_set_id) {
  // Zoom 12.0 gives 96 and 12.1 gives floor(96.8) = 96, so they count as equal; 12.5 gives 100 and
  // does not.
  ViewportState state{experiment_ids, static_cast<int32_t>(std::floor(zoom * 8.0f)), config_set_id};
  const bool stable = last_viewport_state_ &&
                      last_viewport_state_->experiment_ids == state.experiment_ids &&
                      last_viewport_state_->zoom_eighths == state.zoom_eighths &&
                      last_viewport_state_->config_set_id == state.config_set_id;
  last_viewport_state_ = std::move(state);
  return stable;
}

std::vector<LabelCandidate*> AnnotationsApplier::ApplyAnnotations(
    std::vector<LabelCandidate*> candidates, std::span<const AnnotationOpInfo> annotations,
    LabelCandidateBundleRepository& repository,
    const KVTx_corex::flat_hash_set<int32_t>& experiment_ids, float zoom, int32_t config_set_id,
    std::vector<int32_t>& experiments_to_log) {
  const TargetedAnnotations targeted = GatherTargetedAnnotations(annotations, zoom);
  // Returns before the viewport and epoch are stored and before any bundle is emptied. The next
  // call with targets is thus compared with the last one that had some, and can still find its
  // copies.
  if (targeted.empty()) return candidates;
  const bool stable = CheckAndUpdateAnnotationStateStability(experiment_ids, zoom, config_set_id);
  const EpochResourcesIdentifier current_epoch = style_tracker_->GetCurrentEpoch();
  const bool same_epoch = current_epoch == last_epoch_;
  last_epoch_ = current_epoch;

  // Keyed by the id of the candidate each copy was built from; a later copy replaces an earlier.
  KVTx_corex::flat_hash_map<uint64_t, std::unique_ptr<LabelCandidate>> previous;
  // Every bundle is emptied, including those none of the given candidates belong to. Copies still
  // in `previous` at the end are destroyed with it, so pointers returned by an earlier call must
  // not be used after this one.
  for (const auto& [id, bundle] : repository.bundles()) {
    for (std::unique_ptr<LabelCandidate>& copy : bundle->ReleaseAnnotatedLabelCandidates()) {
      if (const std::optional<uint64_t> source = copy->GetUnannotatedSourceId()) {
        previous[*source] = std::move(copy);
      }
    }
  }

  // Covers all targeted annotations of the pass, not those of one candidate, so a change to any of
  // them rules out reuse across epochs for every label.
  const uint64_t targets_hash =
      annotation::HashAnnotations(targeted.by_feature, targeted.by_place, targeted.by_predicate);
  AnnotationSet applicable;
  AnnotationSet considered;
  std::vector<LabelCandidate*> result;
  result.reserve(candidates.size());
  for (LabelCandidate* c : candidates) {
    if (std::holds_alternative<StyleIndex>(c->GetRenderOpInfo().style_reference())) {
      result.push_back(c);
      continue;
    }
    const auto p = previous.find(static_cast<uint64_t>(c->GetId().value()));
    const bool has_previous = p != previous.end();
    const auto reuse = [&] {
      // The copy is moved out before the erase destroys its map entry. The erase invalidates `p`,
      // so both callers go straight to the next candidate.
      std::unique_ptr<LabelCandidate> copy = std::move(p->second);
      previous.erase(p);
      result.push_back(ReusePreviousAnnotatedCandidate(std::move(copy), repository));
    };
    // A new epoch with unchanged annotations and viewport: the copy still fits.
    if (stable && !same_epoch && has_previous &&
        p->second->GetConsideredAnnotationHash() == targets_hash) {
      // Nothing is collected on this path, so it appends no experiment ids for this candidate.
      reuse();
      continue;
    }
    CollectAnnotationsForRenderOp(*style_tracker_, c->GetRenderOpInfo(), targeted.by_feature,
                                  targeted.by_place, targeted.by_predicate, experiment_ids, zoom,
                                  applicable, considered);
    annotation::AnnotationExperimentsToLog(applicable, considered, experiment_ids,
                                           experiments_to_log);
    // An earlier copy of this candidate stays in `previous` and is destroyed on return.
    if (applicable.empty()) {
      result.push_back(c);
      continue;
    }
    const uint64_t applied_hash = annotation::HashAnnotations(applicable);
    // Within one epoch the applied annotations alone decide, so zoom 12.0 to 12.5 still reuses the
    // copy if the same ones apply. In a new epoch this hash is not enough, and the copy is rebuilt
    // unless the viewport test above accepted it.
    if (has_previous && same_epoch && p->second->GetAppliedAnnotationHash() == applied_hash) {
      reuse();
      continue;
    }
    // Both hashes are handed to the copy so that a later pass can compare them without collecting
    // for the old state again.
    KVTx_corex::StatusOr<std::unique_ptr<LabelCandidate>> copy =
        c->Annotate(applicable, *style_tracker_, zoom, config_set_id, targets_hash, applied_hash,
                    *label_candidate_id_counter_);
    // A failed build is not an error for the pass: the label stays in the result without its
    // annotations.
    if (!copy.ok() || *copy == nullptr) {
      result.push_back(c);
      continue;
    }
    result.push_back(ReusePreviousAnnotatedCandidate(std::move(*copy), repository));
  }
  return result;
}

}  // namespace vuvizar::labeler
