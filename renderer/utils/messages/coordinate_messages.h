#pragma once

// Coordinates and coordinate rectangles to and from the service messages: map points in
// millionths of a degree (plain and "efficient"), geometries and pixel points, lat-lngs in
// degrees (the tactile and the shared forms) and their rectangles, map infos and the
// rectangles of paint-region descriptions in ten-millionths of a degree.
//
// Fixed-point degrees round to the nearest integer, halves away from zero, and saturate at the
// 32-bit bounds (KVTDegreesToE6 and KVTDegreesToE7); only KVTMapInfoProtoForLatLongSpan
// truncates, as the servers reading it expect.
//
// Messages come from servers and hosts: a null message, unset fields and NaN all have defined
// answers, usually kKVTCoordinateInvalid or kKVTCoordinateRectangleInvalid. Unset scalar
// fields of a present message read as their defaults (0), as the message classes give them.
//
// Pure functions, safe on any thread for messages no other thread changes. The messages
// returned are new and owned by the caller.

#include "model/geometry/kvt_coordinate.h"
#include "model/geometry/point2d.h"
#include "platform_messages/zrc_object.h"

#include <cstdint>

class GSPointProto;
class KVTx_LQVRegionDescription;
class KVTx_RNVGeometryProto;
class KVTx_RNVMapInfoProto;
class KVTx_RNVMapPointProto;
class KVTx_RNVPixelPointProto;
class KVTx_ZJTTLatLng;
class KVTx_ZJTTLatLngRectangle;
class KVTx_ZJTTSHLatLng;
class KVTx_ZJTTSHLatLngRectangle;

namespace kvtcore::model {
class WrappedRectangle2D;
}  // namespace kvtcore::model

// Map points in E6.
ZRCRef<KVTx_RNVMapPointProto> KVTMapPointProtoFromCoordinate(KVTCoordinate c);
// A geometry of type EfficientMapPoint (5) holding the point in E6.
ZRCRef<KVTx_RNVGeometryProto> KVTEfficientGeometryProtoFromCoordinate(KVTCoordinate c);
KVTCoordinate KVTCoordinateFromMapPointProto(const KVTx_RNVMapPointProto& m);
// The point of a map-point (1), pixel-point (4) or efficient-map-point (5) geometry, when the
// geometry holds the point its type names; kKVTCoordinateInvalid for every other type, a
// missing point and null.
KVTCoordinate KVTCoordinateFromGeometryProto(const KVTx_RNVGeometryProto* g);
// A pixel at a zoom (0 to 23) as a world point: the pixel scaled to zoom 23 and moved so that
// the world's centre is the origin, y turned to grow northwards. Out-of-range zooms and pixels
// wrap as 32-bit shifts and sums do (the shift count is taken modulo 32).
kvtcore::model::Point2D KVTModelPointFromPixelPointProto(const KVTx_RNVPixelPointProto& p);

// Null for an invalid coordinate (either component).
ZRCRef<KVTx_ZJTTLatLng> KVTLatLngProtoFromCoordinate(KVTCoordinate c);
ZRCRef<KVTx_ZJTTSHLatLng> KVTSharedLatLngProtoFromKVTCoordinate(KVTCoordinate c);
// The message's latitude and longitude when both are set; else (and for null)
// kKVTCoordinateInvalid.
KVTCoordinate KVTCoordinateFromLatLngProto(const KVTx_ZJTTLatLng* m);
// The same, with the latitude clamped to [-90, 90] and the longitude wrapped to [-180, 180).
KVTCoordinate KVTCoordinateFromSharedLatLngProto(const KVTx_ZJTTSHLatLng* m);

// The plain rectangle between the two corners' minima and maxima (no wrapping); invalid when a
// corner is missing or incomplete, or the message null.
KVTCoordinateRectangle
KVTCoordinateRectangleFromZJTTLatLngRectangle(const KVTx_ZJTTLatLngRectangle* r);
// A rectangle running east from `lo` to `hi`, across the antimeridian when `hi`'s longitude is
// the smaller; invalid when a corner is missing or incomplete, `hi` lies south of `lo`, or the
// message is null.
KVTCoordinateRectangle
KVTCoordinateRectangleMakeFromZJTTSHLatLngRectangle(const KVTx_ZJTTSHLatLngRectangle* r);
// The corners, latitudes clamped to [-90, 90] and longitudes wrapped.
ZRCRef<KVTx_ZJTTSHLatLngRectangle>
ZJTTSHLatLngRectangleMakeFromKVTCoordinateRectangle(const KVTCoordinateRectangle& r);

// The centre and the spans truncated to E6 (not rounded); the zoom only when positive.
ZRCRef<KVTx_RNVMapInfoProto> KVTMapInfoProtoForLatLongSpan(int32_t zoom, double latitude,
                                                           double longitude, double latitude_span,
                                                           double longitude_span);

namespace kvtcore::utils {

// The world rectangle's centre and spans (KVTCoordinateRectangleMakeFromWrappedRectangle2D) in
// E6; the zoom only when positive.
ZRCRef<KVTx_RNVMapInfoProto> KVTMapInfoFromBound(const model::WrappedRectangle2D& rect,
                                                 int32_t zoom);

}  // namespace kvtcore::utils

// A region description whose rectangle's `lo` and `hi` are the world rectangle's low and high
// corners in E7; the zoom only when positive.
ZRCRef<KVTx_LQVRegionDescription>
KVTRegionDescriptionFromBound(const kvtcore::model::WrappedRectangle2D& rect, int32_t zoom);
