/*
 * Checks RenderLineLabel, first through its static geometry functions on small hand-made
 * polylines, then through whole labels that are fitted, cloned and drawn. Line and Turn build the
 * polylines; RoadName sets a label's passes, line, text and resources and fits it under a flat
 * camera, and DrawScene prepares it with a GL scene's renderer. A label has to be fitted before
 * its centerline, flip or bounds mean anything, and drawn before it has a text. Tests that draw a
 * label take its entities out of the renderer again.
 */
#include "Vector/labels/gl_label_scene_test_util.h"
#include "Vector/labels/render_label_test_util.h"
#include "Vector/labels/render_line_label.h"
#include "Vector/text_entities/metal_entity_resources_test_util.h"
#include "Vector/text_entities/render_text_group.h"
#include "model/polyline/kvt_polyline2d.h"
#include "model/polyline/kvt_polyline2f.h"
#include "renderer/directory_resource_finder_test_util.h"
#include "renderer/vector/camera.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"

#include <doctest/doctest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <numbers>
#include <vector>

namespace render_line_label_test {

using kvtcore::math::Vector2f;
using kvtcore::vector::RenderLineLabel;

// Takes the vertices by value and moves them on, so a braced list at the call site costs no second
// copy.
std::shared_ptr<KVTPolyline2f> Line(std::vector<Vector2f> v) {
  return KVTPolyline2f::initWithVertices(std::move(v));
}

// Two segments of length 100 whose bearings are `first` and `second` degrees.
std::shared_ptr<KVTPolyline2f> Turn(double first, double second) {
  // Both angles are headings from the x axis, not a heading and a turn: Turn(0, 61) bends by 61
  // degrees, Turn(170, 210) by 40.
  const double r1 = first * std::numbers::pi / 180, r2 = second * std::numbers::pi / 180;
  const Vector2f a{float(100 * std::cos(r1)), float(100 * std::sin(r1))};
  return Line({{0, 0}, a, {a.x + float(100 * std::cos(r2)), a.y + float(100 * std::sin(r2))}});
}

TEST_CASE("the text goes to the anchor's place on the line, a margin from either end") {
  struct Case {
    RenderLineLabel::Anchor anchor;
    float from, to;
  };
  // A 40-unit text on a 100-unit line, pixel scale 1 and text size 4: margin 8.
  const Case cases[] = {{1, 30, 70}, {3, 52, 92}, {0, 8, 48}, {2, 8, 48}};
  auto road = Line({{0, 0}, {50, 0}, {100, 0}});
  // Anchor 1 centers the text: (100 - 40) / 2 = 30. Anchor 3 ends at 100 - 8 = 92 and so starts at
  // 52, while 0 and 2 both start at the margin, 8.
  for (const Case& c : cases) {
    CAPTURE(c.anchor);
    RenderLineLabel::Settings settings;
    settings.anchor = c.anchor;
    settings.text_size = 4;
    auto fitted = RenderLineLabel::FitCenterline(*road, 40, settings);
    // A line with no place for the text gives nullptr, so the check has to end the test before the
    // vertices are read.
    REQUIRE(fitted != nullptr);
    CHECK(fitted->vertexAtIndex(0).x == doctest::Approx(c.from));
    CHECK(fitted->vertices().back().x == doctest::Approx(c.to));
  }
}

TEST_CASE("a window meeting a sharp bend slides back just past it, else forward") {
  RenderLineLabel::Settings settings;
  // The anchor keeps its default, which puts the window in the middle: the line is 95 + 115 = 210
  // long, and (210 - 40) / 2 = 85.
  settings.text_size = 4;
  // The bend is at 95 and the middle window is 85-125: 10 units into the window, so the window
  // moves back by 40 - 10 + 1 to 54-94.
  auto fitted = RenderLineLabel::FitCenterline(*Line({{0, 0}, {95, 0}, {95, 115}}), 40, settings);
  REQUIRE(fitted != nullptr);
  CHECK(fitted->vertexAtIndex(0).x == doctest::Approx(54));
  CHECK(fitted->vertices().back().x == doctest::Approx(94));

  // No room before the bend (at 30): the window moves forward past it onto the long leg.
  settings.anchor = 2;
  // With this anchor the window starts at the margin, 8-48, and the bend is 22 units into it.
  // Going back by 40 - 22 + 1 = 19 would start it at -11, off the line, so only the way forward is
  // left.
  fitted = RenderLineLabel::FitCenterline(*Line({{0, 0}, {30, 0}, {30, 200}}), 40, settings);
  REQUIRE(fitted != nullptr);
  CHECK(fitted->vertexAtIndex(0).x == doctest::Approx(30));
  // A start strictly past the corner leaves the bend out of the fitted line, which the zero
  // distance below confirms.
  CHECK(fitted->vertexAtIndex(0).y > 0);
  CHECK(RenderLineLabel::DistanceToFirstSharpBend(*fitted, 4) == 0);

  // Zig-zags everywhere: no place at all.
  settings.anchor = 1;
  // Each leg is 30 long and the text 40, so wherever the window lies it holds a right-angle
  // corner.
  CHECK(
      RenderLineLabel::FitCenterline(*Line({{0, 0}, {30, 0}, {30, 30}, {60, 30}, {60, 0}, {90, 0}}),
                                     40, settings) == nullptr);
}

TEST_CASE("sharp bends count from 60 degrees; a line of two vertices has none") {
  struct Case {
    double turn;
    bool sharp;
  };
  // The cases lie on both sides of 60 without testing 60 itself, and -90 shows that a turn to the
  // other side counts by its size.
  const Case cases[] = {{59, false}, {61, true}, {120, true}, {-90, true}, {10, false}};
  for (const Case& c : cases) {
    CAPTURE(c.turn);
    const float d = RenderLineLabel::DistanceToFirstSharpBend(*Turn(0, c.turn), 4);
    // The result is the distance along the line to the bend's vertex, here the 100 units of the
    // first segment. Zero stands for no sharp bend.
    CHECK(d == doctest::Approx(c.sharp ? 100 : 0));
  }
  CHECK(RenderLineLabel::DistanceToFirstSharpBend(*Line({{0, 0}, {5, 0}}), 4) == 0);
}

TEST_CASE("a text-only label turning more than 35 degrees between segments is too curvy") {
  struct Case {
    double first, second;
    bool curvy;
  };
  // 5 and 355 degrees are a turn of 10 degrees, not 350.
  const Case cases[] = {
      {0, 34, false}, {0, 36, true}, {5, 355, false}, {355, 5, false}, {170, 210, true}};
  // The last case crosses the half turn: 210 degrees is the same heading as -150, so a plain
  // difference could read 320 where the turn is 40.
  for (const Case& c : cases) {
    CAPTURE(c.first);
    CAPTURE(c.second);
    CHECK(RenderLineLabel::IsTooCurvyToDraw(*Turn(c.first, c.second)) == c.curvy);
  }

  RenderLineLabel::Settings settings;
  // The bend is 45 degrees: above the 35 that text alone may turn, but below the 60 from which a
  // bend is sharp. So the refusal comes from the curviness limit and not from the search for a
  // window.
  auto curvy = Line({{0, 0}, {20, 0}, {40, 20}});
  RenderLineLabel text_only(settings);
  CHECK_FALSE(text_only.UpdateCenterline(*curvy, 20));
  CHECK(text_only.too_curvy());
  settings.has_label_group = true;
  RenderLineLabel shield(settings);
  // The same line and width pass once the label has a group, as the limit holds for text-only
  // labels.
  CHECK(shield.UpdateCenterline(*curvy, 20));
}

TEST_CASE("text flips only strictly between just short of straight up and straight down") {
  struct Case {
    double bearing;
    bool flipped;
  };
  // Bearings are in radians. The answer changes between 1.5457 and 1.546 and again between 4.687
  // and 4.6874, about 0.025 short of a quarter turn (1.5708) and of three quarters (4.7124).
  const Case cases[] = {{1.5457, false}, {1.546, true},   {3.14, true},
                        {4.687, true},   {4.6874, false}, {0, false}};
  for (const Case& c : cases) {
    CAPTURE(c.bearing);
    CHECK(RenderLineLabel::ShouldFlip(c.bearing, true) == c.flipped);
    // With the second argument false, none of these bearings flips the text.
    CHECK_FALSE(RenderLineLabel::ShouldFlip(c.bearing, false));
  }
  auto road = Line({{100, 0}, {0, 0}});
  // Flipping reverses the vertices, so the text runs from x = 0 to x = 100, and y changes sign
  // because screen y grows downward while the baseline's grows upward.
  const std::vector<Vector2f> baseline =
      RenderLineLabel::TextBaselineForScreenCenterline(*Line({{100, 5}, {0, 5}}), true);
  CHECK(baseline == std::vector<Vector2f>{{0, -5}, {100, -5}});
  RenderLineLabel label({.anchor = 1, .text_size = 4});
  REQUIRE(label.UpdateCenterline(*road, 40));
  // The road runs from x = 100 to x = 0, a bearing of about 3.14, well inside the flipping range.
  CHECK(label.flipped());
}

TEST_CASE("the label's region is a band of its text size around the shifted line") {
  RenderLineLabel label({.anchor = 1, .pixel_scale = 2, .text_size = 5, .offset = 3});
  REQUIRE(label.UpdateCenterline(*Line({{0, 100}, {200, 100}}), 40));
  auto fitted = label.fitted_centerline();
  REQUIRE(fitted != nullptr);
  // Moved by -offset along (d.y, -d.x) = (0, -1): three pixels down the screen.
  CHECK(fitted->vertexAtIndex(0).y == doctest::Approx(103));
  const auto bounds = label.Bounds();
  REQUIRE(bounds.size() == 1);
  // The outline goes along one side of the line and back along the other, so each vertex of the
  // line counts twice.
  CHECK(bounds[0]->NumberOfVertices() == 2 * fitted->vertexCount());
  const kvtcore::model::Rectangle2f box = bounds[0]->BoundingBox();
  // The band reaches 5 to either side of y = 103, 10 in all, which is text size 5 times pixel
  // scale 2. The offset of 3 moves the line by 3, not by 6.
  CHECK(box.min_point().y == doctest::Approx(98));
  CHECK(box.max_point().y == doctest::Approx(108));
  // The text is centered, (200 - 40) / 2 = 80, and the band ends where the text does.
  CHECK(box.min_point().x == doctest::Approx(80));
  CHECK(box.max_point().x == doctest::Approx(120));
}

constexpr kvtcore::renderer::KVTPassID kPass = kvtcore::vector::testing::kGLLabelScenePass;

// The GL scene, its one pass taking the labels' texts.
struct DrawScene : kvtcore::vector::testing::GLLabelScene {
  void Draw(RenderLineLabel& label) { label.PrepareToDraw(&renderer, *camera, true, 0, &behavior); }
};

// "Quay Street" along a road given right to left (so flipped), fitted under the flat camera.
std::shared_ptr<RenderLineLabel> RoadName(std::shared_ptr<KVTEntityResources> resources) {
  RenderLineLabel::Settings settings;
  settings.text_size = 18;
  settings.offset = 2;
  settings.text_strokes_pass = kPass;
  settings.text_outlines_pass = kPass;
  auto label = std::make_shared<RenderLineLabel>(settings);
  label->set_line(KVTPolyline2D::initWithVector(
                      {kvtcore::model::Point2D(300, 150), kvtcore::model::Point2D(20, 150)}),
                  0);
  label->set_text({"Quay Street", kvtcore::vector::kLabelFontBold, 0, 0xFF1A237E, 0xFFFFFFFF, 3});
  label->set_entity_resources(std::move(resources));
  // The camera comes last, because the fit needs both the line and the text that is to go on it.
  REQUIRE(label->UpdateCamera(kvtcore::vector::testing::FlatCamera()));
  return label;
}

TEST_CASE("a clone keeps the fit and the text and makes its own text group, sprites and entities") {
  DrawScene scene;
  auto source = RoadName(scene.gl.resources);
  source->set_label_group(kvtcore::vector::testing::MakeGroup({{30}}, 12));
  scene.Draw(*source);
  REQUIRE(source->text_group() != nullptr);
  REQUIRE(source->text() != nullptr);
  // Set after the draw, so that the source has a text of its own, and before the clone is made, so
  // that a clone copying these flags would be caught.
  source->set_text_in_batch(true);
  source->set_icons_are_rendered_in_batch(true);

  const std::shared_ptr<RenderLineLabel> clone = source->Clone();
  CHECK(clone->clone_invariant_id() == source->clone_invariant_id());
  CHECK(clone->flipped());
  CHECK(clone->text_width() == source->text_width());
  REQUIRE(clone->fitted_centerline() != nullptr);
  // Equal vertices here and different region pointers below: the clone has the same geometry in
  // objects of its own.
  CHECK(clone->fitted_centerline()->vertices() == source->fitted_centerline()->vertices());
  REQUIRE(clone->Bounds().size() == 1);
  CHECK(clone->Bounds()[0] != source->Bounds()[0]);
  const auto polygon = [](const RenderLineLabel& label) {
    // Bounds returns regions by their base type, so the vertices can be read only after a cast,
    // which gives null for another kind of region.
    return std::dynamic_pointer_cast<kvtcore::model::Polygon2f>(label.Bounds()[0]);
  };
  REQUIRE(polygon(*clone) != nullptr);
  CHECK(polygon(*clone)->vertices() == polygon(*source)->vertices());
  REQUIRE(clone->label_group() != nullptr);
  CHECK(clone->label_group() != source->label_group());
  CHECK(clone->label_group()->width() == source->label_group()->width());
  // Its own, empty text group; no text, sprites or entities until it is drawn.
  REQUIRE(clone->text_group() != nullptr);
  CHECK(clone->text_group() != source->text_group());
  CHECK(clone->text_group()->texts().empty());
  CHECK(clone->text() == nullptr);
  CHECK(clone->composite_icon_sprites().empty());
  CHECK(clone->icon_entities().entities().empty());
  // The batches hold the source.
  CHECK_FALSE(clone->text_in_batch());
  CHECK_FALSE(clone->icons_are_rendered_in_batch());

  // Drawing gives the clone its text. The baseline points match the source's because the fit was
  // copied.
  scene.Draw(*clone);
  REQUIRE(clone->text() != nullptr);
  CHECK(clone->text() != source->text());
  CHECK(clone->text()->baseline_points() == source->text()->baseline_points());
  CHECK(clone->text_group()->entities_added());
  clone->RemoveEntitiesFromRenderer(&scene.renderer, &scene.behavior);
  source->RemoveEntitiesFromRenderer(&scene.renderer, &scene.behavior);

  // A source never drawn has no text group, and neither has its clone.
  CHECK(RoadName(scene.gl.resources)->Clone()->text_group() == nullptr);
}

TEST_CASE("on Metal a line label with a text animation draws styled text") {
  // Stays in scope for the whole test, so the resource directory is still set when the Metal
  // resources are made and the labels drawn.
  kvtcore::renderer::testing::ScopedKitResourceDirectory kit{
      std::filesystem::path(KVT_RESOURCE_BUNDLE_DIR) / "KVTCoreResources.bundle"};
  auto resources =
      kvt_vector_testing::MetalEntityResources(platform::metal::SystemDeviceKind::kRecording);
  REQUIRE(resources != nullptr);
  DrawScene scene;
  // The run without an animation is the control: the same label and resources must then give a
  // group with no style uniform.
  for (const bool animated : {false, true}) {
    CAPTURE(animated);
    auto label = RoadName(resources);
    if (animated) {
      // Only the text half of the animation is given; the icon half is null.
      label->SetAnimations({{0, kvtcore::vector::RenderLabel::LabelAnimation(
                                    nullptr, KVTx_LQVCTextAnimation::create())}},
                           false);
    }
    scene.Draw(*label);
    REQUIRE(label->text_group() != nullptr);
    const auto uniform = label->text_group()->style_uniform();
    CHECK((uniform != nullptr) == animated);
    // So is its clone's.
    auto clone = label->Clone();
    CHECK((clone->text_group()->style_uniform() != nullptr) == animated);
    label->RemoveEntitiesFromRenderer(&scene.renderer, &scene.behavior);
  }
  // Without Metal the group stays plain: styled text is a Metal pipeline.
  auto label = RoadName(scene.gl.resources);
  // The same animation as in the Metal runs, so that the resources are the only difference.
  label->SetAnimations({{0, kvtcore::vector::RenderLabel::LabelAnimation(
                                nullptr, KVTx_LQVCTextAnimation::create())}},
                       false);
  scene.Draw(*label);
  REQUIRE(label->text_group() != nullptr);
  CHECK(label->text_group()->style_uniform() == nullptr);
  label->RemoveEntitiesFromRenderer(&scene.renderer, &scene.behavior);
}

}  // namespace render_line_label_test
