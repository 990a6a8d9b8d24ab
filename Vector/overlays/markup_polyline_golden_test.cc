// Host polylines drawn in runs as one by one, and a polyline of a million points drawn whole.

#include "Vector/overlays/markup_golden_test_util.h"

#include <doctest/doctest.h>

namespace markup_golden_test {

TEST_CASE(
    "host polylines draw in runs as they draw one by one; only a changed one's vertices go up") {
  struct Kind {
    const char* what;
    bool metal;
    LineKind lines;
    const char* golden;
  };
  const Kind kinds[] = {
      {"styled markup lines on GL", false, LineKind::kStyled, "/markup_polyline_runs_gl.png"},
      {"colour-span lines on GL", false, LineKind::kColourSpans,
       "/markup_colored_polyline_runs_gl.png"},
      {"styled markup lines on Metal", true, LineKind::kStyled, "/markup_polyline_runs_metal.png"},
      {"breadcrumb lines on GL", false, LineKind::kBreadcrumbs, "/markup_breadcrumb_runs_gl.png"},
      {"breadcrumb lines on Metal", true, LineKind::kBreadcrumbs,
       "/markup_breadcrumb_runs_metal.png"},
  };
  for (const Kind& kind : kinds) {
    const std::string what = kind.what;
    CAPTURE(what);
    MarkupScene scene(kind.metal);
    if (kind.lines == LineKind::kBreadcrumbs) {
      scene.frames().AddStamp(kCrumb, Stamp(255, 128, 0));
      scene.frames().AddStamp(kCrumbConsumed, Stamp(0, 0, 255));
    }
    PolylineGrid grid(scene.provider(), kind.lines);

    const uint64_t all_lines = scene.Settle();
    REQUIRE(all_lines > 0);
    const kvtcore::renderer::FrameStats steady = scene.frames().renderer().last_frame_stats();
    // GL: 128 lines a call where the device holds that many matrices, a few dozen at worst;
    // Metal: a call per page.
    CHECK(steady.draws >= 1);
    CHECK(steady.draws <= 100);
    // Made with each line drawn alone.
    kvtcore::renderer::testing::MatchGoldenFile(scene.Pixels(), kGoldenDir + kind.golden);

    // A pan moves only matrices.
    scene.PanBy(3);
    CHECK(scene.Frame().vertices_uploaded == 0);
    CHECK(scene.frames().renderer().last_frame_stats().draws == steady.draws);

    // A moved and recoloured line uploads its own vertices only.
    grid.Change(500, 1, 1);
    const uint64_t changed = scene.Settle();
    CHECK(changed > 0);
    // Every line has about as many vertices as another.
    CHECK(changed * PolylineGrid::kLines <= 2 * all_lines);
    CHECK(scene.frames().renderer().last_frame_stats().draws == steady.draws);

    // Lines that leave and come back (as lines cut by the view's edge do) keep the run's
    // draws: they take the room others left, and a run whose pages end up interleaved along
    // its order places its members again. (Breadcrumb lines draw apart where their consumed
    // distances differ, and lines put back come with new neighbours.)
    if (kind.lines == LineKind::kBreadcrumbs) continue;
    for (int i = 0; i < PolylineGrid::kLines; i += 3) grid.Remove(i);
    scene.Settle();
    for (int i = 0; i < PolylineGrid::kLines; i += 3) grid.Restore(i);
    scene.Settle();
    CHECK(scene.frames().renderer().last_frame_stats().draws <= steady.draws + 1);
  }
}

TEST_CASE("a polyline of a million points draws whole, in calls of at most a page of vertices") {
  for (const bool metal : {false, true}) {
    CAPTURE(metal);
    MarkupScene scene(metal);
    // The worst shape for simplification: a zigzag of 16 pixels, every point a peak, over 200
    // pixels from x = 28 to x = 228.
    constexpr int kPoints = 1000000;
    std::vector<Point2D> points;
    points.reserve(kPoints);
    for (int k = 0; k < kPoints; ++k) {
      const Point2D p = At(28 + 200.0 * k / kPoints, k % 2 == 0 ? 120 : 136);
      points.emplace_back(p.x() < 0 ? p.x() + (1 << 30) : p.x(), p.y());
    }
    scene.provider().setPolyline(KVTPolyline2D::initWithVector(points), {},
                                 KVTPolylineDrawStyle::styleWithStrokeWidth(
                                     2, platform::uikit::Color::colorWithRed(1, 1, 0, 1), 0),
                                 nullptr, 0, 0, {}, false, 0, 0, 0, kTapPriority);
    REQUIRE(scene.FramesUntilDrawn());
    kvtcore::renderer::FrameStats stats;
    for (int frame = 0; frame < 4; ++frame) stats = scene.Frame();
    const ScenePixels pixels = scene.Pixels();
    // Several calls (a million points make millions of vertices): on GL of at most 65,536
    // vertices, on Metal of at most a page.
    CHECK(stats.draws > 1);
    CHECK(stats.draws <= (metal ? 20 : 500));
    // The band is there from its first point to its last, and nothing beyond.
    for (const int x : {30, 128, 226}) {
      CAPTURE(x);
      CHECK(Rgb(pixels, x, 128) == std::vector<int>{255, 255, 0});
    }
    CHECK(Rgb(pixels, 128, 100) == std::vector<int>{51, 102, 153});
    CHECK(Rgb(pixels, 240, 128) == std::vector<int>{51, 102, 153});
  }
}

}  // namespace markup_golden_test
