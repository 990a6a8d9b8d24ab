#pragma once

// What the gesture half of the map view reads and writes of the camera: the camera keys of the
// view's layer (model values, written through the view's sanitisers), the geometry of the view
// camera at the model position, and the layer's transactions and animations. The view's camera
// half answers it (KVTMakeMapLayerGestureCamera).
//
// Main thread only.

#include "model/geometry/point2d.h"
#include "platform/coregraphics/geometry.h"

#include <functional>
#include <memory>
#include <optional>

class KVTGestureHandlerView;

class KVTGestureCamera {
 public:
  using Point = platform::coregraphics::Point;

  virtual ~KVTGestureCamera() = default;

  // Degrees and zoom levels, as the layer holds them.
  virtual double cameraLatitude() const = 0;
  virtual double cameraLongitude() const = 0;
  virtual double cameraBearing() const = 0;
  virtual float cameraZoomLevel() const = 0;
  virtual double cameraViewingAngle() const = 0;
  // Through the sanitisers; the zoom also pulls the tilt under the new maximum.
  virtual void setCameraLatitude(double latitude) = 0;
  virtual void setCameraLongitude(double longitude) = 0;
  virtual void setCameraBearing(double bearing) = 0;
  virtual void setCameraZoomLevel(float zoom) = 0;
  virtual void setCameraViewingAngleUnclamped(double angle) = 0;
  // The largest tilt at `zoom` under the view's thresholds (degrees).
  virtual double maxViewingAngle(double zoom) const = 0;
  virtual void clampToMaxViewingAngle() = 0;

  // The ground point under a point of the view, at the layer's model position; `valid` false
  // when the point looks above the horizon or no camera exists yet.
  virtual kvtcore::model::Point2D mapPointFromWindowCoords(Point point, bool* valid) const = 0;
  // Where a world point shows in the view (points); none when it is not visible.
  virtual std::optional<Point> screenPointOfWorldPoint(kvtcore::model::Point2D point) const = 0;
  // World units covered by one point at the view camera's target.
  virtual double worldUnitsPerPoint() const = 0;
  // The view's height in points.
  virtual double viewHeight() const = 0;

  // Runs `updates` in one layer transaction; not animated: actions disabled.
  virtual void performUpdates(const std::function<void()>& updates, bool animated) = 0;
  // An animated transaction of `duration` seconds with the ease-out curve; `completion` runs
  // when its animations finished.
  virtual void performAnimatedUpdates(double duration, const std::function<void()>& updates,
                                      std::function<void()> completion) = 0;
  // Freezes every running camera animation where it is shown (model value = presented value),
  // except a plain zoom animation; whether a latitude or longitude animation was removed.
  virtual bool freezeCameraAnimations() = 0;
  virtual void removeAllAnimations() = 0;
};

// The camera half of `view` (its layer, limits and view camera) as the gesture code sees it.
std::unique_ptr<KVTGestureCamera> KVTMakeMapLayerGestureCamera(KVTGestureHandlerView& view);
