#pragma once

// The engine's camera: a `maps_shared::geom::Camera` message and everything derived from it (eye,
// projection and clip matrices, the surface-local frame, the eye's position and axes in globe
// coordinates; see math.h for the frames). Every change of the message goes through Update(),
// which the renderer runs for several cameras a frame and so allocates nothing. Used by one thread
// at a time.

#include "geo/imagery/viewer/internal/math/math.h"
#include "schemas/paint_protocol/camera.schema.h"

namespace geo_imagery_viewer::model {

class Camera {
 public:
  static constexpr double kDefaultNear = 0.001;
  static constexpr double kDefaultFar = 1000;

  explicit Camera(const maps_shared::geom::Camera& message)
      : Camera(message, kDefaultNear, kDefaultFar) {}
  Camera(const maps_shared::geom::Camera& message, double near, double far);

  void FromProto(const maps_shared::geom::Camera& message);
  void ToProto(maps_shared::geom::Camera* message) const;
  void Update();

  double latitude() const { return message_.location().latitude(); }
  double longitude() const { return message_.location().longitude(); }
  double altitude() const { return message_.location().altitude(); }
  // As stored: the clamps of Update() apply to the matrices only.
  double heading() const { return message_.rotation().heading(); }
  double tilt() const { return message_.rotation().tilt(); }
  double roll() const { return message_.rotation().roll(); }
  double fovy() const { return message_.field_of_view_y(); }
  double fovx() const;
  int width() const { return message_.screen_size().width(); }
  int height() const { return message_.screen_size().height(); }
  // (longitude, latitude, altitude).
  math::Vector3d eye_lla() const { return {longitude(), latitude(), altitude()}; }

  void set_lla(const math::Vector3d& lng_lat_alt);
  void set_heading(float heading);

  const math::Vector3d& eye_world() const { return eye_world_; }
  const math::Vector3d& fwd_world() const { return fwd_world_; }
  const math::Vector3d& up_world() const { return up_world_; }
  const math::Matrix4d& matrix_surface_local_from_world() const {
    return matrix_surface_local_from_world_;
  }
  const math::Matrix4d& matrix_world_from_surface_local() const {
    return matrix_world_from_surface_local_;
  }
  const math::Matrix4d& matrix_clip_from_eye() const { return matrix_clip_from_eye_; }
  const math::Matrix4d& matrix_eye_from_world() const { return matrix_eye_from_world_; }
  const math::Matrix4d& matrix_world_from_eye() const { return matrix_world_from_eye_; }
  const math::Matrix4d& matrix_clip_from_world() const { return matrix_clip_from_world_; }
  const math::Matrix4d& matrix_world_from_clip() const { return matrix_world_from_clip_; }

  // A touch in screen pixels (y down) in normalised device coordinates.
  math::Vector2d GetTouchNdc(float x, float y) const;
  math::Ray3<double> GetWorldRayThroughNdc(const math::Vector2d& ndc) const;

 private:
  maps_shared::geom::Camera message_;
  double near_;
  double far_;
  math::Vector3d eye_world_;
  math::Vector3d fwd_world_;
  math::Vector3d up_world_;
  math::Matrix4d matrix_surface_local_from_world_;
  math::Matrix4d matrix_world_from_surface_local_;
  math::Matrix4d matrix_clip_from_eye_;
  math::Matrix4d matrix_eye_from_world_;
  math::Matrix4d matrix_world_from_eye_;
  math::Matrix4d matrix_clip_from_world_;
  math::Matrix4d matrix_world_from_clip_;
};

}  // namespace geo_imagery_viewer::model
