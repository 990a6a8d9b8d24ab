// Readiness of the public map view (stability reports, frame ends, snapshot readiness, the
// readiness measurements) and its padding and frame rate, over services made from stand-ins
// on a virtual media clock. Each scenario runs in a fresh run of the test binary with a home
// directory of its own, since the services' directories and shared objects are made once per
// process.

#include "mapview/KVTCoreAnimationExtensions.h"
#include "mapview/KVTDisplayLinkImpl.h"
#include "mapview/KVTMapStability.h"
#include "mapview/KVTMapViewProviderImpl.h"
#include "platform/foundation/file_manager.h"
#include "platform/foundation/kvt_exception.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/thread.h"
#include "platform/foundation/user_defaults.h"
#include "platform/quartzcore/media_time.h"
#include "platform/quartzcore/vsync.h"
#include "platform/uikit/application.h"
#include "platform/uikit/device.h"
#include "platform/uikit/window.h"
#include "schemas/logging_flags/maps_api_event.schema.platform.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/api/mapview/KVTMapView.h"
#include "sdk/api/mapview/KVTUISettings.h"
#include "sdk/api/mapview/map_view_test_util.h"
#include "sdk/api/overlays/KVTAdvancedMarker.h"
#include "sdk/api/overlays/KVTNativeViewContainer.h"
#include "sdk/logging/logging_test_fixture.h"
#include "sdk/logging/maps_ravelog_client.h"
#include "sdk/logging/maps_sdk_logger.h"
#include "sdk/logging/mx_log_event.h"
#include "sdk/startup/KVTServices.h"
#include "sdk/testing/startup_stand_ins.h"
#include "sdk/testing/tiles_stand_ins.h"
#include "testing/fresh_process.h"
#include "testing/temp_directory.h"

#include <doctest/doctest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kvt_map_view_readiness_test {

using platform::quartzcore::Vsync;
using Log = std::vector<std::string>;

using kvt_map_view_testing::InFreshProcess;

// Hears the readiness callbacks as lines of a log.
class ReadinessRecorder : public KVTMapViewDelegate {
 public:
  bool implements(Method method) const override {
    return method == Method::kMapViewDidStartTileRendering ||
           method == Method::kMapViewDidFinishTileRendering ||
           method == Method::kMapViewSnapshotReady;
  }
  void mapViewDidStartTileRendering(KVTMapView&) override { log.push_back("start"); }
  void mapViewDidFinishTileRendering(KVTMapView&) override { log.push_back("finish"); }
  void mapViewSnapshotReady(KVTMapView&) override { log.push_back("ready"); }
  Log log;
};

// A measurement as logged: type, latency and status.
struct Measurement {
  int32_t type;
  int32_t latencyMs;
  int32_t status;
  bool operator==(const Measurement&) const = default;
};

doctest::String toString(const Measurement& m) {
  return ("{" + std::to_string(m.type) + ", " + std::to_string(m.latencyMs) + " ms, status " +
          std::to_string(m.status) + "}")
      .c_str();
}

// The shared services, with quiet views and the readiness measurements as logged.
struct Fixture : kvt_map_view_testing::MapViewServices {
  // A view that is never shown: it draws no frame, so only the reports a test makes reach it.
  std::shared_ptr<KVTMapView> quietView() {
    auto view = KVTMapView::initWithOptions(options());
    REQUIRE(view != nullptr);
    return view;
  }
  // In the window with its renderer, no frame drawn: each test draws the frames it means.
  std::shared_ptr<KVTMapView> shownView() { return viewInWindow(); }
  // The log client writes only every kKVTThrottledSLIEventPeriod-th tile or label
  // measurement: fillers make the view's next one of `type` the one written.
  void primeThrottle(int32_t type) {
    auto filler = KVTMXLogEvent::initWithEventType(type);
    filler->setLatencyMs(kFillerLatency);
    filler->setStatus(1);
    filler->setLogType(KVTMXLogEvent::kLogTypeSLI);
    for (int i = 1; i < kKVTThrottledSLIEventPeriod; ++i) logging.client->addEvent(*filler);
  }
  static constexpr int32_t kFillerLatency = 987654;
  // The readiness measurements written so far, in order (start-up logs measurements of its
  // own).
  std::vector<Measurement> measurements() {
    logging.advanceAndPump(10);
    KVTPumpMainRunLoop();
    std::vector<Measurement> out;
    for (const auto& event : logging.writtenEvents()) {
      const auto type = static_cast<int32_t>(event->eventType());
      if (type != 104 && type != 106 && type != 107 && type != 108 && type != 117) continue;
      if (event->latencyInMs() == kFillerLatency) continue;
      out.push_back({type, event->latencyInMs(), event->sliStatus()});
    }
    return out;
  }
};

constexpr uint64_t kNoRenderer = kKVTMapInstabilityNoRenderer;
constexpr uint64_t kMissingTiles = kKVTMapInstabilityMissingTiles;
constexpr uint64_t kLabelsRunning = kKVTMapInstabilityLabelsRunning;
constexpr uint64_t kLabelsUnstable = kKVTMapInstabilityLabelsUnstable;

// A labeling pass that showed one new label.
kvtcore::vector::LabelSnapshot::InfoSet OneNewLabel() {
  kvtcore::vector::LabelSnapshot::LabelSnapshotInfo info;
  info.label_id = 7;
  return {info};
}

}  // namespace kvt_map_view_readiness_test

namespace kvt_map_view_readiness_test {

constexpr char kOverlayTest[] =
    "an overlay change on a settled map sends snapshot ready only after four frame ends";
TEST_CASE(kOverlayTest) {
  InFreshProcess(kOverlayTest, 1, [] {
    Fixture f;
    auto view = f.shownView();
    auto recorder = std::make_shared<ReadinessRecorder>();
    view->setDelegate(recorder);
    REQUIRE(f.framesUntil([&] { return view->isSnapshotReady(); }));
    CHECK(view->isMapStable());
    CHECK(recorder->log.back() == "ready");
    recorder->log.clear();

    // What a marker added to the map does.
    view->markHasPendingOverlayChanges();
    CHECK_FALSE(view->isSnapshotReady());
    for (int frame = 1; frame <= 3; ++frame) {
      CAPTURE(frame);
      f.frames(1);
      CHECK(recorder->log.empty());
      CHECK(view->hasPendingOverlayChanges());
    }
    f.frames(1);
    CHECK(recorder->log == Log{"ready"});
    CHECK(view->isSnapshotReady());
    CHECK(view->snapshotReadySeconds() >= 0);
    // Readiness is announced once, not at every later frame end.
    f.frames(5);
    CHECK(recorder->log == Log{"ready"});
    // The first readiness reported the map-ready measurement, once, and never a styled one.
    int mapReady = 0;
    for (const Measurement& m : f.measurements()) {
      CHECK(m.type != 117);
      if (m.type == 104) {
        ++mapReady;
        CHECK(m.status == 1);
      }
    }
    CHECK(mapReady == 1);
  });
}

constexpr char kStabilityTest[] =
    "stability reports drive tile rendering callbacks and loading measurements";
TEST_CASE(kStabilityTest) {
  // Each step is a stability report (current state, changed bits); the log is what the
  // delegate heard after all steps; the measurements are type and status.
  struct Step {
    uint64_t state;
    uint64_t update;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    bool resignActiveMidway;
    int32_t tileLatencyMs;
    Log log;
    std::vector<std::pair<int32_t, int32_t>> measurements;
  };
  const std::vector<Case> cases = {
      {"tiles load",
       {{kMissingTiles, kMissingTiles}, {0, kMissingTiles}},
       false,
       7,
       {"start", "finish"},
       {{106, 1}}},
      {"labels still run when tiles arrive: one finish after both",
       {{kMissingTiles, kMissingTiles},
        {kMissingTiles | kLabelsRunning | kLabelsUnstable, kLabelsRunning | kLabelsUnstable},
        {kLabelsRunning | kLabelsUnstable, kMissingTiles},
        {0, kLabelsRunning | kLabelsUnstable}},
       false,
       14,
       {"start", "finish"},
       {{106, 1}}},
      {"leaving the foreground interrupts tile loading",
       {{kMissingTiles, kMissingTiles}, {0, kMissingTiles}},
       true,
       7,
       {"start", "finish"},
       {{106, 2}}},
      {"a second missing-tiles bit while loading starts nothing new",
       {{kMissingTiles, kMissingTiles},
        {kMissingTiles | kNoRenderer, kNoRenderer},
        {kNoRenderer, kMissingTiles}},
       false,
       14,
       {"start", "finish"},
       {{106, 1}}},
  };
  int id = 0;
  for (const Case& c : cases) {
    InFreshProcess(kStabilityTest, ++id, [&] {
      CAPTURE(c.name);
      Fixture f;
      f.primeThrottle(106);
      auto view = f.quietView();
      auto recorder = std::make_shared<ReadinessRecorder>();
      view->setDelegate(recorder);
      for (size_t i = 0; i < c.steps.size(); ++i) {
        if (c.resignActiveMidway && i == 1) {
          platform::foundation::NotificationCenter::defaultCenter()->postNotification(
              platform::uikit::kApplicationWillResignActiveNotification);
        }
        f.logging.clock->advance(7);
        view->mapStabilityState(*VectorMapOf(*view), c.steps[i].state, c.steps[i].update);
      }
      CHECK(recorder->log == c.log);
      CHECK_FALSE(view->isRenderingTiles());
      CHECK_FALSE(view->isMapTilesLoading());
      std::vector<std::pair<int32_t, int32_t>> got;
      for (const Measurement& m : f.measurements()) {
        got.emplace_back(m.type, m.status);
        if (m.type == 106) CHECK(m.latencyMs == c.tileLatencyMs);
      }
      CHECK(got == c.measurements);
    });
  }
}

constexpr char kLabelsTest[] = "newly shown labels end the label-loading measurement";
TEST_CASE(kLabelsTest) {
  InFreshProcess(kLabelsTest, 1, [] {
    Fixture f;
    f.primeThrottle(107);
    auto view = f.quietView();
    auto recorder = std::make_shared<ReadinessRecorder>();
    view->setDelegate(recorder);
    view->mapStabilityState(*VectorMapOf(*view), kLabelsRunning, kLabelsRunning);
    CHECK(view->isLabeling());
    CHECK(view->isMapLabelsLoading());
    f.logging.clock->advance(40);
    // A pass that only settled a marker's placeholder showed no label of the map.
    view->mapDidShowNewLabels(*VectorMapOf(*view), {}, {{42, KVTPlaceholderUpdate::kPlaced}});
    CHECK(view->isMapLabelsLoading());
    view->mapDidShowNewLabels(*VectorMapOf(*view), OneNewLabel(), {});
    CHECK_FALSE(view->isMapLabelsLoading());
    // The labels settle: labeling ends and so does rendering.
    view->mapStabilityState(*VectorMapOf(*view), 0, kLabelsRunning | kLabelsUnstable);
    CHECK(recorder->log == Log{"start", "finish"});
    const auto measurements = f.measurements();
    REQUIRE(measurements.size() == 1);
    CHECK(measurements[0] == Measurement{107, 40, 1});
  });
}

constexpr char kLateLabelsTest[] =
    "a report of shown labels that arrives after they settled leaves the map ready";
TEST_CASE(kLateLabelsTest) {
  InFreshProcess(kLateLabelsTest, 1, [] {
    Fixture f;
    auto view = f.quietView();
    auto& map = *VectorMapOf(*view);
    // A labeling report: running with updates, or settled.
    auto labels = [&map](bool running) {
      map.setLastLabelingStateWasRunning(running);
      map.setLastLabelingStateWasStable(!running);
      map.setLastLabelingStateRendererHadUpdates(running);
      map.signalDelegateIfMapStabilityChanged();
    };
    // The labeling thread's reports, in the order they reach the main queue: running, settled,
    // and only then the pass that showed labels.
    labels(true);
    REQUIRE(view->isLabeling());
    labels(false);
    REQUIRE_FALSE(view->isLabeling());
    view->mapDidShowNewLabels(map, OneNewLabel(), {});
    CHECK_FALSE(view->isLabeling());
    // While labels still run, a shown pass keeps labeling open.
    labels(true);
    view->mapDidShowNewLabels(map, OneNewLabel(), {});
    CHECK(view->isLabeling());
  });
}

constexpr char kTilesFromCreationTest[] =
    "tiles missing since the map was made keep rendering open while labels settle";
TEST_CASE(kTilesFromCreationTest) {
  InFreshProcess(kTilesFromCreationTest, 1, [] {
    Fixture f;
    f.primeThrottle(106);
    auto view = f.quietView();
    auto recorder = std::make_shared<ReadinessRecorder>();
    view->setDelegate(recorder);
    auto& map = *VectorMapOf(*view);
    // The map has had no tile yet: its reasons hold missing tiles from its creation, so no
    // report will ever carry that bit as a change.
    REQUIRE((map.lastMapInstabilityReasons() & kMissingTiles) != 0);
    auto labels = [&map](bool running) {
      map.setLastLabelingStateWasRunning(running);
      map.setLastLabelingStateWasStable(!running);
      map.setLastLabelingStateRendererHadUpdates(running);
      map.signalDelegateIfMapStabilityChanged();
    };
    // Labeling runs on the empty map and settles before any tile arrives.
    labels(true);
    CHECK(recorder->log == Log{"start"});
    CHECK(view->isMapTilesLoading());
    f.logging.clock->advance(25);
    labels(false);
    CHECK(recorder->log == Log{"start"});
    CHECK(view->isRenderingTiles());
    // The tiles arrive: only now has rendering finished, and the load is measured from the
    // first report.
    const uint64_t reasons = map.lastMapInstabilityReasons();
    view->mapStabilityState(map, reasons & ~kMissingTiles, kMissingTiles);
    CHECK(recorder->log == Log{"start", "finish"});
    const auto measurements = f.measurements();
    REQUIRE(measurements.size() == 1);
    CHECK(measurements[0] == Measurement{106, 25, 1});
  });
}

constexpr char kTeardownTest[] =
    "a view gone before it was ready reports its measurements as abandoned";
TEST_CASE(kTeardownTest) {
  struct Case {
    const char* name;
    int64_t lifeMs;
    std::vector<Measurement> expected;
  };
  // Tiles started loading 3 ms after creation.
  const std::vector<Case> cases = {
      {"after a while", 50, {{104, 50, 0}, {106, 47, 0}}},
      {"within the first millisecond only the tiles", 0, {{106, -1, 0}}},
  };
  int id = 0;
  for (const Case& c : cases) {
    InFreshProcess(kTeardownTest, ++id, [&] {
      CAPTURE(c.name);
      Fixture f;
      f.primeThrottle(106);
      auto view = f.quietView();
      if (c.lifeMs > 0) f.logging.clock->advance(3);
      view->mapStabilityState(*VectorMapOf(*view), kMissingTiles, kMissingTiles);
      if (c.lifeMs > 0) {
        f.logging.clock->advance(c.lifeMs - 3);
      } else {
        // The user set the date back between the start of loading and teardown.
        f.logging.clock->setCurrentTimeMillis(f.logging.clock->currentTimeMillis() - 1);
      }
      view.reset();
      const auto measurements = f.measurements();
      REQUIRE(measurements.size() == c.expected.size());
      for (size_t i = 0; i < measurements.size(); ++i) CHECK(measurements[i] == c.expected[i]);
    });
  }
}

constexpr char kGestureTest[] = "a gesture during the first load marks the map-ready measurement";
TEST_CASE(kGestureTest) {
  InFreshProcess(kGestureTest, 1, [] {
    Fixture f;
    auto view = f.shownView();
    view->mapGesturesWillStart(*VectorMapOf(*view), 0);
    view->mapGesturesDidEnd(*VectorMapOf(*view), 0);
    CHECK(view->isMapReadySLIInterrupted());
    REQUIRE(f.framesUntil([&] { return view->isSnapshotReady(); }));
    int mapReady = 0;
    for (const Measurement& m : f.measurements()) {
      if (m.type != 104) continue;
      ++mapReady;
      CHECK(m.status == 2);
    }
    CHECK(mapReady == 1);
  });
}

constexpr char kNativeViewsTest[] =
    "native marker views follow each drawn frame, presented in sync only while there are any";
TEST_CASE(kNativeViewsTest) {
  InFreshProcess(kNativeViewsTest, 1, [] {
    Fixture f;
    auto view = f.shownView();
    f.frames(30);
    CHECK_FALSE(VectorMapOf(*view)->useSynchronizedDisplayPresentation());
    auto marker = KVTAdvancedMarker::markerWithPosition(view->camera()->target());
    auto icon = platform::uikit::View::initWithFrame({{0, 0}, {20, 20}});
    marker->setIconView(icon);
    view->nativeViewContainer()->addMarker(marker, VectorMapOf(*view)->behaviorCamera());
    f.frames(2);
    CHECK(VectorMapOf(*view)->useSynchronizedDisplayPresentation());
    const auto centreX = [&] { return icon->frame().origin.x + icon->frame().size.width / 2; };
    CHECK(centreX() == doctest::Approx(200).epsilon(1e-3));
    // The map moves one degree east of the marker: at zoom 4 (4,096 points around the world)
    // the view moves left by 4096 / 360 points with the drawn frames.
    auto east = KVTCameraPosition::cameraWithLatitude(view->camera()->target().latitude,
                                                      view->camera()->target().longitude + 1,
                                                      view->camera()->zoom());
    view->setCamera(east);
    f.frames(3);
    CHECK(centreX() == doctest::Approx(200 - 4096.0 / 360).epsilon(1e-3));
    view->nativeViewContainer()->removeMarker(marker);
    f.frames(1);
    CHECK_FALSE(VectorMapOf(*view)->useSynchronizedDisplayPresentation());
  });
}

}  // namespace kvt_map_view_readiness_test

namespace kvt_map_view_readiness_test {

constexpr char kPaddingTest[] = "padding meets the safe area by the adjustment behaviour";
TEST_CASE(kPaddingTest) {
  InFreshProcess(kPaddingTest, 1, [] {
    Fixture f;
    f.window->setSafeAreaInsets({44, 0, 0, 0});
    auto view = f.shownView();
    REQUIRE(view->settings() != nullptr);
    const auto& paddingView = view->settings()->paddingView();
    REQUIRE(paddingView != nullptr);
    struct Case {
      uint32_t behavior;
      double top;
    };
    for (const Case& c : {Case{0, 64}, Case{1, 44}, Case{2, 20}}) {
      CAPTURE(c.behavior);
      view->setPaddingAdjustmentBehavior(c.behavior);
      view->setPadding({20, 0, 0, 0});
      CHECK(paddingView->frame().origin.y == c.top);
      CHECK(paddingView->frame().size.height == 400 - c.top);
      CHECK(view->uiFrame().origin.y == c.top);
    }
    // Negative edges count as none.
    view->setPadding({-30, -5, 0, 0});
    CHECK(paddingView->frame().origin.y == 0);
    CHECK(paddingView->frame().origin.x == 0);
  });
}

constexpr char kCentreTest[] = "the map's visual centre is the centre of the padded area";
TEST_CASE(kCentreTest) {
  InFreshProcess(kCentreTest, 1, [] {
    Fixture f;
    auto view = f.shownView();
    view->setPaddingAdjustmentBehavior(2);
    view->setPadding({0, 0, 100, 0});
    CHECK(VectorMapOf(*view)->viewCenterOffset().x == 0);
    CHECK(VectorMapOf(*view)->viewCenterOffset().y == 50);
    view->setPadding({0, 60, 0, 20});
    CHECK(VectorMapOf(*view)->viewCenterOffset().x == 20);
    CHECK(VectorMapOf(*view)->viewCenterOffset().y == 0);
    // Inner insets move the controls' area but not the centre.
    view->setUiInsets({10, 10, 10, 10});
    CHECK(VectorMapOf(*view)->viewCenterOffset().x == 20);
    CHECK(view->uiFrame().origin.x == 70);
    CHECK(view->uiFrame().size.width == 400 - 80 - 20);
    CHECK(view->lastUiFrame().origin.x == 70);

    // A padding change inside a view animation: the map's layer follows it for as long, so the
    // centre moves in step with the padded area.
    const auto followAlong = [&] {
      double longest = 0;
      for (const std::string& key : view->layer()->animationKeys()) {
        const auto animation = view->layer()->animationForKey(key);
        const auto* property =
            dynamic_cast<const platform::quartzcore::PropertyAnimation*>(animation.get());
        if (property != nullptr && property->keyPath() == kKVTFollowAlongKey)
          longest = std::max(longest, animation->duration());
      }
      return longest;
    };
    platform::uikit::View::animateWithDuration(0.4, [&] { view->setPadding({0, 0, 0, 0}); });
    CHECK(followAlong() == doctest::Approx(0.4));

    // A view of no size keeps the centre it has.
    auto quiet = f.quietView();
    const auto before = VectorMapOf(*quiet)->viewCenterOffset();
    quiet->setPadding({0, 0, 100, 0});
    CHECK(VectorMapOf(*quiet)->viewCenterOffset().y == before.y);
  });
}

constexpr char kLowEndTest[] = "a low-end device draws at most 30 frames per second";
TEST_CASE(kLowEndTest) {
  InFreshProcess(kLowEndTest, 1, [] {
    Fixture f;
    platform::uikit::Device::currentDevice().setModel("iPhone4,1");
    auto view = f.quietView();
    struct Case {
      uint32_t preference;
      uint32_t fps;
    };
    for (const Case& c : {Case{2, 30}, Case{1, 30}, Case{0, 15}}) {
      CAPTURE(c.preference);
      view->setPreferredFrameRate(c.preference);
      CHECK(view->effectiveAbsoluteFrameRate() == c.fps);
      CHECK(VectorMapOf(*view)->preferredFrameRate() == c.fps);
    }
    try {
      view->setPreferredFrameRate(3);
      FAIL("no exception");
    } catch (const KVTException& e) {
      CHECK(e.name() == "NSInvalidArgumentException");
      CHECK(e.reason() == "Invalid frame rate of 3. Use KVTFrameRate enum.");
    }
    CHECK(view->preferredFrameRate() == 0);
    CHECK(view->effectiveAbsoluteFrameRate() == 15);
  });
}

}  // namespace kvt_map_view_readiness_test
