/*
 * Checks path construction by element counts, end points and boxes, and checks drawing by reading
 * single alpha bytes back from small bitmaps. Each case builds its own paths and canvases, so the
 * cases share no state and can run in any order. The drawing cases paint in opaque black, which
 * lets an alpha byte stand for coverage: 255 is fully covered and 0 untouched.
 */
#include "platform/coregraphics/bitmap_context.h"
#include "platform/coregraphics/color.h"
#include "platform/coregraphics/color_space.h"
#include "platform/coregraphics/image.h"
#include "platform/coregraphics/path.h"

#include <doctest/doctest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace kvt_coregraphics_path_test {

using platform::coregraphics::AffineTransform;
using platform::coregraphics::BitmapContext;
using platform::coregraphics::Color;
using platform::coregraphics::ColorSpace;
using platform::coregraphics::ImageAlphaInfo;
using platform::coregraphics::Path;
using platform::coregraphics::PathElement;
using platform::coregraphics::PathFillRule;
using platform::coregraphics::Point;
using platform::coregraphics::Rect;

// An absolute tolerance for end points that pass through acos, tan and atan2 and so miss whole
// numbers by a rounding error.
constexpr double kEps = 1e-9;

std::unique_ptr<BitmapContext> Canvas(int side) {
  return BitmapContext::create(
      nullptr, side, side, 8, static_cast<size_t>(side) * 4, ColorSpace::deviceRGB(),
      platform::coregraphics::BitmapInfoWithAlpha(ImageAlphaInfo::kPremultipliedLast));
}

// Pixels take four bytes with alpha last, hence the 3. The row length is asked of the context:
// with 80-byte rows, pixel (8, 8) has its alpha at 8 * 80 + 8 * 4 + 3 = 675.
int AlphaAt(const BitmapContext& c, int x, int y) {
  return c.data()[static_cast<size_t>(y) * c.bytesPerRow() + static_cast<size_t>(x) * 4 + 3];
}

std::shared_ptr<const Color> Black() {
  return Color::create(ColorSpace::deviceRGB(), {0, 0, 0, 1});
}

TEST_CASE("arcs end where their angles say and are traced by curves on the circle") {
  auto path = Path::create();
  // The arc runs from (15, 10) to (10, 15). The path is empty, so its first element is a move and
  // not a joining line.
  path->addArc(nullptr, {10, 10}, 5, 0, std::numbers::pi / 2, false);
  CHECK(path->elements().front().kind == PathElement::kMoveTo);
  CHECK(path->currentPoint().x == doctest::Approx(10));
  CHECK(path->currentPoint().y == doctest::Approx(15));
  // A clockwise arc over the same angles runs the other three quarters.
  auto back = Path::create();
  back->addArc(nullptr, {0, 0}, 1, 0, std::numbers::pi / 2, true);
  CHECK(back->elements().size() == 4);  // the move and three quarter curves
  // The curves pass through (-1, 0), where the control points on either side lie on the tangent x
  // = -1, so the box of control points reaches no further left than the circle.
  CHECK(back->boundingBox().origin.x == doctest::Approx(-1.0 - 0.0).epsilon(0.01));
}

TEST_CASE("an arc to a point rounds the corner between two lines") {
  struct Case {
    const char* name;
    Point start, p1, p2;
    double radius;
    size_t elements;  // after the move
    Point end;
  };
  // In the second row the tangent point is (0, 10), 20 short of the start, so a line comes before
  // the curve and two elements follow the move. The first row starts on its tangent point and
  // needs only the curve. In the last row the path doubles back on itself, which counts as
  // collinear.
  const Case cases[] = {
      {"quarter round from the tangent point", {0, 10}, {0, 0}, {10, 0}, 10, 1, {10, 0}},
      {"line to the tangent point first", {0, 30}, {0, 0}, {10, 0}, 10, 2, {10, 0}},
      {"radius 0 is a line to the corner", {0, 10}, {0, 0}, {10, 0}, 0, 1, {0, 0}},
      {"collinear points are a line to the corner", {0, 10}, {0, 0}, {0, -10}, 4, 1, {0, 0}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    auto path = Path::create();
    path->moveToPoint(nullptr, c.start);
    path->addArcToPoint(nullptr, c.p1, c.p2, c.radius);
    CHECK(path->elements().size() == c.elements + 1);
    CHECK(std::fabs(path->currentPoint().x - c.end.x) < kEps);
    CHECK(std::fabs(path->currentPoint().y - c.end.y) < kEps);
  }
  // Without a current point there is nothing to round.
  auto empty = Path::create();
  empty->addArcToPoint(nullptr, {0, 0}, {1, 0}, 1);
  CHECK(empty->isEmpty());
}

TEST_CASE("the bounding box holds control points; containment follows the fill rule") {
  auto curve = Path::create();
  curve->moveToPoint(nullptr, {0, 0});
  curve->addQuadCurveToPoint(nullptr, {5, 20}, {10, 0});
  // The curve itself rises only to y = 10; the height of 20 comes from the control point.
  const Rect box = curve->boundingBox();
  CHECK(box.size.width == 10);
  CHECK(box.size.height == 20);

  // Two nested squares: the inner one is a hole only under even-odd.
  auto rings = Path::create();
  // Both squares run the same way round, so (5, 5) has a winding number of 2: not zero, hence
  // inside, but even, hence outside under even-odd.
  rings->addRect(nullptr, {{0, 0}, {10, 10}});
  rings->addRect(nullptr, {{3, 3}, {4, 4}});
  CHECK(rings->containsPoint({5, 5}, PathFillRule::kWinding));
  CHECK_FALSE(rings->containsPoint({5, 5}, PathFillRule::kEvenOdd));
  CHECK(rings->containsPoint({1, 1}, PathFillRule::kEvenOdd));
  CHECK_FALSE(rings->containsPoint({11, 5}, PathFillRule::kWinding));
}

TEST_CASE("transforms apply to added points and points that are not finite are refused") {
  // Maps (x, y) to (2x + 1, 3y + 1), so the unit square becomes the box from (1, 1) to (3, 4).
  const AffineTransform t{2, 0, 0, 3, 1, 1};
  auto path = Path::create();
  path->addRect(&t, {{0, 0}, {1, 1}});
  const Rect box = path->boundingBox();
  CHECK(box.origin.x == 1);
  CHECK(box.size.width == 2);
  CHECK(box.size.height == 3);
  auto copy = path->copyByTransformingPath(AffineTransform::identity());
  // Equality is exact, and an identity transform leaves these small whole numbers unchanged.
  CHECK(*copy == *path);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  path->addLineToPoint(nullptr, {nan, 0});
  // The path has a current point, so a joining line would show up as an extra element if the
  // radius were checked too late.
  path->addArc(nullptr, {0, 0}, nan, 0, 1, false);
  CHECK(*copy == *path);
}

TEST_CASE("paths are filled, stroked and clipped inside bitmap contexts") {
  auto canvas = Canvas(20);
  auto square = Path::create();
  square->addRect(nullptr, {{4, 4}, {8, 8}});
  REQUIRE(canvas->fillPath(*square, PathFillRule::kWinding, *Black()));
  CHECK(AlphaAt(*canvas, 8, 8) == 255);
  CHECK(AlphaAt(*canvas, 2, 2) == 0);

  auto outline = Canvas(20);
  REQUIRE(outline->strokePath(*square, 2, *Black()));
  // A line of width 2 on the edge x = 4 covers x from 3 to 5, so pixel 4 is fully covered.
  CHECK(AlphaAt(*outline, 4, 8) == 255);  // on the left edge
  CHECK(AlphaAt(*outline, 8, 8) == 0);    // the inside stays empty

  auto clipped = Canvas(20);
  auto left = Path::create();
  left->addRect(nullptr, {{0, 0}, {8, 20}});
  // The clip is set before the fill and keeps x below 8: the fill spans the canvas, yet pixel 12
  // stays empty.
  clipped->clipToPath(*left, PathFillRule::kWinding);
  clipped->fillRect({{0, 0}, {20, 20}}, *Black());
  CHECK(AlphaAt(*clipped, 4, 4) == 255);
  CHECK(AlphaAt(*clipped, 12, 4) == 0);

  CHECK_FALSE(canvas->fillPath(*Path::create(), PathFillRule::kWinding, *Black()));
  // A transformation past the doubles' range draws nothing rather than overflowing.
  auto huge = Canvas(20);
  // The two scales multiply to 1e318, past the largest double of about 1.8e308, so the box is not
  // finite and the drawing calls return false.
  huge->scaleCTM(1e308, 1e308);
  huge->scaleCTM(1e10, 1e10);
  CHECK_FALSE(huge->fillPath(*square, PathFillRule::kWinding, *Black()));
  CHECK_FALSE(huge->fillPathShadow(*square, PathFillRule::kWinding, {1, 1}, 1e300, *Black()));
}

TEST_CASE("a path's shadow is moved by its offset and blurred evenly") {
  auto canvas = Canvas(40);
  auto square = Path::create();
  square->addRect(nullptr, {{10, 10}, {10, 10}});
  // The offset moves the square to rows 16 to 25. Blur 4 gives radius 2, and three passes spread
  // it by 6 pixels, to rows 10 to 31.
  REQUIRE(canvas->fillPathShadow(*square, PathFillRule::kWinding, {0, 6}, 4, *Black()));
  // Centre of the moved square is solid, the blur spreads past its edges symmetrically.
  CHECK(AlphaAt(*canvas, 15, 21) > 200);
  CHECK(AlphaAt(*canvas, 15, 12) > 0);
  // The moved square is centred on y = 21, so rows 12 and 29 mirror each other, each four rows
  // beyond the nearest covered one.
  CHECK(AlphaAt(*canvas, 15, 12) == AlphaAt(*canvas, 15, 29));
  CHECK(AlphaAt(*canvas, 15, 7) == 0);  // the offset moved the whole shadow down
  CHECK(AlphaAt(*canvas, 8, 21) > 0);
  // Columns 8 and 21 are each two pixels outside the covered columns 10 to 19.
  CHECK(AlphaAt(*canvas, 8, 21) == AlphaAt(*canvas, 21, 21));
  CHECK(AlphaAt(*canvas, 15, 2) == 0);
}

}  // namespace kvt_coregraphics_path_test
