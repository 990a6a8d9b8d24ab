#pragma once

// kvtcore::model::Point2D: a world point (see kvt_point2d.h) as a value class. It holds exactly
// one KVTPoint2D (same layout, trivially copyable, no virtual operations) and every member
// forwards to the KVTPoint2D function of the same rule, so both forms give bit-identical
// results. Safe to share between threads; only the text forms and ConvertVector allocate.

#include "model/geometry/kvt_point2d.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kvtcore::model {

class Point2D {
 public:
  constexpr Point2D() : p_{0, 0} {}
  constexpr Point2D(int32_t x, int32_t y) : p_{x, y} {}
  // Implicit: the two forms of a point convert freely.
  constexpr Point2D(KVTPoint2D p) : p_(p) {}

  constexpr int32_t x() const { return p_.x; }
  constexpr int32_t y() const { return p_.y; }
  constexpr KVTPoint2D point() const { return p_; }

  friend constexpr bool operator==(const Point2D& a, const Point2D& b) {
    return a.p_.x == b.p_.x && a.p_.y == b.p_.y;
  }

  uint32_t hash() const { return KVTPoint2DHash(p_); }
  KVTCoordinate coordinate() const { return KVTPoint2DToCoordinate(p_); }
  platform::corelocation::LocationCoordinate2D clCoordinate() const {
    return KVTPoint2DToCLCoordinate(p_);
  }
  // "(x, y)"; both spellings serve, for callers of either layer.
  std::string stringValue() const { return KVTPoint2DToString(p_); }
  std::string StringValue() const { return KVTPoint2DToString(p_); }

  Point2D wrapXToWorldBounds() const { return KVTPoint2DWrapX(p_); }
  Point2D wrapXAndClampYToWorldBounds() const { return KVTPoint2DWrapXAndClampY(p_); }

  // Distance (squared) to the segment a-b; the closest point goes to `closest` when not null.
  float distanceToLineSegment(const Point2D& a, const Point2D& b, Point2D* closest) const;
  float distanceToLineSegment2(const Point2D& a, const Point2D& b, Point2D* closest) const;
  Point2D project(const Point2D& a, const Point2D& b, bool clamp) const {
    return KVTPoint2DProject(p_, a.p_, b.p_, clamp);
  }
  float uninterpolate(const Point2D& a, const Point2D& b) const {
    return KVTPoint2DUninterpolate(p_, a.p_, b.p_);
  }

  double latitude() const { return KVTPoint2DLatitude(p_); }
  double longitude() const { return KVTPoint2DLongitude(p_); }
  double bearingToPoint(const Point2D& other) const {
    return KVTPoint2DBearingToPoint(p_, other.p_);
  }
  float distanceToPoint(const Point2D& other) const { return KVTPoint2DDistance(p_, other.p_); }
  float shortestDistanceToPoint(const Point2D& other) const {
    return KVTPoint2DShortestDistance(p_, other.p_);
  }
  float shortestDistanceToPointInMeters(const Point2D& other) const {
    return static_cast<float>(KVTPoint2DShortestDistanceMeters(p_, other.p_));
  }
  Point2D interpolateShortestPath(const Point2D& other, float t) const {
    return KVTPoint2DInterpolateShortest(p_, other.p_, t);
  }

  static Point2D MakeWithLatLong(double latitude, double longitude) {
    return KVTPoint2DMakeWithLatLong(latitude, longitude);
  }
  static Point2D MakeWithCoordinate(KVTCoordinate c) { return KVTPoint2DMakeWithCoordinate(c); }
  static Point2D MakeWithCLCoordinate(platform::corelocation::LocationCoordinate2D c) {
    return KVTPoint2DMakeWithCLCoordinate(c);
  }
  static Point2D MakeWithBearingAndLength(double bearing, double length) {
    return KVTPoint2DMakeWithBearingAndLength(bearing, length);
  }
  static double worldUnitsPerMeterAtLatitude(double latitude) {
    return KVTPoint2DWorldUnitsPerMeter(latitude);
  }

  // Element by element, in order; the result is allocated once.
  static std::vector<Point2D> ConvertVector(const std::vector<KVTPoint2D>& points);
  static std::vector<KVTPoint2D> ConvertVector(const std::vector<Point2D>& points);

 private:
  KVTPoint2D p_;
};

static_assert(sizeof(Point2D) == sizeof(KVTPoint2D));

}  // namespace kvtcore::model
