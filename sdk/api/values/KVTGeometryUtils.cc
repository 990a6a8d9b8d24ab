/*
 * Computes distances, areas, headings and path tests on a sphere, and cuts paths into drawable
 * points or styled spans. Public functions take degrees, convert to radians and lean on a few
 * helpers; lengths in metres are unit-sphere results times a radius, and areas times its square.
 * Path functions read their vertices through Coords, which turns a null path into an empty list.
 * Closeness tests compare haversines instead of angles, which avoids inverse trigonometry. Many
 * conditions are written as a negated comparison so that NaN falls on the rejecting side.
 */
#include "sdk/api/values/KVTGeometryUtils.h"

#include "model/geometry/scalar_math.h"
#include "sdk/api/values/KVTPath.h"
#include "sdk/api/values/KVTStrokeStyle.h"

#include <cmath>
#include <numeric>

namespace kvt_geometry_utils {

constexpr double kDegreesToRadians = 0.017453292519943295;
constexpr double kRadiansToDegrees = 57.29577951308232;
constexpr double kEarthRadius = 6371009;
constexpr double kPi = 3.141592653589793;
// More pattern steps than this along one path cannot be drawn as distinct spans anyway.
constexpr double kMaxStyleSpanSteps = 1 << 24;

// Great-circle step (radians) by tenth of the way to the pole: near the poles meridians
// converge, so a segment must be cut finer for its drawn straight pieces to follow the curve.
constexpr double kGeodesicStep100[16] = {0.0349, 0.0248, 0.0201, 0.0172, 0.0151, 0.0135,
                                         0.0122, 0.011,  0.0099, 0.0089, 0.0079, 0.0069,
                                         0.0059, 0.0046, 0.0029, 0.0025};

// Grows steadily with the angle from 0 to pi, so two haversines compare in the same order as their
// angles. It also keeps its precision for tiny angles: 0.1 m on the earth is about 1.57e-8
// radians, whose haversine is about 6.2e-17, while 1 minus its cosine would round to zero.
double Hav(double x) {
  const double s = std::sin(x * 0.5);
  return s * s;
}

// Brings an angle into [-pi, pi). Values already in range are returned untouched, which avoids
// rounding, and NaN passes through because both comparisons fail.
double WrapPi(double x) {
  if (x < -kPi || x >= kPi) return std::fmod(std::fmod(x + kPi, 2 * kPi) + 2 * kPi, 2 * kPi) - kPi;
  return x;
}

double Wrap180(double x) {
  // fmod keeps the sign of its first argument, so 360 is added and the remainder taken again. For
  // 190: 370 leaves 10, then 370 leaves 10 again, and subtracting 180 gives -170. An input of 180
  // becomes -180.
  if (x < -180 || x >= 180) return std::fmod(std::fmod(x + 180, 360) + 360, 360) - 180;
  return x;
}

// The Mercator ordinate of a latitude, in which rhumb lines are straight. It runs to minus
// infinity at the south pole, and CrossesRay returns before calling it with a polar latitude.
double Merc(double phi) {
  return std::log(std::tan(phi * 0.5 + kPi / 4));
}

// Haversine of the distance between two points in radians.
double HavDistance(double phi1, double lambda1, double phi2, double lambda2) {
  return kvtcore::math::HaversineDistance(phi1, phi2, lambda1 - lambda2);
}

// sin(bearing 1->3 - bearing 1->2) without inverse trigonometry.
double SinDeltaBearing(double phi1, double lambda1, double phi2, double lambda2, double phi3,
                       double lambda3) {
  // Each x, y pair holds the north and east parts of a direction from point 1, and the result is
  // their cross product over their lengths. It is positive when point 3 lies to the right of the
  // way from 1 to 2. The x terms use a sine of the difference plus a haversine, which loses less
  // precision for close points than subtracting two large products.
  const double sin_phi1 = std::sin(phi1);
  const double cos_phi2 = std::cos(phi2), cos_phi3 = std::cos(phi3);
  const double y12 = cos_phi2 * std::sin(lambda2 - lambda1);
  const double x12 = std::sin(phi2 - phi1) + 2 * sin_phi1 * cos_phi2 * Hav(lambda2 - lambda1);
  const double y13 = cos_phi3 * std::sin(lambda3 - lambda1);
  const double x13 = std::sin(phi3 - phi1) + 2 * sin_phi1 * cos_phi3 * Hav(lambda3 - lambda1);
  const double denominator = (x12 * x12 + y12 * y12) * (x13 * x13 + y13 * y13);
  // If point 2 or 3 coincides with point 1 there is no bearing between them. Returning 1 counts
  // the whole distance as sideways, so a segment of zero length is measured as its single point.
  // NaN lands here too.
  if (!(denominator > 0)) return 1;
  return (y13 * x12 - x13 * y12) / std::sqrt(denominator);
}

// Point 1 sits at longitude 0, and x2 and x3 are relative to it. The result is true when point 3
// lies on or north of the segment at its own longitude, so that the meridian from point 3 down to
// the south pole meets the segment.
bool CrossesRay(double phi1, double phi2, double x2, double phi3, double x3, bool geodesic) {
  // The western end of the segment counts and the eastern end does not, so a vertex shared by two
  // edges running the same way is counted once. With x2 = 0.5, x3 = 0 passes and x3 = 0.5 fails. A
  // segment along a meridian (x2 = 0) is turned away here, which also keeps the divisions by x2
  // and sin(x2) below from dividing by zero.
  if ((x3 >= 0 && x3 >= x2) || (x3 < 0 && x3 < x2)) return false;
  if (phi3 <= -kPi / 2 || phi1 <= -kPi / 2 || phi1 >= kPi / 2 || phi2 <= -kPi / 2 ||
      phi2 >= kPi / 2 || x2 <= -kPi) {
    return false;
  }
  // The straight chord in latitude and longitude settles many cases cheaply. Both curves bend
  // towards the nearer pole, so in the north a point below the chord is below the curve, and in
  // the south a point on or above the chord is above the curve. With both ends at 0.5 and phi3 at
  // 0.4 the answer is false at once.
  const double linear = (phi1 * (x2 - x3) + phi2 * x3) / x2;
  if (phi1 >= 0 && phi2 >= 0 && phi3 < linear) return false;
  if (phi1 <= 0 && phi2 <= 0 && phi3 >= linear) return true;
  if (phi3 >= kPi / 2) return true;
  if (geodesic) {
    // The right side is the tangent of the great circle's latitude at longitude x3.
    return std::tan(phi3) >=
           (std::tan(phi1) * std::sin(x2 - x3) + std::tan(phi2) * std::sin(x3)) / std::sin(x2);
  }
  return Merc(phi3) >= (Merc(phi1) * (x2 - x3) + Merc(phi2) * x3) / x2;
}

// Returns a reference, so the path must outlive its use. The static empty vector gives null paths
// something lasting to refer to.
const std::vector<KVTCoordinate2D>& Coords(const KVTPath* path) {
  static const std::vector<KVTCoordinate2D> empty;
  return path ? path->coords() : empty;
}

// Needs at least one coordinate, which the caller checks. For each segment it tries the two ends,
// then the distance to the full great circle, then whether the foot of the perpendicular falls
// between the ends.
bool OnGeodesicPath(const std::vector<KVTCoordinate2D>& coords, double phi3, double lambda3,
                    double hav_tol) {
  double phi1 = coords[0].latitude * kDegreesToRadians;
  double lambda1 = coords[0].longitude * kDegreesToRadians;
  for (size_t i = 1; i < coords.size(); ++i) {
    const double phi2 = coords[i].latitude * kDegreesToRadians;
    const double lambda2 = coords[i].longitude * kDegreesToRadians;
    // The previous vertex moves on before any test, so the `continue` statements below cannot
    // leave it behind.
    const double start_phi = phi1, start_lambda = lambda1;
    phi1 = phi2;
    lambda1 = lambda2;

    const double h13 = HavDistance(start_phi, start_lambda, phi3, lambda3);
    if (h13 <= hav_tol) return true;
    const double h23 = HavDistance(phi2, lambda2, phi3, lambda3);
    if (h23 <= hav_tol) return true;
    const double s = SinDeltaBearing(start_phi, start_lambda, phi2, lambda2, phi3, lambda3);
    // 2 * sqrt(h * (1 - h)) is the sine of the distance from the start; times s it is the sine of
    // the cross-track angle. The next line turns that sine into a haversine without subtracting
    // nearly equal numbers: x = 0.6 gives 0.36 / 1.8 * 0.5 = 0.1, the same as (1 - 0.8) / 2.
    const double x = 2 * std::sqrt(h13 * (1 - h13)) * s;
    const double hav_cross = x * x / (1 + std::sqrt(1 - x * x)) * 0.5;
    // Written so that NaN (a point or vertex that is not a number) skips the segment.
    if (!(hav_cross <= hav_tol)) continue;
    const double h12 = HavDistance(start_phi, start_lambda, phi2, lambda2);
    // The haversine of the hypotenuse of a right spherical triangle whose legs are the segment and
    // the cross-track distance. If the point is further than this from either end, its foot lies
    // beyond the segment.
    const double limit = h12 + hav_cross * (1 - 2 * h12);
    if (!(h13 <= limit && h23 <= limit)) continue;
    if (h12 < 0.7) return true;
    // Long segments: the foot of the point may still lie on the far side of the circle.
    const double c = 1 - 2 * hav_cross;
    // a and b are haversines of the distances along the circle from each end to the foot, with the
    // sideways part taken out. The test below is the sine of the two distances added: positive
    // means they sum to less than half a circle, so the foot is on the segment and not on the arc
    // opposite it.
    const double a = (h13 - hav_cross) / c;
    const double b = (h23 - hav_cross) / c;
    const double sa = std::sqrt(a * (1 - a));
    const double sb = std::sqrt(b * (1 - b));
    if (2 * (sa + sb - 2 * (a * sb + b * sa)) > 0) return true;
  }
  return false;
}

// Finds the nearest point of each segment on the Mercator plane, with longitudes relative to the
// segment's start, then measures the gap on the sphere. Needs at least one coordinate.
bool OnRhumbPath(const std::vector<KVTCoordinate2D>& coords, double phi3, double lambda3,
                 double tolerance, double hav_tol) {
  const double y3 = Merc(phi3);
  double phi1 = coords[0].latitude * kDegreesToRadians;
  double lambda1 = coords[0].longitude * kDegreesToRadians;
  double y1 = Merc(phi1);
  for (size_t i = 1; i < coords.size(); ++i) {
    const double phi2 = coords[i].latitude * kDegreesToRadians;
    const double lambda2 = coords[i].longitude * kDegreesToRadians;
    const double y2 = Merc(phi2);
    const double start_phi = phi1, start_lambda = lambda1, start_y = y1;
    phi1 = phi2;
    lambda1 = lambda2;
    y1 = y2;

    // A cheap skip for segments whose latitude band, widened by the tolerance, misses the point.
    // This is why the tolerance is needed as an angle as well as a haversine.
    if (!(phi3 - tolerance <= std::max(start_phi, phi2) &&
          phi3 + tolerance >= std::min(start_phi, phi2))) {
      continue;
    }
    // Takes the shorter way round, so a segment from 179 to -179 degrees spans 2 degrees and not
    // -358.
    const double dx = WrapPi(lambda2 - start_lambda);
    const double dy = y2 - start_y;
    const double x3 = WrapPi(lambda3 - start_lambda);
    const double len2 = dx * dx + dy * dy;
    double best = 0, best_xc = 0, best_yc = 0;
    bool have = false;
    // The plane repeats every full turn, so the copy of the point nearest the segment may be one
    // turn to either side of x3.
    for (const double x : {x3, x3 - 2 * kPi, x3 + 2 * kPi}) {
      double u = 0;
      // The clamp keeps the nearest point within the segment's ends. With no length, u stays 0 and
      // the start vertex is used.
      if (len2 > 0) u = std::clamp((x * dx + (y3 - start_y) * dy) / len2, 0.0, 1.0);
      const double cx = u * dx, cy = start_y + u * dy;
      const double d2 = (x - cx) * (x - cx) + (y3 - cy) * (y3 - cy);
      if (!have || d2 < best) {
        have = true;
        best = d2;
        best_xc = cx;
        best_yc = cy;
      }
    }
    // Goes back from the Mercator ordinate to a latitude. Mercator distances stretch with
    // latitude, so they can rank the candidates but not be compared with the tolerance.
    const double latc = 2 * std::atan(std::exp(best_yc)) - kPi / 2;
    if (kvtcore::math::HaversineDistance(phi3, latc, x3 - best_xc) < hav_tol) return true;
  }
  return false;
}

}  // namespace kvt_geometry_utils

using namespace kvt_geometry_utils;

double KVTGeometryDistanceUnit(KVTCoordinate2D from, KVTCoordinate2D to) {
  return KVTDistanceUnitRadius(from.latitude * kDegreesToRadians,
                               from.longitude * kDegreesToRadians, to.latitude * kDegreesToRadians,
                               to.longitude * kDegreesToRadians);
}

double KVTGeometryDistance(KVTCoordinate2D from, KVTCoordinate2D to) {
  return KVTGeometryDistanceUnit(from, to) * kEarthRadius;
}

double KVTGeometryDistanceRadius(KVTCoordinate2D from, KVTCoordinate2D to, double radius) {
  return KVTGeometryDistanceUnit(from, to) * radius;
}

double KVTGeometryLengthUnit(const std::vector<KVTCoordinate2D>& coords) {
  double sum = 0;
  for (size_t i = 1; i < coords.size(); ++i)
    sum += KVTGeometryDistanceUnit(coords[i - 1], coords[i]);
  return sum;
}

double KVTGeometryLength(const KVTPath* path) {
  return KVTGeometryLengthUnit(Coords(path)) * kEarthRadius;
}

double KVTGeometryLengthRadius(const KVTPath* path, double radius) {
  return KVTGeometryLengthUnit(Coords(path)) * radius;
}

// Each edge adds the signed area of the triangle it forms with the north pole, positive when it
// runs east; the parts outside the ring cancel. Starting from the last vertex closes the ring, and
// a repeated first vertex adds nothing. For (0,0), (0,90), (90,0) the equator edge gives 2 *
// atan2(1, 1) = pi/2 and the others 0, which is an eighth of the sphere.
double KVTGeometryAreaSignedUnit(const std::vector<KVTCoordinate2D>& coords) {
  if (coords.size() < 3) return 0;
  double t_prev = std::tan((kPi / 2 - coords.back().latitude * kDegreesToRadians) / 2);
  double lambda_prev = coords.back().longitude * kDegreesToRadians;
  double sum = 0;
  for (const KVTCoordinate2D& c : coords) {
    const double t = std::tan((kPi / 2 - c.latitude * kDegreesToRadians) / 2);
    const double lambda = c.longitude * kDegreesToRadians;
    const double dl = lambda - lambda_prev;
    sum += 2 * std::atan2(std::sin(dl) * t_prev * t, 1 + t_prev * t * std::cos(dl));
    t_prev = t;
    lambda_prev = lambda;
  }
  return sum;
}

double KVTGeometrySignedArea(const KVTPath* path) {
  return KVTGeometrySignedAreaRadius(path, kEarthRadius);
}

double KVTGeometrySignedAreaRadius(const KVTPath* path, double radius) {
  return KVTGeometryAreaSignedUnit(Coords(path)) * radius * radius;
}

double KVTGeometryArea(const KVTPath* path) {
  return std::fabs(KVTGeometrySignedArea(path));
}

double KVTGeometryAreaRadius(const KVTPath* path, double radius) {
  return std::fabs(KVTGeometrySignedAreaRadius(path, radius));
}

double KVTGeometryBearing(KVTCoordinate2D from, KVTCoordinate2D to) {
  return KVTInitialBearing(from.latitude * kDegreesToRadians, from.longitude * kDegreesToRadians,
                           to.latitude * kDegreesToRadians, to.longitude * kDegreesToRadians);
}

double KVTGeometryHeading(KVTCoordinate2D from, KVTCoordinate2D to) {
  const double h = KVTGeometryBearing(from, to) * kRadiansToDegrees;
  // A bearing of -90 becomes 270. The outer fmod matters for tiny negative values, where adding
  // 360 rounds to exactly 360 and must come back to 0.
  if (h < 0 || h >= 360) return std::fmod(std::fmod(h, 360) + 360, 360);
  return h;
}

KVTCoordinate2D KVTGeometryOffsetUnit(KVTCoordinate2D from, double angularDistance,
                                      double heading) {
  const double phi = from.latitude * kDegreesToRadians;
  const double lambda = from.longitude * kDegreesToRadians;
  const double theta = heading * kDegreesToRadians;
  const double sin_phi = std::sin(phi), cos_phi = std::cos(phi);
  const double sin_d = std::sin(angularDistance), cos_d = std::cos(angularDistance);
  // The sine of the new latitude is kept because the longitude formula needs it too. The wrap
  // handles crossing the date line: from (0, 170), 20 degrees due east gives 190, returned as
  // -170.
  const double sin_phi2 = sin_phi * cos_d + cos_phi * sin_d * std::cos(theta);
  const double lambda2 =
      lambda + std::atan2(cos_phi * sin_d * std::sin(theta), cos_d - sin_phi * sin_phi2);
  return {std::asin(sin_phi2) * kRadiansToDegrees, Wrap180(lambda2 * kRadiansToDegrees)};
}

KVTCoordinate2D KVTGeometryOffset(KVTCoordinate2D from, double distance, double heading) {
  return KVTGeometryOffsetUnit(from, distance / kEarthRadius, heading);
}

KVTCoordinate2D KVTGeometryOffsetRadius(KVTCoordinate2D from, double distance, double heading,
                                        double radius) {
  return KVTGeometryOffsetUnit(from, distance / radius, heading);
}

// Walks a share of the distance from the start on its initial heading. A fraction outside 0 to 1
// is not clamped and carries on along the same circle.
KVTCoordinate2D KVTGeometryInterpolate(KVTCoordinate2D from, KVTCoordinate2D to, double fraction) {
  return KVTGeometryOffsetUnit(from, fraction * KVTGeometryDistanceUnit(from, to),
                               KVTGeometryHeading(from, to));
}

// The signed angle to the full great circle through start and end, not to the segment: positive to
// the right of the direction of travel, negative to the left. If start and end coincide the value
// is not negative.
double KVTCrossTrackDistanceUnit(KVTCoordinate2D start, KVTCoordinate2D end,
                                 KVTCoordinate2D point) {
  const double phi1 = start.latitude * kDegreesToRadians;
  const double lambda1 = start.longitude * kDegreesToRadians;
  const double phi3 = point.latitude * kDegreesToRadians;
  const double lambda3 = point.longitude * kDegreesToRadians;
  const double h13 = HavDistance(phi1, lambda1, phi3, lambda3);
  const double s = SinDeltaBearing(phi1, lambda1, end.latitude * kDegreesToRadians,
                                   end.longitude * kDegreesToRadians, phi3, lambda3);
  return std::asin(2 * std::sqrt(h13 * (1 - h13)) * s);
}

double KVTCrossTrackDistance(KVTCoordinate2D start, KVTCoordinate2D end, KVTCoordinate2D point) {
  return KVTCrossTrackDistanceUnit(start, end, point) * kEarthRadius;
}

bool KVTIntersects(KVTCoordinate2D p1, KVTCoordinate2D p2, KVTCoordinate2D p3, bool geodesic) {
  const double lambda1 = p1.longitude * kDegreesToRadians;
  return CrossesRay(p1.latitude * kDegreesToRadians, p2.latitude * kDegreesToRadians,
                    WrapPi(p2.longitude * kDegreesToRadians - lambda1),
                    p3.latitude * kDegreesToRadians,
                    WrapPi(p3.longitude * kDegreesToRadians - lambda1), geodesic);
}

bool KVTGeometryIsLocationOnPath(KVTCoordinate2D point, const KVTPath* path, bool geodesic) {
  return KVTGeometryIsLocationOnPathTolerance(point, path, geodesic, 0.1);
}

bool KVTGeometryIsLocationOnPathTolerance(KVTCoordinate2D point, const KVTPath* path, bool geodesic,
                                          double tolerance) {
  const std::vector<KVTCoordinate2D>& coords = Coords(path);
  if (coords.empty()) return false;
  const double t = tolerance / kEarthRadius;
  const double hav_tol = Hav(t);
  const double phi3 = point.latitude * kDegreesToRadians;
  const double lambda3 = point.longitude * kDegreesToRadians;
  // One vertex makes no segment, and the loops below would find nothing, so it is tested as a
  // point.
  if (coords.size() == 1) {
    return HavDistance(coords[0].latitude * kDegreesToRadians,
                       coords[0].longitude * kDegreesToRadians, phi3, lambda3) < hav_tol;
  }
  if (geodesic) return OnGeodesicPath(coords, phi3, lambda3, hav_tol);
  return OnRhumbPath(coords, phi3, lambda3, t, hav_tol);
}

// Counts the edges lying between the point and the south pole, which is taken as outside; an odd
// count means inside. For a box of 10 degrees either side of (0,0), the point (0,0) has one edge
// south of it and is inside, while (20,0) has two and is outside. Starting from the last vertex
// closes the ring.
bool KVTGeometryContainsLocation(KVTCoordinate2D point, const KVTPath* path, bool geodesic) {
  const std::vector<KVTCoordinate2D>& coords = Coords(path);
  if (coords.empty()) return false;
  const double phi3 = point.latitude * kDegreesToRadians;
  const double lambda3 = point.longitude * kDegreesToRadians;
  double phi1 = coords.back().latitude * kDegreesToRadians;
  double lambda1 = coords.back().longitude * kDegreesToRadians;
  size_t crossings = 0;
  for (const KVTCoordinate2D& c : coords) {
    const double phi2 = c.latitude * kDegreesToRadians;
    const double lambda2 = c.longitude * kDegreesToRadians;
    const double x3 = WrapPi(lambda3 - lambda1);
    // Each vertex becomes the start of one edge, so this test gets to compare the point with all
    // of them unless it returns sooner.
    if (phi3 == phi1 && x3 == 0) return true;
    const double x2 = WrapPi(lambda2 - lambda1);
    if (CrossesRay(phi1, phi2, x2, phi3, x3, geodesic)) ++crossings;
    phi1 = phi2;
    lambda1 = lambda2;
  }
  return crossings % 2 == 1;
}

namespace kvt_geometry_utils {

double GeodesicStep(double latitude, double scale) {
  // The factor turns degrees into tenths of a radian, the unit of the table index. Latitude 45
  // gives 7.85, cut to 7, so the step is 0.011; the poles give 15, the last entry.
  double index = std::fabs(std::trunc(latitude * 0.17453292519943295));
  // Latitudes past the poles (or NaN) take the finest step rather than reading off the table.
  if (!(index <= 15)) index = 15;
  return kGeodesicStep100[static_cast<int>(index)] * scale;
}

}  // namespace kvt_geometry_utils

void KVTGeodesicInterpolate(std::vector<KVTCoordinate2D>& out, KVTCoordinate2D from,
                            KVTCoordinate2D to, double precision) {
  // Longitude means nothing at a pole, so the line follows the meridian of `to`, with a point at
  // 89 degrees (90 * 0.98889) beside the starting pole. A second one is added if `to` is the
  // opposite pole; ends less than 2 degrees of latitude apart get none.
  if (std::fabs(from.latitude) >= 90) {
    if (std::fabs(from.latitude - to.latitude) < 2) return;
    out.push_back({from.latitude * 0.9888888888888889, to.longitude});
    if (std::fabs(to.latitude) >= 90)
      out.push_back({to.latitude * 0.9888888888888889, to.longitude});
    return;
  }
  double theta;
  if (std::fabs(from.latitude + to.latitude) < 1e-06 &&
      std::fabs(std::fabs(from.longitude - to.longitude) - 180) < 1e-06) {
    // Antipodes: every great circle joins them; take the one through the equator midway.
    theta = KVTInitialBearing(from.latitude * kDegreesToRadians, from.longitude * kDegreesToRadians,
                              0, (from.longitude + to.longitude) * 0.5 * kDegreesToRadians);
  } else {
    theta = KVTGeometryBearing(from, to);
  }
  const double total = KVTGeometryDistanceUnit(from, to);
  // The gap between an arc and its chord grows with the square of the step, hence the root:
  // precision 400 doubles the steps of precision 100. A negative precision gives NaN and is caught
  // below.
  const double scale = std::sqrt(precision / 100);
  // A step that is not positive would never reach the end.
  if (!(scale > 0) || !std::isfinite(total)) return;
  const double heading = theta * kRadiansToDegrees;
  double d = GeodesicStep(from.latitude, scale);
  while (d < total) {
    // Each point is placed from `from` by the full distance so far, so rounding errors do not
    // build up from point to point. The next step is then chosen by the latitude just reached.
    const KVTCoordinate2D p = KVTGeometryOffsetUnit(from, d, heading);
    out.push_back(p);
    d += GeodesicStep(p.latitude, scale);
  }
}

std::optional<std::vector<std::shared_ptr<KVTStyleSpan>>>
KVTStyleSpans(const KVTPath* path, const std::vector<std::shared_ptr<KVTStrokeStyle>>& styles,
              const std::vector<double>& lengths, uint32_t lengthKind) {
  return KVTStyleSpansOffset(path, styles, lengths, lengthKind, 0);
}

std::optional<std::vector<std::shared_ptr<KVTStyleSpan>>>
KVTStyleSpansOffset(const KVTPath* path, const std::vector<std::shared_ptr<KVTStrokeStyle>>& styles,
                    const std::vector<double>& lengths, uint32_t lengthKind, double offset) {
  if (styles.empty() || lengths.empty()) return std::nullopt;
  double sum = 0;
  for (double l : lengths) sum += l;
  // NaN lengths fail here too.
  if (!(sum > 0)) return std::nullopt;
  const size_t n = styles.size(), m = lengths.size();
  const size_t g = std::gcd(n, m);
  // Styles and lengths advance side by side, each wrapping at its own count, so the pairing
  // repeats after n / g passes through the lengths. Two styles over lengths 10, 20 and 30 repeat
  // after 2 * 60 = 120.
  const double period = sum * static_cast<double>(n / g);
  if (offset < 0 || offset >= period)
    offset = std::fmod(period + std::fmod(offset, period), period);
  // An offset that is not a number starts the pattern at its beginning.
  if (!std::isfinite(offset)) offset = 0;

  std::vector<std::shared_ptr<KVTStyleSpan>> out;
  // A null path with a valid pattern gives an empty list; null is kept for patterns that are
  // refused.
  if (path == nullptr) return out;
  const double total = path->lengthOfKind(lengthKind);
  // x is where the current pattern step ends along the path. It starts before the path by the
  // offset: with offset 15 and lengths 10 and 20 it goes from -15 to -5, which emits nothing, then
  // to 15, so the second style comes first.
  double x = -offset;
  double prev = 0;
  if (total <= x) return out;
  // Each period advances by `sum`; a pattern far finer than the path (or an endless path)
  // would walk without bound, so it is refused like an empty pattern.
  if (!((total + offset) / sum * static_cast<double>(m) <= kMaxStyleSpanSteps)) {
    return std::nullopt;
  }
  size_t si = 0, li = 0;
  do {
    x += lengths[li];
    if (x > 0) {
      // Spans are counted in path segments, not in lengthKind units, so each one is the difference
      // from the last emitted position. prev moves only when a span is emitted, which leaves no
      // gap between spans; a step that adds no segments emits none.
      const double segs = path->segmentsForLength(x, lengthKind);
      if (segs - prev > 0) {
        out.push_back(KVTStyleSpan::spanWithStyle(styles[si], segs - prev));
        prev = segs;
      }
    }
    if (++li == m) li = 0;
    if (++si == n) si = 0;
  } while (x < total);
  return out;
}
