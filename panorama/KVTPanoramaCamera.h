#pragma once

// Where a panorama view looks, as the host sees it: KVTPanoramaCamera holds one street-level
// camera position (radians, single precision) and reports it in degrees. Making a camera limits
// the field of view to 1..160 degrees, the pitch to ±75 degrees and the zoom to 1..5; the heading
// is kept as given (400 stays 400). Equality and hashing ignore the derived vertical field of
// view.
//
// KVTPanoramaCameraUpdate is a deferred change of a camera: rotate, set heading, set pitch, set
// zoom, or any action. KVTPanoramaLayer is the panorama view's layer: its four camera keys
// ("cameraHeading", "cameraPitch", "cameraZoom", "cameraFOV") live on the engine's camera layer,
// and a host animation of one of them runs there (a pitch animation as a tilt animation 90
// degrees higher, since the camera layer's tilt is 0 looking straight down).
//
// Threads: main thread.

#include "panorama/street_camera.h"
#include "sdk/api/mapview/KVTMapLayer.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>

class KVTPanoramaCameraUpdate;

class KVTPanoramaCamera {
 public:
  using Orientation = std::pair<double, double>;  // heading, pitch; degrees

  KVTPanoramaCamera() = default;
  virtual ~KVTPanoramaCamera() = default;

  // Heading 0, pitch 0, zoom 1, field of view 90.
  static std::shared_ptr<KVTPanoramaCamera> init();
  static std::shared_ptr<KVTPanoramaCamera> initWithOrientation(Orientation orientation, float zoom,
                                                                double FOV);
  static std::shared_ptr<KVTPanoramaCamera> cameraWithOrientation(Orientation orientation,
                                                                  float zoom, double FOV = 90);
  static std::shared_ptr<KVTPanoramaCamera> cameraWithHeading(double heading, double pitch,
                                                              float zoom, double FOV = 90);
  // The position as given, without any limit.
  static std::shared_ptr<KVTPanoramaCamera>
  initWithCamera(const kvtcore::pavora::CameraPosition& p);

  double FOV() const;
  Orientation orientation() const;
  float zoom() const { return camera_.zoom_factor(); }
  const kvtcore::pavora::CameraPosition& camera() const { return camera_; }
  void setCamera(const kvtcore::pavora::CameraPosition& camera) { camera_ = camera; }

  // A null update gives a camera whose five fields are all 0.
  std::shared_ptr<KVTPanoramaCamera> cameraWithUpdate(const KVTPanoramaCameraUpdate* update) const;

  bool isEqual(const KVTPanoramaCamera* other) const;
  size_t hash() const;
  std::string description() const;

 private:
  kvtcore::pavora::CameraPosition camera_;
};

class KVTPanoramaCameraUpdate {
 public:
  using Action =
      std::function<kvtcore::pavora::CameraPosition(const kvtcore::pavora::CameraPosition&)>;

  // Degrees.
  static std::shared_ptr<KVTPanoramaCameraUpdate> rotateBy(double deltaHeading);
  static std::shared_ptr<KVTPanoramaCameraUpdate> setHeading(double heading);
  static std::shared_ptr<KVTPanoramaCameraUpdate> setPitch(double pitch);
  static std::shared_ptr<KVTPanoramaCameraUpdate> setZoom(double zoom);
  static std::shared_ptr<KVTPanoramaCameraUpdate> updateWithAction(Action action);

  // The position unchanged when there is no action.
  kvtcore::pavora::CameraPosition applyToCamera(const kvtcore::pavora::CameraPosition& p) const;

 private:
  Action action_;
};

class KVTPanoramaLayer : public KVTCALayer {
  struct Private {};

 public:
  static std::shared_ptr<KVTPanoramaLayer> layer();
  explicit KVTPanoramaLayer(Private);

  // The engine camera layer's twelve keys and the four public camera keys.
  static const KVTLayerKeySet& propertiesToForwardForClass();

  double cameraHeading() const;
  void setCameraHeading(double heading);
  double cameraPitch() const;
  void setCameraPitch(double pitch);
  float cameraZoom() const;
  void setCameraZoom(float zoom);
  double cameraFOV() const;
  void setCameraFOV(double fov);

  LayerValue wrapValue(const LayerValue& value, std::string_view key) const override;
  LayerValue unwrapValue(const LayerValue& value, std::string_view key) const override;
  std::string wrappedKeyPathForKeyPath(std::string_view keyPath) const override;

 protected:
  std::shared_ptr<platform::quartzcore::Layer> makeLayerOfSameClass() const override;
};
