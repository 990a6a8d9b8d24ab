/*
 * Drives labeling in passes: the setters store inputs and raise change flags, RunTasks turns them
 * into a pass, and the Report methods bring in answers to what was requested through the
 * callbacks. CreateLabelingPass copies the stored state into pass_ and applies the queued changes.
 * IsLabelingPassReadyToRun then requests resources, builds candidates and requests measurements,
 * over as many RunTasks calls as the answers need, and RunLabelingPass places the labels and hands
 * out the result. Bundles, hints and callouts added or removed while a pass is under way stay
 * queued for the next one.
 */
#include "maps/shared/vuvizar/labeler/internal/labeler_impl.h"

#include "corelib/log/check.h"
#include "maps/shared/vuvizar/core/projection_callbacks_snapshot.h"
#include "maps/shared/vuvizar/labeler/internal/labeler_trace_scope.h"
#include "maps/shared/vuvizar/labeler/internal/labeling_params.h"
#include "maps/shared/vuvizar/labeler/internal/model/label_candidate_utils.h"
#include "schemas/vuvizar/labeler/labeling_pass_metrics.schema.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

namespace vuvizar::labeler {
namespace {

// Equal exactly when the serialisations are.
template <typename M>
bool SameBytes(const M& a, const M& b) {
  return a.SerializeAsString() == b.SerializeAsString();
}

// A selected label that names no operation of its own and no identifier selects nothing.
bool IsEmptySelectedLabel(const SelectedLabel& s) {
  // Other fields do not count: a message that carries only a transform is still empty.
  return s.ByteSizeLong() == 0 || (!s.has_fallback_label() && !s.has_label_identifier());
}

bool IsEmptyHoveredLabel(const HoveredLabel& h) {
  return h.ByteSizeLong() == 0;
}

// An empty label replaces only a label that is not empty; another one only a different one.
template <typename M>
bool StoreIfChanged(const M& incoming, std::optional<M>& stored, bool (*is_empty)(const M&)) {
  // No label and a stored empty label count as the same state, so clearing twice reports one
  // change. With nothing stored, an empty incoming label returns false and starts no pass.
  const bool stored_empty = !stored.has_value() || is_empty(*stored);
  if (is_empty(incoming) ? stored_empty : stored.has_value() && SameBytes(incoming, *stored)) {
    return false;
  }
  // Clearing stores the empty message, not nullopt. ApplyInputs and ApplySelectedLabel turn it
  // into nullopt before the state tracker gets it.
  stored = incoming;
  return true;
}

// Used both when a bundle is recorded as added and when it is recorded as removed, so that the
// style tracker gets the same epoch for both. A bundle that names no epoch gives nullopt.
std::optional<EpochResourcesIdentifier> BundleEpoch(const LabelCandidateBundle& bundle) {
  if (!bundle.label_candidates().has_epoch_resources_identifier()) return std::nullopt;
  return EpochResourcesIdentifier::FromProto(
      bundle.label_candidates().epoch_resources_identifier());
}

template <typename Styles>
zvk::AnySpan<const dive_raved_client::MultiZoomStyle> InlineStyles(const Styles& styles) {
  return zvk::AnySpan<const dive_raved_client::MultiZoomStyle>(styles);
}

// A viewport that fails this can be stored but starts no pass, and the status becomes
// LABELER_INVALID_VIEWPORT.
bool ViewportIsComplete(const ViewportUpdate& v) {
  return v.has_camera() && v.has_projection_snapshot();
}

}  // namespace

std::unique_ptr<Labeler> CreateLabeler(LabelerOptions options) {
  return std::make_unique<LabelerImpl>(std::move(options));
}

std::unique_ptr<Labeler> CreateLabeler() {
  return CreateLabeler(LabelerOptions());
}

// Creation order matters: the state tracker is given raw pointers to the style tracker and the
// repository, and the lookup a reference to the placement runner, so those exist first. The
// destructor goes the other way.
LabelerImpl::LabelerImpl(LabelerOptions options, util::Clock* clock)
    : options_(std::move(options)), pass_(clock), clock_(clock) {
  CHECK(clock_ != nullptr) << "clock";
  style_tracker_ = std::make_unique<StyleTracker>(&options_, false);
  placement_runner_ = std::make_unique<PlacementRunner>(options_.enable_labeling_hysteresis());
  repository_ = std::make_unique<LabelCandidateBundleRepository>();
  state_tracker_ = std::make_unique<LabelCandidateStateTracker>(
      &options_, style_tracker_.get(), &bucket_restrictions_, repository_.get());
  state_tracker_->set_clock(clock_);
  // Without the option the lookup stays null, and that null is what PrepareLabelCandidates
  // receives.
  if (options_.placement_lookup()) {
    placement_lookup_ = std::make_unique<PlacementLookup>(*placement_runner_);
  }
  callout_measurer_ = std::make_unique<CalloutMeasurer>();
  next_pass_time_ = clock_->TimeNow();
}

// Matches either the full candidate id or its number among the source ids of the previous pass. It
// is consulted while candidates are prepared, before the runner places the current pass, so
// "previous" means the last pass that finished placement.
bool LabelerImpl::PlacementLookup::WasPlacedInPreviousPass(const LabelCandidate& candidate) const {
  const LabelCandidateId id = candidate.GetId();
  return runner_.previous_placed_labels().contains(id) ||
         runner_.previous_unannotated_source_ids().contains(static_cast<uint64_t>(id.value()));
}

LabelerImpl::~LabelerImpl() {
  // Users go before what they use: the lookup before the placement runner it refers to, and the
  // state tracker before the repository and style tracker it points to.
  callout_measurer_.reset();
  placement_lookup_.reset();
  placement_runner_.reset();
  state_tracker_.reset();
  // Candidates refer to their bundles' messages: the bundles go before the style tracker.
  repository_.reset();
  // These two containers own bundles as well, those taken out of the repository and those not yet
  // in it, so they are also emptied before the style tracker goes.
  pass_.removed_bundles.clear();
  state_.pending_bundle_additions.clear();
  style_tracker_.reset();
}

// ---- Inputs.

LabelCandidateBundleId LabelerImpl::AddLabelCandidates(LabelCandidates candidates) {
  const LabelerTraceScope trace("Labeler::AddLabelCandidates");
  inputs_changed_ = true;
  // ApplySelectedLabel draws its fallback bundle's id from the same counter, so the two kinds
  // never share an id.
  const LabelCandidateBundleId id(next_bundle_id_++);
  // The queue owns the bundle until AddPendingBundles moves it into the repository at the start of
  // the next pass.
  state_.pending_bundle_additions.insert(
      {id, std::make_unique<LabelCandidateBundle>(std::move(candidates), id)});
  return id;
}

void LabelerImpl::RemoveLabelCandidates(LabelCandidateBundleId id) {
  const LabelerTraceScope trace("Labeler::RemoveLabelCandidates");
  // A bundle that is still queued was never seen by the trackers and can be dropped at once. One
  // in the repository may be in use by the current pass, so only its id is queued. An unknown id
  // changes nothing and starts no pass.
  if (auto it = state_.pending_bundle_additions.find(id);
      it != state_.pending_bundle_additions.end()) {
    state_.pending_bundle_additions.erase(it);
    inputs_changed_ = true;
  } else if (repository_->GetBundle(id) != nullptr) {
    state_.pending_bundle_removals.insert(id);
    inputs_changed_ = true;
  }
}

LabelingHintBundleId LabelerImpl::AddLabelingHint(dive_raved_client::LabelingHint hint) {
  const LabelerTraceScope trace("Labeler::AddLabelingHint");
  const LabelingHintBundleId id(next_hint_id_++);
  state_.pending_hint_additions[id] = std::move(hint);
  inputs_changed_ = true;
  return id;
}

void LabelerImpl::RemoveLabelingHint(LabelingHintBundleId id) {
  const LabelerTraceScope trace("Labeler::RemoveLabelingHint");
  // A hint still in the queue never reached the state tracker, so there is nothing to undo there.
  if (state_.pending_hint_additions.erase(id) > 0) return;
  if (hints_.contains(id)) {
    state_.pending_hint_removals.insert(id);
    inputs_changed_ = true;
  }
}

CalloutCandidateId LabelerImpl::AddCalloutCandidate(CalloutCandidate callout) {
  const CalloutCandidateId id(next_callout_id_++);
  // The callout is owned here from the start, but the trackers learn of it only in ApplyInputs,
  // through the queued id.
  callouts_[id] = std::make_unique<CalloutCandidate>(std::move(callout));
  state_.pending_callout_additions.insert(id);
  callouts_changed_ = true;
  return id;
}

void LabelerImpl::RemoveCalloutCandidate(CalloutCandidateId id) {
  if (!callouts_.contains(id)) return;
  // The callout itself stays in callouts_ until ApplyInputs has taken it out of the trackers. One
  // added and removed between two passes goes through both steps in the next pass, additions
  // first.
  state_.pending_callout_removals.insert(id);
  callouts_changed_ = true;
}

// Tags and map loading statuses raise no change flag: they accumulate and travel with the next
// pass that something else starts.
void LabelerImpl::AddLabelerTags(KVTx_corex::flat_hash_set<int> tags) {
  labeler_tags_.insert(tags.begin(), tags.end());
}

void LabelerImpl::AddMapLoadingStatus(MapLoadingStatus status) {
  map_loading_statuses_.push_back(std::move(status));
}

void LabelerImpl::UpdateHoveredLabel(const HoveredLabel& hovered) {
  if (StoreIfChanged(hovered, state_.hovered_label, IsEmptyHoveredLabel)) {
    hovered_changed_ = true;
    inputs_changed_ = true;
  }
}

void LabelerImpl::UpdateSelectedLabel(const SelectedLabel& selected) {
  if (StoreIfChanged(selected, state_.selected_label, IsEmptySelectedLabel)) {
    selected_changed_ = true;
    inputs_changed_ = true;
  }
}

void LabelerImpl::UpdateViewport(ViewportUpdate viewport) {
  // Not compared with the stored viewport: each call asks for a pass, even with equal content. An
  // incomplete viewport replaces a complete one and holds new passes back until a complete one
  // arrives.
  state_.viewport = std::move(viewport);
  viewport_changed_ = true;
  inputs_changed_ = true;
}

void LabelerImpl::UpdateStyle(const StyleUpdate& update) {
  if (update.has_map_style()) {
    // A map style takes precedence: the text scale is looked at only when the update has none.
    if (state_.config_set_id == update.map_style()) return;
    state_.config_set_id = update.map_style();
    inputs_changed_ = true;
    style_changed_ = true;
  } else if (update.has_text_scale_changed()) {
    inputs_changed_ = true;
    // The measurements are not cleared here, because a pass under way may still rely on them.
    // CreateLabelingPass clears them before the next pass requests its own.
    clear_text_measurements_requested_ = true;
  }
}

void LabelerImpl::UpdateEpoch(const EpochUpdate& update) {
  const EpochResourcesIdentifier epoch =
      EpochResourcesIdentifier::FromProto(update.epoch_resources_identifier());
  // An unset epoch differs from any value, so the first update always counts as a change.
  if (state_.epoch == epoch) return;
  state_.epoch = epoch;
  epoch_changed_ = true;
  style_changed_ = true;
  inputs_changed_ = true;
}

void LabelerImpl::UpdateAnnotationExperimentIds(const std::vector<int>& ids) {
  state_.annotation_experiment_ids = KVTx_corex::flat_hash_set<int>(ids.begin(), ids.end());
  inputs_changed_ = true;
}

void LabelerImpl::UpdateRestrictions(const RestrictionsUpdate& restrictions) {
  state_.restrictions = restrictions;
  restrictions_changed_ = true;
  inputs_changed_ = true;
}

void LabelerImpl::UpdateOptions(const LabelerOptions& options) {
  // The change is prepared on a copy and waits in pending_options, so a pass under way keeps the
  // options it started with. A second call before the next pass replaces the first one's options
  // as a whole.
  LabelerOptions next = options;
  // The placement runner and the lookup were made for these two: they stay as made.
  if (options_.has_enable_labeling_hysteresis()) {
    next.set_enable_labeling_hysteresis(options_.enable_labeling_hysteresis());
  } else {
    next.clear_enable_labeling_hysteresis();
  }
  if (options_.has_placement_lookup()) {
    next.set_placement_lookup(options_.placement_lookup());
  } else {
    next.clear_placement_lookup();
  }
  state_.pending_options = std::move(next);
  inputs_changed_ = true;
}

// ---- Answers.

void LabelerImpl::ReportEpochResources(EpochResourcesResponse response) {
  const LabelerTraceScope trace("Labeler::ReportEpochResources");
  for (const EpochResources& entry : response.epoch_resources()) {
    const EpochResourcesIdentifier id =
        EpochResourcesIdentifier::FromProto(entry.epoch_resources_identifier());
    // Any answer for the awaited epoch ends the wait, whatever its status, so a failed request
    // cannot hold the pass forever. Other epochs, such as those named by bundles, are not waited
    // for: a status of 1 asks for a further pass that can use them.
    if (pass_.awaited_epoch_resource == id) {
      pass_.awaited_epoch_resource.reset();
    } else if (static_cast<int>(entry.status()) == 1) {
      inputs_changed_ = true;
      callouts_changed_ = true;
    }
  }
  style_tracker_->CollectReportedEpochResources(response);
}

void LabelerImpl::ReportStyleTable(uint64_t request_id, std::string table) {
  const LabelerTraceScope trace("Labeler::ReportStyleTable");
  // An empty table also ends the wait when its id matches. A table with content that the pass does
  // not wait for asks for another pass instead.
  if (pass_.outstanding_style_table_request == request_id) {
    pass_.outstanding_style_table_request.reset();
  } else if (!table.empty()) {
    inputs_changed_ = true;
    callouts_changed_ = true;
  }
  style_tracker_->CollectReportedStyleTable(request_id, table);
}

void LabelerImpl::ReportIconLayerSize(MeasureIconLayerResponse response) {
  // The id is read before the response is moved from. Removing the last outstanding request does
  // not start a pass here: the next RunTasks call sees the empty container through
  // ShouldStartNewLabelingPassForPendingIcons.
  pass_.outstanding_icon_requests.erase(response.request_id());
  style_tracker_->InsertIconMeasurement(std::move(response));
}

void LabelerImpl::ReportTextSize(MeasureTextResponse response) {
  pass_.outstanding_text_requests.erase(response.request_id());
  style_tracker_->InsertTextMeasurement(std::move(response));
}

void LabelerImpl::ReportDrapePoint(DrapePointResponse response) {
  // With no container of drape requests the response is dropped without reaching the style
  // tracker.
  if (!pass_.outstanding_drape_requests.has_value()) return;
  const bool removed = pass_.outstanding_drape_requests->erase(response.request_id()) > 0;
  style_tracker_->InsertDrapePoint(std::move(response));
  // Drape points never hold a pass back, so they take effect through a later one. With three
  // requests outstanding, the first two answers change no flag and the third asks for a single new
  // pass. An unknown id asks for none, even when the container is already empty.
  if (removed && pass_.outstanding_drape_requests->empty()) inputs_changed_ = true;
}

void LabelerImpl::ReportRedrapeEvent() {
  redrape_all_ = true;
  inputs_changed_ = true;
}

void LabelerImpl::ReportRedrapeEvent(zvk::SetView<LabelCandidateBundleId> bundle_ids) {
  // The ids go straight into pass_, and CreateLabelingPass carries them over to the state of the
  // next pass.
  bundle_ids.ForEach([this](LabelCandidateBundleId id) { pass_.bundles_to_redrape.insert(id); });
  inputs_changed_ = true;
}

void LabelerImpl::ReportMajorLabelingInputChangeEvent() {
  // Consumed by the next pass: ApplyInputs moves the flag into pass_ and resets it, so one event
  // affects one pass.
  major_input_change_ = true;
  inputs_changed_ = true;
}

// ---- Scheduling.

RunTasksResponse LabelerImpl::RunTasks(LabelerCallbacks* callbacks, bool throttle) {
  RunTasksResponse response;
  // A callback may call back into the labeler. A nested RunTasks call is turned away here, with -1
  // for "no pass due", before it can touch the pass that the outer call is working on.
  if (running_) {
    response.set_next_pass_delay_ms(-1);
    response.set_labeler_status(RunTasksResponse::LABELER_BUSY);
    return response;
  }
  running_ = true;
  const LabelerTraceScope trace("Labeler::RunTasks");
  // Remembered before CreateLabelingPass clears the change flags, because the choice below still
  // depends on it.
  const bool start = ShouldStartNewLabelingPass();
  bool skip_preparation = false;
  if (start || ShouldStartNewLabelingPassForPendingIcons()) {
    UpdateWaitTimeUntilNextLabelingPass(throttle);
    if (GetWaitTimeUntilNextLabelingPassMs() == 0) {
      CreateLabelingPass();
      // A pass started only because icons arrived skips the readiness steps and runs at once with
      // the candidates of the previous pass. It leaves pass_in_progress_ false, so the check
      // further down does not run it again.
      if (!start) RunLabelingPass(*callbacks);
      skip_preparation = true;
    }
  }
  // Reached when no pass is due or when the throttle still holds it back: the waiting time can be
  // used to request style resources.
  if (!skip_preparation && !pass_in_progress_) PrepareNextLabelingPass(*callbacks);
  // Serves both a pass created just above and one that an earlier call left waiting for answers.
  if (IsLabelingPassReadyToRun(*callbacks)) RunLabelingPass(*callbacks);
  style_tracker_->EvictUnusedMeasurements();
  running_ = false;

  // Asked again after the work, since the pass cleared the flags and callbacks may have raised
  // them anew. While a pass waits for answers both checks are false, so the delay is -1 even
  // though the pass is not finished.
  const bool due = ShouldStartNewLabelingPass() || ShouldStartNewLabelingPassForPendingIcons();
  response.set_next_pass_delay_ms(due ? GetWaitTimeUntilNextLabelingPassMs() : -1);
  response.set_labeler_status(CurrentLabelerStatus());
  return response;
}

KVTx_imp::Future<RunTasksResponse> LabelerImpl::RunTasksAsync(LabelerCallbacks* callbacks,
                                                              bool throttle) {
  Labeler& self = *this;
  // The work runs inside this call: the future is built from a response that already exists.
  return KVTx_imp::Future<RunTasksResponse>(self.RunTasks(callbacks, throttle));
}

bool LabelerImpl::HasSomethingToLabel() const {
  // Bundles queued for removal are still in the repository and still count. Removing the last
  // bundle therefore starts one more pass, which takes its labels away, and after that there is
  // nothing left to label.
  return !repository_->empty() || !state_.pending_bundle_additions.empty() ||
         (state_.selected_label.has_value() && state_.selected_label->has_fallback_label()) ||
         !callouts_.empty();
}

RunTasksResponse_LabelerStatus LabelerImpl::CurrentLabelerStatus() const {
  // The order of the checks is the order of precedence: missing inputs hide an invalid viewport,
  // which hides outstanding requests, which hide remaining work.
  if (!state_.epoch || !state_.config_set_id || !state_.viewport) return RunTasksResponse::LABELER_MISSING_INPUTS;
  if (!ViewportIsComplete(*state_.viewport)) return RunTasksResponse::LABELER_INVALID_VIEWPORT;
  if (!pass_.outstanding_text_requests.empty() || pass_.outstanding_style_table_request ||
      pass_.awaited_epoch_resource) {
    return RunTasksResponse::LABELER_WAITING_FOR_RESOURCES;
  }
  if (!options_.skip_icon_wait() && !pass_.outstanding_icon_requests.empty()) {
    return RunTasksResponse::LABELER_WAITING_FOR_RESOURCES;
  }
  if (!inputs_changed_ && !callouts_changed_) return RunTasksResponse::LABELER_IDLE;
  return HasSomethingToLabel() ? RunTasksResponse::LABELER_HAS_WORK : RunTasksResponse::LABELER_IDLE;
}

// The no_epoch_resources option lifts the need for an epoch and a config set, but never the need
// for a complete viewport.
bool LabelerImpl::HasValidLabelingPassState() const {
  return (state_.epoch.has_value() || options_.no_epoch_resources()) &&
         (state_.config_set_id.has_value() || options_.no_epoch_resources()) && state_.viewport &&
         ViewportIsComplete(*state_.viewport);
}

bool LabelerImpl::ShouldStartNewLabelingPass() const {
  if (pass_in_progress_ || !HasValidLabelingPassState()) return false;
  return HasSomethingToLabel() && (inputs_changed_ || callouts_changed_);
}

// True once all the icons that an earlier pass went without have arrived. Unless the option asks
// for the repeat in any case, something that waited for an icon must also have been placed or be a
// callout.
bool LabelerImpl::ShouldStartNewLabelingPassForPendingIcons() const {
  if (pass_in_progress_ || !pass_.ran_with_pending_icons ||
      !pass_.outstanding_icon_requests.empty() || !HasValidLabelingPassState()) {
    return false;
  }
  return options_.repeat_pass_for_pending_icons() ||
         WasAnyPendingIconPlacedInPreviousLabelingPass();
}

bool LabelerImpl::WasAnyPendingIconPlacedInPreviousLabelingPass() const {
  // Callouts are not among the placed labels, so one that waited for an icon is enough by itself.
  if (callout_waited_for_icon_) return true;
  const auto& placed = placement_runner_->previous_placed_labels();
  return std::any_of(candidates_with_pending_icons_.begin(), candidates_with_pending_icons_.end(),
                     [&](LabelCandidateId id) { return placed.contains(id); });
}

void LabelerImpl::UpdateWaitTimeUntilNextLabelingPass(bool throttle) {
  const uint32_t interval = options_.min_labeling_pass_interval_ms();
  if (interval == 0) return;
  const KVTx_corex::Time now = clock_->TimeNow();
  if (!throttle) {
    next_pass_time_ = now;
    // Only the first throttled call sets the deadline. With an interval of 100 ms and calls at 0,
    // 40 and 100 ms, the deadline stays at 100 and the waits are 100, 60 and 0. If every call
    // moved it, frequent calls would put the pass off without end. CreateLabelingPass disarms it.
    next_pass_time_armed_ = false;
  } else if (!next_pass_time_armed_) {
    next_pass_time_ = now + KVTx_corex::Milliseconds(interval);
    next_pass_time_armed_ = true;
  }
}

int32_t LabelerImpl::GetWaitTimeUntilNextLabelingPassMs() const {
  if (options_.min_labeling_pass_interval_ms() == 0) return 0;
  const KVTx_corex::Time now = clock_->TimeNow();
  if (now >= next_pass_time_) return 0;
  // The host's interval is unsigned 32-bit: a wait past the int32 range must not wrap into a
  // negative delay, which reads as "no pass due".
  const int64_t wait = KVTx_corex::ToInt64Milliseconds(next_pass_time_ - now);
  // An interval of 3000000000 ms, just armed, is reported as 2147483647.
  return static_cast<int32_t>(std::min<int64_t>(wait, std::numeric_limits<int32_t>::max()));
}

void LabelerImpl::PrepareNextLabelingPass(LabelerCallbacks& callbacks) {
  if (!options_.request_resources_early()) return;
  if (epoch_changed_ && state_.epoch) {
    // The flag is lowered along with the update, so ApplyInputs does not announce the same epoch
    // again.
    style_tracker_->UpdateEpoch(*state_.epoch);
    epoch_changed_ = false;
  }
  if (!state_.epoch) return;
  // The results are ignored because no pass exists to wait for them. A pass created later finds
  // the resource present or the request in flight, and in the second case waits for it without
  // sending another.
  MaybeRequestEpochResource(*state_.epoch, callbacks);
  if (state_.config_set_id) {
    MaybeRequestStyleTableResource(*state_.epoch, *state_.config_set_id, callbacks);
  }
}

bool LabelerImpl::IsLabelingPassReadyToRun(LabelerCallbacks& callbacks) {
  if (!pass_in_progress_) return false;
  LabelerTiming::ScopedTimer timer(clock_, &pass_.timing.pass_time);
  // This is the step that advances the pass and may call out to the host, so asking for readiness
  // is not a plain query.
  ProcessResponsesAndMaybeRequestCallbacks(callbacks);
  if (!pass_.candidates_prepared) return false;
  // Text measurements are required in every case. Missing icons hold the pass back only if the
  // option says so: otherwise it runs now and is repeated when they arrive.
  return pass_.text_measurements_complete &&
         (!options_.wait_for_icon_measurements() || pass_.outstanding_icon_requests.empty());
}

void LabelerImpl::ProcessResponsesAndMaybeRequestCallbacks(LabelerCallbacks& callbacks) {
  // Each step below has its own flag in pass_, so calling this again while answers are outstanding
  // continues where it stopped and repeats no request.
  if (!pass_.style_resources_requested) {
    RequestStyleResources(callbacks);
    pass_.style_resources_requested = true;
  }
  if (options_.request_drape_points() && !pass_.drape_points_requested) {
    LabelerTiming::ScopedTimer timer(clock_, &pass_.timing.prep_time);
    RequestDrapeResources(callbacks);
    pass_.drape_points_requested = true;
  }
  // Candidates are built from styles: they wait until the pass's own resources are in.
  if (pass_.awaited_epoch_resource || pass_.outstanding_style_table_request) return;
  if (!pass_.candidates_prepared) {
    state_tracker_
        ->PrepareLabelCandidates(pass_.annotation_experiment_ids, pass_.config_set_id,
                                 pass_.viewport, placement_lookup_.get())
        .AddTo(pass_.timing);
    pass_.candidates_prepared = true;
    state_tracker_->callout_state_tracker().PrepareCalloutCandidates();
  }
  {
    LabelerTiming::ScopedTimer timer(clock_, &pass_.timing.prep_time);
    // The flag stays raised over passes in which the option is off, and is lowered by the first
    // pass that acts on it.
    if (options_.pre_labeling_icon_measurements() && style_changed_) {
      style_changed_ = false;
      RequestPreLabelingMeasurements(callbacks);
    }
    if (!pass_.measurements_requested) {
      RequestMeasurements(callbacks);
      pass_.measurements_requested = true;
    }
    if (!pass_.selected_label_measurements_requested) {
      RequestSelectedLabelMeasurements(callbacks);
      pass_.selected_label_measurements_requested = true;
    }
  }
  // Checked after the requests above, so a host that answers inside the callback lets the pass go
  // on in the same call.
  if (!pass_.outstanding_text_requests.empty()) return;
  pass_.text_measurements_complete = true;
  if (pass_.outstanding_icon_requests.empty()) return;
  // Also raised while wait_for_icon_measurements holds the pass back. By the time that pass runs
  // no icon is outstanding, so RunLabelingPass treats the icons as completed and lowers the flag
  // in the same run.
  pass_.ran_with_pending_icons = true;
  // Several candidates can wait for one icon, so each outstanding key is resolved to all its
  // waiters. They are recorded now because answered requests disappear from the container.
  for (const auto& [request_id, key] : pass_.outstanding_icon_requests) {
    if (auto it = candidate_icon_waiters_.find(key); it != candidate_icon_waiters_.end()) {
      candidates_with_pending_icons_.insert(it->second.begin(), it->second.end());
    }
    if (callout_icon_waiters_.contains(key)) callout_waited_for_icon_ = true;
  }
}

void LabelerImpl::RequestStyleResources(LabelerCallbacks& callbacks) {
  if (options_.no_epoch_resources()) return;
  // With an epoch of 0 or a config set of -1 the pass requests nothing for itself, but the bundles
  // below are still looked at.
  if (pass_.epoch.epoch != 0 && pass_.config_set_id != -1) {
    if (MaybeRequestEpochResource(pass_.epoch, callbacks)) {
      pass_.awaited_epoch_resource = pass_.epoch;
    }
    pass_.outstanding_style_table_request =
        MaybeRequestStyleTableResource(pass_.epoch, pass_.config_set_id, callbacks);
  }
  // Resources named by bundles are requested but not awaited, so a slow one cannot hold up the
  // whole pass. The Report methods ask for another pass when they arrive.
  for (const auto& [id, bundle] : repository_->bundles()) {
    const LabelCandidates& message = bundle->label_candidates();
    const EpochResourcesIdentifier epoch =
        EpochResourcesIdentifier::FromProto(message.epoch_resources_identifier());
    if (bundle->UsesEpochResource()) MaybeRequestEpochResource(epoch, callbacks);
    if (bundle->UsesStyleTable() && message.has_epoch_resources_identifier()) {
      MaybeRequestStyleTableResource(epoch, pass_.config_set_id, callbacks);
    }
  }
}

bool LabelerImpl::MaybeRequestEpochResource(const EpochResourcesIdentifier& epoch,
                                            LabelerCallbacks& callbacks) {
  if (style_tracker_->HasEpochResource(epoch)) return false;
  // At most one request per epoch is in flight: a later pass joins the one already sent.
  if (!style_tracker_->IsWaitingForEpochResource(epoch)) {
    callbacks.GetEpochResources(style_tracker_->NextEpochResourcesRequest(epoch));
  }
  // Asked again because the host may have answered inside the callback. Returning true then would
  // leave the pass waiting for an answer that has already come.
  return style_tracker_->IsWaitingForEpochResource(epoch);
}

// Returns the id of the request to wait for, or nullopt when the table is present or was reported
// from within the callback.
std::optional<uint64_t>
LabelerImpl::MaybeRequestStyleTableResource(const EpochResourcesIdentifier& epoch,
                                            int32_t config_set_id, LabelerCallbacks& callbacks) {
  if (style_tracker_->HasStyleTable(epoch, config_set_id)) return std::nullopt;
  std::optional<uint64_t> id =
      style_tracker_->GetPendingRequestIdForStyleTable(epoch, config_set_id);
  if (!id) {
    StyleTableRequest request = style_tracker_->NextStyleTableRequest(epoch, config_set_id);
    // Read before the request is moved into the callback.
    id = request.request_id();
    callbacks.GetStyleTable(std::move(request));
  }
  if (!style_tracker_->IsWaitingForStyleTable(epoch, config_set_id)) return std::nullopt;
  return id;
}

// ---- The pass.

void LabelerImpl::CreateLabelingPass() {
  pass_in_progress_ = true;
  next_pass_time_ = clock_->TimeNow();
  next_pass_time_armed_ = false;
  // Lowered before the inputs are applied and before any callback runs, so a change that comes in
  // later raises the flag again and gets its own pass.
  inputs_changed_ = false;
  callouts_changed_ = false;
  // Kept for the whole pass, since both the labeling job and the callout job are told whether the
  // measurements were dropped.
  text_measurements_cleared_ = clear_text_measurements_requested_;
  if (clear_text_measurements_requested_) {
    style_tracker_->ClearTextMeasurements();
    clear_text_measurements_requested_ = false;
  }

  // Icon and drape requests outlive the pass that made them and are carried over, as is the note
  // that a pass ran without its icons. Losing them would mean that late icons never trigger a
  // repeat. Text requests and style waits start afresh.
  LabelingPassState fresh(clock_);
  fresh.ran_with_pending_icons = pass_.ran_with_pending_icons;
  fresh.outstanding_icon_requests = std::move(pass_.outstanding_icon_requests);
  fresh.bundles_to_redrape = std::move(pass_.bundles_to_redrape);
  fresh.outstanding_drape_requests = std::move(pass_.outstanding_drape_requests);
  pass_ = std::move(fresh);

  if (state_.epoch && state_.config_set_id) {
    pass_.epoch = *state_.epoch;
    pass_.config_set_id = *state_.config_set_id;
  }
  pass_.viewport = state_.viewport.value_or(ViewportUpdate());
  // From here on the pass reads its own copies, so updates during the wait for answers cannot mix
  // two states in one result.
  pass_.selected_label = state_.selected_label;
  pass_.annotation_experiment_ids = state_.annotation_experiment_ids;
  pass_.redrape_all = std::exchange(redrape_all_, false);

  LabelerTiming::ScopedTimer pass_timer(clock_, &pass_.timing.pass_time);
  LabelerTiming::ScopedTimer preprocess_timer(clock_, &pass_.timing.preprocess_time);
  ApplyInputs();
}

void LabelerImpl::ApplyInputs() {
  // First: every later step of the pass reads the options.
  if (state_.pending_options) {
    // Assigned in place: both trackers were given the address of options_.
    options_ = *state_.pending_options;
    state_.pending_options.reset();
  }
  if (viewport_changed_ && state_.viewport && state_.viewport->has_camera() &&
      state_.viewport->has_projection_snapshot()) {
    state_tracker_->callout_state_tracker().UpdateViewportZoom(state_.viewport->zoom());
  }
  viewport_changed_ = false;
  if (epoch_changed_ && state_.epoch) style_tracker_->UpdateEpoch(*state_.epoch);
  epoch_changed_ = false;
  AddPendingBundles();
  RemovePendingBundles();
  for (auto& [id, hint] : state_.pending_hint_additions) {
    // The tracker gets the hint first, because the next line moves it away.
    state_tracker_->SetLabelingHint(id, hint);
    hints_[id] = std::move(hint);
  }
  state_.pending_hint_additions.clear();
  for (LabelingHintBundleId id : state_.pending_hint_removals) {
    state_tracker_->RemoveLabelingHint(id);
    hints_.erase(id);
  }
  state_.pending_hint_removals.clear();
  if (restrictions_changed_) state_tracker_->SetRestrictions(state_.restrictions);
  for (CalloutCandidateId id : state_.pending_callout_additions) {
    if (auto it = callouts_.find(id); it != callouts_.end()) {
      style_tracker_->RecordAddedCandidate(id, std::nullopt,
                                           InlineStyles(it->second->inline_style()));
      state_tracker_->callout_state_tracker().AddCalloutCandidate(id, *it->second);
    }
  }
  state_.pending_callout_additions.clear();
  for (CalloutCandidateId id : state_.pending_callout_removals) {
    // The trackers are told before the callout is destroyed, as the state tracker was given the
    // object held in callouts_.
    style_tracker_->RecordRemovedCandidate(id, std::nullopt);
    state_tracker_->callout_state_tracker().RemoveCalloutCandidate(id);
    callouts_.erase(id);
  }
  state_.pending_callout_removals.clear();
  restrictions_changed_ = false;
  // Comes after the queued bundles and hints, because it uses the same bundle queues for the
  // fallback bundle and expects to find them empty.
  ApplySelectedLabel();
  if (hovered_changed_) {
    std::optional<HoveredLabel> hovered = state_.hovered_label;
    if (hovered && IsEmptyHoveredLabel(*hovered)) hovered.reset();
    state_tracker_->SetHoveredLabel(std::move(hovered));
  }
  hovered_changed_ = false;
  pass_.major_input_change = std::exchange(major_input_change_, false);
  pass_.labeler_tags = std::move(labeler_tags_);
  // A moved-from container has no guaranteed content, so it is cleared explicitly before new tags
  // are collected.
  labeler_tags_.clear();
  pass_.map_loading_statuses = std::move(map_loading_statuses_);
  map_loading_statuses_.clear();
}

void LabelerImpl::AddPendingBundles() {
  auto additions = std::move(state_.pending_bundle_additions);
  state_.pending_bundle_additions.clear();
  for (auto& [id, bundle] : additions) {
    LabelCandidateBundle& added = repository_->AddBundle(std::move(bundle));
    // The local pointer has been moved from, so the reference returned by the repository is used.
    style_tracker_->RecordAddedCandidate(id, BundleEpoch(added),
                                         InlineStyles(added.label_candidates().inline_style()));
  }
}

void LabelerImpl::RemovePendingBundles() {
  auto removals = std::move(state_.pending_bundle_removals);
  state_.pending_bundle_removals.clear();
  for (LabelCandidateBundleId id : removals) {
    LabelCandidateBundle* bundle = repository_->GetBundle(id);
    if (bundle == nullptr) continue;
    // Recorded while the bundle is still at hand, since its epoch is read from it.
    style_tracker_->RecordRemovedCandidate(id, BundleEpoch(*bundle));
    // The bundle is parked in pass_ and not destroyed: the state tracker may refer to it until
    // OnLabelingPassDone.
    pass_.removed_bundles.try_emplace(id, repository_->RemoveBundle(id));
  }
}

void LabelerImpl::ApplySelectedLabel() {
  // A fallback bundle stands in for a selected label that carries its own operation.
  const bool must_exist =
      state_.selected_label.has_value() && state_.selected_label->has_fallback_label();
  // Nothing to do when the selection is unchanged and the fallback bundle exists exactly when it
  // should.
  if (!selected_changed_ && must_exist == selected_bundle_id_.has_value()) return;
  // A changed selection never edits the old bundle: it is removed by the usual route, which keeps
  // it alive to the end of the pass, and any replacement gets a new id.
  if (selected_bundle_id_) {
    state_.pending_bundle_removals.insert(*selected_bundle_id_);
    RemovePendingBundles();
    selected_bundle_id_.reset();
  }
  if (must_exist) {
    const SelectedLabel& selected = *state_.selected_label;
    LabelCandidates candidates;
    *candidates.mutable_label_group()->add_label_op() = selected.fallback_label();
    *candidates.mutable_inline_style() = selected.fallback_selected_styles();
    // Copied only when set, because calling the mutable accessor would make an absent transform
    // present.
    if (selected.has_local_to_ecef_transform()) {
      *candidates.mutable_local_to_ecef_transform() = selected.local_to_ecef_transform();
    }
    candidates.set_world_based_vertex_encoding(selected.world_based_vertex_encoding());
    const LabelCandidateBundleId id(next_bundle_id_++);
    state_.pending_bundle_additions.insert(
        {id, std::make_unique<LabelCandidateBundle>(std::move(candidates), id)});
    selected_bundle_id_ = id;
    AddPendingBundles();
  }
  std::optional<SelectedLabel> selected = state_.selected_label;
  if (selected && IsEmptySelectedLabel(*selected)) selected.reset();
  state_tracker_->set_selected_bundle_id(selected_bundle_id_);
  state_tracker_->SetSelectedLabel(std::move(selected));
  selected_changed_ = false;
}

LabelingJob LabelerImpl::GenerateLabelingJob() {
  return state_tracker_->GenerateLabelingJob(pass_.config_set_id, pass_.viewport,
                                             text_measurements_cleared_, pass_.major_input_change);
}

// Builds a job for a viewport other than the pass's own, with the pass's config set and both
// change notes off.
LabelingJob LabelerImpl::GenerateLabelingJob(const ViewportUpdate& viewport) {
  return state_tracker_->GenerateLabelingJob(pass_.config_set_id, viewport, false, false);
}

void LabelerImpl::RunLabelingPass(LabelerCallbacks& callbacks) {
  // Say a pass runs with one icon outstanding: this is false and the flag stays up. The icon is
  // reported, the next pass inherits the flag with no request left, and this is true.
  const bool pending_icons_completed =
      pass_.ran_with_pending_icons && pass_.outstanding_icon_requests.empty();
  // Candidates keep the tree they built around a placeholder until told that their icons
  // arrived; without this a label would show its placeholder for good.
  if (pending_icons_completed) {
    state_tracker_->UpdateActiveLabelCandidatesPendingIconReadyState(
        candidates_with_pending_icons_);
  }
  PlacedLabelUpdate update;
  {
    LabelerTiming::ScopedTimer pass_timer(clock_, &pass_.timing.pass_time);
    LabelerTiming::ScopedTimer placement_timer(clock_, &pass_.timing.placement_time);
    update = placement_runner_->RunLabelingPass(GenerateLabelingJob());
  }
  // Outside the scope above, so that both timers have stopped and their time is part of the
  // metrics.
  pass_.timing.AddTo(*update.mutable_labeling_pass_metrics()->mutable_timing_metrics());
  for (int tag : pass_.labeler_tags) update.add_labeler_tags(tag);
  for (const MapLoadingStatus& s : pass_.map_loading_statuses) {
    *update.add_map_loading_statuses() = s;
  }
  callbacks.UpdatePlacedLabels(std::move(update));

  callbacks.UpdateMeasuredCallouts(callout_measurer_->MeasureCallouts(
      state_tracker_->callout_state_tracker().GenerateCalloutMeasurementJob(
          pass_.config_set_id, text_measurements_cleared_)));

  // The tracker forgets removed bundles before they are destroyed.
  state_tracker_->OnLabelingPassDone();
  pass_.removed_bundles.clear();
  // From here the scheduling checks can allow a new pass. It comes after the cleanup, so no new
  // pass begins while removed bundles are still held.
  pass_in_progress_ = false;
  // The waiters are kept until every icon has arrived, because until then a repeat pass still has
  // to find out whom the icons concern.
  if (pending_icons_completed) {
    pass_.ran_with_pending_icons = false;
    candidates_with_pending_icons_.clear();
    candidate_icon_waiters_.clear();
    callout_icon_waiters_.clear();
    callout_waited_for_icon_ = false;
  }
}

}  // namespace vuvizar::labeler
