/*
 * Checks the per-pass bookkeeping of CalloutSharedState, and the geometry helpers beside it,
 * against numbers that can be worked out by hand. The state tests follow the order the class
 * needs: inputs are set, StartCalloutUpdatePass snapshots them for a pass number and a camera, and
 * the results are read after that. The helper tests mostly run small tables of cases, with CAPTURE
 * naming the one that fails. Tests that need a camera take it from MakeCamera, and the routes
 * meant to be visible run through its centre.
 */
#include "Vector/labels/callout_shared_state.h"
#include "platform/coregraphics/geometry.h"
#include "renderer/render_target.h"
#include "renderer/vector/camera.h"

#include <doctest/doctest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace kvtcore::vector::callout_shared_state_test {

using KVTx_base::kAdoptReference;
using KVTx_base::reffed_ptr;
using model::Point2D;
using model::Polyline2D;
using model::PolylineSpan2D;
using model::Rectangle2f;

// 2^20 is 1,048,576 world units, so a route near (0, 0) lies far outside the footprint around this
// centre.
constexpr int32_t kCenter = 1 << 20;

// 800 x 600 pixels at scale 2, looking straight down at the centre; at zoom 15 a pixel is 64
// world units, so the screen's footprint is 51,200 x 38,400 units.
reffed_ptr<Camera> MakeCamera(float zoom = 15) {
  reffed_ptr<renderer::RenderTarget> target(new renderer::RenderTarget(800, 600, 2, 1),
                                            kAdoptReference);
  const CameraPosition position(Point2D(kCenter, kCenter), zoom, 0, 0, 0, 0, 0.5235987901687622, 0,
                                0);
  return reffed_ptr<Camera>(new Camera(target, position), kAdoptReference);
}

reffed_ptr<PolylineSpanCalculator> Routes(std::vector<Polyline2D> routes) {
  // The pointer adopts the new object's first reference instead of adding one, so it is the sole
  // owner.
  return reffed_ptr<PolylineSpanCalculator>(new PolylineSpanCalculator(std::move(routes)),
                                            kAdoptReference);
}

Polyline2D Horizontal(int32_t from, int32_t to, int32_t y = kCenter) {
  return Polyline2D({Point2D(from, y), Point2D(to, y)});
}

TEST_CASE("a pass resets the per-pass state once, and snapshots the inputs") {
  const auto camera = MakeCamera();
  CalloutSharedState state;
  // Inputs go in before the pass starts, because the snapshots read below are taken at that
  // moment.
  state.set_excluded_areas({Rectangle2f(0, 0, 10, 10)});
  state.set_placemarks({Point2D(1, 2)});

  state.StartCalloutUpdatePass(1, *camera);
  state.add_callout_screen_frame(Rectangle2f(0, 0, 5, 5));
  state.increment_visible_callout_count(7);
  // The second callout of the pass sees the first one's frame and count.
  state.StartCalloutUpdatePass(1, *camera);
  state.add_callout_screen_frame(Rectangle2f(5, 5, 9, 9));
  state.increment_visible_callout_count(7);
  CHECK(state.placed_frames().size() == 2);
  CHECK(state.visible_callout_count(7) == 2);
  // A type that was never counted reads as 0.
  CHECK(state.visible_callout_count(8) == 0);
  CHECK(state.excluded_areas_snapshot() == std::vector<Rectangle2f>{Rectangle2f(0, 0, 10, 10)});

  // Inputs changed mid-pass reach the callouts only with the next pass.
  state.set_excluded_areas({});
  state.set_placemarks({});
  CHECK(state.excluded_areas_snapshot().size() == 1);
  CHECK(state.placemarks_snapshot().size() == 1);
  state.StartCalloutUpdatePass(2, *camera);
  CHECK(state.placed_frames().empty());
  CHECK(state.visible_callout_count(7) == 0);
  CHECK(state.excluded_areas_snapshot().empty());
  CHECK(state.placemarks_snapshot().empty());
}

TEST_CASE("routes are bounded, simplified and clipped to the screen's footprint per pass") {
  const auto camera = MakeCamera();
  CalloutSharedState state;

  // doctest runs the test case again for each subcase, so both begin with a new camera and an
  // empty state.
  SUBCASE("no routes") {
    state.StartCalloutUpdatePass(1, *camera);
    CHECK(state.simplified_routes().empty());
    CHECK(state.viewport_clipped_routes().empty());
    CHECK(state.all_routes_bounds() == model::Rectangle2D::InvalidRectangle());
  }
  SUBCASE("a crossing route, an off-screen one, and degenerate ones") {
    std::vector<Point2D> wiggle;
    // 401 vertices, 1,000 units apart, reach 200,000 units to either side of the centre. The odd
    // ones are 10 units off the line, under a sixth of a 64-unit pixel, so simplification can drop
    // most vertices without a visible change.
    for (int i = 0; i <= 400; ++i) {
      wiggle.emplace_back(kCenter - 200000 + i * 1000, kCenter + (i % 2) * 10);
    }
    state.set_route_offsets({3.5f});
    // Only the first route crosses the screen: the second lies near the origin, the third has no
    // length and the fourth has a single vertex.
    state.set_routes(Routes({Polyline2D(wiggle), Horizontal(0, 1000, 0),
                             Polyline2D({Point2D(5, 5), Point2D(5, 5), Point2D(5, 5)}),
                             Polyline2D({Point2D(9, 9)})}),
                     0);
    state.set_screen_rectangle(Rectangle2f(0, 0, 800, 600));
    state.StartCalloutUpdatePass(1, *camera);

    const auto simplified = state.simplified_routes();
    REQUIRE(simplified.size() == 4);
    CHECK(simplified[0].size() <= 100);
    CHECK(simplified[0].size() >= 2);
    // Bounds include routes that are off screen: the minimum is the second route's (0, 0), the
    // maximum comes from the first.
    CHECK(state.all_routes_bounds() == model::Rectangle2D(0, 0, kCenter + 200000, kCenter + 10));
    // Existing offsets stay; new routes start at 0.
    CHECK(state.route_offsets_snapshot() == std::vector<float>{3.5f, 0, 0, 0});

    const auto clipped = state.viewport_clipped_routes();
    REQUIRE(clipped.size() == 4);
    REQUIRE(clipped[0].size() == 1);
    const auto& piece = clipped[0][0];
    // The piece spans the footprint's width (800 pixels of 64 units) and no more.
    CHECK(piece.Bounds().max_point().x() - piece.Bounds().min_point().x() ==
          doctest::Approx(51200).epsilon(0.02));
    // A route with nothing on screen keeps an empty entry, so an index means the same route here
    // and in the simplified list.
    CHECK(clipped[1].empty());
    CHECK(clipped[2].empty());
    CHECK(clipped[3].empty());
  }
}

TEST_CASE("overlap ratio is the share of the first rectangle covered") {
  struct Case {
    Rectangle2f b;
    float ratio;
  };
  const Rectangle2f a(0, 0, 10, 10);
  // The third case meets a in a strip 5 wide and 10 high, 50 of its 100 square units, hence 0.5.
  // The last one reaches past a on every side and still gives 1, as the share is of a's area.
  for (const Case& c :
       {Case{a, 1}, Case{Rectangle2f(10, 0, 20, 10), 0}, Case{Rectangle2f(5, 0, 20, 10), 0.5f},
        Case{Rectangle2f(30, 30, 40, 40), 0}, Case{Rectangle2f(-5, -5, 15, 15), 1}}) {
    CAPTURE(c.b.StringValue());
    CHECK(OverlapRatioForRectangles(a, c.b) == doctest::Approx(c.ratio));
  }
  // A first rectangle without area gives 0 rather than a division by zero.
  CHECK(OverlapRatioForRectangles(Rectangle2f(1, 1, 1, 1), a) == 0);
}

TEST_CASE("points interpolated along a polyline") {
  const std::vector<Point2D> line = {Point2D(0, 0), Point2D(100, 0)};
  // The step is 100 / 4 = 25, so the fourth point is at 75 and the end vertex is not returned.
  CHECK(InterpolatedPointsInsidePolyline(PolylineSpan2D(line), 4) ==
        std::vector<Point2D>{Point2D(0, 0), Point2D(25, 0), Point2D(50, 0), Point2D(75, 0)});
  // Joints are walked through; repeated vertices are stepped over.
  const std::vector<Point2D> bent = {Point2D(0, 0), Point2D(0, 0), Point2D(60, 0), Point2D(60, 60)};
  // The length is 120 and the step 40. The third point, 80 along, uses up the 60 of the first leg
  // and goes 20 up the second.
  CHECK(InterpolatedPointsInsidePolyline(PolylineSpan2D(bent), 3) ==
        std::vector<Point2D>{Point2D(0, 0), Point2D(40, 0), Point2D(60, 20)});
  const std::vector<Point2D> still = {Point2D(3, 3), Point2D(3, 3)};
  // Without length there is no step to take, so the first vertex comes back once, not five times.
  CHECK(InterpolatedPointsInsidePolyline(PolylineSpan2D(still), 5) ==
        std::vector<Point2D>{Point2D(3, 3)});
  const std::vector<Point2D> single = {Point2D(3, 3)};
  CHECK(InterpolatedPointsInsidePolyline(PolylineSpan2D(single), 5) ==
        std::vector<Point2D>{Point2D(3, 3)});
  CHECK(InterpolatedPointsInsidePolyline(PolylineSpan2D(line), 0).empty());
}

TEST_CASE("candidate points are tried from the middle outwards") {
  struct Case {
    uint32_t m;
    std::vector<uint32_t> order;
  };
  // The lower neighbour goes before the upper one. An even m has one more index below the middle
  // than above it, which is why 10 ends with 0.
  for (const Case& c :
       {Case{10, {5, 4, 6, 3, 7, 2, 8, 1, 9, 0}}, Case{3, {1, 0, 2}}, Case{1, {0}}, Case{0, {}}}) {
    CAPTURE(c.m);
    CHECK(CenterOutOrder(c.m) == c.order);
  }
}

TEST_CASE("points inside the viewport are those far enough along the route") {
  const auto camera = MakeCamera();
  const Polyline2D crossing = Horizontal(kCenter - 200000, kCenter + 200000);
  const Polyline2D outside = Horizontal(0, 1000, 0);
  const std::vector<PolylineSpan2D> routes = {crossing, outside};
  // One offset serves two routes here; the second is off screen and adds no points.
  const std::vector<float> offsets = {0};

  // Ten points come back although the footprint reaches only 25,600 units to either side of the
  // centre: a route that meets the screen offers candidates along its whole length.
  const auto all = InterpolatedPointsInsideViewport(routes, offsets, 0, *camera);
  REQUIRE(all.size() == 10);
  // Candidates sit every 40,000 units from the route's start; the middle one comes first.
  CHECK(all[0] == Point2D(kCenter, kCenter));
  CHECK(all[1] == Point2D(kCenter - 40000, kCenter));
  CHECK(InterpolatedPointsInsideViewport(routes, offsets, 1e9f, *camera).empty());
  // The route's own offset counts towards the minimum.
  const std::vector<float> far_along = {2e9f};
  // The route starts at 2e9, already past the minimum of 1e9, so all ten candidates qualify.
  CHECK(InterpolatedPointsInsideViewport(routes, far_along, 1e9f, *camera).size() == 10);
}

TEST_CASE("a point-based rectangle becomes pixels truncated towards zero") {
  struct Case {
    platform::coregraphics::Rect rect;
    double scale;
    Rectangle2f pixels;
  };
  // Edges are truncated, not sizes: the first bottom edge is (2.4 + 5.9) * 2 = 16.6, so 16, where
  // adding a truncated height to the top would give 4 + 11 = 15. In the second, -1.6 becomes -1,
  // not -2. The third has a negative size and comes out with its corners in order, 5..10 times 3.
  for (const Case& c : {Case{{{1.6, 2.4}, {10.2, 5.9}}, 2, Rectangle2f(3, 4, 23, 16)},
                        Case{{{-1.6, 0}, {1, 1}}, 1, Rectangle2f(-1, 0, 0, 1)},
                        Case{{{10, 10}, {-5, -5}}, 3, Rectangle2f(15, 15, 30, 30)}}) {
    CAPTURE(c.pixels.StringValue());
    CHECK(RectangleFromCGRect(c.rect, c.scale) == c.pixels);
  }
}

}  // namespace kvtcore::vector::callout_shared_state_test
