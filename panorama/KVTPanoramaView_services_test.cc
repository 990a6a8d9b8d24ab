// The public panorama view with the kit's services: its display-link client, the events it
// logs, the memory warnings it answers and the problem-report page it opens.

#include "mapview/KVTCopyrightOverlay.h"
#include "panorama/KVTJetloIVGLView.h"
#include "panorama/KVTPanoramaCamera.h"
#include "panorama/KVTPanoramaView.h"
#include "panorama/panorama_view_test_util.h"
#include "panorama/services/KVTPanorama.h"
#include "panorama/services/KVTPanoramaService.h"
#include "platform/foundation/locale.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop_mode.h"
#include "platform/uikit/application.h"
#include "platform/uikit/gesture_arena.h"
#include "platform/uikit/label.h"
#include "sdk/api/mapview/map_view_test_util.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kvt_panorama_view_services_test {

using kvt_map_view_testing::InFreshProcess;
using panorama_view_testing::HeldFront;
using panorama_view_testing::RecordingURLOpener;
namespace ui = platform::uikit;

// The tests look for these event types among the logged events; a type that no longer matches what
// the view logs counts as zero.
constexpr int32_t kRenderingLatencyEvent = 2122;
constexpr int32_t kReportProblemEvent = 2123;
constexpr int32_t kMemoryWarningEvent = 2124;

// The base supplies the services, window, display link and logging. Its members exist before the
// ones below, which is why the arena can be made from the window and the opener can be bound in
// the constructor body.
struct Fixture : kvt_map_view_testing::MapViewServices {
  Fixture() { logging.registry.bindInstance(&SRLGenerated_KVTURLOpener_API, opener); }
  // A lookup left unanswered would keep its view alive through the completion held here, and the
  // front with it.
  ~Fixture() { front->held.clear(); }
  // A view of these services, its lookups answered by the test; not in the window.
  std::shared_ptr<KVTPanoramaView> panoramaView() {
    return KVTPanoramaView::initWithFrame(
        {{0, 0}, {400, 200}}, services,
        KVTPanoramaService::initWithServices(services, front, nullptr));
  }
  // Shows the panorama "shown" and lets its first render finish (the loading indicator, which
  // covers the view until then, lets go of the touches).
  void show(KVTPanoramaView& view) {
    // The request just made is the last one held, so this works even when older lookups are still
    // unanswered.
    view.moveToPanoramaID("shown");
    front->answer(front->held.size() - 1, "shown", "© Sample street");
    KVTPumpMainRunLoop();
    // A call with work pending starts a render, and three idle calls after it are enough for the
    // render to count as finished.
    view.ivglView()->checkTileEventsWithCounts(1, 0);
    for (int i = 0; i < 3; ++i) view.ivglView()->checkTileEventsWithCounts(0, 0);
  }
  void tap(ui::View& view) {
    // The arena takes window coordinates, so the bounds are converted first: a 40 by 20 view at
    // (10, 5) in the window is touched at (30, 15).
    const auto frame = view.convertRectToView(view.bounds(), nullptr);
    const ui::Point at{frame.origin.x + frame.size.width / 2,
                       frame.origin.y + frame.size.height / 2};
    // Taps are a second apart and each finger lifts 0.05 seconds after it lands.
    time += 1;
    arena->fingerDown(1, at, time);
    arena->fingerUp(1, at, time + 0.05);
  }
  int eventCount(int32_t type) {
    // Counts over the whole log so far, so a check after a second action compares the running
    // total, not the increase.
    const auto types = eventTypes();
    return static_cast<int>(std::count(types.begin(), types.end(), type));
  }

  std::shared_ptr<HeldFront> front = std::make_shared<HeldFront>();
  std::shared_ptr<RecordingURLOpener> opener = std::make_shared<RecordingURLOpener>();
  std::shared_ptr<ui::GestureArena> arena = ui::GestureArena::arenaForWindow(window);
  double time = 0;
};

constexpr char kDisplayLinkTest[] =
    "a panorama view draws on the display link's ticks only while it is in a window";
TEST_CASE(kDisplayLinkTest) {
  InFreshProcess(kDisplayLinkTest, 1, [] {
    namespace foundation = platform::foundation;
    Fixture f;
    auto view = f.panoramaView();
    // This refers to a pointer the view holds, so it must not be used once the view is reset
    // below.
    const auto& engine = view->ivglView();
    engine->scheduleLoadFrame();
    f.frames(3);
    // Outside a window three ticks draw nothing, so both frames are still owed; the same three
    // ticks inside one bring the count to zero.
    CHECK(engine->neededFrameCount() == 2);

    f.window->addSubview(view->view());
    // The link is joined in two run loop modes, and leaving the window has to undo both.
    CHECK(f.link->modeCountForTesting(foundation::kTrackingRunLoopMode) == 1);
    CHECK(f.link->modeCountForTesting(foundation::kRunLoopCommonModes) == 1);
    f.frames(3);
    CHECK(engine->neededFrameCount() == 0);

    view->view()->removeFromSuperview();
    CHECK(f.link->modeCountForTesting(foundation::kTrackingRunLoopMode) == 0);
    CHECK(f.link->modeCountForTesting(foundation::kRunLoopCommonModes) == 0);
    engine->scheduleLoadFrame();
    f.frames(3);
    CHECK(engine->neededFrameCount() == 2);

    // A view released while its tree is still in a window leaves the link too.
    auto tree = view->view();
    // The tree stays in the window on its own reference while the panorama view itself goes away,
    // so no removal from the window can be what stops the ticks.
    f.window->addSubview(tree);
    view.reset();
    CHECK(f.link->modeCountForTesting(foundation::kRunLoopCommonModes) == 0);
    // Ticks after the release must not reach the view that is gone.
    f.frames(2);
    tree->removeFromSuperview();
  });
}

constexpr char kMemoryWarningTest[] =
    "a memory warning is logged once per living view, and a released view stops listening";
TEST_CASE(kMemoryWarningTest) {
  InFreshProcess(kMemoryWarningTest, 1, [] {
    Fixture f;
    auto view = f.panoramaView();
    auto center = platform::foundation::NotificationCenter::defaultCenter();
    center->postNotification(ui::kApplicationDidReceiveMemoryWarningNotification);
    CHECK(f.eventCount(kMemoryWarningEvent) == 1);
    view.reset();
    center->postNotification(ui::kApplicationDidReceiveMemoryWarningNotification);
    CHECK(f.eventCount(kMemoryWarningEvent) == 1);
  });
}

constexpr char kReportProblemTest[] =
    "the attribution's report link opens the problem page of the panorama and camera shown";
TEST_CASE(kReportProblemTest) {
  InFreshProcess(kReportProblemTest, 1, [] {
    Fixture f;
    auto view = f.panoramaView();
    f.window->addSubview(view->view());
    // Without a panorama there is nothing to report.
    view->reportPavoraProblem();
    CHECK(f.opener->opened.empty());

    f.show(*view);
    // The pitch appears negated in the link: 10 degrees up here is -10.000000 there.
    view->setCamera(KVTPanoramaCamera::cameraWithHeading(90, 10, 1, 90));
    // The link label needs its final frame before the tap can be aimed at its middle.
    view->view()->layoutIfNeeded();
    const auto& link = view->copyright()->reportAProblemLabel();
    REQUIRE(link != nullptr);
    f.tap(*link);
    REQUIRE(f.opener->opened.size() == 1);
    // The expected address takes the machine's first preferred language, so the test does not
    // depend on one locale.
    const auto languages = platform::foundation::Locale::preferredLanguages();
    REQUIRE_FALSE(languages.empty());
    CHECK(f.opener->opened[0] ==
          "https://maps.kvt.invalid/cbk?cb_client=rnv.iphone&cbp=1,90.000000,,0.000000,-10.000000"
          "&hl=" +
              languages[0] + "&output=report&panoid=shown");
    // One event for two requests: the earlier one, made without a panorama, logged nothing.
    CHECK(f.eventCount(kReportProblemEvent) == 1);
    view->view()->removeFromSuperview();
  });
}

constexpr char kLatencyTest[] =
    "the first finished render logs its latency once; a view released unrendered logs the cap";
TEST_CASE(kLatencyTest) {
  InFreshProcess(kLatencyTest, 1, [] {
    Fixture f;
    auto view = f.panoramaView();
    // The clock moves 250 ms between the start and the finish, so the first render is logged as
    // 250.
    auto render = [&] {
      view->ivglView()->checkTileEventsWithCounts(1, 0);
      f.logging.advanceAndPump(250);
      for (int i = 0; i < 3; ++i) view->ivglView()->checkTileEventsWithCounts(0, 0);
    };
    render();
    // A second finished render must add no entry of its own.
    render();
    // This view is released as soon as it is made, so its entry carries the largest 32-bit value
    // and status 0.
    f.panoramaView().reset();
    struct Logged {
      int32_t latency, status;
      bool operator==(const Logged&) const = default;
    };
    std::vector<Logged> logged;
    for (const auto& event : f.events()) {
      // Other events share the log and would break the exact comparison below.
      if (static_cast<int32_t>(event->eventType()) != kRenderingLatencyEvent) continue;
      logged.push_back({event->latencyInMs(), event->sliStatus()});
    }
    CHECK(logged == std::vector<Logged>{{250, 1}, {2147483647, 0}});
  });
}

}  // namespace kvt_panorama_view_services_test
