#pragma once

// vuvizar::labeler::LabelCandidateStateTracker: the engine's memory between bundles of label
// operations and the candidates one placement pass considers. It observes the bundle
// repository: operations of added bundles wait until the next preparation turns them into
// candidates; bundles removed during a pass stay known (the engine keeps them alive) until
// OnLabelingPassDone. It holds the hovered and selected labels, the selected label's styles,
// the restrictions, the labeling hints, the callouts and the active candidates, and builds each
// pass's job.
//
// Preparation (candidate_preparation.cc) runs a fixed order of stages. Stages that other parts
// of the engine provide come in as callables in Dependencies; the early filtering, annotation
// and splitting stages default to handing the list on unchanged until those parts are joined.
// A label family builder (LabelFamilyDataAggregator) may come in too; the defaults have none,
// and then preparation makes no family members.
//
// Labeling thread only; no lock. Every pointer given at construction is not owned, must not be
// null (fatal check naming it) and must outlive the tracker. Active candidates are owned by
// their bundles: the list is valid until the repository changes.

#include "corelib/container/flat_hash_map.h"
#include "corelib/container/flat_hash_set.h"
#include "corelib/functional/any_invocable.h"
#include "corelib/status/statusor.h"
#include "maps/shared/vuvizar/core/wgs84.h"
#include "maps/shared/vuvizar/labeler/internal/callout_measurement.h"
#include "maps/shared/vuvizar/labeler/internal/candidate_culling.h"
#include "maps/shared/vuvizar/labeler/internal/label_candidate_bundle_repository.h"
#include "maps/shared/vuvizar/labeler/internal/label_family_data_aggregator.h"
#include "maps/shared/vuvizar/labeler/internal/label_resolver.h"
#include "maps/shared/vuvizar/labeler/internal/labeler_timing.h"
#include "maps/shared/vuvizar/labeler/internal/labeling_params.h"
#include "maps/shared/vuvizar/labeler/internal/model/annotation_util.h"
#include "maps/shared/vuvizar/labeler/internal/model/label_op_bundle.h"
#include "maps/shared/vuvizar/labeler/internal/model/labeler_ids.h"
#include "maps/shared/vuvizar/labeler/internal/placed_label_id_tracker.h"
#include "maps/shared/vuvizar/labeler/internal/placement_criteria.h"
#include "util/time/clock.h"
#include "util/zvk/linked_hash_map.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace vuvizar::labeler {

class PointLabelCandidate;
class StyleTracker;

// An avoidance polyline of a labeling hint: its width in screen pixels and its points.
struct WidthAndLatLngAltPolyline {
  int32_t width = 0;
  std::vector<maps_util::coordinates::three_dim::core::Wgs84Point> points;
};

using CandidateList = std::vector<LabelCandidate*>;
using CandidateCreationResult = KVTx_corex::StatusOr<std::vector<std::unique_ptr<LabelCandidate>>>;

class LabelCandidateStateTracker : public LabelCandidateBundleRepository::Observer {
 public:
  using CreateTileBasedFn = KVTx_corex::AnyInvocable<CandidateCreationResult(
      const LabelerOptions*, IdCounter<LabelCandidateId>&, PlacedLabelIdTracker&,
      TileLabelOpBundle)>;
  using CreateWorldBasedFn = KVTx_corex::AnyInvocable<CandidateCreationResult(
      const LabelerOptions*, IdCounter<LabelCandidateId>&, PlacedLabelIdTracker&,
      WorldLabelOpBundle)>;
  using SplitFn =
      KVTx_corex::AnyInvocable<CandidateList(CandidateList, LabelCandidateBundleRepository&)>;
  using InitialCullingFn = KVTx_corex::AnyInvocable<CandidateList(
      CandidateList, const LabelerOptions&, const ViewportUpdate&,
      const camera::ProjectionCallbacks&, zvk::optional_ref<const SelectedLabel>,
      std::optional<LabelCandidateBundleId>, std::span<const CandidateFilter>)>;
  using FinalCullingFn = KVTx_corex::AnyInvocable<CandidateList(
      CandidateList, const ViewportUpdate&, const camera::ProjectionCallbacks&,
      zvk::optional_ref<const SelectedLabel>, std::optional<LabelCandidateBundleId>,
      const StyleTracker&, int32_t, const LabelerOptions&)>;
  // Early filtering: candidates, the bundles' annotations, the pass zoom, the style tracker,
  // the selection, the pass's style table index.
  using EarlyFilteringFn = KVTx_corex::AnyInvocable<CandidateList(
      CandidateList, std::span<const AnnotationOpInfo>, float, const StyleTracker&,
      zvk::optional_ref<const SelectedLabel>, std::optional<LabelCandidateBundleId>, int32_t)>;
  // Annotation: candidates, the bundles' annotations, the repository, the active experiments,
  // the pass zoom, the style table index, and the experiments to log (appended to).
  using ApplyAnnotationsFn = KVTx_corex::AnyInvocable<CandidateList(
      CandidateList, std::span<const AnnotationOpInfo>, LabelCandidateBundleRepository&,
      const KVTx_corex::flat_hash_set<int32_t>&, float, int32_t, std::vector<int32_t>&)>;

  struct Dependencies {
    std::shared_ptr<IdCounter<LabelCandidateId>> label_candidate_id_counter;
    std::unique_ptr<PlacedLabelIdTracker> placed_label_id_tracker;
    std::unique_ptr<LabelResolver> label_resolver;
    CreateTileBasedFn create_tile_based_label_candidate_fn;
    CreateWorldBasedFn create_world_based_label_candidate_fn;
    SplitFn split_multiple_representations;
    InitialCullingFn do_initial_label_candidate_culling;
    FinalCullingFn do_final_label_candidate_culling;
    EarlyFilteringFn run_early_filtering;
    ApplyAnnotationsFn apply_annotations;
    // May be null.
    std::unique_ptr<LabelFamilyDataAggregator> label_family_data_aggregator;
  };
  static Dependencies GetDefaultDependencies(const StyleTracker* style_tracker,
                                             const LabelerOptions* options);

  struct AnnotationGroupInfo {
    const dive_raved_client::RenderOpAnnotationGroup* group = nullptr;
    int32_t zoom = 0;
  };

  LabelCandidateStateTracker(const LabelerOptions* options, const StyleTracker* style_tracker,
                             BucketRestrictionsTracker* bucket_restrictions_tracker,
                             LabelCandidateBundleRepository* label_candidate_bundle_repository);
  LabelCandidateStateTracker(const LabelerOptions* options, const StyleTracker* style_tracker,
                             BucketRestrictionsTracker* bucket_restrictions_tracker,
                             LabelCandidateBundleRepository* label_candidate_bundle_repository,
                             Dependencies dependencies);
  LabelCandidateStateTracker(const LabelCandidateStateTracker&) = delete;
  LabelCandidateStateTracker& operator=(const LabelCandidateStateTracker&) = delete;
  ~LabelCandidateStateTracker() override;

  void OnLabelCandidateBundleAdded(LabelCandidateBundleId id,
                                   const LabelCandidateBundle& bundle) override;
  void OnRemovingLabelCandidateBundle(LabelCandidateBundleId id,
                                      const LabelCandidateBundle& bundle) override;
  virtual void SetHoveredLabel(std::optional<HoveredLabel> label);
  virtual void SetSelectedLabel(std::optional<SelectedLabel> label);
  // False without a selection or without its own operation; otherwise true exactly when no
  // live bundle other than `fallback_bundle_id` holds a primary candidate of the selection.
  virtual bool ShouldInjectFallback(std::optional<LabelCandidateBundleId> fallback_bundle_id) const;
  virtual const std::optional<SelectedLabel>& GetSelectedLabel() const { return selected_label_; }
  virtual void SetRestrictions(const RestrictionsUpdate& update);
  // `placement_lookup` (may be null) is handed to the label family builder.
  virtual LabelerTiming
  PrepareLabelCandidates(const KVTx_corex::flat_hash_set<int32_t>& annotation_experiment_ids,
                         int32_t config_set_id, const ViewportUpdate& viewport,
                         const LabelFamilyDataAggregator::PlacementLookup* placement_lookup);
  virtual const std::vector<LabelCandidate*>& GetActiveLabelCandidates() const {
    return active_label_candidates_;
  }
  virtual void UpdateActiveLabelCandidatesPendingIconReadyState(
      const KVTx_corex::flat_hash_set<LabelCandidateId>& ids);
  // Sorts the active candidates into the engine's order; the two flags go to the params as
  // "text measurements cleared" and "major input change".
  virtual LabelingJob GenerateLabelingJob(int32_t config_set_id, const ViewportUpdate& viewport,
                                          bool text_measurements_cleared, bool major_input_change);
  virtual void SetLabelingHint(LabelingHintBundleId id,
                               const dive_raved_client::LabelingHint& hint);
  virtual bool HasLabelingHint(LabelingHintBundleId id) const;
  virtual void RemoveLabelingHint(LabelingHintBundleId id);

  // The selected state's styles the engine resolved from the epoch's named styles; the next
  // SetSelectedLabel clears them.
  void SetSelectedLabelStyle(std::optional<SelectedStateStyle> style) {
    selected_state_style_ = std::move(style);
  }
  const std::optional<SelectedStateStyle>& selected_state_style() const {
    return selected_state_style_;
  }
  // The selected label's own fallback styles, taken from it when it is set.
  const std::optional<SelectedLabelStyle>& selected_label_style() const {
    return selected_label_style_;
  }
  // The bundle the engine injected for the selected label's own operation.
  void set_selected_bundle_id(std::optional<LabelCandidateBundleId> id) {
    selected_bundle_id_ = id;
  }
  std::optional<SelectedStateBundle> GetSelectedStateBundle() const;
  void OnLabelingPassDone();

  // The clock preparation times its stages with; the real one unless set. Not owned.
  void set_clock(util::Clock* clock) { clock_ = clock; }
  int32_t total_label_candidate_count() const { return total_label_candidate_count_; }
  PlacedLabelIdTracker& placed_label_id_tracker() { return *placed_label_id_tracker_; }
  // Callouts draw their placed-label ids from the same tracker as candidates, so a callout's
  // id never names a placed label.
  CalloutStateTracker& callout_state_tracker() { return *callout_state_tracker_; }
  const CalloutStateTracker& callout_state_tracker() const { return *callout_state_tracker_; }
  IdCounter<LabelCandidateId>& label_candidate_id_counter() { return *label_candidate_id_counter_; }

  // The annotations of the listed bundles, ascending by id, each group's in its order.
  static std::vector<AnnotationOpInfo> GetLabelCandidateBundleAnnotations(
      zvk::SetView<LabelCandidateBundleId> ids,
      const KVTx_corex::flat_hash_map<LabelCandidateBundleId, AnnotationGroupInfo>& groups);

 private:
  std::vector<ScreenRectangle>
  GatherExclusionZones(const ViewportUpdate& viewport,
                       const camera::ProjectionCallbacks& projection) const;
  std::vector<ScreenPolygon>
  FindAvoidancePolylineRegionsWithinViewport(const camera::ProjectionCallbacks& projection) const;
  void CreatePendingCandidates();
  CandidateList RebuildActiveCandidates();
  // Every live bundle's family members, bundles in ascending id.
  std::vector<std::unique_ptr<LabelCandidate>> ReleaseAllLabelFamilyMembers();
  // Gives each bundle the members whose render-op info names it (in their order) and returns
  // them; members of bundles that are not live are destroyed.
  std::vector<LabelCandidate*>
  SaveLabelFamilyMembersInBundles(std::vector<std::unique_ptr<LabelCandidate>> members);
  void BuildLabelFamilies(int32_t config_set_id, float zoom,
                          const camera::ProjectionCallbacks& projection,
                          const LabelFamilyDataAggregator::PlacementLookup* placement_lookup);

  const LabelerOptions* options_;
  const StyleTracker* style_tracker_;
  util::Clock* clock_;
  std::shared_ptr<IdCounter<LabelCandidateId>> label_candidate_id_counter_;
  std::shared_ptr<PlacedLabelIdTracker> placed_label_id_tracker_;
  // Draws from placed_label_id_tracker_: declared after it.
  std::unique_ptr<CalloutStateTracker> callout_state_tracker_;
  CreateTileBasedFn create_tile_based_label_candidate_fn_;
  CreateWorldBasedFn create_world_based_label_candidate_fn_;
  SplitFn split_multiple_representations_;
  InitialCullingFn do_initial_label_candidate_culling_;
  FinalCullingFn do_final_label_candidate_culling_;
  EarlyFilteringFn run_early_filtering_;
  ApplyAnnotationsFn apply_annotations_;
  std::unique_ptr<LabelFamilyDataAggregator> label_family_data_aggregator_;
  KVTx_corex::flat_hash_map<LabelCandidateBundleId, AnnotationGroupInfo> annotation_groups_;
  zvk::linked_hash_map<LabelCandidateBundleId, std::vector<TileLabelOpBundle>>
      pending_tile_label_ops_;
  zvk::linked_hash_map<LabelCandidateBundleId, std::vector<WorldLabelOpBundle>>
      pending_world_label_ops_;
  KVTx_corex::flat_hash_map<LabelCandidateBundleId, const LabelCandidateBundle*> removed_bundles_;
  std::vector<LabelCandidate*> active_label_candidates_;
  std::vector<int32_t> annotation_experiments_to_log_;
  std::unique_ptr<LabelResolver> label_resolver_;
  std::optional<HoveredLabel> hovered_label_;
  std::optional<SelectedLabel> selected_label_;
  std::optional<SelectedStateStyle> selected_state_style_;
  std::optional<SelectedLabelStyle> selected_label_style_;
  std::optional<LabelCandidateBundleId> selected_bundle_id_;
  BucketRestrictionsTracker* bucket_restrictions_tracker_;
  std::vector<Restriction> restrictions_;
  LabelCandidateBundleRepository* label_candidate_bundle_repository_;
  // The shallow-zoom filter joins here; none until it lands.
  std::vector<CandidateFilter> label_candidate_filters_;
  int32_t total_label_candidate_count_ = 0;
  KVTx_corex::flat_hash_map<LabelingHintBundleId, std::vector<WidthAndLatLngAltPolyline>>
      avoidance_polylines_;
  KVTx_corex::flat_hash_map<LabelingHintBundleId, std::vector<dive_raved_client::ExclusionZone>>
      exclusion_zones_;
};

}  // namespace vuvizar::labeler
