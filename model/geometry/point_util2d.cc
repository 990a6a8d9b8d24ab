#include "model/geometry/point_util2d.h"

#include "model/geometry/world_arithmetic.h"

#include <cmath>

namespace kvtcore::model {

namespace {

using world_arithmetic::TruncateToInt32;
using world_arithmetic::WrapAdd;
using world_arithmetic::WrapSub;

// Each product of two sign-extended coordinate differences (below 2^32) and their sum is exact
// in 128 bits.
__int128 Product(int64_t a, int64_t b) {
  return static_cast<__int128>(a) * b;
}

int SignOf(float e) {
  return (e > 0) - (e < 0);
}

// 0 <= dot(y - x, z - x) <= |y - x|^2 in float: z lies on the segment x-y when the three are
// collinear.
bool Between(const Point2D& x, const Point2D& y, const Point2D& z) {
  const float ux = static_cast<float>(WrapSub(y.x(), x.x()));
  const float uy = static_cast<float>(WrapSub(y.y(), x.y()));
  const float vx = static_cast<float>(WrapSub(z.x(), x.x()));
  const float vy = static_cast<float>(WrapSub(z.y(), x.y()));
  const float dot = ux * vx + uy * vy;
  const float length_squared = ux * ux + uy * uy;
  return 0 <= dot && dot <= length_squared;
}

// The parameter along c->d of the line through a and b, as a numerator and denominator.
struct LineRatio {
  __int128 numerator;
  __int128 denominator;
};

LineRatio RatioOfLineAndSegment(const Point2D& a, const Point2D& b, const Point2D& c,
                                const Point2D& d) {
  const int64_t nx = int64_t{a.y()} - b.y();
  const int64_t ny = int64_t{b.x()} - a.x();
  return {Product(int64_t{a.x()} - c.x(), nx) + Product(int64_t{a.y()} - c.y(), ny),
          Product(int64_t{d.x()} - c.x(), nx) + Product(int64_t{d.y()} - c.y(), ny)};
}

}  // namespace

int PointUtil2D::Sign(const Point2D& a, const Point2D& b, const Point2D& c) {
  const float u = static_cast<float>(WrapSub(c.x(), a.x()));
  const float v = static_cast<float>(WrapSub(c.y(), a.y()));
  const float w = static_cast<float>(WrapSub(c.x(), b.x()));
  const float z = static_cast<float>(WrapSub(c.y(), b.y()));
  return SignOf(u * z - v * w);
}

bool PointUtil2D::ParallelSegmentsIntersect(const Point2D& a, const Point2D& b, const Point2D& c,
                                            const Point2D& d) {
  const int64_t rx = WrapSub(b.x(), a.x()), ry = WrapSub(b.y(), a.y());
  const int64_t qx = WrapSub(c.x(), a.x()), qy = WrapSub(c.y(), a.y());
  if (c == a) return true;
  if (qx * ry != qy * rx) return false;  // parallel, c off the line through a and b
  // Two single points meet only where they coincide (c == a was answered above); Between
  // would accept any point against a zero-length segment.
  if (a == b && c == d) return false;
  if (a == b) return Between(c, d, a);
  if (c == d) return Between(a, b, c);
  return Between(a, b, c) || Between(a, b, d) || Between(c, d, a) || Between(c, d, b);
}

bool PointUtil2D::LineAndSegmentIntersect(const Point2D& a, const Point2D& b, const Point2D& c,
                                          const Point2D& d, Point2D* point, double* ratio,
                                          bool unbounded) {
  const LineRatio r = RatioOfLineAndSegment(a, b, c, d);
  if (r.denominator != 0) {
    const double t = static_cast<double>(r.numerator) / static_cast<double>(r.denominator);
    if (!unbounded && (t < 0 || t > 1)) return false;
    if (ratio != nullptr) *ratio = t;
    if (point != nullptr) {
      const double dx = static_cast<double>(int64_t{d.x()} - c.x());
      const double dy = static_cast<double>(int64_t{d.y()} - c.y());
      *point = Point2D(TruncateToInt32(c.x() + dx * t), TruncateToInt32(c.y() + dy * t));
    }
    return true;
  }
  // The segment is parallel to the line: it meets it only by lying on it.
  const Point2D* on_line = nullptr;
  double on_line_ratio = 0;
  if (Sign(a, b, c) == 0) {
    on_line = &c;
  } else if (Sign(a, b, d) == 0) {
    on_line = &d;
    on_line_ratio = 1;
  } else {
    return false;
  }
  if (ratio != nullptr) *ratio = on_line_ratio;
  if (point != nullptr) *point = *on_line;
  return true;
}

double PointUtil2D::SegmentsIntersectionRatio(const Point2D& a, const Point2D& b, const Point2D& c,
                                              const Point2D& d) {
  const LineRatio r = RatioOfLineAndSegment(a, b, c, d);
  return static_cast<double>(r.numerator) / static_cast<double>(r.denominator);
}

double PointUtil2D::GetBearing(int dx, int dy) {
  double bearing =
      90 - std::atan2(static_cast<double>(dy), static_cast<double>(dx)) * 57.29577951308232;
  if (bearing < 0) bearing += 360;
  return bearing;
}

double PointUtil2D::SignedBearingDifference(double from, double to) {
  double d = to - from;
  // Stepping by 360 would take forever on huge differences and never end on infinities;
  // reduce those first (fmod is exact, and gives NaN for an infinity).
  if (!(std::fabs(d) <= 720)) d = std::fmod(d, 360);
  while (d > 180) d -= 360;
  while (d < -180) d += 360;
  return d;
}

template <typename T>
void PointUtil2D::ComputeDistancesAlongPoints(const Point2D* begin, const Point2D* end,
                                              std::vector<T>* units, std::vector<T>* meters) {
  const size_t n = static_cast<size_t>(end - begin);
  if (units != nullptr) units->resize(n);
  if (meters != nullptr) meters->resize(n);
  double sum_units = 0;
  double sum_meters = 0;
  for (size_t i = 1; i < n; ++i) {
    const Point2D& p = begin[i - 1];
    const Point2D& q = begin[i];
    if (units != nullptr) {
      const float step = p.shortestDistanceToPoint(q);
      sum_units += step;
      (*units)[i] = static_cast<T>(sum_units);
      if (meters != nullptr) {
        const KVTPoint2D middle = {0, WrapAdd(p.y(), q.y()) / 2};
        sum_meters += step / KVTPoint2DWorldUnitsPerMeterAtPoint(middle);
        (*meters)[i] = static_cast<T>(sum_meters);
      }
    } else if (meters != nullptr) {
      sum_meters += p.shortestDistanceToPointInMeters(q);
      (*meters)[i] = static_cast<T>(sum_meters);
    }
  }
}

template void PointUtil2D::ComputeDistancesAlongPoints<float>(const Point2D*, const Point2D*,
                                                              std::vector<float>*,
                                                              std::vector<float>*);
template void PointUtil2D::ComputeDistancesAlongPoints<double>(const Point2D*, const Point2D*,
                                                               std::vector<double>*,
                                                               std::vector<double>*);

}  // namespace kvtcore::model
