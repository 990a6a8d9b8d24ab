// Outlines from corner and edge treatments and the shape generators, read back as the path
// commands they replay.
#include "platform/coregraphics/path.h"
#include "ui/design/corner_treatment.h"
#include "ui/design/edge_treatment.h"
#include "ui/design/path_generator.h"
#include "ui/design/shape_generators.h"
#include "ui/design/shape_scheme.h"

#include <doctest/doctest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace kvt_ui_design_shape_generators_test {

using platform::coregraphics::Path;
using platform::coregraphics::PathElement;
using platform::coregraphics::Point;
using platform::coregraphics::Size;

// An absolute tolerance, needed because arc ends come from sines and cosines: cos(pi / 2) in
// doubles is about 6e-17, not 0.
constexpr double kEps = 1e-9;

// Both differences must be strictly below the tolerance, so a NaN coordinate never counts as near.
bool Near(Point a, Point b) {
  return std::fabs(a.x - b.x) < kEps && std::fabs(a.y - b.y) < kEps;
}

// The end point of every element (the move's and lines' points, curves' ends).
std::vector<Point> Ends(const Path& path) {
  // Curves store their control points before the end point, so the end is index 1 for a quadratic
  // and index 2 for a cubic. A close adds no entry: the plain rectangle's six elements give five
  // ends.
  std::vector<Point> ends;
  for (const PathElement& e : path.elements()) {
    switch (e.kind) {
    case PathElement::kMoveTo:
    case PathElement::kLineTo:
      ends.push_back(e.points[0]);
      break;
    case PathElement::kQuadCurveTo:
      ends.push_back(e.points[1]);
      break;
    case PathElement::kCurveTo:
      ends.push_back(e.points[2]);
      break;
    case PathElement::kCloseSubpath:
      break;
    }
  }
  return ends;
}

// The lines of the path as (from, to) pairs.
std::vector<std::pair<Point, Point>> Lines(const Path& path) {
  // A side drawn only by a close is not listed, since closing neither adds a pair nor moves
  // `current` back to the start of the subpath.
  std::vector<std::pair<Point, Point>> lines;
  Point current;
  for (const PathElement& e : path.elements()) {
    // The pair has to be stored before the switch moves `current`; afterwards both ends would be
    // the same point.
    if (e.kind == PathElement::kLineTo) lines.push_back({current, e.points[0]});
    switch (e.kind) {
    case PathElement::kMoveTo:
    case PathElement::kLineTo:
      current = e.points[0];
      break;
    case PathElement::kQuadCurveTo:
      current = e.points[1];
      break;
    case PathElement::kCurveTo:
      current = e.points[2];
      break;
    case PathElement::kCloseSubpath:
      break;
    }
  }
  return lines;
}

// Direction counts: a line from (0, 30) to (0, 10) does not match a search for (0, 10) to (0, 30).
// The callers rely on this to check the clockwise order as well as the position.
bool HasLine(const Path& path, Point from, Point to) {
  for (const auto& [a, b] : Lines(path)) {
    if (Near(a, from) && Near(b, to)) return true;
  }
  return false;
}

TEST_CASE("path generators record commands and track their end point") {
  auto generator = KVTx_VKCPathGenerator::pathGeneratorWithStartPoint({3, 4});
  CHECK(Near(generator->endPoint(), {3, 4}));
  auto path = Path::create();
  generator->appendToCGPath(*path, nullptr);
  // The start point alone adds nothing to a path. Replaying emits the recorded commands without a
  // leading move, so whoever owns the path must position it first.
  CHECK(path->isEmpty());
  // The arc's end follows from its centre, radius and end angle: (10 + 5 cos(pi / 2), 10 + 5
  // sin(pi / 2)) = (10, 15).
  generator->addArcWithCenter({10, 10}, 5, 0, std::numbers::pi / 2, false);
  CHECK(Near(generator->endPoint(), {10, 15}));
  generator->addQuadCurveWithControlPoint({1, 1}, {2, 0});
  CHECK(Near(generator->endPoint(), {2, 0}));
  // One entry per added command; the start point is not counted as one.
  CHECK(generator->operations().size() == 2);
}

TEST_CASE("corner treatments make their generators in the corner's frame") {
  const double right = std::numbers::pi / 2;
  auto rounded0 =
      KVTx_VKCRoundedCornerTreatment::initWithRadius(0)->pathGeneratorForCornerWithAngle(right);
  // With radius 0 both ends collapse onto the corner itself, yet an arc command is still recorded,
  // unlike the base treatment at the end of this test, which records nothing.
  CHECK(Near(rounded0->startPoint(), {0, 0}));
  CHECK(Near(rounded0->endPoint(), {0, 0}));
  REQUIRE(rounded0->operations().size() == 1);
  CHECK(dynamic_cast<const KVTx_VKCPathArcToCommand*>(rounded0->operations()[0].get())->radius ==
        0);

  // Relative values scale with the view's height only.
  auto relative = KVTx_VKCCornerTreatment::cornerWithRadius(8, 1);
  // Value type 1 multiplies by the height: 8 * 40 = 320. Using the width would give 800. The start
  // lies on the y axis because the corner is entered along that side and left along the x axis.
  auto scaled = relative->pathGeneratorForCornerWithAngle(right, Size{100, 40});
  CHECK(Near(scaled->startPoint(), {0, 320}));

  auto curved = KVTx_VKCCurvedCornerTreatment::initWithSize({6, 3});
  // The curve's ends depend on the size alone: height 3 down the y axis and width 6 along the x
  // axis, whatever the angle.
  for (double angle : {right, 1.0, 2.5}) {
    auto g = curved->pathGeneratorForCornerWithAngle(angle);
    CHECK(Near(g->startPoint(), {0, 3}));
    CHECK(Near(g->endPoint(), {6, 0}));
  }
  auto sharp = KVTx_VKCCornerTreatment().pathGeneratorForCornerWithAngle(right);
  CHECK(sharp->operations().empty());
}

TEST_CASE("corner treatments compare by class, value type and value") {
  auto a = KVTx_VKCCornerTreatment::cornerWithRadius(4);
  auto b = KVTx_VKCCornerTreatment::cornerWithRadius(4);
  CHECK(a->isEqual(b.get()));
  CHECK(a->hash() == b->hash());
  // Each of these three differs from `a` in one respect: the class here, with the same value 4,
  // then the value type, then a null argument, which must compare unequal rather than crash.
  CHECK_FALSE(a->isEqual(KVTx_VKCCornerTreatment::cornerWithCut(4).get()));
  CHECK_FALSE(a->isEqual(KVTx_VKCCornerTreatment::cornerWithRadius(4, 1).get()));
  CHECK_FALSE(a->isEqual(nullptr));
  // The curve size and the relative value type must both survive the copy, as equality looks at
  // both.
  auto copy = KVTx_VKCCornerTreatment::cornerWithCurve({2, 3}, 1)->copy();
  CHECK(copy->isEqual(KVTx_VKCCornerTreatment::cornerWithCurve({2, 3}, 1).get()));
}

TEST_CASE("a triangle edge puts its apex by style, even when it runs backwards") {
  struct Case {
    double size;
    uint64_t style;
    std::vector<Point> ends;
  };
  // On an edge of length 10 the middle is 5, so the base runs from 5 - size to 5 + size. The apex
  // is at y = -size for style 0 and +size for style 1. Size 8 overshoots both ends: the base goes
  // from -3 to 13 and the last line comes back to 10, with no clamping.
  const Case cases[] = {
      {0, 0, {{5, 0}, {5, 0}, {5, 0}, {10, 0}}},
      {2, 0, {{3, 0}, {5, -2}, {7, 0}, {10, 0}}},
      {2, 1, {{3, 0}, {5, 2}, {7, 0}, {10, 0}}},
      {8, 1, {{-3, 0}, {5, 8}, {13, 0}, {10, 0}}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.size);
    auto g = KVTx_VKCTriangleEdgeTreatment::initWithSize(c.size, c.style)
                 ->pathGeneratorForEdgeWithLength(10);
    auto path = Path::create();
    // The generator does not emit its own move, so the path is placed at the start point by hand.
    // That move is ends[0], which is why the comparison below is shifted by one and five ends are
    // required for four expected points.
    path->moveToPoint(nullptr, g->startPoint());
    g->appendToCGPath(*path, nullptr);
    const std::vector<Point> ends = Ends(*path);
    REQUIRE(ends.size() == 5);
    for (size_t i = 0; i < 4; ++i) CHECK(Near(ends[i + 1], c.ends[i]));
  }
}

TEST_CASE("the rectangle generator outlines its corners and edges clockwise") {
  SUBCASE("the plain rectangle is a move, four lines and a close") {
    auto path = KVTx_VKCRectangleShapeGenerator::init()->pathForSize({100, 40});
    const auto& e = path->elements();
    // The size is required before indexing, since the checks below read elements 0 to 5 directly.
    REQUIRE(e.size() == 6);
    CHECK(e[0].kind == PathElement::kMoveTo);
    for (int i = 1; i <= 4; ++i) CHECK(e[i].kind == PathElement::kLineTo);
    CHECK(e[5].kind == PathElement::kCloseSubpath);
    // With y growing downwards this order is clockwise: top, right, bottom and left edge. The left
    // edge is a real line back to (0, 0), so the close that follows has no length to cover.
    const std::vector<Point> expected = {{0, 0}, {100, 0}, {100, 40}, {0, 40}, {0, 0}};
    const std::vector<Point> ends = Ends(*path);
    for (size_t i = 0; i < expected.size(); ++i) CHECK(Near(ends[i], expected[i]));
  }
  SUBCASE("rounded corners of radius 10 on 100 x 40") {
    auto generator = KVTx_VKCRectangleShapeGenerator::init();
    generator->setCorners(*KVTx_VKCCornerTreatment::cornerWithRadius(10));
    auto path = generator->pathForSize({100, 40});
    // The outline starts where the top-left arc begins, 10 down the left edge, not at the corner
    // point.
    CHECK(Near(path->elements()[0].points[0], {0, 10}));
    // The top edge loses one radius at each end: 100 - 2 * 10 = 80, from x = 10 to x = 90.
    CHECK(HasLine(*path, {10, 0}, {90, 0}));
    CHECK(HasLine(*path, {0, 30}, {0, 10}));  // the left edge, 20 long
  }
  SUBCASE("slant 10 gives a parallelogram") {
    auto generator = KVTx_VKCSlantedRectShapeGenerator::init();
    generator->setSlant(10);
    const std::vector<Point> ends = Ends(*generator->pathForSize({100, 40}));
    // The top corners move right by the slant and the bottom ones left by the same amount, so both
    // horizontal edges stay 100 long: 10 to 110 and -10 to 90.
    const std::vector<Point> expected = {{10, 0}, {110, 0}, {90, 40}, {-10, 40}, {10, 0}};
    REQUIRE(ends.size() == expected.size());
    for (size_t i = 0; i < expected.size(); ++i) CHECK(Near(ends[i], expected[i]));
  }
  SUBCASE("curved corners (8, 4) span 8 along horizontal edges and 4 along vertical ones") {
    auto path =
        KVTx_VKCCurvedRectShapeGenerator::initWithCornerSize({8, 4})->pathForSize({100, 40});
    // The horizontal edge is cut by the corner's width, 100 - 8 = 92, and the vertical one by its
    // height, 40 - 4 = 36.
    CHECK(HasLine(*path, {8, 0}, {92, 0}));
    CHECK(HasLine(*path, {0, 36}, {0, 4}));
  }
  SUBCASE("a pill has half the shorter side as radius; a flat size keeps the last corners") {
    auto pill = KVTx_VKCPillShapeGenerator::init();
    auto path = pill->pathForSize({100, 40});
    // The shorter side is 40, so the radius is 20. The left edge has no straight part left, while
    // the top keeps 100 - 2 * 20 = 60.
    CHECK(Near(path->elements()[0].points[0], {0, 20}));
    CHECK(HasLine(*path, {20, 0}, {80, 0}));
    // A width of 0 would call for radius 0. Reading the corner back shows that such a size leaves
    // the earlier radius of 20 in place.
    pill->pathForSize({0, 40});
    auto corner = std::dynamic_pointer_cast<KVTx_VKCRoundedCornerTreatment>(
        pill->rectangleGenerator()->topLeftCorner());
    REQUIRE(corner != nullptr);
    CHECK(corner->radius() == 20);
  }
  SUBCASE("an unknown value type draws the corner sharp at its offset point") {
    auto generator = KVTx_VKCRectangleShapeGenerator::init();
    // Value type 2 is neither absolute (0) nor relative (1), so the radius of 10 has no effect and
    // the outline starts exactly at the offset (5, 5).
    generator->setTopLeftCorner(KVTx_VKCCornerTreatment::cornerWithRadius(10, 2));
    generator->setTopLeftCornerOffset({5, 5});
    CHECK(Near(generator->pathForSize({100, 40})->elements()[0].points[0], {5, 5}));
  }
  SUBCASE("offsets pulling the top corners in change the corner angles") {
    auto generator = KVTx_VKCRectangleShapeGenerator::init();
    // The top edge shrinks to x = 10..90 while the bottom keeps 0..100. The sides then lean by
    // atan(10 / 40), about 14 degrees, which makes the top-left angle about 104 degrees. The top
    // edge stays level, and the left one, running up from (0, 40) to (10, 0), has a negative
    // angle.
    generator->setTopLeftCornerOffset({10, 0});
    generator->setTopRightCornerOffset({-10, 0});
    CHECK(generator->angleOfCorner(0, {100, 40}) > std::numbers::pi / 2);
    CHECK(generator->angleOfEdge(0, {100, 40}) == 0);
    CHECK(generator->angleOfEdge(3, {100, 40}) < 0);
  }
}

TEST_CASE("a copied generator keeps its outline when the source changes") {
  auto source = KVTx_VKCRectangleShapeGenerator::init();
  auto corner = KVTx_VKCRoundedCornerTreatment::initWithRadius(6);
  source->setTopLeftCorner(corner);
  auto copy = source->copy();
  // Taken before the radius changes, as the reference for both checks.
  const auto before = source->pathForSize({50, 50});
  // The source holds this very treatment object, so changing it alters the source's outline. The
  // copy has its own treatment and must not follow.
  corner->setRadius(12);
  CHECK(*copy->pathForSize({50, 50}) == *before);
  CHECK_FALSE(*source->pathForSize({50, 50}) == *before);
}

TEST_CASE("sizes that are negative or NaN give empty outlines; positions past 3 give none") {
  auto generator = KVTx_VKCRectangleShapeGenerator::init();
  // NaN needs its own case because every ordered comparison with it is false, so a plain test for
  // a negative size would let it through.
  CHECK(generator->pathForSize({-1, 10})->isEmpty());
  CHECK(generator->pathForSize({std::numeric_limits<double>::quiet_NaN(), 10})->isEmpty());
  CHECK(KVTx_VKCPillShapeGenerator::init()->pathForSize({10, -5})->isEmpty());
  // Positions run from 0 to 3. Treatments are returned as pointers and can be null, but an offset
  // is a plain point, so an unknown position yields (0, 0).
  CHECK(generator->cornerTreatmentForPosition(4) == nullptr);
  CHECK(generator->edgeTreatmentForPosition(7) == nullptr);
  CHECK(Near(generator->cornerOffsetForPosition(9), {0, 0}));
}

TEST_CASE("shape categories and schemes") {
  auto a = KVTx_VKCShapeCategory::initCornersWithFamily(VKCShapeCornerFamilyCut, 3);
  auto b = KVTx_VKCShapeCategory::initCornersWithFamily(VKCShapeCornerFamilyCut, 3);
  CHECK(a->isEqual(b.get()));
  CHECK(a->hash() == b->hash());
  CHECK(a->copy()->isEqual(a.get()));
  // Family 5 is unknown and leaves all four corners null. Such a category equals itself by
  // identity only; a second one built the same way is not equal.
  auto odd = KVTx_VKCShapeCategory::initCornersWithFamily(5, 3);
  CHECK(odd->isEqual(odd.get()));
  CHECK_FALSE(odd->isEqual(KVTx_VKCShapeCategory::initCornersWithFamily(5, 3).get()));
  auto scheme = KVTx_VKCShapeScheme::init();
  CHECK(scheme->smallComponentShape()->isEqual(
      KVTx_VKCShapeCategory::initCornersWithFamily(VKCShapeCornerFamilyRounded, 4).get()));
  // A default other than 0 leaves the three categories null, so readers of a scheme must be ready
  // for null.
  auto empty = KVTx_VKCShapeScheme::initWithDefaults(1);
  CHECK(empty->smallComponentShape() == nullptr);
  CHECK(empty->largeComponentShape() == nullptr);
}

}  // namespace kvt_ui_design_shape_generators_test
