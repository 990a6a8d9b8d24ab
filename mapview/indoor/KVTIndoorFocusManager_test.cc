/*
 * Checks which building KVTIndoorFocusManager picks as focused, and how it reports a change to its
 * delegate. The selection cases put square buildings into a KVTIndoorState, pass a camera to
 * updateViewportWithCamera and compare focusedBuilding() by pointer. The delegate case sets the
 * focus directly and pumps the main run loop before it reads the recorded calls.
 */
#include "mapview/indoor/KVTIndoorFocusManager.h"
#include "mapview/indoor/KVTIndoorState.h"
#include "model/geometry/frustum2d.h"
#include "model/geometry/triangle_list2d.h"
#include "renderer/fake_renderer_objects_test_util.h"
#include "renderer/vector/camera.h"
#include "sdk/testing/virtual_time.h"

#include <doctest/doctest.h>

#include <optional>
#include <string>
#include <vector>

namespace indoor_focus_test {

using kvtcore::KVTx_base::reffed_ptr;
using kvtcore::model::Point2D;
using kvtcore::model::Rectangle2D;
using kvtcore::renderer::testing::FakeRenderTarget;
using kvtcore::renderer::testing::Make;
using kvtcore::vector::Camera;
using kvtcore::vector::CameraPosition;

// An 800 x 600 pixel view at two pixels per point, straight down on the origin.
reffed_ptr<Camera> CameraAtZoom(float zoom) {
  auto target = Make<FakeRenderTarget>("t", 800, 600, nullptr, 2);
  return Make<Camera>(target,
                      CameraPosition(Point2D(0, 0), zoom, 0, 0, 0, 0, 0.5235987901687622, 0, 0));
}

// A square building with one level (fingerprint 0x100 * id) and the given outline; its centre
// point may lie elsewhere.
std::shared_ptr<KVTCoreIndoorBuilding> Square(uint64_t id, Rectangle2D r, KVTPoint2D center) {
  // The level names the building as the one it encloses, and both ids share the first part 1.
  // Building 2 is therefore 0x1:0x2, and its level has fingerprint 0x200.
  auto level =
      KVTCoreIndoorLevel::initWithIndoorID(KVTFeatureIDMake(1, 0x100 * id), {id}, "", "", 0, 0, 14);
  auto building = KVTCoreIndoorBuilding::initWithIndoorID(KVTFeatureIDMake(1, id), {level}, center,
                                                          14, false, 0);
  // Two triangles that share the diagonal a-c cover the rectangle. For Box(-50, -50, 50, 50) the
  // corners are a (-50, -50), b (50, -50), c (50, 50) and d (-50, 50).
  const Point2D a = r.min_point(), c = r.max_point(), b(c.x(), a.y()), d(a.x(), c.y());
  const Point2D points[] = {a, b, c, a, c, d};
  building->updateWithBoundingPolygon(kvtcore::model::TriangleList2D(points, 6), {16, 0, 0}, 0);
  return building;
}

Rectangle2D Box(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  return Rectangle2D::MakeWithTwoPoints(Point2D(x0, y0), Point2D(x1, y1));
}

// Records the calls in order of arrival. The shared pointers keep the buildings and levels alive,
// so a test can compare them after the focus has moved on.
class Delegate final : public KVTIndoorFocusDelegate {
 public:
  void didUpdateFocusedBuilding(std::shared_ptr<KVTCoreIndoorBuilding> building,
                                std::shared_ptr<KVTCoreIndoorBuilding> from,
                                std::shared_ptr<KVTCoreIndoorLevel> level) override {
    calls.push_back({building, from, level});
  }
  struct Call {
    std::shared_ptr<KVTCoreIndoorBuilding> building, from;
    std::shared_ptr<KVTCoreIndoorLevel> level;
  };
  std::vector<Call> calls;
};

struct Fixture {
  // Members are initialised in declaration order, so state has to stand before manager, which is
  // built from it.
  std::shared_ptr<KVTIndoorState> state = KVTIndoorState::init();
  std::shared_ptr<KVTIndoorFocusManager> manager =
      KVTIndoorFocusManager::initWithIndoorState(state);
  std::shared_ptr<Delegate> delegate = std::make_shared<Delegate>();
  Fixture() { manager->setDelegate(delegate); }
};

TEST_CASE("focus needs zoom 18 and a building under the centre or alone in the focus area") {
  // The area is taken from the manager itself, so the buildings below are placed relative to it
  // and no map size is written into the test.
  const Rectangle2D area =
      KVTIndoorFocusManager::focusFrustumForCamera(*CameraAtZoom(18)).BoundingBox();
  REQUIRE(area.ContainsPoint(KVTPoint2DMake(0, 0)));
  // Halfway from the origin to each edge: inside the area, yet clear of the centre. With an edge
  // at x = 1000, the eastern square would span 500 to 540.
  const int32_t east = area.max_point().x() / 2, west = area.min_point().x() / 2;
  auto centre = Square(1, Box(-50, -50, 50, 50), KVTPoint2DMake(0, 0));
  auto eastern = Square(2, Box(east, -50, east + 40, 50), KVTPoint2DMake(east, 0));
  auto western = Square(3, Box(west - 40, -50, west, 50), KVTPoint2DMake(west, 0));
  // Its centre point is the origin, but its outline starts 100 units beyond the area's edge. The
  // expected null shows that the outline decides, not the centre point.
  auto outside = Square(4, Box(area.max_point().x() + 100, 0, area.max_point().x() + 200, 50),
                        KVTPoint2DMake(0, 0));

  struct Case {
    const char* name;
    float zoom;
    std::vector<std::shared_ptr<KVTCoreIndoorBuilding>> buildings;
    std::shared_ptr<KVTCoreIndoorBuilding> expected;
  };
  const Case cases[] = {
      {"under the centre below zoom 18", 17.9f, {centre}, nullptr},
      {"under the centre at zoom 18", 18.0f, {centre}, centre},
      {"alone in the area", 18.0f, {eastern, outside}, eastern},
      {"two on different levels", 18.0f, {eastern, western}, nullptr},
      {"two and one under the centre", 18.0f, {eastern, western, centre}, centre},
      {"only outside the area", 19.0f, {outside}, nullptr},
  };
  for (const auto& c : cases) {
    CAPTURE(c.name);
    // A fresh state and manager for each case, so that no focus or building carries over from the
    // case before.
    Fixture f;
    f.state->addBuildings(c.buildings);
    f.manager->updateViewportWithCamera(*CameraAtZoom(c.zoom));
    CHECK(f.manager->focusedBuilding() == c.expected);
  }
}

// The distances from the origin are 60, 10 and 10. The outlines are identical, so only the centre
// points differ, and of the two at distance 10 the one listed first wins.
TEST_CASE("of buildings under the centre the one whose centre point is nearest wins") {
  Fixture f;
  auto far = Square(1, Box(-100, -100, 100, 100), KVTPoint2DMake(60, 0));
  auto nearest = Square(2, Box(-100, -100, 100, 100), KVTPoint2DMake(0, 10));
  auto tie = Square(3, Box(-100, -100, 100, 100), KVTPoint2DMake(-10, 0));
  CHECK(KVTIndoorFocusManager::disambiguateCenteredBuildings({far, nearest, tie},
                                                             KVTPoint2DMake(0, 0)) == nearest);
  CHECK(KVTIndoorFocusManager::disambiguateCenteredBuildings({}, KVTPoint2DMake(0, 0)) == nullptr);
  f.state->addBuildings({far, nearest, tie});
  f.manager->updateViewportWithCamera(*CameraAtZoom(19));
  CHECK(f.manager->focusedBuilding() == nearest);
}

TEST_CASE("a hit-test id list limits focus to the listed buildings") {
  Fixture f;
  auto centre = Square(1, Box(-50, -50, 50, 50), KVTPoint2DMake(0, 0));
  // Lies thousands of units from the camera's target, so it can gain focus only through the id
  // list, although the other building is right under the centre.
  auto listed = Square(2, Box(5000, 5000, 5100, 5100), KVTPoint2DMake(5050, 5050));
  f.state->addBuildings({centre, listed});
  // The second id belongs to no added building and the third entry is not an id. Neither may keep
  // the first from matching.
  f.state->setHitTestCenterBuildingIds(std::vector<std::string>{"0x1:0x2", "0x1:0x9", "junk"});
  f.manager->updateViewportWithCamera(*CameraAtZoom(18));
  CHECK(f.manager->focusedBuilding() == listed);
  // An empty list is not the same as no list: it leaves no building eligible, not even the one
  // under the centre.
  f.state->setHitTestCenterBuildingIds(std::vector<std::string>{});
  f.manager->updateViewportWithCamera(*CameraAtZoom(18));
  CHECK(f.manager->focusedBuilding() == nullptr);
}

TEST_CASE("the delegate hears each focus change once, on main, with the active level") {
  Fixture f;
  auto one = Square(1, Box(-50, -50, 50, 50), KVTPoint2DMake(0, 0));
  f.state->addBuilding(one);
  f.manager->setFocusedBuilding(one);
  // Setting the same building again is no change, so the two calls counted below come from setting
  // it once and then clearing it.
  f.manager->setFocusedBuilding(one);
  CHECK(f.delegate->calls.empty());
  f.manager->setFocusedBuilding(nullptr);
  // Delivery is queued on the main loop, so nothing arrives before this, and both changes then
  // come in the order they were made.
  KVTPumpMainRunLoop();
  REQUIRE(f.delegate->calls.size() == 2);
  CHECK(f.delegate->calls[0].building == one);
  CHECK(f.delegate->calls[0].from == nullptr);
  CHECK(f.delegate->calls[0].level == one->levels()[0]);
  CHECK(f.delegate->calls[1].building == nullptr);
  CHECK(f.delegate->calls[1].from == one);
  CHECK(f.delegate->calls[1].level == nullptr);
}

}  // namespace indoor_focus_test
