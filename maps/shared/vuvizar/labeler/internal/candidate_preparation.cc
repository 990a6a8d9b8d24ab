// LabelCandidateStateTracker::PrepareLabelCandidates: the order of the stages that turn the
// bundles' operations into the active candidates of a pass. Each stage takes the list by value
// and hands back the list it keeps, so the list is never copied between stages.

#include "corelib/status/status.h"
#include "maps/shared/vuvizar/core/projection_callbacks_snapshot.h"
#include "maps/shared/vuvizar/labeler/internal/label_candidate_state_tracker.h"
#include "maps/shared/vuvizar/labeler/internal/label_family_style_lookup.h"
#include "maps/shared/vuvizar/labeler/internal/model/label_metadata.h"
#include "maps/shared/vuvizar/labeler/internal/model/point_label_candidate.h"
#include "maps/shared/vuvizar/labeler/internal/restrictions.h"

#include <algorithm>
#include <utility>

namespace vuvizar::labeler {
namespace {

// The candidates now belong to the bundle. They go to the end of its list, which
// RebuildActiveCandidates reads from the back, so the newest win a shared identity.
void AddAllLabelCandidates(LabelCandidateBundle& bundle,
                           std::vector<std::unique_ptr<LabelCandidate>> candidates) {
  for (auto& candidate : candidates) bundle.label_candidates_list().push_back(std::move(candidate));
}

void ReleaseBundleReservations(const LabelCandidateBundle& bundle,
                               BucketRestrictionsTracker& restrictions) {
  for (const auto* list :
       {&bundle.primary_label_candidates(), &bundle.alternate_representation_candidates(),
        &bundle.annotated_candidates(), &bundle.synthesized_candidates()}) {
    for (const auto& c : *list) restrictions.ReleaseLabel(*c);
  }
}

}  // namespace

// Sorting the ids makes the result independent of the order in which the set is walked. Bundles
// without a group add nothing, and annotations keep their order within a group.
std::vector<AnnotationOpInfo> LabelCandidateStateTracker::GetLabelCandidateBundleAnnotations(
    zvk::SetView<LabelCandidateBundleId> ids,
    const KVTx_corex::flat_hash_map<LabelCandidateBundleId, AnnotationGroupInfo>& groups) {
  std::vector<LabelCandidateBundleId> sorted;
  sorted.reserve(ids.size());
  ids.ForEach([&](LabelCandidateBundleId id) { sorted.push_back(id); });
  std::sort(sorted.begin(), sorted.end());
  std::vector<AnnotationOpInfo> out;
  for (LabelCandidateBundleId id : sorted) {
    auto it = groups.find(id);
    if (it == groups.end()) continue;
    for (const auto& annotation : it->second.group->annotation()) {
      // Holds the annotation's address, so the groups must not change while the list is in use,
      // which in PrepareLabelCandidates is until the annotation stage is done.
      out.push_back(AnnotationOpInfo{&annotation, it->second.zoom});
    }
  }
  return out;
}

void LabelCandidateStateTracker::CreatePendingCandidates() {
  // Operations of a bundle removed before this preparation are dropped with it; a failed
  // creation drops only its own operations.
  const auto create_all = [&](auto& queue, auto& create, auto&& offer) {
    for (auto& [id, ops] : queue) {
      LabelCandidateBundle* bundle = label_candidate_bundle_repository_->GetBundle(id);
      if (bundle == nullptr) continue;
      for (auto& op : ops) {
        // The offer sees the operation before it is moved from; on false, no candidate is made for
        // it here.
        if (!offer(op)) continue;
        CandidateCreationResult created = create(options_, *label_candidate_id_counter_,
                                                 *placed_label_id_tracker_, std::move(op));
        if (created.ok()) AddAllLabelCandidates(*bundle, *std::move(created));
      }
    }
    // The operations have been moved from or dropped by now, so none may be tried a second time.
    queue.clear();
  };
  // A family builder may take tile operations over; world operations are never offered.
  create_all(pending_tile_label_ops_, create_tile_based_label_candidate_fn_,
             [this](const TileLabelOpBundle& op) {
               if (label_family_data_aggregator_ == nullptr) return true;
               const KVTx_corex::Status taken =
                   label_family_data_aggregator_->AddTileLabelOpBundle(op);
               // Only Unimplemented sends the operation on to normal creation. OK and all other
               // errors keep it out, so a failed take-over adds no plain candidate.
               return KVTx_corex::IsUnimplemented(taken);
             });
  // World operations come second, so their candidates stand behind the tile ones added to the same
  // bundle here and win an identity both share.
  create_all(pending_world_label_ops_, create_world_based_label_candidate_fn_,
             [](const WorldLabelOpBundle&) { return true; });
}

// Ownership moves to the caller, which has to pass the members on, as dropping the list would
// delete them.
std::vector<std::unique_ptr<LabelCandidate>>
LabelCandidateStateTracker::ReleaseAllLabelFamilyMembers() {
  std::vector<std::unique_ptr<LabelCandidate>> out;
  for (const auto& [id, bundle] : label_candidate_bundle_repository_->bundles()) {
    for (auto& member : bundle->ReleaseLabelFamilyMembers()) out.push_back(std::move(member));
  }
  return out;
}

std::vector<LabelCandidate*> LabelCandidateStateTracker::SaveLabelFamilyMembersInBundles(
    std::vector<std::unique_ptr<LabelCandidate>> members) {
  std::vector<LabelCandidate*> saved;
  saved.reserve(members.size());
  // Grouping comes first because the assignment below replaces a bundle's whole member list;
  // saving members one by one would keep just the last. The map's order is unspecified, so the
  // result has no fixed order between bundles.
  KVTx_corex::flat_hash_map<LabelCandidateBundleId, std::vector<std::unique_ptr<LabelCandidate>>>
      by_bundle;
  for (auto& member : members) {
    if (member == nullptr) continue;
    const LabelCandidateBundleId id = member->GetRenderOpInfo().label_candidate_bundle_id();
    by_bundle[id].push_back(std::move(member));
  }
  for (auto& [id, group] : by_bundle) {
    LabelCandidateBundle* bundle = label_candidate_bundle_repository_->GetBundle(id);
    // Members of a bundle that is gone die here.
    if (bundle == nullptr) continue;
    // The addresses are read before the group is moved. They stay valid, since the move hands over
    // the unique_ptrs and not the candidates themselves.
    for (const auto& member : group) saved.push_back(member.get());
    bundle->label_family_members() = std::move(group);
  }
  return saved;
}

// Needs the aggregator, which the caller checks for, and an active list already rebuilt: the new
// members are appended to it, and a later rebuild would replace the list and lose them.
void LabelCandidateStateTracker::BuildLabelFamilies(
    int32_t config_set_id, float zoom, const camera::ProjectionCallbacks& projection,
    const LabelFamilyDataAggregator::PlacementLookup* placement_lookup) {
  // These point into removed_bundles_, which still owns the members and must keep them until the
  // build returns. Members of live bundles are handed over by ownership instead.
  std::vector<const LabelCandidate*> removed_members;
  for (const auto& [id, bundle] : removed_bundles_) {
    label_family_data_aggregator_->RemoveLabelCandidateBundle(id);
    for (const auto& member : bundle->label_family_members()) {
      removed_members.push_back(member.get());
    }
  }
  std::vector<std::unique_ptr<LabelCandidate>> previous = ReleaseAllLabelFamilyMembers();
  const LabelFamilyStyleLookup style_lookup(*style_tracker_, config_set_id, zoom);
  std::vector<LabelCandidate*> members =
      SaveLabelFamilyMembersInBundles(label_family_data_aggregator_->BuildLabelFamilyMembers(
          style_lookup, projection, placement_lookup, removed_members, std::move(previous)));
  active_label_candidates_.insert(active_label_candidates_.end(), members.begin(), members.end());
}

CandidateList LabelCandidateStateTracker::RebuildActiveCandidates() {
  CandidateList active;
  total_label_candidate_count_ = 0;
  KVTx_corex::flat_hash_set<LabelIdentityKey> unique_keys;
  const bool skip_repeated_identities = options_->identity_key_mode() != 0;
  for (const auto& [id, bundle] : label_candidate_bundle_repository_->bundles()) {
    const auto& candidates = bundle->label_candidates_list();
    // Counted before repeats are skipped, so the total can exceed the number of candidates made
    // active here.
    total_label_candidate_count_ += static_cast<int32_t>(candidates.size());
    // From the last: the latest candidate of a bundle wins an identity, and the lowest bundle id
    // wins it across bundles.
    for (auto it = candidates.rbegin(); it != candidates.rend(); ++it) {
      // Candidates with no key, or with a key that is not unique, are kept without a comparison.
      // If bundle 3 holds A then B and bundle 5 holds C, all with one unique key, B is met first
      // and stays while A and C are skipped. In identity mode 0 all three stay.
      if (const LabelIdentityKey* key = (*it)->label_identity_key(); key && IsUnique(*key)) {
        if (!unique_keys.insert(*key).second && skip_repeated_identities) continue;
      }
      active.push_back(it->get());
    }
  }
  return active;
}

// Returns just the timings; the candidates are left in active_label_candidates_, which the stages
// replace in turn. That list holds raw pointers to candidates the bundles own, so a bundle must
// not be freed while the list is in use.
LabelerTiming LabelCandidateStateTracker::PrepareLabelCandidates(
    const KVTx_corex::flat_hash_set<int32_t>& annotation_experiment_ids, int32_t config_set_id,
    const ViewportUpdate& viewport,
    const LabelFamilyDataAggregator::PlacementLookup* placement_lookup) {
  util::Clock* clock = clock_;
  LabelerTiming timing(clock);
  LabelCandidateBundleRepository& repository = *label_candidate_bundle_repository_;
  const zvk::optional_ref<const SelectedLabel> selected =
      selected_label_ ? zvk::optional_ref<const SelectedLabel>(*selected_label_)
                      : zvk::optional_ref<const SelectedLabel>();
  const float zoom = viewport.zoom();
  {
    // A timer runs until its braces close, so the blocks decide what is measured. Rebuilding the
    // list and building the families lie outside them and are charged to no field here.
    LabelerTiming::ScopedTimer timer(clock, &timing.preprocess_time);
    CreatePendingCandidates();
    placed_label_id_tracker_->CollectIdentityIds(repository);
    for (const auto& [id, bundle] : removed_bundles_) {
      // The removed bundles have to stay after this, as the family build still reads their
      // members.
      ReleaseBundleReservations(*bundle, *bucket_restrictions_tracker_);
    }
  }
  active_label_candidates_ = RebuildActiveCandidates();
  // One snapshot serves the family build and both culling passes, so they judge by the same view.
  camera::ProjectionCallbacksSnapshot projection(viewport.projection_snapshot());
  if (label_family_data_aggregator_ != nullptr) {
    BuildLabelFamilies(config_set_id, zoom, projection, placement_lookup);
  }

  if (options_->request_drape_points()) {
    LabelerTiming::ScopedTimer timer(clock, &timing.preprocess_time);
    // Draping comes before the culling, which therefore sees points as Drape leaves them. A point
    // whose Drape returns false leaves the active list only; its owner keeps it, so a later
    // rebuild can bring it back.
    std::erase_if(active_label_candidates_, [&](LabelCandidate* c) {
      PointLabelCandidate* point = c->AsPointLabelCandidate();
      return point != nullptr && !point->Drape(style_tracker_->DrapeCache());
    });
  }
  {
    LabelerTiming::ScopedTimer timer(clock, &timing.preprocess_time);
    active_label_candidates_ = do_initial_label_candidate_culling_(
        std::move(active_label_candidates_), *options_, viewport, projection, selected,
        selected_bundle_id_, label_candidate_filters_);
  }
  std::vector<AnnotationOpInfo> annotations;
  {
    LabelerTiming::ScopedTimer timer(clock, &timing.annotations_time);
    annotations = GetLabelCandidateBundleAnnotations(repository.ids(), annotation_groups_);
  }
  {
    LabelerTiming::ScopedTimer timer(clock, &timing.preprocess_time);
    active_label_candidates_ =
        run_early_filtering_(std::move(active_label_candidates_), annotations, zoom,
                             *style_tracker_, selected, selected_bundle_id_, config_set_id);
  }
  if (!restrictions_.empty()) {
    LabelerTiming::ScopedTimer timer(clock, &timing.preprocess_time);
    active_label_candidates_ = ApplyRestrictions(std::move(active_label_candidates_),
                                                 zvk::AnySpan<const Restriction>(restrictions_),
                                                 selected, selected_bundle_id_);
  }
  // Runs once per pass, at one of two places. Early, it settles duplicates before splitting and
  // annotating, so a winner can still be hidden by the final culling; late, just the survivors of
  // that culling compete.
  const auto resolve = [&] {
    LabelerTiming::ScopedTimer timer(clock, &timing.dedupe_time);
    active_label_candidates_ = label_resolver_->ResolveLabelCandidates(
        active_label_candidates_, selected_label_, selected_bundle_id_, repository);
  };
  if (!options_->resolve_duplicates_late()) resolve();
  if (options_->split_representations()) {
    LabelerTiming::ScopedTimer timer(clock, &timing.split_time);
    active_label_candidates_ =
        split_multiple_representations_(std::move(active_label_candidates_), repository);
  }
  {
    LabelerTiming::ScopedTimer timer(clock, &timing.annotations_time);
    // With no annotations the stage is not called, and annotation_experiments_to_log_ is left as
    // it was.
    if (!annotations.empty()) {
      active_label_candidates_ = apply_annotations_(
          std::move(active_label_candidates_), annotations, repository, annotation_experiment_ids,
          zoom, config_set_id, annotation_experiments_to_log_);
    }
  }
  {
    LabelerTiming::ScopedTimer timer(clock, &timing.preprocess_time);
    // Has to follow the annotation stage, so that it judges the list that stage returns and not
    // the one it was given.
    active_label_candidates_ = do_final_label_candidate_culling_(
        std::move(active_label_candidates_), viewport, projection, selected, selected_bundle_id_,
        *style_tracker_, config_set_id, *options_);
  }
  if (options_->resolve_duplicates_late()) resolve();
  return timing;
}

}  // namespace vuvizar::labeler
