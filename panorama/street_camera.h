#pragma once

// The camera of a street-level panorama: it stands at the centre of the photo sphere.
//
// CameraPosition is a small value (radians, single precision): the field of view across the
// larger side of the view, the vertical field of view derived from it for a view size (NaN until
// then), pitch, heading (yaw) and zoom. Every way of making or changing one keeps the pitch within
// ±75 degrees and the zoom within 1 to 5; only the four-value constructor limits the maximum field
// of view (1 to 160 degrees), and only GetPanned wraps the heading.
//
// Camera is a renderer camera at the origin looking along a position's direction; it projects
// viewing directions to the screen and back. Both belong to the main thread.

#include "renderer/camera3d.h"
#include "renderer/vector/mutable_state.h"

namespace kvtcore::pavora {

class CameraPosition {
 public:
  static constexpr float kMinMaxFov = 0.017453292f;  // 1 degree
  static constexpr float kMaxMaxFov = 2.7925267f;    // 160 degrees
  static constexpr float kMaxPitch = 1.3089969f;     // 75 degrees
  static constexpr float kMinZoom = 1.0f;
  static constexpr float kMaxZoom = 5.0f;

  CameraPosition() = default;
  CameraPosition(float max_fov, float yaw, float pitch, float zoom);
  CameraPosition(float max_fov, float vertical_fov, float yaw, float pitch, float zoom);

  // Every field equal as floats: a position whose vertical field of view is NaN equals nothing,
  // itself included, so setting it always recomputes the camera.
  friend bool operator==(const CameraPosition& a, const CameraPosition& b);

  // b's maximum field of view; every other field linearly between a and b, heading unwrapped.
  static CameraPosition Interpolate(const CameraPosition& a, const CameraPosition& b, float t);
  // Heading wrapped into [0, 2π).
  CameraPosition GetPanned(float dyaw, float dpitch) const;
  CameraPosition GetZoomed(float zoom) const;
  CameraPosition GetWithMaxFOV(float max_fov) const;
  CameraPosition GetWithAngles(float yaw, float pitch) const;
  float UpdateVerticalFov(float width, float height);
  // The vertical field of view shown at this zoom.
  float VerticalFovForZoom() const;
  // Unit vector: yaw 0 and pitch 0 look along +z, yaw grows towards -x, positive pitch looks up.
  math::Vector3f Direction() const;
  void CalculateLookAt(math::Vector3f* eye, math::Vector3f* center, math::Vector3f* up) const;

  float max_fov() const { return max_fov_; }
  float vertical_fov() const { return vertical_fov_; }
  float pitch() const { return pitch_; }
  float yaw() const { return yaw_; }
  float zoom_factor() const { return zoom_factor_; }

 private:
  float max_fov_ = 1.5707964f;
  float vertical_fov_ = __builtin_nanf("");
  float pitch_ = 0;
  float yaw_ = 0;
  float zoom_factor_ = 1;
};

class Camera : public renderer::Camera3D {
 public:
  Camera(KVTx_base::reffed_ptr<renderer::RenderTarget> render_target,
         std::vector<renderer::KVTPassID> pass_ids);

  const CameraPosition& GetPosition() const { return position_; }
  void SetPosition(const CameraPosition& position);
  // Whether the point lies strictly inside the view volume.
  bool ProjectedPointInView(const math::Vector4f& point) const;
  // The point of the unit sphere around the camera under normalised device coordinates (x, y);
  // the zero vector with `*success` false when there is none.
  math::Vector3f Unproject(const math::Vector2f& ndc, bool* success) const;
  const KVTx_base::reffed_ptr<vector::MutableState>& mutable_state() const {
    return mutable_state_;
  }

 protected:
  ~Camera() override = default;
  virtual void UpdateInternals();

 private:
  CameraPosition position_;
  KVTx_base::reffed_ptr<vector::MutableState> mutable_state_;
};

}  // namespace kvtcore::pavora
