/*
 * Checks the box arithmetic with small hand-made boxes: the rectangle, merging, corner radius and
 * caret, and then the vertices and indices of the GL form. Most cases sit in tables whose loops
 * copy their inputs, because the functions under test change the boxes they are given. Rectangles
 * are compared exactly, caret points with a tolerance.
 */
#include "Vector/labels/gl_point_label_backgrounds.h"
#include "Vector/labels/point_label_backgrounds.h"

#include <doctest/doctest.h>

#include <vector>

namespace point_label_backgrounds_test {

using kvtcore::math::Vector2f;
using kvtcore::model::Alignment;
using kvtcore::model::Stroke;
using kvtcore::vector::BackgroundElement;
using kvtcore::vector::TextBoxBackgroundStyle;

// The width is in eighths of a point: 8 gives a stroke of 1, which the first test's render scale
// of 2 turns into 2 pixels.
Stroke Outline(uint32_t color, uint16_t width_eighths) {
  return Stroke(color, color, width_eighths, {}, 0, Stroke::kNoTextureURL, "", "", 0);
}

// The outline stays at its default, so in the merge cases the fill alone decides whether two boxes
// look the same.
BackgroundElement Box(Vector2f min, Vector2f max, uint32_t fill) {
  BackgroundElement b;
  b.min = min;
  b.max = max;
  b.fill_color = fill;
  return b;
}

// The expected caret points are rounded decimals of irrational values, so exact comparison would
// fail.
bool Near(Vector2f a, Vector2f b) {
  return std::abs(a.x - b.x) < 1e-4f && std::abs(a.y - b.y) < 1e-4f;
}

TEST_CASE("a text's box takes its padding and the stroke outside it") {
  TextBoxBackgroundStyle style;
  style.fill_color = 0xFF000000;
  style.stroke = Outline(0xFF112233, 8);
  const BackgroundElement box =
      kvtcore::vector::TextBackgroundRectangle({10, 30}, {4, 2}, {40, 12}, style, 2);
  CHECK(box.min == Vector2f{8, 14});
  CHECK(box.max == Vector2f{56, 34});
}

TEST_CASE("overlapping boxes of one look merge; another look below is pushed under") {
  constexpr uint32_t kWhite = 0xFFFFFFFF, kBlue = 0xFF0000FF;
  struct Case {
    const char* what;
    BackgroundElement earlier, incoming;
    BackgroundElement expected;
    float shift;
    size_t earlier_left;
  };
  // The two cases of another look share the incoming box, whose middle is at y 15. Against a
  // bottom of 20 it drops by 25 - 20 = 5; against a bottom of 0 it stays, although the boxes
  // overlap.
  const Case cases[] = {
      {"same look, overlapping: one box", Box({0, 0}, {40, 20}, kWhite),
       Box({30, 10}, {70, 30}, kWhite), Box({0, 0}, {70, 30}, kWhite), 0, 0},
      {"same look, touching edges", Box({0, 0}, {40, 20}, kWhite), Box({40, 0}, {80, 20}, kWhite),
       Box({0, 0}, {80, 20}, kWhite), 0, 0},
      {"another look, its middle below the earlier bottom: moved down",
       Box({0, 20}, {40, 40}, kWhite), Box({10, 5}, {50, 25}, kBlue), Box({10, 0}, {50, 20}, kBlue),
       5, 1},
      {"another look, its middle above the earlier bottom: left alone",
       Box({0, 0}, {40, 20}, kWhite), Box({10, 5}, {50, 25}, kBlue), Box({10, 5}, {50, 25}, kBlue),
       0, 1},
      {"apart", Box({0, 0}, {40, 20}, kWhite), Box({41, 0}, {80, 20}, kWhite),
       Box({41, 0}, {80, 20}, kWhite), 0, 1},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    // Built anew for each case, since merging erases from the list.
    std::vector<BackgroundElement> earlier = {c.earlier};
    BackgroundElement incoming = c.incoming;
    CHECK(kvtcore::vector::MergeBackground(earlier, incoming) == c.shift);
    CHECK(incoming.min == c.expected.min);
    CHECK(incoming.max == c.expected.max);
    // 0 means the earlier box was absorbed. The incoming box is never counted, as appending it is
    // the caller's part.
    CHECK(earlier.size() == c.earlier_left);
  }
}

TEST_CASE("a box's caret points from the box to the anchor") {
  // A 60 x 20 box with corners of radius 4; caret 6 high, at corners 6 high and 4 off.
  TextBoxBackgroundStyle style;
  // Shape 2 is the one that reads corner_radius; the default shape would leave the radius at 0 and
  // move the expected points.
  style.shape_type = 2;
  style.corner_radius = 4;
  style.caret_height = 6;
  style.caret_height_at_corners = 6;
  style.caret_corner_offset_distance = 4;
  struct Case {
    const char* what;
    Alignment alignment;
    bool has_caret;
    Vector2f points[3];
  };
  // Expected values from python3, e = 1 + 4 (1 - 1/sqrt(2)).
  const Case cases[] = {
      {"beside, anchor on the left",
       Alignment(1, 2, 1),
       true,
       {{36, 0}, {27.828427f, 8.171573f}, {27.828427f, -8.171573f}}},
      {"centred: pointing left",
       Alignment(1, 1, 1),
       true,
       {{-36, 0}, {-27.828427f, -8.171573f}, {-27.828427f, 8.171573f}}},
      {"above the anchor",
       Alignment(1, 1, 2),
       true,
       {{0, -16}, {-8.171573f, -7.828427f}, {8.171573f, -7.828427f}}},
      {"at a corner",
       Alignment(1, 3, 3),
       true,
       {{-34, 14}, {-28.552285f, 5.828427f}, {-25.828427f, 8.552285f}}},
      {"no horizontal attachment", Alignment(0, 0, 0), false, {}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    // Half sizes are 30 and 10. Beside the anchor the tip is at 30 + 6 = 36 and the base at 30 -
    // 2.17 = 27.83, measured from the box centre and not from its low corner.
    BackgroundElement box = Box({0, 0}, {60, 20}, 0xFFFFFFFF);
    kvtcore::vector::FinishBackground(box, style, c.alignment, 1);
    // Holds for the case without a caret too, because the radius is set before the early return.
    CHECK(box.corner_radius == 4);
    REQUIRE(box.has_caret == c.has_caret);
    if (!c.has_caret) continue;
    for (int i = 0; i < 3; ++i) {
      CAPTURE(i);
      CHECK(Near(box.caret_points[i], c.points[i]));
    }
  }
  SUBCASE("corner radius by shape") {
    // The pill's 10 is half the height of 20 and ignores the style's radius of 4. An unlisted
    // shape such as 7 gets square corners.
    const std::pair<int32_t, float> shapes[] = {{1, 0}, {2, 4}, {3, 10}, {7, 0}};
    for (const auto& [shape, radius] : shapes) {
      CAPTURE(shape);
      style.shape_type = shape;
      BackgroundElement box = Box({0, 0}, {60, 20}, 0);
      kvtcore::vector::FinishBackground(box, style, Alignment(0, 0, 0), 1);
      CHECK(box.corner_radius == radius);
    }
  }
}

TEST_CASE("the GL box is one quad, or a quad inside an eight-triangle frame") {
  BackgroundElement box = Box({0, 0}, {20, 10}, 0x80112233);
  // Set for both subcases: the width passed to MakeGLBackground, not this outline, decides whether
  // there is a frame.
  box.outline = Outline(0xFF445566, 16);
  SUBCASE("without a stroke") {
    const auto g = kvtcore::vector::MakeGLBackground(box, 0);
    REQUIRE(g.vertices.size() == 4);
    CHECK(g.indices == std::vector<uint16_t>{0, 1, 2, 3, 2, 1});
    CHECK((g.vertices[0].x == 0 && g.vertices[0].y == 10));
    // The fill is packed as alpha, red, green, blue and comes out as red, green, blue, alpha, with
    // the colour not multiplied by the alpha of 0x80.
    CHECK(std::vector<int>(g.vertices[3].rgba, g.vertices[3].rgba + 4) ==
          std::vector<int>{0x11, 0x22, 0x33, 0x80});
  }
  SUBCASE("with a stroke of another colour") {
    const auto g = kvtcore::vector::MakeGLBackground(box, 2);
    REQUIRE(g.vertices.size() == 12);
    // 6 indices for the inner quad and 8 x 3 = 24 for the frame.
    REQUIRE(g.indices.size() == 30);
    CHECK((g.vertices[0].x == 2 && g.vertices[0].y == 8));
    // Same place as vertex 0, but a vertex of its own, because each vertex carries one colour and
    // the frame's differs from the fill.
    CHECK((g.vertices[4].x == 2 && g.vertices[4].y == 8));
    CHECK((g.vertices[11].x == 20 && g.vertices[11].y == 0));
    CHECK(g.vertices[0].rgba[0] == 0x11);
    CHECK(g.vertices[4].rgba[0] == 0x44);
    // Every frame triangle uses a stroke-coloured vertex only.
    for (size_t i = 6; i < g.indices.size(); ++i) CHECK(g.indices[i] >= 4);
  }
}

}  // namespace point_label_backgrounds_test
