#pragma once

// vuvizar::labeler::LabelerImpl: the engine behind CreateLabeler. Input operations only record
// (pending additions and removals, change flags); a labeling pass snapshots and applies them
// when it is created, asks the host for the style resources it lacks, and runs once nothing it
// waits for is outstanding. RunTasks decides when a pass is due (minimum interval, throttle)
// and reports the status and the wait. Labeling thread only; no lock.

#include "corelib/container/flat_hash_map.h"
#include "corelib/container/flat_hash_set.h"
#include "maps/shared/vuvizar/labeler/internal/callout_measurement.h"
#include "maps/shared/vuvizar/labeler/internal/label_candidate_bundle_repository.h"
#include "maps/shared/vuvizar/labeler/internal/label_candidate_state_tracker.h"
#include "maps/shared/vuvizar/labeler/internal/label_family_data_aggregator.h"
#include "maps/shared/vuvizar/labeler/internal/labeler.h"
#include "maps/shared/vuvizar/labeler/internal/labeler_timing.h"
#include "maps/shared/vuvizar/labeler/internal/labeling_params.h"
#include "maps/shared/vuvizar/labeler/internal/model/epoch_resources_identifier.h"
#include "maps/shared/vuvizar/labeler/internal/model/label_op_bundle.h"
#include "maps/shared/vuvizar/labeler/internal/model/measurement_keys.h"
#include "maps/shared/vuvizar/labeler/internal/model/style_tracker.h"
#include "maps/shared/vuvizar/labeler/internal/placement_criteria.h"
#include "maps/shared/vuvizar/labeler/internal/placement_runner.h"
#include "util/time/clock.h"
#include "util/zvk/any_span.h"
#include "util/zvk/linked_hash_map.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vuvizar::labeler {

class LabelerImpl final : public Labeler {
 public:
  // Whether a candidate was on the map after the previous pass, for preparation stages that
  // treat such labels more kindly: from the placement runner's previous pass, the candidate
  // itself or through the candidate it was annotated from. Labeling thread only, between passes.
  class PlacementLookup final : public LabelFamilyDataAggregator::PlacementLookup {
   public:
    // `runner` outlives the lookup.
    explicit PlacementLookup(const PlacementRunner& runner) : runner_(runner) {}
    bool WasPlacedInPreviousPass(const LabelCandidate& candidate) const override;

   private:
    const PlacementRunner& runner_;
  };

  // `clock` (not owned) must outlive the engine; a null clock is a fatal error.
  explicit LabelerImpl(LabelerOptions options, util::Clock* clock = util::Clock::KVTx_RealClock());
  LabelerImpl(const LabelerImpl&) = delete;
  LabelerImpl& operator=(const LabelerImpl&) = delete;
  ~LabelerImpl() override;

  RunTasksResponse RunTasks(LabelerCallbacks* callbacks, bool throttle) override;
  KVTx_imp::Future<RunTasksResponse> RunTasksAsync(LabelerCallbacks* callbacks,
                                                   bool throttle) override;
  LabelCandidateBundleId AddLabelCandidates(LabelCandidates candidates) override;
  void RemoveLabelCandidates(LabelCandidateBundleId id) override;
  LabelingHintBundleId AddLabelingHint(dive_raved_client::LabelingHint hint) override;
  void RemoveLabelingHint(LabelingHintBundleId id) override;
  CalloutCandidateId AddCalloutCandidate(CalloutCandidate callout) override;
  void RemoveCalloutCandidate(CalloutCandidateId id) override;
  void AddLabelerTags(KVTx_corex::flat_hash_set<int> tags) override;
  void AddMapLoadingStatus(MapLoadingStatus status) override;
  void UpdateHoveredLabel(const HoveredLabel& hovered) override;
  void UpdateSelectedLabel(const SelectedLabel& selected) override;
  void UpdateViewport(ViewportUpdate viewport) override;
  void UpdateStyle(const StyleUpdate& update) override;
  void UpdateEpoch(const EpochUpdate& update) override;
  void UpdateAnnotationExperimentIds(const std::vector<int>& ids) override;
  void UpdateRestrictions(const RestrictionsUpdate& restrictions) override;
  void UpdateOptions(const LabelerOptions& options) override;
  void ReportEpochResources(EpochResourcesResponse response) override;
  void ReportIconLayerSize(MeasureIconLayerResponse response) override;
  void ReportTextSize(MeasureTextResponse response) override;
  void ReportStyleTable(uint64_t request_id, std::string table) override;
  void ReportMajorLabelingInputChangeEvent() override;
  void ReportDrapePoint(DrapePointResponse response) override;
  void ReportRedrapeEvent() override;
  void ReportRedrapeEvent(zvk::SetView<LabelCandidateBundleId> bundle_ids) override;

  // What the passes run with: the options the engine was made with, or the last update's
  // once a pass took it.
  const LabelerOptions& options() const { return options_; }
  const StyleTracker& style_tracker() const { return *style_tracker_; }
  const PlacementRunner& placement_runner() const { return *placement_runner_; }
  size_t bundle_count() const { return repository_->size(); }
  const LabelCandidateStateTracker& state_tracker() const { return *state_tracker_; }
  // A job over the last pass's candidates, sorted as a pass sorts them, for `viewport`: for
  // measuring placement apart from the rest of a pass.
  LabelingJob GenerateLabelingJob(const ViewportUpdate& viewport);
  // Present when the options ask for `placement_lookup`; candidate preparation consults it.
  const PlacementLookup* placement_lookup() const { return placement_lookup_.get(); }

 private:
  struct LabelerState {
    std::optional<EpochResourcesIdentifier> epoch;
    std::optional<int32_t> config_set_id;
    std::optional<ViewportUpdate> viewport;
    std::optional<SelectedLabel> selected_label;
    std::optional<HoveredLabel> hovered_label;
    KVTx_corex::flat_hash_set<int> annotation_experiment_ids;
    zvk::linked_hash_map<LabelCandidateBundleId, std::unique_ptr<LabelCandidateBundle>>
        pending_bundle_additions;
    KVTx_corex::flat_hash_set<LabelCandidateBundleId> pending_bundle_removals;
    KVTx_corex::flat_hash_map<LabelingHintBundleId, dive_raved_client::LabelingHint>
        pending_hint_additions;
    KVTx_corex::flat_hash_set<LabelingHintBundleId> pending_hint_removals;
    KVTx_corex::flat_hash_set<CalloutCandidateId> pending_callout_additions;
    KVTx_corex::flat_hash_set<CalloutCandidateId> pending_callout_removals;
    RestrictionsUpdate restrictions;
    std::optional<LabelerOptions> pending_options;
  };

  struct LabelingPassState {
    explicit LabelingPassState(util::Clock* clock) : timing(clock) {}

    EpochResourcesIdentifier epoch;
    int32_t config_set_id = 0;
    ViewportUpdate viewport;
    std::optional<SelectedLabel> selected_label;
    KVTx_corex::flat_hash_set<int> annotation_experiment_ids;
    KVTx_corex::flat_hash_map<LabelCandidateBundleId, std::unique_ptr<LabelCandidateBundle>>
        removed_bundles;
    bool style_resources_requested = false;
    bool drape_points_requested = false;
    std::optional<uint64_t> outstanding_style_table_request;
    std::optional<EpochResourcesIdentifier> awaited_epoch_resource;
    bool candidates_prepared = false;
    bool measurements_requested = false;
    bool selected_label_measurements_requested = false;
    bool redrape_all = false;
    KVTx_corex::flat_hash_set<LabelCandidateBundleId> bundles_to_redrape;
    KVTx_corex::flat_hash_map<uint64_t, IconMeasurementKey> outstanding_icon_requests;
    KVTx_corex::flat_hash_set<uint64_t> outstanding_text_requests;
    std::optional<KVTx_corex::flat_hash_set<uint64_t>> outstanding_drape_requests;
    bool text_measurements_complete = false;
    bool ran_with_pending_icons = false;
    bool major_input_change = false;
    LabelerTiming timing;
    KVTx_corex::flat_hash_set<int> labeler_tags;
    std::vector<MapLoadingStatus> map_loading_statuses;
  };

  RunTasksResponse_LabelerStatus CurrentLabelerStatus() const;
  bool HasSomethingToLabel() const;
  bool HasValidLabelingPassState() const;
  bool ShouldStartNewLabelingPass() const;
  bool ShouldStartNewLabelingPassForPendingIcons() const;
  bool WasAnyPendingIconPlacedInPreviousLabelingPass() const;
  void UpdateWaitTimeUntilNextLabelingPass(bool throttle);
  int32_t GetWaitTimeUntilNextLabelingPassMs() const;
  void PrepareNextLabelingPass(LabelerCallbacks& callbacks);
  bool IsLabelingPassReadyToRun(LabelerCallbacks& callbacks);
  void ProcessResponsesAndMaybeRequestCallbacks(LabelerCallbacks& callbacks);
  void RequestStyleResources(LabelerCallbacks& callbacks);
  bool MaybeRequestEpochResource(const EpochResourcesIdentifier& epoch,
                                 LabelerCallbacks& callbacks);
  std::optional<uint64_t> MaybeRequestStyleTableResource(const EpochResourcesIdentifier& epoch,
                                                         int32_t config_set_id,
                                                         LabelerCallbacks& callbacks);
  // Measurement requests (labeler_requests.cc).
  struct MeasurementBatches;
  void RequestMeasurements(LabelerCallbacks& callbacks);
  void RequestPreLabelingMeasurements(LabelerCallbacks& callbacks);
  void RequestSelectedLabelMeasurements(LabelerCallbacks& callbacks);
  void RequestDrapeResources(LabelerCallbacks& callbacks);
  void RequestDrapeResourcesForLabelRenderOp(const LabelCandidateBundle& bundle,
                                             const dive_raved_client::LabelRenderOp& op,
                                             bool redraped, LabelerCallbacks& callbacks);
  void ResolveSelectedLabelStyle();
  void SendMeasurementBatches(MeasurementBatches& batches, LabelerCallbacks& callbacks);
  // Empty batches when the options batch measurements (`batch_measurement_requests`), else none
  // (sent singly).
  MeasurementBatches NewMeasurementBatches() const;
  // A candidate's primary and secondary elements.
  void CollectCandidateMeasurements(const LabelCandidate& candidate, bool selected,
                                    MeasurementBatches& batches, LabelerCallbacks& callbacks);
  void CollectMeasurementsForLabelElements(
      const dive_raved_client::LabelGroup* group,
      zvk::AnySpan<const dive_raved_client::LabelElement> elements, bool is_primary,
      const DataBoundValueProvider& provider, const EpochResourcesIdentifier& epoch,
      const BundleOrCalloutId& owner, std::optional<LabelCandidateId> candidate_id, bool selected,
      MeasurementBatches& batches, LabelerCallbacks& callbacks);
  void CollectLabelStyleMeasurements(const dive_raved_client::LabelStyle& style,
                                     const DataBoundValueProvider& provider,
                                     const BundleOrCalloutId& owner,
                                     std::optional<LabelCandidateId> candidate_id,
                                     const std::optional<std::string>& text,
                                     MeasurementBatches& batches, LabelerCallbacks& callbacks);
  void CollectTextMeasurement(const BundleOrCalloutId& owner, const TextMeasurementKey& key,
                              MeasurementBatches& batches, LabelerCallbacks& callbacks);
  void CollectIconMeasurement(const BundleOrCalloutId& owner,
                              std::optional<LabelCandidateId> candidate_id,
                              const IconMeasurementKey& key, MeasurementBatches& batches,
                              LabelerCallbacks& callbacks);
  void CollectDataBoundIconMeasurements(const dive_raved_client::IconStyle& icon,
                                        const DataBoundValueProvider& provider,
                                        const BundleOrCalloutId& owner,
                                        std::optional<LabelCandidateId> candidate_id,
                                        MeasurementBatches& batches, LabelerCallbacks& callbacks);
  // A data-bound icon given as bytes: the candidate waits for it like for a named one.
  void CollectIconBytesMeasurement(const BundleOrCalloutId& owner, LabelCandidateId candidate_id,
                                   const IconMeasurementKey& key, KVTx_corex::Cord bytes,
                                   MeasurementBatches& batches, LabelerCallbacks& callbacks);
  void SendIconRequest(std::optional<MeasureIconLayerRequest> request,
                       const IconMeasurementKey& key, MeasurementBatches& batches,
                       LabelerCallbacks& callbacks);
  void CreateLabelingPass();
  void ApplyInputs();
  void AddPendingBundles();
  void RemovePendingBundles();
  void ApplySelectedLabel();
  void RunLabelingPass(LabelerCallbacks& callbacks);
  LabelingJob GenerateLabelingJob();

  // Candidates, trackers and resolvers read it through pointers to this one copy: an update
  // changes its contents in place.
  LabelerOptions options_;
  bool hovered_changed_ = false;
  bool selected_changed_ = false;
  bool viewport_changed_ = false;
  bool epoch_changed_ = false;
  bool style_changed_ = false;
  bool restrictions_changed_ = false;
  LabelerState state_;
  LabelingPassState pass_;
  bool pass_in_progress_ = false;
  bool inputs_changed_ = false;
  bool callouts_changed_ = false;
  bool clear_text_measurements_requested_ = false;
  bool text_measurements_cleared_ = false;
  uint64_t next_bundle_id_ = 0;
  uint64_t next_hint_id_ = 0;
  uint64_t next_callout_id_ = 0;
  // Ordered by id: requests and candidates follow the order in which bundles arrived.
  std::unique_ptr<LabelCandidateBundleRepository> repository_;
  KVTx_corex::flat_hash_map<CalloutCandidateId, std::unique_ptr<CalloutCandidate>> callouts_;
  KVTx_corex::flat_hash_map<LabelingHintBundleId, dive_raved_client::LabelingHint> hints_;
  KVTx_corex::flat_hash_set<LabelCandidateId> candidates_with_pending_icons_;
  KVTx_corex::flat_hash_map<IconMeasurementKey, KVTx_corex::flat_hash_set<LabelCandidateId>>
      candidate_icon_waiters_;
  KVTx_corex::flat_hash_map<IconMeasurementKey, KVTx_corex::flat_hash_set<CalloutCandidateId>>
      callout_icon_waiters_;
  bool callout_waited_for_icon_ = false;
  std::optional<LabelCandidateBundleId> selected_bundle_id_;
  BucketRestrictionsTracker bucket_restrictions_;
  std::unique_ptr<StyleTracker> style_tracker_;
  std::unique_ptr<PlacementRunner> placement_runner_;
  // Observes the repository: made after it and gone before it.
  std::unique_ptr<LabelCandidateStateTracker> state_tracker_;
  std::unique_ptr<PlacementLookup> placement_lookup_;
  std::unique_ptr<CalloutMeasurer> callout_measurer_;
  struct PreLabelingMeasurementData {
    LabelCandidateBundleId owner;
    EpochResourcesIdentifier epoch;
  };
  std::optional<PreLabelingMeasurementData> pre_labeling_measurement_data_;
  // What a candidate's measurement keys depend on besides the candidate itself. Handing the
  // same keys to the style tracker again asks for nothing and changes nothing, so within one
  // context each candidate is collected once (its `measurement_round`).
  struct MeasurementContext {
    uint64_t style_generation = 0;
    int32_t config_set_id = 0;
    EpochResourcesIdentifier epoch;
    // Styles change only at whole zooms (a key zoom applies from its level on): a pinch
    // through the fractions of one level measures nothing anew.
    float zoom_level = 0;
    bool operator==(const MeasurementContext&) const = default;
  };
  std::optional<MeasurementContext> measurement_context_;
  uint64_t measurement_round_ = 0;
  bool running_ = false;
  KVTx_corex::flat_hash_set<int> labeler_tags_;
  std::vector<MapLoadingStatus> map_loading_statuses_;
  bool major_input_change_ = false;
  bool redrape_all_ = false;
  util::Clock* clock_;
  KVTx_corex::Time next_pass_time_;
  bool next_pass_time_armed_ = false;
};

}  // namespace vuvizar::labeler
