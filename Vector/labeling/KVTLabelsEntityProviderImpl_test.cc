#include "Vector/base/label_provider.h"
#include "Vector/labeling/KVTLabelsEntityProviderImpl.h"
#include "Vector/labeling/categorized_label_provider.h"
#include "Vector/labeling/label_bucket_restriction.h"
#include "Vector/labeling/labeling_services_test_util.h"
#include "Vector/labeling/placed_label_snapshot.h"
#include "Vector/labeling/recording_labeler_test_util.h"
#include "Vector/labeling/shared_labeling_behavior.h"
#include "Vector/labels/placed_label_renderer.h"
#include "Vector/tiles_provider/label_snapshot.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/thread.h"
#include "platform/uikit/accessibility.h"
#include "platform/uikit/device.h"
#include "renderer/entity_renderer.h"
#include "renderer/fake_renderer_objects_test_util.h"
#include "renderer/render_target.h"
#include "schemas/client_parameters/map_core_parameters.schema.platform.h"
#include "schemas/mobile_protocol/client_parameters.schema.platform.h"
#include "schemas/paint_client/client_vector_metadata.schema.platform.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"
#include "schemas/paint_protocol/feature_metadata.schema.platform.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/interfaces/tiles.h"
#include "sdk/logging/recording_analytics_logger.h"
#include "sdk/parameters/KVTCoreClientParameters.h"
#include "sdk/parameters/KVTParameterGroupRegistrar.h"
#include "sdk/testing/network_stand_ins.h"
#include "sdk/testing/scoped_test_registry.h"
#include "sdk/testing/virtual_time.h"
#include "tiles/KVTStyleTableService.h"
#include "tiles/KVTTilesProviderImpl.h"
#include "tiles/testing/epoch_only_disk_cache.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace kvtcore::vector::labels_entity_provider_test {

using namespace vuvizar::labeler;
using KVTx_base::kAdoptReference;
using KVTx_base::reffed_ptr;
using Log = std::vector<std::string>;

using Services = testing::LabelingServices;

// Client parameters whose vector-maps group asks for labeling hysteresis.
class HysteresisParameters final : public KVTCoreClientParameters {
 public:
  explicit HysteresisParameters(Private key) : KVTCoreClientParameters(key) {}
  // REQUIRE ends the calling case if the group is refused, so a case cannot go on with parameters
  // that lack the hysteresis request.
  static std::shared_ptr<HysteresisParameters> make() {
    auto params = makeWithStoragePath<HysteresisParameters>(std::nullopt);
    auto group = KVTx_RNVParameterGroupProto::create();
    group->setType(RNVParameterGroupProto_Type_VectorMaps);
    group->vectorMaps()->setEnableIrnvLabelingHysteresis(true);
    REQUIRE(params->updateTypedParamGroup(group.get()));
    return params;
  }
};

TEST_CASE("the engine options follow the map's flags, the parameters and the device") {
  Services services;
  const auto params = HysteresisParameters::make();
  struct Case {
    uint64_t flags;
    bool phone;
    bool hysteresis, split, pre_labeling;
    float divisions;
  };
  // Against the first row, 0x20 turns hysteresis off although the parameters ask for it, 0x10
  // turns split representations off, and 0x40 turns pre-labeling measurements on. The divisions
  // follow the device instead: 10 for a phone, 20 otherwise.
  for (const Case& c :
       {Case{0, true, true, true, false, 10}, Case{0x20, true, false, true, false, 10},
        Case{0x10, false, true, false, false, 20}, Case{0x40, false, true, true, true, 20}}) {
    CAPTURE(c.flags);
    const LabelerOptions o =
        KVTLabelsEntityProviderImpl::labelerOptions(c.flags, params.get(), c.phone);
    CHECK(o.identity_key_mode() == 2);
    // The field must be set even when its value is false, as in the 0x20 row; the getter alone
    // could not tell an explicit false from a field left out.
    CHECK(o.has_enable_labeling_hysteresis());
    CHECK(o.enable_labeling_hysteresis() == c.hysteresis);
    CHECK(o.split_representations() == c.split);
    CHECK(o.supported_animation_version() == 2);
    CHECK(o.pre_labeling_icon_measurements() == c.pre_labeling);
    REQUIRE(o.bsp_tree_config().has_viewport_height_divisions());
    CHECK(o.bsp_tree_config().viewport_height_divisions() == c.divisions);
    CHECK(o.bsp_tree_config().cell_width_factor() == 3);
    CHECK(o.bsp_tree_config().leaf_capacity() == 6);
    CHECK(o.skip_icon_wait());
    // The flag is 0 while the map-core group has had no update.
    CHECK_FALSE(o.has_max_instances_per_road_label());
  }
  // Same flags and idiom as the first row, which expects true, so the null parameters alone make
  // the difference: they are accepted and mean no hysteresis.
  CHECK_FALSE(
      KVTLabelsEntityProviderImpl::labelerOptions(0, nullptr, true).enable_labeling_hysteresis());
}

using kvt_labeling_testing::TestProvider;

// Counts finished passes and keeps the label count of each completed job, so that a case can take
// a reading before a step and compare after it.
class NamedListener : public LabelingBehavior::Listener {
 public:
  void LabelingBehaviorFinishedLabeling(LabelingBehavior*) override { ++finished; }
  void LabelingBehaviorLabelingJobCompleted(LabelerTiming, KVTx_corex::flat_hash_set<int>,
                                            int count, bool) override {
    label_counts.push_back(count);
  }
  void LabelingBehaviorStateUpdate(LabelingBehavior*, bool, bool, bool, bool, bool) override {}
  int finished = 0;
  std::vector<int> label_counts;
};

// Returns default protos: the case that registers it looks at the pin size forwarded with it, not
// at what it selects.
class Selector : public LabelableFeatureSelector {
 public:
  Restriction RestrictionProto() const override { return Restriction(); }
  SelectedLabel SelectedLabelProto() const override { return SelectedLabel(); }
};

// Records what the provider tells its behaviour, naming providers and listeners.
class RecordingBehavior final : public LabelingBehavior {
 public:
  // The log is borrowed and the name function may capture a case's locals by reference, so both
  // must outlive the behaviour. 50 is the priority the provider's header gives the labeling
  // behaviour.
  RecordingBehavior(Log* log, std::function<std::string(const void*)> name)
      : LabelingBehavior("RecordingBehavior", 50, 0), log_(log), name_(std::move(name)) {}

  // Nothing to commit: the case that uses this behaviour draws no frames.
  renderer::RenderUpdateFlags Commit(renderer::EntityRenderer*) override { return 0; }
  std::string StringValue() const override { return "<RecordingBehavior>"; }
  void Pause() override { Add("pause"); }
  void Resume() override { Add("resume"); }
  void AddLabelProvider(LabelProvider* p) override { Add("provider " + name_(p)); }
  void RemoveLabelProvider(LabelProvider* p) override { Add("remove provider " + name_(p)); }
  void SetAnalyticsLogger(std::shared_ptr<KVTAnalyticsLogging>) override { Add("analytics"); }
  // Dereferences the restriction, so the provider has to drop a null one before it gets here.
  void AddBucketRestriction(const std::shared_ptr<LabelBucketRestriction>& r) override {
    Add("bucket " + std::to_string(r->bucket_id()));
  }
  void RemoveBucketRestriction(uint32_t id) override { Add("remove bucket " + std::to_string(id)); }
  void SetLabelingEnabled(bool b) override { Add("enabled " + std::to_string(b)); }
  void SetNavigating(bool b) override { Add("navigating " + std::to_string(b)); }
  void SetCameraMoving(bool b) override { Add("moving " + std::to_string(b)); }
  void SetCameraFollowingUser(bool b) override { Add("following " + std::to_string(b)); }
  void SetShouldAnimateLabels(bool b) override { Add("animate " + std::to_string(b)); }
  // Not logged, unlike SetShouldAnimateLabels, so a call to it does not show up in the log
  // comparisons.
  void SetAnimationEnabled(bool) override {}
  void SetMapStyleForCurrentMode(int32_t s) override { Add("map style " + std::to_string(s)); }
  void UpdateEpoch(int e) override { Add("epoch " + std::to_string(e)); }
  void AddListener(const std::shared_ptr<Listener>& l) override {
    Add("listener " + name_(l.get()));
  }
  void RemoveListener(const std::shared_ptr<Listener>& l) override {
    Add("remove listener " + name_(l.get()));
  }
  void SetPinnedLabelableFeatureSelector(const std::shared_ptr<LabelableFeatureSelector>&, float w,
                                         float h) override {
    // The casts keep the entry short: 3.0f gives "3", where std::to_string on the float would give
    // "3.000000". Fractions are lost, so pin sizes in a case should be whole numbers.
    Add("pinned " + std::to_string(static_cast<int>(w)) + "x" +
        std::to_string(static_cast<int>(h)));
  }
  reffed_ptr<MutableState> GetLabelsMutableState() const override { return nullptr; }
  void SetLabelUpdateDelegate(const std::shared_ptr<LabelUpdateDelegate>&) override {
    Add("delegate");
  }
  void SetGlobalStyleTable(std::shared_ptr<KVTStyleTable>) override { Add("style table"); }
  std::shared_ptr<PlacedLabelSnapshot> last_stable_snapshot() const override { return nullptr; }

 private:
  // Private, so that the object ends through its reference count and cannot live on the stack or
  // be deleted directly.
  ~RecordingBehavior() override = default;
  void Add(std::string entry) { log_->push_back(std::move(entry)); }

  Log* log_;
  std::function<std::string(const void*)> name_;
};

struct RendererFixture {
  RendererFixture() {
    reffed_ptr<renderer::RenderTarget> target(new renderer::RenderTarget(400, 300, 2, 1),
                                              kAdoptReference);
    camera =
        reffed_ptr<Camera>(new Camera(target, CameraPosition(model::Point2D(1 << 29, 1 << 29), 12,
                                                             0, 0, 0, 0, 0.5235987901687622, 0, 0)),
                           kAdoptReference);
    // The command buffer and the renderer get plain pointers to draw_log and time, which the
    // fixture owns; a renderer moved out of the fixture must not outlive it.
    renderer = std::make_unique<renderer::EntityRenderer>(
        std::make_shared<renderer::testing::FakeCommandBuffer>(&draw_log), &time, false,
        std::vector<std::unique_ptr<renderer::RenderBin>>());
  }

  reffed_ptr<Camera> camera;
  renderer::testing::Log draw_log;
  renderer::testing::FakeTime time;
  // Declared last and so destroyed first, before the log and the clock whose addresses it was
  // given.
  std::unique_ptr<renderer::EntityRenderer> renderer;
};

// No client parameters, map flags 0, no logger or resource manager. The main thread doubles as the
// rendering thread, so the cases can call the provider directly.
std::shared_ptr<KVTLabelsEntityProviderImpl>
MakeProvider(std::shared_ptr<KVTStyleTableService> styles = nullptr) {
  return KVTLabelsEntityProviderImpl::initWithStyleTableService(
      std::move(styles), nullptr, 0, nullptr, nullptr, platform::foundation::Thread::mainThread());
}

// Compares whole logs rather than searching for entries, so an extra, missing or reordered call
// fails the case.
TEST_CASE("each new renderer's behaviour receives the kept settings and registrations in order") {
  Services services;
  RendererFixture r;
  // A style service whose epoch 5 is active: each behaviour learns it.
  auto provider = MakeProvider(KVTStyleTableService::initWithFetcherService(
      nullptr, nullptr, std::make_shared<KVTEpochOnlyDiskCache>(5), {}, 16, nullptr));
  auto tiles = std::make_shared<TestProvider>();
  auto host = std::make_shared<NamedListener>();
  const auto name = [&](const void* p) -> std::string {
    if (p == tiles.get()) return "tiles";
    if (p == provider->categorizedLabelProvider().get()) return "categorised";
    if (p == host.get()) return "host";
    // The provider's own listener stands ahead of the host's in the list, so front() finds it. A
    // pointer not known here is logged as "other", which makes the comparison fail.
    if (p == provider->labelingBehaviorListeners().front().get()) return "own";
    return "other";
  };
  Log log;
  // Runs at each renderer creation; the new behaviours write to one log, which the case clears
  // between steps.
  provider->setBehaviorMakerForTesting([&](std::shared_ptr<SharedLabelerFacade>) {
    return reffed_ptr<LabelingBehavior>(new RecordingBehavior(&log, name), kAdoptReference);
  });

  provider->addLabelsProvider(tiles);
  provider->addLabelingBehaviorListener(host);
  provider->setPinnedLabelableFeatureSelector(std::make_shared<Selector>(), 3, 4);
  // IDs start at 1, since bucket 0 is ignored. The next call to createBucketID draws 2, the number
  // the log shows for the restriction.
  CHECK(provider->createBucketID() == 1);
  provider->addLabelBucketRestriction(
      std::make_shared<LabelBucketRestriction>(provider->createBucketID(), 1, 0, 1, false, false));
  provider->addLabelBucketRestriction(nullptr);
  provider->setNavigating(true);
  // Set to true on purpose: renderer creation resets it, so the new behaviour hears "moving 0",
  // while the navigating flag set just above is kept and arrives as 1.
  provider->setCameraMoving(true);
  provider->updateMapStyle(7);
  // There is no behaviour yet, so the registrations and settings above were stored and not
  // forwarded.
  CHECK(log.empty());

  // The order is part of the contract: settings and style come before the label providers, the
  // categorised provider follows the host's, and the provider's own listener precedes the host's.
  const Log applied = {"delegate",
                       "navigating 1",
                       "enabled 1",
                       "moving 0",
                       "following 0",
                       "style table",
                       "animate 1",
                       "map style 7",
                       "epoch 5",
                       "provider tiles",
                       "provider categorised",
                       "pinned 3x4",
                       "analytics",
                       "bucket 2",
                       "listener own",
                       "listener host"};
  // The second round shows that destroying a renderer neither loses a registration nor leaves one
  // behind to be applied twice.
  for (int cycle = 0; cycle < 2; ++cycle) {
    CAPTURE(cycle);
    // Drops what the previous round's teardown logged, so that the comparison covers creation
    // alone.
    log.clear();
    provider->didCreateRenderer(r.renderer.get(), nullptr, r.camera);
    CHECK(log == applied);
    CHECK_FALSE(provider->isCameraMoving());
    provider->willDestroyRenderer(r.renderer.get());
    // Raises the flag again, so that the second round also starts from true and has to reset it.
    provider->setCameraMoving(true);
  }

  // With a behaviour, changes are forwarded; unchanged values and unknown registrations are not.
  log.clear();
  provider->didCreateRenderer(r.renderer.get(), nullptr, r.camera);
  log.clear();
  provider->setNavigating(true);
  provider->setLabelingEnabled(false);
  provider->removeLabelsProvider(tiles);
  provider->removeLabelsProvider(tiles);
  provider->removeLabelingBehaviorListener(host);
  provider->removeLabelBucketRestriction(0);
  provider->removeLabelBucketRestriction(2);
  provider->willPauseRenderer(r.renderer.get());
  provider->didResumeRenderer(r.renderer.get());
  // Nine calls leave six entries: navigating was already 1, the second removal of tiles finds
  // nothing, and bucket 0 is ignored.
  CHECK(log == Log{"enabled 0", "remove provider tiles", "remove listener host", "remove bucket 2",
                   "pause", "resume"});
  // Drops the behaviour while the log still exists. The log is declared after the provider and
  // would otherwise be destroyed before it. From here on the queries answer null.
  provider->willDestroyRenderer(r.renderer.get());
  CHECK(provider->labelingBehavior() == nullptr);
  CHECK(provider->rendererMutableState() == nullptr);
  CHECK(provider->lastStableSnapshot() == nullptr);
}

// Scripts the engine's next step to place one label.
void PlaceNext(kvt_labeling_testing::RecordingLabeler::Shared& shared, uint64_t id) {
  // The engine shares the script with the test, so it is extended under the mutex.
  std::lock_guard<std::mutex> lock(shared.mutex);
  // Captures the id by value, because the step runs after this function has returned.
  shared.script.push_back([id](Labeler::LabelerCallbacks* callbacks) {
    PlacedLabelUpdate update;
    update.add_placed_labels()->set_id(id);
    callbacks->UpdatePlacedLabels(std::move(update));
    return kvt_labeling_testing::Response(-1, 1);
  });
}

// The tag travels in the epoch field merely as a mark: the recording engine lists the tags it was
// given, so {9} means that the batch made by Bundle(9) arrived.
SharedLabelerFacade::CandidatesBlock Bundle(int32_t tag) {
  return [tag] {
    LabelCandidates candidates;
    candidates.mutable_epoch_resources_identifier()->set_epoch(tag);
    return candidates;
  };
}

TEST_CASE("a provider's batch reaches the engine and its placed labels come back to the frame") {
  Services services;
  RendererFixture r;
  auto shared = std::make_shared<kvt_labeling_testing::RecordingLabeler::Shared>();
  auto provider = MakeProvider();
  // Must be set before didCreateRenderer, since the factory is used by the facade made for the
  // next renderer. The same goes for the batch and the script below, which the first pass needs.
  provider->setLabelerFactoryForTesting([shared](LabelerOptions) {
    return std::make_unique<kvt_labeling_testing::RecordingLabeler>(shared);
  });
  auto tiles = std::make_shared<TestProvider>();
  tiles->to_add.push_back({0, Bundle(9)});
  auto host = std::make_shared<NamedListener>();
  provider->addLabelsProvider(tiles);
  provider->addLabelingBehaviorListener(host);
  PlaceNext(*shared, 5);

  provider->didCreateRenderer(r.renderer.get(), nullptr, r.camera);
  REQUIRE(provider->labelingBehavior() != nullptr);
  // The engine answers asynchronously, so frames are drawn until the condition holds. With 60000
  // rounds of at least 1 ms each, the wait gives up after a minute or more and returns the
  // condition's last value instead of hanging.
  const auto frames_until = [&](const std::function<bool()>& done) {
    for (int i = 0; i < 60000 && !done(); ++i) {
      r.renderer->Draw(false, false);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  };
  REQUIRE(frames_until([&] { return provider->lastStableSnapshot() != nullptr; }));
  CHECK(shared->Snapshot().added == std::vector<uint64_t>{9});
  // The provider hands out the general snapshot interface; the placed labels by id are found on
  // the concrete type.
  auto placed =
      std::dynamic_pointer_cast<const PlacedLabelSnapshot>(provider->lastStableSnapshot());
  REQUIRE(placed != nullptr);
  CHECK(placed->placed_labels().contains(5));
  CHECK(provider->rendererMutableState() != nullptr);

  // Listeners hear labeling that follows their registration's hand-over.
  const int finished = host->finished;
  // Baselines instead of fixed numbers: how much of the first pass the host heard depends on when
  // its registration took effect.
  const size_t jobs = host->label_counts.size();
  // The script goes in before the batch is announced; the other way round, a pass could start
  // without its step.
  PlaceNext(*shared, 6);
  tiles->to_add.push_back({1, Bundle(10)});
  // Signals that the provider has something new; a batch merely put in to_add would not announce
  // itself.
  tiles->state->mutate_state();
  REQUIRE(frames_until([&] { return host->finished > finished; }));
  // The first batch is still listed once: a later pass sends the new batch without sending the old
  // one again.
  CHECK(shared->Snapshot().added == std::vector<uint64_t>{9, 10});
  REQUIRE(host->label_counts.size() == jobs + 1);
  // The count covers the labels in place, not just the new one: 5 from the first pass and 6 from
  // this one make 2.
  CHECK(host->label_counts.back() == 2);

  // The labeler measures texts with the very line cache the placed labels draw them from.
  const auto* behavior = dynamic_cast<const SharedLabelingBehavior*>(provider->labelingBehavior());
  REQUIRE(behavior != nullptr);
  // Checked on its own because two null pointers would also pass the equality check that follows.
  CHECK(behavior->facade()->context().line_builder != nullptr);
  CHECK(behavior->facade()->context().line_builder ==
        behavior->placed_label_renderer()->line_builder());

  // The provider's own listener reports on the main queue; it finds no accessible labels.
  bool drained = false;
  // The main queue runs its blocks in order, so once this one has run, the listener's reports
  // queued before it have run too.
  platform::dispatch::Queue::main()->async([&] { drained = true; });
  CHECK(platform::foundation::RunLoop::main()->runUntil(
      [&] { return drained; }, platform::foundation::DeadlineAfter(std::chrono::seconds(20))));
  provider->willDestroyRenderer(r.renderer.get());
}

TEST_CASE("parameters that arrive while a renderer lives reach its engine, once for each change") {
  Services services;
  RendererFixture r;
  auto shared = std::make_shared<kvt_labeling_testing::RecordingLabeler::Shared>();
  const auto params = KVTCoreClientParameters::initWithStoragePath(std::nullopt);
  auto provider = KVTLabelsEntityProviderImpl::initWithStyleTableService(
      nullptr, params, 0, nullptr, nullptr, platform::foundation::Thread::mainThread());
  provider->setLabelerFactoryForTesting([shared](LabelerOptions) {
    return std::make_unique<kvt_labeling_testing::RecordingLabeler>(shared);
  });
  auto tiles = std::make_shared<TestProvider>();
  provider->addLabelsProvider(tiles);
  // Made before the map-core group came, as a first run's map is: with no road-name limit.
  provider->didCreateRenderer(r.renderer.get(), nullptr, r.camera);
  const auto frames_until = [&](const std::function<bool()>& done) {
    for (int i = 0; i < 60000 && !done(); ++i) {
      r.renderer->Draw(false, false);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  };
  // Posts the news by hand, with the parameters as sender and the group's number as the key in the
  // user info, which lets the provider tell which group changed.
  const auto updated = [&](RNVParameterGroupProto_Type group) {
    platform::foundation::NotificationCenter::defaultCenter()->postNotification(
        kKVTClientParametersUpdated, params,
        platform::foundation::Dictionary{{std::to_string(group), true}});
    // The provider takes the news on the main queue.
    KVTPumpMainRunLoop();
  };

  auto group = KVTx_RNVParameterGroupProto::create();
  group->setType(RNVParameterGroupProto_Type_VuvIzar);
  group->vuvIzarParameters()->setIrnvMaxInstancesPerRoadLabel(1);
  group->vuvIzarParameters()->setIrnvOnlyLimitDuplicatesInTiltedViews(true);
  // The map-core flags belong to the process, so they go in through the registered updater and not
  // through params. The notification that follows makes the provider compute its options again.
  REQUIRE(InjectKVTClientParametersUpdater()->updateWithTypedParameterGroupProto(group.get()));
  updated(RNVParameterGroupProto_Type_VuvIzar);
  REQUIRE(frames_until([&] { return !shared->Snapshot().options.empty(); }));
  const std::vector<LabelerOptions> options = shared->Snapshot().options;
  // The factory above ignores the options it is constructed with, so this list holds just the ones
  // sent to the running engine: one change, one entry.
  REQUIRE(options.size() == 1);
  CHECK(options[0].max_instances_per_road_label() == 1u);
  CHECK(options[0].only_limit_duplicates_in_tilted_views());
  // What the map's flags and the device make stays as the renderer's creation made it.
  CHECK(options[0].identity_key_mode() == 2);
  CHECK(options[0].skip_icon_wait());

  // Another group, and the same map-core values again, change nothing the engine runs with:
  // a batch that follows them reaches the engine alone.
  updated(RNVParameterGroupProto_Type_TileZoomProgression);
  updated(RNVParameterGroupProto_Type_VuvIzar);
  tiles->to_add.push_back({0, Bundle(9)});
  tiles->state->mutate_state();
  // Waiting for batch 9 gives a definite point at which to count. Without it, the check below
  // could pass simply because no frame had run since the notifications.
  REQUIRE(frames_until([&] { return shared->Snapshot().added == std::vector<uint64_t>{9}; }));
  CHECK(shared->Snapshot().options.size() == 1);
  provider->willDestroyRenderer(r.renderer.get());
}

// Records the accessibility elements a provider registers and, as the map view does, looks for
// the ones with a frame when items come and go outside a transaction, or when one ends.
class RecordingUIHandler final : public KVTEntityUIHandler {
 public:
  void addTappableUIItem(const std::shared_ptr<KVTEntityTappableUIItem>&) override {}
  void removeTappableUIItem(const std::shared_ptr<KVTEntityTappableUIItem>&) override {}
  void replaceTappableUIItem(const std::shared_ptr<KVTEntityTappableUIItem>&,
                             const std::shared_ptr<KVTEntityTappableUIItem>&) override {}
  void addAccessibleUIItem(const std::shared_ptr<KVTEntityAccessibleUIItem>& item) override {
    added.push_back(item);
    registered.push_back(item);
    // Inside a transaction the lookup waits for the commit, so a half-finished set of changes is
    // not offered.
    if (transactions == 0) FindOffered();
  }
  void removeAccessibleUIItem(const std::shared_ptr<KVTEntityAccessibleUIItem>& item) override {
    removed.push_back(item);
    // Matches by pointer, so a different element with the same label stays registered.
    std::erase(registered, item);
    if (transactions == 0) FindOffered();
  }
  void replaceAccessibleUIItem(const std::shared_ptr<KVTEntityAccessibleUIItem>&,
                               const std::shared_ptr<KVTEntityAccessibleUIItem>&) override {}
  void startAccessibleUIItemTransaction() override { ++transactions; }
  void commitAccessibleUIItemTransaction() override {
    // Transactions nest: after two starts, the first commit brings the count to 1 and does
    // nothing, and the second brings it to 0 and looks.
    if (--transactions == 0) FindOffered();
  }

  // What a screen reader is offered: the labels of registered items with a frame.
  std::vector<std::string> offered;
  std::vector<std::shared_ptr<KVTEntityAccessibleUIItem>> added;
  std::vector<std::shared_ptr<KVTEntityAccessibleUIItem>> removed;

 private:
  // Reads the frames at this moment and does not watch them: a frame set later stays unnoticed
  // until the next add, remove or commit.
  void FindOffered() {
    offered.clear();
    for (const auto& item : registered) {
      const auto frame = item->accessibilityFrame();
      // A new element has an empty frame until an update places it, so it is registered but not
      // offered.
      if (frame.size.width > 0 && frame.size.height > 0) {
        offered.push_back(item->accessibilityLabel().value_or(""));
      }
    }
    // Sorted so that cases can compare lists without depending on the order in which elements were
    // registered.
    std::sort(offered.begin(), offered.end());
  }

  std::vector<std::shared_ptr<KVTEntityAccessibleUIItem>> registered;
  int transactions = 0;
};

class FixtureSnapshot final : public LabelSnapshot {
 public:
  // Both queries return the same set, so a snapshot here describes a pass in which the visible
  // labels are also the new or updated ones.
  const InfoSet& infoForVisibleLabels() const override { return infos; }
  const InfoSet& infoForNewOrUpdatedLabels() const override { return infos; }
  int32_t pointLabelScalingBehavior() const override { return 0; }
  const std::vector<std::shared_ptr<RenderLabel>>& callouts() const override { return none; }

  InfoSet infos;
  std::vector<std::shared_ptr<RenderLabel>> none;
};

// A label's info; `description` empty: metadata without the accessibility extension.
LabelSnapshot::LabelSnapshotInfo Info(uint64_t id, const std::string& description,
                                      model::Rectangle2f bounds = {}) {
  LabelSnapshot::LabelSnapshotInfo info;
  info.label_id = id;
  info.screen_bounds = bounds;
  info.metadata = KVTx_LQVCMapsMetadataContainer::create();
  if (!description.empty()) {
    auto accessibility = KVTx_LQVAccessibilityMetadata::create();
    accessibility->setLabelAccessibilityDescription(description);
    info.metadata->setExtension(KVTx_LQVCMetadataExtensions::accessibilityMetadata(),
                                ZRCExtensionValue::ofObject(accessibility));
  }
  return info;
}

std::shared_ptr<const LabelSnapshot> Snapshot(std::vector<LabelSnapshot::LabelSnapshotInfo> infos) {
  auto snapshot = std::make_shared<FixtureSnapshot>();
  for (auto& info : infos) snapshot->infos.insert(std::move(info));
  return snapshot;
}

// "(none)" keeps an element without a label apart from one whose label is empty.
std::string LabelOf(const std::shared_ptr<KVTEntityAccessibleUIItem>& item) {
  return item->accessibilityLabel().value_or("(none)");
}

TEST_CASE("labels with accessibility metadata get one lasting element, placed by updates") {
  auto provider = MakeProvider();
  auto handler = std::make_shared<RecordingUIHandler>();
  // The provider holds the handler weakly, so the local pointer has to keep it alive for the whole
  // case.
  provider->wasBoundToEntityUIHandler(handler);

  // Elements are keyed by 32 bits. This id is 4294967297, whose low half is 1, so the later info
  // with id 1 must find the same element.
  const uint64_t cafe = (uint64_t{1} << 32) | 1;
  provider->didFinishLabeling(Snapshot({Info(cafe, "Cafe"), Info(2, ""), Info(3, "Bank")}));
  // Three labels give two elements: label 2 has metadata but no accessibility extension.
  REQUIRE(handler->added.size() == 2);
  // Takes the two elements in either order, since the order in which they are made is not
  // promised.
  const auto first = LabelOf(handler->added[0]) == "Cafe" ? handler->added[0] : handler->added[1];
  const auto bank = first == handler->added[0] ? handler->added[1] : handler->added[0];
  CHECK(LabelOf(first) == "Cafe");
  CHECK(LabelOf(bank) == "Bank");
  CHECK(handler->removed.empty());

  // The café stays (a new info, its id's low half unchanged); the bank leaves.
  provider->didFinishLabeling(Snapshot({Info(1, "Cafe"), Info(2, "")}));
  CHECK(handler->added.size() == 2);
  REQUIRE(handler->removed.size() == 1);
  CHECK(handler->removed[0] == bank);

  const model::Rectangle2f bounds(20, 40, 60, 100);
  provider->didUpdateLabels(Snapshot({Info(1, "Cafe", bounds)}));
  // Bounds are in pixels and frames in points, with 8 points added on each side. At a scale of 2,
  // x is 20 / 2 - 8 = 2, y is 40 / 2 - 8 = 12, the width is 40 / 2 + 16 = 36 and the height is 60
  // / 2 + 16 = 46.
  const double scale = platform::uikit::Screen::mainScreen().scale();
  const platform::coregraphics::Rect frame = first->accessibilityFrame();
  CHECK(frame.origin.x == doctest::Approx(20 / scale - 8));
  CHECK(frame.origin.y == doctest::Approx(40 / scale - 8));
  CHECK(frame.size.width == doctest::Approx(40 / scale + 16));
  CHECK(frame.size.height == doctest::Approx(60 / scale + 16));

  int posted = 0;
  auto center = platform::foundation::NotificationCenter::defaultCenter();
  auto token = center->addObserver(platform::uikit::kAccessibilityLayoutChangedNotification,
                                   nullptr, [&](const auto&) { ++posted; });
  // One notification is expected even for an empty list of labels.
  provider->didRenderLabels({});
  // Removed before the case ends, because the observer writes to a local variable.
  center->removeObserver(token);
  CHECK(posted == 1);
}

TEST_CASE("a label placed after its element was registered is offered once its frame arrives") {
  auto provider = MakeProvider();
  auto handler = std::make_shared<RecordingUIHandler>();
  provider->wasBoundToEntityUIHandler(handler);
  const model::Rectangle2f lisbon(20, 40, 60, 100);
  const model::Rectangle2f leiria(120, 40, 160, 100);

  // The info already carries bounds, but finishing a pass only creates the element; its frame
  // comes from the update on the next line.
  provider->didFinishLabeling(Snapshot({Info(1, "Lisbon", lisbon)}));
  provider->didUpdateLabels(Snapshot({Info(1, "Lisbon", lisbon)}));
  CHECK(handler->offered == std::vector<std::string>{"Lisbon"});

  // A later pass adds a label: its element registers without a frame, so it is not offered
  // until the settled labels give it one.
  const auto later = Snapshot({Info(1, "Lisbon", lisbon), Info(6, "Leiria", leiria)});
  provider->didFinishLabeling(later);
  CHECK(handler->offered == std::vector<std::string>{"Lisbon"});
  provider->didUpdateLabels(later);
  // No element is added or removed by this update, and the handler looks again only on such a
  // change or at a commit. The provider therefore has to set frames inside a transaction, or
  // Leiria would stay unoffered.
  CHECK(handler->offered == std::vector<std::string>{"Leiria", "Lisbon"});
}

}  // namespace kvtcore::vector::labels_entity_provider_test
