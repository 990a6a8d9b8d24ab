// Overlays, a ground overlay spanning more than a world, and a breadcrumb line against their
// golden frames on GL and Metal.

#include "Vector/overlays/markup_golden_test_util.h"

#include <doctest/doctest.h>

namespace markup_golden_test {

TEST_CASE("overlays draw their golden frames on GL and Metal, continuous across the antimeridian") {
  const View near{Point2D(kHalfWorld - 1, 0), kZoom, false};
  const ScenePixels gl = DrawGL(near);
  const ScenePixels metal = DrawMetal(near);
  kvtcore::renderer::testing::MatchGoldenFile(gl, kGoldenDir + "/markup_overlays_gl.png");
  kvtcore::renderer::testing::MatchGoldenFile(metal, kGoldenDir + "/markup_overlays_metal.png");

  struct Case {
    const char* what;
    int x;
    int y;
    std::vector<int> expected;
  };
  const Case cases[] = {
      {"ground overlay west of the antimeridian, the image's left half", 104, 40, {255, 0, 0}},
      {"ground overlay east of it, the right half", 152, 40, {0, 255, 0}},
      {"polygon fill", 24, 150, {255, 128, 0}},
      {"the polygon's hole shows the background", 60, 124, {51, 102, 153}},
      {"circle", 184, 124, {26, 179, 77}},
      {"outside the circle", 184, 80, {51, 102, 153}},
      {"the polyline's joint", 128, 201, {204, 0, 153}},
      {"the polygon's outline, west side", 16, 120, {51, 25, 0}},
      {"the polygon's outline, north side", 60, 80, {51, 25, 0}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    for (const ScenePixels* pixels : {&gl, &metal}) {
      const std::vector<int> p = Rgb(*pixels, c.x, c.y);
      for (int i = 0; i < 3; ++i) CHECK(std::abs(p[i] - c.expected[i]) <= 3);
    }
  }
}

TEST_CASE("a ground overlay is drawn twice when the view spans more than a world") {
  // At zoom 2 the view and the overlay together span more than a world: the view of the gap
  // shows the overlay's east end on the left and the next copy's west end on the right.
  const View world{Point2D(0, 0), 2, true};
  const ScenePixels gl = DrawGL(world);
  const ScenePixels metal = DrawMetal(world);
  kvtcore::renderer::testing::MatchGoldenFile(gl, kGoldenDir + "/markup_overlay_world_gl.png");
  kvtcore::renderer::testing::MatchGoldenFile(metal,
                                              kGoldenDir + "/markup_overlay_world_metal.png");
  for (const ScenePixels* pixels : {&gl, &metal}) {
    CHECK(Rgb(*pixels, 2, 128) == std::vector<int>{0, 255, 0});
    CHECK(Rgb(*pixels, 253, 128) == std::vector<int>{255, 0, 0});
  }
  // The gap between the copies. GL's sprite quad also covers the atlas border around the
  // image, which this stretch (a hundredfold) spreads over the gap; Metal's quad is the image.
  CHECK(Rgb(metal, 128, 128) == std::vector<int>{51, 102, 153});
}

TEST_CASE("a breadcrumb line draws its stamps, consumed and unrevealed stretches on GL and Metal") {
  const View view{Point2D(kHalfWorld - 1, 0), kZoom, false, true};
  const ScenePixels gl = DrawGL(view);
  const ScenePixels metal = DrawMetal(view);
  kvtcore::renderer::testing::MatchGoldenFile(gl, kGoldenDir + "/markup_breadcrumb_gl.png");
  kvtcore::renderer::testing::MatchGoldenFile(metal, kGoldenDir + "/markup_breadcrumb_metal.png");
  // Stamps lie a full width apart, so probes run along the line's centre: a stretch shows a
  // colour when some pixel of it has it.
  const auto line_y = [](int x) { return x <= 128 ? 160 - (x - 32) / 2 : 112 + (x - 128) / 2; };
  const auto near = [](const std::vector<int>& p, const std::vector<int>& colour) {
    for (int i = 0; i < 3; ++i) {
      if (std::abs(p[i] - colour[i]) > 3) return false;
    }
    return true;
  };
  // Metal draws the consumed part with the consumed stamp; GL's distance shader greys the line
  // stamp instead (0.86 of the way to its grey value).
  const std::vector<int> orange{255, 128, 0}, background{51, 102, 153};
  struct Case {
    const char* what;
    int from;
    int to;
    bool consumed;
    bool orange;
  };
  const Case cases[] = {
      {"the consumed first half draws the consumed stamp", 40, 110, true, false},
      {"the rest of the revealed line draws the line stamp", 140, 164, false, true},
      {"the unrevealed last quarter is not drawn", 192, 232, false, false},
  };
  for (const ScenePixels* pixels : {&gl, &metal}) {
    CAPTURE(pixels == &gl ? "GL" : "Metal");
    const std::vector<int> consumed =
        pixels == &gl ? std::vector<int>{166, 149, 131} : std::vector<int>{0, 0, 255};
    for (const Case& c : cases) {
      CAPTURE(c.what);
      bool saw_consumed = false, saw_orange = false, all_background = true;
      for (int x = c.from; x <= c.to; ++x) {
        const std::vector<int> p = Rgb(*pixels, x, line_y(x));
        saw_consumed = saw_consumed || near(p, consumed);
        saw_orange = saw_orange || near(p, orange);
        all_background = all_background && near(p, background);
      }
      CHECK(saw_consumed == c.consumed);
      CHECK(saw_orange == c.orange);
      if (!c.consumed && !c.orange) CHECK(all_background);
    }
    // Half a stroke width beside the line is outside every stamp.
    CHECK(near(Rgb(*pixels, 128, 124), background));
  }
}

}  // namespace markup_golden_test
