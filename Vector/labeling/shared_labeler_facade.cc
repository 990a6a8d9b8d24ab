/*
 * Collects a frame's labeling inputs on one side and runs the placement engine on its own thread
 * on the other. A batch fills the pending fields under update_condition_; closing it raises
 * work_pending_, and the thread's loop then prepares callouts, takes the pending inputs, applies
 * them to the engine and runs a step. The delay the engine answers decides whether the loop sleeps
 * until it is woken or schedules another step itself. Label updates and callout operations queue
 * under their own mutexes until they are drained. Steps run only between Start() and Stop(), and
 * EndThread() must have finished before the object's memory goes.
 */
#include "Vector/labeling/shared_labeler_facade.h"

#include "Vector/labeling/callout_labelable_feature.h"
#include "Vector/labeling/label_change_op.h"
#include "Vector/labeling/labeling_params.h"
#include "Vector/labels/render_image_label.h"
#include "model/style/KVTStyleTable.h"
#include "platform/dispatch/queue.h"
#include "platform/dispatch/semaphore.h"
#include "platform/foundation/process_exit.h"
#include "platform/foundation/thread.h"
#include "schemas/vuvizar/labeler/labeling_pass_metrics.schema.h"
#include "tiles/KVTStyleTableService.h"

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

namespace kvtcore::vector {

using platform::foundation::Condition;
using vuvizar::labeler::LabelerOptions;

namespace {

// The engine's status values that mean it still has labeling to do.
constexpr int32_t kStatusWorking = 2;
constexpr int32_t kStatusWaiting = 4;

}  // namespace

// The roster is allocated once and never freed, so it is still usable while exit handlers and
// static destructors run.
platform::foundation::ExitRoster<SharedLabelerFacade>& SharedLabelerFacade::Live() {
  static auto* const live = new platform::foundation::ExitRoster<SharedLabelerFacade>(
      platform::foundation::ExitStage::kThreads, &SharedLabelerFacade::EndThreadsAtExit);
  return *live;
}

// Every thread is asked to end before the first wait, so they wind down side by side under one
// shared deadline. With three facades the total wait is bounded by that deadline, not by three
// times it.
void SharedLabelerFacade::EndThreadsAtExit(const std::vector<SharedLabelerFacade*>& facades) {
  for (SharedLabelerFacade* facade : facades) facade->RequestThreadExit();
  const auto deadline = platform::foundation::ExitDeadline();
  for (SharedLabelerFacade* facade : facades) {
    // The signal is the destructor's to take: it goes back once seen.
    if (facade->thread_exited_->wait(deadline)) facade->thread_exited_->signal();
  }
}

// Adds one pass to running totals, so passes of 3 ms and 5 ms leave pass_time_ns at 8,000,000 and
// pass_count at 2. It takes no lock itself; the facade's own instance is guarded by
// updates_mutex_.
void LabelerTiming::AddFrom(const vuvizar::labeler::LabelingPassTimingMetrics& metrics) {
  pass_time_ns += static_cast<uint64_t>(metrics.pass_time_ns());
  preprocess_time_ns += static_cast<uint64_t>(metrics.preprocess_time_ns());
  dedupe_time_ns += static_cast<uint64_t>(metrics.dedupe_time_ns());
  prep_time_ns += static_cast<uint64_t>(metrics.prep_time_ns());
  annotations_time_ns += static_cast<uint64_t>(metrics.annotations_time_ns());
  placement_time_ns += static_cast<uint64_t>(metrics.placement_time_ns());
  ++pass_count;
}

// Holds a condition's lock for its scope; the release signals first, so that every unlock
// may wake a thread sleeping on the condition.
class SCOPED_LOCKABLE SharedLabelerFacade::ConditionLock {
 public:
  explicit ConditionLock(Condition& condition) EXCLUSIVE_LOCK_FUNCTION(condition)
      : condition_(condition) {
    condition_.lock();
  }
  ~ConditionLock() UNLOCK_FUNCTION() {
    condition_.signal();
    condition_.unlock();
  }
  // A copy would unlock the same condition a second time when it went out of scope.
  ConditionLock(const ConditionLock&) = delete;
  ConditionLock& operator=(const ConditionLock&) = delete;

 private:
  Condition& condition_;
};

// Holds update_condition_ from construction to destruction, so the setters write the pending
// fields without locking. While a batch is open, the labeling thread cannot take its inputs and
// waits at the start of NextDelayAfterRunningTasks(), so batches should be short. The lock spans
// two functions, which the static thread analysis cannot follow, hence the opt-outs.
class SharedLabelerFacade::BatchUpdaterImpl final : public BatchUpdater {
 public:
  explicit BatchUpdaterImpl(SharedLabelerFacade* facade) NO_THREAD_SAFETY_ANALYSIS
      : facade_(facade) {
    facade_->update_condition_.lock();
  }

  ~BatchUpdaterImpl() override NO_THREAD_SAFETY_ANALYSIS {
    facade_->update_condition_.signal();
    facade_->update_condition_.unlock();
    // Runs after the unlock, so worker_condition_ is never taken under update_condition_ here, and
    // the woken thread can take the inputs at once.
    if (changed_) facade_->MarkWorkPendingAndWake();
  }

  void UpdateStyle(vuvizar::labeler::StyleUpdate update) override NO_THREAD_SAFETY_ANALYSIS {
    if (update.has_map_style()) {
      // Published at once, not at the next step, and kept when a later update carries no map
      // style.
      facade_->map_style_.store(update.map_style(), std::memory_order_release);
    }
    // Replaces any update not yet taken as a whole; nothing is merged. The viewport, epoch,
    // selection, restrictions, options and experiment ids work the same way: the last value before
    // a step wins.
    facade_->pending_style_ = std::move(update);
    changed_ = true;
  }

  uint64_t AddLabelCandidates(CandidatesBlock block) override NO_THREAD_SAFETY_ANALYSIS {
    // Ids only grow and are not reused, which lets the step sort by id to recover the order of
    // adding. The increment comes first, so 0 is never handed out.
    const uint64_t id = ++facade_->last_bundle_id_;
    facade_->pending_additions_[id] = std::move(block);
    changed_ = true;
    return id;
  }

  void RemoveLabelCandidates(uint64_t bundle_id) override NO_THREAD_SAFETY_ANALYSIS {
    // A bundle still waiting to be added is simply never built.
    if (facade_->pending_additions_.erase(bundle_id) == 0) {
      // The step has already taken this bundle. If bundle 7 is added and removed before a step,
      // the erase above finds it and nothing is queued; if a step came between, 7 is queued here
      // for the engine. An unknown id is queued too, and the step skips it.
      facade_->pending_removals_.push_back(bundle_id);
    }
    changed_ = true;
  }

  void AddLabelerTags(KVTx_corex::flat_hash_set<int> tags) override NO_THREAD_SAFETY_ANALYSIS {
    auto& pending = facade_->pending_labeler_tags_;
    if (!pending.has_value()) {
      pending = std::move(tags);
      return;
    }
    pending->insert(tags.begin(), tags.end());
    changed_ = true;
  }

  void
  UpdateSelectedLabel(vuvizar::labeler::SelectedLabel label) override NO_THREAD_SAFETY_ANALYSIS {
    facade_->pending_selected_label_ = std::move(label);
    changed_ = true;
  }

  void UpdateViewport(vuvizar::labeler::ViewportUpdate update) override NO_THREAD_SAFETY_ANALYSIS {
    facade_->pending_viewport_ = std::move(update);
    changed_ = true;
  }

  void UpdateEpoch(vuvizar::labeler::EpochUpdate update) override NO_THREAD_SAFETY_ANALYSIS {
    facade_->pending_epoch_ = std::move(update);
    changed_ = true;
  }

  void UpdateAnnotationExperimentIds(std::vector<int> ids) override NO_THREAD_SAFETY_ANALYSIS {
    facade_->pending_annotation_experiment_ids_ = std::move(ids);
    changed_ = true;
  }

  void UpdateRestrictions(vuvizar::labeler::RestrictionsUpdate update) override
      NO_THREAD_SAFETY_ANALYSIS {
    facade_->pending_restrictions_ = std::move(update);
    changed_ = true;
  }

  void UpdateOptions(vuvizar::labeler::LabelerOptions options) override NO_THREAD_SAFETY_ANALYSIS {
    facade_->pending_options_ = std::move(options);
    changed_ = true;
  }

  void ReportMajorLabelingInputChangeEvent() override NO_THREAD_SAFETY_ANALYSIS {
    facade_->major_input_change_ = true;
    changed_ = true;
  }

 private:
  SharedLabelerFacade* const facade_;
  bool changed_ = false;
};

SharedLabelerFacade::SharedLabelerFacade(Context context, LabelerOptions options,
                                         bool create_labeler_on_thread, LabelerFactory factory)
    : context_(std::move(context)), factory_(std::move(factory)) {
  if (!factory_) {
    factory_ = [](LabelerOptions o) { return vuvizar::labeler::CreateLabeler(std::move(o)); };
  }
  // Passes a copy, because the thread's closure below still moves from options. Building here
  // needs no lock, since the thread does not exist yet.
  if (!create_labeler_on_thread) labeler_ = factory_(options);
  update_condition_.setName("update_condition");
  worker_condition_.setName("worker_condition");
  labeler_condition_.setName("labeler_condition");
  // Must exist before the thread starts: ThreadMain() takes its own reference to it and signals it
  // as its last act.
  thread_exited_ = platform::dispatch::Semaphore::create(0);
  // The thread reaches the facade by a raw pointer: the destructor waits for it to end.
  thread_ = platform::foundation::Thread::create(
      [this, options = std::move(options)]() mutable { ThreadMain(std::move(options)); });
  thread_->setName("Map Labeler");
  thread_->setQualityOfService(platform::foundation::QualityOfService::kUtility);
  Live().Add(this);
  thread_->start();
}

SharedLabelerFacade::~SharedLabelerFacade() {
  EndThread();
}

// Runs twice for an object made by Make(): once from the deleter and again from the destructor,
// where thread_ended_ turns it into a no-op. Without that flag the second wait would block, as the
// thread signals only once. Called on the labeling thread, it would wait for itself.
void SharedLabelerFacade::EndThread() {
  if (thread_ended_) return;
  Live().Remove(this);
  RequestThreadExit();
  thread_exited_->wait();
  thread_ended_ = true;
}

void SharedLabelerFacade::RequestThreadExit() {
  ConditionLock worker(worker_condition_);
  // Taking the engine's lock waits out a step that is inside the engine.
  ConditionLock labeler(labeler_condition_);
  // Set under worker_condition_, which the loop holds whenever it tests the flag, so the request
  // cannot slip in between the test and the sleep. Leaving the scope signals that condition and
  // ends either a plain or a timed wait.
  exit_requested_ = true;
}

void SharedLabelerFacade::ThreadMain(LabelerOptions options) {
  {
    ConditionLock labeler(labeler_condition_);
    // Null only when the constructor was told to leave the engine to this thread. It is built
    // before the first wait, so it is there even if Start() is never called.
    if (labeler_ == nullptr) labeler_ = factory_(std::move(options));
  }
  // The destructor may free the facade as soon as the signal lands; the semaphore must live
  // through the signal call itself.
  const auto exited = thread_exited_;
  // Maps the facade's bundle ids to the engine's handles. Only this thread touches it, so it needs
  // no lock.
  BundleMap bundles;
  while (WaitAndCheckIfContinueRunningTasks()) {
    RunTasks(bundles);
    // A pass may have been the first to shape some text, or to load a font, in a library that
    // registers an exit handler as it does.
    platform::foundation::MoveExitHookToFront();
  }
  exited->signal();
}

// Sleeps until there is work and the facade is not stopped, and returns false once an exit is
// requested. Both flags are tested again after every wake, since any release of the lock signals.
// An exit request wins over pending work, so inputs still queued at that point are not applied.
bool SharedLabelerFacade::WaitAndCheckIfContinueRunningTasks() {
  ConditionLock worker(worker_condition_);
  while (stopped_.load(std::memory_order_acquire) ||
         !work_pending_.load(std::memory_order_acquire)) {
    if (exit_requested_) return false;
    worker_condition_.wait();
  }
  return !exit_requested_;
}

void SharedLabelerFacade::RunTasks(BundleMap& bundles) {
  // Raised before work_pending_ falls: a reader that sees the second store also sees the first, so
  // IsLabelerJobRunning() finds no gap between the two.
  running_tasks_.store(true, std::memory_order_release);
  // Cleared before the inputs are taken. A batch closing during the step raises it again and gets
  // a further step; clearing it afterwards would lose that wake.
  work_pending_.store(false, std::memory_order_release);
  PrepareCallouts();
  const int32_t delay_ms = NextDelayAfterRunningTasks(bundles);
  // A negative delay asks for no further step, and work_pending_ is left alone in case a batch
  // raised it meanwhile. A delay of 0 skips the wait and loops at once; 250 sleeps up to 250 ms
  // and then schedules the next step.
  if (delay_ms < 0) {
    labeling_deferred_.store(false, std::memory_order_release);
  } else {
    ConditionLock worker(worker_condition_);
    // Any signal ends the wait early: a new batch, an answer, or the destructor. A destructor
    // that signalled before this lock was taken is seen through the flag instead.
    if (delay_ms > 0 && !exit_requested_) {
      worker_condition_.waitUntil(
          platform::foundation::DeadlineAfter(std::chrono::milliseconds(delay_ms)));
    }
    work_pending_.store(true, std::memory_order_release);
    labeling_deferred_.store(true, std::memory_order_release);
  }
  // Cleared only after the wait, so that a deferred job still counts as running.
  running_tasks_.store(false, std::memory_order_release);
}

// Moves all pending inputs out under update_condition_, then applies them and runs one engine step
// under labeler_condition_. Keeping the two locks apart means a frame can record its batch while
// the engine is busy. Returns the engine's wish for the next step in milliseconds, negative for
// none.
int32_t SharedLabelerFacade::NextDelayAfterRunningTasks(BundleMap& bundles) {
  KVTx_corex::flat_hash_map<uint64_t, CandidatesBlock> additions;
  std::vector<uint64_t> removals;
  std::optional<vuvizar::labeler::ViewportUpdate> viewport;
  std::optional<vuvizar::labeler::RestrictionsUpdate> restrictions;
  std::optional<vuvizar::labeler::StyleUpdate> style;
  std::optional<vuvizar::labeler::SelectedLabel> selected;
  std::optional<vuvizar::labeler::EpochUpdate> epoch;
  std::optional<std::vector<int>> experiment_ids;
  std::optional<KVTx_corex::flat_hash_set<int>> tags;
  std::optional<vuvizar::labeler::LabelerOptions> options;
  bool major_change = false;
  {
    ConditionLock update(update_condition_);
    additions.swap(pending_additions_);
    removals.swap(pending_removals_);
    // Exchanged with nullopt, not just moved from: a moved-from optional still holds a value, so
    // the next step would apply an emptied update.
    viewport = std::exchange(pending_viewport_, std::nullopt);
    restrictions = std::exchange(pending_restrictions_, std::nullopt);
    style = std::exchange(pending_style_, std::nullopt);
    selected = std::exchange(pending_selected_label_, std::nullopt);
    epoch = std::exchange(pending_epoch_, std::nullopt);
    experiment_ids = std::exchange(pending_annotation_experiment_ids_, std::nullopt);
    tags = std::exchange(pending_labeler_tags_, std::nullopt);
    options = std::exchange(pending_options_, std::nullopt);
    major_change = std::exchange(major_input_change_, false);
  }
  vuvizar::labeler::RunTasksResponse response;
  {
    ConditionLock labeler(labeler_condition_);
    if (options) labeler_->UpdateOptions(*options);
    for (const uint64_t id : removals) {
      // An ordinary removal has already left pending_additions_ in the batch; this catches an id
      // that was removed before it was handed out.
      additions.erase(id);
      const auto it = bundles.find(id);
      // Covers ids removed twice and ids never built; the engine hears of neither.
      if (it == bundles.end()) continue;
      // Removals go before additions, so a bundle replaced within one frame is gone from the
      // engine before its successor is added.
      labeler_->RemoveLabelCandidates(vuvizar::labeler::LabelCandidateBundleId(it->second));
      bundles.erase(it);
    }
    // In the order the batches added them, not the map's: where all else ties, the engine
    // ranks a newer bundle's labels first, so a step that takes several frames' additions at
    // once (the labeling thread fell behind) must number them as steps frame by frame would.
    std::vector<std::pair<uint64_t, CandidatesBlock*>> ordered;
    ordered.reserve(additions.size());
    // The pointers aim into the map's own slots, so additions must not change until the loop below
    // is done.
    for (auto& [id, block] : additions) ordered.emplace_back(id, &block);
    // Ids 12, 10, 11 in map order reach the engine as 10, 11, 12.
    std::sort(ordered.begin(), ordered.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [id, block] : ordered) {
      // Builds the candidates here, with labeler_condition_ held. A slow block therefore holds up
      // answers in ReportFromOutside() and an exit request, but not an open batch.
      const auto handle = labeler_->AddLabelCandidates((*block)());
      bundles.emplace(id, handle.value());
    }
    if (restrictions) labeler_->UpdateRestrictions(*restrictions);
    if (viewport) labeler_->UpdateViewport(std::move(*viewport));
    if (style) labeler_->UpdateStyle(*style);
    if (selected) labeler_->UpdateSelectedLabel(*selected);
    if (epoch) labeler_->UpdateEpoch(*epoch);
    if (experiment_ids) labeler_->UpdateAnnotationExperimentIds(*experiment_ids);
    if (tags) labeler_->AddLabelerTags(std::move(*tags));
    if (major_change) labeler_->ReportMajorLabelingInputChangeEvent();
    // The engine calls back into this object during the call, with labeler_condition_ still held.
    response = labeler_->RunTasks(this, false);
  }
  {
    KVTx_corex::MutexLock status(&status_mutex_);
    labeler_status_ = static_cast<int32_t>(response.labeler_status());
  }
  return response.next_pass_delay_ms();
}

void SharedLabelerFacade::MarkWorkPendingAndWake() {
  ConditionLock worker(worker_condition_);
  work_pending_.store(true, std::memory_order_release);
}

// Hands an answer to the engine between steps: the lock waits out a running one. The wake that
// follows lets the next step use the answer, even if no batch comes. With no engine yet, the
// report is dropped but the thread is still woken.
void SharedLabelerFacade::ReportFromOutside(const std::function<void(Labeler&)>& report) {
  {
    ConditionLock labeler(labeler_condition_);
    // The engine is built on the thread; an answer can only follow a request from it.
    if (labeler_ != nullptr) report(*labeler_);
  }
  // Outside the scope above on purpose. RequestThreadExit() takes worker_condition_ and then
  // labeler_condition_, so taking them here nested the other way round could deadlock.
  MarkWorkPendingAndWake();
}

std::unique_ptr<SharedLabelerFacade::BatchUpdater> SharedLabelerFacade::BatchUpdate() {
  return std::make_unique<BatchUpdaterImpl>(this);
}

bool SharedLabelerFacade::IsLabelerJobRunning() const {
  int32_t status;
  {
    KVTx_corex::MutexLock lock(&status_mutex_);
    status = labeler_status_;
  }
  // Status counts beside the flags: after a step that ends with delay -1 and status 4, both flags
  // are false, yet the job still runs because the engine waits for something.
  return work_pending_.load(std::memory_order_acquire) || status == kStatusWorking ||
         status == kStatusWaiting || running_tasks_.load(std::memory_order_acquire);
}

std::vector<vuvizar::labeler::PlacedLabelUpdate> SharedLabelerFacade::GetPendingUpdates() {
  KVTx_corex::MutexLock lock(&updates_mutex_);
  return std::exchange(pending_updates_, {});
}

bool SharedLabelerFacade::HasPendingUpdates() const {
  KVTx_corex::MutexLock lock(&updates_mutex_);
  return !pending_updates_.empty();
}

// Hands out the totals since the last call and starts again from zero, so each pass is counted in
// one result only.
LabelerTiming SharedLabelerFacade::get_and_reset_current_labeler_timing() {
  KVTx_corex::MutexLock lock(&updates_mutex_);
  return std::exchange(labeler_timing_, LabelerTiming{});
}

void SharedLabelerFacade::Start() {
  ConditionLock worker(worker_condition_);
  stopped_.store(false, std::memory_order_release);
  // Makes the first step run even if no batch has closed since the stop.
  work_pending_.store(true, std::memory_order_release);
}

void SharedLabelerFacade::Stop() {
  ConditionLock worker(worker_condition_);
  // Does not wait for a running step. Its signal cuts a timed wait short, after which the thread
  // parks. Pending work and inputs stay in place for the next Start().
  stopped_.store(true, std::memory_order_release);
}

// Like the two setters below, only stores the flag and wakes nobody; the value reaches callouts
// with the next parameters that are generated.
void SharedLabelerFacade::SetCameraMoving(bool moving) {
  KVTx_corex::MutexLock lock(&parameters_mutex_);
  camera_moving_ = moving;
}

void SharedLabelerFacade::SetCameraFollowingUser(bool following) {
  KVTx_corex::MutexLock lock(&parameters_mutex_);
  camera_following_user_ = following;
}

void SharedLabelerFacade::SetNavigating(bool navigating) {
  KVTx_corex::MutexLock lock(&parameters_mutex_);
  navigating_ = navigating;
}

void SharedLabelerFacade::UpdateCallouts(std::vector<std::shared_ptr<LabelableFeature>> features) {
  KVTx_corex::MutexLock lock(&callout_mutex_);
  // An emptied list waits for the next step that runs for another reason, and the old labels are
  // removed then.
  const bool wake = !features.empty();
  callout_features_ = std::move(features);
  // Takes worker_condition_ while callout_mutex_ is held, so callout_mutex_ must never be taken
  // under worker_condition_.
  if (wake) MarkWorkPendingAndWake();
}

std::vector<std::shared_ptr<LabelChangeOp>> SharedLabelerFacade::GetPendingCalloutOps() {
  KVTx_corex::MutexLock lock(&callout_mutex_);
  return std::exchange(pending_callout_ops_, {});
}

// Copies the moving, following and navigating flags and the style table under one lock, so a pass
// sees one consistent set. PrepareCallouts() calls it with callout_mutex_ held, which fixes the
// order of these two mutexes: callout first.
std::shared_ptr<LabelingParams> SharedLabelerFacade::GenerateCalloutLabelingParams() {
  KVTx_corex::MutexLock lock(&parameters_mutex_);
  auto params = std::make_shared<LabelingParams>();
  if (context_.camera != nullptr) {
    params->camera =
        KVTx_base::reffed_ptr<Camera>(new Camera(*context_.camera), KVTx_base::kAdoptReference);
  }
  params->camera_moving = camera_moving_;
  params->following_user = camera_following_user_;
  params->navigating = navigating_;
  params->entity_resources = context_.resources;
  params->resource_manager = context_.resource_manager;
  params->global_style_table = global_style_table_;
  return params;
}

// Compares the current features with the labels of the previous pass, matching by feature address,
// and queues the difference. It holds callout_mutex_ throughout, so UpdateCallouts() and
// GetPendingCalloutOps() wait for a running pass.
void SharedLabelerFacade::PrepareCallouts() {
  KVTx_corex::MutexLock lock(&callout_mutex_);
  // With no features but labels left over, the pass must still run to queue their removal.
  if (callout_features_.empty() && callout_candidates_.empty()) return;
  const std::shared_ptr<LabelingParams> params = GenerateCalloutLabelingParams();

  // A callout that moved to a new feature object for the same vehicle starts where the old
  // label was.
  KVTx_corex::flat_hash_map<std::string, std::shared_ptr<LabelPlacementCandidate>> by_vehicle;
  for (const auto& [feature, candidate] : callout_candidates_) {
    const auto* callout = dynamic_cast<const CalloutLabelableFeature*>(feature);
    if (callout == nullptr) continue;
    if (std::optional<std::string> token = callout->vehicle_token()) {
      // If several old callouts share a token, the first one met is kept.
      by_vehicle.try_emplace(std::move(*token), candidate);
    }
  }

  KVTx_corex::flat_hash_map<const LabelableFeature*, std::shared_ptr<LabelPlacementCandidate>>
      candidates;
  KVTx_corex::flat_hash_set<uint64_t> identifiers;
  LabelChangeOp::Labels added;
  LabelChangeOp::Labels updated;
  for (const std::shared_ptr<LabelableFeature>& feature : callout_features_) {
    const auto callout = std::dynamic_pointer_cast<CalloutLabelableFeature>(feature);
    if (callout == nullptr) continue;
    std::shared_ptr<LabelPlacementCandidate> candidate;
    // Looks in the previous pass's map, which stays untouched until the end of this pass. A known
    // feature gets its existing candidate back; a new one starts with none.
    const auto known = callout_candidates_.find(feature.get());
    const bool is_known = known != callout_candidates_.end();
    std::optional<model::AbsolutePosition> inherited;
    if (is_known) {
      candidate = known->second;
    } else if (std::optional<std::string> token = callout->vehicle_token()) {
      const auto previous = by_vehicle.find(*token);
      if (previous != by_vehicle.end()) {
        if (const auto* old = dynamic_cast<const RenderImageLabel*>(previous->second.get())) {
          inherited = old->ground_position();
        }
      }
    }
    bool changed = false;
    callout->PrepareLabelCandidate(callout, *params, callout_pass_, candidate, changed);
    // Callout features make image labels; anything else cannot be drawn as a callout.
    const auto label = std::dynamic_pointer_cast<RenderImageLabel>(candidate);
    // A feature skipped here is missing from candidates, so a label it had before is removed
    // below.
    if (label == nullptr) continue;
    // Comes after PrepareLabelCandidate() so that the old position overrides whatever that call
    // set.
    if (inherited.has_value()) label->set_ground_position(*inherited);
    const uint64_t identifier = callout->fprint();
    // Identity for fading is the fprint, not the address. If a callout with fprint 42 was visible
    // last pass and returns as a new feature object, it is removed and added again, but 42 is
    // found here and the label does not fade in.
    const bool seen = visible_callout_ids_.contains(identifier) || identifiers.contains(identifier);
    label->set_should_fade_in_on_addition(!seen && params->fade);
    if (is_known) {
      if (changed) {
        // Needed when a known feature's fprint is new: the line above may have asked for a fade,
        // but its label is already shown.
        label->set_should_fade_in_on_addition(false);
        updated.push_back(label);
      }
    } else {
      added.push_back(label);
    }
    // Unchanged labels are recorded too, although no operation is queued for them; otherwise the
    // next pass would treat their features as new.
    candidates.insert_or_assign(feature.get(), std::move(candidate));
    identifiers.insert(identifier);
  }

  LabelChangeOp::Identifiers removed;
  for (const auto& [feature, candidate] : callout_candidates_) {
    const auto* label = dynamic_cast<const RenderLabel*>(candidate.get());
    if (label != nullptr && !candidates.contains(feature)) {
      removed.push_back(const_cast<void*>(label->clone_invariant_id()));
    }
  }
  // Operations are appended behind those of earlier passes until they are drained, so several
  // steps may pile up between two frames and must be applied in sequence. Removal comes first, so
  // a callout that moved to a new feature object loses its old label before the new one arrives.
  if (!removed.empty()) pending_callout_ops_.push_back(LabelChangeOp::CreateRemoveLabelOp(removed));
  if (!added.empty()) pending_callout_ops_.push_back(LabelChangeOp::CreateAddLabelOp(added));
  if (!updated.empty()) pending_callout_ops_.push_back(LabelChangeOp::CreateUpdateLabelOp(updated));
  // Replaced only now, since the fade test and the removal loop both read the previous pass's
  // state.
  callout_candidates_ = std::move(candidates);
  visible_callout_ids_ = std::move(identifiers);
  // A pass that returned early for lack of callouts does not advance the number.
  ++callout_pass_;
}

bool SharedLabelerFacade::SetGlobalStyleTable(std::shared_ptr<KVTStyleTable> table) {
  KVTx_corex::MutexLock lock(&parameters_mutex_);
  // Compares pointers, not contents: an equal table in another object counts as a change, and
  // setting null over null does not.
  if (table == global_style_table_) return false;
  global_style_table_ = std::move(table);
  return true;
}

void SharedLabelerFacade::LoadStyleTable(int32_t map_style, int32_t epoch,
                                         StyleTableHandler handler) {
  // The handler is dropped uncalled here, so a caller must not count on an answer.
  if (context_.style_table_service == nullptr) return;
  context_.style_table_service->loadStyleTableForMapStyle(
      map_style, epoch,
      platform::dispatch::Queue::global(platform::foundation::QualityOfService::kUtility),
      std::move(handler));
}

}  // namespace kvtcore::vector
