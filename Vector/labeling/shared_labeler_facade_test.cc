/*
 * Drives a labeler facade from the test thread and checks what its labeling thread passes to the
 * engine. Most cases queue inputs through short-lived batches, call Start, wait for a number of
 * engine steps, and then compare a snapshot of a recording engine's log with the expected merged
 * input. Scripted responses decide how long the engine asks to wait and which status it reports,
 * so deferral and shutdown can be steered. Because two threads are involved, results are read only
 * after a bounded wait, or after a short sleep where the point is that nothing should happen.
 */
#include "Vector/labeling/labeling_params.h"
#include "Vector/labeling/recording_labeler_test_util.h"
#include "Vector/labeling/shared_labeler_facade.h"
#include "Vector/render_tiles/labelable_feature.h"
#include "platform/foundation/thread.h"
#include "renderer/render_target.h"

#include <doctest/doctest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kvtcore::vector {
namespace {

using namespace vuvizar::labeler;
using kvt_labeling_testing::Fixture;
using kvt_labeling_testing::Response;
using std::chrono::milliseconds;

ViewportUpdate Viewport(float zoom) {
  ViewportUpdate v;
  v.set_zoom(zoom);
  return v;
}

// The block only counts and builds when it is called, so a test can tell a queued bundle from a
// built one. The tag travels in the epoch field. The counter is captured as a raw pointer and must
// outlive the block.
SharedLabelerFacade::CandidatesBlock Bundle(int32_t tag, int* built = nullptr) {
  return [tag, built] {
    if (built != nullptr) ++*built;
    LabelCandidates c;
    c.mutable_epoch_resources_identifier()->set_epoch(tag);
    return c;
  };
}

TEST_CASE("inputs of many batches reach the engine once, in one step, after Start") {
  Fixture f;
  int built = 0;
  uint64_t first_id = 0;
  // Stopped (as made, and again after Stop): batches collect but nothing runs.
  for (int i = 1; i <= 10; ++i) {
    // The batch is local to the pass, so it closes before the next one opens: the loop makes ten
    // separate batches, not one large one.
    auto batch = f.facade->BatchUpdate();
    batch->UpdateViewport(Viewport(static_cast<float>(i)));
    LabelerOptions options;
    options.set_max_instances_per_road_label(static_cast<uint32_t>(i));
    batch->UpdateOptions(std::move(options));
    if (i == 1) first_id = batch->AddLabelCandidates(Bundle(1, &built));
    if (i == 2) {
      // Added and removed before any step: never built, never seen by the engine.
      const uint64_t id = batch->AddLabelCandidates(Bundle(2, &built));
      batch->RemoveLabelCandidates(id);
    }
    if (i == 3) batch->RemoveLabelCandidates(999);  // unknown to the engine: ignored
  }
  CHECK(first_id == 1);
  // Queued input already counts as a running job, although no step can begin before Start.
  CHECK(f.facade->IsLabelerJobRunning());
  // There is no event to wait for when nothing should happen, so the sleep gives a wrongly started
  // step time to show up in the log.
  std::this_thread::sleep_for(milliseconds(20));
  CHECK(f.shared->Snapshot().run_tasks == 0);

  f.facade->Start();
  f.WaitSettled(1);
  const auto record = f.shared->Snapshot();
  CHECK(record.run_tasks == 1);
  REQUIRE(record.viewports.size() == 1);
  // Viewports and options are replaced rather than queued: of the values 1 to 10 sent by the ten
  // batches, only the last one arrives.
  CHECK(record.viewports[0].zoom() == 10);
  REQUIRE(record.options.size() == 1);
  CHECK(record.options[0].max_instances_per_road_label() == 10u);
  CHECK(record.added == std::vector<uint64_t>{1});
  CHECK(record.removed.empty());
  // The counter is shared by both bundles, so 1 means that the factory of the withdrawn bundle was
  // not run.
  CHECK(built == 1);

  SUBCASE("Stop holds later batches until the next Start") {
    f.facade->Stop();
    // The temporary batch is destroyed at the end of this statement, so the removal is already
    // handed in when the sleep begins.
    f.facade->BatchUpdate()->RemoveLabelCandidates(first_id);
    std::this_thread::sleep_for(milliseconds(20));
    CHECK(f.shared->Snapshot().removed.empty());
    f.facade->Start();
    f.WaitSettled(2);
    CHECK(f.shared->Snapshot().removed == std::vector<uint64_t>{1});
  }
}

TEST_CASE("bundles of many frames taken in one step reach the engine in the order added") {
  // The engine ranks a newer bundle's labels first on a tie, so its handles must follow the
  // order of the frames however many of them a slow labeling thread takes at once.
  Fixture f;
  std::vector<uint64_t> expected;
  for (int frame = 0; frame < 8; ++frame) {
    auto batch = f.facade->BatchUpdate();
    for (int i = 0; i < 8; ++i) {
      // Tags run on across frames to match the handles, which start at 1: frame 2 with i = 3 gives
      // 2 * 8 + 3 + 1 = 20, and the last tag is 64.
      const auto tag = static_cast<int32_t>(expected.size() + 1);
      batch->AddLabelCandidates(Bundle(tag));
      expected.push_back(static_cast<uint64_t>(tag));
    }
  }
  // Starting only now leaves all 64 bundles waiting for the first step; an earlier Start could
  // spread them over several steps and miss the case under test.
  f.facade->Start();
  f.WaitSettled(1);
  CHECK(f.shared->Snapshot().added == expected);
}

TEST_CASE("tags of two batches arrive merged, and a first tag set alone wakes nobody") {
  Fixture f;
  f.facade->Start();
  f.WaitSettled(1);
  f.facade->BatchUpdate()->AddLabelerTags({1, 2});
  CHECK_FALSE(f.facade->IsLabelerJobRunning());
  // The second set brings about the step that delivers both. Tag 2 is in each set but appears once
  // in the merged result.
  f.facade->BatchUpdate()->AddLabelerTags({2, 3});
  f.WaitSettled(2);
  const auto record = f.shared->Snapshot();
  REQUIRE(record.tags.size() == 1);
  CHECK(record.tags[0] == KVTx_corex::flat_hash_set<int>{1, 2, 3});
}

TEST_CASE("the job counts as running through a deferral and ends after a step with nothing due") {
  Fixture f;
  // The first argument is the delay in milliseconds until the next step, with -1 for nothing due;
  // the second is the engine's status. Start thus leads to three steps without further input, and
  // the fourth response is left for the event sent below.
  f.Then([](auto*) { return Response(0, 3); });   // another step at once
  f.Then([](auto*) { return Response(5, 3); });   // another after 5 ms
  f.Then([](auto*) { return Response(-1, 4); });  // waiting for answers
  f.Then([](auto*) { return Response(-1, 3); });
  f.facade->Start();
  // The job is not over after the third step, so this waits on the step count instead of on the
  // job's end.
  REQUIRE(f.shared->WaitFor([](const auto& r) { return r.run_tasks >= 3; }));
  // Status 4 (waiting) counts as running even with nothing due.
  CHECK(f.facade->IsLabelerJobRunning());
  f.facade->BatchUpdate()->ReportMajorLabelingInputChangeEvent();
  f.WaitSettled(4);
  CHECK_FALSE(f.facade->IsLabelingDeferred());
  CHECK(f.shared->Snapshot().major_changes == 1);
}

TEST_CASE("the engine is built and run on \"Map Labeler\", of utility quality of service") {
  // Written by the engine factory on the labeling thread and read by the test thread, hence the
  // mutex. The starting values are ones the checks reject, so they cannot pass unless the factory
  // ran.
  struct Seen {
    std::mutex mutex;
    std::string name, os_name;
    platform::foundation::QualityOfService qos{};
    bool main_thread = true;
    bool built = false;
  };
  auto seen = std::make_shared<Seen>();
  auto shared = std::make_shared<kvt_labeling_testing::RecordingLabeler::Shared>();
  auto facade = SharedLabelerFacade::Make(
      SharedLabelerFacade::Context(), LabelerOptions(), true, [seen, shared](LabelerOptions) {
        const auto thread = platform::foundation::Thread::current();
        // The name needs 11 characters and a terminator, 12 bytes in all, so it fits without being
        // cut.
        char os_name[16] = {};
        pthread_getname_np(pthread_self(), os_name, sizeof os_name);
        std::lock_guard<std::mutex> lock(seen->mutex);
        seen->name = thread->name();
        seen->os_name = os_name;
        seen->qos = thread->qualityOfService();
        seen->main_thread = platform::foundation::Thread::isMainThread();
        seen->built = true;
        return std::make_unique<kvt_labeling_testing::RecordingLabeler>(shared);
      });
  facade->Start();
  for (int i = 0; i < 60000; ++i) {
    {
      // The inner scope releases the mutex before the sleep; holding it throughout would keep the
      // factory from recording its result.
      std::lock_guard<std::mutex> lock(seen->mutex);
      if (seen->built) break;
    }
    std::this_thread::sleep_for(milliseconds(1));
  }
  // Declared after the facade, so the lock is released before the facade is destroyed at the end
  // of the test.
  std::lock_guard<std::mutex> lock(seen->mutex);
  REQUIRE(seen->built);
  CHECK(seen->name == "Map Labeler");
  CHECK(seen->os_name == "Map Labeler");
  CHECK(seen->qos == platform::foundation::QualityOfService::kUtility);
  CHECK_FALSE(seen->main_thread);
}

TEST_CASE("a facade destroyed while its thread waits out a one-hour engine wait returns") {
  Fixture f;
  f.Then([](auto*) { return Response(3600 * 1000, 2); });
  f.facade->Start();
  // Without this wait the facade could be destroyed before its first step, and the long wait would
  // never be entered.
  REQUIRE(f.shared->WaitFor([](const auto& r) { return r.run_tasks == 1; }));
  CHECK(f.facade->IsLabelerJobRunning());
  f.facade.reset();  // the test hangs here if the wait is not ended
  // The log is owned apart from the facade and can still be read. A count of 1 shows that ending
  // the wait did not cause another step.
  CHECK(f.shared->Snapshot().run_tasks == 1);
}

TEST_CASE("a facade's last owner ends the labeling thread before a substitute's destructor runs") {
  // Whether a step is inside the engine, and whether the substitute's destructor ran in one.
  struct Probe {
    // Atomic because the labeling thread sets it while the test thread polls it and the destructor
    // reads it.
    std::atomic<bool> in_step{false};
    std::atomic<bool> destroyed_during_step{false};
  };
  class ProbedFacade final : public kvt_labeling_testing::TestFacade {
   public:
    ProbedFacade(std::shared_ptr<Probe> probe, LabelerFactory factory)
        : TestFacade(Context(), LabelerOptions(), true, std::move(factory)),
          probe_(std::move(probe)) {}
    // A derived destructor runs before its base's. If the thread were joined only in the base
    // destructor, a step could still be in progress here and the flag would record it.
    ~ProbedFacade() override { probe_->destroyed_during_step = probe_->in_step.load(); }

   private:
    std::shared_ptr<Probe> probe_;
  };
  auto probe = std::make_shared<Probe>();
  auto shared = std::make_shared<kvt_labeling_testing::RecordingLabeler::Shared>();
  {
    // The script belongs to the engine's shared state, so it is changed under that state's mutex.
    // It is filled before the facade exists, so the first step finds it.
    std::lock_guard<std::mutex> lock(shared->mutex);
    // A step that stays inside the engine while the last owner lets go.
    shared->script.push_back([probe](auto*) {
      probe->in_step = true;
      // Long compared with the 1 ms polling below, so the test can notice the step and drop the
      // facade while it is still going on.
      std::this_thread::sleep_for(milliseconds(100));
      probe->in_step = false;
      return Response(-1, 3);
    });
  }
  auto facade = SharedLabelerFacade::Make<ProbedFacade>(probe, [shared](LabelerOptions) {
    return std::make_unique<kvt_labeling_testing::RecordingLabeler>(shared);
  });
  facade->Start();
  facade->BatchUpdate()->ReportMajorLabelingInputChangeEvent();
  for (int i = 0; i < 60000 && !probe->in_step; ++i) std::this_thread::sleep_for(milliseconds(1));
  REQUIRE(probe->in_step);
  facade.reset();
  // The test holds its own reference to the probe, which keeps the flag readable after the facade
  // is gone.
  CHECK_FALSE(probe->destroyed_during_step);
}

TEST_CASE("callout features wake the labeling thread; an empty list does not") {
  Fixture f;
  f.facade->Start();
  f.WaitSettled(1);
  f.facade->UpdateCallouts({});
  std::this_thread::sleep_for(milliseconds(20));
  CHECK(f.shared->Snapshot().run_tasks == 1);
  CHECK_FALSE(f.facade->IsLabelerJobRunning());

  // A single default-constructed feature is enough: the list being non-empty is what brings the
  // second step.
  f.facade->UpdateCallouts({std::make_shared<LabelableFeature>()});
  f.WaitSettled(2);
  CHECK(f.shared->Snapshot().run_tasks == 2);
  // Callout features make no labels yet: nothing to add, update or remove.
  CHECK(f.facade->GetPendingCalloutOps().empty());
}

TEST_CASE("callout parameters carry the map's flags, the style table and a camera of their own") {
  KVTx_base::reffed_ptr<renderer::RenderTarget> target(new renderer::RenderTarget(400, 300, 2, 1),
                                                       KVTx_base::kAdoptReference);
  SharedLabelerFacade::Context context;
  context.camera = KVTx_base::reffed_ptr<Camera>(
      new Camera(target, CameraPosition(model::Point2D(1 << 29, 1 << 29), 12, 0, 0, 0, 0,
                                        0.5235987901687622, 0, 0)),
      KVTx_base::kAdoptReference);
  Fixture f(context);
  f.facade->SetCameraMoving(true);
  f.facade->SetNavigating(true);
  const auto params = f.facade->GenerateCalloutLabelingParams();
  CHECK(params->camera_moving);
  CHECK_FALSE(params->following_user);
  CHECK(params->navigating);
  CHECK(params->fade);
  CHECK_FALSE(params->labels_may_be_created);
  // The context was given no style table, so the parameters carry null rather than a substitute.
  CHECK(params->global_style_table == nullptr);
  REQUIRE(params->camera != nullptr);
  // Compares pointers: the parameters must hold a different camera object, while the next check
  // shows that it starts at the same zoom.
  CHECK(params->camera != context.camera);
  CHECK(params->camera->GetCameraPosition().zoom == 12);
  // Moving the map's camera leaves the clone where it was.
  CameraPosition moved = context.camera->GetCameraPosition();
  moved.zoom = 14;
  context.camera->SetCameraPosition(moved);
  CHECK(params->camera->GetCameraPosition().zoom == 12);

  // The temporary fixture lives until the end of the full expression. Its default context has no
  // camera, and the parameters are still produced, with a null one.
  CHECK(Fixture().facade->GenerateCalloutLabelingParams()->camera == nullptr);
}

TEST_CASE("the real engine asks for the epoch's resources with the map style last sent") {
  // No engine factory is passed here, unlike in the cases that supply a recording engine.
  auto facade = SharedLabelerFacade::Make<kvt_labeling_testing::TestFacade>(
      SharedLabelerFacade::Context(), LabelerOptions(), true);
  facade->Start();
  {
    // Epoch, style, viewport and candidates share one batch that closes with this scope, so they
    // are handed over together.
    auto batch = facade->BatchUpdate();
    EpochUpdate epoch;
    epoch.mutable_epoch_resources_identifier()->set_epoch(7);
    batch->UpdateEpoch(epoch);
    StyleUpdate style;
    style.set_map_style(3);
    batch->UpdateStyle(style);
    ViewportUpdate viewport = Viewport(14);
    viewport.mutable_camera()->mutable_screen_size()->set_width(400);
    viewport.mutable_camera()->mutable_screen_size()->set_height(300);
    // Calling the mutable accessor marks the submessage as present even though none of its fields
    // is set.
    viewport.mutable_projection_snapshot();
    batch->UpdateViewport(viewport);
    batch->AddLabelCandidates(Bundle(7));
  }
  // Polls for up to 60000 rounds of at least 1 ms, ending early once a handler shows that the
  // engine has asked for resources.
  for (int i = 0; i < 60000 && facade->handler_count() == 0; ++i) {
    std::this_thread::sleep_for(milliseconds(1));
  }
  const auto loads = facade->loads();
  REQUIRE_FALSE(loads.empty());
  // The pair holds the map style first and the epoch second, matching the 3 and 7 sent above.
  CHECK(loads[0] == std::pair<int32_t, int32_t>{3, 7});
  // Destroyed with the engine still waiting for the answer.
}

}  // namespace
}  // namespace kvtcore::vector
