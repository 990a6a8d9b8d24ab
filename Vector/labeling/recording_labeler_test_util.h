/*
 * Lets a test drive a SharedLabelerFacade against a scripted engine and wait for the outcome. The
 * test queues steps with Then, RunTasks takes them one at a time, and what the engine records
 * lands in a Record inside Shared, which engine and test both hold by shared_ptr. One mutex guards
 * the record and the script, and each change to the record wakes WaitFor. TestFacade holds
 * style-table loads back until the test takes their handlers, while TestProvider answers from
 * public fields that the test fills.
 */
#pragma once

// Test helpers of the labeling bridge: an engine that records what reaches it and runs scripted
// steps, a facade whose style-table loads the test answers, and a fixture holding both.

#include "Vector/base/label_provider.h"
#include "Vector/labeling/shared_labeler_facade.h"
#include "renderer/vector/mutable_state.h"

#include <doctest/doctest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kvt_labeling_testing {

using kvtcore::vector::LabelableFeature;
using kvtcore::vector::LabelableFeatureSelector;
using kvtcore::vector::MutableState;
using kvtcore::vector::SharedLabelerFacade;
namespace KVTx_base = kvtcore::KVTx_base;
using vuvizar::labeler::Labeler;
using namespace vuvizar::labeler;
using std::chrono::milliseconds;

// An engine that records what reaches it. Each RunTasks runs the next scripted step (given the
// callbacks) and answers its response; without a script it answers "-1, idle".
class RecordingLabeler : public Labeler {
 public:
  struct Record {
    // Counts finished steps: it goes up after a step has returned, so a test that sees the count
    // can rely on that step's effects.
    int run_tasks = 0;
    std::vector<uint64_t> added;  // candidate bundles, by their epoch field
    // Holds epochs as well, since the offset added to bundle ids is taken off again before
    // recording.
    std::vector<uint64_t> removed;
    std::vector<ViewportUpdate> viewports;
    std::vector<KVTx_corex::flat_hash_set<int>> tags;
    int major_changes = 0;
    std::vector<MeasureTextResponse> texts;
    std::vector<MeasureIconLayerResponse> icons;
    std::vector<EpochResourcesResponse> epoch_resources;
    std::vector<std::pair<uint64_t, std::string>> style_tables;
    std::vector<LabelerOptions> options;
  };
  struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    Record record;
    // Steps are used from front to back, each one once.
    std::vector<std::function<RunTasksResponse(LabelerCallbacks*)>> script;

    // Waits (up to a minute, for loaded sanitizer runs) until `done` holds.
    bool WaitFor(const std::function<bool(const Record&)>& done) {
      // The predicate runs with this mutex held, so it must read the record it is given and not
      // call Snapshot, which would lock the same mutex again. The result is false if the condition
      // still fails when the time is up.
      std::unique_lock<std::mutex> lock(mutex);
      return changed.wait_for(lock, std::chrono::minutes(1), [&] { return done(record); });
    }
    Record Snapshot() {
      // Returns a copy, so the test can inspect it while the engine goes on recording.
      std::lock_guard<std::mutex> lock(mutex);
      return record;
    }
  };

  explicit RecordingLabeler(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

  RunTasksResponse RunTasks(LabelerCallbacks* callbacks, bool) override {
    std::function<RunTasksResponse(LabelerCallbacks*)> step;
    {
      // The step is taken out under the lock but run after it is released. A step may lead back
      // into engine methods that record, and those lock the same mutex, which is not recursive.
      std::lock_guard<std::mutex> lock(shared_->mutex);
      if (!shared_->script.empty()) {
        step = std::move(shared_->script.front());
        shared_->script.erase(shared_->script.begin());
      }
    }
    RunTasksResponse response;
    response.set_next_pass_delay_ms(-1);
    response.set_labeler_status(RunTasksResponse::LABELER_IDLE);
    // A step's response replaces the default entirely: a step that returns an empty response does
    // not inherit the -1 delay or the idle status.
    if (step) response = step(callbacks);
    Change([](Record& r) { ++r.run_tasks; });
    return response;
  }
  KVTx_imp::Future<RunTasksResponse> RunTasksAsync(LabelerCallbacks* c, bool t) override {
    // The step runs to its end on the calling thread, so the future is built from a finished
    // response.
    return KVTx_imp::Future<RunTasksResponse>(RunTasks(c, t));
  }
  LabelCandidateBundleId AddLabelCandidates(LabelCandidates candidates) override {
    const auto epoch = static_cast<uint64_t>(candidates.epoch_resources_identifier().epoch());
    Change([&](Record& r) { r.added.push_back(epoch); });
    // The offset makes bundle ids differ from epochs, so mixing them up shows in a test: epoch 5
    // yields id 105, and removing 105 records 5.
    return LabelCandidateBundleId(epoch + 100);
  }
  void RemoveLabelCandidates(LabelCandidateBundleId id) override {
    Change([&](Record& r) { r.removed.push_back(id.value() - 100); });
  }
  // Hints and callout candidates are not recorded; the caller gets a default id.
  LabelingHintBundleId AddLabelingHint(dive_raved_client::LabelingHint) override { return {}; }
  void RemoveLabelingHint(LabelingHintBundleId) override {}
  CalloutCandidateId AddCalloutCandidate(CalloutCandidate) override { return {}; }
  void RemoveCalloutCandidate(CalloutCandidateId) override {}
  void AddLabelerTags(KVTx_corex::flat_hash_set<int> tags) override {
    Change([&](Record& r) { r.tags.push_back(tags); });
  }
  void AddMapLoadingStatus(vuvizar::MapLoadingStatus) override {}
  void UpdateHoveredLabel(const HoveredLabel&) override {}
  void UpdateSelectedLabel(const SelectedLabel&) override {}
  void UpdateViewport(ViewportUpdate viewport) override {
    Change([&](Record& r) { r.viewports.push_back(viewport); });
  }
  void UpdateStyle(const StyleUpdate&) override {}
  void UpdateEpoch(const EpochUpdate&) override {}
  void UpdateAnnotationExperimentIds(const std::vector<int>&) override {}
  void UpdateRestrictions(const RestrictionsUpdate&) override {}
  void UpdateOptions(const LabelerOptions& options) override {
    Change([&](Record& r) { r.options.push_back(options); });
  }
  void ReportEpochResources(EpochResourcesResponse response) override {
    Change([&](Record& r) { r.epoch_resources.push_back(response); });
  }
  void ReportIconLayerSize(MeasureIconLayerResponse response) override {
    Change([&](Record& r) { r.icons.push_back(response); });
  }
  void ReportTextSize(MeasureTextResponse response) override {
    Change([&](Record& r) { r.texts.push_back(response); });
  }
  void ReportStyleTable(uint64_t id, std::string table) override {
    Change([&](Record& r) { r.style_tables.emplace_back(id, table); });
  }
  void ReportMajorLabelingInputChangeEvent() override {
    Change([](Record& r) { ++r.major_changes; });
  }
  void ReportDrapePoint(DrapePointResponse) override {}
  void ReportRedrapeEvent() override {}
  void ReportRedrapeEvent(zvk::SetView<LabelCandidateBundleId>) override {}

 private:
  void Change(const std::function<void(Record&)>& f) {
    {
      // The function runs under the lock and must not call Change itself. The lock ends with the
      // inner block, before the notification, so a woken waiter does not run straight into a held
      // mutex.
      std::lock_guard<std::mutex> lock(shared_->mutex);
      f(shared_->record);
    }
    shared_->changed.notify_all();
  }

  std::shared_ptr<Shared> shared_;
};

// A facade whose style tables come from the test: it keeps the handlers so that the test
// answers them when and where it likes.
class TestFacade : public SharedLabelerFacade {
 public:
  using SharedLabelerFacade::SharedLabelerFacade;

  std::vector<StyleTableHandler> TakeHandlers() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Empties the list, so each handler is given out once. The test calls the handlers after the
    // lock is gone, which allows an answer to trigger another load.
    return std::exchange(handlers_, {});
  }
  size_t handler_count() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Counts the handlers not yet taken, so it falls back to zero after TakeHandlers, whereas
    // loads keeps its whole history.
    return handlers_.size();
  }
  // (map style, epoch) of every load asked for.
  std::vector<std::pair<int32_t, int32_t>> loads() {
    std::lock_guard<std::mutex> lock(mutex_);
    return loads_;
  }

 protected:
  void LoadStyleTable(int32_t map_style, int32_t epoch, StyleTableHandler handler) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // The handler is stored and not called, so the load stays open until the test answers it. It
    // is saved under the same lock as the matching entry in loads_, so a reader does not see one
    // without the other.
    handlers_.push_back(std::move(handler));
    loads_.emplace_back(map_style, epoch);
  }

 private:
  std::mutex mutex_;
  std::vector<StyleTableHandler> handlers_;
  std::vector<std::pair<int32_t, int32_t>> loads_;
};

struct Fixture {
  explicit Fixture(SharedLabelerFacade::Context context = {})
      : shared(std::make_shared<RecordingLabeler::Shared>()),
        facade(SharedLabelerFacade::Make<TestFacade>(
            std::move(context), LabelerOptions(), true,
            [s = shared](LabelerOptions) { return std::make_unique<RecordingLabeler>(s); })) {}

  // Scripts the next engine step.
  void Then(std::function<RunTasksResponse(Labeler::LabelerCallbacks*)> step) {
    std::lock_guard<std::mutex> lock(shared->mutex);
    // Must be queued before the engine reaches the step it is meant for; with an empty script
    // RunTasks gives its default answer instead.
    shared->script.push_back(std::move(step));
  }
  // Waits until `steps` engine steps ran and the facade no longer counts a job as running.
  void WaitSettled(int steps) {
    // The count covers the whole life of the fixture, not the time since the last wait: after two
    // settled steps, waiting for one more means passing 3.
    REQUIRE(shared->WaitFor([&](const auto& r) { return r.run_tasks >= steps; }));
    // The engine raises its count before RunTasks returns, so the facade may still regard the job
    // as running for a moment. This polls once per millisecond, for 60000 rounds or about a minute
    // at least, before the check below fails the test.
    for (int i = 0; i < 60000 && facade->IsLabelerJobRunning(); ++i) {
      std::this_thread::sleep_for(milliseconds(1));
    }
    REQUIRE_FALSE(facade->IsLabelerJobRunning());
  }

  // Declared before facade because members are initialised in declaration order and the facade's
  // engine factory captures this pointer.
  std::shared_ptr<RecordingLabeler::Shared> shared;
  std::shared_ptr<TestFacade> facade;
};

// A label provider whose batches, removals, filters, tags and callout features the test sets;
// the test moves its states.
class TestProvider : public kvtcore::vector::LabelProvider {
 public:
  KVTx_base::reffed_ptr<MutableState> LabelProviderState() const override { return state; }
  KVTx_base::reffed_ptr<MutableState> MajorLabelProviderState() const override { return major; }
  std::vector<LabelCandidateBatch> LabelCandidateBatchesToAdd() override {
    // Batches and removals are handed over once and leave the field empty, unlike filters, tags
    // and callouts, which stay in place and are returned again at each call.
    return std::exchange(to_add, {});
  }
  std::vector<uint64_t> LabelCandidateBatchIDsToRemove() override {
    return std::exchange(to_remove, {});
  }
  bool is_expecting_additional_labeling_candidates() const override { return expecting; }
  std::vector<std::shared_ptr<LabelableFeatureSelector>> LabelableFeatureFilters() override {
    return filters;
  }
  KVTx_corex::flat_hash_set<int> GetTags() override { return tags; }
  void CollectCalloutLabelableFeatures(const FeatureCollector& collect) override {
    collect(callouts);
  }

  void Add(uint64_t id) {
    // The batch gets the given id and a function that builds default, empty candidates when it is
    // called.
    to_add.push_back({id, [] { return LabelCandidates(); }});
  }

  // Two separate objects, so a test can move the ordinary state without touching the major one.
  KVTx_base::reffed_ptr<MutableState> state{new MutableState(), KVTx_base::kAdoptReference};
  KVTx_base::reffed_ptr<MutableState> major{new MutableState(), KVTx_base::kAdoptReference};
  std::vector<LabelCandidateBatch> to_add;
  std::vector<uint64_t> to_remove;
  bool expecting = false;
  std::vector<std::shared_ptr<LabelableFeatureSelector>> filters;
  KVTx_corex::flat_hash_set<int> tags;
  std::vector<std::shared_ptr<LabelableFeature>> callouts;
};

inline RunTasksResponse Response(int32_t delay_ms, int32_t status) {
  RunTasksResponse r;
  r.set_next_pass_delay_ms(delay_ms);
  // The status comes as a plain number and is cast without a range check, so the caller must pass
  // a value that the enum has.
  r.set_labeler_status(static_cast<RunTasksResponse::LabelerStatus>(status));
  return r;
}

}  // namespace kvt_labeling_testing
