#pragma once

// kvtcore::vector::Camera: the camera of the map. A CameraPosition (target, zoom, tilt,
// bearing, look-ahead) fixes the eye; the camera derives the look-at point, the view
// direction and the view matrix from it, and answers the map's geometric questions: where a
// world point appears on screen, which ground point lies under a pixel, which part of the
// ground is visible (frusta for tiles, labels and buildings), how deep a point is, how large a
// screen size is in model units, and the smallest zoom that fills the screen.
//
// World coordinates are the map model's integer Mercator units (2^30 around the world, x east,
// y north); x differences are taken the short way round. The view space is the world relative
// to the look-at point scaled by one over the eye height, so projections feed world-relative
// coordinates with the eye height as the homogeneous component. Pixels have y growing
// downwards.
//
// Every change (position, field of view, render target size) recomputes the derived values,
// bumps mutable_state() and marks the cached frusta stale; they are recomputed on the next
// query. Bad input never crashes: a NaN position or a target of zero size gives "not visible"
// (FLT_MAX, FLT_MAX) and "no ground point" (ok false, (0, 0)) answers.
//
// Thread safety: rendering thread only; other threads watch mutable_state() through a tracker.

#include "model/geometry/point2d.h"
#include "model/geometry/point3d.h"
#include "model/geometry/rectangle2d.h"
#include "model/geometry/rectangle2f.h"
#include "model/geometry/vector2f.h"
#include "model/geometry/wrapped_frustum2d.h"
#include "renderer/camera3d.h"
#include "renderer/math/vector3f.h"
#include "renderer/vector/camera_position.h"
#include "renderer/vector/mutable_state.h"

#include <optional>
#include <string>
#include <vector>

namespace kvtcore::vector {

class Camera : public renderer::Camera3D {
 public:
  // Draws passes 3 and 4; clip planes at 0.1 and 20 eye heights; a 30-degree field of view.
  Camera(KVTx_base::reffed_ptr<renderer::RenderTarget> render_target,
         const CameraPosition& position);
  Camera(KVTx_base::reffed_ptr<renderer::RenderTarget> render_target,
         const CameraPosition& position, std::vector<renderer::KVTPassID> pass_ids);
  // The same view on a placeholder clone of the other camera's render target, with a mutable
  // state of its own.
  Camera(const Camera& other);
  Camera& operator=(const Camera&) = delete;

  void Initialize(const CameraPosition& position);

  const CameraPosition& GetCameraPosition() const { return position_; }
  // Nothing when the position equals the current one.
  void SetCameraPosition(const CameraPosition& position);
  // Clamped to [0, pi/2].
  void SetFieldOfView(float field_of_view);
  void OnRenderTargetSizeChanged(renderer::RenderTarget* target, int32_t width,
                                 int32_t height) override;
  float AspectRatio() const { return render_width_pt() / render_height_pt(); }

  // The unit view direction of a position (straight down for tilt 0, leaning towards the
  // bearing as the tilt grows), and the eye `distance` back along a direction.
  static math::Vector3f CalculateCameraAxis(const CameraPosition& position);
  static math::Vector3f CalculateRelativePosition(const math::Vector3f& direction, float distance) {
    return direction * -distance;
  }
  // Screen-up and screen-right in world space.
  math::Vector3f Up() const;
  math::Vector3f Right() const;

  // World to screen, in pixels (Px) or points (Pt). A point behind the eye is not visible and
  // lies at (FLT_MAX, FLT_MAX).
  math::Vector2f GetScreenCoordinates3D(const model::Point3D& point, bool* visible) const;
  math::Vector2f GetScreenCoordinates3D(const model::Point3D& point) const {
    return GetScreenCoordinates3D(point, nullptr);
  }
  math::Vector2f GetScreenCoordinatesPx(const model::Point2D& point,
                                        bool* visible = nullptr) const {
    return GetScreenCoordinates3D(model::Point3D(point, 0), visible);
  }
  math::Vector2f GetScreenCoordinatesPt(const model::Point2D& point, bool* visible = nullptr) const;
  // A ground point's offset from the look-at target in world units: the 32-bit differences, x
  // taken the short way round; its square length, in float; and the square of the point's
  // distance from the target, the square length of its offset.
  model::Point2D GroundOffsetFromTarget(const model::Point2D& point) const;
  static float SquaredLength(const model::Point2D& offset);
  float GroundDistanceSquaredFromTarget(const model::Point2D& point) const {
    return SquaredLength(GroundOffsetFromTarget(point));
  }
  // Whether a ground point is in view for a viewer that keeps what lies near the target and on
  // screen: its distance squared from the target at most `max_distance_squared`, and its pixel
  // in front of the eye and within the screen grown by `margin` pixels on every side.
  bool IsGroundPointInView(const model::Point2D& point, float max_distance_squared,
                           float margin) const;
  // IsGroundPointInView's answer for each of `count` points, in_view[i] 1 or 0: one pass with
  // the frame's matrix read once, for a caller that tests many points a frame. The answers
  // are those of the point-by-point test, bit for bit.
  void MarkGroundPointsInView(const model::Point2D* points, size_t count,
                              float max_distance_squared, float margin, uint8_t* in_view) const;
  // At the given height in metres above the point (0 without one).
  math::Vector2f GetScreenCoordinatesPxWithAltitude(const model::Point2D& point,
                                                    std::optional<double> altitude_meters,
                                                    bool* visible = nullptr) const;
  // The ground point under the nearest whole pixel; the point's own ground position when it
  // is not visible.
  model::Point2D AlignToPixelGrid(const model::Point2D& point) const;
  model::Point2D AlignToPixelGrid3D(const model::Point3D& point) const;

  // Screen to world: the ground point under a pixel (or point). `*ok` is false, and the result
  // (0, 0), for a pixel at or above the horizon and for a camera that sees nothing.
  model::Point2D GetGroundPlaneCoordinatesPx(const math::Vector2f& pixel, bool* ok) const;
  model::Point2D GetGroundPlaneCoordinatesPt(const math::Vector2f& point, bool* ok) const;
  // Depth of a ground point along the view direction, x taken the short way with `wrap`.
  float GetSceneDepth(const model::Point2D& point, bool wrap) const;
  // The model size that appears `size` pixels large at `depth`.
  float GetModelSize(float size, float depth) const;
  static float GetZoomToFitModelSize(float model_size, float screen_size, float scale);
  // The area of the rectangle's projection on screen, in square pixels.
  float ComputeRect2DScreenProjectedArea(const model::Rectangle2D& rectangle) const;

  // The largest angle from the vertical at which the ground counts as visible: 75 degrees, or
  // less when the eye is low.
  double GetMaxVisibleAngle() const;
  // The part of the screen (pixels, grown by `margin` on every side) whose rays leave the eye
  // at most `angle` from the vertical and within GetMaxVisibleAngle().
  model::Rectangle2f CalculateScreenRectangleOfFrustumClippedToAngle(double angle,
                                                                     float margin) const;
  // The ground under the rectangle's bottom-left, bottom-right, top-left and top-right pixels.
  model::WrappedFrustum2D
  CalculateFrustumFromScreenRectangle(const model::Rectangle2f& rectangle) const;
  model::WrappedFrustum2D CalculateFrustumClippedToAngle(double angle) const;
  // Brings the cached visible ground, and the screen rectangle it is made from, up to date
  // when the camera moved since they were computed.
  void CalculateFrustumProjection() const;
  // The visible ground and the screen rectangle it was made from (cached).
  model::WrappedFrustum2D GetFrustumProjection() const;
  model::Rectangle2f GetScreenRectangleOfFrustum() const;
  model::Rectangle2f GetLabelingRectangle() const;
  float CalculateLabelTileMarginInScreenPx() const;
  // The ground where buildings are wholly visible, the wider ground where they are drawn, and
  // the device depths between which they fade out (-1 without tilt). Cached.
  model::WrappedFrustum2D GetFullyVisibleBuildingsFrustumProjection() const;
  model::WrappedFrustum2D GetBuildingsFrustumProjection() const;
  float GetBuildingsFadeStartZ() const;
  float GetBuildingsFadeEndZ() const;

  // The zoom, in [2, 4], below which a world of 2^30 units no longer fills the screen at the
  // given tilt, in either orientation of the screen. The camera is left as it was.
  float CalculateMinZoom(double viewing_angle);
  // The eye's height above the target in metres at the position's zoom (at most 21), for a
  // screen of the target's height in points.
  double AltitudeMeters() const;
  double ComputeFOVRelativeAltitude(double altitude, double field_of_view) const;

  // "<Camera: target=(x, y) dist=... bearing=... angle=...>", angles in degrees.
  std::string StringValue() const override;

  double distance_factor() const { return distance_factor_; }
  float target_distance() const { return target_distance_; }
  const model::Point2D& look_at_target() const { return look_at_target_; }
  const math::Vector3f& eye_offset() const { return eye_offset_; }
  const math::Vector3f& view_direction() const { return view_direction_; }
  const KVTx_base::reffed_ptr<MutableState>& mutable_state() const { return mutable_state_; }
  float tile_scale() const { return tile_scale_; }
  // Screen points per tile pixel at the tile's own zoom; recomputes the view.
  void set_tile_scale(float scale);
  float label_tile_margin() const { return label_tile_margin_; }
  void set_label_tile_margin(float margin) { label_tile_margin_ = margin; }

 protected:
  ~Camera() override = default;

 private:
  void UpdateTargetData();
  void UpdateInternals();
  // The ground point under the top-left pixel of the screen rectangle clipped to `angle`, and
  // that rectangle's frustum.
  model::Point2D FarLeftGroundPoint(double angle) const;
  double FullyVisibleBuildingsAngle() const;
  void UpdateBuildingsFrustumIfDirty() const;
  // Normalised device depth of a ground point.
  float DeviceDepthOfGroundPoint(const model::Point2D& point) const;

  bool position_set_ = false;
  double distance_factor_;
  float target_distance_ = 0;
  CameraPosition position_;
  model::Point2D look_at_target_;
  math::Vector3f eye_offset_;
  math::Vector3f view_direction_;
  KVTx_base::reffed_ptr<MutableState> mutable_state_;
  float tile_scale_ = 1;
  float label_tile_margin_ = 0;

  // Caches, recomputed lazily after a change.
  mutable bool frustum_dirty_ = true;
  mutable model::WrappedFrustum2D frustum_ = model::WrappedFrustum2D::EmptyWrappedFrustum2D();
  mutable model::Rectangle2f screen_rectangle_;
  mutable bool buildings_frustum_dirty_ = true;
  mutable model::WrappedFrustum2D buildings_frustum_ =
      model::WrappedFrustum2D::EmptyWrappedFrustum2D();
  mutable bool fully_visible_buildings_dirty_ = true;
  mutable model::WrappedFrustum2D fully_visible_buildings_frustum_ =
      model::WrappedFrustum2D::EmptyWrappedFrustum2D();
  mutable float buildings_fade_start_z_ = -1;
  mutable float buildings_fade_end_z_ = -1;
};

}  // namespace kvtcore::vector
