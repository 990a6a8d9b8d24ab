#include "mapview/KVTGestureHandlerView.h"

#include "mapview/KVTGestureCamera.h"
#include "model/geometry/kvt_point2d.h"
#include "platform/quartzcore/media_time.h"
#include "platform/quartzcore/vsync.h"
#include "platform/uikit/gesture_arena.h"
#include "platform/uikit/window.h"
#include "sdk/testing/scoped_test_registry.h"
#include "sdk/testing/virtual_time.h"

#include <doctest/doctest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace kvt_gesture_handler_view_test {

using platform::coregraphics::Point;
using kvtcore::model::Point2D;
using platform::quartzcore::VirtualMediaClock;

// A camera looking straight down on a flat map: one tile of 256 points per zoom level, turned
// by the bearing. Writes are clamped as the map's sanitisers do (zoom 2-21, tilt 0 to the
// maximum at the zoom, bearing into [0, 360)); it has no animations.
class FlatCamera : public KVTGestureCamera {
 public:
  double lat = 0, lng = 0, bearing = 0, tilt = 0;
  float zoom = 14;
  double width = 400, height = 400;

  double cameraLatitude() const override { return lat; }
  double cameraLongitude() const override { return lng; }
  double cameraBearing() const override { return bearing; }
  float cameraZoomLevel() const override { return zoom; }
  double cameraViewingAngle() const override { return tilt; }
  void setCameraLatitude(double v) override { lat = std::clamp(v, -85.0, 85.0); }
  void setCameraLongitude(double v) override { lng = std::remainder(v, 360.0); }
  void setCameraBearing(double v) override { bearing = std::fmod(std::fmod(v, 360) + 360, 360); }
  void setCameraZoomLevel(float z) override {
    zoom = std::clamp(z, 2.f, 21.f);
    clampToMaxViewingAngle();
  }
  void setCameraViewingAngleUnclamped(double a) override { tilt = a; }
  double maxViewingAngle(double z) const override {
    return z <= 10 ? 30 : z <= 14 ? 30 + 15 * (z - 10) / 4 : z <= 16 ? 45 + 10 * (z - 14) : 65;
  }
  void clampToMaxViewingAngle() override { tilt = std::min(tilt, maxViewingAngle(zoom)); }

  double worldUnitsPerPoint() const override { return std::exp2(30 - 8 - zoom); }
  double viewHeight() const override { return height; }
  Point2D target() const { return KVTPoint2DMakeWithLatLong(lat, lng); }
  Point2D mapPointFromWindowCoords(Point p, bool* valid) const override {
    *valid = true;
    const double s = worldUnitsPerPoint(), b = bearing * std::numbers::pi / 180;
    const double dx = p.x - width / 2, dy = p.y - height / 2;
    const Point2D t = target();
    return Point2D(static_cast<int32_t>(std::lround(t.x() + s * (dx * std::cos(b) - dy * std::sin(b)))),
                   static_cast<int32_t>(std::lround(t.y() - s * (dy * std::cos(b) + dx * std::sin(b)))));
  }
  std::optional<Point> screenPointOfWorldPoint(Point2D w) const override {
    const double s = worldUnitsPerPoint(), b = bearing * std::numbers::pi / 180;
    const Point2D t = target();
    const double a = (double(w.x()) - t.x()) / s, c = -(double(w.y()) - t.y()) / s;
    return Point{width / 2 + a * std::cos(b) + c * std::sin(b),
                 height / 2 - a * std::sin(b) + c * std::cos(b)};
  }
  void performUpdates(const std::function<void()>& updates, bool) override { updates(); }
  void performAnimatedUpdates(double, const std::function<void()>& updates,
                              std::function<void()> completion) override {
    updates();
    if (completion) completion();
  }
  bool freezeCameraAnimations() override { return false; }
  void removeAllAnimations() override {}
};

struct Recorder : KVTGestureHandlerViewDelegate {
  std::vector<Point> taps;
  int notDecelerated = 0;
  void gestureHandlerViewDidTapAt(KVTGestureHandlerView&, Point p) override { taps.push_back(p); }
  void gestureHandlerViewCameraMovementDidNotDecelerate(KVTGestureHandlerView&) override {
    ++notDecelerated;
  }
};

// A map view filling a 400 x 400 window, every gesture on; fingers are injected at the virtual
// media clock's time, which only the test moves.
struct Map {
  platform::quartzcore::ScopedVirtualMediaClock mediaClock{1000};
  SRLScopedTestRegistry registry;
  std::shared_ptr<KVTTestTimingClock> clock = std::make_shared<KVTTestTimingClock>();
  std::shared_ptr<KVTTestTaskScheduling> scheduler = std::make_shared<KVTTestTaskScheduling>(clock);
  std::shared_ptr<FlatCamera> camera = std::make_shared<FlatCamera>();
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
  std::shared_ptr<platform::uikit::Window> window =
      platform::uikit::Window::initWithFrame({{0, 0}, {400, 400}});
  std::shared_ptr<KVTGestureHandlerView> view;
  std::shared_ptr<platform::uikit::GestureArena> arena;

  explicit Map(bool customDoubleTap = false) {
    KVTBindVirtualTime(registry, scheduler);
    view = KVTGestureHandlerView::initWithFrame({{0, 0}, {400, 400}}, camera, 2, clock, 0x1ff,
                                                customDoubleTap);
    view->setCameraDelegate(recorder);
    window->addSubview(view);
    window->makeKeyAndVisible();
    arena = platform::uikit::GestureArena::arenaForWindow(window);
  }
  double now() const { return platform::quartzcore::CurrentMediaTime(); }
  void wait(double seconds) {
    VirtualMediaClock::advance(seconds);
    arena->advanceTo(now());
  }
  void down(int f, Point p) { arena->fingerDown(f, p, now()); }
  void move(int f, Point p) { arena->fingerMove(f, p, now()); }
  void up(int f, Point p) { arena->fingerUp(f, p, now()); }
  void moveTwo(Point a, Point b) { arena->fingersMove({{1, a}, {2, b}}, now()); }
  void upTwo(Point a, Point b) { arena->fingersUp({{1, a}, {2, b}}, now()); }
};

TEST_CASE("the grabbed point stays under the finger while panning") {
  for (double bearing : {0.0, 30.0}) {
    CAPTURE(bearing);
    Map m;
    m.camera->bearing = bearing;
    m.down(1, {100, 100});
    m.wait(1.0 / 60);
    m.move(1, {115, 110});  // the pan begins here
    bool valid = false;
    const Point2D grabbed = m.camera->mapPointFromWindowCoords({115, 110}, &valid);
    for (int i = 1; i <= 20; ++i) {
      m.wait(1.0 / 60);
      const Point finger{115 + 9.0 * i, 110 + 6.5 * i};
      m.move(1, finger);
      const Point shown = *m.camera->screenPointOfWorldPoint(grabbed);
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
  for (int i = 0; i < 12; ++i) {
    m.wait(1.0 / 60);
    finger.x += 2000.0 / 60;
    m.move(1, finger);
  }
  bool valid = false;
  const Point2D grabbed = m.camera->mapPointFromWindowCoords(finger, &valid);
  m.up(1, finger);
  CHECK(m.view->isDecelerating());
  platform::quartzcore::Vsync::step(60);
  CHECK_FALSE(m.view->isDecelerating());
  const Point shown = *m.camera->screenPointOfWorldPoint(grabbed);
  CHECK(shown.x - finger.x == doctest::Approx(675).epsilon(0.002));
  CHECK(shown.y == doctest::Approx(200).epsilon(0.01));
}

// Two fingers take three steps: the first makes the recogniser begin, the second is measured
// against the threshold (from where the recogniser began), the third shows what a started
// gesture does.
TEST_CASE("small pinches, rotations and tilts do nothing; larger ones act") {
  auto turned = [](double degrees, double radius) {
    const double r = degrees * std::numbers::pi / 180;
    return std::pair<Point, Point>{{200 - radius * std::cos(r), 200 - radius * std::sin(r)},
                                   {200 + radius * std::cos(r), 200 + radius * std::sin(r)}};
  };
  auto tilted = [](double rise) {
    return std::pair<Point, Point>{{150, 200 - rise}, {250, 210 - rise}};
  };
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
    CHECK(m.camera->zoom == doctest::Approx(c.zoom).epsilon(1e-4));
    CHECK(m.camera->bearing == doctest::Approx(c.bearing).epsilon(1e-6));
    CHECK(m.camera->tilt == doctest::Approx(c.tilt).epsilon(1e-3));
  }
}

TEST_CASE("zoom taps: a double tap zooms in about the tap, a two-finger tap out about the centre") {
  Map m;
  m.camera->zoom = 13.4f;
  const Point tap{300, 120};
  bool valid = false;
  const Point2D tapped = m.camera->mapPointFromWindowCoords(tap, &valid);
  for (int i = 0; i < 2; ++i) {
    m.down(1, tap);
    m.wait(0.05);
    m.up(1, tap);
    m.wait(0.1);
  }
  CHECK(m.camera->zoom == 14);
  const Point shown = *m.camera->screenPointOfWorldPoint(tapped);
  CHECK(std::hypot(shown.x - tap.x, shown.y - tap.y) <= 1);

  m.wait(1);
  m.camera->zoom = 13.6f;
  const Point2D centre = m.camera->target();
  m.down(1, {150, 200});
  m.down(2, {250, 200});
  m.wait(0.05);
  m.upTwo({150, 200}, {250, 200});
  CHECK(m.camera->zoom == 13);
  CHECK(m.camera->target() == centre);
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
    m.move(1, {200, 200 + drag / 16});  // starts the zoom here
    const double start = 200 + drag / 16;
    for (int i = 1; i <= 8; ++i) {
      m.wait(1.0 / 60);
      m.move(1, {200, start + drag * i / 8});
    }
    CHECK(m.camera->zoom == doctest::Approx(drag > 0 ? 15 : 13).epsilon(1e-5));
    m.wait(0.3);
    m.up(1, {200, start + drag});
    CHECK_FALSE(m.view->isDecelerating());
    CHECK(m.view->gestureState() == KVTGestureHandlerView::kIdle);
    CHECK(m.recorder->taps.empty());
  }
}

TEST_CASE("a single tap is reported once the double tap's 0.35 s wait is over") {
  Map m(/*customDoubleTap=*/true);
  m.down(1, {120, 80});
  m.wait(0.05);
  m.up(1, {120, 80});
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
  CHECK(m.camera->zoom == doctest::Approx(14 + std::log2(1.02)).epsilon(1e-5));
  m.wait(0.1);
  m.arena->trackpadPinchChanged(2, m.now());
  CHECK(m.camera->zoom == doctest::Approx(15).epsilon(1e-5));
  m.wait(0.05);
  m.arena->trackpadPinchEnded(m.now());
  CHECK(m.view->gestureState() == KVTGestureHandlerView::kIdle);
  // Scale speed 9.8 per second, taken as 3: the scale glides from 2 to 2 + 3 x 0.7 / 2.
  CHECK(m.view->isDecelerating());
  platform::quartzcore::Vsync::step(60);
  CHECK_FALSE(m.view->isDecelerating());
  CHECK(m.camera->zoom == doctest::Approx(14 + std::log2(3.05)).epsilon(1e-4));
}

TEST_CASE("disabling gestures mid-pan cancels the pan and stops a glide") {
  Map m;
  m.down(1, {100, 100});
  m.wait(0.05);
  m.move(1, {150, 100});
  const double lng = m.camera->lng;
  m.view->setGesturesEnabled(false);
  m.wait(0.05);
  m.move(1, {250, 100});
  m.up(1, {250, 100});
  CHECK(m.camera->lng == lng);
  CHECK_FALSE(m.view->isDecelerating());
  m.view->setGesturesEnabled(true);
}

}  // namespace kvt_gesture_handler_view_test
