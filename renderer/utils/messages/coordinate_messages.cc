/*
 * Converts coordinates and coordinate rectangles to service messages and back. The helpers in the
 * anonymous namespace hold the shared work: fixed-point scaling, the test for the invalid marker,
 * and two templates that serve both lat-lng message classes. Readers hand the invalid marker on as
 * an ordinary return value, so a rectangle reader tests its corners before doing arithmetic on
 * them. Writers build a new message per call, and nothing is kept between calls.
 */
#include "renderer/utils/messages/coordinate_messages.h"

#include "model/geometry/kvt_point2d.h"
#include "model/geometry/scalar_math.h"
#include "model/geometry/world_arithmetic.h"
#include "model/geometry/wrapped_rectangle2d.h"
#include "renderer/meters_and_degrees.h"
#include "renderer/utils/coordinate_rectangle.h"
#include "schemas/mobile_protocol/geometry.schema.platform.h"
#include "schemas/paint_protocol/paint_request.schema.platform.h"
#include "schemas/paint_protocol/point.schema.platform.h"
#include "schemas/tactile_directions/geometry.schema.platform.h"
#include "schemas/tactile_directions/shared/geometry.schema.platform.h"

#include <algorithm>
#include <limits>

namespace {

using kvtcore::model::world_arithmetic::TruncateToInt32;

constexpr double kInvalid = std::numeric_limits<double>::max();

// One marked component is enough to make the pair invalid. NaN equals nothing, so a NaN component
// does not count as invalid here.
bool IsInvalid(KVTCoordinate c) {
  return c.latitude == kInvalid || c.longitude == kInvalid;
}

KVTCoordinate FromE6(int32_t latitude_e6, int32_t longitude_e6) {
  return {latitude_e6 * 1e-6, longitude_e6 * 1e-6};
}

// A map point that already holds its E6 values.
ZRCRef<KVTx_RNVMapPointProto> MapPoint(int32_t latitude_e6, int32_t longitude_e6) {
  ZRCRef<KVTx_RNVMapPointProto> point = KVTx_RNVMapPointProto::create();
  point->setLatitudeE6(latitude_e6);
  point->setLongitudeE6(longitude_e6);
  return point;
}

// -10 degrees becomes -100000000 and is stored as 4194967296; a reader gets the sign back by
// casting to a signed 32-bit integer.
ZRCRef<GSPointProto> PointE7(KVTCoordinate c) {
  ZRCRef<GSPointProto> point = GSPointProto::create();
  // The fields are unsigned 32-bit: negative degrees travel in two's complement.
  point->setLatE7(static_cast<uint32_t>(KVTDegreesToE7(c.latitude)));
  point->setLngE7(static_cast<uint32_t>(KVTDegreesToE7(c.longitude)));
  return point;
}

// Both fields must be set, because an unset one would read as 0 and turn half a message into a
// plausible point on the equator or the prime meridian.
template <typename LatLng>
KVTCoordinate CoordinateOf(const LatLng* m) {
  if (m == nullptr || !m->hasLat() || !m->hasLng()) return kKVTCoordinateInvalid;
  return {m->lat(), m->lng()};
}

template <typename LatLng>
ZRCRef<LatLng> LatLngOf(KVTCoordinate c) {
  if (IsInvalid(c)) return nullptr;
  ZRCRef<LatLng> m = LatLng::create();
  m->setLat(c.latitude);
  m->setLng(c.longitude);
  return m;
}

}  // namespace

// There is no invalid check here: an out-of-range component saturates, so 1e300 degrees is stored
// as 2147483647 and a message is still returned.
ZRCRef<KVTx_RNVMapPointProto> KVTMapPointProtoFromCoordinate(KVTCoordinate c) {
  return MapPoint(KVTDegreesToE6(c.latitude), KVTDegreesToE6(c.longitude));
}

ZRCRef<KVTx_RNVGeometryProto> KVTEfficientGeometryProtoFromCoordinate(KVTCoordinate c) {
  ZRCRef<KVTx_RNVEfficientMapPointProto> point = KVTx_RNVEfficientMapPointProto::create();
  point->setLatitude(KVTDegreesToE6(c.latitude));
  point->setLongitude(KVTDegreesToE6(c.longitude));
  ZRCRef<KVTx_RNVGeometryProto> geometry = KVTx_RNVGeometryProto::create();
  geometry->setType(RNVGeometryProto_GeometryType_EfficientMapPoint);
  geometry->setEfficientMapPoint(std::move(point));
  return geometry;
}

KVTCoordinate KVTCoordinateFromMapPointProto(const KVTx_RNVMapPointProto& m) {
  return FromE6(m.latitudeE6(), m.longitudeE6());
}

KVTCoordinate KVTCoordinateFromGeometryProto(const KVTx_RNVGeometryProto* g) {
  if (g == nullptr) return kKVTCoordinateInvalid;
  // The type decides which point is read, even when others are set. Each point case checks
  // presence before dereferencing, and a break leads to the invalid coordinate below; there is no
  // falling back to another point.
  switch (g->type()) {
  case RNVGeometryProto_GeometryType_EfficientMapPoint:
    if (!g->hasEfficientMapPoint()) break;
    return FromE6(g->efficientMapPoint()->latitude(), g->efficientMapPoint()->longitude());
  case RNVGeometryProto_GeometryType_MapPoint:
    if (!g->hasMapPoint()) break;
    return KVTCoordinateFromMapPointProto(*g->mapPoint());
  case RNVGeometryProto_GeometryType_PixelPoint:
    if (!g->hasPixelPoint()) break;
    return KVTPoint2DToCoordinate(KVTModelPointFromPixelPointProto(*g->pixelPoint()).point());
  default:
    break;
  }
  return kKVTCoordinateInvalid;
}

kvtcore::model::Point2D KVTModelPointFromPixelPointProto(const KVTx_RNVPixelPointProto& p) {
  // In unsigned arithmetic, so that any zoom and pixel from the wire wraps instead of
  // overflowing.
  const uint32_t shift = (23u - static_cast<uint32_t>(p.zoomLevel())) & 31u;
  // Shifting by 23 - zoom brings the pixel to zoom 23, where the world is 2^30 units wide;
  // subtracting half of that puts the origin in the centre. Pixel 64 at zoom 0 gives 64 * 2^23 =
  // 2^29, hence 0.
  const uint32_t x = (static_cast<uint32_t>(p.pixelX()) << shift) - (uint32_t{1} << 29);
  // The operands are swapped relative to x because pixel rows grow southwards and world y
  // northwards: row 0 at zoom 0 gives 2^29, the northern edge.
  const uint32_t y = (uint32_t{1} << 29) - (static_cast<uint32_t>(p.pixelY()) << shift);
  return {static_cast<int32_t>(x), static_cast<int32_t>(y)};
}

ZRCRef<KVTx_ZJTTLatLng> KVTLatLngProtoFromCoordinate(KVTCoordinate c) {
  return LatLngOf<KVTx_ZJTTLatLng>(c);
}

ZRCRef<KVTx_ZJTTSHLatLng> KVTSharedLatLngProtoFromKVTCoordinate(KVTCoordinate c) {
  return LatLngOf<KVTx_ZJTTSHLatLng>(c);
}

KVTCoordinate KVTCoordinateFromLatLngProto(const KVTx_ZJTTLatLng* m) {
  return CoordinateOf(m);
}

KVTCoordinate KVTCoordinateFromSharedLatLngProto(const KVTx_ZJTTSHLatLng* m) {
  const KVTCoordinate c = CoordinateOf(m);
  // This test must come before the clamp and the wrap: the marker's latitude would be clamped to
  // 90, and no later check could tell it from a real point.
  if (IsInvalid(c)) return c;
  return {KVTClampLatitude(c.latitude), KVTWrapLongitude(c.longitude)};
}

KVTCoordinateRectangle
KVTCoordinateRectangleFromZJTTLatLngRectangle(const KVTx_ZJTTLatLngRectangle* r) {
  if (r == nullptr) return kKVTCoordinateRectangleInvalid;
  const KVTCoordinate hi = KVTCoordinateFromLatLngProto(r->hi());
  const KVTCoordinate lo = KVTCoordinateFromLatLngProto(r->lo());
  // A missing corner would otherwise stretch the rectangle to the invalid marker's huge value,
  // or, with both missing, place a valid-looking empty rectangle at infinity.
  if (IsInvalid(hi) || IsInvalid(lo)) return kKVTCoordinateRectangleInvalid;
  // The corners are taken as plain numbers: longitudes 170 and -170 give centre 0 and span 340,
  // not the 20 degrees across the antimeridian.
  return KVTCoordinateRectangleFromBoundingCoords(hi.latitude, hi.longitude, lo.latitude,
                                                  lo.longitude);
}

KVTCoordinateRectangle
KVTCoordinateRectangleMakeFromZJTTSHLatLngRectangle(const KVTx_ZJTTSHLatLngRectangle* r) {
  if (r == nullptr) return kKVTCoordinateRectangleInvalid;
  const KVTCoordinate lo = KVTCoordinateFromSharedLatLngProto(r->lo());
  const KVTCoordinate hi = KVTCoordinateFromSharedLatLngProto(r->hi());
  if (IsInvalid(lo) || IsInvalid(hi) || hi.latitude < lo.latitude) {
    return kKVTCoordinateRectangleInvalid;
  }
  const double longitude_span = KVTWrapLongitude(hi.longitude - lo.longitude);
  return {{KVTClampLatitude(lo.latitude + (hi.latitude - lo.latitude) / 2),
           KVTWrapLongitude(lo.longitude + longitude_span / 2)},
          {hi.latitude - lo.latitude, longitude_span}};
}

// Clamping a corner loses what lay beyond the pole: centre 85 with span 20 gives 75 to 95, stored
// as 75 to 90, which reads back as centre 82.5 and span 15.
ZRCRef<KVTx_ZJTTSHLatLngRectangle>
ZJTTSHLatLngRectangleMakeFromKVTCoordinateRectangle(const KVTCoordinateRectangle& r) {
  const double half_latitude = r.span.latitude / 2, half_longitude = r.span.longitude / 2;
  ZRCRef<KVTx_ZJTTSHLatLng> lo = KVTx_ZJTTSHLatLng::create();
  lo->setLat(KVTClampLatitude(r.center.latitude - half_latitude));
  lo->setLng(KVTWrapLongitude(r.center.longitude - half_longitude));
  ZRCRef<KVTx_ZJTTSHLatLng> hi = KVTx_ZJTTSHLatLng::create();
  hi->setLat(KVTClampLatitude(r.center.latitude + half_latitude));
  hi->setLng(KVTWrapLongitude(r.center.longitude + half_longitude));
  ZRCRef<KVTx_ZJTTSHLatLngRectangle> m = KVTx_ZJTTSHLatLngRectangle::create();
  m->setLo(std::move(lo));
  m->setHi(std::move(hi));
  return m;
}

// Takes degrees and cuts the scaled values towards zero, so a span of 0.0000019 is stored as 1,
// where the rounding used by KVTMapInfoFromBound would give 2. NaN becomes 0.
ZRCRef<KVTx_RNVMapInfoProto> KVTMapInfoProtoForLatLongSpan(int32_t zoom, double latitude,
                                                           double longitude, double latitude_span,
                                                           double longitude_span) {
  ZRCRef<KVTx_RNVMapInfoProto> info = KVTx_RNVMapInfoProto::create();
  info->setCenter(MapPoint(TruncateToInt32(latitude * 1e6), TruncateToInt32(longitude * 1e6)));
  info->setLatitudeSpan(TruncateToInt32(latitude_span * 1e6));
  info->setLongitudeSpan(TruncateToInt32(longitude_span * 1e6));
  // A zoom of 0 or less leaves the field unset, so readers can tell with hasZoomLevel that none
  // was given.
  if (zoom > 0) info->setZoomLevel(zoom);
  return info;
}

namespace kvtcore::utils {

ZRCRef<KVTx_RNVMapInfoProto> KVTMapInfoFromBound(const model::WrappedRectangle2D& rect,
                                                 int32_t zoom) {
  const KVTCoordinateRectangle r = KVTCoordinateRectangleMakeFromWrappedRectangle2D(rect);
  ZRCRef<KVTx_RNVMapInfoProto> info = KVTx_RNVMapInfoProto::create();
  info->setCenter(KVTMapPointProtoFromCoordinate(r.center));
  info->setLatitudeSpan(KVTDegreesToE6(r.span.latitude));
  info->setLongitudeSpan(KVTDegreesToE6(r.span.longitude));
  if (zoom > 0) info->setZoomLevel(zoom);
  return info;
}

}  // namespace kvtcore::utils

ZRCRef<KVTx_LQVRegionDescription>
KVTRegionDescriptionFromBound(const kvtcore::model::WrappedRectangle2D& rect, int32_t zoom) {
  const KVTCoordinateRectangle r = KVTCoordinateRectangleMakeFromWrappedRectangle2D(rect);
  ZRCRef<KVTx_LQVLatLngRegionRectangle> rectangle = KVTx_LQVLatLngRegionRectangle::create();
  rectangle->setLo(PointE7(KVTCoordinateRectangleLow(r)));
  rectangle->setHi(PointE7(KVTCoordinateRectangleHigh(r)));
  // The check also matters for the cast: -1 would otherwise be sent as 4294967295.
  if (zoom > 0) rectangle->setZoom(static_cast<uint32_t>(zoom));
  ZRCRef<KVTx_LQVRegionDescription> region = KVTx_LQVRegionDescription::create();
  region->setLatlngRect(std::move(rectangle));
  return region;
}
