/*
 * Decodes fuzz bytes into rings, tessellates them and tests the result against properties computed
 * separately. Input whose edges cross leaves early, once both sweep functions agree on that.
 * Otherwise triangles and contours are checked for form and equal area, and grid input is also
 * probed point by point against winding numbers. Result indices refer to the rings' points laid
 * end to end.
 */
#include "model/geometry/fuzz/input_check.h"

#include "model/geometry/loop_geometry.h"
#include "model/geometry/point2d.h"
#include "model/geometry/ring_tessellator.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

namespace kvt_fuzz {
namespace {

using kvtcore::model::Orientation;
using kvtcore::model::Point2D;

// Aborts instead of using assert, so the checks also hold in builds with NDEBUG and a fuzzer sees
// a failure as a crash.
void Require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "ring tessellator fuzz check failed: %s\n", what);
    std::abort();
  }
}

// Grid lines are this far apart; a probe sits (1, 11) off a grid point, where no line through
// two grid points of at most 10 steps apart passes.
constexpr int32_t kGrid = 1000;

std::vector<std::vector<Point2D>> ReadRings(const uint8_t* p, const uint8_t* end, bool grid) {
  // Starts with one ring open, so adjacent or trailing separators yield empty rings, which the
  // tessellator must accept.
  std::vector<std::vector<Point2D>> rings(1);
  if (grid) {
    for (; p != end; ++p) {
      if (*p == 0xff) {
        rings.emplace_back();
        continue;
      }
      // Byte 0x3c has low nibble 12 and high nibble 3, giving 12 % 11 * 1000 = 1000 and 3000. The
      // separator 0xff costs no point, since 0x44 reads as the same (4, 4).
      rings.back().emplace_back((*p & 15) % 11 * kGrid, (*p >> 4) % 11 * kGrid);
    }
    return rings;
  }
  // A tail shorter than eight bytes is ignored; memcpy is used because p need not be aligned for
  // int32_t.
  for (; end - p >= 8; p += 8) {
    int32_t x, y;
    std::memcpy(&x, p, 4);
    std::memcpy(&y, p + 4, 4);
    if (x == INT32_MIN && y == INT32_MIN) {
      rings.emplace_back();
      continue;
    }
    rings.back().emplace_back(x, y);
  }
  return rings;
}

// The winding number of `ring` around p, which lies on no edge.
int Winding(const std::vector<Point2D>& ring, const Point2D& p) {
  int winding = 0;
  for (size_t i = 0; i < ring.size(); ++i) {
    const Point2D &a = ring[i], &b = ring[(i + 1) % ring.size()];
    // The half-open height range counts a vertex level with p for only one of two edges continuing
    // through it, and skips horizontal edges.
    if (a.y() <= p.y() && p.y() < b.y() && Orientation(a, b, p) > 0) ++winding;
    if (b.y() <= p.y() && p.y() < a.y() && Orientation(a, b, p) < 0) --winding;
  }
  return winding;
}

// Coordinate differences can need 33 bits and their products more than 64, hence the widening
// before subtraction and again before multiplication.
__int128 TwiceArea(const Point2D& a, const Point2D& b, const Point2D& c) {
  return static_cast<__int128>(int64_t{b.x()} - a.x()) * (int64_t{c.y()} - a.y()) -
         static_cast<__int128>(int64_t{b.y()} - a.y()) * (int64_t{c.x()} - a.x());
}

}  // namespace

std::string CheckRingsInput(const uint8_t* data, size_t size) {
  using namespace kvtcore::model;
  // Too short for the two header bytes, so it is reported like input that was not tessellated.
  if (size < 2) return "crossing";
  const auto rule = static_cast<WindingRule>(data[0] % 5);
  const bool grid = data[1] % 2 == 0;
  const std::vector<std::vector<Point2D>> rings = ReadRings(data + 2, data + size, grid);
  // The spans point into rings, which must stay alive and unchanged while they are used.
  const std::vector<std::span<const Point2D>> spans(rings.begin(), rings.end());
  std::vector<Point2D> points;
  for (const auto& ring : rings) points.insert(points.end(), ring.begin(), ring.end());

  const RingTessellation swept = TessellateRings(spans, rule, kRingTriangles | kRingContours);
  // Checked first, because a sweep that gave up has no crossing verdict to compare with
  // SweepRings.
  Require(swept.sweep != RingSweep::kPastWorkBudget, "the sweep passed its work budget");
  Require(swept.sweep == SweepRings(spans), "the sweep and SweepRings disagree on crossing");
  if (swept.sweep == RingSweep::kCrossing) return "crossing";
  const RingArea* area = &swept.area;

  Require(area->triangles.size() % 3 == 0, "a partial triangle");
  Require(area->triangles.size() / 3 <= 2 * points.size(), "more than two triangles a point");
  __int128 triangle_area = 0;
  for (size_t t = 0; t < area->triangles.size(); t += 3) {
    // Must precede the lookups below, which index points without a bounds check.
    for (size_t k = 0; k < 3; ++k) Require(area->triangles[t + k] < points.size(), "no position");
    const __int128 twice = TwiceArea(points[area->triangles[t]], points[area->triangles[t + 1]],
                                     points[area->triangles[t + 2]]);
    // Requiring each term to be positive keeps a reversed triangle from cancelling another in the
    // total.
    Require(twice > 0, "a triangle without area or turning clockwise");
    triangle_area += twice;
  }
  std::vector<std::vector<Point2D>> contours;
  __int128 contour_area = 0;
  for (const std::vector<uint32_t>& contour : area->contours) {
    Require(contour.size() >= 3, "a contour of fewer than three points");
    contours.emplace_back();
    for (uint32_t at : contour) {
      Require(at < points.size(), "no position");
      contours.back().push_back(points[at]);
    }
    const std::vector<Point2D>& ring = contours.back();
    for (size_t i = 0; i < ring.size(); ++i) {
      const Point2D &a = ring[i], &b = ring[(i + 1) % ring.size()];
      Require(!(a == b), "a contour repeating a point");
      // The shoelace sum is twice the area, like TwiceArea, so the totals compare without
      // division; holes turn the other way and subtract.
      contour_area += static_cast<__int128>(a.x()) * b.y() - static_cast<__int128>(b.x()) * a.y();
    }
  }
  Require(contour_area == triangle_area, "contours and triangles enclose different areas");
  if (!grid) return "points";

  // Runs one step outside the grid on the low side, and x = 10 gives 10001, just past its last
  // line, so the outside is probed too.
  for (int32_t x = -1; x <= 10; ++x) {
    for (int32_t y = -1; y <= 10; ++y) {
      // For an edge of (dx, dy) grid steps, p could lie on its line only if dy - 11 * dx were a
      // multiple of 1000; with steps of at most 10 that needs both to be 0.
      const Point2D p(x * kGrid + 1, y * kGrid + 11);
      int winding = 0;
      for (const auto& ring : rings) winding += Winding(ring, p);
      // Windings are summed over all rings before the rule applies, since rings can overlap or
      // nest.
      const bool inside = InsideByRule(rule, winding);
      int covered = 0;
      for (size_t t = 0; t < area->triangles.size(); t += 3) {
        const Point2D &a = points[area->triangles[t]], &b = points[area->triangles[t + 1]],
                      &c = points[area->triangles[t + 2]];
        // Strict signs lose nothing here: triangle corners are grid points, so no probe falls on a
        // shared edge.
        covered += Orientation(a, b, p) > 0 && Orientation(b, c, p) > 0 && Orientation(c, a, p) > 0;
      }
      int around = 0;
      for (const auto& contour : contours) around += Winding(contour, p);
      Require(covered == (inside ? 1 : 0), "a probe covered other than the rule says");
      Require(around == (inside ? 1 : 0), "a probe wound other than the rule says");
    }
  }
  return "grid";
}

}  // namespace kvt_fuzz
