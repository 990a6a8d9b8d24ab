/*
 * Checks screen polylines on small, mostly axis-aligned shapes whose lengths and vertices can be
 * worked out by hand. The first three cases build their lines straight from vertices, a rectangle
 * or a triangle; the last one sends a world polyline through a camera on a fake render target. The
 * cases share no state, so they can run in any order.
 */
#include "model/geometry/polygon2f.h"
#include "model/polyline/kvt_polyline2d.h"
#include "model/polyline/kvt_polyline2f.h"
#include "renderer/fake_renderer_objects_test_util.h"
#include "renderer/vector/camera.h"

#include <doctest/doctest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using kvtcore::math::Vector2f;
using Vertices = std::vector<Vector2f>;

std::shared_ptr<KVTPolyline2f> Line(Vertices v) {
  return KVTPolyline2f::initWithVertices(std::move(v));
}

TEST_CASE("fractions along a screen polyline") {
  const auto line = Line({{0, 0}, {10, 0}, {20, 0}});
  CHECK(line->length() == 20);
  // 0.5 of the length 20 is distance 10, exactly the middle vertex; 0.51 is distance 10.2, already
  // in segment 1.
  CHECK(line->segmentIndexAtFraction(0.5f) == 0);  // on the joint: the earlier segment
  CHECK(line->segmentIndexAtFraction(0.51f) == 1);
  // Fractions outside 0 to 1 are clamped: 7 lands in the last segment, and -1 below gives the
  // first vertex.
  CHECK(line->segmentIndexAtFraction(7) == 1);
  CHECK(line->interpolatedVertexAtFraction(0.75f) == Vector2f{15, 0});
  CHECK(line->interpolatedVertexAtFraction(-1) == Vector2f{0, 0});
  CHECK(line->lengthToVertexIndex(2) == 20);
  CHECK(line->center() == Vector2f{10, 0});
  CHECK(line->bearing() == 0);
  const Vector2f down{0, -1};
  // Straight down is 3 pi / 2, not -pi / 2: bearings are never negative.
  CHECK(KVTPolyline2f::bearingForVector(&down) == doctest::Approx(4.71238898));
  const Vector2f zero{0, 0};
  CHECK(KVTPolyline2f::bearingForVector(&zero) == 0);
  CHECK(Line({})->interpolatedVertexAtFraction(0.5f) == Vector2f{0, 0});
}

TEST_CASE("sub-lines snap to vertices within a tenth") {
  const auto line = Line({{0, 0}, {10, 0}, {20, 0}});
  struct Case {
    float start, end;
    Vertices expected;  // empty: no sub-line
  };
  // The line is 20 long with a joint at 10. A start of 25 lies past the end, and 10 to 10 leaves a
  // single vertex, so both give null. A start of 9.95 moves onto the joint, while 0.05 stays where
  // it is although the first vertex is just as near.
  const Case cases[] = {
      {5, 15, {{5, 0}, {10, 0}, {15, 0}}},
      {10, 20, {{10, 0}, {20, 0}}},
      {25, 30, {}},
      {0.05f, 12, {{0.05f, 0}, {10, 0}, {12, 0}}},
      {9.95f, 30, {{10, 0}, {20, 0}}},  // snapped to the joint; runs to the end
      {10, 10, {}},
  };
  for (const Case& c : cases) {
    // All rows share the checks below, so a failure needs the distances to tell which row it was.
    CAPTURE(c.start);
    CAPTURE(c.end);
    const auto sub = line->sublineFrom(c.start, c.end);
    if (c.expected.empty()) {
      CHECK(sub == nullptr);
      continue;
    }
    REQUIRE(sub != nullptr);
    // Must stop the case on a mismatch: vertexAtIndex does no bounds check.
    REQUIRE(sub->vertexCount() == c.expected.size());
    for (size_t i = 0; i < c.expected.size(); ++i) {
      CHECK(sub->vertexAtIndex(i).x == doctest::Approx(c.expected[i].x));
      CHECK(sub->vertexAtIndex(i).y == c.expected[i].y);
    }
  }
  CHECK(Line({{1, 1}})->sublineFrom(0, 1) == nullptr);
}

TEST_CASE("rings, offsets, caches, equality") {
  const auto ring = KVTPolyline2f::polylineWithRectangle(kvtcore::model::Rectangle2f(1, 2, 3, 4));
  CHECK(ring->vertices() == Vertices{{1, 2}, {3, 2}, {3, 4}, {1, 4}, {1, 2}});
  const kvtcore::model::Polygon2f triangle({{0, 0}, {4, 0}, {0, 3}});
  CHECK(KVTPolyline2f::polylineWithRegion(triangle)->vertices() ==
        Vertices{{0, 0}, {4, 0}, {0, 3}, {0, 0}});
  CHECK(ring->bound2D().max_point() == Vector2f{3, 4});
  const Vector2f none{0, 0}, shift{1, -1};
  // Compares pointers: a zero offset has to return the same object, not an equal copy.
  CHECK(ring->polylineOffsetBy(&none).get() == ring.get());
  CHECK(ring->polylineOffsetBy(&shift)->vertices().front() == Vector2f{2, 1});
  CHECK(ring->length() == 8);
  // The length is already cached here, so the second check proves that it is computed anew: four
  // sides of 2 make 8.
  ring->clearCachedData();
  CHECK(ring->length() == 8);
  CHECK(ring->isEqual(ring->copy().get()));
  CHECK(ring->hash() == ring->copy()->hash());
  CHECK_FALSE(ring->isEqual(Line({{1, 2}}).get()));
  CHECK(Line({})->isEqual(Line({}).get()));
}

TEST_CASE("a world polyline projects to the screen and stretches to its content") {
  using kvtcore::model::Point2D;
  const auto target =
      kvtcore::renderer::testing::Make<kvtcore::renderer::testing::FakeRenderTarget>("t", 800, 600,
                                                                                     nullptr, 2);
  // Zoom 20 straight down: one world unit is half a pixel.
  const auto camera = kvtcore::renderer::testing::Make<kvtcore::vector::Camera>(
      target,
      kvtcore::vector::CameraPosition(Point2D(0, 0), 20, 0, 0, 0, 0, 0.5235987901687622, 0, 0));
  const auto world = KVTPolyline2D::initWithVector({{0, 0}, {0, 0}, {100, 0}, {100, 100}});
  const auto screen = KVTPolyline2f::polylineForPolyline2D(*world, *camera, 0);
  REQUIRE(screen != nullptr);
  REQUIRE(screen->vertexCount() == 3);  // the repeated vertex is skipped
  // World (0, 0) falls on the centre of the 800 by 600 target, (400, 300). 100 world units are 50
  // pixels, and screen y grows downward, so the last vertex is at (450, 250).
  CHECK(screen->vertexAtIndex(0).x == doctest::Approx(400));
  CHECK(screen->vertexAtIndex(1).x == doctest::Approx(450));
  CHECK(screen->vertexAtIndex(2).y == doctest::Approx(250));
  // Longer content stretches the last segment only.
  const auto stretched = KVTPolyline2f::polylineForPolyline2D(*world, *camera, 130);
  REQUIRE(stretched != nullptr);
  CHECK(stretched->vertexAtIndex(1).x == doctest::Approx(450));
  // The projected line is 50 + 50 = 100 long; the missing 30 go onto the upward last segment, 250
  // - 30 = 220.
  CHECK(stretched->vertexAtIndex(2).y == doctest::Approx(220));
  CHECK(stretched->length() == doctest::Approx(130));
  CHECK(KVTPolyline2f::polylineForPolyline2D(*KVTPolyline2D::initWithVector({{5, 5}}), *camera,
                                             0) == nullptr);
}

}  // namespace
