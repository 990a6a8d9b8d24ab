/*
 * Exercises KVTPolygon and KVTCircle: their colours and outlines, holes, projected contours,
 * layer-driven redraws, copies, and the lines they report about bad input. A RecordingMap stands
 * in for the map and keeps the events, updates and proxies it is sent, which the cases then
 * compare. Shapes are made on demand, either at once by polygon2D or on a background queue by
 * preparedPolygon2D, whose result arrives through the main run loop. Cases about reports install
 * CaptureReport as a hook, clear the shared list before each polygon, and remove the hook at the
 * end.
 */
#include "Vector/markup/KVTPolygon2D.h"
#include "Vector/markup/KVTPolygonDrawStyle.h"
#include "base/report_error.h"
#include "model/polyline/KVTPolylineDrawStyle.h"
#include "platform/foundation/kvt_exception.h"
#include "platform/foundation/run_loop.h"
#include "platform/oslog/system_log.h"
#include "platform/quartzcore/layer.h"
#include "platform/quartzcore/transaction.h"
#include "platform/uikit/color.h"
#include "renderer/work_underway.h"
#include "sdk/api/overlays/KVTPolygon.h"
#include "sdk/api/overlays/KVTPolyline.h"
#include "sdk/api/overlays/recording_map_for_test.h"
#include "sdk/api/values/KVTGeometryUtils.h"
#include "sdk/api/values/KVTPath.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

namespace polygon_test {

using Coordinate = platform::corelocation::LocationCoordinate2D;
using kvt_api_testing::RecordingMap;
using platform::uikit::Color;

std::shared_ptr<KVTPath> PathOf(std::vector<Coordinate> coords) {
  return KVTPath::pathWithVector(std::move(coords));
}

TEST_CASE("a new polygon fills translucent blue without an outline") {
  auto polygon = KVTPolygon::init();
  CHECK(polygon->type() == 5);
  CHECK(polygon->strokeColor() == nullptr);
  CHECK(polygon->strokeWidth() == 1);
  double r = 0, g = 0, b = 0, a = 0;
  REQUIRE(polygon->fillColor() != nullptr);
  REQUIRE(polygon->fillColor()->getRed(&r, &g, &b, &a));
  CHECK(r == 0);
  CHECK(g == 0);
  CHECK(b == 1);
  CHECK(a == 0.30000001192092896);  // 0.3 in single precision
  auto style = polygon->style();
  CHECK(style->fillColor() != nullptr);
  CHECK(style->strokeStyle() == nullptr);
}

TEST_CASE("an outline needs a stroke colour and a positive width") {
  // A width of -1 means that the setter is not called, so the polygon keeps its default width of
  // 1. That is why "colour only" still expects an outline.
  struct Case {
    const char* what;
    double width;
    bool stroke;
    bool outline;
  };
  const Case cases[] = {
      {"colour only: a 1-point outline", -1, true, true},
      {"width 0", 0, true, false},
      {"no colour", 3, false, false},
      {"width 3 with colour", 3, true, true},
  };
  for (const Case& c : cases) {
    CAPTURE(std::string(c.what));
    auto polygon = KVTPolygon::init();
    polygon->style();  // cached; the setters below must drop it
    if (c.width >= 0) polygon->setStrokeWidth(c.width);
    if (c.stroke) polygon->setStrokeColor(Color::colorWithRed(1, 0, 0, 1));
    CHECK((polygon->style()->strokeStyle() != nullptr) == c.outline);
  }
}

TEST_CASE("holes: paths only, each copied; an empty list reports, none does not") {
  auto map = std::make_shared<RecordingMap>();
  auto polygon = KVTPolygon::polygonWithPath(PathOf({{0, 0}, {0, 10}, {10, 10}, {10, 0}}));
  polygon->setMap(map);

  // An absent list on a polygon without holes sends the map nothing, while an empty list counts as
  // a value: it sends 403 and reads back as present but empty.
  polygon->setHoles(std::optional<KVTPolygon::Holes>());
  CHECK(map->events.empty());
  polygon->setHoles(KVTPolygon::Holes{});
  CHECK(map->events == std::vector<int32_t>{403});
  REQUIRE(polygon->holes().has_value());
  CHECK(polygon->holes()->empty());

  // The path is mutable and is emptied right after being set. The polygon still counting 4
  // coordinates shows that it holds its own copy.
  auto hole = KVTMutablePath::pathWithVector({{2, 2}, {2, 4}, {4, 4}, {4, 2}});
  polygon->setHoles(KVTPolygon::Holes{hole});
  hole->removeAllCoordinates();
  REQUIRE(polygon->holes()->size() == 1);
  CHECK((*polygon->holes())[0]->count() == 4);

  using Objects = std::vector<std::shared_ptr<platform::foundation::Object>>;
  // The first list starts with a valid path, so a setter that stored members as it checked them
  // would leave a partial result. The second holds a null member, which is refused with the same
  // reason.
  const Objects bad[] = {{PathOf({{1, 1}}), KVTPolygon::init()}, {nullptr}};
  for (const Objects& holes : bad) {
    try {
      polygon->setHoles(std::optional<Objects>(holes));
      FAIL("a hole that is not a path was accepted");
    } catch (const KVTException& e) {
      CHECK(e.name() == "NSInvalidArgumentException");
      CHECK(e.reason() == "A member of holes was not a KVTPath.");
    }
    // The one hole set earlier must survive the throw, which means that the whole list is checked
    // before anything is replaced.
    CHECK(polygon->holes()->size() == 1);  // kept
  }
}

TEST_CASE("planar shapes: holes make contours, geodesic rings close densified") {
  auto polygon = KVTPolygon::polygonWithPath(PathOf({{0, 0}, {0, 10}, {10, 10}, {10, 0}}));
  // One contour for the outer ring, and one more for each hole: 1 here, 2 once a hole is set, and
  // 0 for a polygon without a path.
  CHECK(polygon->polygon2D()->contourList().contour_count() == 1);
  polygon->setHoles(KVTPolygon::Holes{PathOf({{2, 2}, {2, 4}, {4, 4}, {4, 2}})});
  CHECK(polygon->polygon2D()->contourList().contour_count() == 2);

  CHECK(KVTPolygon::init()->polygon2D()->contourList().contour_count() == 0);

  // The closing segment of a geodesic ring is densified like the others.
  const std::vector<Coordinate> ring = {{0, 0}, {0, 40}, {40, 20}};
  std::vector<int32_t> counts;
  const auto points = kvtsdk::CoordsToPoints(ring, true, true, &counts);
  std::vector<Coordinate> closing;
  KVTGeodesicInterpolate(closing, ring[2], ring[0], 100);
  CHECK(!closing.empty());
  // Three corners plus the points inside the closing segment are the least to expect. The other
  // two sides gain points as well, so the total must be strictly greater.
  CHECK(points.size() > 3 + closing.size());
  // A closed ring of n points has n segments, since the last point joins the first. An open line
  // would have n - 1.
  CHECK(counts[0] == static_cast<int32_t>(points.size()));
}

// A ring round a pole runs once round the world along one latitude; its fill is the cap, so
// its contour reaches the world's edge over the whole width of the world.
TEST_CASE("a circle round a pole is closed over that pole, so it fills the cap") {
  constexpr float kWorld = 1 << 30;
  constexpr float kHalf = 1 << 29;
  struct Case {
    Coordinate centre;
    bool round_pole;
  };
  // A radius of 2,000 km spans about 18 degrees of latitude. The centre at 89.9 encloses the pole
  // without sitting on it, and the circle at latitude 10 reaches only to about 28, so it must stay
  // an ordinary ring.
  for (const Case c : {Case{{90, 30}, true}, Case{{-90, -100}, true}, Case{{89.9, 0}, true},
                       Case{{10, 20}, false}}) {
    CAPTURE(c.centre.latitude);
    auto circle = KVTCircle::init();
    circle->setPosition(c.centre);
    circle->setRadius(2000000);
    const auto& vertices = circle->polygon()->polygon2D()->contourList().vertices();
    REQUIRE(!vertices.empty());
    // The bounding box starts from the first vertex, hence the check above that there is one.
    float min_x = vertices[0].x, max_x = min_x, min_y = vertices[0].y, max_y = min_y;
    for (const auto& v : vertices) {
      min_x = std::min(min_x, v.x);
      max_x = std::max(max_x, v.x);
      min_y = std::min(min_y, v.y);
      max_y = std::max(max_y, v.y);
    }
    // An equality, so it tests both ways: polar circles must span nearly the whole world width,
    // and the ordinary one must not.
    CHECK((max_x - min_x > 0.99f * kWorld) == c.round_pole);
    // python3: 1 - math.log(math.tan(math.radians(45 + 72 / 2))) / math.pi = 0.4134 of the
    // half world lies between latitude 72 (the ring, 2,000 km from the pole) and the edge.
    if (c.round_pole) CHECK(max_y - min_y > 0.4f * kHalf);
  }
}

TEST_CASE("a redraw request reaches the map only when the layer's values moved") {
  auto map = std::make_shared<RecordingMap>();
  auto polygon = KVTPolygon::polygonWithPath(PathOf({{0, 0}, {0, 1}, {1, 1}}));
  polygon->setMap(map);
  // Taken after setMap, so that anything sent while attaching is not counted below.
  const size_t updates = map->updates.size();

  polygon->displayLayer(*polygon->layer());
  CHECK(map->updates.size() == updates);

  // An animation frame presenting another fill colour.
  polygon->layer()->setValueForKeyWithoutActions(
      "fillColor", platform::quartzcore::LayerValue::rect({{1, 0}, {0, 1}}));
  // The rect carries the colour as four numbers, 1, 0, 0, 1. The polygon reads them from the
  // layer, finds that they differ from what it last showed, and tells the map once.
  polygon->displayLayer(*polygon->layer());
  CHECK(map->updates.size() == updates + 1);
  double r = 0, g = 0, b = 0, a = 0;
  polygon->style()->fillColor()->getRed(&r, &g, &b, &a);
  CHECK(r == 1);
  // The values shown a moment ago are now the known ones, so the same request again sends nothing.
  polygon->displayLayer(*polygon->layer());
  CHECK(map->updates.size() == updates + 1);
}

TEST_CASE("implicit animations of a polygon's colours on a map") {
  auto root = platform::quartzcore::Layer::create();
  auto polygon = KVTPolygon::init();
  root->addSublayer(polygon->layer());
  for (const char* key : {"strokeWidth", "strokeColor", "fillColor"}) {
    CAPTURE(std::string(key));
    CHECK(polygon->layer()->actionForKey(key) != nullptr);
  }
  // The contrast to the loop above: a key that the polygon does not animate has no action.
  CHECK(polygon->layer()->actionForKey("zPosition") == nullptr);
  polygon->setFillColor(Color::colorWithRed(1, 0, 0, 1));
  CHECK(polygon->layer()->hasAnimations());

  // With actions off the width changes at once, and a one-frame hint still redraws it.
  auto still = KVTPolygon::init();
  root->addSublayer(still->layer());
  platform::quartzcore::Transaction::begin();
  // Holds until the commit below, so the width must be set in between.
  platform::quartzcore::Transaction::setDisableActions(true);
  still->setStrokeWidth(3);
  CHECK(still->layer()->animationForKey("strokeWidth") == nullptr);
  // The width has no animation of its own, yet the layer still has one: the hint that gets the new
  // width drawn.
  CHECK(still->layer()->hasAnimations());
  platform::quartzcore::Transaction::commit();
}

TEST_CASE("a copy has its own layer and the same shape and colours") {
  auto polygon = KVTPolygon::polygonWithPath(PathOf({{0, 0}, {0, 1}, {1, 1}}));
  polygon->setHoles(KVTPolygon::Holes{PathOf({{0.1, 0.1}, {0.1, 0.2}, {0.2, 0.2}})});
  polygon->setStrokeColor(Color::colorWithRed(0, 1, 0, 1));
  polygon->setStrokeWidth(4);
  auto copy = std::static_pointer_cast<KVTPolygon>(polygon->copy());
  CHECK(copy->layer() != polygon->layer());
  // A layer asks its delegate to display it. If the copy's layer kept the original as delegate,
  // its redraws would go to the wrong polygon.
  CHECK(copy->layer()->delegate() == copy.get());
  CHECK(copy->path()->count() == 3);
  CHECK(copy->holes()->size() == 1);
  CHECK(copy->strokeWidth() == 4);
  CHECK(copy->strokeColor() != nullptr);
}

TEST_CASE("circles: a ring once the centre is known, taps named after the circle") {
  auto map = std::make_shared<RecordingMap>();
  auto circle = KVTCircle::init();
  circle->setMap(map);
  CHECK(circle->map() == map);
  REQUIRE(map->proxies.size() == 1);
  // The map receives the circle and the polygon that draws it as a pair, which lets it name the
  // circle when the polygon is tapped.
  CHECK(map->proxies[0].first == circle);
  CHECK(map->proxies[0].second == circle->polygon());
  // Before a centre is set there is nothing to draw.
  CHECK(circle->polygon()->path() == nullptr);
  CHECK(circle->polygon()->polygon2D()->contourList().contour_count() == 0);

  circle->setRadius(0);
  circle->setPosition({10, 20});
  REQUIRE(circle->polygon()->path() != nullptr);
  // The number of ring points depends on the radius: 49 at radius 0 and 97 at 3,000 km. A negative
  // radius removes the path altogether, even with a centre set.
  CHECK(circle->polygon()->path()->count() == 49);
  circle->setRadius(3000000);
  CHECK(circle->polygon()->path()->count() == 97);
  circle->setRadius(-1);
  CHECK(circle->polygon()->path() == nullptr);

  {
    // Reported (written only outside a test runner) and ignored.
    platform::oslog::ScopedCapture log;
    circle->setPosition({-180, -180});
    // Latitude -180 is out of range, so the position set earlier, latitude 10, stays.
    CHECK(circle->position().latitude == 10);
    // Passes when nothing was logged; it only rules out lines with some other text.
    for (const std::string& line : log.messages()) {
      CHECK(line.find("Invalid location coordinate input as position.") != std::string::npos);
    }
  }

  // Black outline, no fill; the forwarded properties read back from either object.
  CHECK(circle->fillColor() == nullptr);
  CHECK(circle->strokeColor() != nullptr);
  circle->setTitle("c");
  circle->setZIndex(7);
  circle->setTappable(true);
  CHECK(circle->polygon()->title() == "c");
  CHECK(circle->polygon()->zIndex() == 7);
  CHECK(circle->polygon()->isTappable());
  CHECK(circle->title() == "c");

  circle->setMap(nullptr);
  CHECK(circle->map() == nullptr);
  // Detaching adds no second pair to the map's record.
  CHECK(map->proxies.size() == 1);
}

// The reports polygons make, as their one logged lines (from a background queue too).
std::mutex reports_mutex;
// Shared by the cases below, so each clears it before making its polygon.
std::vector<std::string> reports;
bool CaptureReport(bool, const char*, const char*, long, const char*, const char* message) {
  std::lock_guard<std::mutex> lock(reports_mutex);
  reports.push_back(message);
  return true;
}
// Returns a copy made under the lock, so the caller can go through it while a background queue may
// still be adding lines.
std::vector<std::string> Reports() {
  std::lock_guard<std::mutex> lock(reports_mutex);
  return reports;
}

TEST_CASE("a polygon says once what it left out of its rings, or that it passed the dense bound") {
  KVTx_base::SetReportHooks({&CaptureReport, nullptr});
  const std::vector<Coordinate> square = {{0, 0}, {0, 10}, {10, 10}, {10, 0}};
  const std::vector<Coordinate> hole = {{2, 2}, {2, 4}, {NAN, 3}, {4, 4}, {4, 2}};
  // Between longitudes 0 and 179 from latitude -80 to 80: some 330 great-circle points a segment.
  std::vector<Coordinate> zigzag;
  // Latitudes climb from -80 to 79.96 in steps of 0.04, so every point is valid. At some 330
  // points a segment, 4000 points come to about 1.3 million, far past the bound.
  for (int i = 0; i < 4000; ++i) zigzag.push_back({-80 + 0.04 * i, i % 2 == 0 ? 0.0 : 179.0});
  // Between longitudes 0 and 10, closed across all of its teeth: within the dense bound, past
  // the tessellator's.
  std::vector<Coordinate> narrow_zigzag;
  for (int i = 0; i < 4000; ++i) narrow_zigzag.push_back({-80 + 0.04 * i, i % 2 == 0 ? 0.0 : 10.0});
  struct Case {
    const char* what;
    std::vector<Coordinate> outer;
    std::vector<Coordinate> hole;  // none when empty
    bool geodesic;
    const char* said;
    int32_t contours;
  };
  // The counts cover both rings: 4 + 5 = 9 points in the first case and 5 + 5 = 10 in the second,
  // where each ring loses one and the line names the first. Both rings keep 4 points, hence 2
  // contours. The dense bound in the third case is 16 * 4004 + 65536 = 129600. The fourth stays
  // below it with 41154 points but is refused because its edges cross.
  const Case cases[] = {
      {"a hole with a NaN latitude", square, hole, false,
       "Left 1 of the 9 points of a host polygon and its 1 holes out: the point at index 2 of the "
       "hole at index 0 has latitude NaN, not a number",
       2},
      {"an outer ring past a pole",
       {{0, 0}, {0, 10}, {-95, 5}, {10, 10}, {10, 0}},
       hole,
       false,
       "Left 2 of the 10 points of a host polygon and its 1 holes out: the point at index 2 has "
       "latitude -95, past the bound of 90 degrees north or south",
       2},
      {"a zigzag across the world, geodesic, with a hole", zigzag, square, true,
       "Refused a host polygon of 4000 points and 1 holes, 4004 points in all (not drawn): drawn "
       "along great circles it passes the bound of 129600 points (16 a point, and 65536 more)",
       0},
      {"a zigzag crossing itself, geodesic, within the dense bound", narrow_zigzag, square, true,
       "Refused a host polygon of 4000 points (41154 along its great circles) and 1 holes (no "
       "fill): its edges cross",
       0},
  };
  for (const Case& c : cases) {
    CAPTURE(std::string(c.what));
    reports.clear();
    auto polygon = KVTPolygon::polygonWithPath(PathOf(c.outer));
    polygon->setHoles(KVTPolygon::Holes{PathOf(c.hole)});
    polygon->setGeodesic(c.geodesic);
    CHECK(polygon->polygon2D()->contourList().contour_count() == c.contours);
    // A new fill colour leaves the shape alone, so asking for the shape again must not add a
    // second line.
    polygon->setFillColor(Color::colorWithRed(1, 0, 0, 1));
    polygon->polygon2D();
    REQUIRE(reports.size() == 1);
    CAPTURE(reports[0]);
    CHECK(reports[0].find(c.said) != std::string::npos);
  }
  KVTx_base::SetReportHooks({});
}

TEST_CASE("a large polygon asked for at once while it is made in the background says its line "
          "once") {
  KVTx_base::SetReportHooks({&CaptureReport, nullptr});
  std::vector<Coordinate> ring;
  for (int i = 0; i < 2000; ++i) {
    const double a = 2 * M_PI * i / 2000;
    // A circle of radius 1 degree round (51, -1). Only the latitude at index 7 is NaN; its
    // longitude stays valid.
    ring.push_back({i == 7 ? NAN : 51 + std::sin(a), -1 + std::cos(a)});
  }
  std::vector<Coordinate> zigzag;
  for (int i = 0; i < 4000; ++i) zigzag.push_back({-80 + 0.04 * i, i % 2 == 0 ? 0.0 : 179.0});
  struct Case {
    const char* what;
    std::vector<Coordinate> outer;
    bool geodesic;
    const char* said;
  };
  const Case cases[] = {
      {"a ring with a NaN latitude", ring, false,
       "Left 1 of the 2000 points of a host polygon and its 0 holes out: the point at index 7 has "
       "latitude NaN"},
      {"a zigzag across the world, geodesic", zigzag, true,
       "Refused a host polygon of 4000 points and 0 holes"},
  };
  for (const Case& c : cases) {
    CAPTURE(std::string(c.what));
    {
      std::lock_guard<std::mutex> lock(reports_mutex);
      reports.clear();
    }
    auto polygon = KVTPolygon::polygonWithPath(PathOf(c.outer));
    polygon->setGeodesic(c.geodesic);
    // Keeps the case honest: if the limit rose to 2000 or more, this ring would be made at once
    // and the background path would go untested.
    static_assert(KVTPolygon::kPointsMadeAtOnce < 2000);
    // Handed to a background queue, then asked for at once: made by one, the other waiting.
    CHECK(polygon->preparedPolygon2D() == nullptr);
    // Asks on the main thread while the background work may still be running. Whichever side makes
    // the shape, this call returns it, and the shape must be made and reported once.
    const std::shared_ptr<KVTPolygon2D> made = polygon->polygon2D();
    // The main run loop has to turn here, because the finished shape is handed over on the main
    // thread. Blocking this thread instead would never let it arrive.
    REQUIRE(platform::foundation::RunLoop::main()->runUntil(
        [&] { return polygon->preparedPolygon2D() != nullptr; },
        platform::foundation::Clock::now() + std::chrono::seconds(60)));
    // The same object and not merely an equal one: nothing was made twice.
    CHECK(polygon->preparedPolygon2D() == made);
    const std::vector<std::string> said = Reports();
    REQUIRE(said.size() == 1);
    CAPTURE(said[0]);
    CHECK(said[0].find(c.said) != std::string::npos);
  }
  KVTx_base::SetReportHooks({});
}

TEST_CASE("a polygon made in the background is work underway until its shape is the polygon's") {
  std::vector<Coordinate> ring;
  for (int i = 0; i < 3000; ++i) {
    const double a = 2 * M_PI * i / 3000;
    ring.push_back({51 + std::sin(a), -1 + std::cos(a)});
  }
  static_assert(KVTPolygon::kPointsMadeAtOnce < 3000);
  // Turns the main run loop until the count of pending work is zero, and returns false if that
  // takes longer than 60 seconds. The count spans all polygons, so it has to be zero before the
  // case starts for the later check of 1 to mean anything.
  const auto none_underway = [] {
    return platform::foundation::RunLoop::main()->runUntil(
        [&] { return kvtcore::renderer::WorkUnderway::Count() == 0; },
        platform::foundation::Clock::now() + std::chrono::seconds(60));
  };
  // What the cases before handed over ends first.
  REQUIRE(none_underway());
  auto polygon = KVTPolygon::polygonWithPath(PathOf(ring));
  // The first request returns nothing and starts the background work, which is counted from that
  // moment.
  CHECK(polygon->preparedPolygon2D() == nullptr);
  CHECK(kvtcore::renderer::WorkUnderway::Count() == 1);
  // The count falls only as the main thread takes the shape: a frame drawn then finds it.
  REQUIRE(none_underway());
  CHECK(polygon->preparedPolygon2D() != nullptr);
}

}  // namespace polygon_test
