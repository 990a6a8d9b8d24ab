/*
 * Drives a SharedLabelingBehavior through renderer frames over a recording engine, and checks what
 * it sends, draws and tells its listeners. BehaviorFixture::Frame() clears the facade's log, draws
 * once and returns the entries of that draw, so most tests are a change followed by the log
 * expected for it. The engine works on a thread of its own: a test calls WaitIdle() before a frame
 * that must find it at rest, or fixes the answer with `job_running`. Labels come in through the
 * facade, from `queued` or from UpdatePlacedLabels. The hooks `after_drain` and `on_viewport` run
 * inside a frame and so replay thread timings in a fixed order.
 */
#include "Vector/base/label_provider.h"
#include "Vector/icons/icon_images_test_util.h"
#include "Vector/icons/in_process_resource_manager_test_util.h"
#include "Vector/indoor/label_update_delegate_test_util.h"
#include "Vector/labeling/recording_labeler_test_util.h"
#include "Vector/labeling/shared_labeling_behavior.h"
#include "Vector/text_entities/text_entities_test_util.h"
#include "mapview/accessibility/KVTAccessibilityMonitor.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/run_loop.h"
#include "platform/uikit/accessibility.h"
#include "renderer/entity_renderer.h"
#include "renderer/fake_renderer_objects_test_util.h"
#include "renderer/render_target.h"
#include "schemas/dive_raved_client/metadata_extensions.schema.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/resources/KVTCoreResources.h"
#include "sdk/testing/scoped_test_registry.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kvtcore::vector {
namespace {

using namespace vuvizar::labeler;
// The engine's message, not the drawing side's label of the same name.
using KVTx_base::kAdoptReference;
using KVTx_base::reffed_ptr;
using vuvizar::labeler::PlacedLabel;
using Log = std::vector<std::string>;

// A facade that logs every batch entry before passing it on to the real batch, and lets a test
// hold the job "running" and queue placed-label updates of its own.
class LoggingFacade : public kvt_labeling_testing::TestFacade {
 public:
  using TestFacade::TestFacade;

  // Counts a batch as soon as it is opened, even if nothing gets recorded in it. The log alone
  // could not tell a still frame that opened an empty batch from one that opened none.
  std::unique_ptr<BatchUpdater> BatchUpdate() override {
    ++batches_opened;
    return std::make_unique<LoggingBatch>(TestFacade::BatchUpdate(), this);
  }
  void UpdateCallouts(std::vector<std::shared_ptr<LabelableFeature>> features) override {
    // Empty lists go with every source change; only callouts are worth a log entry.
    if (!features.empty()) log.push_back("callouts " + std::to_string(features.size()));
    // The list is moved away here, so its size has to be read before this call.
    TestFacade::UpdateCallouts(std::move(features));
  }
  // A value in `job_running` replaces the real answer whichever way it points; unset, the real
  // state shows through. While it is held at true, WaitIdle() cannot succeed.
  bool IsLabelerJobRunning() const override {
    return job_running.value_or(TestFacade::IsLabelerJobRunning());
  }
  // Gives the engine's own updates first and the test's queued ones after them, in the order they
  // were queued.
  std::vector<PlacedLabelUpdate> GetPendingUpdates() override {
    auto updates = TestFacade::GetPendingUpdates();
    // The exchange leaves `queued` empty, so an update is handed out by one drain only and does
    // not come back in the next frame.
    for (auto& u : std::exchange(queued, {})) updates.push_back(std::move(u));
    // The result is already collected when the hook runs. Whatever the hook hands to
    // UpdatePlacedLabels therefore misses this drain and waits for the next one.
    if (after_drain) after_drain();
    return updates;
  }

  // Calls made between frames are logged here too, but Frame() clears the log before it draws. A
  // test that checks such calls reads this field directly instead of the result of Frame().
  Log log;
  int batches_opened = 0;
  // Frame() does not clear this list, so an index counts viewports since the fixture was made: [0]
  // is that of the first frame, [1] the next one sent.
  std::vector<ViewportUpdate> viewports;
  std::optional<bool> job_running;
  // Updates that the next drain returns as if the engine had placed them, without any job being
  // started for them.
  std::vector<PlacedLabelUpdate> queued;
  // Runs right after each drain: what the labeling thread does while the frame goes on.
  std::function<void()> after_drain;
  // Runs as a viewport joins a batch: what a labeling thread that answers at once does.
  std::function<void()> on_viewport;

 private:
  // Wraps a real batch: an entry is written to the facade's log and the call passed on. It writes
  // through pointers into the facade, so the facade has to outlive it.
  class LoggingBatch : public BatchUpdater {
   public:
    LoggingBatch(std::unique_ptr<BatchUpdater> inner, LoggingFacade* facade)
        : inner_(std::move(inner)), log_(&facade->log), viewports_(&facade->viewports),
          facade_(facade) {}
    void UpdateStyle(StyleUpdate u) override {
      // An update with a text scale is logged as such, whatever else it holds; the map style
      // number is written only when no text scale is present.
      log_->push_back(u.has_text_scale_changed() ? "text scale"
                                                 : "map style " + std::to_string(u.map_style()));
      inner_->UpdateStyle(std::move(u));
    }
    uint64_t AddLabelCandidates(CandidatesBlock block) override {
      // Forwarded before it is logged, unlike the other calls, because the id in the entry is the
      // one that the inner batch gives out.
      const uint64_t id = inner_->AddLabelCandidates(std::move(block));
      log_->push_back("add " + std::to_string(id));
      return id;
    }
    void RemoveLabelCandidates(uint64_t id) override {
      // This is the facade's bundle id, not the provider's batch id. A provider batch 12 that was
      // added as bundle 3 shows up as "remove 3".
      log_->push_back("remove " + std::to_string(id));
      inner_->RemoveLabelCandidates(id);
    }
    void AddLabelerTags(KVTx_corex::flat_hash_set<int> tags) override {
      std::vector<int> sorted(tags.begin(), tags.end());
      // The set has no fixed order, so the tags are sorted to give the same text in every run. The
      // tags {8, 7} give "tags 7 8", and an empty set gives just "tags".
      std::sort(sorted.begin(), sorted.end());
      std::string text = "tags";
      for (int t : sorted) text += " " + std::to_string(t);
      log_->push_back(text);
      inner_->AddLabelerTags(std::move(tags));
    }
    void UpdateSelectedLabel(SelectedLabel label) override {
      // A message that serializes to no bytes has no field set, which is how a cleared selection
      // is told from a real one.
      log_->push_back(label.ByteSizeLong() == 0 ? "selected none" : "selected");
      inner_->UpdateSelectedLabel(std::move(label));
    }
    void UpdateViewport(ViewportUpdate u) override {
      log_->push_back("viewport");
      // Copied before the next line moves the update away; tests look at the fields of this copy.
      viewports_->push_back(u);
      inner_->UpdateViewport(std::move(u));
      // By now the inner batch has the viewport, but the batch is still open and the frame still
      // running.
      if (facade_->on_viewport) facade_->on_viewport();
    }
    void UpdateEpoch(EpochUpdate u) override {
      log_->push_back("epoch " + std::to_string(u.epoch_resources_identifier().epoch()));
      inner_->UpdateEpoch(std::move(u));
    }
    void UpdateAnnotationExperimentIds(std::vector<int> ids) override {
      log_->push_back("experiments");
      inner_->UpdateAnnotationExperimentIds(std::move(ids));
    }
    void UpdateRestrictions(RestrictionsUpdate u) override {
      // The entry holds the size of the list sent, so "restrictions 0" records an emptied list,
      // which differs from a frame with no entry at all.
      log_->push_back("restrictions " + std::to_string(u.restrictions_size()));
      inner_->UpdateRestrictions(std::move(u));
    }
    void UpdateOptions(LabelerOptions options) override {
      log_->push_back("options");
      inner_->UpdateOptions(std::move(options));
    }
    void ReportMajorLabelingInputChangeEvent() override {
      log_->push_back("major");
      inner_->ReportMajorLabelingInputChangeEvent();
    }

   private:
    std::unique_ptr<BatchUpdater> inner_;
    Log* log_;
    std::vector<ViewportUpdate>* viewports_;
    LoggingFacade* facade_;
  };
};

using kvt_labeling_testing::TestProvider;

class IndoorSelector : public LabelableFeatureSelector {
 public:
  Restriction RestrictionProto() const override {
    Restriction r;
    // Called only for its side effect: the mutable accessor marks the empty submessage as present,
    // so the restriction is one for indoor and not a blank message.
    r.mutable_indoor_restriction();
    return r;
  }
  SelectedLabel SelectedLabelProto() const override { return SelectedLabel(); }
};

// One record for all three listener callbacks, which keeps their relative order in a single list.
// Only "job" events fill in the count, the tags and `select_pin`; the others leave them at zero,
// empty and false.
struct Event {
  std::string kind;
  int label_count = 0;
  std::vector<int> tags;
  bool select_pin = false;
};

// Keeps what a listener hears in the order it is heard. The parameters left unnamed below are not
// recorded, so a test cannot check them here.
class RecordingListener : public LabelingBehavior::Listener {
 public:
  void LabelingBehaviorFinishedLabeling(LabelingBehavior*) override {
    events.push_back({"finished", 0, {}, false});
  }
  void LabelingBehaviorLabelingJobCompleted(LabelerTiming, KVTx_corex::flat_hash_set<int> tags,
                                            int label_count, bool select_pin) override {
    std::vector<int> sorted(tags.begin(), tags.end());
    std::sort(sorted.begin(), sorted.end());
    events.push_back({"job", label_count, sorted, select_pin});
  }
  void LabelingBehaviorStateUpdate(LabelingBehavior*, bool is_running, bool is_stable, bool,
                                   bool delayed_rendering, bool) override {
    // Folds the flags into the kind, in a fixed order, so that one string comparison covers them.
    // Not running, stable and delayed gives "state stable delayed"; with all three false it is
    // plain "state".
    events.push_back({std::string("state") + (is_running ? " running" : "") +
                          (is_stable ? " stable" : "") + (delayed_rendering ? " delayed" : ""),
                      0,
                      {},
                      false});
  }
  // The state the behaviour last reported; empty before any.
  std::string LastState() const {
    // Searches from the back, since "job" events can follow the latest state report.
    for (auto e = events.rbegin(); e != events.rend(); ++e) {
      if (e->kind.starts_with("state")) return e->kind;
    }
    return {};
  }
  // Leaves out the counts and tags, for tests that check only which callbacks came and in what
  // order.
  std::vector<std::string> Kinds() const {
    std::vector<std::string> kinds;
    for (const auto& e : events) kinds.push_back(e.kind);
    return kinds;
  }
  std::vector<Event> events;
};

PlacedLabel Label(uint64_t id, bool selected = false) {
  PlacedLabel label;
  label.set_id(id);
  if (selected) {
    // The selected mark sits in an extension of the label's metadata. A label marked this way is
    // what makes `select_pin` true in the job event of the snapshot test.
    label.mutable_maps_metadata_container()
        ->MutableExtension(dive_raved_client::MetadataExtensions::placed_label_logging_metadata)
        ->set_is_selected(true);
  }
  return label;
}

struct BehaviorFixture {
  // `placed` draws the placed labels; by default a renderer that keeps them without drawing.
  // `context` is what the facade answers the engine from.
  explicit BehaviorFixture(float pixel_scale = 1,
                           std::shared_ptr<PlacedLabelRenderer> placed = nullptr,
                           SharedLabelerFacade::Context context = {}) {
    // The engine factory takes its own copy of the `shared` pointer, so the test and the engine
    // work on the same record and the record lives as long as either needs it.
    facade = SharedLabelerFacade::Make<LoggingFacade>(
        std::move(context), LabelerOptions(), true, [s = shared](LabelerOptions) {
          return std::make_unique<kvt_labeling_testing::RecordingLabeler>(s);
        });
    // Two pixels a point: the viewport test expects this 2 as its pixel ratio, and the exclusion
    // zones are doubled by it. `pixel_scale` varies only in the text size test.
    reffed_ptr<renderer::RenderTarget> target(new renderer::RenderTarget(400, 300, 2, pixel_scale),
                                              kAdoptReference);
    // The point (1 << 29, 1 << 29) comes back as the anchor in the projection snapshot, and
    // IconLabel puts its label there too. The zoom of 12 lets a test move the camera by setting
    // 13.
    camera =
        reffed_ptr<Camera>(new Camera(target, CameraPosition(model::Point2D(1 << 29, 1 << 29), 12,
                                                             0, 0, 0, 0, 0.5235987901687622, 0, 0)),
                           kAdoptReference);
    labels = placed != nullptr ? std::move(placed) : std::make_shared<PlacedLabelRenderer>();
    // The client parameters are null, so there are no annotation experiments and no "experiments"
    // entry turns up among those that the first frame sends.
    behavior = reffed_ptr<SharedLabelingBehavior>(
        new SharedLabelingBehavior(50, facade, labels, nullptr, camera), kAdoptReference);
    renderer = std::make_unique<renderer::EntityRenderer>(
        std::make_shared<renderer::testing::FakeCommandBuffer>(&draw_log), &time, false,
        std::vector<std::unique_ptr<renderer::RenderBin>>());
    renderer->AddBehavior(behavior);
  }
  // Runs before any member is destroyed, so the behaviour leaves the renderer while the facade,
  // the camera and the labels still exist.
  ~BehaviorFixture() { renderer->RemoveBehavior(behavior); }

  // Waits (a minute at most) until the engine step that the last batch started has ended.
  void WaitIdle() {
    // Polls once a millisecond for up to 60000 rounds. If the engine never comes to rest, the
    // check after the loop fails the test instead of letting it hang.
    for (int i = 0; i < 60000 && facade->IsLabelerJobRunning(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    REQUIRE_FALSE(facade->IsLabelerJobRunning());
  }

  // A listener, heard once its hand-over is done and labeling has settled.
  std::shared_ptr<RecordingListener> SettledListener() {
    // The first frame queues the listener's hand-over and may start a job. After the wait, the
    // second frame runs the hand-over and finds nothing pending, so the listener hears "state
    // stable". The events of that frame are still in the list: a test that compares whole lists
    // clears them first.
    auto listener = std::make_shared<RecordingListener>();
    behavior->AddListener(listener);
    Frame();
    WaitIdle();
    Frame();
    REQUIRE(listener->LastState() == "state stable");
    return listener;
  }

  // One frame; answers what the behaviour sent in it.
  Log Frame() {
    // Cleared before drawing, so the result holds this frame's entries alone, without those of
    // calls made since the last one.
    facade->log.clear();
    facade->batches_opened = 0;
    // Drawing runs the Commit of the behaviour on the calling thread, so the log is complete when
    // this returns, even if the engine still works on what was sent.
    renderer->Draw(false, false);
    return facade->log;
  }

  // The engine's record and its script. The labeling thread uses them as well, so a test changes
  // the script under the mutex and reads through Snapshot() or WaitFor().
  std::shared_ptr<kvt_labeling_testing::RecordingLabeler::Shared> shared =
      std::make_shared<kvt_labeling_testing::RecordingLabeler::Shared>();
  std::shared_ptr<LoggingFacade> facade;
  reffed_ptr<Camera> camera;
  std::shared_ptr<PlacedLabelRenderer> labels;
  reffed_ptr<SharedLabelingBehavior> behavior;
  // The command buffer and the renderer keep pointers to `draw_log` and `time`. Members are
  // destroyed in reverse order, so these two have to stay declared before `renderer`.
  renderer::testing::Log draw_log;
  renderer::testing::FakeTime time;
  std::unique_ptr<renderer::EntityRenderer> renderer;
};

// For frames in which several providers send entries: they are visited in hash order, so only the
// sorted log is the same in every run.
Log Sorted(Log log) {
  std::sort(log.begin(), log.end());
  return log;
}

TEST_CASE("a still frame sends nothing and wakes nobody; the viewport goes when the camera moved") {
  BehaviorFixture f;
  // Set before the first frame, so that they go with its viewport and cause no other entry. They
  // are looked at in the second viewport, which shows that they last beyond the frame that first
  // sent them.
  f.behavior->SetNavigating(true);
  f.behavior->SetCameraMoving(true);
  CHECK(f.Frame() == Log{"viewport"});
  f.WaitIdle();

  // The camera has not changed since the last frame, so no batch is opened and the engine stays at
  // rest.
  CHECK(f.Frame().empty());
  CHECK(f.facade->batches_opened == 0);
  CHECK_FALSE(f.facade->IsLabelerJobRunning());

  CameraPosition moved = f.camera->GetCameraPosition();
  moved.zoom = 13;
  f.camera->SetCameraPosition(moved);
  CHECK(f.Frame() == Log{"viewport"});

  REQUIRE(f.facade->viewports.size() == 2);
  const ViewportUpdate& v = f.facade->viewports[1];
  CHECK(v.zoom() == 13);
  CHECK(v.has_camera());
  CHECK(v.camera_moving());
  CHECK(v.label_scaling_behavior() == ViewportUpdate::LABEL_SCALING_BEHAVIOR_NAVIGATION);
  CHECK(v.line_label_flip_strategy() == 1);
  const auto& p = v.projection_snapshot();
  CHECK(p.mercator_projection_type() ==
        vuvizar::camera::ProjectionSnapshot::MERCATOR_PROJECTION_PIXEL);
  CHECK(p.viewport_width() == f.camera->render_width_px());
  CHECK(p.viewport_height() == f.camera->render_height_px());
  CHECK(p.pixel_ratio() == 2);
  CHECK(p.anchor_x() == 1 << 29);
  CHECK(p.anchor_z() == 0);
  CHECK(p.eye_z() == f.camera->eye_offset().z);
  // The sizes are required, not just checked, because the lines after them index into the arrays.
  REQUIRE(p.view_projection_matrix_size() == 16);
  REQUIRE(p.inverse_view_projection_matrix_size() == 16);
  // Storage order is column by column.
  CHECK(p.view_projection_matrix(1) == f.camera->combined()(1, 0));
  // In a 4 by 4 matrix stored by columns, index 4 opens the second column, hence row 0, column 1,
  // while index 1 above is row 1, column 0. Checking off the diagonal catches a transposed matrix.
  CHECK(p.inverse_view_projection_matrix(4) == f.camera->inverse_combined()(0, 1));
}

TEST_CASE("the map's controls go to the engine as exclusion zones in pixels, with every viewport "
          "and at once when they change") {
  BehaviorFixture f;
  CHECK(f.Frame() == Log{"viewport"});
  f.WaitIdle();
  // The compass and the logo, in points; the render target has two pixels a point.
  f.behavior->SetScreenExclusionZones({{455, 0, 57, 60}, {5, 485, 60, 22}});
  // The camera did not move, so the changed zones are the only reason for this viewport.
  CHECK(f.Frame() == Log{"viewport"});
  REQUIRE(f.facade->viewports.size() == 2);
  const auto& zones = f.facade->viewports[1].exclusion_zones();
  REQUIRE(zones.size() == 2);
  // Points times two: x 455 gives 910, width 57 gives 114, height 60 gives 120, and the second
  // zone's y 485 gives 970. Position and size are both scaled.
  CHECK(zones[0].top_left().x() == 910);
  CHECK(zones[0].top_left().y() == 0);
  CHECK(zones[0].size().x() == 114);
  CHECK(zones[0].size().y() == 120);
  CHECK(zones[1].top_left().y() == 970);
  f.WaitIdle();
  // The same frames again change nothing; a moved camera takes them along.
  f.behavior->SetScreenExclusionZones({{455, 0, 57, 60}, {5, 485, 60, 22}});
  // Setting equal zones again must not count as a change, or a layout pass that reports the same
  // controls would wake the engine.
  CHECK(f.Frame().empty());
  CameraPosition moved = f.camera->GetCameraPosition();
  moved.zoom = 13;
  f.camera->SetCameraPosition(moved);
  CHECK(f.Frame() == Log{"viewport"});
  REQUIRE(f.facade->viewports.size() == 3);
  CHECK(f.facade->viewports[2].exclusion_zones_size() == 2);
  f.WaitIdle();
  // Controls gone: the next viewport has no zones.
  f.behavior->SetScreenExclusionZones({});
  // An empty list is a change like any other and sends a viewport at once, though the camera
  // stands still.
  CHECK(f.Frame() == Log{"viewport"});
  REQUIRE(f.facade->viewports.size() == 4);
  CHECK(f.facade->viewports[3].exclusion_zones_size() == 0);
}

TEST_CASE("zones set with a moved camera go with its one viewport, and no second follows") {
  BehaviorFixture f;
  f.behavior->SetScreenExclusionZones({{5, 485, 60, 22}});
  CHECK(f.Frame() == Log{"viewport"});
  REQUIRE(f.facade->viewports.size() == 1);
  CHECK(f.facade->viewports[0].exclusion_zones_size() == 1);
  f.WaitIdle();
  // The viewport sent for the camera already carried the zones, so it has to settle their change
  // too; were the change still marked as pending, a second viewport would go here.
  CHECK(f.Frame().empty());
}

TEST_CASE(
    "a change of the user's text size sends one text-scale update where dynamic text applies") {
  namespace ui = platform::uikit;
  // The text size is a setting of the whole process, so it is put back at the end for the tests
  // that run later.
  const std::string before = KVTAccessibilityMonitor::sharedInstance().sizeCategory();
  struct Case {
    float pixel_scale;
    Log sent;
  };
  // At a pixel scale of 1 the larger text size is sent; at 0.6 dynamic text does not apply and the
  // same change sends nothing.
  for (const Case& c : {Case{1, {"text scale"}}, Case{0.6f, {}}}) {
    CAPTURE(c.pixel_scale);
    // Set again in each round, before the fixture is made. The first round leaves the size at
    // extra large, and from there the second round would see no change at all, and so prove
    // nothing.
    ui::SetPreferredContentSizeCategory(ui::kContentSizeCategoryLarge);
    BehaviorFixture f(c.pixel_scale);
    f.Frame();
    ui::SetPreferredContentSizeCategory(ui::kContentSizeCategoryExtraLarge);
    CHECK(f.Frame() == c.sent);
    CHECK(f.Frame().empty());
  }
  ui::SetPreferredContentSizeCategory(before);
}

TEST_CASE("provider batches are fetched only after the provider's state moved") {
  BehaviorFixture f;
  f.Frame();
  TestProvider p;
  p.Add(10);
  p.Add(11);
  p.tags = {4};
  f.behavior->AddLabelProvider(&p);
  // A new provider is read at once, and its first major state counts as a major change.
  CHECK(f.Frame() == Log{"add 1", "add 2", "tags 4", "major"});

  // The new batch is there, but the provider's state token has not moved, so the frame does not
  // ask for it.
  p.Add(12);
  CHECK(f.Frame().empty());

  // Added and removed in one change: the add goes first, so the facade cancels both. Batch 10
  // coming back is not added again.
  p.Add(10);
  // Batch 12 is new and becomes bundle 3, while batch 10 is still known as bundle 1 and is not
  // added twice. The removals follow in the order of this list: bundle 3, then bundle 1. The tags
  // go again with any source change.
  p.to_remove = {12, 10};
  p.state->mutate_state();
  CHECK(f.Frame() == Log{"add 3", "remove 3", "remove 1", "tags 4"});
  p.Add(10);
  p.state->mutate_state();
  CHECK(f.Frame() == Log{"tags 4"});
}

TEST_CASE("a source change hands every provider's callout features to the facade, after the "
          "batch") {
  BehaviorFixture f;
  TestProvider a, b;
  a.callouts = {std::make_shared<LabelableFeature>()};
  b.callouts = {std::make_shared<LabelableFeature>(), std::make_shared<LabelableFeature>()};
  f.behavior->AddLabelProvider(&a);
  f.behavior->AddLabelProvider(&b);
  Log log = f.Frame();
  // Callouts go to the facade directly and not through the batch, so their entry comes last. The 3
  // is 1 from `a` and 2 from `b`, handed over in a single call.
  CHECK(log.back() == "callouts 3");
  CHECK(std::count(log.begin(), log.end(), "callouts 3") == 1);
  f.WaitIdle();
  CHECK(f.Frame().empty());

  // Only the state of `a` moves below, yet `b` is asked for its callouts as well: 1 from `a` and 0
  // from `b` make "callouts 1". The single "tags" shows that batches and tags are read from the
  // changed provider alone.
  b.callouts.clear();
  a.state->mutate_state();
  CHECK(f.Frame() == Log{"tags", "callouts 1"});
}

TEST_CASE("every change of a provider between frames is sent in the next frame, and only once") {
  struct Providers {
    TestProvider a, b, c;
  };
  struct Case {
    std::string name;
    std::function<void(SharedLabelingBehavior&, Providers&)> change;
    Log sent;
  };
  // All cases start from a provider `a` with one batch, bundle 1, and one callout, and a provider
  // `b` with two callouts. That makes 3 callouts in all, and the next bundle added is number 2.
  const Case cases[] = {
      {"callouts alone change",
       [](auto&, Providers& p) {
         p.a.callouts.push_back(std::make_shared<LabelableFeature>());
         p.a.state->mutate_state();
       },
       {"tags", "callouts 4"}},
      {"a batch comes",
       [](auto&, Providers& p) {
         p.b.Add(7);
         p.b.state->mutate_state();
       },
       {"add 2", "tags", "callouts 3"}},
      {"a filter comes",
       [](auto&, Providers& p) {
         p.a.filters = {std::make_shared<IndoorSelector>()};
         p.a.state->mutate_state();
       },
       {"tags", "restrictions 1", "callouts 3"}},
      {"a major change", [](auto&, Providers& p) { p.b.major->mutate_state(); }, {"major"}},
      {"a provider is added",
       [](auto& behavior, Providers& p) {
         p.c.Add(9);
         p.c.callouts = {std::make_shared<LabelableFeature>()};
         behavior.AddLabelProvider(&p.c);
       },
       {"add 2", "tags", "major", "callouts 4"}},
      {"a provider is registered again",
       [](auto& behavior, Providers& p) { behavior.AddLabelProvider(&p.b); },
       {"tags", "callouts 3"}},
      // Its callouts must not outlive it, though no remaining provider's state moved.
      {"a provider is removed",
       [](auto& behavior, Providers& p) { behavior.RemoveLabelProvider(&p.a); },
       {"major", "callouts 2"}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    BehaviorFixture f;
    Providers p;
    p.a.Add(5);
    p.a.callouts = {std::make_shared<LabelableFeature>()};
    p.b.callouts = {std::make_shared<LabelableFeature>(), std::make_shared<LabelableFeature>()};
    f.behavior->AddLabelProvider(&p.a);
    f.behavior->AddLabelProvider(&p.b);
    f.Frame();
    f.WaitIdle();
    // The start must be quiet, or the entries below could not be put down to the change under
    // test.
    REQUIRE(f.Frame().empty());

    c.change(*f.behavior, p);
    // A removal logs its "remove 1" at once, before Frame() clears the log. That is why the case
    // of a removed provider expects only the major change and the 2 callouts of `b`.
    CHECK(f.Frame() == c.sent);
    // However many kinds of change a frame finds, they share one batch.
    CHECK(f.facade->batches_opened <= 1);
    f.WaitIdle();
    CHECK(f.Frame().empty());
    CHECK(f.facade->batches_opened == 0);
  }
}

// A provider whose callouts change, with its state, just after the behaviour read them: how a
// change made elsewhere lands while a frame reads the provider.
class ChangedWhileReadProvider : public TestProvider {
 public:
  void CollectCalloutLabelableFeatures(const FeatureCollector& collect) override {
    TestProvider::CollectCalloutLabelableFeatures(collect);
    // The hook is taken out before it runs, so it fires on a single read and later frames read the
    // provider undisturbed.
    if (auto change = std::exchange(on_read, nullptr)) change();
  }
  std::function<void()> on_read;
};

TEST_CASE("callouts changed while a frame reads them are sent in the next frame") {
  BehaviorFixture f;
  ChangedWhileReadProvider p;
  p.callouts = {std::make_shared<LabelableFeature>()};
  f.behavior->AddLabelProvider(&p);
  f.Frame();
  f.WaitIdle();
  REQUIRE(f.Frame().empty());

  p.on_read = [&p] {
    p.callouts.push_back(std::make_shared<LabelableFeature>());
    p.state->mutate_state();
  };
  p.state->mutate_state();
  // The frame read one callout before the change came. The state token it remembers has to be the
  // one from before the read: remembering the newer one would mark the second callout as seen, and
  // the next frame would not send it.
  CHECK(f.Frame() == Log{"tags", "callouts 1"});
  CHECK(f.Frame() == Log{"tags", "callouts 2"});
  f.WaitIdle();
  CHECK(f.Frame().empty());
}

TEST_CASE("removing a provider drops its bundles and restrictions; the major change waits for "
          "every provider's candidates") {
  BehaviorFixture f;
  f.Frame();
  TestProvider a;
  TestProvider b;
  a.Add(5);
  a.filters = {std::make_shared<IndoorSelector>()};
  // While a provider still expects candidates, the major change is held back. This is why the
  // first frame below has no "major", though both providers are new.
  b.expecting = true;
  f.behavior->AddLabelProvider(&a);
  f.behavior->AddLabelProvider(&b);
  CHECK(Sorted(f.Frame()) == Log{"add 1", "restrictions 1", "tags", "tags"});

  f.facade->log.clear();
  f.behavior->RemoveLabelProvider(&a);
  // The bundle is dropped inside the call itself, not in the next frame. The provider may be gone
  // by then, and it is held by raw pointer.
  CHECK(f.facade->log == Log{"remove 1"});
  f.behavior->RemoveLabelProvider(&a);
  // Removing a provider that is no longer registered does nothing; the log still has its one
  // entry.
  CHECK(f.facade->log == Log{"remove 1"});

  // The only restriction left with `a`, so the emptied list is sent. The major change still waits
  // for `b`.
  CHECK(f.Frame() == Log{"restrictions 0"});
  b.expecting = false;
  // No state token of `b` moved here: whether it still expects candidates is asked again in each
  // frame while a major change is pending.
  CHECK(f.Frame() == Log{"major"});
  CHECK(f.Frame().empty());
}

TEST_CASE("the update delegate's restriction is taken when its inputs changed and dropped with "
          "the delegate") {
  BehaviorFixture f;
  f.Frame();
  auto delegate = std::make_shared<testing::RecordingLabelUpdateDelegate>();
  f.behavior->SetLabelUpdateDelegate(delegate);
  CHECK(f.Frame().empty());
  // A new delegate is not asked for a restriction until it says that its inputs changed.
  CHECK(delegate->restrictions_made == 0);

  delegate->changed = true;
  CHECK(f.Frame() == Log{"restrictions 1"});
  CHECK(delegate->restrictions_made == 1);
  // Asking consumed the change: the restriction stays as it was, and is not sent again.
  CHECK(f.Frame().empty());
  CHECK(delegate->restrictions_made == 1);

  // A provider's restriction goes beside the delegate's.
  TestProvider p;
  p.filters = {std::make_shared<IndoorSelector>()};
  f.behavior->AddLabelProvider(&p);
  // One restriction from the delegate and one from the provider. The list is sent as a whole, so
  // the delegate's goes again beside the new one.
  CHECK(Sorted(f.Frame()) == Log{"major", "restrictions 2", "tags"});

  f.behavior->SetLabelUpdateDelegate(std::make_shared<testing::RecordingLabelUpdateDelegate>());
  // Replacing the delegate drops the restriction taken from the old one, and the new one has none
  // yet, so only the provider's is left.
  CHECK(f.Frame() == Log{"restrictions 1"});
  // A delegate that never gave a restriction leaves nothing to drop.
  f.behavior->SetLabelUpdateDelegate(nullptr);
  CHECK(f.Frame().empty());
  f.behavior->RemoveLabelProvider(&p);
}

TEST_CASE(
    "updates drained while the job runs make no snapshot; the first settled frame takes one") {
  BehaviorFixture f;
  auto first = std::make_shared<RecordingListener>();
  auto second = std::make_shared<RecordingListener>();
  auto late = std::make_shared<RecordingListener>();
  f.behavior->AddListener(first);
  f.behavior->AddListener(second);
  f.Frame();  // queues the hand-over of the listeners
  f.WaitIdle();
  f.Frame();  // runs it; nothing is pending afterwards
  first->events.clear();
  second->events.clear();
  const auto state = f.behavior->GetLabelsMutableState()->get_state_token();

  // Holds the job as running, so that labels are drawn in a frame which may not take a snapshot.
  f.facade->job_running = true;
  PlacedLabelUpdate u;
  *u.add_placed_labels() = Label(1);
  *u.add_placed_labels() = Label(2, /*selected=*/true);
  *u.add_counterfactual_labels() = Label(9);
  u.add_labeler_tags(7);
  f.facade->queued.push_back(u);
  PlacedLabelUpdate v;
  *v.add_placed_labels() = Label(3);
  v.add_labeler_tags(8);
  f.facade->queued.push_back(v);
  // With no hand-over pending, the next commit queues one: heard from the frame after it.
  f.behavior->AddListener(late);
  f.Frame();
  CHECK(f.behavior->last_stable_snapshot() == nullptr);
  CHECK(f.labels->update_count() == 2);
  REQUIRE(first->Kinds() == std::vector<std::string>{"state running", "job"});
  const Event& job = first->events[1];
  // Labels 1 and 2 from the first update and 3 from the second. The counterfactual label 9 is not
  // counted, and both updates are reported as one job with their tags joined.
  CHECK(job.label_count == 3);
  CHECK(job.tags == std::vector<int>{7, 8});
  CHECK(job.select_pin);
  CHECK(second->Kinds() == first->Kinds());
  CHECK(second->events[1].tags == job.tags);
  // Its hand-over was only queued in this frame; the next one is the first it hears.
  CHECK(late->events.empty());

  f.facade->job_running = false;
  // Takes away one label of each kind from the earlier updates. The snapshot then has to combine
  // both frames: placed labels 2 and 3, and 4 as the only label not placed.
  PlacedLabelUpdate w;
  w.add_removed_label_ids(1);
  w.add_removed_counterfactual_label_ids(9);
  *w.add_counterfactual_labels() = Label(4);
  f.facade->queued.push_back(w);
  f.Frame();
  const auto snapshot = f.behavior->last_stable_snapshot();
  REQUIRE(snapshot != nullptr);
  CHECK(snapshot->placed_labels().size() == 2);
  CHECK(snapshot->placed_labels().contains(2));
  CHECK(snapshot->placed_labels().contains(3));
  CHECK(snapshot->infoForVisibleLabels().size() == 2);
  // Ids gathered since the last snapshot, including those drawn while the job ran. Label 1 was new
  // as well, but it was removed before the snapshot and is not listed.
  CHECK(snapshot->new_or_updated_label_ids() == KVTx_corex::flat_hash_set<uint64_t>{2, 3});
  REQUIRE(snapshot->non_placed_labels().size() == 1);
  CHECK(snapshot->non_placed_labels().begin()->id() == 4);
  CHECK(f.behavior->GetLabelsMutableState()->get_state_token() != state);
  // The second state is neither running nor stable: the job is over, but this same frame still had
  // an update to draw.
  CHECK(first->Kinds() ==
        std::vector<std::string>{"state running", "job", "finished", "state", "job"});
  CHECK(late->Kinds() == std::vector<std::string>{"finished", "state", "job"});

  f.behavior->RemoveListener(first);
  f.Frame();  // hands the change over
  first->events.clear();
  late->events.clear();
  f.facade->queued.push_back(PlacedLabelUpdate());
  f.Frame();
  CHECK(first->events.empty());
  // An update that changes nothing drawn leaves the renderer unchanged: no new state.
  CHECK(late->Kinds() == std::vector<std::string>{"finished", "job"});
}

TEST_CASE("a job that ends after the frame drained the updates leaves the labels unsettled until "
          "its last ones are drawn") {
  BehaviorFixture f;
  const auto listener = f.SettledListener();

  // The engine's last step hands its labels over just after this frame took the updates,
  // and ends before the frame asks whether a job runs.
  f.facade->job_running = false;
  f.facade->after_drain = [&] {
    f.facade->after_drain = nullptr;
    PlacedLabelUpdate update;
    *update.add_placed_labels() = Label(5);
    f.facade->UpdatePlacedLabels(std::move(update));
  };
  f.Frame();
  // No job runs, yet label 5 is still pending in the facade, so the state must not say stable.
  CHECK(listener->LastState() == "state");
  CHECK_FALSE(f.labels->GetCurrentLabelMap().contains(5));
  f.Frame();
  CHECK(f.labels->GetCurrentLabelMap().contains(5));
  CHECK(listener->LastState() == "state stable");
}

TEST_CASE("a frame shows the placements ended before it began, never those of the pass its own "
          "viewport starts, however fast that pass ends") {
  BehaviorFixture f;
  f.Frame();
  f.WaitIdle();
  // The pass the moved camera's viewport starts ends while the frame still runs.
  f.facade->on_viewport = [&] {
    f.facade->on_viewport = nullptr;
    PlacedLabelUpdate update;
    *update.add_placed_labels() = Label(6);
    f.facade->UpdatePlacedLabels(std::move(update));
  };
  CameraPosition moved = f.camera->GetCameraPosition();
  moved.zoom = 13;
  f.camera->SetCameraPosition(moved);
  CHECK(f.Frame() == Log{"viewport"});
  // Label 6 was handed over while the viewport was being recorded, long before the frame ended.
  // Drawing it now would make the content of a frame depend on how fast the engine is.
  CHECK_FALSE(f.labels->GetCurrentLabelMap().contains(6));
  f.Frame();
  CHECK(f.labels->GetCurrentLabelMap().contains(6));
}

TEST_CASE("labels do not settle before the snapshot of their updates: a job that began before "
          "the frame and ends in it with nothing new leaves the snapshot to the next frame") {
  BehaviorFixture f;
  const auto listener = f.SettledListener();

  // The labels arrive while a job runs: drawn, but no snapshot describes them yet.
  f.facade->job_running = true;
  PlacedLabelUpdate update;
  *update.add_placed_labels() = Label(5);
  f.facade->queued.push_back(update);
  f.Frame();
  CHECK(f.behavior->last_stable_snapshot() == nullptr);

  // The next job began before this frame and ends in it, placing nothing new; nothing on
  // screen changes, but the snapshot is still owed.
  listener->events.clear();
  // The job counts as running when the frame begins and as ended once the updates are drained,
  // which is the moment this test is about.
  f.facade->after_drain = [&] {
    f.facade->after_drain = nullptr;
    f.facade->job_running = false;
  };
  f.Frame();
  CHECK(f.behavior->last_stable_snapshot() == nullptr);
  // The end of the job is reported, but not as stable. There is no "job" event, as no update came,
  // and no "finished" without a snapshot.
  CHECK(listener->Kinds() == std::vector<std::string>{"state"});

  // The first frame that begins with no job takes the snapshot, and only then do the labels
  // settle: a listener that looks again when they settle sees label 5.
  listener->events.clear();
  f.Frame();
  const auto snapshot = f.behavior->last_stable_snapshot();
  REQUIRE(snapshot != nullptr);
  CHECK(snapshot->placed_labels().contains(5));
  CHECK(listener->Kinds() == std::vector<std::string>{"finished", "state stable"});
}

// A point label drawing one icon of the image at `url`.
PlacedLabel IconLabel(uint64_t id, const std::string& url) {
  PlacedLabel label = Label(id);
  label.mutable_anchor_world_position()->set_x(1 << 29);
  label.mutable_anchor_world_position()->set_y(1 << 29);
  auto* element = label.add_elements();
  auto* box = element->mutable_bounds();
  // The box starts 8 before the anchor and is 16 long on both axes, so the icon is centred on its
  // position.
  box->mutable_top_left()->set_x(-8);
  box->mutable_top_left()->set_y(-8);
  box->mutable_size()->set_x(16);
  box->mutable_size()->set_y(16);
  element->mutable_icon()->add_layers()->mutable_description()->set_icon_layer_url(url);
  return label;
}

TEST_CASE("labels are not settled while a placed icon's image is held back; its answer, an image "
          "or a failure, settles them") {
  // The Metal resources' stroke cache loads the kit's own images.
  SRLScopedTestRegistry registry;
  InjectKVTCoreResourcesConfiguration()->setBundle(
      platform::foundation::Bundle::bundleWithPath(KVT_RESOURCE_BUNDLE_DIR));
  const std::string served = "https://icons.test/city.png";
  // The second address is not served by the manager, so its request ends in a failure. That has to
  // settle the labels just as an image does, or one broken icon would keep the map from ever being
  // ready.
  for (const std::string& url : {served, std::string("https://icons.test/missing.png")}) {
    CAPTURE(url);
    auto manager = std::make_shared<KVTInProcessResourceManager>();
    manager->Serve(served, kvt_icon_test_images::Solid(16, 16, {230, 160, 0, 255}));
    auto resources = kvt_vector_text_entities_testing::MetalResources(
        platform::metal::SystemDeviceKind::kRecording);
    // Declared before the fixture because the label renderer keeps a pointer to it and has to go
    // first.
    renderer::testing::FakeTime clock;
    BehaviorFixture f(
        1, std::make_shared<PlacedLabelRenderer>(nullptr, resources, nullptr, &clock, manager));
    auto listener = std::make_shared<RecordingListener>();
    f.behavior->AddListener(listener);
    f.Frame();
    f.WaitIdle();
    f.Frame();
    listener->events.clear();

    PlacedLabelUpdate update;
    *update.add_placed_labels() = IconLabel(1, url);
    f.facade->queued.push_back(update);
    f.Frame();
    // The engine's pass is over, but the label is not on screen as placed: the map hears of
    // delayed label rendering, which keeps it from reporting ready.
    CHECK(listener->LastState() == "state stable delayed");
    // The answer is held back: however many frames pass, the labels do not settle.
    for (int frame = 0; frame < 5; ++frame) f.Frame();
    CHECK(listener->LastState() == "state stable delayed");
    // The frames drawn while the answer is held back do not ask for the image again.
    CHECK(manager->RequestCount(url) == 1);

    manager->Complete();
    // The answer arrives through the main run loop, which no frame runs, so the test runs it until
    // no label waits for an image, for 20 seconds at most.
    REQUIRE(platform::foundation::RunLoop::main()->runUntil(
        [&] { return !f.labels->HasLabelsWaitingForImages(); },
        platform::foundation::DeadlineAfter(std::chrono::seconds(20))));
    f.Frame();
    f.Frame();
    CHECK(listener->LastState() == "state stable");
  }
}

TEST_CASE("labels are not settled while the engine waits for the image of an icon it measures; "
          "its answer, an image or a failure, settles them once laid out again") {
  const std::string served = "https://icons.test/city.png";
  for (const std::string& url : {served, std::string("https://icons.test/missing.png")}) {
    CAPTURE(url);
    auto manager = std::make_shared<KVTInProcessResourceManager>();
    manager->Serve(served, kvt_icon_test_images::Solid(16, 16, {230, 160, 0, 255}));
    SharedLabelerFacade::Context context;
    // The manager goes to the facade here and not to the label renderer, so the request counted
    // below is the one made for the engine's measurement.
    context.resource_manager = manager;
    BehaviorFixture f(1, nullptr, std::move(context));
    const auto listener = f.SettledListener();

    // The engine asks for the icon's size and, as it may, places its labels without waiting:
    // its pass is over while the image is still on its way.
    {
      std::lock_guard<std::mutex> lock(f.shared->mutex);
      // The script runs later on the labeling thread, so it takes its own copy of the address.
      f.shared->script.push_back([url](Labeler::LabelerCallbacks* callbacks) {
        MeasureIconLayerRequest request;
        request.set_request_id(1);
        request.set_scale(1);
        request.mutable_icon_layer_description()->set_icon_layer_url(url);
        callbacks->MeasureIconLayer(std::move(request));
        PlacedLabelUpdate update;
        *update.add_placed_labels() = Label(1);
        callbacks->UpdatePlacedLabels(std::move(update));
        return kvt_labeling_testing::Response(-1, 3);
      });
    }
    // The batch is a temporary and ends with this statement, which sends it off. The major change
    // gives the engine a reason to run the scripted step.
    f.facade->BatchUpdate()->ReportMajorLabelingInputChangeEvent();
    // WaitIdle() alone proves only that no job runs at the moment it looks; the run count shows
    // that the engine has really gone through another step.
    REQUIRE(f.shared->WaitFor([](const auto& r) { return r.run_tasks >= 2; }));
    f.WaitIdle();
    for (int frame = 0; frame < 5; ++frame) f.Frame();
    CHECK(f.labels->GetCurrentLabelMap().contains(1));
    CHECK(listener->LastState() == "state stable delayed");
    CHECK(manager->RequestCount(url) == 1);

    manager->Complete();
    REQUIRE(f.shared->WaitFor([](const auto& r) { return r.icons.size() == 1; }));
    // The engine having its answer and the facade no longer fetching are two separate conditions,
    // so the second is waited for as well before the frame that must settle.
    for (int i = 0; i < 60000 && f.facade->IsFetchingIconImages(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    f.WaitIdle();
    f.Frame();
    CHECK(listener->LastState() == "state stable");
    // The engine is answered in both cases; only the served image comes with a size.
    CHECK(f.shared->Snapshot().icons[0].has_size() == (url == served));
  }
}

TEST_CASE("settings between frames go to the facade as one batch each") {
  struct Case {
    const char* name;
    std::function<void(SharedLabelingBehavior&)> set;
    Log sent;
  };
  const Case cases[] = {
      {"map style", [](auto& b) { b.SetMapStyleForCurrentMode(5); }, {"map style 5"}},
      {"epoch", [](auto& b) { b.UpdateEpoch(7); }, {"epoch 7"}},
      {"no pinned label",
       [](auto& b) { b.SetPinnedLabelableFeatureSelector(nullptr, 10, 10); },
       {"selected none"}},
  };
  BehaviorFixture f;
  f.Frame();
  for (const Case& c : cases) {
    CAPTURE(c.name);
    // The fixture is shared by all the cases, so the entries of the first frame and of the case
    // before are cleared. No frame is drawn after the setting: it has to reach the facade within
    // the call.
    f.facade->log.clear();
    c.set(*f.behavior);
    CHECK(f.facade->log == c.sent);
  }
}

}  // namespace
}  // namespace kvtcore::vector
