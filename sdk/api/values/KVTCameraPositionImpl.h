#pragma once

// The camera positions the map-view provider makes: immutable and mutable cameras holding
// their four values normalised (see KVTCameraPosition in sdk/interfaces/mapview.h), and their
// conversion to the engine's position.
//
// Threads: immutable cameras on any thread; mutable ones on one thread at a time.

#include "sdk/interfaces/mapview.h"

#include <memory>

// The four values of a camera, normalised as they are stored.
struct KVTCameraValues {
  platform::corelocation::LocationCoordinate2D target;
  float zoom;
  double bearing;
  double viewingAngle;

  static KVTCameraValues Normalized(platform::corelocation::LocationCoordinate2D target, float zoom,
                                    double bearing, double viewingAngle);
  static double NormalizedLatitude(double latitude);
  static double NormalizedLongitude(double longitude);
  static double NormalizedBearing(double bearing);
  static float NormalizedZoom(float zoom);
  static double NormalizedViewingAngle(double viewingAngle);
};

class KVTCameraPositionImpl final : public KVTCameraPosition {
  struct Private {};

 public:
  static std::shared_ptr<KVTCameraPositionImpl> initWithTarget(Coordinate target, float zoom,
                                                               double bearing, double viewingAngle);
  KVTCameraPositionImpl(Private, const KVTCameraValues& values) : values_(values) {}

  Coordinate target() const override { return values_.target; }
  float zoom() const override { return values_.zoom; }
  double bearing() const override { return values_.bearing; }
  double viewingAngle() const override { return values_.viewingAngle; }

  std::shared_ptr<KVTCameraPosition> copy() const override;
  std::shared_ptr<KVTMutableCameraPosition> mutableCopy() const override;
  kvtcore::vector::CameraPosition cameraPosition() const override;

 private:
  const KVTCameraValues values_;
};

class KVTMutableCameraPositionImpl final : public KVTMutableCameraPosition {
  struct Private {};

 public:
  static std::shared_ptr<KVTMutableCameraPositionImpl>
  initWithTarget(Coordinate target, float zoom, double bearing, double viewingAngle);
  KVTMutableCameraPositionImpl(Private, const KVTCameraValues& values) : values_(values) {}

  Coordinate target() const override { return values_.target; }
  float zoom() const override { return values_.zoom; }
  double bearing() const override { return values_.bearing; }
  double viewingAngle() const override { return values_.viewingAngle; }
  void setTarget(Coordinate target) override;
  void setZoom(float zoom) override;
  void setBearing(double bearing) override;
  void setViewingAngle(double viewingAngle) override;

  std::shared_ptr<KVTCameraPosition> copy() const override;
  std::shared_ptr<KVTMutableCameraPosition> mutableCopy() const override;
  kvtcore::vector::CameraPosition cameraPosition() const override;

 private:
  KVTCameraValues values_;
};
