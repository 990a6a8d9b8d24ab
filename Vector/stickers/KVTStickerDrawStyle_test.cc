/*
 * Checks the defaults, measured sizes and anchor projection of marker styles against real images,
 * views and cameras. The helpers build a camera and a solid icon, and most cases use the same 20 x
 * 40 pixel icon at scale 2, so the expected numbers carry over from one case to the next. The
 * alignment case also runs styles through kvtsdk::icon_offset, which ties the sprite's placement
 * to the same insets as insetSize.
 */
#include "Vector/base/atlas_test_util.h"
#include "Vector/stickers/KVTStickerDrawStyle.h"
#include "Vector/stickers/sticker_behavior.h"
#include "platform/uikit/image.h"
#include "platform/uikit/view.h"
#include "renderer/render_target.h"
#include "renderer/vector/camera.h"

#include <doctest/doctest.h>

#include <cmath>

namespace kvt_sticker_draw_style_test {

using kvtcore::KVTx_base::kAdoptReference;
using kvtcore::KVTx_base::reffed_ptr;
using kvtcore::model::Point2D;
using kvtcore::vector::Camera;
using kvtcore::vector::CameraPosition;
using platform::coregraphics::Point;
using platform::coregraphics::Rect;
using platform::coregraphics::Size;

constexpr double kPi = 3.141592653589793;

// The camera looks at the world point that the projection case also uses as marker position, so
// the marker sits at the target distance, where the icon's 40 pixels should measure 40 on screen.
// Tilt and bearing are in radians.
reffed_ptr<Camera> MakeCamera(double tilt, double bearing, float scale = 2) {
  reffed_ptr<kvtcore::renderer::RenderTarget> target(
      new kvtcore::renderer::RenderTarget(800, 600, scale, 1), kAdoptReference);
  const CameraPosition position(Point2D(1 << 20, 1 << 20), 15, tilt, bearing, 0, 0,
                                0.5235987901687622, 0, 0);
  return reffed_ptr<Camera>(new Camera(target, position), kAdoptReference);
}

// Width and height are bitmap pixels; dividing by scale gives points, so Icon(20, 40, 2) measures
// 10 x 20.
std::shared_ptr<platform::uikit::Image> Icon(int width, int height, double scale) {
  return platform::uikit::Image::imageWithCGImage(
      kvt_atlas_test::SolidImage(width, height, 10, 20, 30), scale,
      platform::uikit::ImageOrientation::kUp);
}

TEST_CASE("the short constructors give the marker defaults") {
  const auto icon = Icon(20, 40, 2);
  const auto style = KVTStickerDrawStyle::styleWithIcon(icon);
  CHECK(style->appearAnimation() == KVTStickerDrawStyle::kAppearAnimationPop);
  CHECK(style->anchor().x == 0.5);
  CHECK(style->anchor().y == 1);
  CHECK(style->bubbleAnchor().y == 0);
  CHECK_FALSE(style->viewUpdating());
  CHECK(style->opacity() == 1);
  // Compares pointers, not contents: copy() hands out another owner of the same object.
  CHECK(style->copy() == style);

  const auto view = platform::uikit::View::initWithFrame(Rect{Point{0, 0}, Size{30, 10}});
  const auto view_style = KVTStickerDrawStyle::styleWithView(view);
  CHECK(view_style->viewUpdating());
  CHECK_FALSE(view_style->bubbleUpdating());
  CHECK(view_style->iconView() == view);

  const auto pin = KVTStickerDrawStyle::styleWithPlaceholder(view, {0.5, 1}, {0.5, 0}, false, false,
                                                             false, 0, 0, 1);
  CHECK(pin->icon() == nullptr);
  CHECK(pin->iconView() == nullptr);
  CHECK(pin->pinView() == view);
  CHECK(pin->appearAnimation() == 0);
}

TEST_CASE("the inset size is the icon's size in points, or the view's bounds") {
  CHECK(KVTStickerDrawStyle::styleWithIcon(Icon(20, 40, 2))->insetSize().width == 10);
  CHECK(KVTStickerDrawStyle::styleWithIcon(Icon(20, 40, 2))->insetSize().height == 20);
  // The origin (5, 5) must not show up in the result, since only the size of the layer's bounds is
  // read.
  const auto view = platform::uikit::View::initWithFrame(Rect{Point{5, 5}, Size{30, 12}});
  const Size size = KVTStickerDrawStyle::styleWithView(view)->insetSize();
  CHECK(size.width == 30);
  CHECK(size.height == 12);
  CHECK(KVTStickerDrawStyle::styleWithIcon(nullptr)->insetSize().width == 0);
}

// A view whose content sits inside a shadow margin.
class ShadowedView : public platform::uikit::View {
 public:
  using View::View;
  // The order is top, left, bottom, right, so the width loses 2 + 4 and the height 1 + 3.
  platform::uikit::EdgeInsets alignmentRectInsets() const override { return {1, 2, 3, 4}; }
};

TEST_CASE("alignment insets shrink the inset size and move the anchor onto the aligned content") {
  // 10 x 20 points at scale 2, whose content lies 1 in at the top, 2 left, 3 at the bottom and
  // 4 right.
  const auto inset = Icon(20, 40, 2)->imageWithAlignmentRectInsets({1, 2, 3, 4});
  const auto style = KVTStickerDrawStyle::styleWithIcon(inset);
  CHECK(style->insetSize().width == 10 - 2 - 4);
  CHECK(style->insetSize().height == 20 - 1 - 3);
  // The default anchor, the bottom centre, of the content: half the inset height above the
  // plain image's (20 pixels), and off its centre by half the insets' difference, in pixels.
  const auto plain = kvtsdk::icon_offset(*KVTStickerDrawStyle::styleWithIcon(Icon(20, 40, 2)));
  CHECK(plain.x == 0);
  CHECK(plain.y == doctest::Approx(-0.5 * 2 * 20));
  const auto aligned = kvtsdk::icon_offset(*style);
  // The expected values measure from the image's centre to the anchor, y up, in pixels. The
  // content spans 2 to 6 of 10 points across, so its centre is 1 point left of the image's: x is
  // -2. Its bottom edge is at 17 of 20 points, 7 below the centre: y is 2 - 16 = -14.
  CHECK(aligned.x == doctest::Approx(2 * (2 - 4) / 2.0));
  CHECK(aligned.y == doctest::Approx(2 * (3 - 1) / 2.0 - 0.5 * 2 * 16));

  const auto view = std::make_shared<ShadowedView>(Rect{Point{0, 0}, Size{30, 12}});
  const Size size = KVTStickerDrawStyle::styleWithView(view)->insetSize();
  CHECK(size.width == 30 - 2 - 4);
  CHECK(size.height == 12 - 1 - 3);
}

TEST_CASE("projecting an anchor places that point of the sprite on screen in whole pixels") {
  const Point2D position(1 << 20, 1 << 20);
  // A 10 x 20 point icon at render scale 2 is 20 x 40 pixels.
  const auto icon = Icon(20, 40, 2);
  struct Case {
    double tilt, bearing, rotation;
    bool flat;
  };
  // In order: plain upright, upright under a turned camera, upright under a tilted one, flat with
  // its own quarter turn, and flat with tilt, bearing and rotation together.
  const Case cases[] = {{0, 0, 0, false},
                        {0, kPi / 2, 0, false},
                        {0.5, 0.3, 0, false},
                        {0, 0, kPi / 2, true},
                        {0.7, 1.0, 0.4, true}};
  for (const Case& c : cases) {
    CAPTURE(c.tilt);
    CAPTURE(c.bearing);
    CAPTURE(c.rotation);
    CAPTURE(c.flat);
    const auto camera = MakeCamera(c.tilt, c.bearing);
    const auto style = KVTStickerDrawStyle::styleWithIcon(icon, {0.5, 1}, {0.5, 0}, 1, c.flat,
                                                          false, c.rotation, 0, 1);
    // The style's own anchor is the marker's position itself.
    const auto own = style->projectAnchor({0.5, 1}, position, *camera);
    // Asking for the style's own anchor makes both offsets zero, so the 3D path has to agree with
    // the camera's plain projection of the position.
    const auto expected = camera->GetScreenCoordinatesPx(position);
    CHECK(own.x == std::round(expected.x));
    CHECK(own.y == std::round(expected.y));
    CHECK(own.x == std::round(own.x));
    // The top of the image is its height away from the bottom, whatever the turn.
    const auto top = style->projectAnchor({0.5, 0}, position, *camera);
    // With tilt, lean and perspective change the length, so only untilted cases are measured. The
    // tolerance is relative, about 2 pixels at 40, which leaves room for rounding in world units
    // and again on screen.
    if (c.tilt == 0) {
      CHECK(std::hypot(top.x - own.x, top.y - own.y) == doctest::Approx(40).epsilon(0.05));
    }
  }
  // Upright and north up, the top lies straight above; turned a quarter, straight to the right.
  const auto camera = MakeCamera(0, 0);
  const auto upright = KVTStickerDrawStyle::styleWithIcon(icon);
  const auto top = upright->projectAnchor({0.5, 0}, position, *camera);
  const auto own = upright->projectAnchor({0.5, 1}, position, *camera);
  // Exact equality holds because dx is 0 and the sine of angle 0 is 0, so the two points share one
  // world x.
  CHECK(top.x == own.x);
  CHECK(top.y == doctest::Approx(own.y - 40).epsilon(0.03));
  const auto turned =
      KVTStickerDrawStyle::styleWithIcon(icon, {0.5, 1}, {0.5, 0}, 1, false, false, kPi / 2, 0, 1);
  const auto right = turned->projectAnchor({0.5, 0}, position, *camera);
  // The cosine of kPi / 2 is not exactly 0 in floating point; rounding the offset to whole world
  // units removes the residue, so y can be compared exactly.
  CHECK(right.y == own.y);
  CHECK(right.x == doctest::Approx(own.x + 40).epsilon(0.03));
}

TEST_CASE("anchors that are not numbers project nowhere instead of crashing") {
  const auto camera = MakeCamera(0, 0);
  // The NaN sits in the style's own anchor, so it reaches dx even though the anchor asked for is
  // finite.
  const auto style = KVTStickerDrawStyle::styleWithIcon(Icon(20, 40, 2), {NAN, 1}, {0.5, 0}, 1,
                                                        false, false, 0, 0, 1);
  const auto p = style->projectAnchor({0.5, 0}, Point2D(0, 0), *camera);
  CHECK_FALSE(std::isfinite(p.x));
}

}  // namespace kvt_sticker_draw_style_test
