/*
 * Turns a viewing direction, a field of view and a zoom into the matrices of a camera that sits at
 * the origin and only rotates. Positions are values: panning, zooming and interpolating return new
 * ones, while UpdateVerticalFov changes one in place and must run once the view size is known.
 * Camera::SetPosition takes a position and rebuilds the view and, if needed, the projection, which
 * the point tests then use.
 */
#include "panorama/street_camera.h"

#include <algorithm>
#include <cmath>

namespace kvtcore::pavora {

namespace {

constexpr float kTwoPi = 6.2831855f;

float ClampPitch(float pitch) {
  return std::clamp(pitch, -CameraPosition::kMaxPitch, CameraPosition::kMaxPitch);
}
float ClampZoom(float zoom) {
  return std::clamp(zoom, CameraPosition::kMinZoom, CameraPosition::kMaxZoom);
}

}  // namespace

CameraPosition::CameraPosition(float max_fov, float yaw, float pitch, float zoom)
    : max_fov_(std::clamp(max_fov, kMinMaxFov, kMaxMaxFov)), pitch_(ClampPitch(pitch)), yaw_(yaw),
      zoom_factor_(ClampZoom(zoom)) {}

// Keeps both fields of view as given, so a derived position carries on the computed vertical one.
// Pitch and zoom are clamped here, which lets GetPanned and GetZoomed pass raw values.
CameraPosition::CameraPosition(float max_fov, float vertical_fov, float yaw, float pitch,
                               float zoom)
    : max_fov_(max_fov), vertical_fov_(vertical_fov), pitch_(ClampPitch(pitch)), yaw_(yaw),
      zoom_factor_(ClampZoom(zoom)) {}

// A NaN vertical field of view makes a position unequal even to itself, so SetPosition never skips
// such a position.
bool operator==(const CameraPosition& a, const CameraPosition& b) {
  return a.max_fov_ == b.max_fov_ && a.vertical_fov_ == b.vertical_fov_ && a.pitch_ == b.pitch_ &&
         a.yaw_ == b.yaw_ && a.zoom_factor_ == b.zoom_factor_;
}

CameraPosition CameraPosition::Interpolate(const CameraPosition& a, const CameraPosition& b,
                                           float t) {
  // Exact at t = 0. From 1.0 to 1.4 at t = 0.25 gives 1.1.
  const auto mix = [t](float x, float y) { return std::fma(y - x, t, x); };
  return CameraPosition(b.max_fov_, mix(a.vertical_fov_, b.vertical_fov_), mix(a.yaw_, b.yaw_),
                        mix(a.pitch_, b.pitch_), mix(a.zoom_factor_, b.zoom_factor_));
}

CameraPosition CameraPosition::GetPanned(float dyaw, float dpitch) const {
  float yaw = yaw_ + dyaw;
  // The inner fmod keeps the sign of yaw, so a turn is added and the result reduced again: -0.5
  // becomes 5.78, and 7 becomes 0.72. A yaw already in range is left alone and picks up no
  // rounding.
  if (yaw < 0 || yaw >= kTwoPi) yaw = std::fmod(std::fmod(yaw, kTwoPi) + kTwoPi, kTwoPi);
  return CameraPosition(max_fov_, vertical_fov_, yaw, pitch_ + dpitch, zoom_factor_);
}

CameraPosition CameraPosition::GetZoomed(float zoom) const {
  return CameraPosition(max_fov_, vertical_fov_, yaw_, pitch_, zoom);
}

CameraPosition CameraPosition::GetWithMaxFOV(float max_fov) const {
  // The vertical field of view depends on the maximum, so the old one is voided with NaN until
  // UpdateVerticalFov computes it again.
  return CameraPosition(max_fov, __builtin_nanf(""), yaw_, pitch_, zoom_factor_);
}

CameraPosition CameraPosition::GetWithAngles(float yaw, float pitch) const {
  return CameraPosition(max_fov_, vertical_fov_, yaw, pitch, zoom_factor_);
}

float CameraPosition::UpdateVerticalFov(float width, float height) {
  // The maximum applies to the longer side. In a wide view it is horizontal and the vertical angle
  // follows from the tangents: π/2 at 800 by 400 gives 2·atan(0.5), about 0.93.
  vertical_fov_ =
      width <= height ? max_fov_ : 2 * std::atan2(std::tan(max_fov_ / 2) * height, width);
  return vertical_fov_;
}

float CameraPosition::VerticalFovForZoom() const {
  // Zoom divides the tangent, not the angle, so zoom 2 doubles sizes at the centre of the screen;
  // π/2 becomes about 0.93.
  return 2 * std::atan2(std::tan(vertical_fov_ / 2), zoom_factor_);
}

math::Vector3f CameraPosition::Direction() const {
  // A unit vector: yaw 0 looks along +z, yaw π/2 along -x, and positive pitch looks up.
  return {-std::sin(yaw_) * std::cos(pitch_), std::sin(pitch_), std::cos(yaw_) * std::cos(pitch_)};
}

void CameraPosition::CalculateLookAt(math::Vector3f* eye, math::Vector3f* center,
                                     math::Vector3f* up) const {
  *eye = {0, 0, 0};
  *center = Direction();
  *up = {0, 1, 0};
}

Camera::Camera(KVTx_base::reffed_ptr<renderer::RenderTarget> render_target,
               std::vector<renderer::KVTPassID> pass_ids)
    : Camera3D(std::move(render_target), std::move(pass_ids), 0.1f, 200.0f, 0.7853982f),
      mutable_state_(new vector::MutableState(), KVTx_base::kAdoptReference) {}

void Camera::SetPosition(const CameraPosition& position) {
  if (position == position_) return;
  position_ = position;
  UpdateInternals();
}

void Camera::UpdateInternals() {
  math::Vector3f eye, center, up;
  position_.CalculateLookAt(&eye, &center, &up);
  SetLookAt(eye, center, up);
  const float fov = position_.VerticalFovForZoom();
  // The projection depends only on the field of view here, so a pure pan leaves it alone.
  if (fov != field_of_view()) SetProjection(near_plane(), far_plane(), fov);
  mutable_state_->mutate_state();
}

bool Camera::ProjectedPointInView(const math::Vector4f& point) const {
  const math::Vector4f p = view_projection() * point;
  // Guards the division below; a point exactly on the edge of the view counts as outside.
  if (p.w == 0) return false;
  return std::abs(p.x / p.w) < 1 && std::abs(p.y / p.w) < 1 && std::abs(p.z / p.w) < 1;
}

// Casts a ray through the screen point and returns where it leaves the unit sphere around the
// origin. On failure, success stays false and the result means nothing.
math::Vector3f Camera::Unproject(const math::Vector2f& ndc, bool* success) const {
  *success = false;
  bool invertible = false;
  const math::Matrix4f inverse = view_projection().Inverted(&invertible);
  if (!invertible) return {};
  const auto at = [&](float z) {
    const math::Vector4f v = inverse * math::Vector4f{ndc.x, ndc.y, z, 1};
    return math::Vector3f{v.x / v.w, v.y / v.w, v.z / v.w};
  };
  const math::Vector3f p0 = at(0);
  const math::Vector3f p1 = at(1);
  math::Vector3f d = p1 - p0;
  const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  // Written as a negation so that NaN, which a zero w can cause, is rejected too; the test of e
  // does the same.
  if (!(length > 0)) return {};
  d = {d.x / length, d.y / length, d.z / length};
  const auto dot = [](const math::Vector3f& a, const math::Vector3f& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
  };
  // Solves |p0 + t·d|² = 1 for t. With p0 = (0, 0, 0.2) and d = (0, 0, 1), c is 0.4, e is 4 and t
  // is 0.8, giving (0, 0, 1).
  const float c = 2 * dot(p0, d);
  const float dd = dot(d, d);
  const float e = c * c - 4 * dd * (dot(p0, p0) - 1);
  if (!(e >= 0)) return {};
  // The larger root is the exit point, which lies ahead when p0 is inside the sphere.
  const float t = (std::sqrt(e) - c) / (2 * dd);
  *success = true;
  return {p0.x + t * d.x, p0.y + t * d.y, p0.z + t * d.z};
}

}  // namespace kvtcore::pavora
