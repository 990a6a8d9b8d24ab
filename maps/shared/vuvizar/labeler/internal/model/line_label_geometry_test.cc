/*
 * Pins line label geometry to worked numbers, to slow reference walks and to CPU budgets, then
 * drives whole line candidates through prepare and emit. Flat points are lifted into world space,
 * paired with an op info, and sent through a projection into the function under test. With the
 * fake projection the expected pixels are simply the x and y put in, while a tilted camera serves
 * the case where screen and ground directions disagree. The candidate tests share a fixture that
 * owns the options and style tracker their candidates and params point to, and prepare a candidate
 * before its bounds or flip are read.
 */
#include "maps/shared/vuvizar/core/projection_callbacks.h"
#include "maps/shared/vuvizar/labeler/internal/model/line_label_candidate.h"
#include "maps/shared/vuvizar/labeler/internal/model/line_label_geometry.h"
#include "maps/shared/vuvizar/labeler/internal/model/test_fakes.h"
#include "testing/resource_use.h"

#include <doctest/doctest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <optional>
#include <random>
#include <vector>

namespace vuvizar::labeler {
namespace {

using internal::GetPolylineSubline;

// Lifts flat points onto the ground plane z = 0, so that a test can write a world line in the same
// numbers as the pixels it expects.
std::vector<Vec3d> World(std::vector<Vec2f> points) {
  std::vector<Vec3d> out;
  for (Vec2f p : points) out.emplace_back(p.x, p.y, 0);
  return out;
}

// Builds the op info of a line label whose anchor offset is counted in eighths of a pixel: 16
// stands for 2 pixels. The anchor is cast unchecked, so callers pass the enum's raw number.
RenderOpInfo LineOpInfo(int anchor, int anchor_offset_eighths = 0, int flags = 0,
                        RenderOpInfo::Position position = {}) {
  auto op = std::make_shared<dive_raved_client::LabelRenderOp>();
  op->mutable_line_position()->set_anchor(static_cast<PolylineAnchor>(anchor));
  op->mutable_line_position()->set_anchor_offset(anchor_offset_eighths);
  RenderOpInfo::Params p;
  // Must be read before the op is moved below, which leaves `op` null. The pointer stays good
  // afterwards because moving a shared_ptr does not move the object, and the params then hold that
  // object.
  p.primary_group = &op->primary();
  p.label_flags = flags;
  p.position = std::move(position);
  p.label_render_op = std::move(op);
  return RenderOpInfo(std::move(p));
}

// The horizontal cases pass a previous decision opposite to the right one, to show that it is
// overruled; the vertical cases pass an opposite one to show that it is kept. With no previous
// decision, a vertical line falls back to the plain test.
TEST_CASE("lines flip to read left to right; near vertical ones keep the last decision") {
  const struct {
    Vec2f end;
    bool plain;
    std::optional<bool> previous;
    bool with_hysteresis;
  } cases[] = {
      {{-10, 0}, true, false, true},  // bearing pi
      {{10, 0}, false, true, false},  // bearing 0
      {{0, 10}, true, false, false},  // pi/2: inside the shifted window
      {{0, -10}, false, true, true},  // 3 pi/2: outside it
      {{0, 10}, true, std::nullopt, true},
  };
  for (const auto& c : cases) {
    CAPTURE(c.end.x);
    CAPTURE(c.end.y);
    const std::vector<Vec2f> line = {{0, 0}, c.end};
    CHECK(internal::ShouldFlipLine(line, 0.025) == c.plain);
    CHECK(internal::ShouldFlipLineWithFlipHysteresis(line, c.previous) == c.with_hysteresis);
  }
  // A single point has no direction, so there is nothing to flip.
  CHECK_FALSE(internal::ShouldFlipLine({{1, 1}}, 0.025));
}

// The vertices lie at distances 0, 10, 20 and 30, so each window can be read straight off the x
// axis. A start of 10.05 is 0.05 past a vertex and becomes 10, while a start of 5 is well inside a
// segment and stays a point of its own. The window from 40 begins past the length of 30 and gives
// nothing.
TEST_CASE("sub-lines snap to vertices within a tenth of a pixel") {
  const std::vector<Vec2f> line = {{0, 0}, {10, 0}, {20, 0}, {30, 0}};
  PolylineSpan<Vec2f> span(line);
  span.CalculateLengthBounds();
  CHECK(span.length() == 30);
  using Points = std::vector<Vec2f>;
  const struct {
    float start, end;
    std::optional<Points> expected;
  } cases[] = {
      {0, 15, Points{{0, 0}, {10, 0}, {15, 0}}},          // a start point equal to the first vertex
      {10.05f, 25, Points{{10, 0}, {20, 0}, {25, 0}}},    // past a vertex: snaps to it
      {9.95f, 25, Points{{10, 0}, {20, 0}, {25, 0}}},     // before it, the same
      {5, 20.05f, Points{{5, 0}, {10, 0}, {20.05f, 0}}},  // an end just past a vertex
      {5, 30, Points{{5, 0}, {10, 0}, {20, 0}, {30, 0}}}, {40, 50, std::nullopt},
  };
  for (const auto& c : cases) {
    CAPTURE(c.start);
    CAPTURE(c.end);
    const auto sub = GetPolylineSubline(span, c.start, c.end);
    // REQUIRE rather than CHECK: a mismatch has to end the test here, since the lines below
    // dereference both optionals.
    REQUIRE(sub.has_value() == c.expected.has_value());
    if (!sub) continue;
    REQUIRE(sub->size() == c.expected->size());
    for (size_t i = 0; i < sub->size(); ++i) {
      CHECK((*sub)[i].x == doctest::Approx((*c.expected)[i].x));
      CHECK((*sub)[i].y == doctest::Approx((*c.expected)[i].y));
    }
  }
  // An empty span may carry a null pointer, so the size has to be looked at before any point is
  // read.
  CHECK_FALSE(GetPolylineSubline(PolylineSpan<Vec2f>(nullptr, 0), 0, 1));
}

// The plain 2-D vector has no arithmetic of its own.
Vec2f Minus(Vec2f a, Vec2f b) {
  return {a.x - b.x, a.y - b.y};
}

// `t` is not clamped: 0 gives `a`, 1 gives `b`, and slightly more than 1 runs past `b`, which the
// walk below relies on for an end just behind a vertex.
Vec2f Along(Vec2f a, Vec2f b, float t) {
  return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
}

float Length(Vec2f d) {
  return std::sqrt(d.x * d.x + d.y * d.y);
}

// The sub-line as the walk from the line's start finds it, distances kept in float.
std::optional<std::vector<Vec2f>> WalkedSubline(const std::vector<Vec2f>& p, float start,
                                                float end) {
  // Both distances are used up as segments are passed, so after subtracting a segment they tell
  // how far the target lies beyond its far vertex, negative meaning inside. On vertices 0, 10, 20
  // a start of 15 becomes 5, then -5, and -5 / 10 + 1 = 0.5 puts the point halfway along the
  // second segment.
  const size_t n = p.size();
  std::vector<Vec2f> out;
  size_t i = 0;
  for (; i + 1 < n; ++i) {
    const float l = Length(Minus(p[i + 1], p[i]));
    start -= l;
    if (start <= 0.1f) {
      // Within a tenth of a pixel of the far vertex no point is added, and the sub-line then opens
      // with vertex i + 1, which is the snap. It also keeps a zero-length first segment from
      // dividing by zero when the start is 0.
      if (start < -0.1f) out.push_back(Along(p[i], p[i + 1], start / l + 1));
      break;
    }
    // Reached only for segments that lie wholly before the start. The segment holding the start
    // leaves the loop first, and its length is taken off `end` by the next loop; taking it off
    // here as well would count it twice.
    end -= l;
  }
  // The loop ran out without finding the start: it lies past the line's end, or there are fewer
  // than two points.
  if (i + 1 >= n) return std::nullopt;
  for (size_t j = i; j + 1 < n; ++j) {
    const float l = Length(Minus(p[j + 1], p[j]));
    end -= l;
    // The vertices between start and end come first, then the end point itself in place of vertex
    // j + 1. For the window 5 to 20.05 on vertices 0, 10, 20, 30, `end` shrinks to 10.05 and then
    // 0.05, so vertex 10 is copied and the factor 1.005 places the last point at 20.05.
    if (end <= 0.1f) {
      for (size_t k = i + 1; k <= j; ++k) out.push_back(p[k]);
      if (end < 0.1f) out.push_back(Along(p[j], p[j + 1], end / l + 1));
      return out.size() < 2 ? std::nullopt : std::optional(out);
    }
  }
  // The end lies past the line, so the window is cut short at the last vertex instead of being
  // refused. Fewer than two points still make no line.
  for (size_t k = i + 1; k < n; ++k) out.push_back(p[k]);
  return out.size() < 2 ? std::nullopt : std::optional(out);
}

// The look-back walk of the curvature test, vertex by vertex, squared lengths summed in float.
bool WalkedTooCurvy(const std::vector<Vec2f>& p, int look_back) {
  // At each inner vertex the direction of the next segment is compared with the chord that arrives
  // from some way back, so that a bend spread over several short segments adds up. Without an
  // inner vertex there is no turn to measure.
  const size_t n = p.size();
  if (n < 3) return false;
  // Squared segment lengths are summed, not the square of their sum, so short steps reach back
  // further than `look_back` pixels. With 16 the limit is 256: steps of 4 pixels add 16 each and
  // need sixteen steps, which is 64 pixels.
  const float limit = static_cast<float>(static_cast<uint32_t>(look_back * look_back));
  for (size_t i = 1; i + 1 < n; ++i) {
    const float b = GetBearingInRadiansAndEastCounterclockConvention(Minus(p[i + 1], p[i]));
    // The chord starts at least one segment back and moves on until the limit is met or the first
    // vertex is reached, so near the line's start it may be shorter than the look-back asks for.
    size_t k = i - 1;
    float sum = 0;
    while (k > 0) {
      const Vec2f d = Minus(p[k], p[k + 1]);
      sum += d.x * d.x + d.y * d.y;
      if (sum >= limit) break;
      --k;
    }
    const float c = GetBearingInRadiansAndEastCounterclockConvention(Minus(p[i], p[k]));
    double turn = std::fabs(static_cast<double>(b) - c);
    // Bearings lie in [0, 2 pi), so two directions on either side of east differ by nearly a full
    // circle: 350 and 10 degrees give 340, which folds to the true turn of 20.
    if (turn > std::numbers::pi) turn = 2 * std::numbers::pi - turn;
    if (turn > 0.61086524) return true;  // 35 degrees
  }
  return false;
}

TEST_CASE("windows found by search are the windows the walk from the line's start finds") {
  // Lines of whole-pixel steps along the axes (some of no length) and windows on half pixels
  // and near vertices: every distance is exact in float, so both ways must agree exactly.
  std::mt19937 random(1491);
  // The generator has a fixed seed and its sequence is laid down by the standard, so a failing
  // line number names the same line on the next run.
  for (int line = 0; line < 200; ++line) {
    std::vector<Vec2f> p = {{0, 0}};
    const int n = 2 + static_cast<int>(random() % 30);
    for (int k = 1; k < n; ++k) {
      // Steps run from 0 to 11. A step of 0 repeats the vertex, which puts zero-length segments
      // and zero vectors into both functions under comparison.
      const float step = static_cast<float>(random() % 12);
      const Vec2f last = p.back();
      p.push_back(random() % 2 == 0 ? Vec2f(last.x + step, last.y) : Vec2f(last.x, last.y + step));
    }
    PolylineSpan<Vec2f> span(p);
    span.CalculateLengthBounds();
    // Keeps a reference to the span, which in turn points into `p`. Both must outlive it, and `p`
    // must not grow once the span is made.
    const internal::PolylineDistances distances(span);
    for (int window = 0; window < 50; ++window) {
      // Starts reach 199.75 and window lengths 99.75 in quarter pixels, while a line measures at
      // most 30 steps of 11, or 330. Many windows therefore overrun a line's end or begin beyond
      // it, which covers the cut-short and the empty result too.
      const float start = static_cast<float>(random() % 800) / 4;
      const float end = start + static_cast<float>(random() % 400) / 4;
      CAPTURE(line);
      CAPTURE(start);
      CAPTURE(end);
      const auto walked = WalkedSubline(p, start, end);
      const auto found = distances.Subline(start, end);
      REQUIRE(found.has_value() == walked.has_value());
      if (found) CHECK(*found == *walked);
    }
    // A look-back of 1 is met by any step that has a length, so the chord ends at the nearest such
    // step. With 40 the limit is 1600 against at most 121 per step, so it takes fourteen steps or
    // more and often runs back to the first vertex.
    for (int look_back : {1, 6, 16, 40}) {
      CAPTURE(look_back);
      CHECK(IsTooCurvyToDrawV2(p, look_back) == WalkedTooCurvy(p, look_back));
    }
  }
}

TEST_CASE("fitting and the curvature test cost a multiple of the line's points") {
  // A staircase of 99.5-pixel steps, each corner a right angle, and a label longer than one
  // step: no window fits, so the fit slides its window past every corner, back to the line's
  // start and then on to its end. Walked from the line's start at every step, a line of
  // 400,000 points took 207 ms per fit.
  const auto budget = [](size_t points) {
    // A fixed 50 ms plus 2 microseconds per point: 0.15 s for the staircase of 50,000 points and
    // 0.13 s for the dense line of 40,000, twenty times that under sanitizers. The fixed part
    // absorbs noise; the slope is what a cost growing with the square of the points would break.
    return (kvt_testing::SanitizerBuild() ? 20.0 : 1.0) *
           (0.05 + 2e-6 * static_cast<double>(points));
  };
  std::vector<Vec2f> line;
  for (int k = 0; k < 50'000; ++k) {
    // Integer division pairs the points up: k = 0 and 1 share d = 0 and give (0, 0) and (99.5, 0),
    // k = 2 gives (99.5, 99.5), and so on, alternating a step in x with a step in y.
    const float d = 99.5f * static_cast<float>(k / 2);
    line.push_back(k % 2 == 0 ? Vec2f(d, d) : Vec2f(d + 99.5f, d));
  }
  LabelerOptions options;
  FakeProjection projection;
  std::optional<std::vector<Vec2f>> fitted;
  // The conversion to world points happens inside the measured call, so its cost counts against
  // the budget as well.
  const auto fit = kvt_testing::MeasureResourceUse([&] {
    fitted = internal::FitContentOnPolyline(options, World(line), projection, 150, LineOpInfo(1), 2,
                                            false, LineLabelFlipStrategy{}, std::nullopt, nullptr,
                                            nullptr);
  });
  CHECK_FALSE(fitted.has_value());
  CHECK(fit.cpu_seconds < budget(line.size()));

  // 40,000 points a thousandth of a pixel apart: no look-back ever reaches its length, and a
  // walk back from every vertex to the first took 768 ms (683 ms here, against 1 ms now; the
  // fit above took 5.3 s walked, 37 ms searched).
  std::vector<Vec2f> dense;
  for (int k = 0; k < 40'000; ++k) dense.emplace_back(0.001f * static_cast<float>(k), 0);
  // Starts as true so that the check for false below also proves that the measured call ran. Each
  // step adds 1e-6 to the sum of squares, some 0.04 over the whole line against a limit of 256.
  bool curvy = true;
  const auto curvature =
      kvt_testing::MeasureResourceUse([&] { curvy = IsTooCurvyToDrawV2(dense, 16); });
  CHECK_FALSE(curvy);
  CHECK(curvature.cpu_seconds < budget(dense.size()));
}

// The line is 20 pixels long, so 0.75 lies 15 along it: 5 into the second segment, at (10, -5).
// That segment points toward negative y, which must come out as 3 pi / 2 and not as -pi / 2.
TEST_CASE("interpolation reports the segment and its direction") {
  const std::vector<Vec2f> line = {{0, 0}, {10, 0}, {10, -10}};
  PolylineSpan<Vec2f> span(line);
  span.CalculateLengthBounds();
  float angle = -1;
  // Neither a real segment nor the -1 that stands for a fraction out of range, so a result that
  // was not written would show.
  int segment = -2;
  CHECK(span.Interpolate(0.75f, &angle, &segment) == Vec2f(10, -5));
  CHECK(segment == 1);
  CHECK(angle == doctest::Approx(3 * std::numbers::pi / 2));
  CHECK(span.Interpolate(2, &angle, &segment) == Vec2f(10, -10));
  CHECK(segment == -1);  // outside [0, 1]
  const std::vector<Vec3d> world = {{0, 0, 0}, {3, 4, 0}};
  PolylineSpan<Vec3d> span3(world);
  span3.CalculateLengthBounds();
  CHECK(span3.length() == 5);
  // Both outputs are optional; null has to be accepted for either.
  CHECK(span3.Interpolate(0.5f, nullptr, nullptr) == Vec3d(1.5, 2, 0));
}

// Each window starts centred on the line and moves only if a sharp bend falls inside it. In the
// second case it covers 25 to 65 with the corner 5 in; going back by 40 - 5 + 1 = 36 would start
// at -11, so it goes forward by 6 to start at 31, which is the point (30, 1).
TEST_CASE("content slides off a sharp corner, backward first, then forward") {
  LabelerOptions options;
  FakeProjection projection;
  const RenderOpInfo centred = LineOpInfo(1);
  // The expected fraction is the middle of the final window, rounded to the nearest step. In the
  // first case the window 29 to 49 has its middle at 39 of 90 pixels: 39 / 90 * 128 = 55.47,
  // giving 55 / 128. In the third, 124 / 300 * 512 = 211.6 gives 212 / 512.
  const struct {
    std::vector<Vec2f> line;
    float width;
    Vec2f first;
    float fraction;
  } cases[] = {
      // The middle (45) lies 10 px before a right angle at 50: back by 20 - 15 + 1 = 6.
      {{{0, 0}, {50, 0}, {50, 40}}, 20, {29, 0}, 55.0f / 128},
      // No room behind the corner at 30: forward past it by 5 + 1.
      {{{0, 0}, {30, 0}, {30, 60}}, 40, {30, 1}, 73.0f / 128},
      // 300 pixels: fractions come in steps of 1/512.
      {{{0, 0}, {150, 0}, {150, 150}}, 50, {99, 0}, 212.0f / 512},
  };
  for (const auto& c : cases) {
    CAPTURE(c.width);
    // Both outputs start at values that the checks below reject, so the call has to write them.
    float fraction = -1;
    bool flipped = true;
    const auto sub = internal::FitContentOnPolyline(options, World(c.line), projection, c.width,
                                                    centred, 2, false, LineLabelFlipStrategy{},
                                                    std::nullopt, &fraction, &flipped);
    REQUIRE(sub.has_value());
    CHECK((*sub)[0].x == doctest::Approx(c.first.x));
    CHECK((*sub)[0].y == doctest::Approx(c.first.y));
    // Compared exactly, since multiples of 1/128 and 1/512 have no rounding error in float.
    CHECK(fraction == c.fraction);
    CHECK_FALSE(flipped);
  }
}

// The line measures 90 and the label needs 100. Where extension is allowed its last point moves
// out to 100, and anchors 2 and 3 need the offset of 16 eighths on top, reaching 102. With anchor
// 1 the same offset changes nothing.
TEST_CASE("a label longer than its line fits only where the line may be extended") {
  const std::vector<Vec3d> line = World({{0, 0}, {45, 0}, {90, 0}});
  FakeProjection projection;
  LabelerOptions options;
  const struct {
    int anchor;
    int offset_eighths;
    bool extend;
    std::optional<float> last_x;
  } cases[] = {
      {1, 0, false, std::nullopt}, {1, 0, true, 100.0f},  {2, 16, true, 102.0f},
      {3, 16, true, 102.0f},       {1, 16, true, 100.0f},
  };
  for (const auto& c : cases) {
    CAPTURE(c.anchor);
    // The options outlive each case, so the flag is set every time and not only when it is wanted.
    options.set_extend_short_lines(c.extend);
    PolylineAnchor anchor{};
    bool flipped = false;
    const auto screen = ProjectAndMaybeExtendPolylineFromWorldToScreenSpace(
        options, LineOpInfo(c.anchor, c.offset_eighths), line, projection, 100,
        LineLabelFlipStrategy{}, std::nullopt, &anchor, &flipped);
    REQUIRE(screen.has_value() == c.last_x.has_value());
    if (screen) CHECK(screen->back().x == doctest::Approx(*c.last_x));
  }
}

// The line is written from x = 90 to x = 0. Reversing it makes its old start the new end, so
// anchor 2 has to become 3 for the label to stay at the same place on the ground.
TEST_CASE("projection: a right-to-left line is reversed with its end anchors swapped") {
  FakeProjection projection;
  LabelerOptions options;
  PolylineAnchor anchor{};
  bool flipped = false;
  auto screen = ProjectAndMaybeExtendPolylineFromWorldToScreenSpace(
      options, LineOpInfo(2), World({{90, 0}, {0, 0}}), projection, 10, LineLabelFlipStrategy{},
      std::nullopt, &anchor, &flipped);
  REQUIRE(screen);
  CHECK(flipped);
  CHECK(anchor == 3);
  CHECK(screen->front() == Vec2f(0, 0));
  // A label that may not flip stays as drawn.
  screen = ProjectAndMaybeExtendPolylineFromWorldToScreenSpace(
      options, LineOpInfo(2, 0, 0x08), World({{90, 0}, {0, 0}}), projection, 10,
      LineLabelFlipStrategy{}, std::nullopt, &anchor, &flipped);
  REQUIRE(screen);
  CHECK_FALSE(flipped);

  SUBCASE("bad lines give nothing") {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // No points, one point, three equal points, and points whose x is not a number: none of them
    // has a usable length or direction.
    const std::vector<std::vector<Vec3d>> bad = {
        {}, {{1, 1, 0}}, {{1, 1, 0}, {1, 1, 0}, {1, 1, 0}}, {{nan, 0, 0}, {nan, 5, 0}}};
    for (const auto& line : bad) {
      float fraction = 0;
      CHECK_FALSE(internal::FitContentOnPolyline(options, line, projection, 5, LineOpInfo(1), 2,
                                                 false, LineLabelFlipStrategy{}, std::nullopt,
                                                 &fraction, &flipped));
    }
    // Done last, because from here on the fake refuses to project, and the good line below fails
    // for that reason alone.
    projection.project = false;
    CHECK_FALSE(ProjectAndMaybeExtendPolylineFromWorldToScreenSpace(
        options, LineOpInfo(1), World({{0, 0}, {9, 0}}), projection, 1, LineLabelFlipStrategy{},
        std::nullopt, &anchor, &flipped));
  }
}

// A camera tilted `tilt` radians from looking straight down, looking north (+y) at the world's
// origin from `distance` away, with a focal length of 256 pixels on a 512-pixel view. The
// ground under a pixel is where its ray meets z = 0, to the nearest unit.
class TiltedProjection final : public camera::ProjectionCallbacks {
 public:
  // Forward and up are perpendicular unit vectors at any tilt; at tilt 0 the camera looks down -z
  // with north up. Setting the eye back along forward makes the world's origin land on the middle
  // pixel, (256, 256).
  explicit TiltedProjection(double tilt, double distance = 100000)
      : forward_(0, std::sin(tilt), -std::cos(tilt)), up_(0, std::cos(tilt), std::sin(tilt)),
        eye_(-forward_ * distance) {}

  Ray WorldRayFromViewPixel(const Vec2f& p) const override {
    // The direction is left unnormalized, with a forward part of exactly 1, so pixel offsets
    // divided by the focal length serve directly as slopes. Pixel y grows downward, hence the
    // reversed difference for up.
    return Ray{eye_, forward_ + Vec3d(1, 0, 0) * ((p.x - kMiddle) / kFocal) +
                         up_ * ((kMiddle - p.y) / kFocal)};
  }
  std::optional<Vec2f> ViewPixelFromWorldPoint(const Vec3d& p) const override {
    const Vec3d v = p - eye_;
    const double depth = KVTx_lumen::math::Dot(v, forward_);
    // Written as a negated comparison so that a NaN depth is refused together with points level
    // with the eye or behind it.
    if (!(depth > 0)) return std::nullopt;
    return Vec2f(static_cast<float>(kMiddle + kFocal * v.x / depth),
                 static_cast<float>(kMiddle - kFocal * KVTx_lumen::math::Dot(v, up_) / depth));
  }
  std::optional<float> ClipDepthFromWorldPoint(const Vec3d&) const override { return 0.5f; }
  std::optional<Vec2f> ViewPixelFromLatLng(const LatLngDegrees&,
                                           std::optional<double>) const override {
    return std::nullopt;
  }
  std::optional<Vec2i> RouteVoMercatorPixelFromViewPixel(const Vec2f& p) const override {
    const Ray ray = WorldRayFromViewPixel(p);
    // A ray that does not descend meets no ground ahead of the eye. Otherwise it is followed until
    // z reaches 0: at 60 degrees of tilt the eye is 50,000 high, so pixel (179.2, 256), whose ray
    // drops 0.5 per unit, gets t = 100,000 and x = -30,000.
    if (!(ray.direction.z < 0)) return std::nullopt;
    const double t = -ray.origin.z / ray.direction.z;
    return Vec2i(static_cast<int>(std::lround(ray.origin.x + t * ray.direction.x)),
                 static_cast<int>(std::lround(ray.origin.y + t * ray.direction.y)));
  }
  float GetPerspectiveScale(const Vec3d&) const override { return 1; }
  bool WorldPointInCullingFrustum(const Vec3d&, float) const override { return true; }
  std::optional<Vec3d> WorldPointFromLatLng(const LatLngDegrees&,
                                            std::optional<double>) const override {
    return std::nullopt;
  }
  LatLngDegrees LatLngFromWorldPoint(const Vec3d&) const override { return {}; }
  float GetMetersFromCameraTarget(const Vec3d&) const override { return -1; }
  // The copy carries its own camera vectors, so it stays usable after this object is gone.
  std::unique_ptr<ProjectionCallbacks> Snapshot() const override {
    return std::make_unique<TiltedProjection>(*this);
  }
  camera::ProjectionSnapshot Serialize() const override { return {}; }

 private:
  // The middle of a 512-pixel view. With a focal length equal to half the view, its edges lie 45
  // degrees off the axis.
  static constexpr double kMiddle = 256;
  static constexpr double kFocal = 256;
  // Members are initialized in the order declared here, and the eye is computed from the forward
  // vector, so it must stay after it.
  Vec3d forward_, up_, eye_;
};

// From the first case, (-30000, 0) lands near pixel (179, 256) and (-30000, 20000) near (190,
// 234), leaning right by 11 pixels. Its mirror image at 30000 leans left by as much. A decision
// taken from the screen would treat the two differently, though on the ground they are parallel.
TEST_CASE("parallel lines read one way in a tilted view, whichever side of its middle") {
  // Streets running north into a view tilted 60 degrees, west and east of its middle, some
  // written west to east: on screen those west of the middle lean right and those east of it
  // left, toward where they meet; each reads up the screen all the same. A street across the
  // view reads left to right, and one running south reads up too once turned.
  const TiltedProjection projection(std::numbers::pi / 3);
  LabelerOptions options;
  const struct {
    std::vector<Vec2f> line;
    bool flipped;
  } cases[] = {
      {{{-30000, 0}, {-30000, 20000}}, false}, {{{-8000, 0}, {-8000, 20000}}, false},
      {{{8000, 0}, {8000, 20000}}, false},     {{{30000, 0}, {30000, 20000}}, false},
      {{{30000, 20000}, {30000, 0}}, true},    {{{-20000, 5000}, {20000, 5000}}, false},
      {{{20000, 5000}, {-20000, 5000}}, true},
  };
  std::vector<bool> screen_flips;
  for (const auto& c : cases) {
    CAPTURE(c.line[0].x);
    CAPTURE(c.line[1].y);
    PolylineAnchor anchor{};
    bool flipped = false;
    const auto screen = ProjectAndMaybeExtendPolylineFromWorldToScreenSpace(
        options, LineOpInfo(2), World(c.line), projection, 10, LineLabelFlipStrategy{},
        std::nullopt, &anchor, &flipped);
    REQUIRE(screen);
    CHECK(flipped == c.flipped);
    float fraction = 0;
    // The fitting path has to reach the same flip as the projection path, or a label's direction
    // would depend on which of the two placed it.
    CHECK(internal::FitContentOnPolyline(options, World(c.line), projection, 5, LineOpInfo(1), 2,
                                         false, LineLabelFlipStrategy{}, std::nullopt, &fraction,
                                         &flipped));
    CHECK(flipped == c.flipped);
    // As drawn, the line's own lean would have turned the east ones the other way.
    std::vector<Vec2f> drawn;
    // Dereferenced without a check because the lines in the table lie in front of the camera.
    for (const Vec3d& p : World(c.line)) drawn.push_back(*projection.ViewPixelFromWorldPoint(p));
    screen_flips.push_back(internal::ShouldFlipLine(drawn, 0.025));
  }
  // Guards the test itself: if the drawn west and east lines flipped alike, the cases above could
  // not tell a ground decision from a screen one.
  CHECK(screen_flips[0] != screen_flips[3]);
}

// In the bending line, the last inner vertex has a next segment at 60 degrees, and the chord from
// the first point arrives at 20. Three segments of 25 stay below the limit of 144, so the walk
// reaches that far back and finds 40 degrees, while neighbouring segments differ by only 20.
TEST_CASE("curvature: a turn over 35 degrees between segments, or against the look-back chord") {
  const std::vector<Vec2f> sharp = {{0, 0}, {10, 0}, {15, 10}};  // 63.4 degrees
  // Turns of 20 degrees on 5-pixel segments: gentle one by one, 40 degrees over 12 pixels.
  const std::vector<Vec2f> bending = {
      {0, 0}, {5, 0}, {9.6985f, 1.7101f}, {13.5287f, 4.9240f}, {16.0287f, 9.2541f}};
  const std::vector<Vec2f> gentle = {{0, 0}, {10, 0}, {20, 5}};  // 26.6 degrees
  CHECK(IsTooCurvyToDrawV1(sharp));
  CHECK(IsTooCurvyToDrawV2(sharp, 12));
  CHECK_FALSE(IsTooCurvyToDrawV1(bending));
  CHECK(IsTooCurvyToDrawV2(bending, 12));
  CHECK_FALSE(IsTooCurvyToDrawV1(gentle));
  CHECK_FALSE(IsTooCurvyToDrawV2(gentle, 12));
  CHECK_FALSE(IsTooCurvyToDrawV2({{0, 0}, {1, 0}}, 12));
  LabelerOptions options;
  // By default the segment-by-segment test decides, so the same line passes here and fails once
  // the option selects the look-back test.
  CHECK_FALSE(IsTooCurvyToDraw(options, bending, 12));
  options.set_use_curviness_test_v2(true);
  CHECK(IsTooCurvyToDraw(options, bending, 12));
}

// Points are pushed out by half the thickness, 2, across the segment that leads to them, the first
// across the one that leaves it. The corner (10, 0) therefore gives (10, 2) and (10, -2), with no
// mitre, and the last point gives (8, 10) and (12, 10).
TEST_CASE("the ribbon of a line: left side forward, right side back") {
  const Polygon<Vec2f> ribbon = ComputeBounds({{0, 0}, {10, 0}, {10, 10}}, 4);
  const std::vector<Vec2f> expected = {{0, 2}, {10, 2}, {8, 10}, {12, 10}, {10, -2}, {0, -2}};
  CHECK(ribbon.vertices() == expected);
  // One point has no direction to offset across: the result is two zero vertices, not a box around
  // the point.
  CHECK(ComputeBounds({{3, 3}}, 4).vertices() == std::vector<Vec2f>{{0, 0}, {0, 0}});
}

// Content 20 wide is centred on a line of 100, so it covers x from 40 to 60; its height of 4 moved
// by 3 covers y from 1 to 5.
TEST_CASE("the op updater fits, offsets and bounds; the seed updater refuses a seed past the end") {
  LabelerOptions options;
  FakeProjection projection;
  LineLabelScreenBoundInfo info;
  UpdateLineLabelScreenBound(options, World({{0, 0}, {100, 0}}), projection, LineOpInfo(1), 20, 4,
                             3, false, 12, LineLabelFlipStrategy{}, std::nullopt, info);
  REQUIRE(info.bounds.has_value());
  CHECK(info.fraction == 0.5f);
  // An unflipped line moves by the offset along (-u.y, u.x): 3 px down the screen.
  const vuvizar::Bounds<Vec2f> box = info.bounds->BoundingBox();
  CHECK(box.min.x == doctest::Approx(40));
  CHECK(box.min.y == doctest::Approx(1));
  CHECK(box.max.x == doctest::Approx(60));
  CHECK(box.max.y == doctest::Approx(5));
  CHECK(info.status == LineLabelScreenBoundInfo::kNotComputed);

  // `along` counts from the line's start, not from the segment's. The label needs 10 pixels on
  // either side of its seed, so 5 would begin at -5 and 95 would end at 105, both off the line,
  // while 50 covers 40 to 60. Two segments exist, so index 2 is refused before any placing.
  const struct {
    int32_t segment;
    float along;
    int32_t status;
  } seeds[] = {{0, 5, LineLabelScreenBoundInfo::kDoesNotFit},
               {1, 95, LineLabelScreenBoundInfo::kDoesNotFit},
               {0, 50, LineLabelScreenBoundInfo::kPlacedAtSeed},
               {2, 50, LineLabelScreenBoundInfo::kNotComputed}};  // no such segment
  for (const auto& s : seeds) {
    CAPTURE(s.along);
    RenderOpInfo::SeedPoint seed;
    seed.anchor = 1;
    seed.segment_index = s.segment;
    seed.distance_along = s.along;
    seed.world_position = Vec3d(s.along, 0, 0);
    LineLabelScreenBoundInfo out;
    UpdateLineLabelCandidateScreenBound(options, World({{0, 0}, {60, 0}, {100, 0}}), projection,
                                        LineOpInfo(1, 0, 0, seed), 20, 4, 0, false, 12,
                                        LineLabelFlipStrategy{}, std::nullopt, out);
    CHECK(out.status == s.status);
    CHECK(out.fraction == -1);
    CHECK(out.bounds.has_value() == (s.status == LineLabelScreenBoundInfo::kPlacedAtSeed));
    if (out.bounds) {
      CHECK(out.seed_fraction == 0.5f);
      // Relative to the seed: for anchor 1 it is minus half of the 20 by 4 content.
      CHECK(out.top_left == Vec2f(-10, -2));
    }
  }
}

// In the fifth line the end points are finite and far enough apart for the label, so only the
// vertex between them can rule the line out.
TEST_CASE(
    "lines without two distinct points, or with points that are not numbers, have no bounds") {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  const std::vector<Vec2f> lines[] = {
      {},
      {{5, 5}},
      {{5, 5}, {5, 5}},
      {{5, 5}, {5, 5}, {5, 5}},
      {{0, 0}, {kNaN, 0}, {100, 0}},
      {{0, 0}, {kInf, 0}},
  };
  LabelerOptions options;
  FakeProjection projection;
  for (const std::vector<Vec2f>& line : lines) {
    CAPTURE(line.size());
    LineLabelScreenBoundInfo info;
    UpdateLineLabelScreenBound(options, World(line), projection, LineOpInfo(1), 20, 4, 0, false, 12,
                               LineLabelFlipStrategy{}, std::nullopt, info);
    CHECK_FALSE(info.bounds.has_value());
    RenderOpInfo::SeedPoint seed;
    // The seed needs a position even when the line has no point to take it from, so the empty line
    // uses the origin.
    seed.world_position = World({line.empty() ? Vec2f(0, 0) : line[0]})[0];
    LineLabelScreenBoundInfo seeded;
    UpdateLineLabelCandidateScreenBound(options, World(line), projection, LineOpInfo(1, 0, 0, seed),
                                        20, 4, 0, false, 12, LineLabelFlipStrategy{}, std::nullopt,
                                        seeded);
    CHECK_FALSE(seeded.bounds.has_value());
  }
}

// Zero against 1e-11 passes only by the absolute bound, since there the difference is as large as
// the larger value. Infinity against 3e38 needs a rule of its own, because a millionth of infinity
// is still infinite and would admit any number.
TEST_CASE("almost equal: a millionth of the larger, NaN only to NaN, infinities together") {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    float a, b;
    bool equal;
  } cases[] = {{1, 1.0000005f, true}, {1, 1.00001f, false}, {0, 1e-11f, true},  {nan, nan, true},
               {nan, 0, false},       {inf, -inf, true},    {inf, 3e38f, false}};
  for (const auto& c : cases) {
    CAPTURE(c.a);
    CAPTURE(c.b);
    CHECK(AlmostEqualHelper(c.a, c.b) == c.equal);
  }
}

// Owns what candidates and params refer to by pointer, and must therefore outlive them: tests
// declare it before the candidate, so that it is destroyed after it.
struct LineFixture {
  LabelingParams Params(float zoom) {
    return LabelingParams(zoom, {}, std::make_unique<FakeProjection>(),
                          ScreenRectangle({0, 0}, {200, 200}), {}, {}, true,
                          ViewportUpdate_LabelScalingBehavior_LABEL_SCALING_BEHAVIOR_DEFAULT,
                          LineLabelFlipStrategy{}, &tracker, 0, std::nullopt, std::nullopt,
                          &options, 1.0f, false, false);
  }
  // The returned function captures this fixture, so changes to `icon` or `build` take effect at
  // the candidate's next build. Refused builds are counted too, and the icon flag is written
  // before a refusal.
  LineLabelCandidate::LabelNodeBuilder Builder() {
    return [this](const RenderOpInfo&, const LabelingParams&, const EpochResourcesIdentifier&,
                  bool& is_icon) -> std::unique_ptr<LabelNode> {
      ++builds;
      is_icon = icon;
      if (!build) return nullptr;
      return std::make_unique<FixedSizeNode>(Vec2f(20, 4));
    };
  }
  std::unique_ptr<LineLabelCandidate> FromOp(std::vector<Vec2f> line, int anchor = 1) {
    return std::make_unique<LineLabelCandidate>(
        &options, LabelCandidateId(4), PlacedLabelId(9), LineOpInfo(anchor), World(line),
        UpdateLineLabelScreenBound, Builder(), LineLabelCandidate::Options{});
  }

  // Declared ahead of the tracker, which receives its address at construction.
  LabelerOptions options;
  StyleTracker tracker{&options, false};
  bool icon = false;
  bool build = true;
  int builds = 0;
};

TEST_CASE("sort codes of anchor points fold negative keys onto -k - 1") {
  const struct {
    Vec3d p;
    uint64_t code;
  } cases[] = {{{0, 0, 0}, 8213877508u}, {{-3000, -3000, -3000}, 3997043491u}};
  for (const auto& c : cases) CHECK(LabelSortCode(c.p) == c.code);
  // Keys beyond the integer range are clamped to the largest code and NaN becomes 0; converting
  // such a double to an integer directly would be undefined.
  CHECK(LabelSortCode({1e30, 0, 0}) == static_cast<uint64_t>(INT64_MAX));
  CHECK(LabelSortCode({std::numeric_limits<double>::quiet_NaN(), 0, 0}) == 0);
}

// Zooms 14.2 and 14.9 share the integer 14 and so one build; 15 asks for a second and reports a
// change even though the new content has the same size. The first preparation reports no change,
// and `changed` starts as true to show that it is written.
TEST_CASE("a line candidate rebuilds its content per integer zoom and reports moved bounds") {
  LineFixture f;
  auto candidate = f.FromOp({{0, 0}, {100, 0}});
  bool changed = true;
  REQUIRE(candidate->PrepareLabelingBounds(f.Params(14.2f), std::nullopt, {}, &changed));
  CHECK_FALSE(changed);
  CHECK(candidate->screen_bound_info().fraction == 0.5f);
  REQUIRE(candidate->PrepareLabelingBounds(f.Params(14.9f), std::nullopt, {}, &changed));
  CHECK_FALSE(changed);
  CHECK(f.builds == 1);
  REQUIRE(candidate->PrepareLabelingBounds(f.Params(15), std::nullopt, {}, &changed));
  CHECK(changed);
  CHECK(f.builds == 2);
  // Ten more pixels of content (the runner's tuning) keep the middle where it was.
  REQUIRE(candidate->PrepareLabelingBounds(f.Params(15), std::nullopt, {10}, &changed));
  CHECK_FALSE(changed);
  const Rectangle<Vec2f> box = candidate->BoundingBox();
  // The content is now 20 + 10 = 30 wide around the middle at 50, hence 35 to 65.
  CHECK(box.min().x == doctest::Approx(35));
  CHECK(box.min().y == doctest::Approx(-2));
  CHECK(box.max().x == doctest::Approx(65));
  CHECK(box.max().y == doctest::Approx(2));
  CHECK(candidate->GetCenterWorldPoint() == Vec3d(50, 0, 0));

  f.build = false;
  // The zoom is still 15, so it is the pending icon that has the content built anew; the builder
  // then returns null and the preparation fails.
  candidate->SetPendingIconReady(true);
  CHECK_FALSE(candidate->PrepareLabelingBounds(f.Params(15), std::nullopt, {}, &changed));
  CHECK_FALSE(changed);
}

// The step from (45, 0) to (46, 1) turns by 45 degrees: over the 35 of the curvature test but
// under the 60 of a sharp bend, so the window is not slid away and keeps both corners.
TEST_CASE("too curvy text has no bounds; a too curvy icon keeps them") {
  for (bool icon : {false, true}) {
    CAPTURE(icon);
    LineFixture f;
    f.icon = icon;
    auto candidate = f.FromOp({{0, 0}, {45, 0}, {46, 1}, {90, 1}});
    CHECK(candidate->PrepareLabelingBounds(f.Params(14), std::nullopt, {}, nullptr) == icon);
    CHECK(candidate->screen_bound_info().too_curvy);
    CHECK(candidate->Bounds().size() == 1);
  }
}

TEST_CASE("a placed line label tells where it lies on screen, as a point label does") {
  LineFixture f;
  auto candidate = f.FromOp({{0, 0}, {100, 0}});
  PlacedLabel unplaced;
  candidate->EmitPlacedLabel({}, {}, unplaced);
  // Without bounds (never prepared) there is no box to tell.
  CHECK_FALSE(unplaced.has_screen_space_bounds());
  REQUIRE(candidate->PrepareLabelingBounds(f.Params(14), std::nullopt, {}, nullptr));
  PlacedLabel label;
  candidate->EmitPlacedLabel({}, {}, label);
  REQUIRE(label.has_screen_space_bounds());
  const Rectangle<Vec2f> box = candidate->BoundingBox();
  const auto& bounds = label.screen_space_bounds();
  CHECK(bounds.top_left().x() == box.min().x);
  CHECK(bounds.top_left().y() == box.min().y);
  CHECK(bounds.size().x() == box.max().x - box.min().x);
  CHECK(bounds.size().y() == box.max().y - box.min().y);
  // Keeps the comparisons above from passing on two empty boxes.
  CHECK(bounds.size().x() > 0);
}

// The line runs from x = 100 to 0, and a seed 30 along it sits at x = 70. Once the line is
// reversed to read left to right, the same spot is 70 along, so the emitted fraction must be 1 -
// 0.3 = 0.7; leaving 0.3 would move the label to x = 30.
TEST_CASE("a flipped seeded line emits its polyline reversed and its seed fraction from the end") {
  LineFixture f;
  auto set = std::make_shared<dive_raved_client::LineLabelCandidateSet>();
  set->add_candidate();
  RenderOpInfo::SeedPoint seed;
  seed.anchor = 1;
  seed.distance_along = 30;
  seed.world_position = Vec3d(70, 0, 0);
  RenderOpInfo info(set, 0, seed, 0, std::nullopt, LabelCandidateBundleId(1), 0,
                    LabelCandidateId(4), {}, std::nullopt, "", std::nullopt, std::nullopt);
  LineLabelCandidate candidate(&f.options, LabelCandidateId(4), PlacedLabelId(9), std::move(info),
                               World({{100, 0}, {0, 0}}), UpdateLineLabelCandidateScreenBound,
                               f.Builder(), LineLabelCandidate::Options{});
  // Has to come before the label is emitted, because the flip and the seed fraction are worked out
  // here.
  REQUIRE(candidate.PrepareLabelingBounds(f.Params(14), std::nullopt, {}, nullptr));
  CHECK(candidate.screen_bound_info().flipped);
  CHECK(candidate.screen_bound_info().seed_fraction == 0.3f);
  PlacedLabel label;
  candidate.EmitPlacedLabel({}, {}, label);
  CHECK(label.id() == 9);
  const LineLabelPosition& position = label.anchor_line_position();
  CHECK(position.seed_fraction() == doctest::Approx(0.7f));
  // The seed updater leaves the screen fraction at -1, so there is none to emit.
  CHECK_FALSE(position.has_screen_line_fraction());
  CHECK(std::vector<int32_t>(position.truncated_world_points().begin(),
                             position.truncated_world_points().end()) ==
        std::vector<int32_t>{0, 0, 0, 100, 0, 0});
  CHECK(label.label_visibility() == 1);
  // The anchor is the seed's own position, which the reversal does not move.
  CHECK(candidate.GetScreenAnchor(FakeProjection()) == Vec2f(70, 0));
}

}  // namespace
}  // namespace vuvizar::labeler
