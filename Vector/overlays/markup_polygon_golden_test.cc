// Host polygons drawn in runs as one by one, in the order they were added, and polygons of
// many points drawn whole, past 16-bit indices too.

#include "Vector/overlays/markup_golden_test_util.h"
#include "platform/quartzcore/media_time.h"
#include "testing/fresh_process.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace markup_golden_test {

TEST_CASE("host polygons draw in runs as they draw one by one; only a changed one's vertices go "
          "up") {
  struct Kind {
    const char* what;
    bool metal;
    bool outlines;
    uint64_t max_draws;
    const char* golden;
  };
  // The thousand polygons stand apart: one group, whose fills draw in one call and whose
  // outlines in another (on GL a call for each page of 128 entities).
  const Kind kinds[] = {
      {"GL, fills and outlines", false, true, 16, "/markup_polygon_runs_gl.png"},
      {"Metal, fills", true, false, 1, "/markup_polygon_fill_runs_metal.png"},
      {"Metal, fills and outlines", true, true, 2, "/markup_polygon_runs_metal.png"},
  };
  for (const Kind& kind : kinds) {
    CAPTURE(kind.what);
    MarkupScene scene(kind.metal);
    PolygonGrid grid(scene.provider(), kind.outlines);
    const uint64_t all = scene.Settle();
    const kvtcore::renderer::FrameStats steady = scene.Frame();
    // Made with each polygon drawn alone; the same bytes.
    const ScenePixels pixels = scene.Pixels();
    kvtcore::renderer::testing::MatchGoldenFile(pixels, kGoldenDir + kind.golden);
    kvtcore::renderer::testing::CheckPixelsNear(
        pixels, kvtcore::renderer::testing::ReadGoldenFile(kGoldenDir + kind.golden), 0);
    CHECK(all > 0);
    CHECK(steady.draws >= 1);
    CHECK(steady.draws <= kind.max_draws);

    // A pan moves only matrices.
    scene.PanBy(3);
    CHECK(scene.Frame().vertices_uploaded == 0);
    scene.PanBy(0);

    // A moved and recoloured polygon uploads about its own vertices, and shows.
    grid.Change(500);
    const uint64_t changed = scene.Settle();
    CHECK(changed * 50 <= all);
    CHECK(scene.Frame().draws == steady.draws);
    const auto [x, y] = PolygonGrid::Inside(500);
    for (const int channel : Rgb(scene.Pixels(), x, y)) CHECK(channel >= 200);
  }
}

// A pinch out to where the outlines' reach makes neighbours overlap, and back.
constexpr float kSwing[] = {kZoom - 0.13f, kZoom - 0.26f, kZoom - 0.39f, kZoom - 0.52f,
                            kZoom - 0.39f, kZoom - 0.26f, kZoom - 0.13f, kZoom};

TEST_CASE("host polygons pinched to and fro keep their run places from the first swing out, draw "
          "as polygons placed at each zoom, and take tight places again once the zoom rests") {
  for (const bool metal : {false, true}) {
    CAPTURE(metal);
    ScenePixels pinched_pixels;
    uint32_t resting_draws = 0, swinging_draws = 0;
    {
      MarkupScene scene(metal);
      PolygonGrid grid(scene.provider(), true);
      scene.Settle();
      resting_draws = scene.Frame().draws;
      for (const float zoom : kSwing) {
        scene.ZoomTo(zoom);
        scene.Frame();
      }
      // The second swing finds every place measured: no run changes.
      for (const float zoom : kSwing) {
        CAPTURE(zoom);
        scene.ZoomTo(zoom);
        const kvtcore::renderer::FrameStats stats = scene.Frame();
        CHECK(stats.vertices_uploaded == 0);
        swinging_draws = std::max(swinging_draws, stats.draws);
        if (zoom == kSwing[3]) pinched_pixels = scene.Pixels();
      }
      // Measured at the swing's bottom, the places hold more overlaps than those of the rest.
      CHECK(swinging_draws > resting_draws);
      std::this_thread::sleep_for(std::chrono::milliseconds(600));
      scene.PanBy(1);
      scene.Settle();
      CHECK(scene.Frame().draws == resting_draws);
    }
    MarkupScene fresh(metal);
    fresh.ZoomTo(kSwing[3]);
    PolygonGrid grid(fresh.provider(), true);
    fresh.Settle();
    kvtcore::renderer::testing::CheckPixelsNear(pinched_pixels, fresh.Pixels(), 0);
  }
}

TEST_CASE("pinched polygons keep the map drawing until the zoom rests, then take tight places "
          "with the camera still") {
  for (const bool metal : {false, true}) {
    CAPTURE(metal);
    // The renderer's clock: a frame a display refresh on, so that the rest comes at a frame.
    platform::quartzcore::ScopedVirtualMediaClock clock;
    MarkupScene scene(metal);
    PolygonGrid grid(scene.provider(), true);
    scene.Settle();
    const uint32_t resting_draws = scene.Frame().draws;
    for (const float zoom : kSwing) {
      scene.ZoomTo(zoom);
      platform::quartzcore::VirtualMediaClock::advance(1.0 / 60);
      scene.Frame();
    }
    // Back at the resting zoom with the places of the swing: the frames go on, not idle.
    platform::quartzcore::VirtualMediaClock::advance(1.0 / 60);
    CHECK(scene.Frame().draws > resting_draws);
    CHECK(scene.frames().renderer().last_render_update_flags() != 0);
    // Once the zoom has rested, the next frame measures the places again, the camera still, and
    // the one after has nothing left to do.
    platform::quartzcore::VirtualMediaClock::advance(0.5);
    CHECK(scene.Frame().draws == resting_draws);
    scene.Frame();
    CHECK(scene.frames().renderer().last_render_update_flags() == 0);
  }
}

TEST_CASE("host polygons taken from their runs and changed in them leave the others drawing "
          "what a run built without them draws") {
  for (const bool metal : {false, true}) {
    CAPTURE(metal);
    // Every third polygon goes, from all through the runs, and every seventh changes; then a
    // polygon of many points comes, whose outline fits in no room the others left.
    const auto edit = [](PolygonGrid& grid) {
      for (int i = 1; i < PolygonGrid::kPolygons; i += 3) grid.Remove(i);
    };
    const auto change = [](PolygonGrid& grid, KVTMarkupProvider& provider) {
      for (int i = 0; i < PolygonGrid::kPolygons; i += 7) {
        if (i % 3 != 1) grid.Change(i);
      }
      std::vector<KVTPoint2D> ring;
      for (int k = 0; k < 120; ++k) {
        const double angle = 2 * M_PI * k / 120;
        ring.push_back(At(128 + 40 * std::cos(angle), 128 + 40 * std::sin(angle)).point());
      }
      SetPolygon(provider, ring, 0.9, 0.3, 0.2, 0.5, 2, 0);
    };
    ScenePixels edited_pixels;
    {
      MarkupScene edited(metal);
      PolygonGrid grid(edited.provider(), true);
      edited.Settle();
      edit(grid);
      edited.Settle();
      change(grid, edited.provider());
      edited.Settle();
      edited_pixels = edited.Pixels();
    }
    MarkupScene fresh(metal);
    PolygonGrid grid(fresh.provider(), true);
    edit(grid);
    change(grid, fresh.provider());
    fresh.Settle();
    kvtcore::renderer::testing::CheckPixelsNear(edited_pixels, fresh.Pixels(), 0);
  }
}

TEST_CASE("a run page laid out again when a newcomer fits in none of the room its members "
          "left draws what a page built at once draws") {
  // A ring of `points` points around scene pixel (x, y).
  const auto ring = [](double x, double y, double radius, int points) {
    std::vector<KVTPoint2D> out;
    for (int k = 0; k < points; ++k) {
      const double angle = 2 * M_PI * k / points;
      out.push_back(At(x + radius * std::cos(angle), y + radius * std::sin(angle)).point());
    }
    return out;
  };
  // Fills of 11,800 points each bring a page of at most 65,536 fill vertices near its end;
  // hexagons taken from among the grid's leave it room only in pieces of six; the newcomer of
  // 1,500 points fits in the page but in none of the pieces.
  const auto large = [&](KVTMarkupProvider& provider) {
    for (int i = 0; i < 5; ++i) {
      SetPolygon(provider, ring(40 + 44 * i, 200, 18, 11800), 0.2 * i, 0.5, 0.8, 0.5, 0, 0);
    }
  };
  const auto edit = [](PolygonGrid& grid) {
    for (int i = 1; i < PolygonGrid::kPolygons; i += 3) grid.Remove(i);
  };
  const auto newcomer = [&](KVTMarkupProvider& provider) {
    SetPolygon(provider, ring(128, 60, 30, 1500), 0.9, 0.3, 0.2, 0.5, 0, 0);
  };
  for (const bool metal : {false, true}) {
    CAPTURE(metal);
    ScenePixels edited_pixels;
    {
      MarkupScene edited(metal);
      PolygonGrid grid(edited.provider(), false);
      large(edited.provider());
      edited.Settle();
      edit(grid);
      edited.Settle();
      newcomer(edited.provider());
      edited.Settle();
      edited_pixels = edited.Pixels();
    }
    MarkupScene fresh(metal);
    PolygonGrid grid(fresh.provider(), false);
    large(fresh.provider());
    edit(grid);
    newcomer(fresh.provider());
    fresh.Settle();
    kvtcore::renderer::testing::CheckPixelsNear(edited_pixels, fresh.Pixels(), 0);
  }
}

TEST_CASE("a polygon over an earlier one still draws over it, on GL and Metal") {
  for (const bool metal : {false, true}) {
    CAPTURE(metal);
    MarkupScene scene(metal);
    KVTMarkupProvider& provider = scene.provider();
    // At z 1, added first: the one at z 0 added after it draws under it.
    SetPolygon(provider, Ring(20, 170, 70, 230), 1, 1, 0, 0.5, 2, 1);
    // At z 0: B over A, C beside them, D over C, E beside all (none crosses the antimeridian
    // at x = 128).
    SetPolygon(provider, Ring(10, 20, 70, 100), 1, 0, 0, 0.5, 2, 0);
    SetPolygon(provider, Ring(40, 60, 110, 140), 0, 0, 1, 0.5, 2, 0);
    SetPolygon(provider, Ring(140, 20, 200, 80), 0, 1, 0, 0.5, 2, 0);
    SetPolygon(provider, Ring(150, 60, 240, 130), 1, 0, 1, 0.5, 2, 0);
    SetPolygon(provider, Ring(40, 190, 110, 250), 0, 1, 1, 0.5, 2, 0);
    SetPolygon(provider, Ring(150, 170, 230, 240), 1, 1, 1, 0.5, 2, 0);
    scene.Settle();
    const ScenePixels pixels = scene.Pixels();
    kvtcore::renderer::testing::MatchGoldenFile(
        pixels,
        kGoldenDir + (metal ? "/markup_polygon_order_metal.png" : "/markup_polygon_order_gl.png"));
    // Colours of half opacity, each over what lies under it.
    const auto over = [](std::vector<double> top, std::vector<double> under) {
      for (size_t i = 0; i < 3; ++i) under[i] = top[i] * 127.5 + under[i] * 0.5;
      return under;
    };
    const std::vector<double> background{51, 102, 153};
    struct Probe {
      const char* what;
      int x;
      int y;
      std::vector<double> expected;
    };
    const std::vector<double> a = over({1, 0, 0}, background), c = over({0, 1, 0}, background);
    const std::vector<double> b = over({0, 0, 1}, a);
    const Probe probes[] = {
        {"A alone", 20, 30, a},
        {"B over A", 60, 80, b},
        {"D over C", 170, 70, over({1, 0, 1}, c)},
        {"D alone", 220, 110, over({1, 0, 1}, background)},
        {"the z 1 polygon over the later one of z 0", 55, 210,
         over({1, 1, 0}, over({0, 1, 1}, background))},
    };
    for (const Probe& probe : probes) {
      CAPTURE(probe.what);
      const std::vector<int> p = Rgb(pixels, probe.x, probe.y);
      for (int i = 0; i < 3; ++i) CHECK(std::abs(p[i] - probe.expected[i]) <= 3);
    }
  }
}

TEST_CASE("polygons whose outlines alone meet draw in one group, each later outline over the "
          "earlier, as polygons of their own draw") {
  // Six squares of 20 pixels in a row, outlined 12 wide: each outline reaches 6 pixels past its
  // square. With gaps of 10 pixels neighbours' outlines overlap and no fill reaches an earlier
  // outline; with gaps of 4 each fill lies under the outline of the square before it.
  const auto row = [](KVTMarkupProvider& provider, int gap, bool own_batches) {
    for (int k = 0; k < 6; ++k) {
      const int x = 8 + k * (20 + gap);
      // Alternating red and blue; outlines of a third of the fill, opaque.
      SetPolygon(provider, Ring(x, 118, x + 20, 138), k % 2 == 0 ? 1 : 0, 0, k % 2, 0.5, 12,
                 own_batches ? static_cast<uint32_t>(k) : 0);
    }
  };
  // One scene at a time: each holds the thread's drawing context.
  const auto drawn = [&](bool metal, int gap, bool own_batches) {
    MarkupScene scene(metal);
    row(scene.provider(), gap, own_batches);
    scene.Settle();
    const uint32_t draws = scene.Frame().draws;
    return std::make_pair(draws, scene.Pixels());
  };
  for (const bool metal : {false, true}) {
    CAPTURE(metal);
    uint32_t draws[2] = {};
    for (const int gap : {10, 4}) {
      CAPTURE(gap);
      const auto [batched_draws, pixels] = drawn(metal, gap, false);
      // Each of another z: a batch of its own.
      kvtcore::renderer::testing::CheckPixelsNear(pixels, drawn(metal, gap, true).second, 0);
      draws[gap == 4] = batched_draws;
      if (gap == 10) {
        // Where the outlines of squares 1 (blue) and 2 (red) overlap: the later one's red.
        const std::vector<int> p = Rgb(pixels, 63, 128);
        CHECK(std::abs(p[0] - 85) <= 3);
        CHECK(p[2] <= 3);
      }
    }
    // One group of fills and outlines, against one for each square.
    CHECK(draws[0] + 4 <= draws[1]);
  }
}

TEST_CASE("polygons of many points draw whole, in calls of at most 65,536 vertices") {
  // Three discs of 40,000 points apart from each other: their fills of 40,000 vertices each
  // cannot share a call.
  for (const bool metal : {false, true}) {
    CAPTURE(metal);
    MarkupScene scene(metal);
    const double centres[][2] = {{50, 60}, {200, 70}, {80, 190}};
    for (const auto& centre : centres) {
      std::vector<KVTPoint2D> ring;
      for (int i = 0; i < 40000; ++i) {
        const double a = 2 * M_PI * i / 40000;
        ring.push_back(At(centre[0] + 30 * std::cos(a), centre[1] + 30 * std::sin(a)).point());
      }
      SetPolygon(scene.provider(), ring, 1, 1, 0, 1, 0, 0);
    }
    scene.Settle();
    CHECK(scene.Frame().draws == 3);
    const ScenePixels pixels = scene.Pixels();
    for (const auto& centre : centres) {
      CAPTURE(centre[0]);
      CHECK(Rgb(pixels, static_cast<int>(centre[0]), static_cast<int>(centre[1])) ==
            std::vector<int>{255, 255, 0});
    }
    CHECK(Rgb(pixels, 128, 128) == std::vector<int>{51, 102, 153});
  }
}

// A 100,000-point circle and a castle of 17,500 teeth (70,005 points, the hostile-input castle)
// in scene pixels: fills past 16-bit indices, which come in pieces. The circle's two pieces meet
// along a chord near its east side, a vertical edge whose ends lie on the column of pixel
// centres x = 214.5 (kCircleX is set, to the world unit, for that), so that each of those pixels
// is the one piece's or the other's by the rasteriser's rule for centres on an edge, and neither
// or both if the pieces placed the edge apart. The castle's last teeth, in view, are in a piece
// of their own, above the base of another.
constexpr int kCirclePoints = 100000;
constexpr double kCircleX = 188.24312, kCircleY = 90.6, kCircleRadius = 56;
// The castle's units are scene pixels / kCastleScale: a tooth 100 units wide is 2 pixels, its
// edges on pixel boundaries. Its east end stands at pixel 126, west of the antimeridian at 128,
// which no shape here crosses.
constexpr double kCastleScale = 50;
constexpr double kCastleEnd = 200 * 17500 + 100;
constexpr double kCastleX = 126 - kCastleEnd / kCastleScale;
constexpr double kCastleY = 200;  // the teeth's feet; they rise 20 pixels, the base is as deep

std::vector<KVTPoint2D> CircleRing(double centre_x) {
  std::vector<KVTPoint2D> ring;
  for (int i = 0; i < kCirclePoints; ++i) {
    const double a = 2 * M_PI * i / kCirclePoints;
    ring.push_back(
        At(centre_x + kCircleRadius * std::cos(a), kCircleY + kCircleRadius * std::sin(a)).point());
  }
  return ring;
}

std::vector<KVTPoint2D> CastleRing() {
  std::vector<KVTPoint2D> ring;
  const auto add = [&](double x, double y) {
    ring.push_back(At(kCastleX + x / kCastleScale, kCastleY - y / kCastleScale).point());
  };
  for (int t = 0; t < 17500; ++t) {
    add(200 * t + 100, 0);
    add(200 * t + 100, 1000);
    add(200 * t + 200, 1000);
    add(200 * t + 200, 0);
  }
  for (const auto& [x, y] : {std::pair{kCastleEnd, 0.0},
                             {kCastleEnd, -1000.0},
                             {0.0, -1000.0},
                             {0.0, 0.0},
                             {50.0, 0.0}}) {
    add(x, y);
  }
  return ring;
}

// Whether the centre of scene pixel (x, y) is inside the circle centred at `circle_x` or the
// castle (when drawn); nullopt within a pixel of the circle, where the pixel is partly covered.
std::optional<bool> Inside(int x, int y, double circle_x, bool castle) {
  const double px = x + 0.5, py = y + 0.5;
  const double d = std::hypot(px - circle_x, py - kCircleY);
  if (std::abs(d - kCircleRadius) < 1) return std::nullopt;
  if (d < kCircleRadius) return true;
  if (!castle) return false;
  const double cx = (px - kCastleX) * kCastleScale, cy = (kCastleY - py) * kCastleScale;
  if (cx < 0 || cx > kCastleEnd) return false;
  if (cy < 0 && cy > -1000) return true;
  return cy > 0 && cy < 1000 && std::fmod(cx, 200) > 100 && cx < 200 * 17500;
}

constexpr char kPiecesTest[] =
    "polygons past 16-bit indices fill whole in pieces, each pixel once, on GL and Metal";
TEST_CASE(kPiecesTest) {
  struct Case {
    const char* what;
    double circle_x;
    bool castle;
    const char* golden;  // per back end, or none
  };
  const Case cases[] = {
      {"the circle's pieces meet on a column of pixel centres, the castle's teeth on a base",
       kCircleX, true, "markup_polygon_pieces"},
      // Two world units west, the column runs inside the first piece's last triangle, a sliver
      // that names the piece's newest vertex: one the all-ones index would have named.
      {"a column of pixel centres inside the first piece's last triangle", kCircleX - 2.0 / kPixel,
       false, nullptr},
  };
  {
    // The fixture holds: the circle's two pieces share just the ends of a vertical edge, both on
    // the column x = 214.5, 86.5 pixels east of the antimeridian.
    const std::vector<KVTPoint2D> ring = CircleRing(kCircleX);
    const auto polygon = KVTPolygon2D::polygonForPoints(ring.data(), ring.size());
    const auto fill = polygon->fillTriangles(Point2D(0, 0));
    REQUIRE(fill->pieces.size() == 2);
    std::set<std::pair<float, float>> first;
    for (const auto& v : fill->pieces[0].vertices) first.emplace(v.x, v.y);
    // World units east of the antimeridian, around the world once.
    constexpr int64_t kWorld = int64_t{1} << 30;
    std::vector<int64_t> shared;
    for (const auto& v : fill->pieces[1].vertices) {
      if (!first.contains({v.x, v.y})) continue;
      const int64_t x = int64_t{polygon->origin().x} + static_cast<int64_t>(v.x) - kHalfWorld;
      shared.push_back((x % kWorld + kWorld) % kWorld);
    }
    CHECK(shared == std::vector<int64_t>(2, static_cast<int64_t>(86.5 * kPixel)));
  }
  int id = 0;
  for (const Case& c : cases) {
    for (const bool metal : {false, true}) {
      CAPTURE(std::string(c.what));
      CAPTURE(metal);
      // The plain software rasteriser, like Metal, ends a triangle list's primitive at the
      // all-ones index; the default one draws through it.
      std::vector<std::string> environment = {"GALLIUM_DRIVER=softpipe"};
      if (metal) environment.push_back("MESA_GLES_VERSION_OVERRIDE=3.2");
      const auto draw = [&] {
        MarkupScene scene(metal);
        SetPolygon(scene.provider(), CircleRing(c.circle_x), 0.9, 0.3, 0.1, 0.5, 0, 0);
        if (c.castle) SetPolygon(scene.provider(), CastleRing(), 0.1, 0.4, 0.9, 0.5, 0, 0);
        REQUIRE(scene.FramesUntilDrawn());
        scene.Settle();
        const ScenePixels pixels = scene.Pixels();
        if (c.golden != nullptr) {
          kvtcore::renderer::testing::MatchGoldenFile(
              pixels, kGoldenDir + "/" + c.golden + (metal ? "_metal.png" : "_gl.png"));
        }
        // Half opacity over the background, once: a seam between pieces would leave the
        // background, a triangle drawn by two pieces a darker shade.
        const std::vector<double> background{51, 102, 153};
        const auto over = [&](std::vector<double> top) {
          for (size_t i = 0; i < 3; ++i) top[i] = top[i] * 127.5 + background[i] * 0.5;
          return top;
        };
        const std::vector<double> circle = over({0.9, 0.3, 0.1}), castle = over({0.1, 0.4, 0.9});
        int wrong = 0, first_x = -1, first_y = -1, filled = 0;
        for (int y = 0; y < kSceneSize; ++y) {
          for (int x = 0; x < kSceneSize; ++x) {
            const std::optional<bool> inside = Inside(x, y, c.circle_x, c.castle);
            if (!inside.has_value()) continue;
            const std::vector<double>& expected =
                !*inside ? background : (y < kCastleY - 30 ? circle : castle);
            const std::vector<int> p = Rgb(pixels, x, y);
            bool near = true;
            for (size_t i = 0; i < 3; ++i) near = near && std::abs(p[i] - expected[i]) <= 2;
            filled += *inside;
            if (!near && wrong++ == 0) first_x = x, first_y = y;
          }
        }
        CAPTURE(first_x);
        CAPTURE(first_y);
        CHECK(wrong == 0);
        CHECK(filled > 9000);
        return true;
      };
      CHECK(kvt_testing::KVTRunInFreshProcess(kPiecesTest, ++id, environment, draw));
    }
  }
}

}  // namespace markup_golden_test
