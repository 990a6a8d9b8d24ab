/*
 * Exercises RenderPointLabel from creation through layout, placement, animation, cloning and
 * drawing, using elements of known size so that the expected rectangles can be worked out by hand.
 * A label is built from one or two groups and a camera that projects its anchor, and its bounds
 * can be read as soon as CreateLabel returns. Boxes behind texts come later: a test calls Update
 * before it reads backgrounds(), and again after changing the pin or the secondary group's
 * visibility. Bounds are in screen pixels with y growing downward, while backgrounds and the
 * secondary drawing offset have y growing upward, so "below" means larger numbers in the first and
 * smaller ones in the second.
 */
#include "Vector/labels/render_label_test_util.h"
#include "Vector/labels/render_point_label.h"
#include "Vector/labels/view_label_camera.h"
#include "Vector/render_tiles/labelable_feature.h"
#include "model/tile/KVTPointOfInterest.h"
#include "platform_messages/object_array.h"
#include "renderer/animation3d.h"
#include "renderer/render_target.h"
#include "renderer/report_recorder_test_util.h"
#include "renderer/time.h"
#include "renderer/vector/camera.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"

#include <doctest/doctest.h>

#include <memory>
#include <string>
#include <vector>

namespace render_point_label_test {

using kvtcore::model::Alignment;
using kvtcore::model::Rectangle2f;
using kvtcore::vector::RenderPointLabel;
using kvtcore::vector::testing::FlatCamera;
using kvtcore::vector::testing::MakeGroup;

using Position = RenderPointLabel::AbsolutePosition;

// A clock that moves when a test assigns now, so animation progress depends on chosen steps and
// not on how fast the test runs.
struct FakeTime final : kvtcore::renderer::Time {
  double CurrentUpTime() const override { return now; }
  double now = 100;
};

// A label anchored at (100, 100): a primary group of one w1 x h1 box and, when w2 > 0, a
// secondary group of one w2 x h2 box with the given alternatives.
std::unique_ptr<RenderPointLabel> MakeLabel(float w1, float h1, float w2, float h2,
                                            std::vector<Alignment> alternatives,
                                            float padding_eighths = 0, float text_scale = 1,
                                            Position at = {{100, 100}}) {
  RenderPointLabel::LayoutStyle style;
  // The style holds the padding in eighths of a pixel at scale 1: 32 gives the 4 pixels that the
  // layout tests expect.
  style.inter_group_padding = padding_eighths;
  FlatCamera camera;
  // text_scale goes to the label and to both groups, so the boxes and the minimum tap size are
  // worked out at the same scale. A w2 of zero or less passes a null secondary group, which is how
  // the tests ask for a label with a primary group alone.
  return RenderPointLabel::CreateLabel(
      at, text_scale, MakeGroup({{w1}}, h1, text_scale),
      w2 > 0 ? MakeGroup({{w2}}, h2, text_scale) : nullptr, false, std::move(alternatives),
      Alignment(1, 1, 1), kvtcore::vector::testing::FixedLayoutStyle(style), false, camera);
}

Rectangle2f Box(const std::shared_ptr<kvtcore::model::Region2f>& r) {
  // REQUIRE ends the test case on failure, so a missing region is reported here and not
  // dereferenced on the next line.
  REQUIRE(r != nullptr);
  return r->BoundingBox();
}

// A point label's primary group is one region.
Rectangle2f Box(const std::vector<std::shared_ptr<kvtcore::model::Region2f>>& regions) {
  REQUIRE(regions.size() == 1);
  return Box(regions.front());
}

// The minimum is 44 points on each axis separately, multiplied by the scale and centred on the
// anchor. At scale 2 that is 88 pixels, 44 to either side of 100, hence 56 to 144. For the 100 x
// 10 label only the height is raised: 100 - 22 = 78 to 122.
TEST_CASE("a small label taps in at least 44 points square, a large one in its own bounds") {
  struct Case {
    float w, h, text_scale;
    Rectangle2f tap;
  };
  const Case cases[] = {
      // A 10 x 10 icon at pixel scale 2 covers 20 x 20 pixels but taps in 88 x 88.
      {10, 10, 2, Rectangle2f(56, 56, 144, 144)},
      // Wide but low: the width stays, the height grows to 44.
      {100, 10, 1, Rectangle2f(50, 78, 150, 122)},
      {100, 60, 1, Rectangle2f(50, 70, 150, 130)},
  };
  for (const Case& c : cases) {
    CAPTURE(c.w);
    auto label = MakeLabel(c.w, c.h, 0, 0, {}, 0, c.text_scale);
    REQUIRE(label != nullptr);
    const std::vector<Rectangle2f> taps = label->GetTappableBounds();
    REQUIRE(taps.size() == 1);
    CHECK(taps[0] == c.tap);
    // The probe is a one-pixel square just inside the corner with the largest x and y. For the 10
    // x 10 icon it spans 142 to 143, far outside the drawn 20 x 20 pixels, so a hit there proves
    // that the enlarged area is what counts.
    CHECK(label->IsHitByTap(Rectangle2f(c.tap.max_point().x - 2, c.tap.max_point().y - 2,
                                        c.tap.max_point().x - 1, c.tap.max_point().y - 1)));
    // This probe begins one pixel past the right edge and lies near the top of the screen, so it
    // misses the tap area on both axes.
    CHECK_FALSE(
        label->IsHitByTap(Rectangle2f(c.tap.max_point().x + 1, 0, c.tap.max_point().x + 2, 1)));
  }
}

TEST_CASE("a hidden point label has no tap bounds and takes no tap") {
  auto label = MakeLabel(10, 10, 0, 0, {});
  REQUIRE(label != nullptr);
  const Rectangle2f at_anchor(99, 99, 101, 101);
  // The same probe must hit while the label is shown; otherwise the miss expected after hiding
  // would prove nothing.
  REQUIRE(label->IsHitByTap(at_anchor));

  // Setting the flag is followed by UpdateVisibility, and the test looks at visible() and the tap
  // bounds after both calls. Showing the label again below goes through the same pair.
  label->set_should_hide(true);
  label->UpdateVisibility(15);
  REQUIRE_FALSE(label->visible());
  CHECK(label->GetTappableBounds().empty());
  CHECK_FALSE(label->IsHitByTap(at_anchor));
  // Its bounds for placement stay: only taps go through it.
  CHECK(label->Bounds().size() == 1);

  label->set_should_hide(false);
  label->UpdateVisibility(15);
  CHECK(label->GetTappableBounds().size() == 1);
  CHECK(label->IsHitByTap(at_anchor));
}

// Alignment's second argument picks the horizontal side and its third the vertical one: 1 is
// centred, 2 is left or above, 3 is right or below. The first argument lines up the edges when the
// group is above or below: 3 makes the left edges meet, 2 the right ones. Below the primary, the
// top is 120 + 1 + 4 = 125. Along the axis of displacement the expected box is one pixel shorter
// than the group, so it ends at 136, and the one on the right runs from 115 to 144.
TEST_CASE("the secondary group sits beside the primary, one pixel and the padding apart") {
  struct Case {
    Alignment alignment;
    Rectangle2f secondary;
  };
  // Primary 20 x 40 centred on (100, 100): x 90-110, y 80-120. Secondary 30 x 12, padding 4.
  const Case cases[] = {
      {Alignment(1, 1, 3), Rectangle2f(85, 125, 115, 136)},  // below: starts 5 down
      {Alignment(1, 1, 2), Rectangle2f(85, 64, 115, 75)},    // above
      {Alignment(1, 3, 1), Rectangle2f(115, 94, 144, 106)},  // right
      {Alignment(1, 2, 1), Rectangle2f(56, 94, 85, 106)},    // left
      {Alignment(3, 1, 3), Rectangle2f(90, 125, 120, 136)},  // below, right edges 10 apart
      {Alignment(2, 1, 2), Rectangle2f(80, 64, 110, 75)},    // above, left edges 10 apart
  };
  for (const Case& c : cases) {
    CAPTURE(int(c.alignment.value()));
    // 32 eighths are the 4 pixels of padding used in the expected boxes.
    auto label = MakeLabel(20, 40, 30, 12, {c.alignment}, 32);
    REQUIRE(label != nullptr);
    CHECK(Box(label->PrimaryGroupBounds()) == Rectangle2f(90, 80, 110, 120));
    CHECK(Box(label->SecondaryGroupBounds()) == c.secondary);
    CHECK(label->Bounds().size() == 2);
  }
  // Bounds() lists what is visible and drops to the primary region alone, while
  // SecondaryGroupBounds() still returns the laid-out region. The current alignment reads as null
  // while the group is hidden, so a caller has to test the pointer before using it.
  SUBCASE("a hidden secondary group leaves the visible bounds but keeps its own") {
    auto label = MakeLabel(20, 40, 30, 12, {Alignment(1, 1, 3)}, 32);
    label->SetSecondaryGroupVisible(false);
    CHECK(label->Bounds().size() == 1);
    CHECK(label->SecondaryGroupBounds() != nullptr);
    CHECK(label->GetCurrentSecondaryAlignment() == nullptr);
  }
}

// The label remembers which candidate it settled on, and a new pass starts from that one instead
// of from the head of the list. With three candidates, each pass therefore makes two further
// tries.
TEST_CASE("alternative secondary positions are each tried once, the settled one first") {
  auto label =
      MakeLabel(20, 20, 30, 12, {Alignment(1, 3, 1), Alignment(1, 2, 1), Alignment(1, 1, 3)});
  REQUIRE(label != nullptr);
  FlatCamera camera;
  std::vector<int> tried;
  // Each try moves the label to another candidate and must succeed while
  // HasAnotherAlternateSecondaryPosition() is true. The alignment is logged as two digits,
  // horizontal then vertical attachment, so Alignment(1, 2, 1) is recorded as 21 and Alignment(1,
  // 1, 3) as 13.
  auto walk = [&] {
    while (label->HasAnotherAlternateSecondaryPosition()) {
      REQUIRE(label->TryAlternateSecondaryPosition(camera));
      tried.push_back(label->current_alignment().horizontal_attachment() * 10 +
                      label->current_alignment().vertical_attachment());
    }
  };
  // The label starts at 31, its first alternative, which counts as tried already; the walk records
  // the remaining 21 and 13.
  walk();
  CHECK(tried == std::vector<int>{21, 13});  // twice, then no more
  // The next pass starts from where the label settled and tries the other two.
  tried.clear();
  // SelectFirstCandidate opens the second pass at 13, where the first one ended. The candidates
  // not yet tried in this pass then follow in list order, 31 before 21.
  label->SelectFirstCandidate(camera, false);
  CHECK(label->current_alignment().vertical_attachment() == 3);
  walk();
  CHECK(tried == std::vector<int>{31, 21});
  // The initial alignment is now the one this pass began with, 13, and not the first in the list,
  // although the walk has just ended on 21. Below a primary box that ends at y = 110, with no
  // padding, the group starts at 110 + 1 = 111.
  label->ResetToInitialSecondaryAlignment(camera);
  CHECK(label->GetCurrentSecondaryAlignment()->value() == Alignment(1, 1, 3).value());
  CHECK(Box(label->SecondaryGroupBounds()).min_point().y == 111);
}

// The order of precedence is the preferred alignment, then the relative list, then the style's
// list, and a value seen earlier is dropped. Here five entries shrink to three: the second (1, 1,
// 3) and the second (1, 3, 1) disappear.
TEST_CASE("secondary alternatives are listed once each, preferred first, with a default") {
  const Alignment preferred(1, 1, 3);
  const std::vector<Alignment> relative = {Alignment(1, 1, 3), Alignment(1, 3, 1)};
  const std::vector<Alignment> style = {Alignment(1, 3, 1), Alignment(1, 2, 1)};
  // Alignments are compared by their packed value: the first argument in the lowest bits, the
  // second shifted by 4 and the third by 6. Alignment(1, 1, 3) is 0xC0 + 0x10 + 0x01 = 0xD1.
  auto values = [](const std::vector<Alignment>& list) {
    std::vector<int> v;
    for (const Alignment& a : list) v.push_back(a.value());
    return v;
  };
  CHECK(values(RenderPointLabel::MakeSecondaryAlignments(&preferred, relative, style)) ==
        std::vector<int>{0xD1, 0x71, 0x61});
  // An all-zero alignment counts as no preference and is left out. With both lists empty the
  // result still holds one entry, 0x72, which unpacks to Alignment(2, 3, 1), so a caller gets a
  // position to use even without any input.
  const Alignment none(0, 0, 0);
  CHECK(values(RenderPointLabel::MakeSecondaryAlignments(&none, {}, {})) == std::vector<int>{0x72});
}

TEST_CASE("a label is made only with rows and an anchor that projects") {
  FlatCamera camera;
  // Points left of horizon_x do not project in this camera. With the horizon at 0, an anchor at x
  // = 5 is visible and one at x = -5 is not.
  camera.horizon_x = 0;
  auto make = [&](std::vector<std::vector<float>> rows, Position at) {
    return RenderPointLabel::CreateLabel(at, 1, MakeGroup(std::move(rows), 10), nullptr, false, {},
                                         Alignment(1, 1, 1), {}, false, camera);
  };
  // Creation fails with a null pointer for an empty list of rows and for an anchor that does not
  // project, so callers have to check the result before using it.
  CHECK(make({{10}}, {{5, 5}}) != nullptr);
  CHECK(make({}, {{5, 5}}) == nullptr);
  CHECK(make({{10}}, {{-5, 5}}) == nullptr);
  auto label = make({{10}}, {{5, 5}});
  // Without a secondary group the alignment and bounds queries return null, and there is no other
  // position to try.
  CHECK(label->GetCurrentSecondaryAlignment() == nullptr);
  CHECK_FALSE(label->HasAnotherAlternateSecondaryPosition());
  CHECK(label->SecondaryGroupBounds() == nullptr);
}

// The map's camera over a 400 x 300 target at zoom 12, looking at the world's origin.
kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::Camera> MapCamera(double tilt, double bearing) {
  using kvtcore::KVTx_base::kAdoptReference;
  // The target is 400 x 300 and the camera looks at the origin, so a label anchored at (0, 0)
  // appears at (200, 150), the centre used by the tests below.
  return kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::Camera>(
      new kvtcore::vector::Camera(
          kvtcore::KVTx_base::reffed_ptr<kvtcore::renderer::RenderTarget>(
              new kvtcore::renderer::RenderTarget(400, 300, 1, 1), kAdoptReference),
          kvtcore::vector::CameraPosition(kvtcore::model::Point2D(0, 0), 12, tilt, bearing, 0, 0,
                                          0.5235987901687622, 0, 0)),
      kAdoptReference);
}

// A label of one 40 x 10 box at the camera's target, in the map plane either by a rotation or
// by its style.
std::unique_ptr<RenderPointLabel> MapLabel(const kvtcore::vector::LabelCamera& camera,
                                           float rotation, bool map_plane_style = true) {
  RenderPointLabel::LayoutStyle style;
  // Projection 2 lays the label in the map plane, while 0 leaves an unrotated label as a billboard
  // that faces the screen.
  style.projection = map_plane_style ? 2 : 0;
  return RenderPointLabel::CreateLabel(
      {{0, 0}, rotation}, 1, MakeGroup({{40}}, 10), nullptr, false, {}, Alignment(1, 1, 1),
      kvtcore::vector::testing::FixedLayoutStyle(style), false, camera);
}

// The label's corners are placed on the ground and projected one by one, so the bounds follow both
// the map's bearing and the label's own rotation. Bearing is given in radians and rotation in
// degrees. A quarter turn of either one swaps 40 x 10 for 10 x 40, and a quarter turn of both
// gives 40 x 10 again.
TEST_CASE("a map-plane label's bounds are its ground corners as the camera sees them") {
  constexpr double kQuarter = 1.5707963267948966;
  // A default Position supplies the rotation that means none was given, so the cases follow the
  // type's default instead of repeating a value.
  const Position no_rotation;
  struct Case {
    const char* what;
    double tilt, bearing;
    float rotation;
    float width, height;  // of the bounding box, within a pixel and a half
  };
  const Case cases[] = {
      {"flat, north up", 0, 0, no_rotation.rotation, 40, 10},
      // The map turns under the camera and the label with it; a billboard would stay 40 wide.
      {"map turned a quarter", 0, kQuarter, no_rotation.rotation, 10, 40},
      {"label turned a quarter", 0, 0, 90, 10, 40},
      {"label and map turned back", 0, kQuarter, 90, 40, 10},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    const auto camera = MapCamera(c.tilt, c.bearing);
    const kvtcore::vector::ViewLabelCamera view(*camera);
    auto label = MapLabel(view, c.rotation);
    REQUIRE(label != nullptr);
    CHECK(label->in_map_plane());
    const Rectangle2f box = Box(label->PrimaryGroupBounds());
    // Approx allows epsilon * (1 + the larger magnitude), so 0.04 lets a 40-pixel side differ by
    // about 1.6 pixels and a 10-pixel side by about 0.44. The centre checks below allow roughly 2
    // pixels in x and 1.5 in y.
    CHECK(box.max_point().x - box.min_point().x == doctest::Approx(c.width).epsilon(0.04));
    CHECK(box.max_point().y - box.min_point().y == doctest::Approx(c.height).epsilon(0.04));
    // Centred on the anchor, the middle of the screen.
    CHECK((box.min_point().x + box.max_point().x) / 2 == doctest::Approx(200).epsilon(0.01));
    CHECK((box.min_point().y + box.max_point().y) / 2 == doctest::Approx(150).epsilon(0.01));
  }

  SUBCASE("under a tilt the far edge is shorter than the near one, and the box shallower") {
    const auto camera = MapCamera(0.8, 0);
    const kvtcore::vector::ViewLabelCamera view(*camera);
    auto label = MapLabel(view, no_rotation.rotation);
    REQUIRE(label != nullptr);
    const auto primary = label->PrimaryGroupBounds();
    REQUIRE(primary.size() == 1);
    const auto& region = primary.front();
    // The comparisons below rely on the order of the corners, so the region must keep its four
    // vertices and not be reduced to a bounding box.
    REQUIRE(region->NumberOfVertices() == 4);
    // Corners: left-bottom, right-bottom, right-top, left-top of the label; its top is north,
    // away from the camera, higher on screen.
    const auto v = [&](size_t i) { return region->VertexAtIndex(i); };
    // Screen y grows downward, so the far, top corner has the smaller y. The two widths compare
    // the far edge with the near one, and a height under 10 shows the foreshortening.
    CHECK(v(2).y < v(1).y);
    CHECK(v(2).x - v(3).x < v(1).x - v(0).x);
    CHECK(v(1).y - v(2).y < 10);
    // A billboard keeps its pixel size whatever the tilt.
    auto upright = MapLabel(view, no_rotation.rotation, false);
    CHECK_FALSE(upright->in_map_plane());
    CHECK(Box(upright->PrimaryGroupBounds()) == Rectangle2f(180, 145, 220, 155));
  }
}

TEST_CASE("a turned billboard's bounds turn on screen, whatever the map's bearing") {
  auto label = MakeLabel(20, 10, 0, 0, {}, 0, 1, Position{{100, 100}, 90});
  REQUIRE(label != nullptr);
  // The map is turned by a quarter on purpose. If the bearing were added to the label's 90
  // degrees, the box would come out 20 wide and 10 high again; the expected 10 x 20 around (200,
  // 150) shows that the label's rotation alone counts.
  const auto camera = MapCamera(0, 1.5707963267948966);
  const kvtcore::vector::ViewLabelCamera view(*camera);
  // A placeholder never lies in the map plane: its rotation turns it in the screen plane.
  auto placeholder = RenderPointLabel::CreateLabel({{0, 0}, 90}, 1, MakeGroup({{20}}, 10), nullptr,
                                                   false, {}, Alignment(1, 1, 1), {}, true, view);
  REQUIRE(placeholder != nullptr);
  CHECK_FALSE(placeholder->in_map_plane());
  CHECK(Box(placeholder->PrimaryGroupBounds()) == Rectangle2f(195, 140, 205, 160));
}

// The scale is the ratio of the distance to the camera's target and the depth of the anchor. It is
// 1 at the target, falls for anchors farther away, and stays 1 everywhere when the camera looks
// straight down, because the ground then has the same depth throughout.
TEST_CASE("with perspective scaling a label shrinks with its anchor's depth") {
  const auto flat = MapCamera(0, 0);
  const auto tilted = MapCamera(0.8, 0);
  const kvtcore::vector::ViewLabelCamera flat_view(*flat), tilted_view(*tilted);
  RenderPointLabel::LayoutStyle style;
  // Camera, scaling switch and anchor are the three things that vary; the group stays 40 x 10, so
  // a change in width comes from one of them.
  const auto make = [&](const kvtcore::vector::LabelCamera& camera, bool scaling,
                        kvtcore::model::Point2D at) {
    return RenderPointLabel::CreateLabel(
        {at}, 1, MakeGroup({{40}}, 10), nullptr, false, {}, Alignment(1, 1, 1),
        kvtcore::vector::testing::FixedLayoutStyle(style), false, camera, scaling);
  };
  // At the target the eye distance is the depth: nothing changes.
  auto at_target = make(tilted_view, true, {0, 0});
  CHECK(at_target->perspective_scale() == doctest::Approx(1));
  CHECK(Box(at_target->PrimaryGroupBounds()).max_point().x -
            Box(at_target->PrimaryGroupBounds()).min_point().x ==
        doctest::Approx(40).epsilon(0.03));
  // Farther north, deeper: smaller; without scaling, the same size.
  const kvtcore::model::Point2D far(0, 300000);
  auto scaled = make(tilted_view, true, far);
  auto unscaled = make(tilted_view, false, far);
  REQUIRE(scaled != nullptr);
  // The bound of 0.95 demands a visible reduction, so a scale that merely rounds to slightly less
  // than 1 does not pass.
  CHECK(scaled->perspective_scale() < 0.95f);
  CHECK(unscaled->perspective_scale() == 1);
  const float w = Box(scaled->PrimaryGroupBounds()).max_point().x -
                  Box(scaled->PrimaryGroupBounds()).min_point().x;
  // The reported scale and the laid-out width must agree: the bounds have to shrink by the same
  // factor that perspective_scale() returns, give or take about two pixels.
  CHECK(w == doctest::Approx(40 * scaled->perspective_scale()).epsilon(0.05));
  CHECK(Box(unscaled->PrimaryGroupBounds()).max_point().x -
            Box(unscaled->PrimaryGroupBounds()).min_point().x ==
        40);
  CHECK(make(flat_view, true, far)->perspective_scale() == doctest::Approx(1));
}

// The offset runs from the primary rectangle's lower left corner to the secondary's. Centred gives
// (40 - 30) / 2 = 5 and (20 - 12) / 2 = 4, above gives 20 + 4 = 24, below -12 - 4 = -16, right 40
// + 4 = 44 and left -30 - 4 = -34. With a first argument of 3 the secondary starts at the
// primary's middle, 20; with 2 it ends there, 20 - 30 = -10.
TEST_CASE("the secondary group's drawing offset follows the alignment; none is reported") {
  struct Case {
    Alignment alignment;
    float x, y;
  };
  // Primary rectangle 40 x 20, secondary 30 x 12, padding 4; y grows upward here.
  const Case cases[] = {
      {Alignment(1, 1, 2), 5, 24},    {Alignment(1, 1, 3), 5, -16},  {Alignment(1, 3, 1), 44, 4},
      {Alignment(1, 2, 3), -34, -16}, {Alignment(3, 1, 3), 20, -16}, {Alignment(2, 1, 2), -10, 24},
      {Alignment(1, 1, 1), 5, 4},
  };
  for (const Case& c : cases) {
    CAPTURE(int(c.alignment.value()));
    // The label's own primary group is 20 x 20 and its padding 0. The offsets follow the padding
    // and rectangle passed to SecondaryGroupOffset instead, while the 30 x 12 size comes from the
    // label's secondary group.
    auto label = MakeLabel(20, 20, 30, 12, {c.alignment});
    const kvtcore::math::Vector2f o = label->SecondaryGroupOffset(4, 40, 20);
    CHECK(o.x == c.x);
    CHECK(o.y == c.y);
  }
  // The recorder has to exist before the call that reports. A horizontal attachment of 0 names no
  // side: the offset falls back to the centred (5, 4), and one message carries the packed value,
  // 0x40 + 0x01 = 65.
  kvtcore::renderer::ReportRecorder recorder;
  auto label = MakeLabel(20, 20, 30, 12, {Alignment(1, 0, 1)});
  const kvtcore::math::Vector2f o = label->SecondaryGroupOffset(4, 40, 20);
  CHECK(o.x == 5);
  CHECK(o.y == 4);
  CHECK(recorder.messages() == std::vector<std::string>{"Invalid attachment: 65"});
}

// SetScale with an animated mode leaves the scale as it is. The clock starts with the first
// UpdateScaleAnimation call, so the time between the request and the first frame does not shorten
// the animation.
TEST_CASE("an animated scale change runs for 0.4 s from the first update, then settles") {
  FakeTime time;
  auto label = MakeLabel(10, 10, 0, 0, {});
  label->SetScale(2, RenderPointLabel::kScaleWithoutBounce);
  CHECK(label->scale() == 1);
  CHECK(label->UpdateScaleAnimation(time));
  REQUIRE(label->scale_animation() != nullptr);
  // The duration is the float 0.4 widened to double, so an exact comparison needs these digits;
  // the double literal 0.4 would not be equal.
  CHECK(label->scale_animation()->duration == 0.4000000059604645);
  // 0.2 s is half of the duration, and halfway from 1 to 2 is 1.5.
  time.now += 0.2;
  CHECK(label->UpdateScaleAnimation(time));
  CHECK(label->scale() == doctest::Approx(1.5).epsilon(0.001));
  // 0.5 s have now passed, more than the duration, and the scale stops at 2 without overshooting.
  // This update still returns true because it changes the scale; the following one returns false
  // and the animation is gone.
  time.now += 0.3;
  CHECK(label->UpdateScaleAnimation(time));
  CHECK(label->scale() == 2);
  CHECK_FALSE(label->UpdateScaleAnimation(time));
  CHECK(label->scale_animation() == nullptr);

  // The immediate mode sets the scale inside the call and leaves no animation behind, so the next
  // update has nothing to do.
  label->SetScale(0.5, RenderPointLabel::kScaleImmediately);
  CHECK(label->scale() == 0.5);
  CHECK_FALSE(label->UpdateScaleAnimation(time));
}

}  // namespace render_point_label_test

namespace render_point_label_test {

TEST_CASE("boxes behind texts merge within a group; only the primary group's point at the anchor") {
  using kvtcore::vector::RenderLabelGroup;
  using kvtcore::vector::testing::BoxedTextRows;
  constexpr uint32_t kAmber = 0xFFFFC107, kBlue = 0xFF1E88E5;
  // Each fill colour makes one row with a boxed text, so two equal colours give a group whose two
  // boxes can merge into one.
  auto group = [](std::vector<uint32_t> fills) {
    return std::make_unique<RenderLabelGroup>(std::make_shared<BoxedTextRows>(std::move(fills)),
                                              std::vector<int32_t>{}, 10,
                                              RenderLabelGroup::kPointLabel, 1, 1, 1, 1);
  };
  RenderPointLabel::LayoutStyle style;
  style.inter_group_padding = 32;  // 4 pixels
  auto label = RenderPointLabel::CreateLabel(
      {{100, 100}}, 1, group({kAmber, kAmber}), group({kBlue}), false, {Alignment(1, 1, 3)},
      Alignment(1, 1, 1), kvtcore::vector::testing::FixedLayoutStyle(style), false, FlatCamera());
  REQUIRE(label != nullptr);
  // Update builds the background boxes from the layout; the list is read after it.
  label->Update(1);
  const auto& boxes = label->backgrounds();
  // Three boxed rows leave two boxes, one for each group, with the primary group's first. The two
  // amber rows share one box, and the blue one stays apart because merging does not cross groups.
  REQUIRE(boxes.size() == 2);
  const auto& primary = boxes[0];
  const auto& secondary = boxes[1];
  CHECK(primary.fill_color == kAmber);
  CHECK(secondary.fill_color == kBlue);
  // One box over both rows of the primary group: two 12-pixel texts, their padding and the
  // outline outside them.
  CHECK(primary.max.y - primary.min.y >= 2 * 12 + 2 * 2 + 2 * 2);
  CHECK(primary.max.x - primary.min.x == doctest::Approx(48 + 4 + 2 * 2));
  CHECK(primary.has_caret);
  CHECK_FALSE(secondary.has_caret);
  // The secondary group sits below (y up): its box at most touches the primary group's.
  CHECK(secondary.max.y <= primary.min.y);
  CHECK(secondary.min.x >= primary.min.x);

  SUBCASE("a hidden secondary group draws no box") {
    label->SetSecondaryGroupVisible(false);
    // The boxes are built anew after the change, so the subcase reads backgrounds() again instead
    // of using the references taken earlier.
    label->Update(1);
    CHECK(label->backgrounds().size() == 1);
  }
}

}  // namespace render_point_label_test

namespace render_point_label_test {

// Pinning replaces the primary group with a pin when the feature asks for its icon to be hidden,
// and the secondary group is then placed against the pin. The second round, with the property off,
// shows that pinning by itself removes nothing.
TEST_CASE("a pinned point that hides its icon draws its secondary group beside the pin") {
  using kvtcore::vector::RenderLabelGroup;
  using kvtcore::vector::testing::BoxedText;
  using kvtcore::vector::testing::BoxedTextRows;
  constexpr uint32_t kBlue = 0xFF1E88E5;
  // An icon and a boxed text in one row.
  struct IconAndText final : RenderLabelGroup::ElementSource {
    std::vector<RenderLabelGroup::Row> ConfigureElements(int32_t,
                                                         const RenderLabelGroup::Fetch&) override {
      return {
          {std::make_shared<kvtcore::vector::testing::Box>(10, 10), std::make_shared<BoxedText>()}};
    }
  };
  const auto group = [](std::shared_ptr<RenderLabelGroup::ElementSource> source) {
    return std::make_unique<RenderLabelGroup>(std::move(source), std::vector<int32_t>{}, 10,
                                              RenderLabelGroup::kPointLabel, 1, 1, 1, 1);
  };
  for (const bool hides : {true, false}) {
    CAPTURE(hides);
    KVTPointOfInterest::Properties p;
    p.hideIconWhenPinned = hides;
    p.absolutePositions.push_back({.position = {100, 100}});
    const auto feature = std::make_shared<kvtcore::vector::POILabelableFeature>(
        KVTPointOfInterest::initWithProperties(p), nullptr, kvtcore::vector::IndoorLevelIDs(),
        nullptr, nullptr, kvtcore::vector::POILabelableFeature::PassIDs{21, 22, 24, 23}, nullptr,
        20, 0);
    RenderPointLabel::LayoutStyle style;
    style.inter_group_padding = 32;  // 4 pixels
    auto label = RenderPointLabel::CreateLabel(
        {{100, 100}}, 1, group(std::make_shared<IconAndText>()),
        group(std::make_shared<BoxedTextRows>(std::vector<uint32_t>{kBlue})), false,
        {Alignment(1, 1, 3)}, Alignment(1, 1, 1), kvtcore::vector::testing::FixedLayoutStyle(style),
        false, FlatCamera());
    REQUIRE(label != nullptr);
    // Whether the primary group hides is read from the attached feature, so the feature has to be
    // set before HidePrimaryWhenPinned() is asked.
    label->set_feature(feature);
    CHECK(label->HidePrimaryWhenPinned() == hides);
    label->Update(1);
    REQUIRE(label->backgrounds().size() == 2);
    // The value is copied because the next Update builds the list again, and the earlier position
    // is needed for comparison.
    const float secondary_top = label->backgrounds()[1].max.y;

    // Pinning marks the label for rebuilding, and the boxes are compared after the Update that
    // follows.
    label->SetPinned(true, 30, 40);
    CHECK(label->needs_rebuild());
    label->Update(1);
    if (!hides) {
      CHECK(label->backgrounds().size() == 2);
      continue;
    }
    // The primary group's box is gone; the secondary group's hangs below the 40-pixel pin that
    // stands on the anchor (y up), where it hung below the group centred on it.
    REQUIRE(label->backgrounds().size() == 1);
    CHECK(label->backgrounds()[0].fill_color == kBlue);
    // The pin stands on the anchor at y = 0 and reaches upward, whereas the primary group was
    // centred there and reached below it. The secondary box therefore moves up but must stay at or
    // below 0.
    CHECK(label->backgrounds()[0].max.y > secondary_top);
    CHECK(label->backgrounds()[0].max.y <= 0);
  }
}

// A 10 x 10 element carrying the animations given.
class Animated final : public kvtcore::vector::RenderLabelElement {
 public:
  Animated(ZRCRef<KVTx_LQVCIconAnimation> icon, ZRCRef<KVTx_LQVCTextAnimation> text)
      : icon_(std::move(icon)), text_(std::move(text)) {}
  // The text animation decides the type: an element that has one is a text, and any other is an
  // icon, even when it carries no animation at all.
  Type type() const override { return text_ != nullptr ? kText : kIcon; }
  float GetContentWidth() const override { return 10; }
  float GetContentHeight() const override { return 10; }
  std::string StringValue() const override { return "animated"; }
  // The raw pointers are borrowed. The element's own references keep the animations alive, and
  // null means that there is no animation of that kind.
  KVTx_LQVCIconAnimation* icon_animation() const override { return icon_.get(); }
  KVTx_LQVCTextAnimation* text_animation() const override { return text_.get(); }

 private:
  ZRCRef<KVTx_LQVCIconAnimation> icon_;
  ZRCRef<KVTx_LQVCTextAnimation> text_;
};

// Rows given as they stand.
class FixedRows final : public kvtcore::vector::RenderLabelGroup::ElementSource {
 public:
  explicit FixedRows(std::vector<kvtcore::vector::RenderLabelGroup::Row> rows)
      : rows_(std::move(rows)) {}
  std::vector<kvtcore::vector::RenderLabelGroup::Row>
  ConfigureElements(int32_t, const kvtcore::vector::RenderLabelGroup::Fetch&) override {
    // The arguments are ignored and the list is copied, but the copies share the same elements, so
    // a group works with the very objects that the test created.
    return rows_;
  }

 private:
  std::vector<kvtcore::vector::RenderLabelGroup::Row> rows_;
};

std::unique_ptr<kvtcore::vector::RenderLabelGroup>
FixedGroup(std::vector<kvtcore::vector::RenderLabelGroup::Row> rows) {
  using kvtcore::vector::RenderLabelGroup;
  return std::make_unique<RenderLabelGroup>(std::make_shared<FixedRows>(std::move(rows)),
                                            std::vector<int32_t>{}, 10,
                                            RenderLabelGroup::kPointLabel, 1, 1, 1, 1);
}

// Animations are keyed by an element's index, counted through the rows of the primary group and on
// into the secondary group. The plain boxes take 0 and 2 and get no entry; the animated icon is 1
// and the animated text 3.
TEST_CASE("the elements' own animations become the label's, counted across both groups") {
  using kvtcore::vector::testing::Box;
  const auto icon = KVTx_LQVCIconAnimation::create();
  const auto text = KVTx_LQVCTextAnimation::create();
  // Primary: a plain box, then (next row) an animated icon; secondary: a box, an animated text.
  auto label = RenderPointLabel::CreateLabel(
      {{100, 100}}, 1,
      FixedGroup({{std::make_shared<Box>(5, 5)}, {std::make_shared<Animated>(icon, nullptr)}}),
      FixedGroup({{std::make_shared<Box>(5, 5), std::make_shared<Animated>(nullptr, text)}}), false,
      {Alignment(1, 1, 3)}, Alignment(1, 1, 1), {}, false, FlatCamera());
  REQUIRE(label != nullptr);
  const auto& animations = label->animations();
  REQUIRE(animations.size() == 2);
  // The key is required first because at() throws on a missing key, which would hide which index
  // was wrong.
  REQUIRE(animations.count(1) == 1);
  CHECK(animations.at(1).icon.get() == icon.get());
  CHECK(animations.at(1).text == nullptr);
  REQUIRE(animations.count(3) == 1);
  CHECK(animations.at(3).text.get() == text.get());
  CHECK(animations.at(3).icon == nullptr);
}

TEST_CASE("a clone is the same label to its placer, with groups of its own and nothing drawn") {
  auto label = MakeLabel(20, 40, 30, 12, {Alignment(1, 3, 1), Alignment(1, 1, 3)}, 32);
  REQUIRE(label != nullptr);
  FlatCamera camera;
  // One try moves the label off its first alternative, so the clone must copy the current choice
  // and the progress through the candidates, not just the list.
  REQUIRE(label->TryAlternateSecondaryPosition(camera));
  label->SetPinned(true, 30, 40);
  label->SetScale(2, RenderPointLabel::kScaleImmediately);
  // The flag is cleared after the other changes, so a clone that is not dirty shows that cloning
  // keeps this state and does not itself ask for new labeling.
  label->ClearDirtyForLabelingFlag();

  const std::unique_ptr<RenderPointLabel> clone = label->Clone();
  REQUIRE(clone != nullptr);
  CHECK(clone->current_alignment().value() == label->current_alignment().value());
  CHECK(clone->GetCurrentSecondaryAlignment() != nullptr);
  CHECK(clone->GetCurrentSecondaryAlignment()->value() ==
        label->GetCurrentSecondaryAlignment()->value());
  CHECK(clone->HasAnotherAlternateSecondaryPosition() ==
        label->HasAnotherAlternateSecondaryPosition());
  CHECK(clone->pinned());
  CHECK_FALSE(clone->DirtyForLabeling());
  CHECK(clone->LabelCenter() == label->LabelCenter());
  // Bounds are copies: the clone's survive the original's next layout.
  const std::shared_ptr<kvtcore::model::Region2f> bounds = clone->SecondaryGroupBounds();
  CHECK(Box(bounds) == Box(label->SecondaryGroupBounds()));
  CHECK(bounds != label->SecondaryGroupBounds());
  CHECK(clone->Bounds().size() == 2);
  CHECK(clone->primary_group() != label->primary_group());
  CHECK(clone->primary_group()->width() == label->primary_group()->width());
  CHECK(clone->secondary_group()->justification() == label->secondary_group()->justification());
  // Nothing of the original's drawing: rebuilt, at the plain scale.
  CHECK(clone->needs_rebuild());
  // The original was set to scale 2, so a scale of 1 shows that the pop scale is left behind,
  // unlike the pin and the alignment.
  CHECK(clone->scale() == 1);
  CHECK(clone->scale_animation() == nullptr);
  CHECK(clone->StringValue() == label->StringValue());
}

TEST_CASE("a point label says whether its point is a search result, and so does its clone") {
  for (const bool search : {true, false}) {
    CAPTURE(search);
    KVTPointOfInterest::Properties p;
    if (search) p.attributes = kKVTPOIAttributeSearchResult;
    p.absolutePositions.push_back({.position = {100, 100}});
    const auto feature = std::make_shared<kvtcore::vector::POILabelableFeature>(
        KVTPointOfInterest::initWithProperties(p), nullptr, kvtcore::vector::IndoorLevelIDs(),
        nullptr, nullptr, kvtcore::vector::POILabelableFeature::PassIDs{21, 22, 24, 23}, nullptr,
        20, 0);
    auto label = MakeLabel(10, 10, 0, 0, {});
    REQUIRE(label != nullptr);
    // Without a feature a label does not count as a search result; the answer follows the
    // feature's attribute once it is attached.
    CHECK_FALSE(label->is_search_result());
    label->set_feature(feature);
    CHECK(label->IsSearchResult() == search);
    CHECK(label->is_search_result() == search);
    CHECK(label->Clone()->is_search_result() == search);
  }
}

TEST_CASE("a drawn point label is stable until a group waits for icons or its scale changes") {
  using kvtcore::KVTx_base::kAdoptReference;
  using kvtcore::vector::RenderLabelGroup;
  // A 10-pixel icon and a pending one.
  auto source = std::make_shared<kvtcore::vector::testing::BoxRows>(
      std::vector<std::vector<float>>{{10, -10}}, 10);
  auto label = RenderPointLabel::CreateLabel(
      {{100, 100}}, 1,
      std::make_unique<RenderLabelGroup>(source, std::vector<int32_t>{}, 10,
                                         RenderLabelGroup::kPointLabel, 1, 1, 1, 1),
      nullptr, false, {}, Alignment(1, 1, 1), {}, false, FlatCamera());
  REQUIRE(label != nullptr);
  const kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::Camera> camera(
      new kvtcore::vector::Camera(
          kvtcore::KVTx_base::reffed_ptr<kvtcore::renderer::RenderTarget>(
              new kvtcore::renderer::RenderTarget(400, 300, 1, 1), kAdoptReference),
          kvtcore::vector::CameraPosition(kvtcore::model::Point2D(0, 0), 12, 0, 0, 0, 0,
                                          0.5235987901687622, 0, 0)),
      kAdoptReference);
  // Drawing is what settles the label. The same call is repeated after each change, so a
  // difference in IsStable() comes from the change itself.
  auto draw = [&] { label->PrepareToDraw(nullptr, *camera, false, 0, nullptr); };

  CHECK_FALSE(label->IsStable());  // never drawn
  draw();
  CHECK(label->IsStable());
  // The group waits for the resource by name, and HandleResource below must be given the same
  // string to end that wait.
  label->primary_group()->AddPendingResource("icon/name=cafe&scale=4");
  CHECK_FALSE(label->IsStable());
  // loaded is set before the resource is handed over, so the source can already supply the icon
  // when the group responds to its arrival.
  source->loaded = true;
  label->primary_group()->HandleResource("icon/name=cafe&scale=4");
  CHECK_FALSE(label->IsStable());  // the arrived icon is not drawn yet
  draw();
  CHECK(label->IsStable());
  // Even a scale that is applied at once leaves the label unstable until the next draw shows it.
  label->SetScale(2, RenderPointLabel::kScaleImmediately);
  CHECK_FALSE(label->IsStable());
  draw();
  CHECK(label->IsStable());
}

}  // namespace render_point_label_test

namespace render_point_label_test {

// A view whose every point lies at `depth_scale` times the target's distance over its depth.
class DeepCamera final : public kvtcore::vector::LabelCamera {
 public:
  explicit DeepCamera(float depth_scale) : depth_scale_(depth_scale) {}
  std::optional<kvtcore::math::Vector2f>
  ScreenPointPx(const kvtcore::model::Point2D& p) const override {
    // World coordinates serve directly as pixels and every point projects, so anchors and expected
    // bounds share the same numbers.
    return kvtcore::math::Vector2f{float(p.x()), float(p.y())};
  }
  float zoom() const override { return 10; }
  float render_scale() const override { return 1; }
  float pixel_scale() const override { return 1; }
  // The point is ignored, which lets a case choose the perspective factor directly instead of
  // finding a tilt and distance that produce it.
  float PerspectiveScaleAt(const kvtcore::model::Point2D&) const override { return depth_scale_; }

 private:
  float depth_scale_;
};

// With perspective scaling the content scale is depth_scale * pop, and without it 1. It multiplies
// the 48-pixel text but not the padding: 0.5 gives 24 + 8 = 32, 1 gives 48 + 8 = 56 and 0.25 gives
// 12 + 8 = 20.
TEST_CASE("under perspective scaling the pop scale sizes the groups, their bounds and boxes") {
  using kvtcore::vector::RenderLabelGroup;
  using kvtcore::vector::testing::BoxedTextRows;
  struct Case {
    bool perspective_scaling;
    float depth_scale, pop, content_scale;
    // The group is one 48-pixel text (at content scale 1) with 4 pixels of padding on each
    // side; its box adds a 2-pixel stroke on each side.
    float bounds_width, box_width;
  };
  const Case cases[] = {
      {true, 0.5f, 1, 0.5f, 32, 32},
      {true, 0.5f, 2, 1, 56, 56},
      {true, 1, 0.25f, 0.25f, 20, 20},
      // Without perspective scaling the layout keeps its size: the drawing pops the icons and
      // texts around the anchor instead.
      {false, 0.5f, 2, 1, 56, 56},
  };
  for (const Case& c : cases) {
    CAPTURE(c.perspective_scaling);
    CAPTURE(c.pop);
    const DeepCamera camera(c.depth_scale);
    auto label = RenderPointLabel::CreateLabel(
        {{100, 100}}, 1,
        std::make_unique<RenderLabelGroup>(std::make_shared<BoxedTextRows>(),
                                           std::vector<int32_t>{}, 10,
                                           RenderLabelGroup::kPointLabel, 1, 1, 1, 1),
        nullptr, false, {}, Alignment(1, 1, 1), {}, false, camera, c.perspective_scaling);
    REQUIRE(label != nullptr);
    label->SetScale(c.pop, RenderPointLabel::kScaleImmediately);
    // The label was laid out on creation, before the pop scale was set; this call lays it out
    // again with the new scale.
    REQUIRE(label->UpdateCamera(camera));
    CHECK(label->primary_group()->content_scale() == c.content_scale);
    const Rectangle2f bounds = Box(label->PrimaryGroupBounds());
    CHECK(bounds.max_point().x - bounds.min_point().x == c.bounds_width);
    // A resized group must stay centred on its anchor, so both sides move by the same amount.
    CHECK((bounds.max_point().x + bounds.min_point().x) / 2 == 100);
    label->Update(1);
    REQUIRE(label->backgrounds().size() == 1);
    CHECK(label->backgrounds()[0].max.x - label->backgrounds()[0].min.x ==
          doctest::Approx(c.box_width));
  }
}

}  // namespace render_point_label_test

namespace render_point_label_test {

// The gap follows the side on which the group lies. On an edge it is 3 * 2 = 6 pixels along one
// axis: below starts at y = 106, and left ends at x = 94 and starts at 94 - 40 = 54. At a corner
// it is 2 * 2 = 4 pixels on both axes, so (1, 3, 3) starts at (104, 104).
TEST_CASE("a primary group whose box shows a caret at the anchor stands off it by the caret") {
  struct Case {
    Alignment anchor;
    bool supported;
    // The primary group's 40 x 20 pixel bounds around the anchor at (100, 100), y down.
    Rectangle2f bounds;
  };
  // Caret height 3 on edges, 2 at corners, in points; pixel scale 2 doubles them.
  const Case cases[] = {
      {Alignment(1, 1, 3), true, Rectangle2f(80, 106, 120, 126)},
      {Alignment(1, 1, 2), true, Rectangle2f(80, 74, 120, 94)},
      {Alignment(1, 3, 1), true, Rectangle2f(106, 90, 146, 110)},
      {Alignment(1, 2, 1), true, Rectangle2f(54, 90, 94, 110)},
      {Alignment(1, 3, 3), true, Rectangle2f(104, 104, 144, 124)},
      {Alignment(1, 2, 2), true, Rectangle2f(56, 76, 96, 96)},
      // A centred box has no caret to stand off by; an unsupported anchor shows none.
      {Alignment(1, 1, 1), true, Rectangle2f(80, 90, 120, 110)},
      {Alignment(1, 1, 3), false, Rectangle2f(80, 100, 120, 120)},
  };
  for (const Case& c : cases) {
    CAPTURE(int(c.anchor.value()));
    CAPTURE(c.supported);
    RenderPointLabel::LayoutStyle style;
    kvtcore::model::TextBoxStyle box;
    box.fill_color_ = 0xFFFFFFFF;
    box.caret_height_ = 3;
    box.caret_corner_offset_distance_ = 2;
    // For an unsupported anchor the list keeps its default, the caret is not shown, and the group
    // touches the anchor: y runs from 100 to 120.
    if (c.supported) box.supported_anchor_points_ = {c.anchor};
    style.text_box_style = box;
    // This camera reports two pixels per point, matching the scale of 2 given to the label and its
    // group, so a 20 x 10 box covers the 40 x 20 pixels in the table.
    struct TwoPixelCamera final : kvtcore::vector::LabelCamera {
      std::optional<kvtcore::math::Vector2f>
      ScreenPointPx(const kvtcore::model::Point2D& p) const override {
        return kvtcore::math::Vector2f{float(p.x()), float(p.y())};
      }
      float zoom() const override { return 10; }
      float render_scale() const override { return 1; }
      float pixel_scale() const override { return 2; }
    } camera;
    auto label = RenderPointLabel::CreateLabel(
        {{100, 100}}, 2, MakeGroup({{20}}, 10, 2), nullptr, false, {}, c.anchor,
        kvtcore::vector::testing::FixedLayoutStyle(style), false, camera);
    REQUIRE(label != nullptr);
    CHECK(Box(label->PrimaryGroupBounds()) == c.bounds);
  }
}

}  // namespace render_point_label_test

namespace render_point_label_test {

// Resolving waits until the anchor first projects and uses that camera's whole zoom level. The
// result is then kept: later zoom changes do not ask again, and a clone takes it over.
TEST_CASE("the layout style is resolved once, for the first camera the anchor projects in") {
  using kvtcore::vector::RenderLabelGroup;
  // One 20 x 10 box, its styles looked up with the tags {7}.
  struct TaggedRows final : RenderLabelGroup::ElementSource {
    std::vector<RenderLabelGroup::Row> ConfigureElements(int32_t,
                                                         const RenderLabelGroup::Fetch&) override {
      return {{std::make_shared<kvtcore::vector::testing::Box>(20, 10)}};
    }
    // The tags belong to the source, which the label's group keeps alive, so the bare pointer
    // recorded in Call stays valid as long as the label does.
    const KVTStyleTransformTags* transform_tags() const override { return &tags; }
    KVTStyleTransformTags tags{7};
  };
  struct Call {
    int32_t zoom;
    const KVTStyleTransformTags* tags;
  };
  std::vector<Call> calls;
  // The resolver records its calls through a reference, so calls is declared before the label and
  // outlives it.
  const auto resolver = [&calls](int32_t zoom, const KVTStyleTransformTags* tags) {
    calls.push_back({zoom, tags});
    RenderPointLabel::LayoutStyle style;
    style.anchor_offset_x = 80;  // 10 pixels
    style.projection = 2;
    return style;
  };
  // The constructor is used directly because CreateLabel returns null when the anchor does not
  // project, and this test needs a label that has not yet met a suitable camera.
  RenderPointLabel label(
      {{100, 100}}, 1,
      std::make_unique<RenderLabelGroup>(std::make_shared<TaggedRows>(), std::vector<int32_t>{}, 10,
                                         RenderLabelGroup::kPointLabel, 1, 1, 1, 1),
      nullptr, false, {}, Alignment(1, 1, 1), resolver, false);
  CHECK_FALSE(label.in_map_plane());
  CHECK(label.resolved_layout_style().anchor_offset_x == 0);

  FlatCamera camera;
  camera.horizon_x = 200;  // the anchor does not project
  // A failed update leaves the resolver uncalled, so the style is not fixed to the zoom of a view
  // in which the label cannot appear.
  CHECK_FALSE(label.UpdateCamera(camera));
  CHECK(calls.empty());

  camera.horizon_x = 0;
  // The fraction is dropped, not rounded: 12.7 reaches the resolver as 12.
  camera.zoom_level = 12.7f;
  REQUIRE(label.UpdateCamera(camera));
  REQUIRE(calls.size() == 1);
  CHECK(calls[0].zoom == 12);
  REQUIRE(calls[0].tags != nullptr);
  CHECK(*calls[0].tags == KVTStyleTransformTags{7});
  CHECK(calls[0].tags == label.style_transform_tags());
  // The style flattens the label onto the map and moves the group 10 pixels to the right.
  CHECK(label.in_map_plane());
  CHECK(label.resolved_layout_style().anchor_offset_x == 80);
  // The offset of 80 eighths is 10 pixels, so the 20 x 10 box is centred on (110, 100) and spans x
  // from 100 to 120.
  CHECK(Box(label.PrimaryGroupBounds()) == Rectangle2f(100, 95, 120, 105));

  // A zoom change that would alter a style looked up by zoom must leave the count at 1.
  camera.zoom_level = 16;
  REQUIRE(label.UpdateCamera(camera));
  CHECK(calls.size() == 1);
  CHECK(label.Clone()->resolved_layout_style().anchor_offset_x == 80);
}

}  // namespace render_point_label_test
