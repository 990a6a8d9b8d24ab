/*
 * Keeps a latitude-longitude rectangle as two corners and grows it, treating longitude as a
 * circle. Growth by coordinates, paths and other bounds comes down to
 * updateIncludingBoundsSouthWest, which merges two longitude ranges; updateIncludingStep has a
 * shortcut for simple path steps. Validity is not stored but worked out from the corners on each
 * call, and invalid bounds act as the empty start that takes over the first corners it is given.
 * The including methods grow a copy, while the update methods write to the object itself.
 * initWithRegion first works in integer world units to settle which copy of the world each corner
 * belongs to.
 */
#include "sdk/api/values/KVTCoordinateBounds.h"

#include "model/geometry/kvt_point2d.h"
#include "model/geometry/rectangle2d.h"
#include "sdk/api/values/KVTVisibleRegion.h"
#include "sdk/interfaces/mapview.h"
#include "sdk/utils/value_hashes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

constinit const platform::foundation::ObjectClass KVTCoordinateBounds::kClass{
    "KVTCoordinateBounds", &platform::foundation::Object::kClass};

namespace kvt_coordinate_bounds {

using Coordinate = platform::corelocation::LocationCoordinate2D;

// 64 bits wide because corners are shifted by a whole world either way: two of them can then lie
// up to three world widths apart, which is more than 32 bits can hold.
constexpr int64_t kWorldWidth = int64_t{1} << 30;
constexpr double kClampLatitude = 85;

// Both ends belong to the range. When west is greater than east the range crosses the
// antimeridian: 170 to -170 holds 175 and -175 but not 0.
bool LongitudeInRange(double x, double west, double east) {
  if (west <= east) return west <= x && x <= east;
  return x >= west || x <= east;
}

// Two arcs of a circle meet exactly when an end of one lies in the other. Testing the ends both
// ways also covers one range lying wholly inside the other, and ranges that only touch count as
// overlapping.
bool LongitudeRangesOverlap(double w1, double e1, double w2, double e2) {
  return LongitudeInRange(e2, w1, e1) || LongitudeInRange(w2, w1, e1) ||
         LongitudeInRange(e1, w2, e2) || LongitudeInRange(w1, w2, e2);
}

// One turn towards [0, 360): gaps between two longitudes in range lie within one turn of it.
double NormalizeGap(double gap) {
  if (gap < 0) return gap + 360;
  if (gap >= 360) return gap - 360;
  return gap;
}

// A value already in [-180, 180) comes back untouched, without rounding. Otherwise the inner fmod
// keeps the sign of its operand, so 360 is added before the second one: -190 gives -10, then 350,
// then 170. The value 180 becomes -180.
double WrapLongitude(double longitude) {
  if (longitude >= -180 && longitude < 180) return longitude;
  return std::fmod(std::fmod(longitude + 180, 360) + 360, 360) - 180;
}

// Points of the visible-region search: shifted copies can leave the 32-bit world range.
struct WidePoint {
  int64_t x;
  int64_t y;
};

struct FloatVector {
  float x;
  float y;
};

// The subtraction is done in 64-bit integers and only the difference is rounded to float, so large
// positions do not cost precision.
FloatVector Difference(WidePoint a, WidePoint b) {
  return {static_cast<float>(a.x - b.x), static_cast<float>(a.y - b.y)};
}

// A zero vector is returned as it is to avoid dividing by zero. Coinciding near or far corners
// thus pass the right-angle test with a dot product of 0, but the turn test in initWithRegion then
// rejects them.
FloatVector UnitVector(FloatVector v) {
  const float norm = std::sqrt(v.x * v.x + v.y * v.y);
  if (norm == 0) return v;
  return {v.x / norm, v.y / norm};
}

float Dot(FloatVector a, FloatVector b) {
  const float xx = a.x * b.x;
  const float yy = a.y * b.y;
  return xx + yy;
}

// Positive when b points counterclockwise of a, with y upwards; zero when they are parallel.
float Cross(FloatVector a, FloatVector b) {
  const float xy = a.x * b.y;
  const float yx = a.y * b.x;
  return xy - yx;
}

// a + trunc((b - a) / 2) per component.
WidePoint Midpoint(WidePoint a, WidePoint b) {
  return {a.x + (b.x - a.x) / 2, a.y + (b.y - a.y) / 2};
}

WidePoint ToWidePoint(Coordinate c) {
  const KVTPoint2D p = KVTPoint2DMakeWithCLCoordinate(c);
  return {p.x, p.y};
}

}  // namespace kvt_coordinate_bounds

using kvt_coordinate_bounds::Coordinate;

std::shared_ptr<KVTCoordinateBounds> KVTCoordinateBounds::init() {
  return initWithSouthWest(kLocationCoordinate2DInvalid, kLocationCoordinate2DInvalid);
}

std::shared_ptr<KVTCoordinateBounds> KVTCoordinateBounds::initWithSouthWest(Coordinate southWest,
                                                                            Coordinate northEast) {
  return std::make_shared<KVTCoordinateBounds>(Private{}, southWest, northEast);
}

std::shared_ptr<KVTCoordinateBounds> KVTCoordinateBounds::initWithCoordinate(Coordinate a,
                                                                             Coordinate b) {
  // Starting from invalid bounds lets the first update take over the pair's box as it is. If
  // either coordinate is invalid the update does nothing and the bounds stay invalid.
  auto bounds = init();
  bounds->updateIncludingCoordinate(a, b);
  return bounds;
}

std::shared_ptr<KVTCoordinateBounds>
KVTCoordinateBounds::initWithRegion(const KVTVisibleRegion& region) {
  using namespace kvt_coordinate_bounds;
  const WidePoint p0 = ToWidePoint(region.nearLeft);
  const WidePoint p1 = ToWidePoint(region.nearRight);
  const WidePoint p2 = ToWidePoint(region.farLeft);
  const WidePoint p3 = ToWidePoint(region.farRight);

  bool accepted = false;
  int64_t bestWidth = 0;
  WidePoint centre{0, 0};
  // Tries each corner in its own copy of the world and in the copies to the west and east, 81
  // combinations in all, and keeps the narrowest that passes the shape tests. Moving all four
  // corners together gives the same width, so the first such combination found wins and the loop
  // order decides.
  for (int s0 = -1; s0 <= 1; ++s0) {
    for (int s2 = -1; s2 <= 1; ++s2) {
      for (int s3 = -1; s3 <= 1; ++s3) {
        for (int s1 = -1; s1 <= 1; ++s1) {
          const WidePoint a{p0.x + s0 * kWorldWidth, p0.y};
          const WidePoint b{p1.x + s1 * kWorldWidth, p1.y};
          const WidePoint c{p2.x + s2 * kWorldWidth, p2.y};
          const WidePoint d{p3.x + s3 * kWorldWidth, p3.y};
          const int64_t width = std::max({a.x, b.x, c.x, d.x}) - std::min({a.x, b.x, c.x, d.x});
          // Cheap rejection before the float work: corners that share a single x, or a width no
          // better than the best so far.
          if (width < 1 || (accepted && width >= bestWidth)) continue;

          // The near and far edges must both cross the line between their midpoints at a
          // right angle, as they do on one copy of the world.
          const FloatVector nearEdge = UnitVector(Difference(b, a));
          const FloatVector farEdge = UnitVector(Difference(d, c));
          const WidePoint nearMid = Midpoint(a, b);
          const WidePoint farMid = Midpoint(c, d);
          const FloatVector axis = UnitVector(Difference(farMid, nearMid));
          // On unit vectors the dot product is the cosine of the angle, so 0.01 allows about 0.57
          // degrees off a right angle. Written as a negated "less than", the test also rejects
          // NaN.
          if (!(std::fabs(Dot(nearEdge, axis)) < 0.01f && std::fabs(Dot(farEdge, axis)) < 0.01f)) {
            continue;
          }
          // The corners a, b, d, c, that is near left, near right, far right and far left, must
          // turn counterclockwise at each step. This rejects mirrored, self-crossing and flat
          // shapes that the right-angle test can let through.
          if (!(Cross(Difference(b, a), Difference(d, a)) > 0 &&
                Cross(Difference(d, b), Difference(c, b)) > 0 &&
                Cross(Difference(c, d), Difference(a, d)) > 0 &&
                Cross(Difference(a, c), Difference(b, c)) > 0)) {
            continue;
          }
          accepted = true;
          bestWidth = width;
          centre = Midpoint(nearMid, farMid);
        }
      }
    }
  }

  if (!accepted) {
    // No combination had a consistent shape, so the box is grown from the left pair and then the
    // right pair, taking the shorter way round each time.
    auto bounds = initWithCoordinate(region.nearLeft, region.farLeft);
    bounds->updateIncludingCoordinate(region.farRight, region.nearRight);
    return bounds;
  }
  // With corners within half a world of 0, a shifted x stays within one and a half worlds, at most
  // 1,610,612,736, so the centre fits in 32 bits.
  const Coordinate centreCoordinate = KVTPoint2DToCLCoordinate(
      KVTPoint2DMake(static_cast<int32_t>(centre.x), static_cast<int32_t>(centre.y)));
  // Growing outwards from the centre keeps wide views the right way round. Corners at -100 and 100
  // are 200 degrees apart, so paired directly they would join across the antimeridian; paired with
  // a centre at 0, each is a step of 100 and the range becomes -100 to 100.
  auto bounds = initWithSouthWest(centreCoordinate, centreCoordinate);
  for (const Coordinate& corner :
       {region.nearLeft, region.farLeft, region.farRight, region.nearRight}) {
    bounds->updateIncludingCoordinate(centreCoordinate, corner);
  }
  // A view at least one world wide shows every longitude, which shorter-way growth cannot express,
  // so the range is set outright. The latitudes keep what the corners gave.
  if (bestWidth >= kWorldWidth) {
    bounds->northEast_.longitude = 180 - kKVTCoordinateBoundsEpsilon;
    bounds->southWest_.longitude = -180;
  }
  return bounds;
}

bool KVTCoordinateBounds::isValid() const {
  // Only the corners themselves are checked, not their order: west greater than east is a
  // legitimate range across the antimeridian.
  return KVTLocationCoordinate2DIsValid(northEast_) && KVTLocationCoordinate2DIsValid(southWest_);
}

bool KVTCoordinateBounds::containsCoordinate(Coordinate coordinate) const {
  // The validity test matters because the corners from init() are equal, and the comparisons alone
  // would accept the coordinate (-180, -180).
  return isValid() && southWest_.latitude <= coordinate.latitude &&
         coordinate.latitude <= northEast_.latitude &&
         kvt_coordinate_bounds::LongitudeInRange(coordinate.longitude, southWest_.longitude,
                                                 northEast_.longitude);
}

bool KVTCoordinateBounds::intersectsBounds(const KVTCoordinateBounds* other) const {
  if (other == nullptr || !isValid() || !other->isValid()) return false;
  // Placed after the validity test, so invalid bounds do not intersect even themselves.
  if (other == this) return true;
  return other->southWest_.latitude <= northEast_.latitude &&
         other->northEast_.latitude >= southWest_.latitude &&
         kvt_coordinate_bounds::LongitudeRangesOverlap(southWest_.longitude, northEast_.longitude,
                                                       other->southWest_.longitude,
                                                       other->northEast_.longitude);
}

Coordinate KVTCoordinateBounds::center() const {
  if (!isValid()) return kLocationCoordinate2DInvalid;
  const double east = northEast_.longitude;
  const double west = southWest_.longitude;
  // When the range crosses the antimeridian, east is counted one turn further on. West 170 and
  // east -160 give (-160 + 170 + 360) / 2 = 185, which wraps to -175; a plain average would give
  // 5, on the far side of the world.
  const double longitude = east >= west
                               ? (east + west) / 2
                               : kvt_coordinate_bounds::WrapLongitude((east + west + 360) / 2);
  return {(northEast_.latitude + southWest_.latitude) / 2, longitude};
}

std::shared_ptr<KVTCoordinateBounds> KVTCoordinateBounds::self() const {
  // Gives the receiver back as a mutable shared pointer, so an update made through the result
  // changes the receiver too. The object must already be owned by a shared_ptr.
  return std::static_pointer_cast<KVTCoordinateBounds>(
      std::const_pointer_cast<platform::foundation::Object>(shared_from_this()));
}

std::shared_ptr<KVTCoordinateBounds>
KVTCoordinateBounds::includingCoordinate(Coordinate coordinate) const {
  if (!KVTLocationCoordinate2DIsValid(coordinate)) return self();
  auto bounds = initWithSouthWest(southWest_, northEast_);
  // The coordinate is passed as a range of a single point. An invalid receiver yields bounds
  // holding just that point.
  bounds->updateIncludingBoundsSouthWest(coordinate, coordinate);
  return bounds;
}

std::shared_ptr<KVTCoordinateBounds>
KVTCoordinateBounds::includingBounds(const std::shared_ptr<KVTCoordinateBounds>& other) const {
  const bool otherValid = other != nullptr && other->isValid();
  if (isValid() && otherValid) {
    auto bounds = initWithSouthWest(southWest_, northEast_);
    bounds->updateIncludingBoundsSouthWest(other->southWest_, other->northEast_);
    return bounds;
  }
  // With neither side valid the result is `other`, which may be null.
  return isValid() ? self() : other;
}

std::shared_ptr<KVTCoordinateBounds> KVTCoordinateBounds::clampLatitudeCopy() const {
  using kvt_coordinate_bounds::kClampLatitude;
  const auto inside = [](double latitude) {
    return latitude >= -kClampLatitude && latitude <= kClampLatitude;
  };
  if (!isValid() || (inside(southWest_.latitude) && inside(northEast_.latitude))) return self();
  const auto clamp = [](double latitude) {
    return std::clamp(latitude, -kClampLatitude, kClampLatitude);
  };
  // Bounds lying wholly beyond the limit collapse to zero height: latitudes 86 to 89 both become
  // 85. Longitudes are not touched.
  return initWithSouthWest({clamp(southWest_.latitude), southWest_.longitude},
                           {clamp(northEast_.latitude), northEast_.longitude});
}

kvtcore::model::WrappedRectangle2D KVTCoordinateBounds::rectangle() const {
  using kvtcore::model::Rectangle2D;
  using kvtcore::model::WrappedRectangle2D;
  // The shift below stays in 32 bits: an east x of at most half a world plus one world is at most
  // 1,610,612,736.
  constexpr int32_t kWorld = int32_t{1} << 30;
  if (!isValid()) return WrappedRectangle2D(Rectangle2D(kWorld - 1, 0, -kWorld, 0));
  const KVTPoint2D southWest = KVTPoint2DMakeWithCLCoordinate(southWest_);
  KVTPoint2D northEast = KVTPoint2DMakeWithCLCoordinate(northEast_);
  // Valid longitudes lie within half a world of 0, so one shift puts east past west.
  if (northEast.x < southWest.x) northEast.x += kWorld;
  return WrappedRectangle2D(Rectangle2D(southWest, northEast));
}

void KVTCoordinateBounds::updateIncludingCoordinate(Coordinate a, Coordinate b) {
  if (!KVTLocationCoordinate2DIsValid(a) || !KVTLocationCoordinate2DIsValid(b)) return;
  const double lo = std::min(a.longitude, b.longitude);
  const double hi = std::max(a.longitude, b.longitude);
  // More than half a turn apart: the shorter way between them crosses the antimeridian.
  const bool crosses = hi - lo > 180;
  // For longitudes 170 and -170, lo is -170 and hi is 170, 340 apart, so west becomes 170 and east
  // -170: a range of 20 degrees. A pair exactly 180 apart does not cross.
  updateIncludingBoundsSouthWest({std::min(a.latitude, b.latitude), crosses ? hi : lo},
                                 {std::max(a.latitude, b.latitude), crosses ? lo : hi});
}

void KVTCoordinateBounds::updateIncludingStep(Coordinate a, Coordinate b) {
  // From inside valid bounds that do not cross the antimeridian, by a step that does not cross
  // it either: the ranges meet at `a`, so each edge only moves out as far as `b`. (A path's
  // bounds are valid once their south edge has left init()'s -180.)
  if (southWest_.latitude >= -90 && southWest_.longitude <= a.longitude &&
      a.longitude <= northEast_.longitude && southWest_.latitude <= a.latitude &&
      a.latitude <= northEast_.latitude && std::abs(b.longitude - a.longitude) <= 180 &&
      KVTLocationCoordinate2DIsValid(b)) {
    // Only `b` needed a validity check, since `a` lies inside valid bounds. With longitudes 10 to
    // 20, a step from 20 to 25 moves the east edge to 25 and leaves the west edge at 10.
    southWest_ = {std::min(southWest_.latitude, b.latitude),
                  std::min(southWest_.longitude, b.longitude)};
    northEast_ = {std::max(northEast_.latitude, b.latitude),
                  std::max(northEast_.longitude, b.longitude)};
    return;
  }
  updateIncludingCoordinate(a, b);
}

void KVTCoordinateBounds::updateIncludingBoundsSouthWest(Coordinate southWest,
                                                         Coordinate northEast) {
  using namespace kvt_coordinate_bounds;
  // The given corners are taken over unchecked; updateIncludingCoordinate, includingCoordinate and
  // includingBounds test theirs before calling.
  if (!isValid()) {
    southWest_ = southWest;
    northEast_ = northEast;
    return;
  }
  const double north = std::max(northEast_.latitude, northEast.latitude);
  const double south = std::min(southWest_.latitude, southWest.latitude);
  const double W = southWest_.longitude;
  const double E = northEast_.longitude;
  const double w = southWest.longitude;
  const double e = northEast.longitude;
  double west;
  double east;
  // Three cases: ranges apart, ranges that together close the circle, and plain overlap. For the
  // second, -100 to 100 and 90 to -90 each hold both ends of the other. Equal ranges and single
  // points would pass that test without covering the circle, so they are excluded and handled as
  // plain overlap.
  if (!LongitudeRangesOverlap(W, E, w, e)) {
    // Bridge the smaller of the two gaps; on a tie grow westwards.
    const double gapEast = NormalizeGap(w - E);
    const double gapWest = NormalizeGap(W - e);
    // With 160 to 170 here and -170 to -160 added, gapEast is -340 + 360 = 20 and gapWest is 320,
    // so the range grows eastwards to 160 to -160.
    if (gapWest > gapEast) {
      west = W;
      east = e;
    } else {
      west = w;
      east = E;
    }
  } else if (w != e && W != E && !(w == W && e == E) && LongitudeInRange(w, W, E) &&
             LongitudeInRange(e, W, E) && LongitudeInRange(W, w, e) && LongitudeInRange(E, w, e)) {
    // Each range holds both ends of the other: together they go all the way round.
    west = -180;
    east = 180 - kKVTCoordinateBoundsEpsilon;
  } else {
    // An edge moves out only when it lies inside the added range. For 10 to 30 and 20 to 40, 30
    // lies in the added range, so east becomes 40; 10 does not, so west stays.
    east = LongitudeInRange(E, w, e) ? e : E;
    west = LongitudeInRange(W, w, e) ? w : W;
  }
  northEast_ = {north, east};
  southWest_ = {south, west};
}

bool KVTCoordinateBounds::isEqual(const platform::foundation::Object* other) const {
  // The class check must come before the static_cast below, which does no checking of its own.
  if (other == nullptr || !other->isKindOfClass(kClass)) return false;
  if (other == this) return true;
  const auto* bounds = static_cast<const KVTCoordinateBounds*>(other);
  // Invalid bounds are equal whatever their corners hold. If just one side is invalid, the
  // comparison below fails, because validity depends on the corner values alone.
  if (!isValid() && !bounds->isValid()) return true;
  return northEast_.latitude == bounds->northEast_.latitude &&
         northEast_.longitude == bounds->northEast_.longitude &&
         southWest_.latitude == bounds->southWest_.latitude &&
         southWest_.longitude == bounds->southWest_.longitude;
}

size_t KVTCoordinateBounds::hash() const {
  return 31 * KVTCLCoordinate2DHash(northEast_) + KVTCLCoordinate2DHash(southWest_) + 961;
}
