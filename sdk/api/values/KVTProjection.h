#pragma once

// KVTProjection: screen geometry for one fixed engine camera: the screen point of a
// coordinate, the coordinate under a screen point, how many points a distance covers, whether
// a coordinate is on screen and which ground the (padded) view shows. Screen points have their
// origin at the view's top left. A point that sees no ground (above the horizon) answers the
// invalid coordinate (-180, -180). A projection without a camera answers zeros, invalid
// coordinates and false.
//
// The two look-ups the host makes most are recorded as usage events: through the map's logger
// while the map lives, else through the active services' logger.
//
// Threads: the main thread (the engine camera's thread).

#include "platform/coregraphics/geometry.h"
#include "platform/corelocation/coordinate/location_coordinate.h"
#include "platform/foundation/object.h"
#include "platform/uikit/edge_insets.h"
#include "renderer/reffed_ptr.h"
#include "sdk/api/values/KVTVisibleRegion.h"

#include <cstdint>
#include <memory>

class KVTMapInstanceEventLogger;
namespace kvtcore::vector {
class Camera;
}  // namespace kvtcore::vector

using KVTEngineCameraRef = kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::Camera>;

class KVTProjection : public platform::foundation::Object {
  struct Private {};

 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  using Coordinate = platform::corelocation::LocationCoordinate2D;
  using Point = platform::coregraphics::Point;

  // Holds its own reference to the camera; the logger weakly.
  static std::shared_ptr<KVTProjection>
  initWithCamera(KVTEngineCameraRef camera, const platform::uikit::EdgeInsets& padding,
                 std::weak_ptr<KVTMapInstanceEventLogger> logger);
  static std::shared_ptr<KVTProjection> init();
  KVTProjection(Private, KVTEngineCameraRef camera, const platform::uikit::EdgeInsets& padding,
                std::weak_ptr<KVTMapInstanceEventLogger> logger);
  ~KVTProjection() override;

  KVTEngineCameraRef camera() const;
  platform::uikit::EdgeInsets padding() const { return padding_; }

  Point pointForCoordinate(Coordinate coordinate) const;
  Coordinate coordinateForPoint(Point point) const;
  double pointsForMeters(double meters, Coordinate coordinate) const;
  // On screen and in front of the eye; the padding does not count.
  bool containsCoordinate(Coordinate coordinate) const;
  // The ground under the corners of the view shrunk by the padding.
  KVTVisibleRegion visibleRegion() const;

  void reportEvent(int32_t eventType) const;

 private:
  const KVTEngineCameraRef camera_;
  const platform::uikit::EdgeInsets padding_;
  const std::weak_ptr<KVTMapInstanceEventLogger> logger_;
};

// As pointForCoordinate and coordinateForPoint, without an event, on any engine camera.
platform::coregraphics::Point
KVTPointForCoordinate(platform::corelocation::LocationCoordinate2D coordinate,
                      const KVTEngineCameraRef& camera);
platform::corelocation::LocationCoordinate2D
KVTCoordinateForPoint(platform::coregraphics::Point point, const KVTEngineCameraRef& camera);
