#pragma once

// kvtcore::model::PointUtil2D: orientation, segment and line intersection, the upward-crossing
// test of point-in-polygon, bearings between vectors and distances along runs of points, in
// world units.
//
// Parallelism, collinearity and the side of a crossing are decided on exact integer products,
// whatever the size of the coordinates; the parameters of a crossing are the quotients of such
// products each rounded to double; only Sign and the overlap of collinear segments work in
// float, as their callers expect. Pure functions, safe on any thread; every input has a defined
// answer.

#include "model/geometry/point2d.h"
#include "model/geometry/world_arithmetic.h"

#include <vector>

namespace kvtcore::model {

class PointUtil2D {
 public:
  // The sign (1, 0, -1) of (c.x - a.x)(c.y - b.y) - (c.y - a.y)(c.x - b.x), evaluated in float
  // from the wrapped 32-bit differences; KVTPoint2DSign is the exact form.
  static int Sign(const Point2D& a, const Point2D& b, const Point2D& c);

  // True when segment a-b crosses the vertical line through p strictly above p. x ranges are
  // half-open (the smaller end included), so a vertical segment never crosses and each crossing
  // of a closed outline is counted once.
  static bool CrossesAbove(const Point2D& a, const Point2D& b, const Point2D& p) {
    if (a.y() <= p.y() && b.y() <= p.y()) return false;
    if ((a.x() <= p.x()) == (b.x() <= p.x())) return false;
    // Sign-extended differences below 2^32: their products need more than 64 bits.
    const __int128 g = static_cast<__int128>(int64_t{p.x()} - a.x()) * (int64_t{b.y()} - a.y());
    const __int128 h = static_cast<__int128>(int64_t{p.y()} - a.y()) * (int64_t{b.x()} - a.x());
    return b.x() < a.x() ? g < h : g > h;
  }

  // True when the closed segments a-b and c-d share a point (touching ends count).
  static bool SegmentsIntersect(const Point2D& a, const Point2D& b, const Point2D& c,
                                const Point2D& d) {
    using world_arithmetic::WrapSub;
    const int64_t rx = WrapSub(b.x(), a.x()), ry = WrapSub(b.y(), a.y());
    const int64_t sx = WrapSub(d.x(), c.x()), sy = WrapSub(d.y(), c.y());
    const int64_t qx = WrapSub(c.x(), a.x()), qy = WrapSub(c.y(), a.y());
    // Products of two 32-bit differences are exact in 64 bits.
    const int64_t sx_ry = sx * ry, sy_rx = sy * rx;
    if (sx_ry == sy_rx) return ParallelSegmentsIntersect(a, b, c, d);
    // The parameters along the two segments are u = nu / den and t = nt / -den, each side
    // rounded to double; only whether they lie in [0, 1] matters, which the rounded values
    // tell without dividing.
    const double den = DifferenceAsDouble(sx_ry, sy_rx);
    if (!QuotientInUnitInterval(DifferenceAsDouble(qy * rx, qx * ry), den)) return false;
    return QuotientInUnitInterval(DifferenceAsDouble(qx * sy, qy * sx), -den);
  }

  // True when the infinite line through a and b meets the segment c-d (with `unbounded`, the
  // whole line through c and d). Then writes, where the pointers are not null, the meeting
  // point and its parameter along c->d; a segment parallel to the line meets it only when it
  // lies on it, at c (parameter 0) or else at d (parameter 1). Writes nothing on false.
  static bool LineAndSegmentIntersect(const Point2D& a, const Point2D& b, const Point2D& c,
                                      const Point2D& d, Point2D* point, double* ratio,
                                      bool unbounded);

  // The parameter along c->d at which the line through a and b crosses, unchecked: parallel
  // lines give an infinity or NaN.
  static double SegmentsIntersectionRatio(const Point2D& a, const Point2D& b, const Point2D& c,
                                          const Point2D& d);

  // Bearing of the vector (dx, dy) in degrees clockwise from north (+y), in [0, 360).
  static double GetBearing(int dx, int dy);
  // `to` - `from` brought into [-180, 180]; NaN when either is not finite.
  static double SignedBearingDifference(double from, double to);

  // Cumulative distances along [begin, end) going the shorter way around the world: entry i
  // of `units` (world units) and of `meters` receives the length from point 0 to point i.
  // Either output may be null; each given one is resized to the number of points (new
  // entries 0, entry 0 never written). Instantiated for float and double.
  template <typename T>
  static void ComputeDistancesAlongPoints(const Point2D* begin, const Point2D* end,
                                          std::vector<T>* units, std::vector<T>* meters);

 private:
  // SegmentsIntersect for segments whose directions are parallel (or of zero length).
  static bool ParallelSegmentsIntersect(const Point2D& a, const Point2D& b, const Point2D& c,
                                        const Point2D& d);

  // p - q rounded to double; the difference of two products of 32-bit values needs 65 bits
  // only when both reach 2^62 with opposite signs.
  static double DifferenceAsDouble(int64_t p, int64_t q) {
    int64_t d;
    if (!__builtin_sub_overflow(p, q, &d)) return static_cast<double>(d);
    return static_cast<double>(static_cast<__int128>(p) - q);
  }

  // Whether n / den rounded to double lies in [0, 1], for integers n and den != 0 already
  // rounded to double. The quotient has the sign of n and den. Its size is at most 1 exactly
  // when |n| <= |den|: a larger n exceeds den by at least one unit in its last place, which
  // puts the exact quotient above 1 + 2^-53, so it rounds to more than 1.
  static bool QuotientInUnitInterval(double n, double den) {
    if (n == 0) return true;
    return n > 0 ? (den > 0 && n <= den) : (den < 0 && n >= den);
  }
};

}  // namespace kvtcore::model
