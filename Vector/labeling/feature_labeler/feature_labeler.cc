/*
 * Runs one labeling pass at a time: it prepares the candidates of a job, tries them greedily in
 * labeling order and keeps the labels that fit. A placed label's box goes into a tree rebuilt for
 * each pass, and later candidates are tested against it, so earlier ones win. Labels of the last
 * pass start in previous_labels_ and move back to labels_ when placed again; what remains is
 * removed at the end. Labels that fail go to a cache for reuse, and the result tracker notes why.
 * Setup, processing and finishing must run in that order, and job_ is set only while they do.
 */
#include "Vector/labeling/feature_labeler/feature_labeler.h"

#include "Vector/indoor/label_placement_candidate.h"
#include "Vector/labels/label_camera.h"
#include "Vector/render_tiles/labelable_feature.h"

#include <vector>

namespace kvtcore::vector {

namespace {

using Mode = CandidatePlacementMode;

// A phone's screen is small: a tree cell is a tenth of the viewport's height (a twentieth on
// larger screens), three heights wide, and holds six labels before it splits.
constexpr float kPhoneCellDivisor = 10;
constexpr float kTabletCellDivisor = 20;
constexpr float kCellAspect = 3;
constexpr uint32_t kLeafCapacity = 6;

// None for a label without regions.
std::optional<model::Rectangle2f> BoundingBoxOf(const LabelPlacementCandidate& label) {
  // A label without regions answers with the invalid rectangle. Turning that into an empty
  // optional keeps the marker out of the tree and the result tracker.
  const model::Rectangle2f box = label.BoundingBox();
  if (box == model::Rectangle2f::InvalidRectangle()) return std::nullopt;
  return box;
}

// Whether one of the label's regions meets `region`, whose bounding box is `box`; `when_empty`
// for a label without regions.
bool BoundsIntersect(const LabelPlacementCandidate& label, const model::Region2f& region,
                     const model::Rectangle2f& box, bool when_empty) {
  const std::vector<std::shared_ptr<model::Region2f>> bounds = label.Bounds();
  // The viewport check passes true, so a label without regions can still be placed; the collision
  // check passes false, so such a label blocks nobody.
  if (bounds.empty()) return when_empty;
  for (const auto& own : bounds) {
    // The box test is the cheap one and screens out most pairs before the exact region test.
    if (own->BoundingBox().IntersectsRectangle(box) && own->IntersectsRegion(region)) return true;
  }
  return false;
}

FeatureLabelingResult ResultForRejection(CandidateRejectionReason reason) {
  switch (reason) {
  case CandidateRejectionReason::kDuplicate:
    return 7;
  case CandidateRejectionReason::kMerged:
    return 8;
  case CandidateRejectionReason::kInvalidMinZoom:
    return 11;
  }
  // Reached only by a value that matches no case above; it counts as a duplicate.
  return 7;
}

}  // namespace

// The option bits switch features off, so options of 0 leave both multiple representations and
// hysteresis on. The tracker gets the same hysteresis setting as the labeler.
Labeler::Labeler(uint64_t options, std::shared_ptr<KVTCounterfactualLogging> logger)
    : annotation_applier_(std::move(logger)), resolver_((options & kMultiRepresentationOff) == 0),
      hysteresis_enabled_((options & kHysteresisOff) == 0),
      result_tracker_((options & kHysteresisOff) == 0) {}

Labeler::~Labeler() = default;

// Finds only labels that were placed: AddLabel() makes the entry and RemoveLabel() drops it.
// During a pass that includes labels of the previous one that have not been tried yet. Labels that
// failed are in label_cache_ instead.
Labeler::Label Labeler::GetLabelForFeature(const LabelableFeature* feature) const {
  auto it = label_for_feature_.find(feature);
  return it == label_for_feature_.end() ? nullptr : it->second;
}

LabelerTiming Labeler::RunLabelingPass(const LabelingJob& job) {
  timing_ = LabelerTiming();
  timing_.pass_count = 1;
  {
    // The inner block ends this timer before timing_ is copied for the return; otherwise the pass
    // time would be missing from the result.
    AccumulatingLabelerTiming::ScopedTimer pass(&timing_.pass_time_ns);
    SetupLabelingPass(job);
    ProcessLabelingCandidates();
    FinishLabelingPass();
  }
  // The job belongs to the caller, so the pointer must not outlive the call.
  job_ = nullptr;
  return timing_;
}

void Labeler::SetupLabelingPass(const LabelingJob& job) {
  ++pass_number_;
  feature_iterator_ =
      job.iterator != nullptr ? job.iterator : std::make_shared<RankMergingFeatureIterator>();
  // Without parameters from an earlier pass nothing may carry over. This must come before labels_
  // becomes previous_labels_ below, or the old labels would count as candidates to keep.
  if (!has_params_) ClearLabels();
  job_ = &job;
  has_params_ = true;
  sub_pass_ = LabelingSubPass::kRequiredPrimary;
  camera_changes_ = job.camera_changes;

  // Without a camera the culls run at zoom 0, and TryToAddLabel() later turns down what is left
  // with 16.
  const float zoom = job.camera != nullptr ? job.camera->zoom() : 0;
  {
    AccumulatingLabelerTiming::ScopedTimer preprocess(&timing_.preprocess_time_ns);
    const model::Rectangle2f box = job.viewport.BoundingBox();
    // A viewport 1920 high gives cells 192 high and 576 wide on a phone, and 96 by 288 on a larger
    // screen.
    const float cell_height = (box.max_point().y - box.min_point().y) /
                              (job.phone ? kPhoneCellDivisor : kTabletCellDivisor);
    bsp_tree_ = std::make_unique<utils::BSPTree<const LabelableFeature*>>(
        box, kCellAspect * cell_height, cell_height, kLeafCapacity);
    // These boxes describe entries of the tree just replaced.
    bsp_boxes_.clear();

    previous_labels_ = std::move(labels_);
    // A moved-from container is valid but its contents are unspecified, so it is cleared
    // explicitly.
    labels_.clear();
    changed_labels_.clear();
    previous_secondary_alignments_.clear();
    result_tracker_.PrepareForNextPass();
    instruction_provider_.ClearSettled();
    // An iterator may arrive already moved. The initial cull and the move are allowed only once,
    // before the labeling phase, and would be reported if repeated.
    if (!feature_iterator_->on_labeling_thread()) {
      feature_iterator_->PerformInitialFeatureCulling(job.world_viewport_box, job.cull_params, zoom,
                                                      job.margin_factor, &result_tracker_);
      feature_iterator_->MoveToLabelingThread();
    }
    // Holds only labels placed in the current pass, so one left from the last pass does not
    // compete until it has been placed again.
    placed_representations_.clear();
    label_cache_.NextPass();
  }
  ResolveCandidates();
  ApplyAnnotations();
  AccumulatingLabelerTiming::ScopedTimer preprocess(&timing_.preprocess_time_ns);
  feature_iterator_->Reset();
  // Runs last so that features added by the resolver and replacements made by annotations are
  // culled too, not just the ones the job came with.
  feature_iterator_->PerformFinalFeatureCulling(job.world_viewport_box, job.cull_params, zoom,
                                                job.margin_factor, &result_tracker_);
}

void Labeler::ResolveCandidates() {
  AccumulatingLabelerTiming::ScopedTimer dedupe(&timing_.dedupe_time_ns);
  LabelResolver::ToAdd to_add;
  LabelResolver::Rejected rejected;
  resolver_.ResolveLabelingCandidates(feature_iterator_.get(), &to_add, &rejected);
  // The iterator refuses changes once a walk has begun, so it is rewound before features are
  // removed and added.
  feature_iterator_->Reset();
  for (const auto& [feature, reason] : rejected) {
    feature_iterator_->RemoveFeature(feature);
    result_tracker_.SetResultForCandidate(feature, ResultForRejection(reason));
  }
  if (!to_add.empty()) feature_iterator_->AddFeaturesOnLabelingThread(to_add);
}

// Each annotated feature gets result 9 and gives up its place in the iterator to its replacement,
// which then goes through culling and placement as a candidate with its own result.
void Labeler::ApplyAnnotations() {
  AccumulatingLabelerTiming::ScopedTimer annotations(&timing_.annotations_time_ns);
  LabelAnnotationApplier::Params params;
  params.zoom = job_->camera != nullptr ? job_->camera->zoom() : 0;
  params.annotations_off = job_->annotations_off;
  params.experiment_ids = job_->experiment_ids;
  annotation_applier_.ApplyAnnotations(feature_iterator_.get(), job_->annotations, params);
  // Rewound for the same reason as after resolving: UpdateFeature() is refused in the middle of a
  // walk.
  feature_iterator_->Reset();
  for (const auto& [feature, applied] : annotation_applier_.applied()) {
    result_tracker_.SetResultForCandidate(feature, 9);
    feature_iterator_->UpdateFeature(feature, applied.replacement);
  }
}

void Labeler::ProcessLabelingCandidates() {
  RankMergingFeatureIterator& it = *feature_iterator_;
  auto required_pass = [&] {
    // Required features sort first, so the loop may stop at the first other one. Peeking leaves
    // that one unconsumed for the loop that follows.
    while (it.HasNext() && it.Peek()->GetLabelPropertiesForLabelingThread().is_required) {
      ProcessLabelingCandidate(it.Next(), HysteresisCoverageMode::kNoCoverage);
    }
  };
  it.Reset();
  required_pass();
  // Back to the start for a second round over the required features. All of them get their primary
  // group tried before any of them competes for room with a secondary group.
  it.Reset();
  sub_pass_ = LabelingSubPass::kRequiredSecondary;
  required_pass();
  // No reset here: the second round stopped at the first feature that is not required, which is
  // where the remaining ones begin.
  if (!hysteresis_enabled_) {
    sub_pass_ = LabelingSubPass::kRemaining;
    while (it.HasNext()) ProcessLabelingCandidate(it.Next(), HysteresisCoverageMode::kNoCoverage);
    return;
  }
  sub_pass_ = LabelingSubPass::kHysteresisRetain;
  const HysteresisCoverageMode coverage = PlacementInstructionProvider::DetermineHysteresisCoverage(
      force_full_coverage_, camera_changes_, job_->cull_params.viewing_angle);
  while (it.HasNext()) ProcessLabelingCandidate(it.Next(), coverage);
  // This rewinds past the required features too, so they are offered once more; the placement
  // criteria decide what is left to do for each.
  it.Reset();
  sub_pass_ = LabelingSubPass::kHysteresisFill;
  while (it.HasNext()) ProcessLabelingCandidate(it.Next(), coverage);
}

// An id of 0 means the feature has no other representations. A feature is never blocked by its own
// label, which matters when a later sub-pass tries it again.
bool Labeler::RejectedByRepresentation(const Feature& feature) const {
  if (!feature->is_point_feature() || feature->multi_representation_id() == 0) return false;
  auto it = placed_representations_.find(feature->multi_representation_id());
  if (it == placed_representations_.end()) return false;
  auto other = feature_for_label_.find(it->second.get());
  if (other == feature_for_label_.end() || other->second == feature) return false;
  // A tie goes to the one already placed. Against a placed preference of 3, a candidate with 3 is
  // rejected, while one with 4 goes on and takes the place over in AddLabel().
  return other->second->preference_value() >= feature->preference_value();
}

void Labeler::ProcessLabelingCandidate(const Feature& feature, HysteresisCoverageMode coverage) {
  const bool required = feature->GetLabelPropertiesForLabelingThread().is_required;
  const CandidatePlacementCriteria criteria = instruction_provider_.GetCandidatePlacementCriteria(
      feature, sub_pass_, coverage, &result_tracker_, label_for_feature_, camera_changes_,
      required);
  bool rejected = criteria.mode == Mode::kNone;
  if (!rejected && RejectedByRepresentation(feature)) {
    result_tracker_.SetResultForCandidate(feature, 10);
    rejected = true;
  }
  if (rejected) {
    // Keeps the cached label for the next pass. The carry-over sub-pass has already touched
    // every feature the new-placement sub-pass walks again.
    if (sub_pass_ != LabelingSubPass::kHysteresisFill) label_cache_.Touch(feature);
    return;
  }
  // A placed label is preferred over a cached one, so a feature that stays on screen keeps the
  // same label object.
  Label label = GetLabelForFeature(feature.get());
  if (label == nullptr) label = label_cache_.GetValue(feature);
  const FeatureLabelingResult result = TryToPlaceLabel(feature, label, criteria);
  result_tracker_.SetResultForCandidate(feature, result);
  // Looked up again because TryToPlaceLabel() works on its own copy of the pointer: a label
  // created there shows up only through the maps. A label that failed is found in the cache, so
  // its box is recorded as well.
  Label placed = GetLabelForFeature(feature.get());
  if (placed == nullptr) placed = label_cache_.GetValue(feature);
  if (placed != nullptr) {
    if (std::optional<model::Rectangle2f> box = BoundingBoxOf(*placed)) {
      result_tracker_.SetBoundingBoxForCandidate(feature, *box);
    }
  }
}

// The early exits go from cheap to costly: 17 when a label is needed but may not be created, then
// whatever nonzero result the validation gives, then 1000 when preparing still leaves no label.
FeatureLabelingResult Labeler::TryToPlaceLabel(const Feature& feature, Label label,
                                               const CandidatePlacementCriteria& criteria) {
  if (label == nullptr && !job_->labels_may_be_created) return 17;
  if (job_->validate) {
    if (const int32_t invalid = job_->validate(*feature); invalid != 0) return invalid;
  }
  bool changed = false;
  AccumulatingLabelerTiming::StageTimer stages;
  // May create or exchange the label through the pointer, so the null check has to follow it.
  if (job_->prepare) job_->prepare(*feature, criteria.preferred_alignment, &label, &changed);
  stages.EndStage(&timing_.prep_time_ns);
  if (label == nullptr) return 1000;
  // Must be set before placement: the tree functions find a label's feature through this map and
  // do nothing for a label that is not in it.
  feature_for_label_[label.get()] = feature;
  const FeatureLabelingResult result = TryToAddLabel(feature, label, criteria.mode, changed);
  // A placed label is reachable through label_for_feature_; one that failed would be lost and
  // built again next pass if it were not cached.
  if (result != 1) label_cache_.SetValue(feature, label);
  label->ClearDirtyForLabelingFlag();
  stages.EndStage(&timing_.placement_time_ns);
  return result;
}

FeatureLabelingResult Labeler::TryToAddLabel(const Feature& feature, const Label& label,
                                             CandidatePlacementMode mode, bool changed) {
  if (mode == Mode::kNone || label == nullptr) return 18;
  // Notes the alignment the label had in the last pass before the search below can change it.
  // Later sub-passes see a nonzero result and leave the note alone; FinishLabelingPass() compares
  // against it.
  if (label->HasSecondaryGroup() && previous_labels_.contains(label) &&
      result_tracker_.GetCurrResultForExactCandidate(feature) == 0) {
    previous_secondary_alignments_[label] = label->GetCurrentSecondaryAlignment();
  }
  const bool primary_only = mode == Mode::kPrimaryOnly || !feature->has_secondary_group();
  if (mode == Mode::kAddSecondary) RemoveLabelFromBSPTree(label);
  // Set before a candidate is selected, so that the bounds tested later match what would be shown.
  label->SetSecondaryGroupVisible(!primary_only);
  if (job_->camera == nullptr || !label->SelectFirstCandidate(*job_->camera, primary_only)) {
    return 16;
  }

  // Another representation of the same place does not block this one: it competes with it.
  Label representation;
  if (feature->is_point_feature() && feature->multi_representation_id() != 0) {
    auto it = placed_representations_.find(feature->multi_representation_id());
    if (it != placed_representations_.end() && it->second != label) {
      representation = it->second;
      // Out of the tree only for the test. If this label fails, the other's box is put back below;
      // if it succeeds, AddLabel() removes the other for good.
      RemoveLabelFromBSPTree(representation);
    }
  }
  FeatureLabelingResult result = FindValidLabelArrangement(feature, label, mode);
  // Checked after the search because the chosen arrangement decides where the regions lie: a label
  // can be free of collisions and still miss the screen.
  if (result == 1 && !BoundsIntersect(*label, job_->viewport, job_->viewport.BoundingBox(),
                                      /*when_empty=*/true)) {
    result = 2;
  }
  if (result == 1) {
    AddLabel(label, feature);
    if (changed) changed_labels_.insert(label);
    return 1;
  }
  if (representation != nullptr) AddLabelToBSPTree(representation);
  return result;
}

FeatureLabelingResult Labeler::FindValidLabelArrangement(const Feature& feature, const Label& label,
                                                         CandidatePlacementMode mode) {
  const bool required = feature->GetLabelPropertiesForLabelingThread().is_required;
  const std::vector<std::shared_ptr<model::Region2f>> primary = label->PrimaryGroupBounds();
  // A required label skips this test and may cover others. For the rest, a blocked primary group
  // ends the search, since only secondary positions have alternatives here.
  if (!required && !primary.empty() && primary.front() != nullptr &&
      AreGroupBoundsOverlappingOtherLabels(label, *primary.front())) {
    return 5;
  }
  if (mode == Mode::kPrimaryOnly) return 1;
  if (!feature->has_secondary_group() || !label->IsSecondaryGroupVisible()) return 1;
  // A secondary group without bounds takes no room and so counts as free.
  auto secondary_free = [&] {
    const std::shared_ptr<model::Region2f> secondary = label->SecondaryGroupBounds();
    return secondary == nullptr || !AreGroupBoundsOverlappingOtherLabels(label, *secondary);
  };
  if (secondary_free()) return 1;
  // In this mode only the current position counts; moving the group would break the alignment that
  // is to be kept.
  if (mode != Mode::kKeepSecondaryAlignment) {
    while (label->HasAnotherAlternateSecondaryPosition()) {
      // A position the label cannot take is skipped without a collision test.
      if (label->TryAlternateSecondaryPosition(*job_->camera) && secondary_free()) return 1;
    }
  }
  // No position fits: back to the one the search began at, so that where the next search
  // begins never follows how many failed before it.
  label->ResetToInitialSecondaryAlignment(*job_->camera);
  // With every tried position blocked, an optional group is hidden and the label stands with its
  // primary group alone. A needed one fails the label with 5, unless the feature is required,
  // which is then placed despite the overlap.
  if (label->IsSecondaryGroupOptional()) {
    label->SetSecondaryGroupVisible(false);
    return 1;
  }
  return required ? 1 : 5;
}

// Tests all regions of the label at once, unlike the placement search, which tests the primary and
// secondary groups separately.
bool Labeler::IsLabelOverlappingOtherLabels(const Label& label) {
  for (const auto& region : label->Bounds()) {
    if (region != nullptr && AreGroupBoundsOverlappingOtherLabels(label, *region)) return true;
  }
  return false;
}

bool Labeler::AreGroupBoundsOverlappingOtherLabels(const Label& label,
                                                   const model::Region2f& region) {
  if (bsp_tree_ == nullptr) return false;
  const model::Rectangle2f box = region.BoundingBox();
  // A label not yet mapped to a feature is treated as an ordinary one.
  const auto own = feature_for_label_.find(label.get());
  const bool counterfactual = own != feature_for_label_.end() && own->second->is_counterfactual;
  // The tree compares stored boxes, so its answer is only a list of possible overlaps; the exact
  // region tests below decide.
  for (const LabelableFeature* other : bsp_tree_->PayloadForIntersectedElements(region)) {
    const Label other_label = GetLabelForFeature(other);
    if (other_label == nullptr || other_label == label) continue;
    // Counterfactual labels take no room from ordinary ones but do block each other, and ordinary
    // labels block both kinds.
    if (other->is_counterfactual && !counterfactual) continue;
    const LabelProperties& p = other->GetLabelPropertiesForLabelingThread();
    // Such a label gives up the room of its primary group: others may overlap that, and only its
    // visible secondary group blocks them.
    if (p.is_required && p.is_required_without_clobbering) {
      const std::shared_ptr<model::Region2f> secondary = other_label->SecondaryGroupBounds();
      if (other_label->IsSecondaryGroupVisible() && secondary != nullptr &&
          secondary->BoundingBox().IntersectsRectangle(box) &&
          secondary->IntersectsRegion(region)) {
        return true;
      }
      continue;
    }
    if (BoundsIntersect(*other_label, region, box, /*when_empty=*/false)) return true;
  }
  return false;
}

void Labeler::AddLabelToBSPTree(const Label& label) {
  auto feature = feature_for_label_.find(label.get());
  if (feature == feature_for_label_.end()) return;
  const std::optional<model::Rectangle2f> box = BoundingBoxOf(*label);
  if (!box.has_value()) return;
  // Taking out an older box first keeps one entry per label, even when its bounds have changed
  // since it was added.
  RemoveLabelFromBSPTree(label);
  bsp_tree_->Add(*box, feature->second.get());
  bsp_boxes_[label.get()] = *box;
}

void Labeler::RemoveLabelFromBSPTree(const Label& label) {
  auto box = bsp_boxes_.find(label.get());
  auto feature = feature_for_label_.find(label.get());
  if (box == bsp_boxes_.end() || feature == feature_for_label_.end()) return;
  // Uses the box noted when the label was added, not its present bounds. The tree removes an entry
  // only for a region that covers the stored one, and a label may have moved to another position
  // since.
  bsp_tree_->Remove(box->second, feature->second.get());
  bsp_boxes_.erase(box);
}

void Labeler::AddLabel(const Label& label, const Feature& feature) {
  // Already placed earlier in this pass, for instance with its primary group only: just its box
  // needs refreshing.
  if (labels_.contains(label)) {
    AddLabelToBSPTree(label);
    return;
  }
  const uint64_t fprint = feature->fprint();
  // A fingerprint of 0 is not recorded. When two placed features share one, the later label takes
  // the entry.
  if (fprint != 0) labels_by_fprint_[fprint] = label;
  if (feature->is_point_feature() && feature->multi_representation_id() != 0) {
    const uint32_t id = feature->multi_representation_id();
    auto it = placed_representations_.find(id);
    if (it != placed_representations_.end() && it->second != label) {
      // Copied because RemoveLabel() below erases the map entry that the iterator points to.
      const Label other = it->second;
      auto other_feature = feature_for_label_.find(other.get());
      if (other_feature != feature_for_label_.end()) {
        const Feature f = other_feature->second;
        result_tracker_.SetResultForCandidate(f, 10);
        RemoveLabelFromBSPTree(other);
        RemoveLabel(other);
        // Must follow RemoveLabel(), which erases the feature's cache entry; in the opposite order
        // the displaced label would be lost for the next pass.
        label_cache_.SetValue(f, other);
      }
    }
    // Written by key, as the iterator found above may no longer be valid.
    placed_representations_[id] = label;
  }
  labels_.insert(label);
  AddLabelToBSPTree(label);
  // A label carried over leaves previous_labels_, which saves it from removal at the end of the
  // pass, and its feature entry already exists. Only a new label needs one.
  if (previous_labels_.erase(label) == 0) label_for_feature_.try_emplace(feature.get(), label);
}

// Clears the maps that lead to the label, but neither its box in the tree nor its entry in
// feature_for_label_; callers handle those. It needs that entry to find the feature, so the entry
// must still be there when this is called.
void Labeler::RemoveLabel(const Label& label) {
  auto feature = feature_for_label_.find(label.get());
  if (feature != feature_for_label_.end()) {
    const Feature f = feature->second;
    auto it = label_for_feature_.find(f.get());
    // The entry goes only if it still names this label, so a newer label for the same feature is
    // not unhooked.
    if (it != label_for_feature_.end() && it->second == label) label_for_feature_.erase(it);
    label_cache_.Erase(f);
    if (f->multi_representation_id() != 0) {
      auto rep = placed_representations_.find(f->multi_representation_id());
      if (rep != placed_representations_.end() && rep->second == label) {
        placed_representations_.erase(rep);
      }
    }
  }
  labels_.erase(label);
  changed_labels_.erase(label);
}

void Labeler::FinishLabelingPass() {
  // A label that kept its content but moved its secondary group still counts as changed. Only
  // labels noted in TryToAddLabel() take part.
  for (const Label& label : labels_) {
    auto it = previous_secondary_alignments_.find(label);
    if (it != previous_secondary_alignments_.end() &&
        it->second != label->GetCurrentSecondaryAlignment()) {
      changed_labels_.insert(label);
    }
  }
  // Labels placed again were taken out of previous_labels_ by AddLabel(), so these are the ones
  // that did not make it in this pass.
  const std::vector<Label> leaving(previous_labels_.begin(), previous_labels_.end());
  for (const Label& label : leaving) {
    if (bsp_tree_ != nullptr) RemoveLabelFromBSPTree(label);
    RemoveLabel(label);
    // Comes last, as both calls before it find the label's feature through this entry.
    feature_for_label_.erase(label.get());
  }
  // Labels that were neither placed nor kept need no feature any more; a label made again
  // is mapped again when it is tried.
  KVTx_corex::erase_if(feature_for_label_, [this](const auto& entry) {
    // A feature without a placed label gives null here, which labels_ never holds, so its entry is
    // dropped.
    return !labels_.contains(GetLabelForFeature(entry.second.get()));
  });
  previous_labels_by_fprint_ = std::move(labels_by_fprint_);
  labels_by_fprint_.clear();
  previous_labels_.clear();
  // Forced coverage lasts for a single pass.
  force_full_coverage_ = false;
}

void Labeler::ClearLabels() {
  label_cache_.Clear();
  // Moving everything to the previous labels lets FinishLabelingPass() treat them all as leaving,
  // so their removal takes the usual route.
  previous_labels_.insert(labels_.begin(), labels_.end());
  labels_.clear();
  // With this map empty no feature has a placed label, so the sweep in FinishLabelingPass()
  // empties feature_for_label_ as well.
  label_for_feature_.clear();
  previous_secondary_alignments_.clear();
  result_tracker_.Clear();
  FinishLabelingPass();
}

}  // namespace kvtcore::vector
