/*
 * Drives a map view with injected fingers, trackpad pinches and a virtual media clock, then checks
 * the camera, the gesture state and the delegate calls that result. Each test case builds its own
 * Map, sends input through the gesture arena, moves time on with wait and steps display frames
 * with Vsync::step to let animations and glides run out. Positions are compared through the
 * ground: grab takes the ground point under a view point, and shown tells where that point appears
 * after the camera has moved. Input and time must alternate, because gesture speed comes from the
 * distance covered between clock steps.
 */
#include "mapview/KVTDisplayLinkImpl.h"
#include "mapview/KVTGestureHandlerView.h"
#include "model/geometry/kvt_point2d.h"
#include "platform/foundation/thread.h"
#include "platform/quartzcore/media_time.h"
#include "platform/quartzcore/transaction.h"
#include "platform/quartzcore/vsync.h"
#include "platform/uikit/device.h"
#include "platform/uikit/gesture_arena.h"
#include "platform/uikit/window.h"
#include "schemas/mobile_protocol/client_parameters.schema.platform.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/parameters/KVTCoreClientParameters.h"
#include "sdk/parameters/KVTParameterGroupRegistrar.h"
#include "sdk/testing/network_stand_ins.h"
#include "sdk/testing/scoped_test_registry.h"
#include "sdk/testing/virtual_time.h"

#include <doctest/doctest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

namespace kvt_gesture_handler_view_test {

using platform::coregraphics::Point;
using kvtcore::model::Point2D;
using platform::quartzcore::VirtualMediaClock;

// Keeps delegate calls in the order they arrive. The list of reasons may already hold moves from
// setting up the view, so a test that indexes it from the start has to clear it first.
struct Recorder : KVTGestureHandlerViewDelegate {
  std::vector<Point> taps;
  int notDecelerated = 0;
  std::vector<uint64_t> moveReasons;
  void gestureHandlerViewDidTapAt(KVTGestureHandlerView&, Point p) override { taps.push_back(p); }
  void gestureHandlerViewCameraMovementDidNotDecelerate(KVTGestureHandlerView&) override {
    ++notDecelerated;
  }
  void gestureHandlerViewDidMoveFromCameraPosition(KVTGestureHandlerView&,
                                                   const kvtcore::vector::CameraPosition&,
                                                   const kvtcore::vector::CameraPosition&,
                                                   uint64_t reason) override {
    moveReasons.push_back(reason);
  }
};

// A map view filling a 400 x 400 window at scale 1, every gesture on, drawn by a display link
// on the main thread; its cameras are set up as the vector map view sets them once it has a
// renderer. Fingers are injected at the virtual media clock's time, which only the test moves.
struct Map {
  // As the first member of Map it is built first and destroyed last, so everything else in the
  // fixture lives at scale 1, and the old scale is put back even when a REQUIRE ends the test
  // early.
  struct ScaleOne {
    ScaleOne() { platform::uikit::Screen::mainScreen().setScale(1); }
    ~ScaleOne() { platform::uikit::Screen::mainScreen().setScale(oldScale); }
    // The initialiser runs before the constructor body, so this holds the scale as it was before
    // setScale(1).
    double oldScale = platform::uikit::Screen::mainScreen().scale();
  } scaleOne;
  // Members are initialised in declaration order and destroyed in reverse. The clock, the network
  // provider and the registry therefore exist before the link and the view are made, and outlast
  // them.
  platform::quartzcore::ScopedVirtualMediaClock mediaClock{1000};
  // The view asks for a network monitor when it is made; nothing here goes over the network.
  KVTScopedNetworkProvider network;
  SRLScopedTestRegistry registry;
  // A second time source, apart from the media clock: the scheduler and the view share this
  // object, and wait does not advance it. Timeouts that run as scheduled tasks need
  // scheduler->advance.
  std::shared_ptr<KVTTestTimingClock> clock = std::make_shared<KVTTestTimingClock>();
  std::shared_ptr<KVTTestTaskScheduling> scheduler = std::make_shared<KVTTestTaskScheduling>(clock);
  std::shared_ptr<KVTDisplayLinkImpl> link = KVTDisplayLinkImpl::initWithScreen(
      &platform::uikit::Screen::mainScreen(), platform::foundation::Thread::mainThread());
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
  std::shared_ptr<platform::uikit::Window> window =
      platform::uikit::Window::initWithFrame({{0, 0}, {400, 400}});
  std::shared_ptr<KVTGestureHandlerView> view;
  std::shared_ptr<platform::uikit::GestureArena> arena;

  // The scheduler is bound before the view is made, so recognisers that look it up find the
  // virtual one. The cameras are set up with the view's own current position, which keeps setup
  // from moving the map, and only then is the renderer declared ready.
  explicit Map(bool customDoubleTap = false) {
    KVTBindVirtualTime(registry, scheduler);
    link->addToRunLoop();
    view = KVTGestureHandlerView::initWithFrame({{0, 0}, {400, 400}}, link, nullptr, clock, 0x1ff,
                                                customDoubleTap);
    view->setCameraDelegate(recorder);
    window->addSubview(view);
    window->makeKeyAndVisible();
    view->setupCamerasWithPosition(view->cameraPosition(), view->viewRenderTarget(), {});
    view->setRendererIsReady(true);
    arena = platform::uikit::GestureArena::arenaForWindow(window);
    // Commits what setting up opened, so that each camera write below displays at its own
    // commit, as it does between frames.
    platform::quartzcore::Transaction::flush();
  }
  // The body runs before the members are destroyed, so the view leaves the window while the
  // window, the arena and the display link are all still alive.
  ~Map() { view->removeFromSuperview(); }
  // Writes camera keys as a gesture step does: no animation.
  void set(const std::function<void()>& updates) { view->performUpdates(updates, false); }
  double now() const { return platform::quartzcore::CurrentMediaTime(); }
  // The clock moves first, because the arena is brought to the time that now() reads from it.
  void wait(double seconds) {
    VirtualMediaClock::advance(seconds);
    arena->advanceTo(now());
  }
  void down(int f, Point p) { arena->fingerDown(f, p, now()); }
  void move(int f, Point p) { arena->fingerMove(f, p, now()); }
  void up(int f, Point p) { arena->fingerUp(f, p, now()); }
  // Both fingers move in one call with one timestamp, so no recogniser sees a state where only one
  // has moved. The ids are fixed, so the fingers must have gone down as 1 and 2.
  void moveTwo(Point a, Point b) { arena->fingersMove({{1, a}, {2, b}}, now()); }
  void upTwo(Point a, Point b) { arena->fingersUp({{1, a}, {2, b}}, now()); }

  // The ground point under a point of the view, and where a ground point shows, at the layer's
  // model position.
  Point2D grab(Point p) const {
    // A point with no ground under it ends the test case here, so callers can use the result
    // unchecked.
    bool valid = false;
    const Point2D g = view->mapPointFromWindowCoords(p, &valid);
    REQUIRE(valid);
    return g;
  }
  Point shown(Point2D world) const {
    // Works on a copy, so that asking where a point shows leaves the camera under test alone. The
    // copy takes the model position, which already holds the end value while a zoom animation is
    // still running.
    auto camera = view->viewCameraCopy();
    camera->SetCameraPosition(view->cameraPosition());
    bool visible = false;
    const auto p = camera->GetScreenCoordinatesPt(world, &visible);
    REQUIRE(visible);
    return {p.x, p.y};
  }
  Point2D target() const { return view->cameraPosition().target; }
};

TEST_CASE("the grabbed point stays under the finger while panning") {
  // With the map turned by 30 degrees a drag along the screen is no longer a drag along the ground
  // axes, so the second pass fails if the turn is left out of the conversion.
  for (double bearing : {0.0, 30.0}) {
    CAPTURE(bearing);
    Map m;
    m.set([&] { m.view->setCameraBearing(bearing); });
    m.down(1, {100, 100});
    m.wait(1.0 / 60);
    m.move(1, {115, 110});  // the pan begins here
    // Taken after the move that starts the pan, so whatever that first step did to the camera is
    // already included and the error is measured over the following steps only.
    const Point2D grabbed = m.grab({115, 110});
    for (int i = 1; i <= 20; ++i) {
      m.wait(1.0 / 60);
      // Twenty steps of 9 and 6.5 points end at 115 + 180 = 295 and 110 + 130 = 240, the place
      // where the finger is lifted below, so the lift itself adds no movement.
      const Point finger{115 + 9.0 * i, 110 + 6.5 * i};
      m.move(1, finger);
      const Point shown = m.shown(grabbed);
      CHECK(std::hypot(shown.x - finger.x, shown.y - finger.y) <= 1);
    }
    m.wait(0.5);  // held still: no fling
    m.up(1, {295, 240});
    CHECK_FALSE(m.view->isDecelerating());
    CHECK(m.recorder->notDecelerated == 1);
  }
}

TEST_CASE("a 2000 points per second fling glides 675 points") {
  Map m;
  Point finger{50, 200};
  m.down(1, finger);
  // Twelve steps of 2000 / 60, about 33.3 points, take the finger from 50 to 450 in 0.2 s, which
  // makes 400 / 0.2 = 2000 points per second.
  for (int i = 0; i < 12; ++i) {
    m.wait(1.0 / 60);
    finger.x += 2000.0 / 60;
    m.move(1, finger);
  }
  const Point2D grabbed = m.grab(finger);
  // Lifted at the same clock time as the last move. A pause here would count as holding still and
  // take the fling away, as the 0.5 s hold in the panning test does.
  m.up(1, finger);
  CHECK(m.view->isDecelerating());
  platform::quartzcore::Vsync::step(60);
  CHECK_FALSE(m.view->isDecelerating());
  const Point shown = m.shown(grabbed);
  // Approx allows epsilon times one plus the larger value, here about 0.002 x 676 = 1.35 points.
  // The vertical check below allows about 2 points of drift.
  CHECK(shown.x - finger.x == doctest::Approx(675).epsilon(0.002));
  CHECK(shown.y == doctest::Approx(200).epsilon(0.01));
}

// Two fingers take three steps: the first makes the recogniser begin, the second is measured
// against the threshold (from where the recogniser began), the third shows what a started
// gesture does.
TEST_CASE("small pinches, rotations and tilts do nothing; larger ones act") {
  // Puts the fingers at opposite ends of a line through the view's centre, so the focus stays at
  // (200, 200) and the ratio of two radii is the pinch ratio. The first finger is on the left;
  // since y grows downwards, positive degrees turn the pair clockwise.
  auto turned = [](double degrees, double radius) {
    const double r = degrees * std::numbers::pi / 180;
    return std::pair<Point, Point>{{200 - radius * std::cos(r), 200 - radius * std::sin(r)},
                                   {200 + radius * std::cos(r), 200 + radius * std::sin(r)}};
  };
  // Raises both fingers by the same amount. The second starts 10 points lower than the first, a
  // spread the tilt recogniser still accepts.
  auto tilted = [](double rise) {
    return std::pair<Point, Point>{{150, 200 - rise}, {250, 210 - rise}};
  };
  // The step that crosses a threshold does not itself move the camera; the change counts from
  // there. Pinch: 55.12 / 52 = 1.06 starts it, then 110.24 / 55.12 = 2 adds one level, 14 to 15.
  // Rotation: 1.5 to 5 degrees starts it, then 10 more clockwise give bearing 350. In the 1.04 row
  // the threshold is crossed only by the third step, so the zoom stays 14.
  struct Case {
    const char* name;
    std::pair<Point, Point> start, begin, step, further;
    int state;  // gestureState after the second step
    double zoom, bearing, tilt;  // after the third
  } cases[] = {
      {"pinch ratio 1.04", turned(0, 50), turned(0, 52), turned(0, 54.08), turned(0, 108.16),
       KVTGestureHandlerView::kTouchesDown, 14, 0, 0},
      {"pinch ratio 1.06", turned(0, 50), turned(0, 52), turned(0, 55.12), turned(0, 110.24),
       KVTGestureHandlerView::kPinchZooming, 15, 0, 0},
      {"rotation 2.5 degrees", turned(0, 50), turned(1.5, 50), turned(4, 50), turned(4, 50),
       KVTGestureHandlerView::kTouchesDown, 14, 0, 0},
      {"rotation 3.5 degrees", turned(0, 50), turned(1.5, 50), turned(5, 50), turned(15, 50),
       KVTGestureHandlerView::kRotating, 14, 350, 0},
      {"tilt drag 13 points", tilted(0), tilted(6), tilted(13), tilted(13),
       KVTGestureHandlerView::kTouchesDown, 14, 0, 0},
      {"tilt drag 15 points", tilted(0), tilted(6), tilted(15), tilted(30),
       KVTGestureHandlerView::kTilting, 14, 0, 4.5},  // 15 points of 150 at 45 degrees
  };
  for (const auto& c : cases) {
    CAPTURE(c.name);
    Map m;
    m.down(1, c.start.first);
    m.down(2, c.start.second);
    for (const auto& step : {c.begin, c.step}) {
      m.wait(0.05);
      m.moveTwo(step.first, step.second);
    }
    CHECK(m.view->gestureState() == c.state);
    m.wait(0.05);
    m.moveTwo(c.further.first, c.further.second);
    CHECK(m.view->cameraZoomLevel() == doctest::Approx(c.zoom).epsilon(1e-4));
    // Approx adds one to the larger value before multiplying by epsilon, so the rows that expect 0
    // still have a small absolute tolerance.
    CHECK(m.view->cameraBearing() == doctest::Approx(c.bearing).epsilon(1e-6));
    CHECK(m.view->cameraViewingAngle() == doctest::Approx(c.tilt).epsilon(1e-3));
  }
}

TEST_CASE("zoom taps: a double tap zooms in about the tap, a two-finger tap out about the centre") {
  Map m;
  // Starting between whole levels shows that a tap goes to the next whole level and does not add
  // or subtract one: 13.4 becomes 14, not 14.4, and further down 13.6 becomes 13, not 12.6.
  m.set([&] { m.view->setCameraZoomLevel(13.4f); });
  const Point tap{300, 120};
  // Must be read before the taps, since the zoom changes which ground lies under this point.
  const Point2D tapped = m.grab(tap);
  for (int i = 0; i < 2; ++i) {
    m.down(1, tap);
    m.wait(0.05);
    m.up(1, tap);
    m.wait(0.1);
  }
  // The model value is already 14 here, although the animation towards it still has to run.
  CHECK(m.view->cameraZoomLevel() == 14);
  const Point shown = m.shown(tapped);
  CHECK(std::hypot(shown.x - tap.x, shown.y - tap.y) <= 1);

  platform::quartzcore::Vsync::step(60);  // the zoom step's animation runs out
  m.wait(1);
  m.set([&] { m.view->setCameraZoomLevel(13.6f); });
  // Read after the animation is over and the new zoom is written. The two-finger tap has to leave
  // the target exactly as it is, so this is compared without a tolerance.
  const Point2D centre = m.target();
  m.down(1, {150, 200});
  m.down(2, {250, 200});
  m.wait(0.05);
  m.upTwo({150, 200}, {250, 200});
  CHECK(m.view->cameraZoomLevel() == 13);
  CHECK(m.target() == centre);
}

TEST_CASE("tap and drag: 80 points down doubles the scale, 80 up halves it") {
  for (double drag : {80.0, -80.0}) {
    CAPTURE(drag);
    Map m;
    m.down(1, {200, 200});
    m.wait(0.05);
    m.up(1, {200, 200});
    m.wait(0.1);
    m.down(1, {200, 200});
    m.wait(0.12);  // held past the tap-drag's 0.1 s
    // The 5 points that start the zoom are not counted. From 205 the finger goes on to 285, and 80
    // points of travel give one level, 14 to 15; with drag -80 it goes from 195 to 115 and the
    // zoom to 13.
    m.move(1, {200, 200 + drag / 16});  // starts the zoom here
    const double start = 200 + drag / 16;
    for (int i = 1; i <= 8; ++i) {
      m.wait(1.0 / 60);
      m.move(1, {200, start + drag * i / 8});
    }
    CHECK(m.view->cameraZoomLevel() == doctest::Approx(drag > 0 ? 15 : 13).epsilon(1e-5));
    // Held still before lifting, so that no speed is left to start a glide.
    m.wait(0.3);
    m.up(1, {200, start + drag});
    CHECK_FALSE(m.view->isDecelerating());
    CHECK(m.view->gestureState() == KVTGestureHandlerView::kIdle);
    // The tap that opens the gesture belongs to it and must not also reach the delegate as a
    // single tap.
    CHECK(m.recorder->taps.empty());
  }
}

TEST_CASE("a single tap is reported once the double tap's 0.35 s wait is over") {
  Map m(/*customDoubleTap=*/true);
  m.down(1, {120, 80});
  m.wait(0.05);
  m.up(1, {120, 80});
  // The wait is a scheduled task counted in milliseconds, so the 0.05 s on the media clock does
  // not shorten it. At 349 nothing has been reported; one more reaches 350, which is 0.35 s, and
  // the tap arrives with the finger's own position.
  m.scheduler->advance(349);
  CHECK(m.recorder->taps.empty());
  m.scheduler->advance(1);
  REQUIRE(m.recorder->taps.size() == 1);
  CHECK(m.recorder->taps[0].x == 120);
  CHECK(m.recorder->taps[0].y == 80);
}

TEST_CASE("a trackpad pinch zooms at once, without touches, and glides on after a fast end") {
  Map m;
  m.arena->trackpadPinchBegan({200, 200}, m.now());
  CHECK(m.view->gestureState() == KVTGestureHandlerView::kPinchZooming);
  m.wait(0.1);
  m.arena->trackpadPinchChanged(1.02, m.now());  // no threshold for a trackpad
  CHECK(m.view->cameraZoomLevel() == doctest::Approx(14 + std::log2(1.02)).epsilon(1e-5));
  m.wait(0.1);
  // The scale is counted from the start of the pinch, not from the last change: 2 gives 14 +
  // log2(2) = 15, where multiplying by the earlier 1.02 would give slightly more.
  m.arena->trackpadPinchChanged(2, m.now());
  CHECK(m.view->cameraZoomLevel() == doctest::Approx(15).epsilon(1e-5));
  m.wait(0.05);
  m.arena->trackpadPinchEnded(m.now());
  CHECK(m.view->gestureState() == KVTGestureHandlerView::kIdle);
  // Scale speed 9.8 per second, taken as 3: the scale glides from 2 to 2 + 3 x 0.7 / 2.
  CHECK(m.view->isDecelerating());
  platform::quartzcore::Vsync::step(60);
  CHECK_FALSE(m.view->isDecelerating());
  // The glide adds 3 x 0.7 / 2 = 1.05 to the scale of 2. The zoom follows from the whole scale
  // since the pinch began, 14 + log2(3.05), or about 15.61.
  CHECK(m.view->cameraZoomLevel() == doctest::Approx(14 + std::log2(3.05)).epsilon(1e-4));
}

TEST_CASE("disabling gestures mid-pan cancels the pan and stops a glide") {
  Map m;
  m.down(1, {100, 100});
  m.wait(0.05);
  m.move(1, {150, 100});
  // Read once the pan is under way. The finger then travels another 100 points with gestures off,
  // and the longitude must still be exactly this value.
  const double lng = m.view->cameraLongitude();
  m.view->setGesturesEnabled(false);
  m.wait(0.05);
  m.move(1, {250, 100});
  m.up(1, {250, 100});
  CHECK(m.view->cameraLongitude() == lng);
  CHECK_FALSE(m.view->isDecelerating());
  m.view->setGesturesEnabled(true);
}

TEST_CASE("screen and ground points convert both ways; a rectangle fits back into its camera") {
  Map m;
  m.set([&] {
    m.view->setCameraLatitude(40);
    m.view->setCameraLongitude(-74);
    // The rectangle test further down needs bearing 0, because only then do the view's edges run
    // along the ground axes and two corners describe all that is shown.
    m.view->setCameraBearing(0);
  });
  const Point2D target = m.target();
  const Point2D centre = m.grab({200, 200});
  // Widening to 64 bits before subtracting gives the true distance even if the coordinates are far
  // apart. The 2 units leave room for rounding.
  CHECK(std::abs(int64_t{centre.x()} - target.x()) <= 2);
  CHECK(std::abs(int64_t{centre.y()} - target.y()) <= 2);
  for (const Point p : {Point{100, 300}, Point{399, 0}}) {
    const Point2D g = m.grab(p);
    const std::optional<Point> back =
        m.view->createScreenPointFromLatitude(g.latitude(), g.longitude());
    REQUIRE(back.has_value());
    CHECK(back->x == doctest::Approx(p.x).epsilon(0.002));
    CHECK(back->y == doctest::Approx(p.y).epsilon(0.002));
  }
  // Starts as true, so the check shows that the call itself clears it for a NaN coordinate.
  bool valid = true;
  m.view->mapPointFromWindowCoords({std::nan(""), 10}, &valid);
  CHECK_FALSE(valid);

  // The ground the view shows, fitted into the whole view, gives back the camera; fitted into
  // the left half, its centre shows at the half's centre.
  const Point2D topLeft = m.grab({0, 0}), bottomRight = m.grab({400, 400});
  // Ground y grows to the north while view y grows downwards, so the smaller y comes from the
  // bottom right corner and the larger from the top left.
  const Point2D min(topLeft.x(), bottomRight.y()), max(bottomRight.x(), topLeft.y());
  const auto whole = m.view->cameraPositionForRect(min, max, {{0, 0}, {400, 400}});
  REQUIRE(whole.has_value());
  CHECK(whole->zoom == doctest::Approx(14).epsilon(1e-4));
  CHECK(std::abs(int64_t{whole->target.x()} - target.x()) <= 2);
  CHECK(std::abs(int64_t{whole->target.y()} - target.y()) <= 2);
  const auto half = m.view->cameraPositionForRect(min, max, {{0, 0}, {200, 400}});
  REQUIRE(half.has_value());
  // The same ground has to fit into 200 points of width instead of 400, which halves the scale and
  // so costs one zoom level, 14 to 13.
  CHECK(half->zoom == doctest::Approx(13).epsilon(1e-4));
  auto camera = m.view->viewCameraCopy();
  camera->SetCameraPosition(*half);
  const auto shown = camera->GetScreenCoordinatesPt(target);
  CHECK(shown.x == doctest::Approx(100).epsilon(0.01));
  CHECK(shown.y == doctest::Approx(200).epsilon(0.01));
}

TEST_CASE("camera moves are reported once each, with the reasons of the gestures that made them") {
  Map m;
  m.recorder->moveReasons.clear();
  m.set([&] { m.view->setCameraLatitude(10); });  // from the host: no reason
  m.set([&] { m.view->setCameraLatitude(10); });  // no change: no report
  m.down(1, {100, 100});
  m.wait(1.0 / 60);
  m.move(1, {130, 100});
  m.wait(1.0 / 60);
  m.move(1, {160, 100});
  // Guards the indexing below and fixes no exact number: one report comes from the host's write,
  // and at least one more has to come from the pan.
  REQUIRE(m.recorder->moveReasons.size() >= 2);
  CHECK(m.recorder->moveReasons[0] == 0);
  CHECK(m.recorder->moveReasons.back() == kKVTCameraChangePan);
  CHECK(m.view->cameraChangeReason() == 0);  // cleared by the display that reported it
}

TEST_CASE("bad camera keys are sanitised before they reach the layer") {
  Map m;
  const double nan = std::nan("");
  m.set([&] {
    m.view->setCameraLatitude(nan);
    m.view->setCameraLongitude(std::numeric_limits<double>::infinity());
    m.view->setCameraBearing(nan);
    m.view->setCameraZoomLevel(std::nanf(""));
    m.view->setCameraViewingAngle(nan);
    m.view->setCameraLookAhead(std::nanf(""));
  });
  CHECK(m.view->cameraLatitude() == 0);
  CHECK(m.view->cameraLongitude() == 0);
  CHECK(m.view->cameraBearing() == 0);
  // A zoom that is not a number becomes the least zoom the camera allows, while the other keys
  // fall back to 0.
  CHECK(m.view->cameraZoomLevel() == doctest::Approx(m.view->minZoomForCamera()));
  CHECK(m.view->cameraViewingAngle() == 0);
  CHECK(m.view->mapLayer().number("cameraLookAhead") == 0);
  // Zoom limits that cross: the lower one wins.
  m.set([&] {
    m.view->setMinZoom(10);
    m.view->setMaxZoom(8);
  });
  CHECK(m.view->cameraZoomLevel() == 8);
}

TEST_CASE("a coordinate keeps its place across frame changes; nothing without a view camera") {
  Map m;
  const KVTCoordinate c{51.5, -0.12};
  // The two frames differ in aspect as well as size, so the coordinate would shift if only one
  // dimension were taken into account.
  const KVTCoordinate kept =
      m.view->repositionCoordinate(c, {{0, 0}, {300, 500}}, {{0, 0}, {400, 400}});
  CHECK(kept.latitude == doctest::Approx(c.latitude).epsilon(1e-6));
  CHECK(kept.longitude == doctest::Approx(c.longitude).epsilon(1e-6));
  const KVTCoordinate bad =
      m.view->repositionCoordinate({std::nan(""), 0}, {{0, 0}, {300, 500}}, {{0, 0}, {400, 400}});
  // Comparing with == works only because the invalid latitude is an ordinary number; a NaN would
  // not equal itself.
  CHECK(bad.latitude == kKVTCoordinateInvalid.latitude);

  // Unlike the view in Map, this one does not go through setupCamerasWithPosition, so it has no
  // camera to convert with. The calls below must answer with an invalid coordinate, a cleared flag
  // and an empty optional.
  auto bare = KVTGestureHandlerView::initWithFrame({{0, 0}, {100, 100}}, m.link, nullptr, m.clock,
                                                   0x1ff, false);
  CHECK(bare->repositionCoordinate(c, {{0, 0}, {50, 50}}, {{0, 0}, {100, 100}}).latitude ==
        kKVTCoordinateInvalid.latitude);
  bool valid = true;
  bare->mapPointFromWindowCoords({10, 10}, &valid);
  CHECK_FALSE(valid);
  CHECK_FALSE(bare->createScreenPointFromLatitude(0, 0).has_value());
}

TEST_CASE("the shared camera follows the server's switch, and is off without parameters") {
  Map m;
  // The view in Map was made without client parameters, so there is nothing that could turn the
  // switch on.
  CHECK_FALSE(m.view->sharedCameraEnabled());
  m.registry.bindInstance(&SRLGenerated_KVTDASHConnection_API,
                          std::make_shared<KVTTestDASHConnection>());
  auto parameters = KVTCoreClientParameters::initWithStoragePath(std::nullopt);
  auto view = KVTGestureHandlerView::initWithFrame({{0, 0}, {100, 100}}, m.link, nullptr, m.clock,
                                                   0x1ff, false, {}, nullptr, parameters);
  CHECK(view->clientParameters() == parameters);
  CHECK_FALSE(view->sharedCameraEnabled());
  // Serving true and then false to the same view shows that a later update can also turn the
  // switch off. The view is not touched between the update and the check.
  for (const bool served : {true, false}) {
    CAPTURE(served);
    auto group = KVTx_RNVParameterGroupProto::create();
    group->setType(RNVParameterGroupProto_Type_Navigation);
    group->setNavigation(KVTx_RNVNavigationParametersProto::create());
    group->navigation()->cameraConfig()->setEnableSharedCamera(served);
    REQUIRE(InjectKVTClientParametersUpdater()->updateWithTypedParameterGroupProto(group.get()));
    CHECK(view->sharedCameraEnabled() == served);
  }
}

TEST_CASE("at adaptive rates a frame is skipped only while a followed camera barely moved") {
  Map m;
  const kvtcore::vector::CameraPosition drawn = m.view->behaviorCamera()->GetCameraPosition();
  struct Case {
    bool follows;
    double movedPoints;  // east, from the drawn camera
    // Without following, a frame is drawn even when nothing moved. With following, 0 and 1 point
    // are skipped and 10 points are drawn, so the limit lies somewhere between 1 and 10.
    bool draws;
  } cases[] = {{false, 0, true}, {true, 0, false}, {true, 1, false}, {true, 10, true}};
  for (const Case& c : cases) {
    CAPTURE(c.movedPoints);
    m.view->setCameraFollowsUser(c.follows);
    // At bearing 0 the ground under a point right of the centre lies due east, so making it the
    // target moves the pending camera by exactly that many points. The position to compare with
    // stays the same for each row.
    const Point2D moved = m.grab({200 + c.movedPoints, 200});
    m.view->setPendingCameraPosition(drawn.PositionWithTarget(moved));
    CHECK(m.view->shouldDrawFrameForAdaptiveFrameRate() == c.draws);
  }
}

TEST_CASE("a new aspect ratio recomputes the least zoom; the same ratio keeps it") {
  Map m;
  // A 400-point screen is filled by the world from zoom 2 on, a 1600-point one only further in.
  auto target = m.view->viewRenderTarget();
  target->SetSize(400, 400);
  m.view->viewRenderTargetChangedSize();
  CHECK(m.view->minZoomForCamera() == 2);
  target->SetSize(1600, 1600);  // the same aspect: not recomputed
  m.view->viewRenderTargetChangedSize();
  CHECK(m.view->minZoomForCamera() == 2);
  // The ratio goes from 1 to 4, so the limit is worked out again for the wider target, and the
  // camera's own zoom has to respect the new limit too.
  target->SetSize(1600, 400);
  m.view->viewRenderTargetChangedSize();
  CHECK(m.view->minZoomForCamera() > 2);
  CHECK(m.view->cameraZoomLevel() >= m.view->minZoomForCamera());
}

TEST_CASE("random touch scripts keep the camera finite and within its limits") {
  Map m;
  // A fixed seed repeats the same script on each run with one standard library. The engine's
  // numbers are set by the standard but those of the real distribution are not, so another library
  // may play a different script.
  std::mt19937 random(69);
  // Reaches 100 points beyond each side of the 400-point view.
  std::uniform_real_distribution<double> coord(-100, 500);
  const double oddValues[] = {std::nan(""), 1e308, -1e308, INFINITY, 0};
  for (int step = 0; step < 2000; ++step) {
    const int finger = static_cast<int>(random() % 12);  // ids past the tenth finger too
    Point p{coord(random), coord(random)};
    if (random() % 50 == 0) p.x = oddValues[random() % 5];
    if (random() % 50 == 0) p.y = oddValues[random() % 5];
    // Between 0 and 95 ms; a wait of 0 gives two events the same timestamp, so speeds have to cope
    // with no time having passed.
    m.wait((random() % 20) * 0.005);
    // Calls are not paired on purpose: a finger may go down twice, move or lift without being
    // down, and a pinch may change or end before it began. Downs and moves come up twice as often
    // as lifts.
    switch (random() % 8) {
      case 0: case 1: m.down(finger, p); break;
      case 2: case 3: m.move(finger, p); break;
      case 4: m.up(finger, p); break;
      case 5: platform::quartzcore::Vsync::step(1 + static_cast<int>(random() % 3)); break;
      case 6:
        if (random() % 2) m.arena->trackpadPinchBegan(p, m.now());
        else m.arena->trackpadPinchChanged(coord(random) / 100, m.now());
        break;
      case 7: m.arena->trackpadPinchEnded(m.now()); break;
    }
  }
  // Ends whatever the script left open and then gives glides and animations 120 frames to finish;
  // without this the last check could meet a camera still in motion.
  m.arena->cancelAllFingers(m.now());
  m.arena->trackpadPinchEnded(m.now());
  platform::quartzcore::Vsync::step(120);
  const kvtcore::vector::CameraPosition p = m.view->cameraPosition();
  CHECK(std::isfinite(m.view->cameraLatitude()));
  CHECK(std::isfinite(m.view->cameraLongitude()));
  CHECK(m.view->cameraZoomLevel() >= m.view->minZoomForCamera());
  CHECK(m.view->cameraZoomLevel() <= 21);
  CHECK(m.view->cameraBearing() >= 0);
  CHECK(m.view->cameraBearing() < 360);
  CHECK(std::isfinite(p.viewing_angle));
  CHECK_FALSE(m.view->isDecelerating());
}

}  // namespace kvt_gesture_handler_view_test
