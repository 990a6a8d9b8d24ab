#pragma once

// Plain functions on coordinates and paths on a spherical earth (radius 6371009 m unless a
// radius is given): distance, length, area, heading, offset, interpolation, point-on-path and
// point-in-polygon tests, great-circle densification for drawing, and the style spans that
// repeat a pattern of stroke styles along a path. Coordinates are in degrees. No state; only
// results allocate. Safe on any thread for paths that are not being edited.
//
// Bad input: NaN coordinates give NaN measures and false tests, never a crash; null paths count
// as empty.

#include "platform/corelocation/coordinate/location_coordinate.h"

#include <memory>
#include <optional>
#include <vector>

class KVTPath;
class KVTStrokeStyle;
class KVTStyleSpan;

using KVTCoordinate2D = platform::corelocation::LocationCoordinate2D;

double KVTGeometryDistance(KVTCoordinate2D from, KVTCoordinate2D to);
double KVTGeometryDistanceRadius(KVTCoordinate2D from, KVTCoordinate2D to, double radius);
// 0 for fewer than two coordinates.
double KVTGeometryLength(const KVTPath* path);
double KVTGeometryLengthRadius(const KVTPath* path, double radius);
// Positive for a ring that runs counter-clockwise seen from above; 0 for fewer than three
// coordinates. The ring closes itself.
double KVTGeometrySignedArea(const KVTPath* path);
double KVTGeometrySignedAreaRadius(const KVTPath* path, double radius);
double KVTGeometryArea(const KVTPath* path);
double KVTGeometryAreaRadius(const KVTPath* path, double radius);
// The initial bearing in degrees, in [0, 360).
double KVTGeometryHeading(KVTCoordinate2D from, KVTCoordinate2D to);
// The point `distance` metres from `from` on the initial heading (degrees); longitude in
// [-180, 180).
KVTCoordinate2D KVTGeometryOffset(KVTCoordinate2D from, double distance, double heading);
KVTCoordinate2D KVTGeometryOffsetRadius(KVTCoordinate2D from, double distance, double heading,
                                        double radius);
// Along the great circle from `from` to `to`.
KVTCoordinate2D KVTGeometryInterpolate(KVTCoordinate2D from, KVTCoordinate2D to, double fraction);
// Within 0.1 m of the path's segments (great circles when `geodesic`, else rhumb lines).
bool KVTGeometryIsLocationOnPath(KVTCoordinate2D point, const KVTPath* path, bool geodesic);
bool KVTGeometryIsLocationOnPathTolerance(KVTCoordinate2D point, const KVTPath* path, bool geodesic,
                                          double tolerance);
// Inside the closed ring of the path; a vertex counts as inside.
bool KVTGeometryContainsLocation(KVTCoordinate2D point, const KVTPath* path, bool geodesic);

// The styles repeated along the path, style i over lengths[i mod m] of the path (measured in
// `lengthKind`), starting `offset` into the pattern. Null when either list is empty or the
// lengths do not sum to a positive number.
std::optional<std::vector<std::shared_ptr<KVTStyleSpan>>>
KVTStyleSpans(const KVTPath* path, const std::vector<std::shared_ptr<KVTStrokeStyle>>& styles,
              const std::vector<double>& lengths, uint32_t lengthKind);
std::optional<std::vector<std::shared_ptr<KVTStyleSpan>>>
KVTStyleSpansOffset(const KVTPath* path, const std::vector<std::shared_ptr<KVTStrokeStyle>>& styles,
                    const std::vector<double>& lengths, uint32_t lengthKind, double offset);

// Unit-sphere companions (radians where the name says so).
double KVTGeometryDistanceUnit(KVTCoordinate2D from, KVTCoordinate2D to);
double KVTGeometryLengthUnit(const std::vector<KVTCoordinate2D>& coords);
double KVTGeometryAreaSignedUnit(const std::vector<KVTCoordinate2D>& coords);
// Radians, in the range of atan2.
double KVTGeometryBearing(KVTCoordinate2D from, KVTCoordinate2D to);
KVTCoordinate2D KVTGeometryOffsetUnit(KVTCoordinate2D from, double angularDistance, double heading);
double KVTCrossTrackDistanceUnit(KVTCoordinate2D start, KVTCoordinate2D end, KVTCoordinate2D point);
double KVTCrossTrackDistance(KVTCoordinate2D start, KVTCoordinate2D end, KVTCoordinate2D point);
// Whether the segment p1-p2 crosses the ray going north from p3 (longitudes taken relative to
// p1).
bool KVTIntersects(KVTCoordinate2D p1, KVTCoordinate2D p2, KVTCoordinate2D p3, bool geodesic);
// Appends the points between `from` and `to` (never the ends) that make the great circle look
// smooth when drawn straight; `precision` 100 uses the step table as it stands, larger values
// space the points further apart.
void KVTGeodesicInterpolate(std::vector<KVTCoordinate2D>& out, KVTCoordinate2D from,
                            KVTCoordinate2D to, double precision);
