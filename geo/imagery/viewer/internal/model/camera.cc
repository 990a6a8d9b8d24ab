/*
 * Keeps a camera message and the matrices computed from it in step. The constructor, FromProto()
 * and the setters store into the message and then call Update(), which rebuilds the whole derived
 * state; the const methods read the message or the matrices as they stand. Touches go from pixels
 * through GetTouchNdc() to GetWorldRayThroughNdc(), which relies on the inverse clip matrix of the
 * last Update().
 */
#include "geo/imagery/viewer/internal/model/camera.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace geo_imagery_viewer::model {

namespace {

constexpr float kRadiansPerDegreeF = 0.017453292f;

// Eye axes (x, y, z) of a frame looking down with heading pi to (-x, z, y): east, up, south.
// The values keep the residues of the single-precision rotations the frame was first built
// with, so that surface-local positions agree with those of the rest of the system.
math::Matrix4d SurfaceLocalFromEye() {
  math::Matrix4d p = math::Matrix4d::Identity();
  p(0, 0) = -0.999999999999996;
  p(0, 1) = 8.742278000372464e-8;
  p(0, 2) = 3.821371217731177e-15;
  p(1, 0) = 0;
  p(1, 1) = -4.3711389841050163e-8;
  p(1, 2) = 0.999999999999999;
  p(2, 0) = 8.742278000372473e-8;
  p(2, 1) = 0.999999999999995;
  p(2, 2) = 4.371138984104999e-8;
  return p;
}

}  // namespace

Camera::Camera(const maps_shared::geom::Camera& message, double near, double far)
    : message_(message), near_(near), far_(far) {
  Update();
}

// The near and far distances are not part of the message and stay as constructed.
void Camera::FromProto(const maps_shared::geom::Camera& message) {
  message_.CopyFrom(message);
  Update();
}

void Camera::ToProto(maps_shared::geom::Camera* message) const {
  message->CopyFrom(message_);
}

// The half angles are related by tan(fovx / 2) = width / height * tan(fovy / 2): 60 degrees on 800
// x 600 gives about 75.2. It reads the stored field of view, not the clamped one of the
// projection.
double Camera::fovx() const {
  float half = static_cast<float>(fovy()) * kRadiansPerDegreeF / 2;
  return 2 *
         std::atan(static_cast<double>(width()) / height() * std::tan(static_cast<double>(half))) *
         180 / std::numbers::pi;
}

void Camera::set_lla(const math::Vector3d& lla) {
  auto* location = message_.mutable_location();
  location->set_longitude(lla.x);
  location->set_latitude(lla.y);
  location->set_altitude(lla.z);
  Update();
}

void Camera::set_heading(float heading) {
  message_.mutable_rotation()->set_heading(heading);
  Update();
}

// The order matters: the inverses are taken from finished matrices, the eye's position and axes
// are read from the inverse, and the clip matrix needs both the projection and the eye matrix.
void Camera::Update() {
  constexpr double kRad = std::numbers::pi / 180;
  const math::Vector3d lla{longitude() * kRad, latitude() * kRad, altitude()};
  float heading_rad = message_.rotation().heading() * kRadiansPerDegreeF;
  float tilt_rad = std::clamp(message_.rotation().tilt(), 0.0f, 180.0f) * kRadiansPerDegreeF;
  float roll_rad = message_.rotation().roll() * kRadiansPerDegreeF;
  math::ComputeMatrixEyeFromGlobe(lla, heading_rad, tilt_rad, roll_rad, &matrix_eye_from_world_);

  // Looking down with south at the top, image right is west, which is why SurfaceLocalFromEye()
  // negates x to get east. Single-precision pi exceeds pi by about 8.74e-8, the figure that also
  // stands in that matrix, so the two must be changed together.
  math::Matrix4d down_south;
  math::ComputeMatrixEyeFromGlobe(lla, static_cast<double>(std::numbers::pi_v<float>), 0, 0,
                                  &down_south);
  static const math::Matrix4d kSurfaceLocalFromEye = SurfaceLocalFromEye();
  matrix_surface_local_from_world_ = kSurfaceLocalFromEye * down_south;
  math::Invert(matrix_surface_local_from_world_, &matrix_world_from_surface_local_);
  math::Invert(matrix_eye_from_world_, &matrix_world_from_eye_);

  // The inverse's columns are the eye frame seen from the world: column 3 is its origin, column 1
  // its up axis, and column 2 points backwards, since the eye looks along -z.
  eye_world_ = matrix_world_from_eye_.Column3(3);
  fwd_world_ = -matrix_world_from_eye_.Column3(2);
  up_world_ = matrix_world_from_eye_.Column3(1);

  // The limits keep tan(fovy / 2) away from zero and from its pole at 90 degrees. At 60 degrees f
  // is about 1.732, and an 800 x 600 screen then gives proj(0, 0) of about 1.299.
  float fovy_deg = std::clamp(message_.field_of_view_y(), 1.0f, 179.0f);
  double f = 1 / std::tan(fovy_deg * kRad / 2);
  double aspect = static_cast<double>(width()) / height();
  math::Matrix4d& proj = matrix_clip_from_eye_;
  // Starts from all zero, not the identity: proj(3, 3) must be 0 so that clip w is -z alone, the
  // distance ahead of the eye.
  proj = math::Matrix4d();
  proj(0, 0) = f / aspect;
  proj(1, 1) = f;
  proj(2, 2) = far_ / (near_ - far_);
  proj(2, 3) = 2 * near_ * far_ / (near_ - far_);
  proj(3, 2) = -1;

  matrix_clip_from_world_ = matrix_clip_from_eye_ * matrix_eye_from_world_;
  math::Invert(matrix_clip_from_world_, &matrix_world_from_clip_);
}

// On an 800 x 600 screen (0, 0) gives (-1, 1) and (400, 300) gives (0, 0). The factor 2.0 makes
// the arithmetic double, so the integer sizes do not truncate.
math::Vector2d Camera::GetTouchNdc(float x, float y) const {
  return {2.0 * x / width() - 1, 1 - 2.0 * y / height()};
}

// Takes the point (x, y, 1, 1) back to the world; the depth of 1 is why column 2 is added without
// a factor. The division by q[3] must come before the eye is subtracted, as the product is
// homogeneous.
math::Ray3<double> Camera::GetWorldRayThroughNdc(const math::Vector2d& ndc) const {
  const math::Matrix4d& m = matrix_world_from_clip_;
  double q[4];
  for (int row = 0; row < 4; ++row) {
    q[row] = m(row, 0) * ndc.x + m(row, 1) * ndc.y + m(row, 2) + m(row, 3);
  }
  math::Vector3d point{q[0] / q[3], q[1] / q[3], q[2] / q[3]};
  return {eye_world_, (point - eye_world_).Normalized()};
}

}  // namespace geo_imagery_viewer::model
