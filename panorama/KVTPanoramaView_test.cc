/*
 * Exercises the panorama view in three settings: without an engine, where it only keeps markers;
 * with an engine and lookups that the test answers by hand; and in a window, for layout and
 * touches. With an engine, a move leaves its lookup in the held front, the test answers it by its
 * index, and the main queue is run before the outcome is checked. Delegate calls are compared, in
 * order, with the short strings the recording host logs. Renders are played by feeding tile counts
 * to the engine view. The latency function is checked on its own at the end.
 */
#include "mapview/KVTCopyrightOverlay.h"
#include "panorama/KVTJetloIVGLView.h"
#include "panorama/KVTPanoramaCamera.h"
#include "panorama/KVTPanoramaView.h"
#include "panorama/panorama_view_test_util.h"
#include "panorama/services/KVTPanorama.h"
#include "panorama/services/KVTPanoramaService.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/run_loop.h"
#include "platform/quartzcore/media_time.h"
#include "platform/quartzcore/vsync.h"
#include "platform/uikit/activity_indicator_view.h"
#include "platform/uikit/button.h"
#include "platform/uikit/gesture_arena.h"
#include "platform/uikit/window.h"
#include "schemas/photo_places/photo_metadata.schema.platform.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/api/overlays/KVTMarker.h"
#include "sdk/api/values/api_test_cameras.h"
#include "sdk/resources/KVTCoreResources.h"
#include "sdk/testing/scoped_test_registry.h"

#include <doctest/doctest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

namespace kvt_panorama_view_test {

TEST_CASE("a panorama view keeps the markers that name it and redraws on every change") {
  auto view = KVTPanoramaView::init();
  auto other = KVTPanoramaView::init();
  auto marker = KVTMarker::markerWithPosition({10, 20});

  // The marker informs the view by itself; updateMarker is called directly only further down, to
  // reach the case of a marker that belongs elsewhere.
  marker->setPanoramaView(view);
  CHECK(view->markers() == std::vector<std::shared_ptr<KVTMarker>>{marker});
  CHECK(view->needsRedraw());
  // Clears the pending redraw, so that the check after the snippet change shows that the change
  // itself scheduled a new one.
  view->didDrawFrame();

  // A change of a shown marker drops its drawing without adding it twice.
  const uint64_t dropped = view->droppedMarkerDrawings();
  marker->setSnippet("snippet");
  CHECK(view->droppedMarkerDrawings() == dropped + 1);
  CHECK(view->markers().size() == 1);
  CHECK(view->needsRedraw());

  // Moving to another view leaves the first one; that view ignores it from then on.
  marker->setPanoramaView(other);
  // updateMarker erases only a marker that names no view and ignores one that names another, so
  // the old view has to be told before the marker names the new one.
  CHECK(view->markers().empty());
  CHECK(other->markers() == std::vector<std::shared_ptr<KVTMarker>>{marker});
  const uint64_t dropped_after_move = view->droppedMarkerDrawings();
  view->updateMarker(marker);
  // The counter is raised only after the early returns, so an ignored marker leaves it as it was.
  CHECK(view->droppedMarkerDrawings() == dropped_after_move);

  marker->setPanoramaView(nullptr);
  CHECK(other->markers().empty());
}

}  // namespace kvt_panorama_view_test

// The view with an engine, its lookups answered by a held metadata front.
namespace kvt_panorama_view_engine_test {

using panorama_view_testing::HeldFront;
using Host = panorama_view_testing::RecordingHost;
using panorama_view_testing::RecordingURLOpener;

// Members are made in the order written: the virtual clock is in force before the view exists, and
// the front exists before the service that is given it.
struct Fixture {
  platform::quartzcore::ScopedVirtualMediaClock clock;
  std::shared_ptr<HeldFront> front = std::make_shared<HeldFront>();
  // Owned here because the view takes its delegate as a weak pointer; without this reference the
  // log would stay empty.
  std::shared_ptr<Host> host = std::make_shared<Host>();
  std::shared_ptr<KVTPanoramaView> view = KVTPanoramaView::initWithFrame(
      {{0, 0}, {400, 200}}, nullptr, KVTPanoramaService::initWithServices(nullptr, front, nullptr));
  Fixture() { view->setDelegate(host); }
  // An unanswered lookup's completion holds the view, which holds the service and the front.
  ~Fixture() { front->held.clear(); }
  // Runs what the main queue holds, however slowly a loaded machine gets to it, and a little
  // more for what that posts in turn.
  void runMainQueue() {
    // Shared with the block, so the flag is still valid if the wait gives up before the block has
    // run.
    auto drained = std::make_shared<std::atomic<bool>>(false);
    platform::dispatch::Queue::main()->async([drained] { *drained = true; });
    // The wait uses real time, not the virtual clock. If the block runs after 3 ms the loop still
    // goes on to 20 ms; if it runs after 2 seconds the loop ends soon after that; at 30 seconds it
    // gives up.
    const auto least = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
    const auto most = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((!*drained || std::chrono::steady_clock::now() < least) &&
           std::chrono::steady_clock::now() < most) {
      // Short slices let the flag and both limits be looked at again about every 10 ms.
      platform::foundation::RunLoop::main()->runUntil(std::chrono::steady_clock::now() +
                                                      std::chrono::milliseconds(10));
    }
  }
};

TEST_CASE("only the latest move lands, and a near move reports the panorama first") {
  SUBCASE("two near moves") {
    Fixture f;
    f.view->moveNearCoordinate(1, 2);
    f.view->moveNearCoordinate(3, 4);
    REQUIRE(f.front->held.size() == 2);
    // The older lookup is answered first, when nothing newer has landed yet; it must still be
    // dropped, because a later move has been started.
    f.front->answer(0, "first");
    f.front->answer(1, "second");
    f.runMainQueue();
    // The number is the latitude asked for, so it also shows that the second request's coordinate
    // is reported, after the panorama.
    CHECK(f.host->log == std::vector<std::string>{"moved second", "near 3"});
    CHECK(*f.view->panorama()->panoramaID() == "second");
  }
  SUBCASE("a move by ID after a near move") {
    Fixture f;
    f.view->moveNearCoordinate(1, 2);
    f.view->moveToPanoramaID("by-id");
    f.front->answer(0, "near");
    f.front->answer(1, "by-id");
    f.runMainQueue();
    // A move by ID replaces a pending near move just as another near move does, and no near report
    // follows it.
    CHECK(f.host->log == std::vector<std::string>{"moved by-id"});
  }
  SUBCASE("a failed near move keeps the panorama") {
    Fixture f;
    f.view->moveNearCoordinate(1, 2);
    f.front->answer(0, "");
    f.runMainQueue();
    CHECK(f.host->log == std::vector<std::string>{"near failed"});
    CHECK(f.view->panorama() == nullptr);
    // A failed lookup has to end the indicator too, since it covers the view and takes the
    // touches.
    CHECK(f.view->loadingIndicator() == nullptr);
  }
}

TEST_CASE("a deferred first move happens only when the host has not moved first") {
  struct Case {
    bool hostMovesFirst;
    size_t lookups;
  };
  // One lookup is expected either way, so the ID that lands is what tells the two cases apart.
  for (const Case c : {Case{false, 1}, Case{true, 1}}) {
    CAPTURE(c.hostMovesFirst);
    Fixture f;
    // This only queues the move. The host's move on the next line comes before the main queue
    // runs, so the deferred one finds a move already started.
    f.view->moveNearCoordinateUnlessMoved(1, 2, 50, 0);
    if (c.hostMovesFirst) f.view->moveToPanoramaID("host");
    f.runMainQueue();
    // If the deferred move went ahead regardless, two lookups would be held in the second case.
    REQUIRE(f.front->held.size() == c.lookups);
    f.front->answer(0, c.hostMovesFirst ? "host" : "near");
    f.runMainQueue();
    CHECK(*f.view->panorama()->panoramaID() == (c.hostMovesFirst ? "host" : "near"));
  }
}

TEST_CASE("the copyright shows the panorama's attribution, and nil blanks the view") {
  Fixture f;
  f.view->moveToPanoramaID("shown");
  f.front->answer(0, "shown", "© Sample street");
  f.runMainQueue();
  CHECK_FALSE(f.view->copyright()->isHidden());
  CHECK(f.view->copyright()->label()->text() == "© Sample street");
  CHECK_FALSE(f.view->ivglView()->isScreenBlank());

  // The same panorama again changes nothing and tells nobody.
  f.view->setPanorama(f.view->panorama());
  // The single entry is the one from the move that showed the panorama.
  CHECK(f.host->log.size() == 1);

  // Setting null needs no lookup, so the result is checked without running the main queue.
  f.view->setPanorama(nullptr);
  CHECK(f.view->copyright()->isHidden());
  CHECK(f.view->ivglView()->isScreenBlank());
  CHECK(f.host->log.back() == "moved nil");
}

TEST_CASE("the host's camera reaches the engine camera, and points follow it") {
  Fixture f;
  f.view->setCamera(KVTPanoramaCamera::cameraWithHeading(30, 10, 1, 90));
  CHECK(f.view->camera()->orientation().first == doctest::Approx(30));
  CHECK(f.view->camera()->orientation().second == doctest::Approx(10));
  // The engine measures tilt from straight down, the host's camera measures pitch from the
  // horizon: 10 + 90 = 100.
  CHECK(f.view->ivglView()->cameraLayer()->tilt() == doctest::Approx(100));
  // The direction the camera looks in falls on the middle of the 400 by 200 view.
  const auto centre = f.view->pointForOrientation({30, 10});
  CHECK(centre.x == doctest::Approx(200).epsilon(0.001));
  CHECK(centre.y == doctest::Approx(100).epsilon(0.001));
  // The exact opposite direction, heading 30 + 180 and pitch negated, lies behind the camera and
  // has no point in the view.
  const auto behind = f.view->pointForOrientation({210, -10});
  CHECK(std::isnan(behind.x));
  CHECK(std::isnan(behind.y));
}

TEST_CASE("rendering events and markers go through the engine view") {
  Fixture f;
  // A reference of the test's own, because the view lets go of the indicator before its fade has
  // ended.
  auto indicator = f.view->loadingIndicator();
  REQUIRE(indicator != nullptr);
  CHECK(indicator->isAnimating());
  f.view->ivglView()->checkTileEventsWithCounts(1, 0);
  CHECK_FALSE(f.view->areTilesRendered());
  // The finish is reported after a run of idle calls; three are enough here.
  for (int i = 0; i < 3; ++i) f.view->ivglView()->checkTileEventsWithCounts(0, 0);
  CHECK(f.host->log == std::vector<std::string>{"start", "finish"});
  CHECK(f.view->areTilesRendered());
  // The indicator fades out over half a second, then stops and leaves.
  CHECK(f.view->loadingIndicator() == nullptr);
  // Forty frames are enough to take the fade past its end.
  platform::quartzcore::Vsync::step(40);
  CHECK_FALSE(indicator->isAnimating());
  CHECK(indicator->superview() == nullptr);

  auto marker = KVTMarker::markerWithPosition({0, 0});
  marker->setPanoramaView(f.view);
  // The engine view has its own marker set, and each change the panorama view accepts is handed on
  // to it.
  CHECK(f.view->ivglView()->markers().size() == 1);
  marker->setPanoramaView(nullptr);
  CHECK(f.view->ivglView()->markers().empty());
}

// The view in a window, the kit's images and strings read from the built bundle.
struct WindowFixture {
  // Before the view is made, so that its logo finds its image.
  struct Kit {
    // This work sits in a member's constructor because the fixture's own constructor body runs
    // only after the view has been made.
    Kit(SRLScopedTestRegistry& registry, std::shared_ptr<KVTURLOpener> opener) {
      InjectKVTCoreResourcesConfiguration()->setBundle(
          platform::foundation::Bundle::bundleWithPath(KVT_RESOURCE_BUNDLE_DIR));
      registry.bindInstance(&SRLGenerated_KVTURLOpener_API, std::move(opener));
    }
  };
  WindowFixture() {
    window->makeKeyAndVisible();
    window->addSubview(f.view->view());
  }
  // Runs before any member is destroyed, so the view leaves the window while both still exist.
  ~WindowFixture() {
    f.view->view()->removeFromSuperview();
    window->setHidden(true);
  }
  void tap(platform::coregraphics::Point at) {
    time += 1;
    arena->fingerDown(1, at, time);
    arena->fingerUp(1, at, time + 0.05);
  }
  SRLScopedTestRegistry registry;
  KVTScopedCameraMaker cameras;
  std::shared_ptr<RecordingURLOpener> opener = std::make_shared<RecordingURLOpener>();
  // Must stay after the registry and the opener it uses and before f, which makes the view.
  Kit kit{registry, opener};
  std::shared_ptr<platform::uikit::Window> window =
      platform::uikit::Window::initWithFrame({{0, 0}, {400, 200}});
  std::shared_ptr<platform::uikit::GestureArena> arena =
      platform::uikit::GestureArena::arenaForWindow(window);
  Fixture f;
  double time = 0;
};

// The middle of a view in window coordinates, as the touches need; a frame alone would be relative
// to the superview.
platform::coregraphics::Point Centre(const platform::uikit::View& view) {
  const auto frame = view.convertRectToView(view.bounds(), nullptr);
  return {frame.origin.x + frame.size.width / 2, frame.origin.y + frame.size.height / 2};
}

TEST_CASE("the logo, attribution and indicator keep to the safe area") {
  struct Case {
    const char* name;
    platform::uikit::EdgeInsets insets;
  };
  // The insets run top, left, bottom, right, and all four differ, so a mix-up of two edges would
  // show.
  const Case cases[] = {{"no insets", {}}, {"bars on every side", {20, 10, 30, 40}}};
  for (const Case& c : cases) {
    CAPTURE(c.name);
    WindowFixture w;
    w.f.view->moveToPanoramaID("shown");
    w.f.front->answer(0, "shown", "© Sample street");
    w.f.runMainQueue();
    // The insets change while the view is already in the window, so it has to lay itself out
    // again.
    w.window->setSafeAreaInsets(c.insets);
    const auto& in = c.insets;
    // With the bars, the inner area ends at 400 - 40 = 360 on the right and 200 - 30 = 170 at the
    // bottom.
    const double innerRight = 400 - in.right, innerBottom = 200 - in.bottom;

    const auto logo = w.f.view->logo()->frame();
    REQUIRE(w.f.view->logo()->imageForState(platform::uikit::kControlStateNormal) != nullptr);
    CHECK(logo.size.width > 0);
    // The logo keeps 5 points from the inner edges: with the bars its left is at 15 and its bottom
    // at 165.
    CHECK(logo.origin.x == doctest::Approx(in.left + 5));
    CHECK(logo.origin.y + logo.size.height == doctest::Approx(innerBottom - 5));
    CHECK_FALSE(w.f.view->logo()->accessibilityLabel().empty());

    const auto copyright = w.f.view->copyright()->frame();
    CHECK(copyright.size.width > 0);
    CHECK(copyright.origin.x + copyright.size.width == doctest::Approx(innerRight));
    CHECK(copyright.origin.y + copyright.size.height == doctest::Approx(innerBottom));

    // The indicator is still there because a panorama has landed but no render has finished. With
    // the bars it starts at (10, 20) and measures 350 by 150.
    const auto indicator = w.f.view->loadingIndicator()->frame();
    CHECK(indicator.origin.x == doctest::Approx(in.left));
    CHECK(indicator.origin.y == doctest::Approx(in.top));
    CHECK(indicator.size.width == doctest::Approx(innerRight - in.left));
    CHECK(indicator.size.height == doctest::Approx(innerBottom - in.top));
    // The picture itself fills the view under the bars.
    CHECK(w.f.view->ivglView()->frame().size.width == doctest::Approx(400));
  }
}

TEST_CASE("a view entering a window that has a safe area lays out within it") {
  WindowFixture w;
  w.f.view->view()->removeFromSuperview();
  // Here the insets are set while the view is outside the window, so no change of insets reaches
  // it and entering has to pick them up: 30 + 5 = 35.
  w.window->setSafeAreaInsets({0, 30, 0, 0});
  w.window->addSubview(w.f.view->view());
  CHECK(w.f.view->logo()->frame().origin.x == doctest::Approx(35));
}

TEST_CASE("tapping the logo opens the maps at the panorama shown") {
  WindowFixture w;
  // Until the first picture the loading indicator over the view takes the touches.
  w.f.view->ivglView()->checkTileEventsWithCounts(1, 0);
  // Ends the first render, which takes the indicator out of the way of the taps below.
  for (int i = 0; i < 3; ++i) w.f.view->ivglView()->checkTileEventsWithCounts(0, 0);
  REQUIRE(w.f.view->loadingIndicator() == nullptr);
  // Nothing is shown: nothing opens.
  w.tap(Centre(*w.f.view->logo()));
  CHECK(w.opener->opened.empty());

  w.f.view->moveToPanoramaID("shown");
  w.f.front->answer(0, "shown");
  w.f.runMainQueue();
  w.tap(Centre(*w.f.view->logo()));
  // The list holds one address only, so the tap made before a panorama was shown left nothing
  // behind.
  CHECK(w.opener->opened ==
        std::vector<std::string>{"https://maps.velmora.example/?ll=47.500000,8.250000&z=17"});
}

TEST_CASE("tilt from straight down and pitch convert both ways; rendering news reach the host") {
  struct Case {
    double fov, heading, tilt, zoom;
  };
  // The tilts cover the horizon and both sides of it: 90 gives pitch 0, 45 gives -45 and 150 gives
  // 60.
  for (const Case& c : {Case{90, 0, 90, 1}, Case{60, 270, 45, 2}, Case{30, 10, 150, 3}}) {
    CAPTURE(c.tilt);
    const auto camera = KVTPanoramaView::cameraFromFov(c.fov, c.heading, c.tilt, c.zoom);
    REQUIRE(camera != nullptr);
    CHECK(camera->orientation().second == doctest::Approx(c.tilt - 90));
    double fov = 0, heading = 0, tilt = 0, zoom = 0;
    KVTPanoramaView::convertCamera(*camera, &fov, &heading, &tilt, &zoom);
    CHECK(fov == doctest::Approx(c.fov));
    CHECK(heading == doctest::Approx(c.heading));
    CHECK(tilt == doctest::Approx(c.tilt));
    CHECK(zoom == doctest::Approx(c.zoom));
  }
  Fixture f;
  // Called directly, without any tile counts, to show that these two methods alone reach the
  // delegate.
  f.view->raisePanoramaViewDidStartRendering();
  f.view->raisePanoramaViewDidFinishRendering();
  CHECK(f.host->log == std::vector<std::string>{"start", "finish"});
}

}  // namespace kvt_panorama_view_engine_test

namespace kvt_panorama_view_latency_test {

TEST_CASE("the rendering latency is capped and marks a clock that went back") {
  struct Case {
    int64_t start, now;
    int32_t latency;
  };
  // 1250 - 1000 is 250. A start of 0 gives a difference far beyond 32 bits, which is cut to the
  // largest value instead of wrapping. 400 - 500 gives the marker -1, not -100.
  const Case cases[] = {{1000, 1250, 250},
                        {0, 1'700'000'000'000, 2147483647},  // released before any render
                        {500, 400, -1}};
  for (const Case& c : cases) {
    CAPTURE(c.now);
    CHECK(KVTPanoramaRenderingLatencyMillis(c.start, c.now) == c.latency);
  }
}

}  // namespace kvt_panorama_view_latency_test
