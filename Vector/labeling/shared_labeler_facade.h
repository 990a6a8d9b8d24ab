#pragma once

// kvtcore::vector::SharedLabelerFacade: the render side's handle on the label placement
// engine of one map view. It owns the engine and the "Map Labeler" thread that makes every
// engine call. Once per frame the render thread opens a batch, records what changed (style,
// viewport, candidate bundles, restrictions, epoch, selection, tags, the engine's options) and
// closes it; closing a batch that changed something wakes the thread, which moves the inputs
// out, applies them in a fixed order, runs one engine step and sleeps until the next batch or
// until the delay the engine asked for has passed. The engine's results come back through the
// callbacks (labeler_callbacks.cc) and wait under a mutex until the render thread drains them.
//
// Threads: batches, flags, draining and Start/Stop on the render thread; steps and synchronous
// callbacks on "Map Labeler"; asynchronous answers (style tables, epoch resources, fetched
// icons) on global utility queues, holding only a weak pointer to the facade.
//
// Locks: worker_condition before labeler_condition (destructor); asynchronous answers take
// labeler_condition, release it, and only then take worker_condition; the thread never holds
// update_condition and labeler_condition together. Every release of a condition's lock signals
// it first, so any release may wake the labeling thread.
//
// Lifetime: always held by a shared_ptr. Destruction waits for a running step to leave the
// engine and for the thread to end, also when the thread sleeps in a long timed wait.
// At exit (platform/foundation/process_exit.h) every facade's thread ends the same way before
// the process's exit handlers run; a facade destroyed later finds it ended.

#include "Vector/labeling/labeler_timing.h"
#include "corelib/container/flat_hash_map.h"
#include "corelib/container/flat_hash_set.h"
#include "corelib/synchronization/mutex.h"
#include "maps/shared/vuvizar/labeler/internal/labeler.h"
#include "platform/foundation/condition.h"
#include "platform/foundation/process_exit.h"
#include "renderer/reffed_ptr.h"
#include "renderer/vector/camera.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class KVTServerResourceSource;
class KVTCounterfactualLogging;
class KVTEntityResources;
class KVTStyleTable;
class KVTStyleTableService;
namespace platform::dispatch {
class Semaphore;
}  // namespace platform::dispatch
namespace platform::foundation {
class Thread;
}  // namespace platform::foundation
namespace platform::uikit {
class Image;
}  // namespace platform::uikit

namespace kvtcore::vector {

class CTLineBuilder;
class LabelChangeOp;
class LabelableFeature;
class LabelPlacementCandidate;
class RenderImageLabel;
struct LabelingParams;

class SharedLabelerFacade : public vuvizar::labeler::Labeler::LabelerCallbacks,
                            public std::enable_shared_from_this<SharedLabelerFacade> {
 public:
  using Labeler = vuvizar::labeler::Labeler;
  using CandidatesBlock = std::function<vuvizar::labeler::LabelCandidates()>;
  using LabelerFactory = std::function<std::unique_ptr<Labeler>(vuvizar::labeler::LabelerOptions)>;
  using StyleTableHandler = std::function<void(std::shared_ptr<KVTStyleTable>)>;

  // Records one frame's inputs while holding update_condition; its destruction releases the
  // lock and, when something changed, wakes the labeling thread.
  class BatchUpdater {
   public:
    virtual ~BatchUpdater() = default;
    virtual void UpdateStyle(vuvizar::labeler::StyleUpdate update) = 0;
    // The candidates are built by `block` on the labeling thread, and only when the bundle is
    // still wanted at the next step. Ids start at 1.
    virtual uint64_t AddLabelCandidates(CandidatesBlock block) = 0;
    virtual void RemoveLabelCandidates(uint64_t bundle_id) = 0;
    // Tags merge until the next step; a first set alone wakes nobody.
    virtual void AddLabelerTags(KVTx_corex::flat_hash_set<int> tags) = 0;
    virtual void UpdateSelectedLabel(vuvizar::labeler::SelectedLabel label) = 0;
    virtual void UpdateViewport(vuvizar::labeler::ViewportUpdate update) = 0;
    virtual void UpdateEpoch(vuvizar::labeler::EpochUpdate update) = 0;
    virtual void UpdateAnnotationExperimentIds(std::vector<int> ids) = 0;
    virtual void UpdateRestrictions(vuvizar::labeler::RestrictionsUpdate update) = 0;
    // The engine takes them from its next pass on (vuvizar::labeler::Labeler::UpdateOptions).
    virtual void UpdateOptions(vuvizar::labeler::LabelerOptions options) = 0;
    virtual void ReportMajorLabelingInputChangeEvent() = 0;
  };

  // The objects the facade answers the engine from. Any may be null; the camera and the line
  // builder are needed for text measurement.
  struct Context {
    std::shared_ptr<KVTEntityResources> resources;
    std::shared_ptr<KVTServerResourceSource> resource_manager;
    KVTx_base::reffed_ptr<Camera> camera;
    // Kept for the facade's lifetime, not owned, not read.
    const void* icon_texture_cache = nullptr;
    std::shared_ptr<KVTStyleTableService> style_table_service;
    std::shared_ptr<CTLineBuilder> line_builder;
    std::shared_ptr<KVTCounterfactualLogging> counterfactual_logger;
  };

  // Starts "Map Labeler" (stopped: steps run only after Start). With create_labeler_on_thread
  // the engine is built as the thread's first act, else here. `factory` replaces the engine
  // maker (tests script the engine with it).
  SharedLabelerFacade(Context context, vuvizar::labeler::LabelerOptions options,
                      bool create_labeler_on_thread, LabelerFactory factory = nullptr);
  ~SharedLabelerFacade() override;
  // Makes a facade (or a substitute deriving from it) whose last owner ends "Map Labeler"
  // before any destructor begins: the thread calls the facade's virtual operations, which a
  // destructor already under way would pull from under it.
  template <typename T = SharedLabelerFacade, typename... Args>
  static std::shared_ptr<T> Make(Args&&... args) {
    return std::shared_ptr<T>(new T(std::forward<Args>(args)...), [](T* facade) {
      facade->EndThread();
      delete facade;
    });
  }
  // What the facade answers the engine from; fixed for its life.
  const Context& context() const { return context_; }
  // Asks "Map Labeler" to end, waiting out a step inside the engine, and waits until it has.
  // Again, it does nothing. Never on the labeling thread.
  void EndThread();
  SharedLabelerFacade(const SharedLabelerFacade&) = delete;
  SharedLabelerFacade& operator=(const SharedLabelerFacade&) = delete;

  // Engine callbacks, on the labeling thread inside a step.
  void MeasureText(vuvizar::labeler::MeasureTextRequest request) override;
  void MeasureTexts(vuvizar::labeler::MeasureTextRequests) override {}
  void MeasureIconLayer(vuvizar::labeler::MeasureIconLayerRequest request) override;
  void MeasureIconLayers(vuvizar::labeler::MeasureIconLayerRequests) override {}
  void UpdatePlacedLabels(vuvizar::labeler::PlacedLabelUpdate update) override;
  void UpdateMeasuredCallouts(vuvizar::labeler::MeasuredCalloutUpdate) override {}
  void GetEpochResources(vuvizar::labeler::EpochResourcesRequest request) override;
  void GetStyleTable(vuvizar::labeler::StyleTableRequest request) override;
  // Drape points stay unanswered.
  void GetDrapePoint(vuvizar::labeler::DrapePointRequest) override {}

  // Render thread.
  virtual std::unique_ptr<BatchUpdater> BatchUpdate();
  // From a closed batch that changed something until a step with a delay of -1 and a status
  // that is neither working nor waiting has finished.
  virtual bool IsLabelerJobRunning() const;
  bool IsLabelingDeferred() const { return labeling_deferred_.load(std::memory_order_acquire); }
  // Any thread: whether icon images the engine asked to measure are still being fetched. The
  // engine places labels without them meanwhile and lays those labels out again, icons and
  // all, once the sizes are in: until then the drawn labels lack icons they will have.
  bool IsFetchingIconImages() const {
    return icon_fetches_in_flight_.load(std::memory_order_acquire) > 0;
  }
  virtual std::vector<vuvizar::labeler::PlacedLabelUpdate> GetPendingUpdates();
  // Whether placed-label updates wait to be drained. Asked after IsLabelerJobRunning() said
  // no, it also sees the last updates of a job that ended since the frame drained them.
  virtual bool HasPendingUpdates() const;
  LabelerTiming get_and_reset_current_labeler_timing();
  // The metrics of the latest pass that had them; labeling thread only.
  const vuvizar::labeler::LabelingPassMetrics& last_pass_metrics() const {
    return last_pass_metrics_;
  }

  // Start lets steps run and schedules one at once; Stop parks the thread after its current
  // step, while batches keep collecting inputs.
  void Start();
  void Stop();

  // The callout features in labeling order, replacing the last ones; a non-empty list wakes
  // the labeling thread.
  virtual void UpdateCallouts(std::vector<std::shared_ptr<LabelableFeature>> features);
  // The callout changes made since the last call, in order.
  virtual std::vector<std::shared_ptr<LabelChangeOp>> GetPendingCalloutOps();
  // Labeling thread: a fresh set of parameters over a clone of the labeling camera.
  std::shared_ptr<LabelingParams> GenerateCalloutLabelingParams();
  // Labeling thread, at the start of every step: positions every callout feature's image
  // label and queues what changed as remove, add and update operations, in that order. Not
  // virtual: the thread calls it until the base destructor stops the thread, after a derived
  // facade's destruction has begun.
  void PrepareCallouts();

  void SetCameraMoving(bool moving);
  void SetCameraFollowingUser(bool following);
  void SetNavigating(bool navigating);
  // Whether the table is a different object than the one stored.
  bool SetGlobalStyleTable(std::shared_ptr<KVTStyleTable> table);

 protected:
  // Asks the style-table service for a table, answering on a global utility queue; without a
  // service, answers nothing. Tests substitute the service.
  virtual void LoadStyleTable(int32_t map_style, int32_t epoch, StyleTableHandler handler);

 private:
  class BatchUpdaterImpl;
  class ConditionLock;
  using BundleMap = KVTx_corex::flat_hash_map<uint64_t, uint64_t>;

  void ThreadMain(vuvizar::labeler::LabelerOptions options);
  // Asks the thread to end after its current step, waiting out a step inside the engine.
  void RequestThreadExit();
  // The exit hook's step: ends the thread of every live facade of this process.
  static void EndThreadsAtExit(const std::vector<SharedLabelerFacade*>& facades);
  // The facades whose threads run, for the exit hook.
  static platform::foundation::ExitRoster<SharedLabelerFacade>& Live();
  bool WaitAndCheckIfContinueRunningTasks();
  void RunTasks(BundleMap& bundles);
  int32_t NextDelayAfterRunningTasks(BundleMap& bundles);
  // An answer that arrived off the labeling thread: reports under labeler_condition, then
  // wakes the thread.
  void ReportFromOutside(const std::function<void(Labeler&)>& report);
  void MarkWorkPendingAndWake();
  vuvizar::labeler::MeasureIconLayerResponse IconResponse(const platform::uikit::Image* image,
                                                          uint64_t request_id, float scale,
                                                          bool nine_patch) const;

  const Context context_;
  LabelerFactory factory_;
  std::unique_ptr<Labeler> labeler_;  // labeling thread, or under labeler_condition_
  std::shared_ptr<platform::foundation::Thread> thread_;
  platform::foundation::Condition update_condition_;
  platform::foundation::Condition worker_condition_;
  platform::foundation::Condition labeler_condition_;
  std::shared_ptr<platform::dispatch::Semaphore> thread_exited_;
  // Owner's thread only.
  bool thread_ended_ = false;

  KVTx_corex::flat_hash_map<uint64_t, CandidatesBlock>
      pending_additions_ GUARDED_BY(update_condition_);
  uint64_t last_bundle_id_ GUARDED_BY(update_condition_) = 0;
  std::vector<uint64_t> pending_removals_ GUARDED_BY(update_condition_);
  std::optional<vuvizar::labeler::ViewportUpdate> pending_viewport_ GUARDED_BY(update_condition_);
  std::optional<vuvizar::labeler::RestrictionsUpdate>
      pending_restrictions_ GUARDED_BY(update_condition_);
  std::optional<vuvizar::labeler::StyleUpdate> pending_style_ GUARDED_BY(update_condition_);
  std::optional<vuvizar::labeler::SelectedLabel>
      pending_selected_label_ GUARDED_BY(update_condition_);
  std::optional<vuvizar::labeler::EpochUpdate> pending_epoch_ GUARDED_BY(update_condition_);
  std::optional<std::vector<int>> pending_annotation_experiment_ids_ GUARDED_BY(update_condition_);
  std::optional<KVTx_corex::flat_hash_set<int>> pending_labeler_tags_ GUARDED_BY(update_condition_);
  std::optional<vuvizar::labeler::LabelerOptions> pending_options_ GUARDED_BY(update_condition_);
  bool major_input_change_ GUARDED_BY(update_condition_) = false;
  // Written under update_condition_, read by the labeling thread's callbacks.
  std::atomic<int32_t> map_style_{0};

  std::atomic<bool> stopped_{true};
  std::atomic<bool> work_pending_{false};
  std::atomic<bool> running_tasks_{false};
  std::atomic<bool> labeling_deferred_{false};
  // Icon measurements whose image fetch has not answered yet.
  std::atomic<int32_t> icon_fetches_in_flight_{0};
  bool exit_requested_ GUARDED_BY(worker_condition_) = false;

  mutable KVTx_corex::Mutex updates_mutex_;
  std::vector<vuvizar::labeler::PlacedLabelUpdate> pending_updates_ GUARDED_BY(updates_mutex_);
  LabelerTiming labeler_timing_ GUARDED_BY(updates_mutex_);
  vuvizar::labeler::LabelingPassMetrics last_pass_metrics_;  // labeling thread

  mutable KVTx_corex::Mutex status_mutex_;
  int32_t labeler_status_ GUARDED_BY(status_mutex_) = 0;

  KVTx_corex::Mutex callout_mutex_;
  std::vector<std::shared_ptr<LabelableFeature>> callout_features_ GUARDED_BY(callout_mutex_);
  std::vector<std::shared_ptr<LabelChangeOp>> pending_callout_ops_ GUARDED_BY(callout_mutex_);
  // The image label made for each callout feature, by feature address; the label holds its
  // feature, so an address is not reused while its entry lives.
  KVTx_corex::flat_hash_map<const LabelableFeature*, std::shared_ptr<LabelPlacementCandidate>>
      callout_candidates_ GUARDED_BY(callout_mutex_);
  // The identifiers of the callouts prepared in the previous pass.
  KVTx_corex::flat_hash_set<uint64_t> visible_callout_ids_ GUARDED_BY(callout_mutex_);
  // Starts above the shared state's initial pass, so the first pass resets it.
  uint32_t callout_pass_ GUARDED_BY(callout_mutex_) = 1;

  KVTx_corex::Mutex parameters_mutex_;
  bool camera_moving_ GUARDED_BY(parameters_mutex_) = false;
  bool camera_following_user_ GUARDED_BY(parameters_mutex_) = false;
  bool navigating_ GUARDED_BY(parameters_mutex_) = false;
  std::shared_ptr<KVTStyleTable> global_style_table_ GUARDED_BY(parameters_mutex_);
};

}  // namespace kvtcore::vector
